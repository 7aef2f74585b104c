// A five-lap race of four computer cars on the sample track, run whole in the test process:
// the steward's running order is checked at every update against what the cars had done,
// its finishing order against the cars' finish times, and the results file against the
// cars' scoring records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamesetup/vehicledatabase.h"
#include "presentation/vidman.h"
#include "race/results.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const int kOrderCars = 4;
const int kLaps = 5;
const float kOrderPeriod = 0.25f;  // what an order update leaves in the steward's timer

// What the order was sorted from: each car's scoring as the frame began.
struct CarState {
  int slot = -1;
  int laps = 0;
  int nextLine = 0;
  int finishStatus = FINISH_RUNNING;
  float finishTime = -1.0f;
};

struct Watch {
  std::vector<CarState> before;  // at the start of the previous frame
  bool raceSeen = false;
  int updates = 0;                // order updates checked
  int programUpdates = 0;         // of them, made by the steward's own phase machine
  int programFinishes = 0;         // finishing places the scoring record entered itself
  int positionChecks = 0;
  int maxLeaderLaps = 0;
  std::vector<std::string> faults;  // the first few, with the session time
  std::vector<CarState> last;       // the cars at the last frame of the race
  uint8_t finishOrder[16] = {};

  void Fault(const std::string &what) {
    if (faults.size() < 8) {
      char t[32];
      snprintf(t, sizeof t, "t=%.1f: ", frameClocks.gameClock);
      faults.push_back(t + what);
    }
  }
};

std::vector<CarState> Cars() {
  std::vector<CarState> out;
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
    const Slot *car = dynMan.order[i];
    if (!car) continue;
    CarState c;
    c.slot = car->slotIndex;
    c.laps = car->scoring.laps;
    c.nextLine = car->scoring.nextLine;
    c.finishStatus = car->scoring.finishStatus;
    c.finishTime = car->scoring.finishTime;
    out.push_back(c);
  }
  return out;
}

const CarState *Find(const std::vector<CarState> &cars, int slot) {
  for (const CarState &c : cars)
    if (c.slot == slot) return &c;
  return nullptr;
}

// The steward's order against the cars it was sorted from: more laps first; on equal laps a
// car still running before one that took the flag, finishers by their time; otherwise the
// further timing line, then the further order distance.
void CheckOrder(Watch &w, const std::vector<CarState> &cars) {
  ++w.updates;
  if (steward.orderCount != int(cars.size())) {
    w.Fault("the order holds " + std::to_string(steward.orderCount) + " cars");
    return;
  }
  std::vector<int> seen;
  for (int k = 0; k < steward.orderCount; ++k) {
    const int s = steward.order[k];
    if (!Find(cars, s) || std::count(seen.begin(), seen.end(), s)) {
      w.Fault("place " + std::to_string(k) + " names slot " + std::to_string(s));
      return;
    }
    seen.push_back(s);
  }
  for (int k = 0; k + 1 < steward.orderCount; ++k) {
    const CarState &a = *Find(cars, steward.order[k]), &b = *Find(cars, steward.order[k + 1]);
    const std::string pair = "slot " + std::to_string(a.slot) + " ahead of slot " + std::to_string(b.slot) + ": ";
    if (a.laps != b.laps) {
      if (a.laps < b.laps) w.Fault(pair + "fewer laps");
      continue;
    }
    const bool fa = a.finishStatus == FINISH_FINISHED, fb = b.finishStatus == FINISH_FINISHED;
    if (fa && !fb) {
      w.Fault(pair + "a finisher ahead of a running car on the same lap");
    } else if (fa && fb) {
      if (a.finishTime > b.finishTime) w.Fault(pair + "the later finish time");
    } else if (!fa && !fb) {
      if (a.nextLine != b.nextLine) {
        if (a.nextLine < b.nextLine) w.Fault(pair + "an earlier timing line");
      } else if (steward.orderDistances[a.slot] < steward.orderDistances[b.slot]) {
        w.Fault(pair + "a shorter order distance");
      }
    }
  }
}

// Every frame: the order the steward sorted during the last frame is checked against the cars
// as that frame began (the cars move after the steward in a frame), and the positions the
// order record handed out against the order.
void OrderEveryFrame(void *user) {
  Watch &w = *static_cast<Watch *>(user);
  const bool race = game.sessionKind == SESSION_RACE && game.sessionPhase >= SPHASE_GREEN;
  if (!race) {
    w.before.clear();
    return;
  }
  std::vector<CarState> now = Cars();
  if (w.raceSeen && steward.orderCount > 0) {
    for (int k = 0; k < steward.orderCount; ++k) {
      ++w.positionChecks;
      const int s = steward.order[k];
      if (s >= 0 && s < FIELD_SLOT_COUNT && slots[s].scoring.position != k + 1)
        w.Fault("slot " + std::to_string(s) + " holds position " + std::to_string(slots[s].scoring.position) +
                " at place " + std::to_string(k + 1));
    }
  }
  // An update leaves the timer at its period; the hook sets it to 0 first, which changes
  // nothing for frames longer than the period: such a frame's update fires anyway.
  const bool updated = steward.orderTimer == kOrderPeriod;
  if (updated && !w.before.empty()) {
    ++w.programUpdates;
    CheckOrder(w, w.before);
  } else if (!w.before.empty()) {
    w.Fault("a race frame without an order update");
  }
  steward.orderTimer = 0.0f;
  // A car that took the flag during the last frame has its finishing place.
  for (const CarState &c : now) {
    const CarState *was = Find(w.before, c.slot);
    if (c.finishStatus != FINISH_FINISHED || (was && was->finishStatus == FINISH_FINISHED)) continue;
    if (steward.GetFinishPlace(&slots[c.slot]) != 16)
      ++w.programFinishes;
    else
      w.Fault("slot " + std::to_string(c.slot) + " finished without a finishing place");
  }
  w.raceSeen = true;
  w.before = now;
  w.last = now;
  for (const CarState &c : now) w.maxLeaderLaps = std::max(w.maxLeaderLaps, c.laps);
  std::copy(steward.finishOrder, steward.finishOrder + 16, w.finishOrder);
}

class RaceOrderE2E : public HeadlessSessionTest {
protected:
  void SetUp() override {
    HeadlessSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Five laps: on a track whose race names its laps, a quick race runs the profile's race
    // length as a fraction of a hundred laps. Every game mode's group of the scratch profile
    // is set.
    const std::string profile = (dir / "UserData/Headless/Headless.PLR").string();
    std::string text = ReadFileText(profile);
    const std::string key = " Race Length=\"";
    int changed = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const size_t open = at + key.size(), close = text.find('"', open);
      ASSERT_NE(close, std::string::npos);
      text.replace(open, close - open, std::to_string(kLaps / 100.0));
      ++changed;
    }
    ASSERT_GT(changed, 0) << "the profile names no race length";
    std::ofstream(profile, std::ios::binary) << text;
  }
};

TEST_F(RaceOrderE2E, FourCarsFiveLapsOrderFinishAndResultsAgree) {
  Watch watch;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.carCount = kOrderCars;
  run.everyFrame = OrderEveryFrame;
  run.user = &watch;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2"), 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  EXPECT_NE(trace.find(": Session Race: 4 cars, 5 laps"), std::string::npos) << trace;
  ASSERT_NE(trace.find("Headless session over: all cars finished"), std::string::npos) << trace;

  // The order at every update.
  EXPECT_GT(watch.updates, 100) << "a five-lap race sorts the field hundreds of times";
  EXPECT_GT(watch.positionChecks, 100);
  for (const std::string &f : watch.faults) ADD_FAILURE() << f;
  EXPECT_GT(watch.programUpdates, 100) << "the phase machine sorts the field every frame of the race";
  EXPECT_EQ(watch.programFinishes, kOrderCars) << "each finisher is entered in the finishing order as it finishes";

  // The finishing order is the order of the finish times.
  ASSERT_EQ(int(watch.last.size()), kOrderCars);
  std::vector<CarState> byTime = watch.last;
  for (const CarState &c : byTime) {
    EXPECT_EQ(c.finishStatus, FINISH_FINISHED) << "slot " << c.slot;
    EXPECT_EQ(c.laps, kLaps) << "slot " << c.slot;
    EXPECT_GT(c.finishTime, 0.0f) << "slot " << c.slot;
  }
  std::stable_sort(byTime.begin(), byTime.end(),
                   [](const CarState &a, const CarState &b) { return a.finishTime < b.finishTime; });
  for (int k = 0; k < kOrderCars; ++k)
    EXPECT_EQ(int(watch.finishOrder[k]) - 1, byTime[size_t(k)].slot) << "finishing place " << k + 1;
  for (int k = kOrderCars; k < 16; ++k) EXPECT_EQ(watch.finishOrder[k], 0) << "finishing place " << k + 1;

  // The results file holds every car with the laps and race time of its scoring record.
  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << reader.errorText;
  ASSERT_EQ(int(reader.slots.size()), kOrderCars);
  for (const ResultsSlot &s : reader.slots) {
    const CarState *c = Find(watch.last, s.slot);
    ASSERT_NE(c, nullptr) << "slot " << s.slot << " did not race";
    EXPECT_EQ(s.laps, std::to_string(c->laps)) << "slot " << s.slot;
    EXPECT_NEAR(s.raceSeconds, double(c->finishTime), 0.0005) << "slot " << s.slot << ": " << s.raceTime;
  }
}

}  // namespace
