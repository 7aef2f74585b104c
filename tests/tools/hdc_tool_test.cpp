// Runs "zektool hdc dump" and "zektool svm write" on the test car, with its tire brand in the
// working folder's vehicles folder.
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/tools/tool_run.h"

namespace {

// Each test starts from a fresh copy of the fixture car, runs the tool through Tool, and checks
// the exit code and the text left in out and err. Later runs replace that text, so anything needed
// for a comparison has to be copied first.
class HdcTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    std::filesystem::create_directories(P("GameData/Teams/Test"));
    // copy_file makes no parent folders and throws if the target exists or the source is a folder,
    // so the fixture folder has to stay flat.
    for (const auto &e : std::filesystem::directory_iterator(std::string(ZEK_FIXTURES) + "/vehicle"))
      std::filesystem::copy_file(e.path(), P("GameData/Teams/Test/" + e.path().filename().string()));
  }
  // Matches a whole line: the newline put in front lets the first line match too, and the one
  // behind keeps "Mass 600" from matching "Mass 6000".
  bool HasLine(const std::string &line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
  // The range lines of the last output.
  std::string Ranges() const {
    std::istringstream in(out);
    std::string line, ranges;
    // rfind from position 0 tests only the start of the line, so "range " further along doesn't
    // count.
    while (std::getline(in, line))
      if (line.rfind("range ", 0) == 0) ranges += line + "\n";
    return ranges;
  }
};

const char kCar[] = "GameData/Teams/Test/TESTCAR.HDC";

}  // namespace

TEST_F(HdcTool, DumpsEveryValueRangeAndMessage) {
  ASSERT_EQ(Tool(std::string("hdc dump ") + kCar), 0) << err;
  // Numbers are compared as text to 17 digits, so even a change in rounding fails.
  // 0.17453292519943295 is 10 degrees in radians, and 314.15926535897933 is 3000 rpm in rad/s.
  const char *lines[] = {
      "Mass 600",
      "Inertia 700 800 150",
      "TireBrand TESTBRAND",
      "FWLiftPeakYaw 0.17453292519943295 0.80000000000000004",
      "FWRot 0.10000000000000001 0.20000000000000001 0.29999999999999999",
      "FRONTLEFT BrakeOptimumTemp 773.16000000000008",
      "FRONTRIGHT BrakeOptimumTemp 773.15999999999997",
      "DAMAGE Engine 2000",
      "DAMAGE Wheel2CollParams 3000 50 0.5",
      "DAMAGE RadiatorCoverInstance RADCOVER",
      "GearFile GameData/Teams/Test/TESTCAR.GRB",
      "Normal GameData/Teams/Test/TESTCAR.ENG",
      "RestrictorPlate ",
      "DamageFile GameData/Teams/Test/TESTCAR.DMG",
      "PhysicalModelFile GameData/Teams/Test/TESTCAR.SP",
      "RPMTorque 314.15926535897933 -30 250",
      "range 0 base 0 step 0 count 3 index 2 value 0 enabled 1 text \"Hard\"",
      "range 5 base 1 step 1 count 100 index 49 value 50 enabled 1 text \"50 L (N/A)\"",
      "range 45 base 0 step 0 count 5 index 0 value 17.142857142857142 enabled 1 text \"10/30 (17.143)\"",
      "range 49 base 0 step 0 count 5 index 0 value 17.142857142857142 enabled 0 text \"N/A\"",
      "range FRONTLEFT 1 base 120 step 1 count 61 index 30 value 150 enabled 1 text \"150 kPa\"",
      "gear 10 30",
      "final 10 45",
      "bevel 28 40",
      "sliders 0.5 0.5 0.5 0.5",
      "message Bad gear pair (0,10) in GameData/Teams/Test/TESTCAR.GRB",
      "message -z force applied when moving in -z direction",
  };
  for (const char *l : lines) EXPECT_TRUE(HasLine(l)) << l << "\n" << out;
  // HasLine can't see order, so the two positions are compared.
  EXPECT_LT(out.find("\ngear 10 30\n"), out.find("\ngear 12 24\n")) << "in table order";
  size_t ranges = 0;
  for (size_t at = out.find("\nrange "); at != std::string::npos; at = out.find("\nrange ", at + 1)) ++ranges;
  // The list above names just five range lines; the total of 105 also catches one dropped or
  // printed twice.
  EXPECT_EQ(ranges, 61u + 44u);

  // With a setup over it.
  Write("fast.svm", "[GENERAL]\nFuelSetting=9\n\n[FRONTLEFT]\nPressureSetting=5\n\n");
  ASSERT_EQ(Tool(std::string("hdc dump ") + kCar + " fast.svm"), 0) << err;
  // The setting is an index: base 1 plus 9 steps of 1 gives 10, where the car's own index 49 gave
  // 50.
  EXPECT_TRUE(HasLine("range 5 base 1 step 1 count 100 index 9 value 10 enabled 1 text \"10 L (N/A)\""));
  EXPECT_TRUE(HasLine("range FRONTLEFT 1 base 120 step 1 count 61 index 5 value 125 enabled 1 text \"125 kPa\""));
}

TEST_F(HdcTool, RefusalsExitWithTheirMessage) {
  EXPECT_EQ(Tool("hdc dump Missing.HDC"), 1);
  EXPECT_EQ(err, "zektool: cannot open Missing.HDC\n");
  EXPECT_EQ(out, "");

  Write("bad.svm", "[GENERAL]\nFuelSetting=5 Mass=1.0\n");
  EXPECT_EQ(Tool(std::string("hdc dump ") + kCar + " bad.svm"), 1);
  EXPECT_EQ(err, "zektool: bad.svm is an illegal .SVM file\n");
  // Nothing of the car may be printed before the setup is refused.
  EXPECT_EQ(out, "");

  Write("GameData/Teams/Test/LIGHT.HDC", "[GENERAL]\nMass=500.0\n");
  EXPECT_EQ(Tool("hdc dump GameData/Teams/Test/LIGHT.HDC"), 1);
  EXPECT_EQ(err, "zektool: GameData/Teams/Test/LIGHT.HDC: Inertia missing or not positive\n");

  // A torque that would push instead of hold back names itself.
  Write("GameData/Teams/Test/BRAKE.HDC", Read(kCar) + "\n\n[FRONTRIGHT]\nBrakeTorque=-50.0\n");
  // The car is the fixture with a second FRONTRIGHT section appended, so the later value is the
  // one that counts.
  EXPECT_EQ(Tool("hdc dump GameData/Teams/Test/BRAKE.HDC"), 1);
  EXPECT_EQ(err, "zektool: GameData/Teams/Test/BRAKE.HDC: [FRONTRIGHT] BrakeTorque -50 is not positive\n");
  EXPECT_EQ(out, "");

  // A setup cut short is refused as the game refuses it, and the tool leaves the working
  // folder as it found it (no configuration made there).
  Write("cut.svm", "[GENERAL]\nFuelSetting=9\n\n[FRONTLEFT]\nPressureSetting=5");
  // The text is that of fast.svm, accepted above, without its closing newlines.
  EXPECT_EQ(Tool(std::string("hdc dump ") + kCar + " cut.svm"), 1);
  EXPECT_EQ(err, "zektool: cut.svm is cut short (its last line has no end); the setup is not taken\n");
  EXPECT_EQ(out, "");
  EXPECT_FALSE(Exists("Config.ini"));

  // Incomplete or unknown commands need only fail; the code and message are left open.
  EXPECT_NE(Tool("hdc"), 0);
  EXPECT_NE(Tool(std::string("hdc show ") + kCar), 0);
  EXPECT_NE(Tool(std::string("svm write ") + kCar), 0);
}

TEST_F(HdcTool, WrittenSetupsReadBackToEveryIndex) {
  Write("mine.svm",
        "[GENERAL]\nNotes=\"tuned\"\nFuelSetting=20\nCGRearSetting=3\n\n[DRIVELINE]\nGear2Setting=3\nGear3Setting=4\n\n"
        "[REARRIGHT]\nRideHeightSetting=40\n\n[BASIC]\nRide=0.7\nCustom=0\n\n");
  ASSERT_EQ(Tool(std::string("hdc dump ") + kCar + " mine.svm"), 0) << err;
  // Kept now because the next run replaces out.
  const std::string before = Ranges();
  ASSERT_EQ(Tool(std::string("svm write ") + kCar + " mine.svm out.svm"), 0) << err;
  EXPECT_EQ(out, "");
  ASSERT_EQ(Read("out.svm").compare(0, 6, "//[[qZ"), 0) << "written as a data file";
  ASSERT_EQ(Tool(std::string("hdc dump ") + kCar + " out.svm"), 0) << err;
  // Equal lines mean equal index, value and text for each range. Notes, sliders and Custom are not
  // range lines, so they're checked separately below.
  EXPECT_EQ(Ranges(), before);
  EXPECT_TRUE(HasLine("Notes \"tuned\""));
  // 0.7 comes back as the nearest single-precision number, printed as a double.
  EXPECT_TRUE(HasLine("sliders 0.5 0.5 0.69999998807907104 0.5"));
  EXPECT_TRUE(HasLine("Custom 0"));

  // Without a setup the car's own steps are written.
  ASSERT_EQ(Tool(std::string("svm write ") + kCar + " plain.svm"), 0) << err;
  // 49 is the index the plain dump shows for range 5, not its value of 50.
  EXPECT_NE(Read("plain.svm").find("\nFuelSetting=49\n"), std::string::npos);
  EXPECT_EQ(Tool(std::string("svm write ") + kCar + " NoFolder/x.svm"), 1);
  EXPECT_EQ(err, "zektool: cannot write NoFolder/x.svm\n");
}
