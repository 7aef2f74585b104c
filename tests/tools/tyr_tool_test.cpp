// Runs "zektool tyr" on small brand files and folders.
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/filehelp.h"
#include "shell/game.h"
#include "tests/tools/tool_run.h"

namespace {

// Adds to Run what the brand tests need: files in subfolders, the checksum a brand line must show,
// and a search for one whole line in the output of the last Tool call.
class TyrTool : public ToolRunTest {
protected:
  void WriteIn(const std::string &name, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(P(name)).parent_path());
    Write(name, text);
  }
  // The expected sum is worked out from the file itself with the engine's seeds, so a brand text
  // can change without a new number here. It is written as signed 32 bits, as the tool's brand
  // line shows it.
  std::string Checksum(const std::string &name) {
    uint32_t sum = 0;
    EXPECT_TRUE(FileChecksum(P(name).c_str(), ktrn::TIRE_CHECKSUM_MODULUS_SEED, ktrn::TIRE_CHECKSUM_WEIGHT_SEED, &sum));
    return std::to_string((int32_t)sum);
  }
  // Line breaks around both texts make this match a whole line, the first one included. "SOFT RR
  // LatCurve" is thus found only when no curve name follows it.
  bool HasLine(const std::string &line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
};

// The text ends inside the SOFT compound with a line break, so a test can append another selector
// line to that compound.
const char kBrand[] =
    "[SLIPCURVE]\n"
    "Name=Peak\n"
    "Step=0.02 DropoffFunction=0.5\n"
    "Data:\n"
    "0, 1, 1\n"
    "\n"
    "[SLIPCURVE]\n"
    "Name=Bad\n"
    "Data:\n"
    "0 0 0\n"
    "\n"
    "[COMPOUND]\n"
    "Name=Soft\n"
    "ALL: Softness=0.9 RadiusRPM=1e-6\n"
    "REARLEFT: LatCurve=Peak CamberLatLong=(2.5,0.2,0.1)\n";

}  // namespace

TEST_F(TyrTool, PrintsCurvesCompoundsAndMessages) {
  Write("Slicks.tyr", kBrand);
  ASSERT_EQ(Tool("tyr Slicks.tyr"), 0) << err;
  EXPECT_EQ(out.substr(0, out.find('\n')), "brand SLICKS checksum " + Checksum("Slicks.tyr") + " curves 2 compounds 1");
  // 0, 1, 1 peaks at x = 4/3 with 1 + 2/27, so the points 1 and 2 are 27/29 of it; the drop-off
  // slope is (1 - 0.5) / (0.02 x 4/3). Softness 0.9, 0.9, 0.5 (rear left), 0.9 gives class 10.
  EXPECT_TRUE(HasLine("curve PEAK step 0.02 dropoff 0.5 segments 3 peak 1.3333333333333333 slope 18.75"))
      << out;
  EXPECT_TRUE(HasLine("point 0 0"));
  EXPECT_TRUE(HasLine("point 1 0.93103448275862122")) << out;
  EXPECT_TRUE(HasLine("point 2 0.93103448275862122"));
  EXPECT_TRUE(HasLine("curve BAD step 0.01 dropoff 1 segments 0 peak 0 slope 0"));
  EXPECT_TRUE(HasLine("compound SOFT class 10 dry 1.2999999523162842 wet 1 wetweather 0")) << out;
  // The file's 1e-6 comes out multiplied by 60 / (2 pi), the step from rpm to radians per second:
  // 9.5493e-6.
  EXPECT_TRUE(HasLine("SOFT FL RadiusRPM 9.5492965855137212e-06"));
  EXPECT_TRUE(HasLine("SOFT RL RadiusRPM 3.9999999999999998e-06")) << "a new selector starts from the defaults";
  // The first value goes from degrees to radians, 2.5 x pi / 180 = 0.0436332; the other two stay
  // as written.
  EXPECT_TRUE(HasLine("SOFT RL CamberLatLong 0.043633231299858237 0.20000000000000001 0.10000000000000001"));
  EXPECT_TRUE(HasLine("SOFT RL LatCurve PEAK"));
  EXPECT_TRUE(HasLine("SOFT RR LatCurve"));
  EXPECT_TRUE(HasLine("SOFT RR HeatBasePeak 0 0.15000000596046448"));
  EXPECT_TRUE(HasLine("SOFT RR OptimumTemp 90 20"));
  EXPECT_TRUE(HasLine("SOFT RR GripTempPress 0.90000000000000002 0.90000000000000002 0.59999999999999998"));
  EXPECT_TRUE(HasLine("SOFT RR TractiveCurve"));
  // The line break in the search text keeps the "compound SOFT" line out of the count, which must
  // come to 4 x 32 = 128.
  size_t rows = 0;
  for (size_t at = out.find("\nSOFT "); at != std::string::npos; at = out.find("\nSOFT ", at + 1)) ++rows;
  EXPECT_EQ(rows, 4u * 32u) << "every row of the table for each wheel";
  EXPECT_EQ(out.substr(out.rfind("message")), "message Tire slip curve \"BAD\" has no positive data point\n");
}

TEST_F(TyrTool, FolderListsBrandsInLoadOrder) {
  WriteIn("cars/B.tyr", "[COMPOUND]\nName=One\n\n[COMPOUND]\nName=Two\n");
  WriteIn("cars/sub/A.tyr", "[COMPOUND]\nName=Wet\n");
  WriteIn("cars/notes.txt", "[COMPOUND]\n");
  ASSERT_EQ(Tool("tyr --dir cars"), 0) << err;
  // Comparing the whole output also shows that notes.txt is passed over, though it holds a
  // compound section.
  EXPECT_EQ(out, "brand A checksum " + Checksum("cars/sub/A.tyr") + " curves 0 compounds 1\nbrand B checksum " +
                     Checksum("cars/B.tyr") + " curves 0 compounds 2\n");

  WriteIn("empty/readme.txt", "");
  ASSERT_EQ(Tool("tyr --dir empty/"), 0) << err;
  EXPECT_EQ(out, "message No tire brands (*.tyr) in empty/ or memory allocation error\n");
}

TEST_F(TyrTool, ABrandWithANegativeGripIsRefusedNamingTheValue) {
  // The added line falls into the SOFT compound. One bad value refuses the whole brand, so its
  // good curve PEAK is not counted either.
  Write("Neg.tyr", std::string(kBrand) + "FRONT: DryLatLong=(1.3,-1.0)\n");
  EXPECT_EQ(Tool("tyr Neg.tyr"), 1);
  EXPECT_TRUE(HasLine("brand NEG checksum " + Checksum("Neg.tyr") + " curves 0 compounds 0")) << out;
  EXPECT_TRUE(HasLine("message Tire brand Neg.tyr refused: compound \"SOFT\" has DryLatLong -1 on the front left tire"))
      << out;
  EXPECT_EQ(err, "zektool: the brand Neg.tyr was refused\n");
}

TEST_F(TyrTool, UnreadableFilesAndBadUsage) {
  EXPECT_EQ(Tool("tyr Missing.tyr"), 1);
  EXPECT_EQ(out, "brand MISSING checksum -1 curves 0 compounds 0\nmessage Could not open tire brand file Missing.tyr\n");
  EXPECT_EQ(err, "zektool: cannot open Missing.tyr\n");
  EXPECT_NE(Tool("tyr"), 0);
  EXPECT_NE(Tool("tyr --dir"), 0);
  EXPECT_NE(Tool("tyr a.tyr b.tyr"), 0);
}
