// Image files: the DDS, BMP and TGA readers and the DDS, TGA, BMP and PNG writers.
#include "engine/scene/imagefile.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/scene/display.h"
#include "platform/sys_gfx.h"

static void Put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
static void Put32(std::vector<uint8_t> &b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
static void Put32Big(std::vector<uint8_t> &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}

static bool Sane(const uint8_t *pixels, int pitch, int width, int height) {
  // Files of up to 32768 pixels a side; anything larger is no screen.
  return pixels && width > 0 && height > 0 && width <= 32768 && height <= 32768 && pitch >= width * 4;
}

bool WriteBmpImage(FILE *file, const uint8_t *pixels, int pitch, int width, int height) {
  if (!file || !Sane(pixels, pitch, width, height)) return false;
  const uint32_t rowBytes = ((uint32_t)width * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * (uint32_t)height;
  std::vector<uint8_t> head;
  head.push_back('B');
  head.push_back('M');
  Put32(head, 54 + imageBytes);
  Put32(head, 0);
  Put32(head, 54);
  Put32(head, 40);
  Put32(head, (uint32_t)width);
  Put32(head, (uint32_t)height);  // positive: rows bottom-up
  Put16(head, 1);
  Put16(head, 24);
  Put32(head, 0);
  Put32(head, imageBytes);
  Put32(head, 2835);  // 72 dots per inch
  Put32(head, 2835);
  Put32(head, 0);
  Put32(head, 0);
  if (fwrite(head.data(), 1, head.size(), file) != head.size()) return false;
  std::vector<uint8_t> row(rowBytes, 0);
  for (int y = height - 1; y >= 0; y--) {
    const uint8_t *src = pixels + (size_t)y * (size_t)pitch;
    for (int x = 0; x < width; x++) {
      // A8R8G8B8 in memory is B, G, R, A: the BMP's order without the alpha.
      row[(size_t)x * 3] = src[x * 4];
      row[(size_t)x * 3 + 1] = src[x * 4 + 1];
      row[(size_t)x * 3 + 2] = src[x * 4 + 2];
    }
    if (fwrite(row.data(), 1, rowBytes, file) != rowBytes) return false;
  }
  return true;
}

static bool WriteChunk(FILE *file, const char *type, const uint8_t *data, size_t size) {
  std::vector<uint8_t> head;
  Put32Big(head, (uint32_t)size);
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), 4);
  if (size) crc = crc32(crc, data, (uInt)size);
  std::vector<uint8_t> tail;
  Put32Big(tail, (uint32_t)crc);
  return fwrite(head.data(), 1, head.size(), file) == head.size() && (size == 0 || fwrite(data, 1, size, file) == size) &&
         fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

bool WritePngImage(FILE *file, const uint8_t *pixels, int pitch, int width, int height) {
  if (!file || !Sane(pixels, pitch, width, height)) return false;
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (fwrite(signature, 1, 8, file) != 8) return false;
  std::vector<uint8_t> header;
  Put32Big(header, (uint32_t)width);
  Put32Big(header, (uint32_t)height);
  header.push_back(8);  // bits per channel
  header.push_back(2);  // RGB
  header.push_back(0);  // deflate
  header.push_back(0);  // no filters beyond the per-row byte
  header.push_back(0);  // not interlaced
  if (!WriteChunk(file, "IHDR", header.data(), header.size())) return false;
  const size_t rowBytes = 1 + (size_t)width * 3;
  std::vector<uint8_t> raw(rowBytes * (size_t)height);
  for (int y = 0; y < height; y++) {
    uint8_t *dst = &raw[rowBytes * (size_t)y];
    const uint8_t *src = pixels + (size_t)y * (size_t)pitch;
    dst[0] = 0;  // filter: none
    for (int x = 0; x < width; x++) {
      dst[1 + x * 3] = src[x * 4 + 2];
      dst[2 + x * 3] = src[x * 4 + 1];
      dst[3 + x * 3] = src[x * 4];
    }
  }
  uLongf packedSize = compressBound((uLong)raw.size());
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), (uLong)raw.size(), 6) != Z_OK) return false;
  return WriteChunk(file, "IDAT", packed.data(), packedSize) && WriteChunk(file, "IEND", nullptr, 0);
}

bool IsPngName(const char *name) {
  if (!name) return false;
  const size_t n = strlen(name);
  if (n < 4) return false;
  const char *e = name + n - 4;
  return e[0] == '.' && (e[1] == 'P' || e[1] == 'p') && (e[2] == 'N' || e[2] == 'n') && (e[3] == 'G' || e[3] == 'g');
}

// ---------------------------------------------------------------------------------------------
// Readers

const char kImageReadError[] = "Error reading image file info";
const char kDdsSizeError[] = "DDS file size error for file";

namespace {

inline uint32_t U16(const uint8_t *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
inline uint32_t U32(const uint8_t *p) { return U16(p) | (U16(p + 2) << 16); }

bool SideOk(int64_t side) { return side >= 1 && side <= IMAGE_MAX_SIDE; }

// What a reader found: the info and where the pixels are.
struct Layout {
  ImageInfo info;
  // DDS: the device format of the data. BMP and TGA: the file's layout.
  size_t pixelOffset;
  int bits;            // bits per stored pixel (BMP, TGA)
  int topDown;         // rows run top-down
  int rightToLeft;     // TGA columns run right to left
  int runLength;       // TGA run-length packets
  int alpha;           // the stored alpha is kept
  size_t paletteOffset;
  int paletteCount;    // entries
  int paletteBits;     // 32 for BMP (B, G, R, reserved); 15, 16, 24 or 32 for TGA
  int paletteFirst;    // TGA: the pixel value of entry 0
};

// ---- DDS

enum : uint32_t {
  DDS_HEADER_BYTES = 128,
  DDSD_MIPMAPCOUNT = 0x20000,
  DDPF_ALPHAPIXELS = 0x1,
  DDPF_FOURCC = 0x4,
  DDPF_RGB = 0x40,
  DDSCAPS2_CUBEMAP = 0x200,
  DDSCAPS2_ALL_FACES = 0xFC00,
  DDSCAPS2_VOLUME = 0x200000,
};

uint32_t FourCC(const char *s) { return (uint32_t)s[0] | ((uint32_t)s[1] << 8) | ((uint32_t)s[2] << 16) | ((uint32_t)s[3] << 24); }

// The device format the DDS pixel format block describes; SYS_GFX_FORMAT_UNKNOWN for any other.
int DdsFormat(const uint8_t *pf) {
  if (U32(pf) != 32) return SYS_GFX_FORMAT_UNKNOWN;
  const uint32_t flags = U32(pf + 4), fourCC = U32(pf + 8), bitCount = U32(pf + 12);
  const uint32_t r = U32(pf + 16), g = U32(pf + 20), b = U32(pf + 24), a = U32(pf + 28);
  if (flags & DDPF_FOURCC) {
    static const char *const kNames[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5"};
    for (int i = 0; i < 5; i++)
      if (fourCC == FourCC(kNames[i])) return SYS_GFX_DXT1 + i;
    return SYS_GFX_FORMAT_UNKNOWN;
  }
  if (!(flags & DDPF_RGB)) return SYS_GFX_FORMAT_UNKNOWN;
  const bool alpha = (flags & DDPF_ALPHAPIXELS) && a != 0;
  if (bitCount == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) {
    if (alpha) return a == 0xFF000000u ? SYS_GFX_A8R8G8B8 : SYS_GFX_FORMAT_UNKNOWN;
    return SYS_GFX_X8R8G8B8;
  }
  if (bitCount == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF && !alpha) return SYS_GFX_R8G8B8;
  if (bitCount == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F && !alpha) return SYS_GFX_R5G6B5;
  if (bitCount == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F) {
    if (alpha) return a == 0x8000 ? SYS_GFX_A1R5G5B5 : SYS_GFX_FORMAT_UNKNOWN;
    return SYS_GFX_X1R5G5B5;
  }
  if (bitCount == 16 && r == 0xF00 && g == 0xF0 && b == 0xF && alpha && a == 0xF000) return SYS_GFX_A4R4G4B4;
  return SYS_GFX_FORMAT_UNKNOWN;
}

// Bytes of one face: every level, halving down to 1.
uint64_t DdsFaceBytes(int format, int width, int height, int levels) {
  uint64_t total = 0;
  for (int i = 0; i < levels; i++) total += DeviceLevelBytes(format, MipLevelSide(width, i), MipLevelSide(height, i));
  return total;
}

int ParseDds(const uint8_t *d, size_t size, bool checkSize, Layout *out) {
  if (size < DDS_HEADER_BYTES || memcmp(d, "DDS ", 4) != 0 || U32(d + 4) != 124) return IMAGE_ERROR_READ;
  const uint32_t flags = U32(d + 8), height = U32(d + 12), width = U32(d + 16), mips = U32(d + 28);
  const uint32_t caps2 = U32(d + 112);
  if (!SideOk(width) || !SideOk(height)) return IMAGE_ERROR_READ;
  if (caps2 & DDSCAPS2_VOLUME) return IMAGE_ERROR_READ;  // volume files are not read
  const int format = DdsFormat(d + 76);
  if (format == SYS_GFX_FORMAT_UNKNOWN) return IMAGE_ERROR_READ;
  int levels = 1;
  if ((flags & DDSD_MIPMAPCOUNT) || mips > 0) levels = mips > 1 ? (int)std::min<uint32_t>(mips, 64) : 1;
  if (levels > FullMipCount((int)width, (int)height)) return IMAGE_ERROR_READ;
  int faces = 1;
  if (caps2 & DDSCAPS2_CUBEMAP) {
    // Only whole cube maps: six square faces.
    if ((caps2 & DDSCAPS2_ALL_FACES) != DDSCAPS2_ALL_FACES || width != height) return IMAGE_ERROR_READ;
    faces = 6;
  }
  const uint64_t need = DDS_HEADER_BYTES + (uint64_t)faces * DdsFaceBytes(format, (int)width, (int)height, levels);
  if (checkSize) {
    if (size < need) return IMAGE_ERROR_READ;
    if (size > need) return IMAGE_ERROR_DDS_SIZE;
  }
  ImageInfo &info = out->info;
  info.type = IMAGE_TYPE_DDS;
  info.width = (int)width;
  info.height = (int)height;
  info.format = PixelFormatFromDevice(format, nullptr);
  info.dataFormat = format;
  info.levels = levels;
  info.faces = faces;
  info.cube = faces == 6;
  info.dds = 1;
  out->pixelOffset = DDS_HEADER_BYTES;
  return IMAGE_OK;
}

// ---- BMP

int ParseBmp(const uint8_t *d, size_t size, Layout *out) {
  if (size < 54 || d[0] != 'B' || d[1] != 'M') return IMAGE_ERROR_READ;
  const uint32_t pixelOffset = U32(d + 10), infoSize = U32(d + 14);
  if (infoSize < 40 || (uint64_t)14 + infoSize > size) return IMAGE_ERROR_READ;
  const int32_t width = (int32_t)U32(d + 18), height = (int32_t)U32(d + 22);
  const uint32_t planes = U16(d + 26), bits = U16(d + 28), compression = U32(d + 30), used = U32(d + 46);
  if (!SideOk(width) || height == 0 || !SideOk(height < 0 ? -(int64_t)height : height)) return IMAGE_ERROR_READ;
  if (planes != 1 || (bits != 8 && bits != 24 && bits != 32)) return IMAGE_ERROR_READ;
  uint64_t paletteEnd = 14 + (uint64_t)infoSize;
  if (compression == 3 && bits == 32) {
    // Uncompressed pixels with their channel masks: only the usual B, G, R order is read. The
    // masks follow a 40-byte header and are part of the longer ones.
    if (size < 66 || U32(d + 54) != 0xFF0000 || U32(d + 58) != 0xFF00 || U32(d + 62) != 0xFF) return IMAGE_ERROR_READ;
    if (infoSize == 40) paletteEnd += 12;
  } else if (compression != 0) {
    return IMAGE_ERROR_READ;
  }
  const uint64_t rows = height < 0 ? -(int64_t)height : height;
  const uint64_t rowBytes = (((uint64_t)width * bits + 31) / 32) * 4;
  int colours = 0;
  if (bits == 8) {
    if (used > 256) return IMAGE_ERROR_READ;
    colours = used ? (int)used : 256;
    paletteEnd += (uint64_t)colours * 4;
  }
  if (pixelOffset < paletteEnd || (uint64_t)pixelOffset + rowBytes * rows > size) return IMAGE_ERROR_READ;
  if (bits == 8) {
    // Every index must name a palette entry.
    for (uint64_t y = 0; y < rows; y++) {
      const uint8_t *row = d + pixelOffset + y * rowBytes;
      for (int x = 0; x < width; x++)
        if (row[x] >= colours) return IMAGE_ERROR_READ;
    }
  }
  ImageInfo &info = out->info;
  info.type = IMAGE_TYPE_BMP;
  info.width = width;
  info.height = (int)rows;
  info.format = bits == 8 ? DISPLAY_FORMAT_A8R8G8B8 : bits == 24 ? DISPLAY_FORMAT_R8G8B8 : DISPLAY_FORMAT_X8R8G8B8;
  info.dataFormat = SYS_GFX_A8R8G8B8;
  info.levels = info.faces = 1;
  out->pixelOffset = pixelOffset;
  out->bits = (int)bits;
  out->topDown = height < 0;
  out->paletteOffset = 14 + infoSize;
  out->paletteCount = colours;
  out->paletteBits = 32;
  return IMAGE_OK;
}

// ---- TGA

int TgaEntryBytes(int bits) { return bits == 15 || bits == 16 ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : 0; }

// Walks the pixel data (plain or packets): every pixel within the data and, for colour-mapped
// images, every index within the map. The data's end on success, 0 on failure.
size_t CheckTgaPixels(const uint8_t *d, size_t size, const Layout &l) {
  const uint64_t count = (uint64_t)l.info.width * (uint64_t)l.info.height;
  const size_t bpp = (size_t)l.bits / 8;
  size_t at = l.pixelOffset;
  const bool mapped = l.paletteCount > 0;
  auto indexOk = [&](const uint8_t *p) { return !mapped || (p[0] >= l.paletteFirst && p[0] < l.paletteFirst + l.paletteCount); };
  if (!l.runLength) {
    if (count * bpp > size - at) return 0;
    if (mapped)
      for (uint64_t i = 0; i < count; i++)
        if (!indexOk(d + at + i)) return 0;
    return at + (size_t)(count * bpp);
  }
  uint64_t done = 0;
  while (done < count) {
    if (at >= size) return 0;
    const uint8_t head = d[at++];
    const uint64_t n = (uint64_t)(head & 127) + 1;
    if (n > count - done) return 0;
    const uint64_t stored = (head & 128) ? 1 : n;
    if (stored * bpp > size - at) return 0;
    for (uint64_t i = 0; i < stored; i++)
      if (!indexOk(d + at + i * bpp)) return 0;
    at += (size_t)(stored * bpp);
    done += n;
  }
  return at;
}

int ParseTga(const uint8_t *d, size_t size, Layout *out) {
  if (size < 18) return IMAGE_ERROR_READ;
  const int idLength = d[0], mapType = d[1], type = d[2];
  const int mapFirst = (int)U16(d + 3), mapLength = (int)U16(d + 5), mapBits = d[7];
  const int width = (int)U16(d + 12), height = (int)U16(d + 14), bits = d[16], descriptor = d[17];
  if (type != 1 && type != 2 && type != 9 && type != 10) return IMAGE_ERROR_READ;
  if (mapType > 1 || !SideOk(width) || !SideOk(height) || (descriptor & 0xC0)) return IMAGE_ERROR_READ;
  const bool mapped = type == 1 || type == 9;
  if (mapType == 1 && (TgaEntryBytes(mapBits) == 0 || mapLength == 0)) return IMAGE_ERROR_READ;
  if (mapped) {
    if (mapType != 1 || bits != 8 || mapFirst + mapLength > 256) return IMAGE_ERROR_READ;
  } else if (bits != 16 && bits != 24 && bits != 32) {
    return IMAGE_ERROR_READ;
  }
  const uint64_t mapBytes = mapType == 1 ? (uint64_t)mapLength * TgaEntryBytes(mapBits) : 0;
  const uint64_t pixelOffset = 18 + (uint64_t)idLength + mapBytes;
  if (pixelOffset > size) return IMAGE_ERROR_READ;
  const int alphaBits = descriptor & 15;
  out->pixelOffset = (size_t)pixelOffset;
  out->bits = bits;
  out->topDown = (descriptor & 0x20) != 0;
  out->rightToLeft = (descriptor & 0x10) != 0;
  out->runLength = type >= 9;
  out->alpha = alphaBits != 0;
  if (mapped) {
    out->paletteOffset = 18 + (size_t)idLength;
    out->paletteCount = mapLength;
    out->paletteBits = mapBits;
    out->paletteFirst = mapFirst;
  }
  ImageInfo &info = out->info;
  info.type = IMAGE_TYPE_TGA;
  info.width = width;
  info.height = height;
  info.levels = info.faces = 1;
  info.dataFormat = SYS_GFX_A8R8G8B8;
  if (mapped || (bits == 32 && alphaBits)) info.format = DISPLAY_FORMAT_A8R8G8B8;
  else if (bits == 32) info.format = DISPLAY_FORMAT_X8R8G8B8;
  else if (bits == 24) info.format = DISPLAY_FORMAT_R8G8B8;
  else info.format = DISPLAY_FORMAT_A1R5G5B5;
  if (!CheckTgaPixels(d, size, *out)) return IMAGE_ERROR_READ;
  return IMAGE_OK;
}

int Parse(const void *data, size_t size, Layout *out) {
  memset(out, 0, sizeof *out);
  const uint8_t *d = static_cast<const uint8_t *>(data);
  int result = IMAGE_ERROR_READ;
  if (d && size >= 4) {
    if (memcmp(d, "DDS ", 4) == 0) result = ParseDds(d, size, true, out);
    else if (d[0] == 'B' && d[1] == 'M') result = ParseBmp(d, size, out);
    else result = ParseTga(d, size, out);
  }
  if (result != IMAGE_OK) {
    memset(out, 0, sizeof *out);
    return result;
  }
  ImageInfo &info = out->info;
  info.bytes = ImageChainBytes(info.format, info.width, info.height, info.levels);
  return IMAGE_OK;
}

// A stored pixel (BMP or TGA, `bits` wide, little-endian B, G, R[, A]) as 0xAARRGGBB.
inline uint32_t StoredColour(const uint8_t *p, int bits, bool alpha) {
  switch (bits) {
    case 15:
    case 16: {
      const uint32_t v = U16(p);
      auto x5 = [](uint32_t c) { return (c << 3) | (c >> 2); };
      const uint32_t a = (!alpha || (v & 0x8000)) ? 255u : 0u;
      return (a << 24) | (x5((v >> 10) & 31) << 16) | (x5((v >> 5) & 31) << 8) | x5(v & 31);
    }
    case 24: return 0xFF000000u | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
    case 32: return ((alpha ? (uint32_t)p[3] : 255u) << 24) | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
    default: return 0;
  }
}

inline void PutColour(uint8_t *p, uint32_t c) {
  p[0] = (uint8_t)c;
  p[1] = (uint8_t)(c >> 8);
  p[2] = (uint8_t)(c >> 16);
  p[3] = (uint8_t)(c >> 24);
}

// Decoded pictures are A8R8G8B8 rows top-down, `width` x 4 bytes each.
void DecodeBmp(const uint8_t *d, const Layout &l, uint8_t *out) {
  const int w = l.info.width, h = l.info.height;
  const size_t rowBytes = (((size_t)w * l.bits + 31) / 32) * 4, bpp = (size_t)l.bits / 8;
  uint32_t palette[256] = {};
  for (int i = 0; i < l.paletteCount; i++) palette[i] = StoredColour(d + l.paletteOffset + (size_t)i * 4, 32, false);
  for (int y = 0; y < h; y++) {
    const uint8_t *row = d + l.pixelOffset + (size_t)(l.topDown ? y : h - 1 - y) * rowBytes;
    uint8_t *dst = out + (size_t)y * w * 4;
    if (l.bits == 8)
      for (int x = 0; x < w; x++) PutColour(dst + x * 4, palette[row[x]]);
    else
      for (int x = 0; x < w; x++) PutColour(dst + x * 4, StoredColour(row + x * bpp, l.bits, false));
  }
}

void DecodeTga(const uint8_t *d, const Layout &l, uint8_t *out) {
  const int w = l.info.width, h = l.info.height;
  const size_t bpp = (size_t)l.bits / 8;
  uint32_t palette[256] = {};
  const bool mapped = l.paletteCount > 0;
  if (mapped) {
    const size_t entry = (size_t)TgaEntryBytes(l.paletteBits);
    for (int i = 0; i < l.paletteCount; i++)
      palette[i] = StoredColour(d + l.paletteOffset + (size_t)i * entry, l.paletteBits, l.paletteBits == 32);
  }
  auto colour = [&](const uint8_t *p) {
    return mapped ? palette[p[0] - l.paletteFirst] : StoredColour(p, l.bits, l.alpha);
  };
  // Pixels come in file order, row by row; each row lands at its place top-down, left to right.
  const uint8_t *p = d + l.pixelOffset;
  const int step = l.rightToLeft ? -4 : 4;
  int fy = 0, fx = 0;
  uint8_t *at = nullptr;
  auto rowStart = [&]() {
    const int y = l.topDown ? fy : h - 1 - fy;
    at = out + (size_t)y * w * 4 + (l.rightToLeft ? (size_t)(w - 1) * 4 : 0);
  };
  auto put = [&](uint32_t c) {
    PutColour(at, c);
    at += step;
    if (++fx == w && ++fy < h) {
      fx = 0;
      rowStart();
    }
  };
  rowStart();
  const size_t count = (size_t)w * (size_t)h;
  if (!l.runLength) {
    for (size_t i = 0; i < count; i++, p += bpp) put(colour(p));
    return;
  }
  size_t i = 0;
  while (i < count) {  // the packets were checked by the header reader
    const uint8_t head = *p++;
    const size_t n = (size_t)(head & 127) + 1;
    if (head & 128) {
      const uint32_t c = colour(p);
      p += bpp;
      for (size_t k = 0; k < n; k++) put(c);
    } else {
      for (size_t k = 0; k < n; k++, p += bpp) put(colour(p));
    }
    i += n;
  }
}

}  // namespace

int ReadImageInfo(const void *data, size_t size, ImageInfo *info) {
  Layout l;
  const int result = Parse(data, size, &l);
  if (info) *info = l.info;
  return result;
}

bool IsDdsImageData(const void *data, size_t size) {
  Layout l;
  memset(&l, 0, sizeof l);
  return data && ParseDds(static_cast<const uint8_t *>(data), size, false, &l) == IMAGE_OK;
}

int ReadImageLevel(const void *data, size_t size, int face, int level, std::vector<uint8_t> *storage, ImageView *out) {
  if (!out) return IMAGE_ERROR_READ;
  memset(out, 0, sizeof *out);
  Layout l;
  const int result = Parse(data, size, &l);
  if (result != IMAGE_OK) return result;
  const ImageInfo &info = l.info;
  if (face < 0 || face >= info.faces || level < 0 || level >= info.levels) return IMAGE_ERROR_READ;
  const uint8_t *d = static_cast<const uint8_t *>(data);
  if (info.dds) {
    size_t at = l.pixelOffset + (size_t)face * (size_t)DdsFaceBytes(info.dataFormat, info.width, info.height, info.levels) +
                (size_t)DdsFaceBytes(info.dataFormat, info.width, info.height, level);
    const int w = MipLevelSide(info.width, level), h = MipLevelSide(info.height, level);
    *out = ImageView{const_cast<uint8_t *>(d + at), DeviceRowBytes(info.dataFormat, w), w, h, info.dataFormat};
    return IMAGE_OK;
  }
  if (!storage) return IMAGE_ERROR_READ;
  storage->resize((size_t)info.width * (size_t)info.height * 4);
  if (info.type == IMAGE_TYPE_BMP) DecodeBmp(d, l, storage->data());
  else DecodeTga(d, l, storage->data());
  *out = ImageView{storage->data(), info.width * 4, info.width, info.height, SYS_GFX_A8R8G8B8};
  return IMAGE_OK;
}

// ---------------------------------------------------------------------------------------------
// Writers

namespace {

bool SameSize(const ImageView &v, int width, int height, int format) {
  return v.pixels && v.width == width && v.height == height && v.format == format &&
         v.pitch >= DeviceRowBytes(format, width);
}

// The DDS pixel format block of a device format: flags, four-character code, bits and masks.
bool DdsPixelFormat(int format, uint32_t pf[8]) {
  memset(pf, 0, 8 * sizeof(uint32_t));
  pf[0] = 32;
  if (IsDxtFormat(format)) {
    static const char *const kNames[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5"};
    pf[1] = DDPF_FOURCC;
    pf[2] = FourCC(kNames[format - SYS_GFX_DXT1]);
    return true;
  }
  pf[1] = DDPF_RGB;
  switch (format) {
    case SYS_GFX_A8R8G8B8: pf[7] = 0xFF000000u; [[fallthrough]];
    case SYS_GFX_X8R8G8B8:
    case SYS_GFX_R8G8B8:
      pf[3] = format == SYS_GFX_R8G8B8 ? 24 : 32;
      pf[4] = 0xFF0000;
      pf[5] = 0xFF00;
      pf[6] = 0xFF;
      break;
    case SYS_GFX_R5G6B5:
      pf[3] = 16, pf[4] = 0xF800, pf[5] = 0x7E0, pf[6] = 0x1F;
      break;
    case SYS_GFX_A1R5G5B5: pf[7] = 0x8000; [[fallthrough]];
    case SYS_GFX_X1R5G5B5:
      pf[3] = 16, pf[4] = 0x7C00, pf[5] = 0x3E0, pf[6] = 0x1F;
      break;
    case SYS_GFX_A4R4G4B4:
      pf[3] = 16, pf[4] = 0xF00, pf[5] = 0xF0, pf[6] = 0xF, pf[7] = 0xF000;
      break;
    default: return false;
  }
  if (pf[7]) pf[1] |= DDPF_ALPHAPIXELS;
  return true;
}

bool WriteAll(FILE *file, const std::vector<uint8_t> &bytes) {
  return file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

bool EncodeDdsImage(std::vector<uint8_t> *out, const ImageView *images, int levels, bool cube) {
  if (!out || !images || levels < 1) return false;
  const ImageView &top = images[0];
  const int format = top.format, faces = cube ? 6 : 1;
  uint32_t pf[8];
  if (!SideOk(top.width) || !SideOk(top.height) || !DdsPixelFormat(format, pf)) return false;
  if (levels > FullMipCount(top.width, top.height) || (cube && top.width != top.height)) return false;
  for (int f = 0; f < faces; f++)
    for (int i = 0; i < levels; i++)
      if (!SameSize(images[f * levels + i], MipLevelSide(top.width, i), MipLevelSide(top.height, i), format)) return false;
  const bool dxt = IsDxtFormat(format);
  std::vector<uint8_t> &b = *out;
  b.insert(b.end(), {'D', 'D', 'S', ' '});
  Put32(b, 124);
  Put32(b, 0x1 | 0x2 | 0x4 | 0x1000 | (dxt ? 0x80000u : 0x8u) | (levels > 1 ? (uint32_t)DDSD_MIPMAPCOUNT : 0u));
  Put32(b, (uint32_t)top.height);
  Put32(b, (uint32_t)top.width);
  Put32(b, dxt ? (uint32_t)DeviceLevelBytes(format, top.width, top.height) : (uint32_t)DeviceRowBytes(format, top.width));
  Put32(b, 0);  // depth
  Put32(b, (uint32_t)levels);
  for (int i = 0; i < 11; i++) Put32(b, 0);
  for (int i = 0; i < 8; i++) Put32(b, pf[i]);
  const uint32_t complex = (levels > 1 || cube) ? 0x8 : 0;
  Put32(b, 0x1000 | complex | (levels > 1 ? 0x400000u : 0u));
  Put32(b, cube ? (uint32_t)(DDSCAPS2_CUBEMAP | DDSCAPS2_ALL_FACES) : 0u);
  for (int i = 0; i < 3; i++) Put32(b, 0);
  for (int f = 0; f < faces; f++)
    for (int i = 0; i < levels; i++) {
      const ImageView &v = images[f * levels + i];
      const size_t rowBytes = (size_t)DeviceRowBytes(format, v.width);
      for (int r = 0; r < DeviceRowCount(format, v.height); r++) {
        const uint8_t *row = v.pixels + (size_t)r * (size_t)v.pitch;
        b.insert(b.end(), row, row + rowBytes);
      }
    }
  return true;
}

bool WriteDdsImage(FILE *file, const ImageView *images, int levels, bool cube) {
  std::vector<uint8_t> bytes;
  return EncodeDdsImage(&bytes, images, levels, cube) && WriteAll(file, bytes);
}

bool EncodeTgaImage(std::vector<uint8_t> *out, const ImageView &image, int bits, bool runLength) {
  if (!out || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  if (!image.pixels || !SideOk(image.width) || !SideOk(image.height) || !IsConvertibleFormat(image.format)) return false;
  const int w = image.width, h = image.height;
  std::vector<uint8_t> argb((size_t)w * h * 4);
  const ImageView whole = {argb.data(), w * 4, w, h, SYS_GFX_A8R8G8B8};
  if (ConvertImage(image, nullptr, whole, nullptr, IMAGE_FILTER_POINT, 0) != 0) return false;
  auto colourAt = [&](size_t i) {
    const uint8_t *p = &argb[i * 4];
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
  };
  // Pixels as they are stored: palette indices or B, G, R[, A] bytes.
  const size_t count = (size_t)w * h, bpp = (size_t)(bits == 16 ? 2 : bits / 8);
  std::vector<uint8_t> stored(count * bpp);
  std::vector<uint32_t> palette;
  if (bits == 8) {
    palette.reserve(256);
    std::vector<uint32_t> sorted;
    for (size_t i = 0; i < count; i++) sorted.push_back(colourAt(i));
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.size() > 256) return false;
    palette = sorted;
    for (size_t i = 0; i < count; i++)
      stored[i] = (uint8_t)(std::lower_bound(palette.begin(), palette.end(), colourAt(i)) - palette.begin());
  } else {
    const ImageView target = {stored.data(), w * (int)bpp, w, h,
                              bits == 32 ? SYS_GFX_A8R8G8B8 : bits == 24 ? SYS_GFX_R8G8B8 : SYS_GFX_A1R5G5B5};
    if (ConvertImage(whole, nullptr, target, nullptr, IMAGE_FILTER_POINT, 0) != 0) return false;
  }
  std::vector<uint8_t> &b = *out;
  b.push_back(0);                                  // no identification field
  b.push_back(bits == 8 ? 1 : 0);                  // colour map
  b.push_back((uint8_t)((bits == 8 ? 1 : 2) + (runLength ? 8 : 0)));
  Put16(b, 0);
  Put16(b, (uint32_t)palette.size());
  b.push_back(bits == 8 ? 32 : 0);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, (uint32_t)w);
  Put16(b, (uint32_t)h);
  b.push_back((uint8_t)bits);
  b.push_back((uint8_t)(0x20 | (bits == 32 || bits == 8 ? 8 : bits == 16 ? 1 : 0)));  // top-down, alpha bits
  for (uint32_t c : palette) Put32(b, c);
  if (!runLength) {
    b.insert(b.end(), stored.begin(), stored.end());
    return true;
  }
  // Packets never cross a row: a run of two or more equal pixels, or up to 128 raw pixels.
  for (int y = 0; y < h; y++) {
    const uint8_t *row = &stored[(size_t)y * w * bpp];
    auto same = [&](int a, int c) { return memcmp(row + a * bpp, row + c * bpp, bpp) == 0; };
    int x = 0;
    while (x < w) {
      int run = 1;
      while (x + run < w && run < 128 && same(x, x + run)) run++;
      if (run >= 2) {
        b.push_back((uint8_t)(0x80 | (run - 1)));
        b.insert(b.end(), row + x * bpp, row + (x + 1) * bpp);
        x += run;
        continue;
      }
      int raw = 1;
      while (x + raw < w && raw < 128 && !(x + raw + 1 < w && same(x + raw, x + raw + 1))) raw++;
      b.push_back((uint8_t)(raw - 1));
      b.insert(b.end(), row + x * bpp, row + (x + raw) * bpp);
      x += raw;
    }
  }
  return true;
}

bool WriteTgaImage(FILE *file, const ImageView &image, int bits, bool runLength) {
  std::vector<uint8_t> bytes;
  return EncodeTgaImage(&bytes, image, bits, runLength) && WriteAll(file, bytes);
}
