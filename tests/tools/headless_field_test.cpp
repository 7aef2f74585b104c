// The full field of sixteen AI cars in a whole headless race run inside the test process:
// every car, wherever it starts on the grid, gets away promptly and completes its first lap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/driverstrategy.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// What the test saw of each car, by slot.
struct FieldWatch {
  double greenAt = -1.0;
  double lapTime = -1.0;
  int cars = 0;
  bool ended = false;
  double allAt = -1.0;  // session time when the last car completed its first lap
  int laps[FIELD_SLOT_COUNT] = {};
  int grid[FIELD_SLOT_COUNT] = {};
  std::string state[FIELD_SLOT_COUNT];
  // Where each car stood under the lights, and how far it had gone a few seconds after the
  // green (-1 until then); whether its engine stalled as the lights went out.
  Vector3 spot[FIELD_SLOT_COUNT];
  float away[FIELD_SLOT_COUNT];
  bool stalled[FIELD_SLOT_COUNT] = {};
  FieldWatch() {
    for (float &a : away) a = -1.0f;
  }
};

// Seconds after the green at which the cars' distances from their grid spots are compared.
const double kAwayAfter = 2.5;

// Once every car has completed a lap, or three estimated laps after the green at the latest,
// the session is ended by a request, as the in-race menu would.
void WatchFirstLaps(void *user) {
  FieldWatch &w = *static_cast<FieldWatch *>(user);
  if (aiDatabase.estimatedLapTime > 0.0f) w.lapTime = aiDatabase.estimatedLapTime;
  if (game.sessionKind != SESSION_RACE || w.ended) return;
  if (w.greenAt < 0.0 && game.sessionPhase == SPHASE_GREEN) w.greenAt = frameClocks.gameClock;
  if (w.greenAt < 0.0) {
    for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
      const Slot *car = dynMan.order[i];
      const int s = car ? int(car - slots) : -1;
      if (s >= 0 && s < FIELD_SLOT_COUNT) w.spot[s] = car->vehicle.position;
    }
    return;
  }
  w.cars = dynMan.usedCount;
  bool all = true;
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
    const Slot *car = dynMan.order[i];
    if (!car) continue;
    const int s = int(car - slots);
    if (s < 0 || s >= FIELD_SLOT_COUNT) continue;
    if (car->scoring.laps > w.laps[s]) w.laps[s] = car->scoring.laps;
    if (car->gridStall != GRID_STALL_NONE) w.stalled[s] = true;
    if (w.away[s] < 0.0f && frameClocks.gameClock - w.greenAt >= kAwayAfter) {
      const float dx = car->vehicle.position.x - w.spot[s].x, dz = car->vehicle.position.z - w.spot[s].z;
      w.away[s] = std::sqrt(dx * dx + dz * dz);
    }
    w.grid[s] = car->scoring.gridPosition;
    char text[160];
    snprintf(text, sizeof text, "at (%.1f, %.1f, %.1f), %.1f m/s, mode %d, lap distance %.1f", car->vehicle.position.x,
             car->vehicle.position.y, car->vehicle.position.z, car->vehicle.GetSpeed(), car->mode, car->scoring.lapDistance);
    w.state[s] = text;
    if (w.laps[s] < 1) all = false;
  }
  const double limit = 3.0 * (w.lapTime > 0.0 ? w.lapTime : 120.0);
  if (all || frameClocks.gameClock - w.greenAt > limit) {
    if (all) w.allAt = frameClocks.gameClock;
    w.ended = true;
    options.RequestEnd();
  }
}

class HeadlessFieldTest : public HeadlessSessionTest {};

TEST_F(HeadlessFieldTest, SixteenCarsEachCompleteTheirFirstLap) {
  FieldWatch watch;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 16;
  run.everyFrame = WatchFirstLaps;
  run.user = &watch;
  // When this test was written, a car of this seed's field rolled onto its roof in its first
  // lap: crash recovery put it back on its wheels, and it had to drive on.
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=10"), 0);
  ASSERT_EQ(run.sessions, 1);
  ASSERT_GE(watch.greenAt, 0.0) << "the race reached the green";
  ASSERT_EQ(watch.cars, 16);
  ASSERT_GT(watch.lapTime, 0.0);
  // A whole lap from the grid, which stands behind the line: the first crossing does not count.
  if (watch.allAt >= 0.0) {
    EXPECT_GT(watch.allAt - watch.greenAt, 0.8 * watch.lapTime);
  }
  // Off the line every car that did not stall is away nearly as quickly as the quickest: a car
  // that starts close behind another is not held to a crawl until the gap has opened.
  float farthest = 0.0f;
  for (float a : watch.away) farthest = std::max(farthest, a);
  EXPECT_GT(farthest, 15.0f) << kAwayAfter << " s after the green";
  for (int s = 0; s < FIELD_SLOT_COUNT; ++s) {
    if (watch.state[s].empty() || watch.stalled[s]) continue;
    EXPECT_GT(watch.away[s], 0.7f * farthest) << "slot " << s << " from grid position " << watch.grid[s] << ": "
                                              << watch.away[s] << " m of " << farthest << " m";
  }
  for (int s = 0; s < FIELD_SLOT_COUNT; ++s) {
    if (watch.state[s].empty()) continue;
    EXPECT_GE(watch.laps[s], 1) << "slot " << s << " from grid position " << watch.grid[s] << ", last seen "
                                << watch.state[s];
  }
}

}  // namespace
