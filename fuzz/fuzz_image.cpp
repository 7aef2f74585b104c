// Image files: the input is a DDS, BMP or TGA file in memory. An accepted header must give every
// face and level as a view inside the input (or a decoded picture), which converts to other
// formats, and whose pixels our writers store and the readers give back unchanged. The device
// renderer (on a recording device) must agree with the reader and load the pixels into a
// surface of the file's shape as the reader gives them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/surface.h"
#include "fuzz/fuzz_common.h"
#include "platform/sys_gfx.h"

namespace {

std::string Bytes(const ImageView &v) {
  std::string s;
  const int rowBytes = DeviceRowBytes(v.format, v.width);
  for (int r = 0; r < DeviceRowCount(v.format, v.height); r++)
    s.append(reinterpret_cast<const char *>(v.pixels) + (size_t)r * v.pitch, (size_t)rowBytes);
  return s;
}

// Converts a level into a small picture of another format, both ways of filtering.
void Convert(const ImageView &level) {
  static uint8_t small[8 * 8 * 4], block[2 * 2 * 16];
  const ImageView rgb = {small, 16, 8, 8, SYS_GFX_R5G6B5};
  const ImageView dxt = {block, 32, 8, 8, SYS_GFX_DXT5};
  const ImageRect part = {-3, -3, level.width, level.height};
  if (ConvertImage(level, nullptr, rgb, nullptr, IMAGE_FILTER_BOX, 0xFFFF00FF) != 0) Fuzz_Fail("conversion refused");
  if (ConvertImage(level, &part, dxt, &part, IMAGE_FILTER_POINT, 0) != 0) Fuzz_Fail("conversion refused");
  if (ConvertImage(dxt, nullptr, rgb, nullptr, IMAGE_FILTER_POINT, 0) != 0) Fuzz_Fail("conversion refused");
}

SysGfxRecordDesc desc;
Engine *engine = nullptr;

// The renderer's answers match the reader's; a small accepted file loads into a surface of its
// own shape (six faces for a cube, every level) whose level 0 holds what the reader gives.
void CheckRenderer(const uint8_t *data, size_t size, int result, const ImageInfo &info,
                   const std::vector<uint8_t> &first) {
  int w = -1, h = -1, format = -1, levels = -1;
  const int r = renderer->GetImageInfo(data, (int)size, &w, &h, &format, &levels);
  if ((r == 0) != (result == IMAGE_OK)) Fuzz_Fail("renderer and reader disagree on the file");
  if (renderer->IsDdsImage(data, (int)size) != IsDdsImageData(data, size)) Fuzz_Fail("DDS answers disagree");
  if (result != IMAGE_OK) {
    Surface s;
    s.mipLevels = 1;
    if (s.Create(4, 4, 8, 1, SURFACE_SYSTEM_TEXTURE) != 0) Fuzz_Fail("cannot make a surface");
    if (renderer->LoadSurfaceImage(data, (int)size, &s, 0, 0) == 0) Fuzz_Fail("a refused file loaded");
    s.ReleaseHardware();
    return;
  }
  if (w != info.width || h != info.height || format != info.format || levels != info.levels)
    Fuzz_Fail("renderer reads another header");
  if ((int64_t)w * h > 65536) return;
  // The file's own device format where the surface can hold it; palettes and 24 bits as 32.
  Surface s;
  s.mipLevels = info.levels;
  const int engineFormat = info.format == 7 ? 14 : info.format;
  if (s.Create(w, h, engineFormat, info.levels, SURFACE_SYSTEM_TEXTURE | (info.cube ? SURFACE_CUBE : 0u)) != 0)
    Fuzz_Fail("cannot make a surface of the file's shape");
  if (renderer->LoadSurfaceImage(data, (int)size, &s, 0, 0) != 0) Fuzz_Fail("an accepted file did not load");
  const uint8_t *pixels = static_cast<const uint8_t *>(renderer->LockSurface(&s, 0, SURFACE_SYSTEM_TEXTURE, 0));
  if (!pixels) Fuzz_Fail("cannot lock the loaded surface");
  const int deviceFormat = s.systemTexture->Format();
  if (deviceFormat == info.dataFormat) {
    // Same format: the bytes of level 0 as the reader gives them.
    const int rowBytes = DeviceRowBytes(deviceFormat, w);
    const size_t firstPitch = first.size() / (size_t)DeviceRowCount(deviceFormat, h);
    for (int row = 0; row < DeviceRowCount(deviceFormat, h); row++)
      if (memcmp(pixels + (size_t)row * s.pitch, first.data() + (size_t)row * firstPitch, (size_t)rowBytes) != 0)
        Fuzz_Fail("loaded pixels differ from the file's");
  }
  renderer->UnlockSurface(&s, 0, SURFACE_SYSTEM_TEXTURE, 0);
  s.ReleaseHardware();
}

}  // namespace

void Fuzz_Prepare() {
  SysGfxRecordAdapter a;
  a.caps.maxTextureWidth = a.caps.maxTextureHeight = 4096;
  a.modes = {{640, 480, SYS_GFX_X8R8G8B8, 60}};
  desc.adapters.push_back(a);
  SetRecordingDescription(&desc);
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO | ENGINE_NO_TIMERS;
  if (CreateEngine(&engine, settings) != 0 || !renderer || (renderer->flags & RENDERER_NO_DEVICE) ||
      engine->SelectAdapterMode(0, 640, 480, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0) != 0)
    Fuzz_Fail("cannot make the recording device");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ImageInfo info;
  const int result = ReadImageInfo(data, size, &info);
  std::vector<uint8_t> first;  // level 0 of face 0 as the reader gives it, tightly packed
  if (result == IMAGE_OK && (int64_t)info.width * info.height <= 65536) {
    std::vector<uint8_t> storage;
    ImageView v;
    if (ReadImageLevel(data, size, 0, 0, &storage, &v) == IMAGE_OK) {
      const int rowBytes = DeviceRowBytes(v.format, v.width);
      for (int row = 0; row < DeviceRowCount(v.format, v.height); row++)
        first.insert(first.end(), v.pixels + (size_t)row * v.pitch, v.pixels + (size_t)row * v.pitch + rowBytes);
    }
  }
  // A size of 0 would make the renderer take the bytes for a file name.
  if (size > 0 && size <= 0x7FFFFFFF) CheckRenderer(data, size, result, info, first);
  if (result != IMAGE_OK) {
    if (result != IMAGE_ERROR_READ && result != IMAGE_ERROR_DDS_SIZE) Fuzz_Fail("unknown result");
    if (info.width || info.levels) Fuzz_Fail("refused file left its info");
    return 0;
  }
  if (info.width < 1 || info.height < 1 || info.width > IMAGE_MAX_SIDE || info.height > IMAGE_MAX_SIDE)
    Fuzz_Fail("size out of range taken");
  if (info.levels < 1 || info.levels > FullMipCount(info.width, info.height)) Fuzz_Fail("level count out of range");
  if (info.faces != (info.cube ? 6 : 1) || (info.cube && !info.dds)) Fuzz_Fail("faces and cube disagree");
  if (info.dds != IsDdsImageData(data, size)) Fuzz_Fail("DDS answers disagree");
  if (info.bytes != ImageChainBytes(info.format, info.width, info.height, info.levels)) Fuzz_Fail("bytes differ");

  std::vector<uint8_t> storage;
  std::vector<ImageView> levels;
  std::vector<std::string> copies;  // decoded pictures, kept while their views are used
  for (int f = 0; f < info.faces; f++)
    for (int i = 0; i < info.levels; i++) {
      ImageView v;
      if (ReadImageLevel(data, size, f, i, &storage, &v) != IMAGE_OK) Fuzz_Fail("accepted file has an unreadable level");
      if (v.width != MipLevelSide(info.width, i) || v.height != MipLevelSide(info.height, i) || v.format != info.dataFormat)
        Fuzz_Fail("level of the wrong size or format");
      if (info.dds) {
        const uint8_t *end = v.pixels + (size_t)v.pitch * (DeviceRowCount(v.format, v.height) - 1) +
                             DeviceRowBytes(v.format, v.width);
        if (v.pixels < data + 128 || end > data + size) Fuzz_Fail("level outside the input");
      } else {
        copies.push_back(std::string(storage.begin(), storage.end()));
        v.pixels = reinterpret_cast<uint8_t *>(&copies.back()[0]);
      }
      // Very large pictures (long runs) are read but not converted, to keep the runs quick.
      if ((int64_t)v.width * v.height <= 65536) Convert(v);
      levels.push_back(v);
    }

  // What our writers store, the readers give back.
  std::vector<uint8_t> again;
  if (info.dds) {
    if (!EncodeDdsImage(&again, levels.data(), info.levels, info.cube != 0)) Fuzz_Fail("DDS writer refused a read file");
    if (again.size() != size) Fuzz_Fail("DDS written at another size");
    Fuzz_CheckRoundTrip(std::string(reinterpret_cast<const char *>(data) + 128, size - 128),
                        std::string(again.begin() + 128, again.end()), "DDS pixels");
    return 0;
  }
  if ((int64_t)info.width * info.height > 65536) return 0;
  if (!EncodeTgaImage(&again, levels[0], 32, true)) Fuzz_Fail("TGA writer refused a read picture");
  ImageView back;
  std::vector<uint8_t> backStorage;
  if (ReadImageLevel(again.data(), again.size(), 0, 0, &backStorage, &back) != IMAGE_OK) Fuzz_Fail("our TGA refused");
  Fuzz_CheckRoundTrip(Bytes(levels[0]), Bytes(back), "TGA pixels");
  return 0;
}
