/*
 * Writes top-down 32-bit pixels to an open FILE as an uncompressed BMP or a zlib-packed PNG. Both
 * writers first put their pixel arguments through Sane, then build the headers byte by byte in
 * vectors, so neither the host's byte order nor struct padding reaches the file. The BMP goes out
 * row by row, while the PNG is assembled and packed in memory before its data chunk is written. A
 * false result can leave a partial file behind, and the FILE stays open either way.
 */
#include "engine/scene/imagefile.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3 gives
  // 16.
  const uint32_t rowBytes = ((uint32_t)width * 3 + 3) & ~3u;
  // Sane's limits keep this within 32 bits: 32768 rows of 98304 bytes are 3221225472, and the 54
  // header bytes still fit on top.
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
  // Only width x 3 bytes are overwritten per row, so the padding stays zero.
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
  // The checksum covers type and data but not the length. An empty chunk skips this call, since
  // crc32 with a null buffer returns its start value and would lose the type's part.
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
  // compress2 takes the buffer's capacity in packedSize and leaves the packed length there, so the
  // chunk is written with packedSize and not packed.size().
  uLongf packedSize = compressBound((uLong)raw.size());
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), (uLong)raw.size(), 6) != Z_OK) return false;
  return WriteChunk(file, "IDAT", packed.data(), packedSize) && WriteChunk(file, "IEND", nullptr, 0);
}

bool IsPngName(const char *name) {
  if (!name) return false;
  const size_t n = strlen(name);
  if (n < 4) return false;
  // A bare ".png" passes too: n is 4 and e is the whole name.
  const char *e = name + n - 4;
  return e[0] == '.' && (e[1] == 'P' || e[1] == 'p') && (e[2] == 'N' || e[2] == 'n') && (e[3] == 'G' || e[3] == 'g');
}
