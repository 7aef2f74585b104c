// Ordinary textures as render targets and device textures read back, on the recording device:
// a polygon drawn into a texture goes to the texture's device copy (made resident first) and
// the screen comes back after it; only formats the device draws into are taken; a scene view
// drawing into a texture gets a depth surface of the texture's size, which goes when the device
// copy is evicted; what was drawn stays until the system copy changes; every level and face of
// a device texture reads back into its system copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/imageconvert.h"
#include "engine/scene/polygon.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"
#include "tests/engine/scene/device_fixture.h"

namespace {

// Makes the surface's objects again with that many mip levels (blank textures have one).
int WithLevels(Surface *s, int levels) {
  const uint32_t kinds = s->flags & SURFACE_KINDS;
  if (renderer->ReleaseSurfaceObjects(s) != 0) return -1;
  s->flags |= kinds;
  s->mipLevels = levels;
  return renderer->CreateSurfaceObjects(s, 0);
}

class TextureTargetRec : public DeviceTest {
protected:
  void Up() {
    Create();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Select(640, 480), 0) << LastError();
  }
  // An untextured quad over (2, 2) .. (10, 10).
  Polygon *Quad() {
    Polygon *p = nullptr;
    EXPECT_EQ(CreatePolygon(&p, POLYGON_SCREEN, nullptr, 0, 0), 0);
    const float xy[4][2] = {{2, 2}, {2, 10}, {10, 10}, {10, 2}};
    for (int i = 0; i < 4; i++) p->SetVertex(i, xy[i][0], xy[i][1], 1.0f, 0, 0, 0xFFFF0000u);
    return p;
  }
};

// Which textures a polygon can be drawn into: the device's drawable formats, not compressed
// ones, volumes or surfaces that are not textures.
TEST_F(TextureTargetRec, PolygonDrawsIntoTexturesTheDeviceCanDrawInto) {
  Up();
  if (HasFatalFailure()) return;
  struct Case {
    const char *name;
    int format;
    uint32_t flags;
    bool drawn;
  } cases[] = {
      {"ARGB", 8, SURFACE_SYSTEM_TEXTURE, true},
      {"XRGB", 14, SURFACE_SYSTEM_TEXTURE, true},
      {"RGB565", 6, SURFACE_SYSTEM_TEXTURE, true},
      {"DEVICEONLY", 8, SURFACE_VIDEO_TEXTURE, true},
      {"CUBE", 8, SURFACE_SYSTEM_TEXTURE | SURFACE_CUBE, true},
      {"DXT1", 9, SURFACE_SYSTEM_TEXTURE, false},
      {"VOLUME", 8, SURFACE_SYSTEM_TEXTURE | SURFACE_VOLUME, false},
  };
  Polygon *p = Quad();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Texture *t = nullptr;
    ASSERT_EQ(CreateBlankTexture(&t, c.name, 16, 16, c.format, 1, c.flags, 0), 0) << LastError();
    const size_t mark = Mark();
    EXPECT_EQ(p->Draw(t, nullptr), c.drawn ? 0 : -1);
    EXPECT_EQ(CallsLike(mark, "Draw ").size(), c.drawn ? 1u : 0u);
    const std::vector<std::string> targets = CallsLike(mark, "RenderTarget");
    if (c.drawn) {
      ASSERT_EQ(targets.size(), 2u);
      EXPECT_EQ(targets[0], "RenderTarget 0 target");
      EXPECT_EQ(targets[1], "RenderTarget 0 backbuffer");
      ASSERT_NE(t->videoTexture, nullptr) << "the device copy is what is drawn into";
      EXPECT_TRUE(t->flags & SURFACE_CURRENT);
      // 2D drawing takes no depth of its own and leaves the screen's alone.
      EXPECT_EQ(t->attached, nullptr);
      const std::vector<std::string> depths = CallsLike(mark, "DepthSurface");
      ASSERT_EQ(depths.size(), 2u);
      EXPECT_EQ(depths[0], "DepthSurface null");
      EXPECT_EQ(depths[1], "DepthSurface depth");
    } else {
      EXPECT_TRUE(targets.empty()) << "the back buffer stays bound";
    }
    EXPECT_EQ(renderer->GetRenderTarget(), screenSurface);
    EXPECT_EQ(ReleaseTexture(t), 0);
  }
  DestroyPolygon(p);
}

// A scene view cleared into a texture: a depth surface of the texture's size is made, the
// colour lands in the device copy (read back into the system copy), the device copy is not
// covered by the old system copy when it is bound, and eviction lets the depth go with it.
TEST_F(TextureTargetRec, SceneViewClearsIntoTheTextureWithItsOwnDepth) {
  Up();
  if (HasFatalFailure()) return;
  Texture *t = nullptr;
  ASSERT_EQ(CreateBlankTexture(&t, "SCREENPIC", 32, 16, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  ASSERT_EQ(t->FillPixels(0, 0, 32, 16, 0xFF0000FFu), 0);
  const int surfacesBefore = Rec()->liveSurfaces;
  View v;
  v.Reset("INTEXTURE", nullptr);
  v.SetRenderTarget(t, 32, 16);
  v.SetClearColour(0x00FF00);
  size_t mark = Mark();
  v.UpdateMatrices(VIEW_UPDATE_TARGET | VIEW_UPDATE_VIEWPORT);
  EXPECT_EQ(renderer->GetRenderTarget(), t);
  EXPECT_EQ(CallsLike(mark, "UpdateTexture").size(), 1u) << "the system copy goes up before the drawing";
  EXPECT_EQ(CallsLike(mark, "CreateDepthSurface 32x16").size(), 1u);
  ASSERT_NE(t->attached, nullptr);
  EXPECT_EQ(CallsLike(mark, "DepthSurface depth").size(), 1u);
  EXPECT_EQ(renderer->ClearView(&v, 0), 0) << LastError();
  v.SetRenderTarget(nullptr, 0, 0);
  v.UpdateMatrices(VIEW_UPDATE_TARGET);
  EXPECT_EQ(renderer->GetRenderTarget(), screenSurface);

  mark = Mark();
  EXPECT_EQ(renderer->MakeResident(t), 1);
  EXPECT_TRUE(CallsLike(mark, "UpdateTexture").empty()) << "the drawing is newer than the system copy";
  ASSERT_EQ(renderer->RefreshTexture(t, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), 0) << LastError();
  const uint32_t *px = static_cast<const uint32_t *>(t->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[0], 0xFF00FF00u);
  EXPECT_EQ(px[15 * 32 + 31], 0xFF00FF00u);
  t->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);

  renderer->EvictCachedTexture(t, 0);
  EXPECT_EQ(t->videoTexture, nullptr);
  EXPECT_EQ(t->attached, nullptr) << "the depth made for drawing goes with the device copy";
  EXPECT_EQ(Rec()->liveSurfaces, surfacesBefore);
  EXPECT_EQ(ReleaseTexture(t), 0);
}

// Device textures read back level by level and face by face, render targets or not; a volume
// cannot be read back.
TEST_F(TextureTargetRec, DeviceTexturesReadBackEveryLevelAndFace) {
  Up();
  if (HasFatalFailure()) return;
  struct Case {
    const char *name;
    uint32_t flags;
    int levels, faces;
  } cases[] = {
      {"MIPPED", SURFACE_SYSTEM_TEXTURE, 3, 1},
      {"CUBEMAP", SURFACE_SYSTEM_TEXTURE | SURFACE_CUBE, 1, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Texture *t = nullptr;
    ASSERT_EQ(CreateBlankTexture(&t, c.name, 8, 8, 8, 1, c.flags, 0), 0) << LastError();
    ASSERT_EQ(WithLevels(t, c.levels), 0) << LastError();
    ASSERT_EQ(t->systemTexture->Levels(), c.levels);
    // Each level and face its own colour, sent up, then the system copy wiped.
    auto fill = [&](bool wipe) {
      for (int face = 0; face < c.faces; face++)
        for (int level = 0; level < c.levels; level++) {
          int pitch = 0;
          uint8_t *px = static_cast<uint8_t *>(t->systemTexture->Lock(level, face, 0, &pitch));
          ASSERT_NE(px, nullptr);
          const uint32_t colour = wipe ? 0u : 0xFF000000u | (uint32_t)(face * 40) << 16 | (uint32_t)(level * 60 + 10);
          for (int y = 0; y < MipLevelSide(8, level); y++)
            for (int x = 0; x < MipLevelSide(8, level); x++) memcpy(px + y * pitch + x * 4, &colour, 4);
          t->systemTexture->Unlock(level, face);
        }
    };
    fill(false);
    t->flags &= ~SURFACE_CURRENT;
    ASSERT_EQ(renderer->MakeResident(t), 1);
    fill(true);
    const size_t mark = Mark();
    ASSERT_EQ(renderer->RefreshTexture(t, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), 0) << LastError();
    EXPECT_EQ(CallsLike(mark, "ReadTexture").size(), (size_t)(c.levels * c.faces));
    EXPECT_TRUE(t->flags & SURFACE_CURRENT);
    for (int face = 0; face < c.faces; face++)
      for (int level = 0; level < c.levels; level++) {
        int pitch = 0;
        const uint8_t *px = static_cast<const uint8_t *>(t->systemTexture->Lock(level, face, SYS_GFX_LOCK_READONLY, &pitch));
        ASSERT_NE(px, nullptr);
        const int side = MipLevelSide(8, level);
        uint32_t corner = 0;
        memcpy(&corner, px + (side - 1) * pitch + (side - 1) * 4, 4);
        EXPECT_EQ(corner, 0xFF000000u | (uint32_t)(face * 40) << 16 | (uint32_t)(level * 60 + 10))
            << "face " << face << " level " << level;
        t->systemTexture->Unlock(level, face);
      }
    EXPECT_EQ(ReleaseTexture(t), 0);
  }

  Texture *v = nullptr;
  ASSERT_EQ(CreateBlankTexture(&v, "VOLUMETEX", 8, 8, 8, 1, SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE | SURFACE_VOLUME, 0),
            0)
      << LastError();
  ASSERT_NE(v->videoTexture, nullptr);
  EXPECT_EQ(renderer->RefreshTexture(v, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), -1);
  EXPECT_EQ(LastError(), "Update texture: Source texture is not a render target - video to system.");
  EXPECT_EQ(ReleaseTexture(v), 0);
}

}  // namespace
