// The track's weather as the cars, the tyres and the drivers feel it: rain, the wetness on and
// off the racing line, the air and track temperatures and the light. The weather decides them
// and writes them here whenever it changes them; the simulation only reads them.
#pragma once
#include <cstdint>

namespace ktrn {

enum { WEATHER_RECORD_BYTES = 12 };

// The session's weather as every subsystem reads it.
struct WeatherConditions {
  float cloudCover;          // 0..1
  float rainIntensity;       // 0..1
  float onPathWetness;       // 0..1, on the racing line
  float offPathWetness;      // 0..1
  float ambientTemperature;  // degrees C
  float trackTemperature;    // degrees C

  WeatherConditions()
      : cloudCover(0.0f), rainIntensity(0.0f), onPathWetness(0.0f), offPathWetness(0.0f), ambientTemperature(20.0f),
        trackTemperature(20.0f) {}

  // The 12 bytes the records carry: four shares in 1/65535 (truncated) and the two
  // temperatures in 1/128 degree (rounded), little-endian.
  void Pack(uint8_t out[WEATHER_RECORD_BYTES]) const;
  // Decoded values are kept within their ranges: shares 0..1, temperatures -50..80 C.
  void Unpack(const uint8_t in[WEATHER_RECORD_BYTES]);
};

class TrackConditions {
public:
  WeatherConditions conditions;
  float wetnessProfile[16] = {};  // wetness every 0.25 m across from the racing line
  // The present light level, 0 dark to 1 full daylight; the time-of-day lighting moves it.
  float lightLevel = 1.0f;

  // The profile from the on- and off-path wetness.
  void UpdateWetnessProfile();

  // Rain (0..1), and the wetness on and off the racing line (0 dry .. 1).
  float GetRainIntensity() const { return conditions.rainIntensity; }
  float GetOnPathWetness() const { return conditions.onPathWetness; }
  float GetOffPathWetness() const { return conditions.offPathWetness; }
  float GetAmbientTemperature() const { return conditions.ambientTemperature; }
  float GetTrackTemperature() const { return conditions.trackTemperature; }
  // The wetness at a lateral distance (m) from the racing line: the profile's value, from the
  // line's own to the off-path wetness from 3.75 m on. A negative or non-numeric distance is
  // taken as 0.
  float GetWetnessAtOffset(float distance) const;
  // How much of the local wetness counts at a distance from the line: 0.6 below 2.5 m, 0.8
  // below 5 m, else 1.
  static float GetLineDistanceFactor(float distance);
};

extern TrackConditions trackConditions;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
