// The simplified model running on a flat (or gently sloping) ground: launch and shifts, the
// gearbox's rules, a stopped or dry engine, substeps, wheel contact, the static-friction latch
// and the brakes.
#include "tests/app/vehicle/simcar_fixture.h"

using namespace ktrn;

namespace {

using ModelTest = SimCarTest;

}  // namespace

TEST_F(ModelTest, FromRestAtFullThrottleTheCarLaunchesAndShifts) {
  auto car = SettledCar();
  ASSERT_TRUE(car);
  EXPECT_LT(Speed(*car), 0.01f);
  EXPECT_FLOAT_EQ(car->engineSpeed, car->idleSpeed);
  car->RequestGear(1);
  EXPECT_EQ(car->launch, 1);
  EXPECT_EQ(car->gear, 0);
  EXPECT_EQ(car->requestedGear, 1);
  EXPECT_FLOAT_EQ(car->shiftTimer, car->upshiftTime);
  // The box stays in neutral for the upshift time (0.07 s), the engine blipped towards the
  // launch speed.
  Tick(*car, 1.0f);
  Tick(*car, 1.0f);
  EXPECT_EQ(car->gear, 0);
  EXPECT_GT(car->engineSpeed, car->idleSpeed);
  EXPECT_LE(car->engineSpeed, car->launchSpeed + 50.0f);
  Tick(*car, 1.0f);
  EXPECT_EQ(car->gear, 1);
  // Until the clutch closes the engine is held, never above the launch target.
  const float held = car->engineSpeed;
  Tick(*car, 1.0f);
  EXPECT_EQ(car->launch, 1);
  EXPECT_FLOAT_EQ(car->engineSpeed, held);
  int secondAt = -1;
  for (int k = 0; k < 160 && secondAt < 0; ++k) {
    Drive(*car, 1, 1.0f);
    if (car->gear == 2) secondAt = k;
  }
  EXPECT_GE(secondAt, 0) << "second gear never reached";
  EXPECT_EQ(car->launch, 0);
  EXPECT_GT(Speed(*car), 15.0f);
  EXPECT_LT(car->position.z, -10.0f);  // forwards is -z
  EXPECT_NEAR(car->position.x, 0.0f, 0.01f);
  Drive(*car, 400, 1.0f);
  EXPECT_GE(car->gear, 5);
  EXPECT_GT(Speed(*car), 55.0f);
  EXPECT_LT(Speed(*car), 85.0f);
  EXPECT_LE(car->engineSpeed, car->revLimit);
}

TEST_F(ModelTest, GearRequestsFollowTheGearboxRules) {
  auto car = SettledCar();
  ASSERT_TRUE(car);
  car->SetForwardSpeed(30.0f);
  ASSERT_EQ(car->gear, 3);
  // An upshift: neutral while it runs, a second request ignored, then the wanted gear.
  car->RequestGear(4);
  EXPECT_EQ(car->gear, 0);
  EXPECT_EQ(car->requestedGear, 4);
  EXPECT_FLOAT_EQ(car->shiftTimer, car->upshiftTime);
  car->RequestGear(5);
  EXPECT_EQ(car->requestedGear, 4);
  for (int k = 0; k < 3; ++k) Tick(*car, 1.0f);
  EXPECT_EQ(car->gear, 4);
  // A downshift takes the downshift time; neutral is granted at once, even during a shift.
  car->RequestGear(3);
  EXPECT_FLOAT_EQ(car->shiftTimer, car->downshiftTime);
  car->RequestGear(0);
  EXPECT_EQ(car->gear, 0);
  EXPECT_EQ(car->requestedGear, 0);
  EXPECT_EQ(car->shiftTimer, 0.0f);
  // A gear the box does not have is never selected.
  car->RequestGear(9);
  EXPECT_EQ(car->requestedGear, 0);
  EXPECT_EQ(car->shiftTimer, 0.0f);
  // A failed gearbox takes no request, but the launch flag still drops.
  car->RequestGear(2);
  for (int k = 0; k < 5; ++k) Tick(*car, 0.5f);
  ASSERT_EQ(car->gear, 2);
  car->gearboxFailed = 1;
  car->launch = 1;
  const float timer = car->shiftTimer;
  for (int wanted : {3, 1, 0, -1}) {
    car->RequestGear(wanted);
    EXPECT_EQ(car->gear, 2) << wanted;
    EXPECT_EQ(car->requestedGear, 2) << wanted;
    EXPECT_EQ(car->shiftTimer, timer) << wanted;
    EXPECT_EQ(car->launch, 0) << wanted;
    car->launch = 1;
  }
}

TEST_F(ModelTest, AStoppedEngineHoldsTheCarAndAStarterBringsItBack) {
  auto coasting = SettledCar(Vector3{0, 0, 0});
  auto stopped = SettledCar(Vector3{20, 0, 0});
  ASSERT_TRUE(coasting && stopped);
  for (Vehicle *car : {coasting.get(), stopped.get()}) {
    car->SetForwardSpeed(10.0f);
    car->RequestGear(0);
  }
  stopped->StopEngine();
  EXPECT_EQ(stopped->engineSpeed, 0.0f);
  for (int k = 0; k < 80; ++k) {
    Tick(*coasting, 0.0f);
    Tick(*stopped, 0.0f);
  }
  // Stopped in 2.5 to 4.5 m (the tyres' grip, 11 to 20 m/s^2); it rocks on its locked tyres a
  // little longer.
  EXPECT_EQ(stopped->brake, 1.0f);
  EXPECT_LT(Speed(*stopped), 0.05f);
  EXPECT_LT(stopped->position.z, -2.5f);
  EXPECT_GT(stopped->position.z, -4.5f);
  EXPECT_GT(Speed(*coasting), 8.0f);

  // The starter of a computer-driven car cranks after a random delay: it fires between
  // delay + cranking (2.9 s) and that plus the spread (3.3 s).
  stopped->StartEngine(0);
  EXPECT_GE(stopped->startTimer, 2.9f);
  EXPECT_LE(stopped->startTimer, 3.3f);
  int firedAt = -1;
  for (int k = 1; k <= 140 && firedAt < 0; ++k) {
    Tick(*stopped, 0.0f);
    if (stopped->engineSpeed > 0.0f) firedAt = k;
  }
  EXPECT_GE(firedAt, 116);
  EXPECT_LE(firedAt, 133);
  EXPECT_FLOAT_EQ(stopped->engineSpeed, stopped->idleSpeed);
  // A running engine ignores the starter; an immediate start sets idle at once.
  stopped->StartEngine(0);
  EXPECT_LE(stopped->startTimer, 0.0f);
  stopped->StopEngine();
  stopped->StartEngine(1);
  EXPECT_FLOAT_EQ(stopped->engineSpeed, stopped->idleSpeed);
}

TEST_F(ModelTest, AnEmptyTankGivesNoThrottleAndTheEngineRunsDown) {
  auto car = SettledCar();
  ASSERT_TRUE(car);
  car->SetFuel(0.0f);
  float last = car->engineSpeed;
  ASSERT_GT(last, 0.0f);
  int stoppedAt = -1;
  for (int k = 0; k < 200 && stoppedAt < 0; ++k) {
    Tick(*car, 1.0f);
    EXPECT_EQ(car->throttle, 0.0f);
    EXPECT_LE(car->engineSpeed, last);
    last = car->engineSpeed;
    if (car->engineSpeed == 0.0f) stoppedAt = k;
  }
  EXPECT_GE(stoppedAt, 20);  // it runs down under its own torque, not at once
  EXPECT_LT(Speed(*car), 0.01f);
}

TEST_F(ModelTest, OnlyABodyTurningFastEnoughGetsTheExtraSubstep) {
  const struct {
    Vector3 spin;
    float speed;
    float substep;
  } cases[] = {{{0, 0, 0}, 0.0f, 1.0f / 80.0f},
               {{0, 0, 0}, 60.0f, 1.0f / 80.0f},
               {{0, 0.02f, 0}, 0.0f, 1.0f / 80.0f},
               {{0, 0.05f, 0}, 0.0f, 1.0f / 120.0f},
               {{0.025f, 0, 0.025f}, 30.0f, 1.0f / 120.0f}};
  for (const auto &c : cases) {
    auto car = SettledCar();
    ASSERT_TRUE(car);
    if (c.speed > 0.0f) car->SetForwardSpeed(c.speed);
    car->angularVelocity = c.spin;
    Tick(*car, 0.5f);
    EXPECT_FLOAT_EQ(car->substep, c.substep) << c.spin.x << " " << c.spin.y << " " << c.speed;
    EXPECT_FLOAT_EQ(car->wheels[3].substep, c.substep);
  }
}

TEST_F(ModelTest, ALiftedTyreKeepsPartOfItsLoadForFiveCentimetres) {
  const struct {
    float lift, share;
  } cases[] = {{0.0f, 1.0f}, {0.03f, 0.4f}, {0.05f, 0.0f}, {0.2f, 0.0f}};
  for (const auto &c : cases) {
    auto car = SettledCar();
    ASSERT_TRUE(car);
    car->velocity = car->localVelocity = car->angularVelocity = Vector3{0, 0, 0};
    car->position.y += car->wheels[0].compression + c.lift;
    for (VehicleWheel &w : car->wheels) w.aeroShare = 1000.0f;
    car->force = car->torque = Vector3{0, 0, 0};
    car->ComputeWheelForces();
    const VehicleWheel &w = car->wheels[0];
    EXPECT_NEAR(w.compression, -c.lift, 1e-4f);
    const float spring = c.lift > 0.0f ? 0.0f : w.springRate * w.compression;
    EXPECT_NEAR(w.verticalForce, spring + 1000.0f * c.share * w.normal.y, 1.0f) << c.lift;
  }
}

TEST_F(ModelTest, APullingDamperHalvesTheNegativeVerticalForce) {
  auto car = SettledCar();
  ASSERT_TRUE(car);
  for (VehicleWheel &w : car->wheels) w.aeroShare = 0.0f;
  car->velocity = car->localVelocity = Vector3{0.0f, 2.0f, 0.0f};
  car->force = car->torque = Vector3{0, 0, 0};
  car->ComputeWheelForces();
  const VehicleWheel &w = car->wheels[0];
  ASSERT_GE(w.compression, 0.0f);
  const float raw = w.springRate * w.compression - Vector3::Dot(w.velocity, w.normal) * w.damperRate;
  ASSERT_LT(raw, 0.0f);
  EXPECT_NEAR(w.verticalForce, 0.5f * raw, 1.0f);
}

TEST_F(ModelTest, LockedWheelsHoldTheCarOnAGentleSlope) {
  ClearPlaneGround();
  BuildPlaneGround(1000.0, 0.05);  // 5 % rising to the rear
  const struct {
    float brake;
    bool holds;
  } cases[] = {{1.0f, true}, {0.0f, false}};
  for (const auto &c : cases) {
    auto car = std::make_unique<Vehicle>();
    ASSERT_EQ(Build(*car), 0);
    Place(*car);
    for (int k = 0; k < 20; ++k) Tick(*car, 0.0f, c.brake);  // settles on its springs
    const Vector3 start = car->position;
    for (int k = 0; k < 200; ++k) Tick(*car, 0.0f, c.brake);
    const float moved = std::hypot(car->position.x - start.x, car->position.z - start.z);
    if (c.holds) {
      EXPECT_LT(moved, 0.01f);
      EXPECT_LT(Speed(*car), 0.01f);
      for (const VehicleWheel &w : car->wheels) {
        EXPECT_EQ(w.spin, 0.0f);
        EXPECT_LE(w.tyreForce.LengthSquared(), w.gripCapacity * w.gripCapacity);
      }
    } else {
      EXPECT_GT(moved, 1.0f);
      EXPECT_LT(car->position.z, start.z);  // down the slope
    }
  }
}

TEST_F(ModelTest, AFullBrakeStopsASpinningWheelAtZero) {
  for (float spin : {8.0f, -8.0f}) {
    auto car = SettledCar();
    ASSERT_TRUE(car);
    car->RequestGear(0);
    car->wheels[0].spin = spin;
    Tick(*car, 0.0f, 1.0f);
    EXPECT_EQ(car->wheels[0].spin, 0.0f) << spin;
    // The angle moved only as far as the spin took it before it stopped.
    EXPECT_LT(std::fabs(car->wheels[0].angle), std::fabs(spin) * 0.025f) << spin;
  }
}

TEST_F(ModelTest, SteeringTurnsTheCarAndItStaysOnItsWheels) {
  auto car = SettledCar();
  ASSERT_TRUE(car);
  car->SetForwardSpeed(40.0f);
  for (int k = 0; k < 200; ++k) Tick(*car, 0.5f, 0.0f, 0.3f);
  EXPECT_GT(std::fabs(car->angularVelocity.y), 0.2f);
  EXPECT_GT(std::fabs(car->angles.y), 1.0f);
  EXPECT_LT(std::fabs(car->angles.z), 0.05f);  // rolls a little
  for (const VehicleWheel &w : car->wheels) EXPECT_TRUE(w.onGround);
  EXPECT_GT(Speed(*car), 20.0f);
}

// Negative steering is to the left, the car's +x side where its front left wheel stands (it
// looks along -z), whether its wheels were placed by its graphics or, without them, from the
// file's wheelbase alone.
TEST_F(ModelTest, NegativeSteeringTurnsTheCarToItsLeft) {
  for (const bool graphics : {true, false}) {
    for (const float steering : {-0.3f, 0.3f}) {
      auto car = std::make_unique<Vehicle>();
      ASSERT_EQ(Build(*car, "Car/SIMCAR.HDC",
                      [&](VehicleDesc &, CarSetup &) {
                        if (graphics) return;
                        for (int i = 0; i < 4; ++i)
                          for (float &p : car->graphics.wheels[i].tyre.position) p = 0.0f;
                      }),
                0);
      Place(*car);
      for (int k = 0; k < 40; ++k) Tick(*car, 0.0f);
      car->SetForwardSpeed(20.0f);
      for (int k = 0; k < 40; ++k) Tick(*car, 0.3f, 0.0f, steering);
      const char *how = graphics ? "placed by the graphics" : "placed from the file";
      EXPECT_LT(car->position.z, -10.0f) << how << ", steering " << steering;  // still going forwards
      ASSERT_GT(car->wheels[0].mountX, 0.0f) << "the front left wheel stands on the +x side";
      if (steering < 0.0f) {
        EXPECT_GT(car->position.x, 1.0f) << how;
        EXPECT_LT(car->angles.y, -0.1f) << how;  // a heading toward +x: -sin(yaw) > 0
      } else {
        EXPECT_LT(car->position.x, -1.0f) << how;
        EXPECT_GT(car->angles.y, 0.1f) << how;
      }
    }
  }
}

TEST(PackNormal, ClampsAndTruncatesEachComponent) {
  const struct {
    Vector3 v;
    int8_t packed[3];
  } cases[] = {{{2.0f, -2.0f, 0.5f}, {127, -127, 63}}, {{0, 0, 0}, {0, 0, 0}}, {{-0.5f, 1.0f, -1.0f}, {-63, 127, -127}}};
  for (const auto &c : cases) {
    int8_t out[3];
    PackNormal(c.v, out);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], c.packed[k]) << c.v.x << " " << k;
  }
}
