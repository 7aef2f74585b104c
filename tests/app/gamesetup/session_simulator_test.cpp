// The fast-forward of a session on a small field of computer cars set up by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/sessionsimulator.h"
#include "gamesetup/trackdatabase.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/random.h"
#include "tests/scratch_test.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

class SessionSimulatorTest : public ScratchFolderTest {
protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    gameDatabase.Clear();
    trackDatabase.count = 0;
    playerFile.trackDescription.Set("");
    playerFile.aiDriverStrength.value = 100;
    playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = 0;
    playerFile.enduranceEvent.value = 0;
    game.phase = PHASE_INIT;  // no session-change effects on the hand-made field
    game.sessionKind = SESSION_RACE;
    game.sessionPhase = SPHASE_GREEN;
    frameClocks.gameClock = 100.0;
    steward.lapsLimit = 5;
    steward.phaseStart = 100.0f;
    steward.phaseEnd = 3.0e38f;
    steward.raceScale = 1.0f;
    aiDatabase.lapLength = 0.0f;
    // The draws come from a fixed seed, so every run of a test sees the same incidents.
    randomSource.seeded = true;
    randomSource.seed = 7;
    CSrand(7);
    randomSource.Init();
    Field(4);
  }
  void TearDown() override {
    gameDatabase.Clear();
    for (int i = 0; i < FIELD_SLOT_COUNT; ++i) slots[i].vehicle.control = CONTROL_NONE;
    dynMan.usedCount = 0;
    game.phase = PHASE_ENTER;
    randomSource.seeded = false;
    ScratchFolderTest::TearDown();
  }
  // n computer cars, gridded in slot order, nobody with a lap yet.
  static void Field(int n) {
    for (int i = 0; i < FIELD_SLOT_COUNT; ++i) {
      Slot &s = slots[i];
      s.vehicle.control = i < n ? CONTROL_AI : CONTROL_NONE;
      s.slotIndex = i;
      s.vehicleIndex = -1;
      s.vehicleFile[0] = 0;
      s.vehicle.addedMass = 0.0f;
      s.raceAbility = s.qualifyingAbility = 1.0f;
      s.crash = 0.0f;
      s.completedLapsPercent = 100.0f;
      s.plannedStops = 0;
      s.stopIndex = 0;
      VehicleScoring &sc = s.scoring;
      sc.laps = 0;
      sc.finishStatus = FINISH_RUNNING;
      sc.retireReason = 0;
      sc.position = i + 1;
      sc.bestLap = sc.bestLapTime2 = -1.0f;
      sc.lapState = 1;
      sc.lapStart = 0.0f;
      sc.finishTime = 0.0f;
      dynMan.order[i] = &s;
    }
    dynMan.usedCount = n;
    memset(steward.finishOrder, 0, sizeof steward.finishOrder);
  }
  // A generator state whose next two draws are the lowest (m = 0) or the highest of both ranges.
  static CRandState DrawState(bool lowest) {
    for (uint32_t seed = 1; seed < 2000000; ++seed) {
      CRandState s;
      s.next = seed;
      CRandState t = s;
      const int a = CRandNext(t) % 40, b = CRandNext(t) % 50;
      if (lowest ? (a == 0 && b == 0) : (a == 39 && b == 49)) return s;
    }
    ADD_FAILURE() << "no such state";
    return CRandState{};
  }
};

TEST_F(SessionSimulatorTest, LapTimesFollowSkillDrawsAndWeight) {
  SessionSimulator sim;
  sim.referenceLapTime = 100.0f;
  sim.sessionKind = SESSION_RACE;
  struct Case {
    float skill, mass;
    bool lowest;
    float want;
  } cases[] = {
      {1.0f, 0.0f, true, 100.0f - 0.25f},                      // the best a car can do
      {0.0f, 0.0f, false, 100.0f + 0.99f * 25.0f - 0.25f},      // the worst: e tops out at 0.99
      {1.0f, 50.0f, true, (100.0f - 0.25f) * 1.00575f},         // 50 kg: 0.575 % longer
  };
  for (const Case &c : cases) {
    slots[0].raceAbility = c.skill;
    slots[0].vehicle.addedMass = c.mass;
    CRandSetState(DrawState(c.lowest));
    EXPECT_NEAR(sim.LapTime(slots[0]), c.want, 1e-3) << c.skill << " " << c.mass;
  }
  // The same draws with and without the penalty: every lap is 0.575 % longer.
  slots[0].raceAbility = 0.6f;
  const CRandState any = DrawState(false);
  slots[0].vehicle.addedMass = 0.0f;
  CRandSetState(any);
  const float plain = sim.LapTime(slots[0]);
  slots[0].vehicle.addedMass = 50.0f;
  CRandSetState(any);
  EXPECT_NEAR(sim.LapTime(slots[0]) / plain, 1.00575f, 1e-6);
}

TEST_F(SessionSimulatorTest, ReferenceLapFromTwoCarsOrTheRaceKey) {
  const std::string gdb = (dir / "races.gdb").string();
  WriteFileText(gdb,
                "SeasonRaces\n{\n  Testring\n  {\n    Race Laptime = 90.5\n    Qualify Laptime = 88.0\n  }\n}\n");
  ASSERT_TRUE(gameDatabase.Load(gdb.c_str(), nullptr));
  playerFile.trackDescription.Set("Testring");
  struct Case {
    int kind;
    float best0, best1;
    int strength;
    float want;
  } cases[] = {
      // A single best lap (the other car none): the race's key, lengthened for a weaker field.
      {SESSION_RACE, 80.0f, -1.0f, 100, 90.5f},
      {SESSION_QUALIFY1, 80.0f, -1.0f, 100, 88.0f},
      {SESSION_RACE, 80.0f, -1.0f, 80, 90.5f * 1.06f},
      // A second car more than 15 % slower does not count.
      {SESSION_RACE, 80.0f, 93.0f, 100, 90.5f},
      // Two within 15 %: t1 - (1 - sk1)(t2 - t1)/max(sk1 - sk2, 0.01), at least 0.97 t1.
      {SESSION_RACE, 80.0f, 84.0f, 100, 80.0f},
  };
  for (const Case &c : cases) {
    SessionSimulator sim;
    sim.sessionKind = c.kind;
    playerFile.aiDriverStrength.value = c.strength;
    slots[0].scoring.bestLap = c.best0;
    slots[1].scoring.bestLap = c.best1;
    sim.ComputeReferenceLapTime();
    EXPECT_TRUE(sim.initialised);
    EXPECT_NEAR(sim.referenceLapTime, c.want, 1e-3) << c.kind << " " << c.best1 << " " << c.strength;
  }
  // A weaker driver on the fastest lap puts the reference below it, but no further than 3 %.
  SessionSimulator sim;
  sim.sessionKind = SESSION_RACE;
  playerFile.aiDriverStrength.value = 100;
  slots[0].scoring.bestLap = 80.0f;
  slots[0].raceAbility = 0.5f;
  slots[1].scoring.bestLap = 84.0f;
  slots[1].raceAbility = 0.3f;
  sim.ComputeReferenceLapTime();
  EXPECT_NEAR(sim.referenceLapTime, std::max(80.0f - 0.5f * 4.0f / 0.2f, 0.97f * 80.0f), 1e-3);
  // Without the key the default of 600 s stands.
  gameDatabase.Clear();
  SessionSimulator none;
  none.sessionKind = SESSION_RACE;
  slots[1].scoring.bestLap = -1.0f;
  none.ComputeReferenceLapTime();
  EXPECT_FLOAT_EQ(none.referenceLapTime, 600.0f);
}

TEST_F(SessionSimulatorTest, RepositioningInRaceAndQualifying) {
  SessionSimulator sim;
  // Race: more laps, or the same laps completed earlier, goes ahead.
  sim.sessionKind = SESSION_RACE;
  slots[0].scoring.laps = 3, slots[0].scoring.lapStart = 300.0f;
  slots[1].scoring.laps = 3, slots[1].scoring.lapStart = 305.0f;
  slots[2].scoring.laps = 2, slots[2].scoring.lapStart = 290.0f;
  slots[3].scoring.laps = 3, slots[3].scoring.lapStart = 302.0f;  // passes car 1 only
  sim.Reposition(slots[3]);
  EXPECT_EQ(slots[0].scoring.position, 1);
  EXPECT_EQ(slots[3].scoring.position, 2);
  EXPECT_EQ(slots[1].scoring.position, 3);
  EXPECT_EQ(slots[2].scoring.position, 4);
  // A car that beats nobody ahead keeps its place.
  sim.Reposition(slots[2]);
  EXPECT_EQ(slots[2].scoring.position, 4);

  // Qualifying: a faster best lap goes ahead of a slower one or of none.
  Field(4);
  sim.sessionKind = SESSION_QUALIFY1;
  slots[0].scoring.bestLap = 81.0f;
  slots[1].scoring.bestLap = -1.0f;
  slots[2].scoring.bestLap = 82.0f;
  slots[3].scoring.bestLap = 80.0f;
  sim.Reposition(slots[3]);
  EXPECT_EQ(slots[3].scoring.position, 1);
  EXPECT_EQ(slots[0].scoring.position, 2);
  EXPECT_EQ(slots[1].scoring.position, 3);
  sim.Reposition(slots[2]);  // ahead of the car without a time
  EXPECT_EQ(slots[2].scoring.position, 3);
  EXPECT_EQ(slots[1].scoring.position, 4);
}

TEST_F(SessionSimulatorTest, RaceRunsToTheLapTargetAndFinishesEverybody) {
  SessionSimulator sim;
  sim.referenceLapTime = 90.0f;
  incomingRecords.Alloc();
  outgoingRecords.Alloc();
  bool flag = true;
  int steps = 0;
  bool leaderDone = false;
  while (sim.Step(&flag, 3.0e38f)) {
    EXPECT_FALSE(flag);
    ++steps;
    ASSERT_LT(steps, 1000);
    for (int i = 0; i < 4; ++i) {
      // Once a car reached the target, the step ended the session.
      EXPECT_LT(slots[i].scoring.laps, steward.lapsLimit);
    }
  }
  // The step in which the first car reached the target finished every car.
  for (int i = 0; i < 4; ++i) {
    const VehicleScoring &s = slots[i].scoring;
    EXPECT_EQ(s.finishStatus, FINISH_FINISHED) << i;
    leaderDone = leaderDone || s.laps == steward.lapsLimit;
    EXPECT_GE(s.laps, steward.lapsLimit - 1) << i;
    EXPECT_GT(s.bestLap, 0.0f);
    EXPECT_GE(s.finishTime, s.bestLap * float(s.laps) * 0.99f);
  }
  EXPECT_TRUE(leaderDone);
  EXPECT_EQ(game.sessionPhase, SPHASE_OVER);
  // Positions are a permutation, finishing times in their order.
  float last = 0.0f;
  for (int p = 1; p <= 4; ++p) {
    int found = -1;
    for (int i = 0; i < 4; ++i)
      if (slots[i].scoring.position == p) found = i;
    ASSERT_GE(found, 0) << p;
    if (slots[found].scoring.laps == steward.lapsLimit) {
      EXPECT_GE(slots[found].scoring.finishTime, last);
      last = slots[found].scoring.finishTime;
    }
    EXPECT_EQ(steward.GetFinishPlace(&slots[found]), p);
  }
  // Finish emptied both record queues.
  EXPECT_EQ(incomingRecords.end, 0);
  EXPECT_EQ(outgoingRecords.end, 0);
  EXPECT_GT(frameClocks.gameClock, 100.0 + 4 * 80.0);
}

// A race fast-forwarded from a frame that came 0.37 s after its green runs from the green
// itself when told so: the same laps and finish times as a start at the green, whatever the
// frame. Afterwards the session clock stands where the last car took the flag, not at the
// race's time limit.
TEST_F(SessionSimulatorTest, ARaceStartsAtItsGreenAndEndsAtItsLastFlag) {
  struct Car {
    int laps, position;
    float finishTime, lapStart;
  };
  const auto run = [](double frame, double start, double &clockAfter) {
    CSrand(7);
    randomSource.Init();
    Field(4);
    game.sessionPhase = SPHASE_GREEN;
    frameClocks.gameClock = frame;
    SessionSimulator sim;
    sim.referenceLapTime = 90.0f;
    sim.startTime = start;
    bool flag;
    for (int i = 0; i < 1000 && sim.Step(&flag, 7200.0f); ++i) {
    }
    clockAfter = frameClocks.gameClock;
    std::vector<Car> cars;
    for (int i = 0; i < 4; ++i) {
      const VehicleScoring &sc = slots[i].scoring;
      cars.push_back({sc.laps, sc.position, sc.finishTime, sc.lapStart});
    }
    return cars;
  };
  double atGreen = 0.0, late = 0.0;
  const std::vector<Car> a = run(100.0, -1.0, atGreen), b = run(100.37, 100.0, late);
  float lastFlag = 0.0f;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a[i].laps, b[i].laps) << i;
    EXPECT_EQ(a[i].position, b[i].position) << i;
    EXPECT_EQ(a[i].finishTime, b[i].finishTime) << i;
    EXPECT_EQ(a[i].lapStart, b[i].lapStart) << i;
    EXPECT_EQ(slots[i].scoring.finishStatus, FINISH_FINISHED) << i;
    lastFlag = std::max(lastFlag, b[i].lapStart);
  }
  EXPECT_EQ(atGreen, late);
  EXPECT_DOUBLE_EQ(late, double(lastFlag)) << "the session ends with its last car's flag";
  EXPECT_GT(late, 100.0 + 4 * 80.0);
  EXPECT_LT(late, 100.0 + 7200.0);
  // A start asked for in the future is no start back in time: the simulation runs from now.
  double now = 0.0;
  const std::vector<Car> c = run(100.0, 150.0, now);
  EXPECT_EQ(c[0].finishTime, a[0].finishTime);
}

TEST_F(SessionSimulatorTest, AccidentsRetireButNoFailuresWithoutTheFailureSetting) {
  // A car certain to crash, and a car certain to fail were failures on: only accidents happen.
  slots[0].crash = 100.0f * float(steward.lapsLimit);
  slots[1].completedLapsPercent = 0.0f;
  SessionSimulator sim;
  sim.referenceLapTime = 90.0f;
  bool flag;
  for (int i = 0; i < 1000 && sim.Step(&flag, 3.0e38f); ++i) {
  }
  EXPECT_EQ(slots[0].scoring.finishStatus, FINISH_RETIRED);
  EXPECT_EQ(slots[0].scoring.retireReason, 6);
  // The car that would fail never does (an accident of the lowest draw aside).
  EXPECT_TRUE(slots[1].scoring.finishStatus == FINISH_FINISHED || slots[1].scoring.retireReason == 6);
  EXPECT_FALSE(sim.failuresEnabled);

  // With failures always on, a car that never completes a lap risks a failure of one in the
  // race's laps on each lap: over several seeded races it retires, always with a mechanical
  // reason (not 6: it cannot crash).
  int retired = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    randomSource.seed = seed;
    randomSource.Init();
    Field(4);
    game.sessionPhase = SPHASE_GREEN;
    playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = 2;
    slots[1].completedLapsPercent = 0.0f;
    slots[1].crash = 0.0f;
    SessionSimulator failing;
    failing.referenceLapTime = 90.0f;
    for (int i = 0; i < 1000 && failing.Step(&flag, 3.0e38f); ++i) {
    }
    if (slots[1].scoring.finishStatus != FINISH_RETIRED) continue;
    retired++;
    EXPECT_NE(slots[1].scoring.retireReason, 6) << "seed " << seed;
  }
  EXPECT_GE(retired, 1);
}

}  // namespace
