// Image files: the input is a DDS, BMP or TGA file in memory. An accepted header must give every
// face and level as a view inside the input (or a decoded picture), which converts to other
// formats, and whose pixels our writers store and the readers give back unchanged.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/imagefile.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ImageInfo info;
  const int result = ReadImageInfo(data, size, &info);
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
