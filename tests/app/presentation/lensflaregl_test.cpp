// The sun's lens flare as drawn: on the recording device every piece binds its element's loaded
// texture and draws a quad whose corners run counter-clockwise on the screen (the winding a
// polygon keeps); on OpenGL, on a private X server, with the sun in view and nothing in front of
// it, the occlusion query sees it, and after a few frames the glow and a ring light the screen
// where their pieces lie and nowhere far from them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/scene/view.h"
#include "gamesetup/plrfile.h"
#include "platform/sys_window.h"
#include "presentation/camman.h"
#include "presentation/lensflare.h"
#include "presentation/localcamset.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "shell/config.h"
#include "engine/scene/polygon.h"
#include "engine/scene/texture.h"
#include "tests/engine/scene/device_fixture.h"
#include "tests/image_read.h"
#include "tests/test_files.h"
#include "tests/xvfb.h"

using namespace ktrn;

namespace {

// The X server is shared by the whole suite: it starts before the first test and stops after the
// last, and its 640 x 480 screen has room for the 256 x 192 window drawn here.
class LensFlareGL : public XvfbSuite {
protected:
  static void SetUpTestSuite() { StartServer("640x480x24"); }
  static void TearDownTestSuite() { StopServer(); }
};

// The checks themselves stand in the XVFB_SCENARIO block of the same name further down; the name
// passed here selects it, so the two must change together.
TEST_F(LensFlareGL, FlarePixelsWithTheSunInView) { RunScenario("LensFlareGL"); }

// Window, viewport and screen grab all use this size, and a pixel's place in the grab is computed
// from it as y * W + x.
const int W = 256, H = 192;

std::string LastError() {
  char message[ENGINE_ERROR_SIZE];
  Engine::GetLastError(nullptr, message, sizeof message);
  return message;
}

// An 8 x 8 white 24-bit BMP.
bool WriteWhiteBmp(const std::string &path) {
  // 64 pixels of four bytes make rows of 8 * 4 = 32 bytes, the pitch passed below. With every byte
  // 0xFF, neither row nor channel order matters.
  std::vector<uint32_t> px(64, 0xFFFFFFFFu);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = WriteBmpImage(f, reinterpret_cast<const uint8_t *>(px.data()), 32, 8, 8);
  // The file is closed even when writing failed, and a failing close counts as a failure too,
  // since buffered data may only reach the disk then.
  return fclose(f) == 0 && ok;
}

// Sets up a scene and view on the recording device and points the global managers at them, so that
// the flare can be drawn without a window. The globals hold pointers into this fixture, so
// TearDown has to clear them before it goes.
class LensFlareRecorded : public DeviceTest {
protected:
  Scene *scene = nullptr;
  View *view = nullptr;
  LocalCamSet carSet;
  void SetUp() override {
    DeviceTest::SetUp();
    // A failed ASSERT in a called function leaves only that function, so the fixture checks after
    // each such call before building on it.
    if (HasFatalFailure()) return;
    Create();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Select(800, 600), 0);
    scene = new Scene;
    scenes.Append(scene, true);
    ASSERT_EQ(scene->CreateView(&view, "MAINVIEW", 0), 0);
    view->SetViewport(0, 0, 800, 600, 0);
    carSet.view = view;
    camMan.currentSet = &carSet;
    vidMan.scene = scene;
    vidMan.engine = engine;
    vidMan.modeHeight = 600;
    config.seasonDir.Set((dir.string() + "/").c_str());
    config.vehiclesDir.Set("");
    weather.conditions.rainIntensity = 0.0f;
  }
  void TearDown() override {
    // The flare and effects let go of their resources while scene and engine still exist.
    lensFlare.Post();
    specialFX.Post();
    lensFlare.sunBrightness = 0.0f;
    camMan.currentSet = nullptr;
    vidMan.scene = nullptr;
    vidMan.engine = nullptr;
    // TearDown also runs after a SetUp that stopped early, when no scene may have been made yet.
    if (scene) Scene::Destroy(scene);
    DeviceTest::TearDown();
  }
};

TEST_F(LensFlareRecorded, PiecesDrawTheirTexturesCounterClockwise) {
  ASSERT_TRUE(WriteWhiteBmp((dir / "GLOW.BMP").string()));
  ASSERT_TRUE(WriteFileText((dir / "specialfx.tec").string(), "[LENSFLARE]\nTEXTURE=GLOW.BMP POSITION=0\n"));
  // The flare's elements come from this table, so it is read before Init.
  ASSERT_TRUE(surfaceTable.ReadFile((dir / "specialfx.tec").string().c_str(), ""));
  ASSERT_EQ(lensFlare.Init(), 0);
  ASSERT_NE(lensFlare.textures[0], nullptr);
  EXPECT_EQ(lensFlare.textures[0]->width, 8) << "the picture is loaded, not only named";
  LensFlare &lf = lensFlare;
  // Update is not called here; the values it would work from are set by hand, with the sun up and
  // left of the centre and in full view.
  lf.sunBrightness = 1.0f;
  lf.viewLeft = lf.viewTop = 0;
  lf.viewWidth = 800;
  lf.viewHeight = 600;
  lf.sizeScale = 1.0f;
  lf.centre[0] = 400, lf.centre[1] = 300;
  lf.sunScreen[0] = 200, lf.sunScreen[1] = 100;
  for (float &h : lf.history) h = 1.0f;
  lf.facing = 1.0f;
  // Only calls recorded after this mark are counted, which leaves out those made while loading.
  const size_t mark = Mark();
  lf.Draw();
  ASSERT_EQ(lf.pieceCount, 1);
  EXPECT_EQ(CallsLike(mark, "Texture 0 texture").size(), 1u);
  EXPECT_EQ(CallsLike(mark, "Draw ").size(), 1u);
  // Three successive corners are enough to tell the winding. Going down and then right, (0,0),
  // (0,10), (10,10), gives 0 * 0 - 10 * 10 = -100, which is counter-clockwise on the screen.
  float x[3], y[3];
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(lf.elements[0].polygon->GetVertex(i, &x[i], &y[i], nullptr, nullptr, nullptr, nullptr), 0);
  // Rows grow downwards: a negative cross product is counter-clockwise as the screen shows it.
  const float cross = (x[1] - x[0]) * (y[2] - y[1]) - (y[1] - y[0]) * (x[2] - x[1]);
  EXPECT_LT(cross, 0.0f);
}

XVFB_SCENARIO(LensFlareGL) {
  // The factory is set only while the engine is created, then cleared so that it affects nothing
  // later.
  engineDeviceRendererFactory = CreateDeviceRenderer;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  engineDeviceRendererFactory = nullptr;
  // The renderer is looked at only if an engine was made. A machine without a suitable context
  // skips the scenario instead of failing it.
  if (!engine || (renderer->flags & RENDERER_NO_DEVICE)) {
    DestroyEngine(&engine);
    XvfbScenarioSkip("no OpenGL 3.3 context");
  }
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char folder[64] = "/tmp/zek-flare-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = std::string(folder) + "/";
  ASSERT_TRUE(Sys_VideoInit());
  SysWindowDesc desc = {"flare test", 0, 0, W, H, true, true};
  SysWindow *window = Sys_CreateWindow(&desc);
  ASSERT_NE(window, nullptr);
  engine->SetWindow(window, window, nullptr);
  ASSERT_EQ(engine->SelectAdapterMode(0, W, H, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0), 0) << LastError();

  // A glow on the sun and an additive ring halfway to the centre.
  ASSERT_TRUE(WriteWhiteBmp(dir + "GLOW.BMP"));
  ASSERT_TRUE(WriteWhiteBmp(dir + "RING.BMP"));
  FILE *f = fopen((dir + "specialfx.tec").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("[LENSFLARE]\nTEXTURE=GLOW.BMP POSITION=0 SCALE=2\nTEXTURE=RING.BMP POSITION=0.5 ADDITIVE=1\n", f);
  fclose(f);
  config.seasonDir.Set(dir.c_str());
  config.vehiclesDir.Set("");
  ASSERT_TRUE(surfaceTable.ReadFile((dir + "specialfx.tec").c_str(), ""));

  Scene *scene = new Scene;
  scenes.Append(scene, true);
  View *view = nullptr;
  ASSERT_EQ(scene->CreateView(&view, "MAINVIEW", 0), 0);
  view->SetViewport(0, 0, W, H, 0);
  view->SetClipPlanes(1.0f, 5000.0f);
  view->SetPositionOrientation(0, 0, 0, 0, 0, 0);
  // On a black background, any pixel with colour must come from the flare.
  view->SetClearColour(0);
  LocalCamSet carSet;
  carSet.view = view;
  camMan.currentSet = &carSet;
  vidMan.scene = scene;
  vidMan.engine = engine;
  vidMan.modeHeight = H;
  playerFile.virtualMirrors.value = 0;
  weather.conditions.rainIntensity = 0.0f;
  ASSERT_EQ(lensFlare.Init(), 0);
  ASSERT_TRUE(lensFlare.enabled) << "the occlusion query is made";
  ASSERT_NE(lensFlare.elements[0].polygon, nullptr);
  ASSERT_NE(lensFlare.elements[1].polygon, nullptr);
  lensFlare.sunBrightness = 1.0f;
  lensFlare.SetSunDirection(Vector3{0.2f, 0.3f, -1.0f});  // up and to one side, ahead (z flips)

  DeviceRenderer *r = static_cast<DeviceRenderer *>(renderer);
  // An occlusion query's answer arrives only after its drawing, so one frame is not enough. Within
  // a frame the matrices come first, because the sun's place on the screen depends on them.
  for (int frame = 0; frame < 5; frame++) {
    r->BeginScene(0);
    view->UpdateMatrices(VIEW_UPDATE_ALL);
    EXPECT_EQ(r->ClearView(view, 0), 0);
    lensFlare.Update();
    lensFlare.Draw();
    r->EndScene(0);
    EXPECT_EQ(r->PresentFrame(), 0);
  }
  EXPECT_FLOAT_EQ(LensFlare::visibleFraction, 1.0f) << "nothing in front of the sun";
  ASSERT_EQ(lensFlare.pieceCount, 2) << "opacity " << lensFlare.lastOpacity;

  const std::string grab = dir + "flare.png";
  ASSERT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, grab.c_str()), 0) << LastError();
  int gw = 0, gh = 0;
  const std::vector<uint32_t> px = ReadPng(grab, &gw, &gh);
  unlink(grab.c_str());
  // The loops below index the grab by W and H, so its size must be right first.
  ASSERT_EQ(px.size(), (size_t)W * H);
  // Every piece lights most of its pixels; nothing lights far outside the pieces.
  for (int k = 0; k < lensFlare.pieceCount; k++) {
    const FlarePiece &p = lensFlare.pieces[k];
    int lit = 0, all = 0;
    // The outermost pixels are left out, as an edge may cover them only partly: from x0 = 10.4 to
    // x1 = 20.6 the columns 11 to 18 are counted.
    for (int y = (int)p.y0 + 1; y < (int)p.y1 - 1; y++)
      for (int x = (int)p.x0 + 1; x < (int)p.x1 - 1; x++) {
        all++;
        // The mask drops the alpha, so only colour counts as light.
        lit += (px[(size_t)(y * W + x)] & 0xFFFFFF) != 0;
      }
    EXPECT_GT(all, 0) << "piece " << k;
    // More than nine tenths must be lit, in whole numbers: 91 of 100 passes, 90 does not.
    EXPECT_GT(lit * 10, all * 9) << "piece " << k << " lit " << lit << " of " << all;
  }
  int stray = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      bool near = false;
      for (int k = 0; k < lensFlare.pieceCount; k++) {
        const FlarePiece &p = lensFlare.pieces[k];
        // Two pixels of margin keep a piece's own soft or rounded edge from counting as stray
        // light.
        near = near || (x >= p.x0 - 2 && x <= p.x1 + 2 && y >= p.y0 - 2 && y <= p.y1 + 2);
      }
      if (!near && (px[(size_t)(y * W + x)] & 0xFFFFFF) != 0) stray++;
    }
  EXPECT_EQ(stray, 0);

  // Things go in reverse order of dependence: flare and effects, the global pointers to local
  // objects, the scene, the engine, and last the window it drew to.
  lensFlare.Post();
  specialFX.Post();
  camMan.currentSet = nullptr;
  vidMan.scene = nullptr;
  vidMan.engine = nullptr;
  Scene::Destroy(scene);
  DestroyEngine(&engine);
  Sys_DestroyWindow(window);
  Sys_VideoShutdown();
  // rmdir removes only an empty folder, so the files go first; the grab was already deleted after
  // reading.
  for (const char *name : {"GLOW.BMP", "RING.BMP", "specialfx.tec"}) unlink((dir + name).c_str());
  rmdir(folder);
}

}  // namespace
