// Texture pixels: DXT5-encoding a 512 x 512 picture, and reading a 1024 x 1024 32-bit TGA with
// its full chain of mip levels made by halving, without a device. Milliseconds per run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"

namespace {

// A picture with gradients, edges and noise, as texture art has.
std::vector<uint8_t> Picture(int w, int h) {
  std::vector<uint8_t> p((size_t)w * h * 4);
  uint32_t noise = 12345;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      noise = noise * 1664525u + 1013904223u;
      uint8_t *q = &p[((size_t)y * w + x) * 4];
      q[0] = (uint8_t)(x / 2 + (noise >> 28));
      q[1] = (uint8_t)((x ^ y) & 0x40 ? 200 : 40);
      q[2] = (uint8_t)(y / 4 + (noise >> 29));
      q[3] = (uint8_t)((x + y) & 0xFF);
    }
  return p;
}

void BM_EncodeDxt5_512(benchmark::State &state) {
  const int side = 512;
  std::vector<uint8_t> argb = Picture(side, side);
  std::vector<uint8_t> blocks(DeviceLevelBytes(SYS_GFX_DXT5, side, side));
  const ImageView src = {argb.data(), side * 4, side, side, SYS_GFX_A8R8G8B8};
  const ImageView dst = {blocks.data(), DeviceRowBytes(SYS_GFX_DXT5, side), side, side, SYS_GFX_DXT5};
  for (auto _ : state) {
    if (ConvertImage(src, nullptr, dst, nullptr, IMAGE_FILTER_POINT, 0) != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(blocks.data());
  }
}
BENCHMARK(BM_EncodeDxt5_512)->Unit(benchmark::kMillisecond);

void BM_TgaPixelsWithMips_1024(benchmark::State &state) {
  const int side = 1024;
  std::vector<uint8_t> argb = Picture(side, side), file;
  const ImageView picture = {argb.data(), side * 4, side, side, SYS_GFX_A8R8G8B8};
  if (!EncodeTgaImage(&file, picture, 32, false)) {
    state.SkipWithError("no TGA");
    return;
  }
  const int levels = FullMipCount(side, side);
  std::vector<std::vector<uint8_t>> store;
  std::vector<ImageView> chain;
  for (int i = 0; i < levels; i++) {
    const int s = MipLevelSide(side, i);
    store.emplace_back((size_t)s * s * 4);
    chain.push_back(ImageView{store.back().data(), s * 4, s, s, SYS_GFX_A8R8G8B8});
  }
  std::vector<uint8_t> decoded;
  for (auto _ : state) {
    ImageView top;
    if (ReadImageLevel(file.data(), file.size(), 0, 0, &decoded, &top) != IMAGE_OK ||
        ConvertImage(top, nullptr, chain[0], nullptr, IMAGE_FILTER_POINT, 0) != 0 ||
        GenerateMipLevels(chain.data(), levels) != 0)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(store.back().data());
  }
}
BENCHMARK(BM_TgaPixelsWithMips_1024)->Unit(benchmark::kMillisecond);

}  // namespace
