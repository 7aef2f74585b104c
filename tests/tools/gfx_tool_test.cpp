// zektool gfx: the adapters of recording devices described by files, the OpenGL adapter of a
// private X server, and no device at all without a display; grabs of a cleared screen on both.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

using GfxTool = ToolRunTest;

TEST_F(GfxTool, AdaptersOfARecordFile) {
  Write("cards.txt",
        "[ADAPTER]\n"
        "Description=\"Shows nothing full screen\"\n"
        "Pairs=0\n"
        "Mode=(640,480,X8R8G8B8,60)\n"
        "[ADAPTER]\n"
        "Description=\"Card one\"\n"
        "Vendor=0x104A\n"
        "MaxTexture=(2048,2048)\n"
        "Caps=0x1FFFD\n"
        "Mode=(800,600,X8R8G8B8,60)\n"
        "Mode=(1280,1024,X8R8G8B8,60)  // beyond what the vendor is allowed\n"
        "Mode=(640,480,R5G6B5,60)\n"
        "Multisample=(2,4)\n"
        "QualityLevels=(3)\n"
        "Driver=(6,14)\n");
  ASSERT_EQ(Tool("gfx adapters --record cards.txt"), 0) << err;
  EXPECT_EQ(out,
            "adapter 0 guid 00000000-0000-0000-0000-000000000000 vendor 104A driver 6.14 formats C0000000 "
            "maxtex 2048 2048 desc \"Card one\"\n"
            "caps C080000A multisample 70000 texmem 0\n"
            "mode 640 480 6 60 0\n"
            "mode 800 600 8 60 1\n"
            "lasterror 0 \n");
}

TEST_F(GfxTool, BadFilesAndArguments) {
  Write("bad.txt", "[ADAPTER]\nMode=(640,480,Y8,60)\n");
  EXPECT_EQ(Tool("gfx adapters --record bad.txt"), 1);
  EXPECT_NE(err.find("bad.txt: line 2: Mode wants (W,H,FORMAT,HZ)"), std::string::npos) << err;
  EXPECT_EQ(Tool("gfx adapters --record missing.txt"), 1);
  EXPECT_NE(err.find("cannot open missing.txt"), std::string::npos) << err;
  for (const char *words : {"gfx adapters --record", "gfx shapes"}) {
    EXPECT_EQ(Tool(words), 1) << words;
    EXPECT_NE(err.find("usage: zektool gfx"), std::string::npos) << err;
  }
  // A display driver without OpenGL: the engine keeps its base renderer.
  EXPECT_EQ(Run(ZEKTOOL_PATH, "gfx adapters", "SDL_VIDEODRIVER=dummy"), 1);
  EXPECT_NE(err.find("no graphics device"), std::string::npos) << err;
}

// How many pixels of the picture file (BMP, or PNG by its name) are not the colour; -1 when it
// is not a picture of that size.
int WrongPixels(const std::string &path, int w, int h, uint32_t colour) {
  int fileW = 0, fileH = 0;
  const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
  const std::vector<uint32_t> px = png ? ReadPng(path, &fileW, &fileH) : ReadBmp(path, &fileW, &fileH);
  if (fileW != w || fileH != h || px.size() != size_t(w) * size_t(h)) return -1;
  return (int)(px.size() - (size_t)std::count(px.begin(), px.end(), colour));
}

TEST_F(GfxTool, GrabOnARecordingDevice) {
  Write("card.txt", "[ADAPTER]\nMode=(640,480,X8R8G8B8,60)\n");
  ASSERT_EQ(Tool("gfx grab 64 48 out.bmp --colour 1A2B3C --record card.txt"), 0) << err;
  EXPECT_EQ(out, "present 0\ngrab out.bmp 64 48\n");
  EXPECT_EQ(WrongPixels(P("out.bmp"), 64, 48, 0x1A2B3C), 0);
  // "-": the next free generated name; without a colour the view's own grey.
  ASSERT_EQ(Tool("gfx grab 32 16 - --record card.txt"), 0) << err;
  EXPECT_EQ(out, "present 0\ngrab GRAB_000.BMP 32 16\n");
  EXPECT_EQ(WrongPixels(P("GRAB_000.BMP"), 32, 16, 0x484848), 0);
  // Full screen wants a mode the adapter lists.
  EXPECT_EQ(Tool("gfx grab 64 48 full.bmp --fullscreen --record card.txt"), 1);
  EXPECT_NE(out.find("lasterror -1 Error setting video mode 64 x 48"), std::string::npos) << out;
  EXPECT_FALSE(Exists("full.bmp"));
  for (const char *words : {"gfx grab 0 48 x.bmp", "gfx grab 64 48 x.bmp --colour 12345G", "gfx grab 64 48 x.bmp --window"}) {
    EXPECT_EQ(Tool(std::string(words) + " --record card.txt"), 1) << words;
    EXPECT_NE(err.find("usage: zektool gfx"), std::string::npos) << words << ": " << err;
  }
}

// On a private X server of 1280 x 720 x 24.
class GfxToolOnX : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }
  // The tool's words run on the server; false (the test skipped, or failed in continuous
  // integration) when there is no server or no OpenGL on it.
  bool ToolOnX(const std::string &words, int *code) {
    if (server.display < 0) {
      if (RunningInCI()) ADD_FAILURE() << "no private X server (Xvfb)";
      return false;
    }
    const std::string env = "DISPLAY=:" + std::to_string(server.display) +
                            " SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zek-test-bus"
                            " LSAN_OPTIONS=suppressions=" ZEK_FIXTURES "/lsan_x11.supp:print_suppressions=0";
    *code = Run(ZEKTOOL_PATH, words, env);
    if (*code == 1 && err.find("no graphics device") != std::string::npos) {
      if (RunningInCI()) ADD_FAILURE() << "no OpenGL context on the X server";
      return false;
    }
    return true;
  }
};
Xvfb GfxToolOnX::server;

TEST_F(GfxToolOnX, OneOpenGLAdapterWithTheScreensMode) {
  int code = 0;
  if (!ToolOnX("gfx adapters", &code)) GTEST_SKIP() << "no OpenGL on a private X server";
  ASSERT_EQ(code, 0) << err;
  EXPECT_EQ(out.find("adapter 0 guid 5A454B4F-5045-4E47-4C00-000000000000 vendor 0000 driver "), 0u) << out;
  EXPECT_NE(out.find(" desc \"OpenGL: "), std::string::npos) << out;
  EXPECT_EQ(out.find("adapter 1 "), std::string::npos) << out;
  EXPECT_NE(out.find("\nmode 1280 720 8 "), std::string::npos) << out;
  EXPECT_NE(out.find("\nlasterror 0 "), std::string::npos) << out;
}

// Every pixel of the grab has the colour, in a window (BMP and PNG) and full screen.
TEST_F(GfxToolOnX, GrabsOfAClearedScreen) {
  const struct {
    const char *words;
    const char *file;
    int w, h;
    uint32_t colour;
  } cases[] = {
      {"gfx grab 96 64 win.bmp --colour 336699", "win.bmp", 96, 64, 0x336699},
      {"gfx grab 80 40 win.png --colour C08040", "win.png", 80, 40, 0xC08040},
      {"gfx grab 1280 720 full.bmp --colour 0A0B0C --fullscreen", "full.bmp", 1280, 720, 0x0A0B0C},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words);
    int code = 0;
    if (!ToolOnX(c.words, &code)) GTEST_SKIP() << "no OpenGL on a private X server";
    ASSERT_EQ(code, 0) << err;
    EXPECT_EQ(out, "present 0\ngrab " + std::string(c.file) + " " + std::to_string(c.w) + " " + std::to_string(c.h) +
                       "\n");
    EXPECT_EQ(WrongPixels(P(c.file), c.w, c.h, c.colour), 0);
  }
}

// A shadow-casting cube over a receiving ground under a directional light, seen from above.
class ShadowOnX : public GfxToolOnX {
protected:
  void SetUp() override {
    GfxToolOnX::SetUp();
    if (HasFatalFailure()) return;
    Write("g.mtl", "newmtl GROUNDMAT\nKd 0.8 0.8 0.8\nKa 0.8 0.8 0.8\nnewmtl CUBEMAT\nKd 0.8 0.1 0.1\nKa 0.3 0.1 0.1\n");
    Write("ground.obj", "mtllib g.mtl\nusemtl GROUNDMAT\nv -20 0 -20\nv 20 0 -20\nv 20 0 20\nv -20 0 20\nf 1 2 3\nf 1 3 4\n");
    // A cube from height 2 to 4.
    std::string cube = "mtllib g.mtl\nusemtl CUBEMAT\n";
    for (int i = 0; i < 8; i++)
      cube += "v " + std::string((i & 1) ? "1" : "-1") + ((i & 2) ? " 4" : " 2") + ((i & 4) ? " 1\n" : " -1\n");
    for (const char *f : {"1 3 4", "1 4 2", "5 6 8", "5 8 7", "1 2 6", "1 6 5", "3 7 8", "3 8 4", "1 5 7", "1 7 3",
                          "2 4 8", "2 8 6"})
      cube += std::string("f ") + f + "\n";
    Write("cube.obj", cube);
    Write("test.scn",
          "VIEW=MAINVIEW\n{\n  CLEAR=TRUE\n  COLOR=(40,60,120)\n  CLIPPLANES=(1,500)\n  FOV=(60,45)\n  SIZE=(1,1)\n}\n"
          "LIGHT=Sun\n{\n  TYPE=DIRECTIONAL\n}\n"
          "INSTANCE=Ground\n{\n  MESHFILE=ground.VMH SHADOWRECEIVER=(TRUE,NONE)\n}\n"
          "INSTANCE=Cube\n{\n  MESHFILE=cube.VMH SHADOWCASTER=(STATIC,TEXTURE,128,128,\"\")\n}\n");
    ASSERT_EQ(Tool("vmh make ground.obj ground.VMH"), 0) << err;
    ASSERT_EQ(Tool("vmh make cube.obj cube.VMH"), 0) << err;
    std::string files;
    for (const auto &e : std::filesystem::directory_iterator(ZEK_FIXTURES "/../../data/src/shaders"))
      files += " '" + e.path().string() + "'";
    ASSERT_EQ(Tool("mas pack gfx.zek" + files), 0) << err;
  }
  // The picture of the scene from 30 above the cube; false when there is no OpenGL to draw it.
  bool Render(const std::string &file, const std::string &more, std::vector<uint32_t> *pixels) {
    int code = 0;
    if (!ToolOnX("gfx render test.scn " + file + " --size 200 150 --frames 2 --eye 0 -30 0 --angles -1.5707963 0 0 " +
                     more,
                 &code))
      return false;
    EXPECT_EQ(code, 0) << err;
    int w = 0, h = 0;
    *pixels = ReadPng(P(file), &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);
    return pixels->size() == 200u * 150u;
  }
  static int Luma(uint32_t c) { return (int)(((c >> 16) & 0xFF) * 3 + ((c >> 8) & 0xFF) * 6 + (c & 0xFF)); }
};

TEST_F(ShadowOnX, CasterDarkensTheGroundOnTheSideTheShadowFalls) {
  std::vector<uint32_t> plain, right, left;
  if (!Render("plain.png", "", &plain)) GTEST_SKIP() << "no OpenGL on a private X server";
  ASSERT_TRUE(Render("right.png", "--flags 30000 --shadowdir 1 -1 0", &right));
  ASSERT_TRUE(Render("left.png", "--flags 30000 --shadowdir -1 -1 0", &left));
  // Pixels of the lit ground at least 20 % darker in the shadowed picture, by which side of the
  // cube (the middle fifth of the picture) they lie on.
  for (const auto &shot : {std::make_pair(&right, 1), std::make_pair(&left, -1)}) {
    int shadowed = 0, wrongSide = 0;
    for (int y = 0; y < 150; y++)
      for (int x = 0; x < 200; x++) {
        const int before = Luma(plain[y * 200 + x]), after = Luma((*shot.first)[y * 200 + x]);
        if (after * 10 > before * 8) continue;
        const int side = x > 120 ? 1 : x < 80 ? -1 : 0;
        if (side == shot.second) shadowed++;
        else if (side != 0) wrongSide++;
      }
    EXPECT_GT(shadowed, 60) << "side " << shot.second;
    EXPECT_EQ(wrongSide, 0) << "side " << shot.second;
  }
}

}  // namespace
