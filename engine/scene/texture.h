// Textures: named, reference-counted arrays of image surfaces, one per animation frame, loaded
// from image files (fitted to the adapter, reduced and compressed as the engine's switches
// say), made empty at a size, or generated. A texture is known by the address of its first
// frame; the engine's `textures` list (engine/scene/enginelists.h) holds them.
#pragma once
#include <cstdint>

#include "engine/scene/surface.h"

enum { TEXTURE_NAME_SIZE = 64 };

// Texture::textureFlags
enum : uint32_t { TEXTURE_SHADOW_TARGET = 0x80000 };

// Texture request options (the second flag word of texture requests).
enum : uint32_t {
  TEXTURE_KEEP_SIZE = 0x1,        // keep the file's size and format: no fit, no reduction, no compression
  TEXTURE_KEEP_FORMAT = 0x8000,   // keep the file's format: no compression
  TEXTURE_ANY_SIZE = 0x100000,    // an empty texture need not be a power of two
};

// The smallest side the size fit halves to.
enum { TEXTURE_FIT_FLOOR = 16, TEXTURE_LARGEST_BLANK = 4096 };

struct Texture : Surface {
  uint32_t textureFlags;
  char name[TEXTURE_NAME_SIZE];  // file name without folders, upper-cased, with its extension
  uint32_t spare;
  int32_t frameIndex;
  int32_t frameCount;

  Texture();

  // A texture from an image file; see the loader's rules in texture.cpp. 0 or -1.
  int LoadFile(const char *file, int width, int height, int pixelFormat, int mipLevels, uint32_t colourKey,
               uint32_t flags, uint32_t options);
  // An empty texture: sides a power of two up to 4096 (or 0) unless TEXTURE_ANY_SIZE; only
  // texture kinds. A side below 1 keeps the name only. 0 or -1.
  int CreateBlank(const char *textureName, int width, int height, int pixelFormat, int levels, uint32_t flags,
                  uint32_t options);
  // Releases the device objects and empties the name.
  void Clear();
  // Sets the name: the part after the last folder separator, upper-cased; false when it does
  // not fit (the name is left empty).
  bool SetName(const char *file);
};

// A frame array of `count` textures numbered 0..count-1, and its deletion (the list's destroy).
Texture *NewTextureFrames(int count);
void DeleteTextureFrames(void *firstFrame);
// Releases every frame's device objects and clears the names (the purge's release step).
void ReleaseTextureFrames(void *firstFrame);

// The loaded texture of that name (its reference count +1), else a new one-frame texture from
// the file (reference count 1, in `textures`). -32 "Invalid texture pointer for %s" or
// "Error initializing texture %s"; 0.
int CreateTexture(Texture **out, const char *file, int width, int height, int pixelFormat, int mipLevels,
                  uint32_t colourKey, uint32_t flags, uint32_t options);
// The same for an empty texture (Texture::CreateBlank); failures return -1.
int CreateBlankTexture(Texture **out, const char *textureName, int width, int height, int pixelFormat, int levels,
                       uint32_t flags, uint32_t options);
// One reference fewer; at zero the frames' device objects go and the texture leaves the list.
// -1 "Invalid texture pointer" for a pointer that is not in the list.
int ReleaseTexture(Texture *texture);
// The frame whose name matches (a request without a dot compares names without their
// extension) among textures of at least `frames` frames; null when none.
Texture *FindTexture(const char *name, int frames);
// Fits a size to the current adapter's largest texture (halving while both sides stay above
// 16), else reduces it `reduction` times; mip counts above 1 drop with each halving. The number
// of halvings done (the top levels a DDS loader skips).
int FitTextureSize(int *width, int *height, int *mipLevels, int reduction);
// The reference count of a texture (its first frame's).
inline int TextureRefCount(const Texture *t) { return t ? t->refCount : 0; }
// Gives the `surfaces` and `textures` lists their destroy functions and the purge its texture
// release step (Engine::Init).
void InstallTextureLists();
