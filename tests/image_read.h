// Readers of the pictures the program saves, for checking them pixel by pixel: 24-bit BMP
// files and the PNG files of our writer (RGB, 8 bits, filter none).
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_files.h"

// A 24-bit BMP as rows of 0xRRGGBB, top-down; empty when the file is not one.
inline std::vector<uint32_t> ReadBmp(const std::string &path, int *w, int *h) {
  const std::string bytes = ReadFileText(path);
  std::vector<uint32_t> out;
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return out;
  auto u32 = [&](size_t at) {
    return (uint32_t)(uint8_t)bytes[at] | (uint32_t)(uint8_t)bytes[at + 1] << 8 | (uint32_t)(uint8_t)bytes[at + 2] << 16 |
           (uint32_t)(uint8_t)bytes[at + 3] << 24;
  };
  *w = (int)u32(18);
  *h = (int)u32(22);
  const size_t row = ((size_t)*w * 3 + 3) & ~(size_t)3;
  if ((uint8_t)bytes[28] != 24 || bytes.size() != u32(10) + row * (size_t)*h) return out;
  for (int y = *h - 1; y >= 0; y--)
    for (int x = 0; x < *w; x++) {
      const size_t at = u32(10) + row * (size_t)y + (size_t)x * 3;
      out.push_back((uint32_t)(uint8_t)bytes[at + 2] << 16 | (uint32_t)(uint8_t)bytes[at + 1] << 8 |
                    (uint8_t)bytes[at]);
    }
  return out;
}

// The same for a PNG of our writer (RGB, 8 bits, filter none).
inline std::vector<uint32_t> ReadPng(const std::string &path, int *w, int *h) {
  const std::string bytes = ReadFileText(path);
  std::vector<uint32_t> out;
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0) return out;
  auto be = [&](size_t at) {
    return (uint32_t)(uint8_t)bytes[at] << 24 | (uint32_t)(uint8_t)bytes[at + 1] << 16 |
           (uint32_t)(uint8_t)bytes[at + 2] << 8 | (uint8_t)bytes[at + 3];
  };
  std::string packed;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t size = be(at);
    const std::string type = bytes.substr(at + 4, 4);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.data() + at + 4), size + 4);
    if (crc != be(at + 8 + size)) return out;
    if (type == "IHDR") {
      *w = (int)be(at + 8);
      *h = (int)be(at + 12);
    }
    if (type == "IDAT") packed += bytes.substr(at + 8, size);
    at += 12 + size;
  }
  std::vector<uint8_t> raw((size_t)(*w * 3 + 1) * (size_t)*h);
  uLongf rawSize = raw.size();
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef *>(packed.data()), packed.size()) != Z_OK ||
      rawSize != raw.size())
    return out;
  for (int y = 0; y < *h; y++)
    for (int x = 0; x < *w; x++) {
      const uint8_t *p = &raw[(size_t)y * (size_t)(*w * 3 + 1) + 1 + (size_t)x * 3];
      out.push_back((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]);
    }
  return out;
}
