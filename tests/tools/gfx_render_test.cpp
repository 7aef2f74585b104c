// zektool gfx render on a private X server: a small scene written here (meshes made from OBJ
// text with their material colours) drawn through the OpenGL device, and the picture checked
// for what each object must and must not show, and against a reference checked by eye.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

// An axis-aligned box as OBJ text: eight corners from vertex `first` on, twelve triangles
// whose normals face outwards.
std::string BoxObj(const char *material, float x, float y, float z, float half, int first) {
  std::string s;
  char line[128];
  for (int i = 0; i < 8; i++) {
    snprintf(line, sizeof line, "v %g %g %g\n", x + ((i & 1) ? half : -half), y + ((i & 2) ? half : -half),
             z + ((i & 4) ? half : -half));
    s += line;
  }
  s += std::string("usemtl ") + material + "\n";
  static const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto &f : faces) {
    snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", first + f[0], first + f[1], first + f[2], first + f[0],
             first + f[2], first + f[3]);
    s += line;
  }
  return s;
}

// A square upright quad at z facing +z (away from an eye at lower z).
std::string QuadObj(const char *material, float x, float y, float z, float half) {
  char text[512];
  snprintf(text, sizeof text, "v %g %g %g\nv %g %g %g\nv %g %g %g\nv %g %g %g\nusemtl %s\nf 1 2 3\nf 1 3 4\n", x - half,
           y - half, z, x - half, y + half, z, x + half, y + half, z, x + half, y - half, z, material);
  return text;
}

class GfxRender : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }
  // Average brightness (sum of the three channels) of the rows [top, bottom) of a picture of
  // the size given; 0 when the picture is not that size.
  double MeanBrightness(const std::string &file, int width, int height, int top, int bottom) {
    int w = 0, h = 0;
    const std::vector<uint32_t> px = ReadPng(P(file), &w, &h);
    EXPECT_EQ(px.size(), size_t(width) * size_t(height)) << file;
    if (px.size() != size_t(width) * size_t(height)) return 0.0;
    double sum = 0;
    for (int y = top; y < bottom; y++)
      for (int x = 0; x < w; x++) {
        const uint32_t v = px[(size_t)(y * w + x)];
        sum += (double)((v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF));
      }
    return sum / ((double)(bottom - top) * w);
  }
};
Xvfb GfxRender::server;

struct Px {
  int r, g, b;
};

}  // namespace

TEST_F(GfxRender, FixtureSceneShowsWhatItMust) {
  if (server.display < 0) {
    if (RunningInCI()) ADD_FAILURE() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no private X server";
  }
  Write("colours.mtl",
        "newmtl GROUND\nKd 0.5 0.5 0.5\nKa 0.5 0.5 0.5\n"
        "newmtl RED\nKd 0.9 0.1 0.1\nKa 0.25 0.03 0.03\n"
        "newmtl HIDDEN\nKd 1 0 1\nKa 1 0 1\n"
        "newmtl BLUE\nKd 0.1 0.1 1\nKa 0.1 0.1 1\nd 0.5\n"
        "newmtl GREEN\nKd 0.1 0.9 0.1\nKa 0.1 0.9 0.1\n"
        "newmtl YELLOW\nKd 1 1 0\nKa 1 1 0\n"
        "newmtl CYAN\nKd 0 1 1\nKa 0 1 1\n");
  const std::string head = "mtllib colours.mtl\n";
  Write("ground.obj", head + "v -60 0 -20\nv 60 0 -20\nv 60 0 400\nv -60 0 400\nusemtl GROUND\nf 1 2 3\nf 1 3 4\n");
  Write("red.obj", head + BoxObj("RED", -3, 1, 5, 1, 1));
  Write("hidden.obj", head + BoxObj("HIDDEN", -3, 1, 9, 0.3f, 1));
  Write("blue.obj", head + BoxObj("BLUE", 3, 1, 5, 1, 1));
  Write("green.obj", head + BoxObj("GREEN", 3, 1, 9, 1.5f, 1));
  Write("one.obj", head + QuadObj("YELLOW", 0, 1.5f, 20, 1.5f));
  Write("two.obj", head + QuadObj("CYAN", -8, 1.5f, 20, 1.5f));
  for (const char *m : {"ground", "red", "hidden", "blue", "green", "one", "two"}) {
    std::string upper = m;
    for (char &c : upper) c = (char)toupper((unsigned char)c);
    ASSERT_EQ(Tool(std::string("vmh make ") + m + ".obj " + upper + ".VMH"), 0) << err;
  }
  const std::string shaders = ZEK_FIXTURES "/../../data/src/shaders/";
  ASSERT_EQ(Tool("mas pack gfx.zek " + shaders + "CORE.GFX " + shaders + "CORELIT.VSH " + shaders + "CORET0.PSH"), 0)
      << err;
  Write("fixture.scn",
        "AMBIENTCOLOR=(90,90,90)\nFOGMODE=(LINEAR)\nFOGCOLOR=(230,200,150)\nFOGIN=(20)\nFOGOUT=(250)\n"
        "VIEW=MAINVIEW\n{\n  CLEAR=TRUE\n  COLOR=(110,160,220)\n  SIZE=(1,1)\n  CENTER=(0.5,0.5)\n  FOV=(60,45)\n"
        "  CLIPPLANES=(0.5,1000)\n  POS=(0,-3,12)\n  ORIENT=(-0.12,0,0)\n}\n"
        "LIGHT=SUN\n{\n  TYPE=DIRECTIONAL\n  COLOR=(255,255,255)\n  DIR=(0,-0.6,0.8)\n}\n"
        "INSTANCE=GROUND\n{\n  MESHFILE=GROUND.VMH\n}\nINSTANCE=RED\n{\n  MESHFILE=RED.VMH\n}\n"
        "INSTANCE=HIDDEN\n{\n  MESHFILE=HIDDEN.VMH\n}\nINSTANCE=GREEN\n{\n  MESHFILE=GREEN.VMH\n}\n"
        "INSTANCE=BLUE\n{\n  MESHFILE=BLUE.VMH ZBUFFER=FALSE\n}\nINSTANCE=ONE\n{\n  MESHFILE=ONE.VMH\n}\n"
        "INSTANCE=TWO\n{\n  MESHFILE=TWO.VMH REFLECT=TRUE\n}\n");
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  const int code = Run(ZEKTOOL_PATH, "gfx render fixture.scn out.png --size 320 240 --frames 2", env);
  if (code == 1 && err.find("no OpenGL device") != std::string::npos) {
    if (RunningInCI()) ADD_FAILURE() << "no OpenGL context on the X server";
    GTEST_SKIP() << "no OpenGL on the private X server";
  }
  ASSERT_EQ(code, 0) << err << out;
  EXPECT_NE(out.find("frame 1 draws "), std::string::npos) << out;
  EXPECT_NE(out.find("lasterror 0 "), std::string::npos) << out;
  int w = 0, h = 0;
  const std::vector<uint32_t> raw = ReadPng(P("out.png"), &w, &h);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  ASSERT_EQ(raw.size(), 320u * 240u);
  auto at = [&](int x, int y) {
    const uint32_t v = raw[(size_t)y * 320 + (size_t)x];
    return Px{(int)(v >> 16 & 0xFF), (int)(v >> 8 & 0xFF), (int)(v & 0xFF)};
  };
  // The clear colour exactly at the top corners.
  for (int x : {0, 319}) {
    const Px p = at(x, 0);
    EXPECT_TRUE(p.r == 110 && p.g == 160 && p.b == 220) << x << ": " << p.r << " " << p.g << " " << p.b;
  }
  // Seen from behind, the quads are lit by the ambient colour alone.
  auto teal = [](const Px &p) { return p.g > 60 && p.b > 60 && p.r < 40 && std::abs(p.g - p.b) < 30; };
  int redLow = 255, redHigh = 0, red = 0, magenta = 0, yellow = 0, twoSided = 0, mixed = 0;
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      const Px p = at(x, y);
      if (p.r > p.g + 40 && p.r > p.b + 40 && p.b < 90) {
        red++;
        redLow = std::min(redLow, p.r);
        redHigh = std::max(redHigh, p.r);
      }
      if (p.r > 60 && p.b > 60 && p.g < 30) magenta++;
      if (p.r > 60 && p.g > 60 && p.b < 30 && std::abs(p.r - p.g) < 30) yellow++;
      // The two-sided quad stands left of the middle, the blue box over the green one right.
      if (teal(p)) (x < 160 ? twoSided : mixed)++;
    }
  EXPECT_GT(red, 500);
  EXPECT_GT(redHigh - redLow, 100) << "the sunlit face is brighter than the far one";
  EXPECT_EQ(magenta, 0) << "the hidden cube shows";
  EXPECT_EQ(yellow, 0) << "the one-sided quad shows from behind";
  EXPECT_GT(twoSided, 200) << "the two-sided quad is missing";
  EXPECT_GT(mixed, 200) << "no blue over green";
  // Down the middle column the ground runs from the bottom to the horizon: far ground is
  // nearer the fog colour than near ground.
  int horizon = 239;
  while (horizon > 0 && !(at(160, horizon).r == 110 && at(160, horizon).g == 160 && at(160, horizon).b == 220)) horizon--;
  ASSERT_GT(horizon, 0);
  auto toFog = [](const Px &p) { return std::abs(p.r - 230) + std::abs(p.g - 200) + std::abs(p.b - 150); };
  EXPECT_LT(toFog(at(160, horizon + 2)), toFog(at(160, 239)));

  // The reference picture (checked by eye): close on average and nearly everywhere.
  int rw = 0, rh = 0;
  const std::vector<uint32_t> ref = ReadPng(ZEK_FIXTURES "/render/fixture_scene.png", &rw, &rh);
  ASSERT_EQ(rw, 320);
  ASSERT_EQ(rh, 240);
  ASSERT_EQ(ref.size(), raw.size());
  long sum[3] = {0, 0, 0}, near = 0;
  const long all = (long)raw.size();
  for (long i = 0; i < all; i++) {
    int worst = 0;
    for (int k = 0; k < 3; k++) {
      const int d = std::abs((int)(raw[(size_t)i] >> (8 * k) & 0xFF) - (int)(ref[(size_t)i] >> (8 * k) & 0xFF));
      sum[k] += d;
      worst = std::max(worst, d);
    }
    if (worst <= 24) near++;
  }
  for (int k = 0; k < 3; k++) EXPECT_LE(sum[k], 3 * all) << "channel " << k;
  EXPECT_GE(near * 100, 98 * all);
}

// The sun's flare over a fixture scene on OpenGL: with the sun low ahead the occlusion query
// finds it in view and the flare's pieces are drawn; a wall between the eye and the sun hides
// it whole.
TEST_F(GfxRender, SunFlareShowsUnlessAWallHidesTheSun) {
  if (server.display < 0) {
    if (RunningInCI()) ADD_FAILURE() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no private X server";
  }
  Write("colours.mtl", "newmtl GROUND\nKd 0.4 0.4 0.4\nKa 0.4 0.4 0.4\nnewmtl WALL\nKd 0.3 0.3 0.3\nKa 0.3 0.3 0.3\n");
  Write("ground.obj",
        "mtllib colours.mtl\nv -200 0 -20\nv 200 0 -20\nv 200 0 400\nv -200 0 400\nusemtl GROUND\nf 1 2 3\nf 1 3 4\n");
  // Ahead of the eye, as high as the line of sight to the sun at 20 units.
  Write("wall.obj", "mtllib colours.mtl\n" + BoxObj("WALL", 0, 9, 20, 8, 1));
  ASSERT_EQ(Tool("vmh make ground.obj GROUND.VMH"), 0) << err;
  ASSERT_EQ(Tool("vmh make wall.obj WALL.VMH"), 0) << err;
  const std::string shaders = ZEK_FIXTURES "/../../data/src/shaders/";
  ASSERT_EQ(Tool("mas pack gfx.zek " + shaders + "CORE.GFX " + shaders + "CORELIT.VSH " + shaders + "CORET0.PSH"), 0)
      << err;
  ASSERT_EQ(RunShell("cp '" ZEK_DATA_DIR "/GameData/Teams/STEX.ZEK' '" + P("STEX.ZEK") + "'"), 0);
  const std::string head =
      "AMBIENTCOLOR=(90,90,90)\nVIEW=MAINVIEW\n{\n  CLEAR=TRUE\n  COLOR=(60,90,140)\n  SIZE=(1,1)\n  CENTER=(0.5,0.5)\n"
      "  FOV=(60,45)\n  CLIPPLANES=(0.5,1000)\n  POS=(0,-3,12)\n  ORIENT=(0,0,0)\n}\n"
      "LIGHT=SUN\n{\n  TYPE=DIRECTIONAL\n  COLOR=(255,240,200)\n  DIR=(0,-0.2,1)\n}\n"
      "INSTANCE=GROUND\n{\n  MESHFILE=GROUND.VMH\n}\n";
  Write("open.scn", head);
  Write("walled.scn", head + "INSTANCE=WALL\n{\n  MESHFILE=WALL.VMH\n}\n");
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  const std::string sun = " --sun 0 0.2 -1 --flare '" ZEK_DATA_DIR "/GameData/Locations/specialfx.tec'";
  struct Shot {
    const char *scene, *out;
    bool flare;
  } shots[] = {{"open.scn", "open_flare.png", true}, {"walled.scn", "walled_flare.png", true}};
  for (const Shot &s : shots) {
    const int code = Run(ZEKTOOL_PATH,
                         std::string("gfx render ") + s.scene + " " + s.out + " --size 320 240 --frames 5" +
                             (s.flare ? sun : ""),
                         env);
    if (code == 1 && err.find("no OpenGL device") != std::string::npos) {
      if (RunningInCI()) ADD_FAILURE() << "no OpenGL context on the X server";
      GTEST_SKIP() << "no OpenGL on the private X server";
    }
    ASSERT_EQ(code, 0) << err << out;
    if (s.flare) {
      const size_t at = out.rfind("flare x ");
      ASSERT_NE(at, std::string::npos) << out;
      double sunX, sunY, fraction, opacity;
      int pieces;
      ASSERT_EQ(sscanf(out.c_str() + at, "flare x %lf y %lf fraction %lf opacity %lf pieces %d", &sunX, &sunY, &fraction,
                       &opacity, &pieces),
                5)
          << out;
      if (std::string(s.scene) == "open.scn") {
        EXPECT_GT(pieces, 0) << out;
        EXPECT_GT(fraction, 0.9) << out;
        // The glow shows on the sun: brighter there than the sky's red (60) ever is.
        int w = 0, h = 0;
        const std::vector<uint32_t> px = ReadPng(P(s.out), &w, &h);
        ASSERT_EQ(px.size(), 320u * 240u);
        const int x = (int)sunX, y = (int)sunY;
        ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h) << out;
        EXPECT_GT((px[(size_t)(y * w + x)] >> 16) & 0xFF, 120u) << std::hex << px[(size_t)(y * w + x)];
      } else {
        EXPECT_EQ(pieces, 0) << out;
      }
    }
  }
}

// The hour lights the scene: the same ground and sky layers (one colour for day and night, so
// only the light differs) drawn at noon and at midnight through the weather's lighting table.
TEST_F(GfxRender, TimeOfDayLightsGroundAndSky) {
  if (server.display < 0) {
    if (RunningInCI()) ADD_FAILURE() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no private X server";
  }
  Write("colours.mtl",
        "newmtl GROUND\nKd 0.6 0.6 0.6\nKa 0.6 0.6 0.6\n"
        "newmtl DAY\nKd 0.8 0.8 0.8\nKa 0.8 0.8 0.8\nnewmtl NIGHT\nKd 0.8 0.8 0.8\nKa 0.8 0.8 0.8\n");
  Write("ground.obj",
        "mtllib colours.mtl\nv -400 0 -20\nv 400 0 -20\nv 400 0 900\nv -400 0 900\nusemtl GROUND\nf 1 2 3\nf 1 3 4\n");
  for (const char *layer : {"DAY", "NIGHT"}) {
    Write(std::string(layer) + ".obj", "mtllib colours.mtl\n" + QuadObj(layer, 0, 300, 800, 1200));
    ASSERT_EQ(Tool(std::string("vmh make ") + layer + ".obj " + layer + ".VMH"), 0) << err;
  }
  ASSERT_EQ(Tool("vmh make ground.obj GROUND.VMH"), 0) << err;
  const std::string shaders = ZEK_FIXTURES "/../../data/src/shaders/";
  ASSERT_EQ(Tool("mas pack gfx.zek " + shaders + "CORE.GFX " + shaders + "CORELIT.VSH " + shaders + "CORET0.PSH"), 0)
      << err;
  const std::string view =
      "AMBIENTCOLOR=(255,255,255)\nVIEW=MAINVIEW\n{\n  CLEAR=TRUE\n  COLOR=(0,0,0)\n  SIZE=(1,1)\n  CENTER=(0.5,0.5)\n"
      "  FOV=(60,45)\n  CLIPPLANES=(0.5,2000)\n  POS=(0,-3,12)\n  ORIENT=(0,0,0)\n}\n"
      "LIGHT=SUN\n{\n  TYPE=DIRECTIONAL\n  COLOR=(255,255,255)\n  DIR=(0,-0.6,0.8)\n}\n"
      "INSTANCE=GROUND\n{\n  MESHFILE=GROUND.VMH\n}\n";
  Write("sky.scn", view + "INSTANCE=DAY\n{\n  MESHFILE=DAY.VMH REFLECT=TRUE\n}\n"
                          "INSTANCE=NIGHT\n{\n  MESHFILE=NIGHT.VMH REFLECT=TRUE\n}\n");
  Write("bare.scn", view);
  // A race whose table makes the day dimmer than the default's, read through --gdb/--race.
  Write("race.gdb", "Dim\n{\n  DayAmbientColour = (120,120,120)\n  DayDirectionalColour = (100,100,100)\n}\n");
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);

  auto mean = [&](const std::string &file, int top, int bottom) { return MeanBrightness(file, 320, 240, top, bottom); };
  struct Shot {
    const char *name, *more, *lit;
  } shots[] = {
      {"noon.png", " --time 43200", "lit time 43200 daylight 1.000 ambient 200 205 220 directional 245 250 255"},
      {"night.png", " --time 0", "ambient 25 27 30 directional 19 20 24"},
      {"race.png", " --time 43200 --gdb race.gdb --race Dim", "ambient 120 120 120 directional 100 100 100"},
  };
  for (const Shot &s : shots) {
    const int code = Run(ZEKTOOL_PATH, std::string("gfx render sky.scn ") + s.name + " --size 320 240" + s.more, env);
    if (code == 1 && err.find("no OpenGL device") != std::string::npos) {
      if (RunningInCI()) ADD_FAILURE() << "no OpenGL context on the X server";
      GTEST_SKIP() << "no OpenGL on the private X server";
    }
    ASSERT_EQ(code, 0) << s.name << err << out;
    EXPECT_NE(out.find(s.lit), std::string::npos) << s.name << "\n" << out;
  }
  const double noonLow = mean("noon.png", 120, 240), nightLow = mean("night.png", 120, 240);
  const double noonTop = mean("noon.png", 0, 60), nightTop = mean("night.png", 0, 60);
  EXPECT_GT(nightLow, 0.0) << "the night ground is not drawn";
  EXPECT_GT(nightTop, 0.0) << "the night sky layer is not drawn";
  EXPECT_GT(noonLow, 2.0 * nightLow);
  EXPECT_GT(noonTop, 3.0 * nightTop);
  // The race's dimmer day falls between night and the default noon.
  const double raceLow = mean("race.png", 120, 240);
  EXPECT_LT(raceLow, noonLow);
  EXPECT_GT(raceLow, nightLow);

  // Refusals: a bad hour, race keys without an hour, a race that is not there, a scene with
  // no sky layer to light.
  struct Refusal {
    const char *args, *message;
  } refusals[] = {
      {"sky.scn x.png --time 90000", "--time takes seconds"},
      {"sky.scn x.png --time noon", "--time takes seconds"},
      {"sky.scn x.png --gdb race.gdb --race Dim", "by --time only"},
      {"sky.scn x.png --time 0 --gdb race.gdb --race NOWHERE", "no race"},
      {"bare.scn x.png --time 0", "no sky layer"},
  };
  for (const Refusal &r : refusals) {
    EXPECT_EQ(Run(ZEKTOOL_PATH, std::string("gfx render ") + r.args, env), 1) << r.args;
    EXPECT_NE(err.find(r.message), std::string::npos) << r.args << ": " << err;
  }
}

// The sample track by the hour: its sky layers and its ground lit for noon and for midnight.
TEST_F(GfxRender, TheSampleTrackByTheHour) {
  if (server.display < 0) {
    if (RunningInCI()) ADD_FAILURE() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no private X server";
  }
  // The track names its archives from the data folder, as the game runs there.
  std::filesystem::copy(ZEK_DATA_DIR, folder, std::filesystem::copy_options::recursive);
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  const std::string track = "GameData/Locations/Nuerburgring/GPNuerburgring.TRK";
  struct Shot {
    const char *name, *time, *lit;
  } shots[] = {
      {"noon.png", "43200", "lit time 43200 daylight 1.000 ambient 200 205 220 directional 245 250 255"},
      {"midnight.png", "0", "lit time 0 daylight 0.000 ambient 25 27 30 directional 19 20 24"},
  };
  for (const Shot &s : shots) {
    const int code = Run(ZEKTOOL_PATH, "gfx render " + track + " " + s.name + " --size 1280 720 --time " + s.time, env);
    if (code == 1 && err.find("no OpenGL device") != std::string::npos) {
      if (RunningInCI()) ADD_FAILURE() << "no OpenGL context on the X server";
      GTEST_SKIP() << "no OpenGL on the private X server";
    }
    ASSERT_EQ(code, 0) << s.name << err << out;
    EXPECT_NE(out.find(s.lit), std::string::npos) << s.name << "\n" << out;
    EXPECT_NE(out.find("lasterror 0 \n"), std::string::npos) << out;
  }
  auto mean = [&](const char *file, int top, int bottom) { return MeanBrightness(file, 1280, 720, top, bottom); };
  const double noonLow = mean("noon.png", 360, 720), nightLow = mean("midnight.png", 360, 720);
  const double noonTop = mean("noon.png", 0, 180), nightTop = mean("midnight.png", 0, 180);
  EXPECT_GT(nightLow, 0.0) << "the road and grass are drawn at night";
  EXPECT_GT(nightTop, 0.0) << "the night sky is drawn";
  EXPECT_GT(noonLow, 2.0 * nightLow) << noonLow << " " << nightLow;
  EXPECT_GT(noonTop, 3.0 * nightTop) << noonTop << " " << nightTop;
}
