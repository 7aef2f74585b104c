// What the cars' contacts leave for the eye: a car scraping a wall throws sparks that fly and
// die, and its wheel marks the wall through wall-skid records that any node lays the same way;
// an impact record bursts into shards on the car's body; once per frame every car of the
// session is brought up to the frame's time.
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "tests/engine/scene/scene_helpers.h"

#include "tests/app/vehicle/simcar_fixture.h"
#include "records/records.h"
#include "presentation/skidmarks.h"
#include "records/wallskid.h"
#include "presentation/specialfx.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/dynman.h"
#include "vehicle/searchgrid.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const char kWallEffects[] =
    "[FEEDBACK]\n"
    "MATERIALS=\"GROUND\" DRY=1.0 LEGAL=TRUE\n"
    "\n"
    "[FEEDBACK]\n"
    "MATERIALS=\"BOXMAT\" SPARKS=1 WALLSKIDS=1\n"
    "\n"
    "[FEEDBACK]\n"
    "MATERIALS=\"PLAIN\"\n"
    "\n"
    "[LOOSE]\n"
    "REACTION=SPARK MAX=64 DURATION=0.5\n"
    "REACTION=WALLSKID MAX=4 SCALE=(0.5,0.2,1)\n"
    "REACTION=SHARDS1 MAX=64\n";

class ContactEffectsTest : public SimCarTest {
protected:
  void SetUp() override {
    SimCarTest::SetUp();
    if (HasFatalFailure()) return;
    FreshSlots();
    savedLevel = playerFile.specialFX.value;
    playerFile.specialFX.value = 4;
    WriteFile("specialfx.tec", kWallEffects);
    ASSERT_TRUE(surfaceTable.ReadFile("specialfx.tec", ""));
    specialFX.CreateSystems();
    RebuildGround();
    collisionRegistry.BuildFromScene(nullptr, 40);
    outgoingRecords.DispatchAll();
  }
  void TearDown() override {
    outgoingRecords.DispatchAll();
    if (scene) {
      for (int i = 0; i < SLOT_COUNT; ++i) slots[i].vehicle.graphics.root.instance = nullptr;
      collisionRegistry.Reset();
      searchGrid.Clear();
      delete scene;
      EXPECT_EQ(0, DestroyEngine(&engine));
    }
    collisionRegistry.Reset();
    specialFX.Post();
    playerFile.specialFX.value = savedLevel;
    frameClocks.gameClock = frameClocks.gameFrameTime = 0.0;
    frameClocks.frameStep = 0.0;
    FreshSlots();
    SimCarTest::TearDown();
  }
  // The fixture's plane again, its leaves on the effects file's first surface.
  static void RebuildGround() {
    hTree.Clear();
    HatTriangleList list;
    const auto point = [](double x, double z) {
      HatPoint p;
      p.x = float(x), p.y = 0.0, p.z = float(z);
      return p;
    };
    HTree::AddSplitTriangle(point(-1000, -1000), point(1000, -1000), point(-1000, 1000), 0, list);
    HTree::AddSplitTriangle(point(1000, -1000), point(1000, 1000), point(-1000, 1000), 0, list);
    HTree::PrepareTriangles(0, list);
    hTree.SetGridBounds(list);
    hTree.WriteFile(nullptr, list);
    hTree.BuildGridCells();
  }
  static void FreshSlots() {
    for (int i = 0; i < SLOT_COUNT; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
      slots[i].flags = SLOT_FLAGS_INITIAL;
    }
  }
  // A wall (a static box x -1..1, y 0..1, z -2..2 of material BOXMAT) and a movable box that
  // stands for a car's body; the wall's material takes the wall surface.
  void BuildWallScene() {
    EngineSettings settings;
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
    ASSERT_EQ(0, CreateEngine(&engine, settings));
    const std::vector<uint8_t> box = BoxFile("BOXMAT");
    std::ofstream("BOX.VMH", std::ios::binary).write(reinterpret_cast<const char *>(box.data()), box.size());
    scene = new Scene;
    Instance *wall = nullptr;
    ASSERT_EQ(0, scene->LoadInstance(&wall, "WALL", "BOX.VMH", nullptr, 0));
    wall->SetMeshFlag(true, 0);
    ASSERT_EQ(0, scene->LoadInstance(&body, "CARROOT", "BOX.VMH", nullptr, INSTANCE_MOVABLE));
    searchGrid.InitFromScene(scene);
    collisionRegistry.BuildFromScene(scene, 40);
    surfaceTable.BindSurfacesToMaterials();
  }
  // A built car in a slot, on the ground at where, facing -z, at rest.
  static Vehicle &CarIn(int slot, const Vector3 &where) {
    Vehicle &car = slots[slot].vehicle;
    car.control = CONTROL_AI;
    const float bounds[6] = {-0.9f, 0.1f, -2.0f, 0.9f, 1.0f, 2.0f};
    for (int k = 0; k < 6; ++k) car.shape.rootBounds[k] = bounds[k];
    EXPECT_EQ(0, Build(car));
    car.SetPose(where, Vector3{0, 0, 0});
    car.PlaceOnGround();
    return car;
  }
  // The frame at time t, one frame step after the last.
  static void FrameAt(double t) {
    frameClocks.gameFrameTime = t - frameClocks.gameClock;
    frameClocks.gameClock = t;
    specialFX.Update();
  }
  // The wall-skid records queued so far (the queue is left as it is).
  static std::vector<PackedRecord> WallSkidRecords() {
    std::vector<PackedRecord> out;
    outgoingRecords.Rewind();
    PackedRecord r;
    while (outgoingRecords.Pop(r))
      if (r.GetClass() == RECORD_EFFECT && r.GetType() == WALLSKID_RECORD_TYPE) out.push_back(r);
    return out;
  }

  Engine *engine = nullptr;
  Scene *scene = nullptr;
  Instance *body = nullptr;
  int savedLevel = 0;
};

}  // namespace

// A car sliding fast along a wall and into it: the wheels that meet the wall make wall-skid
// records, the body's contacts throw sparks that fly and are gone after their half second,
// and the records, applied here and on another node, lay the same marks, which stay.
TEST_F(ContactEffectsTest, CarScrapingAWallMakesSparksAndWallMarks) {
  BuildWallScene();
  ASSERT_FALSE(HasFatalFailure());
  Vehicle &car = CarIn(0, Vector3{1.5f, 0, 0});  // its left side 0.4 m inside the wall
  car.control = CONTROL_PLAYER;  // always tested against the scene
  for (float &o : car.shape.bodyOffset) o = 0.0f;
  car.graphics.root.instance = body;
  car.damage.wallSkidThresh = 10.0f;
  car.SetVelocity(Vector3{-3.0f, 0, -15.0f});
  frameClocks.frameStep = 0.5;  // the step places the body before testing it
  const double t = car.time + 0.025;
  frameClocks.gameClock = t;
  collisionRegistry.Update(t);
  car.Step();
  frameClocks.frameStep = 0.0;
  ASSERT_GT(contactList.count, 0);
  int wheels = 0;
  for (int i = 0; i < contactList.count; ++i) wheels += contactList.records[i].point < 4;
  ASSERT_GT(wheels, 0) << "the test needs a wheel against the wall";

  const std::vector<PackedRecord> skids = WallSkidRecords();
  ASSERT_GT(int(skids.size()), 0);
  for (const PackedRecord &r : skids) {
    EXPECT_EQ(WALLSKID_RECORD_BYTES, r.GetLength());
    EXPECT_EQ(0, r.GetOwner());
    EXPECT_EQ(127, int8_t(r.payload[8]));  // the wall's +x face
    EXPECT_GT(r.payload[11], 0);
  }

  // The step's sparks fly from the graphics after it.
  car.PostStep();
  ParticleSystem &sparks = *specialFX.Shortcut(REACTION_SPARK);
  EXPECT_GT(sparks.activeCount, 0);

  outgoingRecords.DispatchAll();
  ParticleSystem &marks = *specialFX.Shortcut(REACTION_WALLSKID);
  const int laid = int(skids.size()) < 4 ? int(skids.size()) : 4;  // at most the pool's four
  ASSERT_EQ(laid, marks.activeCount);
  for (int i = 0; i < marks.activeCount; ++i) EXPECT_NEAR(1.0f, marks.active[i]->corners[0][0], 0.02f);
  std::vector<Particle> here(marks.particles, marks.particles + marks.poolSize);

  // Another node with the same wall lays the same marks from the same records.
  marks.Create(false);
  ASSERT_EQ(0, marks.activeCount);
  for (PackedRecord r : skids) r.Apply();
  ASSERT_EQ(laid, marks.activeCount);
  for (int i = 0; i < laid; ++i)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(here[i].corners[c][k], marks.particles[i].corners[c][k]);

  // A car out of view leaves no mark on this node.
  slots[0].flags &= ~SLOT_VISIBLE;
  marks.Create(false);
  for (PackedRecord r : skids) r.Apply();
  EXPECT_EQ(0, marks.activeCount);

  for (int k = 1; k <= 40; ++k) FrameAt(t + 0.025 * k);
  EXPECT_EQ(0, sparks.activeCount);
}

// Which contacts leave a wall mark: a wheel on a marking surface, harder than the car's
// threshold, while wall marks exist.
TEST_F(ContactEffectsTest, OnlyWheelsHardOnAMarkingWallLeaveRecords) {
  Vehicle car;
  car.slotIndex = 3;
  car.damage.wallSkidThresh = 100.0f;
  SurfaceEffect *wall = surfaceTable.GetSurface(1), *plain = surfaceTable.GetSurface(2);
  ASSERT_TRUE(wall && plain && wall->wallSkids && !plain->wallSkids);
  struct Case {
    int type, point;
    SurfaceEffect *surface;
    float severity;
    bool marks;
  } cases[] = {
      {CONTACT_SCENE, 2, wall, 150.0f, true},   {CONTACT_SCENE, 2, wall, 100.0f, false},
      {CONTACT_SCENE, 5, wall, 500.0f, false},  {CONTACT_SCENE, 0, plain, 500.0f, false},
      {CONTACT_SCENE, 1, nullptr, 500.0f, false}, {CONTACT_CAR, 1, wall, 500.0f, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.point << " " << c.severity);
    outgoingRecords.DispatchAll();
    VehicleContact k = {};
    k.type = c.type;
    k.point = c.point;
    k.object = c.surface;
    k.position = Vector3{3, 0.5f, -1};
    k.normal = Vector3{0, 0, 1};
    EXPECT_EQ(c.marks, RecordWallSkid(car, k, c.severity));
    const std::vector<PackedRecord> skids = WallSkidRecords();
    ASSERT_EQ(c.marks ? 1u : 0u, skids.size());
    if (c.marks) {
      EXPECT_EQ(3, skids[0].GetOwner());
      EXPECT_EQ(191, skids[0].payload[11]);  // 150 / 200 of the darkest
    }
  }
  // Without a wall-mark system there is nothing to lay them in, and nothing is recorded.
  outgoingRecords.DispatchAll();
  specialFX.FreeSystems();
  VehicleContact k = {};
  k.type = CONTACT_SCENE;
  k.point = 0;
  k.object = wall;
  EXPECT_FALSE(RecordWallSkid(car, k, 1000.0f));
}

// An applied impact record bursts into shards where it meets the body, placed with the car's
// graphics; a car without a body takes none.
TEST_F(ContactEffectsTest, ImpactOnTheBodyBurstsIntoShards) {
  BuildWallScene();
  ASSERT_FALSE(HasFatalFailure());
  Vehicle &car = slots[2].vehicle;
  car.graphics.slot = &slots[2];
  ParticleSystem &shards = *specialFX.Shortcut(REACTION_SHARDS1);
  const Vector3 point{0.9f, 0.5f, -1.0f}, impact{-0.5f, 0, 0}, normal{1, 0, 0};
  EXPECT_FALSE(car.graphics.ApplyImpactIfHit(point, impact, normal, 1.0f, 9));
  EXPECT_EQ(0, shards.activeCount);
  car.graphics.root.instance = body;
  car.view.rootPosition = Vector3{10, 0, 20};
  EXPECT_TRUE(car.graphics.ApplyImpactIfHit(point, impact, normal, 1.0f, 9));
  // sqrt(0.5 + 0.5) x 24 shards at full detail, from 0.9 of the way to the touched point.
  ASSERT_EQ(24, shards.activeCount);
  EXPECT_NEAR(10.81f, shards.active[0]->position[0], 1e-4f);
  EXPECT_NEAR(19.1f, shards.active[0]->position[2], 1e-4f);
}

// Once per frame every car of the session shows itself at the frame's time (carried on from
// its last step) and counts the frame; slots out of the session are left alone.
TEST_F(ContactEffectsTest, PostFrameBringsEveryCarToTheFrame) {
  Vehicle &a = CarIn(0, Vector3{0, 0, 0});
  Vehicle &b = CarIn(1, Vector3{10, 0, 0});
  Vehicle &idle = CarIn(2, Vector3{20, 0, 0});
  a.SetVelocity(Vector3{0, 0, -20});
  b.SetVelocity(Vector3{5, 0, 0});
  idle.control = CONTROL_NONE;
  dynMan.usedCount = 2;
  dynMan.safetyCarCount = 0;
  dynMan.SortSlots();
  const float t = a.time + 0.01f;
  const int framesA = a.frameCounter, framesB = b.frameCounter, framesIdle = idle.frameCounter;
  const Vector3 pa = a.position, pb = b.position;
  for (int frame = 1; frame <= 2; ++frame) {
    dynMan.PostFrame(t);
    EXPECT_EQ(framesA + frame, a.frameCounter);
    EXPECT_EQ(framesB + frame, b.frameCounter);
  }
  EXPECT_EQ(framesIdle, idle.frameCounter);
  EXPECT_NEAR(pa.z - 20.0f * (t - a.time), a.view.position.z, 1e-4f);
  EXPECT_NEAR(pb.x + 5.0f * (t - b.time), b.view.position.x, 1e-4f);
  // The simulation itself stays where its step left it.
  EXPECT_EQ(pa.z, a.position.z);
  EXPECT_EQ(pb.x, b.position.x);
  dynMan.usedCount = 0;
  dynMan.SortSlots();
}

// Dents: an impact pushes the body's vertices near it, at most a metre from where they were
// built; the same impact twice dents once; showing an earlier time takes the dent back and a
// later one brings it again; a full list of twenty gives up its weakest impact; a ghost car
// takes none.
TEST_F(ContactEffectsTest, ImpactsDentTheBodyReplayably) {
  BuildWallScene();
  ASSERT_FALSE(HasFatalFailure());
  VehGraphics &g = slots[2].vehicle.graphics;
  g.root.instance = body;
  g.BuildDeformableParts();
  ASSERT_EQ(1, g.deformableCount);
  DeformablePart &part = g.deformable[0];
  ASSERT_GT(part.vertexCount, 0);
  // A top corner of the box (x 1, y 1, z 2) and its neighbour below.
  int corner = -1, below = -1;
  for (int i = 0; i < part.vertexCount; ++i) {
    const float *r = part.vertices[i].rest;
    if (r[0] == 1.0f && r[1] == 1.0f && r[2] == 2.0f && corner < 0) corner = i;
    if (r[0] == 1.0f && r[1] == 0.0f && r[2] == 2.0f && below < 0) below = i;
  }
  ASSERT_GE(corner, 0);
  ASSERT_GE(below, 0);
  const auto x = [&](int i) {
    float p[3];
    memcpy(p, part.vertices[i].vertex, sizeof p);
    return p[0];
  };

  g.AddImpact(5.0f, Vector3{1, 1, 2}, Vector3{0, 0, 0});
  EXPECT_EQ(0, part.eventCount) << "a push of nothing";
  g.AddImpact(5.0f, Vector3{1, 1, 2}, Vector3{-0.5f, 0, 0});
  g.AddImpact(5.0f, Vector3{1, 1, 2}, Vector3{-0.5f, 0, 0});
  EXPECT_EQ(1, part.eventCount);
  EXPECT_FLOAT_EQ(0.5f, x(corner));
  EXPECT_FLOAT_EQ(1.0f, x(below)) << "a metre away, beyond the dent's reach";

  g.EvaluateDeformation(3.0f);
  EXPECT_FLOAT_EQ(1.0f, x(corner));
  g.EvaluateDeformation(6.0f);
  EXPECT_FLOAT_EQ(0.5f, x(corner));

  g.AddImpact(7.0f, Vector3{1, 1, 2}, Vector3{-3.0f, 0, 0});
  EXPECT_NEAR(0.0f, x(corner), 1e-5f) << "held to a metre from rest";

  // Nineteen weak pushes far from the box fill the list; one more drops the weakest of all.
  for (int k = 0; k < 18; ++k) g.AddImpact(8.0f + k, Vector3{50, 0, 0}, Vector3{0, 0.01f * (k + 2), 0});
  ASSERT_EQ(20, part.eventCount);
  g.AddImpact(30.0f, Vector3{50, 0, 0}, Vector3{0, 0.015f, 0});
  EXPECT_EQ(20, part.eventCount);
  float weakest = 1e9f;
  for (int i = 0; i < part.eventCount; ++i) weakest = std::fmin(weakest, part.events[i].length);
  EXPECT_FLOAT_EQ(0.015f, weakest);
  for (int i = 1; i < part.eventCount; ++i) EXPECT_LE(part.events[i - 1].time, part.events[i].time);

  g.AddRestore(40.0f);
  EXPECT_FLOAT_EQ(1.0f, x(corner));
  g.EvaluateDeformation(7.5f);
  EXPECT_NEAR(0.0f, x(corner), 1e-5f) << "before the repair the dent is back";

  g.ResetDeformation();
  EXPECT_EQ(0, part.eventCount);
  EXPECT_FLOAT_EQ(1.0f, x(corner));
  g.deformationFrozen = 1;
  g.AddImpact(50.0f, Vector3{1, 1, 2}, Vector3{-0.5f, 0, 0});
  EXPECT_EQ(0, part.eventCount);
  g.FreeDeformableParts();
}
