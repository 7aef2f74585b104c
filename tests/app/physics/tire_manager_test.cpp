// Tire brands: slip curves, compounds and the brand files, read from small hand-written ".tyr"
// files; expected values worked out from the curve fit and the tire formulas.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/filehelp.h"
#include "engine/vecmath.h"
#include "physics/tiremanager.h"
#include "shell/game.h"
#include "tests/app/shell/shell_fixture.h"

using namespace ktrn;

namespace {

class TireTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    StartTrace(1);
    // Some curve messages are not written in the run phase, so the tests start in the setup phase
    // and switch to the run phase where that matters.
    game.phase = PHASE_SETUP;
  }
  void TearDown() override {
    game.phase = 0;
    tireManager.Free();
    ShellTest::TearDown();
  }

  // Loads a brand from the text; the brand stays with the fixture.
  const TireBrand &Load(const std::string &text, const char *name = "Test.tyr") {
    WriteFile(name, text);
    brand.Load(name);
    return brand;
  }
  // A brand of one curve with these data lines and header keys.
  const SlipCurve &Curve(const std::string &data, const std::string &keys = "") {
    // The keys have to come before "Data:", since the lines after it are read as data points.
    Load("[SLIPCURVE]\nName=\"C\"\n" + keys + "Data:\n" + data + "\n");
    EXPECT_EQ(brand.curveCount, 1);
    return brand.curves[0];
  }
  // A brand of one compound with these lines.
  const TireCompound &Compound(const std::string &lines) {
    Load("[COMPOUND]\nName=\"K\"\n" + lines + "\n");
    EXPECT_EQ(brand.compoundCount, 1);
    return brand.compounds[0];
  }
  // An empty log from here on.
  static void RestartTrace() {
    // The log is closed and started again, so a later Traced cannot be satisfied by a line from an
    // earlier load.
    trace.Close();
    StartTrace(1);
  }
  // The message is a whole line of the log.
  bool Traced(const std::string &message) {
    // The added newline lets the last line of the log match too. The leading ": " and the closing
    // newline tie the message to the end of a line's prefix and to the line's end, so a longer
    // message that merely contains it does not count.
    const std::string text = TraceText() + "\n";
    return text.find(": " + message + "\n") != std::string::npos;
  }
  static void WriteFile(const std::string &path, const std::string &text) {
    // A bare file name has an empty parent path, for which "." is used; a path with folders gets
    // them created first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                            ? std::filesystem::path(".")
                                            : std::filesystem::path(path).parent_path());
    ShellTest::WriteFile(path, text);
  }

  // The references returned by Load, Curve and Compound lead into this one brand. The next load
  // replaces its contents, so a test must finish with one curve or compound before it loads
  // another.
  TireBrand brand;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Slip curves

TEST_F(TireTest, CurvePeaksAtOneWhereverThePeakLies) {
  // Positions on the curve count data points from 0, so the highest point, 1.0, is at 2. Evaluate
  // takes the slip of the peak and then the actual slip, and equal values must give 1. The fitted
  // curve rises a little above the data near its peak and is normalised by that height, which
  // leaves the point itself below 1.
  const SlipCurve &c = Curve("0 0.5 1.0 0.9");
  ASSERT_EQ(c.segmentCount, 4);
  EXPECT_NEAR(c.peakPosition, 2.0, 0.25) << "near the highest data point";
  for (double p : {0.05, 0.1, 0.3}) EXPECT_NEAR(c.Evaluate(p, p), 1.0, 1e-12) << p;
  EXPECT_DOUBLE_EQ(c.Evaluate(0.1, 0.0), 0.0);
  EXPECT_LT(c.ValueAt(2.0), 1.0);

  // Between data points: the second segment of 0, 1, 1 (slopes 0.5 and 0) rises to 1 + 2/27.
  const SlipCurve &d = Curve("0, 1, 1");
  ASSERT_EQ(d.segmentCount, 3);
  // With t counted from point 1, the segment is 1 + 0.5 x t x (1 - t)^2. It is highest at t = 1/3,
  // where it adds 0.5 x 1/3 x 4/9 = 2/27, hence the position 4/3.
  EXPECT_NEAR(d.peakPosition, 4.0 / 3.0, 1e-9);
  EXPECT_NEAR(d.ValueAt(1.0), 27.0 / 29.0, 1e-12);  // 1 / (1 + 2/27), about 0.931
  EXPECT_NEAR(d.ValueAt(2.0), 27.0 / 29.0, 1e-12);
  EXPECT_NEAR(d.ValueAt(4.0 / 3.0), 1.0, 1e-12);
}

TEST_F(TireTest, AnEqualLaterMaximumKeepsTheFirstPeak) {
  // Rising to the last point: the constant last segment is as high at its end as at its start,
  // and that later equal value must not move the peak past the data.
  const SlipCurve &c = Curve("0 0.5 1");
  ASSERT_EQ(c.segmentCount, 3);
  EXPECT_EQ(c.peakPosition, 2.0);
  EXPECT_EQ(c.Evaluate(0.1, 0.1), 1.0);
}

TEST_F(TireTest, PastThePeakTheDropoffDecidesHowTheCurveStretches) {
  // Dropoff 1: the shape scales with the peak slip.
  const SlipCurve &stretch = Curve("0 0.5 1.0 0.9 0.7 0.6", "Step=0.02\nDropoffFunction=1.0\n");
  ASSERT_EQ(stretch.segmentCount, 6);
  const double g = stretch.peakPosition;
  EXPECT_DOUBLE_EQ(stretch.dropoffSlope, 0.0);
  EXPECT_NEAR(stretch.Evaluate(0.1, 0.15), stretch.ValueAt(1.5 * g), 1e-12);
  EXPECT_NEAR(stretch.Evaluate(0.2, 0.30), stretch.ValueAt(1.5 * g), 1e-12);

  // Dropoff 0: one data point further for every step of slip past the peak.
  const SlipCurve &fixed = Curve("0 0.5 1.0 0.9 0.7 0.6", "Step=0.02\nDropoffFunction=0.0\n");
  const double h = fixed.peakPosition;
  // The slope is per unit of slip and relative to the peak position h. A slip 0.02 past the peak
  // gives 0.02 / (0.02 x h) = 1/h, which is one data point once multiplied by h. The distance is
  // absolute, so a peak slip of 0.1 and one of 0.3 reach the same place.
  EXPECT_NEAR(fixed.dropoffSlope, 1.0 / (0.02 * h), 1e-12);
  EXPECT_NEAR(fixed.Evaluate(0.1, 0.12), fixed.ValueAt(h + 1.0), 1e-12);
  EXPECT_NEAR(fixed.Evaluate(0.3, 0.32), fixed.ValueAt(h + 1.0), 1e-12);

  // Negative slip and slip far past the end: the last, constant segment (the last point, 0.6,
  // normalised as the point 1.0 is).
  const double last = 0.6 * fixed.ValueAt(2.0);
  // The last segment is constant, so its term d is the value it gives everywhere.
  EXPECT_NEAR(fixed.segments[5].d, last, 1e-12);
  EXPECT_DOUBLE_EQ(fixed.Evaluate(0.1, -0.05), last);
  EXPECT_DOUBLE_EQ(fixed.Evaluate(0.1, 5.0), last);
}

TEST_F(TireTest, UnparsableDataPointsAreSkippedEvenWhileRunning) {
  for (int phase : {PHASE_SETUP, PHASE_RUN}) {
    game.phase = phase;
    const SlipCurve &c = Curve("0, 0.1, abc, 0.2");
    EXPECT_EQ(c.segmentCount, 3) << "0, 0.1 and 0.2 kept";
    // The skipped entry leaves no gap: 0.2 moves up to position 2 and is the peak there. The
    // message shows the bad entry in capitals although the file has it in small letters.
    EXPECT_NEAR(c.ValueAt(2.0), 1.0, 1e-12);
    EXPECT_TRUE(Traced("Skipping unexpected data point \"ABC\" in tire slip curve \"C\"")) << phase;
    RestartTrace();
  }
}

// Each case breaks one condition of the fit: a positive step, three points, a first point of zero
// and some point above zero. The curve still exists and can be found by name, but has no segments,
// and Evaluate must cope with that on both sides of the peak slip.
TEST_F(TireTest, CurvesThatCannotBeFittedKeepTheirNameAndGiveZero) {
  struct Case {
    const char *keys, *data, *message;
  } cases[] = {
      {"Step=0.0\n", "0 0.5 1", "Tire slip curve step must be positive for curve \"C\""},
      {"", "0 1", "Need at least 3 data points found for tire slip curve \"C\""},
      {"", "0.1 0.5 1", "First data point must be zero in tire slip curve \"C\""},
      {"", "0 0 0 0", "Tire slip curve \"C\" has no positive data point"},
      {"", "0 -0.5 -1", "Tire slip curve \"C\" has no positive data point"},
  };
  for (const Case &t : cases) {
    // The last two cases expect the same message, so without an empty log the second could pass on
    // the first one's line.
    RestartTrace();
    const SlipCurve &c = Curve(t.data, t.keys);
    EXPECT_EQ(c.segmentCount, 0) << t.data;
    EXPECT_EQ(c.segments, nullptr);
    EXPECT_STREQ(c.name.Get(), "C");
    EXPECT_EQ(c.Evaluate(0.1, 0.05), 0.0);
    EXPECT_EQ(c.Evaluate(0.1, 0.5), 0.0);
    EXPECT_EQ(brand.FindCurve("c"), &c) << "looking it up succeeds";
    EXPECT_TRUE(Traced(t.message)) << t.message;
  }
  // These are written only outside the run phase.
  RestartTrace();
  game.phase = PHASE_RUN;
  Curve("0 1");
  EXPECT_EQ(TraceText().find("Need at least"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Compounds

TEST_F(TireTest, SelectorsDecideWhichWheelsTakeTheKeys) {
  const TireCompound &c = Compound(
      "Radius=0.5\n"  // before any selector: no wheel's
      "FRONT:\n"
      "Radius=0.31 Width=0.30\n"
      "REARLEFT: Radius=0.33\n"
      "Damper=600\n");
  EXPECT_DOUBLE_EQ(c.tires[TIRE_FRONTLEFT].radius, 0.31);
  EXPECT_DOUBLE_EQ(c.tires[TIRE_FRONTRIGHT].radius, 0.31);
  EXPECT_DOUBLE_EQ(c.tires[TIRE_FRONTRIGHT].width, 0.30);
  // The damper line belongs to the rear left selector above it, so the front tires keep the
  // default of 500.
  EXPECT_DOUBLE_EQ(c.tires[TIRE_FRONTRIGHT].damper, 500.0);
  EXPECT_DOUBLE_EQ(c.tires[TIRE_REARLEFT].radius, 0.33) << "keys on the selector's line are its own";
  EXPECT_DOUBLE_EQ(c.tires[TIRE_REARLEFT].width, 0.365) << "a new selector starts from the defaults";
  EXPECT_DOUBLE_EQ(c.tires[TIRE_REARLEFT].damper, 600.0);
  EXPECT_DOUBLE_EQ(c.tires[TIRE_REARRIGHT].radius, 0.325);
  EXPECT_DOUBLE_EQ(c.tires[TIRE_REARRIGHT].damper, 500.0);

  struct Case {
    const char *selector;
    bool fl, fr, rl, rr;
  } cases[] = {
      {"FRONTLEFT:", true, false, false, false}, {"FRONTRIGHT:", false, true, false, false},
      {"REARRIGHT:", false, false, false, true}, {"REAR:", false, false, true, true},
      {"LEFT:", true, false, true, false},       {"RIGHT:", false, true, false, true},
      {"ALL:", true, true, true, true},          {"NONE:", false, false, false, false},
  };
  for (const Case &t : cases) {
    // 0.4 differs from the default radius of 0.325, so a wheel has this radius only if the
    // selector chose it.
    const TireCompound &k = Compound(std::string(t.selector) + " Radius=0.4\n");
    const bool got[4] = {k.tires[0].radius == 0.4, k.tires[1].radius == 0.4, k.tires[2].radius == 0.4,
                         k.tires[3].radius == 0.4};
    EXPECT_EQ(got[0], t.fl) << t.selector;
    EXPECT_EQ(got[1], t.fr) << t.selector;
    EXPECT_EQ(got[2], t.rl) << t.selector;
    EXPECT_EQ(got[3], t.rr) << t.selector;
  }
}

TEST_F(TireTest, SoftnessClassAndMeanGrips) {
  struct Case {
    const char *softness;
    // The rows fit a line from 15 at softness 0.5 down to 7 at 1.0, rounded to the nearest whole
    // number and held at its ends: 0.6 gives 13.4 and so 13, 0.9 gives 8.6 and so 9.
    int cls;
  } cases[] = {{"0.2", 15}, {"0.9", 9}, {"0.5", 15}, {"1.0", 7}, {"2.0", 7}, {"0.6", 13}};
  for (const Case &t : cases) {
    const TireCompound &c = Compound(std::string("ALL: Softness=") + t.softness + "\n");
    EXPECT_EQ(c.softnessClass, t.cls) << t.softness;
  }
  const TireCompound &c = Compound("WetWeather=1\nFRONT: DryLatLong=(1.5,1.7) WetLatLong=(0.9,0.7)\n");
  EXPECT_EQ(c.wetWeather, 1);
  // The mean runs over eight values, two for each tire. The two front tires bring 2 x 3.2 = 6.4
  // and the rear ones four defaults of 1.3, which makes 11.6 / 8 = 1.45. The wet mean is (3.2 +
  // 4.0) / 8 = 0.9.
  EXPECT_FLOAT_EQ(c.meanDryGrip, (2 * (1.5f + 1.7f) + 4 * 1.3f) / 8);
  EXPECT_FLOAT_EQ(c.meanWetGrip, (2 * (0.9f + 0.7f) + 4 * 1.0f) / 8);
  EXPECT_STREQ(c.name.Get(), "K");
}

TEST_F(TireTest, TireKeysAreStoredInTheirUnits) {
  const TireCompound &c = Compound(
      "ALL:\n"
      "RadiusRPM=1e-6\n"
      "CamberLatLong=(2.5,0.2,0.3)\n"
      "HeatBasePeak=(0.25,0.5)\n"
      "HeatDistrib=(10.0,40.0)\n"
      "OptimumTemp=80.0\n"
      "Temperatures=(95.0,25.0)\n"
      "OptimumPressure=(150.0,0.5) OptimumPressureMult=0.7\n"
      "TempAndPressGrip=(0.8,0.5)\n"
      "LoadSens=(-0.0001,0.2,50000.0) LatPeak=(0.08,0.15,25000.0)\n"
      "LatCurve=\"A curve name of more than thirty-one characters\"\n"
      "BrakingCurve=Brake\n");
  const TireModel &t = c.tires[TIRE_REARRIGHT];
  // The file gives the growth per revolution a minute and the model keeps it per radian a second,
  // a factor of 60 / (2 pi) = 9.5493. The first camber value goes from 2.5 degrees to radians,
  // while the other two are stored as they are.
  EXPECT_EQ(t.radiusGrowth, 9.549296585513721e-6);
  EXPECT_EQ(t.camber[0], 0.04363323129985824);
  EXPECT_EQ(t.camber[1], 0.2);
  EXPECT_EQ(t.camber[2], 0.3);
  EXPECT_EQ(t.heatPeak[0], 0.5) << "the file gives the two values the other way round";
  EXPECT_EQ(t.heatPeak[1], 0.25);
  EXPECT_DOUBLE_EQ(t.heatDistribution[0], 10.0 * M_PI / 180.0);
  EXPECT_EQ(t.heatDistribution[1], 40.0);
  EXPECT_EQ(t.optimumTemp, 95.0) << "the later key wins";
  EXPECT_EQ(t.coldTemp, 25.0);
  EXPECT_EQ(t.optimumPressureBase, 150.0);
  EXPECT_EQ(t.optimumPressureMult, 0.7);
  // The first of the two values in TempAndPressGrip fills two factors and the second fills the
  // third.
  EXPECT_EQ(t.gripFactors[0], 0.8);
  EXPECT_EQ(t.gripFactors[1], 0.8);
  EXPECT_EQ(t.gripFactors[2], 0.5);
  EXPECT_EQ(t.loadSensitivity[2], 50000.0);
  EXPECT_EQ(t.lateralPeak[1], 0.15);
  // Curve names are cut to 31 characters. A quoted name keeps its case, while an unquoted one is
  // stored in capitals, as BRAKE is.
  EXPECT_STREQ(t.latCurve, "A curve name of more than thirt");
  EXPECT_STREQ(t.brakingCurve, "BRAKE");
  EXPECT_STREQ(t.tractiveCurve, "");

  // The defaults where the file says nothing.
  const TireModel &d = Compound("ALL: Radius=0.3\n").tires[TIRE_FRONTLEFT];
  EXPECT_EQ(d.radiusGrowth, 4e-6);
  EXPECT_EQ(d.camber[0], 0.04363323129985824);
  // This default and the one for aiWear are 0.15 and 1e-8 rounded to float and then widened to
  // double. An exact comparison with the double 0.15 would fail.
  EXPECT_EQ(d.heatPeak[1], 0.15000000596046448);
  EXPECT_EQ(d.aiWear, 9.99999993922529e-09);
  EXPECT_EQ(d.optimumTemp, 90.0);
  EXPECT_EQ(d.coldTemp, 20.0);
}

// ---------------------------------------------------------------------------------------------
// Brand files

TEST_F(TireTest, HeadersOnOneLineAreBothHonouredCurveFirst) {
  // The blank line after the data ends the curve section, and the compound announced on the same
  // header line is read from there on. The header in small letters counts as well. Quoted "Soft"
  // keeps its case, while the unquoted names become LAT and HARD.
  const TireBrand &b = Load(
      "// two sections start here\n"
      "[SLIPCURVE] [COMPOUND]\n"
      "Name=Lat\nData:\n0 1 0.8\n\n"
      "Name=\"Soft\"\nALL: Radius=0.3\n\n"
      "[compound]\nName=Hard\n");
  ASSERT_EQ(b.curveCount, 1);
  ASSERT_EQ(b.compoundCount, 2);
  EXPECT_STREQ(b.curves[0].name.Get(), "LAT");
  EXPECT_EQ(b.curves[0].segmentCount, 3);
  EXPECT_STREQ(b.compounds[0].name.Get(), "Soft");
  EXPECT_EQ(b.compounds[0].tires[TIRE_REARLEFT].radius, 0.3);
  EXPECT_STREQ(b.compounds[1].name.Get(), "HARD");
  EXPECT_EQ(TraceText().find("miscount"), std::string::npos);
  EXPECT_STREQ(b.name.Get(), "TEST");
  uint32_t sum;
  ASSERT_TRUE(FileChecksum("Test.tyr", TIRE_CHECKSUM_MODULUS_SEED, TIRE_CHECKSUM_WEIGHT_SEED, &sum));
  EXPECT_EQ(b.checksum, (int32_t)sum);
}

TEST_F(TireTest, AHeaderSwallowedByASectionIsAMiscount) {
  // No blank line parts the data from the next header, so the curve section reads on through it.
  // The first pass has already counted that compound, which therefore exists but stays empty.
  const TireBrand &b = Load("[SLIPCURVE]\nName=A\nData:\n0 1 0.5\n[COMPOUND]\nName=B\n");
  EXPECT_EQ(b.compoundCount, 1) << "counted on the first pass";
  EXPECT_STREQ(b.compounds[0].name.Get(), "") << "never read";
  EXPECT_TRUE(Traced("Bad syntax in file Test.tyr caused miscount"));

  RestartTrace();
  game.phase = PHASE_RUN;  // these are written in every phase
  Load("[SLIPCURVE]\nName=A\nData:\n0 1 0.5\n\n", "Curves.tyr");
  EXPECT_TRUE(Traced("No compounds found in Curves.tyr"));
}

TEST_F(TireTest, UnreadableFilesAndFailedLookups) {
  // The name loses its folder and only the last extension, so the inner dot stays. The path is
  // kept as it was given even though the file cannot be read.
  EXPECT_EQ(brand.Load("Folder/Brand.Name.tyr"), -1);
  EXPECT_STREQ(brand.name.Get(), "BRAND.NAME");
  EXPECT_EQ(brand.curveCount, 0);
  EXPECT_EQ(brand.compoundCount, 0);
  EXPECT_EQ(brand.checksum, -1);
  EXPECT_STREQ(brand.path.Get(), "Folder/Brand.Name.tyr");

  // Long names are cut to 63 characters before the extension goes.
  brand.Load(("x\\" + std::string(70, 'n') + ".tyr").c_str());
  EXPECT_EQ(brand.name.Length(), 63);

  // A lookup that fails returns null and writes a line to the log; an index below zero is refused
  // like one past the end.
  Load("[COMPOUND]\nName=Only\n");
  EXPECT_NE(brand.GetCompound(0), nullptr);
  EXPECT_EQ(brand.GetCompound(1), nullptr);
  EXPECT_EQ(brand.GetCompound(-1), nullptr);
  EXPECT_TRUE(Traced("Tire brand doesn't have compound index 1"));
  EXPECT_EQ(brand.FindCurve("Lat"), nullptr);
  EXPECT_TRUE(Traced("Tire brand doesn't have curve name Lat"));

  // A vehicles folder without brand files.
  WriteFile("GameData/Teams/readme.txt", "no brands\n");
  EXPECT_EQ(tireManager.LoadBrands(), 0);
  EXPECT_EQ(tireManager.brandCount, 0);
  EXPECT_TRUE(Traced("No tire brands (*.tyr) in GameData\\Teams\\ or memory allocation error"));
  EXPECT_EQ(tireManager.FindBrand("X"), nullptr);
  EXPECT_TRUE(Traced("Non-existent tire brand \"X\""));
  EXPECT_EQ(tireManager.GetBrand(0), nullptr);
  EXPECT_TRUE(Traced("Non-existent tire brand index 0"));
}

// A negative grip factor would turn a tire's friction into a push: the brand is refused with
// one line naming the value, and keeps only its name, as an unreadable file does.
TEST_F(TireTest, ABrandWithANegativeGripFactorIsRefused) {
  // The message names the first tire that has the bad value: rear left for REAR, front left for
  // ALL, front right for RIGHT. It also picks the offending number out of its group, such as the
  // second of a pair.
  struct Case {
    const char *keys;
    const char *message;
  } cases[] = {
      {"REAR: DryLatLong=(1.5,-1.4)", "compound \"K\" has DryLatLong -1.4 on the rear left tire"},
      {"ALL: WetLatLong=(-0.2,1.0)", "compound \"K\" has WetLatLong -0.2 on the front left tire"},
      {"RIGHT: GripTempPress=(0.9,0.9,-0.6)", "compound \"K\" has GripTempPress -0.6 on the front right tire"},
      {"REARRIGHT: AIGripMult=-1.0", "compound \"K\" has AIGripMult -1 on the rear right tire"},
  };
  for (const Case &c : cases) {
    RestartTrace();
    WriteFile("Grip.tyr", "[SLIPCURVE]\nName=\"C\"\nData:\n0 0.5 1.0 0.9\n\n[COMPOUND]\nName=\"K\"\n" + std::string(c.keys) + "\n");
    // A refused brand returns -2, apart from the -1 of a file that cannot be read. The curve in
    // this text is valid, yet it is dropped along with the compound.
    EXPECT_EQ(brand.Load("Grip.tyr"), -2) << c.keys;
    EXPECT_TRUE(Traced(std::string("Tire brand Grip.tyr refused: ") + c.message)) << c.keys << "\n" << TraceText();
    EXPECT_STREQ(brand.name.Get(), "GRIP");
    EXPECT_EQ(brand.compoundCount, 0);
    EXPECT_EQ(brand.curveCount, 0);
    EXPECT_EQ(brand.GetCompound(0), nullptr);
  }
  // Zero grip is no advantage: such a brand loads.
  Load("[COMPOUND]\nName=\"K\"\nALL: DryLatLong=(0.0,0.0) WetLatLong=(0.0,0.0)\n");
  EXPECT_EQ(brand.compoundCount, 1);
}

TEST_F(TireTest, BrandsOfTheVehiclesFolderAreFoundByNameInAnyCase) {
  WriteFile("GameData/Teams/Slick.tyr", "[SLIPCURVE]\nName=Lat\nData:\n0 1 0.9\n\n[COMPOUND]\nName=Soft\n");
  WriteFile("GameData/Teams/Rain/Wet.tyr", "[COMPOUND]\nName=Wet\nWetWeather=1\n\n[COMPOUND]\nName=Inter\n");
  // The precision is set to a known value before the load. SwapFpuPrecision returns the one in
  // force until then, so the check below reads it and leaves it at 64 bits.
  SetFpuPrecision(FPU_PRECISION_64);
  EXPECT_EQ(tireManager.LoadBrands(), 0);
  EXPECT_EQ(SwapFpuPrecision(FPU_PRECISION_64), FPU_PRECISION_64) << "the precision is put back";
  ASSERT_EQ(tireManager.brandCount, 2);
  EXPECT_STREQ(tireManager.GetBrand(0)->name.Get(), "WET") << "subfolders first";
  EXPECT_STREQ(tireManager.GetBrand(0)->path.Get(), "GameData\\Teams\\Rain/Wet.tyr");
  EXPECT_STREQ(tireManager.GetBrand(1)->name.Get(), "SLICK");
  const TireBrand *slick = tireManager.FindBrand("slick");
  ASSERT_EQ(slick, tireManager.GetBrand(1));
  EXPECT_NE(slick->FindCurve("lat"), nullptr);
  EXPECT_EQ(tireManager.FindBrand("wEt")->compoundCount, 2);
  EXPECT_EQ(tireManager.FindBrand("wet")->GetCompound(0)->wetWeather, 1);
  uint32_t sum;
  // The checksum depends on the file's contents and the two seeds, so the path may be spelled with
  // other separators than the brand's own.
  ASSERT_TRUE(FileChecksum("GameData/Teams/Slick.tyr", TIRE_CHECKSUM_MODULUS_SEED, TIRE_CHECKSUM_WEIGHT_SEED, &sum));
  EXPECT_EQ(slick->checksum, (int32_t)sum);

  tireManager.Free();
  EXPECT_EQ(tireManager.brandCount, 0);
  EXPECT_EQ(tireManager.FindBrand("SLICK"), nullptr);

  // A link to "/" and one back up the tree under the vehicles folder: the start-up scan takes
  // the same two brands and goes nowhere else; a FIFO named as a brand is not waited for: it
  // cannot be opened, as any unreadable brand file.
  ASSERT_EQ(symlink("/", "GameData/Teams/root"), 0);
  // The target is relative to the link's own folder, so it leads back to Teams; a scan that
  // followed it would meet Slick.tyr again and could go round without end.
  ASSERT_EQ(symlink("..", "GameData/Teams/Rain/up"), 0);
  // Opening a FIFO for reading normally blocks until something writes to it, which would hang the
  // load. The entry still takes a place among the brands, with no compounds, so the count is 3.
  ASSERT_EQ(mkfifo("GameData/Teams/Pipe.tyr", 0600), 0);
  EXPECT_EQ(tireManager.LoadBrands(), 0);
  ASSERT_EQ(tireManager.brandCount, 3);
  EXPECT_STREQ(tireManager.GetBrand(0)->name.Get(), "WET");
  EXPECT_EQ(tireManager.GetBrand(1)->compoundCount, 0);
  EXPECT_TRUE(Traced("Could not open tire brand file GameData\\Teams\\Pipe.tyr")) << TraceText();
  EXPECT_STREQ(tireManager.GetBrand(2)->name.Get(), "SLICK");
}

// ---------------------------------------------------------------------------------------------
// Derived values

TEST_F(TireTest, SpringRateFollowsThePressureWarmedToTheOptimum) {
  // A new model has an optimum of 90 degrees and a cold temperature of 20, which with 273.16 added
  // give the 363.16 and 293.16 below. With both temperatures equal the ratio is 1, leaving 50000 +
  // 150000.
  TireModel t;
  EXPECT_NEAR(t.SpringRateAtPressure(150.0), 235816.6, 0.1);  // 50000 + 1000 x 150 x 363.16 / 293.16
  t.optimumTemp = t.coldTemp;
  EXPECT_DOUBLE_EQ(t.SpringRateAtPressure(150.0), 200000.0);
}

TEST_F(TireTest, LoadSensitivityFitMeetsItsFourConditions) {
  const TireModel t;
  double f[5];
  // Four conditions settle the four coefficients of a cubic: value 1 and the given slope at no
  // load, the target value and a level slope at the full load. The fifth entry keeps that load.
  TireModel::FitLoadSensitivity(t.loadSensitivity[0], t.loadSensitivity[1], t.loadSensitivity[2], f);
  auto g = [&](double x) { return ((f[0] * x + f[1]) * x + f[2]) * x + f[3]; };
  auto slope = [&](double x) { return (3.0 * f[0] * x + 2.0 * f[1]) * x + f[2]; };
  EXPECT_NEAR(g(0.0), 1.0, 1e-12);
  EXPECT_NEAR(slope(0.0), -0.00002, 1e-15);
  EXPECT_NEAR(g(45000.0), 0.1, 1e-9);
  EXPECT_NEAR(slope(45000.0), 0.0, 1e-15);
  EXPECT_EQ(f[4], 45000.0);

  // The slope is given as positive here and must come out negative.
  TireModel::FitLoadSensitivity(0.0001, 1.5, 20000.0, f);  // the target is clamped to 1
  EXPECT_NEAR(g(20000.0), 1.0, 1e-9);
  EXPECT_NEAR(slope(0.0), -0.0001, 1e-15) << "the slope at no load is always falling";

  // With no range both ends of the fit fall on the same load. The result is then the constant 1,
  // so load does not change the grip.
  TireModel::FitLoadSensitivity(-0.00002, 0.1, 0.0, f);  // no load range: a singular fit
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(f[1], 0.0);
  EXPECT_EQ(f[2], 0.0);
  EXPECT_EQ(f[3], 1.0);
}

TEST_F(TireTest, PeakTermsAndFalloff) {
  double p[4];
  TireModel::SetPeak(0.1, 0.2, 30000.0, p);
  // The first two terms are the mean and half the difference of the two peaks: 0.15 - 0.05 gives
  // back 0.1 and 0.15 + 0.05 gives back 0.2. The last is the reciprocal of the load, stored as 0
  // for a load of 0 to avoid a division by zero.
  EXPECT_DOUBLE_EQ(p[0], 0.15);
  EXPECT_DOUBLE_EQ(p[1], -0.05);
  EXPECT_EQ(p[2], 30000.0);
  EXPECT_DOUBLE_EQ(p[3], 1.0 / 30000.0);
  EXPECT_FALSE(Traced("Tire load factor should be positive"));
  TireModel::SetPeak(0.1, 0.2, 0.0, p);
  EXPECT_EQ(p[3], 0.0);
  TireModel::SetPeak(0.1, 0.2, -2.0, p);
  EXPECT_EQ(p[2], -2.0) << "stored anyway";
  EXPECT_EQ(p[3], -0.5);
  EXPECT_TRUE(Traced("Tire load factor should be positive"));

  TireFalloff f;
  // The slope is (first value - 1) / range, so 0.6 over 2 gives -0.4 / 2 = -0.2. A range of 0 is
  // replaced by the largest float, which leaves practically no falloff instead of dividing by
  // zero.
  f.Set(0.5f, 0.0f);
  EXPECT_EQ(f.range, 3.4028235e38f);
  EXPECT_EQ(f.slope, -0.5f / 3.4028235e38f);
  f.Set(0.6f, 2.0f);
  EXPECT_EQ(f.range, 2.0f);
  EXPECT_FLOAT_EQ(f.slope, -0.2f);
}
