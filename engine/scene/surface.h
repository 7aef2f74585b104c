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
};

// The engine's two image surfaces: the screen (the back buffer once a device exists) and the
// screen's depth record. Made by Engine::Init, deleted by Engine::Shutdown.
extern Surface *screenSurface;
extern Surface *screenDepth;
