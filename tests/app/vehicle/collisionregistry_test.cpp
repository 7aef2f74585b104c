// The collision registry built from a scene: which instances become which objects, where car
// pieces sit in their lists, the spheres of static objects and the AI contact interval.
#include "vehicle/collisionregistry.h"

#include "gamesetup/plrfile.h"
#include "physics/loosepart.h"
#include "records/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/mesh.h"
#include "multiplayer/netcomm.h"
#include "presentation/vehgraphics.h"
#include "race/steward.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/engine/scene/scene_helpers.h"
#include "vehicle/scenenames.h"
#include "vehicle/searchgrid.h"

namespace {

// The queue is a global that Update adds records to, so a test that counts them has to empty it
// first.
ktrn::RecordQueue &RegistryOutgoingQueue() { return ktrn::outgoingRecords; }

using ktrn::CollisionObject;
using ktrn::CollisionRegistry;
using ktrn::searchGrid;

// For the movable instances the start of the name decides what they become, with or without Ds in
// front: DsCone2 is a cone like Cone1, and both Shard8 and Sharp9 end up in list 6. The names come
// back from the scene in capitals, which is how the tests ask for them.
const char kScene[] = R"(
INSTANCE=Cone1
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH
  POS=(10,0,10)
}
INSTANCE=DsCone2
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH
}
INSTANCE=Post3
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH
}
INSTANCE=Sign4
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH
}
INSTANCE=Wheel5
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH
}
INSTANCE=Wing6
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH
}
INSTANCE=Part7
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH
}
INSTANCE=Shard8
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH
}
INSTANCE=Sharp9
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH
}
INSTANCE=Truck
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH COLLTARGET=TRUE
}
INSTANCE=DsPoly1
{
  MESHFILE=BOX.VMH
}
INSTANCE=XFinish
{
  MESHFILE=BOX.VMH COLLTARGET=TRUE
  RESPONSE=(VEHICLE,TIMING)
}
INSTANCE=Wall
{
  MESHFILE=WALL.VMH COLLTARGET=TRUE
}
INSTANCE=Grass
{
  MESHFILE=BOX.VMH
}
)";

class CollisionRegistryTest : public EngineSceneTest {
protected:
  Scene *scene = nullptr;
  CollisionRegistry registry;

  void SetUp() override {
    EngineSceneTest::SetUp();
    if (HasFatalFailure()) return;
    WriteBytes("BOX.VMH", BoxFile("BOXMAT"));
    // A long low wall: x 0..40, y 0..2, z 5..6.
    MeshWriter w;
    w.SetName("WALL");
    const float lo[3] = {0, 0, 5}, hi[3] = {40, 2, 6};
    AddBoxSection(w, w.AddMaterial("WALLMAT"), lo, hi);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(w.Build(bytes, false), 0);
    WriteBytes("WALL.VMH", bytes);
    WriteText("T.SCN", kScene);
    RegisterSessionSceneNames();
    ASSERT_EQ(Scene::Create(&scene, "T.SCN", 0), 0) << LastEngineMessage();
    // The grid is sized first, because building the registry files its objects in the grid's
    // cells.
    searchGrid.InitFromScene(scene);
    registry.BuildFromScene(scene, 20);
  }
  void TearDown() override {
    // Back in the opposite order: the registry takes its objects out of the grid, and those
    // objects point to instances of the scene. The scene is null if SetUp stopped early.
    registry.Reset();
    searchGrid.Clear();
    if (scene) Scene::Destroy(scene);
    EngineSceneTest::TearDown();
  }
  // Goes through the lists by type, passing over car pieces that have no instance yet. The result
  // points into the registry's own list; *type is written only on a hit, so it keeps its old value
  // when null is returned.
  const CollisionObject *Find(const char *name, int *type) {
    for (int t : {0, 1, 2, 3, 4, 5, 6, 8, 9}) {
      int count = 0;
      const CollisionObject *list = registry.List(t, &count);
      for (int n = 0; n < count; n++)
        if (list[n].instance && std::string(list[n].instance->name) == name) {
          *type = t;
          return &list[n];
        }
    }
    return nullptr;
  }
};

TEST_F(CollisionRegistryTest, InstancesBecomeObjectsByTheirNames) {
  struct Case {
    const char *name;
    int type;
    int listIndex;
  };
  // Lists 3, 4 and 5 begin with the places of the car pieces, 4, 2 and 8 for each of 17 vehicles,
  // which makes 68, 34 and 136. Wheel5, Wing6 and Part7 of the scene come behind them, hence their
  // indices.
  const Case cases[] = {{"CONE1", 0, 0},   {"DSCONE2", 0, 1}, {"POST3", 1, 0},     {"SIGN4", 2, 0},
                        {"WHEEL5", 3, 68}, {"WING6", 4, 34},  {"PART7", 5, 136},   {"SHARD8", 6, 0},
                        {"SHARP9", 6, 1},  {"DSPOLY1", 8, 0}, {"XFINISH", 8, 1},   {"WALL", 9, 0}};
  for (const Case &c : cases) {
    int type = -1;
    const CollisionObject *o = Find(c.name, &type);
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(o->type, c.type) << c.name;
    EXPECT_EQ(o->listIndex, c.listIndex) << c.name;
  }
  int type;
  EXPECT_EQ(Find("TRUCK", &type), nullptr) << "a movable instance of no kind";
  EXPECT_EQ(Find("GRASS", &type), nullptr) << "no collision geometry";
  EXPECT_EQ(registry.Count(3), 69);
  EXPECT_EQ(registry.Count(4), 35);
  EXPECT_EQ(registry.Count(5), 137);
  EXPECT_EQ(registry.Count(8), 2);
  EXPECT_EQ(registry.Count(9), 1);
  // Car pieces have no instance until a car's graphics bind them.
  int count = 0;
  EXPECT_EQ(registry.List(3, &count)[0].instance, nullptr);
  EXPECT_EQ(registry.vehicles[16].type, ktrn::COLLOBJ_VEHICLE);
  // The sum, 267, has room for everything to be moving at once: 17 vehicles and the 250 objects of
  // the lists.
  EXPECT_EQ(registry.activeCapacity, 17 + 2 + 1 + 2 + 1 + 1 + 69 + 35 + 137 + 2);
}

TEST_F(CollisionRegistryTest, TracksideObjectsAreFiledAndNoLongerTargets) {
  int type;
  const CollisionObject *cone = Find("CONE1", &type), *wall = Find("WALL", &type), *line = Find("XFINISH", &type);
  ASSERT_TRUE(cone && wall && line);
  Instance *coneInstance = cone->instance;
  EXPECT_EQ(coneInstance->GetMeshFlag(0), 0);
  // XFinish asked for COLLTARGET=TRUE in the scene, yet the flag is gone after the build: the
  // registry has taken it over as an object.
  EXPECT_EQ(line->instance->GetMeshFlag(0), 0);
  // The cone pivots about its middle: blended box centre (0, 0.5, 0) and vertex mean.
  float x, y, z;
  coneInstance->local.GetPosition(&x, &y, &z);
  EXPECT_NEAR(x, 10.0f, 1e-5f);
  EXPECT_NEAR(y, 0.5f, 1e-5f);
  EXPECT_NEAR(z, 10.0f, 1e-5f);
  EXPECT_NEAR(cone->centre[1], 0.5f, 1e-5f);
  EXPECT_NEAR(cone->radius, std::sqrt(1.0f + 0.25f + 4.0f), 1e-5f);

  // Counts the cells that list the object, which can be more than one. The loop includes index
  // SEARCH_GRID_CELLS, one cell beyond the number the constant gives.
  const auto filed = [](const CollisionObject *o, bool statics) {
    int cells = 0;
    for (int c = 0; c <= ktrn::SEARCH_GRID_CELLS; c++) {
      const ktrn::SearchGridList &l = statics ? searchGrid.Cell(c).statics : searchGrid.Cell(c).resting;
      for (int n = 0; n < l.count; n++) cells += l.items[n] == o;
    }
    return cells;
  };
  EXPECT_GT(filed(cone, false), 0);
  EXPECT_GT(filed(line, false), 0);
  EXPECT_GT(filed(wall, true), 0);
  registry.Reset();
  EXPECT_EQ(filed(cone, false), 0) << "the registry leaves the grid with its objects";
}

TEST_F(CollisionRegistryTest, StaticSpheresComeFromTheCandidateSearch) {
  int type;
  const CollisionObject *wall = Find("WALL", &type);
  ASSERT_NE(wall, nullptr);
  // Half the diagonal of the 40 x 2 x 1 box, about 20.03. It is the smallest sphere that holds all
  // eight corners, so together with the vertex check below it leaves the radius almost no play.
  const float boxRadius = 0.5f * std::sqrt(40.0f * 40.0f + 2.0f * 2.0f + 1.0f);
  EXPECT_LE(wall->radius, boxRadius);
  // The sphere holds every vertex of the wall.
  Mesh *m = static_cast<Mesh *>(wall->instance->meshes.head->item);
  for (int v = 0; v < m->GetVertexCount(); v++) {
    float p[3];
    ASSERT_TRUE(m->GetVertexPosition(v, &p[0], &p[1], &p[2]));
    const float dx = p[0] - wall->centre[0], dy = p[1] - wall->centre[1], dz = p[2] - wall->centre[2];
    EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), wall->radius + 1e-4f);
  }
  // A symmetric box has its best centre at the box centre.
  EXPECT_NEAR(wall->centre[0], 20.0f, 1e-4f);
  EXPECT_NEAR(wall->centre[2], 5.5f, 1e-4f);
}

TEST_F(CollisionRegistryTest, ObjectRecordsRestoreAConeOnAnotherRegistry) {
  int type;
  CollisionObject *cone = const_cast<CollisionObject *>(Find("DSCONE2", &type));
  ASSERT_NE(cone, nullptr);
  ktrn::LoosePart *part = ktrn::PartOf(*cone);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->instance, cone->instance);
  EXPECT_DOUBLE_EQ(part->body.mass, 2.5);
  EXPECT_DOUBLE_EQ(part->stiffness, 1425.6);
  part->body.position = ktrn::Vector3d(3.25, 0.5, -7.0);
  ktrn::Matrix3d turned;
  turned.SetFromEuler(ktrn::Vector3d(0.3, 1.2, -0.4));
  // Chosen to overflow: a velocity is sent in steps of 1/64 and a spin in steps of 1/128, so 600
  // and 300 both come to 38400, more than 16 bits with a sign can hold.
  part->body.velocity = ktrn::Vector3d(2.0, -1.5, 600.0);
  part->body.SetPose(turned, ktrn::Vector3d(0.5, -300.0, 1.25));
  part->updateTime = 12.5f;
  cone->recordState = 0;

  ktrn::PackedRecord record;
  memset(&record, 0, sizeof record);
  // Packing also changes the object: the record carries the state 0 found in it, and the object is
  // left with 1.
  ktrn::PackObjectState(*cone, 5, &record);
  EXPECT_EQ(record.GetClass(), 1);
  EXPECT_EQ(record.GetType(), 1);
  EXPECT_EQ(record.GetLength(), 26);
  EXPECT_EQ(record.GetOwner(), 5);
  EXPECT_EQ(record.GetDelivery(), 0) << "the previous record state";
  EXPECT_EQ(record.value, 12.5f);
  EXPECT_EQ(cone->recordState, 1);
  EXPECT_EQ(record.payload[0] | (record.payload[1] << 8), 1) << "list index";
  const auto i16 = [&](int at) { return (int16_t)(record.payload[at] | (record.payload[at + 1] << 8)); };
  EXPECT_EQ(i16(14), 128);
  EXPECT_EQ(i16(18), 32767) << "beyond 511.98 m/s";
  EXPECT_EQ(i16(22), -32767) << "beyond 255.99 rad/s";

  // A second registry built from the same scene file takes the record.
  Scene *other = nullptr;
  RegisterSessionSceneNames();
  ASSERT_EQ(Scene::Create(&other, "T.SCN", 0), 0);
  CollisionRegistry second;
  // The same scene file gives the same order, and that is what the record relies on: it names the
  // object by type and list index alone, here index 1 for DsCone2.
  second.BuildFromScene(other, 20);
  int count = 0;
  CollisionObject &copy = second.List(0, &count)[1];
  ktrn::LoosePart *copyPart = ktrn::PartOf(copy);
  second.ApplyObjectRecord(record);
  EXPECT_NEAR(copyPart->body.position.x, 3.25, 1.0 / 64);
  EXPECT_NEAR(copyPart->body.position.y, 0.5, 1.0 / 128);
  EXPECT_NEAR(copyPart->body.position.z, -7.0, 1.0 / 64);
  EXPECT_NEAR(copyPart->body.velocity.x, 2.0, 1.0 / 64);
  EXPECT_NEAR(copyPart->body.velocity.y, -1.5, 1.0 / 64);
  EXPECT_NEAR(copyPart->body.velocity.z, 32767.0 / 64, 1e-9);
  EXPECT_NEAR(copyPart->body.angularVelocity.x, 0.5, 1.0 / 128);
  EXPECT_NEAR(copyPart->body.angularVelocity.y, -32767.0 / 128, 1e-9);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(copyPart->body.orientation.m[i][j], turned.m[i][j], 3e-3) << i << j;
  float x, y, z;
  copy.instance->local.GetPosition(&x, &y, &z);
  EXPECT_NEAR(x, 3.25f, 1.0f / 64);
  // The rest time is set from the record's own time, 100 s on: 12.5 + 100.
  EXPECT_EQ(copyPart->restTime, 112.5f);
  EXPECT_EQ(copy.activeIndex, 0) << "the record sets it moving";
  EXPECT_EQ(second.activeCount, 1);

  // Records that name no object, or are too short, change nothing.
  const ktrn::Vector3d kept = copyPart->body.position;
  ktrn::PackedRecord bad = record;
  // -1 goes out as FF FF, and 2 is the first index past the two cones.
  for (int index : {-1, 2, 32767}) {
    bad.payload[0] = (uint8_t)(index & 0xFF);
    bad.payload[1] = (uint8_t)((index >> 8) & 0xFF);
    second.ApplyObjectRecord(bad);
  }
  bad = record;
  bad.header = ktrn::PackedRecord::MakeHeader(1, 1, 25, 5, 0, 0);
  // A flipped bit makes the record differ from the one already applied; without it, taking the
  // short record would change nothing that could be noticed.
  bad.payload[2] ^= 0x40;
  second.ApplyObjectRecord(bad);
  // Type 7 stands for list 6, as 1 does for list 0. Index 1 exists there (Sharp9), so it is the
  // type that gets the record dropped.
  bad.header = ktrn::PackedRecord::MakeHeader(1, 7, 26, 5, 0, 0);
  second.ApplyObjectRecord(bad);
  EXPECT_EQ(copyPart->body.position.x, kept.x);
  EXPECT_EQ(second.activeCount, 1);

  // A car wheel's record is dropped while no car's graphics show the wheel.
  bad = record;
  bad.header = ktrn::PackedRecord::MakeHeader(1, 4, 26, 5, 0, 0);
  bad.payload[0] = 3;
  second.ApplyObjectRecord(bad);
  EXPECT_EQ(second.activeCount, 1);
  // The second registry's objects sit in the same global grid and point into other, so they have
  // to go before that scene is destroyed.
  second.Reset();
  Scene::Destroy(other);
}

TEST_F(CollisionRegistryTest, StepRetiresRestingObjectsAndStillStepsTheOneTakingTheirPlace) {
  const float savedRemoval = ktrn::playerFile.debrisRemoval.value;
  ktrn::playerFile.debrisRemoval.value = 15.0f;
  RegistryOutgoingQueue().begin = RegistryOutgoingQueue().end = RegistryOutgoingQueue().cursor = RegistryOutgoingQueue().count = 0;
  int type;
  CollisionObject *a = const_cast<CollisionObject *>(Find("CONE1", &type));
  CollisionObject *b = const_cast<CollisionObject *>(Find("DSCONE2", &type));
  CollisionObject *shard = const_cast<CollisionObject *>(Find("SHARD8", &type));
  ASSERT_TRUE(a && b && shard);
  registry.Activate(*a);
  registry.Activate(*shard);
  // b goes in last: when an object before it retires, b is moved into the free place, and a loop
  // that simply went on to the next index would leave it unstepped.
  registry.Activate(*b);
  ASSERT_EQ(registry.activeCount, 3);
  // The cone and the shard have long been at rest and are finished at t = 50.
  ktrn::PartOf(*a)->restTime = 1.0f;
  ktrn::PartOf(*shard)->restTime = 1.0f;
  ktrn::PartOf(*b)->restTime = 1000.0f;
  // 49 s have passed since the rest time of the cone and the shard, more than the 15 set above;
  // that of b is still far ahead.
  registry.Update(50.0);
  EXPECT_EQ(registry.activeCount, 1);
  EXPECT_EQ(registry.active[0], b);
  EXPECT_EQ(b->activeIndex, 0);
  EXPECT_EQ(ktrn::PartOf(*b)->updateTime, 50.0f) << "moved into a retired place and still stepped";
  EXPECT_EQ(a->activeIndex, -1);
  EXPECT_EQ(RegistryOutgoingQueue().end, 1) << "the cone's record is queued, the shard has none";
  EXPECT_EQ(RegistryOutgoingQueue().records[0].GetType(), 1);
  ktrn::playerFile.debrisRemoval.value = savedRemoval;

  // Putting back: trackside objects return to where they were built and rest; car pieces stay.
  int count = 0;
  CollisionObject &carWheel = registry.List(3, &count)[0];
  ktrn::PartOf(carWheel)->body.position = ktrn::Vector3d(5, 5, 5);
  ktrn::PartOf(*b)->body.position = ktrn::Vector3d(-30, 2, 7);
  registry.ResetParts();
  EXPECT_EQ(registry.activeCount, 0);
  EXPECT_EQ(b->activeIndex, -1);
  EXPECT_NEAR(ktrn::PartOf(*b)->body.position.x, ktrn::PartOf(*b)->startPosition[0], 1e-6);
  EXPECT_NE(ktrn::PartOf(*b)->body.position.x, -30.0);
  EXPECT_EQ(ktrn::PartOf(carWheel)->body.position.x, 5.0);
}

TEST(ObjectRecordPacking, VelocitiesAreClampedAtTheirLimits) {
  EXPECT_EQ(ktrn::PackVelocity64(1.0), 64);
  // 511.98 x 64 is 32766.72 and comes out as 32767, so the fraction is not simply cut off. The
  // range is symmetrical, with -32767 as its lowest value.
  EXPECT_EQ(ktrn::PackVelocity64(511.98), 32767);
  EXPECT_EQ(ktrn::PackVelocity64(512.0), 32767);
  EXPECT_EQ(ktrn::PackVelocity64(-1e30), -32767);
  EXPECT_EQ(ktrn::PackVelocity128(-0.5), -64);
  EXPECT_EQ(ktrn::PackVelocity128(256.0), 32767);
  // NaN is neither above nor below a limit, so clamping alone would not catch it, and converting
  // it to an integer is undefined.
  EXPECT_EQ(ktrn::PackVelocity128(NAN), 0);
}

TEST(AiContactInterval, FromTheRatePerSecond) {
  // The results fit 400 / rate, rounded to the nearest ten and kept within 10 to 400: 3 gives
  // 133.3 and so 130, 7 gives 57.1 and so 60. A rate of 0 cannot be divided by and takes the
  // longest interval.
  const int table[][2] = {{40, 10}, {1, 400}, {3, 130}, {20, 20}, {7, 60}, {0, 400}, {1000, 10}};
  for (const auto &row : table) EXPECT_EQ(ktrn::AiContactInterval(row[0]), row[1]) << row[0];
}

}  // namespace

// The dedicated server in its role looks nothing up in a scene: no trackside objects in the
// registry (the car pieces stay), no extents for the search grid (one cell for everything, and
// nothing said about it) and no timing polygons for the steward. A game with "+dedicated" does
// all of it as the game.
TEST_F(CollisionRegistryTest, TheServerRoleUsesNothingOfTheScene) {
  struct Mode {
    const char *name;
    bool program, dedicated;
  } modes[] = {{"server program", true, true}, {"game with +dedicated", false, true}, {"game", false, false}};
  ktrn::SetCarScene(scene);
  for (const Mode &m : modes) {
    SCOPED_TRACE(m.name);
    ktrn::netComm.serverProgram = m.program;
    ktrn::netComm.dedicated = m.dedicated;
    TraceLines lines(2);
    // There is no Reset between the turns: building again starts the lists over, else the 69
    // wheels would pile up.
    registry.BuildFromScene(scene, 20);
    for (int t : {0, 1, 2, 6, 9}) EXPECT_EQ(registry.Count(t) == 0, m.program) << "type " << t;
    EXPECT_EQ(registry.Count(3), 69 - (m.program ? 1 : 0)) << "the car pieces stay";
    searchGrid.Init();
    EXPECT_EQ(searchGrid.Sized(), !m.program);
    if (m.program) {
      const float a[3] = {-5000.0f, 0.0f, -5000.0f}, b[3] = {5000.0f, 0.0f, 5000.0f};
      // Two points 10 km apart must share one cell: the lowest cell of a is the highest of b. i *
      // 100 + k folds the two indices into one number for the comparison.
      const ktrn::SearchGridRange ra = searchGrid.RangeOf(a, 1.0f), rb = searchGrid.RangeOf(b, 1.0f);
      EXPECT_TRUE(ra.cells && rb.cells && !ra.outside && !rb.outside);
      EXPECT_EQ(ra.i0 * 100 + ra.k0, rb.i1 * 100 + rb.k1);
    }
    ktrn::steward.Init();
    const std::vector<std::string> said = lines.Take();
    const auto saidAny = [&](const std::string &text) {
      return std::find(said.begin(), said.end(), text) != said.end();
    };
    EXPECT_EQ(saidAny("No pit-in poly found"), !m.program);
    EXPECT_FALSE(saidAny("No finish poly found")) << "the scene has one";
    for (const std::string &line : said) EXPECT_EQ(line.find("Could not get extents of scene"), std::string::npos) << line;
  }
  // Flags, steward and car scene are globals and are put back here; the car scene has to be let go
  // before TearDown destroys the scene.
  ktrn::netComm.serverProgram = ktrn::netComm.dedicated = false;
  ktrn::steward = ktrn::Steward();
  ktrn::SetCarScene(nullptr);
}
