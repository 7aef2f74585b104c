// Runs zektool's sky and grd verbs: the lighting of an hour, and a cinematic script played
// frame by frame.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

using SkyTool = ToolRunTest;

TEST_F(SkyTool, LightingOfAnEveningAndARainyNoon) {
  // Times are seconds since midnight: 64800 is 18 x 3600, six in the evening, and the 43200 below
  // is noon.
  ASSERT_EQ(Tool("sky light --lat 50 --north 245 --date \"July 1\" --time 64800"), 0) << err;
  // The whole output is compared, so a changed digit or line order fails. The sunset and day
  // weights add up to 1, and the shadow direction is the sun's with the sign of its middle
  // component turned.
  EXPECT_EQ(out,
            "fraction 0.497604\n"
            "sun -0.159591 0.301131 0.940133\n"
            "weights sunset 0.559742 day 0.440258\n"
            "ambient 181 180 209\n"
            "directional 175 160 143\n"
            "fog 91 97 110 start 151.572 end 2888.052 density 0.000000\n"
            "shadow -0.159591 -0.301131 0.940133\n"
            "daylight 1.000 skybox FFFFFF\n");
  // At noon the day weight is the full 1. The match starts at the weights and stops at the fog's
  // end distance, so the sun's direction and the fog density are not pinned here.
  ASSERT_EQ(Tool("sky light --lat 50 --north 245 --date \"July 1\" --time 43200 --rain 1 --draw-distance 0"), 0) << err;
  EXPECT_NE(out.find("weights day 1.000000\nambient 105 105 105\ndirectional 45 45 45\n"
                     "fog 100 104 103 start 0.000 end 2150.000"),
            std::string::npos)
      << out;
  // Blend angles out of order keep the defaults, with the message.
  Write("race.gdb", "Dusk\n{\n  SkyBlendSunAngles = (10, 5, 20, 30)\n  Latitude = 50\n  RaceDate = July 1\n}\n");
  // The second angle, 5, is below the first, 10. The run must still exit with 0, because the
  // message is a warning and not a refusal.
  ASSERT_EQ(Tool("sky light --gdb " + P("race.gdb") + " --race Dusk --north 245 --time 18000"), 0) << err;
  EXPECT_NE(err.find("Could not read all four SkyBlendRange parameters in GDB or values were out of order"),
            std::string::npos)
      << err;
  // Half daylight gives a half-bright sky box: 0.5 x 255 is 127.5, shown as hex 80, which is 128.
  EXPECT_NE(out.find("daylight 0.500 skybox 808080"), std::string::npos) << out;
  // 90000 seconds is 25 hours, past the 86400 of a day.
  EXPECT_EQ(Tool("sky light --time 90000"), 1);
}

// The closing brace follows the given text directly, so that text must end with its own newline.
std::string Event(const char *lines) { return std::string("  CinematicEvent\n  {\n") + lines + "  }\n"; }

TEST_F(SkyTool, ScriptPlaysFrameByFrame) {
  std::string waits;
  for (int k = 0; k < 5; ++k) waits += Event("    Type = WAIT\n");
  Write("s.grd", "Five\n{\n" + waits + "}\nWalk\n{\n" + Event("    Type = CAMERA_ACQUIRE_CONTROL\n") +
                     Event("    Type = GRIDWALK\n") + Event("    Type = CAMERA_RELEASE_CONTROL\n") +
                     Event("    Type = SCRIPT_END\n") + "}\n");
  ASSERT_EQ(Tool("grd run " + P("s.grd") + " --script Five --frames 5"), 0) << err;
  // Three of the five waits finish in frame 1 and the other two in frame 2. State -1 marks the
  // end, and no line follows it although five frames were allowed.
  EXPECT_EQ(out,
            "frame 1 event 0 WAIT done\nframe 1 event 1 WAIT done\nframe 1 event 2 WAIT done\n"
            "frame 1 state 4 current 3 phase 3\n"
            "frame 2 event 3 WAIT done\nframe 2 event 4 WAIT done\nframe 2 state -1 current 4 phase 4\n");
  ASSERT_EQ(Tool("grd run " + P("s.grd") + " --script Walk --cars 2 --frames 100 --dt 0.25"), 0) << err;
  EXPECT_NE(out.find("frame 1 acquire\n"), std::string::npos) << out;
  EXPECT_NE(out.find("gridwalk row 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("gridwalk row 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("gridwalk row 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("event 3 SCRIPT_END done\n"), std::string::npos) << out;
  // The last eight characters are "phase 4" and its newline; the script has four events, numbered
  // 0 to 3.
  EXPECT_EQ(out.substr(out.size() - 8), "phase 4\n");
}

}  // namespace
