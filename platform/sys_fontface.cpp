/*
 * Turns a family name, weight and slant into an open FreeType face, then measures and draws single
 * characters from it. Opening asks fontconfig for the nearest file, loads it, and notes which
 * requested styles have to be imitated. Measuring and drawing both go through one loader, which
 * applies those imitations and leaves its result in the face's single glyph slot. Each load
 * overwrites that slot, so values must be read from it before the next character is loaded, and
 * one face must not be used from two threads at once.
 */
#include "platform/sys_fontface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

class SysFontFace {
public:
  // Each face owns a FreeType library of its own, released together with it.
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string path;
  // Set when the matched file lacks the requested style; LoadGlyph then alters every outline it
  // loads.
  bool synthItalic = false;
  bool synthBold = false;
  int ascender = 0;   // pixels above the baseline
  int lineHeight = 0; // pixels of a line
};

namespace {

void Say(char *why, size_t whySize, const char *text) {
  // snprintf cuts a long message to fit and always terminates it; a null or zero-sized buffer is
  // left alone.
  if (why && whySize) snprintf(why, whySize, "%s", text);
}

// fontconfig's weight of a 100..900 weight.
int FcWeightOf(int weight) {
  // Zero or less means regular. Others are capped at 1000 and converted to fontconfig's own scale,
  // where 400 becomes 80 and 700 becomes 200.
  if (weight <= 0) return FC_WEIGHT_REGULAR;
  if (weight > 1000) weight = 1000;
  return FcWeightFromOpenType(weight);
}

// Rounds a 26.6 fixed-point value (64 units a pixel) up to whole pixels: 64 gives 1, 65 gives 2.
int Ceil26(FT_Pos v) { return (int)((v + 63) >> 6); }

// Loads the character's glyph (outline turned for synthetic styles); false without one.
bool LoadGlyph(SysFontFace *f, int ch, bool render) {
  // Only the low byte of ch counts, so a negative char such as -23 looks up 233. A character the
  // face does not map gives index 0, whose glyph is loaded like any other.
  const FT_UInt index = FT_Get_Char_Index(f->face, (FT_ULong)(unsigned char)ch);
  // Embedded bitmaps are refused because the shear and emboldening below work only on outlines.
  if (FT_Load_Glyph(f->face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = f->face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (f->synthItalic) {
      // 0x366A / 0x10000 is about 0.213, so a point 20 pixels above the baseline moves about 4
      // pixels right, while points on the baseline stay put.
      FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
      FT_Outline_Transform(&slot->outline, &shear);
    }
    // The strength is in 1/64 pixel: at 32 pixels per em it is 64, one full pixel. Only the
    // outline changes; the slot's advance stays that of the unaltered glyph.
    if (f->synthBold) FT_Outline_Embolden(&slot->outline, f->face->size->metrics.y_ppem * 2);
  }
  if (render && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  return true;
}

}  // namespace

SysFontFace *Sys_FontFaceOpen(const char *family, int pixelHeight, int weight, bool italic, char *why, size_t whySize) {
  if (!family || pixelHeight < 1 || pixelHeight > 4096) {
    Say(why, whySize, "no family or a pixel height outside 1..4096");
    return nullptr;
  }
  // fontconfig starts on the first valid request and FcFini is registered once. After a failed
  // start the flag stays false, so the next call tries again.
  static bool started = false;
  if (!started) {
    if (!FcInit()) {
      Say(why, whySize, "fontconfig cannot start");
      return nullptr;
    }
    // fontconfig's configuration and caches last until the program ends.
    atexit(FcFini);
    started = true;
  }
  FcPattern *pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightOf(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // FcFontMatch expects both substitutions to have been applied first. It returns the nearest
  // face, so a family that is not installed normally yields another one, not a failure.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern *match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8 *file = nullptr;
  // These defaults stand when the match does not state a property. The index picks the face within
  // a file that holds several.
  int index = 0, slant = FC_SLANT_ROMAN, matchedWeight = FC_WEIGHT_REGULAR;
  if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) {
    if (match) FcPatternDestroy(match);
    Say(why, whySize, "fontconfig found no face");
    return nullptr;
  }
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
  SysFontFace *f = new SysFontFace;
  // The file string belongs to the match, so it is copied before the match is destroyed.
  f->path = reinterpret_cast<const char *>(file);
  FcPatternDestroy(match);
  if (FT_Init_FreeType(&f->library) != 0) {
    delete f;
    Say(why, whySize, "FreeType cannot start");
    return nullptr;
  }
  // A width of 0 tells FreeType to use the same value as the height.
  if (FT_New_Face(f->library, f->path.c_str(), index, &f->face) != 0 ||
      FT_Set_Pixel_Sizes(f->face, 0, (FT_UInt)pixelHeight) != 0) {
    // Copes with a half-opened face: a null face is skipped and the library is still released.
    Sys_FontFaceClose(f);
    Say(why, whySize, "FreeType cannot open the face");
    return nullptr;
  }
  // Styles the installed faces lack are made from the outline.
  f->synthItalic = italic && slant == FC_SLANT_ROMAN;
  // Asking for 700 (200 in fontconfig's scale) and getting a regular face (80) sets this; asking
  // for 600 (180) does not reach FC_WEIGHT_BOLD. An oblique match likewise needs no shear.
  f->synthBold = FcWeightOf(weight) >= FC_WEIGHT_BOLD && matchedWeight < FC_WEIGHT_DEMIBOLD;
  const FT_Size_Metrics &m = f->face->size->metrics;
  f->ascender = Ceil26(m.ascender);
  f->lineHeight = f->ascender + Ceil26(-m.descender);
  if (f->lineHeight < 1) f->lineHeight = pixelHeight;
  return f;
}

void Sys_FontFaceClose(SysFontFace *f) {
  if (!f) return;
  // The face goes before the library it was created from.
  if (f->face) FT_Done_Face(f->face);
  if (f->library) FT_Done_FreeType(f->library);
  delete f;
}

const char *Sys_FontFacePath(const SysFontFace *f) { return f ? f->path.c_str() : ""; }

bool Sys_FontFaceExtent(SysFontFace *f, int ch, int *cx, int *cy) {
  if (!f || !LoadGlyph(f, ch, false)) return false;
  // Adding 32 rounds to the nearest pixel: 416 units (6.5 pixels) give 7.
  if (cx) *cx = (int)((f->face->glyph->advance.x + 32) >> 6);
  if (cy) *cy = f->lineHeight;
  return true;
}

bool Sys_FontFaceSpacing(SysFontFace *f, int ch, float *a, float *b, float *c) {
  // Rendering is needed here, unlike for the extent, because the bitmap's left edge and width are
  // read below.
  if (!f || !LoadGlyph(f, ch, true)) return false;
  const FT_GlyphSlot slot = f->face->glyph;
  const float advance = (float)((slot->advance.x + 32) >> 6);
  const float left = (float)slot->bitmap_left;
  const float width = (float)slot->bitmap.width;
  if (a) *a = left;
  if (b) *b = width;
  // The three parts add up to the advance, so c turns negative when the pixels reach past it:
  // advance 10, left 1 and width 11 give -2.
  if (c) *c = advance - left - width;
  return true;
}

// Mixes red, green and blue separately and leaves the top byte zero, except at zero coverage,
// where the pixel is untouched.
static void Blend(uint32_t *p, uint32_t colour, int coverage) {
  if (coverage <= 0) return;
  if (coverage >= 255) {
    *p = colour & 0xFFFFFF;
    return;
  }
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    // From 0 towards 255 at coverage 128: (255 * 128 + 127) / 255 = 128.
    const int from = (int)((*p >> shift) & 0xFF), to = (int)((colour >> shift) & 0xFF);
    out |= (uint32_t)(from + ((to - from) * coverage + 127) / 255) << shift;
  }
  *p = out;
}

void Sys_FontFaceDraw(SysFontFace *f, int ch, uint32_t *pixels, int pitch, int width, int height, int x, int y,
                      uint32_t colour, bool underline, bool strikeOut) {
  if (!f || !pixels || !LoadGlyph(f, ch, true)) return;
  const FT_GlyphSlot slot = f->face->glyph;
  const FT_Bitmap &bm = slot->bitmap;
  const int baseline = y + f->ascender;
  // bitmap_top counts upwards from the baseline while image rows run downwards, so it is
  // subtracted.
  const int left = x + slot->bitmap_left, top = baseline - slot->bitmap_top;
  for (unsigned row = 0; row < bm.rows; row++) {
    const int py = top + (int)row;
    if (py < 0 || py >= height) continue;
    // A bitmap row can be longer than its width, so rows are stepped by the bitmap's pitch, in
    // bytes; the image's pitch counts pixels.
    const unsigned char *src = bm.buffer + (long)row * bm.pitch;
    for (unsigned col = 0; col < bm.width; col++) {
      const int px = left + (int)col;
      if (px < 0 || px >= width) continue;
      Blend(&pixels[(size_t)py * (size_t)pitch + (size_t)px], colour, src[col]);
    }
  }
  const int advance = (int)((slot->advance.x + 32) >> 6);
  auto line = [&](int ly, int thickness) {
    for (int t = 0; t < thickness; t++) {
      const int py = ly + t;
      if (py < 0 || py >= height) continue;
      for (int px = x; px < x + advance; px++)
        if (px >= 0 && px < width) pixels[(size_t)py * (size_t)pitch + (size_t)px] = colour & 0xFFFFFF;
    }
  };
  const int thickness = f->lineHeight >= 24 ? 2 : 1;
  // With a line height of 19 and an ascender of 15, the underline lies 2 rows below the baseline
  // and the strike-out 5 above it.
  if (underline) line(baseline + (f->lineHeight - f->ascender) / 2, thickness);
  if (strikeOut) line(baseline - f->ascender / 3, thickness);
}
