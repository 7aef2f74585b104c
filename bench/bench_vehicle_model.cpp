// One 40 Hz tick of the simplified car model (two substeps each) for a field of sixteen
// computer-driven cars on a flat ground, each lapping its own circle at racing speed. The tick
// may not allocate: the "allocations" counter counts every operator new while the loop runs
// and must stay 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "gamesetup/carsetup.h"
#include "physics/tiremanager.h"
#include "shell/game.h"
#include "tests/app/vehicle/plane_ground.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicledesc.h"

using namespace ktrn;

namespace {

std::atomic<long> allocations{0};

const int kCars = 16;
Vehicle *cars[kCars];
double clock = 0.0;

bool BuildField() {
  if (cars[0]) return true;
  const std::string folder = std::string(ZEK_FIXTURES) + "/simcar/";
  tireManager.LoadBrandsFrom(folder.c_str());
  game.sessionKind = SESSION_RACE;
  BuildPlaneGround(1000.0);
  const std::string file = folder + "SIMCAR.HDC";
  for (int i = 0; i < kCars; ++i) {
    VehicleDesc desc;
    CarSetup setup;
    if (desc.ReadFile(file.c_str(), setup, VEHICLE_READ_PHYSICS) != 0) return false;
    Vehicle *car = new Vehicle;
    car->control = CONTROL_AI;
    const float x[4] = {0.81f, -0.81f, 0.78f, -0.78f}, z[4] = {-1.5f, -1.5f, 1.5f, 1.5f};
    for (int w = 0; w < 4; ++w) {
      car->graphics.wheels[w].tyre.position[0] = x[w];
      car->graphics.wheels[w].tyre.position[2] = z[w];
    }
    car->ConfigureSubsteps(desc);
    const int built = car->BuildModel(setup, desc, file.c_str());
    desc.Destroy();
    if (built != 0) return false;
    // A 4 x 4 grid 400 m apart: each car circles about its own point.
    car->SetPose(Vector3{-600.0f + 400.0f * float(i % 4), 0.0f, -600.0f + 400.0f * float(i / 4)},
                 Vector3{0.0f, 0.4f * float(i), 0.0f});
    car->PlaceOnGround();
    car->StartEngine(1);
    car->SetForwardSpeed(40.0f);
    cars[i] = car;
  }
  return true;
}

void Tick() {
  clock += 0.025;
  for (Vehicle *car : cars) {
    if (car->gear >= 1 && car->gear < car->forwardGears && car->engineSpeed > car->upshiftSpeed)
      car->RequestGear(car->gear + 1);
    car->throttle = 0.7f;
    car->brake = 0.0f;
    car->steering = 0.15f;
    car->StepDynamics(clock);
  }
}

void BM_AIFieldTick16(benchmark::State &state) {
  if (!BuildField()) {
    state.SkipWithError("the fixture car cannot be built");
    return;
  }
  for (int k = 0; k < 400; ++k) Tick();  // the field settles into its circles
  const long before = allocations.load();
  for (auto _ : state) {
    Tick();
    benchmark::DoNotOptimize(cars[15]->position);
  }
  state.counters["allocations"] = double(allocations.load() - before);
  for (Vehicle *car : cars)
    if (!(car->velocity.LengthSquared() > 100.0f) || std::abs(car->position.x) > 1000.0f ||
        std::abs(car->position.z) > 1000.0f) {
      state.SkipWithError("a car stopped or left the ground");
      break;
    }
}
BENCHMARK(BM_AIFieldTick16);

}  // namespace

// Counting every allocation of the process; the benchmark library allocates outside the loops.
// Kept out of line: inlined into their callers, the compiler takes free() for a mismatch.
__attribute__((noinline)) void *operator new(size_t size) {
  ++allocations;
  if (void *p = malloc(size ? size : 1)) return p;
  abort();
}
__attribute__((noinline)) void operator delete(void *p) noexcept { free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { free(p); }
