// Font images: the bitmap font files (a grid image whose cell size, background and character
// widths are told by three marker colours painted into it) and the system font faces,
// rasterised into a square glyph texture or written out as a bitmap font image.
//
// A bitmap font image: the second row from the bottom holds the grid colour at x = width - 1,
// the background at width - 2 and the width marker at width - 3. The first grid pixel of row 1
// (x >= 1) gives the cell width, that of column 1 (y >= 1) the cell height; the cells hold the
// characters from 32 up in row order, each glyph one pixel right of and below its cell's
// corner, its width marked by the first width-marker pixel of its top row.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/font.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/str.h"
#include "platform/sys_fontface.h"
#include "platform/sys_gfx.h"

namespace {

const char kInvalidImage[] = "Invalid bitmap font image %s";
const char kFaceError[] = "Win32 error creating font %s";
const char kScanError[] = "Error creating scanning texture for font %s";

enum : uint32_t { GRID_MAGENTA = 0xFF00FF, MARKER_YELLOW = 0xFFFF00 };
enum { LAST_FACE_CHAR = 126, EXPORT_CELLS = 10, SCREEN_DPI = 96 };

bool RefillFontTexture(Surface *texture, void *font) { return static_cast<Font *>(font)->RefillImage(texture); }

// Rounded a * b / c, as the face sizes are worked out.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = (long long)a * b;
  return (int)((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

int TextureSide(int pointSize) {
  if (pointSize >= 57) return 2048;
  if (pointSize >= 29) return 1024;
  if (pointSize >= 21) return 512;
  return 256;
}

// The face pixels (0x00RRGGBB) as texture pixels, by the load options.
uint32_t ConvertFacePixel(uint32_t p, uint32_t colour, uint32_t background, uint32_t options) {
  p &= 0xFFFFFF;
  const uint32_t bg = background & 0xFFFFFF, fg = colour & 0xFFFFFF;
  const int r = (int)(p >> 16) & 0xFF, g = (int)(p >> 8) & 0xFF, b = (int)p & 0xFF;
  int l = (int)(0.59 * g + 0.3 * r + 0.11 * b);
  if (l > 255) l = 255;
  const uint32_t L = (uint32_t)l;
  if (options & FONT_WHITE_ON_CLEAR) {
    if (p == bg) return 0x00000000;
    if (p == fg) return 0xFFFFFFFF;
    return L << 24 | L << 16 | L << 8 | L;
  }
  if (options & FONT_BLACK_ON_CLEAR) {
    if (p == bg) return 0x00FFFFFF;
    if (p == fg) return 0xFF000000;
    return L << 24 | (L == 0 ? 0x010101u : 0u);
  }
  if (p == bg) return bg;
  if (p == fg) return 0xFF000000 | fg;
  return L << 24 | p;
}

struct FaceMetrics {
  int cellWidth = 1, cellHeight = 1;  // largest extent width (low byte) and height
};

FaceMetrics MeasureFace(SysFontFace *face) {
  FaceMetrics m;
  m.cellWidth = m.cellHeight = 0;
  for (int c = FONT_FIRST_CHAR; c <= LAST_FACE_CHAR; c++) {
    int cx = 0, cy = 0;
    if (!Sys_FontFaceExtent(face, c, &cx, &cy)) continue;
    if ((cx & 0xFF) > m.cellWidth) m.cellWidth = cx & 0xFF;
    if (cy > m.cellHeight) m.cellHeight = cy;
  }
  if (m.cellWidth < 1) m.cellWidth = 1;
  if (m.cellHeight < 1) m.cellHeight = 1;
  return m;
}

}  // namespace

int Font::Load(const char *path, int size, int weight, uint32_t newColour, uint32_t newBackground, uint32_t options) {
  FontNameOf(path, name);
  if (renderer) shader = renderer->FindShader("L0SCREENT0", 0);
  if (!path) {
    SetEngineError(ENGINE_FAILURE, kFaceError, name);
    return ENGINE_FAILURE;
  }
  char upper[1024];
  if (!CopyIfFits(upper, sizeof upper, path)) {
    SetEngineError(ENGINE_FAILURE, kInvalidImage, path);
    return ENGINE_FAILURE;
  }
  for (char *p = upper; *p; p++) *p = (char)toupper((unsigned char)*p);
  if (strstr(upper, ".BMP") || strstr(upper, ".TGA")) {
    uint32_t surfaceFlags = SURFACE_SYSTEM;
    if (options & FONT_VIDEO_SURFACE) surfaceFlags = (options & FONT_ALPHA_COLOUR) ? 0x1202u : 0x1002u;
    if (renderer) {
      const RendererAdapter *a = renderer->GetAdapter(renderer->GetCurrentAdapterIndex());
      if (a && (a->maxTextureWidth <= 256 || a->maxTextureHeight <= 256)) options &= ~(uint32_t)FONT_HARDWARE;
    }
    const int format = (options & FONT_HARDWARE) ? 8 : renderer ? renderer->GetDisplayTextureFormat(1) : 8;
    flags |= options;
    if (CreateSurface(&surface, upper, format, surfaceFlags) != 0) return ENGINE_FAILURE;
    if (SetupImage() != 0) {
      ReleaseSurface(surface);
      surface = nullptr;
      return ENGINE_FAILURE;
    }
    if (flags & FONT_HARDWARE) {
      int w = surface->width, h = surface->height;
      renderer->RoundUpToPowerOfTwo(&w);
      renderer->RoundUpToPowerOfTwo(&h);
      char textureName[FONT_NAME_SIZE + 4];
      SafeFormat(textureName, sizeof textureName, "%sTEX", name);
      Texture *t = nullptr;
      if (CreateBlankTexture(&t, textureName, w, h, format, 1, SURFACE_SYSTEM_TEXTURE, 0) != 0) {
        ReleaseSurface(surface);
        surface = nullptr;
        return ENGINE_FAILURE;
      }
      surface->CopyPixels(0, 0, t, 0, 0, surface->width, surface->height, background, 0, 0);
      ReleaseSurface(surface);
      surface = t;
      texture = t;
      // Glyph images are mostly transparent black: the texture keeps them packed, not as a
      // full copy in memory (many fonts are loaded, few drawn), and the texture cache unpacks
      // them whenever it makes the device copy.
      if (PackImage()) {
        t->refill = RefillFontTexture;
        t->refillSource = this;
        t->systemTexture->Release();
        t->systemTexture = nullptr;
        t->flags &= ~(uint32_t)SURFACE_SYSTEM_TEXTURE;
      }
      colour = newColour;
      drawFlags = (newColour >> 24) ? 0x20u : 0u;
    } else if (!(options & FONT_ALPHA_COLOUR)) {
      background = 0xFFFFFFFF;
    }
    return 0;
  }

  if (strlen(name) > FONT_FACE_NAME_MAX) {
    SetEngineError(ENGINE_FAILURE, kFaceError, name);
    return ENGINE_FAILURE;
  }
  const int pixels = MulDiv(size, (int)((float)SCREEN_DPI * scaleY), 72);
  SysFontFace *face = Sys_FontFaceOpen(name, pixels, weight, (options & FONT_ITALIC) != 0, nullptr, 0);
  if (!face) {
    SetEngineError(ENGINE_FAILURE, kFaceError, name);
    return ENGINE_FAILURE;
  }
  flags |= options | FONT_HARDWARE | FONT_PROPORTIONAL;
  pointSize = size;
  colour = newColour;
  background = newBackground;
  // A failure here stays in the last error; the font is loaded all the same.
  if (options & FONT_EXPORT) ExportImage(face, path);
  else Rasterise(face);
  Sys_FontFaceClose(face);
  if ((options & FONT_ALPHA_COLOUR) && (colour >> 24)) drawFlags |= 0x20;
  if (options & FONT_STAGE_ALPHA) stageFlags |= 0x40;
  if (options & FONT_ALPHA_COLOUR) stageFlags |= 0x80;
  alphaRef = (options & FONT_ALPHAREF_191) ? 191 : (options & FONT_ALPHAREF_127) ? 127 : (options & FONT_ALPHAREF_63) ? 63 : 1;
  return 0;
}

// The packed form: a count of transparent black pixels, a count of the pixels that follow as
// they are and those pixels, again until the last pixel of the last row.
bool Font::PackImage() {
  Surface *t = texture;
  if (!t || !t->systemTexture || t->bits != 32 || Sys_GfxFormatBits(t->systemTexture->Format()) != 32) return false;
  const uint8_t *p = static_cast<const uint8_t *>(t->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  if (!p) return false;
  packedImage.clear();
  uint32_t zeros = 0;
  size_t literals = 0;  // where the count of the pixels being copied is; 0 while none are
  for (int y = 0; y < t->height; y++) {
    const uint8_t *row = p + (size_t)y * (size_t)t->pitch;
    for (int x = 0; x < t->width; x++) {
      uint32_t px;
      memcpy(&px, row + (size_t)x * 4, 4);
      if (px == 0) {
        literals = 0;
        zeros++;
        continue;
      }
      if (!literals) {
        packedImage.push_back(zeros);
        packedImage.push_back(0);
        literals = packedImage.size() - 1;
        zeros = 0;
      }
      packedImage.push_back(px);
      packedImage[literals]++;
    }
  }
  packedImage.push_back(zeros);
  packedImage.push_back(0);
  packedImage.shrink_to_fit();
  t->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);
  return true;
}

bool Font::RefillImage(Surface *into) {
  if (!into || into->bits != 32 || packedImage.empty()) return false;
  uint8_t *p = static_cast<uint8_t *>(into->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  if (!p) return false;
  const size_t width = (size_t)into->width, total = width * (size_t)into->height;
  const size_t n = packedImage.size();
  size_t at = 0, i = 0;
  bool ok = true;
  auto put = [&](uint32_t px) {
    memcpy(p + (at / width) * (size_t)into->pitch + (at % width) * 4, &px, 4);
    at++;
  };
  while (ok && i < n) {
    const size_t zeros = packedImage[i], count = i + 1 < n ? packedImage[i + 1] : 0;
    i += 2;
    ok = i <= n && count <= n - i && zeros <= total - at && count <= total - at - zeros;
    if (!ok) break;
    for (size_t k = 0; k < zeros; k++) put(0);
    for (size_t k = 0; k < count; k++) put(packedImage[i + k]);
    i += count;
  }
  into->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);
  return ok && at == total;
}

int Font::SetupImage() {
  if (!surface) return ENGINE_FAILURE;
  int result = 0;
  switch (surface->format) {
    case 5:
    case 6: result = ParseImage16(); break;
    case 7:
    case 8:
    case 14: result = ParseImage32(); break;
    default: break;
  }
  surface->colourKey = background;
  return result;
}

// The grid of a locked bitmap font image; false when it does not describe a font.
static bool ReadGrid(const ImageView &v, uint32_t (*read)(const ImageView &, int, int), uint32_t *grid,
                     uint32_t *back, uint32_t *marker, int *cw, int *ch) {
  if (v.width < 3 || v.height < 2) return false;
  *grid = read(v, v.width - 1, v.height - 2);
  *back = read(v, v.width - 2, v.height - 2);
  *marker = read(v, v.width - 3, v.height - 2);
  *cw = *ch = 0;
  for (int x = 1; x < v.width && !*cw; x++)
    if (read(v, x, 1) == *grid) *cw = x;
  for (int y = 1; y < v.height && !*ch; y++)
    if (read(v, 1, y) == *grid) *ch = y;
  if (!*cw || !*ch) return false;
  const long cells = (long)(v.width / *cw) * (long)(v.height / *ch);
  return cells >= 1 && cells <= FONT_GLYPHS;
}

static uint32_t Raw32(const ImageView &v, int x, int y) {
  uint32_t p;
  memcpy(&p, v.pixels + (size_t)y * (size_t)v.pitch + (size_t)x * 4, 4);
  return p;
}

static uint32_t Raw16(const ImageView &v, int x, int y) {
  uint16_t p;
  memcpy(&p, v.pixels + (size_t)y * (size_t)v.pitch + (size_t)x * 2, 2);
  return p;
}

// The glyph records of a parsed grid (texture sides w x h).
static void FillGlyphs(Font *f, const ImageView &v, uint32_t (*read)(const ImageView &, int, int), int texW, int texH) {
  const int cells = f->columns * f->rows;
  for (int i = 0; i < cells && i < FONT_GLYPHS; i++) {
    const int col = i % f->columns, row = i / f->columns;
    Glyph &g = f->glyphs[i];
    g.x = (int16_t)(col * f->cellWidth + 1);
    g.y = (int16_t)(row * f->cellHeight + 1);
    int width = f->cellWidth - 1;
    for (int o = 0; o < f->cellWidth - 1 && g.x + o < v.width; o++)
      if (read(v, g.x + o, g.y) == f->widthMarker) {
        width = o;
        break;
      }
    g.width = (uint8_t)width;
    g.height = (uint8_t)(f->cellHeight - 1);
    g.a = g.c = 0;
    g.uLeft = (float)g.x / (float)texW;
    g.vTop = (float)g.y / (float)texH;
    g.uRight = (float)((col + 1) * f->cellWidth) / (float)texW;
    g.vBottom = (float)((row + 1) * f->cellHeight) / (float)texH;
  }
}

static bool LockView(Surface *s, ImageView *v) {
  uint8_t *p = static_cast<uint8_t *>(s->Lock(0, 0, 0));
  if (!p) return false;
  *v = {p, s->pitch, s->width, s->height, PixelFormatToDevice((int)s->format, 0)};
  return true;
}

int Font::ParseImage32() {
  ImageView v;
  if (!LockView(surface, &v)) {
    SetEngineError(ENGINE_FAILURE, kInvalidImage, name);
    return ENGINE_FAILURE;
  }
  int cw = 0, ch = 0;
  if (!ReadGrid(v, Raw32, &gridColour, &background, &widthMarker, &cw, &ch)) {
    surface->Unlock(0, 0, 0);
    SetEngineError(ENGINE_FAILURE, kInvalidImage, name);
    return ENGINE_FAILURE;
  }
  cellWidth = cw;
  cellHeight = ch;
  columns = v.width / cw;
  rows = v.height / ch;
  glyphLimit = columns * rows + FONT_FIRST_CHAR;
  int texW = v.width, texH = v.height;
  if ((flags & FONT_HARDWARE) && renderer) {
    renderer->RoundUpToPowerOfTwo(&texW);
    renderer->RoundUpToPowerOfTwo(&texH);
  }
  FillGlyphs(this, v, Raw32, texW, texH);
  bool cleared = false;
  for (int y = 0; y < v.height; y++) {
    uint8_t *row = v.pixels + (size_t)y * (size_t)v.pitch;
    for (int x = 0; x < v.width; x++) {
      uint32_t p;
      memcpy(&p, row + (size_t)x * 4, 4);
      if (p == gridColour || p == background || p == widthMarker) {
        memset(row + (size_t)x * 4, 0, 4);
        cleared = true;
      }
    }
  }
  if (cleared) surface->flags |= SURFACE_COLOUR_KEY;
  background = 0xFF000000;
  surface->Unlock(0, 0, 0);
  return 0;
}

int Font::ParseImage16() {
  ImageView v;
  if (!LockView(surface, &v)) {
    SetEngineError(ENGINE_FAILURE, kInvalidImage, name);
    return ENGINE_FAILURE;
  }
  int cw = 0, ch = 0;
  uint32_t back = 0;
  if (!ReadGrid(v, Raw16, &gridColour, &back, &widthMarker, &cw, &ch)) {
    surface->Unlock(0, 0, 0);
    SetEngineError(ENGINE_FAILURE, kInvalidImage, name);
    return ENGINE_FAILURE;
  }
  cellWidth = cw;
  cellHeight = ch;
  columns = v.width / cw;
  rows = v.height / ch;
  glyphLimit = columns * rows + FONT_FIRST_CHAR;
  FillGlyphs(this, v, Raw16, v.width, v.height);
  const bool alphaBit = surface->format == 5;
  const uint16_t fill = (uint16_t)(alphaBit ? (back & 0x7FFF) : back);
  bool cleared = false;
  for (int y = 0; y < v.height; y++) {
    uint8_t *row = v.pixels + (size_t)y * (size_t)v.pitch;
    for (int x = 0; x < v.width; x++) {
      uint16_t p;
      memcpy(&p, row + (size_t)x * 2, 2);
      if (p == gridColour || p == back || p == widthMarker) {
        p = fill;
        cleared = true;
      } else if (alphaBit) {
        p |= 0x8000;
      }
      memcpy(row + (size_t)x * 2, &p, 2);
    }
  }
  if (cleared) surface->flags |= SURFACE_COLOUR_KEY;
  // The colour key is compared with pixels as they read in 32 bits.
  uint16_t px = fill;
  const ImageView one = {reinterpret_cast<uint8_t *>(&px), 2, 1, 1, v.format};
  background = ReadImagePixel(one, 0, 0);
  surface->Unlock(0, 0, 0);
  return 0;
}

int Font::Rasterise(SysFontFace *face) {
  const int side = TextureSide(pointSize);
  std::vector<uint32_t> dib((size_t)side * (size_t)side, background & 0xFFFFFF);
  Texture *t = nullptr;
  if (CreateBlankTexture(&t, name, side, side, 8, 1, SURFACE_SYSTEM_TEXTURE, 0) != 0 || !t) {
    SetEngineError(ENGINE_FAILURE, kScanError, name);
    return ENGINE_FAILURE;
  }
  texture = t;
  surface = t;
  const FaceMetrics m = MeasureFace(face);
  cellWidth = m.cellWidth;
  cellHeight = m.cellHeight;
  const bool underline = (flags & FONT_UNDERLINE) != 0, strike = (flags & FONT_STRIKEOUT) != 0;
  // Glyphs are spaced by 0.3 of the line height on each side; where that would run the last
  // rows past the bottom of the texture (the sizes just below each step of the side), they are
  // spaced by one pixel and a row ends only where the next glyph itself does not fit, so that
  // every glyph lands inside the texture.
  bool tight = false;
  {
    int x = 0, y = 0;
    for (int c = FONT_FIRST_CHAR; c <= LAST_FACE_CHAR; c++) {
      int cx = 0, cy = 0;
      if (!Sys_FontFaceExtent(face, c, &cx, &cy)) cx = 0, cy = cellHeight;
      if (x + cellWidth > side) {
        y += cy + 1;
        x = 0;
      }
      x += cx + 2 * (int)std::ceil(0.3 * cy);
    }
    tight = y + cellHeight > side;
  }
  int x = 0, y = 0;
  for (int c = FONT_FIRST_CHAR; c <= LAST_FACE_CHAR; c++) {
    int cx = 0, cy = 0;
    if (!Sys_FontFaceExtent(face, c, &cx, &cy)) cx = 0, cy = cellHeight;
    float a = 1.0f, b = (float)cx, cc = 1.0f;
    if (!Sys_FontFaceSpacing(face, c, &a, &b, &cc)) a = 1.0f, b = (float)cx, cc = 1.0f;
    const int gap = tight ? 1 : (int)std::ceil(0.3 * cy);
    if (x + (tight ? cx : cellWidth) > side) {
      y += cy + 1;
      x = 0;
    }
    Sys_FontFaceDraw(face, c, dib.data(), side, side, side, x, y, colour, underline, strike);
    Glyph &g = glyphs[c - FONT_FIRST_CHAR];
    const int left = x, top = y, right = x + cx, bottom = y + cy;
    g.x = (int16_t)left;
    g.y = (int16_t)top;
    g.width = (uint8_t)(int)((float)(right - left) - (cc < 0.0f ? cc : 0.0f));
    g.height = (uint8_t)(bottom - top);
    g.a = (int8_t)(int)a;
    g.c = (int8_t)(int)cc;
    g.uLeft = (float)left / (float)side;
    g.vTop = (float)top / (float)side;
    g.uRight = (float)(left + g.width) / (float)side;
    g.vBottom = (float)(top + g.height) / (float)side;
    x += cx + 2 * gap;
  }
  columns = side / cellWidth;
  rows = side / cellHeight;
  glyphLimit = 127;
  uint8_t *p = static_cast<uint8_t *>(t->Lock(0, 0, 0));
  if (!p) return 0;
  for (int row = 0; row < side; row++) {
    uint32_t *out = reinterpret_cast<uint32_t *>(p + (size_t)row * (size_t)t->pitch);
    const uint32_t *in = dib.data() + (size_t)row * (size_t)side;
    for (int col = 0; col < side; col++) out[col] = ConvertFacePixel(in[col], colour, background, flags);
  }
  t->Unlock(0, 0, 0);
  t->flags &= ~SURFACE_CURRENT;
  return 0;
}

int Font::ExportImage(SysFontFace *face, const char *path) {
  const FaceMetrics fm = MeasureFace(face);
  const int m = fm.cellWidth > fm.cellHeight ? fm.cellWidth : fm.cellHeight;
  const int side = EXPORT_CELLS * m + EXPORT_CELLS + 1;
  std::vector<uint32_t> dib((size_t)side * (size_t)side, background & 0xFFFFFF);
  Surface *s = nullptr;
  if (CreateBlankSurface(&s, side, side, 8) != 0 || !s) {
    SetEngineError(ENGINE_FAILURE, kScanError, name);
    return ENGINE_FAILURE;
  }
  auto at = [&](int x, int y) -> uint32_t & { return dib[(size_t)y * (size_t)side + (size_t)x]; };
  for (int k = 0; k <= EXPORT_CELLS; k++)
    for (int i = 0; i < side; i++) {
      at(i, k * (m + 1)) = GRID_MAGENTA;
      at(k * (m + 1), i) = GRID_MAGENTA;
    }
  const bool underline = (flags & FONT_UNDERLINE) != 0, strike = (flags & FONT_STRIKEOUT) != 0;
  std::vector<uint32_t> cell((size_t)m * (size_t)m);
  for (int i = 0; i < EXPORT_CELLS * EXPORT_CELLS; i++) {
    const int c = FONT_FIRST_CHAR + i;
    const int cx0 = 1 + (i % EXPORT_CELLS) * (m + 1), cy0 = 1 + (i / EXPORT_CELLS) * (m + 1);
    // Each character is drawn inside its own cell, so no stroke reaches a grid line.
    std::fill(cell.begin(), cell.end(), background & 0xFFFFFF);
    if (c < 128) Sys_FontFaceDraw(face, c, cell.data(), m, m, m, 0, 0, colour, underline, strike);
    for (int y = 0; y < m; y++)
      for (int x = 0; x < m; x++) at(cx0 + x, cy0 + y) = cell[(size_t)y * (size_t)m + (size_t)x];
    if (c < 128) {
      float a = 1.0f, b = 0.0f, cc = 1.0f;
      int cx = 0;
      if (!Sys_FontFaceSpacing(face, c, &a, &b, &cc)) {
        Sys_FontFaceExtent(face, c, &cx, nullptr);
        a = 1.0f, b = (float)cx, cc = 1.0f;
      }
      const int mx = cx0 + (int)a + (int)b + (int)cc;
      if (mx >= 0 && mx < side) at(mx, cy0) = MARKER_YELLOW;
    }
  }
  at(side - 3, side - 2) = MARKER_YELLOW;
  int result = 0;
  uint8_t *p = static_cast<uint8_t *>(s->Lock(0, 0, 0));
  if (p) {
    for (int row = 0; row < side; row++) {
      uint32_t *out = reinterpret_cast<uint32_t *>(p + (size_t)row * (size_t)s->pitch);
      for (int col = 0; col < side; col++) out[col] = ConvertFacePixel(at(col, row), colour, background, flags);
    }
    ImageView v = {p, s->pitch, side, side, SYS_GFX_A8R8G8B8};
    FILE *file = OpenProgramFile(path, "wb");
    const bool written = file && WriteDdsImage(file, &v, 1, false);
    if (file && fclose(file) != 0) result = ENGINE_FAILURE;
    if (!written) result = ENGINE_FAILURE;
    s->Unlock(0, 0, 0);
  } else {
    result = ENGINE_FAILURE;
  }
  if (result != 0) SetEngineError(ENGINE_FAILURE, "Error saving font image %s", path);
  ReleaseSurface(s);
  return result;
}
