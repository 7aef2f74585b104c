// Loose parts: the pieces of the step on their own, the collision points sampled from a mesh,
// the life of a part from a hit to its removal, and a part falling onto a height-tree ground.
#include "physics/loosepart.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>

#include "engine/scene/collision.h"
#include "gamesetup/plrfile.h"
#include "race/aidatabase.h"
#include "tests/app/race/aiw_fixture.h"
#include "tests/app/vehicle/plane_ground.h"
#include "tests/engine/scene/scene_helpers.h"

using ktrn::LooseContact;
using ktrn::LooseDebris;
using ktrn::LoosePart;
using ktrn::LooseWheel;
using ktrn::Vector3d;

namespace {

TEST(LoosePartStep, DragContactForceAndSharing) {
  // |q| = 32768 is scaled to 16384.
  const Vector3d drag = LoosePart::Drag(Vector3d(-std::sqrt(32768.0), 0.0, 0.0), 0.001);
  EXPECT_NEAR(drag.x, 16.384, 1e-9);
  EXPECT_EQ(drag.y, 0.0);
  // Each axis is squared on its own and the result points against the motion: with the factor 0.5,
  // a speed of 2 gives -0.5 x 4 = -2 and a speed of -3 gives 0.5 x 9 = 4.5.
  const Vector3d gentle = LoosePart::Drag(Vector3d(2.0, -3.0, 0.0), 0.5);
  EXPECT_DOUBLE_EQ(gentle.x, -2.0);
  EXPECT_DOUBLE_EQ(gentle.y, 4.5);

  struct Case {
    double k, c, depth, speed, force;
  };
  // The force starts as k x depth - c x speed, so the second row gives 50 - 10 = 40. The first
  // row's -100 is negative and is halved to -50. In the last row -1e9 is halved before it is
  // clamped; the other order would end at -32768.
  const Case forces[] = {
      {100.0, 1.0, 0.0, 100.0, -50.0},    // pulling: halved
      {100.0, 1.0, 0.5, 10.0, 40.0},      // pushing
      {100.0, 1.0, -0.1, -10.0, 0.0},     // not touching
      {1e9, 1.0, 1.0, 0.0, 65536.0},      // clamped
      {1.0, 1e9, 0.0, 1.0, -65536.0},
  };
  for (const Case &c : forces) EXPECT_DOUBLE_EQ(LoosePart::NormalForce(c.k, c.c, c.depth, c.speed), c.force);

  // Both forces are scaled by the same 0.75, so their ratio of 3 to 1 stays while the total falls
  // from 40 to 30. A single contact keeps its whole force, and two zero forces must stay zero and
  // not turn into NaN.
  double two[2] = {30.0, 10.0};
  LoosePart::ShareContacts(two, 2);
  EXPECT_DOUBLE_EQ(two[0], 22.5);
  EXPECT_DOUBLE_EQ(two[1], 7.5);
  double one[1] = {30.0};
  LoosePart::ShareContacts(one, 1);
  EXPECT_DOUBLE_EQ(one[0], 30.0);
  double none[2] = {0.0, 0.0};
  LoosePart::ShareContacts(none, 2);
  EXPECT_EQ(none[0], 0.0);
}

// A refused call must leave the values of the last accepted one, so the good calls come first and
// the fields are read at the end. NaN is tried because it compares false with every number, and a
// check written as mass <= 0 would let it through.
TEST(LoosePartLife, ParametersThatAreNotPositiveAreRefused) {
  LoosePart part;
  ASSERT_TRUE(part.SetMass(2.5, Vector3d(0.25, 0.2, 0.25)));
  ASSERT_TRUE(part.SetCollParams(1425.6, 72.0, 0.8));
  EXPECT_FALSE(part.SetMass(0.0, Vector3d(1, 1, 1)));
  EXPECT_FALSE(part.SetMass(1.0, Vector3d(1, 0, 1)));
  EXPECT_FALSE(part.SetMass(NAN, Vector3d(1, 1, 1)));
  EXPECT_FALSE(part.SetCollParams(0.0, 72.0, 0.8));
  EXPECT_FALSE(part.SetCollParams(1.0, -1.0, 0.8));
  EXPECT_DOUBLE_EQ(part.body.mass, 2.5);
  EXPECT_DOUBLE_EQ(part.body.inverseMass, 0.4);
  EXPECT_DOUBLE_EQ(part.stiffness, 1425.6);
  EXPECT_DOUBLE_EQ(part.friction, 0.8);
}

TEST(LoosePartLife, AHitKeepsThePartLiveForAHundredSeconds) {
  LoosePart part;
  part.SetMass(2.5, Vector3d(0.25, 0.2, 0.25));
  EXPECT_EQ(part.restTime, FLT_MAX);
  // An impulse of 5 along x on a mass of 2.5 gives a velocity of 2. The hit at time 10 replaces
  // the FLT_MAX of a part with no rest time yet by 10 + 100.
  LooseContact hit = {5.0, Vector3d(1, 0, 0), Vector3d(0, 0, 0), 0.0, Vector3d()};
  part.ApplyHit(hit, 10.0f);
  EXPECT_EQ(part.restTime, 110.0f);
  EXPECT_DOUBLE_EQ(part.body.velocity.x, 2.0);
  float out[3];
  EXPECT_FALSE(part.Update(20.0f, out, true)) << "a part without an instance is never simulated";
}

class LoosePartRemoval : public ::testing::Test {
protected:
  float savedRemoval = 0.0f;
  void SetUp() override {
    // The player file is shared with the other tests, so its value is kept here and put back in
    // TearDown.
    savedRemoval = ktrn::playerFile.debrisRemoval.value;
    ktrn::playerFile.debrisRemoval.value = 15.0f;
    MakeChain(ktrn::aiDatabase, 10, 10.0f, false);  // along -z, 6 m either side of x = 0
  }
  void TearDown() override {
    ktrn::aiDatabase.Post();
    ktrn::playerFile.debrisRemoval.value = savedRemoval;
  }
};

TEST_F(LoosePartRemoval, RestingPartsAreHeldThenTakenAwayNearTheTrack) {
  struct Case {
    const char *what;
    int kind;  // 0 general, 1 wheel, 2 debris
    double x;
    bool takenAway;
  };
  const Case cases[] = {
      {"general, 0.5 m beyond the edge", 0, 6.5, true},
      {"general, 2 m beyond the edge", 0, 8.0, false},
      {"general, on the track", 0, -3.0, true},
      {"wheel, far away", 1, 40.0, true},
      {"debris, far away", 2, 40.0, true},
  };
  for (const Case &c : cases) {
    LoosePart general;
    LooseWheel wheel;
    LooseDebris debris;
    LoosePart &part = c.kind == 0 ? general : (c.kind == 1 ? static_cast<LoosePart &>(wheel) : debris);
    part.SetMass(2.5, Vector3d(0.25, 0.2, 0.25));
    part.radius = 0.3f;
    part.body.position = Vector3d(c.x, 0.0, -20.0);
    // At rest since 0 with a removal delay of 15, the part is inside the delay at 14 and past it
    // at 16. It has no instance, yet the first call returns true: a resting part is answered
    // before an instance is needed.
    part.restTime = 0.0f;
    float out[3];
    EXPECT_TRUE(part.Update(14.0f, out, true)) << c.what << ": held still";
    EXPECT_FLOAT_EQ(out[0], (float)c.x);
    EXPECT_FALSE(part.Update(16.0f, out, true)) << c.what;
    // Update returns false at 16 for the part left in place too, so only the position tells
    // whether it was taken away. 1e9 is exact in float as well as in double, which lets both be
    // compared with ==.
    EXPECT_EQ(part.body.position.x == 1e9, c.takenAway) << c.what;
    EXPECT_EQ(out[0] == 1e9f, c.takenAway) << c.what;
  }
}

class LoosePartMeshTest : public EngineSceneTest {
protected:
  Scene *scene = nullptr;
  void SetUp() override {
    EngineSceneTest::SetUp();
    if (HasFatalFailure()) return;
    scene = new Scene;
  }
  void TearDown() override {
    delete scene;
    EngineSceneTest::TearDown();
  }
  Instance *Load(const char *file, const std::vector<std::array<float, 3>> &vertices) {
    MeshWriter w;
    w.SetName("PIECE");
    const int s = w.AddSection(w.AddMaterial("PIECEMAT"), false);
    for (const auto &v : vertices) w.AddVertex(s, Vertex(v[0], v[1], v[2]));
    // The triangles form a fan around vertex 0: five vertices give (0,1,2), (0,2,3) and (0,3,4).
    for (size_t v = 2; v < vertices.size(); v++) w.AddTriangle(s, 0, (int)v - 1, (int)v);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(w.Build(bytes, false), 0);
    WriteBytes(file, bytes);
    Instance *i = nullptr;
    EXPECT_EQ(scene->LoadInstance(&i, file, file, nullptr, INSTANCE_MOVABLE), 0) << LastEngineMessage();
    return i;
  }
};

TEST_F(LoosePartMeshTest, FiveVerticesGiveTheCentreAndFivePushedOutPoints) {
  Instance *cone = Load("CONE.VMH", {{0.1f, 0, 0}, {0, 0.5f, 0}, {0, 0, -0.2f}, {0.3f, 0.1f, 0}, {-0.1f, 0.1f, 0.1f}});
  LoosePart part;
  part.SetMass(2.5, Vector3d(0.25, 0.2, 0.25));
  part.SetCollParams(1425.6, 72.0, 0.8);
  part.instance = cone;
  part.BuildCollisionPoints();
  ASSERT_EQ(part.pointCount, 6);
  // The push outwards is 1.41421 x 2.5 / 1425.6 + 0.015, about 0.0175, so the vertex at 0.5
  // becomes a point at about 0.5175, which is also the part's radius.
  const double margin = std::sqrt(2.0) * 2.5 / 1425.6 + 0.015;
  EXPECT_EQ(part.points[0][0], 0.0f);
  EXPECT_EQ(part.points[0][1], 0.0f);
  // The farthest vertex from the origin is chosen first and ends last.
  EXPECT_NEAR(part.points[5][1], 0.5 + margin, 1e-6);
  EXPECT_NEAR(part.radius, 0.5 + margin, 1e-6);
  ASSERT_NE(cone->collision, nullptr);
  EXPECT_EQ(cone->collision->pointCount, 6);
  EXPECT_NEAR(cone->collision->points[5].endLocal[1], 0.5 + margin, 1e-6);
}

TEST_F(LoosePartMeshTest, AFallingPartComesToRestOnTheGround) {
  BuildPlaneGround(50.0);
  Instance *box = Load("BOX.VMH", {{-0.2f, -0.2f, -0.2f}, {0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, -0.2f},
                                   {-0.2f, 0.2f, 0.2f}, {0.2f, -0.2f, 0.2f}, {-0.2f, -0.2f, 0.2f}});
  LooseDebris part;
  part.SetMass(2.5, Vector3d(0.25, 0.2, 0.25));
  part.SetCollParams(1425.6, 72.0, 0.8);
  part.instance = box;
  part.BuildCollisionPoints();
  part.body.position = Vector3d(1.0, 2.0, 1.0);
  part.body.velocity = Vector3d(1.0, 0.0, 0.5);
  float out[3];
  float t = 0.0f;
  // The loop gives the part at most 800 x 0.025 = 20 s and ends as soon as a rest time is set.
  for (int n = 0; n < 800 && part.restTime == FLT_MAX; n++, t += 0.025f) ASSERT_TRUE(part.Update(t, out, true));
  EXPECT_LT(part.restTime, FLT_MAX) << "it came to rest";
  EXPECT_TRUE(std::isfinite(part.body.position.x) && std::isfinite(part.body.position.y));
  EXPECT_GT(part.body.position.y, 0.0);
  // The corners lie 0.2 x sqrt(3), about 0.346, from the origin, and the margin adds 0.0175. Even
  // balanced on one corner the origin would be only about 0.364 above the ground, well under this
  // bound.
  EXPECT_LT(part.body.position.y, 0.6);
  ClearPlaneGround();
}

}  // namespace
