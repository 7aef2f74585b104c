// Immediate drawing on OpenGL, on a private X server: a white text in a hardware font lights
// pixels inside its extent box and none outside, a screen polygon's quad shows its vertex
// colour times its texture, and a world line seen through a view crosses the pixels its end
// points project to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/font.h"
#include "engine/scene/polygon.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"
#include "platform/sys_window.h"
#include "tests/image_read.h"
#include "tests/xvfb.h"

namespace {

class Draw2DGL : public XvfbSuite {
protected:
  static void SetUpTestSuite() { StartServer("640x480x24"); }
  static void TearDownTestSuite() { StopServer(); }
};

TEST_F(Draw2DGL, TextPolygonAndWorldLine) { RunScenario("Draw2DGL"); }

const int W = 160, H = 96;

struct Grab {
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const { return px[(size_t)(y * W + x)] & 0xFFFFFF; }
};

// Clears the screen black, lets draw() draw, presents and reads the screen back.
template <typename F>
Grab DrawAndGrab(const char *folder, F draw) {
  View clear;
  clear.Reset("CLEAR", nullptr);
  clear.SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
  clear.SetClearColour(0);
  renderer->BeginScene(0);
  renderer->ClearView(&clear, 0);
  draw();
  renderer->EndScene(0);
  EXPECT_EQ(renderer->PresentFrame(), 0);
  const std::string path = std::string(folder) + "/grab.png";
  Grab g;
  EXPECT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, path.c_str()), 0);
  int fw = 0, fh = 0;
  g.px = ReadPng(path, &fw, &fh);
  unlink(path.c_str());
  EXPECT_EQ(fw, W);
  EXPECT_EQ(fh, H);
  if (g.px.size() != (size_t)W * H) g.px.assign((size_t)W * H, 0);
  return g;
}

XVFB_SCENARIO(Draw2DGL) {
  engineDeviceRendererFactory = CreateDeviceRenderer;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  engineDeviceRendererFactory = nullptr;
  if (!engine || (renderer->flags & RENDERER_NO_DEVICE)) {
    DestroyEngine(&engine);
    XvfbScenarioSkip("no OpenGL 3.3 context");
  }
  char folder[64] = "/tmp/zek-draw2d-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  ASSERT_TRUE(Sys_VideoInit());
  SysWindowDesc desc = {"draw2d test", 0, 0, W, H, true, true};
  SysWindow *window = Sys_CreateWindow(&desc);
  ASSERT_NE(window, nullptr);
  engine->SetWindow(window, window, nullptr);
  ASSERT_EQ(engine->SelectAdapterMode(0, W, H, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0), 0);

  // Text: lit pixels only inside the extent box (a pixel of slack for the anti-aliased edge).
  Font *font = nullptr;
  ASSERT_EQ(LoadFont("DejaVu Sans", 14, 400, 0xFFFFFFFF, 0, 0, &font), 0);
  font->SetColour(0xFFFFFFFF);
  const int tx = 12, ty = 20;
  int tw = 0, th = 0;
  font->GetTextExtent("Hello", &tw, &th, 0);
  Grab text = DrawAndGrab(folder, [&] { EXPECT_EQ(DrawText(font, "Hello", tx, ty, screenSurface, 0), 0); });
  int inside = 0, outside = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      if (text.At(x, y) == 0) continue;
      if (x >= tx - 1 && x <= tx + tw + 1 && y >= ty - 1 && y <= ty + font->cellHeight + 1) inside++;
      else outside++;
    }
  EXPECT_GT(inside, 30);
  EXPECT_EQ(outside, 0);
  ReleaseFont(font);

  // A polygon: cyan vertices over a texture white on its left half and blue on its right.
  Texture *tex = nullptr;
  ASSERT_EQ(CreateBlankTexture(&tex, "HALVES", 16, 16, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  ASSERT_EQ(tex->FillPixels(0, 0, 8, 16, 0xFFFFFFFF), 0);
  ASSERT_EQ(tex->FillPixels(8, 0, 8, 16, 0xFF0000FF), 0);
  Polygon *p = nullptr;
  ASSERT_EQ(CreatePolygon(&p, POLYGON_SCREEN, tex, 0, 0x400 | 0x800), 0);
  // Counter-clockwise on the screen, as the polygon's cull mode keeps them.
  const float corners[4][4] = {{40, 30, 0, 0}, {40, 70, 0, 1}, {120, 70, 1, 1}, {120, 30, 1, 0}};
  for (int i = 0; i < 4; i++) p->SetVertex(i, corners[i][0], corners[i][1], 0.0f, corners[i][2], corners[i][3], 0xFF00FFFF);
  Polygon *plain = nullptr;
  ASSERT_EQ(CreatePolygon(&plain, POLYGON_SCREEN, nullptr, 0, 0), 0);
  for (int i = 0; i < 4; i++) plain->SetVertex(i, corners[i][0], corners[i][1], 0.0f, 0, 0, 0xFFFF8000);
  Grab flat = DrawAndGrab(folder, [&] { EXPECT_EQ(plain->Draw(screenSurface, nullptr), 0); });
  EXPECT_EQ(flat.At(80, 50), 0xFF8000u) << "the vertex colour alone";
  DestroyPolygon(plain);
  Grab quad = DrawAndGrab(folder, [&] { EXPECT_EQ(p->Draw(screenSurface, nullptr), 0); });
  EXPECT_EQ(quad.At(55, 50), 0x00FFFFu) << "cyan times white";
  EXPECT_EQ(quad.At(105, 50), 0x0000FFu) << "cyan times blue";
  EXPECT_EQ(quad.At(30, 50), 0u);
  EXPECT_EQ(quad.At(80, 80), 0u);
  DestroyPolygon(p);
  ReleaseTexture(tex);

  // A world line seen through a view whose eye is at (5, 2, -10) looking down +z: it crosses
  // the screen where its end points project.
  View eye;
  eye.Reset("EYE", nullptr);
  eye.SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
  eye.SetClipPlanes(1.0f, 100.0f);
  eye.SetPositionOrientation(5.0f, 2.0f, -10.0f, 0.0f, 0.0f, 0.0f);
  eye.UpdateMatrices(VIEW_UPDATE_ALL);
  View *v2d = &eye;
  const float a[3] = {-5.0f, 4.0f, 40.0f}, b[3] = {15.0f, 4.0f, 40.0f};
  int pa[2], pb[2];
  v2d->ProjectPoint(a, pa);
  v2d->ProjectPoint(b, pb);
  ASSERT_EQ(pa[1], pb[1]);
  ASSERT_LT(pa[0] + 10, pb[0]);
  Grab line = DrawAndGrab(folder, [&] { renderer->DrawWorldLine(v2d, nullptr, a, b, 0xFFFF0000); });
  int lit = 0;
  for (int x = pa[0] + 2; x < pb[0] - 2; x++) {
    bool hit = false;
    for (int y = pa[1] - 1; y <= pa[1] + 1; y++) hit = hit || line.At(x, y) == 0xFF0000u;
    lit += hit;
  }
  EXPECT_EQ(lit, pb[0] - pa[0] - 4) << "every column between the ends";
  EXPECT_EQ(line.At(pa[0] - 5, pa[1]), 0u);
  EXPECT_EQ(line.At((pa[0] + pb[0]) / 2, pa[1] + 10), 0u);

  DestroyEngine(&engine);
  Sys_DestroyWindow(window);
  Sys_VideoShutdown();
  rmdir(folder);
}

}  // namespace
