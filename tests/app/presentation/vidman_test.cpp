// The video manager's clocks, the track file's working copy and the session's track scene.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "engine/masfile.h"
#include "engine/scene/mesh.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/projector.h"
#include "engine/scene/scene.h"
#include "engine/scene/shadowcaster.h"
#include "presentation/weather.h"
#include "gamesetup/plrfile.h"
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
    vidMan.frameStep = 0.0;
    vidMan.gameClock = vidMan.realClock = 0.0;
    timeScale = 1.0;
  }
  void TearDown() override {
    probes.Reset();
    replay.mode = REPLAY_OFF;
    vidMan.frameStep = 0.0;
    vidMan.gameClock = vidMan.realClock = 0.0;
    timeScale = 1.0;
    game = savedGame;
    ShellTest::TearDown();
  }
};

// One frame's clock step: (scale, paused, fixed step, network, replay) and a measured frame.
TEST_F(VidManTest, ClockStepOfARunFrame) {
  struct Case {
    const char *name;
    double scale;
    bool paused;
    double step;
    bool network, viewing;
    double measured;
    double gameFrame, gameAdded;
  };
  const Case cases[] = {
      {"real time", 1.0, false, 0.0, false, false, 0.02, 0.02, 0.02},
      {"a long frame keeps its time but tells 0.5", 1.0, false, 0.0, false, false, 0.8, 0.5, 0.8},
      {"time lapse", 30.0, false, 0.0, false, false, 0.01, 0.3, 0.3},
      {"time lapse clamped", 30.0, false, 0.0, false, false, 0.1, 0.5, 0.5},
      {"paused", 1.0, true, 0.0, false, false, 0.05, 0.0, 0.0},
      {"fixed step", 1.0, false, 0.5, false, false, 0.001, 0.5, 0.5},
      {"fixed step ignores the time scale", 30.0, false, 0.25, false, false, 0.1, 0.25, 0.25},
      {"fixed step while paused", 1.0, true, 0.5, false, false, 0.001, 0.0, 0.0},
      {"fixed step not in a network session", 1.0, false, 0.5, true, false, 0.02, 0.02, 0.02},
      {"fixed step not while a replay is viewed", 1.0, false, 0.5, false, true, 0.02, 0.02, 0.02},
  };
  for (const Case &c : cases) {
    timeScale = c.scale;
    game.paused = c.paused;
    vidMan.frameStep = c.step;
    probes.multiplayer = c.network ? YES : NO;
    replay.mode = c.viewing ? REPLAY_VIEWING : REPLAY_OFF;
    vidMan.gameClock = 10.0;
    vidMan.realClock = 3.0;
    vidMan.StepClocks(c.measured);
    EXPECT_DOUBLE_EQ(vidMan.frameTime, c.measured) << c.name;
    EXPECT_DOUBLE_EQ(vidMan.realClock, 3.0 + c.measured) << c.name;
    EXPECT_NEAR(vidMan.gameFrameTime, c.gameFrame, 1e-12) << c.name;
    EXPECT_NEAR(vidMan.gameClock, 10.0 + c.gameAdded, 1e-12) << c.name;
  }
}

// Restart starts the clocks of a session again; a network client keeps the game clock the
// server set. The end of a Run frame steps the clock once.
TEST_F(VidManTest, RestartResetsTheClocks) {
  probes.multiplayer = NO;
  vidMan.frameStep = 0.5;
  timeScale = 30.0;
  game.paused = true;
  vidMan.gameClock = 99.0;
  vidMan.realClock = 7.0;
  vidMan.Restart();
  EXPECT_EQ(vidMan.gameClock, 0.0);
  EXPECT_EQ(vidMan.realClock, 0.0);
  EXPECT_EQ(vidMan.frameCount, 0);
  EXPECT_EQ(timeScale, 1.0);
  EXPECT_FALSE(game.paused);
  vidMan.Update();
  vidMan.Update();
  EXPECT_DOUBLE_EQ(vidMan.gameClock, 1.0) << "two frames of the fixed step";
  EXPECT_EQ(vidMan.frameCount, 2);

  game.authority = 2;
  vidMan.gameClock = 42.0;
  vidMan.Restart();
  EXPECT_EQ(vidMan.gameClock, 42.0);
  EXPECT_EQ(vidMan.realClock, 0.0);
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
