// Texture pixels: DXT5-encoding a 512 x 512 picture, and reading a 1024 x 1024 32-bit TGA with
// its full chain of mip levels made by halving, without a device. Then whole texture loads by
// name into device textures (CreateTexture and the texture cache's device copy): the TGA with
// a chain made by halving, and a 1024 x 1024 DXT5 DDS with its full chain, on the recording
// device and on OpenGL where a context can be made. Milliseconds per run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/texture.h"
#include "platform/sys_gfx.h"
#include "platform/sys_public.h"
#include "platform/sys_window.h"

namespace {

// A picture with gradients, edges and noise, as texture art has.
std::vector<uint8_t> Picture(int w, int h) {
  // The size_t cast comes first so the whole product is computed in size_t. Four bytes a pixel
  // with no row padding, which is why callers pass a pitch of side * 4.
  std::vector<uint8_t> p((size_t)w * h * 4);
  // A fixed seed gives the same pixels on every run, so timings of different runs compare like
  // with like.
  uint32_t noise = 12345;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Unsigned overflow wraps by definition here, so the sequence is well defined. It takes one
      // step per pixel, row by row.
      noise = noise * 1664525u + 1013904223u;
      uint8_t *q = &p[((size_t)y * w + x) * 4];
      // The shift keeps the top four bits, adding 0 to 15 to the ramp. The cast wraps: at x = 510
      // with noise 15, 255 + 15 = 270 is stored as 14, a hard edge.
      q[0] = (uint8_t)(x / 2 + (noise >> 28));
      // A checkerboard of 64-pixel squares: x = 64, y = 0 gives 200, while x = 64, y = 64 cancels
      // in the XOR and gives 40.
      q[1] = (uint8_t)((x ^ y) & 0x40 ? 200 : 40);
      q[2] = (uint8_t)(y / 4 + (noise >> 29));
      q[3] = (uint8_t)((x + y) & 0xFF);
    }
  return p;
}

void BM_EncodeDxt5_512(benchmark::State &state) {
  const int side = 512;
  std::vector<uint8_t> argb = Picture(side, side);
  // DXT5 stores each 4 x 4 block in 16 bytes, so 512 x 512 needs 128 * 128 * 16 = 262144 bytes.
  // The buffer is allocated outside the loop and overwritten by each run.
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
  // Encoding happens once, before timing starts; the loop below measures only decoding and the mip
  // chain.
  if (!EncodeTgaImage(&file, picture, 32, false)) {
    state.SkipWithError("no TGA");
    return;
  }
  const int levels = FullMipCount(side, side);
  std::vector<std::vector<uint8_t>> store;
  std::vector<ImageView> chain;
  for (int i = 0; i < levels; i++) {
    const int s = MipLevelSide(side, i);
    // Views are taken while store still grows. That holds because a reallocation moves the inner
    // vectors, and a moved vector keeps its heap buffer, so earlier data pointers stay valid.
    store.emplace_back((size_t)s * s * 4);
    chain.push_back(ImageView{store.back().data(), s * 4, s, s, SYS_GFX_A8R8G8B8});
  }
  std::vector<uint8_t> decoded;
  for (auto _ : state) {
    ImageView top;
    // The order matters: level 0 must hold the decoded picture before the smaller levels are made
    // from it. A failing step stops the ones after it.
    if (ReadImageLevel(file.data(), file.size(), 0, 0, &decoded, &top) != IMAGE_OK ||
        ConvertImage(top, nullptr, chain[0], nullptr, IMAGE_FILTER_POINT, 0) != 0 ||
        GenerateMipLevels(chain.data(), levels) != 0)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(store.back().data());
  }
}
BENCHMARK(BM_TgaPixelsWithMips_1024)->Unit(benchmark::kMillisecond);

// An engine on a device, working in a folder of its own that holds the two picture files.
struct Loader {
  // There is no destructor, so whoever calls Open must call Close, also when Open fails.
  Engine *engine = nullptr;
  SysWindow *window = nullptr;
  // Handed out by address in Open and withdrawn in Close, so the Loader must stay in place between
  // the two.
  SysGfxRecordDesc desc;
  // mkdtemp replaces the six X's in place, so this must be a writable array; afterwards it holds
  // the real name that rmdir needs.
  char folder[64] = "/tmp/zek-bench-texture-XXXXXX";
  char previous[4096] = "";
};

bool WriteFile(const char *name, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(name, "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is called first so the file is closed even after a short write. Its result counts
  // because buffered bytes may only reach the disk, and fail, at that point.
  return fclose(f) == 0 && ok;
}

// The engine goes before the window it was given. The null tests allow for an Open that stopped
// before making either.
void Close(Loader &l) {
  if (l.engine) DestroyEngine(&l.engine);
  if (l.window) {
    Sys_DestroyWindow(l.window);
    Sys_VideoShutdown();
  }
  engineDeviceRendererFactory = nullptr;
  SetRecordingDescription(nullptr);
  // The names are relative, so they are removed before leaving the folder, and rmdir succeeds only
  // once it is empty.
  for (const char *name : {"BENCH.TGA", "BENCH.DDS"}) unlink(name);
  if (l.previous[0] && !Sys_ChangeFolder(l.previous)) perror("chdir");
  rmdir(l.folder);
}

bool Open(Loader &l, bool opengl, std::string *why) {
  // The old folder is recorded before the change, since Close returns to it. In the returns below,
  // the comma operator stores the reason and then yields false.
  if (!getcwd(l.previous, sizeof l.previous) || !mkdtemp(l.folder) || !Sys_ChangeFolder(l.folder))
    return *why = "no scratch folder", false;
  const int side = 1024;
  std::vector<uint8_t> argb = Picture(side, side), tga;
  const ImageView picture = {argb.data(), side * 4, side, side, SYS_GFX_A8R8G8B8};
  // The DDS: every level halved from the one above, DXT5-encoded.
  const int levels = FullMipCount(side, side);
  std::vector<std::vector<uint8_t>> argbLevels, dxtLevels;
  std::vector<ImageView> chain, dxt;
  for (int i = 0; i < levels; i++) {
    const int s = MipLevelSide(side, i);
    argbLevels.emplace_back((size_t)s * s * 4);
    // Levels of side 2 and 1 still fill one whole 16-byte block, so the size cannot be worked out
    // from s * s.
    dxtLevels.emplace_back(DeviceLevelBytes(SYS_GFX_DXT5, s, s));
  }
  for (int i = 0; i < levels; i++) {
    const int s = MipLevelSide(side, i);
    chain.push_back(ImageView{argbLevels[(size_t)i].data(), s * 4, s, s, SYS_GFX_A8R8G8B8});
    dxt.push_back(ImageView{dxtLevels[(size_t)i].data(), DeviceRowBytes(SYS_GFX_DXT5, s), s, s, SYS_GFX_DXT5});
  }
  bool ok = ConvertImage(picture, nullptr, chain[0], nullptr, IMAGE_FILTER_POINT, 0) == 0 &&
            GenerateMipLevels(chain.data(), levels) == 0;
  // Each level is encoded from its uncompressed pixels, so DXT5 losses do not build up down the
  // chain. The loop ends at the first failure.
  for (int i = 0; ok && i < levels; i++) ok = ConvertImage(chain[(size_t)i], nullptr, dxt[(size_t)i], nullptr, IMAGE_FILTER_POINT, 0) == 0;
  std::vector<uint8_t> dds;
  if (!ok || !EncodeTgaImage(&tga, picture, 32, false) || !EncodeDdsImage(&dds, dxt.data(), levels, false) ||
      !WriteFile("BENCH.TGA", tga) || !WriteFile("BENCH.DDS", dds))
    return *why = "cannot write the pictures", false;
  if (opengl) {
    if (!Sys_VideoInit()) return *why = "no video system", false;
    SysWindowDesc d = {"bench", 0, 0, 640, 480, true, true};
    l.window = Sys_CreateWindow(&d);
    if (!l.window) return *why = "no window", false;
    engineDeviceRendererFactory = CreateDeviceRenderer;
  } else {
    SysGfxRecordAdapter a;
    a.modes.push_back({640, 480, SYS_GFX_X8R8G8B8, 60});
    // The limits must admit the 1024-pixel side of both pictures.
    a.caps.maxTextureWidth = a.caps.maxTextureHeight = 4096;
    a.textureMemory = 512u << 20;
    l.desc.adapters.push_back(a);
    // The description and the factory are both set before CreateEngine below.
    SetRecordingDescription(&l.desc);
    engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  }
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  // The cast gives null for a missing renderer as well as for one of another type, so one test
  // covers both.
  if (CreateEngine(&l.engine, settings) != 0 || !dynamic_cast<DeviceRenderer *>(renderer))
    return *why = "no graphics device", false;
  // On the recording path l.window is still null here; only the OpenGL path makes a window.
  l.engine->SetWindow(l.window, l.window, nullptr);
  if (l.engine->SelectAdapterMode(0, 640, 480, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0) != 0)
    return *why = "no device", false;
  return true;
}

// One load: the texture by name with a full chain, its device copy, and its release.
void LoadTextures(benchmark::State &state, bool opengl, const char *file) {
  // Writing the pictures and starting the engine happen outside the loop and are not timed.
  Loader l;
  std::string why;
  if (!Open(l, opengl, &why)) {
    Close(l);
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    Texture *t = nullptr;
    // The two calls report success in opposite ways, 0 against true. MakeResident runs only once
    // the texture exists.
    if (CreateTexture(&t, file, 0, 0, 0, -1, 0, SURFACE_SYSTEM_TEXTURE, 0) != 0 || !renderer->MakeResident(t)) {
      state.SkipWithError("the texture did not load");
      // SkipWithError only marks the run as failed; a range-based loop goes on unless it is left
      // explicitly.
      break;
    }
    benchmark::DoNotOptimize(t->videoTexture);
    ReleaseTexture(t);
  }
  Close(l);
}

// BENCHMARK registers a function that takes only the state, so each pairing of device and file has
// a wrapper. The names must match those Open writes.
void BM_LoadTga_1024_Recording(benchmark::State &state) { LoadTextures(state, false, "BENCH.TGA"); }
void BM_LoadDdsDxt5_1024_Recording(benchmark::State &state) { LoadTextures(state, false, "BENCH.DDS"); }
void BM_LoadTga_1024_OpenGL(benchmark::State &state) { LoadTextures(state, true, "BENCH.TGA"); }
void BM_LoadDdsDxt5_1024_OpenGL(benchmark::State &state) { LoadTextures(state, true, "BENCH.DDS"); }
BENCHMARK(BM_LoadTga_1024_Recording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDdsDxt5_1024_Recording)->Unit(benchmark::kMillisecond);
// Registered even where no window or context can be made; the run then reports the reason from
// Open as its error.
BENCHMARK(BM_LoadTga_1024_OpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDdsDxt5_1024_OpenGL)->Unit(benchmark::kMillisecond);

}  // namespace
