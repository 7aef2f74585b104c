// Pixel conversion: formats, level sizes, conversion with rectangles, filters and keys, DXT
// blocks and mip levels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/scene/display.h"
#include "engine/scene/imageconvert.h"
#include "platform/sys_gfx.h"

namespace {

// An image in memory in one device format, its pixels set to a marker byte.
struct Picture {
  std::vector<uint8_t> bytes;
  ImageView view;
  Picture(int w, int h, int format, uint8_t marker = 0xCD) {
    const int pitch = DeviceRowBytes(format, w) + 4;  // rows with slack, to catch pitch mistakes
    bytes.assign((size_t)pitch * DeviceRowCount(format, h), marker);
    view = ImageView{bytes.data(), pitch, w, h, format};
  }
  uint32_t At(int x, int y) const { return ReadImagePixel(view, x, y); }
  void Set(int x, int y, uint32_t c) { ASSERT_TRUE(WriteImagePixel(view, x, y, c)); }
};

int ChannelError(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int s = 0; s < 32; s += 8) {
    const int d = std::abs((int)((a >> s) & 255) - (int)((b >> s) & 255));
    if (d > worst) worst = d;
  }
  return worst;
}

TEST(ImageFormats, EngineAndDeviceFormats) {
  const struct {
    int device, engine, bits;
  } cases[] = {
      {SYS_GFX_A4R4G4B4, 3, 16}, {SYS_GFX_P8, 4, 8},        {SYS_GFX_A8P8, 4, 8},      {SYS_GFX_A1R5G5B5, 5, 16},
      {SYS_GFX_X1R5G5B5, 5, 16}, {SYS_GFX_R5G6B5, 6, 16},   {SYS_GFX_R8G8B8, 7, 24},   {SYS_GFX_A8R8G8B8, 8, 32},
      {SYS_GFX_DXT1, 9, 1},      {SYS_GFX_DXT3, 11, 1},     {SYS_GFX_DXT5, 13, 1},     {SYS_GFX_X8R8G8B8, 14, 32},
      {SYS_GFX_D16, 255, 0},     {SYS_GFX_FORMAT_UNKNOWN, 255, 0},
  };
  for (const auto &c : cases) {
    int bits = -1;
    EXPECT_EQ(PixelFormatFromDevice(c.device, &bits), c.engine) << c.device;
    EXPECT_EQ(bits, c.bits) << c.device;
  }
  EXPECT_EQ(PixelFormatToDevice(5, 0), SYS_GFX_A1R5G5B5);
  EXPECT_EQ(PixelFormatToDevice(8, 32), SYS_GFX_A8R8G8B8);
  EXPECT_EQ(PixelFormatToDevice(8, 16), SYS_GFX_FORMAT_UNKNOWN);  // not of that depth
  EXPECT_EQ(PixelFormatToDevice(12, 16), SYS_GFX_DXT4);            // compressed at any depth
  EXPECT_EQ(PixelFormatToDevice(0, 0), SYS_GFX_FORMAT_UNKNOWN);
  EXPECT_EQ(PixelFormatToDevice(255, 0), SYS_GFX_FORMAT_UNKNOWN);
}

TEST(ImageFormats, LevelAndChainBytes) {
  const struct {
    int format, w, h;
    uint32_t bytes;
  } levels[] = {
      {9, 4, 4, 8},   {9, 1, 1, 8},      {9, 6, 6, 32},  {10, 8, 8, 64}, {13, 16, 4, 64}, {3, 3, 5, 30},
      {4, 3, 5, 15},  {7, 2, 2, 12},     {8, 16, 16, 1024}, {14, 2, 3, 24}, {255, 4, 4, 0}, {8, 0, 4, 0},
  };
  for (const auto &c : levels) EXPECT_EQ(ImageLevelBytes(c.format, c.w, c.h), c.bytes) << c.format << " " << c.w;
  EXPECT_EQ(ImageChainBytes(8, 4, 4, 3), 64u + 16u + 4u);
  EXPECT_EQ(ImageChainBytes(9, 16, 16, 5), 128u + 32u + 8u + 8u + 8u);
  EXPECT_EQ(ImageChainBytes(8, 8, 2, 4), 64u + 16u + 8u + 4u);  // the short side stays at 1
  EXPECT_EQ(FullMipCount(1024, 256), 11);
  EXPECT_EQ(FullMipCount(1, 1), 1);
  EXPECT_EQ(DeviceRowBytes(SYS_GFX_DXT5, 6), 32);
  EXPECT_EQ(DeviceRowCount(SYS_GFX_DXT1, 5), 2);
  EXPECT_EQ(DeviceLevelBytes(SYS_GFX_R8G8B8, 5, 2), 30u);
  EXPECT_EQ(DeviceLevelBytes(SYS_GFX_D24X8, 4, 4), 0u);
}

// A colour written in one format and read back, and the bytes it is stored as.
TEST(ImageConvert, PixelFormatsRoundTrip) {
  const struct {
    int format;
    uint32_t in, out;
    std::vector<uint8_t> stored;
  } cases[] = {
      {SYS_GFX_A8R8G8B8, 0x80123456, 0x80123456, {0x56, 0x34, 0x12, 0x80}},
      {SYS_GFX_X8R8G8B8, 0x80123456, 0xFF123456, {0x56, 0x34, 0x12, 0xFF}},
      {SYS_GFX_R8G8B8, 0x80123456, 0xFF123456, {0x56, 0x34, 0x12}},
      {SYS_GFX_R5G6B5, 0x00FF8000, 0xFFFF8200, {0x00, 0xFC}},
      {SYS_GFX_R5G6B5, 0xFFFF00FF, 0xFFFF00FF, {0x1F, 0xF8}},
      {SYS_GFX_A1R5G5B5, 0x7FFFFFFF, 0x00FFFFFF, {0xFF, 0x7F}},
      {SYS_GFX_A1R5G5B5, 0x80080808, 0xFF080808, {0x21, 0x84}},
      {SYS_GFX_X1R5G5B5, 0x00FFFFFF, 0xFFFFFFFF, {0xFF, 0xFF}},
      {SYS_GFX_A4R4G4B4, 0x88446622, 0x88446622, {0x62, 0x84}},
      {SYS_GFX_A4R4G4B4, 0x0F0F0F0F, 0x11111111, {0x11, 0x11}},
  };
  for (const auto &c : cases) {
    Picture p(1, 1, c.format);
    p.Set(0, 0, c.in);
    EXPECT_EQ(p.At(0, 0), c.out) << c.format;
    EXPECT_EQ(std::vector<uint8_t>(p.bytes.begin(), p.bytes.begin() + c.stored.size()), c.stored) << c.format;
    // The same through a whole-image conversion from A8R8G8B8.
    Picture src(1, 1, SYS_GFX_A8R8G8B8), dst(1, 1, c.format);
    src.Set(0, 0, c.in);
    ASSERT_EQ(ConvertImage(src.view, nullptr, dst.view, nullptr, IMAGE_FILTER_POINT, 0), 0);
    EXPECT_EQ(dst.At(0, 0), c.out) << c.format;
  }
}

TEST(ImageConvert, RefusesBadViews) {
  Picture a(2, 2, SYS_GFX_A8R8G8B8), b(2, 2, SYS_GFX_A8R8G8B8);
  ImageView pal = a.view;
  pal.format = SYS_GFX_P8;
  ImageView narrow = a.view;
  narrow.pitch = 4;  // shorter than a row
  ImageView none = a.view;
  none.pixels = nullptr;
  const ImageRect negative = {0, 0, -1, 2};
  EXPECT_EQ(ConvertImage(pal, nullptr, b.view, nullptr, 1, 0), -1);
  EXPECT_EQ(ConvertImage(a.view, nullptr, narrow, nullptr, 1, 0), -1);
  EXPECT_EQ(ConvertImage(none, nullptr, b.view, nullptr, 1, 0), -1);
  EXPECT_EQ(ConvertImage(a.view, &negative, b.view, nullptr, 1, 0), -1);
  EXPECT_FALSE(WriteImagePixel(a.view, 2, 0, 0));
  EXPECT_EQ(ReadImagePixel(a.view, -1, 0), 0u);
}

// Source pixel (x, y) is 0xFF0000yx; the destination starts as 0xFFEEEEEE.
void Pattern(Picture *src, Picture *dst) {
  for (int y = 0; y < src->view.height; y++)
    for (int x = 0; x < src->view.width; x++) src->Set(x, y, 0xFF000000u | (uint32_t)(y * 16 + x));
  for (int y = 0; y < dst->view.height; y++)
    for (int x = 0; x < dst->view.width; x++) dst->Set(x, y, 0xFFEEEEEEu);
}

TEST(ImageConvert, RectanglesAreClippedOnBothSides) {
  const struct {
    ImageRect src, dst;
    std::vector<std::vector<int>> written;  // {dst x, dst y, src x, src y}
  } cases[] = {
      // The source cut to its image; the destination's part outside the image is not written.
      {{-1, -1, 3, 3}, {3, 3, 2, 2}, {{3, 3, 0, 0}}},
      {{2, 2, 5, 5}, {-1, 0, 2, 2}, {{0, 0, 3, 2}, {0, 1, 3, 3}}},
      {{1, 0, 2, 1}, {1, 2, 2, 1}, {{1, 2, 1, 0}, {2, 2, 2, 0}}},
      {{4, 0, 2, 2}, {0, 0, 2, 2}, {}},  // nothing of the source is left
      {{0, 0, 2, 2}, {4, 4, 2, 2}, {}},  // nothing of the destination is left
  };
  // Same format (rows copied) and another format (converted) must agree.
  for (int dstFormat : {SYS_GFX_A8R8G8B8, SYS_GFX_X8R8G8B8, SYS_GFX_R8G8B8}) {
    for (const auto &c : cases) {
      Picture src(4, 4, SYS_GFX_A8R8G8B8), dst(4, 4, dstFormat);
      Pattern(&src, &dst);
      ASSERT_EQ(ConvertImage(src.view, &c.src, dst.view, &c.dst, IMAGE_FILTER_POINT, 0), 0);
      for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
          uint32_t want = 0xFFEEEEEEu;
          for (const auto &w : c.written)
            if (w[0] == x && w[1] == y) want = 0xFF000000u | (uint32_t)(w[3] * 16 + w[2]);
          EXPECT_EQ(dst.At(x, y), want) << "format " << dstFormat << " at " << x << "," << y;
        }
      // Bytes past each row's end (the slack) stay untouched.
      const int rowBytes = DeviceRowBytes(dstFormat, 4);
      for (int y = 0; y < 4; y++)
        for (int k = rowBytes; k < dst.view.pitch; k++) EXPECT_EQ(dst.bytes[(size_t)y * dst.view.pitch + k], 0xCD);
    }
  }
}

TEST(ImageConvert, StretchByNearestPixelAndByAverage) {
  const struct {
    int filter, srcW, dstW;
    std::vector<uint32_t> src, want;  // one row of blue values
  } cases[] = {
      {IMAGE_FILTER_POINT, 2, 4, {10, 20}, {10, 10, 20, 20}},
      {IMAGE_FILTER_POINT, 4, 2, {10, 20, 30, 40}, {20, 40}},
      {IMAGE_FILTER_BOX, 4, 2, {10, 20, 30, 41}, {15, 36}},
      {IMAGE_FILTER_BOX, 3, 1, {10, 20, 60}, {30}},
      {IMAGE_FILTER_BOX, 3, 2, {10, 20, 60}, {15, 40}},  // the middle pixel counts for both
      {IMAGE_FILTER_BOX, 1, 3, {77}, {77, 77, 77}},
  };
  for (const auto &c : cases) {
    Picture src(c.srcW, 1, SYS_GFX_A8R8G8B8), dst(c.dstW, 1, SYS_GFX_A8R8G8B8);
    for (int x = 0; x < c.srcW; x++) src.Set(x, 0, 0xFF000000u | c.src[x]);
    ASSERT_EQ(ConvertImage(src.view, nullptr, dst.view, nullptr, c.filter, 0), 0);
    for (int x = 0; x < c.dstW; x++) EXPECT_EQ(dst.At(x, 0), 0xFF000000u | c.want[x]) << c.filter << " " << c.srcW << " " << x;
  }
  // Both directions at once: a 2:1 reduction averages 2 x 2 pixels in every channel.
  Picture src(4, 4, SYS_GFX_A8R8G8B8), dst(2, 2, SYS_GFX_R8G8B8);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) src.Set(x, y, 0xFF000000u | ((uint32_t)(x * 40) << 16) | ((uint32_t)(y * 40) << 8));
  ASSERT_EQ(ConvertImage(src.view, nullptr, dst.view, nullptr, IMAGE_FILTER_BOX, 0), 0);
  EXPECT_EQ(dst.At(0, 0), 0xFF141400u);
  EXPECT_EQ(dst.At(1, 1), 0xFF646400u);
}

TEST(ImageConvert, ColourKeyMakesTransparentBlack) {
  Picture src(2, 2, SYS_GFX_R5G6B5), dst(2, 2, SYS_GFX_A8R8G8B8);
  src.Set(0, 0, 0xFFFF00FF);  // magenta survives R5G6B5 exactly
  src.Set(1, 0, 0xFF00FF00);
  src.Set(0, 1, 0xFFFF00FF);
  src.Set(1, 1, 0xFFFF0000);
  ASSERT_EQ(ConvertImage(src.view, nullptr, dst.view, nullptr, IMAGE_FILTER_POINT, 0xFFFF00FF), 0);
  EXPECT_EQ(dst.At(0, 0), 0u);
  EXPECT_EQ(dst.At(1, 0), 0xFF00FF00u);
  EXPECT_EQ(dst.At(0, 1), 0u);
  EXPECT_EQ(dst.At(1, 1), 0xFFFF0000u);
  // Keyed pixels count as transparent black in an average; a key of another alpha misses.
  Picture one(1, 1, SYS_GFX_A8R8G8B8);
  ASSERT_EQ(ConvertImage(src.view, nullptr, one.view, nullptr, IMAGE_FILTER_BOX, 0xFFFF00FF), 0);
  EXPECT_EQ(one.At(0, 0), 0x80404000u);
  ASSERT_EQ(ConvertImage(src.view, nullptr, dst.view, nullptr, IMAGE_FILTER_POINT, 0x00FF00FF), 0);
  EXPECT_EQ(dst.At(0, 0), 0xFFFF00FFu);
  // Same format and size still applies the key.
  Picture copy(2, 2, SYS_GFX_R5G6B5);
  ASSERT_EQ(ConvertImage(src.view, nullptr, copy.view, nullptr, IMAGE_FILTER_POINT, 0xFFFF00FF), 0);
  EXPECT_EQ(copy.At(0, 0), 0xFF000000u);  // transparent black has no alpha to keep in R5G6B5
  EXPECT_EQ(copy.At(1, 1), 0xFFFF0000u);
}

TEST(ImageConvert, FillCutsToTheImage) {
  Picture p(3, 3, SYS_GFX_R5G6B5, 0);
  const ImageRect corner = {-1, -1, 2, 2};
  ASSERT_EQ(FillImage(p.view, &corner, 0xFFFFFFFF), 0);
  EXPECT_EQ(p.At(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(p.At(1, 0), 0xFF000000u);
  EXPECT_EQ(p.At(0, 1), 0xFF000000u);
  Picture d(8, 8, SYS_GFX_DXT5, 0);
  ASSERT_EQ(FillImage(d.view, nullptr, 0x80FF0000), 0);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) ASSERT_EQ(d.At(x, y), 0x80FF0000u);
}

// ---------------------------------------------------------------------------------------------
// DXT blocks

void ColourBlock(uint8_t *b, uint16_t c0, uint16_t c1, uint32_t indices) {
  b[0] = (uint8_t)c0;
  b[1] = (uint8_t)(c0 >> 8);
  b[2] = (uint8_t)c1;
  b[3] = (uint8_t)(c1 >> 8);
  for (int i = 0; i < 4; i++) b[4 + i] = (uint8_t)(indices >> (8 * i));
}

TEST(DxtBlocks, DecodeHandMadeBlocks) {
  uint8_t b[16];
  uint32_t out[16];
  // Red above blue: four colours, index i % 4 in every row.
  ColourBlock(b, 0xF800, 0x001F, 0xE4E4E4E4);
  DecodeDxtBlock(SYS_GFX_DXT1, b, out);
  EXPECT_EQ(out[0], 0xFFFF0000u);
  EXPECT_EQ(out[1], 0xFF0000FFu);
  EXPECT_EQ(out[2], 0xFFAA0055u);
  EXPECT_EQ(out[3], 0xFF5500AAu);
  // Blue not above red: three colours and transparent black.
  ColourBlock(b, 0x001F, 0xF800, 0xE4E4E4E4);
  DecodeDxtBlock(SYS_GFX_DXT1, b, out);
  EXPECT_EQ(out[2], 0xFF800080u);
  EXPECT_EQ(out[3], 0u);
  // DXT3: 4-bit alpha i for pixel i, colours always in four-colour mode.
  for (int k = 0; k < 8; k++) b[k] = (uint8_t)((2 * k) | ((2 * k + 1) << 4));
  ColourBlock(b + 8, 0x001F, 0xF800, 0xE4E4E4E4);
  DecodeDxtBlock(SYS_GFX_DXT3, b, out);
  EXPECT_EQ(out[0], 0x000000FFu);
  EXPECT_EQ(out[2], 0x225500AAu);
  EXPECT_EQ(out[15], 0xFFAA0055u);
  // DXT5: index i % 8; eight alphas when the first is above the second, else six, 0 and 255.
  uint64_t bits = 0;
  for (int i = 0; i < 16; i++) bits |= (uint64_t)(i % 8) << (3 * i);
  for (int k = 0; k < 6; k++) b[2 + k] = (uint8_t)(bits >> (8 * k));
  ColourBlock(b + 8, 0xFFFF, 0xFFFF, 0);
  b[0] = 255, b[1] = 0;
  DecodeDxtBlock(SYS_GFX_DXT5, b, out);
  const uint32_t eight[8] = {255, 0, 219, 182, 146, 109, 73, 36};
  for (int i = 0; i < 16; i++) EXPECT_EQ(out[i], (eight[i % 8] << 24) | 0xFFFFFFu) << i;
  b[0] = 0, b[1] = 255;
  DecodeDxtBlock(SYS_GFX_DXT4, b, out);
  const uint32_t six[8] = {0, 255, 51, 102, 153, 204, 0, 255};
  for (int i = 0; i < 16; i++) EXPECT_EQ(out[i] >> 24, six[i % 8]) << i;
}

// Colours of a smooth block: a base plus small steps in x and y, with a per-pixel wobble.
void SmoothBlock(unsigned seed, uint32_t out[16]) {
  srand(seed);
  const int base[4] = {rand() % 160 + 48, rand() % 160, rand() % 160, rand() % 160};
  const int dx[4] = {rand() % 13 - 6, rand() % 13 - 6, rand() % 13 - 6, rand() % 13 - 6};
  const int dy[4] = {rand() % 13 - 6, rand() % 13 - 6, rand() % 13 - 6, rand() % 13 - 6};
  for (int i = 0; i < 16; i++) {
    uint32_t c = 0;
    for (int k = 0; k < 4; k++) {
      int v = base[k] + dx[k] * (i % 4) + dy[k] * (i / 4) + rand() % 3;
      c |= (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v) << (24 - 8 * k);
    }
    out[i] = c;
  }
}

TEST(DxtBlocks, EncodeStaysWithinErrorBounds) {
  const struct {
    int format, bytes, colourBound, alphaBound;
  } formats[] = {
      {SYS_GFX_DXT1, 8, 18, 255},
      {SYS_GFX_DXT3, 16, 18, 8},
      {SYS_GFX_DXT5, 16, 18, 4},
      {SYS_GFX_DXT2, 16, 18, 8},  // stored as DXT3
      {SYS_GFX_DXT4, 16, 18, 4},  // stored as DXT5
  };
  for (const auto &f : formats) {
    int worst = 0;
    long total = 0;
    for (unsigned seed = 1; seed <= 200; seed++) {
      uint32_t in[16], out[16];
      uint8_t block[16];
      SmoothBlock(seed, in);
      if (f.format == SYS_GFX_DXT1)
        for (uint32_t &c : in) c |= 0xFF000000u;
      ASSERT_EQ(EncodeDxtBlock(f.format, in, block), f.bytes);
      DecodeDxtBlock(f.format, block, out);
      for (int i = 0; i < 16; i++) {
        const int colour = ChannelError(in[i] & 0xFFFFFF, out[i] & 0xFFFFFF);
        const int alpha = std::abs((int)(in[i] >> 24) - (int)(out[i] >> 24));
        if (colour > worst) worst = colour;
        total += colour;
        ASSERT_LE(alpha, f.alphaBound) << f.format << " seed " << seed;
      }
    }
    EXPECT_LE(worst, f.colourBound) << f.format;
    EXPECT_LE(total / (200 * 16), 4) << f.format;
  }
  // Solid colours and two-colour blocks come back within the 5- and 6-bit steps.
  for (uint32_t c : {0xFF000000u, 0xFFFFFFFFu, 0xFF123456u, 0xFFFF00FFu, 0xFF7F7F7Fu}) {
    uint32_t in[16], out[16];
    uint8_t block[16];
    for (int i = 0; i < 16; i++) in[i] = (i % 3) ? c : 0xFF000000u | ~c;
    for (int f : {SYS_GFX_DXT1, SYS_GFX_DXT5}) {
      EncodeDxtBlock(f, in, block);
      DecodeDxtBlock(f, block, out);
      for (int i = 0; i < 16; i++) EXPECT_LE(ChannelError(in[i], out[i]), 4) << std::hex << c << " " << f;
    }
  }
  uint32_t in[16];
  uint8_t block[16];
  EXPECT_EQ(EncodeDxtBlock(SYS_GFX_A8R8G8B8, in, block), 0);
}

TEST(DxtBlocks, Dxt1KeepsTransparentPixels) {
  uint32_t in[16], out[16];
  uint8_t block[8];
  for (int i = 0; i < 16; i++) in[i] = (i % 5 == 0) ? 0x40FFFFFFu : 0xFF000000u | (uint32_t)(i * 8) << 8;
  EncodeDxtBlock(SYS_GFX_DXT1, in, block);
  DecodeDxtBlock(SYS_GFX_DXT1, block, out);
  for (int i = 0; i < 16; i++) {
    if (i % 5 == 0) {
      EXPECT_EQ(out[i], 0u) << i;
    } else {
      EXPECT_EQ(out[i] >> 24, 255u) << i;
      EXPECT_LE(ChannelError(in[i], out[i]), 24) << i;  // a range of 120 in three colours
    }
  }
  for (uint32_t &c : in) c = 0x10203040;  // all transparent
  EncodeDxtBlock(SYS_GFX_DXT1, in, block);
  DecodeDxtBlock(SYS_GFX_DXT1, block, out);
  for (uint32_t c : out) EXPECT_EQ(c, 0u);
}

// ---------------------------------------------------------------------------------------------
// Whole images in DXT formats

void Gradient(Picture *p) {
  for (int y = 0; y < p->view.height; y++)
    for (int x = 0; x < p->view.width; x++)
      p->Set(x, y, ((uint32_t)(255 - x * 6) << 24) | ((uint32_t)(40 + x * 5) << 16) | ((uint32_t)(90 + y * 4) << 8) | 120u);
}

TEST(ImageConvert, CompressedImagesRoundTrip) {
  for (int format : {SYS_GFX_DXT1, SYS_GFX_DXT3, SYS_GFX_DXT5}) {
    for (int side : {8, 6, 2}) {  // whole blocks, partial blocks, one partial block
      Picture src(side, side, SYS_GFX_A8R8G8B8), dxt(side, side, format), back(side, side, SYS_GFX_A8R8G8B8);
      Gradient(&src);
      ASSERT_EQ(ConvertImage(src.view, nullptr, dxt.view, nullptr, IMAGE_FILTER_POINT, 0), 0);
      ASSERT_EQ(ConvertImage(dxt.view, nullptr, back.view, nullptr, IMAGE_FILTER_POINT, 0), 0);
      for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
          const uint32_t a = src.At(x, y), b = back.At(x, y);
          ASSERT_LE(ChannelError(a & 0xFFFFFF, b & 0xFFFFFF), 10) << format << " " << side << " " << x << "," << y;
          if (format != SYS_GFX_DXT1) {
            ASSERT_LE(std::abs((int)(a >> 24) - (int)(b >> 24)), 8);
          }
        }
    }
  }
}

TEST(ImageConvert, CompressedDestinationKeepsUntouchedBlocks) {
  Picture src(8, 8, SYS_GFX_A8R8G8B8), dxt(8, 8, SYS_GFX_DXT5);
  Gradient(&src);
  ASSERT_EQ(ConvertImage(src.view, nullptr, dxt.view, nullptr, IMAGE_FILTER_POINT, 0), 0);
  const std::vector<uint8_t> before = dxt.bytes;
  // Red stretched over the last block: the first block row and the third block keep their bytes.
  Picture red(1, 1, SYS_GFX_A8R8G8B8);
  red.Set(0, 0, 0xFFFF0000);
  const ImageRect last = {4, 4, 4, 4};
  ASSERT_EQ(ConvertImage(red.view, nullptr, dxt.view, &last, IMAGE_FILTER_POINT, 0), 0);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + dxt.view.pitch, dxt.bytes.begin()));
  EXPECT_TRUE(std::equal(before.begin() + dxt.view.pitch, before.begin() + dxt.view.pitch + 16,
                         dxt.bytes.begin() + dxt.view.pitch));
  EXPECT_EQ(dxt.At(6, 5), 0xFFFF0000u);
  // A single pixel inside a block changes that block only; its neighbours stay close.
  const uint32_t neighbour = dxt.At(1, 1);
  const ImageRect one = {0, 0, 1, 1};
  ASSERT_EQ(ConvertImage(red.view, nullptr, dxt.view, &one, IMAGE_FILTER_POINT, 0), 0);
  EXPECT_TRUE(std::equal(before.begin() + 16, before.begin() + 32, dxt.bytes.begin() + 16));
  EXPECT_LE(ChannelError(dxt.At(0, 0), 0xFFFF0000u), 16);
  EXPECT_LE(ChannelError(dxt.At(1, 1), neighbour), 40);
  // Same-format copies of whole blocks keep the bytes exactly.
  Picture copy(8, 8, SYS_GFX_DXT5, 0);
  const ImageRect block = {4, 4, 4, 4}, to = {0, 0, 4, 4};
  ASSERT_EQ(ConvertImage(dxt.view, &block, copy.view, &to, IMAGE_FILTER_POINT, 0), 0);
  EXPECT_EQ(memcmp(copy.bytes.data(), dxt.bytes.data() + dxt.view.pitch + 16, 16), 0);
}

TEST(ImageConvert, MipLevelsAreHalvedAverages) {
  Picture top(4, 4, SYS_GFX_A8R8G8B8), mid(2, 2, SYS_GFX_R8G8B8), last(1, 1, SYS_GFX_A8R8G8B8);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) top.Set(x, y, 0xFF000000u | (uint32_t)(x * 16 + y * 64));
  const ImageView levels[3] = {top.view, mid.view, last.view};
  ASSERT_EQ(GenerateMipLevels(levels, 3), 0);
  EXPECT_EQ(mid.At(0, 0), 0xFF000000u | 40u);   // (0 + 16 + 64 + 80) / 4
  EXPECT_EQ(mid.At(1, 1), 0xFF000000u | 200u);  // (160 + 176 + 224 + 240) / 4
  EXPECT_EQ(last.At(0, 0), 0xFF000000u | 120u);
  // A compressed chain: every level close to the average of the top.
  Picture a(8, 8, SYS_GFX_DXT1), c(4, 4, SYS_GFX_DXT1), d(2, 2, SYS_GFX_DXT1), e(1, 1, SYS_GFX_DXT1);
  ASSERT_EQ(FillImage(a.view, nullptr, 0xFF406080u), 0);
  const ImageView chain[4] = {a.view, c.view, d.view, e.view};
  ASSERT_EQ(GenerateMipLevels(chain, 4), 0);
  EXPECT_LE(ChannelError(e.At(0, 0), 0xFF406080u), 4);
  EXPECT_LE(ChannelError(c.At(3, 3), 0xFF406080u), 4);
}

}  // namespace
