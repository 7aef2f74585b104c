// The cockpit's instruments in the game's window: ZEK runs the sample race on the OpenGL device
// of a private X server in the cockpit view, once standing on the grid and once with the
// computer driving the player's car, and the dials on the dash show their needles where the
// engine's and the car's speed put them, and the display between them shows its readouts.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

// The faces of the sample car's dials and display at 1280 x 720 in the cockpit view (the
// tachometer on the left, the speedometer on the right), a few pixels inside their borders.
struct Area {
  const char *name;
  int x0, y0, x1, y1;
};
const Area kTach = {"tachometer", 172, 440, 345, 612};
const Area kSpeedo = {"speedometer", 935, 440, 1108, 612};
const Area kDisplay = {"display", 503, 452, 778, 584};

bool NeedleColour(uint32_t p) {
  const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
  return r > 120 && g > 100 && b < 80 && r - b > 80;
}
bool DigitColour(uint32_t p) {
  const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
  return r > 110 && g > 110 && b > 110;
}
// The bright middle of a digit's strokes. By day the blended edge of a yellow needle and its
// blue outline is a light grey too, but never this bright.
bool DigitCore(uint32_t p) {
  const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
  return r > 180 && g > 180 && b > 180;
}

class CockpitWindow : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }

  // Runs the sample race for `frames` frames of `step` seconds and reads the picture saved at
  // frame `grab` as 0xRRGGBB pixels; false when the run was skipped.
  bool Shot(const std::string &words, std::vector<uint32_t> *px) {
    const std::string env = server.ProgramEnv(ZEK_FIXTURES) + " XDG_RUNTIME_DIR='" + folder + "' XDG_DATA_HOME='" +
                            folder + "/xdg'";
    RunShell("rm -f '" + P("UserData/Log/GRAB_000.PNG") + "'");
    const int code = Run(ZEK_PATH, "config=Windowed.ini skipoptions noPlayer seed=1 trace=2 " + words, env);
    const std::string trace = Read("UserData/Log/trace.txt");
    if (code == 1 && trace.find("Graphics device changed: configured 5A454B4F") != std::string::npos) return false;
    EXPECT_EQ(code, 0) << err << trace;
    EXPECT_NE(trace.find("Cockpit instruments of"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("lacks a font or a background"), std::string::npos) << trace;
    int w = 0, h = 0;
    *px = ReadPng(P("UserData/Log/GRAB_000.PNG"), &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    return px->size() == 1280u * 720u;
  }
  // Pixels of the area in the colour: their count and a mask of where they are.
  static int Count(const std::vector<uint32_t> &px, const Area &a, bool (*colour)(uint32_t), std::vector<bool> *mask) {
    int n = 0;
    for (int y = a.y0; y < a.y1; y++)
      for (int x = a.x0; x < a.x1; x++) {
        const bool in = colour(px[size_t(y) * 1280 + size_t(x)]);
        n += in;
        if (mask) mask->push_back(in);
      }
    return n;
  }
  static int Differing(const std::vector<bool> &a, const std::vector<bool> &b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
    return n;
  }
};
Xvfb CockpitWindow::server;

TEST_F(CockpitWindow, NeedlesFollowTheEngineAndTheDisplayShowsItsReadouts) {
  if (server.display < 0) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  ASSERT_EQ(RunShell("cp -r '" ZEK_DATA_DIR "/.' '" + folder + "/'"), 0);
  std::vector<uint32_t> grid, racing;
  if (!Shot("framestep=0.02 grab=10 frames=12", &grid)) {
    if (RunningInCI()) FAIL() << "no OpenGL context on the X server";
    GTEST_SKIP() << "no OpenGL on a private X server";
  }
  ASSERT_FALSE(HasFailure());
  // Fifteen seconds on: the computer has driven the player's car off the grid and up the gears.
  ASSERT_TRUE(Shot("aiplayer framestep=0.05 grab=300 frames=302", &racing));
  ASSERT_FALSE(HasFailure());

  std::vector<bool> before[3], after[3];
  const Area *areas[2] = {&kTach, &kSpeedo};
  for (int k = 0; k < 2; k++) {
    const Area &a = *areas[k];
    const int idle = Count(grid, a, NeedleColour, &before[k]), driving = Count(racing, a, NeedleColour, &after[k]);
    // A needle 57 of the dial's 64 texels long and 6 wide crosses the face: thousands of pixels.
    EXPECT_GT(idle, 1500) << a.name;
    EXPECT_GT(driving, 1500) << a.name;
    // Turned to another angle: most of its pixels lie elsewhere.
    EXPECT_GT(Differing(before[k], after[k]), idle) << a.name;
  }
  // Nothing needle-coloured outside the faces' needles: the display and the dash around them.
  EXPECT_EQ(Count(grid, kDisplay, NeedleColour, nullptr), 0);
  // The display's digits (the speed, the gear, the fuel and the lap time) light up on its dark
  // face, and with other values in another pattern.
  const int shown = Count(grid, kDisplay, DigitColour, &before[2]), later = Count(racing, kDisplay, DigitColour, &after[2]);
  EXPECT_GT(shown, 300);
  EXPECT_GT(later, 300);
  EXPECT_GT(Differing(before[2], after[2]), 200);
  EXPECT_GT(Count(grid, kDisplay, DigitCore, nullptr), 100);
  EXPECT_EQ(Count(grid, kTach, DigitCore, nullptr), 0) << "no text drawn outside the display";
}

}  // namespace
