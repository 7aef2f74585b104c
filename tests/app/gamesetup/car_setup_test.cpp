// The car setup: display texts, limits, sliders, performance figures and the .svm file, on the
// test car of tests/fixtures/vehicle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "engine/datatree.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "tests/app/vehicle/vehicle_test_car.h"

using namespace ktrn;

namespace {

// Reads the test car anew for each test, so a test may bend desc and setup freely: gtest builds a
// new fixture object per test. What outlives a test are the globals playerFile and game, so a test
// that changes another global field must have it put back in TearDown as well.
class CarSetupTest : public TestCarFolder {
protected:
  VehicleDesc desc;
  CarSetup setup;

  void SetUp() override {
    TestCarFolder::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // car would be read although the folder is not ready.
    if (HasFatalFailure()) return;
    ASSERT_EQ(ReadTestCar(desc, setup), 0) << TraceText();
    // The setup points at the fixture's own desc, so a later change to desc, such as the weakened
    // torque curve or the zero mass, reaches the setup's calculations without another read.
    setup.description = &desc;
  }
  void TearDown() override {
    // These are the values the other tests count on: damper settings shown as clicks, speeds in
    // kph and a session that is not a test day.
    playerFile.damperUnits.value = 0;
    playerFile.speedUnits.value = 1;
    game.sessionKind = SESSION_PRACTICE1;
    TestCarFolder::TearDown();
  }

  // Every index of a setup, general then wheel, for comparing two setups.
  static std::string Indices(const CarSetup &s) {
    // The space after each number keeps neighbours apart; without it the indices 1, 12 and 11, 2
    // would give the same string.
    std::string all;
    for (const SetupRange &r : s.general) all += std::to_string(r.index) + " ";
    for (const auto &w : s.wheel)
      for (const SetupRange &r : w) all += std::to_string(r.index) + " ";
    return all;
  }
};

}  // namespace

TEST_F(CarSetupTest, SettingsAreFormattedInEitherUnitSystem) {
  // One integer picks both the table and the entry. Item 3 is stored as -4 for the front-left
  // wheel and decoded by -1 - (-4) = 3; for the rear right it is -103 and -100 - (-103) = 3. The
  // front-left range ends before -100, so this works for item numbers below 99.
  struct Case {
    int setting;  // general setting, or -1 - item for the front-left wheel, -100 - item for the rear right
    const char *metric, *imperial;
  } cases[] = {
      {SET_FRONTTIRECOMPOUND, "Hard", "Hard"},
      {SET_CGRIGHT, "100.0: 0.0", "100.0: 0.0"},
      {SET_CGREAR, "50.0:50.0", "50.0:50.0"},
      {SET_FUEL, "50 L (N/A)", "13.2 gal (N/A)"},
      {SET_FRONTANTISWAY, "2.00 cm", "0.787 in"},
      {SET_FRONTTOEIN, "0.00 deg", "0.00 deg"},
      {SET_LEFTCASTER, "4.0 deg", "4.0 deg"},
      {SET_FRONT3RDSLOWBUMP, "7", "7"},  // raised to its fast partner's step: clicks
      {SET_FW, "5", "5"},
      {SET_RADIATOR, "98%", "98%"},
      {SET_REARBRAKE, "48.0:52.0", "48.0:52.0"},
      {SET_STEERLOCK, "15.0 deg", "15.0 deg"},
      {SET_REVLIMIT, "10000", "10000"},
      {SET_NUMPITSTOPS, "0", "0"},
      {SET_FINALDRIVE, "10/40 (bevel 28/40)", "10/40 (bevel 28/40)"},
      {SET_REVERSE, "10/30 (17.143)", "10/30 (17.143)"},
      {SET_GEAR1 + 1, "12/24 (11.429)", "12/24 (11.429)"},
      {SET_GEAR1 + 4, "N/A", "N/A"},  // not one of the car's four gears
      {SET_PITSTOP1, "N/A", "N/A"},
      {-1 - WSET_CAMBER, "-2.0 deg", "-2.0 deg"},
      {-1 - WSET_PRESSURE, "150 kPa", "21.8 psi"},
      {-1 - WSET_RIDEHEIGHT, "8.0 cm", "3.150 in"},
      {-1 - WSET_SPRING, "130 N/mm", "742 lbs/in"},
      {-1 - WSET_BRAKEPAD, "1", "1"},
      {-100 - WSET_PRESSURE, "155 kPa", "22.5 psi"},
  };
  for (int units : {0, 1}) {
    setup.unitSystem = units;
    // The unit texts depend on unitSystem, so they are rebuilt after it changes and before
    // anything is formatted.
    setup.BuildUnitTexts();
    setup.FormatAll();
    for (const Case &c : cases) {
      const char *want = units ? c.imperial : c.metric;
      const char *got = c.setting >= 0       ? setup.general[c.setting].text
                        : c.setting > -100 ? setup.wheel[TIRE_FRONTLEFT][-1 - c.setting].text
                                           : setup.wheel[TIRE_REARRIGHT][-100 - c.setting].text;
      EXPECT_STREQ(got, want) << c.setting << " units " << units;
    }
  }

  // Numbers instead of tooth counts, pit stops once they are chosen, damper forces.
  setup.unitSystem = 0;
  setup.BuildUnitTexts();
  setup.garageDisplayFlags = 3;
  // Written directly instead of through SetGeneralSetting, so only the formatting is exercised.
  // Three chosen stops make offsets 0 to 2 real ones, which is why offset 2 shows its fuel and
  // offset 3 stays "N/A".
  setup.general[SET_NUMPITSTOPS].index = 3;
  playerFile.damperUnits.value = 1;
  setup.FormatAll();
  // The final drive is 40/10 times the bevel's 40/28, which is 5.714. First gear is 30/10 = 3.00,
  // and the bracket holds the product of both, 17.14.
  EXPECT_STREQ(setup.general[SET_FINALDRIVE].text, "5.71:1");
  EXPECT_STREQ(setup.general[SET_GEAR1].text, "3.00 (17.14)");
  EXPECT_STREQ(setup.general[SET_RADIATOR].text, "3");
  EXPECT_STREQ(setup.general[SET_PITSTOP1 + 2].text, "42 L (N/A)");
  EXPECT_STREQ(setup.general[SET_PITSTOP1 + 3].text, "N/A");
  EXPECT_STREQ(setup.general[SET_FRONT3RDSLOWBUMP].text, "4000 N/m/s");
  setup.revLimitAvailable = 0;
  setup.FormatGeneral(SET_REVLIMIT);
  EXPECT_STREQ(setup.general[SET_REVLIMIT].text, "N/A");

  // The garage's readouts.
  char text[64];
  // Temperatures are held in kelvin: 353.16 is shown as 80 C. Each number is padded to three
  // places, hence the leading blank in the expected text.
  setup.tireTemp[1][0] = 353.16f;
  setup.tireTemp[1][1] = 363.16f;
  setup.tireTemp[1][2] = 373.16f;
  setup.FormatTireTemps(1, text, sizeof text, 3);
  EXPECT_STREQ(text, " 80/ 90/100 C.");
  // The last argument chooses the reading: 3 printed all three with the unit, while 2 prints the
  // third one alone and without a unit.
  setup.FormatTireTemps(1, text, sizeof text, 2);
  EXPECT_STREQ(text, "100");
  // Wear is held in metres, so 0.0123 becomes 1.23 cm, and 0.484 in once the units are switched
  // below.
  setup.brakeWear[2] = 0.0123f;
  setup.FormatBrakeWear(2, text, sizeof text);
  EXPECT_STREQ(text, "1.23 cm");
  setup.FormatTirePressure(0, text, sizeof text);
  EXPECT_STREQ(text, "155 kPa");
  setup.FormatTemperature(373.16f, text, sizeof text);
  EXPECT_STREQ(text, "100 C.");
  setup.unitSystem = 1;
  setup.BuildUnitTexts();
  setup.FormatTemperature(373.16f, text, sizeof text);
  EXPECT_STREQ(text, "212 F.");
  setup.FormatBrakeWear(2, text, sizeof text);
  EXPECT_STREQ(text, "0.484 in");
  // Room for three characters and the terminating zero. The units are still imperial, so 80 C
  // becomes 80 * 1.8 + 32 = 176, and the rest of the text is dropped.
  char tiny[4];
  setup.FormatTireTemps(1, tiny, sizeof tiny, 3);
  EXPECT_STREQ(tiny, "176") << "cut to the buffer";
}

TEST_F(CarSetupTest, RulesOfTheCarWithoutATrack) {
  // Dampers: the file's fast bump was above the slow one, so the slow one was raised.
  EXPECT_EQ(setup.general[SET_FRONT3RDSLOWBUMP].index, 6);
  // The fast step may not stand above the slow one, and the setting being changed wins: lowering
  // slow from 6 to 2 pulls fast down, and raising fast to 8 below pushes slow up from 2.
  setup.SetGeneralSetting(SET_FRONT3RDSLOWBUMP, 2);
  EXPECT_EQ(setup.general[SET_FRONT3RDFASTBUMP].index, 2) << "the fast one follows a lowered slow one down";
  setup.SetGeneralSetting(SET_FRONT3RDFASTBUMP, 8);
  EXPECT_EQ(setup.general[SET_FRONT3RDSLOWBUMP].index, 8);
  setup.linkedDampers = 1;
  setup.SetGeneralSetting(SET_FRONT3RDSLOWBUMP, 4);
  EXPECT_EQ(setup.general[SET_FRONT3RDFASTBUMP].index, 4);

  // Gears stay strictly ascending.
  setup.SetGeneralSetting(SET_GEAR1 + 1, 0);
  EXPECT_EQ(setup.general[SET_GEAR1 + 1].index, 1) << "not below first gear";
  setup.SetGeneralSetting(SET_GEAR1, 4);
  EXPECT_EQ(setup.general[SET_GEAR1].index, 0) << "not above second gear";

  // Symmetry: casters and the wheels of an axle move together, unless it is off.
  setup.modified = 0;
  setup.SetGeneralSetting(SET_LEFTCASTER, 7);
  EXPECT_EQ(setup.general[SET_RIGHTCASTER].index, 7);
  EXPECT_EQ(setup.modified, 1);
  setup.SetWheelSetting(TIRE_REARLEFT, WSET_PRESSURE, 50);
  EXPECT_EQ(setup.wheel[TIRE_REARRIGHT][WSET_PRESSURE].index, 50);
  setup.SetWheelSetting(TIRE_FRONTLEFT, WSET_SPRING, 3);
  EXPECT_EQ(setup.wheel[TIRE_FRONTRIGHT][WSET_SPRING].index, 0) << "the partner has other steps";
  // With symmetry off the right caster keeps the 7 that it was given while the two were still
  // linked.
  setup.symmetric = 0;
  setup.SetGeneralSetting(SET_LEFTCASTER, 1);
  EXPECT_EQ(setup.general[SET_RIGHTCASTER].index, 7);
  setup.custom = 0;
  setup.SetGeneralSetting(SET_FUEL, 3);
  EXPECT_EQ(setup.custom, 0) << "fuel is not a detail of the car's handling";
  setup.SetGeneralSetting(SET_FW, 2);
  EXPECT_EQ(setup.custom, 1);

  // Rules without a track entry: the rear right stands at least 0.1524 m high, the tires are
  // the first compound and the tank is full, except on a test day.
  setup.rules = 1;
  setup.ApplyLimits(-1, -1);
  EXPECT_EQ(setup.wheel[TIRE_REARRIGHT][WSET_RIDEHEIGHT].index, 50) << "raised as far as its steps go";
  EXPECT_EQ(setup.general[SET_FRONTTIRECOMPOUND].index, 0);
  EXPECT_EQ(setup.general[SET_FUEL].index, 99);
  // The expected height makes the right-to-left difference in front equal to the one at the rear:
  // front right minus front left equals rear right minus rear left. Heights move in whole steps,
  // so the comparison allows a millimetre.
  const double want = setup.wheel[0][WSET_RIDEHEIGHT].Value() - setup.wheel[2][WSET_RIDEHEIGHT].Value() +
                      setup.wheel[3][WSET_RIDEHEIGHT].Value();
  EXPECT_NEAR(setup.wheel[TIRE_FRONTRIGHT][WSET_RIDEHEIGHT].Value(), want, 0.001) << "level across the diagonal";
  // The tank was just forced to step 99 under the same rules; on a test day the chosen step 10 has
  // to stand.
  game.sessionKind = SESSION_TESTDAY;
  setup.SetGeneralSetting(SET_FUEL, 10);
  EXPECT_EQ(setup.general[SET_FUEL].index, 10);
}

TEST_F(CarSetupTest, TrackLimitsOfARaceEntry) {
  WriteFile("race.gdb",
            "Race\n{\n  MinRearSpoilerAngle = 3.5\n  MinRearSpring = 100000\n  MaxRearWeight = 0.45\n"
            "  MaxFuelCapacity = 60\n  Track Type = Road Course\n}\n");
  DataTree tree;
  ASSERT_TRUE(tree.Load("race.gdb", nullptr));
  const DataTreeNode *race = tree.Find("Race");
  ASSERT_NE(race, nullptr);
  setup.rules = 1;
  // A fresh range replaces the car's own, with steps one unit apart, so that the limit of 3.5
  // falls between two steps: 3 is too low and 4 is the first that satisfies it.
  setup.general[SET_RW] = SetupRange();
  setup.general[SET_RW].step = 1.0;
  setup.general[SET_RW].count = 10;
  // Starts at the lowest step, so reaching step 5 can only come from the minimum.
  setup.wheel[TIRE_REARLEFT][WSET_SPRING].index = 0;
  // With this step the height is 0.05 m plus 0.003 m per index, so index 20 stands at 0.11 m. The
  // minimum of 0.1524 m then needs index 35, or 0.155 m, because index 34 gives only 0.152 m.
  setup.wheel[TIRE_REARRIGHT][WSET_RIDEHEIGHT].step = 0.003;  // 0.11 m, higher than the rear left
  setup.ApplyLimitsForRace(-1, -1, race);
  EXPECT_EQ(setup.general[SET_RW].index, 4) << "raised past 3.5";
  EXPECT_EQ(setup.wheel[TIRE_REARLEFT][WSET_SPRING].index, 5) << "raised past 100000 N/m";
  EXPECT_EQ(setup.general[SET_CGREAR].index, 4) << "lowered below 0.45";
  // The capacity shortens the range itself instead of only moving the index: 59 steps leave
  // indices 0 to 58, and the full tank stands on the last of them.
  EXPECT_EQ(setup.general[SET_FUEL].count, 59) << "the largest step below 60 litres";
  EXPECT_EQ(setup.general[SET_FUEL].index, 58);
  EXPECT_EQ(setup.wheel[TIRE_REARRIGHT][WSET_RIDEHEIGHT].index, 35) << "the higher rear raised to 0.155 m";
  EXPECT_EQ(setup.wheel[TIRE_REARLEFT][WSET_RIDEHEIGHT].index, 20);
  EXPECT_EQ(setup.wheel[TIRE_REARRIGHT][WSET_SPRING].index, 5);
  EXPECT_EQ(setup.general[SET_FRONTTIRECOMPOUND].index, 2) << "a road course keeps the compounds";
}

TEST_F(CarSetupTest, BasicSlidersPickStepsAroundTheDefaults) {
  // The sliders work relative to the stored defaults, so these must be taken before the first
  // slider moves. The middle position, 0.5, then stands for the default step, and the two ends for
  // the first and last step.
  setup.StoreAsDefaults();
  setup.SetSlider(SLIDER_DOWNFORCE, 1.0f);
  EXPECT_EQ(setup.custom, 0);
  EXPECT_EQ(setup.general[SET_FW].index, 9) << "the last step";
  setup.SetSlider(SLIDER_DOWNFORCE, 0.0f);
  EXPECT_EQ(setup.general[SET_FW].index, 0);
  setup.SetSlider(SLIDER_DOWNFORCE, 0.5f);
  EXPECT_EQ(setup.general[SET_FW].index, 4) << "the default step";
  setup.SetSlider(SLIDER_BALANCE, 1.0f);
  EXPECT_EQ(setup.general[SET_REARBRAKE].index, 20);
  EXPECT_EQ(setup.general[SET_FW].index, 6) << "four plus a quarter of the five steps above, rounded";
  // Below the middle the index runs from 0 up to the default, so 0.25 is half of that way: 0.25 /
  // 0.5 * 10 = 5.
  setup.SetSlider(SLIDER_RIDE, 0.25f);
  EXPECT_EQ(setup.wheel[TIRE_FRONTLEFT][WSET_SPRING].index, 5) << "half of the default's ten";

  // Gearing: a longer setting lengthens the top gear, a shorter one shortens first gear; the
  // gears stay in order.
  setup.SetSlider(SLIDER_GEARING, 0.5f);
  // The middle position is the yardstick for both ends. The values compared are ratios, so a
  // longer top gear shows as a smaller number and a shorter first gear as a larger one; equality
  // is accepted.
  const double topMiddle = setup.GetSettingValue(SET_GEAR1 + 3), firstMiddle = setup.GetSettingValue(SET_GEAR1);
  setup.SetSlider(SLIDER_GEARING, 1.0f);
  EXPECT_LE(setup.GetSettingValue(SET_GEAR1 + 3), topMiddle);
  setup.SetSlider(SLIDER_GEARING, 0.0f);
  EXPECT_GE(setup.GetSettingValue(SET_GEAR1), firstMiddle);
  for (int g = 1; g < 4; ++g)
    EXPECT_GT(setup.general[SET_GEAR1 + g].index, setup.general[SET_GEAR1 + g - 1].index) << g;

  // Without gear pairs the gearing changes nothing.
  const std::string before = Indices(setup);
  setup.gearTable.Clear();
  // Applies all the sliders again at their present positions. The indices may only stay equal if
  // repeating the other sliders changes nothing either, so this also checks that applying them
  // twice is harmless to the result.
  setup.ApplyBasicSliders();
  EXPECT_EQ(Indices(setup), before);
}

TEST_F(CarSetupTest, PerformanceFiguresEndInBoundedRuns) {
  setup.BuildPerformanceText();
  EXPECT_STREQ(setup.perfLabel[0], "ACCELERATION: 0-150 kph / ");
  EXPECT_STREQ(setup.perfLabel[1], "TOP SPEED:");
  EXPECT_STREQ(setup.perfLabel[2], "MAXIMUM CORNERING FORCE:");
  // Top gear at the rev limit: rear tires of 0.33 m, 0.98 twice, gear 20/19 and final 10/40.
  const double top = 10000.0 * 0.10471975511965977 * 0.33 * 0.98 * 0.98 / (19.0 / 20.0 * 4.0 * 40.0 / 28.0);
  EXPECT_NEAR(setup.GetGearTopSpeed(3), top, 1e-9);
  EXPECT_EQ(setup.GetGearTopSpeed(4), 0.0) << "past the car's gears";
  // atof and atoi read the leading number and stop at the unit, so the figures can be compared
  // while the unit is checked separately.
  const double seconds = atof(setup.perfValue[0]);
  EXPECT_GT(seconds, 1.0) << setup.perfValue[0];
  EXPECT_LT(seconds, 120.0);
  EXPECT_NE(std::string(setup.perfValue[0]).find(" s"), std::string::npos);
  const int shown = atoi(setup.perfValue[1]);
  EXPECT_GT(shown, 150) << setup.perfValue[1];
  // The figure is shown in kph, hence the 3.6; the extra one leaves room for rounding up.
  EXPECT_LE(shown, (int)(top * 3.6) + 1) << "not past the rev limit in top gear";
  EXPECT_NE(std::string(setup.perfValue[1]).find(" kph"), std::string::npos);
  EXPECT_NE(std::string(setup.perfValue[2]).find(" g"), std::string::npos) << setup.perfValue[2];
  EXPECT_GT(atof(setup.perfValue[2]), 1.0);
  EXPECT_LT(atof(setup.perfValue[2]), 5.0);

  playerFile.speedUnits.value = 0;
  setup.BuildPerformanceText();
  EXPECT_STREQ(setup.perfLabel[0], "ACCELERATION: 0-100 mph / ");
  // 100 mph is about 161 kph, so the same car needs longer for it.
  EXPECT_GT(atof(setup.perfValue[0]), seconds) << "100 mph is further than 150 kph";
  EXPECT_NE(std::string(setup.perfValue[1]).find(" mph"), std::string::npos);

  // An engine too weak to get anywhere: the run ends without a figure.
  for (int i = 0; i < desc.torquePointCount; ++i) desc.torquePoints[i].fullThrottle *= 0.001;
  setup.BuildPerformanceText();
  EXPECT_STREQ(setup.perfValue[0], "N/A");

  // Without a description or a mass every figure is "N/A".
  setup.BuildPerformanceTextFor(nullptr);
  for (const auto &v : setup.perfValue) EXPECT_STREQ(v, "N/A");
  desc.mass = 0.0;
  // At index 0 the fuel amounts to its base, so a base of -1 keeps the fuel from supplying the
  // mass that was just taken from the car.
  setup.general[SET_FUEL].index = 0;
  setup.general[SET_FUEL].base = -1.0;
  setup.BuildPerformanceText();
  for (const auto &v : setup.perfValue) EXPECT_STREQ(v, "N/A");
}

TEST_F(CarSetupTest, SetupFilesReadBackToTheSameSteps) {
  // The setters run while symmetry is still on, so the right caster follows the left one. Symmetry
  // is switched off only afterwards, to have a value in the file that differs from the car's.
  setup.SetGeneralSetting(SET_FUEL, 12);
  setup.SetGeneralSetting(SET_LEFTCASTER, 2);
  setup.SetWheelSetting(TIRE_FRONTLEFT, WSET_CAMBER, 3);
  setup.sliders[SLIDER_RIDE] = 0.75f;
  setup.custom = 1;
  setup.symmetric = 0;
  setup.notes.Assign(std::string(128, 'n').c_str());
  ASSERT_EQ(setup.WriteFile("Car/Mine.svm", true), 0);
  EXPECT_EQ(setup.modified, 0);
  const std::string text = ReadFileText("Car/Mine.svm");
  // A note of exactly 128 characters fills one Notes line and is followed by an empty one. Reading
  // both lines back must give the same 128 characters, which is checked below.
  EXPECT_NE(text.find("\nNotes=\"" + std::string(128, 'n') + "\"\nNotes=\"\"\nSymmetric=0\n"), std::string::npos);
  EXPECT_NE(text.find("\n[DRIVELINE]\nFinalDriveSetting=1\nReverseSetting=0\nGear1Setting=0\nGear2Setting=1\n"
                      "Gear3Setting=2\nGear4Setting=3\nDiffPumpSetting=0\n"),
            std::string::npos)
      << "only the car's four gears";
  // The untouched sliders stand at the middle. 0.75 is exact in binary and in six decimals, so it
  // can be compared for equality after reading back.
  EXPECT_NE(text.find("\n[BASIC]\nDownforce=0.500000\nBalance=0.500000\nRide=0.750000\nGearing=0.500000\nCustom=1\n\n"),
            std::string::npos);

  VehicleDesc d2;
  CarSetup s2;
  // The second setup starts from the same car file, so differences from the first can only be
  // closed by what the setup file carries.
  ASSERT_EQ(ReadTestCar(d2, s2), 0);
  ASSERT_EQ(d2.ReadFile("Car/Mine.svm", s2, VEHICLE_READ_SETUP), 0) << TraceText();
  EXPECT_EQ(Indices(s2), Indices(setup));
  EXPECT_STREQ(s2.notes.Get(), setup.notes.Get());
  EXPECT_EQ(s2.sliders[SLIDER_RIDE], 0.75f);
  EXPECT_EQ(s2.symmetric, 0);

  // Line breaks and quotes cannot stand between the quotes of a note.
  setup.notes.Assign("first line\r\nsecond \"quoted\"\nFuelSetting=1");
  ASSERT_EQ(setup.WriteFile("Car/Notes.svm", true), 0);
  ASSERT_EQ(d2.ReadFile("Car/Notes.svm", s2, VEHICLE_READ_SETUP), 0);
  EXPECT_STREQ(s2.notes.Get(), "first line  second quoted FuelSetting=1");
  EXPECT_EQ(s2.general[SET_FUEL].index, 12);
  setup.notes.Assign("");
  ASSERT_EQ(setup.WriteFile("Car/Empty.svm", true), 0);
  EXPECT_NE(ReadFileText("Car/Empty.svm").find("[GENERAL]\nNotes=\"\"\nSymmetric"), std::string::npos);

  // A gear below the one before it is written, and kept, at that gear's step.
  setup.general[SET_GEAR1 + 2].index = 0;
  ASSERT_EQ(setup.WriteFile("Car/Gears.svm", true), 0);
  EXPECT_EQ(setup.general[SET_GEAR1 + 2].index, 1);
  EXPECT_NE(ReadFileText("Car/Gears.svm").find("\nGear2Setting=1\nGear3Setting=1\n"), std::string::npos);

  // Nothing to write unless forced or changed.
  EXPECT_EQ(setup.WriteFile("Car/Unchanged.svm", false), 0);
  EXPECT_FALSE(FileExists("Car/Unchanged.svm"));
}

TEST_F(CarSetupTest, FailedSaveLeavesTheOldFile) {
  ASSERT_EQ(setup.WriteFile("Car/Kept.svm", true), 0);
  const std::string before = ReadFileText("Car/Kept.svm");
  // Makes the new contents differ from the saved ones, so that an unchanged file after the failure
  // really is the old one.
  setup.SetGeneralSetting(SET_FUEL, 2);
  ASSERT_EQ(setup.modified, 1);
  // Drops earlier messages, so the one looked for below must come from the failing save.
  RestartTrace();
  {
    // Half the old size is too little for a setup of about the same length, so writing breaks off
    // partway. The limit belongs to this block; the last save of the test needs it gone.
    FileSizeLimit full(before.size() / 2);  // the disk fills up while the new file is written
    ASSERT_TRUE(full.active);
    EXPECT_EQ(setup.WriteFile("Car/Kept.svm", true), -1);
  }
  EXPECT_TRUE(Traced("Failed to open Car/Kept.svm for writing"));
  EXPECT_EQ(ReadFileText("Car/Kept.svm"), before);
  EXPECT_EQ(setup.modified, 1);
  // Opening a pipe for writing normally waits until someone reads it, so a save that simply opened
  // the path would hang here instead of returning -1.
  ASSERT_EQ(mkfifo("Car/Odd.svm", 0600), 0);  // not a file to replace
  EXPECT_EQ(setup.WriteFile("Car/Odd.svm", true), -1);
  EXPECT_EQ(setup.WriteFile("Car/NoFolder/Kept.svm", true), -1);
  // After three failures the same setup can still be saved, and only this success clears the
  // modified flag.
  EXPECT_EQ(setup.WriteFile("Car/Kept.svm", true), 0);
  EXPECT_NE(ReadFileText("Car/Kept.svm"), before);
  EXPECT_EQ(setup.modified, 0);
}
