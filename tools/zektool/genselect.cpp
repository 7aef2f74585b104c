#include "tools/zektool/genselect.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
#include "platform/sys_movie.h"
#include "tools/zektool/gentext.h"
#include "tools/zektool/genui.h"

namespace zekgen {

std::string ShowroomSpecText() {
  // The car stands at the origin; the showroom moves this view around it each frame.
  return "// The showroom: the car alone on a dark stage, lit from the front and above.\n"
         "AMBIENTCOLOR=(120,120,128)\n"
         "LIGHT=SHOWROOMKEY\n{\n  TYPE=DIRECTIONAL\n  COLOR=(255,250,240)\n  DIR=(-0.4,-0.8,0.45)\n}\n"
         "VIEW=SHOWROOM\n{\n  CLEAR=TRUE\n  COLOR=(24,26,32)\n  SIZE=(1,1)\n  CENTER=(0.5,0.5)\n"
         "  FOV=(60,40)\n  CLIPPLANES=(0.1,200)\n  POS=(0,-1,5)\n  ORIENT=(-0.2,0,0)\n}\n";
}

namespace {

// The car page's background, row by row: bands of dark blue that darken downwards.
uint32_t BackgroundPixel(int y) {
  return 0xFF000000u | uint32_t(40 - y / 20) << 16 | uint32_t(50 - y / 20) << 8 | 0x60u;
}

// The team's theme strip: a bright bar that sweeps across a dark one.
void ThemeFrame(int frame, uint32_t *pixels, int width, int height, void *) {
  const int bar = width / 8, at = frame * (width - bar) / 15;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[size_t(y) * width + size_t(x)] = x >= at && x < at + bar ? 0xFFC8A028u : 0xFF1C2C44u;
}

bool WriteClip(const std::string &outDir, const char *name, int width, int height, int frames, SysMovieFill fill) {
  char why[160] = "";
  const std::string path = OutPath(outDir, std::string("GameData/Teams/") + name);
  if (Sys_MovieWriteClip(path.c_str(), width, height, frames, 8, false, fill, nullptr, why, sizeof why)) return true;
  fprintf(stderr, "zektool: could not write %s: %s\n", path.c_str(), why);
  return false;
}

}  // namespace

bool GenerateSelectionFiles(const std::string &outDir) {
  // The main background fills the screen: bands of dark blue that darken downwards, so that a
  // page over it is told from a blank one; rows of one colour keep the packed picture small.
  const int w = 800, h = 600;
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + size_t(x)] = BackgroundPixel(y);
  ImageView view = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> background;
  // The picture readers go by content, so the ".jpg" name carries TGA data.
  if (!EncodeTgaImage(&background, view, 24, true)) return false;
  return WriteOutFile(outDir, "DFCarIcon.bmp", PlainBmp(64, 32, 0x808890)) &&
         WriteOutFile(outDir, "_TSBIcon.bmp", PlainBmp(64, 48, 0x506070)) &&
         WriteOutFile(outDir, "DFMainBk.jpg", std::vector<unsigned char>(background.begin(), background.end())) &&
         WriteOutFile(outDir, "GameData/Teams/expo.set", ShowroomSpecText()) &&
         WriteClip(outDir, "TeamTheme.bik", 128, 32, 16, ThemeFrame);
}

}  // namespace zekgen
