// A three-lap race of four computer cars on the sample track whose last car drives at under half
// its pace, so that the others lap it. At every frame of the race the gap texts of every car (to
// the car ahead and to the car behind, as its pit board and HUD show them) are read: each is
// blank, seconds or laps, and no gap in seconds is longer than the race.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gamesetup/vehicledatabase.h"
#include "gui/hudvalues.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const float kSlowPace = 0.25f;  // the slow car's share of its speed

struct GapWatch {
  Slot *slow = nullptr;
  int texts = 0, inSeconds = 0, inLaps = 0;
  int roundTheLine = 0;  // seconds between cars of different lap counts
  int lapCountsApart = 0;  // the most lap counts between the leader and the last car
  float longest = 0.0f, raceSeconds = 0.0f;
  std::vector<std::string> faults;

  void Fault(const std::string &what) {
    if (faults.size() < 8) faults.push_back("t=" + std::to_string(frameClocks.gameClock) + ": " + what);
  }
};

// A gap text in seconds ("-6.0", "+1:15.5") or laps (" -2 LAPS", " +1 LAP"); false for any
// other text.
bool ReadGapText(const char *text, float &seconds, int &laps) {
  seconds = -1.0f;
  laps = 0;
  char sign, word[16];
  int minutes, n;
  float rest;
  if (sscanf(text, " %c%d %15s%n", &sign, &laps, word, &n) == 3 && text[n] == 0 && text[0] == ' ')
    return (sign == '-' || sign == '+') && laps >= 1 && std::string(word) == (laps == 1 ? "LAP" : "LAPS");
  laps = 0;
  if (sscanf(text, "%c%d:%f%n", &sign, &minutes, &rest, &n) == 3 && text[n] == 0) {
    seconds = float(minutes) * 60.0f + rest;
    return (sign == '-' || sign == '+') && minutes >= 1 && rest < 60.0f;
  }
  if (sscanf(text, "%c%f%n", &sign, &rest, &n) == 2 && text[n] == 0) {
    seconds = rest;
    return (sign == '-' || sign == '+') && rest >= 0.0f && rest < 60.0f;
  }
  return false;
}

void GapEveryFrame(void *user) {
  GapWatch &w = *static_cast<GapWatch *>(user);
  if (game.sessionKind != SESSION_RACE) return;
  const int used = dynMan.usedCount;
  if (game.sessionPhase < SPHASE_GREEN || game.sessionPhase >= SPHASE_OVER) return;
  // The last car of the grid drives slowly from the green on.
  if (!w.slow)
    for (int i = 0; i < used; ++i)
      if (dynMan.order[i] && dynMan.order[i]->scoring.position == used) w.slow = dynMan.order[i];
  if (w.slow) w.slow->pace = w.slow->basePace = kSlowPace;
  w.raceSeconds = float(steward.GetRaceLaps()) * aiDatabase.estimatedLapTime;
  int most = 0, least = 1 << 30;
  Slot *const viewed = dynMan.viewSlot;
  HudValues hud;
  for (int i = 0; i < used; ++i) {
    Slot *car = dynMan.order[i];
    if (!car) continue;
    if (car->scoring.laps > most) most = car->scoring.laps;
    if (car->scoring.laps < least) least = car->scoring.laps;
    dynMan.viewSlot = car;
    for (bool ahead : {true, false}) {
      char text[32];
      (ahead ? hud.GapAheadText(text, sizeof text) : hud.GapBehindText(text, sizeof text));
      if (std::string(text) == HUD_BLANK_SHORT) continue;
      ++w.texts;
      float seconds;
      int laps;
      const Slot *other = ahead ? car->scoring.carAhead : car->scoring.carBehind;
      if (!ReadGapText(text, seconds, laps)) {
        w.Fault("slot " + std::to_string(car->slotIndex) + ": \"" + text + "\"");
      } else if (laps > 0) {
        ++w.inLaps;
      } else {
        ++w.inSeconds;
        if (seconds > w.longest) w.longest = seconds;
        if (seconds > w.raceSeconds) w.Fault("slot " + std::to_string(car->slotIndex) + ": \"" + text + "\"");
        if (other && other->scoring.laps != car->scoring.laps) ++w.roundTheLine;
      }
    }
  }
  dynMan.viewSlot = viewed;
  if (used > 0 && most - least > w.lapCountsApart) w.lapCountsApart = most - least;
}

using HudGapRace = HeadlessSessionTest;

TEST_F(HudGapRace, EveryGapTextIsSecondsOrLapsWithinTheRace) {
  GapWatch watch;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 4;
  run.everyFrame = GapEveryFrame;
  run.user = &watch;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2"), 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  ASSERT_NE(watch.slow, nullptr);
  EXPECT_EQ(watch.slow->scoring.finishStatus, FINISH_FINISHED) << "the slow car is classified";
  EXPECT_GE(watch.lapCountsApart, 2) << "the leader came more than a lap ahead of the last car";
  for (const std::string &f : watch.faults) ADD_FAILURE() << f;
  EXPECT_GT(watch.texts, 1000);
  EXPECT_GT(watch.inLaps, 0) << "the lapped car's gaps in laps";
  EXPECT_GT(watch.roundTheLine, 0) << "gaps in seconds between cars either side of the line";
  EXPECT_GT(watch.raceSeconds, 100.0f);
  EXPECT_LE(watch.longest, watch.raceSeconds);
  printf("gap texts: %d (%d in seconds, the longest %.1f s; %d in laps); race %.1f s\n", watch.texts, watch.inSeconds,
         double(watch.longest), watch.inLaps, double(watch.raceSeconds));
}

}  // namespace
