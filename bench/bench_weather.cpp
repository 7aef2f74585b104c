// The session's weather set up at a restart: planning the storms of a monsoon day (a day of
// weather steps, then every few seconds of it against the wet steps), and generating a climate
// over the whole weekend timeline. Milliseconds per run; together they should stay well under
// a tenth of a second, since a restart waits for them.
#include <benchmark/benchmark.h>

#include "gamesetup/plrfile.h"
#include "presentation/weather.h"
#include "shell/game.h"
#include "shell/random.h"

namespace {

using namespace ktrn;

void BM_ScheduleStormsMonsoonDay(benchmark::State &state) {
  game.authority = 3;
  playerFile.weather[GAMETYPE_CURRENT].value = WEATHER_MONSOON;
  playerFile.lightningProbability.value = 0.25f;
  playerFile.thunderProbability.value = 0.25f;
  randomSource.Seed(1);
  randomSource.Init();
  Weather w;
  w.keyframes = new WeatherKeyframe;
  w.keyframes->conditions = 0.97f;
  int events = 0;
  for (auto _ : state) {
    w.ScheduleStorms();
    events = 0;
    for (const StormEvent *e = w.storms; e; e = e->next) ++events;
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = events;
}
BENCHMARK(BM_ScheduleStormsMonsoonDay)->Unit(benchmark::kMillisecond);

void BM_GenerateClimateWeekend(benchmark::State &state) {
  randomSource.Seed(1);
  randomSource.Init();
  Weather w;
  int keyframes = 0;
  for (auto _ : state) {
    w.GenerateClimate(0.0f, 362879.97f);
    keyframes = 0;
    for (const WeatherKeyframe *k = w.keyframes; k; k = k->next) ++keyframes;
    benchmark::DoNotOptimize(keyframes);
  }
  state.counters["keyframes"] = keyframes;
}
BENCHMARK(BM_GenerateClimateWeekend)->Unit(benchmark::kMillisecond);

}  // namespace
