#include "tools/zektool/genambient.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/pitsounds.h"
#include "sound/wavfile.h"
#include "tools/zektool/gentext.h"

namespace zekgen {

namespace {

// Eight-bit samples at 11025 Hz: the sample content stays small, and noise and horns lose
// nothing a listener would miss.
const int kAmbientRate = 11025;
const double kAmbientPi = 3.14159265358979323846;

// An 8-bit mono WAVE file of the values (-1..1, clipped).
std::vector<unsigned char> AmbientMonoWav(const std::vector<double> &v) {
  std::vector<unsigned char> out(ktrn::WAV_HEADER_SIZE + v.size());
  ktrn::BuildWavHeader(out.data(), 1, kAmbientRate, 8, uint32_t(v.size()));
  for (size_t i = 0; i < v.size(); ++i) {
    const double c = v[i] < -1.0 ? -1.0 : v[i] > 1.0 ? 1.0 : v[i];
    out[ktrn::WAV_HEADER_SIZE + i] = uint8_t(std::lround(128.0 + c * 127.0));
  }
  return out;
}

// A fixed noise source, so every generated file is the same from run to run.
struct AmbientNoise {
  uint32_t state;
  double last = 0.0;
  explicit AmbientNoise(uint32_t seed) : state(seed) {}
  double White() {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
  }
  // Low-passed white noise: smooth 0 is white, near 1 a rumble; unit level either way.
  double Smooth(double smooth) {
    last = smooth * last + (1.0 - smooth) * White();
    return last / (1.0 - smooth * 0.9);
  }
};

std::vector<double> Silence(double seconds) { return std::vector<double>(size_t(seconds * kAmbientRate), 0.0); }

// A crowd: a murmur of low noise whose level swells slowly, with a brighter cheer over it. The
// loop's ends meet: the swell runs a whole number of periods and the ends fade into each other.
std::vector<double> Crowd(double seconds, uint32_t seed) {
  std::vector<double> v = Silence(seconds);
  AmbientNoise low(seed), high(seed * 7 + 1);
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = double(i) / kAmbientRate;
    const double swell = 0.75 + 0.25 * std::sin(2.0 * kAmbientPi * t / seconds * 3.0);
    v[i] = swell * (0.45 * low.Smooth(0.85) + 0.15 * high.Smooth(0.3));
  }
  const size_t fade = size_t(0.1 * kAmbientRate);
  for (size_t i = 0; i < fade; ++i) {
    const double w = double(i) / double(fade);
    v[i] = w * v[i] + (1.0 - w) * v[v.size() - fade + i];
  }
  v.resize(v.size() - fade);
  return v;
}

// A horn: the two notes of a chord with their odd harmonics (a reedy, square-ish tone), a
// quick attack and a short release.
std::vector<double> Horn(double seconds, double f1, double f2, double level) {
  std::vector<double> v = Silence(seconds);
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = double(i) / kAmbientRate;
    double s = 0.0;
    for (int h = 1; h <= 7; h += 2)
      s += (std::sin(2.0 * kAmbientPi * f1 * h * t) + std::sin(2.0 * kAmbientPi * f2 * h * t)) / h;
    const double attack = std::fmin(1.0, t / 0.03), release = std::fmin(1.0, (seconds - t) / 0.08);
    v[i] = level * 0.4 * s * attack * release;
  }
  return v;
}

// An announcer: a buzzing voice (a sawtooth with a sliding pitch through two resonances) in
// syllables of a quarter second with pauses between the words.
std::vector<double> Announcer(double seconds) {
  std::vector<double> v = Silence(seconds);
  double phase = 0.0, band1 = 0.0, band1v = 0.0, band2 = 0.0, band2v = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = double(i) / kAmbientRate;
    const double pitch = 130.0 + 25.0 * std::sin(2.0 * kAmbientPi * 0.7 * t);
    phase += pitch / kAmbientRate;
    phase -= std::floor(phase);
    const double saw = 2.0 * phase - 1.0;
    // Two resonators (a state-variable filter each) for the vowel.
    const double c1 = 2.0 * std::sin(kAmbientPi * 700.0 / kAmbientRate), c2 = 2.0 * std::sin(kAmbientPi * 1200.0 / kAmbientRate);
    band1v += c1 * (saw - band1 - 0.3 * band1v);
    band1 += c1 * band1v;
    band2v += c2 * (saw - band2 - 0.3 * band2v);
    band2 += c2 * band2v;
    const double syllable = std::fmax(0.0, std::sin(2.0 * kAmbientPi * 4.0 * t));
    const bool word = std::fmod(t, 1.5) < 1.1;
    v[i] = word ? 0.35 * syllable * (0.6 * band1v + 0.4 * band2v) : 0.0;
  }
  return v;
}

// A short burst of noise that dies away: drops, clanks and thumps.
std::vector<double> Knock(double seconds, double smooth, double level, double ring, uint32_t seed) {
  std::vector<double> v = Silence(seconds);
  AmbientNoise n(seed);
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = double(i) / kAmbientRate;
    const double decay = std::exp(-t * 18.0);
    const double tone = ring > 0.0 ? std::sin(2.0 * kAmbientPi * ring * t) : 0.0;
    v[i] = level * decay * (0.7 * n.Smooth(smooth) + 0.5 * tone);
  }
  return v;
}

// An air tool: hissing noise chopped by the tool's beat.
std::vector<double> AirTool(double seconds, double beat, double smooth, double level, uint32_t seed) {
  std::vector<double> v = Silence(seconds);
  AmbientNoise n(seed);
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = double(i) / kAmbientRate;
    const double chop = beat > 0.0 ? 0.55 + 0.45 * std::sin(2.0 * kAmbientPi * beat * t) : 1.0;
    const double edge = std::fmin(1.0, std::fmin(t, seconds - t) / 0.02);
    v[i] = level * chop * edge * n.Smooth(smooth);
  }
  return v;
}

std::vector<double> Beep(double seconds, double frequency, double level) {
  std::vector<double> v = Silence(seconds);
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = double(i) / kAmbientRate;
    const double edge = std::fmin(1.0, std::fmin(t, seconds - t) / 0.01);
    v[i] = level * edge * std::sin(2.0 * kAmbientPi * frequency * t);
  }
  return v;
}

}  // namespace

std::vector<AmbientFile> AmbientSoundFiles() {
  std::vector<AmbientFile> out;
  out.push_back({"Ambient/fans_normal_1.wav", AmbientMonoWav(Crowd(2.0, 101))});
  out.push_back({"Ambient/air_horns_1.wav", AmbientMonoWav(Horn(0.6, 330.0, 415.0, 0.8))});
  out.push_back({"Ambient/air_horns_2.wav", AmbientMonoWav(Horn(0.5, 392.0, 494.0, 0.8))});
  out.push_back({"Ambient/air_horns_3.wav", AmbientMonoWav(Horn(0.7, 294.0, 370.0, 0.8))});
  out.push_back({"Ambient/announcer_1.wav", AmbientMonoWav(Announcer(3.0))});
  out.push_back({"Ambient/pithorn.wav", AmbientMonoWav(Horn(0.5, 520.0, 780.0, 0.9))});
  return out;
}

std::vector<AmbientFile> PitSoundFiles() {
  std::vector<AmbientFile> out;
  // The silent ids share one file of a tenth of a second.
  out.push_back({ktrn::PitSounds::FileOf(80), AmbientMonoWav(Silence(0.1))});
  const struct {
    int id;
    std::vector<double> samples;
  } audible[] = {
      {ktrn::PITSOUND_AIRJACK, AirTool(0.6, 0.0, 0.2, 0.5, 201)},
      {ktrn::PITSOUND_AIRWRENCH, AirTool(0.5, 45.0, 0.4, 0.6, 202)},
      {ktrn::PITSOUND_AIRWRENCH2, AirTool(0.4, 60.0, 0.4, 0.6, 203)},
      {ktrn::PITSOUND_IMPACTWRENCH, AirTool(0.45, 25.0, 0.5, 0.7, 204)},
      {ktrn::PITSOUND_LUGWRENCH, AirTool(0.35, 12.0, 0.6, 0.5, 205)},
      {ktrn::PITSOUND_AUTOREPAIR, AirTool(0.6, 8.0, 0.7, 0.5, 206)},
      {ktrn::PITSOUND_METALCLANK, Knock(0.4, 0.1, 0.7, 1250.0, 207)},
      {ktrn::PITSOUND_TOOLDROP, Knock(0.3, 0.2, 0.6, 900.0, 208)},
      {ktrn::PITSOUND_FUELING, AirTool(1.0, 3.0, 0.9, 0.5, 209)},
      {ktrn::PITSOUND_AIRGUN_DROP, Knock(0.35, 0.3, 0.6, 700.0, 210)},
      {ktrn::PITSOUND_WHEEL_ON_FLOOR, Knock(0.4, 0.93, 0.9, 90.0, 211)},
      {ktrn::PITSOUND_WHEEL_ON_BODYWORK, Knock(0.3, 0.85, 0.8, 160.0, 212)},
      {ktrn::PITSOUND_START1, Beep(0.2, 880.0, 0.5)},
      {ktrn::PITSOUND_START_GO, Beep(0.45, 1320.0, 0.6)},
  };
  for (const auto &a : audible) out.push_back({ktrn::PitSounds::FileOf(a.id), AmbientMonoWav(a.samples)});
  return out;
}

bool GenerateSampleSounds(const std::string &outDir) {
  for (const std::vector<AmbientFile> &files : {AmbientSoundFiles(), PitSoundFiles()})
    for (const AmbientFile &f : files) {
      std::string name = f.name;
      for (char &c : name)
        if (c == '\\') c = '/';
      if (!WriteOutFile(outDir, "GameData/Sounds/" + name, f.bytes)) return false;
    }
  return true;
}

}  // namespace zekgen
