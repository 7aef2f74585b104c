// One full step of the high-detail car (the fixture car) standing and at 30 m/s, on a flat and
// on a bumpy ground: four cases. Every two simulated seconds the car is put back at its start
// outside the timed region. The step may not allocate: the "allocations" counter counts every
// operator new while the loop runs and must stay 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "input/hwinput.h"
#include "physics/hdvehicle.h"
#include "physics/tiremanager.h"
#include "presentation/specialfx.h"
#include "shell/game.h"
#include "tests/app/vehicle/plane_ground.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

std::atomic<long> allocations{0};

bool BuildCar() {
  if (hdVehicle.IsBuilt()) return true;
  const std::string folder = std::string(ZEK_FIXTURES) + "/hdvehicle/";
  tireManager.LoadBrandsFrom(folder.c_str());
  VehicleEntry &entry = vehicleDatabase.entries[0];
  entry.physicsFile.Assign((folder + "HDCAR.HDC").c_str());
  entry.headPhysicsFile.Assign((folder + "HDCAR.HED").c_str());
  entry.eyePoint[1] = 0.6f;
  vehicleDatabase.count = 1;
  Slot &slot = slots[0];
  slot.vehicleIndex = 0;
  slot.setupFile[0] = 0;
  const double x[4] = {0.8, -0.8, 0.8, -0.8}, z[4] = {-1.5, -1.5, 1.5, 1.5};
  for (int i = 0; i < 4; ++i) {
    GraphicsPart &tyre = slot.vehicle.graphics.wheels[i].tyre;
    tyre.position[0] = (float)x[i];
    tyre.position[1] = 0.3f;
    tyre.position[2] = (float)z[i];
  }
  playerFile.halfRate.value = 0;
  game.sessionKind = SESSION_RACE;
  hdVehicle.context.seat = &hwInput;  // the player's step asks the input manager, as in a session
  return hdVehicle.Load(slot) == 0;
}

// The car at the origin heading -z, tires 5 cm over the ground, with the given speed.
void Restart(double speed) {
  HDVehicle &h = hdVehicle;
  h.PlaceAt(Vector3d(0.0, 2.0, 0.0), Vector3d());
  double lowest = 1e9;
  for (const HDWheel &w : h.wheels) lowest = std::fmin(lowest, w.wheelBody->position.y - w.radius);
  h.Translate(Vector3d(0.0, 0.05 - lowest, 0.0));
  h.TakeOver(Vector3d(0.0, 0.0, -speed), Vector3d());
  h.gearInMesh = h.targetGear = 0;
  h.throttle = 0.0;
  h.brake = speed > 0.0 ? 0.0 : 1.0;
  h.time = 0.0;
}

void BM_HDVehicleStep(benchmark::State &state) {
  const bool bumpy = state.range(0) != 0;
  const double speed = (double)state.range(1);
  if (!BuildCar()) {
    state.SkipWithError("the fixture car cannot be built");
    return;
  }
  BuildPlaneGround(2000.0);
  surfaceTable.surfaces[0].bumpAmplitude = bumpy ? 0.02f : 0.0f;
  surfaceTable.surfaces[0].bumpWaveNumber = bumpy ? (float)(2.0 * 3.141592653589793 / 2.0) : 0.0f;
  Restart(speed);
  long steps = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    if (steps == 800) {
      state.PauseTiming();
      Restart(speed);
      steps = 0;
      state.ResumeTiming();
    }
    ++steps;
    hdVehicle.Step((float)((double)steps * hdVehicle.stepSize));
    benchmark::DoNotOptimize(hdVehicle.chassis->position);
  }
  state.counters["allocations"] = double(allocations.load() - before);
  if (!std::isfinite(hdVehicle.chassis->position.y)) state.SkipWithError("the car's state is not finite");
  ClearPlaneGround();
}
BENCHMARK(BM_HDVehicleStep)
    ->ArgNames({"bumpy", "speed"})
    ->Args({0, 0})
    ->Args({0, 30})
    ->Args({1, 0})
    ->Args({1, 30})
    ->Unit(benchmark::kMicrosecond);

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
