// Camera files and the trackside sets: what the reader takes and defaults, the limits, the
// writer read back, and the hand-over between activation spheres.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <string>

#include "gamesetup/plrfile.h"
#include "presentation/camman.h"
#include "presentation/camset.h"
#include "presentation/localcamset.h"
#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/test_files.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

class CamFileTest : public ShellTest {
protected:
  void TearDown() override {
    playerFile.trackDrawDistance.value = playerFile.trackDrawDistance.def;
    playerFile.lodMultiplierMultiplier.value = playerFile.lodMultiplierMultiplier.def;
    ShellTest::TearDown();
  }
  std::string Write(const char *name, const std::string &text) {
    const std::string path = (dir / name).string();
    EXPECT_TRUE(WriteFileText(path, text));
    return path;
  }
};

const char kMixed[] =
    "// track cameras\n"
    "StaticCam=Start, extra\n{\n  Position=(1,2,3)\n  ActivationRadius=(40)\n}\n"
    "TrackingCam=Crane\n{\n  Fov=(60, 45)\n  MovementPath\n  {\n    ControlPoint=(0,0,0)\n    ControlPoint=(1,0,0)\n"
    "    ControlPoint=(2,0,0)\n    ControlPoint=(3,0,0)\n  }\n  TrackingRate=(2)\n}\n"
    "LocalCam=Roof\n{\n  Radius=(3)\n}\n"
    "staticcam=Hairpin\n{\n  clear=false\n}\n";

}  // namespace

// One file feeds both trackside sets; each skips the other's blocks (movement paths included)
// and the car views' blocks.
TEST_F(CamFileTest, BothKindsFromOneFile) {
  const std::string path = Write("track.cam", kMixed);
  StaticCamSet statics;
  TrackingCamSet tracking;
  ASSERT_EQ(0, statics.Load(path.c_str()));
  ASSERT_EQ(0, tracking.Load(path.c_str()));
  ASSERT_EQ(2, statics.count);
  EXPECT_STREQ("START", statics.cameras[0].Name());
  EXPECT_EQ(3.0f, statics.cameras[0].position.z);
  EXPECT_EQ(1600.0f, statics.cameras[0].activationRadiusSquared);
  EXPECT_STREQ("HAIRPIN", statics.cameras[1].Name());
  EXPECT_FALSE(statics.cameras[1].clear);
  EXPECT_EQ(CAM_STATIC, statics.cameras[1].kind);
  ASSERT_EQ(1, tracking.count);
  EXPECT_EQ(CAM_TRACKING, tracking.cameras[0].kind);
  EXPECT_EQ(4, tracking.cameras[0].path.count);
  EXPECT_EQ(2.0f, tracking.cameras[0].trackingRate);
  EXPECT_EQ(0, tracking.current);
  EXPECT_EQ(&tracking.cameras[0], tracking.FindByName("crane"));
  EXPECT_EQ(nullptr, tracking.FindByName(nullptr));
  EXPECT_TRUE(statics.Owns(&statics.cameras[1]));
  EXPECT_FALSE(statics.Owns(&tracking.cameras[0]));

  // A file without the kind leaves the set as it was; a missing file too.
  const std::string none = Write("none.cam", "LocalCam=A\n{\n}\n");
  EXPECT_EQ(1, statics.Load(none.c_str()));
  EXPECT_EQ(1, statics.Load((dir / "absent.cam").string().c_str()));
  EXPECT_EQ(2, statics.count);

  // A block whose header names no camera, or a name ending in a closing brace, is passed over:
  // such a camera could not be written back and found again.
  const std::string nameless = Write("nameless.cam",
                                     "TrackingCam=,\n{\n  Position=(1,2,3)\n}\nTrackingCam=\n{\n}\n"
                                     "TrackingCam=Y} Fov=(60, 45)\n{\n}\nTrackingCam=Z\n{\n}\n");
  ASSERT_EQ(0, tracking.Load(nameless.c_str()));
  ASSERT_EQ(1, tracking.count);
  EXPECT_STREQ("Z", tracking.cameras[0].Name());
}

// Keys absent from a block take the file's defaults; value forms as written.
TEST_F(CamFileTest, KeyDefaultsAndValueForms) {
  const std::string path = Write("forms.cam",
                                 "StaticCam=A\n{\n  Clear=FaLsE\n}\nStaticCam=B\n{\n  Clear=no\n  Color=(1,2,3)\n"
                                 "  Flags1=(5) Flags2=(6)\n}\nTrackingCam=T\n{\n  MovementPath\n  {\n"
                                 "    ControlPoint=(0,0,0)\n    ControlPoint=(1,0,0)\n    ControlPoint=(2,0,0)\n  }\n}\n");
  StaticCamSet statics;
  TrackingCamSet tracking;
  ASSERT_EQ(0, statics.Load(path.c_str()));
  ASSERT_EQ(0, tracking.Load(path.c_str()));
  const StaticCam &a = statics.cameras[0], &b = statics.cameras[1];
  EXPECT_FALSE(a.clear);
  EXPECT_TRUE(b.clear);
  EXPECT_EQ(3, b.colour[2]);
  EXPECT_EQ(5, b.flags1);
  EXPECT_EQ(6, b.flags2);
  EXPECT_EQ(0.0f, a.fov[1]);
  EXPECT_EQ(0.0f, a.farClip);
  EXPECT_EQ(1.0f, a.lodMultiplier);
  EXPECT_EQ(0.0f, a.size[0]);
  EXPECT_EQ(25.0f, a.activationRadius);
  EXPECT_EQ(100.0f, tracking.cameras[0].activationRadius);
  EXPECT_FALSE(tracking.cameras[0].path.HasPath());  // three points make no path

  // The far clip follows the draw distance as it is read.
  const std::string clip = Write("clip.cam", "StaticCam=C\n{\n  ClipPlanes=(0.5, 1000)\n}\n");
  const float farFor[4] = {750.0f, 1000.0f, 1250.0f, 1500.0f};
  for (int d = 0; d < 4; ++d) {
    playerFile.trackDrawDistance.value = d;
    ASSERT_EQ(0, statics.Load(clip.c_str()));
    EXPECT_EQ(0.5f, statics.cameras[0].nearClip);
    EXPECT_EQ(farFor[d], statics.cameras[0].farClip) << d;
  }
}

// The car views: the cockpit camera never has an offset; their level-of-detail multiplier is
// scaled by "LOD Multiplier Multiplier", the trackside cameras' is not.
TEST_F(CamFileTest, CarViewKeys) {
  playerFile.lodMultiplierMultiplier.value = 0.5f;
  const std::string text =
      "LocalCam=Cockpit\n{\n  PositionOffset=(1,2,3)\n  LODMultiplier=(2)\n}\n"
      "LocalCam=Roof\n{\n  PositionOffset=(1,2,3)\n  RadiusLimits=(1,9)\n  OrientationRate=(4,5,6)\n"
      "  OrientationOffset=(0.1,0.2,0.3)\n  Radius=(7)\n}\n"
      "StaticCam=S\n{\n  LODMultiplier=(2)\n}\n";
  const std::string path = Write("views.cam", text);
  DataFile file;
  LocalCam cockpit, roof;
  ASSERT_TRUE(file.OpenRead(path.c_str(), 1));
  KeyReader kr;
  char name[64];
  int read = 0;
  while (kr.ReadLine(file) > 0) {
    if (kr.ParseLine() != KEYLINE_DATA || !ReadCamHeader(kr, "LOCALCAM", name, sizeof name)) continue;
    (read++ == 0 ? cockpit : roof).Read(file, name);
  }
  file.Close();
  ASSERT_EQ(2, read);
  EXPECT_EQ(0.0f, cockpit.positionOffset[1]);
  EXPECT_EQ(1.0f, cockpit.lodMultiplier);
  EXPECT_EQ(2.0f, roof.positionOffset[1]);
  EXPECT_EQ(9.0f, roof.radiusLimits[1]);
  EXPECT_EQ(6.0f, roof.orientationRate[2]);
  EXPECT_FLOAT_EQ(0.3f, roof.orientationOffset[2]);
  EXPECT_EQ(7.0f, roof.radius);
  EXPECT_EQ(0.5f, roof.lodMultiplier);
  StaticCamSet statics;
  ASSERT_EQ(0, statics.Load(path.c_str()));
  EXPECT_EQ(2.0f, statics.cameras[0].lodMultiplier);
}

// At most 128 trackside cameras and 32 further car views are kept; the blocks beyond are read
// past without being taken.
TEST_F(CamFileTest, Limits) {
  std::string text;
  for (int i = 0; i < 130; ++i) text += "StaticCam=S" + std::to_string(i) + "\n{\n  Position=(" + std::to_string(i) + ",0,0)\n}\n";
  text += "TrackingCam=LAST\n{\n}\n";
  const std::string path = Write("many.cam", text);
  StaticCamSet statics;
  TrackingCamSet tracking;
  ASSERT_EQ(0, statics.Load(path.c_str()));
  EXPECT_EQ(TRACKSIDE_CAMERAS_MAX, statics.count);
  EXPECT_EQ(127.0f, statics.cameras[127].position.x);
  ASSERT_EQ(0, tracking.Load(path.c_str()));
  EXPECT_EQ(1, tracking.count);
}

// Written and read again, the cameras are the same, and written again the text is the same;
// a set with nothing to write fails, and a read-only file is made writable first.
TEST_F(CamFileTest, WriteThenReadGivesTheSameCameras) {
  playerFile.trackDrawDistance.value = 0;  // applied once, at the first read
  const std::string source = Write("src.cam",
                                   "TrackingCam=T\n{\n  Position=(1.5,2,3)\n  Orientation=(0.1,0.2,0.3)\n  Fov=(50,40)\n"
                                   "  ClipPlanes=(1,900)\n  ActivationLocation=(-5,0,5)\n  ActivationRadius=(12)\n"
                                   "  MovementRate=(3) ShakeRate=(1) ShakeMagnitude=(2)\n  MovementPath\n  {\n"
                                   "    ControlPoint=(0,0,0)\n    ControlPoint=(1,0,0)\n    ControlPoint=(2,1,0)\n"
                                   "    ControlPoint=(3,1,1)\n    ControlPoint=(4,2,1)\n  }\n}\n");
  TrackingCamSet first;
  ASSERT_EQ(0, first.Load(source.c_str()));
  const std::string saved = (dir / "saved.cam").string();
  ASSERT_EQ(0, first.Save(saved.c_str(), true));
  ASSERT_EQ(0, chmod(saved.c_str(), 0444));
  TrackingCamSet second;
  ASSERT_EQ(0, second.Load(saved.c_str()));
  const TrackingCam &a = first.cameras[0], &b = second.cameras[0];
  EXPECT_EQ(650.0f, a.farClip);
  EXPECT_EQ(400.0f, b.farClip);  // the saved far clip is moved again by the next read
  EXPECT_EQ(a.position.x, b.position.x);
  EXPECT_EQ(a.orientation.z, b.orientation.z);
  EXPECT_EQ(a.baseFov[0], b.baseFov[0]);
  EXPECT_EQ(a.activationRadiusSquared, b.activationRadiusSquared);
  EXPECT_EQ(a.shakeMagnitude, b.shakeMagnitude);
  ASSERT_EQ(5, b.path.count);
  EXPECT_EQ(a.path.GetPoint(4)->y, b.path.GetPoint(4)->y);
  playerFile.trackDrawDistance.value = 1;
  TrackingCamSet third;
  ASSERT_EQ(0, second.Save(saved.c_str(), true));  // the read-only file is rewritten
  ASSERT_EQ(0, third.Load(saved.c_str()));
  const std::string again = (dir / "again.cam").string();
  ASSERT_EQ(0, third.Save(again.c_str(), true));
  EXPECT_EQ(ReadFileText(saved), ReadFileText(again));
  EXPECT_EQ(0u, ReadFileText(saved).rfind("//", 0));  // the data-file header line comes first

  // Appending adds a second camera; an empty set writes nothing and fails.
  ASSERT_EQ(0, third.Save(again.c_str(), false));
  TrackingCamSet both;
  ASSERT_EQ(0, both.Load(again.c_str()));
  EXPECT_EQ(2, both.count);
  TrackingCamSet empty;
  EXPECT_EQ(1, empty.Save((dir / "empty.cam").string().c_str(), true));

  // A path of three points is not written.
  third.cameras[0].path.count = 3;
  ASSERT_EQ(0, third.Save(again.c_str(), true));
  EXPECT_EQ(std::string::npos, ReadFileText(again).find("MovementPath"));
  third.cameras[0].path.count = 5;
}

namespace {

// Trackside sets over a viewed car: the car moves, the sets choose and hand over.
class TracksideHandOverTest : public CamFileTest {
protected:
  StaticCamSet statics;
  TrackingCamSet tracking;
  void SetUp() override {
    CamFileTest::SetUp();
    statics.partner = &tracking;
    tracking.partner = &statics;
    dynMan.viewSlot = &slots[0];
    camMan.currentSet = &statics;
    camMan.temporaryView = false;
  }
  void TearDown() override {
    dynMan.viewSlot = nullptr;
    camMan.currentSet = nullptr;
    camMan.temporaryView = false;
    slots[0].vehicle.position = Vector3{0, 0, 0};
    CamFileTest::TearDown();
  }
  // Sphere centres are given as scene points (the file stores them negated).
  static void Sphere(StaticCam &c, const char *name, float x, float radius) {
    c.name.Assign(name);
    c.activationLocation = Vector3{-x, 0, 0};
    c.activationRadius = radius;
    c.activationRadiusSquared = radius * radius;
  }
  void CarAt(float x) {
    slots[0].vehicle.position = Vector3{x, 0, 0};
    camMan.currentSet->Update();
  }
};

}  // namespace

// Overlapping spheres: the current camera holds until the car leaves its sphere; a set with no
// camera is never handed to; a temporary view holds the choice.
TEST_F(TracksideHandOverTest, OverlappingSpheres) {
  statics.cameras = new StaticCam[2];
  statics.count = 2;
  Sphere(statics.cameras[0], "A", 0.0f, 30.0f);
  Sphere(statics.cameras[1], "B", 40.0f, 30.0f);
  CarAt(0.0f);
  EXPECT_EQ(0, statics.current);
  CarAt(25.0f);  // inside both, nearer B's centre
  EXPECT_EQ(0, statics.current);
  CarAt(35.0f);
  EXPECT_EQ(1, statics.current);
  EXPECT_EQ(&statics, camMan.currentSet);  // the empty tracking set scores the largest float
  int index;
  float score;
  tracking.ClosestActivation(Vector3{0, 0, 0}, &index, &score);
  EXPECT_EQ(-1, index);
  EXPECT_EQ(FLT_MAX, score);

  // A tracking camera whose sphere holds the car better takes the view over.
  tracking.cameras = new TrackingCam[1];
  tracking.count = 1;
  Sphere(tracking.cameras[0], "T", 100.0f, 50.0f);
  camMan.temporaryView = true;
  CarAt(100.0f);
  EXPECT_EQ(&statics, camMan.currentSet);
  EXPECT_EQ(1, statics.current);
  camMan.temporaryView = false;
  CarAt(100.0f);
  EXPECT_EQ(&tracking, camMan.currentSet);
  EXPECT_TRUE(tracking.cameras[0].resetPending);  // handing to the tracking set resets its camera
  // And back: the static set's closer sphere wins once the car leaves the tracking sphere.
  CarAt(-5.0f);
  EXPECT_EQ(&statics, camMan.currentSet);
  EXPECT_EQ(0, statics.current);
}

TEST_F(TracksideHandOverTest, SetCurrentByPointer) {
  tracking.cameras = new TrackingCam[2];
  tracking.count = 2;
  EXPECT_FALSE(tracking.SetCurrent(nullptr, true));
  StaticCam foreign;
  EXPECT_FALSE(tracking.SetCurrent(&foreign, true));
  tracking.cameras[1].resetPending = false;
  EXPECT_TRUE(tracking.SetCurrent(&tracking.cameras[1], false));
  EXPECT_EQ(1, tracking.current);
  EXPECT_TRUE(tracking.cameras[1].resetPending);  // a change of the tracking camera resets it
  EXPECT_EQ(&tracking.cameras[1], tracking.GetCurrent());
  tracking.current = 5;
  EXPECT_EQ(nullptr, tracking.GetCurrent());
}
