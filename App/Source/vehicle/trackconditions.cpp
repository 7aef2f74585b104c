#include "vehicle/trackconditions.h"

#include <cmath>

namespace ktrn {

namespace {

// How far across from the on-path to the off-path wetness the profile lies, every 0.25 m:
// the line itself is drier a little off its centre, where the cars run most.
const float kProfileShare[16] = {0.05f, 0.03f, 0.01f, 0.0f, 0.01f, 0.06f, 0.14f, 0.25f,
                                 0.37f, 0.5f,  0.63f, 0.75f, 0.86f, 0.94f, 0.99f, 1.0f};

constexpr float kConditionsShareScale = 1.5259022e-5f;

float ConditionsClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void ConditionsPutU16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v & 0xFFu);
  p[1] = uint8_t((v >> 8) & 0xFFu);
}

uint32_t ConditionsGetU16(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

uint32_t ConditionsShare(float v) {
  // Truncated toward zero; a value outside 0..1 (never kept in the record) is held at the ends.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  return uint32_t(v * 65535.0f);
}

int16_t ConditionsDegrees(float v) {
  const float scaled = std::nearbyint(v * 128.0f);
  if (!(scaled > -32768.0f)) return -32768;
  if (scaled > 32767.0f) return 32767;
  return int16_t(scaled);
}

}  // namespace

void WeatherConditions::Pack(uint8_t out[WEATHER_RECORD_BYTES]) const {
  ConditionsPutU16(out, ConditionsShare(cloudCover));
  ConditionsPutU16(out + 2, ConditionsShare(rainIntensity));
  ConditionsPutU16(out + 4, ConditionsShare(onPathWetness));
  ConditionsPutU16(out + 6, ConditionsShare(offPathWetness));
  ConditionsPutU16(out + 8, uint16_t(ConditionsDegrees(ambientTemperature)));
  ConditionsPutU16(out + 10, uint16_t(ConditionsDegrees(trackTemperature)));
}

void WeatherConditions::Unpack(const uint8_t in[WEATHER_RECORD_BYTES]) {
  cloudCover = float(ConditionsGetU16(in)) * kConditionsShareScale;
  rainIntensity = float(ConditionsGetU16(in + 2)) * kConditionsShareScale;
  onPathWetness = float(ConditionsGetU16(in + 4)) * kConditionsShareScale;
  offPathWetness = float(ConditionsGetU16(in + 6)) * kConditionsShareScale;
  ambientTemperature = ConditionsClamp(float(int16_t(ConditionsGetU16(in + 8))) / 128.0f, -50.0f, 80.0f);
  trackTemperature = ConditionsClamp(float(int16_t(ConditionsGetU16(in + 10))) / 128.0f, -50.0f, 80.0f);
}

void TrackConditions::UpdateWetnessProfile() {
  const float on = conditions.onPathWetness, off = conditions.offPathWetness;
  for (int i = 0; i < 16; ++i) wetnessProfile[i] = on + (off - on) * kProfileShare[i];
}

float TrackConditions::GetWetnessAtOffset(float distance) const {
  // Anything but a positive number is the line itself; the profile is never read outside.
  const float d = distance > 0.0f ? distance : 0.0f;
  if (d >= 3.75f) return wetnessProfile[15];
  const float x = d * 4.0f;
  const int i = (int)x;
  return wetnessProfile[i] + (wetnessProfile[i + 1] - wetnessProfile[i]) * (x - (float)i);
}

float TrackConditions::GetLineDistanceFactor(float distance) {
  if (distance < 2.5f) return 0.6f;
  if (distance < 5.0f) return 0.8f;
  return 1.0f;
}

}  // namespace ktrn
