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

// One point of the session's weather timeline.
struct WeatherKeyframe {
  float time;                // seconds of weather time from the start of the timeline
  float ambientTemperature;  // degrees C
  float conditions;          // 0 clear .. 1 monsoon: sky and rain in one number
  WeatherKeyframe *next;

  WeatherKeyframe() : time(0.0f), ambientTemperature(20.0f), conditions(0.2f), next(nullptr) {}
};

// The weather choices of the profile's "Weather" setting.
enum WeatherChoice { WEATHER_CHANGEABLE = 0, WEATHER_DRY = 1, WEATHER_RAINING = 2, WEATHER_MONSOON = 3 };

class Weather {
public:
  WeatherConditions conditions;
  // The present light level, 0 dark to 1 full daylight; the time-of-day lighting moves it.
  float lightLevel = 1.0f;
  WeatherKeyframe *keyframes = nullptr;  // ascending in time, owned
  WeatherKeyframe *current = nullptr;    // the cursor; only moves forward
  float timeScaleFactor = 1.0f;          // weather time against game time
  float tick = 0.0f;                     // seconds to the next weather step
  float smoothedCloudCover = 0.0f;       // the cloud cover shown, eased toward cloudCover
  float wetnessProfile[16] = {};         // wetness every 0.25 m across from the racing line
  float dryLine = 0.0f;                  // 0..1: how far the cars have dried a wet line
  bool trackWet = false;                 // off the line was wet when the session (re)started
  float flash = 0.0f;                    // a pending lightning flash, 0..1
  float forecastBias = 0.0f;             // -0.05..0.05, drawn at every Restart
  bool sendSkySettings = false;

  Weather() = default;
  ~Weather();
  Weather(const Weather &) = delete;
  Weather &operator=(const Weather &) = delete;

  GRes Init();
  GRes Restart(bool keepWeather);  // builds the session's weather unless it is kept
  void Update();
  GRes Post();                     // lets go of the keyframes

  // Cloud cover and rain from one conditions value: clear up to 0.6, clouding over to 0.65,
  // overcast to 0.7, then rain growing to full at 1.
  void SetConditions(float value);
  void UpdateWetnessProfile();  // from the on- and off-path wetness
  void ClearKeyframes();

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

extern Weather weather;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
