/*
 * Turns GUI drawing into engine calls: menu coordinates are scaled from 800 x 600 to the screen,
 * fills go straight to a surface, and images and video frames go through one textured quad. The
 * quad's texture and draw flags are shared state. PrepareVideoQuad switches them to the video
 * buffer and RestoreQuad switches them back; DrawImage sets only the vertices and relies on the
 * staging buffer being bound, so RestoreQuad has to come before the next image.
 */
#include "gui/guirenderer.h"

#include "gui/sprite.h"

#include "engine/engine.h"
#include "engine/scene/animtrack.h"
#include "engine/scene/polygon.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "presentation/vidman.h"

namespace ktrn {

// These three are null before CreateBuffers, after ReleaseBuffers and for a creation that failed,
// so users test them before drawing.
Texture *guiStagingBuffer = nullptr;
Texture *guiVideoBuffer = nullptr;
Polygon *guiQuad = nullptr;

namespace {

enum : uint32_t {
  STAGING_FLAGS = 516,
  VIDEO_FLAGS = 4,
  QUAD_DRAW_IMAGE = 48,
  QUAD_DRAW_VIDEO = 16,
  QUAD_STAGE = 3136,
  BUFFER_FORMAT = 8,
};

// Clips one corner against the limits, moving the other coordinate along the segment to the
// other corner; false when both corners lie beyond the same edge.
bool ClipCorner(float *px, float *py, float ox, float oy, float maxX, float maxY) {
  // A corner at (-10, 0) with its other end at (30, 40) gets y = 0 + 40 * 10 / 40 = 10, then x =
  // 0. The divisor cannot be zero, because the other end has just been found on the inner side of
  // this edge.
  if (*px < 0.0f) {
    if (ox < 0.0f) return false;
    *py += (oy - *py) * (0.0f - *px) / (ox - *px);
    *px = 0.0f;
  }
  if (*px > maxX) {
    if (ox > maxX) return false;
    *py += (oy - *py) * (maxX - *px) / (ox - *px);
    *px = maxX;
  }
  // The y tests work on the point as the x tests left it, so a corner outside two edges is moved
  // twice along the same segment.
  if (*py < 0.0f) {
    if (oy < 0.0f) return false;
    *px += (ox - *px) * (0.0f - *py) / (oy - *py);
    *py = 0.0f;
  }
  if (*py > maxY) {
    if (oy > maxY) return false;
    *px += (ox - *px) * (maxY - *py) / (oy - *py);
    *py = maxY;
  }
  return true;
}

}  // namespace

int GuiRenderer::CreateBuffers() {
  if (CreateBlankTexture(&guiStagingBuffer, "SBUF", GUI_BUFFER_SIZE, GUI_BUFFER_SIZE, BUFFER_FORMAT, 1, STAGING_FLAGS,
                         0) != 0)
    guiStagingBuffer = nullptr;
  if (CreateBlankTexture(&guiVideoBuffer, "ABUF", GUI_BUFFER_SIZE, GUI_BUFFER_SIZE, BUFFER_FORMAT, 1, VIDEO_FLAGS, 0) !=
      0)
    guiVideoBuffer = nullptr;
  // Only the quad's result is returned; a texture that could not be made shows up as a null
  // pointer alone.
  const int result = CreatePolygon(&guiQuad, POLYGON_SCREEN, guiStagingBuffer, QUAD_DRAW_IMAGE, QUAD_STAGE);
  if (result != 0) guiQuad = nullptr;
  return result;
}

void GuiRenderer::ReleaseBuffers() {
  if (guiStagingBuffer) ReleaseTexture(guiStagingBuffer);
  if (guiVideoBuffer) ReleaseTexture(guiVideoBuffer);
  if (guiQuad) DestroyPolygon(guiQuad);
  guiStagingBuffer = nullptr;
  guiVideoBuffer = nullptr;
  guiQuad = nullptr;
}

Surface *GuiRenderer::GetScreen() { return screenSurface; }

void GuiRenderer::GetScreenSize(int *width, int *height) {
  if (width) *width = screenSurface ? screenSurface->width : 0;
  if (height) *height = screenSurface ? screenSurface->height : 0;
}

void GuiRenderer::DrawMenuLine(int x1, int y1, int x2, int y2, uint32_t rgb) {
  if (!renderer) return;
  int w = 0, h = 0;
  GetScreenSize(&w, &h);
  const float sx = (float)w / (float)MENU_WIDTH, sy = (float)h / (float)MENU_HEIGHT;
  // Through the screen lines: clipped to the screen, drawn onto the screen surface.
  const ScreenLine line = {{(float)x1 * sx, (float)y1 * sy, 0.0f}, {(float)x2 * sx, (float)y2 * sy, 0.0f}};
  DrawSurfaceScreenLines(GetScreen(), &line, 0xFF000000u | rgb, 1);
}

int GuiRenderer::FillMenuRect(int x, int y, int w, int h, uint32_t rgb) {
  int sw = 0, sh = 0;
  GetScreenSize(&sw, &sh);
  const float sx = (float)sw / (float)MENU_WIDTH, sy = (float)sh / (float)MENU_HEIGHT;
  const int px = (int)((float)x * sx), py = (int)((float)y * sy);
  // The far edge is scaled and truncated by itself and the width is the difference, so rectangles
  // that touch in menu units also touch on the screen. At a screen width of 1024, x 10 and w 5
  // give px 12 and a far edge of 19, so pw is 7, and a neighbour at x 15 starts at 19.
  const int pw = (int)((float)(x + w) * sx) - px, ph = (int)((float)(y + h) * sy) - py;
  return FillRect(GetScreen(), px, py, pw, ph, 0xFF000000u | rgb);
}

int GuiRenderer::FillRect(Surface *surface, int x, int y, int w, int h, uint32_t colour) {
  return surface ? surface->FillPixels(x, y, w, h, colour) : -1;
}

bool GuiRenderer::ClipRect(Surface *surface, float *x1, float *y1, float *x2, float *y2) {
  if (!surface) return false;
  const float maxX = (float)(surface->width - 1), maxY = (float)(surface->height - 1);
  // The second call sees the first corner as already clipped. The caller's values may have changed
  // even when the answer is false.
  if (!ClipCorner(x1, y1, *x2, *y2, maxX, maxY)) return false;
  if (!ClipCorner(x2, y2, *x1, *y1, maxX, maxY)) return false;
  return *x2 - *x1 != 0.0f && *y2 - *y1 != 0.0f;
}

int GuiRenderer::FillRectClipped(float x1, float y1, float x2, float y2, uint32_t colour, Surface *surface) {
  if (!ClipRect(surface, &x1, &y1, &x2, &y2)) return 0;
  // The two corners may come in any order; this sorts them into smaller x, smaller y, larger x,
  // larger y.
  const float rect[4] = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
  return DrawFilledRects(surface, rect, colour, 1);
}

void GuiRenderer::DrawImage(Surface *source, int sx, int sy, int sw, int sh, Surface *target, float dx, float dy,
                            float dw, float dh, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
  if (!source || !guiStagingBuffer || !guiQuad) return;
  const int maxW = source->width < GUI_BUFFER_SIZE ? source->width : GUI_BUFFER_SIZE;
  const int maxH = source->height < GUI_BUFFER_SIZE ? source->height : GUI_BUFFER_SIZE;
  if (sw < 0) sw = 0;
  if (sw > maxW) sw = maxW;
  if (sh < 0) sh = 0;
  if (sh > maxH) sh = maxH;
  source->CopyPixels(sx, sy, guiStagingBuffer, 0, 0, sw, sh, 0, 0, 0);
  // The region sits at the buffer's top-left, and pixels of earlier images may remain beyond it.
  // Stopping half a texel short of the far edge keeps filtering from reaching them: a width of 256
  // gives u = 255.5 / 1024.
  const float u = ((float)sw - 0.5f) / (float)GUI_BUFFER_SIZE, v = ((float)sh - 0.5f) / (float)GUI_BUFFER_SIZE;
  guiQuad->SetVertex(0, dx, dy, 1.0f, 0.0f, 0.0f, c1);
  guiQuad->SetVertex(1, dx, dy + dh, 1.0f, 0.0f, v, c2);
  guiQuad->SetVertex(2, dx + dw, dy + dh, 1.0f, u, v, c3);
  guiQuad->SetVertex(3, dx + dw, dy, 1.0f, u, 0.0f, c4);
  guiQuad->Draw(target, nullptr);
}

int GuiRenderer::LoadImageSurface(Surface **out, const char *file, int format, uint32_t flags) {
  return CreateSurface(out, file, format, flags);
}

void GuiRenderer::ReleaseImageSurface(Surface *surface) {
  if (surface) ReleaseSurface(surface);
}

int GuiRenderer::OpenArchive(const char *path, MasFile **out) {
  const int result = Engine::OpenMasFile(out, path, false);
  if (result != 0 && out) *out = nullptr;
  return result;
}

int GuiRenderer::CloseArchive(MasFile *archive) { return archive ? Engine::CloseMasFile(archive, false) : -1; }

void GuiRenderer::Present(bool wait) {
  const bool was = vidMan.BeginScene();
  (void)was;
  vidMan.Present(wait);
  vidMan.EndScene();
}

// The vertices take the screen size at the time of the call, so a change of size needs another
// call. A video 640 wide covers u from 0 to 0.625 of the buffer.
Texture *GuiRenderer::PrepareVideoQuad(int videoWidth, int videoHeight) {
  if (!guiQuad) return guiVideoBuffer;
  int w = 0, h = 0;
  GetScreenSize(&w, &h);
  const float u = (float)videoWidth / (float)GUI_BUFFER_SIZE, v = (float)videoHeight / (float)GUI_BUFFER_SIZE;
  const uint32_t colour = 0xFFFFFF;
  guiQuad->SetVertex(0, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, colour);
  guiQuad->SetVertex(1, 0.0f, (float)h, 1.0f, 0.0f, v, colour);
  guiQuad->SetVertex(2, (float)w, (float)h, 1.0f, u, v, colour);
  guiQuad->SetVertex(3, (float)w, 0.0f, 1.0f, u, 0.0f, colour);
  guiQuad->SetDrawFlags(QUAD_DRAW_VIDEO, QUAD_STAGE);
  guiQuad->SetTexture(guiVideoBuffer);
  return guiVideoBuffer;
}

void GuiRenderer::PresentVideoQuad() {
  vidMan.BeginScene();
  if (guiQuad) guiQuad->Draw(screenSurface, nullptr);
  vidMan.EndScene();
  vidMan.Present(false);
}

int GuiRenderer::RestoreQuad() {
  // The quad is restored before the tests that can return -1, so images can be drawn again even
  // without a video buffer.
  if (guiQuad) {
    guiQuad->SetTexture(guiStagingBuffer);
    guiQuad->SetDrawFlags(QUAD_DRAW_IMAGE, QUAD_STAGE);
  }
  if (!guiVideoBuffer || !renderer) return -1;
  return renderer->EvictCachedTexture(guiVideoBuffer, 0);
}

}  // namespace ktrn
