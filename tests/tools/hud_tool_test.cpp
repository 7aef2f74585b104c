// zektool hudtext, overlay and gen hud: the HUD's texts, the start countdown frame by frame,
// the sample's HUD pictures and fonts, and the countdown's picture on the OpenGL device of a
// private X server.
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

class HudTool : public ToolRunTest {};

// The texts themselves are checked in the application's tests; here the verb's wiring, one
// process per form.
TEST_F(HudTool, TextsForTimesAndGaps) {
  const struct {
    const char *words, *text;
  } cases[] = {
      {"lap 83.456 --short", " 1:23.5"},
      {"split -1.25", "-0:01.250"},
      {"gap-behind 0 --laps 2", " +2 LAPS"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(Tool(std::string("hudtext ") + c.words), 0) << c.words << ": " << err;
    EXPECT_EQ(out, std::string("\"") + c.text + "\"\n") << c.words;
  }
  EXPECT_EQ(Tool("hudtext lap x1"), 1);
  EXPECT_EQ(Tool("hudtext pit 3"), 1);
}

// One sample content serves the frames, the refusals, the archives' names and their bytes.
TEST_F(HudTool, CountdownFramesOnTheSamplePictures) {
  ASSERT_EQ(Tool("gen hud one"), 0) << err;
  ASSERT_EQ(Tool("gen hud two"), 0) << err;
  for (const char *f : {"GameData/Teams/STEX.ZEK", "GameData/stex.ZEK", "UIData/UIASSETS.ZEK"})
    EXPECT_EQ(Read(std::string("one/") + f), Read(std::string("two/") + f)) << f << ": the same bytes every time";
  // Every picture and font the HUD names is in the archives.
  const struct {
    const char *archive;
    std::vector<std::string> names;
  } wanted[] = {
      {"one/GameData/Teams/STEX.ZEK",
       {"START1.DDS", "START2.DDS", "START3.DDS", "START4.DDS", "STARTGO.DDS", "POSTRACE.DDS", "MOTECHUD.DDS",
        "DIALHUD.DDS", "DIALHUDMIN.DDS", "PITMENU.DDS", "PITBOARD.DDS", "ESCMENU.DDS", "REPLAY.DDS", "HUDNEED.DDS",
        "CORNER_L1.TGA", "CORNER_L6.TGA", "CORNER_R1.TGA", "CORNER_R6.TGA", "CORNER_LR1.TGA", "CORNER_LR3.TGA",
        "CORNER_RL1.TGA", "CORNER_RL3.TGA", "PITEXIT_LEFT.TGA", "PITEXIT_RIGHT.TGA"}},
      {"one/GameData/stex.ZEK", {"VehicleDisplay.bmp", "NetProblem.bmp", "NextTrack.bmp", "NextSession.bmp"}},
      {"one/UIData/UIASSETS.ZEK",
       {"FTFU30WH.TGA", "FTim24hud.TGA", "FTim24wh.TGA", "fnthmots.TGA", "fnthmotl.TGA", "fntpitbd.TGA",
        "fntpitmn.TGA", "FTingame01.TGA"}},
  };
  for (const auto &w : wanted) {
    MasFile *archive = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&archive, P(w.archive).c_str(), false), 0) << w.archive;
    for (const std::string &name : w.names) {
      bool found = false;
      for (int i = 0; i < archive->EntryCount(); i++) found = found || name == archive->GetEntry(i)->name;
      EXPECT_TRUE(found) << name << " in " << w.archive;
    }
    Engine::CloseMasFile(archive, false);
  }
  folder += "/one";
  ASSERT_EQ(Tool("overlay 25 --dt 0.25"), 0) << err;
  std::string expected;
  for (int k = 1; k <= 17; k++) {
    const int n = k <= 5 ? 4 : k <= 9 ? 3 : k <= 13 ? 2 : 1;
    expected += "frame " + std::to_string(k) + " overlay " + (k == 17 ? "-1" : "25") + " image START" +
                std::to_string(n) + ".DDS\n";
  }
  EXPECT_EQ(out, expected + "done\n");
  ASSERT_EQ(Tool("overlay 25 --dt 0.25 --delayed --frames 3"), 0) << err;
  EXPECT_EQ(out, "frame 1 overlay 25 image -\nframe 2 overlay 25 image -\nframe 3 overlay 25 image START4.DDS\n");
  ASSERT_EQ(Tool("overlay 26 --dt 1 --frames 5"), 0) << err;
  EXPECT_EQ(out, "frame 1 overlay 26 image STARTGO.DDS\nframe 2 overlay 26 image STARTGO.DDS\n"
                 "frame 3 overlay -1 image STARTGO.DDS\ndone\n");
  // The classification shows when asked; without cars it is over at once. A practice makes no
  // countdown. (The priorities are checked in the application's tests.)
  ASSERT_EQ(Tool("overlay 19"), 0) << err;
  EXPECT_EQ(out, "frame 1 overlay 19 image -\nframe 2 overlay -1 image -\ndone\n");
  ASSERT_EQ(Tool("overlay 25 --game-type 1"), 0) << err;
  EXPECT_EQ(out, "refused\n");
  EXPECT_EQ(Tool("overlay 25 --mode 80"), 1);
}

class HudToolOnX : public HudTool {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }
};
Xvfb HudToolOnX::server;

TEST_F(HudToolOnX, TheFirstStartLightOnScreen) {
  if (server.display < 0) GTEST_SKIP() << "no private X server";
  ASSERT_EQ(Tool("gen hud ."), 0) << err;
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  const int code = Run(ZEKTOOL_PATH, "overlay 25 --frames 1 --mode 800x600 --shot 1 out.png", env);
  if (code == 1 && err.find("no OpenGL device") != std::string::npos) GTEST_SKIP() << "no OpenGL on the X server";
  ASSERT_EQ(code, 0) << err;
  int w = 0, h = 0;
  const std::vector<uint32_t> px = ReadPng(P("out.png"), &w, &h);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  auto near = [&](int x, int y, uint32_t rgb) {
    const uint32_t p = px[(size_t)y * w + x];
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = (int)((p >> shift) & 0xFF), b = (int)((rgb >> shift) & 0xFF);
      if (a - b > 10 || b - a > 10) return false;
    }
    return true;
  };
  // The sample's START4.DDS: the gantry's first lamp lit, the second dark. The picture spans
  // x 240 to 560, y 37.5 to 337.5; its lamps sit in a row 100 down, 70 apart from x 295.
  const uint32_t lit = 0xE01818, dark = 0x3A0E0E;
  EXPECT_TRUE(near(305, 111, lit));
  EXPECT_TRUE(near(375, 111, dark));
  EXPECT_FALSE(near(375, 111, lit));
  EXPECT_TRUE(near(515, 111, dark)) << "the fourth lamp";
  // Nothing of it outside its place, nor below the housing, where the road shows.
  EXPECT_TRUE(near(230, 100, 0x000000));
  EXPECT_TRUE(near(400, 250, 0x000000));
}

}  // namespace
