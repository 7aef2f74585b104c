// Runs "zektool tec dump" on effects files written in a scratch folder.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

class TecTool : public ToolRunTest {};

const char kTec[] =
    "[TRACKVARS]\n"
    "GRIP=1.1\n"
    "SINKING=0.04\n"
    "\n"
    "[FEEDBACK]\n"
    "INCLUDETRACKS=OVAL|SPRINT\n"
    "MATERIALS=\"road,kerb\"\n"
    "DRY=GRIP WET=0.3 LEGAL=TRUE SOUND=RUMBLE\n"
    "REACTION=SKID\n"
    "\n"
    "[FEEDBACK]\n"
    "MATERIALS=\"SAND\"\n"
    "DRY=0.5 SINK=SINKING BUMPAMP=2 BUMPWAVELEN=0.2 SPARKS=1 DAMPER=MISSING\n";

}  // namespace

TEST_F(TecTool, DumpsVariablesSurfacesChecksumAndMessages) {
  Write("specialfx.tec", kTec);
  Write("races.gdb", "SeasonRaces\n{\n  Sprint\n  {\n    GRIP = 1.25\n  }\n}\n");
  ASSERT_EQ(Tool("tec dump specialfx.tec --race Sprint --gdb races.gdb"), 0) << err;
  const std::string expected =
      "trackvar GRIP 1.25\n"
      "trackvar SINKING 0.0399999991\n"
      "surface 0 materials ROAD,KERB dry 1.25 wet 0.949999988 resistance 0 bumpamp 0 wavenumber 62.8318481 spring 0 "
      "damper 0 collfrict 0 sparks 0 scraping 0 wallskids 0 sounds 23 35 41 legal 1 sink 0 reactions 1\n"
      "surface 1 materials SAND dry 0.5 wet 0.5 resistance 0 bumpamp 0.5 wavenumber 15.707963 spring 0 damper 0 "
      "collfrict 0 sparks 1 scraping 0 wallskids 0 sounds -1 -1 -1 legal 0 sink 0.0399999991 reactions 0\n";
  ASSERT_GT(out.size(), expected.size());
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  EXPECT_NE(out.find("\nchecksum "), std::string::npos);
  EXPECT_NE(out.find("\nmessage Could not find track variable \"MISSING\" referenced with keyword \"DAMPER\" in "
                     "terrain.ini\n"),
            std::string::npos);

  // Without the race the first section is left out and the file's value stands.
  ASSERT_EQ(Tool("tec dump specialfx.tec"), 0) << err;
  EXPECT_EQ(out.substr(0, 44), "trackvar GRIP 1.10000002\ntrackvar SINKING 0.");
  EXPECT_NE(out.find("surface 0 materials SAND"), std::string::npos);
  EXPECT_EQ(out.find("surface 1"), std::string::npos);
}

TEST_F(TecTool, Refusals) {
  EXPECT_EQ(Tool("tec dump absent.tec"), 1);
  EXPECT_EQ(err, "zektool: cannot read absent.tec\n");
  Write("specialfx.tec", kTec);
  EXPECT_EQ(Tool("tec dump specialfx.tec --gdb absent.gdb"), 1);
  EXPECT_NE(Tool("tec"), 0);
  EXPECT_NE(Tool("tec show specialfx.tec"), 0);
  EXPECT_NE(Tool("tec dump specialfx.tec --race"), 0);
}
