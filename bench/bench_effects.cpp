// The effects of the sample session in one frame: full rain around the viewed car (its pool
// full), sixteen cars spread over the track after five seconds of driving, each throwing spray,
// tyre smoke that flows over every car, and sparks. One iteration is one 0.05 s frame: the
// frame's new particles (a few per car) and SpecialFX::Update. Aim: under 1 ms on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "gamesetup/plrfile.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "tools/zektool/drivesession.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

DriveSession *Session() {
  static std::unique_ptr<DriveSession> owned;
  static DriveSession *session = nullptr;
  static bool tried = false;
  if (tried) return session;
  tried = true;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path copy = fs::temp_directory_path(ec) / ("zek-bench-effects-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::remove_all(copy, ec);
  fs::copy(ZEK_DATA_DIR, copy, fs::copy_options::recursive, ec);
  if (ec) return nullptr;
  owned.reset(new DriveSession);
  if (owned->Load(copy.c_str(), nullptr, DriveSession::MAX_CARS, 1) != 0) return nullptr;
  session = owned.get();
  session->Release();
  session->Run(5.0);
  playerFile.specialFX.value = 4;
  specialFX.CreateSystems();
  dynMan.SetViewSlot(0);
  weather.conditions.rainIntensity = 1.0f;
  return session;
}

// One frame: each car sprays, smokes (flowing over every car) and sparks; then the update.
void Frame(DriveSession &s) {
  frameClocks.gameClock += 0.05;
  frameClocks.gameFrameTime = 0.05;
  const float now = float(frameClocks.gameClock);
  ParticleSystem *spray = specialFX.FindSystem(REACTION_SPRAY), *smoke = specialFX.FindSystem(REACTION_TIRESMOKE);
  ParticleSystem *sparks = specialFX.Shortcut(REACTION_SPARK);
  for (int i = 0; i < DriveSession::MAX_CARS; ++i) {
    const Vehicle &car = s.Car(i).vehicle;
    const float at[3] = {car.position.x, car.position.y, car.position.z};
    float v[3] = {car.velocity.x, car.velocity.y, car.velocity.z};
    if (v[0] * v[0] + v[2] * v[2] < 100.0f) v[0] = 20.0f;  // a car at rest still throws spray
    for (int k = 0; k < 4; ++k) spray->AddSprayParticle(now, at, v, 1.0f, nullptr, i);
    const float rise[3] = {0.1f * v[0], 0.5f, 0.1f * v[2]};
    smoke->AddGroundParticle(now, at, rise, 1.0f, nullptr, true, 16);
    const float up[3] = {v[0], 3.0f, v[2]};
    sparks->SpawnParticles(at, 4, up, 20, nullptr);
  }
  specialFX.Update();
}

void BM_EffectsFrame(benchmark::State &state) {
  DriveSession *s = Session();
  if (!s || !specialFX.Shortcut(REACTION_RAIN)) {
    state.SkipWithError("the sample track or its effects did not load");
    return;
  }
  for (int f = 0; f < 40; ++f) Frame(*s);  // two seconds: every pool in its steady state
  for (auto _ : state) Frame(*s);
  state.counters["live"] = specialFX.LiveParticles();
  state.counters["rain"] = specialFX.Shortcut(REACTION_RAIN)->activeCount;
  state.counters["spray"] = specialFX.FindSystem(REACTION_SPRAY)->activeCount;
  state.counters["smoke"] = specialFX.FindSystem(REACTION_TIRESMOKE)->activeCount;
  state.counters["sparks"] = specialFX.Shortcut(REACTION_SPARK)->activeCount;
}
BENCHMARK(BM_EffectsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
