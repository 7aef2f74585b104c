/*
 * Keeps a named picture in a power-of-two texture together with the fraction of that texture the
 * picture covers. Query settles the name and size, and Load needs that name to find the file.
 * GetImage goes through Load whenever no texture is held, so a released picture comes back on the
 * next request, while a blank surface does not.
 */
#include "gui/guisurface.h"

#include <cstdlib>
#include <cstring>

#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/str.h"

namespace ktrn {

namespace {

enum : uint32_t { SURFACE_TEXTURE_FLAGS = 516 };

void SetName(char **field, const char *text) {
  // The copy is made before the old name is freed, so text may point into the old name. If malloc
  // fails the field ends up null.
  const size_t n = strlen(text);
  char *copy = static_cast<char *>(malloc(n + 1));
  if (copy) memcpy(copy, text, n + 1);
  free(*field);
  *field = copy;
}

}  // namespace

int PowerOfTwoAtLeast(int n) {
  // Doubling from 1 turns 640 into 1024 and leaves 512 as it is. The cap at 1 << 30 keeps the
  // shift from overflowing int.
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

GuiSurface::~GuiSurface() {
  ReleaseImage(true);
  free(name);
}

bool GuiSurface::Query(const char *file) {
  if (!file) return false;
  char dds[512];
  SafeCopy(dds, file);
  StripExtension(dds);
  const bool ddsFits = SafeAppend(dds, sizeof dds, ".DDS");
  int w = 0, h = 0, fmt = 0, levels = 0;
  if (ddsFits && GetImageFileInfo(dds, &w, &h, &fmt, &levels) == 0 && w > 0 && h > 0) {
    SetName(&name, dds);
  } else if (GetImageFileInfo(file, &w, &h, &fmt, &levels) == 0 && w > 0 && h > 0) {
    SetName(&name, file);
  } else {
    return false;
  }
  width = w;
  height = h;
  format = GUI_SURFACE_FORMAT;
  // The picture was found, but a failed name copy still counts as failure, since Load has nothing
  // to open without a name.
  return name != nullptr;
}

bool GuiSurface::Load(int x, int y, int cutRight, int cutBottom) {
  ReleaseImage(true);
  if (!name) return false;
  Surface *picture = nullptr;
  if (CreateSurface(&picture, name, format, SURFACE_SYSTEM) != 0 || !picture) return false;
  int regionW = picture->width - x;
  // A cut that would leave nothing is ignored: with 90 columns left, a cut of 20 gives 70, a cut
  // of 90 keeps all 90.
  if (cutRight > 0 && cutRight < regionW) regionW -= cutRight;
  int regionH = picture->height - y;
  if (cutBottom > 0 && cutBottom < regionH) regionH -= cutBottom;
  const int texW = PowerOfTwoAtLeast(picture->width), texH = PowerOfTwoAtLeast(picture->height);
  Texture *texture = nullptr;
  if (CreateBlankTexture(&texture, name, texW, texH, format, 1, SURFACE_TEXTURE_FLAGS, 0) != 0 || !texture) {
    ReleaseSurface(picture);
    return false;
  }
  if (regionW > 0 && regionH > 0) picture->CopyPixels(x, y, texture, 0, 0, regionW, regionH, 0, 0, 0);
  width = picture->width;
  height = picture->height;
  // A picture 640 wide in a 1024 texture gives u = 0.625.
  u = (float)width / (float)texW;
  v = (float)height / (float)texH;
  image = texture;
  ReleaseSurface(picture);
  return true;
}

bool GuiSurface::CreateBlank(const char *surfaceName, int w, int h) {
  if (!surfaceName || w < 1 || h < 1) return false;
  ReleaseImage(true);
  SetName(&name, surfaceName);
  const int texW = PowerOfTwoAtLeast(w), texH = PowerOfTwoAtLeast(h);
  Texture *texture = nullptr;
  if (CreateBlankTexture(&texture, surfaceName, texW, texH, GUI_SURFACE_FORMAT, 1, SURFACE_TEXTURE_FLAGS, 0) != 0)
    return false;
  image = texture;
  width = w;
  height = h;
  // Stops GetImage from looking for a file under this name once the texture is gone.
  blank = 1;
  u = (float)w / (float)texW;
  v = (float)h / (float)texH;
  return true;
}

Texture *GuiSurface::GetImage() {
  if (!image && !blank) Load(0, 0, 0, 0);
  return image;
}

void GuiSurface::ReleaseImage(bool force) {
  if (!image || !(force || releasable)) return;
  ReleaseTexture(image);
  image = nullptr;
}

void SurfaceRect::SetFromSurface(GuiSurface *s) {
  surface = s;
  left = top = 0;
  right = s ? s->width : 0;
  bottom = s ? s->height : 0;
}

}  // namespace ktrn
