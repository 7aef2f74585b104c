// The window manager: single instance, the main window and its activation. The window tests
// run on a private X server (Xvfb) started here and stopped at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/game.h"
#include "shell/gameicon.h"
#include "multiplayer/netcomm.h"
#include "shell/osman.h"
#include "platform/sys_instance.h"
#include "platform/sys_window.h"
#include "tests/xvfb.h"

namespace {

using namespace ktrn;

const char kLockName[] = "ZEK Q9 Zidevazur_APP_MUTEX_";

// A private folder for the lock file, so that a game the user runs is not in the way.
struct TempRuntime {
  std::string folder;
  ScopedEnv *env = nullptr;
  TempRuntime() {
    char tmpl[] = "/tmp/zek_osman_XXXXXX";
    if (mkdtemp(tmpl)) folder = tmpl;
    env = new ScopedEnv("XDG_RUNTIME_DIR", folder.c_str());
  }
  ~TempRuntime() {
    delete env;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

int soundPauses, soundResumes;
struct MouseCall {
  int x, y, button, state;
};
std::vector<MouseCall> mouseCalls;

void CountPause() { soundPauses++; }
void CountResume() { soundResumes++; }
void RecordMouse(int x, int y, int button, int state) { mouseCalls.push_back({x, y, button, state}); }

// Pumps until `done` holds or about five seconds have passed.
template <class F> bool PumpUntil(F done) {
  for (int i = 0; i < 500; i++) {
    osMan.PumpMessages();
    if (done()) return true;
    usleep(10000);
  }
  return false;
}

// The second program of the single-instance tests: this test binary run again, entering the
// window manager as a game or as a dedicated server and writing what Enter returned.
int ChildEnters(bool dedicated) {
  const char *out = getenv("ZEK_OSMAN_RESULT");
  if (!out) return 2;
  netComm.dedicated = dedicated;
  const int result = osMan.Enter();
  FILE *f = fopen(out, "w");
  if (f) {
    fprintf(f, "%d\n", result);
    fclose(f);
  }
  osMan.Exit();
  netComm.dedicated = false;
  return f ? 0 : 2;
}

// Runs this test binary as a second copy of the program; what its Enter returned, or -1.
int SecondCopyEnters(const char *role, const std::string &folder) {
  const std::string result = folder + "/child_result";
  ScopedEnv roleEnv("ZEK_OSMAN_ROLE", (std::string("enter-") + role).c_str());
  ScopedEnv resultEnv("ZEK_OSMAN_RESULT", result.c_str());
  if (RunAndWait({SelfPath()}) != 0) return -1;
  int value = -1;
  if (FILE *f = fopen(result.c_str(), "r")) {
    if (fscanf(f, "%d", &value) != 1) value = -1;
    fclose(f);
  }
  std::filesystem::remove(result);
  return value;
}

// The window tests run in a second process of this test binary, on the private X server:
// the desktop libraries it then loads keep memory to the end of the process, which is
// allowed for there (and only there) by a leak-check suppression file.
class OSManXvfb : public ::testing::Test {
protected:
  static Xvfb server;
  static std::string program;

  static void SetUpTestSuite() {
    program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program);
  }
  static void TearDownTestSuite() { server.Stop(); }
  void SetUp() override {
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_GT(server.display, -1) << "Xvfb did not start";
  }
  // Runs the scenario of that name in this test binary run again on the X server; its exit
  // status (0 when every check in it held).
  static int RunScenario(const char *name) {
    Xvfb::Environment env(server.display, ZEK_FIXTURES);
    // The window scenarios are short: their leak report unwinds fully, since the OpenGL
    // library's own allocations are only recognised (and suppressed) through the frames
    // above its code, which the fast unwinder does not reach.
    const std::string lsan = env.lsan + ":fast_unwind_on_malloc=0";
    ScopedEnv l("LSAN_OPTIONS", lsan.c_str());
    ScopedEnv s("ZEK_OSMAN_ROLE", (std::string("scenario-") + name).c_str());
    return RunAndWait({SelfPath()});
  }
};

Xvfb OSManXvfb::server;
std::string OSManXvfb::program;

TEST_F(OSManXvfb, WindowFollowsActivationAndASecondCopyIsRefused) {
  EXPECT_EQ(RunScenario("WindowFollowsActivationAndASecondCopyIsRefused"), 0);
}

TEST_F(OSManXvfb, FullScreenWindowMinimisesWhenDeactivated) {
  EXPECT_EQ(RunScenario("FullScreenWindowMinimisesWhenDeactivated"), 0);
}

void ScenarioWindowFollowsActivationAndASecondCopyIsRefused() {
  TempRuntime runtime;
  ASSERT_FALSE(runtime.folder.empty());
  // Held across Enter and Exit so the screen saver can be asked about afterwards.
  ASSERT_TRUE(Sys_VideoInit());
  ASSERT_STREQ(Sys_VideoDriverName(), "x11");
  const bool saverBefore = Sys_ScreenSaverActive();

  ASSERT_EQ(osMan.Enter(), 0);
  EXPECT_FALSE(Sys_ScreenSaverActive());

  // A second game is refused; a dedicated server is not.
  EXPECT_EQ(SecondCopyEnters("game", runtime.folder), 1);
  EXPECT_EQ(SecondCopyEnters("dedicated", runtime.folder), 0);

  ASSERT_EQ(osMan.CreateMainWindow(640, 480, 1), 0);
  ASSERT_NE(osMan.mainWindow, nullptr);
  EXPECT_EQ(osMan.renderWindow, osMan.mainWindow);
  char title[64];
  ASSERT_TRUE(Sys_WindowTitle(osMan.mainWindow, title, sizeof(title)));
  EXPECT_STREQ(title, "ZEK Q9 Dozazevir");
  EXPECT_TRUE(Sys_WindowVisible(osMan.mainWindow));
  EXPECT_TRUE(osMan.active);
  // Centred on the 1024 x 768 screen.
  EXPECT_EQ(osMan.windowRect.left, 192);
  EXPECT_EQ(osMan.windowRect.top, 144);
  EXPECT_EQ(osMan.windowRect.right - osMan.windowRect.left, 640);
  EXPECT_EQ(osMan.windowRect.bottom - osMan.windowRect.top, 480);
  EXPECT_TRUE(PumpUntil([] { return osMan.focus; })) << "the new window never got the focus";

  // A single-player race pauses while another window is in front, and resumes after.
  game.phase = PHASE_RUN;
  game.paused = false;
  soundPauses = soundResumes = 0;
  osMan.links.pauseAllSound = CountPause;
  osMan.links.resumeAllSound = CountResume;
  SysWindowDesc otherDesc = {"other program", 0, 0, 200, 100, true, false};
  SysWindow *other = Sys_CreateWindow(&otherDesc);
  ASSERT_NE(other, nullptr);
  Sys_ShowWindow(other, SYS_SHOW_SHOW);
  Sys_RaiseWindow(other);
  EXPECT_TRUE(PumpUntil([] { return !osMan.active; }));
  EXPECT_FALSE(osMan.focus);
  EXPECT_TRUE(game.paused);
  EXPECT_TRUE(osMan.pausedByDeactivation);
  EXPECT_EQ(soundPauses, 1);
  EXPECT_TRUE(Sys_WindowVisible(osMan.mainWindow));  // a windowed game stays where it is

  Sys_RaiseWindow(osMan.mainWindow);
  EXPECT_TRUE(PumpUntil([] { return osMan.active && osMan.focus; }));
  EXPECT_FALSE(game.paused);
  EXPECT_FALSE(osMan.pausedByDeactivation);
  EXPECT_EQ(soundResumes, 1);

  // The user's own pause survives a switch away and back.
  game.SetPaused(true);
  Sys_RaiseWindow(other);
  EXPECT_TRUE(PumpUntil([] { return !osMan.active; }));
  EXPECT_FALSE(osMan.pausedByDeactivation);
  Sys_RaiseWindow(osMan.mainWindow);
  EXPECT_TRUE(PumpUntil([] { return osMan.active; }));
  EXPECT_TRUE(game.paused);
  EXPECT_EQ(soundPauses, 1);
  EXPECT_EQ(soundResumes, 1);

  Sys_DestroyWindow(other);
  osMan.links = OSManLinks();
  game.paused = false;
  game.phase = PHASE_EXIT;
  osMan.DestroyWindows();
  EXPECT_EQ(osMan.mainWindow, nullptr);
  EXPECT_EQ(osMan.PumpMessages(), -1);  // the windows' end posts the quit
  osMan.Exit();
  game.phase = PHASE_ENTER;

  EXPECT_EQ(Sys_ScreenSaverActive(), saverBefore);
  Sys_VideoShutdown();

  // With the first copy gone, the next one may start.
  bool refused = true;
  SysInstanceLock *lock = Sys_AcquireInstanceLock(kLockName, &refused);
  EXPECT_NE(lock, nullptr);
  Sys_ReleaseInstanceLock(lock);
}


void ScenarioFullScreenWindowMinimisesWhenDeactivated() {
  TempRuntime runtime;
  ASSERT_EQ(osMan.Enter(), 0);
  ASSERT_EQ(osMan.CreateMainWindow(320, 240, 0), 0);
  ASSERT_NE(osMan.mainWindow, nullptr);
  EXPECT_FALSE(osMan.windowed);
  EXPECT_TRUE(PumpUntil([] { return osMan.focus; }));
  SysWindowDesc otherDesc = {"other program", 400, 0, 200, 100, true, false};
  SysWindow *other = Sys_CreateWindow(&otherDesc);
  Sys_ShowWindow(other, SYS_SHOW_SHOW);
  Sys_RaiseWindow(other);
  EXPECT_TRUE(PumpUntil([] { return !osMan.active; }));
  Sys_RaiseWindow(osMan.mainWindow);
  EXPECT_TRUE(PumpUntil([] { return osMan.active; }));
  EXPECT_TRUE(Sys_WindowVisible(osMan.mainWindow));
  Sys_DestroyWindow(other);
  osMan.Exit();  // takes the windows down too
  EXPECT_EQ(osMan.mainWindow, nullptr);
}

// The roles this test program plays when the tests above run it as a second process. They are
// no tests of their own: ZEK_OSMAN_ROLE names the role, and the program plays it and ends
// before any test runs, with status 0 when every check in it held.
class SecondProcessRoles : public ::testing::Environment {
public:
  void SetUp() override {
    const char *role = getenv("ZEK_OSMAN_ROLE");
    if (!role) return;
    const struct {
      const char *name;
      void (*scenario)();
    } scenarios[] = {
        {"scenario-WindowFollowsActivationAndASecondCopyIsRefused", ScenarioWindowFollowsActivationAndASecondCopyIsRefused},
        {"scenario-FullScreenWindowMinimisesWhenDeactivated", ScenarioFullScreenWindowMinimisesWhenDeactivated},
    };
    int status = 2;  // an unknown role
    if (strcmp(role, "enter-game") == 0) status = ChildEnters(false);
    if (strcmp(role, "enter-dedicated") == 0) status = ChildEnters(true);
    for (const auto &s : scenarios)
      if (strcmp(role, s.name) == 0) {
        s.scenario();
        status = 0;
      }
    if (status == 2) fprintf(stderr, "unknown role %s\n", role);
    if (status == 0 && ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) status = 1;
    fflush(stdout);
    exit(status);
  }
};

::testing::Environment *const secondProcessRoles = ::testing::AddGlobalTestEnvironment(new SecondProcessRoles);

// The rest runs on whatever video driver the environment gives (off-screen in the tests).
class OSManTest : public ::testing::Test {
protected:
  TempRuntime runtime;
  void TearDown() override {
    osMan.Exit();
    osMan.links = OSManLinks();
    netComm.dedicated = false;
    game.phase = PHASE_ENTER;
    game.paused = false;
  }
};

// The main window carries the program's own icon: a round badge (transparent corners) with a
// red rim around a chequered flag of four-pixel squares.
TEST_F(OSManTest, MainWindowCarriesTheGameIcon) {
  ASSERT_EQ(osMan.Enter(), 0);
  ASSERT_EQ(osMan.CreateMainWindow(320, 240, 1), 0);
  int w = 0, h = 0;
  ASSERT_TRUE(Sys_WindowIconSize(osMan.mainWindow, &w, &h));
  EXPECT_EQ(w, GAME_ICON_SIZE);
  EXPECT_EQ(h, GAME_ICON_SIZE);

  static uint8_t icon[GAME_ICON_BYTES];
  DrawGameIcon(icon);
  auto at = [](int x, int y) {
    const uint8_t *p = icon + 4 * (y * GAME_ICON_SIZE + x);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  };
  const struct {
    int x, y;
    uint32_t rgba;
  } pixels[] = {
      {0, 0, 0x00000000},   {31, 31, 0x00000000},  // corners: see-through
      {16, 0, 0x00000000},  {16, 1, 0xC81818FF},   // the rim, inside the round edge
      {1, 16, 0xC81818FF},
      {8, 12, 0x101010FF},  {12, 12, 0xF0F0F0FF},  // the flag's squares
      {15, 16, 0x101010FF}, {16, 16, 0xF0F0F0FF},
  };
  for (const auto &p : pixels) EXPECT_EQ(at(p.x, p.y), p.rgba) << p.x << "," << p.y;
  uint8_t again[GAME_ICON_BYTES];
  DrawGameIcon(again);
  EXPECT_EQ(memcmp(icon, again, sizeof again), 0);
}

TEST_F(OSManTest, WindowProcRoutesMouseAndRefusesClose) {
  ASSERT_EQ(osMan.Enter(), 0);
  ASSERT_EQ(osMan.CreateMainWindow(320, 240, 1), 0);
  ASSERT_NE(osMan.mainWindow, nullptr);
  const uint32_t id = Sys_WindowId(osMan.mainWindow);
  mouseCalls.clear();
  osMan.links.mouse = RecordMouse;

  const struct {
    SysEvent event;
    MouseCall expected;
  } table[] = {
      {{SYS_EVENT_MOUSE_MOVE, id, 5, 7, -1, 0}, {5, 7, -1, 0}},
      {{SYS_EVENT_MOUSE_BUTTON, id, 1, 2, 0, 1}, {1, 2, 0, 1}},
      {{SYS_EVENT_MOUSE_BUTTON, id, 1, 2, 2, 0}, {1, 2, 2, 0}},
      {{SYS_EVENT_MOUSE_WHEEL, id, 3, 4, 3, -1}, {3, 4, 3, -1}},
      {{SYS_EVENT_MOUSE_MOVE, id, -1, 70000, -1, 0}, {0xffff, 70000 & 0xffff, -1, 0}},
  };
  for (const auto &row : table) osMan.WindowProc(row.event);
  ASSERT_EQ(mouseCalls.size(), 5u);
  for (size_t i = 0; i < mouseCalls.size(); i++) {
    EXPECT_EQ(mouseCalls[i].x, table[i].expected.x) << i;
    EXPECT_EQ(mouseCalls[i].y, table[i].expected.y) << i;
    EXPECT_EQ(mouseCalls[i].button, table[i].expected.button) << i;
    EXPECT_EQ(mouseCalls[i].state, table[i].expected.state) << i;
  }

  // The close button does nothing during the front end or a race.
  const SysEvent close = {SYS_EVENT_CLOSE, id, 0, 0, 0, 0};
  for (int phase : {PHASE_SETUP, PHASE_RUN}) {
    game.phase = phase;
    osMan.WindowProc(close);
    EXPECT_NE(osMan.mainWindow, nullptr) << phase;
  }
  EXPECT_EQ(osMan.PumpMessages(), 0);
  game.phase = PHASE_EXIT;
  osMan.WindowProc(close);
  EXPECT_EQ(osMan.mainWindow, nullptr);
  EXPECT_EQ(osMan.PumpMessages(), -1);
  EXPECT_EQ(osMan.PumpMessages(), 0);  // reported once
}

TEST_F(OSManTest, NetworkRaceAndReplayDoNotPause) {
  ASSERT_EQ(osMan.Enter(), 0);
  ASSERT_EQ(osMan.CreateMainWindow(320, 240, 1), 0);
  const uint32_t id = Sys_WindowId(osMan.mainWindow);
  game.phase = PHASE_RUN;
  osMan.links.viewingReplay = [] { return true; };
  osMan.WindowProc({SYS_EVENT_ACTIVATE, id, 0, 0, 0, 0});
  EXPECT_FALSE(osMan.active);
  EXPECT_FALSE(game.paused);
  osMan.WindowProc({SYS_EVENT_ACTIVATE, id, 0, 0, 0, 1});
  EXPECT_TRUE(osMan.active);

  // Outside a running session nothing pauses either.
  osMan.links.viewingReplay = nullptr;
  game.phase = PHASE_SETUP;
  osMan.WindowProc({SYS_EVENT_ACTIVATE, id, 0, 0, 0, 0});
  EXPECT_FALSE(game.paused);
  // A repeated deactivation changes nothing.
  game.phase = PHASE_RUN;
  osMan.WindowProc({SYS_EVENT_ACTIVATE, id, 0, 0, 0, 0});
  EXPECT_FALSE(game.paused);
  EXPECT_FALSE(osMan.pausedByDeactivation);
}

TEST_F(OSManTest, DedicatedServerSkipsTheLockAndHidesItsWindow) {
  netComm.dedicated = true;
  ASSERT_EQ(osMan.Enter(), 0);
  bool refused = true;
  SysInstanceLock *lock = Sys_AcquireInstanceLock(kLockName, &refused);
  EXPECT_NE(lock, nullptr) << "a dedicated server must not hold the game's lock";
  Sys_ReleaseInstanceLock(lock);

  ASSERT_EQ(osMan.CreateMainWindow(320, 240, 1), 0);
  ASSERT_NE(osMan.mainWindow, nullptr);
  EXPECT_FALSE(Sys_WindowVisible(osMan.mainWindow));
  EXPECT_FALSE(osMan.active);
  game.phase = PHASE_RUN;
  osMan.WindowProc({SYS_EVENT_ACTIVATE, Sys_WindowId(osMan.mainWindow), 0, 0, 0, 1});
  EXPECT_FALSE(osMan.active);  // activation means nothing to a server
  EXPECT_EQ(osMan.PumpMessages(), 0);
}

TEST_F(OSManTest, GameHoldsTheLockUntilExit) {
  ASSERT_EQ(osMan.Enter(), 0);
  bool refused = false;
  EXPECT_EQ(Sys_AcquireInstanceLock(kLockName, &refused), nullptr);
  EXPECT_TRUE(refused);
  osMan.Exit();
  SysInstanceLock *lock = Sys_AcquireInstanceLock(kLockName, &refused);
  EXPECT_NE(lock, nullptr);
  Sys_ReleaseInstanceLock(lock);
}

TEST_F(OSManTest, ScreenSaverThatWasOffStaysOff) {
  ASSERT_TRUE(Sys_VideoInit());  // held so that the setting can be read after Exit
  Sys_SetScreenSaverActive(false);
  ASSERT_EQ(osMan.Enter(), 0);
  EXPECT_FALSE(osMan.screenSaverWasOn);
  osMan.Exit();
  EXPECT_FALSE(Sys_ScreenSaverActive());

  Sys_SetScreenSaverActive(true);
  ASSERT_EQ(osMan.Enter(), 0);
  EXPECT_TRUE(osMan.screenSaverWasOn);
  EXPECT_FALSE(Sys_ScreenSaverActive());
  osMan.Exit();
  EXPECT_TRUE(Sys_ScreenSaverActive());
  Sys_VideoShutdown();
}

TEST(OSManLayout, WindowIsCentredAndNeverOffTheLeftOrTop) {
  const struct {
    long w, h;
    int dw, dh, x, y;
  } table[] = {{640, 480, 1024, 768, 192, 144}, {2000, 480, 1024, 768, 0, 144},
               {800, 1000, 1024, 768, 112, 0}, {641, 481, 1024, 768, 192, 144}, {100, 100, 0, 0, 0, 0}};
  for (const auto &row : table) {
    int x = -1, y = -1;
    OSMan::CenterOnDesktop(row.w, row.h, row.dw, row.dh, &x, &y);
    EXPECT_EQ(x, row.x) << row.w;
    EXPECT_EQ(y, row.y) << row.h;
  }
}

}  // namespace
