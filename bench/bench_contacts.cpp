// The search-grid work of one 40 Hz step: sixteen cars refiled in the moving lists, each asking
// for the loose objects and the static objects near it, among 200 resting cones along a 2 km
// track and 40 static wall pieces. (The cars' own contact step is not in yet.)
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vehicle/collisionregistry.h"
#include "vehicle/searchgrid.h"

using ktrn::CollisionObject;
using ktrn::searchGrid;

namespace {

void Count(CollisionObject *, void *context) { ++*static_cast<int *>(context); }

void BM_GridStepSixteenCars(benchmark::State &state) {
  searchGrid.minX = searchGrid.minZ = -1000.0f;
  searchGrid.scaleX = searchGrid.scaleZ = 8.0f / 2000.0f;
  std::vector<CollisionObject> cones(200), walls(40), cars(16);
  for (int i = 0; i < 200; i++) {
    const float a = 6.2831853f * i / 200.0f;
    cones[i].centre[0] = 800.0f * std::cos(a);
    cones[i].centre[2] = 800.0f * std::sin(a);
    cones[i].radius = 0.4f;
    searchGrid.InsertResting(&cones[i]);
  }
  for (int i = 0; i < 40; i++) {
    const float a = 6.2831853f * i / 40.0f;
    walls[i].centre[0] = 820.0f * std::cos(a);
    walls[i].centre[2] = 820.0f * std::sin(a);
    walls[i].radius = 70.0f;
    searchGrid.InsertStatic(&walls[i]);
  }
  int step = 0, found = 0;
  for (auto _ : state) {
    searchGrid.ClearMoving();
    for (int c = 0; c < 16; c++) {
      const float a = 0.02f * c + 0.001f * step;
      cars[c].centre[0] = 800.0f * std::cos(a);
      cars[c].centre[2] = 800.0f * std::sin(a);
      cars[c].radius = 3.0f;
      cars[c].object = &cars[c];
      searchGrid.InsertMoving(&cars[c]);
    }
    for (int c = 0; c < 16; c++) {
      searchGrid.QueryObjects(reinterpret_cast<const ktrn::Vehicle *>(&cars[c]), cars[c].centre, 6.0f, Count, &found);
      searchGrid.QueryStatic(cars[c].centre, 3.0f, Count, &found);
    }
    step++;
  }
  benchmark::DoNotOptimize(found);
  searchGrid.Clear();
}
BENCHMARK(BM_GridStepSixteenCars);

}  // namespace
