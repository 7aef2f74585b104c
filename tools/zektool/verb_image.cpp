// zektool image: image files as the renderer reads them, on a recording device. "info" prints
// what each file holds; "convert" loads a file into a surface of a format and level count and
// writes it out again as DDS, TGA, BMP or PNG (by the output's extension).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "engine/str.h"
#include "platform/sys_gfx.h"
#include "tools/zektool/recordengine.h"
#include "tools/zektool/zektool.h"

namespace {

// Reads image files through the engine's renderer and either lists their properties or re-encodes
// them. Each command starts a record engine, works through the global renderer and stops the
// engine before returning its exit code. A conversion loads the input into a system-texture
// surface, copies it to a second surface if a DDS file needs another level count, then locks the
// levels, encodes them and writes the output. The surfaces depend on the renderer, so their
// hardware is released before the engine stops.
const char kUsage[] =
    "usage: zektool image info FILE... | image convert IN OUT [--format F] [--levels N] [--key AARRGGBB]";

// The file's bytes through the engine's loader; false when it cannot be read.
bool ReadWhole(const char *file, std::vector<uint8_t> *out) {
  FileBlock *block = Engine::LoadFile(file);
  if (!block) return false;
  // The bytes are copied out because the block is deleted on the next line; the vector then owns
  // its own data.
  out->assign(block->data, block->data + block->size);
  delete block;
  return true;
}

int Info(int count, char **files) {
  Engine *engine = StartRecordEngine(RecordEngineOptions());
  if (!engine) return 1;
  int code = 0;
  // The loop ends at the first file the renderer cannot read. Lines already printed stay, and the
  // engine's error is printed after the loop.
  for (int i = 0; i < count && code == 0; i++) {
    int w = 0, h = 0, format = 0, levels = 0;
    if (renderer->GetImageInfo(files[i], 0, &w, &h, &format, &levels) != ENGINE_OK) {
      code = 1;
      break;
    }
    const bool dds = renderer->IsDdsImage(files[i], 0);
    std::vector<uint8_t> bytes;
    ImageInfo info;
    // The tests run in this order so that info.cube is looked at only after the header has been
    // read. A file that fails here is still listed, with cube 0.
    const bool cube = ReadWhole(files[i], &bytes) && ReadImageInfo(bytes.data(), bytes.size(), &info) == IMAGE_OK &&
                      info.cube;
    printf("image %s width %d height %d format %d levels %d dds %d cube %d bytes %u\n", ZekEscaped(files[i]).c_str(), w,
           h, format, levels, dds ? 1 : 0, cube ? 1 : 0, ImageChainBytes(format, w, h, levels));
  }
  PrintRecordLastError();
  StopRecordEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return code;
}

// A format or level count of 0 means the option was not given; the parser accepts values from 1
// up, so the two cannot be confused. The key needs its own flag because 0 is a valid key.
struct ConvertOptions {
  const char *in = nullptr, *out = nullptr;
  long format = 0, levels = 0;
  bool keyGiven = false;
  uint32_t key = 0;
};

bool ParseKey(const char *text, uint32_t *out) {
  // The digits are checked first because strtoul is looser: it would also take "0xFF00FF", which
  // has eight characters too, or a leading sign. "FF00FF00" passes and becomes 0xFF00FF00.
  if (strlen(text) != 8 || strspn(text, "0123456789abcdefABCDEF") != 8) return false;
  *out = (uint32_t)strtoul(text, nullptr, 16);
  return true;
}

bool ParseConvert(int argc, char **argv, ConvertOptions *o) {
  // The full argument list is passed in, so "convert" is at index 1 and the two file names at 2
  // and 3; fewer than four words cannot hold both.
  if (argc < 4) return false;
  o->in = argv[2];
  o->out = argv[3];
  for (int i = 4; i < argc; i++) {
    if (strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
      if (!ZekParseWhole(argv[++i], 1, 14, o->format)) return false;
    } else if (strcmp(argv[i], "--levels") == 0 && i + 1 < argc) {
      if (!ZekParseWhole(argv[++i], 1, 15, o->levels)) return false;
    } else if (strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
      if (!ParseKey(argv[++i], &o->key)) return false;
      o->keyGiven = true;
    } else {
      return false;
    }
  }
  return true;
}

enum { OUT_NONE, OUT_DDS, OUT_TGA, OUT_BMP, OUT_PNG };

int OutputKind(const char *name) {
  // The last dot counts: "car.v2.png" gives ".png". With a dot only in a folder name, as in
  // "out.dir/car", the rest is ".dir/car" and matches nothing.
  const char *dot = strrchr(name, '.');
  if (!dot) return OUT_NONE;
  if (CompareNoCase(dot, ".DDS") == 0) return OUT_DDS;
  if (CompareNoCase(dot, ".TGA") == 0) return OUT_TGA;
  if (CompareNoCase(dot, ".BMP") == 0) return OUT_BMP;
  if (CompareNoCase(dot, ".PNG") == 0) return OUT_PNG;
  return OUT_NONE;
}

// TGA depth of a device format: 16 keeps one alpha bit, 24 none, 32 the rest.
int TgaBits(int deviceFormat) {
  switch (deviceFormat) {
    case SYS_GFX_A1R5G5B5: return 16;
    case SYS_GFX_X8R8G8B8:
    case SYS_GFX_R8G8B8:
    case SYS_GFX_R5G6B5:
    case SYS_GFX_X1R5G5B5: return 24;
    default: return 32;
  }
}

// Writes the surface's system texture: every level and face as DDS, level 0 otherwise.
bool WriteSurface(Surface *s, const char *out, int kind, char *why, size_t whySize) {
  const int faces = (s->flags & SURFACE_CUBE) ? 6 : 1;
  // Only DDS holds a chain of levels here. For the other kinds one level per face is locked, and
  // views[0], the first face's level 0, is what gets written.
  const int levels = kind == OUT_DDS ? s->mipLevels : 1;
  const int deviceFormat = s->systemTexture->Format();
  std::vector<ImageView> views;
  bool ok = true;
  for (int face = 0; face < faces && ok; face++)
    for (int level = 0; level < levels && ok; level++) {
      uint8_t *pixels = static_cast<uint8_t *>(renderer->LockSurface(s, level, SURFACE_SYSTEM_TEXTURE, face));
      ok = pixels != nullptr;
      // Views are stored face by face with the levels of each face in a row, which is the order
      // handed to the DDS encoder. They point into locked memory, so the surface must stay locked
      // until encoding is done. The pitch is read again after each lock.
      if (ok) views.push_back({pixels, s->pitch, MipLevelSide(s->width, level), MipLevelSide(s->height, level), deviceFormat});
    }
  std::vector<uint8_t> bytes;
  if (ok && kind == OUT_DDS) ok = EncodeDdsImage(&bytes, views.data(), levels, faces == 6);
  else if (ok && kind == OUT_TGA) ok = EncodeTgaImage(&bytes, views[0], TgaBits(deviceFormat), false);
  std::vector<uint32_t> rgba;
  if (ok && (kind == OUT_BMP || kind == OUT_PNG)) {
    // One 32-bit value per pixel, so a row takes width * 4 bytes: 800 pixels make 3200. The same
    // stride is given to the BMP and PNG writers below.
    rgba.resize((size_t)s->width * (size_t)s->height);
    const ImageView to = {reinterpret_cast<uint8_t *>(rgba.data()), s->width * 4, s->width, s->height, SYS_GFX_A8R8G8B8};
    ok = ConvertImage(views[0], nullptr, to, nullptr, IMAGE_FILTER_POINT, 0) == 0;
  }
  // Walks the views in the order they were locked and stops at their count, so a level whose lock
  // failed is not unlocked. If a cube with two levels fails at face 1, level 1, there are three
  // views: both levels of face 0 and level 0 of face 1.
  for (int face = 0, i = 0; face < faces; face++)
    for (int level = 0; level < levels && i < (int)views.size(); level++, i++)
      renderer->UnlockSurface(s, level, SURFACE_SYSTEM_TEXTURE, face);
  // Encoding ends before the output is opened, so a failure up to here leaves an existing file as
  // it was.
  if (!ok) {
    snprintf(why, whySize, "the surface cannot be written in that form");
    return false;
  }
  FILE *f = fopen(out, "wb");
  if (!f) {
    snprintf(why, whySize, "cannot create the file");
    return false;
  }
  if (kind == OUT_BMP) ok = WriteBmpImage(f, reinterpret_cast<uint8_t *>(rgba.data()), s->width * 4, s->width, s->height);
  else if (kind == OUT_PNG) ok = WritePngImage(f, reinterpret_cast<uint8_t *>(rgba.data()), s->width * 4, s->width, s->height);
  else ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered data may reach the disk only at fclose, so its result counts as part of the write.
  if (fclose(f) != 0) ok = false;
  if (!ok) snprintf(why, whySize, "cannot write the file");
  return ok;
}

int Convert(const ConvertOptions &o) {
  const int kind = OutputKind(o.out);
  if (kind == OUT_NONE) return ZekFail("%s: the output must end in .dds, .tga, .bmp or .png", o.out);
  // Checked before any work starts, because opening the output for writing would empty the input
  // if both were one file.
  if (ZekSameFile(o.out, o.in, false)) return 1;
  Engine *engine = StartRecordEngine(RecordEngineOptions());
  if (!engine) return 1;
  int code = 1;
  int w = 0, h = 0, fileFormat = 0, fileLevels = 0;
  std::vector<uint8_t> bytes;
  ImageInfo info;
  if (renderer->GetImageInfo(o.in, 0, &w, &h, &fileFormat, &fileLevels) == ENGINE_OK && ReadWhole(o.in, &bytes) &&
      ReadImageInfo(bytes.data(), bytes.size(), &info) == IMAGE_OK) {
    // Neither surface exists yet at this point, so the engine can be stopped directly before the
    // early return.
    if (o.keyGiven && info.dds) {
      StopRecordEngine(&engine);
      return ZekFail("%s: --key applies to BMP and TGA files", o.in);
    }
    const int format = o.format ? (int)o.format : fileFormat;
    const uint32_t cube = info.cube ? (uint32_t)SURFACE_CUBE : 0u;
    // DDS levels come from the file: a different count goes through a second surface.
    Surface loaded, converted;
    loaded.mipLevels = info.dds ? fileLevels : (o.levels ? (int)o.levels : 1);
    uint32_t loadFlags = SURFACE_SYSTEM_TEXTURE | cube;
    if (o.keyGiven) {
      loaded.colourKey = o.key;
      loadFlags |= SURFACE_COLOUR_KEY;
    }
    Surface *result = &loaded;
    bool ok = loaded.LoadImageFile(o.in, 0, 0, format, loadFlags, 0) == ENGINE_OK;
    // A DDS file with 5 levels and "--levels 3" comes here: the second surface is created with 3
    // levels in the loaded size and format, then filled from the first. Other files were already
    // loaded with the wanted count. The cube flag is passed again so that the faces are kept.
    if (ok && info.dds && o.levels && o.levels != loaded.mipLevels) {
      converted.mipLevels = (int)o.levels;
      ok = converted.Create(loaded.width, loaded.height, (int)loaded.format, (int)o.levels,
                            SURFACE_SYSTEM_TEXTURE | cube) == ENGINE_OK &&
           renderer->CopySurface(&loaded, SURFACE_SYSTEM_TEXTURE, &converted, SURFACE_SYSTEM_TEXTURE, 0) == ENGINE_OK;
      result = &converted;
    }
    char why[128] = "";
    if (ok && result->systemTexture && WriteSurface(result, o.out, kind, why, sizeof why)) {
      printf("image %s width %d height %d format %u levels %d\n", ZekEscaped(o.out).c_str(), result->width,
             result->height, result->format, kind == OUT_DDS ? result->mipLevels : 1);
      code = 0;
    } else if (why[0]) {
      SetEngineError(ENGINE_FAILURE, "%s: %s", o.out, why);
    }
    converted.ReleaseHardware();
    loaded.ReleaseHardware();
  }
  PrintRecordLastError();
  StopRecordEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return code;
}

}  // namespace

int VerbImage(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[1], "info") == 0) return Info(argc - 2, argv + 2);
  ConvertOptions convert;
  // A wrong option makes ParseConvert return false, which falls through to the usage text below.
  if (argc >= 2 && strcmp(argv[1], "convert") == 0 && ParseConvert(argc, argv, &convert)) return Convert(convert);
  return ZekFail("%s", kUsage);
}
