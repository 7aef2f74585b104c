// The game in a window on a private X server, driven as a person drives it: xdotool moves the
// mouse, clicks and types into the window while the game runs in real time. Sessions are
// started from the menus and left by their "Main Menu" button, twice over, the menus working
// after each; a name and an address are typed into their boxes (the name is drawn there), and
// the exit button ends the program with 0.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

// The screen as `xwd -root` writes it (32-bit pixels of a true-colour visual); false otherwise.
bool ReadXwd(const std::string &bytes, int *width, int *height, std::vector<uint32_t> *rgb) {
  if (bytes.size() < 100) return false;
  auto u32 = [&](size_t i) {
    return (uint32_t)(uint8_t)bytes[i] << 24 | (uint32_t)(uint8_t)bytes[i + 1] << 16 |
           (uint32_t)(uint8_t)bytes[i + 2] << 8 | (uint32_t)(uint8_t)bytes[i + 3];
  };
  const uint32_t headerSize = u32(0), w = u32(16), h = u32(20), byteOrder = u32(28), bpp = u32(44),
                 perLine = u32(48), ncolors = u32(76);
  if (bpp != 32 || w == 0 || h == 0) return false;
  const size_t start = headerSize + (size_t)ncolors * 12;
  if (start + (size_t)perLine * h > bytes.size()) return false;
  rgb->resize((size_t)w * h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data()) + start + (size_t)y * perLine + x * 4;
      const uint32_t v = byteOrder == 0 ? (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24
                                        : (uint32_t)p[3] | p[2] << 8 | p[1] << 16 | (uint32_t)p[0] << 24;
      (*rgb)[(size_t)y * w + x] = v & 0xFFFFFF;
    }
  *width = (int)w;
  *height = (int)h;
  return true;
}

class FrontEndWindow : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1024x768x24");
  }
  static void TearDownTestSuite() { server.Stop(); }

  pid_t game = 0;
  std::string window;      // xdotool's window id
  int width = 0, height = 0;
  size_t traceSeen = 0;    // how far the trace has been read

  void TearDown() override {
    if (game > 0) {
      kill(game, SIGKILL);
      waitpid(game, nullptr, 0);
    }
    ToolRunTest::TearDown();
  }

  std::string Env() const {
    return server.ProgramEnv(ZEK_FIXTURES) + " XDG_RUNTIME_DIR='" + folder + "' XDG_DATA_HOME='" + folder + "/xdg'";
  }
  int X(const std::string &words) { return RunShell(Env() + " xdotool " + words + " >>'" + folder + "/xdotool.txt' 2>&1"); }

  void Start() {
    const std::string line = "cd '" + folder + "' && exec env " + Env() + " '" ZEK_PATH "' config=Windowed.ini trace=2" +
                             " >stdout.txt 2>stderr.txt";
    const char *argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&game, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
  }
  bool Running() {
    int status = 0;
    if (game <= 0) return false;
    if (waitpid(game, &status, WNOHANG) == game) {
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      game = 0;
      return false;
    }
    return true;
  }
  int exitCode = -2;
  std::string Trace() { return Read("UserData/Log/trace.txt"); }

  // Waits until the trace, past what was seen, holds the text; false when the game ended or
  // the time ran out.
  bool WaitFor(const std::string &text, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      const std::string t = Trace();
      const size_t at = t.find(text, traceSeen);
      if (at != std::string::npos) {
        traceSeen = at + text.size();
        return true;
      }
      if (!Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool WaitForPage(const char *page, double seconds = 60) {
    return WaitFor(std::string("Front end page \"") + page + "\"", seconds);
  }

  // A left click at a point of the 800 x 600 menu space, the pointer moved there first.
  void Click(int mx, int my) {
    const int x = mx * width / 800, y = my * height / 600;
    ASSERT_EQ(X("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(X("click 1"), 0);
  }

  std::string Why() { return "\ntrace:\n" + Trace().substr(traceSeen > 4000 ? traceSeen - 4000 : 0) + "\nstderr:\n" + Read("stderr.txt"); }
};
Xvfb FrontEndWindow::server;

TEST_F(FrontEndWindow, SessionsLeaveBackToTheMenusTwiceAndTheExitEndsTheProgram) {
  if (server.display < 0) FAIL() << "no private X server: Xvfb is not installed or did not start";
  if (FindProgram("xdotool").empty()) FAIL() << "xdotool is not installed (scripts/setup.sh installs it)";
  ASSERT_EQ(RunShell("cp -r '" ZEK_DATA_DIR "/.' '" + folder + "/'"), 0);
  Start();
  if (!WaitForPage("MAIN MENU", 120)) {
    const std::string t = Trace();
    if (t.find("Graphics device changed") != std::string::npos) FAIL() << "no OpenGL context on the X server" << Why();
    FAIL() << "the main menu never showed" << Why();
  }
  ASSERT_EQ(RunShell(Env() + " xdotool search --sync --name 'ZEK' >'" + folder + "/window.txt'"), 0);
  window = Read("window.txt");
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(RunShell(Env() + " xdotool getwindowgeometry --shell " + window + " >'" + folder + "/geometry.txt'"), 0);
  const std::string geometry = Read("geometry.txt");
  ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d", &width), 1) << geometry;
  ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("HEIGHT="), "HEIGHT=%d", &height), 1) << geometry;

  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A quick race: "Just Race" loads it behind the monitor page; "Main Menu" leaves it.
    Click(250, 170);
    ASSERT_TRUE(WaitForPage("RACE SETUP_QUICKRACE", 10)) << Why();
    Click(550, 170);
    ASSERT_TRUE(WaitForPage("MONITOR_SINGLE", 180)) << Why();
    Click(550, 170);
    // The pages go to the main menu in the session's last frame; the menus run again after it.
    ASSERT_TRUE(WaitForPage("MAIN MENU", 30)) << Why();
    ASSERT_TRUE(WaitFor("Entered Game::Post()", 30)) << Why();
    ASSERT_TRUE(WaitFor("Entered Options::Setup()", 60)) << Why();
    // The menus work: a practice through the circuit and car pages, left the same way.
    Click(250, 222);
    ASSERT_TRUE(WaitForPage("RACE SETUP_PRACTICE", 10)) << Why();
    Click(250, 170);
    ASSERT_TRUE(WaitForPage("SELECTCIRCUITPAGE", 10)) << Why();
    Click(660, 540);
    ASSERT_TRUE(WaitForPage("TEAM_SELECT", 10)) << Why();
    Click(660, 540);
    ASSERT_TRUE(WaitForPage("CIRCUIT_SELECT", 10)) << Why();
    Click(660, 540);
    ASSERT_TRUE(WaitForPage("MONITOR_SINGLE", 180)) << Why();
    Click(550, 170);
    // The pages go to the main menu in the session's last frame; the menus run again after it.
    ASSERT_TRUE(WaitForPage("MAIN MENU", 30)) << Why();
    ASSERT_TRUE(WaitFor("Entered Game::Post()", 30)) << Why();
    ASSERT_TRUE(WaitFor("Entered Options::Setup()", 60)) << Why();
  }

  // Typing: the name drawn in its box as it is typed, and the profile made under it.
  Click(550, 274);  // Profiles
  ASSERT_TRUE(WaitForPage("PROFILE_SELECT_SIMMAIN", 10)) << Why();
  Click(550, 170);
  ASSERT_EQ(X("type --delay 30 Kim"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(RunShell(Env() + " xwd -root -silent >'" + folder + "/shot.xwd'"), 0);
  int sw = 0, sh = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(ReadXwd(Read("shot.xwd"), &sw, &sh, &px));
  // White text on the box (x 430 to 670, y 150 to 190 of the menu space), in the window.
  int wx = 0, wy = 0;
  ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("X="), "X=%d", &wx), 1);
  ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("Y="), "Y=%d", &wy), 1);
  int left = sw, right = -1;
  for (int y = wy + 150 * height / 600; y < wy + 190 * height / 600 && y < sh; y++)
    for (int x = wx + 430 * width / 800; x < wx + 670 * width / 800 && x < sw; x++) {
      const uint32_t c = px[(size_t)y * sw + x];
      if ((c >> 16 & 255) > 200 && (c >> 8 & 255) > 200 && (c & 255) > 200) {
        if (x < left) left = x;
        if (x > right) right = x;
      }
    }
  EXPECT_GE(right - left, 20 * width / 800) << "three letters of text in the box";
  Click(550, 230);  // Add
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Exists("UserData/Windowed/Kim/Kim.PLR")) << "the profile is named as typed, capital and all" << Why();
  ASSERT_EQ(X("key Escape"), 0);
  ASSERT_TRUE(WaitForPage("MAIN MENU", 10)) << Why();

  // The host address with its port: the colon is typed with Shift.
  Click(550, 170);  // Multiplayer
  ASSERT_TRUE(WaitForPage("RACE SETUP_MPHOST", 10)) << Why();
  Click(250, 170);  // Direct
  ASSERT_TRUE(WaitForPage("SUMMARY_MPLIST", 10)) << Why();
  Click(700, 240);
  ASSERT_EQ(X("type --delay 30 10.0.0.7:34297"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Click(700, 292);  // Add Server
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(X("key Escape"), 0);
  ASSERT_TRUE(WaitForPage("RACE SETUP_MPHOST", 10)) << Why();
  ASSERT_EQ(X("key Escape"), 0);
  ASSERT_TRUE(WaitForPage("MAIN MENU", 10)) << Why();

  Click(400, 540);  // Exit
  for (int i = 0; i < 300 && Running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(Running()) << "the exit button ended nothing" << Why();
  EXPECT_EQ(exitCode, 0) << Why();
  const std::string profile = Read("UserData/Windowed/Kim/Kim.PLR");
  EXPECT_NE(profile.find("10.0.0.7:34297"), std::string::npos) << "the typed address, port and all";
}

}  // namespace
