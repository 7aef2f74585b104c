// zektool gamma, gui and loading, and the GUI assets archive of gen ui: the figures the tools
// print, and the loading screen drawn on the OpenGL device of a private X server.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"
#include "tools/zektool/genui.h"

namespace {

// Runs the tool's gamma, gui, loading and gen ui commands and compares their exit codes and
// printed text with fixed figures. Picture and FixtureFont write the input images into the test's
// folder and have to be called before the command that reads them. Tool leaves the printed text in
// out and the error text in err, and the next run replaces both, so a test checks them before it
// goes on. The derived class runs the loading screen on an X server and reads its pixels from a
// PNG.
class GuiTool : public ToolRunTest {
protected:
  // A picture of one colour: BMP for a ".bmp" name, else 32-bit TGA.
  void Picture(const std::string &name, int w, int h, uint32_t argb) {
    std::vector<uint32_t> px((size_t)w * h, argb);
    FILE *f = fopen(P(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    bool ok;
    // The ending is compared exactly, so ".BMP" would give a TGA. The length test comes first
    // because substr would throw on a start position that has wrapped around below zero.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp") {
      ok = WriteBmpImage(f, reinterpret_cast<const uint8_t *>(px.data()), w * 4, w, h);
    } else {
      ImageView v = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
      ok = WriteTgaImage(f, v, 32, false);
    }
    ASSERT_EQ(fclose(f), 0);
    ASSERT_TRUE(ok);
  }
  // 16 x 14 cells of 11 x 18 pixels without width markers: characters of 10 x 16.
  void FixtureFont(const std::string &name) {
    // The fixed width makes the fitting cases easy to work out: a text is 10 pixels wide for each
    // of its characters.
    const int cw = 11, ch = 18, w = cw * 16, h = ch * 14;
    std::vector<uint32_t> px((size_t)w * h, 0xFF000000);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (x % cw == 0 || y % ch == 0) px[(size_t)y * w + x] = 0xFFFF00FF;
    // The marker colours in the second row from the bottom: grid, background, width marker.
    px[(size_t)(h - 2) * w + w - 1] = 0xFFFF00FF;
    px[(size_t)(h - 2) * w + w - 2] = 0xFF000000;
    px[(size_t)(h - 2) * w + w - 3] = 0xFFFFFF00;
    FILE *f = fopen(P(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ImageView v = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
    const bool ok = WriteTgaImage(f, v, 32, false);
    ASSERT_EQ(fclose(f), 0);
    ASSERT_TRUE(ok);
  }
};

TEST_F(GuiTool, GammaEntries) {
  // The first number is the setting and the rest are the table entries to print. An entry such as
  // 8704 is 34 x 256, a level in the high byte; setting 1 instead gives the flat 60000 everywhere.
  const struct {
    const char *words, *out;
  } cases[] = {
      {"gamma 7 1 64 128 255", "1 8704\n64 39424\n128 50688\n255 65280\n"},
      {"gamma 10 1 128", "1 18432\n128 55808\n"},
      {"gamma 5 127", "127 24576\n"},
      {"gamma 2 255", "255 65280\n"},
      {"gamma 1 0 99 255", "0 60000\n99 60000\n255 60000\n"},
      {"gamma 11", "unchanged\n"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(Tool(c.words), 0) << c.words << ": " << err;
    EXPECT_EQ(out, c.out) << c.words;
  }
  ASSERT_EQ(Tool("gamma 1"), 0);
  // Without entry numbers the whole table is printed, one line for each index from 0 to 255. That
  // is why index 256 is refused next.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 256);
  EXPECT_EQ(Tool("gamma 2 256"), 1);
  EXPECT_EQ(Tool("gamma"), 1);
}

TEST_F(GuiTool, SurfacesAsTheManagerLoadsThem) {
  ASSERT_EQ(mkdir(P("pics").c_str(), 0755), 0);
  Picture("pics/PANEL.bmp", 100, 60, 0xFF336699);
  Picture("pics/small.tga", 33, 17, 0xFF112233);
  // Each side of the texture is the next power of two that holds the picture, and u and v are the
  // used share: 100 of 128 is 0.78125 and 17 of 32 is 0.53125. A missing picture gets its own line
  // and does not fail the command, while a missing folder does.
  ASSERT_EQ(Tool("gui surface --dir pics PANEL.bmp small.tga gone.tga"), 0) << err;
  EXPECT_EQ(out,
            "PANEL.bmp width 100 height 60 texture 128 64 u 0.78125 v 0.9375\n"
            "small.tga width 33 height 17 texture 64 32 u 0.515625 v 0.53125\n"
            "gone.tga missing\n");
  EXPECT_EQ(Tool("gui surface --dir nowhere x.tga"), 1);
  EXPECT_EQ(Tool("gui"), 1);
}

TEST_F(GuiTool, FittedTexts) {
  FixtureFont("FIX.TGA");
  // The text is 120 pixels wide and the box 100. Anchor 1 ends it at x 50, so it would start at
  // -70; seven characters drop out and HIJKL is drawn from 0. Anchor 0 starts at 50 and leaves
  // room for five characters.
  const struct {
    const char *words, *text;
  } cases[] = {
      {"--at 50 0 --anchor 1", "text FIX 0 0 1.000 1.000 FFFFFFFF \"HIJKL\"\n"},
      {"--at 50 0 --anchor 0", "text FIX 50 0 1.000 1.000 FFFFFFFF \"ABCDE\"\n"},
      {"--at 50 0 --anchor 2", "text FIX 0 0 1.000 1.000 FFFFFFFF \"ABCDEFGHIJ\"\n"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(Tool(std::string("gui fit FIX.TGA ABCDEFGHIJKL --box 100 20 ") + c.words), 0) << err;
    EXPECT_EQ(out, std::string(c.text) + "drawn 1\n") << c.words;
  }
  std::string long200;
  for (int i = 0; i < 200; i++) long200 += (char)('A' + i % 26);
  ASSERT_EQ(Tool("gui fit FIX.TGA " + long200 + " --box 100 20 --at 100 0 --anchor 1"), 0) << err;
  // The result fits a text cut to 127 characters before it is placed. Its 1270 pixels end at x
  // 100, so 117 characters fall outside on the left, and the character at index 117 is N, since
  // 117 % 26 is 13.
  EXPECT_EQ(out, "text FIX 0 0 1.000 1.000 FFFFFFFF \"NOPQRSTUVW\"\ndrawn 1\n");
  // From y 10 only 10 pixels of the box are left, fewer than the 16 of a character, and nothing is
  // drawn.
  ASSERT_EQ(Tool("gui fit FIX.TGA AB --box 100 20 --at 0 10 --anchor 0 --vertical"), 0) << err;
  EXPECT_EQ(out, "drawn 0\n");
  EXPECT_EQ(Tool("gui fit NOFONT.TGA AB --box 100 20"), 1);
  EXPECT_EQ(Tool("gui fit FIX.TGA AB --box 100"), 1);
}

TEST_F(GuiTool, LoadingScreenFigures) {
  // The fill covers what the bar has not reached yet: 343 + 457 and 611 + 189 both give the width
  // 800. The small step from 0.5 to 0.505 draws and presents nothing, and at 1.37 no part is left
  // to cover, so only the present remains.
  ASSERT_EQ(Tool("loading --mode 800x600 --cars 16 --progress 0.5 0.505 1.01 1.37"), 0) << err;
  EXPECT_EQ(out,
            "progress 0.5\nfill 343 498 457 102 00000000\npresent 2\n"
            "progress 0.505\n"
            "progress 1.01\nfill 611 498 189 102 00000000\npresent 2\n"
            "progress 1.37\npresent 2\n");
  EXPECT_EQ(Tool("loading --mode 800x --progress 0.5"), 1);
  EXPECT_EQ(Tool("loading --mode 800x600"), 1);
}

TEST_F(GuiTool, AssetsArchiveHoldsTheTableOnce) {
  ASSERT_EQ(Tool("gen ui out1"), 0) << err;
  ASSERT_EQ(Tool("gen ui out2"), 0) << err;
  EXPECT_EQ(Read("out1/UIData/UIASSETS.ZEK"), Read("out2/UIData/UIASSETS.ZEK")) << "the same bytes every time";
  MasFile *archive = nullptr;
  ASSERT_EQ(Engine::OpenMasFile(&archive, P("out1/UIData/UIASSETS.ZEK").c_str(), false), 0);
  // The equal count keeps the index into the table in range below, and comparing entry by entry
  // also fixes their order.
  ASSERT_EQ(archive->EntryCount(), (int)zekgen::UiAssets().size());
  for (int i = 0; i < archive->EntryCount(); i++)
    EXPECT_STREQ(archive->GetEntry(i)->name, zekgen::UiAssets()[(size_t)i].file);
  Engine::CloseMasFile(archive, false);
}

// On a private X server: the loading screen's picture and bar in a PNG.
class GuiToolOnX : public GuiTool {
protected:
  // The server is shared by the tests of this class, and a negative display tells them that there
  // is none.
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }
};
Xvfb GuiToolOnX::server;

TEST_F(GuiToolOnX, LoadingScreenShot) {
  if (server.display < 0) GTEST_SKIP() << "no private X server";
  Picture("df_LOD.bmp", 64, 48, 0xFF336699);
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  // Run is used in place of Tool because the program needs the environment that points it to the
  // private server.
  const int code = Run(ZEKTOOL_PATH, "loading --mode 640x480 --cars 0 --progress 0.5 --shot out.png", env);
  if (code == 1 && err.find("no OpenGL device") != std::string::npos) GTEST_SKIP() << "no OpenGL on the X server";
  ASSERT_EQ(code, 0) << err;
  int w = 0, h = 0;
  const std::vector<uint32_t> px = ReadPng(P("out.png"), &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  // Each colour channel may differ by up to 10; the alpha byte is not compared.
  auto near = [&](int x, int y, uint32_t rgb) {
    const uint32_t p = px[(size_t)y * w + x];
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = (int)((p >> shift) & 0xFF), b = (int)((rgb >> shift) & 0xFF);
      if (a - b > 10 || b - a > 10) return false;
    }
    return true;
  };
  // The 64 x 48 picture fills the whole 640 x 480 screen. Row 450 lies in the strip of the bar,
  // where the picture shows up to the reached point and black covers the rest. With no cars,
  // progress 0.5 is half of 640, so the change is expected between x 318 and x 320.
  EXPECT_TRUE(near(100, 100, 0x336699));
  EXPECT_TRUE(near(100, 450, 0x336699));
  EXPECT_TRUE(near(600, 450, 0x000000));
  EXPECT_TRUE(near(318, 450, 0x336699)) << "the bar reaches x 319";
  EXPECT_TRUE(near(320, 450, 0x000000));
}

}  // namespace
