// zektool gfx: the adapters of recording devices described by files, the OpenGL adapter of a
// private X server, and no device at all without a display; grabs of a cleared screen on both.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/scene/imageconvert.h"
#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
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
    const std::string env = server.ProgramEnv(ZEK_FIXTURES);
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

// The caster's shadow texture read back from the device as "shadowmap.dds": the cube drawn
// white in the middle of a black target.
TEST_F(ShadowOnX, ShadowTextureSavesAsShadowMapFile) {
  std::vector<uint32_t> shot;
  if (!Render("shot.png", "--flags 30000 --shadowdir 0 -1 0 --save-target PROJ000TEX shadowmap.dds", &shot))
    GTEST_SKIP() << "no OpenGL on a private X server";
  ASSERT_EQ(Tool("image info shadowmap.dds"), 0) << err;
  EXPECT_EQ(out.find("image shadowmap.dds width 128 height 128 "), 0u) << out;
  EXPECT_NE(out.find(" dds 1 cube 0 "), std::string::npos) << out;
  ASSERT_EQ(Tool("image convert shadowmap.dds map.png --format 8"), 0) << err;
  int w = 0, h = 0;
  const std::vector<uint32_t> map = ReadPng(P("map.png"), &w, &h);
  ASSERT_EQ(w, 128);
  ASSERT_EQ(h, 128);
  EXPECT_GT(Luma(map[64 * 128 + 64]), 2000) << std::hex << map[64 * 128 + 64];
  for (int corner : {0, 127, 127 * 128, 127 * 128 + 127}) EXPECT_EQ(Luma(map[corner]), 0) << corner;
}

// Pictures thrown by a projector and a reflective ball, on the OpenGL device.
class PictureOnX : public GfxToolOnX {
protected:
  void SetUp() override {
    GfxToolOnX::SetUp();
    if (HasFatalFailure()) return;
    std::string files;
    for (const auto &e : std::filesystem::directory_iterator(ZEK_FIXTURES "/../../data/src/shaders"))
      files += " '" + e.path().string() + "'";
    ASSERT_EQ(Tool("mas pack gfx.zek" + files), 0) << err;
    Write("m.mtl", "newmtl GROUNDMAT\nKd 0.6 0.6 0.6\nKa 0.6 0.6 0.6\nnewmtl REDMAT\nKd 0.9 0.05 0.05\nKa 0.9 0.05 0.05\n"
                   "newmtl BALL_RREFLECT\nKd 0.2 0.2 0.2\nKa 0.1 0.1 0.1\nrefl BallMap\n");
    // A ground of 20 x 20 small quads facing up, 40 wide.
    std::string ground = "mtllib m.mtl\nusemtl GROUNDMAT\n";
    for (int z = 0; z <= 20; z++)
      for (int x = 0; x <= 20; x++) ground += "v " + std::to_string(x * 2 - 20) + " 0 " + std::to_string(z * 2 - 20) + "\n";
    for (int z = 0; z < 20; z++)
      for (int x = 0; x < 20; x++) {
        const int a = z * 21 + x + 1, b = a + 1, c = a + 21, d = c + 1;
        ground += "f " + std::to_string(c) + " " + std::to_string(a) + " " + std::to_string(b) + "\n";
        ground += "f " + std::to_string(c) + " " + std::to_string(b) + " " + std::to_string(d) + "\n";
      }
    Write("ground.obj", ground);
    ASSERT_EQ(Tool("vmh make ground.obj ground.VMH"), 0) << err;
  }
  // The scene drawn into a 200 x 150 picture; false when there is no OpenGL to draw it.
  bool Render(const std::string &scene, const std::string &file, const std::string &more,
              std::vector<uint32_t> *pixels) {
    int code = 0;
    if (!ToolOnX("gfx render " + scene + " " + file + " --size 200 150 --frames 2 " + more, &code)) return false;
    EXPECT_EQ(code, 0) << err;
    int w = 0, h = 0;
    *pixels = ReadPng(P(file), &w, &h);
    return w == 200 && h == 150 && pixels->size() == 200u * 150u;
  }
  static int Red(uint32_t c) { return (int)((c >> 16) & 0xFF); }
  static int Green(uint32_t c) { return (int)((c >> 8) & 0xFF); }
  static int Blue(uint32_t c) { return (int)(c & 0xFF); }
};

TEST_F(PictureOnX, ProjectorThrowsItsCheckerInsideItsFootprintOnly) {
  // A checker of red and blue squares of 8 pixels, made into the projector's texture.
  std::vector<uint32_t> checker(64 * 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) checker[y * 64 + x] = ((x / 8 + y / 8) & 1) ? 0xFFE01010u : 0xFF1010E0u;
  const ImageView v = {reinterpret_cast<uint8_t *>(checker.data()), 64 * 4, 64, 64, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> tga;
  ASSERT_TRUE(EncodeTgaImage(&tga, v, 32, true));
  Write("checker.tga", std::string(tga.begin(), tga.end()));
  ASSERT_EQ(Tool("image convert checker.tga CHECK.DDS --format 8"), 0) << err;
  const std::string head =
      "VIEW=MAINVIEW\n{\n  CLEAR=TRUE\n  COLOR=(40,60,120)\n  CLIPPLANES=(1,500)\n  FOV=(60,45)\n  SIZE=(1,1)\n}\n"
      "LIGHT=Sun\n{\n  TYPE=DIRECTIONAL\n}\n"
      "INSTANCE=Ground\n{\n  MESHFILE=ground.VMH SHADOWRECEIVER=(TRUE,NONE)\n}\n";
  Write("plain.scn", head);
  Write("lamp.scn", head + "INSTANCE=Lamp\n{\n  PROJECTOR=Spot\n  {\n    POS=(0,10,0)\n    DIR=(0,-1,0)\n"
                           "    RADIUS=(4)\n    OFFSET=(100)\n    FILTER=SHADOW\n    TEXMAP=CHECK.DDS\n  }\n}\n");
  const std::string from = "--eye 0 -30 0 --angles -1.5707963 0 0";
  std::vector<uint32_t> plain, lamp;
  if (!Render("plain.scn", "plain.png", from, &plain)) GTEST_SKIP() << "no OpenGL on a private X server";
  ASSERT_TRUE(Render("lamp.scn", "lamp.png", from, &lamp));
  // The footprint is about 5.7 wide either side of the middle, some 34 pixels at this height.
  int red = 0, blue = 0, changedOutside = 0;
  for (int y = 0; y < 150; y++)
    for (int x = 0; x < 200; x++) {
      const uint32_t c = lamp[y * 200 + x], p = plain[y * 200 + x];
      const int dx = x - 100, dy = y - 75;
      if (dx * dx + dy * dy < 22 * 22) {
        if (Red(c) > 150 && Blue(c) < 60) red++;
        if (Blue(c) > 150 && Red(c) < 60) blue++;
      } else if (abs(dx) > 45 || abs(dy) > 45) {
        if (abs(Red(c) - Red(p)) > 4 || abs(Green(c) - Green(p)) > 4 || abs(Blue(c) - Blue(p)) > 4) changedOutside++;
      }
    }
  EXPECT_GT(red, 300);
  EXPECT_GT(blue, 300);
  EXPECT_EQ(changedOutside, 0);
}

TEST_F(PictureOnX, ReflectiveBallShowsTheRedBoxOnItsNearSide) {
  // A ball of radius 2 at the middle.
  std::string ball = "mtllib m.mtl\nusemtl BALL_RREFLECT\n";
  const int rings = 16, segments = 24;
  for (int i = 0; i <= rings; i++)
    for (int j = 0; j < segments; j++) {
      const double t = 3.14159265 * i / rings, p = 2 * 3.14159265 * j / segments;
      ball += "v " + std::to_string(2 * sin(t) * cos(p)) + " " + std::to_string(2 * cos(t)) + " " +
              std::to_string(2 * sin(t) * sin(p)) + "\n";
    }
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      const int a = i * segments + j + 1, b = i * segments + (j + 1) % segments + 1, c = a + segments, d = b + segments;
      ball += "f " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(b) + "\n";
      ball += "f " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) + "\n";
    }
  Write("ball.obj", ball);
  // A box of its own colour in each of the six directions from the ball, the red one at +x.
  Write("boxes.mtl", "newmtl BOX0\nKd 0.9 0.05 0.05\nKa 0.9 0.05 0.05\nnewmtl BOX1\nKd 0.05 0.9 0.05\nKa 0.05 0.9 0.05\n"
                     "newmtl BOX2\nKd 0.05 0.05 0.9\nKa 0.05 0.05 0.9\nnewmtl BOX3\nKd 0.9 0.9 0.05\nKa 0.9 0.9 0.05\n"
                     "newmtl BOX4\nKd 0.9 0.9 0.9\nKa 0.9 0.9 0.9\nnewmtl BOX5\nKd 0.9 0.05 0.9\nKa 0.9 0.05 0.9\n");
  const float centres[6][3] = {{6.5f, 0, 0}, {-6.5f, 0, 0}, {0, 6.5f, 0}, {0, -6.5f, 0}, {0, 0, 6.5f}, {0, -4, -6}};
  std::string cube = "mtllib boxes.mtl\n";
  for (int b = 0; b < 6; b++) {
    cube += "usemtl BOX" + std::to_string(b) + "\n";
    for (int i = 0; i < 8; i++)
      cube += "v " + std::to_string(centres[b][0] + ((i & 1) ? 1.5f : -1.5f)) + " " +
              std::to_string(centres[b][1] + ((i & 2) ? 1.5f : -1.5f)) + " " +
              std::to_string(centres[b][2] + ((i & 4) ? 1.5f : -1.5f)) + "\n";
    for (const char *f : {"1 3 4", "1 4 2", "5 6 8", "5 8 7", "1 2 6", "1 6 5", "3 7 8", "3 8 4", "1 5 7", "1 7 3",
                          "2 4 8", "2 8 6"}) {
      int a = 0, c = 0, d = 0;
      sscanf(f, "%d %d %d", &a, &c, &d);
      cube += "f " + std::to_string(a + 8 * b) + " " + std::to_string(c + 8 * b) + " " + std::to_string(d + 8 * b) + "\n";
    }
  }
  Write("cube.obj", cube);
  ASSERT_EQ(Tool("vmh make ball.obj ball.VMH"), 0) << err;
  ASSERT_EQ(Tool("vmh make cube.obj cube.VMH"), 0) << err;
  Write("ball.scn",
        "VIEW=MAINVIEW\n{\n  CLEAR=TRUE\n  COLOR=(0,0,0)\n  CLIPPLANES=(1,500)\n  FOV=(60,45)\n  SIZE=(1,1)\n}\n"
        "LIGHT=Sun\n{\n  TYPE=DIRECTIONAL\n}\n"
        "INSTANCE=Ball\n{\n  MESHFILE=ball.VMH\n}\n"
        "INSTANCE=Cube\n{\n  MESHFILE=cube.VMH\n}\n"
        "REFLECTIONMAPPER=BallMap\n{\n  TYPE=CUBIC\n  TEXTURESIZE=(64)\n  REFLECTOR=Cube\n}\n");
  std::vector<uint32_t> shot;
  if (!Render("ball.scn", "ball.png", "--eye 0 0 8 --faces RMAP000TEX face", &shot))
    GTEST_SKIP() << "no OpenGL on a private X server";
  // Six faces, no two alike: the red box fills part of the +x face.
  std::vector<std::vector<uint32_t>> faces;
  for (int f = 0; f < 6; f++) {
    int w = 0, h = 0;
    faces.push_back(ReadPng(P("face" + std::to_string(f) + ".png"), &w, &h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
  }
  int redInPlusX = 0;
  for (uint32_t c : faces[0])
    if (Red(c) > 60 && Red(c) > 2 * Green(c) + 20 && Red(c) > 2 * Blue(c) + 20) redInPlusX++;
  EXPECT_GT(redInPlusX, 200);
  for (int a = 0; a < 6; a++)
    for (int b = a + 1; b < 6; b++) EXPECT_NE(faces[a], faces[b]) << a << " and " << b;
  // The ball (the middle of the picture, some 45 pixels in radius) is redder on its right half,
  // whose rim mirrors the view towards +x.
  long rightRed = 0, leftRed = 0;
  for (int y = 65; y < 85; y++)
    for (int x = 58; x < 142; x++) {
      const uint32_t c = shot[y * 200 + x];
      const int redness = Red(c) - (Green(c) + Blue(c)) / 2;
      (x >= 100 ? rightRed : leftRed) += redness;
    }
  EXPECT_GT(rightRed, leftRed + 2000);
}

TEST_F(PictureOnX, ParticlesShowWhereTheyArePlacedNearerOverFarther) {
  std::vector<uint32_t> white(16 * 16, 0xFFFFFFFFu);
  const ImageView v = {reinterpret_cast<uint8_t *>(white.data()), 16 * 4, 16, 16, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> tga;
  ASSERT_TRUE(EncodeTgaImage(&tga, v, 32, false));
  Write("white.tga", std::string(tga.begin(), tga.end()));
  ASSERT_EQ(Tool("image convert white.tga SPARK.DDS"), 0) << err;
  Write("empty.scn", "VIEW=MAINVIEW\n{\n  CLEAR=TRUE\n  COLOR=(0,0,0)\n  CLIPPLANES=(1,500)\n  FOV=(60,45)\n  SIZE=(1,1)\n}\n");
  std::vector<uint32_t> shot;
  if (!Render("empty.scn", "sparks.png", "--eye 0 0 0 --particles 200 SPARK.DDS", &shot))
    GTEST_SKIP() << "no OpenGL on a private X server";
  // 100 pairs as the tool places them: a red particle, and a green one behind it sticking out
  // to the right. Where both lie the red one shows; the green one shows beside it.
  const double f = 75.0 / tan(22.5 * 3.14159265 / 180.0);
  int redWhereBoth = 0, greenBeside = 0, dark = 0;
  for (int k = 0; k < 100; k++) {
    const double x = (k % 10 - 4.5) * 2.1, y = (k / 10 - 4.5) * 1.5;
    const int cx = (int)lround(100 + f * x / 20), cy = (int)lround(75 - f * y / 20);
    const uint32_t both = shot[cy * 200 + cx + 2], beside = shot[cy * 200 + cx + 7];
    if (Red(both) > 150 && Green(both) < 100) redWhereBoth++;
    if (Green(beside) > 150 && Red(beside) < 100) greenBeside++;
    // Between the pairs the black background stays.
    if (Red(shot[cy * 200 + cx - 8]) < 20 && Green(shot[cy * 200 + cx - 8]) < 20) dark++;
  }
  EXPECT_EQ(redWhereBoth, 100);
  EXPECT_EQ(greenBeside, 100);
  EXPECT_EQ(dark, 100);
}

// The generated arm drawn bent at the start and at the end of its motion: the pictures differ,
// and each silhouette spans the projection of the bounds `anim pose` prints.
TEST_F(PictureOnX, AnimShotDrawsThePoseWithinItsBounds) {
  ASSERT_EQ(Tool(std::string("gen anim '") + ZEK_SOURCE_DIR + "/data/src/characters/arm.anim' out"), 0) << err;
  ASSERT_EQ(Tool("anim motion out/Arm_Bend.lma"), 0) << err;
  const size_t at = out.find(" maxtime ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string end = out.substr(at + 9, out.find('\n', at) - at - 9);
  std::vector<uint32_t> shots[2];
  const std::string times[2] = {"0", end};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(times[i]);
    ASSERT_EQ(Tool("anim pose out/Arm_A.lma out/Arm_Bend.lma " + times[i]), 0) << err;
    const size_t b = out.find("bounds ");
    ASSERT_NE(b, std::string::npos) << out;
    float lo[3], hi[3];
    ASSERT_EQ(sscanf(out.c_str() + b, "bounds %f %f %f %f %f %f", &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]), 6);
    int code = 0;
    const std::string file = "shot" + std::to_string(i) + ".png";
    if (!ToolOnX("anim shot out/Arm_A.lma out/Arm_Bend.lma " + times[i] + " " + file, &code))
      GTEST_SKIP() << "no OpenGL on a private X server";
    ASSERT_EQ(code, 0) << err;
    int w = 0, h = 0;
    shots[i] = ReadPng(P(file), &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    int x0 = 320, y0 = 240, x1 = -1, y1 = -1;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++)
        if (shots[i][y * 320 + x] & 0xFFFFFF) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    ASSERT_GE(x1, 0) << "nothing drawn";
    // The tool's camera: from (1, 1.5, -40) along +z, 8 degrees high.
    const double f = 120.0 / tan(4.0 * 3.14159265 / 180.0), depth = (lo[2] + hi[2]) * 0.5 + 40.0;
    EXPECT_NEAR(x0, 160 + f * (lo[0] - 1.0) / depth, 2.0);
    EXPECT_NEAR(x1, 160 + f * (hi[0] - 1.0) / depth, 2.0);
    EXPECT_NEAR(y0, 120 - f * (hi[1] - 1.5) / depth, 2.0);
    EXPECT_NEAR(y1, 120 - f * (lo[1] - 1.5) / depth, 2.0);
  }
  EXPECT_NE(shots[0], shots[1]);
}

}  // namespace
