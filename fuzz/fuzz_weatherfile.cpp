// The weather file: the input is "weather.txt" in the working folder, read as a changeable
// session reads it for a race and for a test day. A file the reader takes gives a keyframe
// list that starts at time 0, rises strictly in time, holds at most 4096 keyframes, and start
// values within their ranges; a refused file leaves no keyframes behind.
#include <cmath>
#include <cstdint>

#include "fuzz/fuzz_common.h"
#include "gamesetup/plrfile.h"
#include "presentation/weather.h"
#include "race/aidatabase.h"
#include "shell/game.h"

using namespace ktrn;

namespace {

void CheckRead(Weather &w, int kind, float timeScale) {
  game.sessionKind = kind;
  playerFile.timeScaleFactor.value = timeScale;
  if (w.LoadWeatherFile("weather.txt") != 0) return;
  if (!w.keyframes || w.keyframes->time != 0.0f) Fuzz_Fail("a read weather does not start at time 0");
  int count = 0;
  for (const WeatherKeyframe *k = w.keyframes; k; k = k->next) {
    if (++count > 4096) Fuzz_Fail("more than 4096 keyframes");
    if (!std::isfinite(k->time) || !std::isfinite(k->conditions) || !std::isfinite(k->ambientTemperature))
      Fuzz_Fail("a keyframe value is not a number");
    if (k->conditions < 0.0f || k->conditions > 1.0f) Fuzz_Fail("conditions out of 0..1");
    if (k->next && !(k->next->time > k->time)) Fuzz_Fail("keyframes not rising in time");
  }
  const WeatherConditions &c = w.conditions;
  if (!(c.onPathWetness >= 0.0f && c.onPathWetness <= 1.0f && c.offPathWetness >= c.onPathWetness &&
        c.offPathWetness <= 1.0f))
    Fuzz_Fail("start wetness out of range");
  if (!(c.cloudCover >= 0.0f && c.cloudCover <= 1.0f && c.rainIntensity >= 0.0f && c.rainIntensity <= 1.0f))
    Fuzz_Fail("start sky out of range");
  // A step of the read weather keeps it in range as well.
  w.Advance(30.0f, 600.0f, 4);
  if (!(w.conditions.onPathWetness >= 0.0f && w.conditions.onPathWetness <= 1.0f)) Fuzz_Fail("stepped wetness out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("weather.txt", data, size)) Fuzz_Fail("cannot store the input on disk");
  aiDatabase.estimatedLapTime = 100.0f;
  Weather w;
  CheckRead(w, SESSION_RACE, 1.0f);
  CheckRead(w, SESSION_TESTDAY, 4.0f);
  w.ClearKeyframes();
  return 0;
}
