// Image files: the DDS, BMP and TGA readers on files our writers make and on small hand-made
// headers, good and refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"

namespace {

// Vectors compare by content, so a stored level can be checked against its source in one
// EXPECT_EQ.
typedef std::vector<uint8_t> Bytes;

// Writes the low byte first whatever the host's byte order, and drops bits above 16: 0x1234 is
// stored as 34 12.
void Put16(Bytes &b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
// The low half goes first, which makes the four bytes little-endian. A negative number cast to
// uint32_t keeps its two's complement form, so -2 is stored as FE FF FF FF.
void Put32(Bytes &b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Overwrites four bytes in place and never grows the vector, so at + 4 must not exceed its size.
void Set32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

// Pixels of one format, the byte at offset i being `seed + i`.
struct Pixels {
  Bytes bytes;
  // Points into `bytes`. Moving a Pixels, as a growing vector does, takes the buffer along and
  // keeps the view valid; a copy's view would still point at the buffer of the object it was
  // copied from.
  ImageView view;
  Pixels(int w, int h, int format, int seed) {
    // Rows are packed without slack, so `bytes` is exactly what a DDS file stores for the level.
    const int pitch = DeviceRowBytes(format, w);
    bytes.resize((size_t)pitch * DeviceRowCount(format, h));
    // The values step by 7 modulo 256: seed 1 gives 1, 8, 15 and so on. A shifted or swapped level
    // therefore shows up in a comparison.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(seed + i * 7);
    view = ImageView{bytes.data(), pitch, w, h, format};
  }
};

// A DDS file of `levels` levels (six faces for a cube) with distinct bytes in every level.
Bytes MakeDds(int w, int h, int format, int levels, bool cube, std::vector<Pixels> *keep = nullptr) {
  std::vector<Pixels> local;
  // With `keep` the caller receives the source levels to compare against. Either way the vector
  // must outlive the encoding, since the views point into its elements.
  std::vector<Pixels> &p = keep ? *keep : local;
  p.clear();
  // Faces are the outer loop and levels the inner one, largest first, so level i of face f sits at
  // index f * levels + i. Seeds run 1, 4, 7 for the first face and start at 41 for the second.
  for (int f = 0; f < (cube ? 6 : 1); f++)
    for (int i = 0; i < levels; i++) p.emplace_back(MipLevelSide(w, i), MipLevelSide(h, i), format, f * 40 + i * 3 + 1);
  std::vector<ImageView> views;
  for (auto &x : p) views.push_back(x.view);
  Bytes out;
  // A refused encoding marks the test as failed but does not stop it; the caller then goes on with
  // whatever is in `out`.
  EXPECT_TRUE(EncodeDdsImage(&out, views.data(), levels, cube));
  return out;
}

TEST(DdsFile, EveryFormatRoundTrips) {
  const struct {
    int device, engine;
  } formats[] = {
      {SYS_GFX_A8R8G8B8, 8}, {SYS_GFX_X8R8G8B8, 14}, {SYS_GFX_R8G8B8, 7}, {SYS_GFX_R5G6B5, 6},
      {SYS_GFX_A1R5G5B5, 5}, {SYS_GFX_X1R5G5B5, 5},  {SYS_GFX_A4R4G4B4, 3}, {SYS_GFX_DXT1, 9},
      {SYS_GFX_DXT2, 10},    {SYS_GFX_DXT3, 11},     {SYS_GFX_DXT4, 12},  {SYS_GFX_DXT5, 13},
  };
  // A1R5G5B5 and X1R5G5B5 share engine format 5, so `format` alone cannot tell them apart. That is
  // why dataFormat is checked against the device format as well.
  for (const auto &f : formats) {
    std::vector<Pixels> levels;
    const Bytes file = MakeDds(16, 8, f.device, 3, false, &levels);
    ImageInfo info;
    ASSERT_EQ(ReadImageInfo(file.data(), file.size(), &info), IMAGE_OK) << f.device;
    EXPECT_EQ(info.type, IMAGE_TYPE_DDS);
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.height, 8);
    EXPECT_EQ(info.format, f.engine);
    EXPECT_EQ(info.dataFormat, f.device);
    EXPECT_EQ(info.levels, 3);
    EXPECT_EQ(info.faces, 1);
    EXPECT_EQ(info.dds, 1);
    // This counts the level data without the file header: 16 x 8 in A8R8G8B8 with three levels
    // gives 512 + 128 + 32 = 672.
    EXPECT_EQ(info.bytes, ImageChainBytes(f.engine, 16, 8, 3));
    EXPECT_TRUE(IsDdsImageData(file.data(), file.size()));
    for (int i = 0; i < 3; i++) {
      ImageView v;
      // DDS levels are read with a null storage pointer, whereas the TGA and BMP tests hand over a
      // vector for the decoded pixels.
      ASSERT_EQ(ReadImageLevel(file.data(), file.size(), 0, i, nullptr, &v), IMAGE_OK);
      EXPECT_EQ(v.width, MipLevelSide(16, i));
      EXPECT_EQ(v.height, MipLevelSide(8, i));
      EXPECT_EQ(v.format, f.device);
      EXPECT_EQ(Bytes(v.pixels, v.pixels + levels[i].bytes.size()), levels[i].bytes) << f.device << " level " << i;
    }
    ImageView v;
    // Levels 0 to 2 and face 0 exist, so these two calls ask for the first index past each end.
    EXPECT_EQ(ReadImageLevel(file.data(), file.size(), 0, 3, nullptr, &v), IMAGE_ERROR_READ);
    EXPECT_EQ(ReadImageLevel(file.data(), file.size(), 1, 0, nullptr, &v), IMAGE_ERROR_READ);
  }
}

TEST(DdsFile, CubeMapsHaveSixFaces) {
  std::vector<Pixels> parts;
  const Bytes file = MakeDds(8, 8, SYS_GFX_DXT1, 4, true, &parts);
  // At 8 bytes a block, the 8 x 8 level takes four blocks and the 4, 2 and 1 pixel levels one
  // each. That is 56 bytes a face after the 128-byte header, 464 in all.
  EXPECT_EQ(file.size(), 128u + 6u * (32u + 8u + 8u + 8u));
  ImageInfo info;
  ASSERT_EQ(ReadImageInfo(file.data(), file.size(), &info), IMAGE_OK);
  EXPECT_EQ(info.cube, 1);
  EXPECT_EQ(info.faces, 6);
  EXPECT_EQ(info.levels, 4);
  EXPECT_EQ(info.bytes, 56u);  // one face's texture memory
  for (int f = 0; f < 6; f++)
    for (int i = 0; i < 4; i++) {
      ImageView v;
      ASSERT_EQ(ReadImageLevel(file.data(), file.size(), f, i, nullptr, &v), IMAGE_OK);
      // The index follows the order MakeDds builds in: face 2, level 1 is parts[9].
      const Bytes &want = parts[(size_t)f * 4 + i].bytes;
      EXPECT_EQ(Bytes(v.pixels, v.pixels + want.size()), want) << f << " " << i;
    }
  Bytes out;
  Pixels oblong(8, 4, SYS_GFX_DXT1, 0);
  ImageView flat[6];
  // Six views may share one image here, since the call has to be refused for the 8 x 4 shape
  // before the pixels matter.
  for (ImageView &f : flat) f = oblong.view;
  EXPECT_FALSE(EncodeDdsImage(&out, flat, 1, true));  // a cube needs square faces
}

// DDS header mutations and the result each must give.
TEST(DdsFile, HeaderFieldsAreCheckedAgainstTheData) {
  // 128 bytes of header, then 256 and 64 bytes of pixels. The cases below patch header fields by
  // byte offset, such as 12 for the height, 16 for the width and 28 for the level count.
  const Bytes good = MakeDds(8, 8, SYS_GFX_A8R8G8B8, 2, false);
  const Bytes cube = MakeDds(4, 4, SYS_GFX_R5G6B5, 1, true);
  // Surplus data gives IMAGE_ERROR_DDS_SIZE, missing data IMAGE_ERROR_READ. An 8 x 8 image can
  // have four levels, so a count of 5 is impossible, while 3 is possible but lacks 16 bytes. With
  // its cube flags cleared, the cube file needs 32 bytes of pixels and has 192, hence the size
  // error.
  const struct {
    const char *what;
    const Bytes *base;
    std::function<void(Bytes &)> change;
    int result;
  } cases[] = {
      {"intact", &good, [](Bytes &) {}, IMAGE_OK},
      {"one byte longer", &good, [](Bytes &b) { b.push_back(0); }, IMAGE_ERROR_DDS_SIZE},
      {"one byte shorter", &good, [](Bytes &b) { b.pop_back(); }, IMAGE_ERROR_READ},
      {"header only", &good, [](Bytes &b) { b.resize(128); }, IMAGE_ERROR_READ},
      {"short header", &good, [](Bytes &b) { b.resize(100); }, IMAGE_ERROR_READ},
      {"header size", &good, [](Bytes &b) { Set32(b, 4, 120); }, IMAGE_ERROR_READ},
      {"width 0", &good, [](Bytes &b) { Set32(b, 16, 0); }, IMAGE_ERROR_READ},
      {"width 16385", &good, [](Bytes &b) { Set32(b, 16, 16385); }, IMAGE_ERROR_READ},
      {"height 4 billion", &good, [](Bytes &b) { Set32(b, 12, 0xFFFFFFF0u); }, IMAGE_ERROR_READ},
      {"more levels than halvings", &good, [](Bytes &b) { Set32(b, 28, 5); }, IMAGE_ERROR_READ},
      {"levels past the data", &good, [](Bytes &b) { Set32(b, 28, 3); }, IMAGE_ERROR_READ},
      {"pixel format size", &good, [](Bytes &b) { Set32(b, 76, 24); }, IMAGE_ERROR_READ},
      {"unknown four-character code", &good, [](Bytes &b) { Set32(b, 80, 0x4); Set32(b, 84, 0x30315844); }, IMAGE_ERROR_READ},
      {"odd masks", &good, [](Bytes &b) { Set32(b, 92, 0xFF); }, IMAGE_ERROR_READ},
      {"volume", &good, [](Bytes &b) { Set32(b, 112, 0x200000); }, IMAGE_ERROR_READ},
      {"cube intact", &cube, [](Bytes &) {}, IMAGE_OK},
      {"cube with five faces", &cube, [](Bytes &b) { Set32(b, 112, 0x200 | 0x7C00); }, IMAGE_ERROR_READ},
      {"cube flag off", &cube, [](Bytes &b) { Set32(b, 112, 0); }, IMAGE_ERROR_DDS_SIZE},
      {"not square", &cube, [](Bytes &b) { Set32(b, 16, 2); }, IMAGE_ERROR_READ},
  };
  for (const auto &c : cases) {
    // Each case changes its own copy, so no change carries over into the next one.
    Bytes b = *c.base;
    c.change(b);
    ImageInfo info;
    // The filler makes the width nonzero beforehand, so finding 0 after a refusal proves that the
    // reader cleared it.
    memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(ReadImageInfo(b.data(), b.size(), &info), c.result) << c.what;
    if (c.result != IMAGE_OK) {
      EXPECT_EQ(info.width, 0) << c.what;
    }
  }
  // A DDS of the wrong length is still a DDS; only the size check refuses it.
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_TRUE(IsDdsImageData(longer.data(), longer.size()));
  // The content is a good DDS, but 127 bytes are one short of the header.
  EXPECT_FALSE(IsDdsImageData(good.data(), 127));
}

TEST(DdsFile, CompressedLevelSizesRoundUpToBlocks) {
  // 6 x 6 DXT5: levels 6, 3 and 1 pixels take 4, 1 and 1 blocks.
  const Bytes dxt5 = MakeDds(6, 6, SYS_GFX_DXT5, 3, false);
  // DXT5 blocks take 16 bytes, which makes the levels 64, 16 and 16 bytes.
  EXPECT_EQ(dxt5.size(), 128u + 64u + 16u + 16u);
  ImageInfo info;
  EXPECT_EQ(ReadImageInfo(dxt5.data(), dxt5.size(), &info), IMAGE_OK);
  // An uncompressed 3 x 5 R8G8B8 level has no row padding.
  const Bytes rgb = MakeDds(3, 5, SYS_GFX_R8G8B8, 1, false);
  // Rows of 9 bytes times five; rows padded to 4 bytes would give 60 instead of 45.
  EXPECT_EQ(rgb.size(), 128u + 45u);
  EXPECT_EQ(ReadImageInfo(rgb.data(), rgb.size(), &info), IMAGE_OK);
  EXPECT_EQ(info.format, 7);
}

// ---------------------------------------------------------------------------------------------
// TGA

// A 5 x 3 picture with alpha, few colours and runs in its rows.
struct Sample {
  Bytes bytes;
  // Points into this object's own `bytes`, so a copied Sample would still look at the original's
  // pixels.
  ImageView view;
  Sample() {
    // The alphas matter to the 16-bit case below: 0x80 is the lowest value that counts as opaque
    // there, and the fully transparent entry is white, so losing its colour would be noticed.
    // Channels of 0 or 255 survive 5 bits exactly.
    const uint32_t colours[4] = {0xFFFF0000u, 0x8000FF00u, 0xFF0000FFu, 0x00FFFFFFu};
    bytes.resize(5 * 3 * 4);
    view = ImageView{bytes.data(), 20, 5, 3, SYS_GFX_A8R8G8B8};
    // The first row is a run of three and two single pixels, the second is one run, and the third
    // has no runs, so a run-length writer meets both kinds of packet.
    const int pick[15] = {0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 1, 2, 1, 2, 0};
    for (int i = 0; i < 15; i++) WriteImagePixel(view, i % 5, i / 5, colours[pick[i]]);
  }
};

TEST(TgaFile, OurWritersReadBack) {
  Sample s;
  const struct {
    int bits, format;
  } cases[] = {{32, 8}, {24, 7}, {16, 5}, {8, 8}};
  // Each depth is written plain and run-length packed, and both must read back to the same pixels.
  // The 8-bit file has a colour map and reports format 8; its alpha is expected unchanged, so the
  // map has to carry alpha too.
  for (const auto &c : cases) {
    for (bool rle : {false, true}) {
      Bytes file;
      ASSERT_TRUE(EncodeTgaImage(&file, s.view, c.bits, rle)) << c.bits;
      ImageInfo info;
      ASSERT_EQ(ReadImageInfo(file.data(), file.size(), &info), IMAGE_OK) << c.bits << " " << rle;
      EXPECT_EQ(info.type, IMAGE_TYPE_TGA);
      EXPECT_EQ(info.width, 5);
      EXPECT_EQ(info.height, 3);
      EXPECT_EQ(info.format, c.format);
      EXPECT_EQ(info.levels, 1);
      EXPECT_EQ(info.dds, 0);
      EXPECT_FALSE(IsDdsImageData(file.data(), file.size()));
      Bytes storage;
      ImageView v;
      ASSERT_EQ(ReadImageLevel(file.data(), file.size(), 0, 0, &storage, &v), IMAGE_OK);
      // The decoded view is A8R8G8B8 at all four depths, even where info.format names a smaller
      // format.
      EXPECT_EQ(v.format, SYS_GFX_A8R8G8B8);
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
          uint32_t want = ReadImagePixel(s.view, x, y);
          // 24 bits keep no alpha; 16 bits keep whether it is at least half.
          if (c.bits == 24) want |= 0xFF000000u;
          // Alpha 0x80 becomes 255 and alpha 0 stays 0, with the colour kept in both cases.
          if (c.bits == 16) want = (want & 0xFFFFFF) | ((want >> 24) >= 128 ? 0xFF000000u : 0);
          EXPECT_EQ(ReadImagePixel(v, x, y), want) << c.bits << " " << rle << " " << x << "," << y;
        }
    }
  }
  // Runs make the file smaller; more than 256 colours make no colour map.
  Bytes plain, packed;
  ASSERT_TRUE(EncodeTgaImage(&plain, s.view, 32, false));
  ASSERT_TRUE(EncodeTgaImage(&packed, s.view, 32, true));
  EXPECT_LT(packed.size(), plain.size());
  // The loop replaces the seeded bytes with 400 different colours, too many for an 8-bit index.
  // The last call fails for another reason: 12 is not a depth the writer offers.
  Pixels noisy(20, 20, SYS_GFX_A8R8G8B8, 3);
  for (int i = 0; i < 400; i++) WriteImagePixel(noisy.view, i % 20, i / 20, 0xFF000000u | (uint32_t)i);
  Bytes out;
  EXPECT_FALSE(EncodeTgaImage(&out, noisy.view, 8, false));
  EXPECT_FALSE(EncodeTgaImage(&out, noisy.view, 12, false));
}

// A hand-made TGA header.
Bytes TgaHeader(int mapType, int type, int mapFirst, int mapLength, int mapBits, int w, int h, int bits, int descriptor,
                int idLength = 0) {
  // The fixed part comes to 18 bytes, all multi-byte fields low byte first. Nothing is checked, so
  // the refusal tests can ask for contradictory headers.
  Bytes b;
  b.push_back((uint8_t)idLength);
  b.push_back((uint8_t)mapType);
  b.push_back((uint8_t)type);
  Put16(b, (uint32_t)mapFirst);
  Put16(b, (uint32_t)mapLength);
  b.push_back((uint8_t)mapBits);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, (uint32_t)w);
  Put16(b, (uint32_t)h);
  b.push_back((uint8_t)bits);
  b.push_back((uint8_t)descriptor);
  // The identification text sits between the header and the colour map or pixels, and a reader has
  // to skip it.
  for (int i = 0; i < idLength; i++) b.push_back('i');
  return b;
}

TEST(TgaFile, HandMadeLayouts) {
  Bytes storage;
  ImageView v;
  // Bottom-up rows and right-to-left columns, 24-bit: the first stored pixel is the bottom right.
  Bytes b = TgaHeader(0, 2, 0, 0, 0, 2, 2, 24, 0x10, 3);
  // Pixels are stored blue, green, red, so k lands in the blue channel. Descriptor 0x10 sets the
  // right-to-left bit and leaves the top-down bit clear. The three identification bytes must be
  // skipped, or the colours would shift.
  for (uint8_t k : {1, 2, 3, 4}) b.insert(b.end(), {k, 0, 0});
  ASSERT_EQ(ReadImageLevel(b.data(), b.size(), 0, 0, &storage, &v), IMAGE_OK);
  EXPECT_EQ(ReadImagePixel(v, 1, 1), 0xFF000001u);
  EXPECT_EQ(ReadImagePixel(v, 0, 1), 0xFF000002u);
  EXPECT_EQ(ReadImagePixel(v, 1, 0), 0xFF000003u);
  EXPECT_EQ(ReadImagePixel(v, 0, 0), 0xFF000004u);
  // Colour-mapped with a 24-bit map whose first entry is pixel value 10, run-length packed.
  b = TgaHeader(1, 9, 10, 2, 24, 3, 1, 8, 0x20);
  // Entries are blue, green, red: entry 0 reads as 332211 and entry 1 as 665544.
  b.insert(b.end(), {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  // The high bit of a packet byte marks a run and the low seven bits hold the count less one, so
  // 0x81 repeats one index twice and 0x00 announces one raw index. The map's first entry number is
  // subtracted: 11 - 10 is entry 1.
  b.insert(b.end(), {0x81, 11, 0x00, 10});  // two of entry 1, then one raw entry 0
  ImageInfo info;
  ASSERT_EQ(ReadImageInfo(b.data(), b.size(), &info), IMAGE_OK);
  EXPECT_EQ(info.format, 8);  // palettised reads as A8R8G8B8
  ASSERT_EQ(ReadImageLevel(b.data(), b.size(), 0, 0, &storage, &v), IMAGE_OK);
  EXPECT_EQ(ReadImagePixel(v, 0, 0), 0xFF665544u);
  EXPECT_EQ(ReadImagePixel(v, 1, 0), 0xFF665544u);
  EXPECT_EQ(ReadImagePixel(v, 2, 0), 0xFF332211u);
  // 16-bit without alpha bits is opaque even where the top bit is clear; 32-bit without alpha
  // bits reads as X8R8G8B8.
  b = TgaHeader(0, 2, 0, 0, 0, 1, 1, 16, 0x20);
  // All five blue bits are set and bit 15 is clear. With zero alpha bits in the descriptor, that
  // top bit must not make the pixel transparent.
  Put16(b, 0x001F);
  ASSERT_EQ(ReadImageLevel(b.data(), b.size(), 0, 0, &storage, &v), IMAGE_OK);
  EXPECT_EQ(ReadImagePixel(v, 0, 0), 0xFF0000FFu);
  b = TgaHeader(0, 2, 0, 0, 0, 1, 1, 32, 0x20);
  // The bytes are blue 1, green 2, red 3; the 4 is dropped and the pixel reads as opaque.
  b.insert(b.end(), {1, 2, 3, 4});
  ASSERT_EQ(ReadImageInfo(b.data(), b.size(), &info), IMAGE_OK);
  EXPECT_EQ(info.format, 14);
  ASSERT_EQ(ReadImageLevel(b.data(), b.size(), 0, 0, &storage, &v), IMAGE_OK);
  EXPECT_EQ(ReadImagePixel(v, 0, 0), 0xFF030201u);
}

TEST(TgaFile, RefusedFiles) {
  // Makes a 2 x 1 image with two 32-bit map entries, so 0 and 1 are the valid indices. Type 1 is
  // raw and type 9 run-length packed; the caller supplies the index bytes or packets.
  auto mapped = [](std::initializer_list<uint8_t> pixels, int type = 1) {
    Bytes b = TgaHeader(1, type, 0, 2, 32, 2, 1, 8, 0x28);
    for (int i = 0; i < 8; i++) b.push_back((uint8_t)i);
    b.insert(b.end(), pixels);
    return b;
  };
  // In the packed cases, 0x82 is a run of three in a two-pixel image, 0x01 announces two raw
  // pixels but one follows, and 0x80 covers one pixel and leaves the second without a packet. The
  // map past 256 would end at 200 + 100 = 300.
  const struct {
    const char *what;
    Bytes file;
  } cases[] = {
      {"index past the map", mapped({0, 2})},
      {"pixels past the end", mapped({0})},
      {"run past the image", mapped({0x82, 0}, 9)},
      {"packet past the end", mapped({0x01, 0}, 9)},
      {"no packet", mapped({0x80, 1}, 9)},
      {"grey image", TgaHeader(0, 3, 0, 0, 0, 1, 1, 8, 0)},
      {"8-bit true colour", TgaHeader(0, 2, 0, 0, 0, 1, 1, 8, 0)},
      {"colour map without map", TgaHeader(0, 1, 0, 0, 0, 1, 1, 8, 0)},
      {"map entry size", TgaHeader(1, 1, 0, 1, 12, 1, 1, 8, 0)},
      {"map past 256", TgaHeader(1, 1, 200, 100, 24, 1, 1, 8, 0)},
      {"width 0", TgaHeader(0, 2, 0, 0, 0, 0, 1, 24, 0)},
      {"width 20000", TgaHeader(0, 2, 0, 0, 0, 20000, 1, 24, 0)},
      {"interleaved", TgaHeader(0, 2, 0, 0, 0, 1, 1, 24, 0x40)},
      {"identification past the end", TgaHeader(0, 2, 0, 0, 0, 1, 1, 24, 0, 200)},
      {"short header", Bytes(10, 0)},
  };
  for (const auto &c : cases) {
    Bytes b = c.file;
    // TgaHeader has written all 200 identification bytes, so the file is cut to the 18-byte header
    // and 22 of them. The std::string makes this a comparison of text, not of pointers.
    if (std::string(c.what) == "identification past the end") b.resize(40);
    ImageInfo info;
    EXPECT_EQ(ReadImageInfo(b.data(), b.size(), &info), IMAGE_ERROR_READ) << c.what;
    Bytes storage;
    ImageView v;
    EXPECT_EQ(ReadImageLevel(b.data(), b.size(), 0, 0, &storage, &v), IMAGE_ERROR_READ) << c.what;
    // A refused read must also give null pixels, so a caller looking at the view alone sees that
    // there is no image.
    EXPECT_EQ(v.pixels, nullptr);
  }
  // With no data and no result struct the reader still has to return an error rather than touch
  // either pointer.
  EXPECT_EQ(ReadImageInfo(nullptr, 0, nullptr), IMAGE_ERROR_READ);
}

// ---------------------------------------------------------------------------------------------
// BMP

// A hand-made BMP: 40-byte info header, `palette` entries, rows as given (already padded).
Bytes Bmp(int w, int h, int bits, const std::vector<uint32_t> &palette, const Bytes &rows, uint32_t used = 0,
          int compression = 0) {
  Bytes b = {'B', 'M'};
  // 14 bytes of file header and 40 of info header come before the palette, so two entries put the
  // pixels at 62. For compression 3 the same vector supplies the three channel masks, which belong
  // in that very place.
  const uint32_t offset = 54 + (uint32_t)palette.size() * 4;
  Put32(b, offset + (uint32_t)rows.size());
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, (uint32_t)w);
  Put32(b, (uint32_t)h);
  Put16(b, 1);
  Put16(b, (uint32_t)bits);
  Put32(b, (uint32_t)compression);
  Put32(b, (uint32_t)rows.size());
  Put32(b, 2835);
  Put32(b, 2835);
  // The colour count is passed apart from the palette's real size, so a test can make the two
  // disagree. In an 8-bit file 0 stands for all 256.
  Put32(b, used);
  Put32(b, 0);
  for (uint32_t c : palette) Put32(b, c);
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

TEST(BmpFile, ReadsItsLayouts) {
  Bytes storage;
  ImageView v;
  ImageInfo info;
  // 8-bit, 3 wide (rows padded to 4 bytes), bottom-up, 3 palette entries.
  const Bytes rows = {2, 1, 0, 0, 0, 0, 1, 0};
  // Palette entries are written as 0x00RRGGBB, which puts them in the file as blue, green, red and
  // a zero.
  Bytes b = Bmp(3, 2, 8, {0x00FF0000, 0x0000FF00, 0x000000FF}, rows, 3);
  ASSERT_EQ(ReadImageInfo(b.data(), b.size(), &info), IMAGE_OK);
  EXPECT_EQ(info.type, IMAGE_TYPE_BMP);
  EXPECT_EQ(info.format, 8);
  // The size is that of the expanded 32-bit pixels, 3 * 2 * 4, not of the indexed rows.
  EXPECT_EQ(info.bytes, 24u);
  ASSERT_EQ(ReadImageLevel(b.data(), b.size(), 0, 0, &storage, &v), IMAGE_OK);
  EXPECT_EQ(ReadImagePixel(v, 0, 1), 0xFF0000FFu);  // the first stored row is the bottom one
  EXPECT_EQ(ReadImagePixel(v, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(ReadImagePixel(v, 2, 0), 0xFF00FF00u);
  EXPECT_EQ(ReadImagePixel(v, 0, 0), 0xFFFF0000u);
  // 32-bit, top-down (negative height): the fourth byte is not alpha.
  b = Bmp(1, -2, 32, {}, {1, 2, 3, 0, 4, 5, 6, 0});
  ASSERT_EQ(ReadImageInfo(b.data(), b.size(), &info), IMAGE_OK);
  EXPECT_EQ(info.format, 14);
  // The stored height is -2; the sign gives the row order, and the reported height is positive.
  EXPECT_EQ(info.height, 2);
  ASSERT_EQ(ReadImageLevel(b.data(), b.size(), 0, 0, &storage, &v), IMAGE_OK);
  EXPECT_EQ(ReadImagePixel(v, 0, 0), 0xFF030201u);
  EXPECT_EQ(ReadImagePixel(v, 0, 1), 0xFF060504u);
  // 32-bit with the usual channel masks after the header; other masks are refused.
  auto masked = [](uint32_t red) {
    // The red mask varies while green and blue stay usual. Passing 0xFF makes red claim the blue
    // byte, which the reader must refuse.
    Bytes m = Bmp(1, 1, 32, {red, 0xFF00, 0xFF}, {7, 8, 9, 0xFF}, 0, 3);
    return m;
  };
  b = masked(0xFF0000);
  ASSERT_EQ(ReadImageLevel(b.data(), b.size(), 0, 0, &storage, &v), IMAGE_OK);
  EXPECT_EQ(ReadImagePixel(v, 0, 0), 0xFF090807u);
  b = masked(0xFF);
  EXPECT_EQ(ReadImageInfo(b.data(), b.size(), &info), IMAGE_ERROR_READ);
}

TEST(BmpFile, OurGrabWriterReadsBack) {
  Sample s;
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  // The source has 32-bit pixels with a pitch of 20, but the file reads back as format 7, so alpha
  // is not kept and the comparison below forces it to 255.
  ASSERT_TRUE(WriteBmpImage(f, s.view.pixels, s.view.pitch, 5, 3));
  rewind(f);
  // The buffer is larger than so small an image needs; shrinking it to the count fread returns
  // gives the reader the file's true length. The rewind before it is needed, as writing leaves the
  // position at the end.
  Bytes file(4096);
  file.resize(fread(file.data(), 1, file.size(), f));
  fclose(f);
  ImageInfo info;
  ASSERT_EQ(ReadImageInfo(file.data(), file.size(), &info), IMAGE_OK);
  EXPECT_EQ(info.format, 7);
  Bytes storage;
  ImageView v;
  ASSERT_EQ(ReadImageLevel(file.data(), file.size(), 0, 0, &storage, &v), IMAGE_OK);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(ReadImagePixel(v, x, y), ReadImagePixel(s.view, x, y) | 0xFF000000u);
}

TEST(BmpFile, RefusedFiles) {
  const Bytes row8 = {0, 1, 0, 0};
  // Checked first below, so that each refusal can be put down to the one thing its case changes.
  const Bytes good = Bmp(2, 1, 8, {0, 0}, row8, 2);
  // A colour count of 0 means 256 entries, which would reach byte 1078, far beyond the pixels at
  // 62. The 16385-wide case brings its full padded row of 49156 bytes, so the width is refused,
  // not a lack of data.
  const struct {
    const char *what;
    Bytes file;
  } cases[] = {
      {"index past the palette", Bmp(2, 1, 8, {0, 0}, {0, 2, 0, 0}, 2)},
      {"more than 256 colours", Bmp(2, 1, 8, {0, 0}, row8, 300)},
      {"palette over the pixels", Bmp(2, 1, 8, {0, 0}, row8, 0)},
      {"rows past the end", Bmp(2, 3, 8, {0, 0}, row8, 2)},
      {"run-length compressed", Bmp(2, 1, 8, {0, 0}, row8, 2, 1)},
      {"16-bit", Bmp(2, 1, 16, {}, row8)},
      {"height 0", Bmp(2, 0, 24, {}, {})},
      {"height -32768", Bmp(1, -32768, 24, {}, {0, 0, 0, 0})},
      {"width 16385", Bmp(16385, 1, 24, {}, Bytes(49156, 0))},
  };
  ImageInfo info;
  EXPECT_EQ(ReadImageInfo(good.data(), good.size(), &info), IMAGE_OK);
  for (const auto &c : cases) EXPECT_EQ(ReadImageInfo(c.file.data(), c.file.size(), &info), IMAGE_ERROR_READ) << c.what;
  Bytes planes = good;
  // Byte 26 is the low byte of the plane count, which Bmp writes as 1.
  planes[26] = 2;
  EXPECT_EQ(ReadImageInfo(planes.data(), planes.size(), &info), IMAGE_ERROR_READ);
  Bytes offset = good;
  // Bytes 10 to 13 hold where the pixels start; this moves them far past the end of the file.
  Set32(offset, 10, 0xFFFFFFF0u);
  EXPECT_EQ(ReadImageInfo(offset.data(), offset.size(), &info), IMAGE_ERROR_READ);
}

// Each refusal rests on the source images, not on the state of `out`, which is reused from call to
// call.
TEST(ImageFile, WritersRefuseWhatTheReadersWouldRefuse) {
  Bytes out;
  Pixels p8(4, 4, SYS_GFX_P8, 0), rgb(4, 4, SYS_GFX_A8R8G8B8, 0), small(2, 2, SYS_GFX_A8R8G8B8, 0);
  EXPECT_FALSE(EncodeDdsImage(&out, &p8.view, 1, false));           // no palettes
  EXPECT_FALSE(EncodeDdsImage(&out, &rgb.view, 4, false));          // 4 x 4 has three levels
  const ImageView wrong[2] = {rgb.view, rgb.view};
  EXPECT_FALSE(EncodeDdsImage(&out, wrong, 2, false));              // level 1 must be 2 x 2
  const ImageView right[2] = {rgb.view, small.view};
  // The same call with a 2 x 2 second level succeeds, so its size was the reason for the refusal
  // above. It also shows that a chain may stop before 1 x 1.
  EXPECT_TRUE(EncodeDdsImage(&out, right, 2, false));
  // The palettised source is refused even though 32 bits is a depth the writer accepts.
  EXPECT_FALSE(EncodeTgaImage(&out, p8.view, 32, false));
}

}  // namespace
