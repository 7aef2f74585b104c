// The input test page drawn on a private X server through `zektool frontend run --shot`: with
// the throttle key held the throttle bar is filled in its colour inside its black frame, the
// brake bar is empty and the steering bar shows its centre line. The spin boxes draw a value
// above what the machine is rated for in the third font style's colour and a disabled box's
// value in the disabled style's colour.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/image_read.h"
#include "tests/test_files.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

class OptionPageShotOnX : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }
};
Xvfb OptionPageShotOnX::server;

bool Close(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > tolerance) return false;
  return true;
}

TEST_F(OptionPageShotOnX, InputTestBarsWithTheThrottleHeld) {
  if (server.display < 0) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  int x = 0, y = 0;
  ASSERT_EQ(Tool("frontend locate . OPTIONS 'Open OPTIONS_INPUT_TEST'"), 0) << err;
  ASSERT_EQ(sscanf(out.c_str(), "%d %d", &x, &y), 2) << out;
  // Escape drops the forced popup; Options; the input test; A (the throttle) held from 2.0 s;
  // the mouse rests in a corner away from the bars.
  char script[512];
  snprintf(script, sizeof script,
           "0.20 key down 0x01\n0.25 key up 0x01\n"
           "0.40 mouse move 550 430\n0.50 mouse button left down\n0.55 mouse button left up\n"
           "1.00 mouse move %d %d\n1.10 mouse button left down\n1.15 mouse button left up\n"
           "1.50 mouse move 790 10\n2.00 key down 0x1E\n3.50 end\n",
           x, y);
  Write("shot.txt", script);
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  const int code = Run(ZEKTOOL_PATH, "frontend run . --input shot.txt --frames 70 --shot 65 " + P("bars.png"), env);
  if (code == 1 && err.find("no OpenGL device") != std::string::npos) {
    if (RunningInCI()) FAIL() << "no OpenGL on the X server";
    GTEST_SKIP() << "no OpenGL on the X server";
  }
  ASSERT_EQ(code, 0) << err << out;
  ASSERT_NE(out.find("\"OPTIONS_INPUT_TEST\""), std::string::npos) << out;
  int w = 0, h = 0;
  const std::vector<uint32_t> shot = ReadPng(P("bars.png"), &w, &h);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  ASSERT_EQ(shot.size(), (size_t)800 * 600);
  auto at = [&](int px, int py) { return shot[(size_t)py * 800 + (size_t)px]; };
  const uint32_t black = 0x000000, blue = 0x0000FF;
  const struct {
    const char *what;
    int x, y;
    uint32_t colour;
    bool is;
  } points[] = {
      {"throttle frame, top", 400, 150, black, true},
      {"throttle frame, left", 200, 165, black, true},
      {"throttle filled near its left", 210, 165, blue, true},
      {"throttle filled in the middle", 400, 165, blue, true},
      {"throttle filled near its right", 750, 165, blue, true},
      {"steering centre line", 480, 115, blue, true},
      {"steering left of the centre", 380, 115, blue, false},
      {"brake frame, bottom", 400, 230, black, true},
      {"brake empty", 400, 215, 0xFF0000, false},
      {"clutch empty", 400, 265, blue, false},
  };
  for (const auto &p : points)
    EXPECT_EQ(Close(at(p.x, p.y), p.colour, 8), p.is) << p.what << std::hex << " " << at(p.x, p.y);
}

// The value of a box in the colour of the style it is drawn in: the dust detail 3 (above the
// capability level 1) in the third style's, 1 in the normal style's white; the antilock brakes
// box, disabled where the multiplayer rules forbid the aid, in the disabled style's grey.
TEST_F(OptionPageShotOnX, SpinBoxValuesInTheirStylesColour) {
  if (server.display < 0) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  const uint32_t third = 0xFFC828, normal = 0xFFFFFF, disabled = 0x808080;
  const struct {
    const char *name, *opener, *page, *box, *set;
    uint32_t shown, absent;
  } cases[] = {
      {"dust 3", "Open OPTIONS_DISPLAY", "OPTIONS_DISPLAY", "APP_SpinBox_GraphOpt_DustDetail",
       "--set 'Dust Detail=3'", third, normal},
      {"dust 1", "Open OPTIONS_DISPLAY", "OPTIONS_DISPLAY", "APP_SpinBox_GraphOpt_DustDetail",
       "--set 'Dust Detail=1'", normal, third},
      {"pit crew full", "Open OPTIONS_DISPLAY", "OPTIONS_DISPLAY", "APP_SpinBox_GraphOpt_PitCrewAnimDetail",
       "--set 'Pitcrew Detail=2'", third, normal},
      {"antilock brakes", "Open OPTIONS_DIFFICULTY", "OPTIONS_DIFFICULTY", "APP_SpinBox_DrivingAid_AntilockBrakes",
       "--set 'Antilock Brakes=2' --set 'Settings Type=5' --set 'Multi Allowed Aids=-3'", disabled, normal},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Every run starts without profiles (Escape drops the forced popup); the basic display
    // preset would put its own details back every frame.
    ASSERT_EQ(RunShell("rm -rf '" + P("Profiles") + "' && mkdir '" + P("Profiles") + "'"), 0);
    int ox = 0, oy = 0, downX = 0, by = 0, upX = 0, upY = 0;
    ASSERT_EQ(Tool(std::string("frontend locate . OPTIONS '") + c.opener + "'"), 0) << err;
    ASSERT_EQ(sscanf(out.c_str(), "%d %d", &ox, &oy), 2) << out;
    ASSERT_EQ(Tool(std::string("frontend locate . ") + c.page + " " + c.box + " down"), 0) << err;
    ASSERT_EQ(sscanf(out.c_str(), "%d %d", &downX, &by), 2) << out;
    ASSERT_EQ(Tool(std::string("frontend locate . ") + c.page + " " + c.box + " up"), 0) << err;
    ASSERT_EQ(sscanf(out.c_str(), "%d %d", &upX, &upY), 2) << out;
    ASSERT_LT(downX + 40, upX);
    char script[512];
    snprintf(script, sizeof script,
             "0.20 key down 0x01\n0.25 key up 0x01\n"
             "0.40 mouse move 550 430\n0.50 mouse button left down\n0.55 mouse button left up\n"
             "1.00 mouse move %d %d\n1.10 mouse button left down\n1.15 mouse button left up\n"
             "1.40 mouse move 790 590\n2.50 end\n",
             ox, oy);
    Write("shot.txt", script);
    const std::string env = server.ProgramEnv(ZEK_FIXTURES);
    const int code = Run(ZEKTOOL_PATH,
                         std::string("frontend run . --input shot.txt --frames 45 --set 'Basic Display=0' ") + c.set +
                             " --shot 40 " +
                             P("box.png"),
                         env);
    if (code == 1 && err.find("no OpenGL device") != std::string::npos) {
      if (RunningInCI()) FAIL() << "no OpenGL on the X server";
      GTEST_SKIP() << "no OpenGL on the X server";
    }
    ASSERT_EQ(code, 0) << err << out;
    ASSERT_NE(out.find(std::string("\"") + c.page + "\""), std::string::npos) << out;
    int w = 0, h = 0;
    const std::vector<uint32_t> shot = ReadPng(P("box.png"), &w, &h);
    ASSERT_EQ(shot.size(), (size_t)800 * 600);
    ASSERT_EQ(w, 800);
    // The value stands between the arrows of the row's value cell (the located points are the
    // arrows' middles; the row is 32 high): the setting's name left of them is not counted.
    int shown = 0, absent = 0;
    for (int y = by - 14; y <= by + 14; ++y)
      for (int x = downX + 14; x <= upX - 14; ++x) {
        if (x < 0 || y < 0 || x >= 800 || y >= 600) continue;
        const uint32_t px = shot[(size_t)y * 800 + (size_t)x];
        shown += Close(px, c.shown, 8) ? 1 : 0;
        absent += Close(px, c.absent, 8) ? 1 : 0;
      }
    EXPECT_GE(shown, 5) << std::hex << c.shown;
    EXPECT_EQ(absent, 0) << std::hex << c.absent;
  }
}

}  // namespace
