// The race rules on cars placed by the test along a straight 1 km lap: the grid check and the
// false start, track cuts, wrong-way driving, blue flags and the caution conduct.
#include <string>
#include <vector>

#include "gui/messagelist.h"
#include "race/waypoint.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

const int NODES = 20;
const float kSpacing = 50.0f;

class RulesTest : public SlotsTest {
protected:
  Waypoint w[NODES];
  // Value-initialised: a spot's orientation the test leaves unset must read as straight ahead,
  // not as whatever the fixture's memory held (the grid check failed now and then).
  PathSpot grid[2] = {};

  void SetUp() override {
    SlotsTest::SetUp();
    for (int k = 0; k < NODES; ++k) {
      w[k].pos = Vector3{0, 0, -kSpacing * k};
      w[k].toNext = Vector3{0, 0, -kSpacing};
      w[k].perp = Vector3{1, 0, 0};
      w[k].outerNegative = w[k].outerPositive = 6.0f;
      w[k].dwidth[0] = w[k].dwidth[1] = 7.0f;
      w[k].pathDistance = kSpacing * k;
      w[k].time = kSpacing * k / 50.0f;  // 50 m/s round the lap
      w[k].limitSpeed = 50.0f;
      w[k].branch = 0;
      w[k].sector = 0;
      w[k].next = &w[(k + 1) % NODES];
      w[k].prev = &w[(k + NODES - 1) % NODES];
    }
    aiDatabase.lapLength = kSpacing * float(NODES);
    aiDatabase.estimatedLapTime = kSpacing * float(NODES) / 50.0f;
    grid[0].position = Vector3{0, 0, -100.0f};
    grid[1].position = Vector3{3, 0, -108.0f};
    aiDatabase.gridSpots = grid;
    aiDatabase.gridSpotCount = 2;
    messageList.Clear();
    game.phase = PHASE_RUN;
    game.sessionKind = SESSION_RACE;
    game.sessionPhase = SPHASE_GREEN;
    playerFile.settingsType.value = GAMETYPE_QUICKRACE;
    playerFile.flagRules[GAMETYPE_CURRENT].ResetToDefault();
    playerFile.privateTestDay.ResetToDefault();
  }
  void TearDown() override {
    aiDatabase.lapLength = 0.0f;
    aiDatabase.gridSpots = nullptr;
    aiDatabase.gridSpotCount = 0;
    playerFile.flagRules[GAMETYPE_CURRENT].ResetToDefault();
    playerFile.privateTestDay.ResetToDefault();
    messageList.Clear();
    SlotsTest::TearDown();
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
  // A car at lap distance d, x metres across the track, moving at v along the track (negative
  // v: the wrong way).
  void Place(int slot, float d, float x, float v) {
    Vehicle &car = slots[slot].vehicle;
    int k = int(d / kSpacing + 0.5f) % NODES;
    car.nearestWaypoint = &w[k];
    car.position = Vector3{x, 0, -d};
    car.velocity = Vector3{0, 0, -v};
  }
  static void TurnAround(int slot) {
    Matrix3 &m = slots[slot].vehicle.orientation;
    m.SetIdentity();
    m.m[0][0] = m.m[2][2] = -1.0f;
  }
  static int Records(int type) {
    int n = 0;
    for (int k = outgoingRecords.begin; k < outgoingRecords.end; ++k)
      if (outgoingRecords.records[k].GetClass() == RECORD_EVENT && outgoingRecords.records[k].GetType() == type) ++n;
    return n;
  }
};

TEST_F(RulesTest, GridCheckAndFalseStart) {
  Field({1});
  game.sessionPhase = SPHASE_FORMATION;
  slots[0].scoring.gridPosition = 1;
  struct Case {
    const char *name;
    float behind, across, speed, yaw;
    bool lined;
  } cases[] = {
      {"1.6 m behind", 1.6f, 0, 0, 0, true},
      {"1.8 m behind", 1.8f, 0, 0, 0, false},
      {"1.3 m ahead", -1.3f, 0, 0, 0, false},
      {"1 m aside", 0, 1.0f, 0, 0, true},
      {"turned 40 degrees", 0, 0, 0, 0.7f, false},
      {"rolling at 1.2 m/s", 0, 0, 1.2f, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    messageList.Clear();
    Place(0, 100.0f - c.behind, c.across, c.speed);
    Vector3 angles{0, c.yaw, 0};
    EulerToMatrix(angles, slots[0].vehicle.orientation);
    EXPECT_EQ(slots[0].scoring.CheckStart(false, true), c.lined);
    // A moving car is not judged on its place, so it is told nothing.
    EXPECT_EQ(messageList.Has("Not Lined Up Properly"), !c.lined && c.speed == 0.0f);
  }
  slots[0].vehicle.orientation.SetIdentity();

  // At the green: 5 m off the spot is still a start; rolling is a false start for the player
  // under black-flag rules, never for the computer.
  playerFile.flagRules[GAMETYPE_CURRENT].value = 1;
  game.sessionPhase = SPHASE_LIGHTS;
  Place(0, 95.0f, 0, 0);
  EXPECT_TRUE(slots[0].scoring.CheckStart(true, false));
  EXPECT_EQ(Records(26), 0);
  slots[1].scoring.gridPosition = 2;
  Place(1, 108.0f, 3.0f, 1.2f);
  EXPECT_FALSE(slots[1].scoring.CheckStart(true, false));
  EXPECT_EQ(Records(26), 0);
  Place(0, 100.0f, 0, 1.2f);
  EXPECT_FALSE(slots[0].scoring.CheckStart(true, false));
  EXPECT_EQ(Records(26), 1);
  EXPECT_TRUE(messageList.Has("Disqualified: False Start"));
  playerFile.flagRules[GAMETYPE_CURRENT].value = 0;
  EXPECT_FALSE(slots[0].scoring.CheckStart(true, false));
  EXPECT_EQ(Records(26), 1);
}

TEST_F(RulesTest, TrackCutsWarnThenDisqualifyInARaceAndVoidLapsInTimeTrial) {
  Field({});
  VehicleScoring &s = slots[0].scoring;
  auto cut = [&](float from, float to, float seconds) {
    Place(0, from, 9.0f, 50.0f);
    s.Update(0.025f);
    Place(0, to, 0.0f, 50.0f);
    s.Update(seconds);
  };
  // Running wide and coming back where it left gains nothing: no penalty.
  cut(250.0f, 250.0f, 2.0f);
  EXPECT_EQ(s.cutCount, 0);
  EXPECT_FALSE(s.cut.active);
  // 150 m in half a second across the grass is a cut.
  s.lapState = 2;
  cut(250.0f, 400.0f, 0.5f);
  EXPECT_EQ(s.cutCount, 1);
  EXPECT_TRUE(messageList.Has("Warning: Cut Track"));
  EXPECT_EQ(s.lapState, 1);  // a race lap is not timed after it, without saying so
  EXPECT_FALSE(messageList.Has("Lap Will Not Count"));
  cut(450.0f, 600.0f, 0.5f);
  EXPECT_EQ(s.cutCount, 2);
  EXPECT_EQ(Records(26), 0);
  cut(650.0f, 800.0f, 0.5f);
  EXPECT_EQ(s.cutCount, 3);
  EXPECT_EQ(Records(26), 1);
  EXPECT_TRUE(messageList.Has("Disqualified: Cut Track"));

  // Time trial: every cut voids the lap and nothing more, with the rules off as well.
  EmptyQueue(outgoingRecords);
  messageList.Clear();
  s.ResetStartState();
  playerFile.settingsType.value = GAMETYPE_TIMETRIAL;
  playerFile.flagRules[GAMETYPE_CURRENT].value = 0;
  game.sessionKind = SESSION_PRACTICE1;
  for (int k = 0; k < 4; ++k) {
    s.lapState = 2;
    cut(250.0f, 400.0f, 0.5f);
    EXPECT_EQ(s.lapState, 1);
  }
  EXPECT_EQ(s.cutCount, 4);
  EXPECT_EQ(Records(26), 0);
  EXPECT_TRUE(messageList.Has("Warning: Cut Track Lap Will Not Count"));
}

TEST_F(RulesTest, TrackCutsAreNotJudgedWithoutRulesOrUnderCaution) {
  Field({});
  VehicleScoring &s = slots[0].scoring;
  struct Case {
    const char *name;
    int flagRules, cautionState;
  } cases[] = {{"rules off", 0, 5}, {"in the caution queue", 2, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    s.ResetStartState();
    playerFile.flagRules[GAMETYPE_CURRENT].value = c.flagRules;
    s.startState = c.cautionState;
    Place(0, 250.0f, 9.0f, 50.0f);
    s.Update(0.025f);
    Place(0, 400.0f, 0.0f, 50.0f);
    s.Update(0.5f);
    EXPECT_EQ(s.cutCount, 0);
  }
  EXPECT_EQ(Records(26), 0);
}

TEST_F(RulesTest, WrongWayWarnsIgnoresCrossingsAndDisqualifies) {
  struct Case {
    const char *name;
    int flagRules, gameType, testDay;
    bool disqualified;
  } cases[] = {
      {"black flags", 1, GAMETYPE_QUICKRACE, 0, true},
      {"rules off", 0, GAMETYPE_QUICKRACE, 0, false},
      {"private test day", 2, GAMETYPE_PRACTICE, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    SetUp();
    Field({});
    VehicleScoring &s = slots[0].scoring;
    s.Reset();
    playerFile.flagRules[GAMETYPE_CURRENT].value = c.flagRules;
    playerFile.settingsType.value = c.gameType;
    playerFile.privateTestDay.value = c.testDay;
    TurnAround(0);
    // 30 m the wrong way per second, driving forwards.
    Place(0, 500.0f, 0, -30.0f);
    for (int k = 0; k < 3; ++k) s.Update(1.0f);
    EXPECT_FLOAT_EQ(s.wrongWayDistance, 90.0f);
    EXPECT_FALSE(messageList.Has("Wrong Way"));
    s.Update(1.0f);
    EXPECT_TRUE(messageList.Has("Wrong Way"));
    // Timing lines do not count now.
    const int lapsBefore = s.laps;
    s.OnTimingTrigger(LINE_FINISH, 10.0f);
    EXPECT_EQ(Records(8), 0);
    EXPECT_EQ(s.laps, lapsBefore);
    for (int k = 0; k < 4; ++k) s.Update(1.0f);
    EXPECT_EQ(Records(26), 0);  // 240 m
    s.Update(1.0f);
    EXPECT_EQ(Records(26), c.disqualified ? 1 : 0);
    // Turning round clears the distance, and the lines count again.
    Place(0, 500.0f, 0, 30.0f);
    s.Update(0.025f);
    EXPECT_EQ(s.wrongWayDistance, 0.0f);
    s.OnTimingTrigger(LINE_FINISH, 10.0f);
    EXPECT_EQ(Records(8), 1);
    TearDown();
  }
}

TEST_F(RulesTest, ReversingTheWrongWayIsNotAnnounced) {
  Field({});
  Place(0, 500.0f, 0, -30.0f);  // nose along the track, rolling backwards
  for (int k = 0; k < 5; ++k) slots[0].scoring.Update(1.0f);
  EXPECT_GT(slots[0].scoring.wrongWayDistance, 100.0f);
  EXPECT_FALSE(messageList.Has("Wrong Way"));
}

TEST_F(RulesTest, ALappedCarBlockingTheSameCarFor75SecondsIsDisqualified) {
  for (int rules : {0, 1, 2}) {
    SCOPED_TRACE(rules);
    Fresh();
    SetUp();
    Field({1, 2});
    playerFile.flagRules[GAMETYPE_CURRENT].value = rules;
    VehicleScoring &s = slots[0].scoring;
    s.laps = 3;
    s.position = 3;
    slots[1].scoring.laps = 4;
    slots[1].scoring.position = 1;
    // Car 2 is on the player's lap and far away: no flag for it.
    slots[2].scoring.laps = 3;
    slots[2].scoring.position = 2;
    Place(0, 300.0f, 0, 20.0f);
    Place(1, 290.0f, 1.0f, 30.0f);  // 10 m behind, a third of a second away
    Place(2, 100.0f, 0, 30.0f);
    s.CheckBlueFlags(0.5f);
    EXPECT_TRUE(s.blueFlagMark);
    EXPECT_EQ(s.blueFlagCar, 1);
    for (int k = 0; k < 150; ++k) s.CheckBlueFlags(0.5f);
    EXPECT_EQ(Records(26), 0);  // 75 s exactly
    s.CheckBlueFlags(0.5f);
    EXPECT_EQ(Records(26), rules == 0 ? 0 : 1);
    if (rules) {
      EXPECT_TRUE(messageList.Has("Disqualified: Ignored Blue Flags"));
    }
    TearDown();
  }
}

TEST_F(RulesTest, BlueFlagsNeedALappingCarCloseBehind) {
  Field({1});
  VehicleScoring &s = slots[0].scoring;
  s.laps = 3;
  s.position = 2;
  slots[1].scoring.laps = 4;
  slots[1].scoring.position = 1;
  struct Case {
    const char *name;
    float otherDistance, otherSpeed, ownSpeed;
    int otherLaps;
    bool marked;
  } cases[] = {
      {"10 m behind at 30 m/s", 290.0f, 30.0f, 20.0f, 4, true},
      {"half a lap away", 700.0f, 30.0f, 20.0f, 4, false},
      {"20 m behind: 0.67 s away", 280.0f, 30.0f, 20.0f, 4, false},
      {"on the same lap", 290.0f, 30.0f, 20.0f, 3, false},
      {"the blocked car is parked", 290.0f, 30.0f, 0.5f, 4, false},
      {"the faster car crawls", 295.0f, 4.0f, 2.0f, 4, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    s.ResetStartState();
    slots[1].scoring.laps = c.otherLaps;
    Place(0, 300.0f, 0, c.ownSpeed);
    Place(1, c.otherDistance, 1.0f, c.otherSpeed);
    s.CheckBlueFlags(0.025f);
    EXPECT_EQ(s.blueFlagMark, c.marked);
  }
}

TEST_F(RulesTest, AcceleratingEarlyAtARollingStart) {
  struct Case {
    const char *name;
    float speedFactor;
    bool network;
    float penaltyAfter;  // seconds; 0 none within 8 s
  } cases[] = {
      {"at twice the pace", 2.0f, false, 1.5f},
      {"at 1.5 times the pace", 1.5f, false, 5.0f},
      {"at the pace", 1.0f, false, 0.0f},
      {"in a network race", 2.0f, true, 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    SetUp();
    Field({});
    if (c.network) playerFile.settingsType.value = GAMETYPE_MULTIPLAYER;
    game.sessionPhase = SPHASE_FORMATION;
    steward.formationSpeed = 20.0f;
    steward.cautionQueue.Add(&slots[0], 0.0f);
    Place(0, 300.0f, 0, 20.0f * c.speedFactor);
    float firstPenalty = 0.0f;
    for (int k = 1; k <= 320 && firstPenalty == 0.0f; ++k) {
      slots[0].scoring.CheckFormationConduct(0.025f);
      if (Records(22) > 0) firstPenalty = 0.025f * k;
    }
    if (c.penaltyAfter > 0.0f) {
      EXPECT_NEAR(firstPenalty, c.penaltyAfter, 0.03f);
      EXPECT_TRUE(messageList.Has("Stop/Go Penalty: Accelerated Too Early"));
    } else {
      EXPECT_EQ(firstPenalty, 0.0f);
    }
    EXPECT_EQ(messageList.Has("Warning: Accelerating Too Early"), c.speedFactor > 1.25f && !c.network);
    TearDown();
  }
}

TEST_F(RulesTest, ACarTooManyQueueLapsAheadIsDisqualified) {
  struct Case {
    const char *name;
    int lapDiff;
    float ownDistance;
    bool disqualified;
  } cases[] = {
      {"three laps, behind on the road", 3, 300.0f, true},
      {"two laps, ahead on the road", 2, 500.0f, true},
      {"two laps, behind on the road", 2, 300.0f, false},
      {"one lap, ahead", 1, 500.0f, false},
      {"same lap, behind", 0, 300.0f, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    SetUp();
    Field({1});
    game.sessionPhase = SPHASE_FULLCOURSEYELLOW;
    steward.flagCode = 3;
    steward.formationSpeed = 20.0f;
    steward.cautionQueue.Add(&slots[1], 0.0f);
    steward.cautionQueue.Add(&slots[0], 0.0f);
    slots[0].scoring.startState = 10;
    slots[0].scoring.queueLaps = c.lapDiff;
    Place(1, 400.0f, 0, 20.0f);
    Place(0, c.ownDistance, 0, 20.0f);
    slots[0].scoring.CheckFlagConduct(0.025f);
    EXPECT_EQ(Records(26), c.disqualified ? 1 : 0);
    if (c.disqualified) {
      EXPECT_TRUE(messageList.Has("Disqualified: Lapped Field Multiple Times"));
    }
    TearDown();
  }
}

TEST_F(RulesTest, PassingTheCarToFollowIsWarnedAndAtTheGreenPenalisedOnce) {
  Field({1});
  game.sessionPhase = SPHASE_FORMATION;
  steward.formationSpeed = 20.0f;
  slots[1].number = 1007;
  SafeCopy(slots[1].team, "Blue");
  SafeCopy(slots[1].description, "Coupe");
  steward.lapsLimit = 10;
  steward.cautionQueue.Add(&slots[1], 0.0f);
  steward.cautionQueue.Add(&slots[0], 0.0f);
  EXPECT_TRUE(messageList.Has("Formation Lap: Stay Behind #7 Blue Coupe"));  // on joining
  Place(1, 400.0f, 0, 20.0f);
  Place(0, 500.0f, 0, 20.0f);
  slots[0].scoring.CheckFormationConduct(0.025f);
  EXPECT_TRUE(messageList.Has("Warning: You Are Ahead Of The Car You Should Be Following"));
  EXPECT_TRUE(messageList.Has("Stay Behind #7 Blue Coupe"));
  EXPECT_EQ(steward.cautionQueue.followable[0], 0);  // nobody lines up behind a car out of place
  EXPECT_EQ(Records(22), 0);
  // The pass check at the green gives the penalty once; a second check does not.
  slots[0].scoring.CheckCautionRules(0.0f, 1);
  EXPECT_EQ(Records(22), 1);
  EXPECT_TRUE(messageList.Has("Stop/Go Penalty: Illegally Passed Before Green"));
  slots[0].scoring.passChecked = false;
  slots[0].scoring.CheckCautionRules(0.0f, 1);
  EXPECT_EQ(Records(22), 1);
  // Back in place: no warning.
  messageList.Clear();
  Place(0, 380.0f, 0, 20.0f);
  slots[0].scoring.CheckFormationConduct(0.025f);
  EXPECT_FALSE(messageList.Has("Warning: You Are Ahead Of The Car You Should Be Following"));
  // A computer car is never judged this way.
  game.sessionPhase = SPHASE_FORMATION;
  slots[0].SetControl(CONTROL_AI);
  Place(0, 500.0f, 0, 20.0f);
  slots[0].scoring.CheckFormationConduct(0.025f);
  EXPECT_FALSE(messageList.Has("Warning: You Are Ahead Of The Car You Should Be Following"));
}

TEST_F(RulesTest, CautionLapMessageNamesTheCarToFollowOnceEachChange) {
  Field({1, 2});
  game.sessionPhase = SPHASE_FULLCOURSEYELLOW;
  steward.lapsLimit = 10;
  slots[1].number = 12;
  SafeCopy(slots[1].team, "Red");
  SafeCopy(slots[1].description, "Roadster");
  VehicleScoring &s = slots[0].scoring;
  s.ShowCautionLapMessage(1);
  EXPECT_TRUE(messageList.Has("Caution Lap: Stay Behind #12 Red Roadster"));
  messageList.Clear();
  s.ShowCautionLapMessage(1);
  EXPECT_EQ(messageList.LiveCount(), 0);
  // The leader on its last lap: no more caution-lap messages.
  slots[1].scoring.laps = 9;
  steward.order[0] = 1;
  steward.orderCount = 1;
  s.ShowCautionLapMessage(2);
  EXPECT_EQ(messageList.LiveCount(), 0);
}

TEST_F(RulesTest, EnteringAndLeavingTheCautionState) {
  Field({});
  VehicleScoring &s = slots[0].scoring;
  s.startState = 5;
  s.passChecked = true;
  s.accelerateTimer = 3.0f;
  s.SetCautionState(true);
  EXPECT_EQ(s.startState, 10);
  EXPECT_FALSE(s.passChecked);
  EXPECT_EQ(s.accelerateTimer, 0.0f);
  EXPECT_EQ(s.lastStayBehindTarget, -99);
  s.passChecked = true;
  s.SetCautionState(true);  // already in it: nothing changes
  EXPECT_TRUE(s.passChecked);
  game.sessionPhase = SPHASE_FULLCOURSEYELLOW;
  s.SetCautionState(false);
  EXPECT_EQ(s.startState, 5);
}

}  // namespace
