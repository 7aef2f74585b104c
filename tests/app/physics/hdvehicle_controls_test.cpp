// The controls update of the high-detail car on the fixture car: inputs, steering, brakes,
// the gearbox and the engine's running state, with expected values from their formulas.
#include <cmath>

#include "input/hwinput.h"
#include "physics/hdvehicle.h"
#include "shell/game.h"
#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

// Fixture for driving the car's control code one step at a time. Each test edits `in`, the
// shift-button records or fields of the global `hdVehicle`, then calls UpdateControls for the
// whole input path, or UpdateShiftAndEngine for only the gearbox and engine part, and compares the
// fields left behind. The car, the input manager, the player settings and the random source are
// shared globals, so a test sets the values it depends on before stepping.
class HDControlsTest : public HDVehicleTest {
protected:
  // The last member is the direct gear selection, where -2 means that no gear is asked for; 0 and
  // -1 are real choices, neutral and reverse.
  HDDriverInputs in{0.0, 0.0, 0.0, 0.0, 0.0, -2};
  ControlRecord keptControls[2];

  void SetUp() override {
    HDVehicleTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // Build would go on with a fixture that failed to set up.
    if (HasFatalFailure()) return;
    keptControls[0] = hwInput.controls[CONTROL_SHIFT_UP];
    keptControls[1] = hwInput.controls[CONTROL_SHIFT_DOWN];
    Build();
  }
  void TearDown() override {
    hwInput.controls[CONTROL_SHIFT_UP] = keptControls[0];
    hwInput.controls[CONTROL_SHIFT_DOWN] = keptControls[1];
    HDVehicleTest::TearDown();
  }
  // The car built with every aid off, standing, engine running above idle, the driver's
  // inputs from `in`, the shift requests from the input manager as the driver's seat.
  void Build() {
    // ASSERT_EQ returns from the function it stands in, which is why Build returns void.
    ASSERT_EQ(Load(), 0) << TraceText();
    HDVehicle &h = hdVehicle;
    for (uint8_t &level : h.aidLevels) level = 0;
    // The car keeps a pointer to `in`, so a test changes the driver's inputs by assigning to the
    // member and the next update reads them.
    h.scriptedInputs = &in;
    h.context.seat = &hwInput;
    h.brakeHold = 0;
    h.ignition = 1;
    // Halfway between the top of the idle band and the start of the rev limiter, so neither alters
    // the throttle unless a test moves the engine speed or the limits.
    h.engineSpeed = h.clutchSpeed = 0.5 * (h.idleRPMLogic[1] + h.lowerRevLimit);
    h.time = 10.0;
  }
  // Forward is negative z, so a positive argument drives the car ahead.
  static void SetSpeed(double v) { hdVehicle.chassis->velocity = Vector3d(0.0, 0.0, -v); }
};

TEST_F(HDControlsTest, DisabledDriverInputBrakesAndAsksForNoGear) {
  HDVehicle &h = hdVehicle;
  in = {0.5, 1.0, 0.0, 0.0, 0.0, 3};
  // A pressed shift button, on top of the throttle, steering and gear 3 in `in`, shows that
  // disabling input blocks both ways of asking for a gear.
  hwInput.controls[CONTROL_SHIFT_UP].value = 1;
  h.driverInputEnabled = 0;
  for (int k = 0; k < 5; ++k) {
    h.UpdateControls();
    EXPECT_EQ(h.brake, 1.0);
    EXPECT_EQ(h.rawThrottle, 0.0);
    EXPECT_EQ(h.rawSteering, 0.0);
    EXPECT_EQ(h.targetGear, 0);
    EXPECT_EQ(h.lastGearSelection, -2);
  }
  hwInput.controls[CONTROL_SHIFT_UP].value = 0;
}

TEST_F(HDControlsTest, SteeringScaleFollowsTheSteerRatioSpeed) {
  HDVehicle &h = hdVehicle;
  h.largestSteerLock = 0.4;
  h.inverseSteerLock = 2.5;
  h.playerSteerLock = 20.0 * 0.017453292519943295;
  struct Case {
    float ratioSpeed;
    double speed, scale;
  };
  // The scale falls linearly from 1 at rest to playerSteerLock * inverseSteerLock = 0.349066 * 2.5
  // = 0.872665 at the ratio speed, and stays there above it. At 12.5 of 25 it is halfway,
  // 0.936332. A ratio speed of 0 gives the reduced scale at every speed, standing included.
  for (const Case &c : {Case{25.0f, 0.0, 1.0}, Case{25.0f, 12.5, 0.936332}, Case{25.0f, 30.0, 0.872665},
                        Case{0.0f, 0.0, 0.872665}, Case{0.0f, 12.5, 0.872665}}) {
    playerFile.steerRatioSpeed.value = c.ratioSpeed;
    SetSpeed(c.speed);
    h.UpdateControls();
    EXPECT_NEAR(h.steeringScale, c.scale, 1e-6) << c.ratioSpeed << " at " << c.speed;
  }
}

TEST_F(HDControlsTest, SpeedSensitiveSteeringLimitsTheInput) {
  HDVehicle &h = hdVehicle;
  h.speedSensitiveSteering = 0.1 * 0.95;
  in.steering = 1.0;
  // The input loses 0.095 * min(speed / 64, 1): at 32 that is 0.0475, leaving 0.9525, and from 64
  // upwards the loss stays at 0.095.
  for (const auto &c : {std::pair<double, double>{64.0, 0.905}, {80.0, 0.905}, {32.0, 0.9525}, {0.0, 1.0}}) {
    SetSpeed(c.first);
    h.UpdateControls();
    EXPECT_NEAR(h.steering, c.second, 1e-12) << c.first;
  }
}

TEST_F(HDControlsTest, EngineBrakingMapRaisesAReleasedThrottle) {
  HDVehicle &h = hdVehicle;
  // Makes map times engine speed equal 1, for which a released pedal is expected to give a
  // throttle of 0.5.
  h.engineBrakingMap = 1.0 / h.engineSpeed;
  h.UpdateControls();
  EXPECT_NEAR(h.throttle, 0.5, 1e-12);
  h.engineBrakingMap = 0.0;
  in.throttle = 0.3;
  h.UpdateControls();
  EXPECT_EQ(h.throttle, 0.3);
}

TEST_F(HDControlsTest, BrakeDistributionHandbrakeLostWheelHoldAndAutoReverse) {
  HDVehicle &h = hdVehicle;
  h.brakePressure = 0.9;
  h.rearBrakeBias = 0.4;
  h.handbrakePressure = 0.5;
  in.brake = 1.0;
  h.UpdateControls();
  // Front wheels get pressure times one minus the rear bias, 0.9 * 0.6 = 0.54, and rear wheels 0.9
  // * 0.4 = 0.36. The handbrake then adds its own pressure at the rear only: 0.36 + 0.5 = 0.86.
  EXPECT_NEAR(h.wheels[HDW_FRONTLEFT].brakeValue, 0.54, 1e-12);
  EXPECT_NEAR(h.wheels[HDW_FRONTRIGHT].brakeValue, 0.54, 1e-12);
  EXPECT_NEAR(h.wheels[HDW_REARLEFT].brakeValue, 0.36, 1e-12);
  in.handbrake = 1.0;
  h.UpdateControls();
  EXPECT_NEAR(h.wheels[HDW_REARLEFT].brakeValue, 0.86, 1e-12);
  EXPECT_NEAR(h.wheels[HDW_REARRIGHT].brakeValue, 0.86, 1e-12);
  const HDWheel &w = h.wheels[HDW_REARLEFT];
  EXPECT_EQ(w.appliedBrakeTorque, w.brakeValue * w.brakeTorqueCapacity + w.frictionTorque);

  // Losing one front wheel takes the brake from both wheels of that axle, while the rear keeps
  // braking.
  h.wheels[HDW_FRONTLEFT].detached = 1;
  h.UpdateControls();
  EXPECT_EQ(h.wheels[HDW_FRONTLEFT].brakeValue, 0.0);
  EXPECT_EQ(h.wheels[HDW_FRONTRIGHT].brakeValue, 0.0);
  EXPECT_GT(h.wheels[HDW_REARRIGHT].brakeValue, 0.0);
  h.wheels[HDW_FRONTLEFT].detached = 0;

  // Held in the pit box: braked and declutched whatever the driver does.
  in = {0.0, 1.0, 0.0, 0.0, 0.0, -2};
  h.brakeHold = 2;
  h.UpdateControls();
  EXPECT_EQ(h.brake, 1.0);
  EXPECT_EQ(h.clutch, 1.0);
  // After a build: braked while in neutral, released by the first gear in mesh.
  h.brakeHold = 1;
  h.UpdateControls();
  EXPECT_EQ(h.brake, 1.0);
  // With a gear in mesh, a single update both clears the hold and gives the pedal back, so the
  // brake already reads 0 in that step.
  h.gearInMesh = h.targetGear = 1;
  h.UpdateControls();
  EXPECT_EQ(h.brakeHold, 0);
  EXPECT_EQ(h.brake, 0.0);

  // In reverse with the automatic reverse the brake pedal drives.
  playerFile.autoReverse.value = 1;
  h.aidLevels[AID_SHIFTMODE] = 3;
  h.gearInMesh = h.targetGear = -1;
  in = {0.0, 0.0, 0.7, 0.0, 0.0, -2};
  h.UpdateControls();
  EXPECT_EQ(h.rawThrottle, 0.7);
  EXPECT_EQ(h.rawBrake, 0.0);
  EXPECT_EQ(h.brake, 0.0);
}

TEST_F(HDControlsTest, HeldShiftButtonGivesOneChangeAndShiftModeThreeKeepsTheDriverOut) {
  HDVehicle &h = hdVehicle;
  ControlRecord &up = hwInput.controls[CONTROL_SHIFT_UP];
  ControlRecord &down = hwInput.controls[CONTROL_SHIFT_DOWN];
  up.value = 1;
  // Only the press counts, not the time it is held: ten updates give one gear and one sound. The
  // update with the button at 0 is needed before the next press registers.
  for (int k = 0; k < 10; ++k) h.UpdateControls();
  EXPECT_EQ(h.targetGear, 1);
  EXPECT_EQ(h.soundCount[HDSOUND_SHIFTUP], 1);
  up.value = 0;
  h.UpdateControls();
  up.value = 1;
  h.UpdateControls();
  EXPECT_EQ(h.targetGear, 2);
  up.value = 0;

  h.aidLevels[AID_SHIFTMODE] = 3;
  h.manualOverrideAllowed = 0;
  h.gearInMesh = h.targetGear = 3;
  h.shiftDirection = 0;
  for (HDWheel &w : h.wheels) w.gripUsage = 0.0;  // the automatic gearbox holds the gear
  // Between the downshift speed of third and the upshift speed, so the automatic gearbox has no
  // reason of its own to leave gear 3 and a change could only come from the buttons.
  h.engineSpeed = h.clutchSpeed = 0.5 * (h.downshiftSpeed[3] + h.upshiftSpeed);
  h.time = 20.0;
  for (ControlRecord *button : {&up, &down}) {
    button->value = 1;
    h.UpdateControls();
    button->value = 0;
    h.UpdateControls();
    EXPECT_EQ(h.targetGear, 3);
  }
  // Neutral is the exception: even with manual override disallowed, the down button still selects
  // reverse.
  h.gearInMesh = h.targetGear = 0;
  down.value = 1;
  h.UpdateControls();
  down.value = 0;
  EXPECT_EQ(h.targetGear, -1);
}

TEST_F(HDControlsTest, AnUpshiftHoldsNeutralForItsDelayAndReverseTakesTheUpshiftSound) {
  HDVehicle &h = hdVehicle;
  h.gearInMesh = h.targetGear = 2;
  h.upshiftDelay = 0.1;
  for (HDWheel &w : h.wheels) w.spinRate = -10.0;  // the target speed is never the engine's
  // The request takes the old gear out of mesh at once; otherwise the loop below would not run at
  // all.
  h.RequestGear(3, GEAR_SEQUENTIAL);
  EXPECT_EQ(h.shiftCode, SHIFT_MANUAL_UP);
  int neutralSteps = 0;
  while (h.gearInMesh == 0 && neutralSteps < 100) {
    ++neutralSteps;
    h.UpdateShiftAndEngine(0, 0);
  }
  // The step that meshes the gear is the fortieth; the gear was out for the 40 steps before it.
  EXPECT_EQ(neutralSteps, 40);
  EXPECT_EQ(h.gearInMesh, 3);

  const int ups = h.soundCount[HDSOUND_SHIFTUP], downs = h.soundCount[HDSOUND_SHIFTDOWN];
  // From neutral to reverse the gear number falls, yet the change is treated as an upshift in
  // sound, delay and direction.
  h.gearInMesh = h.targetGear = 0;
  h.RequestGear(-1, GEAR_SEQUENTIAL);
  EXPECT_EQ(h.soundCount[HDSOUND_SHIFTUP], ups + 1);
  EXPECT_EQ(h.soundCount[HDSOUND_SHIFTDOWN], downs);
  EXPECT_EQ(h.shiftTimeLeft, h.upshiftDelay);
  EXPECT_EQ(h.shiftDirection, 1);
}

TEST_F(HDControlsTest, ManualRequestsRightAfterAnAutomaticChangeAreIgnored) {
  HDVehicle &h = hdVehicle;
  playerFile.autoShiftOverrideTime.value = 0.55f;
  h.gearInMesh = h.targetGear = 2;
  h.time = 10.0;
  h.RequestGear(3, GEAR_AUTOMATIC);
  EXPECT_EQ(h.shiftCode, SHIFT_AUTO_UP);
  h.time = 10.3;
  // 0.3 s after the automatic change is inside the 0.55 s window, so the press is dropped. The
  // call with 0 releases the button, so that the one at 10.6, 0.6 s after the change, counts as a
  // new press.
  EXPECT_EQ(h.FilterShiftRequest(1, 4), 0);
  h.FilterShiftRequest(0, 4);
  h.time = 10.6;
  EXPECT_EQ(h.FilterShiftRequest(1, 4), 1);
}

TEST_F(HDControlsTest, HeldBrakeInNeutralSelectsReverseOnTheFirstStepAfterTwoSeconds) {
  HDVehicle &h = hdVehicle;
  playerFile.autoReverse.value = 1;
  h.aidLevels[AID_SHIFTMODE] = 3;
  h.aidLevels[AID_AUTOCLUTCH] = 1;
  in.brake = 0.5;
  int step = 0;
  // `h.time` is not moved by this loop, so the wait has to build up from the steps themselves. At
  // 0.0025 s a step, 800 steps make two seconds and the 801st is the first beyond them.
  while (h.targetGear != -1 && step < 2000) {
    ++step;
    h.UpdateControls();
  }
  EXPECT_EQ(step, 801);
  EXPECT_EQ(h.shiftCode, SHIFT_AUTO_UP);
}

TEST_F(HDControlsTest, RevAndSpeedLimitersCapTheThrottle) {
  HDVehicle &h = hdVehicle;
  h.lowerRevLimit = h.revLimit - 100.0;
  h.upperRevLimit = h.revLimit + 100.0;
  // The cap falls linearly from 1 at the lower limit to 0 at the upper: revLimit lies midway in
  // the 200 wide band, giving 0.5.
  for (const auto &c : {std::pair<double, double>{h.revLimit, 0.5}, {h.upperRevLimit, 0.0}}) {
    h.engineSpeed = c.first;
    h.throttle = 1.0;
    h.UpdateShiftAndEngine(0, 0);
    EXPECT_NEAR(h.throttle, c.second, 1e-12);
  }

  h.gearInMesh = h.targetGear = 2;
  h.limiterEngaged = 1;
  h.pitLaneSpeedLimit = 22.2;
  const double rho = 0.5 * (h.wheels[HDW_REARLEFT].radius + h.wheels[HDW_REARRIGHT].radius);
  struct Case {
    uint8_t limiter;
    double road, most;
  };
  // With the limiter at 1 the cap is twice the speed left below 22.2: 0.2 left gives 0.4 and 0.5
  // left gives 1.0. With it at 0, the same 0.5 left allows only 0.5.
  for (const Case &c : {Case{1, 22.0, 0.4}, Case{1, 21.7, 1.0}, Case{0, 21.7, 0.5}}) {
    h.speedLimiter = c.limiter;
    // Sets the road speed through the engine speed, using second gear's ratio and the mean rear
    // wheel radius; the chassis velocity is not touched. The asserts below keep idle control and
    // the rev limiter from changing the throttle as well.
    h.engineSpeed = c.road * fabs(h.gearRatio[2]) / rho;
    ASSERT_GT(h.engineSpeed, h.idleRPMLogic[1]);
    ASSERT_LT(h.engineSpeed, h.lowerRevLimit);
    h.throttle = 1.0;
    h.UpdateShiftAndEngine(0, 0);
    EXPECT_NEAR(h.throttle, c.most, 1e-9) << (int)c.limiter << " at " << c.road;
  }
}

TEST_F(HDControlsTest, IdleThrottleAndStarter) {
  HDVehicle &h = hdVehicle;
  h.idleRPMLogic[0] = 100.0;
  h.idleRPMLogic[1] = 120.0;
  h.idleThrottle = 0.1;
  // The idle throttle fades out across the band from 100 to 120: 110 is halfway and gives 0.05,
  // while anything below 100 gets the full 0.1.
  for (const auto &c : {std::pair<double, double>{110.0, 0.05}, {90.0, 0.1}}) {
    h.engineSpeed = c.first;
    h.throttle = 0.0;
    h.UpdateShiftAndEngine(0, 0);
    EXPECT_NEAR(h.throttle, c.second, 1e-12);
  }

  // Cranking lasts s0 + s2 + r s1; the starting sound plays s2 before the engine catches.
  h.starterTiming[0] = 1.0;
  h.starterTiming[1] = 0.5;
  h.starterTiming[2] = 0.3;
  for (const auto &c : {std::pair<float, double>{-1.0f, 0.8}, {0.0f, 1.3}, {1.0f, 1.8}}) {
    // Plants r in the slot the random source reads next, so Crank must be the first to draw after
    // this line. With the timings above, r of -1, 0 and 1 gives 1.3 - 0.5 = 0.8, 1.3 and 1.8
    // seconds.
    randomSource.signedValues[randomSource.position & 255u] = c.first;
    h.engineSpeed = 0.0;
    h.ignition = 0;
    h.time = 0.0;
    h.Crank(false);
    EXPECT_EQ(h.ignition, 1);
    const int sounds = h.soundCount[HDSOUND_STARTING];
    int steps = 0;
    while (h.engineSpeed < h.idleRPMLogic[0] && steps < 2000) {
      h.time += h.stepSize;
      ++steps;
      h.UpdateShiftAndEngine(0, 0);
    }
    EXPECT_NEAR(steps * h.stepSize, c.second, h.stepSize) << c.first;
    EXPECT_EQ(h.soundCount[HDSOUND_STARTING], sounds + 1);
    EXPECT_NEAR(h.time - h.startingSoundTime, 0.3, h.stepSize);
  }

  // An engine that is still turning, even this slowly, refuses the starter for both arguments, and
  // the ignition stays off.
  h.engineSpeed = 0.6;
  h.ignition = 0;
  h.starterTimeLeft = 0.0;
  h.Crank(false);
  h.Crank(true);
  EXPECT_EQ(h.ignition, 0);
  EXPECT_EQ(h.starterTimeLeft, 0.0);
}

TEST_F(HDControlsTest, AStalledEngineRestartsByItselfExceptWhileGridding) {
  HDVehicle &h = hdVehicle;
  h.context.starterBound = false;
  for (int phase : {SPHASE_GRIDDING, SPHASE_GREEN}) {
    h.context.sessionPhase = phase;
    h.engineSpeed = 0.0;
    h.starterTimeLeft = 0.0;
    // A gear is left engaged to show that the automatic restart also selects neutral, while
    // gridding leaves the gear alone.
    h.gearInMesh = h.targetGear = 2;
    h.UpdateShiftAndEngine(0, 0);
    if (phase == SPHASE_GRIDDING) {
      EXPECT_EQ(h.starterTimeLeft, 0.0);
      EXPECT_EQ(h.targetGear, 2);
    } else {
      EXPECT_GT(h.starterTimeLeft, 0.0);
      EXPECT_EQ(h.targetGear, 0);
    }
  }
  // A driver with a starter button starts the engine himself.
  h.context.starterBound = true;
  h.starterTimeLeft = 0.0;
  h.UpdateShiftAndEngine(0, 0);
  EXPECT_EQ(h.starterTimeLeft, 0.0);
}

TEST_F(HDControlsTest, FuelGaugeAndFuelFeedOnTheLastLitres) {
  HDVehicle &h = hdVehicle;
  // 37 is odd, so i * 37 modulo 256 visits each value from 0 to 255 once, and the table covers the
  // whole range from 0 to 1 in scattered order.
  for (int i = 0; i < 256; ++i) randomSource.uniform[i] = (float)((i * 37) % 256) / 255.0f;
  for (int k = 0; k < 400; ++k) {
    h.time = 0.01 * k;
    h.fuel = 2.0;
    const double pressure = h.GetFuelPressure();
    // The bounds are 0.4 and 0.5 of the full 58.5 that is read with 5 litres in the tank.
    EXPECT_GE(pressure, 23.4 - 1e-9);
    EXPECT_LE(pressure, 29.25 + 1e-9);
    h.fuel = 0.5;
    const double feed = h.GetFuelFeed();
    EXPECT_GE(feed, 0.6 - 1e-9);
    EXPECT_LE(feed, 1.0);
  }
  h.fuel = 0.0;
  EXPECT_EQ(h.GetFuelFeed(), 0.0);
  EXPECT_EQ(h.GetFuelPressure(), 0.0);
  h.fuel = 5.0;
  EXPECT_EQ(h.GetFuelPressure(), 58.5);
  // Feed needs the ignition as well as fuel: the 5 litres set above are still in the tank.
  h.ignition = 0;
  EXPECT_EQ(h.GetFuelFeed(), 0.0);
  EXPECT_FALSE(h.CanCrank());
}

TEST_F(HDControlsTest, MisfireTakesThrottleWithTheEngineRhythm) {
  HDVehicle &h = hdVehicle;
  // With each uniform draw at 1 the misfire takes its full share, so 0.5 leaves half the throttle.
  for (int i = 0; i < 256; ++i) randomSource.uniform[i] = 1.0f;
  h.misfire = 0.5;
  h.throttle = 1.0;
  h.UpdateShiftAndEngine(0, 0);
  EXPECT_NEAR(h.throttle, 0.5, 1e-12);
  h.misfire = 0.0;
  h.throttle = 1.0;
  h.UpdateShiftAndEngine(0, 0);
  EXPECT_EQ(h.throttle, 1.0);
}

TEST_F(HDControlsTest, InputReadoutTexts) {
  HDVehicle &h = hdVehicle;
  h.throttle = 0.456;
  h.brake = 0.25;
  h.steering = -0.5;
  h.steeringScale = 0.8;
  char texts[6][40];
  int x[6], y[6];
  ASSERT_EQ(h.InputReadoutTexts(texts, x, y), 6);
  // Steering is shown after scaling, -0.5 * 0.8 = -0.4, and 45.6 percent throttle is rounded to
  // 46. The three labels come first, then their values in the same order, in a second column 100
  // to the right with rows 17 apart.
  const char *expected[6] = {"Throttle %", "Brakes %", "Steering %", "46", "25", "-40"};
  for (int k = 0; k < 6; ++k) {
    EXPECT_STREQ(texts[k], expected[k]);
    EXPECT_EQ(x[k], k < 3 ? 0 : 100);
    EXPECT_EQ(y[k], 17 * (k % 3));
  }
}

}  // namespace
