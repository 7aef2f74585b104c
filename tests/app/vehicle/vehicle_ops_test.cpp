// The small operations on a car: mass and fuel, punctures, the pit hold and jacks, clearing and
// stopping, placing, a forward speed and the AI's performance scale.
#include <cfloat>

#include "gamesetup/plrfile.h"
#include "tests/app/vehicle/simcar_fixture.h"

using namespace ktrn;

namespace {

using OpsTest = SimCarTest;

}  // namespace

// Tries the single operations on a car one at a time and compares its fields before and after,
// mostly without running the simulation. Most tests build a car or take a settled one, copy the
// values that matter, call the operation and check both what must change and what must stay.
// Several operations are applied twice, to show that they work from the original values and do not
// pile up. The performance test also switches a player file setting, which it sets back to 0 at
// its end.
TEST_F(OpsTest, ANewCarIsEmpty) {
  auto car = std::make_unique<Vehicle>();
  EXPECT_EQ(car->control, CONTROL_NONE);
  EXPECT_EQ(car->torqueTable, nullptr);
  EXPECT_EQ(car->nearestWaypoint, nullptr);
  EXPECT_EQ(car->addedMass, 0.0f);
  EXPECT_FALSE(car->HasModel());
  // Clearing what was never built frees nothing (a double free would stop the sanitiser).
  car->ClearState();
  car->ClearState();
  EXPECT_EQ(car->torqueTable, nullptr);
}

TEST_F(OpsTest, AddedMassAndFuelKeepTheMassAndItsInverse) {
  auto car = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*car), 0);
  const struct {
    float penalty, fuel, added;
  } cases[] = {{0.0f, 60.0f, 0.1f}, {25.0f, 60.0f, 25.0f}, {25.0f, 0.0f, 25.0f}, {0.0f, 10.5f, 0.1f}};
  for (const auto &c : cases) {
    car->SetWeightPenalty(c.penalty);
    car->SetFuel(c.fuel);
    EXPECT_EQ(car->addedMass, c.added);
    // The car weighs 600 without fuel or penalty, and each unit of fuel adds 0.74. With 60 units
    // and no penalty that is 600 + 44.4 + 0.1 = 644.5, because a penalty of 0 is held as 0.1.
    const float total = 600.0f + c.fuel * 0.74f + c.added;
    EXPECT_FLOAT_EQ(car->totalMass, total) << c.penalty << " " << c.fuel;
    EXPECT_FLOAT_EQ(car->inverseMass, 1.0f / total);
    // The penalty alone changes the mass too, not only with the next fuel change.
    car->SetWeightPenalty(c.penalty + 10.0f);
    // The earlier added mass is replaced, not added to: in the first case 644.5 - 0.1 + 10 =
    // 654.4.
    EXPECT_FLOAT_EQ(car->inverseMass, 1.0f / (total - c.added + c.penalty + 10.0f));
  }
}

TEST_F(OpsTest, APunctureWeakensTheTyreOnceAndANewTyreIsWhole) {
  auto car = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*car), 0);
  VehicleWheel &w = car->wheels[2];
  // A copy, not a reference, so both passes below compare with the whole tyre. A second puncture
  // that multiplied again would leave 0.28 x 0.28 = 0.0784 of the spring rate and fail.
  const VehicleWheel before = w;
  for (int k = 0; k < 2; ++k) {
    w.ApplyPuncture();
    EXPECT_EQ(w.punctured, 1);
    EXPECT_FLOAT_EQ(w.springRate, before.springRate * 0.28f);
    EXPECT_FLOAT_EQ(w.damperRate, before.damperRate * 4.0f);
    EXPECT_FLOAT_EQ(w.grip, before.grip * 0.3f);
    EXPECT_FLOAT_EQ(w.dryGrip, before.dryGrip * 0.3f);
    EXPECT_FLOAT_EQ(w.wetGrip, before.wetGrip * 0.3f);
  }
  EXPECT_EQ(car->wheels[3].springRate, before.springRate);  // only that wheel
  // The first argument is for the front axle and the second for the rear; -1 leaves an axle alone.
  // Wheel 2 is at the rear, so it gets the new tyre and loses its puncture.
  car->SetTireCompounds(-1, 0, false);
  EXPECT_EQ(w.punctured, 0);
  EXPECT_EQ(w.treadGrip, 1.0f);
  EXPECT_GT(w.grip, before.grip);  // the softer compound
  EXPECT_EQ(car->wheels[0].grip, before.grip);  // the front axle was left as it was
  w.ApplyPuncture();
  EXPECT_EQ(w.punctured, 1);
}

TEST_F(OpsTest, ThePitHoldStopsOnlyWhenItHoldsAndJacksLiftTheCar) {
  auto car = SettledCar();
  ASSERT_TRUE(car);
  car->SetForwardSpeed(3.0f);
  const Vector3 moving = car->velocity;
  car->SetPitHold(false);
  EXPECT_EQ(car->velocity.z, moving.z);
  car->SetPitHold(true);
  EXPECT_TRUE(car->velocity.IsZero());

  const float height = car->position.y;
  const float jacks[4] = {0.1f, 0.1f, 0.1f, 0.1f};
  car->SetJackHeights(jacks);
  // The jacks do not move the body at once; the ticks give it time to rise and settle before its
  // height is compared.
  for (int k = 0; k < 80; ++k) Tick(*car, 0.0f, 1.0f);
  EXPECT_NEAR(car->position.y - height, 0.1f, 0.005f);
  for (const VehicleWheel &w : car->wheels) EXPECT_EQ(w.jackHeight, 0.1f);
}

TEST_F(OpsTest, StoppingKeepsThePlaceAndClearingKeepsTheGeometry) {
  auto car = SettledCar();
  ASSERT_TRUE(car);
  car->SetForwardSpeed(25.0f);
  car->angularVelocity = Vector3{0.1f, 0.2f, 0.3f};
  // Turned away from its settled attitude, so that a StopMotion which reset the orientation would
  // be noticed.
  car->orientation.RotateByVector(Vector3{0.0f, 0.4f, 0.0f});
  const Vector3 where = car->position;
  const Matrix3 turned = car->orientation;
  const int gear = car->gear;
  const float engine = car->engineSpeed;
  car->StopMotion();
  EXPECT_TRUE(car->velocity.IsZero() && car->localVelocity.IsZero() && car->angularVelocity.IsZero());
  for (const VehicleWheel &w : car->wheels) EXPECT_EQ(w.spin, 0.0f);
  EXPECT_EQ(memcmp(&car->position, &where, sizeof where), 0);
  EXPECT_EQ(memcmp(&car->orientation, &turned, sizeof turned), 0);
  EXPECT_EQ(car->gear, gear);
  EXPECT_EQ(car->engineSpeed, engine);

  const float mountX = car->wheels[1].mountX, radius = car->wheels[1].radius, grip = car->wheels[1].gripCapacity;
  car->ClearState();
  EXPECT_FALSE(car->HasModel());
  EXPECT_EQ(car->gear, 0);
  EXPECT_EQ(car->previousGear, -2);
  EXPECT_EQ(car->engineSpeed, 0.0f);
  EXPECT_EQ(car->wheels[1].mountX, mountX);
  EXPECT_EQ(car->wheels[1].radius, radius);
  EXPECT_EQ(car->wheels[1].gripCapacity, grip);
  // These two go back to 1, not 0: an unsteered wheel has a cosine of 1, and the deflection ratio
  // also starts at one.
  EXPECT_EQ(car->wheels[1].deflectionRatio, 1.0f);
  EXPECT_EQ(car->wheels[1].steerCos, 1.0f);
}

TEST_F(OpsTest, APosePutsTheReferencePointWhereItIsGiven) {
  auto car = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*car), 0);
  const Vector3 spot{12.0f, 3.0f, -40.0f}, turn{0.0f, 0.7f, 0.0f};
  EXPECT_EQ(car->SetPose(spot, turn), CONTROL_AI);
  Vector3 point, pointVelocity;
  car->GetCentrePoint(point, pointVelocity);
  EXPECT_NEAR(point.x, spot.x, 1e-4f);
  EXPECT_NEAR(point.y, spot.y, 1e-4f);
  EXPECT_NEAR(point.z, spot.z, 1e-4f);
  EXPECT_NEAR(car->referencePoint.x, spot.x, 1e-4f);
  // The body is above the point and behind it by the graphics' offset.
  EXPECT_GT(car->position.y, spot.y);
  // Unlike SetPose, this writes the given position to the body itself, with no offset for the
  // reference point.
  car->SetPoseDirect(spot, turn);
  EXPECT_EQ(car->position.x, spot.x);
  EXPECT_EQ(car->angles.y, 0.7f);
}

TEST_F(OpsTest, AForwardSpeedChoosesTheLowestGearThatKeepsTheEngineLow) {
  const struct {
    float speed;
    int gear;
  } cases[] = {{0.0f, 0}, {2.0f, 0}, {20.0f, 3}, {40.0f, 4}, {70.0f, 6}};
  for (const auto &c : cases) {
    auto car = std::make_unique<Vehicle>();
    ASSERT_EQ(Build(*car), 0);
    // A yaw of one radian makes the local and world axes differ. The local z can then be checked
    // as minus the speed, while the world velocity is checked by its length alone.
    car->SetPose(Vector3{0, 0, 0}, Vector3{0.0f, 1.0f, 0.0f});
    car->SetForwardSpeed(c.speed);
    EXPECT_EQ(car->gear, c.gear) << c.speed;
    EXPECT_NEAR(car->localVelocity.z, -c.speed, 1e-3f);
    EXPECT_NEAR(car->velocity.Length(), c.speed, 1e-3f);
    EXPECT_TRUE(car->angularVelocity.IsZero());
    EXPECT_NEAR(car->wheels[0].spin, -c.speed / car->wheels[0].radius, 1e-3f);
    if (c.gear > 0) {
      // Top gear when even it turns the engine faster than that.
      const float u = std::min(0.8f, c.speed * 0.018f + 0.2f);
      // The limit u rises with speed until it is capped at 0.8 from about 33 m/s: at 20 m/s it is
      // 0.36 + 0.2 = 0.56 of the rev limit, at 40 m/s 0.92 is cut to 0.8.
      if (c.gear < car->forwardGears) {
        EXPECT_LT(car->engineSpeed, u * car->revLimit) << c.speed;
      }
      EXPECT_GE(car->engineSpeed, car->idleSpeed);
    } else {
      EXPECT_EQ(car->engineSpeed, car->idleSpeed);
    }
  }
}

TEST_F(OpsTest, ThePerformanceScaleRescalesGripAndByItsSettingsPowerGearingAndFuel) {
  for (int calibration : {0, 7}) {
    playerFile.aiPowerCalibration.value = calibration;
    auto car = std::make_unique<Vehicle>();
    ASSERT_EQ(Build(*car), 0);
    // The table holds pairs: the first value is the torque at closed throttle, the second what is
    // added to it at full throttle. Their sum is the full torque at that step.
    const float grip = car->wheels[0].grip, top = car->torqueTable[2 * 20] + car->torqueTable[2 * 20 + 1];
    const float closed = car->torqueTable[2 * 20], gear = car->gearRatios[3], fuel = car->fuelRate;
    car->SetPerformanceScale(0.9f);
    car->SetPerformanceScale(1.2f);  // relative to the present scale
    EXPECT_FLOAT_EQ(car->performanceScale, 1.2f);
    EXPECT_FLOAT_EQ(car->wheels[0].grip, grip * 1.2f);
    EXPECT_FLOAT_EQ(car->torqueTable[2 * 20], closed);
    const bool on = calibration != 0;
    // With the calibration on, a scale of 1.2 raises full torque by about 8.6 %, divides the gear
    // ratio by about 1.05 and raises the fuel rate by about 4.7 %. With it off only the grip
    // follows the scale.
    EXPECT_NEAR(car->torqueTable[2 * 20] + car->torqueTable[2 * 20 + 1], on ? top * std::pow(1.2f, 0.45f) : top, 0.01f);
    EXPECT_NEAR(car->gearRatios[3], on ? gear / std::pow(1.2f, 0.27f) : gear, 1e-4f);
    EXPECT_NEAR(car->fuelRate, on ? fuel * std::pow(1.2f, 0.25f) : fuel, 1e-9f);
  }
  playerFile.aiPowerCalibration.value = 0;
}
