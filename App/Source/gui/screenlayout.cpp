/*
 * Turns reference points, fonts and world positions into places on the screen, and swaps material
 * textures and mixes colours for the same callers. Both anchor functions share one template, which
 * the text drawing uses in relative units after measuring in pixels. Measuring and drawing borrow
 * a font found by name, so they change its scale and put it back before returning. Texture
 * replacement checks the path first, then makes the file's folder searchable just for the load.
 */
#include "gui/screenlayout.h"

#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/font.h"
#include "engine/scene/material.h"
#include "engine/scene/surface.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "gui/guitextlog.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// The corner or middle a code names, moved back by the size: whole-pixel halves for ints.
template <typename T> bool Anchor(int code, T x, T y, T w, T h, T *outX, T *outY) {
  // The outputs are written only for a known code, so callers can preset them with a fallback. For
  // ints, code 8 at (100, 50) with size 31 x 20 gives (85, 40), as 31 / 2 is 15.
  T tx = x, ty = y;
  switch (code) {
    case 0: break;
    case 1: tx = x - w; break;
    case 2: tx = x - w / 2; break;
    case 3: ty = y - h; break;
    case 4: tx = x - w; ty = y - h; break;
    case 5: tx = x - w / 2; ty = y - h; break;
    case 6: ty = y - h / 2; break;
    case 7: tx = x - w; ty = y - h / 2; break;
    case 8: tx = x - w / 2; ty = y - h / 2; break;
    default: return false;
  }
  if (outX) *outX = tx;
  if (outY) *outY = ty;
  return true;
}

}  // namespace

bool AnchorPoint(int x, int y, int w, int h, int code, int *outX, int *outY) {
  return Anchor<int>(code, x, y, w, h, outX, outY);
}

bool AnchorPointF(int code, float x, float y, float w, float h, float *outX, float *outY) {
  return Anchor<float>(code, x, y, w, h, outX, outY);
}

// Without a screen both sizes are 0, so a caller that divides by them must check first.
void ScreenSize(int *width, int *height) {
  if (width) *width = screenSurface ? screenSurface->width : 0;
  if (height) *height = screenSurface ? screenSurface->height : 0;
}

void MeasureText(const char *fontName, const char *text, int *width, int *height, float scaleX, float scaleY) {
  // Zeroed before the lookups, so the early return below still leaves defined results.
  if (width) *width = 0;
  if (height) *height = 0;
  Font *f = fontName ? FindFont(fontName) : nullptr;
  if (!f || !text) return;
  // The font object is shared by everyone who finds it by that name, so its own scale must be
  // restored on the way out.
  const float sx = f->scaleX, sy = f->scaleY;
  f->scaleX = scaleX;
  f->scaleY = scaleY;
  f->GetTextExtent(text, width, height, 0);
  f->scaleX = sx;
  f->scaleY = sy;
}

bool DrawTextAnchored(const char *fontName, const char *text, float relX, float relY, uint32_t colour, int anchor,
                      float scaleX, float scaleY, Surface *target) {
  Font *f = fontName ? FindFont(fontName) : nullptr;
  if (!f || !text || !*text) return false;
  Surface *into = target ? target : screenSurface;
  if (!into || into->width <= 0 || into->height <= 0) return false;
  const float sx = f->scaleX, sy = f->scaleY;
  const uint32_t oldColour = f->colour;
  int w = 0, h = 0;
  MeasureText(fontName, text, &w, &h, scaleX, scaleY);
  // Set only after measuring, because MeasureText puts the font's earlier scale back before it
  // returns.
  f->scaleX = scaleX;
  f->scaleY = scaleY;
  f->SetColour(colour);
  // Presetting the reference point makes an unknown anchor code behave like top-left.
  float left = relX, top = relY;
  // The pixel size is divided by the target's to match the relative position: 200 pixels on a 1000
  // wide target is 0.2, so code 2 at 0.5 starts at 0.4.
  AnchorPointF(anchor, relX, relY, (float)w / (float)into->width, (float)h / (float)into->height, &left, &top);
  // Only text meant for the screen is logged, converted back to pixels.
  if (guiTextLog && into == screenSurface)
    GuiTextLogAdd(text, left * (float)into->width, top * (float)into->height, (float)w, (float)h, into->width,
                  into->height);
  DrawTextScaled(f, text, left, top, into, TEXT_SCALE_ADVANCE);
  f->scaleX = sx;
  f->scaleY = sy;
  f->SetColour(oldColour);
  return true;
}

bool ProjectToScreen(const View *view, const float world[3], float screen[3], float *distance, float range) {
  if (!view || !world) return false;
  // The camera's transform is rigid, so the camera-space vector's length is the distance.
  const float *m = view->transform.matrix;
  float v[3];
  // Row vector times matrix, with the translation in the fourth row.
  for (int j = 0; j < 3; j++) v[j] = world[0] * m[0 * 4 + j] + world[1] * m[1 * 4 + j] + world[2] * m[2 * 4 + j] + m[3 * 4 + j];
  const float d = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Points at or behind the camera plane are rejected before projecting; the outputs stay
  // untouched on failure.
  if (d > range || v[2] <= 0.0f) return false;
  int px[2];
  view->ProjectPoint(world, px);
  if (screen) {
    screen[0] = (float)px[0];
    screen[1] = (float)px[1];
    screen[2] = 0.0f;
  }
  if (distance) *distance = d;
  return true;
}

namespace {

// A path that may only name something below the search folders.
bool IsContainedPath(const char *path) {
  if (!path || !*path) return false;
  if (IsPathSeparator(path[0])) return false;
  if (strchr(path, ':')) return false;
  const char *p = path;
  while (*p) {
    const char *end = p;
    while (*end && !IsPathSeparator(*end)) end++;
    // Only a component that is exactly two dots is refused: "a..b" passes, "skins\..\x" does not.
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

}  // namespace

int ReplaceMaterialTexture(Material *material, int stage, const char *path, bool rename) {
  if (!path || !*path) return 1;
  if (!IsContainedPath(path)) {
    if (game.phase != PHASE_RUN) TRACE(1, "Refused texture path %s: it must stay below the game's folders", path);
    return 1;
  }
  if (!material) return 1;
  char folder[512];
  SafeCopy(folder, path);
  CutAtLastBackslash(folder);
  // Added for this load only; the matching removal below must be reached on every path from here,
  // so do not return in between.
  if (folder[0]) Engine::AddSearchPath(folder, false);
  const char *file = strrchr(path, '\\');
  file = file ? file + 1 : path;
  const int result = material->ReplaceStageTexture(stage, file);
  // For "skins\red\body.tga" the file is "body.tga" and the material becomes "BODY". The name
  // changes only once the texture has taken, and only the letters a to z are raised.
  if (result == 0 && rename) {
    char title[MATERIAL_NAME_SIZE];
    SafeCopy(title, file);
    StripExtension(title);
    for (char *c = title; *c; c++)
      if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
    SafeCopy(material->name, title);
  }
  if (folder[0]) Engine::RemoveSearchPath(folder, false);
  return result == 0 ? 0 : 1;
}

int ApplyMaterialTextures(const char *materialName, int stage, const char *tex0, const char *tex1, const char *tex2,
                          bool rename, Scene *scene) {
  if (!materialName || !*materialName) return -1;
  if (!scene && !vidMan.scene) return -1;
  Material *material = FindMaterial(materialName, nullptr, false);
  if (!material) return -1;
  const char *tried[3] = {tex0, tex1, tex2};
  // Null and empty candidates are skipped, and the first success ends the search, so the order of
  // the arguments is the order of preference.
  for (int i = 0; i < 3; i++)
    if (tried[i] && *tried[i] && ReplaceMaterialTexture(material, stage, tried[i], rename) == 0) return i;
  TextureStage *current = material->GetStage(material->GetFirstStage(0) + stage);
  if (current && current->name[0]) {
    char name[MATERIAL_NAME_SIZE];
    // A local copy keeps the path steady while the stage it came from is being replaced.
    SafeCopy(name, current->name);
    if (ReplaceMaterialTexture(material, stage, name, rename) == 0) return 3;
  }
  if (game.phase != PHASE_RUN)
    TRACE(1, "Unable to adjust texture for material: %s, tex0=%s, tex1=%s, tex2=%s", materialName, tex0 ? tex0 : "",
          tex1 ? tex1 : "", tex2 ? tex2 : "");
  return -1;
}

uint32_t LerpColour(uint32_t a, uint32_t b, float t) {
  // Written as a negated comparison so that a NaN also becomes 0.
  if (!(t >= 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = (float)((a >> shift) & 0xFF), cb = (float)((b >> shift) & 0xFF);
    // The cast drops the fraction: halfway between 0 and 255 is 127.5 and gives 127.
    uint32_t c = (uint32_t)(ca * (1.0f - t) + cb * t);
    if (c > 255) c = 255;
    out |= c << shift;
  }
  return out;
}

// Forwards to LerpColour, so a change to the clamping or truncation there affects both.
uint32_t BlendColour(uint32_t a, uint32_t b, float t) { return LerpColour(a, b, t); }

}  // namespace ktrn
