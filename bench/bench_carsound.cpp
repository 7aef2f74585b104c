// The cars' sounds on the sample track: sixteen released AI cars after five seconds of driving,
// every car's samples loaded on an open device that mixes into a file nobody listens to. One
// iteration is one frame of every car's per-frame sounds (surfaces, splutter, wind, rain,
// brakes, fire and starter) and of every car's sound update (engine mix, whine, requests).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "sound/mixeraudiodevice.h"
#include "sound/sound.h"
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
  const fs::path copy = fs::temp_directory_path(ec) / ("zek-bench-carsound-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::remove_all(copy, ec);
  fs::copy(ZEK_DATA_DIR, copy, fs::copy_options::recursive, ec);
  if (ec) return nullptr;
  owned.reset(new DriveSession);
  if (owned->Load(copy.c_str(), nullptr, DriveSession::MAX_CARS, 1) != 0) return nullptr;
  session = owned.get();
  session->Release();
  session->Run(5.0);
  // The samples of every car, on a device that mixes into a file.
  static ktrn::MixerAudioDevice device;
  device.SetNullOutput((copy / "carsound.wav").c_str(), 0);
  if (device.Open(nullptr) != 0) return nullptr;
  device.SetMasterVolume(1.0f);
  device.SetVoiceCount(32);
  ktrn::sound.device = &device;
  for (int i = 0; i < DriveSession::MAX_CARS; ++i) {
    ktrn::Slot &car = session->Car(i);
    car.vehicle.sound.Load(car.slotIndex);
  }
  return session;
}

void BM_SixteenCarsSoundFrame(benchmark::State &state) {
  DriveSession *s = Session();
  if (!s) {
    state.SkipWithError("the sample track did not load");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < DriveSession::MAX_CARS; ++i) {
      ktrn::Vehicle &v = s->Car(i).vehicle;
      v.UpdateSounds(true);
      v.sound.Update();
    }
}
BENCHMARK(BM_SixteenCarsSoundFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
