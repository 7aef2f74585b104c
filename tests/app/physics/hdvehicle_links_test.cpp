// The suspension links of the high-detail model: caster on the front ball joints, the steering
// geometry, the track bar of a solid axle, the wedge, and the setup changes made in the pits.
#include <cmath>

#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

using HDVLinks = HDVehicleTest;

const double kDeg = 0.017453292519943295;
const char kFiveLinks[] = "Sorry, only support independent 5-link front suspensions right now";

Vector3d SpindleEnd(const char *bar, int wheel) {
  Vector3d p;
  hdVehicle.FindBarPoint(bar, hdVehicle.wheels[wheel].spindleBody, &p);
  return p;
}

// Mid-points of a side's upper and lower ball joints, from the outer ends of its links.
void Joints(int side, Vector3d *upper, Vector3d *lower) {
  const char *p = side == 0 ? "fl" : "fr";
  const std::string fu = std::string(p) + "_fore_upper", au = std::string(p) + "_aft_upper";
  const std::string fl = std::string(p) + "_fore_lower", al = std::string(p) + "_aft_lower";
  *upper = 0.5 * (SpindleEnd(fu.c_str(), side) + SpindleEnd(au.c_str(), side));
  *lower = 0.5 * (SpindleEnd(fl.c_str(), side) + SpindleEnd(al.c_str(), side));
}

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(HDVLinks, CasterPutsTheUpperJointBehindTheLowerOne) {
  ASSERT_EQ(Load(), 0) << TraceText();
  for (int side = 0; side < 2; ++side) {
    Vector3d upper, lower;
    Joints(side, &upper, &lower);
    EXPECT_NEAR(upper.z - lower.z, tan(5.0 * kDeg) * (upper.y - lower.y), 1e-12) << side;
    EXPECT_GT(upper.z, lower.z);  // forward is -z
  }
  // The steering link joins the same spindle and chassis but is no caster link.
  EXPECT_EQ(Count(TraceText(), kFiveLinks), 0);

  Variant("NOCASTER.HDC", {{"LeftCasterRange=(2.0,0.5,13) LeftCasterSetting=6",
                            "LeftCasterRange=(0.0,0.5,13) LeftCasterSetting=0"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  Vector3d upper, lower;
  Joints(0, &upper, &lower);
  EXPECT_NEAR(upper.z, lower.z, 1e-12);
  Joints(1, &upper, &lower);
  EXPECT_NEAR(upper.z - lower.z, tan(5.0 * kDeg) * (upper.y - lower.y), 1e-12);
}

TEST_F(HDVLinks, AFifthUnnamedLinkIsReportedAndTheJointsAreStillFound) {
  Edited("HDCAR.SP", "FIVE.SP",
         {{"[BAR]\nname=fl_steering", "[BAR]\nposbody=fl_spindle negbody=body\npos=(0.72,0.02,-1.7)\n"
                                      "neg=(0.2,0.0,-2.2)\n\n[BAR]\nname=fl_steering"}});
  Variant("FIVE.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=FIVE.SP"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(Count(TraceText(), kFiveLinks), 1);  // the left side only
  Vector3d upper, lower;
  Joints(0, &upper, &lower);
  EXPECT_NEAR(upper.z - lower.z, tan(5.0 * kDeg) * (upper.y - lower.y), 1e-12);
}

TEST_F(HDVLinks, ASideWithFewerThanFourEndPointsStaysAsBuilt) {
  Edited("HDCAR.SP", "ONELINK.SP",
         {{"[BAR]\nname=fl_aft_upper\nposbody=fl_spindle negbody=body\npos=(0.7,0.1,-1.48)\nneg=(0.35,0.12,-1.3)\n\n"
           "[BAR]\nname=fl_fore_lower\nposbody=fl_spindle negbody=body\npos=(0.74,-0.14,-1.52)\n"
           "neg=(0.3,-0.15,-1.75)\n\n"
           "[BAR]\nname=fl_aft_lower\nposbody=fl_spindle negbody=body\npos=(0.74,-0.14,-1.48)\n"
           "neg=(0.3,-0.15,-1.25)\n\n",
           ""}});
  Variant("ONELINK.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=ONELINK.SP"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(Count(TraceText(), kFiveLinks), 1);
  EXPECT_TRUE(Traced("Could not find suspension bar fl_fore_lower")) << TraceText();
  // The link's outer end keeps its place on the spindle: the file's offset from the spindle.
  const BodyBar *bar = hdVehicle.system.FindBar("fl_fore_upper");
  ASSERT_NE(bar, nullptr);
  const Vector3d &local = bar->positiveAnchor->localOffset;
  EXPECT_NEAR(local.x, 0.70 - 0.72, 1e-12);
  EXPECT_NEAR(local.y, 0.10 + 0.02, 1e-12);
  EXPECT_NEAR(local.z, -1.52 + 1.5, 1e-12);
  // The missing lower link reads as the origin: the arm is computed all the same.
  EXPECT_TRUE(std::isfinite(hdVehicle.steeringArmLength[0]));
}

TEST_F(HDVLinks, SteeringGeometry) {
  ASSERT_EQ(Load(), 0) << TraceText();
  const double lock = 17.0 * kDeg;  // SteerLockRange (8, 1, 10): the largest is 8 + 9 degrees
  EXPECT_DOUBLE_EQ(hdVehicle.largestSteerLock, lock);
  EXPECT_DOUBLE_EQ(hdVehicle.inverseSteerLock, 1.0 / lock);
  EXPECT_DOUBLE_EQ(hdVehicle.playerSteerLock, 20.0 * (3.141592653589793 / 180.0));  // "Steering Lock" 20
  EXPECT_DOUBLE_EQ(hdVehicle.steeringScale, hdVehicle.playerSteerLock / lock);
  EXPECT_DOUBLE_EQ(hdVehicle.halfLockNegated, -0.5 * lock);
  ASSERT_NE(hdVehicle.steeringAnchors[0], nullptr);
  EXPECT_EQ(hdVehicle.steeringRackRest[0], hdVehicle.steeringAnchors[0]->localOffset.x);
  EXPECT_NEAR(hdVehicle.steeringRackRest[0], 0.30, 1e-6);
  EXPECT_NEAR(hdVehicle.steeringRackRest[1], -0.30, 1e-6);
  // The arm: the steering point's lever about the fore links' axis, the chassis at the origin.
  for (int side = 0; side < 2; ++side) {
    const char *p = side == 0 ? "fl" : "fr";
    const Vector3d s = SpindleEnd((std::string(p) + "_steering").c_str(), side);
    const Vector3d u = SpindleEnd((std::string(p) + "_fore_upper").c_str(), side);
    const Vector3d d = SpindleEnd((std::string(p) + "_fore_lower").c_str(), side);
    const Vector3d k = Normalise(u - d);
    const Vector3d arm = s - u;
    EXPECT_NEAR(hdVehicle.steeringArmLength[side], fabs(sin(lock)) * (k.y * arm.z - k.z * arm.y), 1e-12) << side;
    EXPECT_GT(hdVehicle.steeringArmLength[side], 0.0);
  }
}

TEST_F(HDVLinks, TheTrackBarMovesOnlyWithTheRightSetting) {
  Variant("AXLE.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=HDAXLE.SP"}});
  ASSERT_EQ(Load(), 0) << TraceText();
  const BodyBar *bar = hdVehicle.system.FindBar("track_bar");
  ASSERT_NE(bar, nullptr);
  const BarAnchor *chassisEnd = bar->negativeAnchor;  // the file's negbody is the chassis
  auto state = [&]() {
    return std::vector<double>{chassisEnd->localOffset.x, chassisEnd->localOffset.y, chassisEnd->localOffset.z,
                               chassisEnd->length, bar->positiveAnchor->length, chassisEnd->worldArm.y};
  };
  const std::vector<double> built = state();
  hdVehicle.ApplySetupChange(SET_LEFTTRACKBAR, 0.04);
  EXPECT_EQ(state(), built);

  hdVehicle.ApplySetupChange(SET_RIGHTTRACKBAR, 0.03);
  const std::vector<double> moved = state();
  EXPECT_DOUBLE_EQ(chassisEnd->localOffset.y, 0.03 + hdVehicle.trackBarHeightOffset);
  EXPECT_NE(moved[3], built[3]);
  hdVehicle.ApplySetupChange(SET_RIGHTTRACKBAR, 0.03);
  EXPECT_EQ(state(), moved);
  // The rest length is the bar's length: the bar stands at rest where it was put.
  Vector3d a, b;
  bar->positiveBody->orientation.TransformPoint(bar->positiveBody->position, bar->positiveAnchor->localOffset, &a);
  bar->negativeBody->orientation.TransformPoint(bar->negativeBody->position, chassisEnd->localOffset, &b);
  EXPECT_DOUBLE_EQ((a - b).Length(), chassisEnd->length);

  // Without a rear axle nothing is moved.
  Variant("SPINDLES.HDC", {});
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.system.FindBar("track_bar"), nullptr);
  hdVehicle.SetTrackBar(0.5);
}

TEST_F(HDVLinks, TheWedgeComesBackToTheSameLength) {
  ASSERT_EQ(Load(), 0) << TraceText();
  HDWheel &rl = hdVehicle.wheels[HDW_REARLEFT];
  const double atTwo = rl.restLength;
  const double others = hdVehicle.wheels[HDW_REARRIGHT].restLength;
  hdVehicle.ApplySetupChange(SET_WEDGE, 3.0);
  EXPECT_NEAR(rl.restLength - atTwo, hdVehicle.wedgeGain, 1e-15);
  EXPECT_EQ(hdVehicle.wedge, 3.0);
  hdVehicle.SetWedge(2.0);
  EXPECT_EQ(rl.restLength, atTwo);
  EXPECT_EQ(hdVehicle.wheels[HDW_REARRIGHT].restLength, others);
}

TEST_F(HDVLinks, SetupChangesReachTheAerodynamics) {
  ASSERT_EQ(Load(), 0) << TraceText();
  hdVehicle.ApplySetupChange(SET_FW, 3.0);
  EXPECT_DOUBLE_EQ(hdVehicle.frontWingLift, -0.3 - 0.04 * 3.0);
  EXPECT_DOUBLE_EQ(hdVehicle.frontWingDrag, 0.05 + 0.004 * 3.0);
  EXPECT_EQ(hdVehicle.frontWingSetting, 3.0);
  hdVehicle.ApplySetupChange(SET_RW, 4.0);
  EXPECT_DOUBLE_EQ(hdVehicle.rearWingLift, -0.6 - 0.05 * 4.0);
  hdVehicle.ApplySetupChange(SET_RADIATOR, 4.0);
  EXPECT_DOUBLE_EQ(hdVehicle.bodyDrag, (1.0 * 0.004 + 0.35) + 0.01 * 4.0);
  EXPECT_DOUBLE_EQ(hdVehicle.bodyLift, 1.0 * 0.002 + 0.005 * 4.0);
  EXPECT_DOUBLE_EQ(hdVehicle.engineCooling, 0.0005 + 0.0002 * 4.0);
  hdVehicle.ApplySetupChange(SET_LEFTFENDERFLARE, 4.0);
  EXPECT_DOUBLE_EQ(hdVehicle.leftFender.liftNow, -0.02 - 0.01 * 4.0);
  EXPECT_DOUBLE_EQ(hdVehicle.rightFender.liftNow, -0.02 - 0.01 * 2.0);
  hdVehicle.ApplySetupChange(SET_RIGHTFENDERFLARE, 0.0);
  EXPECT_DOUBLE_EQ(hdVehicle.rightFender.dragNow, 0.01);

  // A setting the model does not keep changes nothing.
  const double lift = hdVehicle.frontWingLift, rest = hdVehicle.wheels[HDW_REARLEFT].restLength;
  hdVehicle.ApplySetupChange(SET_FUEL, 10.0);
  hdVehicle.ApplySetupChange(SET_CGREAR, 0.3);
  EXPECT_EQ(hdVehicle.frontWingLift, lift);
  EXPECT_EQ(hdVehicle.wheels[HDW_REARLEFT].restLength, rest);
  EXPECT_EQ(hdVehicle.fuel, 60.0);
}
