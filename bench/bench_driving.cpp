// Computer drivers on the sample track: sixteen released AI cars run by the dynamics manager.
// One iteration of the first benchmark is one simulated second (40 driver ticks and 400
// dynamics steps); its "car_seconds_per_cpu_second" is how many AI cars one core runs in real
// time. The second is one driver's 40 Hz tick alone, cycling through the field.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "tools/zektool/drivesession.h"
#include "vehicle/slot.h"

namespace {

// The session works in a copy of the generated data, which it may write its configuration to.
// The session is ended before the program's own globals are torn down: it holds the contact
// registry and the search grid, whose lists point into the session's scene.
DriveSession *Session() {
  static std::unique_ptr<DriveSession> owned;
  static DriveSession *session = nullptr;
  static bool tried = false;
  if (tried) return session;
  tried = true;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path copy = fs::temp_directory_path(ec) / ("zek-bench-driving-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::remove_all(copy, ec);
  fs::copy(ZEK_DATA_DIR, copy, fs::copy_options::recursive, ec);
  if (ec) return nullptr;
  owned.reset(new DriveSession);
  if (owned->Load(copy.c_str(), nullptr, DriveSession::MAX_CARS, 1) != 0) return nullptr;
  session = owned.get();
  session->Release();
  session->Run(5.0);  // off the grid and spread out
  return session;
}

void BM_SixteenCarsOneSimulatedSecond(benchmark::State &state) {
  DriveSession *s = Session();
  if (!s) {
    state.SkipWithError("the sample track did not load");
    return;
  }
  for (auto _ : state) s->Run(1.0);
  state.counters["car_seconds_per_cpu_second"] =
      benchmark::Counter(double(state.iterations()) * double(int(DriveSession::MAX_CARS)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SixteenCarsOneSimulatedSecond)->Unit(benchmark::kMillisecond);

void BM_DriverTick(benchmark::State &state) {
  DriveSession *s = Session();
  if (!s) {
    state.SkipWithError("the sample track did not load");
    return;
  }
  int car = 0;
  for (auto _ : state) {
    s->Car(car).Update();
    car = (car + 1) % DriveSession::MAX_CARS;
  }
}
BENCHMARK(BM_DriverTick)->Unit(benchmark::kMicrosecond);

}  // namespace
