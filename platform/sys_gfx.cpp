// Names and tables of the graphics device layer shared by its implementations.
#include "platform/sys_gfx.h"

#include <strings.h>

// Indexed by SysGfxFormat, so the order has to follow that enum. A format added there without a
// name here would leave a null entry at the end, which the name search would pass to strcasecmp.
static const char *const kFormatNames[SYS_GFX_FORMAT_COUNT] = {
    "UNKNOWN", "R8G8B8", "A8R8G8B8", "X8R8G8B8", "R5G6B5", "X1R5G5B5", "A1R5G5B5", "A4R4G4B4", "A8P8", "P8",
    "DXT1",    "DXT2",   "DXT3",     "DXT4",     "DXT5",   "D16",      "D24X8",    "D32",
};

const char *Sys_GfxFormatName(int format) {
  // Zero, negative and too large values share the first name, so the result is never null.
  if (format <= 0 || format >= SYS_GFX_FORMAT_COUNT) return kFormatNames[0];
  return kFormatNames[format];
}

int Sys_GfxFormatFromName(const char *name) {
  if (!name) return SYS_GFX_FORMAT_UNKNOWN;
  // Starts after "UNKNOWN"; that name finds no match and falls through to the same value an
  // unrecognised one gets.
  for (int f = 1; f < SYS_GFX_FORMAT_COUNT; f++)
    if (strcasecmp(name, kFormatNames[f]) == 0) return f;
  return SYS_GFX_FORMAT_UNKNOWN;
}

// Counts storage, unused bits included: X8R8G8B8 is 32 although only 24 bits carry colour.
int Sys_GfxFormatBits(int format) {
  switch (format) {
    case SYS_GFX_R8G8B8: return 24;
    case SYS_GFX_A8R8G8B8:
    case SYS_GFX_X8R8G8B8: return 32;
    case SYS_GFX_R5G6B5:
    case SYS_GFX_X1R5G5B5:
    case SYS_GFX_A1R5G5B5:
    case SYS_GFX_A4R4G4B4:
    case SYS_GFX_A8P8: return 16;
    case SYS_GFX_P8: return 8;
    default: return 0;
  }
}

// The back-buffer format matters as well as the display's: X8R8G8B8 with A8R8G8B8 gives
// 0x40000000, with X8R8G8B8 0x80000000. Each bit is distinct, so results can be combined into one
// mask.
uint32_t Sys_GfxPairBit(int displayFormat, int backFormat) {
  static const struct {
    int display, back;
    uint32_t bit;
  } kPairs[] = {
      {SYS_GFX_R5G6B5, SYS_GFX_R5G6B5, SYS_GFX_PAIR_R5G6B5},
      {SYS_GFX_X1R5G5B5, SYS_GFX_A1R5G5B5, SYS_GFX_PAIR_X1R5G5B5_A},
      {SYS_GFX_X1R5G5B5, SYS_GFX_X1R5G5B5, SYS_GFX_PAIR_X1R5G5B5},
      {SYS_GFX_R8G8B8, SYS_GFX_R8G8B8, SYS_GFX_PAIR_R8G8B8},
      {SYS_GFX_X8R8G8B8, SYS_GFX_A8R8G8B8, SYS_GFX_PAIR_X8R8G8B8_A},
      {SYS_GFX_X8R8G8B8, SYS_GFX_X8R8G8B8, SYS_GFX_PAIR_X8R8G8B8},
  };
  // Both formats must match a row exactly; an alpha format on the display side matches none and
  // gives 0.
  for (const auto &p : kPairs)
    if (p.display == displayFormat && p.back == backFormat) return p.bit;
  return 0;
}

const char *Sys_GfxRenderStateName(int state) {
  // Follows SysGfxRenderState, which starts at 0, so the first entry is a real state and CULLMODE
  // is 1.
  static const char *const kNames[SYS_GFX_RS_COUNT] = {
      "FILLMODE",       "CULLMODE",      "DITHER",         "FOGENABLE",      "CLIPPING",     "NORMALIZENORMALS",
      "ZENABLE",        "ZFUNC",         "ZWRITE",         "TEXTUREFACTOR",  "ALPHATEST",    "ALPHAFUNC",
      "ALPHAREF",       "SPECULAR",      "BLENDENABLE",    "SRCBLEND",       "DESTBLEND",    "SHADEMODE",
      "COLORWRITE",     "MULTISAMPLEAA", "FOGCOLOR",       "FOGSTART",       "FOGEND",       "FOGDENSITY",
      "FOGVERTEXMODE",  "COLORVERTEX",   "DIFFUSESOURCE",  "AMBIENTSOURCE",  "SPECULARSOURCE", "EMISSIVESOURCE",
      "LIGHTING",
  };
  return state >= 0 && state < SYS_GFX_RS_COUNT ? kNames[state] : "?";
}

const char *Sys_GfxStageStateName(int kind) {
  // This enum starts at 1, so a filler holds slot 0 and keeps COLOROP at index 1; without it every
  // name would shift by one.
  static const char *const kNames[SYS_GFX_TSS_COUNT] = {
      "?", "COLOROP", "COLORARG1", "COLORARG2", "ALPHAOP", "ALPHAARG1", "ALPHAARG2", "TEXCOORDINDEX",
  };
  return kind > 0 && kind < SYS_GFX_TSS_COUNT ? kNames[kind] : "?";
}

const char *Sys_GfxSamplerStateName(int kind) {
  static const char *const kNames[SYS_GFX_SAMP_COUNT] = {
      "?", "ADDRESSU", "ADDRESSV", "ADDRESSW", "MAGFILTER", "MINFILTER", "MIPFILTER", "MIPLODBIAS", "MAXANISOTROPY",
  };
  // As with the stage states, 0 is rejected along with negative and too large kinds. The names are
  // string literals, so callers never free them.
  return kind > 0 && kind < SYS_GFX_SAMP_COUNT ? kNames[kind] : "?";
}
