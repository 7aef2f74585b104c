// Textures and image surfaces on the recording device: loading by name from files our writers
// make, sharing, the size fit, format choice, empty textures, image loading off, refreshes,
// locks, DDS size rules, the texture cache and material stage loads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/enginelists.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/material.h"
#include "engine/scene/texture.h"
#include "tests/engine/scene/device_fixture.h"

namespace {

// A w x h A8R8G8B8 picture whose pixel (x, y) is opaque with red x and green y.
std::vector<uint32_t> Picture(int w, int h) {
  // The pixels are packed without padding, so every caller can use w * 4 bytes as the pitch.
  std::vector<uint32_t> p((size_t)w * (size_t)h);
  // Each pixel carries its own coordinates, so a test can tell from one value where it came from.
  // Pixel (5, 3) is 0xFF050310. The masks make the pattern repeat after 256 pixels, so in larger
  // pictures a value gives the position only modulo 256.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) p[(size_t)y * w + x] = 0xFF000000u | (uint32_t)(x & 0xFF) << 16 | (uint32_t)(y & 0xFF) << 8 | 0x10;
  return p;
}

// A failed ASSERT here returns from the helper alone; the calling test goes on and then fails at
// its own load. The same holds for WriteDds and Start.
void WriteTga(const std::string &name, int w, int h, int bits = 32) {
  std::vector<uint32_t> p = Picture(w, h);
  // The view borrows the buffer of p, which must stay alive until WriteTgaImage has returned.
  ImageView v = {reinterpret_cast<uint8_t *>(p.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
  FILE *f = fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(WriteTgaImage(f, v, bits, false));
  fclose(f);
}

// A DDS of `levels` levels in A8R8G8B8; extra bytes appended when asked.
void WriteDds(const std::string &name, int w, int h, int levels, int extra = 0) {
  // The views below hold raw pointers into these buffers, so pixels has to outlive the
  // EncodeDdsImage call.
  std::vector<std::vector<uint32_t>> pixels;
  std::vector<ImageView> views;
  // Every level is a fresh coordinate picture, not a shrunken copy of level 0. That lets a test
  // tell a level read from the file from one made by scaling down.
  for (int l = 0; l < levels; l++) pixels.push_back(Picture(MipLevelSide(w, l), MipLevelSide(h, l)));
  for (int l = 0; l < levels; l++)
    views.push_back({reinterpret_cast<uint8_t *>(pixels[(size_t)l].data()), MipLevelSide(w, l) * 4, MipLevelSide(w, l),
                     MipLevelSide(h, l), SYS_GFX_A8R8G8B8});
  std::vector<uint8_t> out;
  ASSERT_TRUE(EncodeDdsImage(&out, views.data(), levels, false));
  // With extra at 0 this adds nothing. Any other count makes the file longer than its levels
  // account for, which the size check has to notice.
  out.insert(out.end(), (size_t)extra, 0);
  FILE *f = fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(out.data(), 1, out.size(), f);
  fclose(f);
}

// Tests change desc first and then call Start, which builds the engine from it and selects a 640 x
// 480 mode. Anything a test wants to differ on the adapter therefore has to be set before Start.
class TextureTest : public DeviceTest {
protected:
  // The one limit is used for both sides of a texture. A small value, such as 1024, forces the
  // size fit without needing huge files.
  void Start(int maxTexture = 2048, uint32_t settingsFlags = ENGINE_NO_SYSINFO) {
    desc.adapters[0].caps.maxTextureWidth = desc.adapters[0].caps.maxTextureHeight = maxTexture;
    Create(settingsFlags);
    ASSERT_EQ(Select(640, 480), 0);
  }
};

TEST_F(TextureTest, SharedByNameAndFoundWithOrWithoutExtension) {
  Start();
  WriteTga("ROAD.tga", 32, 16);
  Texture *a = nullptr, *b = nullptr;
  // The zeros leave size and format to the file, and the 1 asks for a single mip level. A 0 in
  // that place, as in the DDS tests, takes the file's own count.
  ASSERT_EQ(CreateTexture(&a, "ROAD.tga", 0, 0, 0, 1, 0, SURFACE_SYSTEM_TEXTURE, 0), 0) << LastError();
  EXPECT_STREQ(a->name, "ROAD.TGA");
  EXPECT_EQ(a->width, 32);
  EXPECT_EQ(a->height, 16);
  EXPECT_NE(a->systemTexture, nullptr);
  // The second request must give back the object already loaded and add a reference, so two
  // releases are needed before it goes.
  ASSERT_EQ(CreateTexture(&b, "ROAD.TGA", 0, 0, 0, 1, 0, SURFACE_SYSTEM_TEXTURE, 0), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(TextureRefCount(a), 2);
  // The second argument is the frame count and has to match too. A name without an extension
  // matches in any case, while a different extension does not.
  EXPECT_EQ(FindTexture("road", 1), a);
  EXPECT_EQ(FindTexture("ROAD.DDS", 1), nullptr);
  EXPECT_EQ(FindTexture("ROAD", 2), nullptr);

  // The pixels arrive as the file has them.
  const uint32_t *p = static_cast<const uint32_t *>(a->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  ASSERT_NE(p, nullptr);
  // The pitch is in bytes, but p is indexed in pixels, so row 3, column 5 is p[3 * 32 + 5].
  EXPECT_EQ(a->pitch, 32 * 4);
  EXPECT_EQ(p[3 * 32 + 5] & 0x00FFFFFFu, 0x050310u);
  a->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);

  // Release returns 0 both when references remain and when the last one goes; only the list count
  // tells the two apart.
  EXPECT_EQ(ReleaseTexture(a), 0);
  EXPECT_EQ(textures.Count(), 1);
  EXPECT_EQ(ReleaseTexture(a), 0);
  EXPECT_EQ(textures.Count(), 0);
  EXPECT_EQ(Rec()->liveTextures, 0);
  // A release beyond the last reference is reported as an error, and the list stays as it was.
  EXPECT_EQ(ReleaseTexture(a), -1);
  EXPECT_EQ(LastError(), "Invalid texture pointer");

  // The pointer starts out non-null on purpose, so the null check below proves that a failed
  // create clears its output.
  Texture *missing = a;
  EXPECT_EQ(CreateTexture(&missing, "NOPE.TGA", 0, 0, 0, 1, 0, SURFACE_SYSTEM_TEXTURE, 0), -32);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(LastError(), "Error initializing texture NOPE.TGA");
  EXPECT_EQ(textures.Count(), 0);
}

// Each halving cuts both sides and drops one mip level. For 4096 x 64 on a 1024 adapter, two
// halvings give 1024 x 16 and take 13 levels to 11. With reduction 5, 64 x 32 stops after one
// halving, since the next would take the height from 16 to 8.
TEST_F(TextureTest, SizeFitHalvesToTheAdapterOrByTheReductionWithASixteenPixelFloor) {
  Start(1024);
  struct Case {
    int w, h, mips, reduction;
    int outW, outH, outMips, halvings;
  } cases[] = {
      {2048, 512, 12, 0, 1024, 256, 11, 1},  // too large for the adapter
      {4096, 64, 13, 0, 1024, 16, 11, 2},
      {32, 16, 6, 3, 32, 16, 6, 0},          // never below 16
      {256, 256, 9, 2, 64, 64, 7, 2},        // reduction
      {64, 32, 1, 5, 32, 16, 1, 1},          // one level stays one level
      {256, 256, 9, 0, 256, 256, 9, 0},
  };
  for (const Case &c : cases) {
    // FitTextureSize changes its arguments in place, so it works on copies and the case keeps its
    // input for the failure message.
    int w = c.w, h = c.h, m = c.mips;
    EXPECT_EQ(FitTextureSize(&w, &h, &m, c.reduction), c.halvings) << c.w << "x" << c.h;
    EXPECT_EQ(w, c.outW);
    EXPECT_EQ(h, c.outH);
    EXPECT_EQ(m, c.outMips);
  }

  // A DDS too large for the adapter loads its lower levels.
  WriteDds("BIG.DDS", 2048, 32, 12);
  Texture *t = nullptr;
  // The 0 takes the file's 12 levels. One halving fits the width, so the file's level 1, 1024 x
  // 16, becomes the top and 11 levels remain.
  ASSERT_EQ(CreateTexture(&t, "BIG.DDS", 0, 0, 0, 0, 0, SURFACE_SYSTEM_TEXTURE, 0), 0) << LastError();
  EXPECT_EQ(t->width, 1024);
  EXPECT_EQ(t->height, 16);
  EXPECT_EQ(t->mipLevels, 11);
  // The memory figure covers the whole chain, not just the top: 1024 x 16 down to 1 x 1 adds up to
  // 21887 pixels, of which the top level has 16384.
  EXPECT_EQ(renderer->GetTextureMemory(t), (int)ImageChainBytes(8, 1024, 16, 11));
}

TEST_F(TextureTest, AutoCompressionChoosesDxtForLargeEnoughFiles) {
  Start();
  engine->SetTextureAutoMode(true);
  // The automatic choice depends on the adapter offering compressed formats. Checking that first
  // keeps a fixture without them from looking like a wrong choice below.
  ASSERT_NE(renderer->GetCompressedFormatCaps(), 0u);
  WriteTga("BIG.TGA", 32, 32);
  WriteTga("RGB.TGA", 32, 32, 16);
  WriteTga("SMALL.TGA", 8, 8);
  // The same call gives a different format by the file's depth and size, and either option alone
  // is enough to keep format 8. That is the number GetImageFileInfo reports for the A8R8G8B8 files
  // written here.
  struct Case {
    const char *file;
    uint32_t options;
    uint32_t format;
  } cases[] = {
      {"BIG.TGA", 0, 13}, {"RGB.TGA", 0, 9}, {"SMALL.TGA", 0, 8}, {"BIG.TGA", TEXTURE_KEEP_SIZE, 8},
      {"BIG.TGA", TEXTURE_KEEP_FORMAT, 8},
  };
  for (const Case &c : cases) {
    Texture *t = nullptr;
    ASSERT_EQ(CreateTexture(&t, c.file, 0, 0, 0, 1, 0, SURFACE_SYSTEM_TEXTURE, c.options), 0) << LastError();
    EXPECT_EQ(t->format, c.format) << c.file << " " << c.options;
    // BIG.TGA comes up three times with different options. Releasing it each time makes the next
    // case load it anew, where a live texture of that name could be shared with its old format.
    ReleaseTexture(t);
  }
  engine->SetTextureAutoMode(false);
  Texture *t = nullptr;
  ASSERT_EQ(CreateTexture(&t, "BIG.TGA", 0, 0, 0, 1, 0, SURFACE_SYSTEM_TEXTURE, 0), 0);
  EXPECT_EQ(t->format, 8u);
}

TEST_F(TextureTest, BlankTexturesAndRefusals) {
  Start();
  Texture *t = nullptr;
  // CreateBlankTexture replaces the detailed error with a general one, so the reason for a refusal
  // is checked by calling CreateBlank directly on probe.
  EXPECT_EQ(CreateBlankTexture(&t, "ODD", 300, 200, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), -1);
  EXPECT_EQ(LastError(), "Error initializing texture ODD");
  Texture probe;
  EXPECT_EQ(probe.CreateBlank("ODD", 300, 200, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), -1);
  EXPECT_EQ(LastError(), "Texture ODD is not power of 2 size");
  // SURFACE_SYSTEM belongs to plain surfaces; a texture needs one of the two texture kinds, even
  // when its size is fine.
  EXPECT_EQ(probe.CreateBlank("X", 64, 64, 8, 1, SURFACE_SYSTEM, 0), -1);
  EXPECT_EQ(LastError(), "Surface type must be SYSTEMTEXTURE or VIDEOTEXTURE");

  // A size of 0 x 0 is accepted: the texture gets its entry and name but no system object. The
  // name loses its directory and is put in upper case.
  ASSERT_EQ(CreateBlankTexture(&t, "dir\\named", 0, 0, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  EXPECT_STREQ(t->name, "NAMED");
  EXPECT_EQ(t->systemTexture, nullptr);
  ASSERT_EQ(CreateBlankTexture(&t, "CUBE", 64, 64, 8, 1, SURFACE_SYSTEM_TEXTURE | SURFACE_CUBE, 0), 0);
  ASSERT_NE(t->systemTexture, nullptr);
  EXPECT_EQ(t->systemTexture->Type(), SYS_GFX_RESOURCE_CUBE);

  // Refresh pairs and locks.
  EXPECT_EQ(t->Refresh(SURFACE_SYSTEM, SURFACE_VIDEO_TEXTURE), -1);
  EXPECT_EQ(LastError(), "Invalid src and/or dest surface flags for refresh.");
  EXPECT_EQ(t->Refresh(SURFACE_SYSTEM_TEXTURE, SURFACE_VIDEO_TEXTURE), 0);
  // SURFACE_CURRENT says that the device copy matches the system copy. A refresh in this direction
  // sets it, and an eviction clears it.
  EXPECT_TRUE(t->flags & SURFACE_CURRENT);
  // Device pixels are reached by refreshing them into the system copy and locking that, as the
  // render target test does.
  EXPECT_EQ(t->Lock(SURFACE_VIDEO_TEXTURE, 0, 0), nullptr);
  EXPECT_EQ(LastError(), "Cannot lock video memory texture.");
}

TEST_F(TextureTest, ImageLoadingOffKeepsSizeAndFormatWithoutObjects) {
  Start(2048, ENGINE_NO_SYSINFO | ENGINE_NO_TEXTURES);
  WriteTga("LEAF.TGA", 64, 32);
  Texture *t = nullptr;
  ASSERT_EQ(CreateTexture(&t, "LEAF.TGA", 0, 0, 0, 1, 0, SURFACE_SYSTEM_TEXTURE, 0), 0) << LastError();
  EXPECT_EQ(t->width, 64);
  EXPECT_EQ(t->height, 32);
  EXPECT_EQ(t->format, 8u);
  // The load returns 0 although there is nothing to lock, so code that needs pixels has to look at
  // this flag or at systemTexture, not at the return value.
  EXPECT_TRUE(t->flags & SURFACE_NO_PIXELS);
  EXPECT_EQ(t->systemTexture, nullptr);
  EXPECT_EQ(Rec()->liveTextures, 0);
}

TEST_F(TextureTest, DdsSizeRulesAndLevels) {
  Start();
  // Five levels are the full chain for 16 x 8: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
  WriteDds("GOOD.DDS", 16, 8, 5);
  WriteDds("LONG.DDS", 16, 8, 5, 1);
  int w = 0, h = 0, f = 0, levels = 0;
  EXPECT_EQ(GetImageFileInfo("GOOD.DDS", &w, &h, &f, &levels), 0);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(f, 8);
  EXPECT_EQ(levels, 5);
  // A single byte too many is enough for refusal, because the file length has to match the levels
  // exactly.
  EXPECT_EQ(GetImageFileInfo("LONG.DDS", &w, &h, &f, &levels), -1);
  EXPECT_EQ(LastError(), "DDS file size error for file");
  EXPECT_EQ(GetImageFileInfo("NONE.DDS", &w, &h, &f, &levels), -1);
  EXPECT_EQ(LastError(), "Error getting stats for surface NONE.DDS");

  Texture *t = nullptr;
  ASSERT_EQ(CreateTexture(&t, "GOOD.DDS", 0, 0, 0, 0, 0, SURFACE_SYSTEM_TEXTURE, 0), 0) << LastError();
  EXPECT_EQ(t->mipLevels, 5);
  // Level 2 is the file's own 4 x 2 picture.
  const uint32_t *p = static_cast<const uint32_t *>(t->Lock(SURFACE_SYSTEM_TEXTURE, 2, 0));
  ASSERT_NE(p, nullptr);
  // Row 1, column 3 of a picture 4 pixels wide gives red 3 and green 1. A level scaled down from
  // 16 x 8 would carry larger coordinates here.
  EXPECT_EQ(p[1 * 4 + 3] & 0x00FFFFFFu, 0x030110u);
  t->Unlock(SURFACE_SYSTEM_TEXTURE, 2, 0);

  // A file level larger than the surface level it would fill is refused.
  std::vector<uint8_t> bytes;
  FILE *in = fopen("GOOD.DDS", "rb");
  ASSERT_NE(in, nullptr);
  uint8_t chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(in);
  // This texture lives on the stack and is not in the shared list, so the test has to Clear it
  // itself.
  Texture small;
  ASSERT_EQ(small.CreateBlank("SMALL", 8, 4, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  // The last argument picks the file level. Level 0 is 16 x 8 and does not fit the 8 x 4 surface.
  EXPECT_EQ(renderer->LoadSurfaceImage(bytes.data(), (int)bytes.size(), &small, 0, 0), -1);
  EXPECT_EQ(LastError(), "Invalid MIP level request");
  // The file's levels run from 0 to 4, so 5 is out of range and gives the same error.
  EXPECT_EQ(renderer->LoadSurfaceImage(bytes.data(), (int)bytes.size(), &small, 0, 5), -1);
  EXPECT_EQ(LastError(), "Invalid MIP level request");
  // Level 1 is exactly 8 x 4 and is accepted.
  EXPECT_EQ(renderer->LoadSurfaceImage(bytes.data(), (int)bytes.size(), &small, 0, 1), 0);
  small.Clear();
}

TEST_F(TextureTest, FillsAndCopiesClipAndStretch) {
  Start();
  Surface *a = nullptr, *b = nullptr;
  ASSERT_EQ(CreateBlankSurface(&a, 8, 8, 8), 0) << LastError();
  ASSERT_EQ(CreateBlankSurface(&b, 4, 4, 8), 0);
  // The rectangle hangs over all four sides and is clipped to the whole 8 x 8 surface.
  EXPECT_EQ(a->FillPixels(-2, -2, 20, 20, 0xFF112233u), 0);
  // Clipping leaves only columns and rows 6 and 7, a 2 x 2 blue corner.
  EXPECT_EQ(a->FillPixels(6, 6, 4, 4, 0xFF0000FFu), 0);
  EXPECT_EQ(b->FillPixels(0, 0, 4, 4, 0xFF000000u), 0);
  // The whole of a squeezed into b by nearest pixels, then a corner over the edge.
  EXPECT_EQ(a->CopyPixels(0, 0, b, 0, 0, 8, 8, 0, 4, 4), 0);
  const uint32_t *p = static_cast<const uint32_t *>(b->Lock(SURFACE_SYSTEM, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0xFF112233u);
  // At two source pixels to one, b's last pixel stands for columns and rows 6 and 7 of a. All four
  // are blue, so the check holds whichever of them is picked.
  EXPECT_EQ(p[3 * 4 + 3], 0xFF0000FFu);
  b->Unlock(SURFACE_SYSTEM, 0, 0);
  EXPECT_EQ(b->FillPixels(0, 0, 4, 4, 0xFF000000u), 0);
  // The zero target size means no stretching. Cutting column -1 moves the source start from 6 to
  // 7, and a ends at 8, so one column is left. Two rows fit on either side, so only (0, 2) and (0,
  // 3) of b change.
  EXPECT_EQ(a->CopyPixels(6, 6, b, -1, 2, 4, 4, 0, 0, 0), 0);  // source moves right by one
  p = static_cast<const uint32_t *>(b->Lock(SURFACE_SYSTEM, 0, 0));
  EXPECT_EQ(p[0], 0xFF000000u);
  EXPECT_EQ(p[2 * 4 + 0], 0xFF0000FFu);
  EXPECT_EQ(p[2 * 4 + 1], 0xFF000000u);
  b->Unlock(SURFACE_SYSTEM, 0, 0);
  EXPECT_EQ(ReleaseSurface(a), 0);
  EXPECT_EQ(ReleaseSurface(b), 0);
  EXPECT_EQ(surfaces.Count(), 0);
  EXPECT_EQ(ReleaseSurface(a), -1);
}

TEST_F(TextureTest, CacheMakesResidentWithinTheBudgetAndEvicts) {
  // That is 16484 bytes. One texture takes 16384 and leaves 100, so a second can only come in when
  // the first goes out.
  desc.adapters[0].textureMemory = 64 * 64 * 4 + 100;  // room for one 64 x 64 device texture
  Start();
  Texture *a = nullptr, *b = nullptr;
  ASSERT_EQ(CreateBlankTexture(&a, "A", 64, 64, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  ASSERT_EQ(CreateBlankTexture(&b, "B", 64, 64, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  a->FillPixels(0, 0, 64, 64, 0xFF445566u);
  EXPECT_EQ(renderer->MakeResident(a), 1);
  ASSERT_NE(a->videoTexture, nullptr);
  EXPECT_TRUE(a->flags & SURFACE_CURRENT);
  EXPECT_EQ(a->cacheUses, 1);
  // b needs the room a holds: a is evicted.
  EXPECT_EQ(renderer->MakeResident(b), 1);
  EXPECT_EQ(a->videoTexture, nullptr);
  // Both flags have to go with the device copy, or the texture would still count as resident and
  // up to date.
  EXPECT_FALSE(a->flags & (SURFACE_CURRENT | SURFACE_VIDEO_TEXTURE));
  EXPECT_EQ(a->cacheUses, 0);
  ASSERT_NE(b->videoTexture, nullptr);
  // A pinned texture stays through an unforced eviction, not a forced one.
  b->flags |= SURFACE_PINNED;
  // The argument 0 asks for an unforced eviction, which respects SURFACE_PINNED; 1 overrides it.
  renderer->EvictTextureCache(0);
  EXPECT_NE(b->videoTexture, nullptr);
  renderer->EvictTextureCache(1);
  EXPECT_EQ(b->videoTexture, nullptr);
  EXPECT_EQ(renderer->MakeResident(nullptr), 0);
}

TEST_F(TextureTest, RenderTargetFillsAndReadsBackAndIsNotEvictedUnforced) {
  Start();
  Texture *t = nullptr;
  ASSERT_EQ(CreateBlankTexture(&t, "TARGET", 16, 16, 8, 1,
                               SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE | SURFACE_RENDER_TARGET, 0),
            0)
      << LastError();
  ASSERT_NE(t->videoTexture, nullptr);
  EXPECT_NE(t->attached, nullptr);  // its depth surface
  // The fill lands in the device copy, so the pixels must be refreshed into system memory before
  // the lock below can see them.
  EXPECT_EQ(t->FillPixels(0, 0, 16, 16, 0xFF203040u), 0);
  EXPECT_EQ(renderer->RefreshTexture(t, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), 0) << LastError();
  const uint32_t *p = static_cast<const uint32_t *>(t->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[5 * 16 + 7], 0xFF203040u);
  t->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);
  // The flag is cleared by hand so that an upload, if MakeResident made one, would show by setting
  // it again. For a render target such a copy would overwrite what was drawn.
  t->flags &= ~SURFACE_CURRENT;
  EXPECT_EQ(renderer->MakeResident(t), 1);
  EXPECT_FALSE(t->flags & SURFACE_CURRENT);  // never copied from system memory
  renderer->EvictCachedTexture(t, 0);
  EXPECT_NE(t->videoTexture, nullptr);
  // Forcing this single-texture call drops even a render target, whereas a forced
  // EvictTextureCache leaves it in place, as the next test shows.
  renderer->EvictCachedTexture(t, 1);
  EXPECT_EQ(t->videoTexture, nullptr);
}

// A forced eviction drops the device copies that come back from a system copy, pinned ones
// too, and keeps those that would not: a render target's (drawn on the device alone) and a
// texture's that has no system copy.
TEST_F(TextureTest, ForcedCacheEvictionKeepsWhatCannotComeBack) {
  Start();
  Texture *managed = nullptr, *pinned = nullptr, *target = nullptr, *deviceOnly = nullptr;
  ASSERT_EQ(CreateBlankTexture(&managed, "MANAGED", 16, 16, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  ASSERT_EQ(CreateBlankTexture(&pinned, "PINNED", 16, 16, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  ASSERT_EQ(CreateBlankTexture(&target, "TARGET", 16, 16, 8, 1,
                               SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE | SURFACE_RENDER_TARGET, 0),
            0)
      << LastError();
  ASSERT_EQ(CreateBlankTexture(&deviceOnly, "DEVICEONLY", 16, 16, 8, 1, SURFACE_VIDEO_TEXTURE, 0), 0) << LastError();
  pinned->flags |= SURFACE_PINNED;
  managed->FillPixels(0, 0, 16, 16, 0xFF102030u);
  for (Texture *t : {managed, pinned}) ASSERT_EQ(renderer->MakeResident(t), 1);
  ASSERT_EQ(deviceOnly->systemTexture, nullptr);
  // The object pointers are kept so that the checks after the eviction prove the same objects
  // survived, not just that some copy exists.
  SysGfxTexture *const targetCopy = target->videoTexture;
  SysGfxTexture *const deviceCopy = deviceOnly->videoTexture;
  ASSERT_NE(targetCopy, nullptr);
  ASSERT_NE(deviceCopy, nullptr);

  renderer->EvictTextureCache(1);
  EXPECT_EQ(managed->videoTexture, nullptr);
  EXPECT_EQ(pinned->videoTexture, nullptr);
  // With the flag cleared, the next MakeResident knows it has to upload the system copy again.
  EXPECT_FALSE(managed->flags & SURFACE_CURRENT);
  EXPECT_EQ(target->videoTexture, targetCopy);
  EXPECT_NE(target->attached, nullptr) << "the target keeps its depth surface";
  EXPECT_EQ(deviceOnly->videoTexture, deviceCopy);

  // The target is still drawn into, not the screen in its place.
  renderer->SetRenderTarget(target, nullptr);
  EXPECT_EQ(renderer->GetRenderTarget(), target);
  // The target is unbound again so that the remaining steps do not run with it as the current one.
  renderer->SetRenderTarget(nullptr, nullptr);
  // The managed texture comes back with its pixels.
  ASSERT_EQ(renderer->MakeResident(managed), 1);
  ASSERT_NE(managed->videoTexture, nullptr);
  ASSERT_EQ(renderer->RefreshTexture(managed, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), 0) << LastError();
  const uint32_t *p = static_cast<const uint32_t *>(managed->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[3 * 16 + 5], 0xFF102030u);
  managed->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);
}

// A count of 0 asks for the engine's default mip levels; unset, the file's own count.
TEST_F(TextureTest, DefaultMipLevelsServeTexturesThatAskForThem) {
  Start();
  WriteTga("PLAIN.TGA", 64, 32);  // one level in the file
  // The default only counts when 0 is asked for. A full chain for 64 x 32 has 7 levels, with
  // widths 64, 32, 16, 8, 4, 2 and 1, so a default of 20 is cut to 7. A render target ignores the
  // default and gets 1.
  const struct {
    int defaultLevels, asked;
    uint32_t flags;
    int expected;
  } cases[] = {
      {0, 0, SURFACE_SYSTEM_TEXTURE, 1},  // the file's count
      {3, 0, SURFACE_SYSTEM_TEXTURE, 3},
      {3, 2, SURFACE_SYSTEM_TEXTURE, 2},  // an explicit count wins
      {3, -1, SURFACE_SYSTEM_TEXTURE, 7}, // a full chain
      {20, 0, SURFACE_SYSTEM_TEXTURE, 7}, // more than the sides allow: a full chain
      {-4, 0, SURFACE_SYSTEM_TEXTURE, 1}, // taken as unset
      {3, 0, SURFACE_SYSTEM_TEXTURE | SURFACE_RENDER_TARGET, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.defaultLevels * 100 + c.asked);
    Engine::SetDefaultMipLevels(c.defaultLevels);
    // Loading into a separately made frame avoids the shared list, so every case reads the file
    // afresh under its own default.
    Texture *t = NewTextureFrames(1);
    EXPECT_EQ(t->LoadFile("PLAIN.TGA", 0, 0, 0, c.asked, 0, c.flags, 0), 0) << LastError();
    EXPECT_EQ(t->mipLevels, c.expected);
    t->Clear();
    DeleteTextureFrames(t);
  }
  // The default is set through a static function and not on this test's engine object, so it is
  // put back to unset for the tests that follow.
  Engine::SetDefaultMipLevels(0);
}

TEST_F(TextureTest, StagesLoadDdsFirstThenTheirOwnExtensionFramesAndUniqueCopies) {
  Start();
  WriteTga("LEAF.TGA", 16, 16);
  WriteDds("LEAF.DDS", 16, 16, 1);
  WriteTga("FLAG00.TGA", 16, 16);
  WriteTga("FLAG01.TGA", 16, 16);
  WriteTga("FLAG02.TGA", 16, 16);
  WriteTga("SIGN.TGA", 16, 16);

  TextureStage leaf;
  leaf.SetName("leaf.tga", 0);
  leaf.mapType = MAP_DIFFUSE;
  ASSERT_EQ(leaf.Load("M", "", 1.0f, false), 0) << LastError();
  // The stage names a TGA, yet the DDS of the same base name wins when there is one.
  EXPECT_STREQ(leaf.texture->name, "LEAF.DDS");

  TextureStage flag;
  flag.SetName("FLAG.TGA", 0);
  flag.mapType = MAP_DIFFUSE;
  // With more than one frame, a two-digit number goes between the base name and the extension:
  // FLAG00, FLAG01, FLAG02.
  flag.frameCount = 3;
  ASSERT_EQ(flag.Load("M", "", 1.0f, false), 0) << LastError();
  EXPECT_EQ(flag.texture->frameCount, 3);
  EXPECT_STREQ(flag.texture[2].name, "FLAG02.TGA");
  // The frames sit in one array with flag.texture at its start. A later frame can be found by its
  // own name, but only with the frame count of the whole set.
  EXPECT_EQ(FindTexture("FLAG01", 3), &flag.texture[1]);

  // A frame count no file name can number is refused before anything is reserved for it.
  TextureStage huge;
  huge.SetName("FLAG.TGA", 0);
  huge.mapType = MAP_DIFFUSE;
  huge.frameCount = 2000000000;
  EXPECT_EQ(huge.Load("M", "", 1.0f, false), -1);
  EXPECT_EQ(LastError(), "Texture FLAG.TGA has 2000000000 frames; at most 999 can be numbered");
  EXPECT_EQ(huge.texture, nullptr);

  // SIGN without an extension looks for SIGN.DDS, then SIGN.BMP.
  TextureStage sign;
  sign.SetName("SIGN", 0);
  sign.mapType = MAP_DIFFUSE;
  // SIGN.TGA exists, but a name without an extension never leads to it, so the load fails.
  EXPECT_EQ(sign.Load("MAT", "", 1.0f, false), -1);
  EXPECT_EQ(LastError(), "Error loading texture SIGN for material MAT");
  EXPECT_EQ(sign.texture, nullptr);

  // A unique copy carries the tag and is never shared.
  TextureStage own;
  own.SetName("LEAF.TGA", STAGE_OWN_TEXTURE);
  own.mapType = MAP_DIFFUSE;
  // The tag goes between base name and extension in the texture's name only; the pixels still come
  // from LEAF.DDS, as no LEAFAB12 file was written.
  ASSERT_EQ(own.Load("M", "AB12", 1.0f, false), 0);
  EXPECT_STREQ(own.texture->name, "LEAFAB12.DDS");
  EXPECT_NE(own.texture, leaf.texture);
  EXPECT_EQ(TextureRefCount(leaf.texture), 1);

  // Generated textures are shared by name.
  TextureStage power, power2, cube;
  power.mapType = power2.mapType = MAP_SPECULARPOWER;
  cube.mapType = MAP_NORMALIZER;
  ASSERT_EQ(power.Load("M", "", 2.0f, false), 0);
  ASSERT_EQ(power2.Load("N", "", 2.0f, false), 0);
  EXPECT_EQ(power.texture, power2.texture);
  // The exponent is part of the name, so stages of different materials share one texture as long
  // as their exponents agree.
  EXPECT_STREQ(power.texture->name, "SPECPOWER2.0");
  const uint32_t *p = static_cast<const uint32_t *>(power.texture->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  ASSERT_NE(p, nullptr);
  // 64 is 0x40, and the same value is repeated in all four bytes of the pixel.
  EXPECT_EQ(p[512], 0x40404040u);  // (0.5 ^ 2) x 256 = 64
  power.texture->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);
  ASSERT_EQ(cube.Load("M", "", 1.0f, false), 0);
  p = static_cast<const uint32_t *>(cube.texture->Lock(SURFACE_SYSTEM_TEXTURE, 0, 4));  // +Z face
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[128 * 256 + 128] & 0xFF, 0xFFu);  // the centre points along +Z
  cube.texture->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 4);

  // power and power2 hold one reference each to the same texture, so both must let go before the
  // list can be empty. huge and sign never got a texture.
  for (TextureStage *s : {&leaf, &flag, &own, &power, &power2, &cube}) s->ReleaseTexture(false);
  EXPECT_EQ(textures.Count(), 0);
}

TEST_F(TextureTest, ReplaceStageTextureKeepsTheOldOneOnFailure) {
  Start();
  WriteTga("ONE.TGA", 16, 16);
  WriteTga("TWO.TGA", 16, 16);
  Material *m = nullptr;
  ASSERT_EQ(materials.CreateMaterial("SHINY", &m, 0, 0, "ONE.TGA"), 0);
  ASSERT_EQ(m->LoadTextures(), 0) << LastError();
  Texture *one = m->stages[0].texture;
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(m->GetStageTexture(nullptr, 0), one);
  // A failed replacement must leave both the texture and the stage's name alone, so the material
  // still draws with, and can reload, what it had.
  EXPECT_EQ(m->ReplaceStageTexture(0, "MISSING.TGA"), -1);
  EXPECT_EQ(m->stages[0].texture, one);
  EXPECT_STREQ(m->stages[0].name, "ONE.TGA");
  EXPECT_EQ(m->ReplaceStageTexture(0, "TWO.TGA"), 0);
  EXPECT_STREQ(m->stages[0].texture->name, "TWO.TGA");
  // The stage held the only reference to ONE, so the successful swap removes it from the list.
  EXPECT_EQ(FindTexture("ONE", 1), nullptr);  // its last reference went
  materials.ReleaseMaterial(m, true);
}

}  // namespace
