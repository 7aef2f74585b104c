// zektool font: loads a font as the engine does (a bitmap font image or a system face) on a
// recording device and prints its record and glyphs, measures a text, or writes a face as a
// bitmap font image.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/font.h"
#include "engine/scene/texture.h"
#include "tools/zektool/zektool.h"

namespace {

// Three subcommands share one course: start an engine on a recording device, load a single font
// through LoadFont, report on it or have it written out, release it, then drop the engine.
// MakeFontEngine and DropFontEngine bracket that work, so each path that leaves after a successful
// start has to go through the latter. This description sits at file scope because the recorder is
// handed its address and not a local's.
SysGfxRecordDesc fontDesc;

// An engine on a recording device with one 32-bit adapter and an 800 x 600 mode chosen.
Engine *MakeFontEngine() {
  // Emptied first, so a repeated call still describes exactly one adapter.
  fontDesc.adapters.clear();
  SysGfxRecordAdapter a;
  snprintf(a.info.description, sizeof a.info.description, "zektool font adapter");
  a.modes.push_back({800, 600, SYS_GFX_X8R8G8B8, 60});
  fontDesc.adapters.push_back(a);
  SetRecordingDescription(&fontDesc);
  // The factory is set only while CreateEngine runs and goes back to null straight after.
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  engineDeviceRendererFactory = nullptr;
  // The tests run in order: a mode is selected only once the engine, the renderer and its device
  // are known to exist.
  if (!engine || !renderer || (renderer->flags & RENDERER_NO_DEVICE) ||
      engine->SelectAdapterMode(0, 800, 600, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0) != 0) {
    if (engine) DestroyEngine(&engine);
    SetRecordingDescription(nullptr);
    ZekFail("no recording device");
    return nullptr;
  }
  return engine;
}

// The pointer is a copy, so the caller's own variable still holds the old address and must not be
// used afterwards.
void DropFontEngine(Engine *engine) {
  DestroyEngine(&engine);
  SetRecordingDescription(nullptr);
}

// The whole text must be hex: "FF8000" gives 0xFF8000, while "12G" stops at the G and fails. On
// failure out keeps its earlier value, such as a default.
bool ParseHex(const char *text, uint32_t &out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  const unsigned long v = strtoul(text, &end, 16);
  if (*end || v > 0xFFFFFFFFul) return false;
  out = (uint32_t)v;
  return true;
}

// Unlike ParseHex, this writes out even when it fails: "1.5x" stores 1.5 and returns false, so the
// result has to be checked.
bool ParseNumber(const char *text, float &out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  out = strtof(text, &end);
  return !*end;
}

void PrintLastError() {
  int code = 0;
  char message[ENGINE_ERROR_SIZE];
  Engine::GetLastError(&code, message, sizeof message);
  printf("lasterror %d %s\n", code, ZekEscaped(message).c_str());
}

// A character without a glyph prints nothing, so the listing can have gaps.
void PrintGlyph(const Font *f, int c) {
  const Glyph *g = f->GlyphOf(c);
  if (!g) return;
  printf("glyph %d x %d y %d w %d h %d a %d c %d uv %.6g %.6g %.6g %.6g\n", c, g->x, g->y, g->width, g->height, g->a,
         g->c, g->uLeft, g->vTop, g->uRight, g->vBottom);
}

int Info(int argc, char **argv) {
  if (argc < 3) return ZekFail("usage: zektool font info NAME [--size N] [--weight W] [--colour AARRGGBB] "
                               "[--background AARRGGBB] [--options HEX] [--chars TEXT] [--path DIR]...");
  const char *name = argv[2];
  long size = 12, weight = 0;
  uint32_t colour = 0xFFFFFF, background = 0, options = 0;
  const char *chars = nullptr;
  // The engine is already running while options are parsed, so a bad option must drop it before
  // returning.
  Engine *engine = MakeFontEngine();
  if (!engine) return 1;
  for (int i = 3; i < argc; i++) {
    const char *o = argv[i];
    const bool more = i + 1 < argc;
    // --chars and --path leave this value alone. An option that comes last without its value
    // matches no branch and ends in the final else.
    bool ok = more;
    if (strcmp(o, "--size") == 0 && more) ok = ZekParseWhole(argv[++i], 1, 200, size);
    else if (strcmp(o, "--weight") == 0 && more) ok = ZekParseWhole(argv[++i], 0, 1000, weight);
    else if (strcmp(o, "--colour") == 0 && more) ok = ParseHex(argv[++i], colour);
    else if (strcmp(o, "--background") == 0 && more) ok = ParseHex(argv[++i], background);
    else if (strcmp(o, "--options") == 0 && more) ok = ParseHex(argv[++i], options);
    else if (strcmp(o, "--chars") == 0 && more) chars = argv[++i];
    else if (strcmp(o, "--path") == 0 && more) Engine::AddSearchPath(argv[++i], false);
    else ok = false;
    if (!ok) {
      DropFontEngine(engine);
      return ZekFail("bad option %s", o);
    }
  }
  Font *f = nullptr;
  int code = 0;
  if (LoadFont(name, (int)size, (int)weight, colour, background, options, &f) != 0) {
    code = 1;
  } else {
    // The texture is preferred over the plain surface; with neither, the image size prints as 0 0.
    const Surface *image = f->texture ? f->texture : f->surface;
    printf("font %s refs %d flags %X cell %d %d grid %d %d limit %d alpharef %d drawflags %X stageflags %X image %d %d\n",
           ZekEscaped(f->name).c_str(), f->refCount, f->flags, f->cellWidth, f->cellHeight, f->columns, f->rows,
           f->glyphLimit, f->alphaRef, f->drawFlags, f->stageFlags, image ? image->width : 0, image ? image->height : 0);
    if (chars) {
      // Bytes are read as unsigned, so 0xE9 is compared as 233 and not as a negative number.
      // Glyphs follow the text's order, repeats included.
      for (const unsigned char *p = (const unsigned char *)chars; *p; p++)
        if (*p >= 32 && *p < f->glyphLimit) PrintGlyph(f, *p);
    } else {
      for (int c = 32; c < f->glyphLimit && c < 32 + FONT_GLYPHS; c++) PrintGlyph(f, c);
    }
    ReleaseFont(f);
  }
  PrintLastError();
  DropFontEngine(engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return code;
}

int Extent(int argc, char **argv) {
  if (argc < 4) return ZekFail("usage: zektool font extent NAME \"TEXT\" [--load HEX] [--scale SX SY] [--options HEX]");
  uint32_t load = 0, options = 0;
  float sx = 1.0f, sy = 1.0f;
  for (int i = 4; i < argc; i++) {
    const char *o = argv[i];
    bool ok;
    if (strcmp(o, "--load") == 0 && i + 1 < argc) ok = ParseHex(argv[++i], load);
    else if (strcmp(o, "--options") == 0 && i + 1 < argc) ok = ParseHex(argv[++i], options);
    else if (strcmp(o, "--scale") == 0 && i + 2 < argc) ok = ParseNumber(argv[i + 1], sx) && ParseNumber(argv[i + 2], sy), i += 2;
    else ok = false;
    if (!ok) return ZekFail("bad option %s", o);
  }
  Engine *engine = MakeFontEngine();
  if (!engine) return 1;
  Font *f = nullptr;
  int code = 0;
  // The two option words go to different places: --load to LoadFont here, --options to
  // GetTextExtent.
  if (LoadFont(argv[2], 12, 0, 0xFFFFFF, 0, load, &f) != 0) {
    PrintLastError();
    code = 1;
  } else {
    f->scaleX = sx;
    f->scaleY = sy;
    int w = 0, h = 0;
    f->GetTextExtent(argv[3], &w, &h, options);
    printf("extent %d %d\n", w, h);
    ReleaseFont(f);
  }
  DropFontEngine(engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return code;
}

int Export(int argc, char **argv) {
  long size = 0;
  if (argc != 5 || !ZekParseWhole(argv[3], 1, 200, size)) return ZekFail("usage: zektool font export FACE SIZE OUT.dds");
  const std::string face = argv[2], out = argv[4];
  // The face becomes part of a file name: a slash would change the folder, and ".export.dds"
  // follows the name directly.
  if (face.empty() || face.find_first_of("/\\.") != std::string::npos) return ZekFail("a face name has no dots or slashes");
  // The face is named by the base name of the path the export writes to.
  const size_t slash = out.find_last_of('/');
  // The cut keeps the slash: FACE "Face" with OUT "out/a.dds" gives "out/Face.export.dds". Staying
  // in the output's folder lets the later rename work within one directory.
  const std::string staging = (slash == std::string::npos ? std::string() : out.substr(0, slash + 1)) + face + ".export.dds";
  Engine *engine = MakeFontEngine();
  if (!engine) return 1;
  Font *f = nullptr;
  int code = 0;
  // Cleared so that an error found after the load belongs to this export.
  ClearEngineError();
  if (LoadFont(staging.c_str(), (int)size, 0, 0xFFFFFF, 0, FONT_EXPORT, &f) != 0) {
    code = 1;
  } else {
    // A loaded font alone is not success: the recorded error must also be 0. Otherwise the rename
    // is skipped and an existing output file stays as it was.
    ReleaseFont(f);
    int error = 0;
    Engine::GetLastError(&error, nullptr, 0);
    if (error != 0 || rename(staging.c_str(), out.c_str()) != 0) code = 1;
  }
  PrintLastError();
  DropFontEngine(engine);
  // After a success the staging file has already been renamed, so only a failed export has one to
  // delete.
  if (code) remove(staging.c_str());
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return code;
}

}  // namespace

// The arguments are passed on unshifted, so each subcommand finds its own from argv[2].
int VerbFont(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "info") == 0) return Info(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "extent") == 0) return Extent(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "export") == 0) return Export(argc, argv);
  return ZekFail("usage: zektool font info|extent|export ...");
}
