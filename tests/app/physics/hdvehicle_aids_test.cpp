// The driving aids of the high-detail car on the fixture car, on a small straight path laid
// out around the car: brake help, steering help, spin recovery, traction control and the
// anti-lock brakes, and every aid on a track without a path.
#include <cmath>

#include "physics/hdvehicle.h"
#include "presentation/weather.h"
#include "race/waypoint.h"
#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

enum { kPathLength = 8 };

class HDAidsTest : public HDVehicleTest {
protected:
  HDDriverInputs in{0.0, 0.0, 0.0, 0.0, 0.0, -2};
  Waypoint path[kPathLength];

  void SetUp() override {
    HDVehicleTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Load(), 0) << TraceText();
    HDVehicle &h = hdVehicle;
    for (uint8_t &level : h.aidLevels) level = 0;
    h.scriptedInputs = &in;
    h.brakeHold = 0;
    h.ignition = 1;
    h.engineBrakingMap = 0.0;
    h.engineSpeed = h.clutchSpeed = 0.5 * (h.idleRPMLogic[1] + h.lowerRevLimit);
    h.time = 10.0;
  }
  void TearDown() override {
    weather.conditions = WeatherConditions();
    HDVehicleTest::TearDown();
  }
  // A straight path through the car along `direction` (horizontal, unit), its waypoints every
  // 10 m, the third at the car moved `sideways` metres along the perpendicular; the car's help
  // and recovery caches point at that third one.
  void LayPath(const Vector3d &direction, double sideways, float speed) {
    const Vector3d p = hdVehicle.chassis->position;
    const Vector3d perp(-direction.z, 0.0, direction.x);
    for (int k = 0; k < kPathLength; ++k) {
      Waypoint &w = path[k];
      const Vector3d at = p + direction * (10.0 * (k - 2)) + perp * sideways;
      w.pos = Vector3{(float)at.x, (float)at.y, (float)at.z};
      w.line = w.pos;
      w.perp = Vector3{(float)perp.x, 0.0f, (float)perp.z};
      w.lineDirection = Vector3{(float)direction.x, 0.0f, (float)direction.z};
      w.segmentLength = k + 1 < kPathLength ? 10.0f : 0.0f;
      w.width[0] = w.width[1] = 6.0f;
      w.limitSpeed = speed;
      w.prev = k > 0 ? &path[k - 1] : nullptr;
      w.next = k + 1 < kPathLength ? &path[k + 1] : nullptr;
    }
    HDVehicle &h = hdVehicle;
    h.helpWaypoint = h.recoveryWaypoint = &path[2];
    h.helpPosition = h.recoveryPosition = p;
  }
  static void SetSpeed(double v) { hdVehicle.chassis->velocity = Vector3d(0.0, 0.0, -v); }
};

const Vector3d kAhead(0.0, 0.0, -1.0);

TEST_F(HDAidsTest, BrakeHelpBrakesTowardsTheWaypointSpeed) {
  HDVehicle &h = hdVehicle;
  LayPath(kAhead, 0.0, 30.0f);
  struct Case {
    int level;
    double speed, throttleIn, brake, throttle;
  };
  for (const Case &c : {Case{1, 29.0, 0.4, 1.0 / 3.0, 0.4}, Case{2, 28.0, 0.4, 1.0 / 3.0, 0.0},
                        Case{2, 26.5, 0.4, 0.0, 0.4}, Case{1, 31.0, 0.4, 0.5, 0.4}}) {
    h.aidLevels[AID_BRAKEHELP] = (uint8_t)c.level;
    SetSpeed(c.speed);
    in.throttle = c.throttleIn;
    h.UpdateControls();
    EXPECT_NEAR(h.brake, c.brake, 1e-9) << c.level << " at " << c.speed;
    EXPECT_NEAR(h.throttle, c.throttle, 1e-9) << c.level << " at " << c.speed;
  }

  // Hot brakes are cooled to 500 degrees while brake help is on.
  h.wheels[0].brakeTemperature = 800.0;
  h.UpdateControls();
  EXPECT_EQ(h.wheels[0].brakeTemperature, 773.16);

  // A wet track lowers the waypoint speed by (sqrt(c) + c) / 2.
  weather.conditions.onPathWetness = weather.conditions.offPathWetness = 0.5f;
  h.wetGripReference = 0.6;
  h.aidLevels[AID_BRAKEHELP] = 2;
  SetSpeed(25.0);
  h.UpdateControls();
  EXPECT_NEAR(h.brake, (25.0 - 30.0 * 0.8472135954999579) / 3.0 + 1.0, 1e-6);
}

TEST_F(HDAidsTest, SteeringHelpLimitsTheDriverUnlessThePathAsksForMore) {
  HDVehicle &h = hdVehicle;
  h.largestSteerLock = h.playerSteerLock = 0.35;
  h.inverseSteerLock = 1.0 / 0.35;
  h.aidLevels[AID_STEERINGHELP] = 1;
  SetSpeed(0.0);
  LayPath(kAhead, 0.0, 30.0f);
  const double limit = 9.5 * 0.017453292519943295 / 0.35;  // 0.47373
  for (double input : {1.0, -1.0}) {
    in.steering = input;
    h.UpdateControls();
    EXPECT_NEAR(h.steering, input * limit, 1e-12);
  }
  // The path lies well to one side: steering that way is free, the other way limited. (At a
  // standstill the help itself steers nothing.)
  SetSpeed(10.0);
  LayPath(kAhead, 20.0, 30.0f);
  in.steering = 0.0;
  h.aidLevels[AID_STEERINGHELP] = 3;
  h.UpdateControls();
  const double wanted = h.steering;
  ASSERT_EQ(fabs(wanted), 1.0);
  h.aidLevels[AID_STEERINGHELP] = 1;
  in.steering = wanted;
  h.UpdateControls();
  EXPECT_EQ(h.steering, wanted);
  in.steering = -wanted;
  h.UpdateControls();
  EXPECT_NEAR(h.steering, -wanted * limit, 1e-12);
  // Rolling backwards the help's steering is mirrored.
  h.aidLevels[AID_STEERINGHELP] = 3;
  SetSpeed(-2.0);
  h.UpdateControls();
  EXPECT_EQ(h.steering, -wanted);
}

TEST_F(HDAidsTest, SpinRecoveryTurnsAStoppedCarTowardsThePath) {
  HDVehicle &h = hdVehicle;
  h.aidLevels[AID_SPINRECOVERY] = 1;
  SetSpeed(0.0);
  const Vector3d up(h.chassis->orientation.m[0][1], h.chassis->orientation.m[1][1], h.chassis->orientation.m[2][1]);
  for (const auto &c : {std::pair<Vector3d, double>{Vector3d(1.0, 0.0, 0.0), -19000.0},
                        {Vector3d(-1.0, 0.0, 0.0), 19000.0}}) {
    LayPath(c.first, 0.0, 30.0f);
    h.UpdateControls();
    EXPECT_NEAR(h.extraTorque.x, up.x * c.second, 1e-6);
    EXPECT_NEAR(h.extraTorque.y, up.y * c.second, 1e-6);
    EXPECT_NEAR(h.extraTorque.z, up.z * c.second, 1e-6);
  }
  // Facing along the path nothing turns it.
  LayPath(kAhead, 0.0, 30.0f);
  h.UpdateControls();
  EXPECT_EQ(h.extraTorque.Length(), 0.0);
}

TEST_F(HDAidsTest, TractionControlAndSingleChannelAntilock) {
  HDVehicle &h = hdVehicle;
  h.aidLevels[AID_TRACTION] = 1;
  h.tractionControlGrip[0] = -2.0;
  h.tractionControlGrip[1] = 2.5;
  h.tractionControlLevel[0] = 0.8;
  for (HDWheel &w : h.wheels) w.gripUsage = 1.0;
  in.throttle = 1.0;
  h.UpdateControls();
  EXPECT_NEAR(h.throttle, 0.6, 1e-12);
  EXPECT_NEAR(h.throttleCut, 0.4, 1e-12);

  h.aidLevels[AID_TRACTION] = 0;
  h.aidLevels[AID_ANTILOCK] = 1;
  h.abs4Wheel = 0;
  h.absGrip[0] = -1.0;
  h.absGrip[1] = 1.2;
  h.absLevel[0] = 0.5;
  h.brakePressure = 0.9;
  h.rearBrakeBias = 0.4;
  const double usage[4] = {1.0, 0.3, 0.5, 0.7};
  for (int i = 0; i < 4; ++i) h.wheels[i].gripUsage = usage[i];
  in = {0.0, 0.0, 1.0, 0.0, 0.0, -2};
  h.UpdateControls();
  const double f = (0.3 * -1.0 + 1.2 - 1.0) * 0.5 + 1.0;
  EXPECT_NEAR(h.wheels[0].brakeValue, 0.54 * f, 1e-12);
  EXPECT_NEAR(h.wheels[1].brakeValue, 0.54 * f, 1e-12);
  EXPECT_NEAR(h.wheels[2].brakeValue, 0.36 * f, 1e-12);
  EXPECT_NEAR(h.wheels[3].brakeValue, 0.36 * f, 1e-12);
  // Four channels: each wheel by its own grip.
  h.abs4Wheel = 1;
  h.UpdateControls();
  EXPECT_NEAR(h.wheels[0].brakeValue, 0.54 * ((0.2 - 1.0) * 0.5 + 1.0), 1e-12);
  EXPECT_NEAR(h.wheels[1].brakeValue, 0.54 * ((0.9 - 1.0) * 0.5 + 1.0), 1e-12);
}

TEST_F(HDAidsTest, WithoutAPathEveryAidRunsAndThePathAidsDoNothing) {
  HDVehicle &h = hdVehicle;
  for (int aid : {AID_TRACTION, AID_ANTILOCK, AID_STABILITY, AID_OPPOSITELOCK, AID_STEERINGHELP, AID_BRAKEHELP,
                  AID_SPINRECOVERY})
    h.aidLevels[aid] = 2;
  in = {0.5, 0.3, 0.0, 0.0, 0.0, -2};
  for (double speed : {0.0, 30.0}) {
    SetSpeed(speed);
    h.UpdateControls();
    EXPECT_EQ(h.helpWaypoint, nullptr);
    EXPECT_EQ(h.aidsActed & (AIDBIT_BRAKEHELP | AIDBIT_STEERINGHELP | AIDBIT_SPINRECOVERY | AIDBIT_WALLLOOKAHEAD), 0u);
    EXPECT_EQ(h.brake, 0.0);
    EXPECT_EQ(h.extraTorque.Length(), 0.0);
  }
}

}  // namespace
