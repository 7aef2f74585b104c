// The pit-stop model on the fixture car: the service timetable, the planned stops, the state
// machine and its records, the pit box, and saving a stop.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "gui/messagelist.h"
#include "gui/onscreen.h"
#include "gui/overlayelement.h"
#include "gui/tvoverlayman.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "records/records.h"
#include "gamesetup/plrfile.h"
#include "race/aidatabase.h"
#include "race/driverstrategy.h"
#include "race/pitaction.h"
#include "race/pitlanetraffic.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "shell/random.h"
#include "tests/app/vehicle/simcar_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

class PitTest : public SimCarTest {
protected:
  void SetUp() override {
    SimCarTest::SetUp();
    if (HasFatalFailure()) return;
    FreshSlots();
    saved = randomSource;
    Fill(0.5f);
    game.sessionKind = SESSION_PRACTICE1;
    game.sessionPhase = SPHASE_GREEN;
    frameClocks.gameClock = 0.0;
    EmptyRecords();
  }
  void TearDown() override {
    randomSource = saved;
    game.sessionPhase = SPHASE_WAITING;
    steward.lapsLimit = INT_MAX;
    EmptyRecords();
    FreshSlots();
    SimCarTest::TearDown();
  }
  static void EmptyRecords() {
    outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0;
  }
  static void FreshSlots() {
    for (int i = 0; i < 4; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
    }
  }
  static void Fill(float u) {
    for (float &v : randomSource.uniform) v = u;
  }
  // A built computer car in slot 1 whose driver takes the stop, 10 l in the tank and a fuel
  // menu of 0 to 200 l in steps of 1 l.
  static PitAction &Pit(float fuel = 10.0f) {
    Slot &s = slots[1];
    s.vehicle.control = CONTROL_AI;
    EXPECT_EQ(Build(s.vehicle), 0);
    s.vehicle.SetFuel(fuel);
    PitAction &p = s.vehicle.pitAction;
    p.tasks[PIT_TASK_FUEL].base = 0.0;
    p.tasks[PIT_TASK_FUEL].step = 1.0;
    p.tasks[PIT_TASK_FUEL].count = 201;
    p.SetFuelAmount(fuel);
    // The menu built from the setup offers its compound; these stops keep the tyres on.
    p.tasks[PIT_TASK_FRONT_TYRES].index = p.tasks[PIT_TASK_REAR_TYRES].index = 0;
    p.driverAcceptsStop = 1;
    return p;
  }
  // The state records queued so far, in order.
  static std::vector<int> StateRecords() {
    std::vector<int> out;
    for (int k = outgoingRecords.begin; k < outgoingRecords.end; ++k) {
      const PackedRecord &r = outgoingRecords.records[k];
      if (r.GetClass() == RECORD_PIT && r.GetType() == PIT_STATE_RECORD) out.push_back(r.payload[0]);
    }
    return out;
  }
  static int Count(int recordClass, int type) {
    int n = 0;
    for (int k = outgoingRecords.begin; k < outgoingRecords.end; ++k)
      if (outgoingRecords.records[k].GetClass() == recordClass && outgoingRecords.records[k].GetType() == type) ++n;
    return n;
  }
  RandomSource saved;
};

TEST_F(PitTest, TheTimetableOfAStop) {
  const struct {
    float draw, target;
    int repair;      // a repair task needed, or -1
    bool penalty, trial;
    float duration, fuelling, repairs, fuelAfter;
  } cases[] = {
      {0.0f, 68.0f, -1, false, false, 23.0f, 23.0f, 0.0f, 68.0f},   // 58 l at 2.9 l/s and 3 s
      {0.5f, 68.0f, -1, false, false, 24.0f, 23.0f, 0.0f, 68.0f},   // one more second before the hose
      {0.5f, 5.0f, -1, false, false, 1.5f, 0.0f, 0.0f, 5.0f},       // drained at once in practice
      {0.5f, 10.0f, 8, false, false, 95.0f, 0.0f, 95.0f, 10.0f},    // suspension
      {0.5f, 10.0f, 9, false, false, 110.0f, 0.0f, 110.0f, 10.0f},  // mechanical service
      {0.5f, 68.0f, -1, true, true, 1.5f, 0.0f, 0.0f, 10.0f},       // a penalty only holds the car
  };
  for (const auto &c : cases) {
    FreshSlots();
    EmptyRecords();
    Fill(c.draw);
    PitAction &p = Pit();
    p.SetFuelAmount(c.target);
    if (c.repair >= 0) p.SetTaskNeeded(true, c.repair);
    if (c.penalty) p.SetPenaltyStop(true);
    const float d = p.ComputeStopPlan(!c.trial);
    EXPECT_FLOAT_EQ(d, c.duration) << c.draw << " " << c.target << " " << c.repair;
    EXPECT_FLOAT_EQ(p.fuellingTime, c.fuelling);
    EXPECT_FLOAT_EQ(p.repairDuration, c.repairs);
    // The fuel goes in during the service, unless the tank is drained to the target.
    if (c.target <= 10.0f) {
      EXPECT_FLOAT_EQ(slots[1].vehicle.fuel, c.fuelAfter);
    }
    EXPECT_EQ(p.taskDone[PIT_TASK_FUEL], c.target > 10.0f && !c.penalty ? 1 : 0);
    // A real plan announces each repair so every node mends the car.
    EXPECT_EQ(Count(RECORD_PIT, c.repair - 5), c.repair >= 0 ? 1 : 0);
  }
}

TEST_F(PitTest, WheelWorkIsSharedBetweenTheAxlesChanged) {
  const struct {
    bool front, rear;
    float work, front_, rear_;
  } cases[] = {{true, true, 20.0f, 0.53f, 0.47f}, {true, false, 10.0f, 1.0f, 0.0f}, {false, true, 10.0f, 0.0f, 1.0f}};
  for (const auto &c : cases) {
    FreshSlots();
    Fill(0.0f);
    PitAction &p = Pit();
    p.tasks[PIT_TASK_FRONT_TYRES].count = p.tasks[PIT_TASK_REAR_TYRES].count = 3;
    p.tasks[PIT_TASK_FRONT_TYRES].index = c.front ? 2 : 0;
    p.tasks[PIT_TASK_REAR_TYRES].index = c.rear ? 2 : 0;
    const float d = p.ComputeStopPlan(false);
    // A computer car's crew is called in a second; the work adds 1.6 s of getting ready.
    EXPECT_FLOAT_EQ(p.wheelWorkTime, 1.0f + c.work + 1.6f);
    EXPECT_FLOAT_EQ(p.frontShare, c.front_ * p.wheelWorkTime);
    EXPECT_FLOAT_EQ(p.rearShare, c.rear_ * p.wheelWorkTime);
    // With zero draws the wheels start at once and take the work plus 1.6 s.
    EXPECT_FLOAT_EQ(d, c.work + 1.6f);
  }
}

TEST_F(PitTest, APenaltyStopReportsThePenaltyServedAndHoldsForItsTime) {
  PitAction &p = Pit();
  p.SetFuelAmount(68.0f);
  p.SetTaskNeeded(true, 8);
  p.SetPenaltyStop(true);
  p.penaltyHold = 10;
  EXPECT_FLOAT_EQ(p.ComputeStopPlan(true), 10.0f);
  EXPECT_EQ(Count(RECORD_EVENT, 23), 1);
  EXPECT_EQ(outgoingRecords.records[0].GetOwner(), 1);
  EXPECT_EQ(p.taskDone[PIT_TASK_PENALTY], 1);
  EXPECT_EQ(p.taskDone[PIT_TASK_FUEL], 0);
  EXPECT_EQ(p.taskDone[8], 0);
  EXPECT_EQ(Count(RECORD_PIT, 3), 0);
}

TEST_F(PitTest, FuelNotAboveTheTargetIsNotPlannedInARace) {
  game.sessionKind = SESSION_RACE;
  PitAction &p = Pit(40.0f);
  p.SetFuelAmount(30.0f);
  EXPECT_FLOAT_EQ(p.ComputeStopPlan(true), 1.5f);
  EXPECT_EQ(p.taskDone[PIT_TASK_FUEL], 0);
  EXPECT_FLOAT_EQ(slots[1].vehicle.fuel, 40.0f);  // nobody drains a racing car's tank
}

TEST_F(PitTest, ThePlannedStopLaps) {
  PitAction p;
  const float fuels[8] = {50, 40, 30, 0, 0, 0, 0, 0};
  p.BuildPlan(60.0f, 0.0f, 0, 3, fuels);
  const int far[8] = {1024, 2048, 3072, 4096, 5120, 6144, 7169, 8192};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(p.plan[k].lap, far[k]);
  // 0.2 laps per litre, one lap kept in hand each stint.
  p.BuildPlan(60.0f, 0.2f, 1, 3, fuels);
  const int laps[8] = {11, 20, 27, 32, 31, 30, 29, 28};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(p.plan[k].lap, laps[k]) << k;
  EXPECT_EQ(p.plannedStops, 3);
  // Fuel amounts past any tank, or no numbers at all, plan no lap past the counting range.
  const float wild[8] = {3.0e38f, std::numeric_limits<float>::quiet_NaN(), -3.0e38f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f};
  p.BuildPlan(std::numeric_limits<float>::infinity(), 1e30f, -2000000000, 8, wild);
  for (int k = 0; k < 8; ++k) EXPECT_LE(std::abs(p.plan[k].lap), 100000) << k;
}

TEST_F(PitTest, ARequestNeverDrivenExpires) {
  PitAction &p = Pit();
  p.RequestStop();
  EXPECT_EQ(p.state, PIT_REQUESTED);
  p.Update(100.0);
  EXPECT_EQ(p.state, PIT_REQUESTED);
  p.Update(150.0);
  EXPECT_EQ(p.state, PIT_REQUESTED);
  p.Update(150.5);
  EXPECT_EQ(p.state, PIT_NONE);
  EXPECT_EQ(StateRecords(), (std::vector<int>{1, 0}));
  EXPECT_FLOAT_EQ(outgoingRecords.records[1].value, 150.5f);
}

TEST_F(PitTest, SetStateIgnoresItsOwnStateButARecordSetsTheTimeAgain) {
  PitAction &p = Pit();
  frameClocks.gameClock = 12.0;
  p.SetState(PIT_ON_PIT_LANE);
  EXPECT_EQ(p.approaching, 1);
  EXPECT_FLOAT_EQ(p.requestTime, 12.0f);
  frameClocks.gameClock = 20.0;
  p.SetState(PIT_ON_PIT_LANE);
  EXPECT_EQ(StateRecords().size(), 1u);
  EXPECT_FLOAT_EQ(p.stateTime, 12.0f);
  PackedRecord r{};
  r.header = PackedRecord::MakeHeader(RECORD_PIT, PIT_STATE_RECORD, 1, 1, SESSION_RACE, DELIVERY_NORMAL);
  r.value = 33.0f;
  r.payload[0] = PIT_ON_PIT_LANE;
  p.ApplyStateRecord(r);
  EXPECT_FLOAT_EQ(p.stateTime, 33.0f);
  // A byte that is no state is dropped.
  r.payload[0] = 9;
  r.value = 40.0f;
  p.ApplyStateRecord(r);
  EXPECT_EQ(p.state, PIT_ON_PIT_LANE);
  EXPECT_FLOAT_EQ(p.stateTime, 33.0f);
}

TEST_F(PitTest, ReceivedStatesMoveRemoteCarsOnlyAndBadStatesAreDropped) {
  for (int control : {CONTROL_REMOTE, CONTROL_AI}) {
    FreshSlots();
    slots[2].vehicle.control = control;
    PitAction &p = slots[2].vehicle.pitAction;
    for (int state : {2, 9, 3}) {
      PackedRecord r{};
      r.header = PackedRecord::MakeHeader(RECORD_PIT, PIT_STATE_RECORD, 1, 2, SESSION_RACE, DELIVERY_NORMAL);
      r.payload[0] = uint8_t(state);
      r.Apply();
    }
    // A car simulated here made and applied its own state when it queued the record.
    EXPECT_EQ(p.state, control == CONTROL_REMOTE ? PIT_IN_BOX : PIT_NONE) << control;
    EXPECT_EQ(p.onPitLane, control == CONTROL_REMOTE ? 1 : 0);
  }
}

TEST_F(PitTest, ThePitBoxAroundTheSpot) {
  PitAction &p = Pit();
  PathSpot spot{};
  spot.position = Vector3{100.0f, 0.0f, 50.0f};
  slots[1].pitSpot = &spot;
  Vehicle &car = slots[1].vehicle;
  const struct {
    float side, along;  // along: metres short of the spot (positive) or past it (negative)
    float yaw, speed;
    bool inBox;
  } cases[] = {
      {0.0f, 2.0f, 0.0f, 1.9f, true},    // rolling in, short of the spot
      {0.0f, 2.0f, 0.0f, 2.1f, false},
      {0.0f, -1.0f, 0.0f, 0.15f, true},  // at or past it the car must all but stand
      {0.0f, -1.0f, 0.0f, 0.25f, false},
      {0.0f, -1.6f, 0.0f, 0.0f, false},  // overshot
      {1.4f, 1.0f, 0.0f, 0.0f, true},
      {1.6f, 1.0f, 0.0f, 0.0f, false},   // beside the box
      {0.0f, 1.0f, 0.5f, 0.0f, true},    // turned by cos 0.88
      {0.0f, 1.0f, 0.6f, 0.0f, false},   // turned by cos 0.83
      {0.0f, 5.5f, 0.0f, 0.0f, false},   // out of reach
  };
  for (const auto &c : cases) {
    car.position = Vector3{spot.position.x + c.side, 0.0f, spot.position.z + c.along};
    EulerToMatrix(Vector3{0.0f, c.yaw, 0.0f}, car.orientation);
    car.velocity = Vector3{0.0f, 0.0f, -c.speed};
    EXPECT_EQ(p.IsInPitBox(), c.inBox) << c.side << " " << c.along << " " << c.yaw << " " << c.speed;
  }
}

TEST_F(PitTest, AComputerCarIsServedInItsBoxAndLeaves) {
  game.sessionKind = SESSION_RACE;
  PitAction &p = Pit(10.0f);
  Vehicle &car = slots[1].vehicle;
  PathSpot spot{};
  spot.position = Vector3{0.0f, 0.0f, 0.0f};
  slots[1].pitSpot = &spot;
  car.position = Vector3{0, 0, 0.5f};
  car.velocity = Vector3{0, 0, 0};
  car.orientation.SetIdentity();
  // The driver plans the service as the car stops: to the flag of a 5-lap race from the start
  // with a lap and a half to spare, at 6 l a lap, is 39 l (29 l: ten seconds of fuelling).
  Slot &driver = slots[1];
  steward.lapsLimit = 5;
  driver.scoring.laps = 0;
  driver.fuelPerLap = 6.0f;
  driver.plannedStops = 0;
  driver.stopIndex = 0;
  driver.stopped = driver.driving = false;
  p.SetFuelAmount(10.0f);
  p.EnterPitLane();
  EXPECT_EQ(p.state, PIT_ON_PIT_LANE);
  p.Update(20.0);
  ASSERT_EQ(p.state, PIT_IN_BOX);
  EXPECT_TRUE(p.IsInUse());
  EXPECT_FLOAT_EQ(p.arrivalTime, 20.0f);
  // 10 s of fuel, 1 s of draws and 3 s, and the computer's 5 s margin.
  EXPECT_FLOAT_EQ(p.serviceEnd, 20.0f + 14.0f + 5.0f);
  p.Update(27.0);
  EXPECT_NEAR(car.fuel, 10.0f + (27.0f - 22.0f) * 2.9f, 1e-3f);
  p.Update(39.0);
  EXPECT_EQ(p.state, PIT_SERVICED);
  EXPECT_FLOAT_EQ(car.fuel, 39.0f);
  EXPECT_FLOAT_EQ(p.lastStopDuration, 19.0f);
  EXPECT_FALSE(p.IsInUse());
  // The driver counted the stop and was let go from the box, kept to the pit lane's speed.
  EXPECT_EQ(driver.scoring.pitStops, 1);
  EXPECT_TRUE(driver.driving);
  EXPECT_EQ(driver.branch, 1);
  EXPECT_FLOAT_EQ(driver.standingSpeedCap, steward.pitSpeedLimit);
  p.ExitPitLane();
  EXPECT_EQ(p.state, PIT_NONE);
  EXPECT_EQ(StateRecords(), (std::vector<int>{2, 3, 4, 0}));
}

// A computer car that spun across the pit entry line never met it and comes to its spot with
// its stop only asked for: it is served there all the same and races on, where it would
// otherwise stand in its box for good, its request lapsed, never to finish.
TEST_F(PitTest, ACarThatMissedThePitEntryLineIsServedAtItsSpot) {
  game.sessionKind = SESSION_RACE;
  PitAction &p = Pit(10.0f);
  Slot &driver = slots[1];
  PathSpot spot{};
  driver.pitSpot = &spot;
  driver.vehicle.position = Vector3{0, 0, 0.5f};
  driver.vehicle.velocity = Vector3{0, 0, 0};
  driver.vehicle.orientation.SetIdentity();
  steward.lapsLimit = 30;
  driver.scoring.laps = 15;
  driver.fuelPerLap = 6.0f;
  driver.plannedStops = 1;
  driver.stopIndex = 0;
  driver.stopped = false;
  driver.driving = true;
  p.RequestStop();
  ASSERT_EQ(p.onPitLane, 0);
  driver.ArriveInPit();
  EXPECT_EQ(p.onPitLane, 1);
  p.Update(20.0);
  ASSERT_EQ(p.state, PIT_IN_BOX);
  EXPECT_TRUE(p.IsInUse());
  for (double t = 21.0; t < 200.0 && p.state == PIT_IN_BOX; t += 1.0) p.Update(t);
  EXPECT_EQ(p.state, PIT_SERVICED);
  EXPECT_EQ(driver.scoring.pitStops, 1);
  EXPECT_TRUE(driver.driving) << "let go from the box";
  // A car that met the line as it should is told nothing twice.
  EmptyRecords();
  p.ExitPitLane();
  p.RequestStop();
  p.EnterPitLane();
  driver.ArriveInPit();
  EXPECT_EQ(StateRecords(), (std::vector<int>{0, 1, 2}));
}

// A failed car reaching its box is not served: its driver puts it into the garage, where
// the stop ends at once and counts, and the car is out of the race.
TEST_F(PitTest, AFailedComputerCarIsPutIntoItsGarageInsteadOfServed) {
  game.sessionKind = SESSION_RACE;
  PitAction &p = Pit(10.0f);
  Slot &driver = slots[1];
  PathSpot spot{};
  driver.pitSpot = &spot;
  driver.vehicle.position = Vector3{0, 0, 0.5f};
  driver.vehicle.velocity = Vector3{0, 0, 0};
  driver.vehicle.orientation.SetIdentity();
  steward.lapsLimit = 5;
  driver.fuelPerLap = 6.0f;
  driver.stopped = false;
  driver.driving = true;
  driver.vehicle.failureState = FAILURE_FAILED;
  p.EnterPitLane();
  p.Update(20.0);
  EXPECT_FALSE(p.IsInUse()) << "not held for a service";
  EXPECT_NE(p.state, PIT_IN_BOX);
  EXPECT_EQ(driver.mode, MODE_IN_GARAGE);
  EXPECT_TRUE(driver.stopped);
  EXPECT_FALSE(driver.driving);
  EXPECT_EQ(driver.scoring.pitStops, 1);
  p.Update(40.0);
  EXPECT_EQ(driver.scoring.pitStops, 1) << "counted once";
}

// After its own flag a car drives into its box only to park: it goes to its garage, and
// neither its stop count nor its plan moves. A car still racing when the leader has finished
// is not flagged yet: a stop it makes is served like any other.
TEST_F(PitTest, AfterTheFlagTheBoxLeadsToTheGarageAndIsNoStop) {
  const struct {
    int finish, phase, laps;
    bool served;
  } cases[] = {
      {FINISH_FINISHED, SPHASE_OVER, 5, false},   // took its flag
      {FINISH_RUNNING, SPHASE_OVER, 4, true},     // a lap down when the leader finished
      {FINISH_FINISHED, SPHASE_GREEN, 5, false},  // flagged while the race still runs for others
  };
  game.sessionKind = SESSION_RACE;
  steward.lapsLimit = 5;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.finish << " " << c.phase);
    FreshSlots();
    EmptyRecords();
    PitAction &p = Pit(10.0f);
    Slot &driver = slots[1];
    PathSpot spot{};
    driver.pitSpot = &spot;
    driver.vehicle.position = Vector3{0, 0, 0.5f};
    driver.vehicle.velocity = Vector3{0, 0, 0};
    driver.vehicle.orientation.SetIdentity();
    driver.fuelPerLap = 6.0f;
    driver.plannedStops = 1;
    driver.stopIndex = 1;  // its one stop made during the race
    driver.scoring.pitStops = 1;
    driver.scoring.laps = c.laps;
    driver.scoring.finishStatus = c.finish;
    driver.stopped = false;
    driver.driving = true;
    game.sessionPhase = c.phase;
    p.EnterPitLane();
    p.Update(20.0);
    EXPECT_EQ(p.IsInUse(), c.served) << "held for a service";
    EXPECT_EQ(driver.mode == MODE_IN_GARAGE, !c.served);
    EXPECT_EQ(driver.driving, c.served);
    if (c.served) {
      EXPECT_EQ(Count(RECORD_EVENT, 24), 0) << "not retired in its box";
      continue;
    }
    p.Update(40.0);
    p.ExitPitLane();
    EXPECT_EQ(driver.scoring.pitStops, 1);
    EXPECT_EQ(driver.stopIndex, 1);
  }
}

// The player's stop counts once its service ends, as a computer car's does; a car that only
// passes its box, or stops after its flag, makes no stop of the race.
TEST_F(PitTest, ThePlayersServedStopCountsOnce) {
  const struct {
    int session, finish;
    bool penalty, passes;
    int counted;
  } cases[] = {
      {SESSION_RACE, FINISH_RUNNING, false, false, 1},
      {SESSION_RACE, FINISH_RUNNING, true, false, 1},  // held in the box for its penalty
      {SESSION_PRACTICE1, FINISH_RUNNING, false, false, 1},
      {SESSION_RACE, FINISH_FINISHED, false, false, 0},
      {SESSION_RACE, FINISH_RUNNING, false, true, 0},  // the automatic stop ends as it drives past
  };
  const int savedAutopit = playerFile.autopit.value;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.session << " " << c.finish << " " << c.penalty << " " << c.passes);
    FreshSlots();
    EmptyRecords();
    game.sessionKind = c.session;
    steward.lapsLimit = 5;
    PitAction &p = Pit(10.0f);
    Slot &player = slots[1];
    player.vehicle.control = CONTROL_PLAYER;
    dynMan.hasLocalPlayer = 1;
    dynMan.playerSlot = &player;
    PathSpot spot{};
    player.pitSpot = &spot;
    player.vehicle.position = Vector3{0, 0, c.passes ? 8.0f : 0.5f};
    player.vehicle.velocity = Vector3{0, 0, 0};
    player.vehicle.orientation.SetIdentity();
    player.scoring.finishStatus = c.finish;
    p.SetFuelAmount(30.0f);
    if (c.penalty) {
      p.SetPenaltyStop(true);
      p.penaltyHold = 10;
    }
    playerFile.autopit.value = c.passes ? 1 : 0;
    p.EnterPitLane();
    if (c.passes) {
      p.approaching = 0;  // 8 m clear of its box with the approach over
      p.IsInPitBox();
    } else {
      p.SetState(PIT_IN_BOX);  // the pit screen's confirmation
    }
    for (double t = 20.0; t <= 200.0; t += 0.5) p.Update(t);
    EXPECT_EQ(p.state, PIT_SERVICED);
    p.ExitPitLane();
    p.Update(201.0);
    EXPECT_EQ(player.scoring.pitStops, c.counted);
    dynMan.hasLocalPlayer = 0;
    dynMan.playerSlot = nullptr;
  }
  playerFile.autopit.value = savedAutopit;
}

// The player who drives himself into his box gets the pit-stop screen once and is served only
// after he confirms the stop there; elsewhere, or for a car he does not drive, the confirmation
// changes nothing.
TEST_F(PitTest, ThePlayerDrivingHimselfIsServedOnlyAfterConfirmingTheStop) {
  const struct {
    int gameType;
    bool menuOpen;   // the HUD menu was up already (without its flag)
    float z;         // the car's place along its box
    bool screen;     // the pit-stop screen opens
    bool confirmed;  // the confirmation takes the car in
  } cases[] = {
      {GAMETYPE_QUICKRACE, false, 0.5f, true, true},
      {GAMETYPE_QUICKRACE, true, 0.5f, true, true},    // the open menu is paused on instead
      {GAMETYPE_QUICKRACE, false, 8.0f, false, false},  // short of the box
  };
  const int savedAutopit = playerFile.autopit.value, savedType = playerFile.settingsType.value;
  const uint8_t savedGuidance = playerFile.pitBoxGuidance.value;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.gameType << " " << c.menuOpen << " " << c.z);
    FreshSlots();
    EmptyRecords();
    game.sessionKind = SESSION_RACE;
    game.paused = false;
    onScreen.SetMode(c.menuOpen ? HUD_MENU : HUD_NONE);
    tvOverlayMan.pauseMenuShown = false;
    onScreen.menuSelection = 0;
    playerFile.settingsType.value = c.gameType;
    playerFile.autopit.value = 0;
    playerFile.pitBoxGuidance.value = 0;
    PitAction &p = Pit(10.0f);
    Slot &player = slots[1];
    player.vehicle.control = CONTROL_PLAYER;
    dynMan.hasLocalPlayer = 1;
    dynMan.playerSlot = &player;
    PathSpot spot{};
    player.pitSpot = &spot;
    player.vehicle.position = Vector3{0, 0, c.z};
    player.vehicle.velocity = Vector3{0, 0, 0};
    player.vehicle.orientation.SetIdentity();
    p.EnterPitLane();
    for (double t = 20.0; t <= 25.0; t += 0.5) p.Update(t);
    EXPECT_EQ(p.state, PIT_ON_PIT_LANE) << "nothing is served before the confirmation";
    EXPECT_FALSE(p.inUse);
    EXPECT_EQ(p.AwaitsConfirmation(), c.screen);
    EXPECT_EQ(tvOverlayMan.pitMenuShown, c.screen);
    if (c.screen) {
      EXPECT_EQ(onScreen.mode, HUD_MENU);
      EXPECT_TRUE(tvOverlayMan.pauseMenuShown);
      EXPECT_EQ(onScreen.menuSelection, c.menuOpen ? 0 : 2) << "the middle entry, unless the menu was open";
      EXPECT_EQ(game.paused, c.menuOpen) << "only a menu already open pauses the game";
      char text[64];
      PauseMenu::GetEntryText(text, sizeof text, 0);
      EXPECT_STREQ(text, "PIT STOP");
      // Rolled out of the box the offer lapses; back in, it stands again without a new screen.
      onScreen.SetMode(HUD_NONE);
      player.vehicle.position.z = -3.0f;
      p.Update(25.5);
      EXPECT_FALSE(p.AwaitsConfirmation());
      PauseMenu::GetEntryText(text, sizeof text, 0);
      EXPECT_STRNE(text, "PIT STOP");
      player.vehicle.position.z = c.z;
      p.Update(26.0);
      EXPECT_TRUE(p.AwaitsConfirmation());
      EXPECT_EQ(onScreen.mode, HUD_NONE) << "shown once a stop";
    }
    if (game.paused) vidMan.TogglePause();
    EXPECT_EQ(p.ConfirmStop(), c.confirmed);
    if (!c.confirmed) {
      EXPECT_EQ(p.state, PIT_ON_PIT_LANE);
    } else {
      EXPECT_EQ(p.state, PIT_IN_BOX);
      EXPECT_FALSE(tvOverlayMan.pitMenuShown);
      EXPECT_FALSE(p.ConfirmStop()) << "once";
      for (double t = 27.0; t <= 200.0 && p.state != PIT_SERVICED; t += 0.5) p.Update(t);
      EXPECT_EQ(p.state, PIT_SERVICED);
    }
    dynMan.hasLocalPlayer = 0;
    dynMan.playerSlot = nullptr;
  }
  // A network session takes the player's car in without a screen.
  {
    FreshSlots();
    EmptyRecords();
    onScreen.SetMode(HUD_NONE);
    playerFile.settingsType.value = GAMETYPE_MULTIPLAYER;
    PitAction &p = Pit(10.0f);
    Slot &player = slots[1];
    player.vehicle.control = CONTROL_PLAYER;
    dynMan.hasLocalPlayer = 1;
    dynMan.playerSlot = &player;
    PathSpot spot{};
    player.pitSpot = &spot;
    player.vehicle.position = Vector3{0, 0, 0.5f};
    player.vehicle.velocity = Vector3{0, 0, 0};
    player.vehicle.orientation.SetIdentity();
    p.EnterPitLane();
    p.Update(20.0);
    EXPECT_EQ(p.state, PIT_IN_BOX);
    EXPECT_EQ(onScreen.mode, HUD_NONE);
    EXPECT_FALSE(tvOverlayMan.pitMenuShown);
    dynMan.hasLocalPlayer = 0;
    dynMan.playerSlot = nullptr;
  }
  // A car the player does not drive is not his to confirm.
  FreshSlots();
  PitAction &ai = Pit(10.0f);
  PathSpot spot{};
  slots[1].pitSpot = &spot;
  slots[1].vehicle.position = Vector3{0, 0, 0.5f};
  ai.EnterPitLane();
  ai.driverAcceptsStop = 0;
  EXPECT_FALSE(ai.ConfirmStop());
  onScreen.SetMode(HUD_NONE);
  game.paused = false;
  playerFile.autopit.value = savedAutopit;
  playerFile.settingsType.value = savedType;
  playerFile.pitBoxGuidance.value = savedGuidance;
}

TEST_F(PitTest, ADriverWhoDeclinesIsNotHeld) {
  PitAction &p = Pit();
  p.driverAcceptsStop = 0;
  PathSpot spot{};
  slots[1].pitSpot = &spot;
  slots[1].vehicle.position = Vector3{0, 0, 0.5f};
  slots[1].vehicle.velocity = Vector3{0, 0, 0};
  slots[1].vehicle.orientation.SetIdentity();
  p.SetFuelAmount(50.0f);
  p.EnterPitLane();
  p.Update(5.0);
  EXPECT_EQ(p.state, PIT_IN_BOX);
  EXPECT_FALSE(p.IsInUse());
  EXPECT_FLOAT_EQ(p.ComputeStopPlan(false), 0.0f);
}

TEST_F(PitTest, SavingAndRestoringShiftsEveryAbsoluteTime) {
  PitAction &p = Pit();
  p.SetFuelAmount(68.0f);
  frameClocks.gameClock = 100.0;
  p.requestTime = 90.0f;
  p.arrivalTime = 100.0f;
  p.ScheduleStop(100.0f, false);
  p.repairsStart = 101.0f;
  p.wheelStart = 102.0f;
  p.wheelEnd = 120.0f;
  p.lastUpdate = 100.0f;
  p.stateTime = 95.0f;
  const PitAction before = p;
  PitSnapshot snap;
  p.SaveState(snap, 100.0f);
  PitAction later;
  later.RestoreState(snap, 250.0f);
  const float shift = 150.0f;
  EXPECT_FLOAT_EQ(later.requestTime, before.requestTime + shift);
  EXPECT_FLOAT_EQ(later.arrivalTime, before.arrivalTime + shift);
  EXPECT_FLOAT_EQ(later.serviceStart, before.serviceStart + shift);
  EXPECT_FLOAT_EQ(later.serviceEnd, before.serviceEnd + shift);
  EXPECT_FLOAT_EQ(later.lastUpdate, before.lastUpdate + shift);
  EXPECT_FLOAT_EQ(later.repairsStart, before.repairsStart + shift);
  EXPECT_FLOAT_EQ(later.fuellingStart, before.fuellingStart + shift);
  EXPECT_FLOAT_EQ(later.wheelStart, before.wheelStart + shift);
  EXPECT_FLOAT_EQ(later.wheelEnd, before.wheelEnd + shift);
  // Durations and the rest stay as they were.
  EXPECT_FLOAT_EQ(later.fuellingTime, before.fuellingTime);
  EXPECT_FLOAT_EQ(later.fuelTarget, before.fuelTarget);
  EXPECT_EQ(later.tasks[PIT_TASK_FUEL].index, 68);
  EXPECT_EQ(later.taskDone[PIT_TASK_FUEL], 1);
}

// Who has pit crews: the player's car always, the computer's cars only at the full detail, a car
// driven from elsewhere (another node, a replay, a ghost) and the safety car never; the crews are
// read reduced at detail 0 and in a time trial whatever the detail.
TEST_F(PitTest, WhichCarsGetPitCrewsAndAtWhatDetail) {
  const int keptDetail = playerFile.pitcrewDetail.value, keptType = playerFile.settingsType.value;
  const struct {
    int detail, gameType, slot, control;
    bool player, gets, reduced;
  } cases[] = {
      {0, GAMETYPE_QUICKRACE, 0, CONTROL_PLAYER, true, true, true},
      {1, GAMETYPE_QUICKRACE, 0, CONTROL_PLAYER, true, true, false},
      {1, GAMETYPE_QUICKRACE, 2, CONTROL_AI, false, false, false},
      {2, GAMETYPE_QUICKRACE, 2, CONTROL_AI, false, true, false},
      {2, GAMETYPE_QUICKRACE, 0, CONTROL_AI, true, true, false},  // the player's car the computer drives
      {2, GAMETYPE_TIMETRIAL, 0, CONTROL_PLAYER, true, true, true},
      {2, GAMETYPE_MULTIPLAYER, 3, CONTROL_REMOTE, false, false, false},
      {2, GAMETYPE_REPLAY, 3, CONTROL_REPLAY, false, false, false},
      {2, GAMETYPE_TIMETRIAL, 3, CONTROL_GHOST, false, false, true},
      {2, GAMETYPE_QUICKRACE, 16, CONTROL_AI, false, false, false},  // the safety car
  };
  for (const auto &c : cases) {
    playerFile.pitcrewDetail.value = c.detail;
    playerFile.settingsType.value = c.gameType;
    Slot &car = slots[c.slot];
    car.SetIndex(c.slot);
    car.vehicle.owner = &car;
    car.vehicle.control = c.control;
    dynMan.hasLocalPlayer = c.player ? 1 : 0;
    dynMan.playerSlot = c.player ? &car : nullptr;
    EXPECT_EQ(CarGetsPitCrews(&car), c.gets) << "detail " << c.detail << ", slot " << c.slot;
    EXPECT_EQ(PitCrewsReduced(), c.reduced) << "detail " << c.detail << ", game type " << c.gameType;
  }
  EXPECT_FALSE(CarGetsPitCrews(nullptr));
  dynMan.hasLocalPlayer = 0;
  dynMan.playerSlot = nullptr;
  slots[16].vehicle.control = CONTROL_NONE;
  playerFile.pitcrewDetail.value = keptDetail;
  playerFile.settingsType.value = keptType;
}

TEST_F(PitTest, CompoundNumbersByName) {
  const struct {
    const char *name;
    int number;
  } cases[] = {{"Hard Compound", 2},  {"medium compound", 3},       {"SOFT COMPOUND", 4}, {"Intermediate Compound", 5},
               {"Wet Compound", 6},   {"Monsoon Compound", 7},      {"Soft", 1},          {"", 1}};
  for (const auto &c : cases) EXPECT_EQ(CompoundNumberFromName(c.name), c.number) << c.name;
}

}  // namespace

namespace {

TEST_F(PitTest, BuildingTheCarBuildsTheMenuFromItsSetup) {
  Vehicle &car = slots[1].vehicle;
  car.control = CONTROL_AI;
  car.pitAction.SetTaskNeeded(true, 8);
  car.pitAction.SetPenaltyStop(true);
  ASSERT_EQ(Build(car), 0);
  const PitAction &p = car.pitAction;
  const PitTask &fuel = p.tasks[PIT_TASK_FUEL];
  EXPECT_EQ(fuel.wrap, 0);
  EXPECT_GT(fuel.count, 1);
  EXPECT_FLOAT_EQ(float(fuel.Value()), car.fuel);  // the stop's default fills to the setup's fuel
  for (int task : {1, 5, 6, 7, 8, 9}) EXPECT_EQ(p.tasks[task].count, 1) << task;
  EXPECT_EQ(p.tasks[PIT_TASK_DRIVER].count, 1);
  ASSERT_NE(p.tireBrand, nullptr);
  EXPECT_EQ(p.tasks[PIT_TASK_FRONT_TYRES].count, p.tireBrand->compoundCount + 1);
  EXPECT_GE(p.tasks[PIT_TASK_FRONT_TYRES].index, 1);
  EXPECT_GE(p.plannedStops, 0);
  EXPECT_EQ(p.state, PIT_NONE);
}

// The pit lane's rules: the red lights, the caution queue and the voided lap.
class PitLaneTest : public PitTest {
protected:
  void SetUp() override {
    PitTest::SetUp();
    if (HasFatalFailure()) return;
    steward = Steward();
    playerFile.flagRules[GAMETYPE_CURRENT].ResetToDefault();
  }
  void TearDown() override {
    steward = Steward();
    playerFile.flagRules[GAMETYPE_CURRENT].ResetToDefault();
    PitTest::TearDown();
  }
};

TEST_F(PitLaneTest, RedLightsAtTheEntryAndExitDisqualifyInARaceOnly) {
  struct Case {
    const char *name;
    int session, phase, flagRules, entryLight, exitLight;
    int disqualifications;
  } cases[] = {
      {"race, entry red", SESSION_RACE, SPHASE_GREEN, 2, 2, 1, 1},
      {"race before the start, exit red", SESSION_RACE, SPHASE_PITCOUNTDOWN, 1, 1, 2, 1},
      {"race under way, exit red", SESSION_RACE, SPHASE_GREEN, 2, 1, 2, 0},
      {"race before the start, both red", SESSION_RACE, SPHASE_PITCOUNTDOWN, 2, 2, 2, 2},
      {"race, green", SESSION_RACE, SPHASE_PITCOUNTDOWN, 2, 1, 1, 0},
      {"practice, both red", SESSION_PRACTICE1, SPHASE_WAITING, 2, 2, 2, 0},
      {"race without rules", SESSION_RACE, SPHASE_PITCOUNTDOWN, 0, 2, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EmptyRecords();
    FreshSlots();
    game.sessionKind = c.session;
    game.sessionPhase = c.phase;
    playerFile.flagRules[GAMETYPE_CURRENT].value = c.flagRules;
    steward.pitLight2.SetState(c.entryLight);
    steward.pitExitLight.SetState(c.exitLight);
    PitAction &p = Pit();
    p.EnterPitLane();
    p.ExitPitLane();
    EXPECT_EQ(Count(RECORD_EVENT, 26), c.disqualifications);
    EXPECT_EQ(p.pitLaneVisits, 1);
  }
}

// The local player learns why: the disqualification names the light that was run.
TEST_F(PitLaneTest, ThePlayerIsToldWhichRedLightWasRun) {
  struct Case {
    int session, entryLight, exitLight;
    const char *text;  // null: no message
  } cases[] = {
      {SESSION_RACE, 2, 1, "Disqualified: Entering Pits Under Red"},
      {SESSION_PRACTICE1, 2, 1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.session);
    FreshSlots();
    messageList.Clear();
    game.sessionKind = c.session;
    game.sessionPhase = SPHASE_GREEN;
    playerFile.flagRules[GAMETYPE_CURRENT].value = 2;
    steward.pitLight2.SetState(c.entryLight);
    steward.pitExitLight.SetState(c.exitLight);
    PitAction &p = Pit();
    dynMan.playerSlot = &slots[1];
    p.EnterPitLane();
    dynMan.playerSlot = nullptr;
    if (c.text) {
      EXPECT_TRUE(messageList.Has(c.text));
    } else {
      EXPECT_FALSE(messageList.Has("Disqualified: Entering Pits Under Red"));
    }
  }
  messageList.Clear();
}

TEST_F(PitLaneTest, EnteringLeavesTheQueueAndVoidsAPracticeLapLeavingUnderCautionJoinsIt) {
  game.sessionKind = SESSION_PRACTICE1;
  PitAction &p = Pit();
  Slot &s = slots[1];
  s.scoring.lapState = 2;
  steward.cautionQueue.Add(&s, 0.0f);
  p.EnterPitLane();
  EXPECT_FALSE(steward.cautionQueue.Contains(&s));
  EXPECT_EQ(s.scoring.lapState, 1);
  // Entering twice changes nothing.
  p.EnterPitLane();
  EXPECT_EQ(StateRecords(), (std::vector<int>{2}));

  // Green: the car leaves the pits and stays out of the queue.
  p.ExitPitLane();
  EXPECT_FALSE(steward.cautionQueue.Contains(&s));
  // A caution with the safety car: it joins at the back with its queue laps counted afresh.
  game.sessionKind = SESSION_RACE;
  s.scoring.lapState = 2;
  p.EnterPitLane();
  EXPECT_EQ(s.scoring.lapState, 2);  // a race lap goes on through the pits
  steward.flagCode = FLAG_FCY_SAFETY;
  s.scoring.queueLaps = 4;
  p.ExitPitLane();
  EXPECT_TRUE(steward.cautionQueue.Contains(&s));
  EXPECT_EQ(s.scoring.queueLaps, 0);
  EXPECT_EQ(p.pitLaneVisits, 2);
}

TEST_F(PitLaneTest, ACarWhoseNearestNodeIsOffThePitLaneHasLeftIt) {
  // A track chain and a pit-lane chain beside it, 30 m apart.
  Waypoint nodes[6];
  for (int k = 0; k < 6; ++k) {
    Waypoint &w = nodes[k];
    const int chain = k / 3, i = k % 3;
    w.pos = Vector3{chain * 30.0f, 0, -20.0f * i};
    w.perp = Vector3{1, 0, 0};
    w.dwidth[0] = w.dwidth[1] = 7.0f;
    w.branch = chain;
    w.prev = i > 0 ? &nodes[k - 1] : nullptr;
    w.next = i < 2 ? &nodes[k + 1] : nullptr;
  }
  aiDatabase.waypoints = nodes;
  aiDatabase.waypointCount = 6;
  PitAction &p = Pit();
  Slot &s = slots[1];
  Vehicle &car = s.vehicle;
  // The entry line: the pit model's lane and the driver's pit-lane limit, table and approach.
  s.requests = new DriverRequest[DRIVER_REQUEST_CAPACITY]();
  s.requestCapacity = DRIVER_REQUEST_CAPACITY;
  s.requestCount = -1;
  p.EnterPitLane();
  s.AddRequest(DRIVER_REQUEST_PIT_ENTRY, nullptr);
  s.racingAllowed = 0;
  ASSERT_TRUE(s.pitApproach);
  ASSERT_EQ(pitLaneTraffic.cars[1], &s);
  car.position = Vector3{30.0f, 0, -20.0f};
  car.nearestWaypoint = &nodes[4];
  p.Update(1.0);
  EXPECT_EQ(p.onPitLane, 1);
  EXPECT_FLOAT_EQ(s.standingSpeedCap, steward.pitSpeedLimit);
  // Out sideways, never meeting the exit line: the driver leaves the pit lane's state too.
  car.position = Vector3{0.0f, 0, -20.0f};
  p.Update(2.0);
  EXPECT_EQ(p.onPitLane, 0);
  EXPECT_EQ(p.state, PIT_NONE);
  EXPECT_EQ(p.pitLaneVisits, 1);
  EXPECT_GT(s.standingSpeedCap, 1000.0f) << "no pit-lane limit on the track";
  EXPECT_FALSE(s.pitApproach);
  EXPECT_EQ(s.racingAllowed, 1);
  EXPECT_EQ(pitLaneTraffic.cars[1], nullptr);
  aiDatabase.waypoints = nullptr;
  aiDatabase.waypointCount = 0;
}

}  // namespace
