// The GUI render adapter: the thin layer through which the GUI, the front-end screens and the
// video manager's movies and pictures reach the engine's 2D drawing. Two 1024 x 1024 staging
// textures (SBUF for image regions, ABUF for video frames) and one textured screen quad are
// program-wide, made when the display is set up and released when it goes.
#pragma once
#include <cstdint>

struct Polygon;
struct Surface;
struct Texture;
class MasFile;

namespace ktrn {

enum { GUI_BUFFER_SIZE = 1024 };

extern Texture *guiStagingBuffer;  // "SBUF"
extern Texture *guiVideoBuffer;    // "ABUF"
extern Polygon *guiQuad;

class GuiRenderer {
public:
  // SBUF, ABUF and the quad (textured with SBUF); the polygon creation's result.
  static int CreateBuffers();
  static void ReleaseBuffers();
  static Surface *GetScreen();
  static void GetScreenSize(int *width, int *height);
  // A pixel rectangle of the surface (clipped by the surface).
  static int FillRect(Surface *surface, int x, int y, int w, int h, uint32_t colour);
  // Clips the rectangle's two corners as the ends of a segment against the surface: a corner
  // outside moves along the diagonal. False when nothing with width and height is left.
  static bool ClipRect(Surface *surface, float *x1, float *y1, float *x2, float *y2);
  // A one-unit line between two points of the 800 x 600 menu space, scaled to the screen; the
  // colour is RGB (drawn opaque).
  static void DrawMenuLine(int x1, int y1, int x2, int y2, uint32_t rgb);
  // A rectangle of the menu space filled with an RGB colour (clipped by the screen).
  static int FillMenuRect(int x, int y, int w, int h, uint32_t rgb);
  static int FillRectClipped(float x1, float y1, float x2, float y2, uint32_t colour, Surface *surface);
  // A region of an image (at most 1024 square) stretched into a rectangle of the target, with
  // four vertex colours (top-left, bottom-left, bottom-right, top-right).
  static void DrawImage(Surface *source, int sx, int sy, int sw, int sh, Surface *target, float dx, float dy, float dw,
                        float dh, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4);
  static int LoadImageSurface(Surface **out, const char *file, int format, uint32_t flags);
  static void ReleaseImageSurface(Surface *surface);
  static int OpenArchive(const char *path, MasFile **out);
  static int CloseArchive(MasFile *archive);
  // Begins a scene when none is, presents through the video manager, ends the scene.
  static void Present(bool wait);
  // The quad over the whole screen showing a video of that size from ABUF; ABUF.
  static Texture *PrepareVideoQuad(int videoWidth, int videoHeight);
  static void PresentVideoQuad();
  // The quad back on SBUF; ABUF's video-memory copy dropped (the renderer's result, -1
  // without ABUF).
  static int RestoreQuad();
};

}  // namespace ktrn
