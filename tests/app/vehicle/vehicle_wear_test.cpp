// A computer-driven car's slow upkeep on the fixture car: fuel and mass, tyre wear and grip,
// the mechanical failures with the random tables fixed, brake heat and glow, and the recovery
// of a car lying on its roof or off the track surface.
#include <cfloat>
#include <cmath>
#include <new>

#include "engine/crand.h"
#include "gamesetup/plrfile.h"
#include "presentation/specialfx.h"
#include "presentation/weather.h"
#include "race/steward.h"
#include "records/records.h"
#include "shell/random.h"
#include "tests/app/vehicle/simcar_fixture.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

class WearTest : public SimCarTest {
protected:
  Vehicle *car = nullptr;

  void SetUp() override {
    SimCarTest::SetUp();
    if (HasFatalFailure()) return;
    FreshSlot();
    steward = Steward();
    game.sessionPhase = SPHASE_GREEN;
    weather.conditions.onPathWetness = 0.0f;
    playerFile.tireWearMultiplier[GAMETYPE_CURRENT].ResetToDefault();
    playerFile.crashRecovery.ResetToDefault();
    Tables(0.0f, 0.0f);
    car = &slots[0].vehicle;
    ASSERT_EQ(Build(*car), 0);
    Place(*car);
    for (float &l : car->lifetimes) l = FLT_MAX;
    car->lastTableRefresh = 0.0f;
  }
  void TearDown() override {
    FreshSlot();
    steward = Steward();
    game.sessionPhase = SPHASE_WAITING;
    playerFile.tireWearMultiplier[GAMETYPE_CURRENT].ResetToDefault();
    playerFile.crashRecovery.ResetToDefault();
    SimCarTest::TearDown();
  }
  static void FreshSlot() {
    slots[0].~Slot();
    new (&slots[0]) Slot();
    slots[0].SetIndex(0);
  }
  // Every draw of the 0..1 table gives u and of the -1..1 table s.
  static void Tables(float u, float s) {
    randomSource.position = 0;
    for (float &v : randomSource.uniform) v = u;
    for (float &v : randomSource.signedValues) v = s;
  }
  // The 0..1 table from the next draw on: these values, in order.
  static void Draws(std::initializer_list<float> values) {
    randomSource.position = 0;
    int i = 0;
    for (float v : values) randomSource.uniform[i++] = v;
  }
  float FullThrottleIncrement() const {
    float closed, increment;
    car->GetEngineTorqueParts(0.5f * car->revLimit, &closed, &increment);
    return increment;
  }
};

}  // namespace

TEST_F(WearTest, ARunDryCarKeepsItsFirstReasonAndLosesTheFuelMass) {
  for (int before : {0, 3}) {
    slots[0].scoring.retireReason = before;
    car->SetFuel(0.5f);
    car->engineSpeed = 600.0f;
    car->throttle = 1.0f;
    car->fuelRate = 0.001f;
    car->UpdateConsumables(1.0f);
    EXPECT_EQ(car->fuel, 0.0f);
    EXPECT_EQ(slots[0].scoring.retireReason, before == 0 ? 9 : before);
    EXPECT_FLOAT_EQ(car->totalMass, car->mass + car->addedMass);
    EXPECT_FLOAT_EQ(car->inverseMass, 1.0f / car->totalMass);
    car->UpdateConsumables(1.0f);
    EXPECT_EQ(car->fuel, 0.0f) << "a dry tank stays at 0";
  }
  // With fuel left it burns by engine speed, rate and throttle.
  car->SetFuel(50.0f);
  car->throttle = 0.5f;
  car->UpdateConsumables(1.0f);
  EXPECT_NEAR(car->fuel, 50.0f - 600.0f * 0.001f * 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(car->totalMass, car->fuel * FUEL_DENSITY + car->addedMass + car->mass);
}

TEST_F(WearTest, TreadWearsBySlidingLoadAndMultiplier) {
  auto Prepare = [&](float usage, float speed) {
    for (VehicleWheel &w : car->wheels) {
      w.treadGrip = 1.0f;
      w.usage = usage;
      w.verticalForce = 4000.0f;
      w.wearRate = 1e-6f;
    }
    car->velocity = Vector3{0.0f, 0.0f, -speed};
  };
  const float step = 4000.0f * 1e-6f * 2.0f;  // load x wear rate x multiplier 2, for one second
  struct Case {
    int multiplier;
    float usage, speed;  // usage of each wheel, or of wheel 0 alone when negative
    float tread;
  } cases[] = {
      {0, 0.0f, 30.0f, 1.0f},                             // no wear multiplier: no wear
      {2, 0.0f, 0.9f, 1.0f},                              // below 1 m/s: no wear
      {2, 0.0f, 30.0f, 1.0f - 1.0f * step},               // all sliding: e = 1
      {2, -1.0f, 30.0f, 1.0f - (1.0f - 0.2325f) * step},  // one holding: one e for all four
      {2, 1.0f, 30.0f, 1.0f - 0.07f * step},              // all holding: e = 0.07
      {90, 0.0f, 30.0f, 0.6875f},                         // never below 0.6875
  };
  for (const Case &c : cases) {
    // The schema pins the multiplier at 0; the wear is reached past that range.
    playerFile.tireWearMultiplier[GAMETYPE_CURRENT].value = c.multiplier;
    Prepare(c.usage < 0.0f ? 0.0f : c.usage, c.speed);
    if (c.usage < 0.0f) car->wheels[0].usage = 1.0f;
    car->UpdateConsumables(1.0f);
    for (const VehicleWheel &w : car->wheels)
      EXPECT_NEAR(w.treadGrip, c.tread, 1e-5f) << c.multiplier << " " << c.usage << " " << c.speed;
  }
  // A wheel off the ground does not wear.
  playerFile.tireWearMultiplier[GAMETYPE_CURRENT].value = 2;
  Prepare(0.0f, 30.0f);
  car->wheels[2].verticalForce = 0.0f;
  car->UpdateConsumables(1.0f);
  EXPECT_EQ(car->wheels[2].treadGrip, 1.0f);
  EXPECT_LT(car->wheels[1].treadGrip, 1.0f);
}

TEST_F(WearTest, GripFollowsTheWetnessAndTheTread) {
  surfaceTable.AIDryGrip = 1.1f;
  surfaceTable.AIWetGrip = 0.7f;
  weather.conditions.onPathWetness = 0.5f;
  VehicleWheel &w = car->wheels[1];
  w.treadGrip = 0.8f;
  const float dry = w.dryGrip, wetGrip = w.wetGrip;
  car->UpdateConsumables(1.0f);
  const float g = 1.1f + 0.5f * (0.7f - 1.1f);
  EXPECT_NEAR(w.grip, g * (dry + 0.5f * (wetGrip - dry)) * 0.8f * car->performanceScale, 1e-5f);
  surfaceTable.AIDryGrip = 1.0f;
  surfaceTable.AIWetGrip = 0.8f;
  weather.conditions.onPathWetness = 0.0f;
}

TEST_F(WearTest, ASpentEngineTimerWaitsForTheRevs) {
  Tables(0.6f, 0.5f);  // no weakening: the final stage at once, with a chosen effect
  car->lifetimes[0] = 0.5f;
  car->engineSpeed = 0.4f * car->revLimit;
  const float increment = FullThrottleIncrement();
  ASSERT_GT(increment, 0.0f);
  for (int second = 0; second < 3; ++second) {
    car->UpdateConsumables(1.0f);
    EXPECT_EQ(car->failureState, FAILURE_NONE) << second;
    EXPECT_EQ(slots[0].scoring.retireReason, 1) << "the reason is set while it waits";
  }
  car->engineSpeed = 0.6f * car->revLimit;
  car->UpdateConsumables(1.0f);
  EXPECT_EQ(car->failureState, FAILURE_FAILED);
  EXPECT_EQ(FullThrottleIncrement(), 0.0f) << "no power left";
  EXPECT_GT(car->engineFailure[1], 0.0f) << "q 0.6 marks the second effect";
  EXPECT_LE(car->engineFailure[1], 1.0f);
}

TEST_F(WearTest, AForcedFailureShowsAnEffectUnlessTheChoiceFallsHigh) {
  struct Case {
    float q;
    int effect;  // -1 none
  } cases[] = {{0.2f, 0}, {0.5f, 1}, {0.8f, 2}, {0.95f, -1}};
  for (const Case &c : cases) {
    SetUp();
    Tables(0.0f, -1.0f);  // the -1..1 table alone never chooses
    Draws({0.7f, c.q, 0.5f, 0.5f, 0.5f, 0.5f});
    car->engineSpeed = 0.9f * car->revLimit;
    car->lifetimes[0] = FLT_MIN;
    car->UpdateConsumables(1.0f);
    EXPECT_EQ(car->failureState, FAILURE_FAILED) << c.q;
    for (int k = 0; k < 3; ++k) {
      if (k == c.effect) {
        EXPECT_NEAR(car->engineFailure[k], 1.0f - 0.3f * 0.5f, 1e-6f) << c.q;
      } else if (c.effect < 0) {
        EXPECT_EQ(car->engineFailure[k], 0.0f) << c.q;
      }
    }
    TearDown();
  }
}

TEST_F(WearTest, ScriptModeEndsTheWeakenedEngineWithinAMinute) {
  playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = 3;
  Tables(0.25f, 0.5f);  // r 0.25: weakened, 250 s to the end, cut to 60
  car->lifetimes[0] = 0.5f;
  car->engineSpeed = 0.9f * car->revLimit;
  const float increment = FullThrottleIncrement();
  car->UpdateConsumables(1.0f);
  EXPECT_EQ(car->failureState, FAILURE_NONE);
  EXPECT_NEAR(FullThrottleIncrement(), 0.9f * increment, 1e-3f * increment);
  EXPECT_EQ(car->engineFailure[0], EXHAUST_FOLLOWS_ENGINE);
  EXPECT_FLOAT_EQ(car->lifetimes[0], 60.0f);
  int seconds = 0;
  while (car->failureState != FAILURE_FAILED && seconds < 100) {
    car->UpdateConsumables(1.0f);
    ++seconds;
  }
  EXPECT_LE(seconds, 61);
  EXPECT_NEAR(car->engineFailure[0], 1.0f - 0.3f * 0.25f, 1e-6f);
}

TEST_F(WearTest, NoFailureBeforeTheStartOrInTheCautionQueue) {
  car->lifetimes[3] = 0.5f;
  car->velocity = Vector3{0.0f, 0.0f, -20.0f};
  game.sessionPhase = SPHASE_FORMATION;
  car->UpdateConsumables(1.0f);
  EXPECT_EQ(car->lifetimes[3], 0.5f) << "the timers stand still before the start";
  game.sessionPhase = SPHASE_GREEN;
  steward.cautionQueue.Add(&slots[0], 1.0f);
  car->UpdateConsumables(1.0f);
  EXPECT_EQ(car->lifetimes[3], 0.5f) << "and in the caution queue";
  steward.cautionQueue.Remove(&slots[0]);
  const float before = car->wheels[0].centreHeight + car->wheels[1].centreHeight + car->wheels[2].centreHeight +
                       car->wheels[3].centreHeight;
  car->UpdateConsumables(1.0f);
  EXPECT_EQ(car->failureState, FAILURE_FAILED);
  EXPECT_EQ(slots[0].scoring.retireReason, 4);
  const float after = car->wheels[0].centreHeight + car->wheels[1].centreHeight + car->wheels[2].centreHeight +
                      car->wheels[3].centreHeight;
  EXPECT_NEAR(after - before, 0.05f, 1e-5f) << "one wheel raised";
}

TEST_F(WearTest, BrakesFailOnlyWhenUsedAtSpeedAndTheGearboxAtRevs) {
  Tables(0.0f, 0.7f);  // above 0.6: the rear brakes go
  car->lifetimes[1] = 0.5f;
  car->velocity = Vector3{0.0f, 0.0f, -20.0f};
  car->brake = 0.0f;
  car->UpdateConsumables(1.0f);
  EXPECT_EQ(car->failureState, FAILURE_NONE);
  const float rear = car->brakeMax[1], front = car->brakeMax[0];
  car->brake = 0.5f;
  car->UpdateConsumables(1.0f);
  EXPECT_EQ(car->failureState, FAILURE_FAILED);
  EXPECT_FLOAT_EQ(car->brakeMax[1], rear * 0.03125f);
  EXPECT_FLOAT_EQ(car->brakeMax[0], front);
  EXPECT_EQ(slots[0].scoring.retireReason, 5);

  car->failureState = FAILURE_NONE;
  car->lifetimes[2] = 0.5f;
  car->engineSpeed = 0.2f * car->revLimit;
  car->UpdateConsumables(1.0f);
  EXPECT_EQ(car->gearboxFailed, 0);
  car->engineSpeed = 0.8f * car->revLimit;
  car->UpdateConsumables(1.0f);
  EXPECT_EQ(car->gearboxFailed, 1);
  EXPECT_EQ(car->failureState, FAILURE_DEGRADED);
}

TEST_F(WearTest, BrakeHeatAndGlow) {
  const float glowMultiplier = playerFile.aiDiskGlowMultiplier.value;
  ASSERT_FLOAT_EQ(glowMultiplier, 0.95f);
  for (float t : {500.0f, 709.0f, 800.0f, 900.0f, 1000.0f, 1300.0f}) {
    for (VehicleWheel &w : car->wheels) {
      w.brakeTemperature = t;
      w.spin = 0.0f;
    }
    car->localVelocity = Vector3{0, 0, 0};
    car->brakeCooling[0][0] = car->brakeCooling[0][1] = car->brakeCooling[1][0] = car->brakeCooling[1][1] = 0.0f;
    car->UpdateBrakeTemperatures(0.125f);
    float want = (0.95f * t - 673.16f) * 0.005f;
    want = want < 0.0f ? 0.0f : (want > 1.0f ? 1.0f : want);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(car->graphics.wheels[i].discGlow, want, 1e-5f) << t;
  }
  // Heating from the front wheels' spin and torque, cooling towards the air.
  weather.conditions.ambientTemperature = 20.0f;
  for (VehicleWheel &w : car->wheels) w.brakeTemperature = 400.0f;
  car->wheels[0].spin = -50.0f;
  car->wheels[0].brakeTorque = 100.0f;
  car->wheels[1].spin = 50.0f;
  car->wheels[1].brakeTorque = 100.0f;
  car->brakeHeating[0] = 0.01f;
  car->brakeCooling[1][1] = 0.1f;
  car->localVelocity = Vector3{0.0f, 0.0f, -30.0f};
  car->UpdateBrakeTemperatures(0.125f);
  EXPECT_NEAR(car->wheels[0].brakeTemperature, 400.0f + 0.125f * (10000.0f * 0.01f * 0.5f), 1e-3f);
  EXPECT_FLOAT_EQ(car->wheels[1].brakeTemperature, car->wheels[0].brakeTemperature);
  EXPECT_NEAR(car->wheels[2].brakeTemperature, 400.0f + 0.125f * 0.1f * (293.16f - 400.0f), 1e-3f);
}

TEST_F(WearTest, ACarOnItsRoofIsRightedWhenSlow) {
  slots[0].flags |= SLOT_DYNAMICS;
  playerFile.crashRecovery.value = 1;
  for (float speed : {4.0f, 6.0f}) {
    car->angles = Vector3{0.0f, 0.3f, 3.14159265f};
    EulerToMatrix(car->angles, car->orientation);
    ASSERT_LT(car->orientation.m[1][1], -0.9f);
    const float along[2] = {car->orientation.m[0][2], car->orientation.m[2][2]};
    car->upsideDownTimer = 0.0f;
    int ticks = 0;
    while (car->orientation.m[1][1] < 0.70710677f && ticks < 100) {
      car->velocity = Vector3{speed, 0.0f, 0.0f};
      car->UpdateSlow(0.125f);
      ++ticks;
    }
    if (speed < 5.0f) {
      EXPECT_EQ(ticks, 41) << "righted once more than 5 s have passed";
      EXPECT_NEAR(car->orientation.m[1][1], 1.0f, 1e-4f);
      // It keeps the heading of its own long axis.
      const float len = std::hypot(along[0], along[1]);
      EXPECT_NEAR(car->orientation.m[0][2], along[0] / len, 1e-4f);
      EXPECT_NEAR(car->orientation.m[2][2], along[1] / len, 1e-4f);
      EXPECT_EQ(car->velocity.LengthSquared(), 0.0f);
    } else {
      EXPECT_EQ(ticks, 100) << "too fast to be righted";
    }
  }
  // Without the setting nothing is righted.
  playerFile.crashRecovery.value = 0;
  car->angles = Vector3{0.0f, 0.0f, 3.14159265f};
  EulerToMatrix(car->angles, car->orientation);
  for (int i = 0; i < 60; ++i) car->UpdateSlow(0.125f);
  EXPECT_LT(car->orientation.m[1][1], 0.0f);
}

TEST_F(WearTest, ACarOffTheSurfaceIsPutBack) {
  slots[0].flags |= SLOT_DYNAMICS;
  playerFile.crashRecovery.value = 1;
  for (int i = 0; i < 4; ++i) car->graphics.wheels[i].tyre.attached = 1;
  for (const VehicleWheel &w : car->wheels) ASSERT_NE(w.leaf, nullptr) << "placed on the ground";
  const Vector3 good = car->position;
  car->UpdateSlow(0.125f);
  EXPECT_EQ(car->lastGoodPosition.x, good.x);

  // Far away with every wheel off the surface: the first check only notes it.
  car->position = Vector3{good.x + 30.0f, good.y, good.z};
  car->velocity = Vector3{5.0f, 0.0f, 0.0f};
  for (VehicleWheel &w : car->wheels) w.leaf = nullptr;
  car->UpdateSlow(0.125f);
  EXPECT_NEAR(car->position.x, good.x + 30.0f, 1e-3f);
  EXPECT_EQ(car->offTrack, 1);
  for (VehicleWheel &w : car->wheels) w.leaf = nullptr;
  car->UpdateSlow(0.125f);
  EXPECT_NEAR(car->position.x, good.x, 0.5f) << "put back at its last good position";
  EXPECT_NEAR(car->position.z, good.z, 0.5f);
  EXPECT_EQ(car->velocity.LengthSquared(), 0.0f);

  // A car whose dynamics are off is left alone.
  slots[0].flags &= ~uint32_t(SLOT_DYNAMICS);
  car->position = Vector3{good.x + 30.0f, good.y, good.z};
  for (VehicleWheel &w : car->wheels) w.leaf = nullptr;
  car->offTrack = 1;
  car->UpdateSlow(0.125f);
  EXPECT_NEAR(car->position.x, good.x + 30.0f, 1e-3f);
}

// A computer car standing still on the track is taken away after the removal time; in a race
// it is retired like any failed car, keeping a reason it already had, so the race need not
// wait for it.
TEST_F(WearTest, AStrandedCarIsRemovedAndRetiredInARace) {
  const struct {
    int kind, finish, reasonBefore;
    bool failed, retired;
    int reasonAfter;
    bool heldInBox;  // served and held in its pit box until the lane behind it is clear
  } cases[] = {
      {SESSION_RACE, FINISH_RUNNING, 0, true, true, 6, false},       // stood still with no failure: crashed
      {SESSION_RACE, FINISH_RUNNING, 9, true, true, 9, false},       // ran dry first
      {SESSION_RACE, FINISH_FINISHED, 0, false, false, 0, false},    // parked after its flag
      {SESSION_PRACTICE1, FINISH_RUNNING, 0, true, false, 0, false}, // nothing to retire from
      {SESSION_RACE, FINISH_RUNNING, 0, false, false, 0, true},      // waiting in its box is no stranding
  };
  const int savedPhase = game.phase, savedKind = game.sessionKind;
  const float savedRemoval = playerFile.vehicleRemoval.value;
  playerFile.vehicleRemoval.value = 2.0f;
  game.phase = PHASE_RUN;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.finish << " " << c.reasonBefore);
    outgoingRecords.DispatchAll();
    game.sessionKind = c.kind;
    Slot &slot = slots[0];
    slot.flags |= SLOT_DYNAMICS;
    slot.scoring.finishStatus = c.finish;
    slot.scoring.retireReason = c.reasonBefore;
    car->control = CONTROL_AI;
    car->failureState = FAILURE_NONE;
    car->fuel = 50.0f;
    car->velocity = Vector3{0.0f, 0.0f, 0.0f};
    car->removalSpot = car->position;
    car->removalTimer = 0.0f;
    slot.mode = c.heldInBox ? MODE_IN_PIT_BOX : MODE_RACING;
    car->pitAction.state = c.heldInBox ? PIT_SERVICED : PIT_NONE;
    // Just short of the removal time nothing happens.
    for (int i = 0; i < 15; ++i) car->UpdateSlow(0.125f);
    EXPECT_EQ(car->failureState, FAILURE_NONE);
    EXPECT_EQ(outgoingRecords.count, 0);
    car->UpdateSlow(0.125f);
    EXPECT_EQ(car->failureState == FAILURE_FAILED, c.failed);
    // Removed once: the slow updates before the records go out do not send it again.
    for (int i = 0; i < 3; ++i) car->UpdateSlow(0.125f);
    EXPECT_EQ(outgoingRecords.count, c.retired ? 1 : 0);
    outgoingRecords.DispatchAll();
    EXPECT_EQ(slot.scoring.finishStatus, c.retired ? int(FINISH_RETIRED) : c.finish);
    EXPECT_EQ(slot.scoring.retireReason, c.reasonAfter);
    if (c.heldInBox) {
      for (int i = 0; i < 200; ++i) car->UpdateSlow(0.125f);
      EXPECT_EQ(car->failureState, FAILURE_NONE) << "held for as long as it takes";
    }
    slot.mode = MODE_RACING;
    car->pitAction.state = PIT_NONE;
  }
  game.phase = savedPhase;
  game.sessionKind = savedKind;
  playerFile.vehicleRemoval.value = savedRemoval;
  slots[0].flags &= ~uint32_t(SLOT_DYNAMICS);
}

// A car cleared for a new session starts like a fresh one: the last session's refresh time of
// its performance tables does not make it draw from the shared random source at once, and its
// wheels hold on to nothing from where they stood.
TEST_F(WearTest, ACarClearedForANewSessionKeepsNothingOfTheLast) {
  const auto drawsInTheFirstSecond = [&] {
    frameClocks.gameClock = 1.0;
    const uint32_t before = randomSource.position;
    car->UpdateConsumables(0.5f);
    return randomSource.position - before;
  };
  EXPECT_EQ(0u, drawsInTheFirstSecond()) << "a fresh car";
  // The end of a long session at the same spot.
  car->lastTableRefresh = 7200.0f;
  for (VehicleWheel &w : car->wheels) {
    w.latchX = w.worldPosition.x;
    w.latchZ = w.worldPosition.z;
  }
  car->ClearState();
  ASSERT_EQ(Build(*car), 0);
  Place(*car);
  for (float &l : car->lifetimes) l = FLT_MAX;
  EXPECT_EQ(0u, drawsInTheFirstSecond()) << "the next session's car";
  for (const VehicleWheel &w : car->wheels) {
    const float dx = w.latchX - w.worldPosition.x, dz = w.latchZ - w.worldPosition.z;
    EXPECT_GT(dx * dx + dz * dz, 1.0f) << "no hold left where the wheel stood";
  }
  frameClocks.gameClock = 0.0;
}
