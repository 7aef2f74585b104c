#include "presentation/weather.h"

#include "gamesetup/plrfile.h"
#include "multiplayer/replay.h"
#include "shell/game.h"
#include "shell/random.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// How far across from the on-path to the off-path wetness the profile lies, every 0.25 m:
// the line itself is drier a little off its centre, where the cars run most.
const float kProfileShare[16] = {0.05f, 0.03f, 0.01f, 0.0f, 0.01f, 0.06f, 0.14f, 0.25f,
                                 0.37f, 0.5f,  0.63f, 0.75f, 0.86f, 0.94f, 0.99f, 1.0f};

}  // namespace

Weather::~Weather() { ClearKeyframes(); }

GRes Weather::Init() {
  TRACE(2, "Entered Weather::Init()");
  ClearKeyframes();
  return 0;
}

void Weather::ClearKeyframes() {
  while (keyframes) {
    WeatherKeyframe *next = keyframes->next;
    delete keyframes;
    keyframes = next;
  }
  current = nullptr;
}

void Weather::SetConditions(float c) {
  if (c <= 0.6f) {
    conditions.cloudCover = 0.0f;
    conditions.rainIntensity = 0.0f;
  } else if (c <= 0.65f) {
    conditions.cloudCover = (c - 0.6f) * 20.00002f;
    conditions.rainIntensity = 0.0f;
  } else if (c <= 0.7f) {
    conditions.cloudCover = 1.0f;
    conditions.rainIntensity = 0.0f;
  } else if (c <= 1.0f) {
    conditions.cloudCover = 1.0f;
    conditions.rainIntensity = (c - 0.7f) * 3.3333333f;
  } else {
    conditions.cloudCover = 1.0f;
    conditions.rainIntensity = 1.0f;
  }
}

void Weather::UpdateWetnessProfile() {
  const float on = conditions.onPathWetness, off = conditions.offPathWetness;
  for (int i = 0; i < 16; ++i) wetnessProfile[i] = on + (off - on) * kProfileShare[i];
}

GRes Weather::Restart(bool keepWeather) {
  TRACE(2, "Entered Weather::Restart()");
  if (!keepWeather) ClearKeyframes();
  flash = 0.0f;
  // Clients and replays take the weather from the records they receive.
  if (!(game.authority & 1) || replay.mode == REPLAY_VIEWING) {
    trackWet = false;
    return 0;
  }
  timeScaleFactor = playerFile.timeScaledWeather[GAMETYPE_CURRENT].value ? playerFile.timeScaleFactor.value : 1.0f;
  if (!keepWeather) {
    // The changeable weather comes from the weather file, which is not generated yet: such a
    // session is dry, as one whose file cannot be read.
    const int choice = playerFile.weather[GAMETYPE_CURRENT].value;
    const int gameType = playerFile.settingsType.value;
    float value = 0.2f;
    if (choice == WEATHER_RAINING)
      value = gameType == GAMETYPE_CHAMPIONSHIP || gameType == GAMETYPE_DRIVINGSCHOOL
                  ? 0.85f
                  : playerFile.rainIntensity.value * 0.3f + 0.7f;
    else if (choice == WEATHER_MONSOON)
      value = 0.97f;
    keyframes = new WeatherKeyframe;
    keyframes->conditions = value;
    SetConditions(value);
    conditions.onPathWetness = conditions.offPathWetness = conditions.rainIntensity;
    conditions.ambientTemperature = conditions.trackTemperature = 20.0f;
  }
  current = keyframes;
  dryLine = 0.0f;
  tick = 0.0f;
  smoothedCloudCover = conditions.cloudCover;
  sendSkySettings = true;
  trackWet = conditions.offPathWetness > 0.0f;
  forecastBias = randomSource.Signed() * 0.05f;
  if (!keepWeather) UpdateWetnessProfile();
  return 0;
}

void Weather::Update() {}

float Weather::GetWetnessAtOffset(float distance) const {
  // Anything but a positive number is the line itself; the profile is never read outside.
  const float d = distance > 0.0f ? distance : 0.0f;
  if (d >= 3.75f) return wetnessProfile[15];
  const float x = d * 4.0f;
  const int i = (int)x;
  return wetnessProfile[i] + (wetnessProfile[i + 1] - wetnessProfile[i]) * (x - (float)i);
}

float Weather::GetLineDistanceFactor(float distance) {
  if (distance < 2.5f) return 0.6f;
  if (distance < 5.0f) return 0.8f;
  return 1.0f;
}

GRes Weather::Post() {
  TRACE(2, "Entered Weather::Post()");
  ClearKeyframes();
  return 0;
}

}  // namespace ktrn
