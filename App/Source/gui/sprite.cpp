/*
 * Keeps one textured quad whose corners are stored in screen pixels, while callers give and get
 * positions and sizes in menu units. Create has to succeed first: without a quad the vertex
 * setters do nothing and Draw returns false. Draw looks the surface up by name and, when its image
 * is not the quad's current texture, calls Bind, which takes texture, size and extent from the
 * surface. Setters that write vertices directly also raise POLYGON_CHANGED.
 */
#include "gui/sprite.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/scene/polygon.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/str.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/guisurface.h"

namespace ktrn {

namespace {

enum : uint32_t { SPRITE_TRANSLUCENT = 48, SPRITE_OPAQUE = 16, SPRITE_STAGE = 3136 };

// Screen pixels per menu unit across: a screen 1600 pixels wide gives 1600 / 800 = 2.0.
float UnitsX() {
  int w = 0;
  GuiRenderer::GetScreenSize(&w, nullptr);
  return (float)w / (float)MENU_WIDTH;
}

float UnitsY() {
  int h = 0;
  GuiRenderer::GetScreenSize(nullptr, &h);
  return (float)h / (float)MENU_HEIGHT;
}

}  // namespace

Sprite::~Sprite() {
  Release();
  free(baseName);
}

bool Sprite::Create(bool translucent) {
  if (polygon) DestroyPolygon(polygon);
  polygon = nullptr;
  if (CreatePolygon(&polygon, POLYGON_SCREEN, nullptr, translucent ? SPRITE_TRANSLUCENT : SPRITE_OPAQUE,
                    SPRITE_STAGE) != 0) {
    // The other methods test this pointer for a missing quad, so a failed creation must leave it
    // null.
    polygon = nullptr;
    return false;
  }
  polygon->SetVertex(0, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0xFFFFFFFF);
  polygon->SetVertex(1, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0xFFFFFFFF);
  polygon->SetVertex(2, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0xFFFFFFFF);
  polygon->SetVertex(3, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFFF);
  return true;
}

// baseName survives this, so a generated name can be rebuilt after a new Create; the destructor
// frees it.
void Sprite::Release() {
  if (polygon) DestroyPolygon(polygon);
  polygon = nullptr;
  SetHeapText(&surfaceName, nullptr);
}

void Sprite::SetSurfaceName(const char *name) { SetHeapText(&surfaceName, name); }
void Sprite::SetBaseName(const char *name) { SetHeapText(&baseName, name); }

// Vertices: 0 top-left, 1 bottom-left, 2 bottom-right, 3 top-right.
void Sprite::SetPosition(int x, int y) {
  if (!polygon) return;
  float x0 = 0, y0 = 0, x2 = 0, y2 = 0;
  polygon->GetVertex(0, &x0, &y0, nullptr, nullptr, nullptr, nullptr);
  polygon->GetVertex(2, &x2, &y2, nullptr, nullptr, nullptr, nullptr);
  // The size is taken from opposite corners before they are overwritten, so a move keeps it.
  const float w = x2 - x0, h = y2 - y0;
  const float nx = (float)x * UnitsX(), ny = (float)y * UnitsY();
  ScreenVertex *v = static_cast<ScreenVertex *>(polygon->vertices);
  v[0].x = nx, v[0].y = ny;
  v[1].x = nx, v[1].y = ny + h;
  v[2].x = nx + w, v[2].y = ny + h;
  v[3].x = nx + w, v[3].y = ny;
  polygon->flags |= POLYGON_CHANGED;
}

void Sprite::SetSize(int w, int h) {
  if (!polygon) return;
  ScreenVertex *v = static_cast<ScreenVertex *>(polygon->vertices);
  const float pw = (float)w * UnitsX(), ph = (float)h * UnitsY();
  v[1].x = v[0].x, v[1].y = v[0].y + ph;
  v[2].x = v[0].x + pw, v[2].y = v[0].y + ph;
  v[3].x = v[0].x + pw, v[3].y = v[0].y;
  polygon->flags |= POLYGON_CHANGED;
}

void Sprite::GetPosition(int *x, int *y) const {
  const ScreenVertex *v = polygon ? static_cast<const ScreenVertex *>(polygon->vertices) : nullptr;
  const float ux = UnitsX(), uy = UnitsY();
  // Rounding absorbs the float error of the scaling, which truncation could turn into one unit
  // less. The test on ux avoids a division by zero.
  if (x) *x = v && ux > 0.0f ? (int)lroundf(v[0].x / ux) : 0;
  if (y) *y = v && uy > 0.0f ? (int)lroundf(v[0].y / uy) : 0;
}

void Sprite::GetSize(int *w, int *h) const {
  const ScreenVertex *v = polygon ? static_cast<const ScreenVertex *>(polygon->vertices) : nullptr;
  const float ux = UnitsX(), uy = UnitsY();
  if (w) *w = v && ux > 0.0f ? (int)lroundf((v[2].x - v[0].x) / ux) : 0;
  if (h) *h = v && uy > 0.0f ? (int)lroundf((v[2].y - v[0].y) / uy) : 0;
}

void Sprite::SetUV(float u, float v) {
  if (!polygon) return;
  ScreenVertex *p = static_cast<ScreenVertex *>(polygon->vertices);
  p[0].u = 0.0f, p[0].v = 0.0f;
  p[1].u = 0.0f, p[1].v = v;
  p[2].u = u, p[2].v = v;
  p[3].u = u, p[3].v = 0.0f;
  polygon->flags |= POLYGON_CHANGED;
}

void Sprite::SetColour(uint32_t argb) {
  if (!polygon) return;
  ScreenVertex *p = static_cast<ScreenVertex *>(polygon->vertices);
  for (int i = 0; i < 4; i++) p[i].colour = argb;
  polygon->flags |= POLYGON_CHANGED;
}

void Sprite::ClearTexture() {
  if (polygon) polygon->SetTexture(nullptr);
}

void Sprite::SetCellSize(int w, int h) {
  // The clamp to 32768 keeps the result within 16 bits, since the next power, 65536, would be
  // stored as 0. A width of 300 becomes 512.
  cellWidth = (uint16_t)PowerOfTwoAtLeast(w < 1 ? 1 : w > 32768 ? 32768 : w);
  cellHeight = (uint16_t)PowerOfTwoAtLeast(h < 1 ? 1 : h > 32768 ? 32768 : h);
}

GuiSurface *Sprite::FindSurface() {
  GuiManager *m = guiManager;
  if (!m) return nullptr;
  GuiSurface *s = surfaceName ? m->FindSurface(surfaceName) : nullptr;
  if (s || !generatedName || !baseName || !*baseName) return s;
  char generated[SPRITE_NAME_SIZE + 1];
  SafeFormat(generated, sizeof generated, "%s_%d_%d", baseName, cellWidth, cellHeight);
  // With the name stored, later calls find the surface by surfaceName directly. Base name MAP with
  // a cell of 256 by 128 gives MAP_256_128.
  SetSurfaceName(generated);
  s = m->FindSurface(generated);
  if (!s) s = m->CreateBlankSurface(generated, cellWidth, cellHeight);
  return s;
}

bool Sprite::Bind() {
  GuiSurface *s = FindSurface();
  if (!s || !polygon) return false;
  Texture *image = s->GetImage();
  polygon->SetTexture(image);
  // This overrides an earlier SetSize, also when Draw rebinds, so a different size has to be set
  // after the binding.
  SetSize(s->width, s->height);
  SetUV(s->u, s->v);
  return true;
}

bool Sprite::Draw() {
  if (!polygon) return false;
  const bool unnamed = !surfaceName || !*surfaceName;
  bool bound;
  if (!polygon->texture) {
    // With no texture, a sprite without a name counts as bound and is drawn in its vertex colours
    // alone; a named one must be bound first.
    bound = unnamed;
  } else {
    GuiSurface *s = FindSurface();
    // The surface's image can differ from the one bound earlier, so the pointers are compared at
    // each draw.
    bound = s && s->image && static_cast<Surface *>(s->image) == polygon->texture;
  }
  if (!bound && !Bind()) return false;
  polygon->Draw(GuiRenderer::GetScreen(), nullptr);
  return true;
}

}  // namespace ktrn
