// Body and joint description files: what they build, and the one-line error log of a refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/cipher.h"
#include "physics/rbdesc.h"
#include "physics/rbsystem.h"
#include "platform/sys_public.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

class BodyDescription : public ::testing::Test {
protected:
  std::filesystem::path oldCwd, folder;

  void SetUp() override {
    oldCwd = std::filesystem::current_path();
    folder = MakeScratchFolder("zek_rbdesc");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(Sys_ChangeFolder(folder.c_str()));  // the error log goes to the current folder
    Sys_FlushPathCache();
  }
  void TearDown() override {
    Sys_ChangeFolder(oldCwd.c_str());
    std::filesystem::remove_all(folder);
    Sys_FlushPathCache();
  }

  static void Write(const char *name, const std::string &text) { ASSERT_TRUE(WriteFileText(name, text)); }
  static std::string ErrorLog() { return ReadFileText("pmodel_error.txt", "<none>"); }
  static std::string Fixture(const char *name) { return std::string(ZEK_FIXTURES) + "/rigidbody/" + name; }
};

const char kTwoBodies[] =
    "[BODY]\n"
    "name=a mass=2.0 inertia=(1.0,2.0,3.0) pos=(0.0,1.0,0.0)\n"
    "\n"
    "[BODY]\n"
    "name=b pos=(1.0,1.0,0.0)\n"
    "\n";

}  // namespace

TEST_F(BodyDescription, TestCarsBuildWithTheirPatternSolvers) {
  struct Case {
    const char *file;
    int bodies, joints, hinges, bars, rows, solver;
  };
  for (const Case &c : {Case{"car40.sp", 9, 4, 4, 20, 40, 0}, Case{"car34.sp", 8, 5, 4, 11, 34, 1}}) {
    RigidBodySystem s;
    ASSERT_EQ(s.Load(Fixture(c.file).c_str(), Cipher_DefaultKey()), 0) << LastBodyLoadError();
    EXPECT_EQ(s.bodyCount, c.bodies);
    EXPECT_EQ(s.jointCount, c.joints);
    EXPECT_EQ(s.hingeCount, c.hinges);
    EXPECT_EQ(s.barCount, c.bars);
    EXPECT_EQ(s.rowCount, c.rows);
    EXPECT_EQ(s.PatternSolverIndex(), c.solver);
    RigidBody *wheel = s.FindBody("Fl_Wheel");
    ASSERT_TRUE(wheel);
    EXPECT_STREQ(wheel->name, "FL_WHEEL");
    EXPECT_EQ(wheel->mass, 12.0);
    EXPECT_EQ(wheel->inertia.y, 0.6);
    // "pos=fl_wheel": the hub joint sits at the wheel's centre.
    EXPECT_EQ(s.joints[0].point.x, 0.75);
    EXPECT_TRUE(s.FindBar("fl_steering"));
    EXPECT_FALSE(s.FindBar("rl_steering"));
    EXPECT_EQ(ErrorLog(), "<none>");
  }
}

TEST_F(BodyDescription, SectionsDefaultsAndAnchors) {
  // One body alone: defaults, no constraints, no rows.
  Write("one.sp", "[BODY]\nname=solo\n");
  RigidBodySystem s;
  ASSERT_EQ(s.Load("one.sp", 0), 0);
  ASSERT_EQ(s.bodyCount, 1);
  EXPECT_EQ(s.rowCount, 0);
  EXPECT_EQ(s.bodies[0].mass, 1.0);
  EXPECT_EQ(s.bodies[0].inertia.x, 1.0);
  EXPECT_EQ(s.bodies[0].inertia.z, 1.0);
  s.Solve();  // nothing to solve, nothing to break
  s.ApplyConstraintForces();

  // A joint and hinge section, a comment inside a section, a blank line that ends one, and a
  // bar that takes "neg" from the bar before it.
  Write("jh.sp", std::string(kTwoBodies) +
                     "[JOINT&HINGE]\n"
                     "name=hub posbody=a\n"
                     "// the comment does not end the section\n"
                     "negbody=b pos=b axis=(0.0,0.0,2.0)\n"
                     "   \n"
                     "name=ignored_after_blank_line\n"
                     "\n"
                     "[BAR]\nposbody=a negbody=b pos=(0.0,1.0,0.0) neg=(1.0,2.0,0.0)\n"
                     "\n"
                     "[BAR]\nname=second posbody=b negbody=a pos=(1.0,0.0,0.0)\n");
  ASSERT_EQ(s.Load("jh.sp", 0), 0) << LastBodyLoadError();
  EXPECT_EQ(s.jointCount, 1);
  EXPECT_EQ(s.hingeCount, 1);
  EXPECT_EQ(s.barCount, 2);
  EXPECT_EQ(s.rowCount, 3 + 2 + 1 + 1);
  EXPECT_STREQ(s.joints[0].name, "HUB");
  EXPECT_STREQ(s.hinges[0].name, "HUB");
  EXPECT_EQ(s.bars[0].name, nullptr);
  RigidBody *a = s.FindBody("a");
  EXPECT_EQ(a->jointAnchorCount, 1);
  EXPECT_EQ(a->hingeAnchorCount, 1);
  EXPECT_EQ(a->barAnchorCount, 2);
  EXPECT_EQ(s.joints[0].point.x, 1.0);  // "pos=b"
  EXPECT_EQ(s.hinges[0].positiveAnchor->localAxis.z, 1.0);  // normalised
  EXPECT_EQ(s.bars[1].negativePoint.y, 2.0);  // kept from the bar before
  EXPECT_DOUBLE_EQ(s.bars[1].positiveAnchor->length, std::sqrt(4.0));
  EXPECT_EQ(a->mass, 2.0);
  EXPECT_EQ(a->inertia.y, 2.0);
}

TEST_F(BodyDescription, HeaderWithoutBlankLineBeforeIsAKeyLine) {
  // The second and third headers sit inside the first section: counted, never filled, and the
  // keys after them belong to the first body (the last name wins).
  Write("squeezed.sp",
        "[BODY]\nname=first mass=3.0\n[BODY]\nname=second\n[BAR]\nposbody=first negbody=first\n\n"
        "[BODY]\nname=third pos=(0.0,0.0,1.0)\n");
  RigidBodySystem s;
  ASSERT_EQ(s.Load("squeezed.sp", 0), 0) << LastBodyLoadError();
  ASSERT_EQ(s.bodyCount, 2);
  EXPECT_EQ(s.barCount, 0);
  EXPECT_EQ(s.rowCount, 0);
  EXPECT_STREQ(s.bodies[0].name, "SECOND");
  EXPECT_EQ(s.bodies[0].mass, 3.0);
  EXPECT_STREQ(s.bodies[1].name, "THIRD");
  EXPECT_EQ(s.Place(&s.bodies[0], Vector3d(1, 0, 0), Vector3d(), false), 2);
  EXPECT_EQ(s.bodies[1].position.x, 1.0);
}

// Hinge axes of any size are made unit length without overflow or underflow, so the hinge
// holds; an axis with no direction is refused.
TEST_F(BodyDescription, HingeAxesOfAnySizeAreMadeUnitLength) {
  struct Case {
    const char *axis;
    double x, y, z;
  } cases[] = {
      {"(1e200,0.0,0.0)", 1, 0, 0},           {"(0.0,-3e-200,0.0)", 0, -1, 0},
      {"(1e300,1e300,0.0)", M_SQRT1_2, M_SQRT1_2, 0}, {"(0.0,0.0,5e-324)", 0, 0, 1},
      {"(2.0,0.0,0.0)", 1, 0, 0},
  };
  for (const Case &c : cases) {
    Write("hinge.sp", std::string(kTwoBodies) + "[HINGE]\nposbody=a negbody=b axis=" + c.axis + "\n");
    RigidBodySystem s;
    ASSERT_EQ(s.Load("hinge.sp", 0), 0) << c.axis << ": " << LastBodyLoadError();
    ASSERT_EQ(s.hingeCount, 1);
    EXPECT_NEAR(s.hinges[0].axis.x, c.x, 1e-15) << c.axis;
    EXPECT_NEAR(s.hinges[0].axis.y, c.y, 1e-15) << c.axis;
    EXPECT_NEAR(s.hinges[0].axis.z, c.z, 1e-15) << c.axis;
    const HingeAnchor *anchor = s.hinges[0].positiveAnchor;
    ASSERT_NE(anchor, nullptr);
    EXPECT_NEAR(anchor->localAxis.LengthSquared(), 1.0, 1e-12) << c.axis << ": the hinge must hold";
  }
}

TEST_F(BodyDescription, RefusedFilesLeaveOneLineInTheErrorLog) {
  std::string manyBodies, manyBars = kTwoBodies, manyJoints = kTwoBodies;
  for (int i = 0; i < 33; i++) manyBodies += "[BODY]\nname=b" + std::to_string(i) + "\n\n";
  for (int i = 0; i < 129; i++) manyBars += "[BAR]\nposbody=a negbody=b pos=(0.0,0.0,0.0) neg=(1.0,0.0,0.0)\n\n";
  for (int i = 0; i < 86; i++) manyJoints += "[JOINT]\nposbody=a negbody=b\n\n";
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"[BODY]\nname=a\n\n[BODY]\nmass=3.0\n", "Body 1 must be named\n"},
      {"[BODY]\nname=Wheel\n\n[BODY]\nname=wHEEL\n", "Two bodies named \"WHEEL\"\n"},
      {"[BODY]\nname=a\n\n[JOINT]\nposbody=a negbody=b\n\n[BODY]\nname=b\n",
       "Invalid body name \"B\" in hinge or joint\n"},
      {std::string(kTwoBodies) + "[HINGE]\nnegbody=b axis=(1.0,0.0,0.0)\n", "Invalid body name \"\" in hinge or joint\n"},
      {std::string(kTwoBodies) + "[JOINT]\nposbody=a negbody=b pos=c\n",
       "Invalid copy body name \"C\" in hinge or joint\n"},
      {"[BODY]\nname=a mass=0.0\n", "Body \"A\" must have a positive mass\n"},
      {"[BODY]\nname=a mass=-5.0\n", "Body \"A\" must have a positive mass\n"},
      {"[BODY]\nname=a mass=nan\n", "Body \"A\" must have a positive mass\n"},
      {"[BODY]\nname=a inertia=(1.0,0.0,1.0)\n", "Body \"A\" must have positive moments of inertia\n"},
      {"[BODY]\nname=a inertia=(1.0,1.0,-2.0)\n", "Body \"A\" must have positive moments of inertia\n"},
      {"[BODY]\nname=a pos=(inf,0.0,0.0)\n", "Invalid number in body \"A\"\n"},
      {std::string(kTwoBodies) + "[HINGE]\nposbody=a negbody=b\n", "Hinge 0 needs a non-zero axis\n"},
      {std::string(kTwoBodies) + "[JOINT&HINGE]\nposbody=a negbody=b axis=(0.0,0.0,0.0)\n",
       "Hinge 0 needs a non-zero axis\n"},
      {std::string(kTwoBodies) + "[BAR]\nposbody=a negbody=b pos=(1.0,0.0,0.0)\n", "Bar 0 needs a \"neg\" point\n"},
      {std::string(kTwoBodies) + "[BAR]\nposbody=a negbody=b pos=(1.0,0.0,0.0) neg=(1.0,0.0,0.0)\n",
       "Bar 0 has zero length\n"},
      {std::string(kTwoBodies) + "[JOINT]\nposbody=a negbody=A\n", "Body \"A\" is tied to itself in hinge or joint\n"},
      {manyBodies, "Too many bodies: at most 32\n"},
      {manyBars, "Too many constraints: at most 128\n"},
      {manyJoints, "Too many constraint rows: at most 256\n"},
      {"[BODY]\nname=" + std::string(300, 'x') + "\n", "Line longer than 255 characters in bad.sp\n"},
  };
  for (const Case &c : cases) {
    Write("bad.sp", c.text);
    RigidBodySystem s;
    EXPECT_EQ(s.Load("bad.sp", 0), -1) << c.message;
    EXPECT_EQ(ErrorLog(), c.message);
    EXPECT_EQ(std::string(LastBodyLoadError()), c.message);
    // What was read stays, minus every constraint: the system can still be stepped and placed.
    EXPECT_EQ(s.jointCount + s.hingeCount + s.barCount, 0);
    EXPECT_EQ(s.rowCount, 0);
    s.ClearForces();
    s.Solve();
    s.ApplyConstraintForces();
    s.HalfStep(0.001);
    EXPECT_EQ(s.FullStep(0.002), 1.0);
    if (s.bodyCount > 0) {
      EXPECT_EQ(s.Place(&s.bodies[0], Vector3d(1, 2, 3), Vector3d(), true), s.bodyCount);
    }
    s.Clear();
  }
  RigidBodySystem s;
  EXPECT_EQ(s.Load("missing.sp", 0), -1);
  EXPECT_EQ(ErrorLog(), "Could not open missing.sp\n");
}

TEST_F(BodyDescription, SuccessfulLoadRemovesAStaleErrorLog) {
  RigidBodySystem s;
  ASSERT_EQ(s.Load("missing.sp", 0), -1);
  ASSERT_EQ(s.Load("missing2.sp", 0), -1);
  EXPECT_EQ(ErrorLog(), "Could not open missing2.sp\n");  // one load, one line
  Write("ok.sp", kTwoBodies);
  ASSERT_EQ(s.Load("ok.sp", 0), 0);
  EXPECT_EQ(ErrorLog(), "<none>");
  EXPECT_STREQ(LastBodyLoadError(), "");
}

TEST_F(BodyDescription, EncipheredFileLoadsWithItsKey) {
  const std::string text = ReadFileText(Fixture("car34.sp"));
  ASSERT_FALSE(text.empty());
  CipherFile out;
  ASSERT_TRUE(out.OpenWrite("car.sp", DATAFILE_PLAIN, 4711u, false, false));
  ASSERT_EQ(out.Write(text.data(), (int)text.size()), (int)text.size());
  ASSERT_TRUE(out.Close());

  RigidBodySystem s;
  ASSERT_EQ(s.Load("car.sp", 4711), 0) << LastBodyLoadError();
  EXPECT_EQ(s.rowCount, 34);
  EXPECT_EQ(s.PatternSolverIndex(), 1);
  // Another key reads the enciphered bytes as they are: no section is found (the load may also
  // be refused for a line too long, but never builds anything).
  s.Load("car.sp", 4712);
  EXPECT_EQ(s.bodyCount, 0);
  EXPECT_EQ(s.rowCount, 0);
}

TEST_F(BodyDescription, RedundantConstraintsStayFinite) {
  // The same ball joint twice: three of the six rows are redundant, their pivots vanish.
  Write("twice.sp", std::string(kTwoBodies) +
                        "[JOINT]\nposbody=b negbody=a pos=(0.0,1.0,0.0)\n\n"
                        "[JOINT]\nposbody=b negbody=a pos=(0.0,1.0,0.0)\n");
  RigidBodySystem s;
  ASSERT_EQ(s.Load("twice.sp", 0), 0);
  ASSERT_EQ(s.rowCount, 6);
  RigidBody *a = s.FindBody("a"), *b = s.FindBody("b");
  a->mass = 1e9;  // keep a nearly fixed by making it very heavy
  a->inverseMass = 1e-9;
  a->SetInertia(Vector3d(1e9, 1e9, 1e9));
  const double h = 1.0 / 400.0;
  for (int i = 0; i < 800; i++) {
    for (int pass = 0; pass < 2; pass++) {
      s.ClearForces();
      b->force = Vector3d(0, -9.81, 0);
      s.Solve();
      s.ApplyConstraintForces();
      if (pass == 0)
        s.HalfStep(h / 2);
      else
        s.FullStep(h);
    }
  }
  for (int i = 0; i < s.rowCount; i++) EXPECT_TRUE(std::isfinite(s.vector[i]));
  // b swings about the joint point and stays one metre from it.
  Vector3d joint(0, 1, 0);
  EXPECT_NEAR((b->position - joint).Length(), 1.0, 2e-3);
  EXPECT_LT(b->position.y, 0.9);
}
