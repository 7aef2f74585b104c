// Fonts on the recording device: bitmap font images (the grid parse, marker pixels, widths,
// texture coordinates, hardware and software forms), faces rasterised through the system's
// DejaVu fonts, sharing by name, extents, glyph placement and text drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/enginelists.h"
#include "engine/scene/font.h"
#include "engine/scene/polygon.h"
#include "engine/scene/texture.h"
#include "tests/engine/scene/device_fixture.h"
#include "tests/engine/scene/font_helpers.h"

namespace {

// Loads fonts from generated grid images and from system faces, then checks the glyph table, the
// pixels and the device calls they lead to. A test calls Up() to get a device and an 800 by 600
// mode, writes its images into the fixture's directory, loads a font and releases it again. Fonts
// are shared by name in a global list, so a font left unreleased would be handed to a later load
// of the same name. Pixels are read from the memory surface or from the device copy, which exists
// only once the texture is resident.
class FontTest : public DeviceTest {
protected:
  // A failed ASSERT here returns from Up() only, not from the test that called it, so callers
  // check HasFatalFailure() before they go on. A nonzero maxTexture overrides the width limit of
  // the current adapter, which has to happen before a font is loaded.
  void Up(int maxTexture = 0) {
    Create();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Select(800, 600), 0) << LastError();
    if (maxTexture) {
      RendererAdapter *a = renderer->GetAdapter(renderer->GetCurrentAdapterIndex());
      ASSERT_NE(a, nullptr);
      a->maxTextureWidth = maxTexture;
    }
  }
  std::string Path(const std::string &name) { return (dir / name).string(); }
  // The pixel (x, y) of a surface's first object.
  static uint32_t Pixel(Surface *s, int x, int y) {
    // Works for 32-bit surfaces only, since it reads four bytes at x * 4. A failed lock gives
    // 0xDEADBEEF, which matches none of the expected pixels and so fails the comparison.
    uint8_t *p = static_cast<uint8_t *>(s->Lock(0, 0, 0));
    if (!p) return 0xDEADBEEF;
    uint32_t v;
    memcpy(&v, p + (size_t)y * s->pitch + (size_t)x * 4, 4);
    s->Unlock(0, 0, 0);
    return v;
  }
  // The pixels of a texture's device copy, row by row (empty without one).
  static std::vector<uint32_t> DevicePixels(Texture *t) {
    std::vector<uint32_t> v;
    SysGfxTexture *o = t ? t->videoTexture : nullptr;
    int pitch = 0;
    const uint8_t *p = o ? static_cast<const uint8_t *>(o->Lock(0, 0, 0, &pitch)) : nullptr;
    if (!p) return v;
    // Rows are stepped by the pitch the lock returned, which may exceed width * 4, and are packed
    // without gaps. Callers can therefore index the result as y * width + x.
    for (int y = 0; y < o->Height(); y++)
      for (int x = 0; x < o->Width(); x++) {
        uint32_t px;
        memcpy(&px, p + (size_t)y * pitch + (size_t)x * 4, 4);
        v.push_back(px);
      }
    o->Unlock(0, 0);
    return v;
  }
};

TEST_F(FontTest, BitmapFontImageGivesGridWidthsAndTextureCoordinates) {
  Up();
  if (HasFatalFailure()) return;
  FontImageSpec spec;
  for (const char *file : {"grid.tga", "grid.bmp"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(WriteFontImage(Path(file), spec));
    Font *f = nullptr;
    ASSERT_EQ(LoadFont(Path(file).c_str(), 0, 0, 0x80FFFFFF, 0, FONT_HARDWARE, &f), 0) << LastError();
    EXPECT_STREQ(f->name, "GRID");
    EXPECT_EQ(f->columns, 10);
    EXPECT_EQ(f->rows, 10);
    EXPECT_EQ(f->glyphLimit, 132);
    EXPECT_EQ(f->cellWidth, 16);
    EXPECT_EQ(f->cellHeight, 16);
    EXPECT_EQ(f->glyphs[0].width, 0) << "marker at the area's left edge";
    EXPECT_EQ(f->glyphs[1].width, 15) << "no marker: the whole area";
    EXPECT_EQ(f->glyphs[2].width, 5);
    EXPECT_EQ(f->glyphs[2].height, 15);
    // Glyph 2 sits in column 2, so its area starts one pixel past the grid line: 2 * 16 + 1 = 33.
    // Glyph 12 is in row 1 and column 2 of the ten by ten grid, hence y = 16 + 1 = 17. The limit
    // of 132 is 32 plus the 100 cells.
    EXPECT_EQ(f->glyphs[2].x, 33);
    EXPECT_EQ(f->glyphs[12].y, 17);
    // The hardware texture is rounded up to 256 x 256.
    EXPECT_FLOAT_EQ(f->glyphs[2].uLeft, 33.0f / 256);
    EXPECT_FLOAT_EQ(f->glyphs[2].vTop, 1.0f / 256);
    // The texture coordinates span the whole 15-pixel area, 33 to 48, although the glyph's width
    // is 5. The width marker shortens the width, not the quad's source.
    EXPECT_FLOAT_EQ(f->glyphs[2].uRight, 48.0f / 256);
    EXPECT_FLOAT_EQ(f->glyphs[12].vBottom, 32.0f / 256);
    EXPECT_TRUE(f->flags & FONT_HARDWARE);
    ASSERT_NE(f->texture, nullptr);
    EXPECT_EQ(f->texture->width, 256);
    EXPECT_STREQ(f->texture->name, "GRIDTEX");
    EXPECT_EQ(f->drawFlags, 0x20u) << "the colour has alpha";
    // Grid, background and marker pixels are transparent black; the ink stays.
    ASSERT_EQ(renderer->MakeResident(f->texture), 1) << LastError();
    const std::vector<uint32_t> px = DevicePixels(f->texture);
    ASSERT_EQ(px.size(), 256u * 256u);
    EXPECT_EQ(px[0 * 256 + 0], 0u);
    EXPECT_EQ(px[5 * 256 + 5], 0u);
    EXPECT_EQ(px[1 * 256 + 1], 0u);
    // (157, 158) is the marker sample near the bottom right corner of the image, and (34, 3) below
    // is the ink pixel of cell 2.
    EXPECT_EQ(px[158 * 256 + 157], 0u);
    EXPECT_EQ(px[3 * 256 + 34], 0xFFFFFFFFu);
    // Both files yield the name GRID. Without this release the second pass would get the first
    // font back and the BMP would not be parsed.
    ReleaseFont(f);
    EXPECT_EQ(fonts.Count(), 0);
  }
}

// A hardware font's texture keeps no full copy of its image in memory: the texture cache
// makes it again from the font's packed pixels whenever it makes the device copy (the first
// time and after each eviction), pixel for pixel; packed pixels that do not fill the texture
// are refused rather than drawn.
TEST_F(FontTest, FontTextureComesFromPackedPixelsWheneverTheDeviceCopyIsMade) {
  Up();
  if (HasFatalFailure()) return;
  FontImageSpec spec;
  ASSERT_TRUE(WriteFontImage(Path("grid.tga"), spec));
  Font *f = nullptr;
  ASSERT_EQ(LoadFont(Path("grid.tga").c_str(), 0, 0, 0xFFFFFFFF, 0, FONT_HARDWARE, &f), 0) << LastError();
  Texture *t = f->texture;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->systemTexture, nullptr) << "no memory copy after the load";
  // The image in the corner of a 256 x 256 texture, markers and background transparent black.
  std::vector<uint32_t> want(256u * 256u, 0u);
  const std::vector<uint32_t> image = FontImagePixels(spec);
  for (int y = 0; y < spec.height; y++)
    for (int x = 0; x < spec.width; x++) {
      const uint32_t p = image[(size_t)y * spec.width + x];
      if (p != spec.grid && p != spec.background && p != spec.marker) want[(size_t)y * 256 + x] = p;
    }
  // Guards the expectation itself: if the ink were missing from it, an entirely blank texture
  // would pass the comparisons below.
  ASSERT_EQ(want[3 * 256 + 34], spec.ink);

  // The first round covers the initial creation of the device copy, the second its re-creation
  // after the eviction that ends round one.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    ASSERT_EQ(renderer->MakeResident(t), 1) << LastError();
    EXPECT_EQ(t->systemTexture, nullptr) << "no memory copy once the device holds the pixels";
    EXPECT_EQ(DevicePixels(t), want);
    renderer->EvictTextureCache(1);
    EXPECT_EQ(t->videoTexture, nullptr);
  }

  // The packed form must stay under 65536 / 8 = 8192 elements for this mostly blank image.
  EXPECT_LT(f->packedImage.size(), want.size() / 8);

  // The device copy was evicted in the last round, so MakeResident has to unpack again and meets
  // the shortened data. The failure must leave neither a device copy nor a memory copy behind.
  f->packedImage.pop_back();
  EXPECT_EQ(renderer->MakeResident(t), 0);
  EXPECT_EQ(t->videoTexture, nullptr);
  EXPECT_EQ(t->systemTexture, nullptr);
  EXPECT_EQ(LastError(), "Error refilling texture " + std::string(t->label));
  ReleaseFont(f);
  EXPECT_EQ(textures.Count(), 0);
}

TEST_F(FontTest, BitmapFontImagesThatDescribeNoFontAreRefused) {
  Up();
  if (HasFatalFailure()) return;
  FontImageSpec noGrid;
  noGrid.grid = 0xFF0000FF;  // the marker names a colour that appears nowhere in row 1
  std::vector<uint32_t> px = FontImagePixels(FontImageSpec());
  ASSERT_TRUE(WriteFontImage(Path("ok.tga"), FontImageSpec()));
  struct Case {
    const char *name;
    FontImageSpec spec;
  } cases[] = {
      {"tiny.tga", [] { FontImageSpec s; s.width = 2; s.height = 2; s.cell = 1; return s; }()},
      {"many.tga", [] { FontImageSpec s; s.width = 160; s.height = 160; s.cell = 4; return s; }()},  // 1600 cells
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFontImage(Path(c.name), c.spec));
    Font *f = nullptr;
    EXPECT_EQ(LoadFont(Path(c.name).c_str(), 0, 0, 0xFFFFFF, 0, 0, &f), -1);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(fonts.Count(), 0);
  }
  // A grid colour found neither in row 1 nor in column 1.
  std::vector<uint32_t> lone = px;
  // Repaints the grid lines as background, then puts the grid colour back at (159, 158) alone,
  // where the image declares it. The colour is thus named but no grid line can be found, which
  // separates this case from the bad sizes above.
  for (int y = 0; y < 160; y++)
    for (int x = 0; x < 160; x++)
      if (lone[(size_t)y * 160 + x] == 0xFFFF00FF) lone[(size_t)y * 160 + x] = 0xFF102030;
  lone[(size_t)158 * 160 + 159] = 0xFFFF00FF;
  FILE *file = fopen(Path("lone.tga").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ImageView v = {reinterpret_cast<uint8_t *>(lone.data()), 160 * 4, 160, 160, SYS_GFX_A8R8G8B8};
  ASSERT_TRUE(WriteTgaImage(file, v, 32, false));
  fclose(file);
  Font *f = nullptr;
  EXPECT_EQ(LoadFont(Path("lone.tga").c_str(), 0, 0, 0xFFFFFF, 0, 0, &f), -1);
  EXPECT_EQ(LastError(), "Invalid bitmap font image LONE");
  EXPECT_EQ(surfaces.Count(), 0) << "the half-made font's image is gone";
}

TEST_F(FontTest, SmallTextureAdapterMakesBitmapFontsSoftware) {
  // The image would need a 256-wide texture, as the grid test shows, and a limit of exactly 256
  // already makes the loader drop FONT_HARDWARE.
  Up(256);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WriteFontImage(Path("soft.tga"), FontImageSpec()));
  Font *f = nullptr;
  ASSERT_EQ(LoadFont(Path("soft.tga").c_str(), 0, 0, 0xFFFFFF, 0, FONT_HARDWARE, &f), 0) << LastError();
  EXPECT_FALSE(f->flags & FONT_HARDWARE);
  EXPECT_EQ(f->texture, nullptr);
  ASSERT_NE(f->surface, nullptr);
  EXPECT_EQ(f->background, 0xFFFFFFFFu) << "a software font without option 0x10 copies every pixel";
  // Software glyphs are copied into the target from the row below the marker row.
  Texture *target = nullptr;
  ASSERT_EQ(CreateBlankTexture(&target, "TARGET", 64, 64, 8, 1, SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE, 0), 0);
  // The quote is character 34, so glyph 2, whose area starts at (33, 1). Its ink lies at (34, 3)
  // and copying starts at row 2, so the ink lands one pixel right and one down from (10, 20), at
  // (11, 21).
  EXPECT_EQ(DrawText(f, "\"", 10, 20, target, 0), 0);
  EXPECT_EQ(Pixel(target, 11, 21), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(target, 12, 21), 0u);
  ReleaseTexture(target);
  ReleaseFont(f);
}

TEST_F(FontTest, SixteenBitImagesParseWithTheirOwnMarkers) {
  Up();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WriteFontImage(Path("g16.tga"), FontImageSpec(), 16));
  // Builds the font by hand and calls SetupImage() directly, so the surface keeps the requested
  // 16-bit format and can be inspected after the parse.
  Font font;
  ASSERT_EQ(CreateSurface(&font.surface, Path("g16.tga").c_str(), 5, SURFACE_SYSTEM), 0) << LastError();
  ASSERT_EQ(font.surface->format, 5u);
  ASSERT_EQ(font.SetupImage(), 0) << LastError();
  EXPECT_EQ(font.columns, 10);
  EXPECT_EQ(font.glyphs[2].width, 5);
  EXPECT_EQ(font.glyphs[1].width, 15);
  EXPECT_TRUE(font.surface->flags & SURFACE_COLOUR_KEY);
  uint8_t *p = static_cast<uint8_t *>(font.surface->Lock(0, 0, 0));
  ASSERT_NE(p, nullptr);
  uint16_t grid, ink;
  memcpy(&grid, p, 2);
  memcpy(&ink, p + 3 * font.surface->pitch + 34 * 2, 2);
  font.surface->Unlock(0, 0, 0);
  EXPECT_EQ(grid & 0x8000, 0) << "markers become the background without its top bit";
  EXPECT_EQ(ink, 0xFFFF) << "other pixels are opaque";
  EXPECT_EQ(font.background >> 24, 0u);
  // The mask drops the low three bits of each channel, which depend on how a 16-bit value is
  // widened. 0x10, 0x20 and 0x30 have none of those bits set, so they must come back whole.
  EXPECT_EQ(font.background & 0xF8F8F8u, 0x102030u) << "the key is the background as it reads in 32 bits";
}

TEST_F(FontTest, FacesRasteriseIntoTexturesSizedByPointSize) {
  Up();
  if (HasFatalFailure()) return;
  const struct {
    int size, side;
  } cases[] = {{20, 256}, {21, 512}, {28, 512}, {29, 1024}, {56, 1024}, {57, 2048}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    Font *f = nullptr;
    ASSERT_EQ(LoadFont("DejaVu Sans", c.size, 400, 0xFFFFFF, 0, 0, &f), 0) << LastError();
    ASSERT_NE(f->texture, nullptr);
    EXPECT_EQ(f->texture->width, c.side);
    EXPECT_EQ(f->texture->height, c.side);
    EXPECT_EQ(f->flags & 0x3u, 0x3u);
    EXPECT_EQ(f->glyphLimit, 127);
    EXPECT_GT(f->cellHeight, c.size) << "the line is taller than the point size at 96 dpi";
    const Glyph &m = f->glyphs['M' - 32];
    EXPECT_GT(m.width, 0);
    EXPECT_EQ(m.height, f->cellHeight);
    // Unlike a grid image's glyph, a rasterised one has coordinates that span just its own width.
    EXPECT_FLOAT_EQ(m.uRight - m.uLeft, (float)m.width / (float)c.side);
    // Glyphs lie inside the texture and do not overlap their neighbours on a row.
    for (int ch = 33; ch < 127; ch++) {
      // Glyphs are indexed by character minus 32, so p is the glyph before g; starting at 33 keeps
      // that index from going below zero. Where y differs, a new row has begun and the x positions
      // are not comparable.
      const Glyph &g = f->glyphs[ch - 32], &p = f->glyphs[ch - 33];
      EXPECT_LE(g.x + g.width, c.side);
      EXPECT_LE(g.y + g.height, c.side) << "every glyph inside the texture";
      if (g.y == p.y) {
        EXPECT_GE(g.x, p.x + p.width);
      }
    }
    ReleaseFont(f);
  }
}

// A partly covered pixel of white text on black: its coverage is the alpha (within the
// rounding of the luminance), the colour as each option says.
bool EdgePixel(uint32_t options, uint32_t v) {
  const uint32_t a = v >> 24, rgb = v & 0xFFFFFF, grey = v & 0xFF;
  // With alpha 0x80, white on clear must read 0x80808080, the colour scaled by coverage. Black on
  // clear keeps colour 0 and puts coverage in alpha alone, with 0x010101 allowed at alpha 0. The
  // default look takes grey 0x80 with alpha 0x80 or 0x7F.
  if (options == FONT_WHITE_ON_CLEAR) return rgb == (a << 16 | a << 8 | a);
  if (options == FONT_BLACK_ON_CLEAR) return rgb == 0 || (a == 0 && rgb == 0x010101);
  return rgb == (grey << 16 | grey << 8 | grey) && (a == grey || a + 1 == grey);
}

TEST_F(FontTest, FaceOptionsSetAlphaReferenceFlagsAndPixelColours) {
  Up();
  if (HasFatalFailure()) return;
  const struct {
    uint32_t options;
    int alphaRef;
  } refs[] = {{0, 1}, {FONT_ALPHAREF_191 | FONT_ALPHAREF_63, 191}, {FONT_ALPHAREF_127 | FONT_ALPHAREF_63, 127},
              {FONT_ALPHAREF_63, 63}};
  // Where two reference options are given together, the larger one wins: 191 over 63, and 127 over
  // 63. With none the reference is 1.
  for (const auto &r : refs) {
    Font *f = nullptr;
    ASSERT_EQ(LoadFont("DejaVu Sans", 12, 0, 0xFFFFFF, 0, r.options, &f), 0);
    EXPECT_EQ(f->alphaRef, r.alphaRef) << std::hex << r.options;
    ReleaseFont(f);
  }
  Font *f = nullptr;
  ASSERT_EQ(LoadFont("DejaVu Sans", 12, 0, 0x80FFFFFF, 0, FONT_ALPHA_COLOUR | FONT_STAGE_ALPHA, &f), 0);
  EXPECT_EQ(f->drawFlags, 0x20u);
  EXPECT_EQ(f->stageFlags, 0xC0u);
  ReleaseFont(f);

  // The pixels: white text on black, converted three ways.
  const struct {
    uint32_t options, background, text;
  } looks[] = {{FONT_WHITE_ON_CLEAR, 0x00000000, 0xFFFFFFFF},
               {FONT_BLACK_ON_CLEAR, 0x00FFFFFF, 0xFF000000},
               {0, 0x00000000, 0xFFFFFFFF}};
  for (const auto &l : looks) {
    SCOPED_TRACE(l.options);
    ASSERT_EQ(LoadFont("DejaVu Sans", 20, 0, 0xFFFFFF, 0, l.options, &f), 0);
    Surface *t = f->texture;
    uint8_t *p = static_cast<uint8_t *>(t->Lock(0, 0, 0));
    ASSERT_NE(p, nullptr);
    int background = 0, text = 0, edge = 0, odd = 0;
    for (int y = 0; y < t->height; y++)
      for (int x = 0; x < t->width; x++) {
        uint32_t v;
        memcpy(&v, p + (size_t)y * t->pitch + (size_t)x * 4, 4);
        // The exact background and text values are counted first, so EdgePixel sees only what is
        // left. Anything it rejects goes into odd, which must stay at zero.
        if (v == l.background) background++;
        else if (v == l.text) text++;
        else if (EdgePixel(l.options, v)) edge++;
        else odd++;
      }
    t->Unlock(0, 0, 0);
    EXPECT_GT(background, t->width * t->height / 2);
    EXPECT_GT(text, 100);
    EXPECT_GT(edge, 100) << "anti-aliased edges carry their coverage as alpha";
    EXPECT_EQ(odd, 0);
    // The next pass loads the same face name with other options, and a font still held would be
    // shared instead of being rasterised again.
    ReleaseFont(f);
  }
}

TEST_F(FontTest, FontsAreSharedByNameAcrossFileAndFace) {
  Up();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WriteFontImage(Path("Arial.tga"), FontImageSpec()));
  Font *a = nullptr, *b = nullptr;
  ASSERT_EQ(LoadFont(Path("Arial.tga").c_str(), 0, 0, 0xFFFFFF, 0, FONT_HARDWARE, &a), 0);
  // The face request finds the font made from Arial.tga, since names are compared without path,
  // extension or case. The size and weight passed here have no effect, and each successful load
  // adds a reference that needs its own release.
  ASSERT_EQ(LoadFont("arial", 12, 400, 0xFFFFFF, 0, 0, &b), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refCount, 2);
  EXPECT_EQ(FindFont("Arial"), a);
  ReleaseFont(a);
  EXPECT_EQ(fonts.Count(), 1);
  ReleaseFont(b);
  EXPECT_EQ(fonts.Count(), 0);
  EXPECT_EQ(FindFont("ARIAL"), nullptr);
  EXPECT_EQ(textures.Count(), 0) << "the glyph texture went with the font";
  // A face name too long for the system's face records fails.
  Font *c = nullptr;
  // The name has 37 characters. The error text shows it in upper case, as font names are stored.
  EXPECT_EQ(LoadFont("An Extremely Long Font Face Name Here", 12, 0, 0xFFFFFF, 0, 0, &c), -1);
  EXPECT_EQ(LastError(), "Win32 error creating font AN EXTREMELY LONG FONT FACE NAME HERE");
  EXPECT_EQ(FindFont(nullptr), nullptr);
  EXPECT_EQ(LastError(), "Invalid font name");
}

TEST_F(FontTest, ExtentsAndAdvancesFollowScaleAndOptions) {
  Up();
  if (HasFatalFailure()) return;
  Font *f = nullptr;
  ASSERT_EQ(LoadFont("DejaVu Sans", 16, 0, 0xFFFFFF, 0, 0, &f), 0);
  const char *text = "Ab\x01~\x7F";
  int sum = 0;
  // Each drawable character adds its c, its width and one pixel. The scale is applied to the
  // finished sum and truncated once, so scaling each character separately could give a different
  // result.
  for (int c : {'A', 'b', '~'}) sum += f->glyphs[c - 32].c + f->glyphs[c - 32].width + 1;
  SetFontScale("dejavu sans", 2.0f, 3.0f);
  int w = -1, h = -1;
  f->GetTextExtent(text, &w, &h, 0);
  EXPECT_EQ(w, (int)(2.0f * (float)sum)) << "characters below 32 and from the limit on add nothing";
  EXPECT_EQ(h, (int)(3.0f * (float)(f->cellHeight - 2)));
  // This flag makes the extent come back unscaled, in width as well as height, although the font's
  // scale is still 2 by 3.
  f->GetTextExtent(text, &w, &h, TEXT_SCALE_ADVANCE);
  EXPECT_EQ(w, sum);
  EXPECT_EQ(h, f->cellHeight - 2);
  f->GetTextExtent(text, nullptr, &h, TEXT_UNSCALED_QUAD);
  EXPECT_EQ(h, f->cellHeight - 2);
  f->GetTextExtent("", &w, nullptr, 0);
  EXPECT_EQ(w, 0);

  // Placing a glyph: its quad and its advance.
  ScreenVertex v[6];
  const Glyph &g = f->glyphs['A' - 32];
  // DrawGlyph writes its vertices through this pointer, so a local array can stand in for a locked
  // vertex buffer. Six vertices is room for one glyph.
  f->write = v;
  f->vertexCount = 0;
  EXPECT_EQ(f->DrawGlyph('A', 10, 20, nullptr, 0), g.width);
  EXPECT_EQ(f->vertexCount, 6);
  // The half pixel is added before scaling: (10 + 0.5) * 2 = 21 and (20 + 0.5) * 3 = 61.5. Scaling
  // first would give 20.5 and 60.5.
  EXPECT_FLOAT_EQ(v[0].x, 21.0f);
  EXPECT_FLOAT_EQ(v[0].y, 61.5f);
  EXPECT_FLOAT_EQ(v[2].x, 21.0f + 2.0f * g.width);
  EXPECT_FLOAT_EQ(v[2].y, 61.5f + 3.0f * g.height);
  EXPECT_FLOAT_EQ(v[2].u, g.uRight);
  EXPECT_FLOAT_EQ(v[4].v, g.vTop);
  // Two triangles make the quad: vertex 0 is top left, 2 bottom right and 4 top right. Vertices 3
  // and 5 repeat 2 and 0 exactly, so the triangles share the diagonal.
  EXPECT_EQ(memcmp(&v[5], &v[0], sizeof v[0]), 0);
  EXPECT_EQ(memcmp(&v[3], &v[2], sizeof v[0]), 0);
  f->write = v;
  // These flags swap what is scaled: the quad keeps its natural size at (10.5, 20.5), while the
  // advance becomes twice c + width + 1, rounded to nearest.
  EXPECT_EQ(f->DrawGlyph('A', 10, 20, nullptr, TEXT_SCALE_ADVANCE | TEXT_UNSCALED_QUAD),
            (int)(2.0f * (float)(g.c + g.width + 1) + 0.5f));
  EXPECT_FLOAT_EQ(v[0].x, 10.5f);
  EXPECT_FLOAT_EQ(v[2].x, 10.5f + g.width);
  EXPECT_FLOAT_EQ(v[2].y, 20.5f + g.height);
  // Codes 31 and 127 lie just outside the drawable range of 32 to 126. They must return 0 without
  // writing a vertex, because there is nowhere to write one.
  f->write = nullptr;
  EXPECT_EQ(f->DrawGlyph(31, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(f->DrawGlyph(127, 0, 0, nullptr, 0), 0);
  ReleaseFont(f);
}

TEST_F(FontTest, ColourAndAlphaLevel) {
  Font f;
  f.drawFlags = 0x104;
  f.SetColour(0x80FFFFFF);
  // Colour with alpha sets 0x20 and clears both 0x100 and 0x4. Zero alpha, tried next, turns 0x24
  // into 0x4: it removes 0x20 but leaves 0x4 alone.
  EXPECT_EQ(f.drawFlags, 0x20u);
  f.drawFlags |= 0x4;
  f.SetColour(0x00FFFFFF);
  EXPECT_EQ(f.drawFlags, 0x4u);
  const int refs[] = {191, 127, 63, 0, 8};
  for (int type = 0; type < 5; type++) {
    EXPECT_EQ(f.SetAlphaLevel(7, type), type);
    EXPECT_EQ(f.alphaRef, refs[type]);
  }
  // Type 5 is past the table, so the reference stays at the 8 that type 4 set, yet the alpha value
  // is still stored and the type returned.
  EXPECT_EQ(f.SetAlphaLevel(9, 5), 5);
  EXPECT_EQ(f.alphaRef, 8);
  EXPECT_EQ(f.alphaValue, 9u);
}

TEST_F(FontTest, DrawTextBuildsOneDrawIntoTheTarget) {
  Up();
  if (HasFatalFailure()) return;
  Font *f = nullptr;
  ASSERT_EQ(LoadFont("DejaVu Sans", 14, 0, 0xFFFFFFFF, 0, 0, &f), 0);
  EXPECT_EQ(DrawText(f, "", 0, 0, screenSurface, 0), -2);
  Surface *plain = nullptr;
  ASSERT_EQ(CreateBlankSurface(&plain, 8, 8, 8), 0);
  EXPECT_EQ(DrawText(f, "A", 0, 0, plain, 0), -1) << "no video-memory object";
  // Notes the position in the recorded calls, so that the searches below see only what this text
  // caused.
  size_t mark = Mark();
  ASSERT_EQ(DrawText(f, "Hi\x01!", 5, 5, screenSurface, 0), 0);
  // H, i and ! give 3 * 6 = 18 vertices, which is the 6 triangles the single draw call reports.
  // The control character between them adds nothing.
  EXPECT_EQ(f->vertexCount, 18) << "three drawable characters";
  EXPECT_EQ(f->lastC, f->glyphs['!' - 32].c);
  ASSERT_NE(f->buffer, nullptr);
  EXPECT_EQ(f->buffer->useCount, 1);
  std::vector<std::string> draws = CallsLike(mark, "Draw ");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_NE(draws[0].find("primitives 6"), std::string::npos) << draws[0];
  // The texture was made resident on the way.
  EXPECT_FALSE(CallsLike(mark, "Texture 0 texture").empty());
  // A second text lets go of the first buffer.
  ASSERT_EQ(DrawText(f, "x", 0, 0, screenSurface, 0), 0);
  EXPECT_EQ(f->vertexCount, 6);
  // Into a render-target texture: it stays the render target.
  Texture *rt = nullptr;
  ASSERT_EQ(CreateBlankTexture(&rt, "RT", 64, 64, 8, 1, SURFACE_VIDEO_TEXTURE | SURFACE_RENDER_TARGET, 0), 0) << LastError();
  ASSERT_EQ(DrawTextScaled(f, "y", 0.5f, 0.5f, rt, 0), 0);
  EXPECT_EQ(renderer->GetRenderTarget(), rt);
  // By name.
  EXPECT_EQ(DrawTextByFontName("nosuch", "a", 0, 0, screenSurface), 0);
  EXPECT_EQ(LastError(), "Invalid font name nosuch");
  EXPECT_EQ(DrawTextByFontName("DEJAVU SANS", "", 0, 0, screenSurface), -2);
  ReleaseSurface(plain);
  ReleaseTexture(rt);
  ReleaseFont(f);
}

TEST_F(FontTest, ExportedFaceReadsBackAsBitmapFont) {
  Up();
  if (HasFatalFailure()) return;
  Font *face = nullptr;
  ASSERT_EQ(LoadFont("DejaVu Sans", 18, 0, 0xFFFFFF, 0, 0, &face), 0);
  const int m = face->cellWidth > face->cellHeight ? face->cellWidth : face->cellHeight;
  const int advanceH = face->glyphs['H' - 32].width;
  // The measuring font has to go before the export, which uses the same name and would otherwise
  // share it instead of writing the file.
  ReleaseFont(face);
  const std::string out = Path("DejaVu Sans.dds");
  Font *e = nullptr;
  ASSERT_EQ(LoadFont(out.c_str(), 18, 0, 0xFFFFFF, 0, FONT_EXPORT, &e), 0) << LastError();
  EXPECT_EQ(e->texture, nullptr) << "an export leaves no image";
  ReleaseFont(e);
  std::string bytes = ReadFileText(out);
  ImageInfo info;
  ASSERT_EQ(ReadImageInfo(bytes.data(), bytes.size(), &info), IMAGE_OK);
  // Ten cells of m pixels plus eleven grid lines. That equals 10 * (m + 1) + 1, so dividing by the
  // cell pitch gives ten columns, with the closing grid line left over.
  EXPECT_EQ(info.width, 10 * m + 11);
  EXPECT_EQ(info.height, 10 * m + 11);
  // As a TGA it is a bitmap font of ten by ten cells, m + 1 pixels apart.
  std::vector<uint8_t> storage;
  ImageView view;
  // An ImageView is a pointer with sizes and does not own pixels, so bytes and storage have to
  // stay in scope until the TGA is written.
  ASSERT_EQ(ReadImageLevel(bytes.data(), bytes.size(), 0, 0, &storage, &view), IMAGE_OK);
  FILE *file = fopen(Path("export.tga").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WriteTgaImage(file, view, 32, false));
  fclose(file);
  Font *b = nullptr;
  ASSERT_EQ(LoadFont(Path("export.tga").c_str(), 0, 0, 0xFFFFFF, 0, FONT_HARDWARE, &b), 0) << LastError();
  EXPECT_EQ(b->cellWidth, m + 1);
  EXPECT_EQ(b->cellHeight, m + 1);
  EXPECT_EQ(b->columns, 10);
  EXPECT_EQ(b->rows, 10);
  EXPECT_EQ(b->glyphLimit, 132);
  EXPECT_EQ(b->glyphs['H' - 32].width, advanceH) << "the width marker sits at the advance";
  // Without a marker the width is the whole area: the pitch of m + 1 less one grid line.
  EXPECT_EQ(b->glyphs[99].width, m) << "the blank last cell has no marker";
  ReleaseFont(b);
}

}  // namespace
