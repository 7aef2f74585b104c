// The search grid: which cells a sphere is filed in, queries that report each object once,
// and sizing from a scene.
#include "vehicle/searchgrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/scene/mesh.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/engine/scene/scene_helpers.h"
#include "vehicle/collisionregistry.h"

using namespace ktrn;

namespace {

using ktrn::CollisionObject;  // not the engine's collision object of an instance

// Every sphere sits at height 0, as do the query centres, so the distances in these tests are
// plain distances over x and z.
CollisionObject Sphere(float x, float z, float r, void *object = nullptr) {
  CollisionObject o;
  o.centre[0] = x;
  o.centre[1] = 0.0f;
  o.centre[2] = z;
  o.radius = r;
  o.object = object;
  return o;
}

// Appends without looking for duplicates, so an object reported twice by one query shows up twice
// in the result.
void Collect(CollisionObject *o, void *context) { static_cast<std::vector<CollisionObject *> *>(context)->push_back(o); }

// A grid over x and z from 0 to 8: one metre per cell.
class SearchGridTest : public ::testing::Test {
protected:
  SearchGrid grid;
  void SetUp() override {
    // Bounds are set by hand instead of from a scene. A cell's index is its column in x times 8
    // plus its row in z: the point 4.5, 2.5 lies in cell 4 * 8 + 2 = 34.
    grid.minX = grid.minZ = 0.0f;
    grid.scaleX = grid.scaleZ = 1.0f;
  }
  // Indices of the cells holding the object in its moving list (64 = overflow).
  std::vector<int> CellsOf(const CollisionObject *o) {
    std::vector<int> out;
    // The bound is inclusive because the overflow cell follows the 64 grid cells. Scanning upwards
    // gives sorted indices, and an object filed twice in one cell would be listed twice.
    for (int c = 0; c <= SEARCH_GRID_CELLS; c++)
      for (int n = 0; n < grid.Cell(c).moving.count; n++)
        if (grid.Cell(c).moving.items[n] == o) out.push_back(c);
    return out;
  }
  // A null self leaves nothing out, not even objects whose own object pointer is null.
  std::vector<CollisionObject *> Query(const Vehicle *self, float x, float z, float r) {
    std::vector<CollisionObject *> found;
    const float c[3] = {x, 0.0f, z};
    grid.QueryObjects(self, c, r, Collect, &found);
    return found;
  }
};

TEST_F(SearchGridTest, SpheresAreFiledInTheCellsTheyTouch) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char *what;
    float x, z, r;
    std::vector<int> cells;
  };
  // Cells outside the grid are clamped to the nearest edge, and the overflow cell is added once
  // the sphere reaches a full cell beyond. At x 0.3, radius 0.8 reaches down to -0.5 and stays in
  // column 0 alone, while radius 1.5 reaches -1.2 and adds cell 64. Its z range 1.0 to 4.0 also
  // takes in row 4, which it only touches. Values that are not finite go to the overflow cell
  // alone.
  const Case cases[] = {
      {"inside one cell", 4.5f, 2.5f, 0.2f, {4 * 8 + 2}},
      {"across a column boundary", 4.9f, 2.5f, 0.2f, {4 * 8 + 2, 5 * 8 + 2}},
      {"past max x: column 7 and the overflow cell", 8.5f, 2.5f, 0.1f, {7 * 8 + 2, 64}},
      {"half a cell before min x: column 0 only", 0.3f, 2.5f, 0.8f, {1, 2, 3, 9, 10, 11}},
      {"a full cell before min x: the overflow cell too", 0.3f, 2.5f, 1.5f, {1, 2, 3, 4, 9, 10, 11, 12, 64}},
      {"flung far away", 1e30f, 2.5f, 1.0f, {57, 58, 59, 64}},
      {"far away on the other side", -1e30f, -1e30f, 1.0f, {0, 64}},
      {"a centre that is not a number", nan, 2.5f, 1.0f, {64}},
      {"an endless radius", 4.5f, 2.5f, inf, {64}},
  };
  for (const Case &c : cases) {
    CollisionObject o = Sphere(c.x, c.z, c.r);
    grid.InsertMoving(&o);
    EXPECT_EQ(CellsOf(&o), c.cells) << c.what;
    // Must come before the sphere goes out of scope, or the grid would keep a pointer to a dead
    // object.
    grid.RemoveMoving(&o);
    EXPECT_TRUE(CellsOf(&o).empty()) << c.what;
  }
}

TEST_F(SearchGridTest, AnObjectOverEveryCellIsReportedOncePerQuery) {
  // The big sphere spans -16 to 24 on both axes, hence all 64 cells and the overflow cell: 65
  // entries.
  CollisionObject big = Sphere(4, 4, 20), small = Sphere(6.5f, 6.5f, 0.1f);
  grid.InsertMoving(&big);
  grid.InsertResting(&small);
  EXPECT_EQ(CellsOf(&big).size(), 65u);
  const std::vector<CollisionObject *> expected = {&big};
  // The order matters in this comparison: the moving object is expected before the resting one.
  EXPECT_EQ(Query(nullptr, 1, 1, 30), (std::vector<CollisionObject *>{&big, &small}));
  EXPECT_EQ(Query(nullptr, 1, 1, 30).size(), 2u) << "the next query reports them again";
  // The small sphere is about 7.8 m from the query centre, far beyond the combined radii of 0.6 m.
  EXPECT_EQ(Query(nullptr, 1, 1, 0.5f), expected);
}

TEST_F(SearchGridTest, TouchingSpheresAreReportedAndACarDoesNotFindItself) {
  // Only the address of this int serves as the car, so a query may compare the pointer but must
  // not read through it.
  int car = 0;
  CollisionObject self = Sphere(2, 2, 1, &car), other = Sphere(4, 2, 1);
  grid.InsertMoving(&self);
  grid.InsertMoving(&other);
  const Vehicle *me = reinterpret_cast<const Vehicle *>(&car);
  // The centres are 2 m apart and the radii add up to 2, so contact counts as a hit; at radius
  // 0.99 the sum falls just short.
  EXPECT_EQ(Query(me, 2, 2, 1), std::vector<CollisionObject *>{&other}) << "exactly touching";
  EXPECT_TRUE(Query(me, 2, 2, 0.99f).empty());
  EXPECT_EQ(Query(nullptr, 2, 2, 0.5f), std::vector<CollisionObject *>{&self});

  // A resting object standing for the querying car is still reported.
  grid.RemoveMoving(&self);
  grid.InsertResting(&self);
  EXPECT_EQ(Query(me, 2, 2, 0.5f), std::vector<CollisionObject *>{&self});

  // Clearing the moving lists keeps their arrays for the next step.
  const int capacity = grid.Cell(4 * 8 + 2).moving.capacity;
  grid.ClearMoving();
  EXPECT_EQ(grid.Cell(4 * 8 + 2).moving.count, 0);
  EXPECT_EQ(grid.Cell(4 * 8 + 2).moving.capacity, capacity);
  // The resting sphere at x 2 survives the clearing but is out of reach here: 2 m away against
  // radii of 1.5 m in total.
  EXPECT_TRUE(Query(nullptr, 4, 2, 0.5f).empty());
  grid.Clear();
  EXPECT_EQ(grid.Cell(4 * 8 + 2).moving.capacity, 0);
}

TEST_F(SearchGridTest, ListsGrowByEightKeepingTheirEntries) {
  // Created at full size, so the addresses handed to the grid stay valid while the lists hold
  // them.
  std::vector<CollisionObject> many(20, Sphere(3.5f, 3.5f, 0.1f));
  for (CollisionObject &o : many) grid.InsertStatic(&o);
  const SearchGridList &list = grid.Cell(3 * 8 + 3).statics;
  EXPECT_EQ(list.count, 20);
  // Twenty entries need three steps of eight, 8, 16 and 24; doubling would have ended at 32.
  EXPECT_EQ(list.capacity, 24);
  for (int n = 0; n < 20; n++) EXPECT_EQ(list.items[n], &many[n]);
  std::vector<CollisionObject *> found;
  const float c[3] = {3.5f, 0, 3.5f};
  grid.QueryStatic(c, 0.1f, Collect, &found);
  EXPECT_EQ(found.size(), 20u);
}

class SearchGridSceneTest : public EngineSceneTest {};

TEST_F(SearchGridSceneTest, SizedFromTheStaticCollisionInstancesOfTheScene) {
  WriteBytes("BOX.VMH", BoxFile("BOXMAT"));  // x -1..1, y 0..1, z -2..2
  Scene scene;
  SearchGrid grid;
  TraceLines log(1);
  grid.InitFromScene(&scene);
  EXPECT_FALSE(grid.Sized());
  EXPECT_EQ(log.Take(), std::vector<std::string>{"Could not get extents of scene ... numInstances=0"});

  Instance *moving = nullptr, *wall = nullptr;
  ASSERT_EQ(scene.LoadInstance(&moving, "CAR", "BOX.VMH", nullptr, INSTANCE_MOVABLE), 0);
  // With the flag set here, being movable is the only reason left for this instance not to count.
  moving->SetMeshFlag(true, 0);
  grid.InitFromScene(&scene);
  EXPECT_FALSE(grid.Sized()) << "movable instances do not count";
  EXPECT_EQ(log.Take(), std::vector<std::string>{"Could not get extents of scene ... numInstances=1"});

  ASSERT_EQ(scene.LoadInstance(&wall, "WALL", "BOX.VMH", nullptr, 0), 0);
  grid.InitFromScene(&scene);
  EXPECT_FALSE(grid.Sized()) << "no collision geometry yet";
  // Drops the message of the failed attempt, so the last check sees only what the successful
  // sizing logs.
  log.Take();
  wall->SetMeshFlag(true, 0);
  grid.InitFromScene(&scene);
  ASSERT_TRUE(grid.Sized());
  EXPECT_FLOAT_EQ(grid.minX, -1.0f);
  // Eight cells over the wall's extent: 8 / 2 m = 4 cells per metre in x, and 8 / 4 m = 2 in z.
  EXPECT_FLOAT_EQ(grid.scaleX, 4.0f);
  EXPECT_FLOAT_EQ(grid.minZ, -2.0f);
  EXPECT_FLOAT_EQ(grid.scaleZ, 2.0f);
  EXPECT_TRUE(log.Take().empty());
}

}  // namespace
