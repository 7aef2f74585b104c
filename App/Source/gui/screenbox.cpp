/*
 * Keeps a screen quad in step with its position, size and colour, and draws text cut to fit inside
 * it. Create makes the texture and polygon, and the setters then change the stored fields and
 * rewrite the vertices through Rebuild. The relative variants turn fractions of the screen into
 * pixels and go through the pixel versions. The text box adds a font name and scales, which its
 * text drawing uses when the caller gives none.
 */
#include "gui/screenbox.h"

#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/polygon.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/str.h"
#include "gui/screenlayout.h"

namespace ktrn {

namespace {

enum : uint32_t { BOX_TEXTURE_FLAGS = 516, BOX_DRAW_FLAGS = 32, BOX_STAGE_WHOLE = 3136, BOX_STAGE_PART = 64 };

// Returns a malloc copy that the caller must free; null for null input or when the allocation
// fails.
char *CopyOf(const char *text) {
  if (!text) return nullptr;
  const size_t n = strlen(text);
  char *out = static_cast<char *>(malloc(n + 1));
  if (out) memcpy(out, text, n + 1);
  return out;
}

}  // namespace

ScreenBox::~ScreenBox() { Release(); }

void ScreenBox::Release() {
  // The polygon was created with the texture, so it goes first. Clearing both pointers makes a
  // repeated call harmless.
  if (polygon) DestroyPolygon(polygon);
  polygon = nullptr;
  if (texture) ReleaseTexture(texture);
  texture = nullptr;
}

int ScreenBox::Create(uint32_t argb, const char *picture, int px, int py, int z, int w, int h, int anchor,
                      const char *archive) {
  // The old quad goes before anything can fail, so a failed Create leaves no quad, while position,
  // size and colour keep their earlier values.
  Release();
  MasFile *opened = nullptr;
  // An archive that does not open is no failure by itself; the texture creation below decides.
  if (archive && *archive && Engine::OpenMasFile(&opened, archive, false) != 0) opened = nullptr;
  int result = 0;
  if (picture && *picture &&
      CreateTexture(&texture, picture, 0, 0, 0, 1, 0, BOX_TEXTURE_FLAGS, 0) != 0) {
    texture = nullptr;
    result = 1;
  }
  if (result == 0) {
    // The stage flags depend on the extents at this moment, so uMax and vMax must be set before
    // Create.
    const uint32_t stage = (uMax == 1.0f && vMax == 1.0f) ? BOX_STAGE_WHOLE : BOX_STAGE_PART;
    if (CreatePolygon(&polygon, POLYGON_SCREEN, texture, BOX_DRAW_FLAGS, stage) != 0) {
      polygon = nullptr;
      result = 1;
    }
  }
  // The archive is needed only while the texture loads, and is closed on success and failure
  // alike.
  if (opened) Engine::CloseMasFile(opened, false);
  if (result != 0) {
    Release();
    return result;
  }
  // Size and colour must be stored before SetPosition, which anchors by the size and writes the
  // colour into the vertices.
  width = w;
  height = h;
  colour = argb;
  SetPosition(px, py, z, anchor);
  return 0;
}

int ScreenBox::CreateRelative(uint32_t argb, const char *picture, float relX, float relY, int z, float relW,
                              float relH, int anchor, const char *archive) {
  int sw = 0, sh = 0;
  ScreenSize(&sw, &sh);
  // Adding 0.5 rounds to the nearest pixel: 0.2 of a 1024 wide screen is 204.8 and becomes 205,
  // where SetPositionRelative and SetSizeRelative truncate to 204.
  return Create(argb, picture, (int)((float)sw * relX + 0.5f), (int)((float)sh * relY + 0.5f), z,
                (int)((float)sw * relW + 0.5f), (int)((float)sh * relH + 0.5f), anchor, archive);
}

void ScreenBox::SetPosition(int px, int py, int z, int anchor) {
  layer = z;
  // Only the resulting corner is kept, not the anchor. An unknown code leaves x and y as they
  // were.
  AnchorPoint(px, py, width, height, anchor, &x, &y);
  Rebuild();
}

void ScreenBox::SetPositionRelative(float relX, float relY, int z, int anchor) {
  int sw = 0, sh = 0;
  ScreenSize(&sw, &sh);
  SetPosition((int)((float)sw * relX), (int)((float)sh * relY), z, anchor);
}

// The top-left corner stays put, so a box placed by its centre grows to the right and down; call
// SetPosition again to re-anchor it.
void ScreenBox::SetSize(int w, int h) {
  width = w;
  height = h;
  Rebuild();
}

void ScreenBox::SetSizeRelative(float relW, float relH) {
  int sw = 0, sh = 0;
  ScreenSize(&sw, &sh);
  SetSize((int)((float)sw * relW), (int)((float)sh * relH));
}

void ScreenBox::SetColour(uint32_t argb) {
  colour = argb;
  Rebuild();
}

void ScreenBox::GetSize(int *w, int *h) const {
  if (w) *w = width;
  if (h) *h = height;
}

void ScreenBox::GetPosition(int *px, int *py, int *z) const {
  if (px) *px = x;
  if (py) *py = y;
  if (z) *z = layer;
}

void ScreenBox::Rebuild() {
  if (!polygon) return;
  const float x0 = (float)x, y0 = (float)y, x1 = (float)(x + width), y1 = (float)(y + height), z = (float)layer;
  // Corners run top-left, bottom-left, bottom-right, top-right. A direct change to a field such as
  // uMax shows only after the next rebuild.
  polygon->SetVertex(0, x0, y0, z, 0.0f, 0.0f, colour);
  polygon->SetVertex(1, x0, y1, z, 0.0f, vMax, colour);
  polygon->SetVertex(2, x1, y1, z, uMax, vMax, colour);
  polygon->SetVertex(3, x1, y0, z, uMax, 0.0f, colour);
}

void ScreenBox::Draw(Surface *target) {
  if (!polygon) return;
  polygon->Draw(target ? target : screenSurface, nullptr);
}

// Both strings are released with free, so whatever is stored in text must come from malloc. The
// base destructor then drops the quad.
ScreenTextBox::~ScreenTextBox() {
  free(fontName);
  free(text);
}

void ScreenTextBox::Reset() {
  Release();
  free(fontName);
  fontName = nullptr;
  scaleX = scaleY = 1.0f;
  uMax = vMax = 1.0f;
}

void ScreenTextBox::SetFontName(const char *name) {
  // Copying before freeing lets the caller pass the box's own current font name.
  char *copy = CopyOf(name ? name : "");
  free(fontName);
  fontName = copy;
}

int ScreenTextBox::CreateWithFont(const char *font, uint32_t argb, const char *picture, float relX, float relY, int z,
                                  float relW, float relH, int anchor, const char *archive) {
  SetFontName(font);
  return CreateRelative(argb, picture, relX, relY, z, relW, relH, anchor, archive);
}

bool ScreenTextBox::DrawFittedText(const char *shown, int px, int py, uint32_t argb, int anchor, float sx, float sy,
                                   const char *font, bool vertical) {
  if (!shown) return false;
  const char *useFont = font ? font : GetFontName();
  // A positive scale is stored in the box and so also holds for later calls.
  if (sx > 0.0f) scaleX = sx;
  if (sy > 0.0f) scaleY = sy;
  char buffer[FITTED_TEXT_SIZE + 1];
  SafeCopy(buffer, shown);
  const int refX = x + px, refY = y + py;
  const int left = x, right = x + width, top = y, bottom = y + height;
  char *start = buffer;
  // Each round measures, anchors and cuts at least one character, so the loop ends. Anchoring is
  // repeated because a shorter text may start elsewhere.
  for (;;) {
    int w = 0, h = 0, tx = 0, ty = 0;
    MeasureText(useFont, start, &w, &h, scaleX, scaleY);
    tx = refX;
    ty = refY;
    AnchorPoint(refX, refY, w, h, anchor, &tx, &ty);
    const bool fitsX = tx >= left && tx + w <= right;
    const bool fitsY = !vertical || (ty >= top && ty + h <= bottom);
    if (fitsX && fitsY) break;
    // Cutting characters is only a cure for width, so a text outside the box vertically is given
    // up at once.
    if (vertical && !fitsY) return false;
    if (w <= 0) return false;
    int mean = 0, unused = 0;
    // The average width of four sample letters estimates how many characters to drop; keeping it
    // at 1 or more avoids a division by zero.
    MeasureText(useFont, "AbCd", &mean, &unused, scaleX, scaleY);
    mean /= 4;
    if (mean < 1) mean = 1;
    if (mean > 1000) mean = 1000;
    const int length = (int)strlen(start);
    // Cut at the front only when the text overflows on the left alone.
    const bool front = tx < left && tx + w <= right;
    // With edges 100 and 300, a text 260 wide starting at 100 overflows by 60; at a mean of 12,
    // five characters go before the next measurement.
    int cut = front ? (left - tx) / mean : (tx + w - right) / mean;
    if (cut < 1) cut = 1;
    if (cut > 1000) cut = 1000;
    if (cut >= length) return false;
    if (front)
      start += cut;
    else
      start[length - cut] = 0;
    if (!*start) return false;
  }
  int sw = 0, sh = 0;
  ScreenSize(&sw, &sh);
  if (sw <= 0 || sh <= 0) return false;
  // The uncut reference point is passed on, since DrawTextAnchored applies the anchor itself. The
  // null target means the screen, whatever surface the quad was drawn to.
  return DrawTextAnchored(useFont, start, (float)refX / (float)sw, (float)refY / (float)sh, argb, anchor, scaleX, scaleY,
                          nullptr);
}

bool ScreenTextBox::DrawFittedTextRelative(const char *shown, float relX, float relY, uint32_t argb, int anchor, float sx,
                                           float sy, const char *font, bool vertical) {
  return DrawFittedText(shown, (int)((float)width * relX), (int)((float)height * relY), argb, anchor, sx, sy, font,
                        vertical);
}

}  // namespace ktrn
