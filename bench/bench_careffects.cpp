// The cars' visual effects on the sample track: sixteen released AI cars, spread out after five
// seconds of driving. One iteration of the first benchmark is one 40 Hz round of every car's
// post-step (effect levels, emitters, idle smoke, spray); of the second, one frame of every
// car's trail marks and surface sounds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "tools/zektool/drivesession.h"
#include "vehicle/slot.h"

namespace {

DriveSession *Session() {
  static std::unique_ptr<DriveSession> owned;
  static DriveSession *session = nullptr;
  static bool tried = false;
  if (tried) return session;
  tried = true;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path copy = fs::temp_directory_path(ec) / ("zek-bench-careffects-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::remove_all(copy, ec);
  fs::copy(ZEK_DATA_DIR, copy, fs::copy_options::recursive, ec);
  if (ec) return nullptr;
  owned.reset(new DriveSession);
  if (owned->Load(copy.c_str(), nullptr, DriveSession::MAX_CARS, 1) != 0) return nullptr;
  session = owned.get();
  session->Release();
  session->Run(5.0);
  return session;
}

void BM_SixteenCarsPostStep(benchmark::State &state) {
  DriveSession *s = Session();
  if (!s) {
    state.SkipWithError("the sample track did not load");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < DriveSession::MAX_CARS; ++i) s->Car(i).vehicle.PostStep();
}
BENCHMARK(BM_SixteenCarsPostStep)->Unit(benchmark::kMicrosecond);

void BM_SixteenCarsWheelSurfaceFrame(benchmark::State &state) {
  DriveSession *s = Session();
  if (!s) {
    state.SkipWithError("the sample track did not load");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < DriveSession::MAX_CARS; ++i) s->Car(i).vehicle.UpdateWheelSurfaceEffects();
}
BENCHMARK(BM_SixteenCarsWheelSurfaceFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
