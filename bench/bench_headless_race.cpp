// The whole headless race on the bundled sample content, through the same Game phases as the
// program: sixteen AI cars, frames of 0.5 s, a fixed seed, the profile's three laps. One run
// per process (the game's managers start fresh once), so the benchmark runs one iteration.
// It reports how fast the session runs against the processor and the clock on the wall, how
// many AI car-seconds one processor second buys, the wall time until the results file is
// written and the peak resident memory, beside what was raced: laps, lap length, cars.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "gamesetup/vehicledatabase.h"
#include "race/aidatabase.h"
#include "race/results.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "vehicle/dynman.h"

using namespace ktrn;

namespace {

struct Raced {
  int laps = 0;
  int cars = 0;
  double lapLength = 0.0;
};

void Note(void *user) {
  Raced &r = *static_cast<Raced *>(user);
  if (game.sessionKind != SESSION_RACE) return;
  r.laps = steward.GetRaceLaps();
  r.cars = dynMan.usedCount;
  if (aiDatabase.lapLength > 0.0f) r.lapLength = aiDatabase.lapLength;
}

// The process's peak resident set in megabytes, from the kernel's own account of it.
double PeakResidentMegabytes() {
  FILE *f = fopen("/proc/self/status", "r");
  if (!f) return -1.0;
  char line[256];
  double kb = -1.0;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmHWM:", 6) == 0) kb = atof(line + 6);
  fclose(f);
  return kb < 0.0 ? -1.0 : kb / 1024.0;
}

void BM_HeadlessRaceSixteenCars(benchmark::State &state) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path copy = fs::temp_directory_path(ec) /
                        ("zek-bench-headless-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::copy(ZEK_DATA_DIR, copy, fs::copy_options::recursive, ec);
  if (ec) {
    state.SkipWithError("the sample content could not be copied");
    return;
  }
  Raced raced;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 16;
  run.everyFrame = Note;
  run.user = &raced;
  int code = 1;
  for (auto _ : state) code = run.Run(copy.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=7");

  ResultsReader results;
  const bool written = results.ReadFile((copy / "UserData/Log/Results/raceresults.txt").c_str());
  int finished = 0;
  for (const ResultsSlot &s : results.slots)
    if (s.raceSeconds >= 0.0) ++finished;
  fs::remove_all(copy, ec);
  if (code != 0 || run.sessions != 1 || !written) {
    state.SkipWithError("the race did not run to its results file");
    return;
  }
  const double cpu = run.cpuSeconds > 0.0 ? run.cpuSeconds : 1e-9;
  const double wall = run.wallSeconds > 0.0 ? run.wallSeconds : 1e-9;
  state.counters["session_s_per_cpu_s"] = run.sessionSeconds / cpu;
  state.counters["session_s_per_wall_s"] = run.sessionSeconds / wall;
  state.counters["ai_car_s_per_cpu_s"] = raced.cars * run.sessionSeconds / cpu;
  state.counters["wall_s_to_results"] = run.wallSeconds;
  state.counters["peak_rss_mb"] = PeakResidentMegabytes();
  state.counters["session_s"] = run.sessionSeconds;
  state.counters["laps"] = raced.laps;
  state.counters["lap_length_m"] = raced.lapLength;
  state.counters["cars"] = raced.cars;
  state.counters["cars_finished"] = finished;
}
BENCHMARK(BM_HeadlessRaceSixteenCars)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
