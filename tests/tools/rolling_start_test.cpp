// A rolling-start race on the sample track, run whole inside the test process: the wait on the
// grid, the formation lap behind the safety car, the release once the safety car is in and the
// queue has settled, the green, and the race to the flag.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/filehelp.h"
#include "gamesetup/vehicledatabase.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/results.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// What the test saw, frame by frame. Each look comes after the clock has moved on to the next
// frame and before that frame runs: it shows the session as the frame of the previous look's
// clock left it, and the times below are those frames' clocks.
struct RollingWatch {
  double frame = -1.0;            // the clock of the frame whose result this look shows
  double nextClock = -1.0;        // the clock this look saw: the next look's frame
  int queueLaps[FIELD_SLOT_COUNT] = {};  // at the previous look, to tell a crossing
  std::string timeline;           // phase and safety-car changes, for the failure messages
  int lastPhase = -2;
  bool lastDeployed = false;
  int lastOnPitLane = -1;
  double formationFrom = -1.0;    // first look in phase 3
  double waitingSeenAfter = -1.0; // a look in phase 0 at or after 5 s
  bool otherPhaseBefore = false;  // a look before 5 s in a phase other than 0
  bool deployedInFormation = false;
  bool leadingInFormation = false;  // out on the main track and ahead of every car of the field
  bool pulledIn = false;            // back on the pit lane during the formation lap
  double releaseAt = -1.0;          // when the authority set the release (phaseEnd - 1)
  bool deployedAtRelease = true;
  double queueChangeAtRelease = FLT_MAX;
  double greenFrom = -1.0;          // first look in phase 5
  double greenStart = -1.0;         // phaseStart as the green left it
  bool parkedAtGreen = false;
  double parkedOffset = -1.0;       // metres between the parked safety car and its spot
  int releasedAtGreen = 0;          // cars released at the green (crossing the line in that
                                    // same frame has already made one a racing car)
  int usedAtGreen = 0;
  double overFrom = -1.0;
  bool startLooked = false;         // the queue's lines at the first look, as grid places
  std::vector<int> startLineA, startLineB;
};

std::vector<int> GridPlaces(const CautionQueue::Line &line) {
  std::vector<int> places;
  for (int k = 0; k < line.count; ++k) {
    const int s = line.entries[k].slot;
    places.push_back(s >= 0 && s < FIELD_SLOT_COUNT ? slots[s].scoring.gridPosition : -1);
  }
  return places;
}

void Note(RollingWatch &w, const char *what) {
  char line[160];
  std::snprintf(line, sizeof line, "%.1f %s; ", w.frame, what);
  w.timeline += line;
}

// The lap distance of a car, counted on from the safety car's so that "ahead" reads along the
// lap within half a lap either way.
float AheadOf(float mine, float other, float lap) {
  float d = mine - other;
  while (d > lap / 2.0f) d -= lap;
  while (d < -lap / 2.0f) d += lap;
  return d;
}

void WatchRollingStart(void *user) {
  RollingWatch &w = *static_cast<RollingWatch *>(user);
  w.frame = w.nextClock;
  w.nextClock = frameClocks.gameClock;
  if (game.sessionKind != SESSION_RACE || game.phase != PHASE_RUN || w.frame < 0.0) return;
  const double now = w.frame;
  if (!w.startLooked) {
    w.startLooked = true;
    w.startLineA = GridPlaces(steward.cautionQueue.lineA);
    w.startLineB = GridPlaces(steward.cautionQueue.lineB);
  }
  int crossedLaps[FIELD_SLOT_COUNT];
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) {
    crossedLaps[i] = w.queueLaps[i];
    w.queueLaps[i] = slots[i].scoring.queueLaps;
  }
  const int phase = game.sessionPhase;
  Slot &sc = slots[SAFETY_CAR_SLOT];
  if (phase != w.lastPhase) {
    char what[32];
    std::snprintf(what, sizeof what, "phase %d", phase);
    Note(w, what);
    w.lastPhase = phase;
  }
  if (safetyCar.deployed != w.lastDeployed) {
    Note(w, safetyCar.deployed ? "safety car out" : "safety car in");
    w.lastDeployed = safetyCar.deployed;
  }
  if (safetyCar.onPitLane != w.lastOnPitLane) {
    Note(w, safetyCar.onPitLane ? "safety car on the pit lane" : "safety car on the track");
    w.lastOnPitLane = safetyCar.onPitLane;
  }

  if (now < 5.0) {
    if (phase != SPHASE_WAITING) w.otherPhaseBefore = true;
    return;
  }
  if (phase == SPHASE_WAITING) w.waitingSeenAfter = now;
  if (phase == SPHASE_FORMATION) {
    if (w.formationFrom < 0.0) w.formationFrom = now;
    if (safetyCar.deployed) {
      w.deployedInFormation = true;
      if (safetyCar.onPitLane == 0) {
        const float lap = aiDatabase.lapLength;
        const float mine = sc.vehicle.GetLapDistance();
        bool ahead = dynMan.usedCount > 0;
        for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i)
          if (dynMan.order[i] && AheadOf(mine, dynMan.order[i]->vehicle.GetLapDistance(), lap) <= 0.0f) ahead = false;
        if (ahead) w.leadingInFormation = true;
      }
    }
    if (w.deployedInFormation && !safetyCar.deployed && safetyCar.onPitLane) w.pulledIn = true;
    if (w.releaseAt < 0.0 && steward.phaseEnd != FLT_MAX) {
      w.releaseAt = steward.phaseEnd - 1.0;
      w.deployedAtRelease = safetyCar.deployed;
      w.queueChangeAtRelease = steward.cautionQueue.lastChange;
      Note(w, "release set");
    }
  }
  if (phase == SPHASE_GREEN && w.greenFrom < 0.0) {
    w.greenFrom = now;
    w.greenStart = steward.phaseStart;
    Vector3 spot, angles;
    w.parkedAtGreen = !safetyCar.deployed && sc.stopped && !sc.driving;
    if (steward.GetGarageSpot(sc, spot, angles)) {
      Vector3 apart;
      Vector3::Subtract(sc.vehicle.position, spot, apart);
      w.parkedOffset = apart.Length();
    }
    for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
      const Slot *car = dynMan.order[i];
      if (!car) continue;
      ++w.usedAtGreen;
      const int state = car->scoring.startState;
      const bool crossed = car->scoring.queueLaps != crossedLaps[car->slotIndex];
      if (state == CAUTION_STATE_RELEASED || (state == CAUTION_STATE_RACING && crossed)) ++w.releasedAtGreen;
    }
  }
  if (phase == SPHASE_OVER && w.overFrom < 0.0) w.overFrom = now;
}

class RollingStartTest : public HeadlessSessionTest {
protected:
  std::vector<DataFileSum> sums;
  DataFileTable table{};

  // Replaces `from` by `to` once in a content file of the scratch copy.
  void Edit(const std::string &file, const std::string &from, const std::string &to) {
    const std::string path = (dir / file).string();
    std::string text = ReadFileText(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << file << " has no \"" << from << "\"";
    text.replace(at, from.size(), to);
    ASSERT_TRUE(WriteFileText(path, text));
  }

  // The shipped table with the checksums of the scratch copy's edited files, so the start-up
  // check accepts them.
  void Recheck(std::initializer_list<const char *> edited) {
    sums.assign(shippedDataFiles.sums, shippedDataFiles.sums + shippedDataFiles.count);
    for (DataFileSum &s : sums) {
      for (const char *name : edited) {
        if (!s.path || CompareNoCase(s.path, name)) continue;
        std::string path = s.path;
        for (char &c : path)
          if (c == '\\') c = '/';
        uint32_t sum = 0;
        ASSERT_TRUE(FileChecksum((dir / path).c_str(), DATA_CHECK_MODULUS_SEED, DATA_CHECK_WEIGHT_SEED, &sum)) << path;
        s.checksum = sum;
      }
    }
    table.sums = sums.data();
    table.count = int(sums.size());
  }
};

TEST_F(RollingStartTest, FormationBehindTheSafetyCarThenGreenAndTheFlag) {
  // The track's race starts rolling and runs two laps.
  Edit("GameData/SIM_OFFICIAL.gdb", "  GPNuerburgring\n",
       "  GPNuerburgring\n  {\n    StartMode = FormationRollingStart\n    RaceLaps = 2\n  }\n");
  Recheck({"GameData\\SIM_OFFICIAL.gdb"});

  RollingWatch watch;
  HeadlessRun run;
  run.dataFiles = &table;
  run.carCount = 4;
  run.everyFrame = WatchRollingStart;
  run.user = &watch;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2"), 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  const std::string &seen = watch.timeline;

  // The cars wait on the grid in the caution queue's two lines, one per column of the grid.
  const std::vector<int> odd{1, 3}, even{2, 4};
  EXPECT_TRUE((watch.startLineA == odd && watch.startLineB == even) ||
              (watch.startLineA == even && watch.startLineB == odd))
      << "line A " << ::testing::PrintToString(watch.startLineA) << ", line B "
      << ::testing::PrintToString(watch.startLineB);

  // Five seconds on the grid, then the formation lap.
  EXPECT_FALSE(watch.otherPhaseBefore) << seen;
  EXPECT_LT(watch.waitingSeenAfter, 0.0) << seen;
  EXPECT_DOUBLE_EQ(watch.formationFrom, 5.0) << seen;

  // The safety car leads the field round and pulls in before the release.
  EXPECT_TRUE(watch.deployedInFormation) << seen;
  EXPECT_TRUE(watch.leadingInFormation) << seen;
  EXPECT_TRUE(watch.pulledIn) << seen;
  ASSERT_GT(watch.releaseAt, watch.formationFrom) << seen;
  EXPECT_FALSE(watch.deployedAtRelease) << seen;
  EXPECT_LE(watch.queueChangeAtRelease + 5.0, watch.releaseAt) << "the queue had settled for 5 s; " << seen;

  // The green follows the release by a second, with the safety car parked at its spot and
  // every car released from its place.
  ASSERT_GT(watch.greenFrom, 0.0) << seen;
  EXPECT_DOUBLE_EQ(watch.greenStart, watch.releaseAt + 1.0) << seen;
  EXPECT_GT(watch.greenFrom, watch.releaseAt + 1.0) << seen;
  EXPECT_LE(watch.greenFrom, watch.releaseAt + 1.5) << seen;
  EXPECT_TRUE(watch.parkedAtGreen) << seen;
  EXPECT_GE(watch.parkedOffset, 0.0) << seen;
  EXPECT_LT(watch.parkedOffset, 1.0) << seen;
  EXPECT_EQ(watch.usedAtGreen, 4) << seen;
  EXPECT_EQ(watch.releasedAtGreen, 4) << seen;

  // And the race runs to its end: every car finishes its two laps and is written.
  EXPECT_GT(watch.overFrom, watch.greenFrom) << seen;
  EXPECT_NE(trace.find("Headless session over: all cars finished"), std::string::npos) << seen << "\n" << trace;
  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << reader.errorText;
  ASSERT_EQ(reader.slots.size(), 4u);
  for (const ResultsSlot &s : reader.slots) {
    EXPECT_EQ(s.laps, "2") << s.slot;
    EXPECT_GE(s.raceSeconds, 0.0) << s.slot << " " << s.raceTime;
  }
}

}  // namespace
