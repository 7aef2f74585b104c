// The device renderer on OpenGL, on a private X server of 1280 x 720 x 24: its one adapter,
// views cleared on a window and read back exactly from the grab, the 2D view over the whole
// screen, render targets and pictures blitted onto targets and the back buffer, an occlusion
// query of nothing drawn, and gamma in a window and full screen.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/renderquery.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"
#include "platform/sys_window.h"
#include "tests/image_read.h"
#include "tests/xvfb.h"

namespace {

class DeviceRendererGL : public XvfbSuite {
protected:
  static void SetUpTestSuite() { StartServer("1280x720x24"); }
  static void TearDownTestSuite() { StopServer(); }
};

// One process for all: making the first context of a process costs most of the time.
TEST_F(DeviceRendererGL, AdapterViewsGrabsQueriesAndGamma) { RunScenario("DeviceRendererGL"); }

std::string LastError() {
  char message[ENGINE_ERROR_SIZE];
  Engine::GetLastError(nullptr, message, sizeof message);
  return message;
}

// The engine with the device renderer on OpenGL, a window for it and a scratch folder.
struct GLEngine {
  Engine *engine = nullptr;
  SysWindow *window = nullptr;
  char folder[64] = "/tmp/zek-devicegl-XXXXXX";

  GLEngine() {
    engineDeviceRendererFactory = CreateDeviceRenderer;
    EngineSettings settings;
    settings.flags = ENGINE_NO_SYSINFO;
    CreateEngine(&engine, settings);
    engineDeviceRendererFactory = nullptr;
    if (!engine || (renderer->flags & RENDERER_NO_DEVICE)) {
      DestroyEngine(&engine);
      XvfbScenarioSkip("no OpenGL 3.3 context");
    }
    EXPECT_NE(mkdtemp(folder), nullptr);
    EXPECT_TRUE(Sys_VideoInit());
    SysWindowDesc desc = {"device test", 0, 0, 96, 64, true, true};
    window = Sys_CreateWindow(&desc);
    EXPECT_NE(window, nullptr);
    engine->SetWindow(window, window, nullptr);
  }
  ~GLEngine() {
    DestroyEngine(&engine);
    Sys_DestroyWindow(window);
    Sys_VideoShutdown();
    for (const char *name : {"views.bmp", "views.png"}) unlink(Path(name).c_str());
    rmdir(folder);
  }
  std::string Path(const char *name) const { return std::string(folder) + "/" + name; }
  DeviceRenderer *R() const { return static_cast<DeviceRenderer *>(renderer); }
};

void OneAdapterOnTheScreen(GLEngine &g) {
  ASSERT_EQ(g.R()->GetAdapterCount(), 1);
  const RendererAdapter *a = g.R()->GetAdapter(0);
  char guid[64];
  g.R()->FormatGuid(a->guid, guid, sizeof guid);
  EXPECT_STREQ(guid, "5A454B4F-5045-4E47-4C00-000000000000");
  EXPECT_EQ(strncmp(a->description, "OpenGL: ", 8), 0) << a->description;
  EXPECT_GE(a->driverVersion[0] * 10 + a->driverVersion[1], 33u);  // a 3.3 core context or later
  DisplayAdapter *d = g.engine->adapters.At(0);
  ASSERT_NE(d, nullptr);
  bool screenMode = false;
  for (int i = 0; i < d->ModeCount(0); i++) {
    const DisplayMode *m = d->Mode(i);
    if (m->width == 1280 && m->height == 720 && m->format == DISPLAY_FORMAT_A8R8G8B8) screenMode = true;
  }
  EXPECT_TRUE(screenMode);
}

// Three views on a 96 x 64 window: the whole in one colour, a corner in another, and a view
// without its clear flag over both that clears depth only. The grab shows exactly that.
void ViewsClearAndReadBack(GLEngine &g) {
  DeviceRenderer *r = g.R();
  int left = -1, top = -1, w = 0, h = 0;
  r->view2D->GetViewport(&left, &top, &w, &h);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 64);

  View whole, corner, depthOnly;
  whole.Reset("WHOLE", nullptr);
  whole.SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
  whole.SetClearColour(0x336699);
  corner.Reset("CORNER", nullptr);
  corner.SetViewport(60.0f, 40.0f, 36.0f, 24.0f, 0);
  corner.SetClearColour(0xCC8844);
  depthOnly.Reset("DEPTH", nullptr);
  depthOnly.SetViewport(10.0f, 10.0f, 80.0f, 50.0f, 0);
  depthOnly.flags &= ~VIEW_CLEAR;
  depthOnly.SetClearColour(0xFFFFFF);

  EXPECT_EQ(r->BeginScene(0), 0);
  EXPECT_EQ(r->ClearView(&whole, 0), 0);
  EXPECT_EQ(r->ClearView(&corner, 0), 0);
  EXPECT_EQ(r->ClearView(&depthOnly, 0), 0);
  EXPECT_EQ(r->ClearView(&whole, CLEAR_VIEW_DEPTH_ONLY), 0);
  EXPECT_EQ(r->PresentFrame(), 0);
  for (const char *name : {"views.bmp", "views.png"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, g.Path(name).c_str()), 0) << LastError();
    int fw = 0, fh = 0;
    const std::vector<uint32_t> px =
        strstr(name, ".png") ? ReadPng(g.Path(name), &fw, &fh) : ReadBmp(g.Path(name), &fw, &fh);
    ASSERT_EQ(fw, 96);
    ASSERT_EQ(fh, 64);
    ASSERT_EQ(px.size(), 96u * 64u);
    int wrong = 0;
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 96; x++) {
        const uint32_t want = (x >= 60 && y >= 40) ? 0xCC8844u : 0x336699u;
        if (px[(size_t)(y * 96 + x)] != want && wrong++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << px[(size_t)(y * 96 + x)];
      }
    EXPECT_EQ(wrong, 0);
  }
}

void OcclusionOfNothingDrawn(GLEngine &g) {
  RenderQuery *q = nullptr;
  ASSERT_EQ(g.R()->CreateQuery("FLARE", RENDER_QUERY_OCCLUSION, &q), 0) << LastError();
  EXPECT_EQ(g.R()->CreateQuery("OTHER", 4, nullptr), -1);
  EXPECT_EQ(LastError(), "Query type for OTHER not available");
  EXPECT_EQ(q->Begin(), 0);
  EXPECT_EQ(q->End(), 0);
  uint32_t count = 99;
  int result = -1;
  for (int i = 0; i < 1000 && result != 0; i++) result = q->GetResult(&count, 4, 1);
  EXPECT_EQ(result, 0) << LastError();
  EXPECT_EQ(count, 0u);
  g.R()->DestroyQuery(q);
}

// In a window the ramp is left alone (the windowed switch is the answer); full screen it goes
// to the window system, whose answer (accepted, or a refusal) is the result and the
// renderer's last result.
void GammaInAWindowAndFullScreen(GLEngine &g) {
  uint16_t ramp[GAMMA_RAMP_ENTRIES];
  for (int i = 0; i < GAMMA_RAMP_ENTRIES; i++) ramp[i] = (uint16_t)((i % 256) * 257);
  EXPECT_NE(g.R()->SetGammaRamp(ramp), 0);
  ASSERT_EQ(g.engine->SelectAdapterMode(0, 1280, 720, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_FULLSCREEN, 0, 0), 0)
      << LastError();
  EXPECT_EQ(g.R()->windowed, 0);
  int w = 0, h = 0;
  g.R()->view2D->GetViewport(nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  const int result = g.R()->SetGammaRamp(ramp);
  EXPECT_EQ(result, g.R()->lastResult);
  EXPECT_LE(result, 0);
  g.R()->FadeGammaRamp(ramp, ramp, 0.0f, 1);  // ends at once, refused or not
  EXPECT_EQ(g.R()->fadeDuration, 0.0f);
}

// A render-target texture cleared on the device and read back gives its colour exactly; a
// picture blitted into a target that has no system copy, and one painted as a view's
// background onto the back buffer, arrive pixel for pixel.
void TargetsAndPictures(GLEngine &g) {
  DeviceRenderer *r = g.R();
  Texture *target = nullptr;
  ASSERT_EQ(CreateBlankTexture(&target, "GLTARGET", 16, 16, 8, 1,
                               SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE | SURFACE_RENDER_TARGET, 0),
            0)
      << LastError();
  ASSERT_EQ(target->FillPixels(0, 0, 16, 16, 0xFF203040u), 0) << LastError();
  ASSERT_EQ(target->FillPixels(4, 8, 4, 2, 0xFFA0B0C0u), 0) << LastError();
  ASSERT_EQ(r->RefreshTexture(target, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), 0) << LastError();
  const uint32_t *p = static_cast<const uint32_t *>(target->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  ASSERT_NE(p, nullptr);
  int wrong = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const uint32_t want = (x >= 4 && x < 8 && y >= 8 && y < 10) ? 0xFFA0B0C0u : 0xFF203040u;
      if (p[y * 16 + x] != want && wrong++ < 5) ADD_FAILURE() << "target pixel " << x << "," << y << " " << std::hex << p[y * 16 + x];
    }
  target->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);

  // A 4 x 4 picture: quarters of four colours.
  Surface *picture = nullptr;
  ASSERT_EQ(CreateBlankSurface(&picture, 4, 4, 8), 0) << LastError();
  const uint32_t quarters[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  for (int q = 0; q < 4; q++) ASSERT_EQ(picture->FillPixels((q & 1) * 2, (q >> 1) * 2, 2, 2, quarters[q]), 0);
  Texture *bare = nullptr;
  ASSERT_EQ(CreateBlankTexture(&bare, "GLBARE", 16, 16, 8, 1, SURFACE_VIDEO_TEXTURE | SURFACE_RENDER_TARGET, 0), 0)
      << LastError();
  ASSERT_EQ(bare->FillPixels(0, 0, 16, 16, 0xFF000000u), 0);
  ASSERT_EQ(picture->CopyPixels(0, 0, bare, 3, 5, 4, 4, 0, 8, 8), 0) << LastError();  // stretched twice
  bare->flags |= SURFACE_SYSTEM_TEXTURE;
  ASSERT_EQ(r->CreateSurfaceObjects(bare, 0), 0) << LastError();
  ASSERT_EQ(r->RefreshTexture(bare, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), 0) << LastError();
  p = static_cast<const uint32_t *>(bare->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  ASSERT_NE(p, nullptr);
  wrong = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const bool in = x >= 3 && x < 11 && y >= 5 && y < 13;
      const uint32_t want = in ? quarters[(x - 3 >= 4 ? 1 : 0) + (y - 5 >= 4 ? 2 : 0)] : 0xFF000000u;
      if (p[y * 16 + x] != want && wrong++ < 5) ADD_FAILURE() << "blit pixel " << x << "," << y << " " << std::hex << p[y * 16 + x];
    }
  bare->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);

  View view;
  view.Reset("PICTURE", nullptr);
  view.SetViewport(16.0f, 8.0f, 64.0f, 48.0f, 0);
  view.SetClearColour(0x101010);
  view.SetBackground(picture);
  View back;
  back.Reset("BACK", nullptr);
  back.SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
  back.SetClearColour(0x000000);
  EXPECT_EQ(r->BeginScene(0), 0);
  EXPECT_EQ(r->ClearView(&back, 0), 0);
  EXPECT_EQ(r->ClearView(&view, 0), 0) << LastError();
  EXPECT_EQ(r->PresentFrame(), 0);
  ASSERT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, g.Path("picture.bmp").c_str()), 0) << LastError();
  int fw = 0, fh = 0;
  const std::vector<uint32_t> px = ReadBmp(g.Path("picture.bmp"), &fw, &fh);
  ASSERT_EQ(px.size(), 96u * 64u);
  wrong = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 96; x++) {
      const bool in = x >= 16 && x < 80 && y >= 8 && y < 56;
      const uint32_t want = in ? (quarters[(x - 16 >= 32 ? 1 : 0) + (y - 8 >= 24 ? 2 : 0)] & 0xFFFFFFu) : 0u;
      if (px[(size_t)(y * 96 + x)] != want && wrong++ < 5)
        ADD_FAILURE() << "screen pixel " << x << "," << y << " " << std::hex << px[(size_t)(y * 96 + x)];
    }
  unlink(g.Path("picture.bmp").c_str());
  view.SetBackground(nullptr);
  EXPECT_EQ(ReleaseSurface(picture), 0);
  EXPECT_EQ(ReleaseTexture(bare), 0);
  EXPECT_EQ(ReleaseTexture(target), 0);
}

XVFB_SCENARIO(DeviceRendererGL) {
  GLEngine g;
  OneAdapterOnTheScreen(g);
  ASSERT_EQ(g.engine->SelectAdapterMode(0, 96, 64, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0), 0) << LastError();
  ViewsClearAndReadBack(g);
  TargetsAndPictures(g);
  OcclusionOfNothingDrawn(g);
  GammaInAWindowAndFullScreen(g);
}

}  // namespace
