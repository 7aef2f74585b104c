// Vehicle physics files: the test car with its engine, gearbox, damage and tire files, and small
// hand-written files for the reader's rules.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "tests/app/vehicle/vehicle_test_car.h"

using namespace ktrn;

namespace {

// Factors from the units of the files to those in memory: degrees to radians (pi / 180) and
// revolutions per minute to radians per second (2 pi / 60). For example, 9000 rpm is stored as
// about 942.5.
const double kDeg = 0.017453292519943295;
const double kRpm = 0.10471975511965977;

using VehicleFile = TestCarFolder;

}  // namespace

TEST_F(VehicleFile, TestCarIsStoredInSIUnits) {
  VehicleDesc d;
  CarSetup s;
  // Must come before the table below, which copies the values out of d and s when it is built. The
  // trace text is printed if the read fails.
  ASSERT_EQ(ReadTestCar(d, s), 0) << TraceText();
  struct Case {
    const char *what;
    double got, want;
  } cases[] = {
      {"Mass", d.mass, 600.0},
      {"Inertia z", d.inertia[2], 150.0},
      {"CGHeight", d.cgHeight, 0.3},
      {"FWLiftPeakYaw degrees", d.frontWing.liftPeakYaw[0], 10.0 * kDeg},
      {"FWLiftPeakYaw second", d.frontWing.liftPeakYaw[1], 0.8},
      {"FWRot absolute", d.frontWing.forces.rot[0], 0.1},
      {"FWRot absolute z", d.frontWing.forces.rot[2], 0.3},
      {"FWRight as read", d.frontWing.forces.right[0], -0.2},
      {"UpshiftAlgorithm rpm", d.upshiftAlgorithm[1], 9000.0 * kRpm},
      {"BrakeOptimumTemp Celsius", d.wheels[0].brakeOptimumTemp, 773.16},
      {"BrakeOptimumTemp default", d.wheels[1].brakeOptimumTemp, 773.16},
      {"LeftCasterRange base degrees", s.general[SET_LEFTCASTER].base, 2.0 * kDeg},
      {"LeftCasterRange step degrees", s.general[SET_LEFTCASTER].step, 0.5 * kDeg},
      {"CamberRange base degrees", s.wheel[0][WSET_CAMBER].base, -3.0 * kDeg},
      {"RevLimitRange base rpm", s.general[SET_REVLIMIT].base, 9000.0 * kRpm},
      {"RevLimitRange value", s.general[SET_REVLIMIT].Value(), 10000.0 * kRpm},
      {"SteerLock value", s.general[SET_STEERLOCK].Value(), 15.0 * kDeg},
      {"IdleRPMLogic low", d.idleRPMLogic[0], 1500.0 * kRpm},
      {"IdleRPMLogic high", d.idleRPMLogic[1], 2000.0 * kRpm},
      {"RevLimitLogic", d.revLimitLogic, 200.0 * kRpm},
      {"OptimumOilTemp", d.optimumOilTemp, 373.16},
      {"LifetimeOilTemp", d.lifetimeOilTemp[0], 393.16},
      {"RPMTorque speed", d.torquePoints[1].speed, 3000.0 * kRpm},
      {"FuelConsumption before the blank line", d.fuelConsumption, 0.00005},
      {"EngineSound takes EngineEmission", d.engineSound[2], 0.2},
      {"EngineInertia", d.engineInertia, 0.15},
      {"ClutchInertia", d.clutchInertia, 0.1},
      {"WedgePushrod copied", s.wedgePushrod, 0.5},
  };
  // Compared as doubles to within a few units in the last place, so a conversion done in float on
  // the way would be noticed. Temperatures are shifted by 273.16: 500 degrees Celsius become
  // 773.16.
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(d.torquePointCount, 5);
  EXPECT_EQ(d.wheelDrive, WHEELDRIVE_REAR);
  EXPECT_EQ(s.garageDisplayFlags, 4);
  EXPECT_STREQ(s.notes.Get(), "Test car");
  EXPECT_STREQ(d.normalEngineFilePath.Get(), "Car/TESTCAR.ENG");
  EXPECT_STREQ(d.gearFilePath.Get(), "Car/TESTCAR.GRB");
  EXPECT_STREQ(d.damageFilePath.Get(), "Car/TESTCAR.DMG");
  EXPECT_STREQ(d.physicalModelFilePath.Get(), "Car/TESTCAR.SP");
  // A sub-file the car does not name gives an empty string and not a null pointer.
  EXPECT_STREQ(d.restrictorEngineFilePath.Get(), "");

  // Force tables are kept as read, with a warning when they push along the motion.
  EXPECT_TRUE(Traced("-x force applied when moving in -x direction"));
  EXPECT_TRUE(Traced("-y force applied when moving in -y direction"));
  EXPECT_TRUE(Traced("-z force applied when moving in -z direction"));
  // The plus x side of the table is in order, so the warning must be tied to the direction that is
  // wrong.
  EXPECT_FALSE(Traced("+x force applied when moving in +x direction"));
  // The warning does not change the value: the negative entry is still there.
  EXPECT_DOUBLE_EQ(d.body.forces.fore[2], -0.2);

  // The damage file, and the pieces it does not name at their defaults.
  EXPECT_FLOAT_EQ(d.damage.radiusAdd, 0.05f);
  EXPECT_FLOAT_EQ(d.damage.engine, 2000.0f);
  EXPECT_FLOAT_EQ(d.damage.frontWing.inertia[2], 0.7f);
  // Wheel 2 has its own collision value of 3000 while wheel 1 has 2500, so the pieces are filled
  // one by one and not as a group.
  EXPECT_FLOAT_EQ(d.damage.wheels[2].collParams[0], 3000.0f);
  EXPECT_FLOAT_EQ(d.damage.wheels[1].collParams[0], 2500.0f);
  EXPECT_FLOAT_EQ(d.damage.wheels[1].mass, 10.0f);
  EXPECT_FLOAT_EQ(d.damage.partPos[3][2], 0.3f);
  EXPECT_STREQ(d.damage.radiatorCoverInstance, "RADCOVER");
  EXPECT_FLOAT_EQ(d.damage.wallSkidThresh, 500.0f);
}

TEST_F(VehicleFile, TireBrandGivesTheCompoundSteps) {
  VehicleDesc d;
  CarSetup s;
  ASSERT_EQ(ReadTestCar(d, s), 0);
  EXPECT_STREQ(d.tireBrand, "TESTBRAND") << "looked up without its extension";
  EXPECT_STREQ(s.tireBrand, "TESTBRAND");
  // The number of steps comes from the tire brand, three compounds here. The setting of 5 is then
  // clamped to the last index, 2.
  EXPECT_EQ(s.general[SET_FRONTTIRECOMPOUND].count, 3);
  EXPECT_EQ(s.general[SET_FRONTTIRECOMPOUND].index, 2) << "setting 5 of three compounds";
  EXPECT_EQ(s.general[SET_REARTIRECOMPOUND].index, 1);
  const TireBrand *brand = tireManager.FindBrand("TESTBRAND");
  ASSERT_NE(brand, nullptr);
  EXPECT_STREQ(d.tireFilePath.Get(), brand->path.Get());
  // The sum is made in unsigned arithmetic, where it wraps. A large checksum plus the offset could
  // overflow a signed integer, which is undefined.
  EXPECT_EQ(d.tireFileCheck, (int32_t)((uint32_t)brand->checksum + kTireFileCheckOffset));

  // An unknown brand leaves the steps as they were and clamps to them.
  VehicleDesc u;
  CarSetup us;
  // Given two steps beforehand, the setup shows whether an unknown brand touches them. The count
  // stays 2 and the setting of 5 is clamped to index 1.
  us.general[SET_FRONTTIRECOMPOUND].count = 2;
  CarFile("U.HDC", "[GENERAL]\nTireBrand=\"Nobody\"\nFrontTireCompoundSetting=5\n");
  ASSERT_EQ(u.ReadFile("Car/U.HDC", us, VEHICLE_READ_BARE), 0);
  EXPECT_TRUE(Traced("*.hdc file references unknown tire compound \"Nobody\""));
  EXPECT_EQ(us.general[SET_FRONTTIRECOMPOUND].count, 2);
  EXPECT_EQ(us.general[SET_FRONTTIRECOMPOUND].index, 1);
  // -1 is the check value of a car without a tire file.
  EXPECT_EQ(u.tireFileCheck, -1);
  EXPECT_STREQ(u.tireFilePath.Get(), "");
}

// A section ends at a blank line and not at the next header. The cases show what follows from that
// for files written without blank lines.
TEST_F(VehicleFile, SectionsRunToTheirBlankLine) {
  struct Case {
    const char *what, *text;
    double mass, clutch;
    bool wing;
  } cases[] = {
      {"a header straight after keys is not one", "[GENERAL]\nMass=100.0\n[FRONTWING]\nFWDragParams=(1.0,0.0,0.0)\n\n",
       100.0, 0.0, false},
      {"no blank lines: only the first section", "[GENERAL]\nMass=1.0\n[DRIVELINE]\nClutchInertia=3.0\n", 1.0, 0.0,
       false},
      {"unknown sections are skipped line by line", "[NOSUCH]\nMass=5.0\n[DRIVELINE]\nClutchInertia=3.0\n", 0.0, 3.0,
       false},
      {"comments and closing braces do not end a section",
       "[GENERAL]\n// a comment\nstuff }\nMass=2.0\n\n[FRONTWING]\nFWDragParams=(1.0,0.0,0.0)\n", 2.0, 0.0, true},
      {"keys outside sections are not read", "Mass=9.0\n\n[GENERAL]\nCGHeight=0.5\n", 0.0, 0.0, false},
  };
  // Each case starts with new objects, so a value of 0 or a missing wing means the key was not
  // read, not that it was overwritten.
  for (const Case &c : cases) {
    VehicleDesc d;
    CarSetup s;
    CarFile("T.HDC", c.text);
    ASSERT_EQ(d.ReadFile("Car/T.HDC", s, VEHICLE_READ_BARE), 0) << c.what;
    EXPECT_EQ(d.mass, c.mass) << c.what;
    EXPECT_EQ(d.clutchInertia, c.clutch) << c.what;
    EXPECT_EQ(d.frontWing.present, c.wing) << c.what;
  }

  // A line too long for the reader is skipped whole; the section goes on after it.
  VehicleDesc d;
  CarSetup s;
  // The mass stands on the same line, behind the 600 letters. A reader that cut the line at its
  // buffer and went on with the rest would pick it up as a key.
  CarFile("L.HDC", "[GENERAL]\nNotes=\"" + std::string(600, 'x') + "\" Mass=3.0\nCGHeight=0.4\n");
  ASSERT_EQ(d.ReadFile("Car/L.HDC", s, VEHICLE_READ_BARE), 0);
  EXPECT_EQ(d.mass, 0.0);
  // The line after the long one is still read as part of the same section.
  EXPECT_EQ(d.cgHeight, 0.4);
  EXPECT_TRUE(Traced("Skipping a line longer than 255 characters in Car/L.HDC"));
}

TEST_F(VehicleFile, SettingsAreClampedAndBadCountsRefused) {
  VehicleDesc d;
  CarSetup s;
  // Several keys may share a line. FuelSetting is below its range and WedgeSetting above it, so
  // they land on the first index, 0, and on the last, 4.
  CarFile("C.HDC",
          "[GENERAL]\nFuelRange=(1.0,1.0,20) FuelSetting=-3\nWedgeRange=(0.0,1.0,5) WedgeSetting=9\n"
          "CGRightRange=(0.4,0.1,1e9) CGRightSetting=4\nCGRearSetting=2\n\n"
          "[DRIVELINE]\nForwardGears=9\n");
  ASSERT_EQ(d.ReadFile("Car/C.HDC", s, VEHICLE_READ_BARE), 0);
  EXPECT_EQ(s.general[SET_FUEL].index, 0);
  EXPECT_EQ(s.general[SET_WEDGE].index, 4);
  // Only the count is refused. The base of 0.4 from the same key is kept, and with no steps the
  // setting of 4 falls back to index 0.
  EXPECT_EQ(s.general[SET_CGRIGHT].count, 0) << "a step count past reason is refused";
  EXPECT_EQ(s.general[SET_CGRIGHT].index, 0);
  EXPECT_DOUBLE_EQ(s.general[SET_CGRIGHT].base, 0.4);
  EXPECT_TRUE(Traced("Step count 1e+09 of CGRightRange out of range in Car/C.HDC"));
  EXPECT_EQ(s.general[SET_CGREAR].index, 0) << "a setting without steps";
  // Nine gears are cut to the seven a setup has room for, which is why gear 7 is enabled below.
  EXPECT_EQ(d.forwardGears, 7);
  EXPECT_TRUE(Traced("ForwardGears 9 out of range in Car/C.HDC"));
  EXPECT_EQ(s.general[SET_GEAR7].enabled, 1);
}

TEST_F(VehicleFile, PitStopsAfterEveryRead) {
  VehicleDesc d;
  CarSetup s;
  ASSERT_EQ(ReadTestCar(d, s), 0);
  // Nine choices, from no stop to eight.
  EXPECT_EQ(s.general[SET_NUMPITSTOPS].count, 9);
  for (int k = 4; k <= 8; ++k) {
    // k counts stops from 1, while the settings are consecutive from SET_PITSTOP1, hence the - 1.
    const SetupRange &r = s.general[SET_PITSTOP1 + k - 1];
    EXPECT_EQ(r.count, 100) << k;  // the fuel range
    EXPECT_EQ(r.base, 1.0) << k;
    EXPECT_EQ(r.index, 20) << k;  // pit stop 3's choice
  }
  EXPECT_EQ(s.general[SET_PITSTOP1].count, 0) << "only stops 4 to 8 borrow the fuel range";
  // Stop 3 has 50 steps of its own against 100 in the fuel range, so it was not filled from that
  // range like the later ones.
  EXPECT_EQ(s.general[SET_PITSTOP1 + 2].count, 50);

  CarSetup bare;
  // Even a file without a single key gets the pit stop choices, since they are set after the read
  // and not by a key.
  CarFile("E.HDC", "");
  ASSERT_EQ(d.ReadFile("Car/E.HDC", bare, VEHICLE_READ_BARE), 0);
  EXPECT_EQ(bare.general[SET_NUMPITSTOPS].count, 9);
}

TEST_F(VehicleFile, GearsAreEnabledAndChoicesSpreadOverThem) {
  VehicleDesc d;
  CarSetup s;
  ASSERT_EQ(ReadTestCar(d, s), 0);
  // The test car has four forward gears, so the first four are enabled and the other three are
  // not.
  for (int g = 0; g < 7; ++g) EXPECT_EQ(s.general[SET_GEAR1 + g].enabled, g < 4 ? 1 : 0) << g;

  // A setup for five gears on a car with six: gears 1 and 6 keep gears 1 and 5, the others
  // take the steps in between.
  VehicleDesc six;
  CarSetup ss;
  // Ten pairs with falling ratios, 4.0 down to 1.1, already in the order the table sorts them, so
  // a step index equals the line number counted from 0.
  CarFile("SIX.GRB", "[GEAR_RATIOS]\nratio=(10,40)\nratio=(10,35)\nratio=(10,30)\nratio=(10,25)\nratio=(10,20)\n"
                     "ratio=(10,18)\nratio=(10,16)\nratio=(10,14)\nratio=(10,12)\nratio=(10,11)\n");
  CarFile("SIX.HDC", "[DRIVELINE]\nGearFile=SIX ForwardGears=6\n");
  // The return value is -1 because a physics read asks for a mass, but the gear file has been read
  // by then. The next line checks this, as the setup below needs the ten steps.
  ASSERT_EQ(six.ReadFile("Car/SIX.HDC", ss, VEHICLE_READ_PHYSICS), -1) << "no mass: refused, but read";
  ASSERT_EQ(ss.general[SET_GEAR1].count, 10);
  CarFile("FIVE.svm", "[DRIVELINE]\nGear1Setting=0\nGear2Setting=2\nGear3Setting=4\nGear4Setting=6\nGear5Setting=8\n\n");
  ASSERT_EQ(six.ReadFile("Car/FIVE.svm", ss, VEHICLE_READ_SETUP), 0);
  // p = g x 4 / 5: 0, 0.8, 1.6, 2.4, 3.2, 4 -> 0, 1.6, 3.2, 4.8, 6.4, 8, rounded half up.
  const int want[6] = {0, 2, 3, 5, 6, 8};
  // Gear 3, for example, has p = 1.6. It lies between the setup's second gear (step 2) and third
  // (step 4): 2 + 0.6 x 2 = 3.2, rounded to 3.
  for (int g = 0; g < 6; ++g) EXPECT_EQ(ss.general[SET_GEAR1 + g].index, want[g]) << g;
  EXPECT_EQ(ss.general[SET_GEAR7].enabled, 0);
}

TEST_F(VehicleFile, GearPairsAreSortedAndCheckedExactly) {
  VehicleDesc d;
  CarSetup s;
  ASSERT_EQ(ReadTestCar(d, s), 0);
  const GearRatioTable &t = s.gearTable;
  ASSERT_EQ(t.gearCount, 5);
  // The order is by second / first, largest first: 3, 2, 1.33, 0.95, 0.75. The pair {20, 19}
  // before {20, 15} shows that it is the ratio that counts.
  const GearPair gears[5] = {{10, 30}, {12, 24}, {15, 20}, {20, 19}, {20, 15}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t.gears[i].first, gears[i].first) << i;
    EXPECT_EQ(t.gears[i].second, gears[i].second) << i;
  }
  ASSERT_EQ(t.finalCount, 3);
  EXPECT_EQ(t.finals[0].second, 45);
  EXPECT_EQ(t.finals[2].first, 12);
  EXPECT_EQ(t.bevel.first, 28);
  // The pair with a zero is reported and left out, which is why only five gears remain.
  EXPECT_TRUE(Traced("Bad gear pair (0,10) in Car/TESTCAR.GRB"));
  EXPECT_EQ(s.general[SET_FINALDRIVE].count, 3);
  // Reverse is chosen from the same pairs as the forward gears, so it has as many steps.
  EXPECT_EQ(s.general[SET_REVERSE].count, 5);
  // The overall ratio is gear x final drive x bevel: 30 / 10 = 3, then 4, then 40 / 28, about
  // 17.14 in all. Reverse has the same size with a minus sign.
  EXPECT_DOUBLE_EQ(s.GetSettingValue(SET_GEAR1), 3.0 * 4.0 * 40.0 / 28.0);
  EXPECT_DOUBLE_EQ(s.GetSettingValue(SET_REVERSE), -3.0 * 4.0 * 40.0 / 28.0);
  EXPECT_DOUBLE_EQ(s.GetFinalDriveRatio(), 4.0 * 40.0 / 28.0);

  // Equal ratios keep file order; a bad bevel keeps the one before; a repeated section counts
  // only its last time; no final drives give ratios of 0.
  GearRatioTable r;
  CarFile("R.GRB",
          "[GEAR_RATIOS]\nratio=(1,1)\n\n[GEAR_RATIOS]\nratio=(9,18)\nratio=(10,20)\nratio=(7,21)\nratio=(5,10)\n"
          "ratio=(4,-8)\n\n");
  ASSERT_TRUE(r.Read("Car/R.GRB"));
  // The pair (1,1) of the first section is gone and (4,-8) is refused, which leaves four of the
  // five pairs in the second.
  ASSERT_EQ(r.gearCount, 4);
  EXPECT_EQ(r.gears[0].first, 7);
  // 18/9, 20/10 and 10/5 are all exactly 2, so these three must stay in the order of the file
  // behind 21/7 = 3.
  EXPECT_EQ(r.gears[1].first, 9);
  EXPECT_EQ(r.gears[2].first, 10);
  EXPECT_EQ(r.gears[3].first, 5);
  EXPECT_EQ(r.finalCount, 0);
  // Without a final drive the result is 0, although the gears themselves are there.
  EXPECT_EQ(r.OverallRatio(0, 0), 0.0);
  // The file has no bevel, and the table holds 30 and 42 without one.
  EXPECT_EQ(r.bevel.first, 30);
  EXPECT_EQ(r.bevel.second, 42);
  CarFile("B.GRB", "[FINAL_DRIVE]\nratio=(10,40)\nbevel=(0,5)\n");
  ASSERT_TRUE(r.Read("Car/B.GRB"));
  EXPECT_EQ(r.bevel.first, 30) << "an ignored bevel leaves the pair as it was";
  EXPECT_TRUE(Traced("Bad gear pair (0,5) in Car/B.GRB"));
  // A file that cannot be read still empties the table: the final drive from the read before is
  // gone.
  EXPECT_FALSE(r.Read("Car/MISSING.GRB"));
  EXPECT_EQ(r.finalCount, 0);
}

TEST_F(VehicleFile, TorqueCurveInterpolatesAndExtends) {
  VehicleDesc d;
  // Two curves share the speed points: off is the torque with the throttle closed, normally
  // negative, and full is the torque with it open.
  double off, full;
  // With no points both torques are 0, and the outputs are written all the same.
  d.GetEngineTorque(100.0, &off, &full);
  EXPECT_EQ(off, 0.0);
  EXPECT_EQ(full, 0.0);
  d.torquePointCount = 1;
  d.torquePoints[0] = {100.0, -10.0, 50.0};
  // A single point has no slope, so its torques hold at a speed far away from it.
  d.GetEngineTorque(900.0, &off, &full);
  EXPECT_EQ(off, -10.0);
  EXPECT_EQ(full, 50.0);

  // Two points: the straight line through them, also outside their span.
  d.torquePointCount = 2;
  d.torquePoints[0] = {100.0, -10.0, 150.0};
  d.torquePoints[1] = {200.0, -20.0, 250.0};
  // 0 and 400 lie outside the points and 150 between them. At 400 the full torque is 150 + 300 =
  // 450 and the closed one -10 - 30 = -40, so nothing is clamped at the ends.
  for (double speed : {0.0, 150.0, 400.0}) {
    d.GetEngineTorque(speed, &off, &full);
    EXPECT_DOUBLE_EQ(full, 150.0 + (speed - 100.0)) << speed;
    EXPECT_DOUBLE_EQ(off, -10.0 - 0.1 * (speed - 100.0)) << speed;
  }

  // An inner point's own speed uses the segment it starts; a crossing curve gives the mean;
  // two points at one speed give the first one's torques.
  const TorquePoint points[7] = {{0, -5, 40},     {100, -10, 50}, {200, -20, 150}, {300, -30, 100},
                                 {400, 80, 20},   {400, 0, 30},   {500, -60, 10}};
  d.torquePointCount = 7;
  for (int i = 0; i < 7; ++i) d.torquePoints[i] = points[i];
  d.GetEngineTorque(200.0, &off, &full);
  EXPECT_DOUBLE_EQ(full, 150.0);
  // Halfway between 150 at speed 200 and 100 at speed 300.
  d.GetEngineTorque(250.0, &off, &full);
  EXPECT_DOUBLE_EQ(full, 125.0);
  // Nine tenths of the way from 300 to 400, off is -30 + 0.9 x 110 = 69 and full is 100 - 0.9 x 80
  // = 28. Closed throttle would pull harder than open, so both become 48.5.
  d.GetEngineTorque(390.0, &off, &full);  // off 69, full 28: crossed
  EXPECT_DOUBLE_EQ(off, full);
  EXPECT_DOUBLE_EQ(full, (69.0 + 28.0) / 2.0);
  // Two points share the speed 400. The later one starts the segment in use, so the closed torque
  // is 0 and not the 80 of the earlier point.
  d.GetEngineTorque(400.0, &off, &full);  // the segment from the sixth point to the seventh
  EXPECT_DOUBLE_EQ(full, 30.0);
  EXPECT_DOUBLE_EQ(off, 0.0);
  // The last three points now share one speed. Extending the last segment to 450 would divide by a
  // zero length, so the torques of its first point are taken.
  d.torquePoints[6].speed = 400.0;  // now the last segment has no length
  d.GetEngineTorque(450.0, &off, &full);
  EXPECT_DOUBLE_EQ(off, 0.0);
  EXPECT_DOUBLE_EQ(full, 30.0);
}

TEST_F(VehicleFile, EngineFileLimitsAndMessages) {
  std::string text = "EngineSound=(0.3,0.3,0.3)\nEngineEmission=(0.1,0.1,0.1)\n";
  // 130 points from 1000 to 13900 rpm, two more than fit. The line after the loop adds one that is
  // both wrong in itself and out of order.
  for (int i = 0; i < 130; ++i) text += "RPMTorque=(" + std::to_string(1000 + i * 100) + ".0,-10.0,100.0)\n";
  text += "RPMTorque=(1000.0,-10.0,-20.0)\n";
  CarFile("LONG.ENG", text);
  VehicleDesc d;
  CarSetup s;
  ASSERT_EQ(d.ReadEngineFile("Car/LONG.ENG", s), 0);
  EXPECT_EQ(d.torquePointCount, 128);
  // Point 127 is 1000 + 127 x 100 = 13700 rpm, the last one stored.
  EXPECT_DOUBLE_EQ(d.torquePoints[127].speed, 13700.0 * kRpm);
  // The message already comes with the point that fills the last place, so 13700 is reported
  // although it is kept. 13600 is not.
  for (int rpm : {13700, 13800, 13900})
    EXPECT_TRUE(Traced("Too many RPM-torque points @ " + std::to_string(rpm) + ".000000")) << rpm;
  EXPECT_FALSE(Traced("Too many RPM-torque points @ 13600.000000"));
  // The closed torque of -10 is above the open one of -20. This and the wrong order are reported
  // even though the table is full.
  EXPECT_TRUE(Traced("RPM-torque brake > throttle @ 1000.000000"));
  EXPECT_TRUE(Traced("RPM-torque curve out of order @ 1000.000000"));
  // The emission is used for the sound only when no sound was given, as in the test car's own
  // file.
  EXPECT_DOUBLE_EQ(d.engineSound[0], 0.3) << "given before the emission, the sound stays";

  // A file without points keeps the curve; inverted ranges are reported and kept.
  CarFile("NONE.ENG", "IdleRPMLogic=(2000.0,1000.0)\nLaunchRPMLogic=(10.0,10.0)\nIdleThrottle=3.0\n");
  ASSERT_EQ(d.ReadEngineFile("Car/NONE.ENG", s), 0);
  EXPECT_EQ(d.torquePointCount, 128);
  EXPECT_DOUBLE_EQ(d.idleRPMLogic[0], 2000.0 * kRpm);
  EXPECT_EQ(d.idleThrottle, 1.0);
  EXPECT_TRUE(Traced("Bad engine idle range"));
  EXPECT_TRUE(Traced("Bad engine launch range"));
  EXPECT_EQ(d.ReadEngineFile("Car/MISSING.ENG", s), -1);
}

TEST_F(VehicleFile, DamageFilesWithAndWithoutTheirSection) {
  DamageDesc d;
  CarFile("N.DMG", "[OTHER]\nEngine=5.0\n");
  // The return value tells only whether the file could be read, not whether the section was found.
  // The defaults checked below are therefore what a damage file without its section leaves.
  EXPECT_EQ(d.ReadFile("Car/N.DMG"), 0) << "read, though it has nothing";
  EXPECT_EQ(d.engine, 0.0f);
  EXPECT_EQ(d.wallSkidThresh, FLT_MAX);
  EXPECT_EQ(d.parts[7].collParams[1], 60.0f);
  EXPECT_EQ(d.ReadFile("Car/MISSING.DMG"), -1);
  // Both PHYSICAL sections are read, the second adding to the first: Engine stays 5 while AeroMin
  // comes in. WheelBend stands between them, after a blank line, and so belongs to no section.
  CarFile("TWO.DMG", "[PHYSICAL]\nEngine=5.0\n\nWheelBend=3.0\n\n[PHYSICAL]\nAeroMin=2.0 ActivateInstance=" +
                         std::string(40, 'A') + "\n");
  EXPECT_EQ(d.ReadFile("Car/TWO.DMG"), 0);
  EXPECT_EQ(d.engine, 5.0f);
  EXPECT_EQ(d.wheelBend, 0.0f) << "after the section's blank line";
  EXPECT_EQ(d.aeroMin, 2.0f);
  EXPECT_STREQ(d.activateInstance, "") << "a name too long for its field is refused";

  // The low-detail file replaces the normal one; without one nothing is read and the path stays.
  playerFile.lowDamageFile.value = 1;
  VehicleDesc car;
  CarSetup s;
  ASSERT_EQ(ReadTestCar(car, s), 0);
  EXPECT_EQ(car.damage.engine, 0.0f);
  EXPECT_STREQ(car.damageFilePath.Get(), "");
  EXPECT_TRUE(Traced("Could not find TESTCAR_LOW.DMG"));
  CarFile("TESTCAR_LOW.DMG", "[PHYSICAL]\nEngine=7.0\n");
  ASSERT_EQ(ReadTestCar(car, s), 0);
  // The values come from the low-detail file although the stored path, checked next, names the
  // normal one. Code that uses the path must not take it for the file that was read.
  EXPECT_EQ(car.damage.engine, 7.0f);
  EXPECT_STREQ(car.damageFilePath.Get(), "Car/TESTCAR.DMG") << "the normal file's path";
  // Back to the value the other tests expect, so they read the normal damage file again.
  playerFile.lowDamageFile.value = 0;
}

TEST_F(VehicleFile, ModesDecideWhichSubFilesAreRead) {
  VehicleDesc located;
  CarSetup s2;
  // This mode finds the sub-files and keeps their paths but does not open them: no torque points,
  // no damage values and no gears.
  ASSERT_EQ(located.ReadFile("Car/TESTCAR.HDC", s2, VEHICLE_READ_LOCATE), 0);
  EXPECT_STREQ(located.gearFilePath.Get(), "Car/TESTCAR.GRB");
  EXPECT_STREQ(located.normalEngineFilePath.Get(), "Car/TESTCAR.ENG");
  EXPECT_STREQ(located.damageFilePath.Get(), "Car/TESTCAR.DMG");
  EXPECT_EQ(located.torquePointCount, 0);
  EXPECT_EQ(located.damage.engine, 0.0f);
  EXPECT_EQ(s2.gearTable.gearCount, 0);

  VehicleDesc bare;
  CarSetup s3;
  // In the bare mode the gear, damage, model and engine files are not even looked for, so their
  // paths stay empty. The tire brand is still resolved.
  ASSERT_EQ(bare.ReadFile("Car/TESTCAR.HDC", s3, VEHICLE_READ_BARE), 0);
  EXPECT_STREQ(bare.gearFilePath.Get(), "");
  EXPECT_STREQ(bare.damageFilePath.Get(), "");
  EXPECT_STREQ(bare.physicalModelFilePath.Get(), "");
  EXPECT_STREQ(bare.normalEngineFilePath.Get(), "");
  EXPECT_STREQ(bare.tireBrand, "TESTBRAND") << "the tire file is what this mode is for";
  EXPECT_NE(bare.tireFileCheck, -1);

  VehicleDesc none;
  CarSetup s4;
  EXPECT_EQ(none.ReadFile("Car/MISSING.HDC", s4, VEHICLE_READ_PHYSICS), -1);
  // A successful read sets this count to 9 even for an empty file, so 0 shows that the failed read
  // stopped before touching the setup.
  EXPECT_EQ(s4.general[SET_NUMPITSTOPS].count, 0) << "nothing changed";

  // After Destroy the text pointer is null, yet Get still gives an empty string, so callers need
  // no null check.
  bare.Destroy();
  EXPECT_EQ(bare.tireFilePath.text, nullptr);
  EXPECT_STREQ(bare.tireFilePath.Get(), "");
}

TEST_F(VehicleFile, PhysicsWithoutMassOrInertiaIsRefused) {
  struct Case {
    const char *general, *key;
  } cases[] = {
      {"Inertia=(1.0,1.0,1.0)", "Mass"},
      {"Mass=500.0 Inertia=(1.0,0.0,1.0)", "Inertia"},
      {"Mass=-5.0 Inertia=(1.0,1.0,1.0)", "Mass"},
      {"Mass=500.0 Inertia=(1.0,1.0,1.0)", "ClutchInertia"},
  };
  for (const Case &c : cases) {
    VehicleDesc d;
    CarSetup s;
    CarFile("M.HDC", std::string("[GENERAL]\n") + c.general + "\n\n[ENGINE]\nNormal=TESTCAR\n");
    EXPECT_EQ(d.ReadFile("Car/M.HDC", s, VEHICLE_READ_PHYSICS), -1) << c.general;
    EXPECT_TRUE(Traced(std::string("Car/M.HDC: ") + c.key + " missing or not positive")) << c.general;
    // Refusing does not roll anything back: the engine file was read and its five points remain in
    // d.
    EXPECT_EQ(d.torquePointCount, 5) << "what was read stays";
    // The same file with the same gaps is accepted here, as only the physics mode needs these
    // values.
    EXPECT_EQ(d.ReadFile("Car/M.HDC", s, VEHICLE_READ_BARE), 0) << "other modes do not ask";
  }
}

TEST_F(VehicleFile, SetupFilesMayHoldOnlySettings) {
  VehicleDesc d;
  CarSetup s;
  ASSERT_EQ(ReadTestCar(d, s), 0);
  // Held in a variable of its own because the table below stores only the pointer from c_str(),
  // which must stay valid until the loop ends.
  const std::string tooLong = "[GENERAL]\n" + std::string(300, ' ') + "x=1\n";
  struct Case {
    const char *what, *text;
  } illegal[] = {
      {"a physics key", "[GENERAL]\nMass=500.0\n"},
      {"a setting beside a physics key", "[GENERAL]\nFuelSetting=5 Mass=500.0\n"},
      {"a sub-file", "[DRIVELINE]\nGearFile=OTHER\n"},
      {"a range", "[GENERAL]\nFuelRange=(1.0,1.0,10)\n"},
      {"an empty key", "[GENERAL]\n=5\n"},
      {"a line too long to check", tooLong.c_str()},
  };
  for (const Case &c : illegal) {
    // Every case writes and reads the same file name, so without a fresh trace the message of an
    // earlier case would satisfy the check.
    RestartTrace();
    CarFile("X.svm", c.text);
    EXPECT_EQ(d.ReadFile("Car/X.svm", s, VEHICLE_READ_SETUP), -1) << c.what;
    EXPECT_TRUE(Traced("Car/X.svm is an illegal .SVM file")) << c.what;
    EXPECT_EQ(d.mass, 600.0);
    // The second case also holds a legal FuelSetting=5. That the index is still 49 shows that the
    // whole file is checked before any key is applied.
    EXPECT_EQ(s.general[SET_FUEL].index, 49) << c.what;
    EXPECT_STREQ(s.notes.Get(), "Test car") << "nothing changed";
  }
  // A setup cut short (its last line without its end, maybe a number cut too) is refused whole.
  RestartTrace();
  // Each key here is legal; only the line end after the last value is absent. 0.2 might be the
  // start of a longer number, so not even the complete lines before it are used.
  CarFile("Cut.svm", "[GENERAL]\nFuelSetting=5 WedgeSetting=1\nSymmetric=0\n\n[BASIC]\nDownforce=0.2");
  EXPECT_EQ(d.ReadFile("Car/Cut.svm", s, VEHICLE_READ_SETUP), -1);
  EXPECT_TRUE(Traced("Car/Cut.svm is cut short (its last line has no end); the setup is not taken"));
  EXPECT_EQ(s.general[SET_FUEL].index, 49);
  EXPECT_STREQ(s.notes.Get(), "Test car") << "nothing changed";
  // The quoted notes hold a physics key, a setting and a section header. None of them may be taken
  // for the real thing, or the file would be refused or the fuel set to 3.
  CarFile("OK.svm",
          "// a setup\n[GENERAL]\nNotes=\"Mass=1 and FuelSetting=3 stay notes\"\nNotes=\" [GENERAL]\"\n"
          "FuelSetting=5 WedgeSetting=1\nSymmetric=0\n\n[BASIC]\nDownforce=0.25 Custom=0\nBalance=7.0\n\n");
  ASSERT_EQ(d.ReadFile("Car/OK.svm", s, VEHICLE_READ_SETUP), 0);
  EXPECT_EQ(s.general[SET_FUEL].index, 5);
  // Two Notes lines are joined without a separator; the space before the bracket comes from the
  // second line's own text.
  EXPECT_STREQ(s.notes.Get(), "Mass=1 and FuelSetting=3 stay notes [GENERAL]");
  EXPECT_EQ(s.symmetric, 0);
  EXPECT_EQ(s.custom, 0);
  EXPECT_FLOAT_EQ(s.sliders[SLIDER_DOWNFORCE], 0.25f);
  // The slider of 7.0 is clamped to its upper end, 1.
  EXPECT_FLOAT_EQ(s.sliders[SLIDER_BALANCE], 1.0f);
  EXPECT_EQ(d.mass, 600.0);
  EXPECT_EQ(s.general[SET_FRONTTIRECOMPOUND].index, 2) << "what the setup does not name stays";
}

TEST_F(VehicleFile, AeroAndAntiSwayEvaluators) {
  VehicleDesc d;
  float lift, v[3];
  // A wing counts as present only with its drag given. The lift alone must not produce a force, so
  // all results stay 0.
  d.frontWing.liftParams[0] = -1.0;  // lift given, drag not: no wing
  d.GetFrontWingAero(2.0f, 0.1f, &lift, v);
  EXPECT_EQ(lift, 0.0f);
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_EQ(d.GetDiffuserAero(0.05f), 0.0f);
  d.rearWing.present = false;
  d.GetRearWingAero(3.0f, &lift, v);
  EXPECT_EQ(lift, 0.0f);

  CarSetup s;
  ASSERT_EQ(ReadTestCar(d, s), 0);
  d.GetFrontWingAero(2.0f, 0.1f, &lift, v);
  // The base lift of -0.5 and the share of the wing setting, -0.05 x 2, are followed by a term for
  // the 0.1 passed in, to which another 0.1 is added first: -0.5 - 0.1 + 0.4 = -0.2.
  EXPECT_FLOAT_EQ(lift, -0.5f - 0.05f * 2.0f + 2.0f * (0.1f + 0.1f));
  EXPECT_FLOAT_EQ(v[0], 0.2f) << "absolute";
  EXPECT_FLOAT_EQ(v[1], 0.3f);
  // The drag is a quadratic in the setting: 0.1 + 0.02 + 0.004 = 0.124.
  EXPECT_FLOAT_EQ(v[2], 0.1f + 0.01f * 2.0f + 0.001f * 4.0f);
  d.GetBodyAero(1.0f, 2.0f, 0.1f, &lift, v);
  EXPECT_FLOAT_EQ(lift, -0.4f);
  EXPECT_FLOAT_EQ(v[2], 0.3f + 0.5f * 0.1f + 0.01f * 2.0f);
  d.diffuser.present = true;
  d.diffuser.base[0] = 1.0;
  d.diffuser.base[1] = 2.0;
  d.diffuser.base[2] = 3.0;
  d.diffuser.frontHeight = 0.5;
  // The front height adds to the linear term, 2.0 + 0.5 = 2.5, and the square of 0.1 takes the
  // third value: 1 + 0.25 + 0.03 = 1.28.
  EXPECT_FLOAT_EQ(d.GetDiffuserAero(0.1f), 1.0f + 2.5f * 0.1f + 3.0f * 0.01f);
  FenderDesc f;
  float drag;
  f.GetFlareAero(1.0f, &drag, &lift);
  EXPECT_EQ(drag, 0.0f);

  d.frontAntiSwayBase = d.rearAntiSwayBase = 100.0;
  d.frontAntiSwayRate[0] = d.rearAntiSwayRate[0] = 2.0;
  d.frontAntiSwayRate[1] = d.rearAntiSwayRate[1] = 2.0;
  d.allowNoAntiSway = true;
  // With allowNoAntiSway a size of 0 means that no bar is fitted in front, so the base rate is
  // dropped as well. At the rear the same size still gives the base of 100.
  EXPECT_EQ(d.GetFrontAntiSwayRate(0.0), 0.0) << "no bar";
  EXPECT_EQ(d.GetRearAntiSwayRate(0.0), 100.0) << "the rear has no such case";
  // Base plus rate times size to a power: 100 + 2 x 3 squared = 118.
  EXPECT_DOUBLE_EQ(d.GetFrontAntiSwayRate(3.0), 118.0);
  d.springBasedAntiSway = true;
  // In the spring-based mode the size is itself the rate and is added to the base, 100 + 3,
  // without the factor and the power.
  EXPECT_DOUBLE_EQ(d.GetFrontAntiSwayRate(3.0), 103.0);
  EXPECT_DOUBLE_EQ(d.GetRearAntiSwayRate(3.0), 103.0);
}

TEST_F(VehicleFile, DataFilesAreFoundInFivePlaces) {
  config.seasonDir.Set("Season\\");
  config.vehiclesDir.Set("Teams\\");
  const char *places[5] = {"Season/Teams/A/B/C/X.ENG", "Season/Teams/A/B/X.ENG", "Season/Teams/A/X.ENG",
                           "Season/Teams/X.ENG", "Season/shared/X.ENG"};
  // The results are not tidied up: a step to a parent folder stays in the path as "..", and only
  // the last two places are built from the season folder.
  const char *found[5] = {"Season\\Teams\\A\\B\\C\\X.ENG", "Season\\Teams\\A\\B\\C\\..\\X.ENG",
                          "Season\\Teams\\A\\B\\C\\..\\..\\X.ENG", "Season\\Teams\\X.ENG", "Season\\shared\\X.ENG"};
  std::filesystem::create_directories("Season/Teams/A/B/C");
  std::filesystem::create_directories("Season/shared");
  // All five files exist at first, and each round removes the one just found. The next round can
  // only succeed with the next place, so the loop proves the order of the search and not just the
  // places.
  for (const char *p : places) WriteFile(p, "x\n");
  for (int i = 0; i < 5; ++i) {
    DynString path;
    EXPECT_EQ(vehicleDatabase.FindDataFile("X", ".ENG", "Season\\Teams\\A\\B\\C\\", path), 0) << i;
    EXPECT_STREQ(path.Get(), found[i]);
    std::filesystem::remove(places[i]);
  }
  // A search that fails must leave the caller's path as it was, so it is given a text to lose.
  DynString path("kept");
  EXPECT_EQ(vehicleDatabase.FindDataFile("X", ".ENG", "Season\\Teams\\A\\B\\C\\", path), -1);
  EXPECT_STREQ(path.Get(), "kept");
  EXPECT_TRUE(Traced("Could not find X.ENG"));
  // A name that already has an extension is used as it is; the default .ENG is not appended.
  WriteFile("Season/Teams/A/B/C/Y.TXT", "x\n");
  EXPECT_EQ(vehicleDatabase.FindDataFile("Y.TXT", ".ENG", "Season\\Teams\\A\\B\\C\\", path), 0) << "has an extension";
}

TEST_F(VehicleFile, RaceValuesComeFromTheSeasonRaces) {
  WriteFile("races.gdb", "SeasonRaces\n{\n  Monza\n  {\n    TireBrandOverride = Rain Tyres\n    Max Vehicles = 12\n  }\n}\n");
  ASSERT_TRUE(gameDatabase.Load("races.gdb", nullptr));
  char value[64];
  // The race is found although the case of its name differs from the file.
  EXPECT_NE(trackDatabase.GetRaceNode("monza"), nullptr);
  EXPECT_EQ(trackDatabase.GetRaceValue(value, sizeof value, "TireBrandOverride", "Monza"), 0);
  EXPECT_STREQ(value, "Rain Tyres");
  // Five bytes hold four characters and the terminator, so the cut value is still a proper string.
  EXPECT_EQ(trackDatabase.GetRaceValue(value, 5, "TireBrandOverride", "Monza"), 0);
  EXPECT_STREQ(value, "Rain") << "cut to the buffer";
  // A key that is not found returns 1 and empties the buffer, so the value of the call before
  // cannot be mistaken for an answer.
  EXPECT_EQ(trackDatabase.GetRaceValue(value, sizeof value, "Nothing", "Monza"), 1);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(trackDatabase.GetRaceValue(value, sizeof value, "Max Vehicles", "Spa"), 1);
  // A null name stands for the current track. With none loaded there is no node, and the value
  // lookup below reports 1 in the same way.
  EXPECT_EQ(trackDatabase.GetRaceNode(nullptr), nullptr) << "no track is current";
  EXPECT_EQ(trackDatabase.GetRaceValue(value, sizeof value, "Max Vehicles", nullptr), 1);
  // The database is global, so the races loaded here are removed for the tests that follow.
  gameDatabase.Clear();
}
