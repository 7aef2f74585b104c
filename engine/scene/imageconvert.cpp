// Pixel conversion without a device: format table, level sizes, conversion with rectangles,
// colour keys and filters, DXT blocks and mip levels.
#include "engine/scene/imageconvert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/scene/display.h"
#include "platform/sys_gfx.h"

namespace {

// Engine pixel formats and the device's.
const struct {
  int engine;
  int device;
  // Bits per pixel, except that 1 marks a compressed format. PixelFormatToDevice relies on that
  // mark to accept such a format whatever depth is asked for.
  int bits;
} kFormats[] = {
    {DISPLAY_FORMAT_A4R4G4B4, SYS_GFX_A4R4G4B4, 16}, {DISPLAY_FORMAT_P8, SYS_GFX_P8, 8},
    {DISPLAY_FORMAT_A1R5G5B5, SYS_GFX_A1R5G5B5, 16}, {DISPLAY_FORMAT_R5G6B5, SYS_GFX_R5G6B5, 16},
    {DISPLAY_FORMAT_R8G8B8, SYS_GFX_R8G8B8, 24},     {DISPLAY_FORMAT_A8R8G8B8, SYS_GFX_A8R8G8B8, 32},
    {DISPLAY_FORMAT_DXT1, SYS_GFX_DXT1, 1},          {DISPLAY_FORMAT_DXT1 + 1, SYS_GFX_DXT2, 1},
    {DISPLAY_FORMAT_DXT1 + 2, SYS_GFX_DXT3, 1},      {DISPLAY_FORMAT_DXT1 + 3, SYS_GFX_DXT4, 1},
    {DISPLAY_FORMAT_DXT5, SYS_GFX_DXT5, 1},          {DISPLAY_FORMAT_X8R8G8B8, SYS_GFX_X8R8G8B8, 32},
};

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
// Repeats the top bits in the low ones so that both ends of the range are exact: 31 gives 248 | 7
// = 255, and 16 gives 128 | 4 = 132. The input must already be cut to 5 bits.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
// An 8-bit channel narrowed to 0..max with rounding.
inline uint32_t Narrow(uint32_t c, uint32_t max) { return (c * max + 127) / 255; }

// Assembled byte by byte, low byte first, so neither the alignment of p nor the byte order of the
// machine matters.
inline uint32_t Load16(const uint8_t *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
inline void Store16(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline uint32_t Load32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline void Store32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// Red is not masked after its shift, so v must hold nothing above bit 15.
inline uint32_t From565(uint32_t v) { return Argb(255, Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31)); }
// Alpha is dropped. The rounding in Narrow undoes Expand5: 132 gives (132 * 31 + 127) / 255 = 16
// again.
inline uint32_t To565(uint32_t c) {
  return (Narrow((c >> 16) & 255, 31) << 11) | (Narrow((c >> 8) & 255, 63) << 5) | Narrow(c & 255, 31);
}

// Reads `count` pixels of an uncompressed row as 0xAARRGGBB.
void ReadRow(int format, const uint8_t *p, int count, uint32_t *out) {
  switch (format) {
    case SYS_GFX_A8R8G8B8:
      for (int i = 0; i < count; i++, p += 4) out[i] = Load32(p);
      break;
    case SYS_GFX_X8R8G8B8:
      // The unused byte is replaced by 255, so a colour key can match these pixels only if its own
      // alpha is 255.
      for (int i = 0; i < count; i++, p += 4) out[i] = Load32(p) | 0xFF000000u;
      break;
    case SYS_GFX_R8G8B8:
      // The bytes lie in memory as blue, green, red.
      for (int i = 0; i < count; i++, p += 3) out[i] = Argb(255, p[2], p[1], p[0]);
      break;
    case SYS_GFX_R5G6B5:
      for (int i = 0; i < count; i++, p += 2) out[i] = From565(Load16(p));
      break;
    case SYS_GFX_A1R5G5B5:
    case SYS_GFX_X1R5G5B5:
      for (int i = 0; i < count; i++, p += 2) {
        uint32_t v = Load16(p);
        // The single alpha bit becomes 0 or 255; X1R5G5B5 ignores it and reads as opaque.
        uint32_t a = (format == SYS_GFX_X1R5G5B5 || (v & 0x8000)) ? 255 : 0;
        out[i] = Argb(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
      }
      break;
    case SYS_GFX_A4R4G4B4:
      for (int i = 0; i < count; i++, p += 2) {
        uint32_t v = Load16(p);
        // Multiplying by 17 repeats the four bits in both halves of the byte, so 15 becomes 255
        // and 8 becomes 136.
        out[i] = Argb(((v >> 12) & 15) * 17, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
      }
      break;
    default:
      for (int i = 0; i < count; i++) out[i] = 0;
      break;
  }
}

// Writes `count` colours 0xAARRGGBB into an uncompressed row.
void WriteRow(int format, uint8_t *p, int count, const uint32_t *in) {
  switch (format) {
    case SYS_GFX_A8R8G8B8:
      for (int i = 0; i < count; i++, p += 4) Store32(p, in[i]);
      break;
    case SYS_GFX_X8R8G8B8:
      for (int i = 0; i < count; i++, p += 4) Store32(p, in[i] | 0xFF000000u);
      break;
    case SYS_GFX_R8G8B8:
      for (int i = 0; i < count; i++, p += 3) {
        p[0] = (uint8_t)in[i];
        p[1] = (uint8_t)(in[i] >> 8);
        p[2] = (uint8_t)(in[i] >> 16);
      }
      break;
    case SYS_GFX_R5G6B5:
      for (int i = 0; i < count; i++, p += 2) Store16(p, To565(in[i]));
      break;
    case SYS_GFX_A1R5G5B5:
    case SYS_GFX_X1R5G5B5:
      for (int i = 0; i < count; i++, p += 2) {
        uint32_t c = in[i];
        // Alpha from 128 up sets the bit. EncodeColours splits opaque from transparent DXT1 pixels
        // at the same value, so keep the two in step.
        uint32_t a = (format == SYS_GFX_X1R5G5B5 || (c >> 24) >= 128) ? 0x8000 : 0;
        Store16(p, a | (Narrow((c >> 16) & 255, 31) << 10) | (Narrow((c >> 8) & 255, 31) << 5) | Narrow(c & 255, 31));
      }
      break;
    case SYS_GFX_A4R4G4B4:
      for (int i = 0; i < count; i++, p += 2) {
        uint32_t c = in[i];
        Store16(p, (Narrow(c >> 24, 15) << 12) | (Narrow((c >> 16) & 255, 15) << 8) | (Narrow((c >> 8) & 255, 15) << 4) |
                       Narrow(c & 255, 15));
      }
      break;
    default:
      break;
  }
}

inline int PixelBytes(int deviceFormat) { return Sys_GfxFormatBits(deviceFormat) / 8; }

// The precondition the public image functions check before touching pixels. For DXT formats the
// pitch is the distance between rows of blocks, not rows of pixels. P8 fails here because
// IsConvertibleFormat does not list it.
bool ValidView(const ImageView &v) {
  if (!v.pixels || v.width < 1 || v.height < 1 || !IsConvertibleFormat(v.format)) return false;
  return v.pitch >= DeviceRowBytes(v.format, v.width);
}

// A DXT region decoded to 0xAARRGGBB: the blocks covering pixels [x0, x1) x [y0, y1), starting at
// the block corner (bx, by).
struct DecodedRegion {
  int bx, by, width, height;  // width and height in whole blocks' pixels
  std::vector<uint32_t> colours;
};

// With `decode` false the blocks are not read (every pixel of them is about to be written).
void DecodeRegion(const ImageView &v, int x0, int y0, int x1, int y1, DecodedRegion *r, bool decode = true) {
  // Start rounds down and end rounds up to multiples of 4: pixels 5 to 9 (x0 = 5, x1 = 10) give bx
  // = 4 and width = 12 - 4 = 8. The region may therefore reach past the right or bottom edge of
  // the image.
  r->bx = x0 & ~3;
  r->by = y0 & ~3;
  r->width = ((x1 + 3) & ~3) - r->bx;
  r->height = ((y1 + 3) & ~3) - r->by;
  r->colours.assign((size_t)r->width * (size_t)r->height, 0);
  // The colours are zero at this point; a caller that skips decoding must write each pixel of the
  // region that lies inside the image before encoding it.
  if (!decode) return;
  const int blockBytes = DxtBlockBytes(v.format);
  uint32_t block[16];
  for (int by = 0; by < r->height; by += 4) {
    // The pitch steps over a whole row of blocks, hence the division of the pixel row by 4.
    const uint8_t *row = v.pixels + (size_t)((r->by + by) / 4) * (size_t)v.pitch;
    for (int bx = 0; bx < r->width; bx += 4) {
      DecodeDxtBlock(v.format, row + (size_t)((r->bx + bx) / 4) * (size_t)blockBytes, block);
      for (int j = 0; j < 4; j++)
        memcpy(&r->colours[(size_t)(by + j) * (size_t)r->width + (size_t)bx], block + j * 4, 4 * sizeof(uint32_t));
    }
  }
}

// Encodes a decoded region back into its blocks. Pixels of the region outside the image repeat
// the nearest pixel inside it so they do not pull the end points of edge blocks.
void EncodeRegion(const ImageView &v, DecodedRegion *r) {
  const int blockBytes = DxtBlockBytes(v.format);
  for (int y = 0; y < r->height; y++) {
    // The last row inside the image, counted from the region's top. With a height of 6 and by = 4,
    // region rows 2 and 3 both take row 1. The pixel copied from lies inside the image and is
    // itself never changed, so working in place is fine.
    int iy = r->by + y < v.height ? y : v.height - 1 - r->by;
    for (int x = 0; x < r->width; x++) {
      int ix = r->bx + x < v.width ? x : v.width - 1 - r->bx;
      if (ix != x || iy != y) r->colours[(size_t)y * r->width + x] = r->colours[(size_t)iy * r->width + ix];
    }
  }
  uint32_t block[16];
  for (int by = 0; by < r->height; by += 4) {
    // Whole blocks are rewritten, including pixels the caller did not mean to change. Those must
    // hold their decoded colours by now.
    uint8_t *row = v.pixels + (size_t)((r->by + by) / 4) * (size_t)v.pitch;
    for (int bx = 0; bx < r->width; bx += 4) {
      for (int j = 0; j < 4; j++)
        memcpy(block + j * 4, &r->colours[(size_t)(by + j) * (size_t)r->width + (size_t)bx], 4 * sizeof(uint32_t));
      EncodeDxtBlock(v.format, block, row + (size_t)((r->bx + bx) / 4) * (size_t)blockBytes);
    }
  }
}

// The source pixels destination pixel u of `dstSize` covers, for a source span of `srcSize`.
void Span(int u, int srcSize, int dstSize, int filter, int *first, int *end) {
  // The products are taken in 64 bits because a side times a position can exceed an int.
  const int64_t s = srcSize, d = dstSize;
  // Point sampling takes the source pixel under the centre of the destination pixel. Going from 4
  // to 2, u = 0 gives 4 / 4 = 1 and u = 1 gives 12 / 4 = 3; going from 2 to 4 gives 0, 0, 1, 1.
  if (filter == IMAGE_FILTER_POINT) {
    *first = (int)(((2 * (int64_t)u + 1) * s) / (2 * d));
    *end = *first + 1;
    return;
  }
  // Any other filter takes the covered range, start rounded down and end rounded up, so a partly
  // covered pixel counts in full. Going from 5 to 2 gives [0, 3) and [2, 5): pixel 2 goes into
  // both results.
  int a = (int)(((int64_t)u * s) / d);
  int b = (int)((((int64_t)u + 1) * s + d - 1) / d);
  if (b <= a) b = a + 1;
  if (b > srcSize) b = srcSize;
  *first = a;
  *end = b;
}

// Whether the same-format block copy applies: both corners on block boundaries and a partial
// last block column or row only where both images end.
bool BlockAligned(int sx, int dx, int w, int srcSide, int dstSide) {
  // Checks one axis; the caller asks once for columns and once for rows. A width of 6 from 0
  // passes when both images are 6 wide, but fails if either is 8 wide.
  if ((sx & 3) || (dx & 3)) return false;
  if ((w & 3) == 0) return true;
  return sx + w == srcSide && dx + w == dstSide;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Formats

int PixelFormatFromDevice(int deviceFormat, int *bitsOut) {
  int bits = 0, engine = DISPLAY_FORMAT_UNSET;
  // Two device formats without a table entry of their own share a near one, so the mapping does
  // not reverse: X1R5G5B5 comes back from PixelFormatToDevice as A1R5G5B5. A format not found
  // gives DISPLAY_FORMAT_UNSET and 0 bits.
  if (deviceFormat == SYS_GFX_A8P8) deviceFormat = SYS_GFX_P8;
  if (deviceFormat == SYS_GFX_X1R5G5B5) deviceFormat = SYS_GFX_A1R5G5B5;
  for (const auto &f : kFormats)
    if (f.device == deviceFormat) {
      bits = f.bits;
      engine = f.engine;
    }
  if (bitsOut) *bitsOut = bits;
  return engine;
}

// A depth of 0 means any. Otherwise an uncompressed format must match its table depth: R5G6B5
// asked for with 32 bits gives SYS_GFX_FORMAT_UNKNOWN.
int PixelFormatToDevice(int pixelFormat, int bits) {
  for (const auto &f : kFormats) {
    if (f.engine != pixelFormat) continue;
    return (bits == 0 || f.bits == 1 || f.bits == bits) ? f.device : SYS_GFX_FORMAT_UNKNOWN;
  }
  return SYS_GFX_FORMAT_UNKNOWN;
}

bool IsDxtFormat(int deviceFormat) { return Sys_GfxIsCompressed(deviceFormat); }

// The formats ReadRow and WriteRow handle, plus the DXT ones. P8 is left out although kFormats
// maps it, since an ImageView is converted here without any palette.
bool IsConvertibleFormat(int deviceFormat) {
  switch (deviceFormat) {
    case SYS_GFX_A8R8G8B8:
    case SYS_GFX_X8R8G8B8:
    case SYS_GFX_R8G8B8:
    case SYS_GFX_R5G6B5:
    case SYS_GFX_X1R5G5B5:
    case SYS_GFX_A1R5G5B5:
    case SYS_GFX_A4R4G4B4: return true;
    default: return IsDxtFormat(deviceFormat);
  }
}

int MipLevelSide(int side, int level) {
  if (side < 1) return 1;
  // Keeps the shift below the width of an int; a positive int shifted by 31 would be 0 anyway,
  // which also ends as 1.
  if (level >= 31) return 1;
  side >>= level;
  return side < 1 ? 1 : side;
}

// Counts halvings of the longer side down to 1, including the top level: 256 by 64 gives 9.
int FullMipCount(int width, int height) {
  if (width < 1 || height < 1) return 0;
  int side = width > height ? width : height, count = 1;
  while (side > 1) {
    side >>= 1;
    count++;
  }
  return count;
}

// The device layer's level sizes, with no rows for a format it cannot size.
int DeviceRowBytes(int deviceFormat, int width) { return Sys_GfxRowBytes(deviceFormat, width); }

int DeviceRowCount(int deviceFormat, int height) {
  return Sys_GfxRowBytes(deviceFormat, 1) ? Sys_GfxRowCount(deviceFormat, height) : 0;
}

size_t DeviceLevelBytes(int deviceFormat, int width, int height) {
  return Sys_GfxLevelBytes(deviceFormat, width, height);
}

// Takes an engine format, not a device format, and assumes rows without padding. DXT sides round
// up to whole blocks, so 5 by 5 in DXT1 is 2 * 2 * 8 = 32 bytes and a 1 by 1 level still takes a
// full block.
uint32_t ImageLevelBytes(int pixelFormat, int width, int height) {
  if (width < 1 || height < 1) return 0;
  const uint32_t blocks = (uint32_t)((width + 3) / 4) * (uint32_t)((height + 3) / 4);
  const uint32_t pixels = (uint32_t)width * (uint32_t)height;
  switch (pixelFormat) {
    case DISPLAY_FORMAT_DXT1: return blocks * 8;
    case DISPLAY_FORMAT_DXT1 + 1:
    case DISPLAY_FORMAT_DXT1 + 2:
    case DISPLAY_FORMAT_DXT1 + 3:
    case DISPLAY_FORMAT_DXT5: return blocks * 16;
    case DISPLAY_FORMAT_A4R4G4B4:
    case DISPLAY_FORMAT_A1R5G5B5:
    case DISPLAY_FORMAT_R5G6B5: return pixels * 2;
    case DISPLAY_FORMAT_P8: return pixels;
    case DISPLAY_FORMAT_R8G8B8: return pixels * 3;
    case DISPLAY_FORMAT_A8R8G8B8:
    case DISPLAY_FORMAT_X8R8G8B8: return pixels * 4;
    default: return 0;
  }
}

// Levels past the 1 by 1 one go on counting at that size. DXT1 at 8 by 8 with 4 levels gives 32 +
// 8 + 8 + 8 = 56. An unknown format totals 0.
uint32_t ImageChainBytes(int pixelFormat, int width, int height, int levels) {
  uint32_t total = 0;
  if (width < 1 || height < 1) return 0;
  for (int i = 0; i < levels; i++) total += ImageLevelBytes(pixelFormat, MipLevelSide(width, i), MipLevelSide(height, i));
  return total;
}

// ---------------------------------------------------------------------------------------------
// Single pixels

uint32_t ReadImagePixel(const ImageView &view, int x, int y) {
  // The 0 returned for a bad view or position is also the value of a transparent black pixel, so
  // the result alone does not tell them apart.
  if (!ValidView(view) || x < 0 || y < 0 || x >= view.width || y >= view.height) return 0;
  if (IsDxtFormat(view.format)) {
    uint32_t block[16];
    const uint8_t *p = view.pixels + (size_t)(y / 4) * (size_t)view.pitch + (size_t)(x / 4) * DxtBlockBytes(view.format);
    DecodeDxtBlock(view.format, p, block);
    return block[(y & 3) * 4 + (x & 3)];
  }
  uint32_t c;
  ReadRow(view.format, view.pixels + (size_t)y * (size_t)view.pitch + (size_t)x * PixelBytes(view.format), 1,
          &c);
  return c;
}

bool WriteImagePixel(const ImageView &view, int x, int y, uint32_t colour) {
  // DXT images are refused, because one pixel cannot be stored without encoding its whole block
  // again. ConvertImage and FillImage do handle them.
  if (!ValidView(view) || IsDxtFormat(view.format) || x < 0 || y < 0 || x >= view.width || y >= view.height) return false;
  WriteRow(view.format, view.pixels + (size_t)y * (size_t)view.pitch + (size_t)x * PixelBytes(view.format), 1,
           &colour);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Conversion

int ConvertImage(const ImageView &src, const ImageRect *srcRect, const ImageView &dst, const ImageRect *dstRect,
                 int filter, uint32_t colourKey) {
  // -1 means a bad view or a negative rectangle size. Rectangles that are empty or miss their
  // image are not errors: they return 0 with nothing written.
  if (!ValidView(src) || !ValidView(dst)) return -1;
  if ((srcRect && (srcRect->width < 0 || srcRect->height < 0)) || (dstRect && (dstRect->width < 0 || dstRect->height < 0)))
    return -1;
  ImageRect sr = srcRect ? *srcRect : ImageRect{0, 0, src.width, src.height};
  ImageRect dr = dstRect ? *dstRect : ImageRect{0, 0, dst.width, dst.height};
  // Clipping the source does not shrink the destination rectangle. A source x of -2 with width 6
  // becomes 0 with width 4, and those 4 columns are then stretched over the full destination
  // width.
  if (sr.x < 0) {
    sr.width += sr.x;
    sr.x = 0;
  }
  if (sr.y < 0) {
    sr.height += sr.y;
    sr.y = 0;
  }
  if (sr.x >= src.width || sr.y >= src.height) return 0;
  if (sr.width > src.width - sr.x) sr.width = src.width - sr.x;
  if (sr.height > src.height - sr.y) sr.height = src.height - sr.y;
  if (sr.width <= 0 || sr.height <= 0 || dr.width <= 0 || dr.height <= 0) return 0;

  // The part of the destination rectangle inside the destination image.
  const int64_t dxEnd = (int64_t)dr.x + dr.width, dyEnd = (int64_t)dr.y + dr.height;
  // Unlike the source, dr itself stays unclipped, because scale and position are measured from it.
  // With dr.x = -2, the first written column x0 = 0 is column 2 of the rectangle.
  const int x0 = dr.x > 0 ? dr.x : 0, y0 = dr.y > 0 ? dr.y : 0;
  // The ends were added in 64 bits, since x plus width can exceed an int; after the comparison
  // with the image size they fit again.
  const int x1 = (int)(dxEnd < dst.width ? dxEnd : dst.width), y1 = (int)(dyEnd < dst.height ? dyEnd : dst.height);
  if (x1 <= x0 || y1 <= y0) return 0;

  const bool stretch = sr.width != dr.width || sr.height != dr.height;
  // A key of 0 means no key. The filter does not matter here, as at equal size both filters take
  // exactly one source pixel. This path keeps bytes as they are, including the unused byte of
  // X8R8G8B8, which the converting path sets to 255.
  if (src.format == dst.format && !stretch && !colourKey) {
    // Same format, same size: rows (or rows of blocks) are copied as they are.
    const int sx = sr.x + (x0 - dr.x), sy = sr.y + (y0 - dr.y), w = x1 - x0, h = y1 - y0;
    if (!IsDxtFormat(src.format)) {
      const size_t bpp = (size_t)PixelBytes(src.format);
      for (int y = 0; y < h; y++)
        memmove(dst.pixels + (size_t)(y0 + y) * dst.pitch + x0 * bpp, src.pixels + (size_t)(sy + y) * src.pitch + sx * bpp,
                (size_t)w * bpp);
      return 0;
    }
    // When the blocks do not line up, control falls through to decoding and encoding again, which
    // can change the colours slightly.
    if (BlockAligned(sx, x0, w, src.width, dst.width) && BlockAligned(sy, y0, h, src.height, dst.height)) {
      const size_t rowBytes = (size_t)DeviceRowBytes(src.format, w), blockBytes = DxtBlockBytes(src.format);
      for (int by = 0; by < (h + 3) / 4; by++)
        memmove(dst.pixels + (size_t)(y0 / 4 + by) * dst.pitch + (x0 / 4) * blockBytes,
                src.pixels + (size_t)(sy / 4 + by) * src.pitch + (sx / 4) * blockBytes, rowBytes);
      return 0;
    }
  }

  // Source rows as keyed colours, read when a destination row needs them (a DXT source is
  // decoded whole first).
  DecodedRegion srcBlocks;
  const bool srcDxt = IsDxtFormat(src.format);
  if (srcDxt) {
    // Blocks cannot be read row by row, so the region is decoded once and sourceRow then only
    // points into it.
    DecodeRegion(src, sr.x, sr.y, sr.x + sr.width, sr.y + sr.height, &srcBlocks);
    if (colourKey)
      for (uint32_t &c : srcBlocks.colours)
        if (c == colourKey) c = 0;
  }
  std::vector<uint32_t> rowBuffer(srcDxt ? 0 : sr.width);
  const size_t srcBpp = srcDxt ? 0 : (size_t)PixelBytes(src.format);
  // No row has this number, so the first request reads one.
  int bufferedRow = -1;
  auto sourceRow = [&](int sy) -> const uint32_t * {
    // sy counts from the top of the source rectangle, while the region starts at a block corner;
    // the differences to by and bx bridge the two.
    if (srcDxt) return &srcBlocks.colours[(size_t)(sr.y - srcBlocks.by + sy) * srcBlocks.width + (sr.x - srcBlocks.bx)];
    // One row is buffered, so a returned pointer holds only until a different row is asked for.
    // The loops below finish with one source row before requesting the next.
    if (sy != bufferedRow) {
      ReadRow(src.format, src.pixels + (size_t)(sr.y + sy) * src.pitch + sr.x * srcBpp, sr.width, rowBuffer.data());
      // The key is compared with the whole 0xAARRGGBB value and before any filtering, so averaged
      // pixels mix in the transparent black put here.
      if (colourKey)
        for (uint32_t &c : rowBuffer)
          if (c == colourKey) c = 0;
      bufferedRow = sy;
    }
    return rowBuffer.data();
  };

  // Source spans of the destination columns and rows that are written.
  const int cols = x1 - x0;
  // These arrays are indexed from the first written column or row, whereas Span is given the
  // offset from the unclipped rectangle.
  std::vector<int> colFirst(cols), colEnd(cols), rowFirst(y1 - y0), rowEnd(y1 - y0);
  bool single = true;
  for (int x = x0; x < x1; x++) {
    Span(x - dr.x, sr.width, dr.width, filter, &colFirst[x - x0], &colEnd[x - x0]);
    // Stays true only if each written column takes exactly one source pixel; rows are tested
    // separately for each destination row.
    single = single && colEnd[x - x0] - colFirst[x - x0] == 1;
  }
  for (int y = y0; y < y1; y++) Span(y - dr.y, sr.height, dr.height, filter, &rowFirst[y - y0], &rowEnd[y - y0]);

  // Rows of colours are made here, then written into the image or into its decoded blocks.
  DecodedRegion region;
  const bool dxt = IsDxtFormat(dst.format);
  if (dxt) {
    // Blocks the rectangle covers whole (up to the image's edge) need not be read first.
    const bool whole = !(x0 & 3) && !(y0 & 3) && (!(x1 & 3) || x1 == dst.width) && (!(y1 & 3) || y1 == dst.height);
    // In a partly covered block the pixels outside the rectangle must survive the encoding, so
    // they are decoded first. Columns 0 to 5 count as whole in an image 6 wide, but not in one 8
    // wide.
    DecodeRegion(dst, x0, y0, x1, y1, &region, !whole);
  }
  std::vector<uint32_t> row(cols), sums((size_t)cols * 4);
  const size_t dstBpp = dxt ? 0 : (size_t)PixelBytes(dst.format);
  for (int y = y0; y < y1; y++) {
    const int ya = rowFirst[y - y0], yb = rowEnd[y - y0];
    if (single && yb - ya == 1) {
      const uint32_t *s = sourceRow(ya);
      for (int x = 0; x < cols; x++) row[x] = s[colFirst[x]];
    } else {
      // Sums of the covered pixels per column, channel by channel.
      std::fill(sums.begin(), sums.end(), 0u);
      // Going through the source row by row suits the one-row buffer. When neighbouring
      // destination rows share a source row, as row 2 is shared going from 5 to 2, it is the last
      // one read and is still there.
      for (int sy = ya; sy < yb; sy++) {
        const uint32_t *s = sourceRow(sy);
        for (int x = 0; x < cols; x++) {
          uint32_t *t = &sums[(size_t)x * 4];
          for (int sx = colFirst[x]; sx < colEnd[x]; sx++) {
            const uint32_t c = s[sx];
            t[0] += c >> 24;
            t[1] += (c >> 16) & 255;
            t[2] += (c >> 8) & 255;
            t[3] += c & 255;
          }
        }
      }
      for (int x = 0; x < cols; x++) {
        const uint32_t *t = &sums[(size_t)x * 4];
        // Adding half of n rounds to nearest: 1 and 2 give (3 + 1) / 2 = 2. Colour is not weighted
        // by alpha, so opaque white averaged with a keyed pixel gives 128 in all four channels.
        const uint32_t n = (uint32_t)((colEnd[x] - colFirst[x]) * (yb - ya)), half = n / 2;
        row[x] = Argb((t[0] + half) / n, (t[1] + half) / n, (t[2] + half) / n, (t[3] + half) / n);
      }
    }
    if (dxt)
      memcpy(&region.colours[(size_t)(y - region.by) * region.width + (x0 - region.bx)], row.data(),
             row.size() * sizeof(uint32_t));
    else
      WriteRow(dst.format, dst.pixels + (size_t)y * dst.pitch + x0 * dstBpp, cols, row.data());
  }
  // A block spans four rows, so encoding waits until the rows of the whole rectangle are in.
  if (dxt) EncodeRegion(dst, &region);
  return 0;
}

// Stretches a single pixel over the rectangle: with a source size of 1, Span yields pixel 0 for
// each position. Clipping, format conversion and DXT blocks are thereby left to ConvertImage. A
// null rectangle fills the whole image.
int FillImage(const ImageView &dst, const ImageRect *rect, uint32_t colour) {
  if (!ValidView(dst)) return -1;
  ImageRect r = rect ? *rect : ImageRect{0, 0, dst.width, dst.height};
  uint8_t one[4];
  Store32(one, colour);
  const ImageView single = {one, 4, 1, 1, SYS_GFX_A8R8G8B8};
  return ConvertImage(single, nullptr, dst, &r, IMAGE_FILTER_POINT, 0);
}

int GenerateMipLevels(const ImageView *levels, int count) {
  // With no level below the first there is nothing to make, so this succeeds even if levels is
  // null.
  if (count < 2) return 0;
  if (!levels || !ValidView(levels[0])) return -1;
  // Every level is halved from the colours of the one above before it is stored, so a
  // compressed chain does not pile up the encoder's error level by level.
  std::vector<uint8_t> work[2];
  ImageView above = levels[0];
  if (above.format != SYS_GFX_A8R8G8B8) {
    work[0].resize((size_t)above.width * above.height * 4);
    const ImageView copy = {work[0].data(), above.width * 4, above.width, above.height, SYS_GFX_A8R8G8B8};
    if (ConvertImage(above, nullptr, copy, nullptr, IMAGE_FILTER_POINT, 0) != 0) return -1;
    above = copy;
  }
  for (int i = 1; i < count; i++) {
    const ImageView &level = levels[i];
    // Failing here leaves the levels before this one already written.
    if (!ValidView(level)) return -1;
    ImageView below = level;
    if (level.format != SYS_GFX_A8R8G8B8) {
      // The two buffers alternate because `above` may still point into the other one: level 1 is
      // made in work[1] from work[0], level 2 in work[0] from work[1]. Growing this buffer
      // therefore cannot move the pixels being read.
      std::vector<uint8_t> &buffer = work[i & 1];
      if (buffer.size() < (size_t)level.width * level.height * 4) buffer.resize((size_t)level.width * level.height * 4);
      below = ImageView{buffer.data(), level.width * 4, level.width, level.height, SYS_GFX_A8R8G8B8};
    }
    // The box filter adapts to whatever sizes the views have; nothing here checks that each side
    // is half of the one above.
    if (ConvertImage(above, nullptr, below, nullptr, IMAGE_FILTER_BOX, 0) != 0) return -1;
    if (below.pixels != level.pixels && ConvertImage(below, nullptr, level, nullptr, IMAGE_FILTER_POINT, 0) != 0) return -1;
    // The next level reads these 8-bit colours, not the stored pixels. For an A8R8G8B8 level they
    // are the same memory, which the test above recognises to skip the second conversion.
    above = below;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// DXT blocks

int DxtBlockBytes(int deviceFormat) {
  // The other DXT formats put 8 bytes of alpha before the 8-byte colour block.
  if (deviceFormat == SYS_GFX_DXT1) return 8;
  return IsDxtFormat(deviceFormat) ? 16 : 0;
}

namespace {

// The four colours of a colour block as the decoder makes them.
void ColourPalette(uint32_t c0, uint32_t c1, bool fourColours, uint32_t palette[4]) {
  const uint32_t a = From565(c0), b = From565(c1);
  palette[0] = a;
  palette[1] = b;
  const uint32_t ar = (a >> 16) & 255, ag = (a >> 8) & 255, ab = a & 255;
  const uint32_t br = (b >> 16) & 255, bg = (b >> 8) & 255, bb = b & 255;
  if (fourColours) {
    // The added 1 rounds the thirds to nearest: from 255 and 0 come 170 and 85.
    palette[2] = Argb(255, (2 * ar + br + 1) / 3, (2 * ag + bg + 1) / 3, (2 * ab + bb + 1) / 3);
    palette[3] = Argb(255, (ar + 2 * br + 1) / 3, (ag + 2 * bg + 1) / 3, (ab + 2 * bb + 1) / 3);
  } else {
    palette[2] = Argb(255, (ar + br + 1) / 2, (ag + bg + 1) / 2, (ab + bb + 1) / 2);
    // Index 3 is transparent black in this mode, the one entry with an alpha of 0.
    palette[3] = 0;
  }
}

void DecodeColours(const uint8_t *block, bool dxt1, uint32_t colours[16]) {
  const uint32_t c0 = Load16(block), c1 = Load16(block + 2), bits = Load32(block + 4);
  uint32_t palette[4];
  // Only DXT1 reads a mode from the order of the end points; for the other formats they give four
  // colours in either order.
  ColourPalette(c0, c1, !dxt1 || c0 > c1, palette);
  for (int i = 0; i < 16; i++) colours[i] = palette[(bits >> (2 * i)) & 3];
}

void AlphaPalette(uint32_t a0, uint32_t a1, uint32_t palette[8]) {
  palette[0] = a0;
  palette[1] = a1;
  // The order of the ends picks the mode: first above second gives six values between them,
  // otherwise four plus exact 0 and 255. For 255 and 0, entry 2 is (6 * 255 + 3) / 7 = 219.
  if (a0 > a1) {
    for (uint32_t k = 2; k < 8; k++) palette[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
  } else {
    for (uint32_t k = 2; k < 6; k++) palette[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
    palette[6] = 0;
    palette[7] = 255;
  }
}

// Squared distance without alpha. Its maximum is 3 * 255 * 255 = 195075, so the sum over 16 pixels
// fits an int easily.
inline int Distance(uint32_t a, uint32_t b) {
  const int dr = (int)((a >> 16) & 255) - (int)((b >> 16) & 255);
  const int dg = (int)((a >> 8) & 255) - (int)((b >> 8) & 255);
  const int db = (int)(a & 255) - (int)(b & 255);
  return dr * dr + dg * dg + db * db;
}

// End points from the range of the colours that count, along the diagonal of their box that
// follows the colours (red and blue run against green when they fall as it rises): the box's
// corners themselves (high[0], low[0]) and the corners pulled in by a sixteenth of the range
// (high[1], low[1]), which put the interpolated colours where a spread of colours lies.
void RangeEndPoints(const uint32_t colours[16], const bool counts[16], uint32_t high[2], uint32_t low[2]) {
  int mn[3] = {255, 255, 255}, mx[3] = {0, 0, 0}, sum[3] = {0, 0, 0}, n = 0;
  int c[16][3];
  for (int i = 0; i < 16; i++) {
    // Pixels that will be stored as transparent must not stretch the box. Their entries in c stay
    // unset, so the second loop has to skip them too.
    if (!counts[i]) continue;
    c[i][0] = (int)((colours[i] >> 16) & 255);
    c[i][1] = (int)((colours[i] >> 8) & 255);
    c[i][2] = (int)(colours[i] & 255);
    for (int k = 0; k < 3; k++) {
      if (c[i][k] < mn[k]) mn[k] = c[i][k];
      if (c[i][k] > mx[k]) mx[k] = c[i][k];
      sum[k] += c[i][k];
    }
    n++;
  }
  // All 16 pixels are transparent. Equal end points of 0 then lead FitColours to the three-colour
  // mode with index 3 throughout.
  if (n == 0) {
    high[0] = high[1] = low[0] = low[1] = 0;
    return;
  }
  int covRG = 0, covBG = 0;
  for (int i = 0; i < 16; i++) {
    if (!counts[i]) continue;
    // Scaling by n in place of dividing by it keeps the deviation from the mean in whole numbers.
    // Only the signs of the two sums are used afterwards.
    const int g = c[i][1] * n - sum[1];
    covRG += (c[i][0] * n - sum[0]) * g / 256;
    covBG += (c[i][2] * n - sum[2]) * g / 256;
  }
  for (int v = 0; v < 2; v++) {
    int hi[3], lo[3];
    for (int k = 0; k < 3; k++) {
      // A range of 40 to 200 is pulled in by 10 to 50 and 190. Below a range of 16 the inset is 0.
      const int in = v ? (mx[k] - mn[k]) / 16 : 0;
      hi[k] = mx[k] - in;
      lo[k] = mn[k] + in;
    }
    // For pure red 200 and pure green 200 the red sum is negative, and swapping red gives (0, 200,
    // 0) and (200, 0, 0), the two colours themselves. Unswapped corners would be yellow and black.
    if (covRG < 0) std::swap(hi[0], lo[0]);
    if (covBG < 0) std::swap(hi[2], lo[2]);
    high[v] = Argb(255, (uint32_t)hi[0], (uint32_t)hi[1], (uint32_t)hi[2]);
    low[v] = Argb(255, (uint32_t)lo[0], (uint32_t)lo[1], (uint32_t)lo[2]);
  }
}

// One colour block from two end points; returns its squared error.
int FitColours(const uint32_t colours[16], const bool counts[16], bool dxt1, bool transparent, uint32_t high,
               uint32_t low, uint8_t *block) {
  uint32_t c0 = To565(high), c1 = To565(low);
  // Four colours need the first end point above the second; three colours and transparent
  // black need it not above.
  if (transparent ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  const bool four = !dxt1 || c0 > c1;
  uint32_t palette[4];
  // Built from the end points after rounding to 565 and any swap, so the error measures what
  // DecodeColours will show.
  ColourPalette(c0, c1, four, palette);
  // In the three-colour mode index 3 would turn an opaque pixel transparent, so the search stops
  // before it.
  const int choices = four ? 4 : 3;
  uint32_t bits = 0;
  int error = 0;
  for (int i = 0; i < 16; i++) {
    uint32_t index = 3;
    if (counts[i]) {
      index = 0;
      int best = Distance(colours[i], palette[0]);
      for (int k = 1; k < choices; k++) {
        const int d = Distance(colours[i], palette[k]);
        if (d < best) {
          best = d;
          index = (uint32_t)k;
        }
      }
      error += best;
    }
    bits |= index << (2 * i);
  }
  Store16(block, c0);
  Store16(block + 2, c1);
  Store32(block + 4, bits);
  return error;
}

void EncodeColours(const uint32_t colours[16], bool dxt1, uint8_t *block) {
  bool counts[16], transparent = false;
  for (int i = 0; i < 16; i++) {
    // Formats with their own alpha block count each pixel, whatever its alpha.
    counts[i] = !dxt1 || (colours[i] >> 24) >= 128;
    if (!counts[i]) transparent = true;
  }
  uint32_t high[2], low[2];
  RangeEndPoints(colours, counts, high, low);
  // The pulled-in ends first; the box's corners when they do better (few distinct colours).
  const int inset = FitColours(colours, counts, dxt1, transparent, high[1], low[1], block);
  // A perfect fit cannot be beaten, and equal pairs of end points would only give the same block
  // again.
  if (inset == 0 || (high[0] == high[1] && low[0] == low[1])) return;
  uint8_t other[8];
  if (FitColours(colours, counts, dxt1, transparent, high[0], low[0], other) < inset) memcpy(block, other, 8);
}

}  // namespace

void DecodeDxtBlock(int deviceFormat, const uint8_t *block, uint32_t colours[16]) {
  switch (deviceFormat) {
    case SYS_GFX_DXT1: DecodeColours(block, true, colours); return;
    // DXT2 is decoded exactly like DXT3 and DXT4 like DXT5: colours come out as stored, without
    // dividing by alpha.
    case SYS_GFX_DXT2:
    case SYS_GFX_DXT3:
      DecodeColours(block + 8, false, colours);
      for (int i = 0; i < 16; i++) {
        // Two pixels share a byte, the even one in the low half: pixel 5 is the high half of byte
        // 2.
        const uint32_t a = (block[i / 2] >> ((i & 1) * 4)) & 15;
        colours[i] = (colours[i] & 0xFFFFFFu) | ((a * 17) << 24);
      }
      return;
    case SYS_GFX_DXT4:
    case SYS_GFX_DXT5: {
      DecodeColours(block + 8, false, colours);
      uint32_t palette[8];
      AlphaPalette(block[0], block[1], palette);
      // Sixteen 3-bit indices fill 48 bits, six bytes after the two end points.
      const uint64_t bits = (uint64_t)Load32(block + 2) | ((uint64_t)Load16(block + 6) << 32);
      for (int i = 0; i < 16; i++) colours[i] = (colours[i] & 0xFFFFFFu) | (palette[(bits >> (3 * i)) & 7] << 24);
      return;
    }
    default:
      for (int i = 0; i < 16; i++) colours[i] = 0;
      return;
  }
}

// Returns the bytes written; for a format that is not DXT it returns 0 and leaves the block
// untouched.
int EncodeDxtBlock(int deviceFormat, const uint32_t colours[16], uint8_t *block) {
  switch (deviceFormat) {
    case SYS_GFX_DXT1: EncodeColours(colours, true, block); return 8;
    case SYS_GFX_DXT2:
    case SYS_GFX_DXT3:
      for (int i = 0; i < 8; i++)
        block[i] = (uint8_t)(Narrow(colours[2 * i] >> 24, 15) | (Narrow(colours[2 * i + 1] >> 24, 15) << 4));
      EncodeColours(colours, false, block + 8);
      return 16;
    case SYS_GFX_DXT4:
    case SYS_GFX_DXT5: {
      uint32_t lo = 255, hi = 0;
      for (int i = 0; i < 16; i++) {
        const uint32_t a = colours[i] >> 24;
        if (a < lo) lo = a;
        if (a > hi) hi = a;
      }
      uint64_t bits = 0;
      // With a single alpha value the indices stay 0 and entry 0 is that value exactly. Otherwise
      // hi is above lo, and storing it first selects the mode with six values between.
      if (hi != lo) {
        uint32_t palette[8];
        AlphaPalette(hi, lo, palette);
        for (int i = 0; i < 16; i++) {
          const int a = (int)(colours[i] >> 24);
          uint64_t index = 0;
          // Larger than any possible difference, so entry 0 is taken at first and a later one
          // replaces it only when strictly nearer.
          int best = 256;
          for (int k = 0; k < 8; k++) {
            const int d = a > (int)palette[k] ? a - (int)palette[k] : (int)palette[k] - a;
            if (d < best) {
              best = d;
              index = (uint64_t)k;
            }
          }
          bits |= index << (3 * i);
        }
      }
      block[0] = (uint8_t)hi;
      block[1] = (uint8_t)lo;
      Store32(block + 2, (uint32_t)bits);
      Store16(block + 6, (uint32_t)(bits >> 32));
      EncodeColours(colours, false, block + 8);
      return 16;
    }
    default: return 0;
  }
}
