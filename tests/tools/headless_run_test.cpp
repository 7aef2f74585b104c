// A whole headless session run inside the test process, through the same Game phases as the
// program, with the test reaching into the race while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/results.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// What the test saw of the race, frame by frame.
struct Watch {
  int stopped = -1;          // slot whose engine the test stopped at the green
  double lapTime = -1.0;     // the AI database's estimate while the session ran
  double overSince = -1.0;   // session time of the first frame after the leader's finish
  double lastFrame = -1.0;   // session time of the last frame
  int leaderLaps = 0;
  double greenAt = -1.0;     // session time of the frame that stopped the car
  double retiredAt = -1.0;   // session time of the first frame that saw it retired
  bool inGarage = false;     // it stood in its garage then
};

// At the green the car at the back of the grid loses its engine and never moves: nobody
// starts behind it, so it stays out of everyone's way.
void EveryFrame(void *user) {
  Watch &w = *static_cast<Watch *>(user);
  w.lastFrame = frameClocks.gameClock;
  if (aiDatabase.estimatedLapTime > 0.0f) w.lapTime = aiDatabase.estimatedLapTime;
  if (game.sessionKind != SESSION_RACE) return;
  if (w.stopped < 0 && game.sessionPhase == SPHASE_GREEN) {
    Slot *last = nullptr;
    for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
      Slot *car = dynMan.order[i];
      if (car && (!last || car->scoring.gridPosition > last->scoring.gridPosition)) last = car;
    }
    if (last) {
      last->Stop();
      w.stopped = int(last - slots);
      w.greenAt = frameClocks.gameClock;
    }
  }
  if (w.stopped >= 0 && w.retiredAt < 0.0 && slots[w.stopped].scoring.finishStatus == FINISH_RETIRED) {
    w.retiredAt = frameClocks.gameClock;
    w.inGarage = slots[w.stopped].vehicle.IsInGarage();
  }
  if (w.overSince < 0.0 && game.sessionPhase == SPHASE_OVER) w.overSince = frameClocks.gameClock;
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i)
    if (dynMan.order[i] && dynMan.order[i]->scoring.laps > w.leaderLaps) w.leaderLaps = dynMan.order[i]->scoring.laps;
}

class HeadlessRunTest : public HeadlessSessionTest {};

// Ended at the green by a request, as the in-race menu would: the session writes every car
// of the run's count, none of which finished, and the program's phases end in order.
void EndAtTheGreen(void *user) {
  int &cars = *static_cast<int *>(user);
  if (game.sessionKind == SESSION_RACE && game.sessionPhase == SPHASE_GREEN && cars < 0) {
    cars = dynMan.usedCount;
    options.RequestEnd();
  }
}

TEST_F(HeadlessRunTest, SixteenCarsEndedAtTheGreenAreAllWritten) {
  int cars = -1;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 16;
  run.everyFrame = EndAtTheGreen;
  run.user = &cars;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=3 trace=2"), 0);
  EXPECT_TRUE(HeadlessRun::Made());
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  EXPECT_EQ(cars, 16) << "the profile alone gives a session without a player 15 at most";
  EXPECT_GT(run.frames, 0);
  EXPECT_GT(run.sessionSeconds, 0.0);
  EXPECT_GE(run.wallSeconds, 0.0);
  EXPECT_NE(trace.find(": Session Race: 16 cars, "), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Headless session over"), std::string::npos) << "the request ended it";
  EXPECT_LT(trace.find("Entered Game::Post()"), trace.find("Entered Game::Exit()"));

  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << reader.errorText;
  ASSERT_EQ(reader.slots.size(), 16u);
  for (const ResultsSlot &s : reader.slots) {
    EXPECT_EQ(s.raceTime, "DNF") << s.slot;
    EXPECT_EQ(s.reason, "0") << s.slot;
  }

  // A second run in the same process starts afresh: the front end starts a session again, and
  // the session has the new run's cars.
  cars = -1;
  HeadlessRun again;
  again.dataFiles = &shippedDataFiles;
  again.carCount = 2;
  again.everyFrame = EndAtTheGreen;
  again.user = &cars;
  ASSERT_EQ(again.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=3 trace=2"), 0);
  ASSERT_EQ(again.sessions, 1) << ReadFileText((dir / "UserData/Log/trace.txt").string());
  EXPECT_EQ(cars, 2);
  ResultsReader second;
  ASSERT_TRUE(second.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << second.errorText;
  EXPECT_EQ(second.slots.size(), 2u);
}

// A car that never gets away, and is never taken off the track for it, holds the finished race
// open for twice a lap and a minute; then the session ends and the car is written still
// running.
TEST_F(HeadlessRunTest, StoppedCarIsLeftBehindAfterTheFinish) {
  const std::string profile = (dir / "UserData/Headless/Headless.PLR").string();
  std::string plr = ReadFileText(profile);
  const std::string removal = "Vehicle Removal=\"20.00000\"";
  const size_t at = plr.find(removal);
  ASSERT_NE(at, std::string::npos);
  plr.replace(at, removal.size(), "Vehicle Removal=\"1000000000.00000\"");
  ASSERT_TRUE(WriteFileText(profile, plr));
  Watch watch;
  HeadlessRun run;
  run.everyFrame = EveryFrame;
  run.user = &watch;
  run.dataFiles = &shippedDataFiles;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2"), 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  ASSERT_GE(watch.stopped, 0) << "the race reached the green";
  ASSERT_GT(watch.lapTime, 0.0);
  ASSERT_GE(watch.overSince, 0.0) << "the leader finished; leader's laps " << watch.leaderLaps;

  // The first frame at or past 2 T + 60 s after the finish ends it (frames of 0.5 s).
  const double limit = 2.0 * watch.lapTime + 60.0;
  EXPECT_GE(watch.lastFrame - watch.overSince, limit - 0.5);
  EXPECT_LE(watch.lastFrame - watch.overSince, limit + 0.5);
  EXPECT_NE(trace.find(": Headless session over: time limit after the finish at "), std::string::npos) << trace;

  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << reader.errorText;
  bool found = false;
  for (const ResultsSlot &s : reader.slots) {
    if (s.slot == watch.stopped) {
      found = true;
      EXPECT_EQ(s.raceTime, "DNF");
      EXPECT_EQ(s.reason, "0");
      EXPECT_EQ(s.laps, "0");
    } else {
      EXPECT_GE(s.raceSeconds, 0.0) << "slot " << s.slot << " finished: " << s.raceTime;
    }
  }
  EXPECT_TRUE(found) << "the stopped car is in the results";
}

// Left standing on the grid, the car is taken off the track once the "Vehicle Removal" time has
// passed: it goes to its garage and retires, so the race ends as the last running car takes
// its flag instead of waiting for it.
TEST_F(HeadlessRunTest, AStrandedCarIsRetiredAndTheRaceEndsWithTheLastFinisher) {
  Watch watch;
  HeadlessRun run;
  run.everyFrame = EveryFrame;
  run.user = &watch;
  run.dataFiles = &shippedDataFiles;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2"), 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  ASSERT_GE(watch.stopped, 0) << "the race reached the green";
  ASSERT_GE(watch.retiredAt, 0.0) << "the stranded car was retired";
  // 20 s of standing still from the green, counted in the eighth-second updates, and the frame
  // of 0.5 s that sees the news.
  EXPECT_GE(watch.retiredAt - watch.greenAt, 19.5);
  EXPECT_LE(watch.retiredAt - watch.greenAt, 21.5);
  EXPECT_TRUE(watch.inGarage);
  EXPECT_NE(trace.find(": Headless session over: all cars finished at "), std::string::npos) << trace;
  EXPECT_EQ(trace.find("time limit after the finish"), std::string::npos);

  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << reader.errorText;
  bool found = false;
  for (const ResultsSlot &s : reader.slots) {
    if (s.slot == watch.stopped) {
      found = true;
      EXPECT_EQ(s.raceTime, "DNF");
      EXPECT_EQ(s.reason, "6") << "nothing failed on it: it counts as crashed";
      EXPECT_EQ(s.laps, "0");
    } else {
      EXPECT_GE(s.raceSeconds, 0.0) << "slot " << s.slot << " finished: " << s.raceTime;
    }
  }
  EXPECT_TRUE(found) << "the retired car is in the results";
}

// Once the lights have come on the cars on the grid stop blipping their throttles and hold
// their engines near their launch speeds, ever more firmly, until the green; the session is
// ended then.
struct LaunchWatch {
  int frames = 0;  // frames sampled from two and a half seconds after the first light
  int cars = 0;
  float low[FIELD_SLOT_COUNT], high[FIELD_SLOT_COUNT];  // engine speed over launch speed
  bool sawCountdown = false;  // the drivers' copy of the lights' time matched race control's
};

void WatchLaunch(void *user) {
  LaunchWatch &w = *static_cast<LaunchWatch *>(user);
  if (game.sessionKind != SESSION_RACE) return;
  if (game.sessionPhase == SPHASE_GREEN) {
    options.RequestEnd();
    return;
  }
  if (game.sessionPhase != SPHASE_LIGHTS || steward.countdownBase == FLT_MAX) return;
  if (stewardTimes.countdownBase == steward.countdownBase) w.sawCountdown = true;
  if (frameClocks.gameClock < double(steward.countdownBase) + 2.5) return;
  w.cars = dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT;
  for (int i = 0; i < w.cars; ++i) {
    const Vehicle &v = dynMan.order[i]->vehicle;
    const float r = v.engineSpeed / v.launchSpeed;
    w.low[i] = w.frames == 0 ? r : std::min(w.low[i], r);
    w.high[i] = w.frames == 0 ? r : std::max(w.high[i], r);
  }
  ++w.frames;
}

TEST_F(HeadlessRunTest, TheGridHoldsItsEnginesAtTheLaunchSpeedUntilTheGreen) {
  LaunchWatch watch;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.everyFrame = WatchLaunch;
  run.user = &watch;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2"), 0);
  EXPECT_TRUE(watch.sawCountdown);
  ASSERT_GE(watch.frames, 4) << "frames between the lights and the green";
  ASSERT_GT(watch.cars, 1);
  for (int i = 0; i < watch.cars; ++i) {
    EXPECT_GE(watch.low[i], 0.95f) << "car " << i;
    EXPECT_LE(watch.high[i], 1.25f) << "car " << i;
    EXPECT_LE(watch.high[i] - watch.low[i], 0.05f) << "car " << i << ": held, not blipped";
  }
}

}  // namespace
