// The mixer with 32 voices placed around a moving listener: one iteration is one second of
// 44.1 kHz stereo as the game makes it, 100 frames of the device's update (attenuation, pan,
// Doppler and rate of every looping voice) and 441 mixed frames each. The time per iteration
// is the processor time one second of sound costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/sys_public.h"
#include "sound/audiosample.h"
#include "sound/mixeraudiodevice.h"
#include "sound/wavfile.h"

using namespace ktrn;

namespace {

// A one-second mono tone at 22050 Hz, so every voice resamples.
std::string WriteTone() {
  std::string path = "/tmp/zek_bench_tone_" + std::to_string(Sys_ProcessId()) + ".wav";
  const int rate = 22050;
  std::string bytes(WAV_HEADER_SIZE, '\0');
  BuildWavHeader(reinterpret_cast<uint8_t *>(&bytes[0]), 1, rate, 16, rate * 2);
  for (int i = 0; i < rate; ++i) {
    const int16_t v = (int16_t)std::lround(12000.0 * std::sin(2.0 * M_PI * 220.0 * i / rate));
    bytes.push_back((char)(v & 0xFF));
    bytes.push_back((char)((uint16_t)v >> 8));
  }
  FILE *f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

void BM_Mix32VoicesOneSecond(benchmark::State &state) {
  const std::string tone = WriteTone();
  MixerAudioDevice device;
  device.SetNullOutput("/dev/null", 44100);
  if (device.Open(nullptr) != 0) {
    state.SkipWithError("the null output does not open");
    return;
  }
  device.SetMasterVolume(1.0f);
  device.SetVoiceCount(32);
  AudioSample *samples[32];
  for (int i = 0; i < 32; ++i) {
    SoundFileRef ref;
    ref.Set(tone.c_str(), -1, -1, false);
    samples[i] = device.CreateSample(&ref, 1, 0);
    samples[i]->Load();
    const float angle = (float)i * 0.196f;
    const float at[3] = {20.0f * cosf(angle), 0.0f, 20.0f * sinf(angle)};
    const float moving[3] = {5.0f * sinf(angle), 0.0f, -5.0f * cosf(angle)};
    samples[i]->Play(i % 3, at, moving, 0.8f, 0.8f + 0.01f * (float)i, 1);
  }
  int16_t block[2 * 441];
  float heading = 0.0f;
  for (auto _ : state) {
    for (int frame = 0; frame < 100; ++frame) {
      heading += 0.01f;
      const float position[3] = {sinf(heading), 0.0f, cosf(heading)};
      const float orientation[3] = {0.0f, heading, 0.0f};
      const float velocity[3] = {10.0f, 0.0f, 0.0f};
      device.SetListenerMoving(position, orientation, velocity);
      device.Update();
      MixerAudioDevice::FillOutput(block, 441, &device);
    }
    benchmark::DoNotOptimize(block);
  }
  for (AudioSample *s : samples) delete s;
  device.Close();
  remove(tone.c_str());
}
BENCHMARK(BM_Mix32VoicesOneSecond)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
