/*
 * Loads fonts shared by name, measures text and draws it, either as textured quads or by copying
 * pixels from a surface. LoadFont returns a listed font with one more reference or loads and lists
 * a new one; ReleaseFont gives a reference back. DrawText walks the string and passes each byte to
 * DrawGlyph, whose return value moves x on to the next glyph. For a hardware font, DrawText first
 * points the font's write pointer into a locked vertex buffer, DrawGlyph fills it, and the whole
 * text is then drawn in one call.
 */
#include "engine/scene/font.h"

#include <cctype>
#include <cstring>

#include "engine/scene/drawlog.h"
#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/polygon.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/vertexbuffer.h"
#include "engine/scene/view.h"
#include "engine/str.h"

namespace {

enum { TEXT_POOL_UNIT = 2048, VERTICES_PER_CHAR = 6 };

// The destructor calls ReleaseImages again after the purge's release step; the pointers are null
// by then, so nothing is released twice.
void DeleteFont(void *item) { delete static_cast<Font *>(item); }
void ReleaseFontImages(void *item) { static_cast<Font *>(item)->ReleaseImages(); }

}  // namespace

Font::Font()
    : flags(0), colour(0), gridColour(0), background(0), widthMarker(0), cellWidth(1), cellHeight(1), columns(1),
      rows(1), glyphLimit(127), pointSize(0), lastC(0), drawFlags(0), stageFlags(0), alphaValue(0x10002), alphaRef(63),
      scaleX(1.0f), scaleY(1.0f), vertexCount(0), buffer(nullptr), write(nullptr), surface(nullptr), texture(nullptr),
      shader(nullptr), refCount(0) {
  memset(name, 0, sizeof name);
  memset(glyphs, 0, sizeof glyphs);
  ClearEngineError();
}

Font::~Font() { ReleaseImages(); }

// Drops the directory and everything from the first dot, then upper-cases: "fonts/arial.fnt" gives
// "ARIAL". The name is cut to fit, and the cleared buffer keeps it terminated. A null path gives
// an empty name.
void FontNameOf(const char *path, char out[FONT_NAME_SIZE]) {
  memset(out, 0, FONT_NAME_SIZE);
  if (!path) return;
  const char *base = path;
  for (const char *p = path; *p; p++)
    if (IsPathSeparator(*p)) base = p + 1;
  int n = 0;
  for (const char *p = base; *p && *p != '.' && n < FONT_NAME_SIZE - 1; p++) out[n++] = (char)toupper((unsigned char)*p);
}

const Glyph *Font::GlyphOf(int c) const {
  const int i = c - FONT_FIRST_CHAR;
  return i >= 0 && i < FONT_GLYPHS ? &glyphs[i] : nullptr;
}

int Font::ReleaseImages() {
  // The engine's purge may have emptied the image lists first: an image no longer listed is
  // gone already.
  if (flags & FONT_HARDWARE) {
    if (texture && textures.Contains(texture)) {
      // The texture may outlive the font (shared by name): it no longer comes back from it.
      if (texture->refillSource == this) texture->refill = nullptr, texture->refillSource = nullptr;
      ReleaseTexture(texture);
    }
  } else if (surface && surfaces.Contains(surface)) {
    ReleaseSurface(surface);
  }
  texture = nullptr;
  surface = nullptr;
  ReleaseBuffer();
  return 0;
}

int Font::ReleaseBuffer() {
  if (!(flags & FONT_HARDWARE)) return 0;
  if (buffer) {
    // The count before the decrement decides: at 2 another user remains and the buffer stays, at 1
    // this font was the last and the renderer gets it back.
    const int uses = buffer->useCount--;
    if (uses <= 1 && renderer) {
      buffer->useCount = 0;
      renderer->ReleaseVertexBuffer(buffer, STREAMKIND_SCREEN);
    }
    buffer = nullptr;
  }
  return 0;
}

// The value is stored in any case, but a type outside 0 to 4 leaves alphaRef unchanged. Type 1,
// for example, sets it to 127.
int Font::SetAlphaLevel(uint32_t value, int type) {
  alphaValue = value;
  static const int refs[5] = {191, 127, 63, 0, 8};
  if (type >= 0 && type < 5) alphaRef = refs[type];
  return type;
}

// A non-zero top byte, as in 0x80FFFFFF, replaces the whole of drawFlags with 0x20; a zero one
// clears just that bit.
void Font::SetColour(uint32_t newColour) {
  colour = newColour;
  if (newColour >> 24) drawFlags = 0x20;
  else drawFlags &= ~0x20u;
}

void Font::GetTextExtent(const char *text, int *width, int *height, uint32_t options) const {
  const bool unscaled = (options & TEXT_SCALE_ADVANCE) != 0;
  const float sx = unscaled ? 1.0f : scaleX, sy = unscaled ? 1.0f : scaleY;
  if (height) *height = (options & TEXT_UNSCALED_QUAD) ? cellHeight - 2 : (int)(sy * (float)(cellHeight - 2));
  if (!width) return;
  int sum = 0;
  if (text) {
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
      const int c = *p;
      if (c < FONT_FIRST_CHAR || c >= glyphLimit) continue;
      const Glyph *g = GlyphOf(c);
      if (!g) continue;
      sum += (flags & FONT_PROPORTIONAL) ? g->c + g->width + 1 : g->width;
    }
  }
  *width = (int)(sx * (float)sum);
}

// Returns how far the caller must move x, 0 for a code outside the font's range. A hardware font
// with no write pointer emits no quad but still returns the advance.
int Font::DrawGlyph(int c, int x, int y, Surface *target, uint32_t options) {
  if (c < FONT_FIRST_CHAR || c >= glyphLimit) return 0;
  const Glyph *g = GlyphOf(c);
  if (!g) return 0;
  const bool proportional = (flags & FONT_PROPORTIONAL) != 0;
  const int w = proportional ? g->width : cellWidth;
  const int h = proportional ? g->height : cellHeight;
  if (flags & FONT_HARDWARE) {
    if (write) {
      float x0 = (float)x + 0.5f, y0 = (float)y + 0.5f;
      // Without TEXT_SCALE_ADVANCE, x and y are in unscaled units and the scale is applied here.
      // At scaleX 2, a proportional glyph 8 wide at x 10 spans 21 to 37; the returned 8 puts the
      // next at 18, which starts at 37.
      if (!(options & TEXT_SCALE_ADVANCE)) {
        x0 *= scaleX;
        y0 *= scaleY;
      }
      float x1, y1;
      if (options & TEXT_UNSCALED_QUAD) {
        x1 = (float)(x + w) + 0.5f;
        y1 = (float)(y + h) + 0.5f;
      } else {
        x1 = x0 + scaleX * (float)w;
        y1 = y0 + scaleY * (float)h;
      }
      ScreenVertex *v = write;
      // Two triangles, top left, bottom left, bottom right and bottom right, top right, top left,
      // both in the winding that DrawText's cull mode keeps.
      v[0] = {x0, y0, 0.0f, 1.0f, colour, g->uLeft, g->vTop};
      v[1] = {x0, y1, 0.0f, 1.0f, colour, g->uLeft, g->vBottom};
      v[2] = {x1, y1, 0.0f, 1.0f, colour, g->uRight, g->vBottom};
      v[3] = v[2];
      v[4] = {x1, y0, 0.0f, 1.0f, colour, g->uRight, g->vTop};
      v[5] = v[0];
      write += VERTICES_PER_CHAR;
      vertexCount += VERTICES_PER_CHAR;
      lastC = g->c;
    }
  } else if (surface && target) {
    // A key of all ones copies every pixel.
    surface->CopyPixels(g->x, g->y + 1, target, x, y, w, h - 1, background == 0xFFFFFFFFu ? 0u : background, 0, 0);
  }
  // Here x is already in scaled units, so the advance is scaled too and rounded to a whole pixel
  // for each glyph.
  if (options & TEXT_SCALE_ADVANCE) {
    const float units = proportional ? (float)(g->c + g->width + 1) : (float)g->width;
    return (int)(scaleX * units + 0.5f);
  }
  return g->width;
}

int LoadFont(const char *path, int size, int weight, uint32_t colour, uint32_t background, uint32_t options, Font **out) {
  char name[FONT_NAME_SIZE];
  FontNameOf(path, name);
  // A font already listed under this name is shared as it is; the size, weight, colours and
  // options passed in are ignored.
  if (Font *found = FindFont(name)) {
    found->refCount++;
    if (out) *out = found;
    return 0;
  }
  Font *font = new Font;
  // The font is listed only after loading succeeds, so FindFont cannot return a half-loaded one.
  // On failure *out is left untouched.
  if (font->Load(path, size, weight, colour, background, options) != 0) {
    delete font;
    return ENGINE_FAILURE;
  }
  fonts.Append(font, true);
  font->refCount = 1;
  if (out) *out = font;
  return 0;
}

int LoadFontFile(const char *path, uint32_t options, Font **out) { return LoadFont(path, 0, 0, 0xFFFFFF, 0, options, out); }

// Ignores the case of the argument but expects a bare name, not a path. A null name records an
// error; a name that is not found does not.
Font *FindFont(const char *name) {
  if (!name) {
    SetEngineError(ENGINE_FAILURE, "Invalid font name");
    return nullptr;
  }
  char upper[256];
  SafeCopy(upper, name);
  for (char *p = upper; *p; p++) *p = (char)toupper((unsigned char)*p);
  for (PtrListNode *n = fonts.head; n; n = n->next) {
    Font *f = static_cast<Font *>(n->item);
    if (!f) break;
    if (strcmp(f->name, upper) == 0) return f;
  }
  return nullptr;
}

void ReleaseFont(Font *font) {
  if (!font) return;
  if (font->refCount-- > 1) return;
  font->ReleaseImages();
  // A font that was not in the list is deleted directly.
  if (!fonts.Remove(font, true)) delete font;
}

// The font is shared, so the new scale applies to everyone who draws with it.
Font *SetFontScale(const char *name, float sx, float sy) {
  Font *f = FindFont(name);
  if (f) {
    f->scaleX = sx;
    f->scaleY = sy;
  }
  return f;
}

int SetFontColourAndStyle(const char *name, int, uint32_t drawFlags, uint32_t stageFlags, uint32_t alphaValue,
                          int alphaType) {
  Font *f = FindFont(name);
  if (!f) return 0;
  f->drawFlags = drawFlags;
  f->stageFlags = stageFlags;
  return f->SetAlphaLevel(alphaValue, alphaType);
}

int DrawText(Font *font, const char *text, int x, int y, Surface *target, uint32_t options) {
  if (!text || !*text) return -2;
  if (!font) return ENGINE_FAILURE;
  // Logged before the target is checked, so a text refused below still appears in the draw list.
  if (drawLog) DrawLogText(font, text, x, y);
  if (!target || (!target->GetSurfaceObject(SURFACE_VIDEO) && !target->GetTextureObject(SURFACE_VIDEO_TEXTURE)))
    return ENGINE_FAILURE;
  if (!(font->flags & FONT_HARDWARE)) {
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) x += font->DrawGlyph(*p, x, y, target, options);
    return 0;
  }
  if (!renderer) return ENGINE_FAILURE;
  // A font holds one vertex buffer at a time, so the one from its previous text is let go first.
  font->ReleaseBuffer();
  font->vertexCount = 0;
  const int length = (int)strlen(text);
  VertexBuffer *b = nullptr;
  int first = 0;
  // Reserves six vertices for each byte, an upper bound: a three-byte text with one skipped code
  // reserves 18, and vertexCount ends at 12.
  if (renderer->AllocDynamicVertices(nullptr, TEXT_POOL_UNIT, VERTICES_PER_CHAR * length, STREAMKIND_SCREEN, &b, &first,
                                     0) != 0) {
    if (b) renderer->UnlockVertexBuffer(b, STREAMKIND_SCREEN);
    return ENGINE_FAILURE;
  }
  if (!b) return 0;
  if (!b->lockedSingle) {
    renderer->UnlockVertexBuffer(b, STREAMKIND_SCREEN);
    return ENGINE_FAILURE;
  }
  // This use belongs to the font and lasts beyond the draw, until ReleaseBuffer gives it back.
  b->useCount++;
  font->buffer = b;
  font->write = reinterpret_cast<ScreenVertex *>(b->lockedSingle) + first;
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) x += font->DrawGlyph(*p, x, y, target, options);
  // The vertices must be unlocked before they are drawn. Clearing the write pointer then stops a
  // later DrawGlyph from writing into them.
  renderer->UnlockVertexBuffer(b, STREAMKIND_SCREEN);
  font->write = nullptr;
  if (target != renderer->GetRenderTarget()) {
    // The target becomes the render target and stays it.
    View *view = new View;
    view->Reset("TEXT", nullptr);
    view->SetViewport(0.0f, 0.0f, (float)target->width, (float)target->height, 0);
    view->SetClipPlanes(0.1f, 1.0f);
    view->SetRenderTarget(target, target->width, target->height);
    view->UpdateMatrices(VIEW_UPDATE_ALL | VIEW_UPDATE_ORTHO);
    // The view is deleted just below, so the renderer must not keep a pointer to it.
    if (renderer->currentView == view) renderer->currentView = nullptr;
    if (renderer->constantsView == view) renderer->constantsView = nullptr;
    delete view;
  }
  renderer->BeginScene(0);
  // The quads wind counter-clockwise on the screen: culling keeps them only in mode 2, which
  // polygons leave set but nothing else promises.
  renderer->SetCullMode(2);
  renderer->DrawVertices(b, first, font->vertexCount, font->shader, font->texture, font->drawFlags, font->stageFlags,
                         font->alphaRef, 0);
  return 0;
}

// The position is a fraction of the target's size, rounded: fx 0.5 on a width of 640 gives x 320.
// A null target gives 0, 0 and is then refused by DrawText.
int DrawTextScaled(Font *font, const char *text, float fx, float fy, Surface *target, uint32_t options) {
  const int w = target ? target->width : 0, h = target ? target->height : 0;
  return DrawText(font, text, (int)((float)w * fx + 0.5f), (int)((float)h * fy + 0.5f), target, options);
}

int DrawTextByFontName(const char *name, const char *text, int x, int y, Surface *target) {
  Font *f = FindFont(name);
  if (!f) {
    SetEngineError(ENGINE_FAILURE, "Invalid font name %s", name ? name : "");
    return 0;
  }
  return DrawText(f, text, x, y, target, 0);
}

// The fonts and their images stay loaded; the next DrawText allocates vertices again.
void ReleaseAllFontBuffers() {
  for (PtrListNode *n = fonts.head; n; n = n->next) static_cast<Font *>(n->item)->ReleaseBuffer();
}

// Must run before fonts are released or purged, since the list starts without a destroy function.
void InstallFontList() {
  fonts.destroy = DeleteFont;
  resourceRelease.font = ReleaseFontImages;
}
