// The computer driver's control laws, each on the fixture car standing or rolling on a flat
// ground beside a stadium-shaped chain of waypoints: the look-ahead entry it aims at, braking
// for a corner, the start's throttle ramp, losing control and getting unstuck, the speed caps,
// traction control, gears, the forced lateral position and composure.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <random>

#include "engine/crand.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/netcomm.h"
#include "race/aidatabase.h"
#include "race/driver.h"
#include "race/driverai.h"
#include "race/pitaction.h"
#include "tests/app/race/stadium_fixture.h"
#include "tests/app/vehicle/simcar_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

constexpr float kDriverAiPi = 3.14159265f;

// The stadium in the global AI database, the main track unless a branch is given.
void MakeStadium(float straight, float radius, float spacing, int branch = 0) {
  aiDatabase.Post();
  StadiumShape shape;
  shape.straight = straight;
  shape.radius = radius;
  shape.spacing = spacing;
  shape.edge = 7.0f;
  shape.pullOff = 9.0f;
  shape.branch = branch;
  MakeStadium(aiDatabase, shape);
  aiDatabase.ComputeCurvatures(nullptr);
}

class DriverAI : public SimCarTest {
protected:
  Slot &d = slots[0];

  void SetUp() override {
    SimCarTest::SetUp();
    if (HasFatalFailure()) return;
    Fresh();
    game.sessionKind = SESSION_TESTDAY;
    MakeStadium(400.0f, 60.0f, 5.0f);
    d.SetControl(CONTROL_AI);
    ASSERT_EQ(Build(d.vehicle), 0);
    d.vehicle.UpdatePerformanceTables(true);
    Talent();
    Place(d.vehicle, Vector3{0.0f, 0.0f, -2.0f});
    dynMan.usedCount = 1;
    dynMan.order[0] = &d;
    d.driving = true;
    d.now = 0.0f;
  }
  void TearDown() override {
    aiDatabase.Post();
    Fresh();
    SimCarTest::TearDown();
  }
  static void Fresh() {
    for (int i = 0; i < SLOT_COUNT; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
    }
    dynMan = DynMan();
    Driver::raceStartRun = false;
    Driver::composureCount = 0;
  }
  // The default talent as the record derives it, set here so that each law is tested alone.
  void Talent() {
    d.corneringMult = 0.965f;
    d.corneringAdd = 1.5f;
    d.speedFactor = 1.0f;
    d.passing = 0.988f;
    d.raceAbility = 0.8f;
    d.startAbility = 1.0f;
    d.strengthPace = 1.0f;
    d.steerLock = d.vehicle.steeringLock;
    d.stuckThreshold = 50;
    d.lapCounter = -1;
    d.trackAggression = 0.35f;
    d.basePace = d.pace = d.wetPace = 1.0f;
    d.tcGripThreshold = 0.7f;
    d.tcThrottleFract = 1.2f;
    d.tcResponse = 0.0f;
    d.tickSpeedCap = d.standingSpeedCap = DRIVER_NO_TRAFFIC;
    d.forcedLateral = d.previousForcedLateral = FLT_MAX;
    d.mode = MODE_RACING;
    d.startDistance = 9999.9f;
    d.racingAllowed = 1;
  }
  // The car rolling along the straight at a speed (m/s), the path state rebuilt for it.
  void Roll(float v, const Vector3 &where = Vector3{0.0f, 0.0f, -2.0f}) {
    Place(d.vehicle, where);
    Tick(d.vehicle, 0.0f);  // the tyres take their load
    d.vehicle.SetForwardSpeed(v);
    d.forward[0] = 0.0f;
    d.forward[1] = -1.0f;
    d.relinkPath = 1;
    ASSERT_TRUE(d.UpdatePath());
  }
};

TEST_F(DriverAI, LookIndexFollowsSpeedAndThePitLane) {
  struct Case {
    float speed;
    int branch;
    int look;
  };
  const Case cases[] = {{14.0f, 0, 1}, {14.0f, 1, 2}, {15.0f, 0, 2}, {29.9f, 0, 2},
                        {30.0f, 0, 3}, {64.9f, 0, 3}, {65.0f, 0, 4}};
  for (const Case &c : cases) {
    MakeStadium(400.0f, 60.0f, 5.0f, c.branch);
    d.branch = c.branch;
    d.ClearLookAhead();
    Roll(c.speed);
    EXPECT_EQ(d.lookIndex, c.look) << c.speed << " m/s on branch " << c.branch;
  }
  // The path is the stadium's: the current waypoint and nineteen after it.
  for (int i = 1; i < DRIVER_LOOK_AHEAD; ++i) EXPECT_EQ(d.lookAhead[i], d.lookAhead[i - 1]->next);
}

// The steering aims at least 10 m per look index ahead along the path, and never nearer than
// the look index's own entry: on a dense path that is further down the list.
TEST_F(DriverAI, SteeringAimsTenMetresPerLookIndexAhead) {
  struct Case {
    float spacing;
    int look;
    int aim;
  };
  const Case cases[] = {{5.0f, 0, 0},  {5.0f, 1, 2},  {5.0f, 2, 4},  {5.0f, 4, 8},
                        {10.5f, 1, 1}, {10.5f, 3, 3}, {20.0f, 2, 2}, {20.0f, 4, 4}};
  for (const Case &c : cases) {
    MakeStadium(400.0f, 60.0f, c.spacing);
    d.ClearLookAhead();
    Roll(20.0f);
    d.lookIndex = c.look;
    EXPECT_EQ(d.AimEntry(), c.aim) << "every " << c.spacing << " m, look index " << c.look;
  }
}

// A car that faces against its path (after a spin) turns at full lock instead of driving on
// the wrong way: the point it aims at lies behind it.
TEST_F(DriverAI, AnAimPointBehindTheCarTurnsItAtFullLock) {
  Roll(5.0f);
  d.forward[0] = 0.0f;
  d.forward[1] = 1.0f;  // facing back along the straight
  d.lateralTarget = d.lateralCommand = d.smoothedTarget = 1.0f;
  for (int t = 0; t < 10; ++t) d.SteerToLine();
  EXPECT_FLOAT_EQ(std::fabs(d.steering), 1.0f);
}

// The driver steers left (negative) for a line on its left, the car's +x side, and right for a
// line on its right; left to itself on the straight it drives onto its line and holds it, which
// a steering sign the wrong way round for the car would turn into a swerve off the track.
TEST_F(DriverAI, TheDriverSteersTowardItsLineAndReachesIt) {
  for (const float side : {1.0f, -1.0f}) {
    Roll(20.0f);
    const Waypoint *aim = d.lookAhead[d.AimEntry()];
    ASSERT_TRUE(aim);
    ASSERT_NE(aim->perp.x, 0.0f);
    // The car looks along -z, so its +x side is the world's +x.
    const float lateral = 4.0f * side * (aim->perp.x > 0.0f ? 1.0f : -1.0f);
    d.lateralTarget = d.lateralCommand = d.smoothedTarget = lateral;
    d.lateralBase = 0.0f;
    d.steering = 0.0f;
    d.SteerToLine();
    if (side > 0.0f) EXPECT_LT(d.steering, 0.0f) << "a line on the left";
    else EXPECT_GT(d.steering, 0.0f) << "a line on the right";
  }
  // From 2 m beside its line the car comes onto it and holds it.
  Roll(20.0f, Vector3{2.0f, 0.0f, 0.0f});
  d.lateralTarget = d.lateralCommand = d.smoothedTarget = d.lateralBase = 0.0f;
  d.pendingTime = FLT_MAX;
  float worst = 0.0f;
  for (int t = 0; t < 120; ++t) {
    d.now += 0.025f;
    d.Update();
    Tick(d.vehicle, d.vehicle.throttle, d.vehicle.brake, d.vehicle.steering);
    if (t >= 80) worst = fmaxf(worst, std::fabs(d.lateralOffset - d.lateralTarget));
  }
  EXPECT_LT(worst, 1.0f) << "still beside its line after two seconds";
  EXPECT_LT(std::fabs(d.vehicle.angles.y), 0.2f) << "heading along the straight";
}

TEST_F(DriverAI, NoWaypointMeansNoPath) {
  aiDatabase.Post();
  d.ClearLookAhead();
  EXPECT_FALSE(d.UpdatePath());
}

TEST_F(DriverAI, PassingTheLastWaypointCountsALap) {
  const int n = aiDatabase.waypointCount;
  const Waypoint &last = aiDatabase.waypoints[n - 1];
  const Waypoint &before2 = aiDatabase.waypoints[n - 2];
  // Just past the waypoint before the last: the last one is the current one.
  d.vehicle.position = Vector3{before2.line.x + before2.lineDirection.x * 1.0f, 0.5f,
                               before2.line.z + before2.lineDirection.z * 1.0f};
  d.forward[0] = last.lineDirection.x;
  d.forward[1] = last.lineDirection.z;
  d.lookAhead[0] = &before2;
  d.relinkPath = 1;
  ASSERT_TRUE(d.UpdatePath());
  ASSERT_EQ(d.lookAhead[0], &last);
  const int before = d.lapCounter;
  d.vehicle.position = Vector3{last.line.x + last.lineDirection.x * 2.0f, 0.5f, last.line.z + last.lineDirection.z * 2.0f};
  ASSERT_TRUE(d.UpdatePath());
  EXPECT_EQ(d.lapCounter, before + 1);
  EXPECT_EQ(d.lookAhead[0], &aiDatabase.waypoints[0]);
}

// A waypoint two ahead whose cornering speed is exactly the car's speed asks for braking now;
// one a little faster does not.
TEST_F(DriverAI, CorneringSpeedEqualToTheSpeedMeansBraking) {
  for (const float scale : {1.0f, 1.05f}) {
    Roll(20.0f);
    // The waypoint two after the one nearest the car, as the planner finds it.
    const Waypoint *w0 =
        aiDatabase.FindWaypointOnBranch(d.vehicle.position, const_cast<Waypoint *>(d.lookAhead[0]), 0, false);
    Waypoint *w2 = w0->next->next;
    w2->speedScale = 1.0f;
    w2->speedScale = d.speed * scale / d.WaypointLimitSpeed(w2);
    if (scale == 1.0f) {
      ASSERT_EQ(d.WaypointLimitSpeed(w2), d.speed);
    }
    Driver::raceStartRun = true;
    d.brake = 0.0f;
    d.throttle = 0.5f;
    d.PlanSpeed();
    if (scale == 1.0f) {
      EXPECT_GT(d.brake, 0.0f);
      EXPECT_EQ(d.throttle, 0.0f);
      EXPECT_FLOAT_EQ(d.limitAhead, d.speed);
      EXPECT_FALSE(Driver::raceStartRun) << "the first braking driver ends the start run";
    } else {
      EXPECT_EQ(d.brake, 0.0f) << "5 % of room: no braking yet";
      EXPECT_EQ(d.limitAhead, 9999.0f);
      EXPECT_TRUE(Driver::raceStartRun);
    }
    w2->speedScale = 1.0f;
  }
}

// On the start the throttle climbs by 0.2 x startAbility a tick; a driver that must brake
// ends the start run for everyone, and the ramp is then the race ability's.
TEST_F(DriverAI, StartThrottleRampsUntilTheFirstDriverBrakes) {
  d.speedFactor = 1.0f;
  d.startAbility = 1.5f;
  d.raceAbility = 0.25f;
  Roll(0.0f);
  Driver::raceStartRun = true;
  d.throttle = 0.0f;
  d.brake = 0.0f;
  d.stuckCounter = 0;
  const float expected[] = {0.3f, 0.6f, 0.9f, 1.0f};
  for (const float e : expected) {
    d.PlanSpeed();
    EXPECT_NEAR(d.throttle, e, 1e-5f);
  }
  // A corner right ahead that the car cannot take at its speed.
  Roll(30.0f);
  const_cast<Waypoint *>(d.lookAhead[0]->next->next)->speedScale = 0.1f;
  d.PlanSpeed();
  EXPECT_FALSE(Driver::raceStartRun);
  const_cast<Waypoint *>(d.lookAhead[0]->next->next)->speedScale = 1.0f;
  Roll(0.0f);
  d.throttle = 0.0f;
  d.brake = 0.0f;
  d.PlanSpeed();
  EXPECT_NEAR(d.throttle, 0.05f, 1e-5f) << "0.2 x raceAbility";
}

// Sliding sideways: eleven ticks of a heading error above 0.5 rad at above 0.5 m/s add 55 to
// the stuck counter, past its threshold of 50; ten do not.
TEST_F(DriverAI, ElevenSlidingTicksLoseControlAndSlowingDownRegainsIt) {
  for (const int ticks : {10, 11}) {
    d.mode = MODE_RACING;
    d.stuckCounter = 0;
    d.nextStuckCheck = 1000.0f;
    d.vehicle.velocity = Vector3{-3.0f, 0.0f, -3.0f};  // 45 degrees off the car's -z heading
    d.speed = d.vehicle.velocity.Length();
    for (int k = 0; k < ticks; ++k) d.CheckStuck();
    EXPECT_EQ(d.mode, ticks == 11 ? MODE_LOST_CONTROL : MODE_RACING) << ticks;
  }
  EXPECT_EQ(d.stuckCounter, 0);
  EXPECT_EQ(d.lookAhead[0], nullptr) << "the look-ahead is emptied";

  // A slow heading error counts down instead.
  d.mode = MODE_RACING;
  d.stuckCounter = 20;
  d.vehicle.velocity = Vector3{-0.3f, 0.0f, -0.3f};
  d.speed = d.vehicle.velocity.Length();
  d.CheckStuck();
  EXPECT_EQ(d.stuckCounter, 19);

  d.mode = MODE_LOST_CONTROL;
  d.vehicle.wheels[2].usage = d.vehicle.wheels[3].usage = 0.5f;
  d.speed = 4.5f;
  d.RegainControl();
  EXPECT_EQ(d.mode, MODE_LOST_CONTROL);
  EXPECT_EQ(d.brake, 1.0f);
  EXPECT_EQ(d.throttle, 0.0f);
  d.speed = 3.9f;
  d.RegainControl();
  EXPECT_EQ(d.mode, MODE_CONTROL_REGAINED);
  d.mode = MODE_LOST_CONTROL;
  d.speed = 10.0f;
  d.vehicle.wheels[2].usage = d.vehicle.wheels[3].usage = 0.95f;
  d.RegainControl();
  EXPECT_EQ(d.mode, MODE_CONTROL_REGAINED) << "gripping again";
}

// Standing still for four seconds: the car reverses; once it faces the path again it stops.
TEST_F(DriverAI, ACarThatDoesNotMoveReversesAndStopsFacingThePath) {
  Roll(0.0f);
  d.mode = MODE_RACING;
  d.speed = 0.0f;
  d.vehicle.velocity = Vector3{0, 0, 0};
  d.stuckCounter = 0;
  d.now = 10.0f;
  d.nextStuckCheck = 9.0f;
  d.CheckStuck();  // remembers where the car stands
  EXPECT_EQ(d.mode, MODE_RACING) << "the first check only takes the position";
  EXPECT_FLOAT_EQ(d.nextStuckCheck, 14.0f);
  d.now = 14.5f;
  d.CheckStuck();
  EXPECT_EQ(d.mode, MODE_REVERSING);

  // Turned away from the path, it keeps reversing; facing it, it stops.
  d.vehicle.SetPose(d.vehicle.position, Vector3{0.0f, kDriverAiPi * 0.5f, 0.0f});
  d.forward[0] = -1.0f;
  d.forward[1] = 0.0f;
  d.now = 15.0f;
  d.CheckStuck();
  EXPECT_EQ(d.mode, MODE_REVERSING);
  d.forward[0] = 0.0f;
  d.forward[1] = -1.0f;
  d.CheckStuck();
  EXPECT_EQ(d.mode, MODE_STOPPING_AFTER_REVERSE);

  // The gears follow: reverse while reversing, first from neutral otherwise.
  d.vehicle.shiftTimer = 0.0f;
  d.vehicle.gear = 0;
  d.mode = MODE_REVERSING;
  d.ChooseGear();
  EXPECT_EQ(d.vehicle.requestedGear, -1);
}

// A car turned round on its path after a spin backs round even while it moves (pushed along
// nose to nose by the car behind): at the check it reverses. Moving on facing its path, or
// turned round but fast, it keeps racing.
TEST_F(DriverAI, ACarTurnedRoundOnItsPathReversesThoughItMoves) {
  struct Case {
    float speed;
    float forwardZ;  // -1 along the path, +1 against it
    DrivingMode mode;
  };
  const Case cases[] = {{3.0f, 1.0f, MODE_REVERSING}, {3.0f, -1.0f, MODE_RACING}, {12.0f, 1.0f, MODE_RACING}};
  for (const Case &c : cases) {
    Roll(c.speed);
    d.mode = MODE_RACING;
    d.stuckCounter = 0;
    d.speed = c.speed;
    d.forward[0] = 0.0f;
    d.forward[1] = c.forwardZ;
    d.stuckPosition = Vector3{d.vehicle.position.x + 10.0f, d.vehicle.position.y, d.vehicle.position.z};
    d.now = 20.0f;
    d.nextStuckCheck = 19.0f;
    d.CheckStuck();
    EXPECT_EQ(d.mode, c.mode) << c.speed << " m/s, facing " << c.forwardZ;
  }
}

// In a race, a car the pit model has taken into its box while the driver still heads for a
// point further on (stopped short in a tangle on the lane) has arrived and is held; heading
// on, it would reach its spot after the service and be held there for good. A car merely
// stopped short, not taken in, keeps heading for its spot.
TEST_F(DriverAI, ACarTakenIntoItsBoxShortOfItsSpotHasArrived) {
  game.sessionKind = SESSION_RACE;
  for (const int state : {PIT_IN_BOX, PIT_ON_PIT_LANE}) {
    Roll(0.0f);
    d.speed = 0.0f;
    d.mode = MODE_RACING;
    d.driving = true;
    d.wantsPitLane = 1;
    d.pitApproach = true;
    const Waypoint *ahead = d.lookAhead[0];
    for (int i = 0; i < 8 && ahead->next; ++i) ahead = ahead->next;
    d.pitApproachWaypoint = ahead;
    d.vehicle.pitAction.state = state;
    d.PlanSpeed();
    const bool taken = state == PIT_IN_BOX;
    EXPECT_EQ(d.mode, taken ? MODE_IN_PIT_BOX : MODE_RACING) << "pit state " << state;
    EXPECT_EQ(d.pitApproach, !taken) << "pit state " << state;
    EXPECT_EQ(d.wantsPitLane, taken ? 0 : 1) << "pit state " << state;
  }
  d.vehicle.pitAction.state = PIT_NONE;
}

TEST_F(DriverAI, CapSpeedNeverCapsBelowFive) {
  d.tickSpeedCap = DRIVER_NO_TRAFFIC;
  d.CapSpeed(30.0f);
  EXPECT_EQ(d.tickSpeedCap, 30.0f);
  d.CapSpeed(40.0f);
  EXPECT_EQ(d.tickSpeedCap, 30.0f);
  d.CapSpeed(2.0f);
  EXPECT_EQ(d.tickSpeedCap, 5.0f);
  d.CapSpeed(-50.0f);
  EXPECT_EQ(d.tickSpeedCap, 5.0f);
}

// The speed cap's bands around C: full brake above C + 5, a growing brake between C + 2 and
// C + 5, a lowered throttle up to C + 2 and a fading one from C - 2.
TEST_F(DriverAI, SpeedCapBands) {
  Roll(20.0f);
  const float C = 20.0f;
  const float lock = DriverBrakeCeiling(d.vehicle);
  ASSERT_GT(lock, 0.0f);
  const float steady = d.vehicle.GetSteadyThrottle();
  struct Case {
    float v;
    float brake, throttle;
  };
  const Case cases[] = {
      {C - 1.0f, 0.0f, steady + (1.0f - steady) * 0.5f},
      {C + 1.0f, 0.0f, 0.5f * steady},
      {C + 3.0f, lock / 3.0f, 0.0f},
      {C + 6.0f, lock, 0.0f},
      {C - 3.0f, 0.0f, 1.0f},
  };
  for (const Case &c : cases) {
    d.speed = c.v;
    d.steering = 0.0f;
    d.throttle = 1.0f;
    d.brake = 0.0f;
    d.yieldTicks = 0;
    d.bendState = 0;
    d.standingSpeedCap = DRIVER_NO_TRAFFIC;
    d.tickSpeedCap = C;
    d.strengthPace = 1.0f;
    d.startDistance = 9999.9f;
    d.tcGripThreshold = 0.0f;
    d.ApplyLimits();
    EXPECT_NEAR(d.brake, c.brake, 1e-5f) << c.v;
    EXPECT_NEAR(d.throttle, c.throttle, 1e-5f) << c.v;
  }
}

// With a rear usage of 0.35 against a threshold of 0.7 the throttle is cut to the zero-torque
// throttle times tcThrottleFract.
TEST_F(DriverAI, TractionControlCutsTheThrottle) {
  Roll(20.0f);
  d.tcGripThreshold = 0.7f;
  d.tcThrottleFract = 1.2f;
  d.tcResponse = 1.0f;
  d.strengthPace = 1.0f;
  d.startDistance = 9999.9f;
  d.standingSpeedCap = d.tickSpeedCap = DRIVER_NO_TRAFFIC;
  const float cut = fminf(1.0f, d.vehicle.GetZeroTorqueThrottle() * 1.2f);
  struct Case {
    float left, right;
    bool cuts;
  };
  // m = 0.7 x the smaller + 0.3 x the larger.
  const Case cases[] = {{0.35f, 0.35f, true}, {1.0f, 1.0f, false}, {0.6f, 0.9f, true}, {0.7f, 0.7f, false}};
  for (const Case &c : cases) {
    d.vehicle.wheels[2].usage = c.left;
    d.vehicle.wheels[3].usage = c.right;
    d.speed = 20.0f;
    d.throttle = d.throttleTarget = 1.0f;
    d.steering = 0.0f;
    d.brake = 0.0f;
    d.ApplyLimits();
    if (c.cuts) {
      EXPECT_FLOAT_EQ(d.throttle, cut) << c.left << " " << c.right;
      EXPECT_FLOAT_EQ(d.throttleTarget, cut);
    } else {
      EXPECT_FLOAT_EQ(d.throttle, 1.0f) << c.left << " " << c.right;
    }
  }
  // Standing still with the stuck counter at 0 there is nothing to cut.
  d.vehicle.wheels[2].usage = d.vehicle.wheels[3].usage = 0.35f;
  d.speed = 3.0f;
  d.stuckCounter = 0;
  d.throttle = 1.0f;
  d.ApplyLimits();
  EXPECT_FLOAT_EQ(d.throttle, 1.0f);
}

TEST_F(DriverAI, GearChoice) {
  Vehicle &car = d.vehicle;
  struct Case {
    int gear;
    float revs;  // in units of the up-shift speed
    float rearUsage;
    int mode;
    int failure;
    int requested;  // -9: nothing asked
  };
  const Case cases[] = {
      {0, 0.5f, 1.0f, MODE_RACING, FAILURE_NONE, 1},      {-1, 0.5f, 1.0f, MODE_RACING, FAILURE_NONE, 0},
      {2, 1.01f, 1.0f, MODE_RACING, FAILURE_NONE, 3},     {2, 1.01f, 0.79f, MODE_RACING, FAILURE_NONE, -9},
      {2, 1.0f, 1.0f, MODE_RACING, FAILURE_NONE, -9},     {3, 0.01f, 1.0f, MODE_RACING, FAILURE_NONE, 2},
      {3, 0.01f, 0.5f, MODE_RACING, FAILURE_NONE, -9},    {1, 0.01f, 1.0f, MODE_RACING, FAILURE_NONE, -9},
      {3, 0.5f, 1.0f, MODE_RACING, FAILURE_FAILED, 0},    {2, 0.5f, 1.0f, MODE_REVERSING, FAILURE_NONE, -1},
  };
  for (const Case &c : cases) {
    car.shiftTimer = 0.0f;
    car.gear = c.gear;
    car.requestedGear = -9;
    car.engineSpeed = c.revs * car.upshiftSpeed;
    car.wheels[2].usage = car.wheels[3].usage = c.rearUsage;
    car.failureState = c.failure;
    d.mode = c.mode;
    d.ChooseGear();
    EXPECT_EQ(car.requestedGear == -9 ? -9 : (c.requested == 0 && car.gear == 0 ? 0 : car.requestedGear), c.requested)
        << "gear " << c.gear << " revs " << c.revs << " usage " << c.rearUsage << " mode " << c.mode;
  }
  // The top gear is never passed, and nothing is chosen while a shift runs.
  car.failureState = FAILURE_NONE;
  d.mode = MODE_RACING;
  car.gear = car.forwardGears;
  car.requestedGear = -9;
  car.engineSpeed = 2.0f * car.upshiftSpeed;
  car.wheels[2].usage = car.wheels[3].usage = 1.0f;
  d.ChooseGear();
  EXPECT_EQ(car.requestedGear, -9);
  car.gear = 2;
  car.shiftTimer = 0.05f;
  d.ChooseGear();
  EXPECT_EQ(car.requestedGear, -9);
}

// Near the start a forced lateral position moves in steps of at most w a tick; further round
// the lap it is taken at once.
TEST_F(DriverAI, ForcedLateralMovesAtMostWPerTickNearTheStart) {
  game.sessionKind = SESSION_RACE;
  game.sessionPhase = SPHASE_FORMATION;
  Roll(20.0f);
  struct Case {
    float speed, w;
  };
  const Case cases[] = {{22.0f, 0.1f}, {30.0f, 0.1f - 8.0f * 0.020833334f * 0.075f}, {60.0f, 0.1f - 38.0f * 0.020833334f * 0.075f},
                        {80.0f, 0.025f}, {5.0f, 0.1f}};
  for (const Case &c : cases) {
    d.speed = c.speed;
    d.unwrappedDistance = 20.0f;
    d.lateralTarget = 0.0f;
    d.forcedLateral = FLT_MAX;
    d.PaceForSession();  // the first forced position starts at the lateral target
    ASSERT_NE(d.forcedLateral, FLT_MAX);
    EXPECT_FLOAT_EQ(d.forcedLateral, 0.0f);
    // Far from where it was: each tick moves it by w.
    float last = d.forcedLateral;
    d.weaveRedraw = 1e9f;
    d.weaveLateral = 3.0f;
    for (int k = 0; k < 3; ++k) {
      d.PaceForSession();
      EXPECT_NEAR(std::fabs(d.forcedLateral - last), c.w, 1e-5f) << c.speed;
      last = d.forcedLateral;
    }
  }
  d.unwrappedDistance = 400.0f;
  d.speed = 30.0f;
  d.PaceForSession();
  const Waypoint *look = d.lookAhead[d.lookIndex] ? d.lookAhead[d.lookIndex] : d.lookAhead[0];
  EXPECT_FLOAT_EQ(d.forcedLateral, 3.0f - look->currentLateral) << "beyond 150 m at once";
}

// Composure: with the random source fixed a loss starts on the first draw below the chance;
// the pace then falls by the loss every four seconds down to basePace x minRacingSkill, where
// the loss ends.
TEST_F(DriverAI, ComposureLossStartsAndEnds) {
  game.sessionKind = SESSION_RACE;
  dynMan.usedCount = 16;
  d.scoring.position = 16;  // last: (N - P)^2 / N^2 = 0, never a loss
  d.basePace = d.pace = 0.9f;
  d.composure = 0.02f;
  d.composureSwing = 0.05f;
  d.minRacingSkill = 0.9f;
  d.composureLoss = 0.0f;
  CSrand(1);
  for (int k = 0; k < 200; ++k) d.UpdateRaceCraft();
  EXPECT_EQ(Driver::composureCount, 0);
  EXPECT_FLOAT_EQ(d.pace, 0.95f) << "drifted up to basePace + swing";

  // The leader's chance is ((16 - 0)^2 / 16^2) x ((16 - 1)^2 / 16^2) x 50 = 43.9 in 1000.
  d.scoring.position = 1;
  d.pace = 0.9f;
  int draws = 0;
  CSrand(7);
  CRandState probe{7};
  int expectedDraws = 0;
  for (int k = 0; k < 1000; ++k) {
    ++expectedDraws;
    if (float(CRandNext(probe) % 1000) < 43.9453125f) break;
  }
  while (d.composureLoss == 0.0f && draws < 1000) {
    d.UpdateRaceCraft();
    ++draws;
  }
  EXPECT_EQ(draws, expectedDraws);
  EXPECT_EQ(Driver::composureCount, 1);
  EXPECT_FLOAT_EQ(d.composureLoss, 0.02f);
  const float start = d.pace;
  d.UpdateRaceCraft();
  EXPECT_FLOAT_EQ(d.pace, start - 0.02f);
  for (int k = 0; k < 100 && d.composureLoss != 0.0f; ++k) d.UpdateRaceCraft();
  EXPECT_FLOAT_EQ(d.pace, 0.9f * 0.9f);
  EXPECT_EQ(d.composureLoss, 0.0f);
  EXPECT_EQ(Driver::composureCount, 0);
}

// In a race a broken car, or one left on its roof, stops for good; a car on its roof that
// crash recovery will put back on its wheels waits for that and drives on.
TEST_F(DriverAI, OnlyACarThatCannotGoOnStopsDrivingInARace) {
  game.sessionKind = SESSION_RACE;
  const bool recoveryBefore = playerFile.crashRecovery.value;
  struct Case {
    bool recovery;
    int failure;
    bool drives;
  };
  const Case cases[] = {{true, FAILURE_NONE, true}, {false, FAILURE_NONE, false}, {true, FAILURE_FAILED, false}};
  for (const Case &c : cases) {
    Roll(0.0f);
    playerFile.crashRecovery.value = c.recovery;
    d.driving = true;
    d.vehicle.failureState = c.failure;
    d.vehicle.upsideDownTimer = 1.0f;
    d.UpdateRaceCraft();
    EXPECT_EQ(d.driving, c.drives) << "crash recovery " << c.recovery << ", failure " << c.failure;
  }
  d.vehicle.failureState = FAILURE_NONE;
  d.vehicle.upsideDownTimer = 0.0f;
  playerFile.crashRecovery.value = recoveryBefore;
}

}  // namespace

// The server program's computer drivers: every waypoint speed 1/1.3 of the game's (exactly the
// double factor), and an explicit waypoint speed taken as given where the game takes 1/1.3 of
// it; a game with "+dedicated" plans as the game.
TEST_F(DriverAI, TheServerProgramScalesWaypointSpeedsButNotExplicitOnes) {
  Roll(20.0f);
  const Waypoint *w0 =
      aiDatabase.FindWaypointOnBranch(d.vehicle.position, const_cast<Waypoint *>(d.lookAhead[0]), 0, false);
  Waypoint *w2 = w0->next->next;
  const float game = d.WaypointLimitSpeed(w2);
  ASSERT_GT(game, 0.0f);
  struct Mode {
    const char *name;
    bool program, dedicated;
  } modes[] = {{"server program", true, true}, {"game with +dedicated", false, true}, {"game", false, false}};
  for (const Mode &m : modes) {
    SCOPED_TRACE(m.name);
    netComm.serverProgram = m.program;
    netComm.dedicated = m.dedicated;
    EXPECT_EQ(d.WaypointLimitSpeed(w2), m.program ? float(double(game) * 0.7692307692307692) : game);
    // An explicit speed of 13 under the car's 20 m/s: the planner brakes for it.
    Roll(20.0f);
    w2->speedKind = 1;
    w2->fixedSpeed = 13;
    d.PlanSpeed();
    EXPECT_EQ(d.limitAhead, m.program ? 13.0f : 13.0f * 0.7692307692307692f);
    w2->speedKind = 0;
  }
  netComm.serverProgram = netComm.dedicated = false;
}

// A braking look-ahead that found the way clear serves the next ticks only while nothing it
// depends on moves: waypoints made slow behind its back are seen at once when the speed rises,
// the pace or the pit wish changes, the look-ahead is cleared, the car moves on by more than
// one waypoint, or after four reuses.
TEST_F(DriverAI, AClearLookAheadIsReusedOnlyWhileItsInputsHold) {
  struct Case {
    const char *name;
    void (*change)(Driver &);
    bool replans;
  };
  const Case cases[] = {
      {"nothing changes", [](Driver &) {}, false},
      {"a little faster", [](Driver &x) { x.speed += 0.25f; }, false},
      {"faster", [](Driver &x) { x.speed += 1.0f; }, true},
      {"another pace", [](Driver &x) { x.speedFactor = 0.999f; }, true},
      {"a pit wish", [](Driver &x) { x.wantsPitLane = 1; }, true},
      {"look-ahead cleared", [](Driver &x) { x.ClearLookAhead(); x.relinkPath = 1; x.UpdatePath(); }, true},
      {"one waypoint on", [](Driver &x) { x.vehicle.position.z -= 5.0f; x.UpdatePath(); }, false},
      {"two waypoints on", [](Driver &x) { x.vehicle.position.z -= 10.0f; x.UpdatePath(); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    d.ClearLookAhead();
    d.wantsPitLane = 0;
    d.speedFactor = 1.0f;
    Roll(10.0f);
    d.brake = 0.0f;
    d.PlanSpeed();
    ASSERT_EQ(d.brake, 0.0f);
    ASSERT_GT(d.minMargin, 12.0f);
    // The waypoints from two to four ahead of the nearest are made far slower than the car.
    const Waypoint *w0 = aiDatabase.FindWaypointOnBranch(d.vehicle.position, const_cast<Waypoint *>(d.lookAhead[0]), 0, false);
    Waypoint *slow[3] = {w0->next->next, w0->next->next->next, w0->next->next->next->next};
    for (Waypoint *w : slow) w->speedScale = 0.05f;
    c.change(d);
    d.PlanSpeed();
    EXPECT_EQ(d.brake > 0.0f, c.replans);
    if (!c.replans) {
      // Reused three more times, then worked out again.
      for (int i = 0; i < 3; ++i) {
        d.PlanSpeed();
        EXPECT_EQ(d.brake, 0.0f) << "reuse " << i + 2;
      }
      d.PlanSpeed();
      EXPECT_GT(d.brake, 0.0f);
    }
    for (Waypoint *w : slow) w->speedScale = 1.0f;
  }
}

// The shared nearest-waypoint answer is always the search's own: asked again for another
// position, hint or branch it searches again. Each order of the table makes one of the three
// the only thing that changes from one question to the next.
TEST_F(DriverAI, NearestOnBranchAnswersAsTheSearch) {
  Roll(10.0f);
  const int n = aiDatabase.waypointCount;
  const Waypoint *hints[] = {nullptr, d.lookAhead[0], &aiDatabase.waypoints[n / 2], &aiDatabase.waypoints[n - 3]};
  const Vector3 places[] = {{0.0f, 0.0f, -2.0f}, {0.0f, 0.0f, -40.0f}, {3.0f, 0.5f, -120.0f}, {-1.0f, 0.0f, 150.0f}};
  const int branches[] = {0, 1};
  for (int innermost = 0; innermost < 3; ++innermost) {
    SCOPED_TRACE(innermost);
    int changed = 0;
    const Waypoint *previous = nullptr;
    for (int i = 0; i < 4 * 4 * 2; ++i) {
      // Digits of i, the innermost one changing fastest.
      int place, hint, branch;
      if (innermost == 0) place = i % 4, hint = i / 4 % 4, branch = i / 16;
      else if (innermost == 1) hint = i % 4, place = i / 4 % 4, branch = i / 16;
      else branch = i % 2, place = i / 2 % 4, hint = i / 8;
      d.vehicle.position = places[place];
      const Waypoint *want =
          aiDatabase.FindWaypointOnBranch(places[place], const_cast<Waypoint *>(hints[hint]), branches[branch], false);
      EXPECT_EQ(d.NearestOnBranch(hints[hint], branches[branch]), want) << "question " << i;
      EXPECT_EQ(d.NearestOnBranch(hints[hint], branches[branch]), want) << "question " << i << " again";
      if (want != previous) ++changed;
      previous = want;
    }
    // The answers change along the table, so a stale one would show.
    EXPECT_GT(changed, 4);
  }
}

// The speed planning's own memo of the waypoint limit speeds answers exactly as
// WaypointLimitSpeed whatever changed since the last plan: the waypoint's curve or speed
// scale, the car's mass, downforce or tables, the driver's cornering and pace, the program.
// Each change moves the answer of some waypoint, so a stale memo would show.
TEST_F(DriverAI, TheRememberedLimitSpeedIsWaypointLimitSpeed) {
  struct Change {
    const char *name;
    void (*apply)(Driver &, Waypoint &);
    bool moves = true;  // the limit speed of the bend's waypoint changes with it
  };
  const Change changes[] = {
      {"nothing", [](Driver &, Waypoint &) {}, false},
      {"vertical curvature", [](Driver &, Waypoint &w) { w.verticalCurvature += 0.004f; }},
      {"lateral curvature", [](Driver &, Waypoint &w) { w.lateralCurvature = w.lateralCurvature * 0.5f + 0.01f; }},
      {"gravity across", [](Driver &, Waypoint &w) { w.gravity.x += 1.5f; }},
      {"gravity down", [](Driver &, Waypoint &w) { w.gravity.y -= 2.0f; }},
      // The slope along the path does not bound the cornering speed, but it is asked alike.
      {"gravity along", [](Driver &, Waypoint &w) { w.gravity.z += 1.0f; }, false},
      {"speed scale", [](Driver &, Waypoint &w) { w.speedScale = 0.8f; }},
      {"mass", [](Driver &x, Waypoint &) { x.vehicle.totalMass = x.vehicle.TableMass() * 1.3f; }},
      {"downforce", [](Driver &x, Waypoint &) { x.vehicle.downforce = x.vehicle.downforce * 2.0f + 1.0f; }},
      {"tables", [](Driver &x, Waypoint &) { x.vehicle.SetPerformanceScale(0.7f); }},
      {"cornering factor", [](Driver &x, Waypoint &) { x.corneringMult = 0.9f; }},
      {"cornering add", [](Driver &x, Waypoint &) { x.corneringAdd = 3.0f; }},
      {"pace", [](Driver &x, Waypoint &) { x.speedFactor = 0.95f; }},
      {"server program", [](Driver &, Waypoint &) { netComm.serverProgram = true; }},
  };
  const int n = aiDatabase.waypointCount;
  ASSERT_GT(n, 40);
  // One waypoint on the straight and one in the bend take the waypoint's own changes.
  int bend = 0;
  for (int i = 0; i < n; ++i)
    if (std::fabs(aiDatabase.waypoints[i].lateralCurvature) > std::fabs(aiDatabase.waypoints[bend].lateralCurvature))
      bend = i;
  Waypoint *changed[2] = {&aiDatabase.waypoints[bend == 0 ? n / 2 : 0], &aiDatabase.waypoints[bend]};
  for (const Change &c : changes) {
    SCOPED_TRACE(c.name);
    // Every waypoint remembered first, then the change, then every waypoint asked again.
    d.PrepareLimitMemo();
    for (int i = 0; i < n; ++i) d.RememberedLimitSpeed(&aiDatabase.waypoints[i]);
    const float before = d.WaypointLimitSpeed(changed[1]);
    for (Waypoint *w : changed) c.apply(d, *w);
    d.PrepareLimitMemo();
    for (int i = 0; i < n; ++i) {
      const Waypoint *w = &aiDatabase.waypoints[i];
      ASSERT_EQ(d.RememberedLimitSpeed(w), d.WaypointLimitSpeed(w)) << "waypoint " << i;
      ASSERT_EQ(d.RememberedLimitSpeed(w), d.WaypointLimitSpeed(w)) << "waypoint " << i << " again";
    }
    EXPECT_EQ(d.WaypointLimitSpeed(changed[1]) != before, c.moves);
    netComm.serverProgram = false;
  }
}

// The traffic list is the five nearest cars on this car's road (same level, a raced branch,
// driven, not more than 5.5 m behind), nearest first, and the car to yield to is the nearest
// one behind, within 100 m, that is a lap or more ahead in a race: over random fields of
// fifteen cars, some on another level, parked, on an unraced branch or behind.
TEST_F(DriverAI, TrafficListsTheNearestCarsOnTheRoadAndTheCarToYieldTo) {
  std::mt19937 random(47);
  std::uniform_real_distribution<float> across(-90.0f, 90.0f), unit(0.0f, 1.0f);
  game.sessionKind = SESSION_RACE;
  const int cars = 15;
  for (int i = 1; i < cars; ++i) slots[i].vehicle.control = CONTROL_AI;
  dynMan.usedCount = cars;
  for (int i = 0; i < cars; ++i) dynMan.order[i] = &slots[i];
  int yields = 0, full = 0, excluded = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    d.vehicle.position = Vector3{across(random), 0.0f, across(random)};
    const float heading = 6.2831853f * unit(random);
    d.forward[0] = -std::sin(heading);
    d.forward[1] = -std::cos(heading);
    d.branch = 0;
    d.scoring.laps = 3;
    d.yieldCar = nullptr;
    struct Want {
      Slot *car;
      float e;
    };
    Want want[cars];
    int wanted = 0;
    Slot *yieldTo = nullptr;
    float yieldGap = 100.0f;
    for (int i = 1; i < cars; ++i) {
      Slot &o = slots[i];
      o.vehicle.position = Vector3{across(random), unit(random) < 0.1f ? 12.0f : 2.0f * unit(random),
                                   across(random)};
      o.vehicle.control = unit(random) < 0.1f ? CONTROL_NONE : CONTROL_AI;
      o.branch = unit(random) < 0.1f ? 9 : 0;
      o.scoring.laps = unit(random) < 0.3f ? 4 : 3;
      const float dx = o.vehicle.position.x - d.vehicle.position.x, dz = o.vehicle.position.z - d.vehicle.position.z;
      const float e = dx * dx + dz * dz, f = dx * d.forward[0] + dz * d.forward[1];
      if (o.vehicle.control == CONTROL_NONE || o.branch != 0 || o.vehicle.position.y > 10.0f) {
        ++excluded;
        continue;
      }
      if (e < 10000.0f && o.scoring.laps > d.scoring.laps && f < 0.0f && -f < yieldGap) {
        yieldGap = -f;
        yieldTo = &o;
      }
      if (f >= -5.5f) want[wanted++] = {&o, e};
    }
    std::sort(want, want + wanted, [](const Want &a, const Want &b) { return a.e < b.e; });
    d.UpdateTraffic();
    for (int k = 0; k < DRIVER_TRAFFIC; ++k) {
      if (k < wanted) {
        EXPECT_EQ(d.traffic[k].car, want[k].car) << "entry " << k;
        EXPECT_EQ(d.traffic[k].distanceSquared, want[k].e) << "entry " << k;
      } else {
        EXPECT_EQ(d.traffic[k].car, nullptr) << "entry " << k;
      }
    }
    EXPECT_EQ(d.yieldCar, yieldTo);
    if (yieldTo) {
      EXPECT_EQ(d.yieldDistance, yieldGap);
      ++yields;
    }
    if (wanted > DRIVER_TRAFFIC) ++full;
  }
  // The fields reach every case: a car to yield to, more cars than the list holds, cars left out.
  EXPECT_GT(yields, 20);
  EXPECT_GT(full, 20);
  EXPECT_GT(excluded, 100);
}
