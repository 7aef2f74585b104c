// Aerodynamic and suspension damage of the high-detail model and the repairs.
#include <cmath>

#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

using HDVDamage = HDVehicleTest;

// Ten degrees in radians, the most a corner may bend. A severity of 2.0 times 0.08726646259971647
// (five degrees) reaches it exactly.
const double kTenDegrees = 0.17453292519943295;

// Fills the whole table of random numbers with one value, so the result does not depend on which
// entry a damage call draws.
void SetUniform(float u) {
  for (float &v : randomSource.uniform) v = u;
}

}  // namespace

TEST_F(HDVDamage, WingAndBodyDamageIsHeldWithinItsLimits) {
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.BodyAeroIntegrity(), 1.0);
  EXPECT_EQ(hdVehicle.BodyAeroDamage(), 0.0);

  // A light knock: a quarter to the front wing, the rest to the body, nothing clamped.
  hdVehicle.DamageFront(0.4);
  // The hit of 0.4 gives the wing 0.1 and the body 0.3, so wing lift goes from -0.3 to -0.277 and
  // drag from 0.05 to 0.068.
  EXPECT_DOUBLE_EQ(hdVehicle.frontWingLiftParams[0], -0.3 + 0.23 * 0.1);
  EXPECT_DOUBLE_EQ(hdVehicle.frontWingDragParams[0], 0.05 + 0.18 * 0.1);
  // The total lift has to follow the changed base term; damage that altered only the parameters
  // would not reach the forces.
  EXPECT_DOUBLE_EQ(hdVehicle.frontWingLift, hdVehicle.frontWingLiftParams[0] - 0.04 * 8.0);
  // The body's undamaged bases, 0.002 and 0.354. Damage is measured from these, not from zero.
  const double lift0 = 1.0 * 0.002, drag0 = 1.0 * 0.004 + 0.35;  // BrakeDuct 1
  EXPECT_DOUBLE_EQ(hdVehicle.bodyLiftBase, lift0 + 0.23 * 0.3);
  EXPECT_DOUBLE_EQ(hdVehicle.bodyDragBase, drag0 + 0.18 * 0.3);
  EXPECT_DOUBLE_EQ(hdVehicle.bodyDrag, hdVehicle.bodyDragBase + 0.01 * 2.0);
  EXPECT_DOUBLE_EQ(hdVehicle.BodyAeroDamage(), (hdVehicle.bodyDragBase - drag0) + (hdVehicle.bodyLiftBase - lift0));
  // Traced: 4 * 0.069 + 5 * 0.054 = 0.546, doubled 1.092, times 0.2 gives 0.2184, so integrity is
  // about 0.7816. The long factor is the float 0.2 widened to double; a plain 0.2 would shift the
  // result by about 3e-9.
  EXPECT_DOUBLE_EQ(hdVehicle.BodyAeroIntegrity(),
                   1.0 - 0.20000000298023224 * (2.0 * (4.0 * (0.23 * 0.3) + 5.0 * (0.18 * 0.3))));

  // Front wing damage 2.0 (a hit of 8): +0.46 and +0.36 would pass the limits of +0.25 and +0.2.
  hdVehicle.RepairAll();
  hdVehicle.DamageFront(8.0);
  EXPECT_EQ(hdVehicle.frontWingLiftParams[0], -0.3 + 0.25);
  EXPECT_EQ(hdVehicle.frontWingDragParams[0], 0.05 + 0.2);
  // The body's share is 6.0, so +1.38 lift and +1.08 drag are cut to +0.25 and +0.2.
  EXPECT_EQ(hdVehicle.bodyLiftBase, lift0 + 0.25);
  EXPECT_EQ(hdVehicle.bodyDragBase, drag0 + 0.2);

  // The rear: a quarter to the rear wing, the rest to the diffuser (limit +0.4).
  hdVehicle.DamageRear(8.0);
  EXPECT_EQ(hdVehicle.rearWingLiftParams[0], -0.6 + 0.25);
  // The limit equals the built-in -0.4, so the worst damage leaves this term at 0 and never turns
  // it positive.
  EXPECT_EQ(hdVehicle.diffuser[0], -0.4 + 0.4);
  EXPECT_DOUBLE_EQ(hdVehicle.rearWingDrag, (0.12 + 0.2) + 0.006 * 10.0);
}

TEST_F(HDVDamage, ASideImpactSplitsBetweenBodyAndDiffuser) {
  ASSERT_EQ(Load(), 0) << TraceText();
  // The draw is the body's share: 0.25 * 0.4 = 0.1 goes to the body (+0.023 lift) and the other
  // 0.3 to the diffuser (+0.111).
  SetUniform(0.25f);
  const double lift0 = hdVehicle.bodyLiftBase, diffuser0 = hdVehicle.diffuser[0];
  hdVehicle.DamageSide(0.4);
  EXPECT_DOUBLE_EQ(hdVehicle.bodyLiftBase, lift0 + 0.23 * (0.25 * 0.4));
  EXPECT_DOUBLE_EQ(hdVehicle.diffuser[0], diffuser0 + 0.37 * ((1.0 - 0.25) * 0.4));
  EXPECT_EQ(hdVehicle.frontWingLiftParams[0], -0.3);
}

TEST_F(HDVDamage, RepairingEverythingRestoresTheForcesExactly) {
  ASSERT_EQ(Load(), 0) << TraceText();
  // Taken before any damage and later compared with ==, so even a rounding residue from adding
  // damage and subtracting it again would fail.
  const std::vector<double> built = {hdVehicle.frontWingLift, hdVehicle.frontWingDrag, hdVehicle.rearWingLift,
                                     hdVehicle.rearWingDrag,  hdVehicle.bodyLift,      hdVehicle.bodyDrag,
                                     hdVehicle.engineCooling, hdVehicle.diffuser[0]};
  hdVehicle.DamageFront(0.7);
  hdVehicle.DamageRear(1.3);
  hdVehicle.DamageSide(0.9);
  hdVehicle.DamageSuspension(HDW_REARRIGHT, 0.5f);
  EXPECT_EQ(slot.vehicle.pitAction.tasks[PIT_TASK_SUSPENSION].count, 2);
  hdVehicle.RepairAll();
  const std::vector<double> repaired = {hdVehicle.frontWingLift, hdVehicle.frontWingDrag, hdVehicle.rearWingLift,
                                        hdVehicle.rearWingDrag,  hdVehicle.bodyLift,      hdVehicle.bodyDrag,
                                        hdVehicle.engineCooling, hdVehicle.diffuser[0]};
  EXPECT_EQ(repaired, built);
  EXPECT_EQ(hdVehicle.BodyAeroIntegrity(), 1.0);
  EXPECT_EQ(hdVehicle.wheels[HDW_REARRIGHT].damage, 0.0);
  const PitTask &task = slot.vehicle.pitAction.tasks[PIT_TASK_SUSPENSION];
  // The damage had raised the count to 2. With one entry left, index and current must both be back
  // at 0, the only valid position.
  EXPECT_EQ(task.count, 1);
  EXPECT_EQ(task.index, 0);
  EXPECT_EQ(task.current, 0);
}

TEST_F(HDVDamage, SuspensionDamageBendsTheCornerUpToTenDegrees) {
  ASSERT_EQ(Load(), 0) << TraceText();
  SetUniform(0.5f);  // theta = pi / 2: the whole bend goes into the first angle
  HDWheel &w = hdVehicle.wheels[HDW_FRONTLEFT];
  hdVehicle.DamageSuspension(HDW_FRONTLEFT, 2.0f);
  const double c = 2.0 * 0.08726646259971647;
  EXPECT_EQ(w.cornerRotation.y, kTenDegrees);
  // cos(pi / 2) is about 6e-17 in doubles, not 0, so the expected value repeats the calculation
  // instead of using a literal zero.
  EXPECT_NEAR(w.cornerRotation.z, c * cos(3.141592653589793 * 0.5), 1e-30);
  EXPECT_EQ(w.cornerRotated, 1);
  EXPECT_DOUBLE_EQ(w.damage, c);
  EXPECT_EQ(slot.scoring.retireReason, 4);  // "Suspension"
  EXPECT_EQ(slot.vehicle.pitAction.tasks[PIT_TASK_SUSPENSION].count, 2);
  // A second hit finds the angle already at its limit: the bend stays at ten degrees while the
  // damage figure keeps adding up, to 2c.
  hdVehicle.DamageSuspension(HDW_FRONTLEFT, 2.0f);
  EXPECT_EQ(w.cornerRotation.y, kTenDegrees);
  EXPECT_DOUBLE_EQ(w.damage, 2.0 * c);

  // The wheel body is turned by the bend, and its hinge follows it on the spindle's side.
  Matrix3d bent = w.spindleBody->orientation;
  // The order matters because rotations do not commute: first the bend relative to the spindle,
  // then the spin about the wheel's own, already bent axis.
  bent.RotateLocal(w.cornerRotation);
  bent.RotateLocalX(w.spinAngle);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) EXPECT_NEAR(w.wheelBody->orientation.m[a][b], bent.m[a][b], 1e-12);
  // The wheel's hinge is found by the body it carries, so the test does not depend on the order in
  // which the system was built.
  const BodyHinge *hub = nullptr;
  for (int i = 0; i < hdVehicle.system.hingeCount; ++i)
    if (hdVehicle.system.hinges[i].positiveBody == w.wheelBody) hub = &hdVehicle.system.hinges[i];
  ASSERT_NE(hub, nullptr);
  const Vector3d wheelAxis = w.wheelBody->orientation.Apply(hub->positiveAnchor->localAxis);
  const Vector3d spindleAxis = w.spindleBody->orientation.Apply(hub->negativeAnchor->localAxis);
  // Both bodies must see the same hinge axis in world space. Turning the wheel alone would leave
  // the joint misaligned by the bend.
  EXPECT_NEAR((wheelAxis - spindleAxis).Length(), 0.0, 1e-12);

  // The other front wheel bends the other way; a light knock does not retire the car.
  slot.scoring.retireReason = 0;
  hdVehicle.DamageSuspension(HDW_FRONTRIGHT, 0.1f);
  // The severity is passed as a float, so the expected value widens 0.1f too; the double 0.1
  // differs by more than this comparison allows. The bend is about half a degree.
  EXPECT_DOUBLE_EQ(hdVehicle.wheels[HDW_FRONTRIGHT].cornerRotation.y, -(double)0.1f * 0.08726646259971647);
  EXPECT_EQ(slot.scoring.retireReason, 0);

  // Repaired: straight again, the retirement for the suspension withdrawn.
  slot.scoring.retireReason = 4;
  hdVehicle.RepairSuspension(HDW_FRONTLEFT);
  EXPECT_EQ(w.cornerRotation.y, 0.0);
  EXPECT_EQ(w.cornerRotation.z, 0.0);
  EXPECT_EQ(w.cornerRotated, 0);
  EXPECT_EQ(w.damage, 0.0);
  EXPECT_EQ(slot.scoring.retireReason, 0);
  // The spindle-side axis is read afresh, since the repair has to turn it back together with the
  // wheel.
  const Vector3d straight = w.spindleBody->orientation.Apply(hub->negativeAnchor->localAxis);
  EXPECT_NEAR((w.wheelBody->orientation.Apply(hub->positiveAnchor->localAxis) - straight).Length(), 0.0, 1e-12);
  slot.scoring.retireReason = 1;  // another reason stays
  hdVehicle.RepairSuspension(HDW_FRONTLEFT);
  EXPECT_EQ(slot.scoring.retireReason, 1);
}

TEST_F(HDVDamage, BrakeRepairsRestoreDiscsTorqueAndTemperature) {
  ASSERT_EQ(Load(), 0) << TraceText();
  weather.conditions.ambientTemperature = 31.0f;
  // Worn, weak and hot: each value differs from what the repair should leave, so a field it
  // skipped would show.
  for (HDWheel &w : hdVehicle.wheels) {
    w.discThickness = 0.011;
    w.brakeTorque = 100.0;
    w.brakeTemperature = 900.0;
  }
  slot.scoring.retireReason = 5;  // "Brakes"
  hdVehicle.RepairBrakes();
  for (const HDWheel &w : hdVehicle.wheels) {
    EXPECT_DOUBLE_EQ(w.discThickness, 0.032);
    EXPECT_EQ(w.brakeTorque, w.initialBrakeTorque);
    // Repaired brakes take the current air temperature in kelvin, 304.16 here, which is why the
    // weather is set first.
    EXPECT_DOUBLE_EQ(w.brakeTemperature, 31.0 + 273.16);
  }
  EXPECT_EQ(slot.scoring.retireReason, 0);
  // Only the brakes' own retirement is withdrawn; a car out for another reason stays out.
  slot.scoring.retireReason = 1;
  hdVehicle.RepairBrakes();
  EXPECT_EQ(slot.scoring.retireReason, 1);
}
