// Loading a car's graphics into a scene: the root, the re-centred wheels, the wings and pieces,
// the reference values the car models read, the frame placement and the geometry helpers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <filesystem>

#include "engine/scene/mesh.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "physics/tiremanager.h"
#include "platform/sys_public.h"
#include "vehicle/vehicledesc.h"
#include "gamesetup/vehicledatabase.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/engine/scene/scene_helpers.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

using namespace ktrn;

namespace {

struct Box {
  const char *file;
  float lo[3], hi[3];
};

// The fixture car: a body box, four tyres, one spindle, a front wing, two pieces (the second
// switched off in the file) and a spare tyre that rides with the right front wheel.
const Box kBoxes[] = {
    {"BODY.VMH", {-0.9f, 0.1f, -2.0f}, {0.9f, 1.0f, 2.0f}},
    {"TLF.VMH", {0.55f, 0.0f, -1.75f}, {0.85f, 0.66f, -1.05f}},  // centre (0.7, 0.33, -1.4)
    {"TRF.VMH", {-0.95f, 0.0f, -1.75f}, {-0.65f, 0.66f, -1.05f}},
    {"TLR.VMH", {0.6f, 0.0f, 1.1f}, {1.0f, 0.7f, 1.8f}},
    {"TRR.VMH", {-1.0f, 0.0f, 1.1f}, {-0.6f, 0.7f, 1.8f}},
    {"SPINDLE.VMH", {0.5f, 0.2f, -1.5f}, {0.6f, 0.45f, -1.3f}},
    {"FWING.VMH", {-0.7f, 0.05f, -2.6f}, {0.7f, 0.2f, -2.2f}},
    {"DEBRIS.VMH", {-0.3f, -0.05f, 1.9f}, {0.3f, 0.3f, 2.2f}},
    {"LOW.VMH", {-0.3f, -0.4f, 1.9f}, {0.3f, 0.3f, 2.2f}},
    {"SPARE.VMH", {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}},
};

const char kGraphicsCar[] =
    "INSTANCE=SLOT<N>\n{\n MOVEABLE=TRUE\n MESHFILE=BODY.VMH\n"
    " INSTANCE=LFTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TLF.VMH\n  POS=(0.1,0,0)\n }\n"
    " INSTANCE=LFSPINDLE\n {\n  MOVEABLE=TRUE\n  MESHFILE=SPINDLE.VMH\n  POS=(0.1,0,0)\n }\n"
    " INSTANCE=RFTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TRF.VMH\n }\n"
    " INSTANCE=LRTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TLR.VMH\n }\n"
    " INSTANCE=RRTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TRR.VMH\n }\n"
    " INSTANCE=FWING\n {\n  MOVEABLE=TRUE\n  MESHFILE=FWING.VMH\n }\n"
    " INSTANCE=DEBRIS0\n {\n  MOVEABLE=TRUE\n  MESHFILE=DEBRIS.VMH\n }\n"
    " INSTANCE=DEBRIS1\n {\n  MOVEABLE=TRUE\n  MESHFILE=LOW.VMH\n  RENDER=FALSE\n }\n"
    " INSTANCE=AUX_RFTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=SPARE.VMH\n  POS=(-0.5,0.8,1.8)\n }\n"
    "}\n";

class CarGraphics : public EngineSceneTest {
protected:
  Scene *scene = nullptr;

  void SetUp() override {
    EngineSceneTest::SetUp();
    if (HasFatalFailure()) return;
    for (const Box &b : kBoxes) {
      MeshWriter w;
      w.SetName(b.file);
      AddBoxSection(w, w.AddMaterial("CARMAT"), b.lo, b.hi);
      std::vector<uint8_t> bytes;
      ASSERT_EQ(w.Build(bytes, false), 0) << LastEngineMessage();
      WriteBytes(b.file, bytes);
    }
    FreshSlots();
    vehicleDatabase.count = 1;
    VehicleEntry &e = vehicleDatabase.entries[0];
    e = VehicleEntry();  // nothing of an entry an earlier test filled (its graphics file, say)
    e.path.Assign("Teams\\alpha.car");
    const float eye[3] = {0.1f, 0.9f, -0.3f};
    for (int k = 0; k < 3; ++k) e.eyePoint[k] = eye[k];
    slots[3].SetVehicle(0);
    slots[3].SetControl(CONTROL_AI);
    scene = new Scene();
    SetCarScene(scene);
    game.phase = PHASE_ENTER;
  }
  void TearDown() override {
    FreshSlots();  // the graphics leave the scene first
    SetCarScene(nullptr);
    delete scene;
    vehicleDatabase.count = 0;
    EngineSceneTest::TearDown();
  }
  static void FreshSlots() {
    for (int i = 0; i < SLOT_COUNT; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
    }
  }
  // Writes the car's scene for slot 3 (or another text) and loads it into slot 3's graphics.
  VehGraphics &Load(std::string text = kGraphicsCar) {
    const size_t at = text.find("<N>");
    if (at != std::string::npos) text.replace(at, 3, "003");
    WriteText("car.scn", text);
    VehGraphics &g = slots[3].vehicle.graphics;
    g.Init("car.scn", 1, 0, false);
    return g;
  }
  static void ExpectPoint(const float *p, float x, float y, float z, const char *what) {
    EXPECT_NEAR(p[0], x, 1e-5f) << what;
    EXPECT_NEAR(p[1], y, 1e-5f) << what;
    EXPECT_NEAR(p[2], z, 1e-5f) << what;
  }
};

TEST_F(CarGraphics, FindsThePiecesAndTakesTheReferenceValuesFromTheMeshes) {
  TraceLines trace;
  VehGraphics &g = Load();
  // The fixture's car has no driver in its scene: that is all the load says.
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"External driver body instance not found.",
                                                    "External driver head instance not found."}));
  ASSERT_NE(g.root.instance, nullptr);
  EXPECT_STREQ(g.root.instance->name, "SLOT003");
  int tag = -1;
  EXPECT_TRUE(g.root.instance->GetUserTag(&tag, INSTANCE_TAG1));
  EXPECT_EQ(tag, 3);
  ExpectPoint(&g.shape.rootBounds[0], -0.9f, 0.1f, -2.0f, "root min");
  ExpectPoint(&g.shape.rootBounds[3], 0.9f, 1.0f, 2.0f, "root max");

  // Each tyre moved to its box centre, its vertices back around its own origin.
  const float centres[4][3] = {{0.8f, 0.33f, -1.4f}, {-0.8f, 0.33f, -1.4f}, {0.8f, 0.35f, 1.45f}, {-0.8f, 0.35f, 1.45f}};
  const float widths[4] = {0.3f, 0.3f, 0.4f, 0.4f};
  for (int i = 0; i < 4; ++i) {
    const WheelGraphics &w = g.wheels[i];
    ASSERT_NE(w.tyre.instance, nullptr) << i;
    ExpectPoint(w.tyre.position, centres[i][0], centres[i][1], centres[i][2], "tyre");
    float p[3];
    w.tyre.instance->GetPosition(&p[0], &p[1], &p[2]);
    ExpectPoint(p, centres[i][0], centres[i][1], centres[i][2], "tyre instance");
    const VehicleShape::Wheel &measured = g.shape.wheels[i];
    EXPECT_NEAR(measured.tyreBounds[0], -0.5f * widths[i], 1e-5f);
    EXPECT_NEAR(measured.tyreBounds[3] + measured.tyreBounds[0], 0.0f, 1e-5f);
    EXPECT_NEAR(measured.tyreBounds[4] + measured.tyreBounds[1], 0.0f, 1e-5f);
    EXPECT_NEAR(measured.radius, 0.3675f * widths[i], 1e-6f) << i;
    ExpectPoint(w.tyreLoadPosition, centres[i][0], centres[i][1], centres[i][2], "load position");
  }
  // The spindle moved with its tyre; a wheel without one keeps the tyre's pose.
  const WheelGraphics &lf = g.wheels[0];
  ASSERT_NE(lf.spindle.instance, nullptr);
  ExpectPoint(lf.spindle.position, 0.8f, 0.33f, -1.4f, "spindle");
  float lo[3], hi[3];
  ComputeInstanceBounds(lf.spindle.instance, lo, hi);
  ExpectPoint(lo, 0.5f - 0.7f, 0.2f - 0.33f, -1.5f + 1.4f, "spindle vertices");
  EXPECT_EQ(g.wheels[1].spindle.instance, nullptr);
  ExpectPoint(g.wheels[1].spindle.position, -0.8f, 0.33f, -1.4f, "missing spindle");
  EXPECT_EQ(g.wheels[1].spindle.attached, 0);

  ASSERT_NE(g.frontWing.instance, nullptr);
  EXPECT_EQ(g.frontWing.attached, 1);
  EXPECT_EQ(g.frontWing.relativeCoords, 1);
  EXPECT_EQ(g.rearWing.instance, nullptr);
  EXPECT_NEAR(g.shape.carBounds[2], -2.6f, 1e-6f);  // the wing reaches furthest forward
  EXPECT_NEAR(g.shape.carBounds[0], -1.0f, 1e-6f);  // and the rear tyres furthest out
  EXPECT_NEAR(g.shape.carBounds[1], 0.0f, 1e-6f);
  // The piece the file switched off does not count for the lowest point.
  ASSERT_NE(g.debris[1].instance, nullptr);
  EXPECT_EQ(g.debris[0].visibleAtLoad, 1);
  EXPECT_EQ(g.debris[1].visibleAtLoad, 0);
  EXPECT_NEAR(g.shape.lowestPoint, -0.05f, 1e-6f);

  ASSERT_EQ(g.auxTyreCount, 1);
  EXPECT_EQ(g.auxTyres[0].wheel, 1);
  ExpectPoint(g.auxTyres[0].offset, -0.5f + 0.8f, 0.8f - 0.33f, 1.8f + 1.4f, "aux offset");
  ExpectPoint(g.eyePoint, 0.1f, 0.9f, -0.3f, "eye point");
  EXPECT_EQ(g.hasMotecDisplay, 0);
  EXPECT_EQ(g.tyresShown, 1);
  EXPECT_EQ(g.lodScale, 1.0f);
}

TEST_F(CarGraphics, WithoutItsRootTheCarSaysSoAndGoesOn) {
  TraceLines trace;
  std::string text = kGraphicsCar;
  text.replace(text.find("SLOT<N>"), 7, "SLOT004");
  VehGraphics &g = Load(text);
  EXPECT_EQ(trace.Take(), std::vector<std::string>{"Could not find instance \"SLOT003\""});
  EXPECT_EQ(g.root.instance, nullptr);
  for (int i = 0; i < GRAPHICS_WHEELS; ++i) {
    EXPECT_EQ(g.wheels[i].tyre.instance, nullptr);
    EXPECT_EQ(g.shape.wheels[i].radius, 0.25f);
  }
  EXPECT_EQ(g.shape.rootBounds[0], FLT_MAX);
  EXPECT_EQ(g.shape.rootBounds[3], -FLT_MAX);
  EXPECT_EQ(g.hasMotecDisplay, 1);

  // A file that does not load at all says why.
  g.Clear();
  g.slot = &slots[3];
  g.Init("none.scn", 1, 0, false);
  const std::vector<std::string> lines = trace.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Unable to read none.scn: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Could not find instance \"SLOT003\"");
}

TEST_F(CarGraphics, FramePlacesTheRootAtTheBodyOffsetAndTheWheelsAtTheirPoses) {
  VehGraphics &g = Load();
  g.shape.bodyOffset[0] = 0.0f;
  g.shape.bodyOffset[1] = -0.3f;
  g.shape.bodyOffset[2] = 0.2f;
  Matrix3 m;
  EulerToMatrix(Vector3{0.0f, 1.5707964f, 0.0f}, m);  // a quarter turn about y
  g.UpdateTransform(Vector3{10.0f, 1.0f, -5.0f}, Vector3{0.0f, 1.5707964f, 0.0f}, m);
  Vector3 expected;
  m.TransformPoint(Vector3{10.0f, 1.0f, -5.0f}, Vector3{0.0f, -0.3f, 0.2f}, expected);
  EXPECT_NEAR(g.view.rootPosition.x, expected.x, 1e-5f);
  EXPECT_NEAR(g.view.rootPosition.y, 0.7f, 1e-5f);
  EXPECT_NEAR(g.view.rootPosition.z, expected.z, 1e-5f);
  EXPECT_NEAR(g.view.position.x, 10.0f, 1e-6f);  // the body's pose is kept as given

  g.SetWheelState(0, 0.1f, 0.5f, 0.2f);
  g.Update();
  float p[3], a[3];
  g.root.instance->GetPositionOrientation(&p[0], &p[1], &p[2], &a[0], &a[1], &a[2]);
  ExpectPoint(p, expected.x, 0.7f, expected.z, "root");
  EXPECT_NEAR(a[1], 1.5707964f, 1e-6f);
  g.wheels[0].tyre.instance->GetPosition(&p[0], &p[1], &p[2]);
  ExpectPoint(p, 0.8f, 0.4f, -1.4f, "tyre at the hub height less the body origin");
  g.wheels[0].spindle.instance->GetPosition(&p[0], &p[1], &p[2]);
  EXPECT_NEAR(p[1], 0.4f, 1e-6f);
  // The spare tyre rides with its wheel.
  g.auxTyres[0].instance->GetPosition(&p[0], &p[1], &p[2]);
  ExpectPoint(p, -0.5f, 0.8f, 1.8f, "aux tyre");
  // The tyre turns about the spindle's axle by its spin.
  Matrix3 spindle;
  spindle.SetFromYawPitch(0.2f, g.wheels[0].camber);
  Vector3 angles;
  spindle.RotateX(0.5f, angles);
  ExpectPoint(g.wheels[0].tyre.angles, angles.x, angles.y, angles.z, "tyre angles");
}

TEST_F(CarGraphics, ClearTakesTheCarOutOfTheScene) {
  VehGraphics &g = Load();
  ASSERT_NE(scene->FindInstance("SLOT003", nullptr), nullptr);
  g.Clear();
  EXPECT_EQ(scene->FindInstance("SLOT003", nullptr), nullptr);
  EXPECT_EQ(g.root.instance, nullptr);
  EXPECT_EQ(g.auxTyreCount, 0);
  EXPECT_EQ(g.wheels[0].tyre.instance, nullptr);
}

TEST_F(CarGraphics, LevelOfDetailDistancesFollowTheScale) {
  VehGraphics &g = Load();
  Mesh *body = static_cast<Mesh *>(g.root.instance->meshes.head->item);
  Mesh *tyre = static_cast<Mesh *>(g.wheels[0].tyre.instance->meshes.head->item);
  const float out = body->lodOut, tyreOut = tyre->lodOut;
  g.SetLodScale(2.0f);
  EXPECT_FLOAT_EQ(body->lodOut, 2.0f * out);
  EXPECT_FLOAT_EQ(tyre->lodOut, 2.0f * tyreOut);
  g.Reset(false);
  EXPECT_FLOAT_EQ(body->lodOut, out);
  EXPECT_EQ(g.lodScale, 1.0f);
  EXPECT_GE(g.wetThreshold, 0.01f);
  EXPECT_LE(g.wetThreshold, 0.15f);
}

TEST_F(CarGraphics, PiecesAndVariantsAreFoundByName) {
  VehGraphics &g = Load();
  g.SelectNamedPiece("debris1");
  EXPECT_EQ(g.namedPiece, &g.debris[1]);
  g.SelectNamedPiece("NOPE");
  EXPECT_EQ(g.namedPiece, nullptr);
  g.SelectVariants("fwing", "aux_rftire");
  EXPECT_EQ(g.intactVariant, g.frontWing.instance);
  EXPECT_EQ(g.damagedVariant, g.auxTyres[0].instance);
}

// The geometry helpers read only the instance's best meshes, in its own space.
TEST_F(CarGraphics, GeometryHelpers) {
  WriteText("parts.scn",
            "INSTANCE=LEFT\n{\n MOVEABLE=TRUE\n MESHFILE=TRF.VMH\n POS=(5,0,0)\n}\n"
            "INSTANCE=RANKED\n{\n MOVEABLE=TRUE\n MESHFILE=BODY.VMH\n MESHFILE=FWING.VMH LODIN=(20)\n}\n");
  ASSERT_EQ(scene->Load("parts.scn", 0), 0) << LastEngineMessage();
  Instance *empty = nullptr;
  ASSERT_EQ(scene->CreateInstance(&empty, "EMPTY", INSTANCE_MOVABLE), 0);
  Instance *left = scene->FindInstance("LEFT", nullptr);
  Instance *ranked = scene->FindInstance("RANKED", nullptr);
  ASSERT_TRUE(empty && left && ranked);

  float lo[3], hi[3];
  ComputeInstanceBounds(empty, lo, hi);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(lo[k], 3.4028235e38f);
    EXPECT_EQ(hi[k], -3.4028235e38f);
  }
  EXPECT_EQ(GetInstanceMaxRadiusSquared(empty), -1.7976931348623157e308);

  Vector3 s;
  FindInstanceSupportPoint(left, Vector3{1, 0, 0}, s);  // every vertex lies at negative x
  EXPECT_TRUE(s.IsZero());
  FindInstanceSupportPoint(left, Vector3{-1, 0, 0}, s);
  EXPECT_FLOAT_EQ(s.x, -0.95f);
  FindInstanceSupportPoint(nullptr, Vector3{1, 0, 0}, s);
  EXPECT_TRUE(s.IsZero());
  // Moved by its position when merged.
  float mlo[3] = {0, 0, 0}, mhi[3] = {0, 0, 0};
  MergeInstanceBounds(left, mlo, mhi);
  EXPECT_FLOAT_EQ(mlo[0], 0.0f);
  EXPECT_FLOAT_EQ(mhi[0], 5.0f - 0.65f);
  EXPECT_FLOAT_EQ(mlo[2], -1.75f);

  // The wing's mesh is drawn only from afar, so the body's alone gives the geometry.
  ComputeInstanceBounds(ranked, lo, hi);
  EXPECT_FLOAT_EQ(lo[2], -2.0f);
  FindInstanceSupportPoint(ranked, Vector3{0, 0, -1}, s);
  EXPECT_FLOAT_EQ(s.z, -2.0f);
  EXPECT_NEAR(GetInstanceMaxRadiusSquared(ranked), 0.81 + 1.0 + 4.0, 1e-5);
}

// The simplified model takes the car's geometry from the loaded graphics: its wheel centres from
// the re-centred tyres, and the feelers the description leaves at zero from the support points.
TEST_F(CarGraphics, SimplifiedModelIsBuiltFromTheLoadedGraphics) {
  std::filesystem::create_directories(dir / "Car");
  for (const auto &e : std::filesystem::directory_iterator(std::string(ZEK_FIXTURES) + "/simcar"))
    std::filesystem::copy_file(e.path(), dir / "Car" / e.path().filename());
  Sys_FlushPathCache();
  tireManager.LoadBrandsFrom("Car/");
  Vehicle &car = slots[3].vehicle;
  VehGraphics &g = Load();
  const float track[4][2] = {{0.8f, -1.4f}, {-0.8f, -1.4f}, {0.8f, 1.45f}, {-0.8f, 1.45f}};

  const auto build = [&](bool sampleStyle) {
    VehicleDesc desc;
    CarSetup setup;
    EXPECT_EQ(desc.ReadFile("Car/SIMCAR.HDC", setup, VEHICLE_READ_PHYSICS), 0);
    if (sampleStyle) {
      // The geometry keys say what the meshes say.
      desc.frontWheelTrack = desc.rearWheelTrack = 1.6;
      desc.leftWheelBase = desc.rightWheelBase = 2.85;
    } else {
      desc.alignWheels = false;
      desc.frontWheelTrack = desc.rearWheelTrack = desc.leftWheelBase = desc.rightWheelBase = 0.0;
    }
    desc.feelerFlags = 0;
    for (auto &f : desc.feelers) f[0] = f[1] = f[2] = 0.0f;
    car.ConfigureSubsteps(desc);
    const int result = car.BuildModel(setup, desc, "Car/SIMCAR.HDC");
    desc.Destroy();
    return result;
  };
  for (bool sampleStyle : {false, true}) {
    SCOPED_TRACE(sampleStyle);
    ASSERT_EQ(build(sampleStyle), 0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(g.wheels[i].tyre.position[0], track[i][0], 1e-5f) << i;
      EXPECT_NEAR(g.wheels[i].tyre.position[2], track[i][1], 1e-5f) << i;
      EXPECT_NEAR(car.wheels[i].mountX, track[i][0] + car.cgOffset.x, 1e-5f) << i;
      EXPECT_NEAR(car.wheels[i].mountZ, track[i][1] + car.cgOffset.z, 1e-5f) << i;
    }
    EXPECT_NEAR(g.shape.lowestPoint, -0.05f, 1e-6f);
    // Front left corner: the tyre reaches furthest out, the wing furthest forward.
    EXPECT_NEAR(car.feelers[0].x, 0.95f + car.cgOffset.x, 1e-5f);
    EXPECT_NEAR(car.feelers[0].y, car.cgOffset.y, 1e-5f);
    EXPECT_NEAR(car.feelers[0].z, -2.6f + car.cgOffset.z, 1e-5f);
    // Rear right corner: the tyre's outer side, the body's end.
    EXPECT_NEAR(car.feelers[3].x, -1.0f + car.cgOffset.x, 1e-5f);
    EXPECT_NEAR(car.feelers[3].z, 2.0f + car.cgOffset.z, 1e-5f);
    // A top feeler: the body's highest vertex leaning left.
    EXPECT_NEAR(car.feelers[8].x, 0.9f + car.cgOffset.x, 1e-5f);
    EXPECT_NEAR(car.feelers[8].y, 1.0f + car.cgOffset.y, 1e-5f);
  }
  tireManager.Free();
}

TEST_F(CarGraphics, InputsShownAsTheCarIsDriven) {
  VehGraphics &g = Load();  // the loaded car smooths a computer driver's steering over 6 samples
  g.SetSteering(1.0f);
  EXPECT_NEAR(g.steering, 1.0f / 6.0f, 1e-6f);
  for (int k = 0; k < 5; ++k) g.SetSteering(1.5f);
  EXPECT_NEAR(g.steering, 1.0f, 1e-6f);
  slots[3].vehicle.control = CONTROL_REMOTE;
  g.SetSteering(-1.5f);
  EXPECT_EQ(g.steering, -1.0f);

  const struct {
    float rate;
    int level;
  } blur[] = {{15.99f, 0}, {16.0f, 1}, {-16.0f, 1}, {63.9f, 1}, {64.0f, 2}, {-200.0f, 2}, {0.0f, 0}};
  for (const auto &b : blur) {
    g.SetTreadBlur(2, b.rate);
    EXPECT_EQ(g.wheels[2].blurLevel, b.level) << b.rate;
  }
  const int frames[8] = {0, 0, 0, 0, 0, 1, 2, 3};
  for (int compound = 0; compound < 8; ++compound) {
    g.SetTyreCompound(compound);
    EXPECT_EQ(g.treadFrame, frames[compound]) << compound;
    EXPECT_EQ(g.wheels[0].blurLevel, -1);  // the next blur is set again
  }

  // A slot that is not shown is always hidden, whatever mode is asked.
  g.SetViewMode(VIEW_COCKPIT);
  EXPECT_EQ(g.viewMode, VIEW_COCKPIT);
  slots[3].flags &= ~uint32_t(SLOT_VISIBLE);
  g.SetViewMode(VIEW_EXTERIOR);
  EXPECT_EQ(g.viewMode, VIEW_HIDDEN);

  // The high-detail car hands its hubs in car space; the graphics take off the body offset.
  g.shape.bodyOffset[1] = -0.3f;
  Matrix3 tyre, spindle;
  EulerToMatrix(Vector3{0.4f, 0.1f, 0.0f}, tyre);
  EulerToMatrix(Vector3{0.0f, 0.1f, 0.0f}, spindle);
  g.SetWheelFromModel(1, Vector3{-0.8f, 0.0f, -1.4f}, tyre, spindle);
  ExpectPoint(g.wheels[1].tyre.position, -0.8f, 0.3f, -1.4f, "model hub");
  EXPECT_NEAR(g.wheels[1].tyre.angles[0], 0.4f, 1e-5f);
  EXPECT_NEAR(g.wheels[1].spindle.angles[1], 0.1f, 1e-5f);
}

// The car's damage file limits its dents: every vertex moves at most the default limit, one in a
// restriction sphere at most that sphere's smaller limit (a larger one does not loosen it), and
// a vertex pushed into a force field stops at its edge. With the low-detail setting the
// "_LOW.DMG" file rules; a car whose file is missing dents by a metre.
TEST_F(CarGraphics, DentsKeepToTheLimitsOfTheDamageFile) {
  std::filesystem::create_directories(dir / "Car");
  WriteText("Car/DENT.HDC", "[GENERAL]\nMass=600.0\nDamageFile=DENT\n");
  WriteText("Car/DENT.DMG",
            "[PHYSICAL]\nEngine=5.0\n\n"
            "DefaultLimit=0.3\n"
            "RestrictionLimit=0.1 RestrictionSphere=(0.9,1.0,-2.0,0.2)\n"
            "RestrictionLimit=2.0\nRestrictionSphere=(-0.9,1.0,-2.0,0.2)\n"
            "ForceFieldSphere=(0.5,1.0,2.0,0.2)\n"
            "RestrictionSphere=(nan,0,0,1)\n");
  WriteText("Car/DENT_LOW.DMG", "DefaultLimit=0.05\n");
  Sys_FlushPathCache();
  vehicleDatabase.entries[0].physicsFile.Assign("Car/DENT.HDC");
  const int savedLow = playerFile.lowDamageFile.value;
  TraceLines trace;

  // Each case pushes a top corner of the body (x, 1, z) along x and says where it stops.
  const struct Case {
    const char *what;
    bool low, missing;
    float x, z, push, want;
  } cases[] = {
      {"the default limit", false, false, -0.9f, 2.0f, -0.5f, -1.2f},
      {"a restriction sphere's smaller limit", false, false, 0.9f, -2.0f, -0.5f, 0.8f},
      {"a larger restriction limit loosens nothing", false, false, -0.9f, -2.0f, 0.5f, -0.6f},
      {"a force field's edge", false, false, 0.9f, 2.0f, -0.3f, 0.7f},
      {"the low-detail file's limit", true, false, 0.9f, -2.0f, -0.5f, 0.85f},
      {"no file: a metre", false, true, 0.9f, 2.0f, -3.0f, -0.1f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    playerFile.lowDamageFile.value = c.low ? 1 : 0;
    if (c.missing) vehicleDatabase.entries[0].physicsFile.Assign("Car/NONE.HDC");
    VehGraphics &g = Load();
    ASSERT_GT(g.deformableCount, 0);
    DeformablePart &body = g.deformable[0];
    const Vector3 at{c.x + g.shape.bodyOffset[0], 1.0f + g.shape.bodyOffset[1], c.z + g.shape.bodyOffset[2]};
    g.AddImpact(1.0f, at, Vector3{c.push, 0.0f, 0.0f});
    int seen = 0;
    for (int i = 0; i < body.vertexCount; ++i) {
      const DeformableVertex &v = body.vertices[i];
      if (v.rest[0] != c.x || v.rest[1] != 1.0f || v.rest[2] != c.z) continue;
      float p[3];
      memcpy(p, v.vertex, sizeof p);
      EXPECT_NEAR(p[0], c.want, 1e-5f);
      EXPECT_FLOAT_EQ(p[1], 1.0f);
      ++seen;
    }
    EXPECT_GT(seen, 0) << "the corner is a vertex of the body";
    g.Clear();
    g.slot = &slots[3];
  }
  bool toldOfTheBadSphere = false;
  for (const std::string &line : trace.Take()) toldOfTheBadSphere |= line.find("not numbers were ignored") != std::string::npos;
  EXPECT_TRUE(toldOfTheBadSphere);
  playerFile.lowDamageFile.value = savedLow;
  vehicleDatabase.entries[0].physicsFile.Assign("");
}

// The body's vertex positions, in the order the part keeps them.
std::vector<float> BodyShape(const VehGraphics &g) {
  std::vector<float> out;
  const DeformablePart &body = g.deformable[0];
  for (int i = 0; i < body.vertexCount; ++i) {
    float p[3];
    memcpy(p, body.vertices[i].vertex, sizeof p);
    out.insert(out.end(), p, p + 3);
  }
  return out;
}

// A replay seeks over the damage: impacts at 1, 2 and 3 s shown at 2.5, 0.5 and 3.5 s give the
// body of two, none and three of them; the piece states captured before a piece came off put
// it back under the root where it was loaded. Vertex records keep to rest height order and know
// the faces next to them.
TEST_F(CarGraphics, ReplaysSeekOverImpactsAndPieceStates) {
  VehGraphics &g = Load();
  ASSERT_GT(g.deformableCount, 0);
  const DeformablePart &body = g.deformable[0];
  for (int i = 1; i < body.vertexCount; ++i) EXPECT_LE(body.vertices[i - 1].rest[2], body.vertices[i].rest[2]);
  for (int i = 0; i < body.vertexCount; ++i) EXPECT_GT(body.vertices[i].faceCount, 0) << "a box corner has faces";
  const std::vector<float> rest = BodyShape(g);
  std::vector<float> after[3];
  const Vector3 at[3] = {{0.9f, 1.0f, 2.0f}, {-0.9f, 1.0f, -2.0f}, {0.9f, 0.1f, -2.0f}};
  for (int k = 0; k < 3; ++k) {
    const Vector3 p{at[k].x + g.shape.bodyOffset[0], at[k].y + g.shape.bodyOffset[1], at[k].z + g.shape.bodyOffset[2]};
    g.AddImpact(float(k + 1), p, Vector3{0.0f, -0.2f, 0.1f});
    after[k] = BodyShape(g);
  }
  EXPECT_NE(after[0], rest);
  EXPECT_NE(after[1], after[0]);
  g.EvaluateDeformation(2.5f);
  EXPECT_EQ(BodyShape(g), after[1]);
  g.EvaluateDeformation(0.5f);
  EXPECT_EQ(BodyShape(g), rest);
  g.EvaluateDeformation(3.5f);
  EXPECT_EQ(BodyShape(g), after[2]);

  Instance *wing = g.frontWing.instance;
  ASSERT_NE(wing, nullptr);
  g.CapturePieceStates();
  g.SetPieceDetached(4, true);
  EXPECT_EQ(wing->parent, nullptr);
  EXPECT_TRUE(g.HasDetachedParts());
  EXPECT_EQ(g.view.partFlags & (1u << 4), 0u);
  g.ApplyPieceStates();
  EXPECT_EQ(wing->parent, g.root.instance);
  float x, y, z;
  wing->GetPosition(&x, &y, &z);
  ExpectPoint(std::vector<float>{x, y, z}.data(), g.frontWing.position[0], g.frontWing.position[1],
              g.frontWing.position[2], "the wing where it was loaded");
  EXPECT_FALSE(g.HasDetachedParts());
  // The state records' flags (a set bit: on the car) take pieces off and back the same way.
  g.ApplyPieceStates(0x3FFFu & ~(1u << 6));
  EXPECT_EQ(g.debris[0].instance->parent, nullptr);
  EXPECT_EQ(g.pieceStates[6], 1);
  g.ApplyPieceStates(0x3FFFu);
  EXPECT_EQ(g.debris[0].instance->parent, g.root.instance);
}

// The records that carry a car's damage and visual state, applied as the dispatcher does: the
// short visual state, an impact on a car driven elsewhere (at the record's vehicle time), one
// on a ghost (ignored), and the reset a car driven here sends, which resets it elsewhere.
TEST_F(CarGraphics, DamageAndVisualStateRecordsReachTheCar) {
  VehGraphics &g = Load();
  ASSERT_GT(g.deformableCount, 0);
  Slot &car = slots[3];
  frameClocks.gameClock = 40.0;
  outgoingRecords.Clear();

  // A computer car's state without exhaust or effect points goes out in 6 bytes; a copy of it
  // driven elsewhere keeps those bytes and has byte 6 and bytes 8 to 11 clear.
  g.wheels[0].emitA = 1.0f;
  g.wheels[0].emitCount = 24;
  g.wheels[2].discGlow = 1.0f;
  car.vehicle.SendGraphicsState();
  PackedRecord sent;
  outgoingRecords.Rewind();
  ASSERT_TRUE(outgoingRecords.Pop(sent));
  EXPECT_EQ(sent.GetLength(), 6);
  const std::vector<uint8_t> first(sent.payload, sent.payload + 6);
  EXPECT_EQ(first, (std::vector<uint8_t>{0, 0, 0, 0xf8, 0xf0, 0x00}));
  car.SetControl(CONTROL_REMOTE);
  memset(g.packedVisualState, 0xEE, sizeof g.packedVisualState);
  memset(sent.payload + 6, 0xEE, 12);  // whatever lies past the short record
  sent.Apply();
  EXPECT_EQ(std::vector<uint8_t>(g.packedVisualState, g.packedVisualState + 6), first);
  EXPECT_EQ(g.packedVisualState[6], 0);
  for (int k = 8; k < 12; ++k) EXPECT_EQ(g.packedVisualState[k], 0) << k;

  // An impact record on the remote car dents its body at the record's vehicle time.
  PackedRecord impact;
  impact.SetHeader(RECORD_EFFECT, 7, 14, 3, 40.0f, DELIVERY_NORMAL);
  memset(impact.payload, 0, 14);
  impact.payload[0] = 57, impact.payload[1] = 85, impact.payload[2] = 73;  // about (0.9, 1.0, 2.0)
  impact.payload[4] = uint8_t(int8_t(-40));
  WriteFloat(impact.payload + 6, 12.5f);
  impact.Apply();
  EXPECT_EQ(g.deformable[0].eventCount, 1);
  EXPECT_FLOAT_EQ(g.deformable[0].events[0].time, 12.5f);
  EXPECT_FLOAT_EQ(g.deformable[0].time, 12.5f);

  // The car's own reset record, sent while it was driven here, resets it where it is remote.
  outgoingRecords.Clear();
  car.SetControl(CONTROL_AI);
  g.Reset(false);
  EXPECT_EQ(g.deformable[0].eventCount, 1) << "a local reset keeps the dents until its record comes back";
  outgoingRecords.Rewind();
  PackedRecord reset;
  ASSERT_TRUE(outgoingRecords.Pop(reset));
  EXPECT_FALSE(outgoingRecords.Pop(sent)) << "one record";
  EXPECT_EQ(reset.GetClass(), RECORD_EFFECT);
  EXPECT_EQ(reset.GetType(), 8);
  EXPECT_EQ(reset.GetLength(), 4);
  EXPECT_EQ(reset.GetOwner(), 3);
  EXPECT_FLOAT_EQ(ReadFloat(reset.payload), 40.0f);
  car.SetControl(CONTROL_REMOTE);
  outgoingRecords.Clear();
  reset.Apply();
  const auto atRest = [&g] {
    for (int i = 0; i < g.deformable[0].vertexCount; ++i) {
      const DeformableVertex &v = g.deformable[0].vertices[i];
      if (memcmp(v.vertex, v.rest, sizeof v.rest) != 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(atRest()) << "the reset car is whole";
  // The reset is a restore event at the resetting node's clock: a replay going back before it
  // shows the dent again, and after it the car whole.
  ASSERT_EQ(g.deformable[0].eventCount, 2);
  EXPECT_EQ(g.deformable[0].events[1].kind, DAMAGE_EVENT_RESTORE);
  EXPECT_FLOAT_EQ(g.deformable[0].events[1].time, 40.0f);
  g.EvaluateDeformation(20.0f);
  EXPECT_FALSE(atRest()) << "before the reset the dent shows";
  g.EvaluateDeformation(41.0f);
  EXPECT_TRUE(atRest());
  outgoingRecords.Rewind();
  EXPECT_FALSE(outgoingRecords.Pop(sent)) << "a remote car's reset sends nothing";

  // A ghost never dents.
  g.Clear();
  g.slot = &car;
  car.SetControl(CONTROL_GHOST);
  WriteText("car.scn", [] {
    std::string t = kGraphicsCar;
    t.replace(t.find("<N>"), 3, "003");
    return t;
  }());
  g.Init("car.scn", 1, 0, true);
  ASSERT_GT(g.deformableCount, 0);
  impact.Apply();
  EXPECT_EQ(g.deformable[0].eventCount, 0);
  outgoingRecords.Clear();
  frameClocks.gameClock = 0.0;
}

// A saved session's damage is read strictly: a part whose record holds more events than a part
// can, or an event of no known kind, comes back undamaged and the log says so; the others and
// the pieces come back as saved.
TEST_F(CarGraphics, SavedDamageWithBrokenRecordsRestoresThosePiecesUndamaged) {
  VehGraphics &g = Load();
  ASSERT_GE(g.deformableCount, 2);
  g.AddImpact(1.0f, Vector3{0.9f + g.shape.bodyOffset[0], 1.0f + g.shape.bodyOffset[1], 2.0f + g.shape.bodyOffset[2]},
              Vector3{0.0f, -0.2f, 0.0f});
  g.SetPieceDetached(6, true);
  g.headlightRequest = 1;
  DamageSnapshot saved;
  g.CaptureDamage(saved);
  std::vector<uint8_t> bytes(DAMAGE_SNAPSHOT_BYTES);
  saved.Write(bytes.data());
  // Part 0's record starts at byte 56 with its count; its first event follows: kind at 60, time,
  // point at 68, push at 80, length at 92.
  const struct Case {
    const char *what;
    int at;  // byte of part 0's record changed, or -1
    uint8_t value;
    bool damaged;
    int floatAt = -1;  // or a float of it
    float number = 0.0f;
  } cases[] = {
      {"as saved", -1, 0, true},
      {"21 events", 56, 21, false},
      {"a negative count", 59, 0x80, false},
      {"an event of kind 3", 60, 3, false},
      {"a point near the float's limit", -1, 0, false, 68, 1.0e38f},
      {"a push near the float's limit", -1, 0, false, 84, -3.0e38f},
      {"a push that is not a number", -1, 0, false, 88, std::nanf("")},
      {"a length that disagrees with the push", -1, 0, true, 92, 3.0e38f},
  };
  int asSaved = -1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> edited = bytes;
    if (c.at >= 0) edited[size_t(c.at)] = c.value;
    if (c.floatAt >= 0) WriteFloat(edited.data() + c.floatAt, c.number);
    VehGraphics &fresh = Load();
    DamageSnapshot s;
    ASSERT_TRUE(s.Read(edited.data(), int(edited.size())));
    TraceLines trace;
    fresh.RestoreDamage(s);
    EXPECT_EQ(fresh.deformable[0].eventCount, c.damaged ? 1 : 0);
    float largest = 0.0f;
    const int moved = fresh.deformable[0].CountMoved(&largest);
    EXPECT_EQ(moved > 0, c.damaged);
    if (c.at < 0 && c.floatAt < 0) asSaved = moved;
    if (c.damaged) {
      EXPECT_EQ(moved, asSaved) << "the dent reaches as far as it did when saved";
    }
    EXPECT_TRUE(std::isfinite(largest)) << "every vertex is a number";
    EXPECT_LE(largest, 0.2f + 1e-4f) << "no vertex beyond the saved push";
    EXPECT_EQ(fresh.deformable[1].eventCount, 1) << "the other parts as saved";
    EXPECT_EQ(fresh.debris[0].instance->parent, nullptr);
    EXPECT_EQ(fresh.headlightRequest, 1);
    bool told = false;
    for (const std::string &line : trace.Take()) told |= line.find("saved damage of piece 0 is broken") != std::string::npos;
    EXPECT_EQ(told, !c.damaged);
  }
  DamageSnapshot s;
  EXPECT_FALSE(s.Read(bytes.data(), int(bytes.size()) - 1));
}

}  // namespace
