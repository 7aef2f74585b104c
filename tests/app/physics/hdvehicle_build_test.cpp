// The build of the high-detail model on the fixture car: expected values from the build's
// formulas on the fixture's numbers (tests/fixtures/hdvehicle).
#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

using HDVBuild = HDVehicleTest;

const double kRpm = 0.10471975511965977;
const double kG = 9.81;

// The fixture's figures the formulas below start from.
const double kRideFront = 0.05, kRideRear = 0.054;  // RideHeight settings (index 10 and 12)
const double kRadiusFront = 0.32, kRadiusRear = 0.34;  // "Soft"
const double kCGHeight = 0.3;

// A bar's end on a body, in world coordinates.
Vector3d BarEndWorld(const char *bar, const RigidBody *body) {
  Vector3d p;
  hdVehicle.FindBarPoint(bar, body, &p);
  return p;
}

}  // namespace

TEST_F(HDVBuild, TheClockStepAndStabilisationFollowTheRate) {
  frameClocks.gameClock = 12.5;
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.time, 12.5);
  EXPECT_EQ(hdVehicle.stepSize, 0.0025);
  EXPECT_EQ(constraintStiffness, 320.0 * 320.0);
  EXPECT_EQ(constraintDamping, 640.0);
  EXPECT_EQ(hdVehicle.owner, &slot);
  EXPECT_EQ(hdVehicle.pitBoxState, 2);
  EXPECT_STREQ(hdVehicle.descriptionFile, "Car/HDCAR.HDC");

  playerFile.halfRate.value = 1;
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.stepSize, 0.005);
  EXPECT_EQ(constraintStiffness, 160.0 * 160.0);
  EXPECT_EQ(constraintDamping, 320.0);
}

TEST_F(HDVBuild, MassesCentreOfGravityAndStaticLoads) {
  slot.vehicle.addedMass = 25.0f;
  ASSERT_EQ(Load(), 0) << TraceText();
  // The chassis carries Mass + ballast - (four wheels, four spindles, the tank's 1 kg).
  const double chassis = 620.0 + 25.0 - (4 * 12.0 + 4 * 8.0 + 1.0);
  EXPECT_EQ(hdVehicle.chassisMass, chassis);
  EXPECT_EQ(hdVehicle.chassis->mass, chassis);
  EXPECT_EQ(hdVehicle.fuelTank->mass, 1.0);
  EXPECT_EQ(hdVehicle.headBody->mass, 5.0);  // the head is not part of the car's mass
  EXPECT_EQ(hdVehicle.givenInertia.x, 820.0);
  EXPECT_EQ(hdVehicle.givenInertia.z, 260.0);

  // Graphics frame: floor at 0, wheels at x +-0.8, z -1.5 and +1.5.
  const double unsprung = 1.0 + 4 * (12.0 + 8.0);
  const double yFront = -kRideFront + kRadiusFront, yRear = -kRideRear + kRadiusRear;
  const double tankX = 0.0, tankZ = 1.5 - 0.75, tankY = 0.05 - kG / 560.0;
  const Vector3d moment(0.0, 2 * 20.0 * (yFront + yRear) + tankY, tankZ);
  const Vector3d u = moment * (1.0 / unsprung);
  const Vector3d target(0.0, kCGHeight, -1.5 + 0.55 * 3.0);
  const Vector3d centre = target - (unsprung / chassis) * (u - target);
  EXPECT_NEAR(hdVehicle.centreOfMassOffset.y, (target - centre).y, 1e-12);
  EXPECT_NEAR(hdVehicle.centreOfMassOffset.z, (target - centre).z, 1e-12);
  EXPECT_NEAR(hdVehicle.graphicsOffset.z, -centre.z, 1e-12);
  EXPECT_EQ(hdVehicle.graphicsOffset.y, -kCGHeight);
  EXPECT_FLOAT_EQ(slot.vehicle.shape.bodyOffset[2], (float)-centre.z);

  const double weight = (chassis + 1.0) * kG;
  const double rear = (-1.5 - (tankZ * kG / weight + centre.z)) / -3.0;
  const double right = (0.8 - (tankX * kG / weight + centre.x)) / 1.6;
  EXPECT_NEAR(hdVehicle.wheels[HDW_FRONTLEFT].staticLoad, (1 - rear) * (1 - right) * weight, 1e-9);
  EXPECT_NEAR(hdVehicle.wheels[HDW_REARRIGHT].staticLoad, rear * right * weight, 1e-9);
  double sum = 0.0;
  for (const HDWheel &w : hdVehicle.wheels) sum += w.staticLoad;
  EXPECT_NEAR(sum, weight, 1e-9);
}

TEST_F(HDVBuild, AlignedWheelsStandSymmetricPerAxle) {
  SetGraphicsWheel(HDW_FRONTLEFT, 0.82, -1.52);
  SetGraphicsWheel(HDW_FRONTRIGHT, -0.78, -1.48);
  ASSERT_EQ(Load(), 0) << TraceText();
  const double half = 0.5 * ((double)0.82f + (double)0.78f);
  const double z = 0.5 * ((double)-1.52f + (double)-1.48f) + hdVehicle.graphicsOffset.z;
  EXPECT_EQ(hdVehicle.graphicsOffset.x, 0.0);
  EXPECT_EQ(hdVehicle.wheels[HDW_FRONTLEFT].wheelBody->position.x, half);
  EXPECT_EQ(hdVehicle.wheels[HDW_FRONTRIGHT].wheelBody->position.x, -half);
  EXPECT_EQ(hdVehicle.wheels[HDW_FRONTLEFT].wheelBody->position.z, z);
  EXPECT_EQ(hdVehicle.wheels[HDW_FRONTRIGHT].wheelBody->position.z, z);
}

TEST_F(HDVBuild, TrackAndWheelbaseKeysKeepTheirMeans) {
  Variant("TRACK.HDC", {{"AlignWheels=1 FrontWheelTrack=0.0", "AlignWheels=0 FrontWheelTrack=1.6"},
                        {"LeftWheelBase=0.0", "LeftWheelBase=3.2"}});
  SetGraphicsWheel(HDW_FRONTLEFT, 0.7, -1.5);
  SetGraphicsWheel(HDW_FRONTRIGHT, -0.8, -1.5);
  ASSERT_EQ(Load(), 0) << TraceText();
  const Vector3d g = hdVehicle.graphicsOffset;
  const double fl = hdVehicle.wheels[HDW_FRONTLEFT].wheelBody->position.x - g.x;
  const double fr = hdVehicle.wheels[HDW_FRONTRIGHT].wheelBody->position.x - g.x;
  const double mean = 0.5 * ((double)0.7f + (double)-0.8f);
  EXPECT_DOUBLE_EQ(fl, mean + 0.8);  // +0.75
  EXPECT_DOUBLE_EQ(fr, mean - 0.8);  // -0.85
  EXPECT_NEAR(fl, 0.75, 1e-7);
  EXPECT_NEAR(fr, -0.85, 1e-7);
  // The left wheelbase grows to 3.2 about the left wheels' mean; the right side keeps 3.0.
  const double flz = hdVehicle.wheels[HDW_FRONTLEFT].wheelBody->position.z - g.z;
  const double rlz = hdVehicle.wheels[HDW_REARLEFT].wheelBody->position.z - g.z;
  const double frz = hdVehicle.wheels[HDW_FRONTRIGHT].wheelBody->position.z - g.z;
  EXPECT_DOUBLE_EQ(flz, -1.6);
  EXPECT_DOUBLE_EQ(rlz, 1.6);
  EXPECT_NEAR(frz, -1.5, 1e-7);
}

TEST_F(HDVBuild, HalfRateScalesTheStrutsAndLoadsTheAxlesWithDownforce) {
  VehicleDesc desc;
  CarSetup setup;
  ASSERT_EQ(desc.ReadFile("Car/HDCAR.HDC", setup, VEHICLE_READ_PHYSICS), 0);
  // The downforce estimate: the lift of both fenders (flare 2), the front wing (setting 8 at a
  // height of 0.1 x the sum of the ride heights), the rear wing (10), the body (duct 1,
  // radiator 2) and the diffuser at that height.
  const float h = (float)(0.1 * (2 * kRideFront + 2 * kRideRear));
  const float fender = -0.02f - 0.01f * 2.0f;
  const float front = -0.3f - 0.04f * 8.0f + 1.5f * (h + 0.1f);
  const float rearWing = -0.6f - 0.05f * 10.0f;
  const float body = -0.4f + 0.005f * 2.0f + 0.002f * 1.0f;
  const float diffuser = -0.4f + (-1.0f + 0.1f) * h;
  const double estimate = 2.0 * fender + front + rearWing + body + diffuser;
  EXPECT_NEAR(hdVehicle.EstimateDownforce(setup, desc), estimate, 1e-6);
  desc.Destroy();

  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.rateScale, 1.0);
  EXPECT_EQ(hdVehicle.damperScale, 1.0);
  EXPECT_EQ(hdVehicle.frontAxleLoad, 0.0);
  EXPECT_EQ(hdVehicle.rearAxleLoad, 0.0);
  EXPECT_FALSE(std::signbit(hdVehicle.frontAxleLoad));
  const double fullSpring = hdVehicle.wheels[0].strut.springRate;
  const double fullDamper = hdVehicle.wheels[0].strut.slowBump;

  playerFile.halfRate.value = 1;
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.rateScale, 0.605);
  EXPECT_EQ(hdVehicle.damperScale, 0.73);
  const double u2 = 0.3 * 0.3 / (0.35 * 0.35 + 0.3 * 0.3);  // the pushrod's slope squared
  const double ratio = sqrt(0.5 / u2 + 0.5 / u2);
  EXPECT_NEAR(hdVehicle.frontAxleLoad, ratio * (1 - 0.605) * (1 - 0.55) * -estimate * 0.88 * 0.5, 1e-6);
  EXPECT_NEAR(hdVehicle.rearAxleLoad, ratio * (1 - 0.605) * 0.55 * -estimate * 0.88 * 0.5, 1e-6);
  EXPECT_GT(hdVehicle.frontAxleLoad, 0.0);
  EXPECT_DOUBLE_EQ(hdVehicle.wheels[0].strut.springRate, fullSpring * 0.605);
  EXPECT_DOUBLE_EQ(hdVehicle.wheels[0].strut.slowBump, fullDamper * 0.73);
}

TEST_F(HDVBuild, PushrodsSpringsAndStrutRecords) {
  ASSERT_EQ(Load(), 0) << TraceText();
  const HDWheel &w = hdVehicle.wheels[HDW_FRONTLEFT];
  const double u2 = 0.09 / 0.2125, u = sqrt(u2), length = sqrt(0.2125);
  EXPECT_DOUBLE_EQ(w.motionRatioSquared, u2);
  // Spring 130000 N/m plus half the front third spring of 10000; AdjustSuspRates divides by u^2.
  const double k = 130000.0 + 0.5 * 10000.0;
  EXPECT_DOUBLE_EQ(w.staticSpringCompression, w.staticLoad / k);
  EXPECT_DOUBLE_EQ(w.freeLength, w.staticLoad / (u * (k / u2)) + length);
  EXPECT_EQ(w.restLength, w.freeLength);
  // The strut: motion-ratio factor 1 / u^2; knees and stops from the wheel's travel keys.
  const double m = 1.0 / u2;
  EXPECT_DOUBLE_EQ(w.strut.springRate, m * 130000.0);
  EXPECT_DOUBLE_EQ(w.strut.slowBump, m * 4500.0);
  EXPECT_DOUBLE_EQ(w.strut.bumpKnee, m * 0.08);
  EXPECT_DOUBLE_EQ(w.strut.bumpOffset, m * 0.08 * (m * 4500.0 - m * 2250.0));
  EXPECT_DOUBLE_EQ(w.strut.stopSpring, m * 80000.0);
  EXPECT_DOUBLE_EQ(w.strut.bumpStopStart, (kRideFront + 0.035 + w.staticSpringCompression - 0.004) / sqrt(m));
  EXPECT_DOUBLE_EQ(w.strut.reboundLimit, (w.staticSpringCompression + kRideFront - 0.06) / sqrt(m));
  // The spring's ends: on the spindle 0.05 m under the wheel centre, on the chassis inboard.
  Vector3d carrierPoint;
  w.spindleBody->orientation.TransformPoint(w.spindleBody->position, w.strutCarrierPoint, &carrierPoint);
  EXPECT_NEAR(carrierPoint.y, w.wheelBody->position.y - 0.05, 1e-12);
  EXPECT_NEAR(w.strutChassisPoint.x, w.wheelBody->position.x - 0.35, 1e-12);
  // Third springs: the front one is active, the rear one has no rate at all.
  EXPECT_EQ(hdVehicle.thirdSprings, 1);
  EXPECT_DOUBLE_EQ(hdVehicle.frontThird.springRate, m * 10000.0);
  EXPECT_EQ(hdVehicle.rearThird.springRate, 0.0);
  EXPECT_DOUBLE_EQ(hdVehicle.frontAntiSway, 20000.0 * 3.0 * (0.5 * m + 0.5 * m) * 0.5);
  EXPECT_DOUBLE_EQ(hdVehicle.rearAntiSway, 15000.0 * 2.0 * m * 0.5);
  // Wedge 2 turns on the rear left: WedgePushrod 0.002 m per turn along the pushrod.
  EXPECT_DOUBLE_EQ(hdVehicle.wedgeGain, -u * 0.002);
  EXPECT_EQ(hdVehicle.wedge, 2.0);
  const HDWheel &rl = hdVehicle.wheels[HDW_REARLEFT];
  EXPECT_DOUBLE_EQ(rl.restLength, rl.freeLength + 2.0 * hdVehicle.wedgeGain);
}

TEST_F(HDVBuild, InnerSuspensionHeightIsFixedOnlyByAValueOtherThanMinusOne) {
  ASSERT_EQ(Load(), 0) << TraceText();
  const HDWheel &w = hdVehicle.wheels[HDW_FRONTLEFT];
  const double moved = w.wheelBody->position.y - (-0.02);
  EXPECT_NEAR(BarEndWorld("fl_fore_upper", hdVehicle.chassis).y, 0.12 + moved, 1e-12);

  // The fixed heights are taken from the chassis as the file draws it (at its origin).
  Variant("FIX.HDC", {{"FixInnerSuspHeight=-1.0", "FixInnerSuspHeight=-0.999"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  const double chassisY = hdVehicle.chassis->position.y;
  EXPECT_NEAR(BarEndWorld("fl_fore_upper", hdVehicle.chassis).y - chassisY, 0.12 - 0.999, 1e-12);
  EXPECT_NEAR(BarEndWorld("fl_steering", hdVehicle.chassis).y - chassisY, -0.02 - 0.999, 1e-12);
  // The outer ends go with the spindle (turned by toe and camber), whatever the inner height.
  const Vector3d outer = w.spindleBody->position + w.spindleBody->orientation.Apply(Vector3d(-0.02, 0.12, -0.02));
  EXPECT_NEAR(BarEndWorld("fl_fore_upper", w.spindleBody).y, outer.y, 1e-12);

  Variant("CORRECTED.HDC", {{"CorrectedInnerSuspHeight=-1.0", "CorrectedInnerSuspHeight=0.2"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_NEAR(BarEndWorld("fl_fore_upper", hdVehicle.chassis).y - hdVehicle.chassis->position.y, 0.12 + 0.2 - kCGHeight,
              1e-12);
}

TEST_F(HDVBuild, WheelsSitOnTheirCompressedTires) {
  ASSERT_EQ(Load(), 0) << TraceText();
  // Tire spring at the cold pressure setting, taken to the optimum temperature: Soft's 85 C
  // against its 20 C cold.
  auto tireSpring = [](double pressure) { return 110000.0 + 1200.0 * pressure * (85.0 + 273.16) / (20.0 + 273.16); };
  struct Case {
    int wheel;
    double radius, ride, pressure, unsprungKg;
  } cases[] = {{HDW_FRONTLEFT, kRadiusFront, kRideFront, 150.0, 20.0},
               {HDW_REARRIGHT, kRadiusRear, kRideRear, 148.0, 20.0}};
  for (const Case &c : cases) {
    const HDWheel &w = hdVehicle.wheels[c.wheel];
    const double squash = (c.unsprungKg * kG + w.staticLoad) / tireSpring(c.pressure);
    EXPECT_NEAR(w.wheelBody->position.y, c.radius - c.ride - kCGHeight - squash, 1e-12) << c.wheel;
    EXPECT_EQ(w.onSolidAxle, 0);
  }
  // Toe and camber of the setup live in the spindles' orientation; the rest rotation keeps them.
  const HDWheel &fl = hdVehicle.wheels[HDW_FRONTLEFT], &rr = hdVehicle.wheels[HDW_REARRIGHT];
  EXPECT_DOUBLE_EQ(fl.restRotation.y, 0.1 * 0.017453292519943295);          // FrontToeIn 0.2 deg / 2
  EXPECT_DOUBLE_EQ(fl.restRotation.z, 2.5 * 0.017453292519943295);          // Camber -2.5 deg, left
  EXPECT_DOUBLE_EQ(rr.restRotation.y, -0.15 * 0.017453292519943295);        // RearToeIn 0.3 deg / 2
  EXPECT_NEAR(rr.restRotation.z, -3.0 * 0.017453292519943295, 1e-15);       // Camber -3 deg, right
  EXPECT_EQ(fl.toe, 0.0);
  EXPECT_EQ(fl.camber, 0.0);
  Matrix3d rest;
  rest.RotateLocal(fl.restRotation);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) EXPECT_NEAR(fl.spindleBody->orientation.m[a][b], rest.m[a][b], 1e-12);
}

// A physical model file may draw the car anywhere. The fixture's file moved up by 0.32 m (the
// chassis at the height of its centre over the floor, as a file drawn in the car's own frame has
// it) builds the same car: the chassis's centre lands on the centre the build computed, and the
// wheels and links stand where they do from the fixture's own file.
TEST_F(HDVBuild, AModelFileDrawnElsewhereBuildsTheSameCar) {
  auto relative = [](const Vector3d &p) { return hdVehicle.chassis->orientation.ApplyTransposed(p - hdVehicle.chassis->position); };
  ASSERT_EQ(Load(), 0) << TraceText();
  Vector3d wheels[HDW_COUNT];
  for (int i = 0; i < HDW_COUNT; ++i) wheels[i] = relative(hdVehicle.wheels[i].wheelBody->position);
  const Vector3d link = relative(BarEndWorld("fl_fore_upper", hdVehicle.chassis));
  const Vector3d offset = hdVehicle.centreOfMassOffset;
  // The centre of gravity stands at the model frame's height 0.
  EXPECT_NEAR(hdVehicle.chassis->position.y + offset.y, 0.0, 1e-12);

  // Every point of the file (bodies and both ends of the links) 0.32 m higher.
  std::string sp = ReadFileText("Car/HDCAR.SP"), raised;
  size_t at = 0;
  for (size_t found; (found = sp.find("=(", at)) != std::string::npos; at = sp.find(')', found) + 1) {
    raised += sp.substr(at, found + 2 - at);
    const bool point = found >= 3 && (sp.compare(found - 3, 3, "pos") == 0 || sp.compare(found - 3, 3, "neg") == 0);
    const char *p = sp.c_str() + found + 2;
    char *end;
    const double x = strtod(p, &end), y = strtod(end + 1, &end), z = strtod(end + 1, &end);
    raised += std::to_string(x) + "," + std::to_string(point ? y + 0.32 : y) + "," + std::to_string(z) + ")";
  }
  raised += sp.substr(at);
  ASSERT_NE(raised, sp);
  WriteFile("Car/RAISED.SP", raised);
  Variant("RAISED.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=RAISED.SP"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  for (int i = 0; i < HDW_COUNT; ++i) {
    const Vector3d w = relative(hdVehicle.wheels[i].wheelBody->position);
    EXPECT_NEAR(w.x, wheels[i].x, 1e-9) << i;
    EXPECT_NEAR(w.y, wheels[i].y, 1e-9) << i;
    EXPECT_NEAR(w.z, wheels[i].z, 1e-9) << i;
  }
  const Vector3d l = relative(BarEndWorld("fl_fore_upper", hdVehicle.chassis));
  EXPECT_NEAR(l.y, link.y, 1e-9);
  EXPECT_NEAR(l.z, link.z, 1e-9);
  EXPECT_NEAR(hdVehicle.centreOfMassOffset.y, offset.y, 1e-9);
  EXPECT_NEAR(hdVehicle.chassis->position.y + offset.y, 0.0, 1e-9);
}

TEST_F(HDVBuild, TheSolidAxleCarriesHalfItsMassOnEachRearTire) {
  Variant("AXLE.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=HDAXLE.SP"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  ASSERT_NE(hdVehicle.rearAxle, nullptr);
  const double pressureSpring = 110000.0 + 1200.0 * 148.0 * (85.0 + 273.16) / (20.0 + 273.16);
  for (int i = HDW_REARLEFT; i <= HDW_REARRIGHT; ++i) {
    const HDWheel &w = hdVehicle.wheels[i];
    EXPECT_EQ(w.onSolidAxle, 1) << i;
    EXPECT_EQ(w.spindleBody, nullptr);
    const double squash = kRadiusRear - kRideRear - kCGHeight - w.wheelBody->position.y;
    EXPECT_NEAR((squash * pressureSpring - w.staticLoad) / kG, 12.0 + 0.5 * 40.0, 1e-9) << i;
  }
  EXPECT_EQ(hdVehicle.wheels[HDW_FRONTLEFT].onSolidAxle, 0);
  // The axle turned so that its axis runs through both rear wheels.
  const Vector3d axis(hdVehicle.rearAxle->orientation.m[0][0], hdVehicle.rearAxle->orientation.m[1][0],
                      hdVehicle.rearAxle->orientation.m[2][0]);
  const Vector3d across = Normalise(hdVehicle.wheels[HDW_REARLEFT].wheelBody->position -
                                    hdVehicle.wheels[HDW_REARRIGHT].wheelBody->position);
  EXPECT_NEAR(Dot(axis, across), 1.0, 1e-12);
  // The wheels' joints on the axle meet their wheel side, and the axle's joint on the chassis
  // stays closed after the axle moved.
  int joints = 0;
  for (int i = 0; i < hdVehicle.system.jointCount; ++i) {
    const BodyJoint &j = hdVehicle.system.joints[i];
    if (j.negativeBody != hdVehicle.rearAxle && j.positiveBody != hdVehicle.rearAxle) continue;
    ++joints;
    Vector3d a, b;
    j.positiveBody->orientation.TransformPoint(j.positiveBody->position, j.positiveAnchor->localOffset, &a);
    j.negativeBody->orientation.TransformPoint(j.negativeBody->position, j.negativeAnchor->localOffset, &b);
    EXPECT_NEAR((a - b).Length(), 0.0, 1e-12) << i;
  }
  EXPECT_EQ(joints, 3);
  // The track bar: its chassis end at the axle line's height plus RightTrackBar (0.01).
  const double offset = hdVehicle.trackBarHeightOffset;
  const BodyBar *bar = hdVehicle.system.FindBar("track_bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_NEAR(bar->negativeAnchor->localOffset.y, offset + 0.01, 1e-15);
}

TEST_F(HDVBuild, TheRearCompoundSettingDoesNotChooseTheRearTires) {
  Variant("COMPOUND.HDC", {{"RearTireCompoundSetting=0", "RearTireCompoundSetting=1"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.frontCompound, 0);
  EXPECT_EQ(hdVehicle.rearCompound, 0);
  // "Soft" everywhere: 0.32 m at the front, 0.34 m at the rear ("Hard" has 0.321 and 0.341).
  EXPECT_EQ(hdVehicle.wheels[HDW_FRONTRIGHT].radius, 0.32);
  EXPECT_EQ(hdVehicle.wheels[HDW_REARLEFT].radius, 0.34);
  EXPECT_EQ(hdVehicle.wheels[HDW_REARRIGHT].radius, 0.34);

  Variant("HARD.HDC", {{"FrontTireCompoundSetting=0", "FrontTireCompoundSetting=1"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.wheels[HDW_FRONTLEFT].radius, 0.321);
  EXPECT_EQ(hdVehicle.wheels[HDW_REARRIGHT].radius, 0.341);
}

TEST_F(HDVBuild, BrakesFromTheWheelSectionsAndTheDiscSetting) {
  playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = 1;  // mechanical failures as the car has them
  ASSERT_EQ(Load(), 0) << TraceText();
  // The same draws again, in the build's order: one per wheel.
  RestartRandom();
  double draws[4];
  for (double &d : draws) d = (double)randomSource.Normal();
  const double thickest = 0.025 + 10 * 0.001, disc = 0.032;
  for (int i = 0; i < HDW_COUNT; ++i) {
    const HDWheel &w = hdVehicle.wheels[i];
    const double torque = i < 2 ? 3200.0 : 2600.0;
    EXPECT_EQ(w.brakeTorque, torque) << i;
    EXPECT_EQ(w.brakeTorqueCapacity, torque);
    EXPECT_EQ(w.initialBrakeTorque, torque);
    EXPECT_EQ(w.frictionTorque, 25.0);
    EXPECT_DOUBLE_EQ(w.fadeFrequency, 3.141592653589793 / 300.0);
    EXPECT_DOUBLE_EQ(w.brakeTemperature, 20.0 + 273.16);
    EXPECT_DOUBLE_EQ(w.brakeOptimumTemp, 550.0 + 273.16);
    EXPECT_DOUBLE_EQ(w.brakeHeating, thickest * 0.0009);
    EXPECT_DOUBLE_EQ(w.brakeCooling, thickest * 0.012);
    EXPECT_DOUBLE_EQ(w.brakeDuctCooling, (1.0 * 0.0003 + 0.0002) * thickest);
    EXPECT_DOUBLE_EQ(w.discThickness, disc);
    EXPECT_DOUBLE_EQ(w.initialThickness, disc);
    const double t = 550.0 + 273.16;
    EXPECT_DOUBLE_EQ(w.brakeWearFactor, 2.0e-11 / (t * t * t));
    double failure = draws[i] * 0.001 + 0.018;
    if (failure < 0.01 * disc) failure = 0.01 * disc;
    if (failure > 0.99 * disc) failure = 0.99 * disc;
    EXPECT_DOUBLE_EQ(w.failureThickness, failure) << i;
    const double spin = (i < 2 ? 1.1 : 1.3) + 0.6 * disc;
    EXPECT_DOUBLE_EQ(w.wheelBody->inertia.x, spin);
    EXPECT_DOUBLE_EQ(w.inverseSpinInertia, 1.0 / spin);
    EXPECT_EQ(w.spinInertia, i < 2 ? 1.1 : 1.3);
    EXPECT_EQ(w.coldPressure, i < 2 ? 150.0 : 148.0);
    EXPECT_EQ(w.gripUsage, 1.0);
    EXPECT_EQ(w.wearState, 1.0);
  }
  EXPECT_EQ(hdVehicle.brakePressure, 1.0);
  EXPECT_EQ(hdVehicle.handbrakePressure, 0.5);
  EXPECT_DOUBLE_EQ(hdVehicle.rearBrakeBias, 0.5);
  EXPECT_EQ(hdVehicle.rearBrakeRange.count, 21);
  EXPECT_EQ(hdVehicle.rearBrakeRange.index, 10);
  EXPECT_EQ(hdVehicle.brakeHold, 1);
}

TEST_F(HDVBuild, MechanicalFailuresSetTheEngineLifeAndBrakeWear) {
  const double t = 550.0 + 273.16, wear = 2.0e-11 / (t * t * t);
  struct Case {
    int failures;
    int session;
    float raceScale;
  } cases[] = {{1, SESSION_RACE, 0.5f}, {0, SESSION_PRACTICE1, 1.0f}, {2, SESSION_RACE, 0.5f},
               {2, SESSION_QUALIFY1, 0.5f}};
  for (const Case &c : cases) {
    playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = c.failures;
    game.sessionKind = c.session;
    steward.raceScale = c.raceScale;
    RestartRandom();
    ASSERT_EQ(Load(), 0) << TraceText();
    RestartRandom();
    for (int k = 0; k < 4; ++k) randomSource.Normal();
    const double life = (double)randomSource.Normal() * 1800.0 + 9000.0;
    if (c.failures == 0) {
      EXPECT_EQ(hdVehicle.engineLife, DBL_MAX);
      EXPECT_EQ(hdVehicle.wheels[2].brakeWearFactor, 0.0);
    } else if (c.failures == 2) {
      EXPECT_DOUBLE_EQ(hdVehicle.engineLife, c.session == SESSION_RACE ? life / 0.5 : life);
      EXPECT_EQ(hdVehicle.wheels[2].brakeWearFactor, (double)((float)wear * 0.5f));
    } else {
      EXPECT_DOUBLE_EQ(hdVehicle.engineLife, life);
      EXPECT_DOUBLE_EQ(hdVehicle.wheels[2].brakeWearFactor, wear);
    }
  }
}

TEST_F(HDVBuild, EngineAndDriveline) {
  ASSERT_EQ(Load(), 0) << TraceText();
  const double rev = 10500.0 * kRpm;
  EXPECT_DOUBLE_EQ(hdVehicle.revLimit, rev);
  EXPECT_DOUBLE_EQ(hdVehicle.lowerRevLimit, rev - 125.0 * kRpm);
  EXPECT_DOUBLE_EQ(hdVehicle.upperRevLimit, rev + 125.0 * kRpm);
  EXPECT_DOUBLE_EQ(hdVehicle.upshiftSpeed, 0.96 * rev);
  EXPECT_DOUBLE_EQ(hdVehicle.engineBrakingMap, 0.0002 * 0.09549296585513721);
  EXPECT_EQ(hdVehicle.speedLimiter, 1);
  EXPECT_EQ(hdVehicle.ignition, 0);
  EXPECT_DOUBLE_EQ(hdVehicle.inverseEngineInertia, 1.0 / 0.12);
  EXPECT_DOUBLE_EQ(hdVehicle.idleRPMLogic[0], 3000.0 * kRpm);

  // Torque every 32 rad/s up to twice the last curve point's speed.
  const double top = 2.0 * 10500.0 * kRpm;
  EXPECT_EQ(hdVehicle.torqueCount, 2 + (int)(top / 32.0));
  // Entry 10 (320 rad/s) lies between the 2000 and 4000 rpm points.
  const double s = (320.0 - 2000.0 * kRpm) / (2000.0 * kRpm);
  EXPECT_FLOAT_EQ(hdVehicle.torqueTable[20], (float)(-24.0 - 6.0 * s));
  EXPECT_FLOAT_EQ(hdVehicle.torqueTable[21], (float)((180.0 + 80.0 * s) - (-24.0 - 6.0 * s)));
  EXPECT_FLOAT_EQ(hdVehicle.torqueTable[0], -20.0f);
  EXPECT_FLOAT_EQ(hdVehicle.torqueTable[1], 110.0f);

  // Overall ratios with the 4:1 final drive; reverse negative.
  EXPECT_EQ(hdVehicle.forwardGears, 6);
  EXPECT_DOUBLE_EQ(hdVehicle.gearRatio[0], -36.0 / 11.0 * 4.0);
  EXPECT_DOUBLE_EQ(hdVehicle.gearRatio[1], 33.0 / 12.0 * 4.0);
  EXPECT_DOUBLE_EQ(hdVehicle.gearRatio[6], 25.0 / 22.0 * 4.0);
  EXPECT_EQ(hdVehicle.finalDrive, 4.0);
  EXPECT_EQ(hdVehicle.inverseFinalDrive, 0.25);
  // Down-shift speeds: idle logic's upper speed for 0 and 1, then the blend from the second
  // value (gear 2) to the first (top gear) times the ratio step and the up-shift speed.
  const double *r = hdVehicle.gearRatio;
  EXPECT_DOUBLE_EQ(hdVehicle.downshiftSpeed[1], 4000.0 * kRpm);
  EXPECT_DOUBLE_EQ(hdVehicle.downshiftSpeed[2], 0.75 * (r[2] / r[1]) * 0.96 * rev);
  const double t4 = (r[3] - r[1]) / (r[5] - r[1]);
  EXPECT_DOUBLE_EQ(hdVehicle.downshiftSpeed[4], ((0.9 - 0.75) * t4 + 0.75) * (r[4] / r[3]) * 0.96 * rev);
  EXPECT_DOUBLE_EQ(hdVehicle.downshiftSpeed[6], 0.9 * (r[6] / r[5]) * 0.96 * rev);

  EXPECT_EQ(hdVehicle.wheelDrive, WHEELDRIVE_REAR);
  EXPECT_DOUBLE_EQ(hdVehicle.diffPump, 50.0 * 150.0);
  EXPECT_DOUBLE_EQ(hdVehicle.diffPower, 0.2);
  EXPECT_DOUBLE_EQ(hdVehicle.inverseClutchInertia, 1.0 / 0.06);
  EXPECT_DOUBLE_EQ(hdVehicle.clutchEngageStep, 0.5 * 0.0025);
  EXPECT_EQ(hdVehicle.upshiftClutchTime, -0.06);
  EXPECT_EQ(hdVehicle.upshiftLiftThrottle, 1.0);  // 1.2 in the file
  EXPECT_EQ(hdVehicle.downshiftBlipThrottle, 0.7);

  // Heat and life.
  const float ambient = 20.0f + 273.16f;
  EXPECT_EQ(hdVehicle.oilTemperature, (double)((ambient + (float)(95.0 + 273.16)) / 2.0f));
  EXPECT_EQ(hdVehicle.waterTemperature, (double)ambient);
  EXPECT_DOUBLE_EQ(hdVehicle.inverseLifetimeOilScale, 1.0 / 5.0);
  EXPECT_DOUBLE_EQ(hdVehicle.overheatTemperature, 125.0 + 273.16 + 15.0);
  EXPECT_DOUBLE_EQ(hdVehicle.inverseLifetimeRPMScale, 1.0 / (400.0 * kRpm));

  // The running state starts afresh.
  EXPECT_EQ(hdVehicle.shiftCode, SHIFT_BUILT);
  EXPECT_EQ(hdVehicle.lastGearSelection, -2);
  EXPECT_EQ(hdVehicle.gearInMesh, 0);
  EXPECT_EQ(hdVehicle.driverInputEnabled, 1);
}

TEST_F(HDVBuild, FuelExhaustAndAidParameters) {
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.fuel, 60.0);
  EXPECT_EQ(hdVehicle.fuelCapacity, 120.0);
  EXPECT_DOUBLE_EQ(hdVehicle.fuelPerStep, 1.0 * 1.0 * 0.0025);
  EXPECT_EQ(hdVehicle.fuelTankMotion[0], 560.0);
  const Vector3d rearMid = 0.5 * (hdVehicle.wheels[HDW_REARLEFT].wheelBody->position +
                                  hdVehicle.wheels[HDW_REARRIGHT].wheelBody->position);
  const Vector3d tank = rearMid + Vector3d(0.0, 0.05, -0.75);
  EXPECT_NEAR((hdVehicle.fuelTank->position - tank).Length(), 0.0, 1e-15);
  EXPECT_NEAR((hdVehicle.fuelTankPoint - (tank - hdVehicle.chassis->position)).Length(), 0.0, 1e-15);  // chassis frame
  EXPECT_EQ(hdVehicle.fuelTank->velocity.LengthSquared(), 0.0);
  EXPECT_NEAR(hdVehicle.exhaustPoint.z, rearMid.z + 0.3, 1e-15);
  EXPECT_DOUBLE_EQ(hdVehicle.exhaustPoint.y, -kCGHeight + 0.4);

  EXPECT_EQ(hdVehicle.tractionControlLevel[1], 1.0);  // 1.5 in the file
  EXPECT_EQ(hdVehicle.absLevel[0], 0.0);               // -0.4 in the file
  EXPECT_EQ(hdVehicle.absGrip[0], 1.1);
  EXPECT_EQ(hdVehicle.abs4Wheel, 1);
  EXPECT_EQ(hdVehicle.autoUpshiftGripThresh, 0.65);
  EXPECT_EQ(hdVehicle.steeringFFBMult, 1.2);
}

TEST_F(HDVBuild, UnderbodyPointsAndTheirStartingClearance) {
  ASSERT_EQ(Load(), 0) << TraceText();
  const Vector3d frontMid = 0.5 * (hdVehicle.wheels[0].wheelBody->position + hdVehicle.wheels[1].wheelBody->position);
  const Vector3d rearMid = 0.5 * (hdVehicle.wheels[2].wheelBody->position + hdVehicle.wheels[3].wheelBody->position);
  // Corner keys only: the corners hang on their own axle.
  EXPECT_NEAR(hdVehicle.undertray[0].z, frontMid.z - 0.1, 1e-15);
  EXPECT_NEAR(hdVehicle.undertray[3].y, rearMid.y + 0.08 - hdVehicle.chassis->position.y, 1e-15);
  EXPECT_EQ(hdVehicle.undertrayClearance[2], kRideRear);
  EXPECT_EQ(hdVehicle.undertrayClearanceSaved[0], kRideFront);
  EXPECT_EQ(hdVehicle.undertraySpring, -385000.0);
  EXPECT_EQ(hdVehicle.undertrayDamper, -17500.0);
  EXPECT_EQ(hdVehicle.undertrayFriction, 2);
  EXPECT_DOUBLE_EQ(hdVehicle.undertrayHeightDifference, hdVehicle.undertray[0].y - hdVehicle.undertray[3].y);

  // Numbered points take the mean of the axles; points past the corners start at the ride
  // height of the corner nearest to them.
  Variant("TRAY.HDC", {{"UndertrayParams=", "Undertray04=(0.6,0.1,-1.3) Undertray05=(-0.6,0.1,1.3) UndertrayParams="},
                       {"", "RideHeightSetting=15\n"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  const Vector3d mid = 0.5 * (frontMid + rearMid);
  EXPECT_NEAR(hdVehicle.undertray[0].z, mid.z - 0.1, 1e-12);
  EXPECT_NEAR(hdVehicle.undertray[4].x, 0.6, 1e-15);
  EXPECT_EQ(hdVehicle.undertrayClearance[4], kRideFront);           // nearest the front left
  EXPECT_DOUBLE_EQ(hdVehicle.undertrayClearance[5], 0.03 + 15 * 0.002);  // nearest the rear right
}

TEST_F(HDVBuild, DrivingAidsFromTheProfile) {
  PlayerFile &p = playerFile;
  const int keepTraction = p.throttleControl.value, keepAbs = p.antilockBrakes.value, keepShift = p.shiftMode.value,
            keepClutch = p.autoClutch.value, keepAllowed = p.multiAllowedAids.value;
  const float keepSteer = p.speedSensitiveSteering.value;
  int32_t keepLimits[AID_COUNT];
  memcpy(keepLimits, p.aidLimit, sizeof keepLimits);

  p.throttleControl.value = 3;
  p.aidLimit[AID_TRACTION] = 1;  // the allowed maximum wins
  p.antilockBrakes.value = 2;
  p.aidLimit[AID_ANTILOCK] = 2;
  p.shiftMode.value = 2;
  p.autoClutch.value = 0;
  p.speedSensitiveSteering.value = 0.5f;
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.aidLevels[AID_TRACTION], 1);
  EXPECT_EQ(hdVehicle.aidLevels[AID_ANTILOCK], 2);
  EXPECT_EQ(hdVehicle.aidLevels[AID_SHIFTMODE], 2);
  EXPECT_EQ(hdVehicle.aidLevels[AID_AUTOCLUTCH], 1);  // forced by the shift mode
  EXPECT_EQ(hdVehicle.autoClutchMode, 0);
  EXPECT_DOUBLE_EQ(hdVehicle.speedSensitiveSteering, (double)0.5f * 0.95);

  // In multiplayer only what the server allows.
  p.settingsType.value = GAMETYPE_MULTIPLAYER;
  p.multiAllowedAids.value = 1 << AID_TRACTION;
  p.autoClutch.value = 1;
  hdVehicle.ApplyDrivingAids();
  EXPECT_EQ(hdVehicle.aidLevels[AID_TRACTION], 1);
  EXPECT_EQ(hdVehicle.aidLevels[AID_ANTILOCK], 0);
  EXPECT_EQ(hdVehicle.aidLevels[AID_SHIFTMODE], 0);
  EXPECT_EQ(hdVehicle.aidLevels[AID_AUTOCLUTCH], 0);
  EXPECT_EQ(hdVehicle.autoClutchMode, 3);

  p.throttleControl.value = keepTraction;
  p.antilockBrakes.value = keepAbs;
  p.shiftMode.value = keepShift;
  p.autoClutch.value = keepClutch;
  p.multiAllowedAids.value = keepAllowed;
  p.speedSensitiveSteering.value = keepSteer;
  memcpy(p.aidLimit, keepLimits, sizeof keepLimits);
}
