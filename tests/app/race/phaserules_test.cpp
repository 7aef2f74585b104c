// The session phases calling into the race rules, and the safety car as the rules see it: the
// formation conduct and the lined-up check of the formation lap, the rolling release, the
// caution bookkeeping at the finish line, the pass check at the finish, staying behind the
// safety car, the queue lap of a car leaving the pits, the flag events and the release test.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "gui/messagelist.h"
#include "gui/options.h"
#include "multiplayer/replay.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "shell/game.h"
#include "tests/app/race/track_fixture.h"

using namespace ktrn;

namespace {

class PhaseRulesTest : public TrackTest {
protected:
  PathSpot grid[2];

  void SetUp() override {
    TrackTest::SetUp();
    // A 1 km lap of 200 nodes along +x.
    Build(200, 5.0f, 0.0f, 0.0f, true);
    aiDatabase.lapLength = 1000.0f;
    aiDatabase.estimatedLapTime = 50.0f;
    grid[0].position = Vector3{800.0f, 0, 0};
    grid[1].position = Vector3{792.0f, 0, 3.0f};
    grid[0].orientation = grid[1].orientation = Vector3{0, 0, 0};
    aiDatabase.gridSpots = grid;
    aiDatabase.gridSpotCount = 2;
    game.phase = PHASE_RUN;
    game.sessionKind = SESSION_RACE;
    game.sessionPhase = SPHASE_GREEN;
    playerFile.settingsType.value = GAMETYPE_QUICKRACE;
    playerFile.flagRules[GAMETYPE_CURRENT].ResetToDefault();
    steward.formationSpeed = 20.0f;
    steward.lapsLimit = 10;
    steward.releaseDistance = 50.0f;
    safetyCar = SafetyCar();
    messageList.Clear();
  }
  void TearDown() override {
    safetyCar = SafetyCar();
    aiDatabase.gridSpots = nullptr;
    aiDatabase.gridSpotCount = 0;
    playerFile.flagRules[GAMETYPE_CURRENT].ResetToDefault();
    messageList.Clear();
    TrackTest::TearDown();
  }

  // The local player's car in slot 0 and computer cars in the slots given.
  static void Field(std::initializer_list<int> aiSlots) {
    slots[0].SetControl(CONTROL_PLAYER);
    for (int s : aiSlots) slots[s].SetControl(CONTROL_AI);
    dynMan.usedCount = 1 + int(aiSlots.size());
    dynMan.hasLocalPlayer = 1;
    dynMan.playerSlot = &slots[0];
    dynMan.SortSlots();
    for (int i = 0; i < SLOT_COUNT; ++i) {
      slots[i].vehicle.orientation.SetIdentity();
      slots[i].scoring.ResetStartState();
    }
  }
  // A car at lap distance d (metres along x), moving along the lap at v.
  void At(int slot, float d, float v) {
    Place(slots[slot].vehicle, Vector3{d, 0, 0}, &wps[size_t(int(d / 5.0f + 0.5f) % 200)]);
    slots[slot].vehicle.velocity = Vector3{v, 0, 0};
  }
  // The safety car out on the track at lap distance d.
  void SafetyCarOut(float d) {
    dynMan.safetyCarCount = 1;
    dynMan.safetyCarSlot = &slots[SAFETY_CAR_SLOT];
    slots[SAFETY_CAR_SLOT].SetControl(CONTROL_AI);
    slots[SAFETY_CAR_SLOT].flags |= SLOT_ACTIVE;
    At(SAFETY_CAR_SLOT, d, 20.0f);
    safetyCar.deployed = true;
    safetyCar.deployTime = -100.0f;
  }
  // One frame of the phase machine at session time t.
  static void Frame(double t, double dt) {
    frameClocks.gameClock = t;
    frameClocks.gameFrameTime = dt;
    steward.UpdateSessionPhase();
  }
  static int Records(int type) {
    int n = 0;
    for (int k = outgoingRecords.begin; k < outgoingRecords.end; ++k)
      if (outgoingRecords.records[k].GetClass() == RECORD_EVENT && outgoingRecords.records[k].GetType() == type) ++n;
    return n;
  }
};

}  // namespace

// Every frame of a rolling start's formation lap judges the player's conduct: leading the field
// at twice the formation pace draws the stop/go once 1.5 s of frames have passed. At the
// release every car is marked released, and the player is still judged until its first
// crossing of the line, after which the formation warnings stop.
TEST_F(PhaseRulesTest, RollingStartJudgesTheFormationUntilTheFirstCrossing) {
  Field({1, 2});
  game.startMode = START_FORMATION_ROLLING;
  game.sessionPhase = SPHASE_FORMATION;
  steward.phaseStart = 0.0f;
  steward.phaseEnd = FLT_MAX;
  steward.raceLength = 600.0f;
  At(0, 300.0f, 40.0f);
  At(1, 280.0f, 20.0f);
  At(2, 272.0f, 20.0f);
  int frame = 0;
  for (; frame < 14; ++frame) Frame(0.1 * frame, 0.1);
  EXPECT_EQ(Records(22), 0) << "1.4 s too fast";
  EXPECT_TRUE(messageList.Has("Warning: Accelerating Too Early"));
  for (; frame < 16; ++frame) Frame(0.1 * frame, 0.1);
  EXPECT_EQ(Records(22), 1) << "1.6 s too fast";
  EXPECT_TRUE(messageList.Has("Stop/Go Penalty: Accelerated Too Early"));

  // The release: green after the release time, every car released from its place.
  steward.phaseEnd = 10.0f;
  At(0, 300.0f, 0.0f);
  Frame(9.9, 0.1);
  EXPECT_EQ(game.sessionPhase, SPHASE_FORMATION);
  Frame(10.0, 0.1);
  EXPECT_EQ(game.sessionPhase, SPHASE_FORMATION) << "the green comes after the release time";
  Frame(10.1, 0.1);
  ASSERT_EQ(game.sessionPhase, SPHASE_GREEN);
  EXPECT_FLOAT_EQ(steward.phaseStart, 10.0f);
  EXPECT_FLOAT_EQ(steward.phaseEnd, 610.0f);
  EXPECT_TRUE(messageList.Has("Green Flag!"));
  for (int s : {0, 1, 2}) EXPECT_EQ(slots[s].scoring.startState, CAUTION_STATE_RELEASED) << s;

  // Standing still on the first racing lap is driving too slowly under the formation's rules...
  messageList.Clear();
  Frame(10.2, 0.1);
  EXPECT_TRUE(messageList.Has("Warning: Driving Too Slow Under Yellow"));
  // ...until the car first crosses the line.
  slots[0].scoring.CrossLine(-1.0f, 10.3f, LINE_FINISH, 0);
  EXPECT_EQ(slots[0].scoring.startState, CAUTION_STATE_RACING);
  messageList.Clear();
  Frame(10.4, 0.1);
  EXPECT_FALSE(messageList.Has("Warning: Driving Too Slow Under Yellow"));
}

// A standing start's formation lap tells the player who is off the grid spot, but only from
// 15 s after the formation began; the message goes once the car stands on its spot.
TEST_F(PhaseRulesTest, StandingStartTellsThePlayerOffTheSpotAfterFifteenSeconds) {
  Field({1});
  game.startMode = START_STANDING;
  game.sessionPhase = SPHASE_FORMATION;
  steward.phaseStart = 0.0f;
  steward.phaseEnd = FLT_MAX;
  slots[0].scoring.gridPosition = 1;
  At(0, 801.8f, 0.0f);
  Frame(10.0, 0.1);
  EXPECT_FALSE(messageList.Has("Not Lined Up Properly"));
  Frame(15.1, 0.1);
  EXPECT_TRUE(messageList.Has("Not Lined Up Properly")) << "1.8 m from the spot";
  At(0, 801.6f, 0.0f);
  Frame(15.2, 0.1);
  EXPECT_FALSE(messageList.Has("Not Lined Up Properly")) << "1.6 m from the spot is lined up";
  // A rolling start has no lined-up check.
  game.startMode = START_FORMATION_ROLLING;
  At(0, 801.8f, 0.0f);
  Frame(15.3, 0.1);
  EXPECT_FALSE(messageList.Has("Not Lined Up Properly"));
}

// The finish line under the steward's flag: a caution puts the car in the caution state and
// the queue (a car in the pit lane only in the state), a fresh full-course yellow only the
// first car round, and a green takes a car out of the caution state.
TEST_F(PhaseRulesTest, TheFinishLineSortsTheCarIntoTheCautionByTheFlag) {
  struct Case {
    const char *name;
    int flag, phase, stateBefore, otherLaps;
    bool onPitLane;
    int stateAfter, queueLaps;
    bool queued;
  } cases[] = {
      {"caution", FLAG_FCY_SAFETY, SPHASE_FULLCOURSEYELLOW, 5, 2, false, CAUTION_STATE_QUEUED, 0, true},
      {"caution, in the pit lane", FLAG_FCY_SAFETY, SPHASE_FULLCOURSEYELLOW, 5, 2, true, CAUTION_STATE_QUEUED, 0, false},
      {"already queued", FLAG_FCY_SAFETY, SPHASE_FULLCOURSEYELLOW, 10, 2, false, CAUTION_STATE_QUEUED, 4, false},
      {"fresh yellow, first round", FLAG_FCY, SPHASE_FULLCOURSEYELLOW, 5, 2, false, CAUTION_STATE_QUEUED, 0, true},
      {"fresh yellow, a car a lap on", FLAG_FCY, SPHASE_FULLCOURSEYELLOW, 5, 3, false, 5, 4, false},
      {"green after a caution", FLAG_GREEN, SPHASE_GREEN, 10, 2, false, CAUTION_STATE_RACING, 4, false},
      {"released at a rolling start", FLAG_GREEN, SPHASE_GREEN, 9, 2, false, CAUTION_STATE_RACING, 4, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    SetUp();
    Field({1});
    steward.flagCode = c.flag;
    game.sessionPhase = c.phase;
    VehicleScoring &s = slots[0].scoring;
    s.laps = 2;
    s.queueLaps = 3;
    s.startState = c.stateBefore;
    slots[1].scoring.laps = c.otherLaps;
    slots[0].vehicle.pitAction.onPitLane = c.onPitLane ? 1 : 0;
    s.CrossLine(-1.0f, 20.0f, LINE_FINISH, 2);
    EXPECT_EQ(s.startState, c.stateAfter);
    EXPECT_EQ(s.queueLaps, c.queueLaps);
    EXPECT_EQ(steward.cautionQueue.Contains(&slots[0]), c.queued);
    slots[0].vehicle.pitAction.onPitLane = 0;
  }
}

// A player finishing behind the safety car's queue is checked for passing on the last lap: a
// car ahead of the one it should follow gets the stop/go, one in its place does not, and the
// check runs only for a car in the caution state.
TEST_F(PhaseRulesTest, FinishingUnderCautionChecksForPassing) {
  struct Case {
    const char *name;
    float own;
    int state, flag, phase;
    bool penalised;
  } cases[] = {
      {"ahead of the car to follow", 500.0f, CAUTION_STATE_QUEUED, 3, SPHASE_FULLCOURSEYELLOW, true},
      {"in its place", 380.0f, CAUTION_STATE_QUEUED, 3, SPHASE_FULLCOURSEYELLOW, false},
      {"racing under green", 500.0f, CAUTION_STATE_RACING, FLAG_GREEN, SPHASE_GREEN, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    SetUp();
    Field({1});
    game.sessionPhase = c.phase;
    steward.flagCode = c.flag;
    steward.lapsLimit = 3;
    steward.cautionQueue.Add(&slots[1], 0.0f);
    steward.cautionQueue.Add(&slots[0], 0.0f);
    // The car to follow crossed the line just before: both on the same queue lap after it.
    slots[1].scoring.queueLaps = 1;
    VehicleScoring &s = slots[0].scoring;
    s.queueLaps = 0;
    s.startState = c.state;
    s.laps = 2;
    s.lapState = 2;
    At(1, 400.0f, 20.0f);
    At(0, c.own, 20.0f);
    s.CrossLine(50.0f, 100.0f, LINE_FINISH, 2);
    EXPECT_EQ(s.finishStatus, FINISH_FINISHED);
    EXPECT_EQ(Records(22), c.penalised ? 1 : 0);
    EXPECT_EQ(messageList.Has("Stop/Go Penalty: Illegally Passed Before Finish"), c.penalised);
  }
}

// With nobody ahead in the queue the player follows the safety car while it is out: passing it
// is warned with "Stay Behind The Safety Car", and the caution-lap message names it. Without the
// safety car out the player leads and is told neither.
TEST_F(PhaseRulesTest, TheSafetyCarIsTheCarToFollowWhileItIsOut) {
  Field({});
  game.sessionPhase = SPHASE_FULLCOURSEYELLOW;
  steward.flagCode = FLAG_FCY_SAFETY;
  steward.cautionQueue.Add(&slots[0], 0.0f);
  VehicleScoring &s = slots[0].scoring;
  s.startState = CAUTION_STATE_QUEUED;
  SafetyCarOut(400.0f);

  At(0, 500.0f, 20.0f);
  s.CheckFlagConduct(0.025f);
  EXPECT_TRUE(messageList.Has("Warning: You Are Ahead Of The Car You Should Be Following"));
  EXPECT_TRUE(messageList.Has("Stay Behind The Safety Car"));
  messageList.Clear();
  At(0, 380.0f, 20.0f);
  s.CheckFlagConduct(0.025f);
  EXPECT_FALSE(messageList.Has("Warning: You Are Ahead Of The Car You Should Be Following"));
  EXPECT_FALSE(messageList.Has("Stay Behind The Safety Car"));
  s.lastStayBehindTarget = -99;
  s.ShowCautionLapMessage(CAUTION_NO_CAR);
  EXPECT_TRUE(messageList.Has("Caution Lap: Stay Behind The Safety Car"));

  // Three queue laps up on the safety car is lapping the field.
  s.queueLaps = 3;
  s.CheckFlagConduct(0.025f);
  EXPECT_EQ(Records(26), 1);
  EXPECT_TRUE(messageList.Has("Disqualified: Lapped Field Multiple Times"));

  // The safety car in: the player leads and follows nobody.
  Fresh();
  SetUp();
  Field({});
  game.sessionPhase = SPHASE_FULLCOURSEYELLOW;
  steward.flagCode = FLAG_FCY_SAFETY;
  steward.cautionQueue.Add(&slots[0], 0.0f);
  slots[0].scoring.startState = CAUTION_STATE_QUEUED;
  SafetyCarOut(400.0f);
  safetyCar.deployed = false;
  At(0, 500.0f, 20.0f);
  messageList.Clear();
  slots[0].scoring.CheckFlagConduct(0.025f);
  EXPECT_FALSE(messageList.Has("Stay Behind The Safety Car"));
  EXPECT_FALSE(messageList.Has("Warning: You Are Ahead Of The Car You Should Be Following"));
  slots[0].scoring.lastStayBehindTarget = -99;
  slots[0].scoring.ShowCautionLapMessage(CAUTION_NO_CAR);
  EXPECT_EQ(messageList.LiveCount(), 0);
}

// A car leaving the pits under a caution after a served stop, ahead of the safety car on the
// lap, starts its queue laps at -1; otherwise at 0.
TEST_F(PhaseRulesTest, LeavingThePitsAheadOfTheSafetyCarStartsAQueueLapShort) {
  struct Case {
    const char *name;
    float safetyCarAt;
    bool serviced;
    int queueLaps;
  } cases[] = {
      {"served, safety car behind", 200.0f, true, -1},
      {"not served, safety car behind", 200.0f, false, 0},
      {"served, safety car ahead", 400.0f, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    SetUp();
    Field({1});
    game.sessionPhase = SPHASE_FULLCOURSEYELLOW;
    steward.flagCode = FLAG_FCY_SAFETY;
    SafetyCarOut(c.safetyCarAt);
    At(0, 300.0f, 20.0f);
    PitAction &pit = slots[0].vehicle.pitAction;
    pit.onPitLane = 1;
    pit.serviced = c.serviced ? 1 : 0;
    slots[0].scoring.queueLaps = 5;
    pit.ExitPitLane();
    EXPECT_EQ(slots[0].scoring.queueLaps, c.queueLaps);
    EXPECT_TRUE(steward.cautionQueue.Contains(&slots[0]));
  }
}

// The flag events reach the cars and the safety car: a fresh full-course yellow starts the
// queue and the safety car's count over, code 2 notes where the safety car is, green takes
// every car out of the caution state, and the green after a caution checks the player for
// passing.
TEST_F(PhaseRulesTest, FlagEventsResetTheQueueTheSafetyCarAndTheCars) {
  Field({1, 2});
  SafetyCarOut(420.0f);
  steward.cautionQueue.Add(&slots[1], 0.0f);
  steward.cautionQueue.Add(&slots[0], 0.0f);
  for (int s : {0, 1, 2}) slots[s].scoring.queueLaps = 2;
  slots[SAFETY_CAR_SLOT].scoring.queueLaps = 2;
  safetyCar.lapsLed = 3;
  safetyCar.awaitingLeader = true;
  safetyCar.lastLine = 2;
  steward.ApplyFlag(FLAG_FCY);
  EXPECT_EQ(game.sessionPhase, SPHASE_FULLCOURSEYELLOW);
  for (int s : {0, 1, 2, int(SAFETY_CAR_SLOT)}) EXPECT_EQ(slots[s].scoring.queueLaps, 0) << s;
  EXPECT_EQ(safetyCar.lapsLed, 0);
  EXPECT_FALSE(safetyCar.awaitingLeader);
  EXPECT_EQ(safetyCar.lastLine, 1) << "the next finish crossing completes no lap";
  EXPECT_FALSE(steward.cautionQueue.Contains(&slots[0]));
  EXPECT_FALSE(steward.cautionQueue.Contains(&slots[1]));

  probes.fixedLapDistance = true;
  probes.lapDistance = 420.0f;
  safetyCar.deployDistance = 0.0f;
  steward.ApplyFlag(FLAG_FCY_SAFETY);
  EXPECT_FLOAT_EQ(safetyCar.deployDistance, 420.0f);
  probes.fixedLapDistance = false;

  // The green after the caution: the player ahead of the car to follow is penalised once.
  steward.cautionQueue.Add(&slots[1], 0.0f);
  steward.cautionQueue.Add(&slots[0], 0.0f);
  for (int s : {0, 1}) slots[s].scoring.SetCautionState(true);
  At(1, 400.0f, 20.0f);
  At(0, 500.0f, 20.0f);
  steward.ApplyFlag(FLAG_GREEN_AGAIN);
  EXPECT_EQ(game.sessionPhase, SPHASE_GREEN);
  EXPECT_EQ(Records(22), 1);
  EXPECT_TRUE(messageList.Has("Stop/Go Penalty: Illegally Passed Before Green"));

  // A green takes the cars out of the caution state (what entering the green phase itself does
  // to the cars is left out here).
  game.sessionPhase = SPHASE_FULLCOURSEYELLOW;
  for (int s : {0, 1}) slots[s].scoring.SetCautionState(true);
  game.phase = PHASE_ENTER;
  steward.ApplyFlag(FLAG_GREEN);
  game.phase = PHASE_RUN;
  for (int s : {0, 1}) EXPECT_EQ(slots[s].scoring.startState, CAUTION_STATE_RACING) << s;
}

// The release of a rolling start waits for the safety car to be in, for the leader of the
// queue to be round past the grid's front by the release distance (or within that distance of
// the line), and for 5 s without a change of the queue.
TEST_F(PhaseRulesTest, TheRollingReleaseWaitsForTheSafetyCarTheLeaderAndTheQueue) {
  struct Case {
    const char *name;
    float leader;        // the queue leader's lap distance; the grid's front is at 800 m
    bool safetyCarOut;
    double sinceChange;  // seconds since the queue last changed
    bool release;
  } cases[] = {
      {"past the grid by 70 m", 870.0f, false, 6.0, true},
      {"safety car still out", 870.0f, true, 6.0, false},
      {"the queue changed 4 s ago", 870.0f, false, 4.0, false},
      {"past the grid by 20 m", 820.0f, false, 6.0, false},
      {"not yet three quarters round", 700.0f, false, 6.0, false},
      {"within the release distance of the line", 960.0f, false, 6.0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    SetUp();
    Field({1, 2});
    game.sessionPhase = SPHASE_FORMATION;
    // Slot 2 heads the main line; slot 0, placed far back, would never be released.
    steward.cautionQueue.Add(&slots[2], 0.0f);
    steward.cautionQueue.Add(&slots[0], 0.0f);
    At(2, c.leader, 20.0f);
    At(0, 100.0f, 20.0f);
    if (c.safetyCarOut) SafetyCarOut(900.0f);
    steward.cautionQueue.lastChange = 100.0f;
    frameClocks.gameClock = 100.0 + c.sinceChange;
    EXPECT_EQ(steward.CanWaveGreen(), c.release);
  }
}

// A leader that has come round once more before the release is allowed: the safety car is
// marked to run another lap (record 36) and the player is told, on a retry after the queue
// had held the release.
TEST_F(PhaseRulesTest, ALeaderRoundAgainTooEarlySendsTheSafetyCarAnotherLap) {
  Field({1});
  game.sessionPhase = SPHASE_FORMATION;
  steward.cautionQueue.Add(&slots[1], 0.0f);
  slots[1].scoring.queueLaps = 1;
  At(1, 870.0f, 20.0f);
  steward.cautionQueue.lastChange = 100.0f;
  frameClocks.gameClock = 102.0;
  EXPECT_FALSE(steward.CanWaveGreen()) << "the queue has not settled: the next call retries";
  At(1, 300.0f, 20.0f);
  EXPECT_FALSE(steward.CanWaveGreen());
  EXPECT_EQ(Records(SAFETY_CAR_CAUTION_RECORD), 1);
  EXPECT_TRUE(messageList.Has("Cannot Wave Green Yet"));
  EXPECT_FALSE(steward.CanWaveGreen()) << "no retry pending: nothing more";
  EXPECT_EQ(Records(SAFETY_CAR_CAUTION_RECORD), 1);
}

// A standing start's grid is formed once every car stands on its spot, and not before the
// formation lap has run 30 s.
TEST_F(PhaseRulesTest, TheGridIsFormedWhenEveryCarStandsOnItsSpot) {
  Field({1});
  game.startMode = START_STANDING;
  game.sessionPhase = SPHASE_FORMATION;
  steward.phaseStart = 10.0f;
  slots[0].scoring.gridPosition = 1;
  slots[1].scoring.gridPosition = 2;
  At(0, 800.0f, 0.0f);
  At(1, 792.0f, 0.0f);
  slots[1].vehicle.position.z = 3.0f;
  frameClocks.gameClock = 39.0;
  EXPECT_FALSE(steward.AllCarsOnGrid()) << "29 s into the formation lap";
  frameClocks.gameClock = 40.5;
  EXPECT_TRUE(steward.AllCarsOnGrid());
  At(1, 790.2f, 0.0f);
  slots[1].vehicle.position.z = 3.0f;
  EXPECT_FALSE(steward.AllCarsOnGrid()) << "one car 1.8 m off its spot";
  At(1, 792.0f, 1.2f);
  slots[1].vehicle.position.z = 3.0f;
  EXPECT_FALSE(steward.AllCarsOnGrid()) << "one car still rolling";
}

// A green after a caution, as a running game takes it: every car leaves the caution state for
// racing, and its driver takes up the start discipline again as at the start's green. Outside
// a race the green leaves the drivers alone.
TEST_F(PhaseRulesTest, AGreenAfterACautionGivesTheRacingState) {
  struct Case {
    const char *name;
    int kind;
    int bendState;
  } cases[] = {
      {"race", SESSION_RACE, 2},
      {"practice", SESSION_PRACTICE1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    SetUp();
    Field({1, 2});
    game.sessionKind = c.kind;
    game.startMode = START_STANDING;
    game.sessionPhase = SPHASE_FULLCOURSEYELLOW;
    steward.flagCode = FLAG_FCY_SAFETY;
    for (int s : {0, 1, 2}) {
      steward.cautionQueue.Add(&slots[s], 0.0f);
      slots[s].scoring.SetCautionState(true);
      slots[s].bendState = 0;
      At(s, 400.0f - 10.0f * float(s), 20.0f);
    }
    steward.ApplyFlag(FLAG_GREEN);
    EXPECT_EQ(game.sessionPhase, SPHASE_GREEN);
    for (int s : {0, 1, 2}) {
      EXPECT_EQ(slots[s].scoring.startState, CAUTION_STATE_RACING) << s;
      EXPECT_EQ(slots[s].bendState, c.bendState) << s;
    }
  }
}

// The formation lap of a rolling start: the cars' first crossing of the line behind the safety
// car is struck off their race distance when pole lies further along the lap than the garage
// spot the safety car sets off from. The grid spot its grid place would give plays no part.
TEST_F(PhaseRulesTest, TheRollingStartStrikesTheFirstCrossingByTheSafetyCarsGarage) {
  struct Case {
    const char *name;
    float garage;      // lap distance of the safety car's garage spot; pole is at 800 m
    int safetyGrid;    // the safety car's grid place (1 is pole's spot, 2 the spot at 792 m)
    bool hasGarage;
    int raceDistanceLaps;
  } cases[] = {
      {"garage well behind pole", 150.0f, 1, true, -1},
      {"garage just behind pole", 795.0f, 1, true, -1},
      {"garage just past pole", 805.0f, 2, true, 0},
      {"garage past pole, its grid place behind", 900.0f, 2, true, 0},
      {"no garage spot", 150.0f, 2, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    SetUp();
    Field({1, 2});
    PathSpot garage[1] = {};
    garage[0].position = Vector3{c.garage, 0, 0};
    aiDatabase.garageSpots = c.hasGarage ? garage : nullptr;
    aiDatabase.pitspots = 1;
    aiDatabase.garagespots = 1;
    dynMan.safetyCarCount = 1;
    dynMan.safetyCarSlot = &slots[SAFETY_CAR_SLOT];
    Slot &safety = slots[SAFETY_CAR_SLOT];
    safety.SetControl(CONTROL_AI);
    safety.pitIndex = 0;
    safety.garage = 0;
    safety.scoring.gridPosition = c.safetyGrid;
    for (int s : {0, 1, 2}) {
      slots[s].scoring.gridPosition = s + 1;
      slots[s].scoring.raceDistanceLaps = 0;
    }
    game.startMode = START_FORMATION_ROLLING;
    game.sessionPhase = SPHASE_WAITING;
    game.SetSessionPhase(SPHASE_FORMATION);
    for (int s : {0, 1, 2}) EXPECT_EQ(slots[s].scoring.raceDistanceLaps, c.raceDistanceLaps) << s;
    aiDatabase.garageSpots = nullptr;
  }
}

namespace {

// The front end's pending end request is handed over on the authority while the cars drive,
// never at the monitor pages before the green, on a client or while a replay is viewed.
TEST_F(PhaseRulesTest, TheEndRequestIsHandedOverOnTheAuthorityWhileTheCarsDrive) {
  const struct {
    int authority, phase;
    bool inMenus, replay, handed;
  } cases[] = {
      {3, SPHASE_GREEN, false, false, true},      {3, SPHASE_OVER, false, false, true},
      {3, SPHASE_FORMATION, false, false, true},  {3, SPHASE_FORMATION, true, false, false},
      {3, SPHASE_LIGHTS, false, false, false},    {3, SPHASE_GRIDDING, false, false, false},
      {2, SPHASE_GREEN, false, false, false},     {3, SPHASE_GREEN, false, true, false},
  };
  const int authority = game.authority;
  for (const auto &c : cases) {
    game.authority = c.authority;
    game.sessionPhase = c.phase;
    options.inMenus = c.inMenus;
    game.replayMode = c.replay ? REPLAY_VIEWING : REPLAY_OFF;
    options.endPending = false;
    options.endRequest = END_REQUEST_PENDING;
    steward.CheckEndRequest();
    EXPECT_EQ(options.endPending, c.handed) << c.phase << " " << c.authority;
    EXPECT_EQ(options.endRequest, c.handed ? END_REQUEST_HANDLED : END_REQUEST_PENDING) << c.phase;
    // Handled once: a second look changes nothing.
    options.endPending = false;
    steward.CheckEndRequest();
    EXPECT_FALSE(options.endPending && c.handed);
  }
  // Nothing pending, nothing happens.
  game.authority = 3;
  game.sessionPhase = SPHASE_GREEN;
  options.inMenus = false;
  game.replayMode = REPLAY_OFF;
  options.endRequest = END_REQUEST_NONE;
  steward.CheckEndRequest();
  EXPECT_FALSE(options.endPending);
  game.authority = authority;
  options.endRequest = END_REQUEST_NONE;
}

}  // namespace
