// Shared pieces of the sound tests: sine files written by the program's own WAV header
// builder, a device rendering into a WAV file, and the measurement of what it rendered.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys_public.h"
#include "sound/mixeraudiodevice.h"
#include "sound/wavfile.h"
#include "tests/scratch_test.h"
#include "tests/test_files.h"

// 16-bit PCM sine: amplitude 0..1, the frequency in Hz.
inline std::string SineWav(int rate, int channels, double seconds, double freq, double amplitude) {
  const uint32_t frames = (uint32_t)std::lround(seconds * rate);
  std::string bytes(ktrn::WAV_HEADER_SIZE, '\0');
  ktrn::BuildWavHeader(reinterpret_cast<uint8_t *>(&bytes[0]), channels, (uint32_t)rate, 16, frames * 2 * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t v = (int16_t)std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * freq * i / rate));
    for (int c = 0; c < channels; ++c) {
      bytes.push_back((char)(v & 0xFF));
      bytes.push_back((char)((uint16_t)v >> 8));
    }
  }
  return bytes;
}

// A rendered 16-bit stereo WAV file, read back.
struct Rendered {
  int rate = 0;
  std::vector<float> left, right;  // -1..1

  bool Load(const std::string &path) {
    const std::string b = ReadFileText(path);
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0) return false;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(b.data());
    rate = (int)(p[24] | (p[25] << 8) | (p[26] << 16) | ((uint32_t)p[27] << 24));
    const uint32_t length = p[40] | (p[41] << 8) | (p[42] << 16) | ((uint32_t)p[43] << 24);
    if (length != b.size() - 44) return false;
    for (size_t i = 44; i + 3 < b.size(); i += 4) {
      left.push_back((int16_t)(p[i] | (p[i + 1] << 8)) / 32768.0f);
      right.push_back((int16_t)(p[i + 2] | (p[i + 3] << 8)) / 32768.0f);
    }
    return true;
  }
  // Root mean square of one side over [from, to) seconds.
  double Rms(bool rightSide, double from, double to) const {
    const std::vector<float> &s = rightSide ? right : left;
    size_t a = (size_t)(from * rate), b = (size_t)(to * rate);
    if (b > s.size()) b = s.size();
    double sum = 0.0;
    for (size_t i = a; i < b; ++i) sum += (double)s[i] * s[i];
    return b > a ? std::sqrt(sum / (double)(b - a)) : 0.0;
  }
};

// A scratch folder that is the working folder, and a device rendering into "out.wav" there.
class SoundTest : public ScratchFolderTest {
protected:
  std::string oldCwd;
  ktrn::MixerAudioDevice *device = nullptr;

  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldCwd = buf;
    ScratchFolderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Sys_ChangeFolder(dir.c_str()));
    Sys_FlushPathCache();
    device = new ktrn::MixerAudioDevice();
  }
  void TearDown() override {
    delete device;
    ASSERT_TRUE(Sys_ChangeFolder(oldCwd.c_str()));
    ScratchFolderTest::TearDown();
  }
  // Opens the device on the null output at a rate (0: by quality) with the master at 1.
  void OpenNull(int rate = 44100) {
    device->SetNullOutput("out.wav", rate);
    ASSERT_EQ(device->Open(nullptr), 0);
    device->SetMasterVolume(1.0f);
  }
  void Write(const std::string &name, const std::string &bytes) { ASSERT_TRUE(WriteFileText(name, bytes)); }
  // Renders `seconds` in 0.01 s frames, the device's Update before each.
  void Render(double seconds) {
    const int frames = (int)std::lround(seconds * 100.0);
    for (int i = 0; i < frames; ++i) {
      device->Update();
      device->RenderNull(device->outputRate / 100);
    }
  }
  // Closes the device and reads what it rendered.
  Rendered Finish() {
    device->Close();
    Rendered r;
    EXPECT_TRUE(r.Load("out.wav"));
    return r;
  }
};

// RMS of a sine of the amplitude.
inline double SineRms(double amplitude) { return amplitude / std::sqrt(2.0); }
