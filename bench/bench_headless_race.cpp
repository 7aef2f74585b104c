// The whole headless race on the bundled sample content, through the same Game phases as the
// program: a fixed seed, the profile's three laps, frames of 0.5 s, start-up included. All the
// runs share one process and one copy of the content: a first run builds the height tree's
// cache, then the race runs with 1, 8 and 15 computer cars, reading it as a player's later
// sessions do. Each reports how many car-seconds one processor second buys, and the last one
// the marginal cost of a car-second (the slope between the 1-car and the 15-car race) beside
// the fixed cost of a race; the first reports the race with the tree built. The start-up
// benchmark ends the session at its first frame: the processor time the game spends before
// it, in-process (without the program's own loading by the system), with the cache current.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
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

// The one copy of the content every run works in; removed when the program ends.
struct Content {
  std::filesystem::path folder;
  bool ready = false;
  Content() {
    namespace fs = std::filesystem;
    std::error_code ec;
    folder = fs::temp_directory_path(ec) /
             ("zek-bench-headless-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::copy(ZEK_DATA_DIR, folder, fs::copy_options::recursive, ec);
    ready = !ec;
    // The game's single-instance lock and user folder live under these: the benchmark's own,
    // so a game or another benchmark running beside it on the machine does not stop its races.
    const fs::path user = folder / "xdg";
    fs::create_directories(user, ec);
    if (ready && !ec) {
      setenv("XDG_RUNTIME_DIR", user.c_str(), 1);
      setenv("XDG_DATA_HOME", user.c_str(), 1);
    }
  }
  ~Content() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Content &TheContent() {
  static Content content;
  return content;
}

// One race's figures.
struct Race {
  bool ok = false;
  int cars = 0;
  double cpu = 0.0, wall = 0.0, session = 0.0;
  double carSeconds() const { return cars * session; }
};
Race oneCar;  // kept for the slope

// Runs the race with `cars` computer cars; false (and the reason given to the state) when it
// does not reach its results file.
bool RunRace(benchmark::State &state, int cars, Race &out) {
  Content &content = TheContent();
  if (!content.ready) {
    state.SkipWithError("the sample content could not be copied");
    return false;
  }
  const std::filesystem::path results = content.folder / "UserData/Log/Results/raceresults.txt";
  std::error_code ec;
  std::filesystem::remove(results, ec);
  Raced raced;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.carCount = cars;
  run.everyFrame = Note;
  run.user = &raced;
  const int code = run.Run(content.folder.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=7");
  ResultsReader reader;
  const bool written = reader.ReadFile(results.c_str());
  int finished = 0;
  for (const ResultsSlot &s : reader.slots)
    if (s.raceSeconds >= 0.0) ++finished;
  if (code != 0 || run.sessions != 1 || !written) {
    state.SkipWithError("the race did not run to its results file");
    return false;
  }
  out.ok = true;
  out.cars = raced.cars;
  out.cpu = run.cpuSeconds > 0.0 ? run.cpuSeconds : 1e-9;
  out.wall = run.wallSeconds > 0.0 ? run.wallSeconds : 1e-9;
  out.session = run.sessionSeconds;
  state.counters["car_s_per_cpu_s"] = out.carSeconds() / out.cpu;
  state.counters["session_s_per_cpu_s"] = out.session / out.cpu;
  state.counters["cpu_s"] = out.cpu;
  state.counters["wall_s"] = out.wall;
  state.counters["session_s"] = out.session;
  state.counters["laps"] = raced.laps;
  state.counters["lap_length_m"] = raced.lapLength;
  state.counters["cars"] = raced.cars;
  state.counters["cars_finished"] = finished;
  state.counters["peak_rss_mb"] = PeakResidentMegabytes();
  return true;
}

// The first race of the content builds the height tree and writes its cache.
void BM_HeadlessRaceTreeBuilt(benchmark::State &state) {
  Race r;
  for (auto _ : state) RunRace(state, 15, r);
}

void BM_HeadlessRace(benchmark::State &state) {
  const int cars = int(state.range(0));
  Race r;
  for (auto _ : state)
    if (!RunRace(state, cars, r)) return;
  if (cars == 1) oneCar = r;
  if (cars > 1 && oneCar.ok && r.carSeconds() > oneCar.carSeconds()) {
    // The cost of one more car-second, and what a race costs whatever its cars.
    const double slope = (r.cpu - oneCar.cpu) / (r.carSeconds() - oneCar.carSeconds());
    state.counters["marginal_ms_per_car_s"] = slope * 1000.0;
    state.counters["fixed_cpu_s"] = r.cpu - slope * r.carSeconds();
  }
}

// The processor time from the start of a run to the first frame of its session.
struct FirstFrame {
  std::clock_t start = 0;
  double cpu = -1.0;
};

void EndAtFirstFrame(void *user) {
  FirstFrame &f = *static_cast<FirstFrame *>(user);
  if (f.cpu < 0.0) f.cpu = double(std::clock() - f.start) / CLOCKS_PER_SEC;
  options.RequestEnd();
}

void BM_StartUpToFirstFrame(benchmark::State &state) {
  Content &content = TheContent();
  if (!content.ready) {
    state.SkipWithError("the sample content could not be copied");
    return;
  }
  FirstFrame first;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.everyFrame = EndAtFirstFrame;
  run.user = &first;
  int code = 1;
  for (auto _ : state) {
    first.start = std::clock();
    code = run.Run(content.folder.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=7");
  }
  if (code != 0 || first.cpu < 0.0) {
    state.SkipWithError("the session never reached its first frame");
    return;
  }
  state.counters["cpu_s_to_first_frame"] = first.cpu;
}

BENCHMARK(BM_HeadlessRaceTreeBuilt)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_HeadlessRace)->Arg(1)->Arg(8)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StartUpToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
