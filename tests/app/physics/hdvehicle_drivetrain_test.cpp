// The high-detail car's drive line on the built car held in the air (no tire torque): clutch
// drag, a free engine, wheels braked to a stop inside the interval, a car held by its brakes
// and a system that cannot be solved.
#include <cmath>

#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

class HDDrivetrainTest : public HDVehicleTest {
protected:
  void SetUp() override {
    HDVehicleTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Load(), 0) << TraceText();
    hdVehicle.PlaceAt(Vector3d(0.0, 10.0, 0.0), Vector3d());
    hdVehicle.StopMotion();
    hdVehicle.system.ClearForces();
    hdVehicle.throttle = hdVehicle.brake = hdVehicle.clutch = hdVehicle.handbrakeInput = 0.0;
    for (HDWheel &w : hdVehicle.wheels) w.frictionTorque = 0.0;
    hdVehicle.UpdateControls();
  }
};

}  // namespace

TEST_F(HDDrivetrainTest, NeutralClutchDragIsThirtyPercentAndTheDeclutchedEngineRunsFree) {
  HDVehicle &h = hdVehicle;
  ASSERT_GT(h.clutchFriction, 0.0);
  ASSERT_GT(h.inverseClutchInertia, 0.0);
  h.gearInMesh = h.targetGear = 0;
  h.clutch = 1.0;  // pedal down: the clutch passes nothing
  h.clutchSpeed = 100.0;
  h.engineSpeed = 300.0;
  const double dt = 0.0025;
  h.IntegrateDrivetrain(dt);
  EXPECT_NEAR(h.clutchSpeed, 100.0 - 0.3 * h.clutchFriction * h.inverseClutchInertia * dt, 1e-9);
  // The engine alone: its own torque at that speed, nothing through the clutch.
  const double te = h.torqueLast[0] + 0.0;  // closed throttle
  EXPECT_NEAR(h.engineSpeed, 300.0 + te * h.inverseEngineInertia * dt, 1e-6);
  // Below 2 rad/s the drag fades linearly to 0.
  h.clutchSpeed = 1.0;
  h.IntegrateDrivetrain(dt);
  EXPECT_NEAR(h.clutchSpeed, 1.0 - 0.5 * 0.3 * h.clutchFriction * 1.0 * h.inverseClutchInertia * dt, 1e-9);
}

TEST_F(HDDrivetrainTest, BrakedWheelStopsExactlyAtZeroInsideTheInterval) {
  HDVehicle &h = hdVehicle;
  h.gearInMesh = h.targetGear = 0;
  h.brake = 1.0;
  h.UpdateControls();
  HDWheel &w = h.wheels[HDW_FRONTLEFT];
  ASSERT_GT(w.appliedBrakeTorque, 0.0);
  const double stopTime = 0.001;
  const double rate = w.appliedBrakeTorque * w.inverseSpinInertia * stopTime;  // stops in 1 ms
  w.spinRate = rate;
  w.spinAngle = 0.0;
  h.IntegrateDrivetrain(0.0025);
  EXPECT_EQ(w.spinRate, 0.0);
  EXPECT_NEAR(w.spinAngle, rate * stopTime, 1e-12) << "turned until it stopped, then held";
  // Held by its brake from then on.
  h.IntegrateDrivetrain(0.0025);
  EXPECT_EQ(w.spinRate, 0.0);
}

TEST_F(HDDrivetrainTest, SingularSystemPassesNoTorque) {
  HDVehicle &h = hdVehicle;
  // No inertia on either side of a locked clutch: its row is all zeros.
  h.inverseClutchInertia = 0.0;
  h.inverseEngineInertia = 0.0;
  h.engineSpeed = h.clutchSpeed = 50.0;
  h.gearInMesh = h.targetGear = 0;
  h.brake = 1.0;
  h.UpdateControls();
  for (HDWheel &w : h.wheels) w.spinRate = -10.0;
  h.IntegrateDrivetrain(0.0025);
  for (const HDWheel &w : h.wheels) {
    EXPECT_EQ(w.spinRate, -10.0) << "no brake torque applied";
    EXPECT_EQ(w.brakeTorqueInUse, 0.0);
  }
  EXPECT_EQ(h.lastGearTorque, 0.0);
}

TEST_F(HDDrivetrainTest, BrakeDistributionHandbrakeAndLostWheels) {
  HDVehicle &h = hdVehicle;
  const HDDriverInputs pedals{0.0, 0.0, 0.5, 1.0, 0.0, -2};
  h.scriptedInputs = &pedals;
  h.brakeHold = 0;
  for (uint8_t &level : h.aidLevels) level = 0;
  h.UpdateControls();
  const double b = h.brakePressure * 0.5;
  EXPECT_EQ(h.wheels[HDW_FRONTLEFT].brakeValue, (1.0 - h.rearBrakeBias) * b);
  EXPECT_EQ(h.wheels[HDW_REARRIGHT].brakeValue, h.rearBrakeBias * b + h.handbrakePressure);
  const HDWheel &w = h.wheels[HDW_REARRIGHT];
  EXPECT_EQ(w.appliedBrakeTorque, w.brakeValue * w.brakeTorqueCapacity + w.frictionTorque);
  h.wheels[HDW_FRONTRIGHT].detached = 1;
  h.UpdateControls();
  EXPECT_EQ(h.wheels[HDW_FRONTLEFT].brakeValue, 0.0);
  EXPECT_GT(h.wheels[HDW_REARLEFT].brakeValue, 0.0);
  h.wheels[HDW_FRONTRIGHT].detached = 0;
}

// The differential's coupling may bring the driven pair to one speed but never past it: a pair
// spinning apart, one wheel braked and the other's brake released, ends each interval the same
// way round (or together) and with no more energy than it had, and comes to rest held.
TEST_F(HDDrivetrainTest, DifferentialNeverReversesTheDrivenPairOrFeedsIt) {
  HDVehicle &h = hdVehicle;
  ASSERT_GT(h.diffPump, 0.0);
  h.gearInMesh = h.targetGear = 0;
  h.brake = 1.0;
  h.UpdateControls();
  h.wheels[HDW_REARLEFT].appliedBrakeTorque = 25.0;  // released by the aid: the bearing's friction
  HDWheel &left = h.wheels[HDW_REARLEFT], &right = h.wheels[HDW_REARRIGHT];
  left.spinRate = 30.0;
  right.spinRate = -30.0;
  auto energy = [&] {
    return left.spinRate * left.spinRate / left.inverseSpinInertia + right.spinRate * right.spinRate / right.inverseSpinInertia;
  };
  for (int k = 0; k < 16; ++k) {
    const double apart = left.spinRate - right.spinRate, before = energy();
    h.system.ClearForces();  // in the air: no tire torque, as every force evaluation starts
    h.IntegrateDrivetrain(k % 2 ? 0.0025 : 0.00125);
    const double now = left.spinRate - right.spinRate;
    EXPECT_GE(now * apart, 0.0) << "call " << k << ": " << apart << " became " << now;
    EXPECT_LE(energy(), before) << "call " << k;
  }
  EXPECT_EQ(left.spinRate, 0.0) << "met, and then held by the brakes";
  EXPECT_EQ(right.spinRate, 0.0);
}

// With four-wheel drive the viscous coupling brings each wheel at most to the mean of the four.
TEST_F(HDDrivetrainTest, FourWheelCouplingStopsAtTheMean) {
  HDVehicle &h = hdVehicle;
  h.wheelDrive = WHEELDRIVE_FOUR;
  h.gearInMesh = h.targetGear = 0;
  const double spins[HDW_COUNT] = {40.0, -40.0, 10.0, -10.0};  // mean 0
  for (int i = 0; i < HDW_COUNT; ++i) h.wheels[i].spinRate = spins[i];
  h.IntegrateDrivetrain(0.0025);
  for (int i = 0; i < HDW_COUNT; ++i) {
    EXPECT_GE(h.wheels[i].spinRate * spins[i], 0.0) << "wheel " << i << " went past the mean";
    EXPECT_LE(fabs(h.wheels[i].spinRate), fabs(spins[i])) << "wheel " << i;
  }
}
