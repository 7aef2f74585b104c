// Bitmap font images: the input is a BMP (when it starts with "BM") or TGA file, loaded as a
// font through the image readers and the grid parse on a recording device, as a hardware font
// for inputs of even length and a software font otherwise. An accepted font must describe a
// grid inside its image, and releasing it must leave no surface or texture behind.
#include <cstdint>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/font.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "fuzz/fuzz_common.h"

namespace {

SysGfxRecordDesc desc;
Engine *engine = nullptr;

}  // namespace

void Fuzz_Prepare() {
  SysGfxRecordAdapter a;
  a.modes.push_back({640, 480, SYS_GFX_X8R8G8B8, 60});
  desc.adapters.push_back(a);
  SetRecordingDescription(&desc);
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  CreateEngine(&engine, settings);
  if (!engine || engine->SelectAdapterMode(0, 640, 480, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0) != 0)
    Fuzz_Fail("no recording device");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const bool bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
  const char *name = bmp ? "font.bmp" : "font.tga";
  if (!Fuzz_WriteFile(name, data, size)) Fuzz_Fail("cannot write the input");
  Font *f = nullptr;
  const uint32_t options = size % 2 == 0 ? (uint32_t)FONT_HARDWARE : 0u;
  if (LoadFont(name, 0, 0, 0xFFFFFF, 0, options, &f) == 0) {
    if (!f) Fuzz_Fail("accepted without a font");
    const Surface *image = f->texture ? f->texture : f->surface;
    if (!image) Fuzz_Fail("a font without an image");
    const int cells = f->columns * f->rows;
    if (f->cellWidth < 1 || f->cellHeight < 1 || cells < 1 || cells > FONT_GLYPHS) Fuzz_Fail("grid out of range");
    if (f->glyphLimit != cells + FONT_FIRST_CHAR) Fuzz_Fail("glyph limit does not follow the grid");
    for (int i = 0; i < cells; i++) {
      const Glyph &g = f->glyphs[i];
      if (g.width >= f->cellWidth || g.height != f->cellHeight - 1) Fuzz_Fail("glyph larger than its cell");
      if (g.x + g.width > image->width || g.y + g.height > image->height) Fuzz_Fail("glyph outside the image");
      if (g.uLeft < 0.0f || g.uRight > 1.0f || g.vTop < 0.0f || g.vBottom > 1.0f || g.uLeft > g.uRight)
        Fuzz_Fail("texture coordinates outside the image");
    }
    int w = 0, h = 0;
    f->GetTextExtent("The quick brown fox", &w, &h, 0);
    if (w < 0) Fuzz_Fail("negative extent");
    ReleaseFont(f);
  } else if (f) {
    Fuzz_Fail("refused but a font was returned");
  }
  if (fonts.Count() != 0 || surfaces.Count() != 0 || textures.Count() != 0) Fuzz_Fail("the font left resources behind");
  return 0;
}
