// The video manager's clocks, the track file's working copy and the session's track scene.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/mesh.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/projector.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/shadowcaster.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "platform/sys_gfx.h"
#include "engine/timer.h"
#include "presentation/weather.h"
#include "screens/displayoptions.h"
#include "gamesetup/plrfile.h"
#include "gui/options.h"
#include "shell/config.h"
#include "input/hwinput.h"
#include "shell/autolaunch.h"
#include "multiplayer/replay.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "tests/app/call_probes.h"
#include "tests/app/test_session_role.h"
#include "tests/app/shell/shell_fixture.h"

using namespace ktrn;

namespace {

class VidManTest : public ShellTest {
protected:
  Game savedGame;
  TestSessionRole role;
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
    game.replayMode = REPLAY_OFF;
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
    role.multiplayer = c.network ? YES : NO;
    game.replayMode = c.viewing ? REPLAY_VIEWING : REPLAY_OFF;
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
  role.multiplayer = NO;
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
  role.multiplayer = NO;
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

// "Shadow Map Size" scales the shadow textures of what comes into the session's scene after it
// is loaded (the cars): 2 doubles a car's 64 texels, 0 makes no shadow at all.
TEST_F(VidManTest, ShadowMapSizeScalesTheCarsShadowTextures) {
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
  WriteFile("Tracks/Mini/Mini.TRK", "VIEW=MAINVIEW\n{\n}\n");
  WriteFile("Tracks/Mini/Car.scn",
            "SEARCHPATH=\"Tracks\\Mini\\\"\nINSTANCE=Car\n{\n  MOVEABLE=TRUE\n"
            "  MESHFILE=BOX.VMH SHADOWCASTER=(DYNAMIC,TEXTURE,64,64,\"\")\n}\n");
  const std::string savedTrack = playerFile.trackFile.Get();
  playerFile.trackFile.Set("Tracks\\Mini\\Mini.TRK");
  const int savedShadows = playerFile.shadows.value;
  const float savedSize = playerFile.shadowMapSize.value;
  playerFile.shadows.value = 1;
  ASSERT_EQ(WriteMasFile("gfx.zek", nullptr, 0, false), 0);
  ASSERT_EQ(vidMan.Enter(), 0);
  const struct {
    float size;
    int width;  // 0: no caster
  } cases[] = {{1.0f, 64}, {2.0f, 128}, {0.5f, 32}, {0.0f, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    playerFile.shadowMapSize.value = c.size;
    ASSERT_EQ(vidMan.Init(), 0) << TraceText();
    ASSERT_EQ(vidMan.scene->Load("Tracks\\Mini\\Car.scn", 0x20000), 0);
    Instance *car = vidMan.scene->FindInstance("CAR", nullptr);
    ASSERT_NE(car, nullptr);
    ShadowCaster *caster = static_cast<Mesh *>(car->meshes.ItemAt(0))->caster;
    if (c.width == 0) {
      EXPECT_EQ(caster, nullptr);
    } else {
      ASSERT_NE(caster, nullptr);
      ASSERT_NE(caster->projector, nullptr);
      EXPECT_EQ(caster->projector->width, c.width);
      EXPECT_EQ(caster->projector->height, c.width);
    }
    vidMan.Post();
  }
  vidMan.Exit();
  playerFile.shadows.value = savedShadows;
  playerFile.shadowMapSize.value = savedSize;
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
    role.multiplayer = c.network ? YES : NO;
    game.replayMode = c.viewing ? REPLAY_VIEWING : REPLAY_OFF;
    PressTimeKeys(c.g, c.t, c.control);
    vidMan.UpdateTimeScaleKeys();
    EXPECT_DOUBLE_EQ(timeScale, c.after) << c.name;
  }
  // G and T without Left Ctrl do nothing.
  timeScale = 1.0;
  role.multiplayer = NO;
  game.replayMode = REPLAY_OFF;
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
    game.replayMode = c.replayMode;
    autoLaunch->launched = c.attract;
    autoLaunch->mode = c.attract ? AUTOLAUNCH_QUICKRACE : AUTOLAUNCH_OFF;
    options.inMenus = c.menus;
    role.multiplayer = c.network ? YES : NO;
    game.paused = !c.paused;
    vidMan.Restart();
    EXPECT_EQ(game.paused, c.paused) << c.name;
  }
  autoLaunch->launched = false;
  autoLaunch->mode = AUTOLAUNCH_OFF;
  options.inMenus = savedMenus;
  game.paused = false;
}

// ---------------------------------------------------------------------------------------------
// Display modes: the search across the adapters, the multisampling FSAA asks for, and a mode
// changed on the device in use.

namespace {

class VidManModes : public VidManTest {
protected:
  Engine *engine = nullptr;
  SysGfxRecordDesc desc;
  VidMan saved;
  void SetUp() override {
    VidManTest::SetUp();
    saved = vidMan;
  }
  void TearDown() override {
    vidMan.EndScene();
    if (engine) DestroyEngine(&engine);
    engineDeviceRendererFactory = nullptr;
    SetRecordingDescription(nullptr);
    vidMan.engine = saved.engine;
    vidMan.adapterIndex = saved.adapterIndex;
    vidMan.modeWidth = saved.modeWidth;
    vidMan.modeHeight = saved.modeHeight;
    vidMan.modeFormat = saved.modeFormat;
    vidMan.modeRefresh = saved.modeRefresh;
    vidMan.modeIndex = saved.modeIndex;
    vidMan.windowed = saved.windowed;
    vidMan.inScene = saved.inScene;
    VidManTest::TearDown();
  }
  // An engine on a recording device with two modes (800 x 600 and 1024 x 768 at 60 Hz, the
  // second also at 75) and two and four samples, its window in the first mode.
  void RecordingEngine() {
    SysGfxRecordAdapter a;
    snprintf(a.info.description, sizeof a.info.description, "Modes adapter");
    a.modes = {{800, 600, SYS_GFX_X8R8G8B8, 60}, {1024, 768, SYS_GFX_X8R8G8B8, 60}, {1024, 768, SYS_GFX_X8R8G8B8, 75}};
    a.multisampleCounts = (1u << 2) | (1u << 4);
    desc.adapters.push_back(a);
    SetRecordingDescription(&desc);
    engineDeviceRendererFactory = CreateRecordingRendererForEngine;
    EngineSettings settings;
    settings.flags = ENGINE_NO_SYSINFO;
    ASSERT_EQ(CreateEngine(&engine, settings), 0);
    engineDeviceRendererFactory = nullptr;
    ASSERT_FALSE(renderer->flags & RENDERER_NO_DEVICE);
    vidMan.engine = engine;
    vidMan.adapterIndex = -1;
    vidMan.SelectAdapter(0);
    config.windowedMode = 1;
    config.fsaa = 0;
    ASSERT_EQ(vidMan.SetDisplayMode(800, 600, DISPLAY_FORMAT_A8R8G8B8, 60), 0);
    ASSERT_EQ(vidMan.ApplyDisplayMode(vidMan.modeIndex), 0);
  }
  // An engine that draws nothing, with adapters of our own making.
  void EngineWithAdapters() {
    EngineSettings settings;
    settings.flags = ENGINE_NO_SYSINFO | ENGINE_BASE_RENDERER;
    ASSERT_EQ(CreateEngine(&engine, settings), 0);
    vidMan.engine = engine;
    vidMan.adapterIndex = -1;
    const struct {
      int adapter, w, h, format, hz;
    } modes[] = {
        {0, 800, 600, 8, 60},   {0, 1024, 768, 8, 60},  {0, 1024, 768, 8, 75}, {1, 1280, 720, 8, 60},
        {1, 640, 480, 6, 60},   {1, 1024, 768, 8, 60},  {2, 1920, 1080, 8, 60}, {2, 640, 480, 6, 60},
    };
    engine->adapters.Clear();  // the base renderer's own one out of the way
    for (int a = 0; a < 3; a++) engine->adapters.Append(a == 0 ? "first" : a == 1 ? "second" : "third");
    for (const auto &m : modes) ASSERT_EQ(engine->adapters.At(m.adapter)->AddMode(m.w, m.h, m.format, m.hz), 0);
  }
};

// The selected adapter first, then the others with adapter 0 in the selected one's place; the
// first equal mode of an adapter wins; without the exact rate the nearest rate of that size and
// format; nowhere: -1 with the last adapter looked at selected and the stored mode kept.
TEST_F(VidManModes, ModeSearchAcrossTheAdapters) {
  EngineWithAdapters();
  const struct {
    const char *what;
    int selected, w, h, format, hz;
    int index, adapter;  // what is found and the adapter selected after
  } cases[] = {
      {"exact on the selected adapter", 0, 1024, 768, 8, 75, 2, 0},
      {"exact on another adapter", 0, 1920, 1080, 8, 60, 0, 2},
      {"the selected one before adapter 0", 1, 1024, 768, 8, 60, 2, 1},
      {"selected 2: adapter 1 next, 0 in 2's place", 2, 1024, 768, 8, 60, 2, 1},
      {"selected 2: adapter 0 looked at last", 2, 800, 600, 8, 60, 0, 0},
      {"nearest rate of that size and format", 0, 1024, 768, 8, 72, 2, 0},
      {"nearest rate below", 0, 1024, 768, 8, 50, 1, 0},
      {"a rate of nothing takes the nearest", 1, 1280, 720, 8, 0, 0, 1},
      {"exact anywhere beats the nearest here", 1, 1024, 768, 8, 75, 2, 0},
      {"size nowhere", 0, 1600, 1200, 8, 60, -1, 2},
      {"format nowhere", 1, 1920, 1080, 6, 60, -1, 2},
      {"nothing selected yet", -1, 1280, 720, 8, 60, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    vidMan.adapterIndex = c.selected;
    EXPECT_EQ(vidMan.FindDisplayMode(c.w, c.h, c.format, c.hz), c.index);
    EXPECT_EQ(vidMan.adapterIndex, c.adapter);
  }

  // The mode found becomes the display mode; a missing one keeps the one there was.
  vidMan.adapterIndex = 0;
  ASSERT_EQ(vidMan.SetDisplayMode(1280, 720, 8, 59), 0);
  EXPECT_EQ(vidMan.adapterIndex, 1);
  EXPECT_EQ(vidMan.modeIndex, 0);
  EXPECT_EQ(vidMan.modeRefresh, 60);
  EXPECT_EQ(vidMan.SetDisplayMode(1600, 1200, 8, 60), 1);
  EXPECT_EQ(vidMan.adapterIndex, 2) << "the last adapter looked at";
  EXPECT_EQ(vidMan.modeWidth, 1280);
  EXPECT_EQ(vidMan.modeHeight, 720);
  EXPECT_EQ(vidMan.modeIndex, 0);

  // Nothing to look at: no adapters, or none selected and none there.
  engine->adapters.Clear();
  vidMan.adapterIndex = -1;
  EXPECT_EQ(vidMan.FindDisplayMode(800, 600, 8, 60), -1);
  EXPECT_EQ(vidMan.adapterIndex, -1);
  vidMan.SelectAdapter(0);
  EXPECT_EQ(vidMan.adapterIndex, -1) << "an index past the list selects nothing";
  EXPECT_EQ(vidMan.ApplyDisplayMode(0), 1);
}

// FSAA to the device's multisample bit: the counts 2 to 6 and 16, and the quality levels 0 to 7
// of the device's own kind as 32 to 39; anything else asks for none.
TEST_F(VidManModes, MultisampleBitOfTheFsaaSetting) {
  const struct {
    int fsaa;
    uint32_t bit;
  } cases[] = {{2, 0x1},        {3, 0x4},      {4, 0x2},      {5, 0x8},      {6, 0x10},   {16, 0x4000},
               {32, 0x10000},   {33, 0x20000}, {36, 0x100000}, {39, 0x800000}, {0, 0},      {1, 0},
               {7, 0},          {8, 0},        {15, 0},        {31, 0},        {40, 0},     {-2, 0}};
  for (const auto &c : cases) EXPECT_EQ(VidMan::MultisampleForFsaa(c.fsaa), c.bit) << c.fsaa;
}

// The options change the mode of the device in use: the window's back buffer takes the new size
// and sample count in place (no new device; loaded textures stay the engine's), a count the
// adapter lacks asks for none, and a mode the adapter does not have changes nothing.
TEST_F(VidManModes, ChangedModeAndAntialiasingApplyToTheDeviceInUse) {
  RecordingEngine();
  DeviceRenderer *r = static_cast<DeviceRenderer *>(renderer);
  SysGfxRecorder *rec = static_cast<SysGfxRecorder *>(r->api);
  ASSERT_NE(r->GetDevice(), nullptr);
  void *const device = r->GetDevice();
  EXPECT_EQ(screenSurface->width, 800);
  // A texture on the device before the change.
  Texture *t = nullptr;
  ASSERT_EQ(CreateBlankTexture(&t, "KEPT", 16, 16, DISPLAY_FORMAT_A8R8G8B8, 1, 0, 0), 0);
  ASSERT_TRUE(r->MakeResident(t));

  const struct {
    int mode, fsaa;
    const char *reset;  // the device's reset as logged; null: none
    int width;
  } steps[] = {
      {1, 4, "Reset 1024x768 A8R8G8B8 windowed 1 ms 4 interval 0", 1024},
      {0, 2, "Reset 800x600 A8R8G8B8 windowed 1 ms 2 interval 0", 800},
      {0, 16, "Reset 800x600 A8R8G8B8 windowed 1 ms 0 interval 0", 800},  // 16 samples not offered
      {1, 0, "Reset 1024x768 A8R8G8B8 windowed 1 ms 0 interval 0", 1024},
      {3, 4, nullptr, 1024},                                               // no fourth mode
  };
  vidMan.BeginScene();
  for (const auto &s : steps) {
    SCOPED_TRACE(s.mode * 100 + s.fsaa);
    const size_t mark = rec->calls.size();
    EXPECT_EQ(vidMan.ChangeDisplayMode(s.mode, s.fsaa), s.reset ? 0 : 1);
    const std::vector<std::string> lines = rec->Lines(mark);
    std::vector<std::string> resets, creates;
    for (const std::string &l : lines) {
      if (l.compare(0, 6, "Reset ") == 0) resets.push_back(l);
      if (l.compare(0, 12, "CreateDevice") == 0) creates.push_back(l);
    }
    EXPECT_TRUE(creates.empty()) << creates.front();
    if (s.reset) {
      ASSERT_EQ(resets.size(), 1u);
      EXPECT_EQ(resets[0], s.reset);
      EXPECT_EQ(config.videoMode, s.mode);
      EXPECT_EQ(config.fsaa, s.fsaa);
    } else {
      EXPECT_TRUE(resets.empty());
    }
    EXPECT_EQ(screenSurface->width, s.width);
    EXPECT_EQ(vidMan.modeWidth, s.width);
    EXPECT_EQ(r->GetDevice(), device);
    EXPECT_TRUE(vidMan.inScene) << "the frame's scene is open again";
  }
  vidMan.EndScene();
  // The texture made before is still there to draw with: the device takes it again from the
  // engine's own copy.
  EXPECT_TRUE(r->MakeResident(t));
  EXPECT_NE(t->videoTexture, nullptr);
  ReleaseTexture(t);

  // A device that refuses the mode keeps the one it had, and says why in the trace.
  rec->resetResults = {SYS_GFX_INVALID_CALL};
  EXPECT_EQ(vidMan.ChangeDisplayMode(0, 0), 0);
  EXPECT_EQ(screenSurface->width, 1024);
  EXPECT_NE(r->GetDevice(), nullptr);
  EXPECT_NE(TraceText().find(": VOSK error : Error setting video mode 800 x 600 x 8"), std::string::npos) << TraceText();
}

// The display options: one entry per size of the adapter whatever its rates, the levels of
// anti-aliasing it offers; a step switches the window at once and keeps the choice in the
// configuration; the ends of the lists stay where they are.
TEST_F(VidManModes, DisplayOptionsOfferTheAdaptersModesAndApplyThem) {
  RecordingEngine();
  DisplayModeSpinBox mode;
  mode.OnPageShow();
  EXPECT_EQ(mode.valueTexts, (std::vector<std::string>{"800 x 600", "1024 x 768"}));
  EXPECT_EQ(mode.modes, (std::vector<int>{0, 1}));
  EXPECT_EQ(mode.shown, 0);
  EXPECT_FALSE(mode.disabled);
  mode.Step(false);
  EXPECT_EQ(screenSurface->width, 800) << "nothing below the first";
  mode.Step(true);
  EXPECT_EQ(mode.shown, 1);
  EXPECT_EQ(screenSurface->width, 1024);
  EXPECT_EQ(screenSurface->height, 768);
  EXPECT_EQ(config.videoMode, 1);
  EXPECT_STREQ(mode.GetText(), "1024 x 768");
  mode.Step(true);
  EXPECT_EQ(mode.shown, 1);

  AntialiasingSpinBox aa;
  aa.OnPageShow();
  ASSERT_EQ(aa.levels, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(aa.valueTexts[1], "2x");
  EXPECT_EQ(aa.valueTexts[2], "4x");
  SysGfxRecorder *rec = static_cast<SysGfxRecorder *>(static_cast<DeviceRenderer *>(renderer)->api);
  const size_t mark = rec->calls.size();
  aa.Step(true);
  aa.Step(true);
  aa.Step(true);
  EXPECT_EQ(config.fsaa, 4);
  EXPECT_STREQ(aa.GetText(), "4x");
  std::vector<std::string> resets;
  for (const std::string &l : rec->Lines(mark))
    if (l.compare(0, 6, "Reset ") == 0) resets.push_back(l);
  EXPECT_EQ(resets, (std::vector<std::string>{"Reset 1024x768 A8R8G8B8 windowed 1 ms 2 interval 0",
                                               "Reset 1024x768 A8R8G8B8 windowed 1 ms 4 interval 0"}));
  // The mode in use keeps its place in the list after a page is shown again.
  DisplayModeSpinBox again;
  again.OnPageShow();
  EXPECT_EQ(again.shown, 1);
  EXPECT_STREQ(again.GetText(), "1024 x 768");
}

// Only a frame that is saved keeps its picture once shown (a device drawing straight into the
// window shows the others without copying them off): "grab=N"'s frame and a screenshot asked
// for, each saved; keeping is back on after every frame, for the menus' frames.
TEST_F(VidManModes, OnlyASavedFrameKeepsItsPicture) {
  RecordingEngine();
  SysGfxRecorder *rec = static_cast<SysGfxRecorder *>(static_cast<DeviceRenderer *>(renderer)->api);
  const bool savedMenus = options.inMenus;
  const int savedGrab = vidMan.grabFrame, savedPending = vidMan.screenshotsPending;
  options.inMenus = false;
  config.logDir.Set("");
  frameClocks.frameStep = 0.02;
  frameClocks.frameCount = 0;
  vidMan.grabFrame = 2;
  const size_t mark = rec->calls.size();
  for (int frame = 1; frame <= 4; frame++) {
    if (frame == 4) vidMan.screenshotsPending = 1;
    vidMan.BeginScene();
    vidMan.Update();
  }
  std::vector<std::string> lines;
  for (const std::string &l : rec->Lines(mark))
    if (l.compare(0, 12, "KeepPictures") == 0 || l == "Present" || l == "ReadFrontBuffer") lines.push_back(l);
  const std::vector<std::string> unkept = {"KeepPictures 0", "Present", "KeepPictures 1"};
  const std::vector<std::string> saved = {"KeepPictures 1", "Present", "KeepPictures 1", "ReadFrontBuffer"};
  std::vector<std::string> expected;
  for (const auto *frame : {&unkept, &saved, &unkept, &saved}) expected.insert(expected.end(), frame->begin(), frame->end());
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(FileExists("GRAB_000.PNG"));
  EXPECT_TRUE(FileExists("GRAB_001.PNG"));
  EXPECT_FALSE(FileExists("GRAB_002.PNG"));
  options.inMenus = savedMenus;
  vidMan.grabFrame = savedGrab;
  vidMan.screenshotsPending = savedPending;
}

// A window may take the usual sizes that fit on the desktop though the display lists fewer:
// they follow the adapter's own modes, once, in a fixed order.
TEST_F(VidManModes, WindowSizesUpToTheDesktopFollowTheAdaptersModes) {
  SysGfxRecordAdapter a;
  snprintf(a.info.description, sizeof a.info.description, "One display");
  a.modes = {{1280, 720, SYS_GFX_X8R8G8B8, 60}, {800, 600, SYS_GFX_X8R8G8B8, 60}};
  a.hasDesktop = true;
  a.desktop = {1600, 900, SYS_GFX_X8R8G8B8, 60};
  desc.adapters.push_back(a);
  SetRecordingDescription(&desc);
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  ASSERT_EQ(CreateEngine(&engine, settings), 0);
  engineDeviceRendererFactory = nullptr;
  DisplayAdapter *adapter = engine->adapters.At(0);
  ASSERT_NE(adapter, nullptr);
  for (int pass = 0; pass < 2; pass++) {
    vidMan.AddWindowSizes(adapter);
    std::vector<std::string> sizes;
    for (int i = 0; i < adapter->ModeCount(0); i++) {
      const DisplayMode *m = adapter->Mode(i);
      sizes.push_back(std::to_string(m->width) + "x" + std::to_string(m->height) + "@" + std::to_string(m->refresh));
    }
    // The desktop's own size fits; 1280 x 960 is too tall and 1920 x 1080 too large.
    EXPECT_EQ(sizes, (std::vector<std::string>{"1280x720@60", "800x600@60", "640x480@0", "1024x768@0", "1600x900@0"}))
        << pass;
  }
  vidMan.AddWindowSizes(nullptr);
}

}  // namespace

// A session's start on the device in use: the menus' textures leave video memory and come back
// from their system copies, a render target keeps its device copy (it has no other), the
// default mip levels are unset, and "Headlight Effects" sets how many projectors a view draws.
TEST_F(VidManModes, InitEvictsWhatComesBackAndSetsTheSessionsLimits) {
  RecordingEngine();
  ASSERT_EQ(system("mkdir -p Tracks/Mini"), 0);
  WriteFile("Tracks/Mini/Mini.TRK", "VIEW=MAINVIEW\n{\n}\n");
  const std::string savedTrack = playerFile.trackFile.Get();
  const int savedHeadlights = playerFile.headlightEffects.value;
  playerFile.trackFile.Set("Tracks\\Mini\\Mini.TRK");
  Texture *menu = nullptr, *target = nullptr;
  ASSERT_EQ(CreateBlankTexture(&menu, "MENU", 16, 16, DISPLAY_FORMAT_A8R8G8B8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  ASSERT_EQ(CreateBlankTexture(&target, "MIRROR", 16, 16, DISPLAY_FORMAT_A8R8G8B8, 1,
                               SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE | SURFACE_RENDER_TARGET, 0),
            0);
  ASSERT_TRUE(renderer->MakeResident(menu));
  SysGfxTexture *const targetCopy = target->videoTexture;
  ASSERT_NE(targetCopy, nullptr);

  const struct {
    int headlights, limit;
  } cases[] = {{0, 12}, {1, 18}, {2, 24}, {7, 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.headlights);
    playerFile.headlightEffects.value = c.headlights;
    Engine::SetDefaultMipLevels(4);
    ASSERT_TRUE(renderer->MakeResident(menu));
    ASSERT_EQ(vidMan.Init(), 0) << TraceText();
    ASSERT_NE(vidMan.scene, nullptr);
    EXPECT_EQ(vidMan.scene->projectorLimit, c.limit);
    EXPECT_EQ(menu->videoTexture, nullptr);
    EXPECT_EQ(target->videoTexture, targetCopy);
    EXPECT_EQ(engineState.defaultMipLevels, 0);
    Engine::SetDefaultMipLevels(4);
    vidMan.Post();
    EXPECT_EQ(engineState.defaultMipLevels, 0);
  }
  EXPECT_TRUE(renderer->MakeResident(menu));
  EXPECT_NE(menu->videoTexture, nullptr);
  playerFile.headlightEffects.value = savedHeadlights;
  playerFile.trackFile.Set(savedTrack.c_str());
}
