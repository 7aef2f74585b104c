// The video manager's clocks, the track file's working copy and the session's track scene.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/mesh.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/projector.h"
#include "engine/scene/scene.h"
#include "engine/scene/shadowcaster.h"
#include "engine/timer.h"
#include "presentation/weather.h"
#include "gamesetup/plrfile.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "shell/autolaunch.h"
#include "multiplayer/replay.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "tests/app/call_probes.h"
#include "tests/app/shell/shell_fixture.h"

using namespace ktrn;

namespace {

class VidManTest : public ShellTest {
protected:
  Game savedGame;
  void SetUp() override {
    ShellTest::SetUp();
    savedGame = game;
    probes.Reset();
    StartTrace(2);
    frameClocks.frameStep = 0.0;
    frameClocks.gameClock = frameClocks.realClock = 0.0;
    timeScale = 1.0;
  }
  void TearDown() override {
    probes.Reset();
    replay.mode = REPLAY_OFF;
    frameClocks.frameStep = 0.0;
    frameClocks.gameClock = frameClocks.realClock = 0.0;
    timeScale = 1.0;
    game = savedGame;
    ShellTest::TearDown();
  }
};

// One frame's clock step: (scale, paused, fixed step, network, replay) and a measured frame;
// the frame's real time stays what was measured, the input's clock takes what the frame is to
// the game at its normal pace (a fixed step's length, offline at most half a second).
TEST_F(VidManTest, ClockStepOfARunFrame) {
  struct Case {
    const char *name;
    double scale;
    bool paused;
    double step;
    bool network, viewing;
    double measured;
    double gameFrame, gameAdded;
    double realAdded;  // the input's clock
  };
  const Case cases[] = {
      {"real time", 1.0, false, 0.0, false, false, 0.02, 0.02, 0.02, 0.02},
      {"a long frame offline passes the half second the cars are stepped through", 1.0, false, 0.0, false, false, 0.8,
       0.5, 0.5, 0.5},
      {"a long paused frame offline", 1.0, true, 0.0, false, false, 0.8, 0.0, 0.0, 0.5},
      {"a long frame in a network session keeps its time but tells 0.5", 1.0, false, 0.0, true, false, 0.8, 0.5, 0.8,
       0.8},
      {"time lapse", 30.0, false, 0.0, false, false, 0.01, 0.3, 0.3, 0.01},
      {"time lapse clamped", 30.0, false, 0.0, false, false, 0.1, 0.5, 0.5, 0.1},
      {"paused", 1.0, true, 0.0, false, false, 0.05, 0.0, 0.0, 0.05},
      {"fixed step", 1.0, false, 0.5, false, false, 0.001, 0.5, 0.5, 0.5},
      {"fixed step ignores the time scale", 30.0, false, 0.25, false, false, 0.1, 0.25, 0.25, 0.25},
      {"fixed step while paused: the input's clock runs on", 1.0, true, 0.5, false, false, 0.001, 0.0, 0.0, 0.5},
      {"fixed step not in a network session", 1.0, false, 0.5, true, false, 0.02, 0.02, 0.02, 0.02},
      {"fixed step not while a replay is viewed", 1.0, false, 0.5, false, true, 0.02, 0.02, 0.02, 0.02},
  };
  for (const Case &c : cases) {
    timeScale = c.scale;
    game.paused = c.paused;
    frameClocks.frameStep = c.step;
    probes.multiplayer = c.network ? YES : NO;
    replay.mode = c.viewing ? REPLAY_VIEWING : REPLAY_OFF;
    frameClocks.gameClock = 10.0;
    frameClocks.realClock = 3.0;
    vidMan.StepClocks(c.measured);
    EXPECT_DOUBLE_EQ(frameClocks.frameTime, c.measured) << c.name;
    EXPECT_NEAR(frameClocks.realClock, 3.0 + c.realAdded, 1e-12) << c.name;
    EXPECT_NEAR(frameClocks.gameFrameTime, c.gameFrame, 1e-12) << c.name;
    EXPECT_NEAR(frameClocks.gameClock, 10.0 + c.gameAdded, 1e-12) << c.name;
  }
}

int64_t clockTestCount = 0;
uint64_t ClockTestCount() { return uint64_t(clockTestCount); }
bool ClockTestFrequency(uint64_t *f) {
  *f = 1000;
  return true;
}
uint64_t ClockTestStamp() { return 0; }
const TimerCounterSource kClockTestCounter = {ClockTestCount, ClockTestFrequency, ClockTestStamp};

// The game time at a moment between two frames: the frame's clock plus the time since its
// step while the game clock runs in real time, else the frame's clock. Asking moves nothing.
TEST_F(VidManTest, GameClockNowRunsOnFromTheFrame) {
  const PerfTimer savedWatch = vidMan.frameWatch;
  const bool savedRunning = vidMan.frameWatchRunning;
  Timer_SetCounterSource(&kClockTestCounter);
  const struct {
    const char *name;
    bool running, paused;
    double scale, step;
    double now;
  } cases[] = {
      {"real time", true, false, 1.0, 0.0, 10.25},
      {"no frame measured yet", false, false, 1.0, 0.0, 10.0},
      {"paused", true, true, 1.0, 0.0, 10.0},
      {"time lapse", true, false, 30.0, 0.0, 10.0},
      {"fixed step", true, false, 1.0, 0.5, 10.0},
  };
  probes.multiplayer = NO;
  for (const auto &c : cases) {
    clockTestCount = 7000;
    vidMan.frameWatch.Init(1);
    vidMan.frameWatchRunning = c.running;
    game.paused = c.paused;
    timeScale = c.scale;
    frameClocks.frameStep = c.step;
    frameClocks.gameClock = 10.0;
    clockTestCount = 7250;
    EXPECT_DOUBLE_EQ(vidMan.GameClockNow(), c.now) << c.name;
    EXPECT_DOUBLE_EQ(vidMan.GameClockNow(), c.now) << c.name << ", asked again";
  }
  // The next frame measures its whole length.
  vidMan.frameWatchRunning = true;
  game.paused = false;
  timeScale = 1.0;
  frameClocks.frameStep = 0.0;
  clockTestCount = 7000;
  vidMan.frameWatch.Init(1);
  clockTestCount = 7400;
  (void)vidMan.GameClockNow();
  EXPECT_DOUBLE_EQ(vidMan.frameWatch.Lap(), 0.4);
  Timer_SetCounterSource(nullptr);
  vidMan.frameWatch = savedWatch;
  vidMan.frameWatchRunning = savedRunning;
}

// Restart starts the clocks of a session again; a network client keeps the game clock the
// server set. The end of a Run frame steps the clock once.
TEST_F(VidManTest, RestartResetsTheClocks) {
  probes.multiplayer = NO;
  frameClocks.frameStep = 0.5;
  timeScale = 30.0;
  game.paused = true;
  frameClocks.gameClock = 99.0;
  frameClocks.realClock = 7.0;
  vidMan.Restart();
  EXPECT_EQ(frameClocks.gameClock, 0.0);
  EXPECT_EQ(frameClocks.realClock, 0.0);
  EXPECT_EQ(frameClocks.frameCount, 0);
  EXPECT_EQ(timeScale, 1.0);
  EXPECT_FALSE(game.paused);
  vidMan.Update();
  vidMan.Update();
  EXPECT_DOUBLE_EQ(frameClocks.gameClock, 1.0) << "two frames of the fixed step";
  EXPECT_EQ(frameClocks.frameCount, 2);

  game.authority = 2;
  frameClocks.gameClock = 42.0;
  vidMan.Restart();
  EXPECT_EQ(frameClocks.gameClock, 42.0);
  EXPECT_EQ(frameClocks.realClock, 0.0);
}

TEST_F(VidManTest, CopyTextFileEndsEveryLineWithALineFeed) {
  const std::string longLine(1500, 'x');
  WriteFile("in.txt", "first\r\nsecond\r\r\n" + longLine + "\nlast");
  ASSERT_EQ(CopyTextFile("in.txt", "out.txt"), 0);
  EXPECT_EQ(ReadFileText("out.txt"), "first\nsecond\n" + longLine + "\nlast\n\n") << "a long line stays whole";

  // A link in the copy's place is replaced, never written through.
  WriteFile("victim.txt", "keep me\n");
  ASSERT_EQ(symlink("victim.txt", "link.txt"), 0);
  ASSERT_EQ(CopyTextFile("in.txt", "link.txt"), 0);
  EXPECT_EQ(ReadFileText("victim.txt"), "keep me\n");
  EXPECT_EQ(ReadFileText("link.txt").substr(0, 6), "first\n");

  EXPECT_EQ(CopyTextFile("missing.txt", "never.txt"), -1);
  EXPECT_FALSE(FileExists("never.txt"));
  EXPECT_NE(TraceText().find(": Could not open missing.txt"), std::string::npos) << TraceText();
}

// The session's scene: read from its copy in the log folder, handed to the cars, the copy
// deleted; a track that cannot be loaded fails the session.
TEST_F(VidManTest, InitLoadsTheTrackScene) {
  ASSERT_EQ(system("mkdir -p Tracks/Mini"), 0);
  WriteFile("Tracks/Mini/Mini.TRK", "// a track with nothing on it\r\nVIEW=MAINVIEW\r\n{\r\n}\r\n");
  const std::string savedTrack = playerFile.trackFile.Get();
  playerFile.trackFile.Set("Tracks\\Mini\\Mini.TRK");
  // The engine reads its core shader archive from the working folder.
  ASSERT_EQ(WriteMasFile("gfx.zek", nullptr, 0, false), 0);
  ASSERT_EQ(vidMan.Enter(), 0);

  ASSERT_EQ(vidMan.Init(), 0) << TraceText();
  EXPECT_NE(vidMan.scene, nullptr);
  EXPECT_EQ(GetCarScene(), vidMan.scene);
  EXPECT_FALSE(FileExists("Logs/tmp.TRK")) << "the working copy is deleted after the load";
  vidMan.Post();
  EXPECT_EQ(vidMan.scene, nullptr);
  EXPECT_EQ(GetCarScene(), nullptr);

  // A link in the copy's place: the load goes on and the link's target is left alone.
  WriteFile("victim.txt", "keep me\n");
  ASSERT_EQ(symlink("../victim.txt", "Logs/tmp.TRK"), 0);
  ASSERT_EQ(vidMan.Init(), 0) << TraceText();
  EXPECT_EQ(ReadFileText("victim.txt"), "keep me\n");
  vidMan.Post();

  playerFile.trackFile.Set("Tracks\\Mini\\Gone.TRK");
  EXPECT_EQ(vidMan.Init(), 1);
  EXPECT_EQ(vidMan.scene, nullptr);
  EXPECT_NE(TraceText().find(": VOSK error loading TRK file Tracks\\Mini\\Gone.TRK: "), std::string::npos)
      << TraceText();
  vidMan.Post();
  vidMan.Exit();
  EXPECT_EQ(vidMan.engine, nullptr);
  playerFile.trackFile.Set(savedTrack.c_str());
}

// Step 10: the casters' projectors show by "Shadows" and the weather choice.
TEST_F(VidManTest, InitSwitchesShadowsByTheSettingAndTheWeather) {
  ASSERT_EQ(system("mkdir -p Tracks/Mini"), 0);
  MeshWriter w;
  w.SetName("BOX");
  const int sec = w.AddSection(w.AddMaterial("BOXMAT"), false);
  for (int i = 0; i < 4; i++) {
    MeshWriterVertex v;
    v.position[0] = (i & 1) ? 1.0f : -1.0f;
    v.position[1] = (i & 2) ? 1.0f : 0.0f;
    v.position[2] = 0.0f;
    w.AddVertex(sec, v);
  }
  w.AddTriangle(sec, 0, 1, 2);
  w.AddTriangle(sec, 2, 1, 3);
  std::vector<uint8_t> box;
  ASSERT_EQ(w.Build(box, false), 0);
  WriteFile("Tracks/Mini/BOX.VMH", std::string(box.begin(), box.end()));
  WriteFile("Tracks/Mini/Mini.TRK",
            "VIEW=MAINVIEW\n{\n}\nSEARCHPATH=\"Tracks\\Mini\\\"\nINSTANCE=Car\n{\n  MOVEABLE=TRUE\n"
            "  MESHFILE=BOX.VMH SHADOWCASTER=(DYNAMIC,TEXTURE,64,64,\"\")\n}\n");
  const std::string savedTrack = playerFile.trackFile.Get();
  playerFile.trackFile.Set("Tracks\\Mini\\Mini.TRK");
  const int type = playerFile.settingsType.value >= 0 && playerFile.settingsType.value < GAMETYPE_COUNT
                       ? playerFile.settingsType.value
                       : 0;
  const int savedShadows = playerFile.shadows.value, savedWeather = playerFile.weather[type].value;
  const float savedRain = playerFile.rainIntensity.value;
  ASSERT_EQ(WriteMasFile("gfx.zek", nullptr, 0, false), 0);
  ASSERT_EQ(vidMan.Enter(), 0);
  const struct {
    int shadows, weather;
    float rain;
    int expected;  // 1 on, 0 off, -1 no caster
  } cases[] = {
      {1, WEATHER_DRY, 0.0f, 1},     {2, WEATHER_DRY, 0.0f, 0},     {2, WEATHER_MONSOON, 0.0f, 1},
      {2, WEATHER_RAINING, 0.6f, 1}, {2, WEATHER_RAINING, 0.5f, 0}, {0, WEATHER_MONSOON, 0.0f, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shadows * 100 + c.weather);
    playerFile.shadows.value = c.shadows;
    playerFile.weather[type].value = c.weather;
    playerFile.rainIntensity.value = c.rain;
    ASSERT_EQ(vidMan.Init(), 0) << TraceText();
    Instance *car = vidMan.scene->FindInstance("CAR", nullptr);
    ASSERT_NE(car, nullptr);
    ShadowCaster *caster = static_cast<Mesh *>(car->meshes.ItemAt(0))->caster;
    if (c.expected < 0) {
      EXPECT_EQ(caster, nullptr);
    } else {
      ASSERT_NE(caster, nullptr);
      ASSERT_NE(caster->projector, nullptr);
      EXPECT_EQ((caster->projector->flags & PROJECTOR_ON) != 0, c.expected == 1);
    }
    vidMan.Post();
  }
  vidMan.Exit();
  playerFile.shadows.value = savedShadows;
  playerFile.weather[type].value = savedWeather;
  playerFile.rainIntensity.value = savedRain;
  playerFile.trackFile.Set(savedTrack.c_str());
}

// The configured graphics device against the one found: the headless identifier and an empty
// one start; any other ends the program with the configuration written.
TEST_F(VidManTest, EnterChecksTheConfiguredDevice) {
  ASSERT_EQ(WriteMasFile("gfx.zek", nullptr, 0, false), 0);
  const std::string saved = config.videoGuid.Get();
  const struct {
    const char *guid;
    int result;
  } cases[] = {{"5A454B48-4541-444C-4553-530000000000", 0}, {"", 0}, {"5A454B4F-5045-4E47-4C00-000000000000", 1}};
  for (const auto &c : cases) {
    config.videoGuid.Set(c.guid);
    EXPECT_EQ(vidMan.Enter(), c.result) << c.guid;
    if (c.result == 0) {
      EXPECT_EQ(vidMan.adapterIndex, 0) << c.guid;
      EXPECT_EQ(vidMan.modeWidth, 800);
      EXPECT_EQ(vidMan.modeHeight, 600);
    }
    vidMan.Exit();
  }
  EXPECT_NE(TraceText().find(": Graphics device changed: configured 5A454B4F-5045-4E47-4C00-000000000000, found "
                             "5A454B48-4541-444C-4553-530000000000"),
            std::string::npos)
      << TraceText();
  // No configuration tool beside the test program: said so, and the program still ends.
  EXPECT_NE(TraceText().find(std::string("Could not start the configuration tool /")), std::string::npos) << TraceText();
  EXPECT_NE(TraceText().find(std::string("/") + kConfigurationTool + "\n"), std::string::npos) << TraceText();
  config.videoGuid.Set(saved.c_str());
}

// "grab=" and "frames=": whole numbers from 1, anything else refused.
TEST_F(VidManTest, DrawWords) {
  const struct {
    const char *line;
    int grab, frames;
  } cases[] = {{"grab=10 frames=12", 10, 12}, {"x grab=3", 3, -1},      {"grab=0 frames=-2", -1, -1},
               {"grab=5x frames=7", -1, 7},   {"nograb=4 Frames=9", -1, -1}};
  for (const auto &c : cases) {
    int grab = -1, frames = -1;
    ParseDrawWords(c.line, &grab, &frames);
    EXPECT_EQ(grab, c.grab) << c.line;
    EXPECT_EQ(frames, c.frames) << c.line;
  }
  EXPECT_NE(TraceText().find("grab= refused"), std::string::npos) << TraceText();
}

}  // namespace

namespace {

// The keys of one frame: Left Ctrl held, G and T pressed, the "Time Acceleration" control.
void PressTimeKeys(bool g, bool t, bool control) {
  HWKeyboard &k = hwInput.keyboard;
  k.foundMarker = KEYBOARD_FOUND;
  memset(k.state, 0, sizeof k.state);
  k.state[0x1D] = (g || t) ? KEY_DOWN : 0;
  if (g) k.state[0x22] = KEY_DOWN | KEY_EVENT;
  if (t) k.state[0x14] = KEY_DOWN | KEY_EVENT;
  hwInput.controls[CONTROL_TIME_ACCELERATION].value = control ? 1.0f : 0.0f;
}

}  // namespace

TEST_F(VidManTest, TimeScaleKeys) {
  struct Case {
    const char *name;
    double before;
    bool g, t, control, network, viewing;
    double after;
  };
  const Case cases[] = {
      {"Ctrl + G from real time: slow motion", 1.0, true, false, false, false, false, 0.12},
      {"Ctrl + G from slow motion", 0.12, true, false, false, false, false, 1.0},
      {"Ctrl + G from time lapse", 30.0, true, false, false, false, false, 1.0},
      {"Ctrl + T from real time", 1.0, false, true, false, false, false, 30.0},
      {"Ctrl + T from slow motion", 0.12, false, true, false, false, false, 1.0},
      {"the control from real time", 1.0, false, false, true, false, false, 30.0},
      {"G then T in one frame", 1.0, true, true, false, false, false, 1.0},
      {"nothing pressed", 0.12, false, false, false, false, false, 0.12},
      {"online: real time", 30.0, true, false, false, true, false, 1.0},
      {"viewing a replay: real time", 0.12, false, true, false, false, true, 1.0},
  };
  for (const Case &c : cases) {
    timeScale = c.before;
    probes.multiplayer = c.network ? YES : NO;
    replay.mode = c.viewing ? REPLAY_VIEWING : REPLAY_OFF;
    PressTimeKeys(c.g, c.t, c.control);
    vidMan.UpdateTimeScaleKeys();
    EXPECT_DOUBLE_EQ(timeScale, c.after) << c.name;
  }
  // G and T without Left Ctrl do nothing.
  timeScale = 1.0;
  probes.multiplayer = NO;
  replay.mode = REPLAY_OFF;
  PressTimeKeys(true, true, false);
  hwInput.keyboard.state[0x1D] = 0;
  vidMan.UpdateTimeScaleKeys();
  EXPECT_DOUBLE_EQ(timeScale, 1.0);
  PressTimeKeys(false, false, false);
}

TEST_F(VidManTest, SessionVisibilityByKind) {
  struct Case {
    int kind;
    uint32_t on;
  };
  const Case cases[] = {
      {SESSION_TESTDAY, 0x80 | 0x100}, {SESSION_PRACTICE1, 0x80 | 0x100}, {SESSION_PRACTICE2, 0x80 | 0x100},
      {SESSION_QUALIFY1, 0x40 | 0x100}, {SESSION_QUALIFY2, 0x40 | 0x100}, {SESSION_WARMUP, 0x40 | 0x80},
      {SESSION_RACE, 0x40 | 0x80},      {SESSION_LOADING, 0},
  };
  const uint32_t saved = engineState.visibleGroups;
  for (const Case &c : cases) {
    engineState.visibleGroups = 0x1 | 0x40 | 0x80 | 0x100;  // other groups keep their state
    game.sessionKind = c.kind;
    vidMan.SetSessionVisibility();
    EXPECT_EQ(engineState.visibleGroups, 0x1u | c.on) << c.kind;
  }
  engineState.visibleGroups = saved;
}

// A race restarted behind the menus waits paused for the player, unless someone else drives it.
TEST_F(VidManTest, RestartPausesARaceBehindTheMenus) {
  struct Case {
    const char *name;
    int kind;
    int replayMode;
    bool attract, menus, network;
    bool paused;
  };
  const Case cases[] = {
      {"race behind the menus", SESSION_RACE, REPLAY_OFF, false, true, false, true},
      {"a practice", SESSION_PRACTICE1, REPLAY_OFF, false, true, false, false},
      {"a viewed replay", SESSION_RACE, REPLAY_VIEWING, false, true, false, false},
      {"the attract mode's race", SESSION_RACE, REPLAY_OFF, true, true, false, false},
      {"driving", SESSION_RACE, REPLAY_OFF, false, false, false, false},
      {"a network race", SESSION_RACE, REPLAY_OFF, false, true, true, false},
  };
  const bool savedMenus = options.inMenus;
  for (const Case &c : cases) {
    game.sessionKind = c.kind;
    replay.mode = c.replayMode;
    autoLaunch->launched = c.attract;
    autoLaunch->mode = c.attract ? AUTOLAUNCH_QUICKRACE : AUTOLAUNCH_OFF;
    options.inMenus = c.menus;
    probes.multiplayer = c.network ? YES : NO;
    game.paused = !c.paused;
    vidMan.Restart();
    EXPECT_EQ(game.paused, c.paused) << c.name;
  }
  autoLaunch->launched = false;
  autoLaunch->mode = AUTOLAUNCH_OFF;
  options.inMenus = savedMenus;
  game.paused = false;
}
