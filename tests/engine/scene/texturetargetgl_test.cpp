// Ordinary textures drawn into and read back on OpenGL, on a private X server: a polygon drawn
// into a texture as the cockpit draws a needle into its dial changes the texture's pixels (and
// its smaller level) and not the screen's; device textures of each uncompressed format read
// back level by level as they were sent; a cube normaliser's six faces read back as made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/polygon.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"
#include "platform/sys_window.h"
#include "tests/image_read.h"
#include "tests/xvfb.h"

namespace {

class TextureTargetGL : public XvfbSuite {
protected:
  static void SetUpTestSuite() { StartServer("640x480x24"); }
  static void TearDownTestSuite() { StopServer(); }
};

TEST_F(TextureTargetGL, DrawIntoTexturesAndReadThemBack) { RunScenario("TextureTargetGL"); }

// Makes the surface's objects again with that many mip levels (blank textures have one).
int WithTargetLevels(Surface *s, int levels) {
  const uint32_t kinds = s->flags & SURFACE_KINDS;
  if (renderer->ReleaseSurfaceObjects(s) != 0) return -1;
  s->flags |= kinds;
  s->mipLevels = levels;
  return renderer->CreateSurfaceObjects(s, 0);
}

const int W = 64, H = 48;

std::string LastError() {
  char message[ENGINE_ERROR_SIZE];
  Engine::GetLastError(nullptr, message, sizeof message);
  return message;
}

// The 32-bit pixel (x, y) of a level of the system copy.
uint32_t SystemPixel(Texture *t, int level, int face, int x, int y) {
  int pitch = 0;
  const uint8_t *p = static_cast<const uint8_t *>(t->systemTexture->Lock(level, face, SYS_GFX_LOCK_READONLY, &pitch));
  uint32_t v = 0xDEADBEEFu;
  if (p) memcpy(&v, p + y * pitch + x * 4, 4);
  t->systemTexture->Unlock(level, face);
  return v;
}

// A needle over the left half of a blue two-level dial: the dial's level 0 is red there and
// blue on the right, its level 1 follows, and the screen, cleared black, stays black.
void NeedleIntoDial(const char *folder) {
  DeviceRenderer *r = static_cast<DeviceRenderer *>(renderer);
  Texture *dial = nullptr;
  ASSERT_EQ(CreateBlankTexture(&dial, "DIAL", 16, 16, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0) << LastError();
  ASSERT_EQ(WithTargetLevels(dial, 2), 0) << LastError();
  ASSERT_EQ(dial->systemTexture->Levels(), 2);
  ASSERT_EQ(dial->FillPixels(0, 0, 16, 16, 0xFF0000FFu), 0);
  Texture *white = nullptr;
  ASSERT_EQ(CreateBlankTexture(&white, "NEEDLEWHITE", 4, 4, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  ASSERT_EQ(white->FillPixels(0, 0, 4, 4, 0xFFFFFFFFu), 0);
  Polygon *needle = nullptr;
  // The cockpit's needle: blended, clamped, at depth 1, counter-clockwise on the screen.
  ASSERT_EQ(CreatePolygon(&needle, POLYGON_SCREEN, white, 32, 3136), 0);
  const float xy[4][2] = {{0, 0}, {0, 16}, {8, 16}, {8, 0}};
  for (int i = 0; i < 4; i++) needle->SetVertex(i, xy[i][0], xy[i][1], 1.0f, i >= 2 ? 1.0f : 0.0f, (i == 1 || i == 2) ? 1.0f : 0.0f, 0xFFFF0000u);

  View clear;
  clear.Reset("CLEAR", nullptr);
  clear.SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
  clear.SetClearColour(0);
  r->BeginScene(0);
  EXPECT_EQ(r->ClearView(&clear, 0), 0);
  EXPECT_EQ(needle->Draw(dial, nullptr), 0) << LastError();
  EXPECT_EQ(r->GetRenderTarget(), screenSurface);
  r->EndScene(0);
  EXPECT_EQ(r->PresentFrame(), 0);

  const std::string grab = std::string(folder) + "/screen.png";
  ASSERT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, grab.c_str()), 0) << LastError();
  int gw = 0, gh = 0;
  const std::vector<uint32_t> screen = ReadPng(grab, &gw, &gh);
  unlink(grab.c_str());
  ASSERT_EQ(screen.size(), (size_t)W * H);
  int lit = 0;
  for (uint32_t p : screen) lit += (p & 0xFFFFFF) != 0;
  EXPECT_EQ(lit, 0) << "nothing of the needle reaches the screen";

  ASSERT_EQ(r->RefreshTexture(dial, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), 0) << LastError();
  for (int level = 0; level < 2; level++) {
    const int side = MipLevelSide(16, level);
    int wrong = 0;
    for (int y = 0; y < side; y++)
      for (int x = 0; x < side; x++) {
        const uint32_t want = x < side / 2 ? 0xFFFF0000u : 0xFF0000FFu;
        const uint32_t got = SystemPixel(dial, level, 0, x, y);
        if (got != want && wrong++ < 4)
          ADD_FAILURE() << "level " << level << " pixel " << x << "," << y << " " << std::hex << got;
      }
  }
  // Textures OpenGL does not draw into are refused and leave the screen bound.
  Texture *volume = nullptr, *packed = nullptr;
  ASSERT_EQ(CreateBlankTexture(&volume, "VOLUMEDIAL", 16, 16, 8, 1, SURFACE_SYSTEM_TEXTURE | SURFACE_VOLUME, 0), 0);
  EXPECT_EQ(needle->Draw(volume, nullptr), -1);
  EXPECT_EQ(r->GetRenderTarget(), screenSurface);
  EXPECT_EQ(ReleaseTexture(volume), 0);
  if (CreateBlankTexture(&packed, "PACKEDDIAL", 16, 16, 9, 1, SURFACE_SYSTEM_TEXTURE, 0) == 0) {  // with S3TC only
    EXPECT_EQ(needle->Draw(packed, nullptr), -1);
    EXPECT_EQ(r->GetRenderTarget(), screenSurface);
    EXPECT_EQ(ReleaseTexture(packed), 0);
  }
  DestroyPolygon(needle);
  EXPECT_EQ(ReleaseTexture(white), 0);
  EXPECT_EQ(ReleaseTexture(dial), 0);
}

// Two-level device textures of each uncompressed format read back byte for byte.
void FormatsReadBack() {
  DeviceRenderer *r = static_cast<DeviceRenderer *>(renderer);
  struct Case {
    int format, bytes;
    uint8_t fixed;  // a byte every pixel keeps (0xFF: the unused top byte of X8R8G8B8), 0 none
  } cases[] = {{8, 4, 0}, {14, 4, 0xFF}, {6, 2, 0}, {5, 2, 0}, {3, 2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    Texture *t = nullptr;
    const std::string name = "READBACK" + std::to_string(c.format);
    ASSERT_EQ(CreateBlankTexture(&t, name.c_str(), 8, 8, c.format, 1, SURFACE_SYSTEM_TEXTURE, 0), 0) << LastError();
    ASSERT_EQ(WithTargetLevels(t, 2), 0) << LastError();
    ASSERT_NE(t->systemTexture, nullptr);
    std::vector<std::vector<uint8_t>> sent;
    for (int level = 0; level < 2; level++) {
      int pitch = 0;
      uint8_t *p = static_cast<uint8_t *>(t->systemTexture->Lock(level, 0, 0, &pitch));
      ASSERT_NE(p, nullptr);
      const int side = MipLevelSide(8, level);
      std::vector<uint8_t> bytes((size_t)side * side * c.bytes);
      for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = (uint8_t)(i * 37 + level * 11 + 5);
        if (c.fixed && i % 4 == 3) bytes[i] = c.fixed;
      }
      for (int y = 0; y < side; y++) memcpy(p + y * pitch, &bytes[(size_t)y * side * c.bytes], (size_t)side * c.bytes);
      t->systemTexture->Unlock(level, 0);
      sent.push_back(bytes);
    }
    t->flags &= ~SURFACE_CURRENT;
    ASSERT_EQ(r->MakeResident(t), 1) << LastError();
    ASSERT_NE(t->videoTexture, nullptr);
    for (int level = 0; level < 2; level++) {
      int pitch = 0;
      uint8_t *p = static_cast<uint8_t *>(t->systemTexture->Lock(level, 0, 0, &pitch));
      ASSERT_NE(p, nullptr);
      memset(p, 0, (size_t)pitch * MipLevelSide(8, level));
      t->systemTexture->Unlock(level, 0);
    }
    ASSERT_EQ(r->RefreshTexture(t, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), 0) << LastError();
    for (int level = 0; level < 2; level++) {
      int pitch = 0;
      const uint8_t *p = static_cast<const uint8_t *>(t->systemTexture->Lock(level, 0, SYS_GFX_LOCK_READONLY, &pitch));
      ASSERT_NE(p, nullptr);
      const int side = MipLevelSide(8, level);
      std::vector<uint8_t> got((size_t)side * side * c.bytes);
      for (int y = 0; y < side; y++) memcpy(&got[(size_t)y * side * c.bytes], p + y * pitch, (size_t)side * c.bytes);
      t->systemTexture->Unlock(level, 0);
      EXPECT_EQ(got, sent[(size_t)level]) << "level " << level;
    }
    EXPECT_EQ(ReleaseTexture(t), 0);
  }
}

// The six faces of a cube normaliser, sent up, wiped and read back.
void CubeFacesReadBack() {
  DeviceRenderer *r = static_cast<DeviceRenderer *>(renderer);
  Texture *cube = nullptr;
  ASSERT_EQ(CreateBlankTexture(&cube, "NORMALISER", 8, 8, 8, 1, SURFACE_SYSTEM_TEXTURE | SURFACE_CUBE, 0), 0)
      << LastError();
  ASSERT_EQ(r->FillCubeNormalizer(cube), 0);
  std::vector<std::vector<uint32_t>> made(6);
  for (int face = 0; face < 6; face++)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) made[(size_t)face].push_back(SystemPixel(cube, 0, face, x, y));
  EXPECT_NE(made[0], made[1]) << "faces differ";
  ASSERT_EQ(r->MakeResident(cube), 1) << LastError();
  for (int face = 0; face < 6; face++) {
    int pitch = 0;
    uint8_t *p = static_cast<uint8_t *>(cube->systemTexture->Lock(0, face, 0, &pitch));
    ASSERT_NE(p, nullptr);
    memset(p, 0, (size_t)pitch * 8);
    cube->systemTexture->Unlock(0, face);
  }
  ASSERT_EQ(r->RefreshTexture(cube, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), 0) << LastError();
  for (int face = 0; face < 6; face++) {
    std::vector<uint32_t> got;
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) got.push_back(SystemPixel(cube, 0, face, x, y));
    EXPECT_EQ(got, made[(size_t)face]) << "face " << face;
  }
  EXPECT_EQ(ReleaseTexture(cube), 0);
}

XVFB_SCENARIO(TextureTargetGL) {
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
  char folder[64] = "/tmp/zek-texturetarget-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  ASSERT_TRUE(Sys_VideoInit());
  SysWindowDesc desc = {"texture target test", 0, 0, W, H, true, true};
  SysWindow *window = Sys_CreateWindow(&desc);
  ASSERT_NE(window, nullptr);
  engine->SetWindow(window, window, nullptr);
  ASSERT_EQ(engine->SelectAdapterMode(0, W, H, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0), 0) << LastError();
  NeedleIntoDial(folder);
  FormatsReadBack();
  CubeFacesReadBack();
  DestroyEngine(&engine);
  Sys_DestroyWindow(window);
  Sys_VideoShutdown();
  rmdir(folder);
}

}  // namespace
