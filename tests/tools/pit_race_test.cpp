// Whole sessions of the sample content in which the computer's cars use their pits: a race whose
// strategies give every driver one stop, and a practice session of runs from the garages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamesetup/vehicledatabase.h"
#include "platform/sys_public.h"
#include "presentation/vidman.h"
#include "race/driverstrategy.h"
#include "race/pitaction.h"
#include "race/results.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const int kCars = 4;
const char kRaceFile[] = "GameData/Locations/Nuerburgring/GPNuerburgring.gdb";
const char kProfile[] = "UserData/Headless/Headless.PLR";

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WriteAll(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

// The names of the talent file's drivers: every line that opens an entry.
std::vector<std::string> DriverNames(const std::string &talentPath) {
  std::vector<std::string> names;
  std::istringstream in(ReadAll(talentPath));
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "{" && !last.empty()) names.push_back(last);
    last = line.empty() || line[0] == ' ' || line[0] == '/' || line[0] == '}' ? std::string() : line;
  }
  return names;
}

// Sets a profile value of every game mode ("CURNT Race Laps" and its siblings).
bool SetProfileValue(std::string &plr, const std::string &key, const std::string &value) {
  bool found = false;
  size_t at = 0;
  while ((at = plr.find(key + "=\"", at)) != std::string::npos) {
    const size_t open = at + key.size() + 2;
    const size_t close = plr.find('"', open);
    if (close == std::string::npos) return false;
    plr.replace(open, close - open, value);
    found = true;
    at = open;
  }
  return found;
}

class PitSession : public HeadlessSessionTest {
protected:
  std::vector<DataFileSum> sums;
  DataFileTable table{nullptr, 0};

  // The content of this scratch copy is what the start-up checks it against: the test's own
  // edits of the race database are part of it.
  void CheckOwnContent() {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_TRUE(Sys_ChangeFolder(dir.c_str()));
    sums.assign(DATA_CHECK_FILE_COUNT, DataFileSum{nullptr, 0, false});
    for (int i = 0; i < DATA_CHECK_FILE_COUNT; ++i) {
      sums[size_t(i)].path = VehicleDatabase::DataCheckPath(i);
      sums[size_t(i)].known = VehicleDatabase::DataCheckSum(i, &sums[size_t(i)].checksum);
    }
    ASSERT_TRUE(Sys_ChangeFolder(here));
    for (const DataFileSum &s : sums) ASSERT_TRUE(s.known) << s.path;
    table = DataFileTable{sums.data(), int(sums.size())};
  }

  void EditProfile(std::initializer_list<std::pair<const char *, const char *>> values) {
    const std::string path = (dir / kProfile).string();
    std::string plr = ReadAll(path);
    for (const auto &v : values) ASSERT_TRUE(SetProfileValue(plr, v.first, v.second)) << v.first;
    ASSERT_TRUE(WriteAll(path, plr));
  }
};

// ---- A race with one planned stop for every car ----

// What the test saw of one car, frame by frame.
struct CarWatch {
  std::vector<int> states;   // the pit states the car went through, each change once
  int boxArrivals = 0;       // times the car was seen standing in its box
  float serviceStart = -1.0f, serviceEnd = -1.0f, arrival = -1.0f;
  float servedAt = -1.0f;    // the time of its state-4 record
  float fuelAtService = -1.0f, fuelTarget = -1.0f, plannedFuel = -1.0f;
  bool tyresChanged = false;
  int pitStops = 0;          // the scoring's count, while the car was racing
  int lapAtRequest = -1;
  int plannedLap = -1, plannedStops = -1;
  float capOnLane = -1.0f;   // the driver's speed cap when first seen on the pit lane
  float capAfter = -1.0f;    // and when first seen back on the track after the stop
  int racingAfter = -1;
};

struct RaceWatch {
  CarWatch cars[kCars];
  int used = 0;
};

void WatchRace(void *user) {
  RaceWatch &w = *static_cast<RaceWatch *>(user);
  if (game.sessionKind != SESSION_RACE) return;
  w.used = dynMan.usedCount;
  for (int i = 0; i < kCars && i < dynMan.usedCount; ++i) {
    Slot &car = slots[i];
    CarWatch &c = w.cars[i];
    // Once the car has finished it drives into its garage: that is no stop of the race.
    if (car.scoring.finishStatus != FINISH_RUNNING) continue;
    if (c.plannedStops < 0) {
      c.plannedStops = car.plannedStops;
      c.plannedLap = car.stops[0].lap;
    }
    const PitAction &pit = car.vehicle.pitAction;
    if (c.states.empty() ? pit.state != PIT_NONE : pit.state != c.states.back()) {
      c.states.push_back(pit.state);
      if (pit.state == PIT_REQUESTED) c.lapAtRequest = car.scoring.laps;
      if (pit.state == PIT_ON_PIT_LANE) c.capOnLane = car.standingSpeedCap;
      if (pit.state == PIT_NONE) {
        c.capAfter = car.standingSpeedCap;
        c.racingAfter = car.racingAllowed;
      }
      if (pit.state == PIT_IN_BOX) {
        ++c.boxArrivals;
        c.arrival = pit.arrivalTime;
        c.serviceStart = pit.serviceStart;
        c.serviceEnd = pit.serviceEnd;
        c.fuelTarget = pit.fuelTarget;
        c.plannedFuel = car.stops[0].fuel;
        c.tyresChanged = pit.taskDone[PIT_TASK_FRONT_TYRES] && pit.taskDone[PIT_TASK_REAR_TYRES];
      }
      if (pit.state == PIT_SERVICED) {
        c.servedAt = pit.stateTime;
        c.fuelAtService = car.vehicle.fuel;
      }
    }
    c.pitStops = car.scoring.pitStops;
  }
}

// The pit records of the trace, per slot, in the order they were made.
std::vector<std::vector<int>> PitRecordStates(const std::string &trace) {
  std::vector<std::vector<int>> out(kCars);
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("Pit record: slot ");
    if (at == std::string::npos) continue;
    int slot = -1, state = -1;
    if (sscanf(line.c_str() + at, "Pit record: slot %d state %d", &slot, &state) == 2 && slot >= 0 && slot < kCars)
      out[size_t(slot)].push_back(state);
  }
  return out;
}

TEST_F(PitSession, EveryCarMakesItsOneStopAndFinishes) {
  // Six laps with the stop after the first: a plan's last stop must lie five laps before the
  // flag.
  const std::string racePath = (dir / kRaceFile).string();
  std::string gdb = ReadAll(racePath);
  const size_t close = gdb.rfind('}');
  ASSERT_NE(close, std::string::npos);
  std::string strategies = "  PitStopStrategies\n  {\n";
  const std::vector<std::string> names = DriverNames((dir / "GameData/Talent/Drivers.rcd").string());
  ASSERT_GE(names.size(), size_t(kCars));
  for (const std::string &n : names) strategies += "    " + n + " = 1-1\n";
  strategies += "  }\n";
  gdb.insert(close, strategies);
  ASSERT_TRUE(WriteAll(racePath, gdb));
  // The quick race takes its laps from the race length: 0.06 of 100 laps.
  EditProfile({{"Race Length", "0.06000"}});
  CheckOwnContent();

  RaceWatch watch;
  HeadlessRun run;
  run.dataFiles = &table;
  run.carCount = kCars;
  run.everyFrame = WatchRace;
  run.user = &watch;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2"), 0);
  const std::string trace = ReadAll((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  ASSERT_NE(trace.find(": Session Race: 4 cars, 6 laps"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Headless session over: all cars finished"), std::string::npos) << trace;
  ASSERT_EQ(watch.used, kCars);

  const std::vector<std::vector<int>> records = PitRecordStates(trace);
  for (int i = 0; i < kCars; ++i) {
    const CarWatch &c = watch.cars[i];
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(c.plannedStops, 1);
    EXPECT_EQ(c.plannedLap, 1);
    EXPECT_EQ(c.states, (std::vector<int>{1, 2, 3, 4, 0})) << "seen frame by frame";
    // The records hold every change, also those within a frame; after the flag the car drives
    // into its garage, which the records show as a second visit of the pit lane.
    ASSERT_GE(records[size_t(i)].size(), 5u);
    EXPECT_EQ(std::vector<int>(records[size_t(i)].begin(), records[size_t(i)].begin() + 5),
              (std::vector<int>{1, 2, 3, 4, 0}));
    EXPECT_EQ(c.boxArrivals, 1);
    // The pit-lane lines told the driver: the lane's limit from the entry, free at the exit.
    EXPECT_FLOAT_EQ(c.capOnLane, steward.pitSpeedLimit);
    EXPECT_FLOAT_EQ(c.capAfter, STRATEGY_NO_SPEED_CAP);
    EXPECT_EQ(c.racingAfter, 1);
    EXPECT_EQ(c.pitStops, 1) << "the scoring counts the stop once";
    EXPECT_GE(c.lapAtRequest, 1) << "asked for on the lap the plan names, or a lap later when the box was busy";
    // Served within its timetable: the service ends at the first 40 Hz step at or past the
    // time the plan set, with the tank filled to the driver's plan and both axles changed.
    EXPECT_GT(c.serviceEnd, c.serviceStart);
    EXPECT_GE(c.servedAt, c.serviceEnd - 0.001f);
    EXPECT_LE(c.servedAt, c.serviceEnd + 0.03f);
    EXPECT_TRUE(c.tyresChanged);
    EXPECT_GE(c.serviceEnd - c.serviceStart, 20.0f) << "two axles take 20 s of wheel work";
    EXPECT_NEAR(c.fuelTarget, c.plannedFuel, 1.0f) << "the menu holds the plan's litres to its step";
    EXPECT_NEAR(c.fuelAtService, c.fuelTarget, 0.5f);
  }

  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << reader.errorText;
  ASSERT_EQ(reader.slots.size(), size_t(kCars));
  for (const ResultsSlot &s : reader.slots) {
    EXPECT_GE(s.raceSeconds, 0.0) << "slot " << s.slot << " finished: " << s.raceTime;
    EXPECT_EQ(s.laps, "6") << "slot " << s.slot;
  }
}

// ---- A practice session of runs from the garages ----

const int kRuns = 2;

struct PracticeCar {
  float leftAt[kRuns + 1] = {-1.0f, -1.0f, -1.0f};  // frames at which the car left its garage
  int departures = 0;
  int lastMode = -1;
  bool planSet = false;
  float doneSince = -1.0f;  // first frame in its garage with every run done
  Vector3 donePosition{0.0f, 0.0f, 0.0f};
  float strayed = 0.0f;     // the farthest it moved from there afterwards
  bool leftAgain = false;
  int lapsAtEnd = 0, stopsAtEnd = 0, plannedStops = 0;
};

struct PracticeWatch {
  PracticeCar cars[kCars];
  float lastFrame = 0.0f;
  int kind = -1;
};

// The plan's runs of five laps and more would make a long test: every car is given two runs
// of one lap each before it first leaves, which it then drives as it would its own.
void WatchPractice(void *user) {
  PracticeWatch &w = *static_cast<PracticeWatch *>(user);
  w.kind = game.sessionKind;
  if (game.sessionKind != SESSION_PRACTICE1) return;
  const float now = float(frameClocks.gameClock);
  w.lastFrame = now;
  for (int i = 0; i < kCars && i < dynMan.usedCount; ++i) {
    Slot &car = slots[i];
    PracticeCar &c = w.cars[i];
    if (!c.planSet) {
      c.planSet = true;
      for (int k = 0; k < kRuns; ++k) {
        car.stops[k].lap = k + 1;
        car.stops[k].fuel = 3.0f * car.fuelPerLap;
        car.stops[k].flags = 8;
      }
      car.stops[kRuns].flags = 0;
      car.plannedStops = kRuns;
    }
    if (c.lastMode == MODE_IN_GARAGE && car.mode != MODE_IN_GARAGE) {
      if (c.departures <= kRuns) c.leftAt[c.departures] = now;
      ++c.departures;
      if (c.doneSince >= 0.0f) c.leftAgain = true;
    }
    c.lastMode = car.mode;
    const bool done = car.stopIndex >= car.plannedStops && car.mode == MODE_IN_GARAGE;
    if (done && c.doneSince < 0.0f) {
      c.doneSince = now;
      c.donePosition = car.vehicle.position;
    } else if (c.doneSince >= 0.0f) {
      const Vector3 p = car.vehicle.position, q = c.donePosition;
      const float d = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.z - q.z) * (p.z - q.z));
      if (d > c.strayed) c.strayed = d;
    }
    c.lapsAtEnd = car.scoring.laps;
    c.stopsAtEnd = car.scoring.pitStops;
    c.plannedStops = car.plannedStops;
  }
}

TEST_F(PitSession, PracticeCarsRunFromTheirGaragesAndStayWhenDone) {
  // A race weekend opens with its first practice, here of nine minutes.
  const std::string racePath = (dir / kRaceFile).string();
  std::string gdb = ReadAll(racePath);
  const size_t close = gdb.rfind('}');
  ASSERT_NE(close, std::string::npos);
  gdb.insert(close, "  Practice1Duration = 9\n");
  ASSERT_TRUE(WriteAll(racePath, gdb));
  EditProfile({{"Settings Type", "3"}, {"Run Practice1", "1"}});
  CheckOwnContent();

  PracticeWatch watch;
  HeadlessRun run;
  run.dataFiles = &table;
  run.carCount = kCars;
  run.everyFrame = WatchPractice;
  run.user = &watch;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2"), 0);
  const std::string trace = ReadAll((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  ASSERT_EQ(watch.kind, SESSION_PRACTICE1) << trace;
  EXPECT_NE(trace.find("Headless session over: session time over"), std::string::npos) << trace;

  std::vector<float> departures;
  for (int i = 0; i < kCars; ++i) {
    const PracticeCar &c = watch.cars[i];
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(c.departures, kRuns) << "one departure a run, none after the last";
    EXPECT_GE(c.lapsAtEnd, kRuns) << "drove the laps of its runs";
    EXPECT_EQ(c.stopsAtEnd, kRuns) << "each run ended in the garage";
    ASSERT_GE(c.doneSince, 0.0f) << "back in its garage with its runs done";
    EXPECT_FALSE(c.leftAgain);
    EXPECT_LT(c.strayed, 0.1f) << "it stays where it was put";
    EXPECT_GE(watch.lastFrame - c.doneSince, 30.0f) << "seen staying for half a minute and more";
    for (int k = 0; k < kRuns && k < c.departures; ++k) departures.push_back(c.leftAt[k]);
  }
  std::sort(departures.begin(), departures.end());
  float lastDone = 0.0f;
  for (const PracticeCar &c : watch.cars) lastDone = std::max(lastDone, c.doneSince);
  printf("practice: %zu departures from %.1f s to %.1f s, the last car done at %.1f s of %.1f s\n",
         departures.size(), departures.empty() ? 0.0 : double(departures.front()),
         departures.empty() ? 0.0 : double(departures.back()), double(lastDone), double(watch.lastFrame));
  for (size_t k = 1; k < departures.size(); ++k)
    EXPECT_GE(departures[k] - departures[k - 1], 4.0f - 0.001f) << "departures " << k - 1 << " and " << k;
}

}  // namespace
