// Bitmap font images for the font tests and the fuzz seeds: a grid of cells with the three
// marker colours in the second row from the bottom, written by our own image writers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"

struct FontImageSpec {
  int width = 160, height = 160, cell = 16;
  uint32_t grid = 0xFFFF00FF, background = 0xFF102030, marker = 0xFFFFFF00, ink = 0xFFFFFFFF;
};

// Cell 0 has its width marker at offset 0 (width 0), cell 1 none (full width), cell 2 at
// offset 5 with an ink pixel at (1, 2) of its glyph area.
inline std::vector<uint32_t> FontImagePixels(const FontImageSpec &s) {
  std::vector<uint32_t> px((size_t)s.width * s.height, s.background);
  for (int y = 0; y < s.height; y++)
    for (int x = 0; x < s.width; x++)
      if (x % s.cell == 0 || y % s.cell == 0) px[(size_t)y * s.width + x] = s.grid;
  uint32_t spare = 0;
  auto at = [&](int x, int y) -> uint32_t & {
    return x >= 0 && y >= 0 && x < s.width && y < s.height ? px[(size_t)y * s.width + x] : spare;
  };
  at(1, 1) = s.marker;
  at(s.cell * 2 + 1 + 5, 1) = s.marker;
  at(s.cell * 2 + 1 + 1, 1 + 2) = s.ink;
  at(s.width - 1, s.height - 2) = s.grid;
  at(s.width - 2, s.height - 2) = s.background;
  at(s.width - 3, s.height - 2) = s.marker;
  return px;
}

// Writes the image as TGA (bits 32 or 16) or, for a name ending in ".bmp", 24-bit BMP.
inline bool WriteFontImage(const std::string &path, const FontImageSpec &s, int bits = 32) {
  std::vector<uint32_t> px = FontImagePixels(s);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok;
  if (path.size() > 4 && (path.compare(path.size() - 4, 4, ".bmp") == 0 || path.compare(path.size() - 4, 4, ".BMP") == 0)) {
    ok = WriteBmpImage(f, reinterpret_cast<const uint8_t *>(px.data()), s.width * 4, s.width, s.height);
  } else {
    ImageView v = {reinterpret_cast<uint8_t *>(px.data()), s.width * 4, s.width, s.height, SYS_GFX_A8R8G8B8};
    ok = WriteTgaImage(f, v, bits, false);
  }
  return fclose(f) == 0 && ok;
}
