// The option pages of the sample menu through one `zektool frontend run`: the display page
// corrects a value above its box's range and its special-effects box steps; the control list's
// capture popup binds a key, refuses a reserved one and unbinds with Escape.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/tools/tool_run.h"

namespace {

class OptionPagesTool : public ToolRunTest {
protected:
  // The "X Y" point `zektool frontend locate` gives for WORDS (page, gizmo, part).
  void Locate(const std::string &words, int *x, int *y) {
    ASSERT_EQ(Tool("frontend locate . " + words), 0) << words << "\n" << err;
    ASSERT_EQ(sscanf(out.c_str(), "%d %d", x, y), 2) << words << "\n" << out;
  }
};

TEST_F(OptionPagesTool, DisplayPageAndControlCapture) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  // Escape drops the forced popup; Options, Graphics, the special-effects row's up arrow, Back;
  // Key Bindings, the "Steer Left" row (the third), key A; the row again, F1 (reserved: the
  // popup stays), Escape (unbinds).
  int ox = 0, oy = 0, dx = 0, dy = 0, fx = 0, fy = 0, bx = 0, by = 0, lx = 0, ly = 0, rx = 0, ry = 0;
  ASSERT_NO_FATAL_FAILURE(Locate("'MAIN MENU' OPTIONS", &ox, &oy));
  ASSERT_NO_FATAL_FAILURE(Locate("OPTIONS 'Open OPTIONS_DISPLAY'", &dx, &dy));
  ASSERT_NO_FATAL_FAILURE(Locate("OPTIONS_DISPLAY APP_SpinBox_GraphOpt_SpecialFX up", &fx, &fy));
  ASSERT_NO_FATAL_FAILURE(Locate("OPTIONS_DISPLAY 'Back OPTIONS_DISPLAY'", &bx, &by));
  ASSERT_NO_FATAL_FAILURE(Locate("OPTIONS 'Open OPTIONS_CONTROL_LIST'", &lx, &ly));
  ASSERT_NO_FATAL_FAILURE(Locate("OPTIONS_CONTROL_LIST APP_Unique_SelBox_ControlConfigList row 2", &rx, &ry));
  char script[1024];
  snprintf(script, sizeof script,
           "0.20 key down 0x01\n0.25 key up 0x01\n"
           "0.40 mouse move %d %d\n0.50 mouse button left down\n0.55 mouse button left up\n"
           "1.00 mouse move %d %d\n1.10 mouse button left down\n1.15 mouse button left up\n"
           "1.50 mouse move %d %d\n1.60 mouse button left down\n1.65 mouse button left up\n"
           "2.00 mouse move %d %d\n2.10 mouse button left down\n2.15 mouse button left up\n"
           "2.50 mouse move %d %d\n2.60 mouse button left down\n2.65 mouse button left up\n"
           "3.00 mouse move %d %d\n3.10 mouse button left down\n3.15 mouse button left up\n"
           "3.40 key down 0x1E\n3.45 key up 0x1E\n"
           "3.80 mouse button left down\n3.85 mouse button left up\n"
           "4.20 key down 0x3B\n4.25 key up 0x3B\n4.60 key down 0x01\n4.65 key up 0x01\n",
           ox, oy, dx, dy, fx, fy, bx, by, lx, ly, rx, ry);
  Write("keys.txt", script);
  ASSERT_EQ(Tool("frontend run . --input keys.txt --frames 95 --set 'Dust Detail=4' --set 'Special FX=3' "
                 "--set 'Skid Detail=3' --set 'Basic Display=0' --show 'setting:Dust Detail' "
                 "--show 'setting:Special FX' --show 'setting:Skid Detail' --show 'setting:Basic Display' "
                 "--show 'setting:Control - Steer Left' --show 'setting:Control - Accelerate' "
                 "--show 'setting:Basic Controls'"),
            0)
      << err;
  const char *pages[] = {"frame 1.15 page \"PAGES\" \"OPTIONS_DISPLAY\"",
                         "frame 2.15 page \"PAGES\" \"OPTIONS\"",
                         "frame 2.65 page \"PAGES\" \"OPTIONS_CONTROL_LIST\"",
                         "frame 3.10 page \"POPUPS\" \"POPUP_CONTROL_SET\"",
                         "frame 3.45 page \"PAGES\" \"OPTIONS_CONTROL_LIST\"",
                         "frame 3.80 page \"POPUPS\" \"POPUP_CONTROL_SET\"",
                         "frame 4.65 page \"PAGES\" \"OPTIONS_CONTROL_LIST\""};
  size_t at = 0;
  for (const char *p : pages) {
    at = out.find(p, at);
    ASSERT_NE(at, std::string::npos) << p << "\n" << out;
  }
  EXPECT_EQ(out.find("frame 4.2"), std::string::npos) << "F1 leaves the popup waiting\n" << out;
  // Dust 4, past the range 0-3 of its box, stays 4: the page showed it and the player never
  // touched the box. Special effects 3 -> 4 leave the particle details and make the basic
  // display Custom.
  for (const char *line : {"setting Dust Detail \"4\"", "setting Special FX \"4\"", "setting Skid Detail \"3\"",
                           "setting Basic Display \"0\"", "setting Control - Steer Left \"(0, 89)\"",
                           "setting Control - Accelerate \"(0, 89)\"", "setting Basic Controls \"0\""})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// The input test page: the throttle bar stays empty until the throttle key (A by default) is
// held, then fills from its left edge in the throttle's colour; the steering bar shows its
// centre line throughout. Read from the draw list of the frames.
TEST_F(OptionPagesTool, InputTestBarsFollowTheThrottleKey) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  int x = 0, y = 0;
  ASSERT_EQ(Tool("frontend locate . OPTIONS 'Open OPTIONS_INPUT_TEST'"), 0) << err;
  ASSERT_EQ(sscanf(out.c_str(), "%d %d", &x, &y), 2) << out;
  char script[512];
  snprintf(script, sizeof script,
           "0.20 key down 0x01\n0.25 key up 0x01\n"
           "0.40 mouse move 550 430\n0.50 mouse button left down\n0.55 mouse button left up\n"
           "1.00 mouse move %d %d\n1.10 mouse button left down\n1.15 mouse button left up\n"
           "2.00 key down 0x1E\n3.00 key up 0x1E\n3.50 end\n",
           x, y);
  Write("keys.txt", script);
  ASSERT_EQ(Tool("frontend run . --input keys.txt --frames 75 --draw"), 0) << err;
  const size_t shown = out.find("page \"PAGES\" \"OPTIONS_INPUT_TEST\"");
  ASSERT_NE(shown, std::string::npos) << out;
  // Bars at 200..760 across, right of their names; steering's rows start at 101, throttle's at
  // 151 (menu space and screen are both 800 x 600 in the draw run).
  const std::string centre = "fill 480 101 1 29 FF0000FF";
  const std::string throttle = "fill 201 151 ";
  const size_t firstCentre = out.find(centre, shown);
  ASSERT_NE(firstCentre, std::string::npos) << "the steering bar's centre line\n" << out.substr(shown, 4000);
  EXPECT_NE(out.find("fill 200 150 561 1 FF000000", shown), std::string::npos) << "the throttle bar's frame";
  const size_t firstThrottle = out.find(throttle, shown);
  ASSERT_NE(firstThrottle, std::string::npos) << "the throttle bar never filled";
  // The draw lines of the frames pile up in frame order: the key goes down at 2.0 s, so the
  // frames from about 1.2 s on drew the steering's centre line and an empty throttle bar first.
  int emptyFrames = 0;
  for (size_t at = out.find(centre, shown); at != std::string::npos && at < firstThrottle; at = out.find(centre, at + 1))
    emptyFrames++;
  EXPECT_GE(emptyFrames, 10) << "filled before the key was pressed";
  int w = 0, h = 0;
  unsigned colour = 0;
  ASSERT_EQ(sscanf(out.c_str() + firstThrottle + throttle.size(), "%d %d %X", &w, &h, &colour), 3);
  EXPECT_EQ(h, 29);
  EXPECT_EQ(colour, 0xFF0000FFu);
  // Held for a second the throttle reaches full travel: the fill spans the bar's inside.
  EXPECT_NE(out.find("fill 201 151 559 29 FF0000FF", firstThrottle), std::string::npos);
}

// The spin boxes of the option pages show their value between their anchors, and a click
// steps down left of the first anchor, up right of the second and not at all between them.
TEST_F(OptionPagesTool, SpinBoxesShowTheirValueBetweenTheirArrows) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  // The dust row's value cell: its down arrow left of the value, its up arrow right of it, the
  // value between them. The middle, then the down arrow twice, then the up arrow once.
  int ox = 0, oy = 0, px = 0, py = 0, downX = 0, downY = 0, upX = 0, upY = 0;
  ASSERT_NO_FATAL_FAILURE(Locate("'MAIN MENU' OPTIONS", &ox, &oy));
  ASSERT_NO_FATAL_FAILURE(Locate("OPTIONS 'Open OPTIONS_DISPLAY'", &px, &py));
  ASSERT_NO_FATAL_FAILURE(Locate("OPTIONS_DISPLAY APP_SpinBox_GraphOpt_DustDetail down", &downX, &downY));
  ASSERT_NO_FATAL_FAILURE(Locate("OPTIONS_DISPLAY APP_SpinBox_GraphOpt_DustDetail up", &upX, &upY));
  ASSERT_LT(downX + 40, upX) << "the value has room between the arrows";
  const int middle = (downX + upX) / 2;
  char script[1024];
  snprintf(script, sizeof script,
           "0.20 key down 0x01\n0.25 key up 0x01\n"
           "0.40 mouse move %d %d\n0.50 mouse button left down\n0.55 mouse button left up\n"
           "1.00 mouse move %d %d\n1.10 mouse button left down\n1.15 mouse button left up\n"
           "1.50 mouse move %d %d\n1.60 mouse button left down\n1.65 mouse button left up\n"
           "2.00 mouse move %d %d\n2.10 mouse button left down\n2.15 mouse button left up\n"
           "2.30 mouse button left down\n2.35 mouse button left up\n"
           "2.60 mouse move %d %d\n2.70 mouse button left down\n2.75 mouse button left up\n3.00 end\n",
           ox, oy, px, py, middle, downY, downX, downY, upX, upY);
  Write("keys.txt", script);
  ASSERT_EQ(Tool("frontend run . --input keys.txt --frames 61 --draw --set 'Dust Detail=3' --set 'Basic Display=0' "
                 "--show 'setting:Dust Detail'"),
            0)
      << err;
  EXPECT_NE(out.find("setting Dust Detail \"2\""), std::string::npos) << "3, two down, one up\n"
                                                                        << out.substr(out.rfind("frame "));
  // The value of the last frame lies inside the box between the arrows.
  const size_t last = out.rfind("\nframe ");
  ASSERT_NE(last, std::string::npos);
  bool inside = false;
  for (size_t at = out.find("\ntext ", last); at != std::string::npos; at = out.find("\ntext ", at + 1)) {
    int x = 0, y = 0;
    char value[64] = "";
    if (sscanf(out.c_str() + at + 1, "text %*s %d %d %*f %*f %*s \"%63[^\"]\"", &x, &y, value) != 3) continue;
    if (y >= downY - 16 && y < downY + 16 && x > downX && x < upX && std::string(value) != "") inside = true;
  }
  EXPECT_TRUE(inside) << out.substr(last, 3000);
}

// The sliders of the sound page show their values inside their own rows, right of the track:
// the skid slider's "150%" beside its track, every other percentage on screen right of the track
// within the row of the column it stands in.
TEST_F(OptionPagesTool, SlidersShowTheirValueBesideTheirTrack) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  // Escape drops the forced popup; Options; Sound.
  int ox = 0, oy = 0, sx = 0, sy = 0, skidX = 0, skidY = 0, skidEnd = 0, skidEndY = 0;
  ASSERT_NO_FATAL_FAILURE(Locate("'MAIN MENU' OPTIONS", &ox, &oy));
  ASSERT_NO_FATAL_FAILURE(Locate("OPTIONS 'Open OPTIONS_SOUND'", &sx, &sy));
  // The skid row's middle and the end of its track.
  ASSERT_NO_FATAL_FAILURE(Locate("OPTIONS_SOUND App_Slider_SkidVolume", &skidX, &skidY));
  ASSERT_NO_FATAL_FAILURE(Locate("OPTIONS_SOUND App_Slider_SkidVolume knob 1", &skidEnd, &skidEndY));
  char script[512];
  snprintf(script, sizeof script,
           "0.20 key down 0x01\n0.25 key up 0x01\n"
           "0.40 mouse move %d %d\n0.50 mouse button left down\n0.55 mouse button left up\n"
           "1.00 mouse move %d %d\n1.10 mouse button left down\n1.15 mouse button left up\n"
           "1.40 mouse move 790 590\n1.60 end\n",
           ox, oy, sx, sy);
  Write("keys.txt", script);
  ASSERT_EQ(Tool("frontend run . --input keys.txt --frames 33 --draw --set 'Vehicle Skidding VolMult=0.00018310'"), 0)
      << err;
  const size_t last = out.rfind("\nframe ");
  ASSERT_NE(last, std::string::npos);
  ASSERT_NE(out.find("\"OPTIONS_SOUND\"", last), std::string::npos) << out.substr(last, 200);
  int percentages = 0;
  bool skid = false;
  for (size_t at = out.find("\ntext ", last); at != std::string::npos; at = out.find("\ntext ", at + 1)) {
    int x = 0, y = 0;
    char value[64] = "";
    if (sscanf(out.c_str() + at + 1, "text %*s %d %d %*f %*f %*s \"%63[^\"]\"", &x, &y, value) != 3) continue;
    const std::string v = value;
    if (v.empty() || v.back() != '%') continue;
    ++percentages;
    SCOPED_TRACE(v + " at " + std::to_string(x) + "," + std::to_string(y));
    EXPECT_GE(y, 0);
    EXPECT_LT(y, 600);
    // Right of the track's end, within the row (385 x 32), in the left column (rows from 10
    // across) or the right one (from 405, where the skid row stands): every slider row has the
    // skid row's shape.
    const int across = x >= 405 ? x - 405 : x - 10;
    EXPECT_GT(across, skidEnd - 405);
    EXPECT_LT(across, 385);
    if (v == "150%" && x > skidEnd && x < skidX + 192 && y >= skidY - 16 && y < skidY + 16) skid = true;
  }
  EXPECT_GE(skidX, 405) << "the skid row stands in the right column";
  EXPECT_GE(percentages, 5) << "the page's percentage sliders\n" << out.substr(last, 4000);
  EXPECT_TRUE(skid) << out.substr(last, 4000);
}

}  // namespace
