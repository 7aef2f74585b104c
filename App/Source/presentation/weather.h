// Weather and time of day of the session.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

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
};

class Weather {
public:
  WeatherConditions conditions;
  // The present light level, 0 dark to 1 full daylight; the time-of-day lighting moves it.
  float lightLevel = 1.0f;

  GRes Init();
  GRes Restart(bool keepWeather);  // builds the session's weather unless it is kept
  void Update();
  GRes Post();

  // Wetness on and off the racing line (0 dry .. 1), and across it: the wetness at a lateral
  // distance (m, not negative) from the line, from the on-path value on the line to the
  // off-path value from 3.75 m. Dry until the session's weather is built.
  float GetOnPathWetness() const { return conditions.onPathWetness; }
  float GetOffPathWetness() const { return conditions.offPathWetness; }
  float GetWetnessAtOffset(float distance) const;
};

extern Weather weather;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
