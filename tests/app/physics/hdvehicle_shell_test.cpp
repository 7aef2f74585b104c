// The high-detail model as a record: clearing, placement, outside forces, the hand-over from
// the simple model, detaching wheels, wheel-body synchronisation and the mapping of the
// physical model file's names.
#include "input/hwinput.h"
#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

using HDVShell = HDVehicleTest;

// This is the lowest finite double, earlier than any clock reading, and it marks an anchor time as
// unset.
const double kMostNegative = -1.7976931348623157e308;

// Column c of an orientation is the body's own axis c seen in world space. The tests below use
// column 0 as the axle and columns 1 and 2 for the wheel's turn about it.
Vector3d Column(const Matrix3d &m, int c) { return Vector3d(m.m[0][c], m.m[1][c], m.m[2][c]); }

}  // namespace

// Clear hands the readouts over before it resets them, so the garage shows the last driven values.
// Each call writes what it finds, and the first and second call therefore leave different numbers
// in the garage.
TEST_F(HDVShell, ClearLeavesTheDefaultsAndHandsTheReadoutsToTheGarage) {
  ASSERT_EQ(Load(), 0) << TraceText();
  // The values differ from the defaults (181.5 against 155.0 for the pressure), so the garage can
  // only have got them from this model and not from a wheel that was already reset.
  hdVehicle.wheels[2].pressure = 181.5;
  hdVehicle.wheels[2].discThickness = 0.0305;
  hdVehicle.wheels[2].treadTemperature[1] = 350.25;
  hdVehicle.waterTemperature = 355.5;
  hdVehicle.Clear();
  EXPECT_FLOAT_EQ(garage.tirePressure[2], 181.5f);
  EXPECT_FLOAT_EQ(garage.brakeWear[2], 0.0305f);
  EXPECT_FLOAT_EQ(garage.tireTemp[2][1], 350.25f);
  EXPECT_FLOAT_EQ(garage.waterTemp, 355.5f);

  // Cleared, and cleared again: nothing is freed twice and the defaults stand.
  hdVehicle.Clear();
  EXPECT_FALSE(hdVehicle.IsBuilt());
  EXPECT_EQ(hdVehicle.owner, nullptr);
  EXPECT_EQ(hdVehicle.system.bodyCount, 0);
  EXPECT_EQ(hdVehicle.torqueTable, nullptr);
  EXPECT_EQ(hdVehicle.savedForces, nullptr);
  EXPECT_EQ(hdVehicle.head.count, 0);
  // The default is 20 C expressed in kelvin with an offset of 273.16.
  EXPECT_EQ(hdVehicle.oilTemperature, 293.16);
  for (int i = 0; i < HDW_COUNT; ++i) {
    const HDWheel &w = hdVehicle.wheels[i];
    EXPECT_EQ(w.index, i);
    EXPECT_EQ(w.discThickness, 0.028) << i;
    EXPECT_EQ(w.pressure, 155.0) << i;
    EXPECT_EQ(w.brakeTemperature, 293.16) << i;
    for (double t : w.treadTemperature) EXPECT_EQ(t, 293.16) << i;
    EXPECT_EQ(w.wheelBody, nullptr);
  }
  // The second Clear hands over the defaults left by the first, so 155 replaces the 181.5 checked
  // above.
  EXPECT_FLOAT_EQ(garage.tirePressure[2], 155.0f);
}

// After Clear the owner, the wheel bodies and the system's bodies are gone, so each operation has
// to notice the empty model before it follows a body pointer. Most of the calls only need to
// return; the checks cover the ones with a visible result.
TEST_F(HDVShell, AnEmptyModelIgnoresEveryOperation) {
  hdVehicle.Clear();
  // A seat is connected on purpose: a force on an empty model must be dropped before it is passed
  // on to the force feedback, not just left out of the car's own sums.
  hdVehicle.context.seat = &hwInput;
  const double joltBefore = hwInput.forceFeedback.joltForce[1];
  hdVehicle.AddExternalForce(Vector3d(1, 2, 3), Vector3d(0, 100, 0), 0.025);
  EXPECT_EQ(hwInput.forceFeedback.joltForce[1], joltBefore);
  hdVehicle.PlaceAt(Vector3d(1, 2, 3), Vector3d(0, 1, 0));
  hdVehicle.Translate(Vector3d(1, 0, 0));
  hdVehicle.StopMotion();
  hdVehicle.TakeOver(Vector3d(0, 0, -30), Vector3d());
  hdVehicle.DetachWheel(0);
  hdVehicle.SyncWheelBodies();
  hdVehicle.DamageFront(3.0);
  hdVehicle.DamageSuspension(1, 2.0f);
  hdVehicle.RepairAll();
  hdVehicle.ApplySetupChange(SET_FW, 4.0);
  // Both start at 9 so that the zeros below prove GetHeadOffset writes its outputs even when there
  // is no head to measure.
  Vector3d d(9, 9, 9), r(9, 9, 9);
  hdVehicle.GetHeadOffset(&d, &r);
  EXPECT_EQ(d.LengthSquared(), 0.0);
  EXPECT_EQ(r.LengthSquared(), 0.0);
  EXPECT_FALSE(hdVehicle.IsBuilt());
  // The wing change of 4.0 above must not have worked out any lift parameters.
  EXPECT_EQ(hdVehicle.frontWingLiftParams[0], 0.0);
}

// PlaceAt has to give poses that depend on its arguments alone. If it turned or shifted the bodies
// relative to their present poses, the second call would add to the first.
TEST_F(HDVShell, PlacingTwiceLeavesTheSamePosesAndNoAnchors) {
  ASSERT_EQ(Load(), 0) << TraceText();
  // Any ordinary time will do here: it stands for a tire that is anchored to the ground, which a
  // placement has to release because the old contact point no longer applies.
  for (HDWheel &w : hdVehicle.wheels) w.anchorTime = w.savedAnchorTime = 12.5;
  const Vector3d where(100.0, 2.0, -40.0), angles(0.0, 0.7, 0.0);
  hdVehicle.PlaceAt(where, angles);
  std::vector<Vector3d> first;
  for (int i = 0; i < hdVehicle.system.bodyCount; ++i) first.push_back(hdVehicle.system.bodies[i].position);
  for (const HDWheel &w : hdVehicle.wheels) {
    EXPECT_EQ(w.anchorTime, kMostNegative);
    EXPECT_EQ(w.savedAnchorTime, kMostNegative);
  }
  // The whole car's centre of gravity lands on the position.
  Matrix3d r;
  r.SetFromEuler(angles);
  // PlaceAt positions the centre of mass, not the chassis origin, so the chassis ends up displaced
  // by the turned offset. Adding that offset back must give the requested x and z.
  const Vector3d centre = hdVehicle.chassis->position + r.Apply(hdVehicle.centreOfMassOffset);
  EXPECT_NEAR(centre.x, where.x, 1e-9);
  EXPECT_NEAR(centre.z, where.z, 1e-9);

  // Anchors set since the first placement must be released again, even though the car goes to the
  // same spot.
  for (HDWheel &w : hdVehicle.wheels) w.anchorTime = 3.0;
  hdVehicle.PlaceAt(where, angles);
  for (int i = 0; i < hdVehicle.system.bodyCount; ++i) {
    const Vector3d &p = hdVehicle.system.bodies[i].position;
    EXPECT_NEAR(p.x, first[i].x, 1e-12) << i;
    EXPECT_NEAR(p.y, first[i].y, 1e-12) << i;
    EXPECT_NEAR(p.z, first[i].z, 1e-12) << i;
  }
  for (const HDWheel &w : hdVehicle.wheels) EXPECT_EQ(w.anchorTime, kMostNegative);

  // A translation keeps every body's orientation and moves them all by the offset.
  const Matrix3d before = hdVehicle.wheels[1].spindleBody->orientation;
  hdVehicle.Translate(Vector3d(0.5, 0.0, -2.0));
  for (int i = 0; i < hdVehicle.system.bodyCount; ++i)
    EXPECT_NEAR(hdVehicle.system.bodies[i].position.z, first[i].z - 2.0, 1e-12) << i;
  // The comparison is exact because a translation has no reason to recompute an orientation, so
  // not even rounding may change it.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) EXPECT_EQ(hdVehicle.wheels[1].spindleBody->orientation.m[a][b], before.m[a][b]);
}

// A force adds to externalForce as it is, and its moment about the chassis position, (point -
// position) x force, adds to externalTorque. The seat's jolt receives the same amounts.
TEST_F(HDVShell, ExternalForcesGatherTheirTorqueAboutTheChassisAndReachTheJolt) {
  ASSERT_EQ(Load(), 0) << TraceText();
  hdVehicle.context.seat = &hwInput;
  // The jolt sums live in the input object, not in the model, so loading a car does not reset them
  // and the exact comparisons below need a zero start.
  for (int k = 0; k < 3; ++k) hwInput.forceFeedback.joltForce[k] = hwInput.forceFeedback.joltTorque[k] = 0.0;
  const Vector3d centre = hdVehicle.chassis->position;
  // Acting at the chassis position the force has no lever arm, so the torque must stay exactly
  // zero.
  hdVehicle.AddExternalForce(centre, Vector3d(300.0, 0.0, -40.0), 0.025);
  EXPECT_EQ(hdVehicle.externalTorque.LengthSquared(), 0.0);
  EXPECT_EQ(hdVehicle.externalForce.x, 300.0);
  EXPECT_EQ(hwInput.forceFeedback.joltForce[0], 300.0);

  hdVehicle.AddExternalForce(centre + Vector3d(0.0, 0.0, -2.0), Vector3d(100.0, 0.0, 0.0), 0.025);
  // (0, 0, -2) x (100, 0, 0) = (0, -200, 0)
  EXPECT_EQ(hdVehicle.externalTorque.x, 0.0);
  // This is the second push alone, since the first added no torque, while the force below is the
  // sum 300 + 100 = 400.
  EXPECT_EQ(hdVehicle.externalTorque.y, -200.0);
  EXPECT_EQ(hdVehicle.externalForce.x, 400.0);
  EXPECT_EQ(hwInput.forceFeedback.joltTorque[1], -200.0);

  // StopMotion also drops the gathered loads; otherwise a push from before the stop would set the
  // car moving again.
  hdVehicle.StopMotion();
  EXPECT_EQ(hdVehicle.externalForce.LengthSquared(), 0.0);
  EXPECT_EQ(hdVehicle.externalTorque.LengthSquared(), 0.0);
}

// With no speed there is no gear to choose, so TakeOver clears whatever the gearbox held and
// records the change as an automatic downshift into neutral.
TEST_F(HDVShell, TakeOverAtRestLeavesNeutralWithTheEngineAtIdle) {
  ASSERT_EQ(Load(), 0) << TraceText();
  // A clock other than zero shows that shiftTime is taken from the model's time. The gears and the
  // brake hold are set so that their zeros below are TakeOver's work.
  hdVehicle.time = 42.0;
  hdVehicle.targetGear = 3;
  hdVehicle.gearInMesh = 3;
  hdVehicle.brakeHold = 1;
  hdVehicle.TakeOver(Vector3d(), Vector3d());
  EXPECT_EQ(hdVehicle.targetGear, 0);
  EXPECT_EQ(hdVehicle.gearInMesh, 0);
  EXPECT_EQ(hdVehicle.shiftDirection, 0);
  EXPECT_EQ(hdVehicle.shiftCode, SHIFT_AUTO_DOWN);
  EXPECT_EQ(hdVehicle.shiftTime, 42.0);
  EXPECT_EQ(hdVehicle.shiftTimeLeft, 0.12);  // DownshiftDelay
  // The factor is pi / 30, from rpm to rad/s, so 3000 rpm becomes about 314.16 rad/s. Engine,
  // clutch and saved engine speed must agree, or the clutch would start out slipping.
  const double idle = 3000.0 * 0.10471975511965977;
  EXPECT_DOUBLE_EQ(hdVehicle.engineSpeed, idle);
  EXPECT_DOUBLE_EQ(hdVehicle.clutchSpeed, idle);
  EXPECT_DOUBLE_EQ(hdVehicle.savedEngineSpeed, idle);
  EXPECT_EQ(hdVehicle.brakeHold, 0);
  EXPECT_EQ(hdVehicle.ignition, 0);  // the idle speed is over 0.5 rad/s: nothing to crank
  for (const HDWheel &w : hdVehicle.wheels) EXPECT_EQ(w.spinRate, 0.0);
}

// TakeOver derives wheel spin from road speed, engine speed from wheel spin and gear ratio, and
// then takes the lowest gear whose engine speed stays under a fraction of the 10500 rpm limit.
TEST_F(HDVShell, TakeOverAtSpeedPicksTheGearByTheCappedFraction) {
  ASSERT_EQ(Load(), 0) << TraceText();
  hdVehicle.time = 7.0;
  hdVehicle.TakeOver(Vector3d(0.0, 0.0, -50.0), Vector3d(0.0, 0.1, 0.0));
  // Rear drive on 0.34 m tires: every gear's engine speed is 50 / 0.34 times its overall ratio.
  // The fraction 0.2 + 0.018 * 50 = 1.1 is held at 0.8: 0.8 * 10500 rpm lies between fourth
  // (882 rad/s) and fifth (765 rad/s); 1.1 would have allowed third.
  const double spin = 50.0 / 0.34;
  // Forward is -z, so a forward roll has a negative spin rate: -50 / 0.34 is about -147 rad/s at
  // the rear, and the smaller front tires turn faster.
  EXPECT_DOUBLE_EQ(hdVehicle.wheels[HDW_REARLEFT].spinRate, -spin);
  EXPECT_DOUBLE_EQ(hdVehicle.wheels[HDW_FRONTLEFT].spinRate, -50.0 / 0.32);
  // 10500 rpm is about 1099.6 rad/s and 0.8 of it 879.7, just below fourth gear's 882, so fifth is
  // the lowest gear allowed.
  EXPECT_EQ(hdVehicle.targetGear, 5);
  // The shift has only begun: fifth is the target, but no gear is in mesh until the upshift delay
  // has run out.
  EXPECT_EQ(hdVehicle.gearInMesh, 0);
  EXPECT_EQ(hdVehicle.shiftDirection, 1);
  EXPECT_EQ(hdVehicle.shiftCode, SHIFT_AUTO_UP);
  EXPECT_EQ(hdVehicle.shiftTimeLeft, 0.08);  // UpshiftDelay
  EXPECT_EQ(hdVehicle.shiftTime, 7.0);
  EXPECT_DOUBLE_EQ(hdVehicle.engineSpeed, spin * hdVehicle.gearRatio[5]);
  // The yaw rate goes into the angular velocities only. Were it also added to the linear ones, a
  // body 0.5 m to the side would differ from -50 by 0.05.
  for (int i = 0; i < hdVehicle.system.bodyCount; ++i) EXPECT_EQ(hdVehicle.system.bodies[i].velocity.z, -50.0);
  EXPECT_DOUBLE_EQ(hdVehicle.chassis->angularVelocity.y, 0.1);
  EXPECT_DOUBLE_EQ(hdVehicle.fuelTank->angularVelocity.y, 0.1);
  // Each wheel body follows its spindle: its angular velocity is the spindle's plus the spin.
  const HDWheel &fl = hdVehicle.wheels[HDW_FRONTLEFT];
  // Spinning a wheel about its axle does not move the axle, so column 0 of the wheel body serves
  // whatever the spin angle is.
  const Vector3d axle = Column(fl.wheelBody->orientation, 0);
  const Vector3d expected = fl.spindleBody->angularVelocity + axle * fl.spinRate;
  EXPECT_NEAR(fl.wheelBody->angularVelocity.x, expected.x, 1e-9);
  EXPECT_NEAR(fl.wheelBody->angularVelocity.y, expected.y, 1e-9);
}

// DetachWheel cuts the constraints and sets the flags, and from then on SyncWheelBodies holds the
// loose wheel and its spindle at the origin, at rest and unturned.
TEST_F(HDVShell, ADetachedWheelIsParkedAtTheOriginAfterEverySynchronisation) {
  ASSERT_EQ(Load(), 0) << TraceText();
  HDWheel &w = hdVehicle.wheels[HDW_FRONTRIGHT];
  hdVehicle.DetachWheel(HDW_FRONTRIGHT);
  EXPECT_EQ(w.detached, 1);
  EXPECT_EQ(w.spindleFreed, 1);
  int disabled = 0;
  for (int i = 0; i < hdVehicle.system.barCount; ++i) {
    const BodyBar &bar = hdVehicle.system.bars[i];
    const bool spindleBar = bar.positiveBody == w.spindleBody || bar.negativeBody == w.spindleBody;
    // The equality works both ways: each bar that ends on this spindle is disabled, and no other
    // bar is touched.
    EXPECT_EQ(hdVehicle.system.IsDisabled(bar.state), spindleBar) << i;
    disabled += spindleBar;
  }
  // Five bars locate a spindle in this model. The count also guards against the loop passing
  // because no bar matched at all.
  EXPECT_EQ(disabled, 5);
  for (int round = 0; round < 2; ++round) {
    // Stray motion stands in for whatever may have moved the bodies since the last
    // synchronisation.
    w.wheelBody->position = Vector3d(3.0, 1.0, 2.0);
    w.spindleBody->velocity = Vector3d(1.0, 0.0, 0.0);
    hdVehicle.SyncWheelBodies();
    for (RigidBody *b : {w.wheelBody, w.spindleBody}) {
      EXPECT_EQ(b->position.LengthSquared(), 0.0);
      EXPECT_EQ(b->velocity.LengthSquared(), 0.0);
      EXPECT_EQ(b->angularVelocity.LengthSquared(), 0.0);
      EXPECT_EQ(b->orientation.m[0][0], 1.0);
      EXPECT_EQ(b->orientation.m[1][2], 0.0);
    }
    // PlaceAt poses the car's bodies anew, so the second round shows that the wheel is parked
    // again afterwards and not only once on detaching.
    hdVehicle.PlaceAt(Vector3d(10.0, 0.0, 5.0), Vector3d(0.0, 0.3, 0.0));
  }
  // Detaching again changes nothing more.
  hdVehicle.DetachWheel(HDW_FRONTRIGHT);
  EXPECT_EQ(w.detached, 1);
}

// On a solid axle the wheel has no spindle of its own. The bars carry the axle, which still holds
// the other wheel, so disabling them would let the whole axle go.
TEST_F(HDVShell, DetachingOnTheSolidAxleFreesOnlyItsJointAndHinge) {
  Variant("AXLE.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=HDAXLE.SP"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  HDWheel &w = hdVehicle.wheels[HDW_REARLEFT];
  ASSERT_EQ(w.spindleBody, nullptr);
  hdVehicle.DetachWheel(HDW_REARLEFT);
  EXPECT_EQ(w.detached, 1);
  EXPECT_EQ(w.spindleFreed, 0);
  const RigidBodySystem &s = hdVehicle.system;
  for (int i = 0; i < s.barCount; ++i) EXPECT_FALSE(s.IsDisabled(s.bars[i].state)) << "bar " << i;
  for (int i = 0; i < s.jointCount; ++i) {
    // A constraint belongs to the wheel if its body is at either end, and the other wheel's joints
    // and hinges must stay active.
    const bool own = s.joints[i].positiveBody == w.wheelBody || s.joints[i].negativeBody == w.wheelBody;
    EXPECT_EQ(s.IsDisabled(s.joints[i].state), own) << "joint " << i;
  }
  for (int i = 0; i < s.hingeCount; ++i) {
    const bool own = s.hinges[i].positiveBody == w.wheelBody || s.hinges[i].negativeBody == w.wheelBody;
    EXPECT_EQ(s.IsDisabled(s.hinges[i].state), own) << "hinge " << i;
  }
}

// SyncWheelBodies builds the wheel body's pose from the spindle's orientation turned by spinAngle
// about the axle, and its angular velocity from the spindle's plus spinRate along the axle.
TEST_F(HDVShell, TheSpinAngleTurnsTheWheelAboutItsAxle) {
  ASSERT_EQ(Load(), 0) << TraceText();
  HDWheel &w = hdVehicle.wheels[HDW_FRONTLEFT];
  w.spinAngle = 1.5707963267948966;
  w.spinRate = -20.0;
  w.spindleBody->SetAngularVelocity(Vector3d(0.0, 0.5, 0.0));
  hdVehicle.SyncWheelBodies();
  // After a quarter turn about x, y goes to cos(90) y + sin(90) z = z, so the wheel's y axis must
  // lie on the spindle's z axis. A turn the wrong way would give -z.
  const Vector3d wheelY = Column(w.wheelBody->orientation, 1);
  const Vector3d spindleZ = Column(w.spindleBody->orientation, 2);
  EXPECT_NEAR(wheelY.x, spindleZ.x, 1e-12);
  EXPECT_NEAR(wheelY.y, spindleZ.y, 1e-12);
  EXPECT_NEAR(wheelY.z, spindleZ.z, 1e-12);
  const Vector3d axle = Column(w.spindleBody->orientation, 0);
  EXPECT_NEAR(w.wheelBody->angularVelocity.x, axle.x * -20.0, 1e-9);
  EXPECT_NEAR(w.wheelBody->angularVelocity.y, 0.5 + axle.y * -20.0, 1e-9);
}

// MapBodies names a bar track_bar only when the choice is clear: exactly one bar without a name
// between chassis and axle. Names given in the file are kept.
TEST_F(HDVShell, TheOnlyUnnamedBarBetweenChassisAndAxleBecomesTheTrackBar) {
  struct Case {
    const char *what;
    std::string file;
    int named;  // bars named track_bar afterwards
  } cases[] = {
      {"one unnamed bar", "Car/HDAXLE.SP", 1},
      {"one named bar",
       Edited("HDAXLE.SP", "NAMED.SP", {{"[BAR]\nposbody=rear_axle", "[BAR]\nname=panhard\nposbody=rear_axle"}}), 0},
      {"two unnamed bars",
       Edited("HDAXLE.SP", "TWO.SP",
              {{"neg=(0.4,0.0,1.55)\n",
                "neg=(0.4,0.0,1.55)\n\n[BAR]\nposbody=rear_axle negbody=body\npos=(-0.5,0.1,1.6)\n"
                "neg=(0.4,0.1,1.6)\n"}}),
       0},
      {"no axle", "Car/HDCAR.SP", 0},
  };
  for (const Case &c : cases) {
    // Each file is mapped into an emptied model, so bars from the case before cannot be counted
    // again.
    hdVehicle.Clear();
    ASSERT_EQ(hdVehicle.MapBodies(c.file.c_str()), 0) << c.what << TraceText();
    int named = 0, unnamed = 0;
    for (int i = 0; i < hdVehicle.system.barCount; ++i) {
      const char *name = hdVehicle.system.bars[i].name;
      if (!name) ++unnamed;
      else if (CompareNoCase(name, "track_bar") == 0) ++named;
    }
    EXPECT_EQ(named, c.named) << c.what;
    if (std::string(c.what) == "two unnamed bars") {
      // With two candidates neither is picked, so both keep their null name.
      EXPECT_EQ(unnamed, 2);
    }
    if (std::string(c.what) == "one named bar") {
      EXPECT_NE(hdVehicle.system.FindBar("panhard"), nullptr);
    }
  }
  // The steering attachments are the steering links' ends on the chassis.
  hdVehicle.Clear();
  ASSERT_EQ(hdVehicle.MapBodies("Car/HDCAR.SP"), 0);
  const BodyBar *steer = hdVehicle.system.FindBar("fr_steering");
  ASSERT_NE(steer, nullptr);
  EXPECT_EQ(hdVehicle.steeringAnchors[1], steer->negativeAnchor);  // the file's negbody is the chassis
  EXPECT_EQ(hdVehicle.wheels[HDW_REARLEFT].spindleBody, hdVehicle.system.FindBody("rl_spindle"));
  EXPECT_EQ(hdVehicle.rearAxle, nullptr);
}

// The result is the t at which p + t * d crosses the second line, seen from above. The largest
// finite float stands for no crossing.
TEST_F(HDVShell, LinesMeetInTheirXZPlaneOrNever) {
  // The height of 5 must have no effect, since y plays no part in the solution.
  const Vector3 p{0.0f, 5.0f, 0.0f}, d{1.0f, 0.0f, 1.0f};
  // Crosses x = 4 at t = 4, over either branch of the solution.
  EXPECT_FLOAT_EQ(LineIntersectionParameter(p, d, Vector3{4.0f, 0.0f, -3.0f}, Vector3{0.0f, 0.0f, 2.0f}), 4.0f);
  // The second line runs along z = 2, which p + t * (1, 0, 1) reaches at t = 2.
  EXPECT_FLOAT_EQ(LineIntersectionParameter(p, d, Vector3{0.0f, 0.0f, 2.0f}, Vector3{3.0f, 0.0f, 0.0f}), 2.0f);
  // Parallel lines and a line without direction never meet.
  EXPECT_EQ(LineIntersectionParameter(p, d, Vector3{1.0f, 0.0f, 0.0f}, Vector3{2.0f, 7.0f, 2.0f}), 3.4028235e38f);
  // A direction straight up has no length in the XZ plane, so it counts as no direction.
  EXPECT_EQ(LineIntersectionParameter(p, d, Vector3{1.0f, 0.0f, 0.0f}, Vector3{0.0f, 1.0f, 0.0f}), 3.4028235e38f);
  // Both lines run along z, in opposite senses and with x components of zero, so a solution that
  // divides by an x component must catch this first.
  EXPECT_EQ(LineIntersectionParameter(p, Vector3{0.0f, 0.0f, 1.0f}, Vector3{1.0f, 0.0f, 0.0f},
                                      Vector3{0.0f, 0.0f, -4.0f}),
            3.4028235e38f);
}
