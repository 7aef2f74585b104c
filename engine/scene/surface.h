// Image surfaces: the record of a picture the engine draws with or into, with up to four
// device objects (a plain surface and a texture, each in system or video memory) and an
// attached depth record for render targets. The screen is one such record: the device
// renderer gives it the back buffer and its depth surface.
#pragma once
#include <cstdint>

class SysGfxSurface;
class SysGfxTexture;

// Surface::flags; the low four bits also name object kinds in surface operations.
enum : uint32_t {
  SURFACE_SYSTEM = 0x1,          // system-memory surface object
  SURFACE_VIDEO = 0x2,           // video-memory surface object (a render target with 0x40)
  SURFACE_SYSTEM_TEXTURE = 0x4,  // "SYSTEMTEXTURE"
  SURFACE_VIDEO_TEXTURE = 0x8,   // "VIDEOTEXTURE"
  SURFACE_KINDS = 0xF,
  SURFACE_CUBE = 0x10,           // edge = the larger of width and height
  SURFACE_VOLUME = 0x20,         // depth = the larger of width and height
  SURFACE_RENDER_TARGET = 0x40,
  SURFACE_DROP_ALPHA = 0x80,     // A8R8G8B8 becomes X8R8G8B8, A1R5G5B5 becomes X1R5G5B5
  SURFACE_CURRENT = 0x100,       // the device copy is up to date
  SURFACE_COLOUR_KEY = 0x200,
  SURFACE_NO_DISPLAY_FORMAT = 0x1000,  // format 0 means no format
  SURFACE_BACK_BUFFER = 0x2000,
  SURFACE_NO_PIXELS = 0x8000,    // no device objects, no pixels (image loading off)
  SURFACE_PINNED = 0x10000,      // evicted from the texture cache only when forced
  SURFACE_NO_DEPTH = 0x40000,    // a render target without a depth surface of its own
};

enum { SURFACE_LABEL_SIZE = 64 };

struct Surface;
// Writes a texture's pixels again into its (new, blank) system copy; false when they cannot be
// had as they were.
using SurfaceRefill = bool (*)(Surface *surface, void *source);

struct Surface {
  uint32_t flags;
  int32_t width, height;
  int32_t bits;       // bits field of the pixel format
  int32_t pitch;      // bytes per row of the locked level
  int32_t mipLevels;  // 1
  uint32_t format;    // engine pixel format, 255 until set
  uint32_t colourKey;
  int32_t cacheUses;
  int32_t reserved;
  char label[SURFACE_LABEL_SIZE];
  uint8_t locked;
  int32_t refCount;
  int32_t boundSampler;  // the sampler that last bound the video texture
  Surface *attached;     // the depth record of a render target, owned
  SysGfxSurface *systemSurface, *videoSurface;
  SysGfxTexture *systemTexture, *videoTexture;
  // A texture whose pixels can be made again from where they came from: its system copy goes
  // once the device copy holds them, and the cache writes a new one through `refill` when the
  // device copy is to be made again.
  SurfaceRefill refill;
  void *refillSource;

  Surface();
  ~Surface();  // deletes the attached record; device objects are the renderer's to release
  Surface(const Surface &) = delete;
  Surface &operator=(const Surface &) = delete;

  // Replaces the attached record by a new, empty one (deleting the old), and deletes it.
  Surface *CreateAttachedSurface();
  void DestroyAttachedSurface();
  // Saves the screen, or the rectangle of it (all zero: the whole), to the file; a null name
  // lets the renderer pick "GRAB_%.3d.BMP". The renderer's result.
  int SaveToFile(int x, int y, int width, int height, const char *file);

  // Sets format and size (both positive) and stores the flags; with any of the kind bits (and
  // not SURFACE_NO_PIXELS) the renderer makes the device objects for mipLevels levels. -1 on
  // failure. `levels` is not read: mipLevels is set beforehand.
  int Create(int w, int h, int pixelFormat, int levels, uint32_t newFlags);
  // Format and bits by the engine's table (7 becomes 8); format 0 takes the screen's format
  // unless SURFACE_NO_DISPLAY_FORMAT, and fails (-1 "Unable to set pixel format for surface")
  // when that is unknown.
  int SetPixelFormat(int pixelFormat, uint32_t requestFlags);
  // Lets the renderer release the device objects (-1 "Error during surface HW cleanup") and
  // resets the record to an empty surface.
  int ReleaseHardware();
  // The renderer's lock of a level (kind 0: the first object the surface has; face for cubes):
  // the first pixel or null; pitch is set.
  void *Lock(int kind, int level, int face);
  void Unlock(int kind, int level, int face);
  // The device object of kind 1 or 2 (surfaces), 4 or 8 (textures); kind 0 takes the first
  // kind bit in flags.
  SysGfxSurface *GetSurfaceObject(int kind);
  SysGfxTexture *GetTextureObject(int kind);
  void SetSurfaceObject(int kind, SysGfxSurface *object);
  void SetTextureObject(int kind, SysGfxTexture *object);
  // Cuts a rectangle to the surface: a negative x or y shrinks the size by as much and becomes 0.
  void ClipRect(int *x, int *y, int *w, int *h);
  // Fills a clipped rectangle (nothing when empty) through the renderer.
  int FillPixels(int x, int y, int w, int h, uint32_t colour);
  // The same in fractions of the surface; the device copy is no longer current.
  int FillRect(float x, float y, float w, float h, uint32_t colour);
  // Copies a w x h rectangle into dst at (dstX, dstY), stretched to dstW x dstH when either is
  // nonzero; clipped on both sides; a nonzero key is made transparent. dst's device copy is no
  // longer current. The renderer's result (0 when nothing is left to copy).
  int CopyPixels(int srcX, int srcY, Surface *dst, int dstX, int dstY, int w, int h, uint32_t key, int dstW,
                 int dstH);
  int CopyRect(float srcX, float srcY, Surface *dst, float dstX, float dstY, float w, float h, uint32_t key,
               float dstW, float dstH);
  // Copies the system object into the video object: kinds (1, 2) or (4, 8) only.
  int Refresh(int srcKind, int dstKind);
  // Size, format and levels of an image file found by the engine's file loader.
  static int GetImageFileInfo(const char *file, int *w, int *h, int *pixelFormat, int *levels);
  // Fills the given kinds (0: the surface's own) from an image file (or its loaded bytes),
  // skipping skipLevels top levels; nothing with image loading off or without a name.
  int LoadImageData(const char *file, const void *bytes, int size, int skipLevels, int kinds);
  // Creates the surface from an image file (width, height, format 0: the file's) with the
  // flags and loads its pixels; see the texture loader.
  int LoadImageFile(const char *file, int w, int h, int pixelFormat, uint32_t newFlags, int skipLevels);
};

// Surfaces of the engine's `surfaces` list (engine/scene/enginelists.h), reference counted.
// A new surface loaded from an image file (format 0: the file's); -1 "Invalid surface pointer"
// or "Error initializing surface".
int CreateSurface(Surface **out, const char *imageFile, int pixelFormat, uint32_t flags);
// A new system-memory surface of that size and format.
int CreateBlankSurface(Surface **out, int width, int height, int pixelFormat);
// One reference fewer; at zero the device objects go and the surface is deleted.
int ReleaseSurface(Surface *surface);
// The engine-level form of Surface::GetImageFileInfo.
int GetImageFileInfo(const char *file, int *w, int *h, int *pixelFormat, int *levels);
// 0 when the file is found along the search paths or in an archive, else -2 "File %s not
// found along any search paths or in any MAS file" (reported).
int FindResourceFile(const char *file);

// The engine's two image surfaces: the screen (the back buffer once a device exists) and the
// screen's depth record. Made by Engine::Init, deleted by Engine::Shutdown.
extern Surface *screenSurface;
extern Surface *screenDepth;
