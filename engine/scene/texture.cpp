/*
 * Turns image files or plain size requests into named textures and shares them through the
 * `textures` list. A create call first looks for a texture of the same name and adds a reference
 * to it; only when there is none does it build a one-frame array, fill it and append it with a
 * count of 1. Releasing the last reference clears the frames and then takes the entry off the
 * list. The address of frame 0 stands for the whole array, so list entries, frame loops and
 * deletion all start from it.
 */
#include "engine/scene/texture.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/renderer.h"
#include "engine/str.h"

Texture::Texture() : textureFlags(0), spare(0), frameIndex(0), frameCount(1) { memset(name, 0, sizeof name); }

// A count below 1 becomes 1, so there is always a first frame to stand for the texture. Every
// frame stores the array length, and code that walks the frames takes its bound from the first
// one.
Texture *NewTextureFrames(int count) {
  if (count < 1) count = 1;
  Texture *frames = new Texture[(size_t)count];
  for (int i = 0; i < count; i++) {
    frames[i].frameIndex = i;
    frames[i].frameCount = count;
  }
  return frames;
}

// The pointer must be the one NewTextureFrames returned, since delete[] needs the start of the
// array and its real type. Null does nothing.
void DeleteTextureFrames(void *firstFrame) { delete[] static_cast<Texture *>(firstFrame); }

// The loop bound is read from the frame passed in, so this must be frame 0: given frame 2 of 4 it
// would clear indices 2 to 5. The memory stays allocated; deletion is a separate step.
void ReleaseTextureFrames(void *firstFrame) {
  Texture *t = static_cast<Texture *>(firstFrame);
  if (!t) return;
  for (int i = 0; i < t->frameCount; i++) t[i].Clear();
}

static void DeleteSurface(void *item) { delete static_cast<Surface *>(item); }

// Destroy functions take untyped pointers, so each list needs one that knows the real type: a
// surface is a single object freed with delete, a texture an array freed with delete[].
void InstallTextureLists() {
  surfaces.destroy = DeleteSurface;
  textures.destroy = DeleteTextureFrames;
  resourceRelease.texture = ReleaseTextureFrames;
}

// The part of a path after its last folder separator.
static const char *BaseName(const char *path) {
  // Both separators count, so "a\b/C.bmp" gives "C.bmp". A path that ends in a separator gives an
  // empty string.
  const char *base = path;
  for (const char *p = path; *p; p++)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

bool Texture::SetName(const char *file) {
  memset(name, 0, sizeof name);
  if (!file) return false;
  if (!CopyIfFits(name, sizeof name, BaseName(file))) return false;
  // toupper is undefined for negative values, so characters above 127 must pass through unsigned
  // char first.
  for (char *p = name; *p; p++) *p = (char)toupper((unsigned char)*p);
  return true;
}

// The renderer is called only when a device object exists, so a texture that was never filled, or
// one made without a renderer, can be cleared too. The object stays usable for another load.
void Texture::Clear() {
  if (renderer && (systemSurface || videoSurface || systemTexture || videoTexture || attached))
    renderer->ReleaseSurfaceObjects(this);
  refill = nullptr;
  refillSource = nullptr;
  memset(name, 0, sizeof name);
}

// ---------------------------------------------------------------------------------------------
// Size and format

int FitTextureSize(int *width, int *height, int *mipLevels, int reduction) {
  int halvings = 0;
  // Without a renderer or known adapter limits the first loop is skipped and only `reduction`
  // shrinks the size.
  RendererAdapter *adapter = renderer ? renderer->GetAdapter(renderer->GetCurrentAdapterIndex()) : nullptr;
  if (adapter && adapter->maxTextureWidth > 0 && adapter->maxTextureHeight > 0) {
    // With a 1024 limit, 4096 x 2048 and 12 levels become 2048 x 1024 with 11, then 1024 x 512
    // with 10, and the result is 2. Both sides must be above 16 to go on, so 2048 x 16 stays over
    // the limit.
    while ((adapter->maxTextureWidth < *width || adapter->maxTextureHeight < *height) && *width > TEXTURE_FIT_FLOOR &&
           *height > TEXTURE_FIT_FLOOR) {
      *width /= 2;
      *height /= 2;
      if (*mipLevels > 1) (*mipLevels)--;
      halvings++;
    }
    // A fit to the adapter replaces the requested reduction; the two are not added together.
    if (halvings > 0) return halvings;
  }
  // With a reduction of 2, 256 x 32 becomes 128 x 16 and stops there, returning 1.
  while (halvings < reduction && *width > TEXTURE_FIT_FLOOR && *height > TEXTURE_FIT_FLOOR) {
    *width /= 2;
    *height /= 2;
    if (*mipLevels > 1) (*mipLevels)--;
    halvings++;
  }
  return halvings;
}

// round(log2(side)), halves rounded up.
static int RoundLog2(int side) {
  // Sides below 1 have no logarithm and count as 0. 300 gives 8 (log2 is about 8.23) and 400 gives
  // 9 (about 8.64).
  if (side < 1) return 0;
  return (int)std::floor(std::log2((double)side) + 0.5);
}

static bool IsDxt(int format) { return format >= 9 && format <= 13; }

// Size, format and level count come from the file unless the caller's arguments override them;
// then the size is fitted, a format chosen and the pixels loaded. Failures before the pixel load
// empty the name, so the frame can be tried again with another file.
int Texture::LoadFile(const char *file, int width, int height, int pixelFormat, int mipCount, uint32_t key,
                      uint32_t requestFlags, uint32_t options) {
  if (!file) {
    SetEngineError(ENGINE_FAILURE, "Invalid filename for texture file %s", "(null)");
    return ENGINE_FAILURE;
  }
  if (!SetName(file)) {
    SetEngineError(ENGINE_FAILURE, "Invalid filename for texture file %s", file);
    return ENGINE_FAILURE;
  }
  int fileW = 0, fileH = 0, fileFormat = PIXEL_FORMAT_UNKNOWN, fileLevels = 1;
  if (Surface::GetImageFileInfo(file, &fileW, &fileH, &fileFormat, &fileLevels) != ENGINE_OK) {
    SetEngineError(ENGINE_FAILURE, "Could not get info for texture file %s", file);
    memset(name, 0, sizeof name);
    return ENGINE_FAILURE;
  }
  // Counting 7 as 14 makes such files compress to format 13 below instead of 9.
  if (fileFormat == 7) fileFormat = 14;
  if ((requestFlags & SURFACE_RENDER_TARGET) && IsDxt(fileFormat)) {
    SetEngineError(ENGINE_FAILURE, "Source map for render target %s CANNOT be a DXTn format.", file);
    ReportEngineError();
    memset(name, 0, sizeof name);
    return ENGINE_FAILURE;
  }
  int w = width > 0 ? width : fileW;
  int h = height > 0 ? height : fileH;
  // 0 asks for the engine's default count, which when unset (0) is the file's own.
  const int askedDefault = engineState.defaultMipLevels > 0 ? engineState.defaultMipLevels : fileLevels;
  // A positive count is taken as given, -1 becomes 0 for a full chain, and other values use the
  // default.
  int count = mipCount > 0 ? mipCount : mipCount == -1 ? 0 : askedDefault;
  if (requestFlags & SURFACE_RENDER_TARGET) count = 1;
  const int lw = RoundLog2(w), lh = RoundLog2(h);
  // A count too large for either side is replaced by the full chain of the longer side: 256 x 64
  // with 7 levels has logarithms 8 and 6, and 7 > 6 gives 9 levels.
  if (count == 0 || count > lw || count > lh) count = (lw > lh ? lw : lh) + 1;

  int skip = 0;
  if (!(options & TEXTURE_KEEP_SIZE)) skip = FitTextureSize(&w, &h, &count, engineState.textureReduction);

  // An explicit pixelFormat wins. Otherwise automatic compression applies when both fitted sides
  // are at least 16 and no keep option is set. A render target reaches the last branch only when
  // its options or size ruled that out.
  int chosen = fileFormat;
  const bool compressed = engineState.textureAutoMode && renderer && renderer->GetCompressedFormatCaps() != 0;
  if (pixelFormat != 0) {
    chosen = pixelFormat;
  } else if (compressed && !(options & (TEXTURE_KEEP_SIZE | TEXTURE_KEEP_FORMAT)) && w >= 16 && h >= 16) {
    if (fileFormat == 3 || fileFormat == 8 || fileFormat == 14) chosen = 13;
    else if (IsDxt(fileFormat)) chosen = fileFormat;
    else chosen = 9;
  } else if (compressed && (requestFlags & SURFACE_RENDER_TARGET)) {
    chosen = renderer->GetDisplayTextureFormat(1);
  }
  if (requestFlags & SURFACE_COLOUR_KEY) colourKey = key & 0xFF000000u;
  mipLevels = count;
  if (!engineState.textureSwitch) requestFlags |= SURFACE_NO_PIXELS;
  if (LoadImageFile(file, w, h, chosen, requestFlags, skip) != ENGINE_OK) {
    Clear();
    return ENGINE_FAILURE;
  }
  return ENGINE_OK;
}

// Zero is accepted because CreateBlank turns it into a texture with a name and no surface.
// Negative sides fail.
static bool IsBlankSide(int side) {
  if (side == 0) return true;
  for (int p = 1; p <= TEXTURE_LARGEST_BLANK; p *= 2)
    if (side == p) return true;
  return false;
}

int Texture::CreateBlank(const char *textureName, int width, int height, int pixelFormat, int levels,
                         uint32_t requestFlags, uint32_t options) {
  const char *shown = textureName ? textureName : "(null)";
  if (!(options & TEXTURE_ANY_SIZE) && (!IsBlankSide(width) || !IsBlankSide(height))) {
    SetEngineError(ENGINE_FAILURE, "Texture %s is not power of 2 size", shown);
    ReportEngineError();
    return ENGINE_FAILURE;
  }
  if (requestFlags & (SURFACE_SYSTEM | SURFACE_VIDEO)) {
    SetEngineError(ENGINE_FAILURE, "Surface type must be SYSTEMTEXTURE or VIDEOTEXTURE");
    return ENGINE_FAILURE;
  }
  // A null name is stored as an empty one, so a nameless texture is valid.
  if (!SetName(textureName ? textureName : "")) {
    SetEngineError(ENGINE_FAILURE, "Error initializing texture surface for %s", shown);
    return ENGINE_FAILURE;
  }
  if (width < 1 || height < 1) return ENGINE_OK;
  if (Create(width, height, pixelFormat, levels, requestFlags) != ENGINE_OK) {
    Clear();
    SetEngineError(ENGINE_FAILURE, "Error initializing texture surface for %s", shown);
    return ENGINE_FAILURE;
  }
  return ENGINE_OK;
}

// ---------------------------------------------------------------------------------------------
// The engine's texture list

enum { CREATE_TEXTURE_FAILED = -32 };

int CreateTexture(Texture **out, const char *file, int width, int height, int pixelFormat, int mipLevels,
                  uint32_t colourKey, uint32_t flags, uint32_t options) {
  const char *shown = file ? file : "(null)";
  if (!out) {
    SetEngineError(ENGINE_FAILURE, "Invalid texture pointer for %s", shown);
    return CREATE_TEXTURE_FAILED;
  }
  // A match is returned as it is, without comparing size, format or flags: the first request for a
  // name decides them for later ones. A null file skips the lookup and fails in LoadFile.
  Texture *found = file ? FindTexture(file, 1) : nullptr;
  if (found) {
    found->refCount++;
    *out = found;
    return ENGINE_OK;
  }
  Texture *t = NewTextureFrames(1);
  if (t->LoadFile(file, width, height, pixelFormat, mipLevels, colourKey, flags, options) != ENGINE_OK) {
    DeleteTextureFrames(t);
    *out = nullptr;
    SetEngineError(ENGINE_FAILURE, "Error initializing texture %s", shown);
    return CREATE_TEXTURE_FAILED;
  }
  t->refCount = 1;
  textures.Append(t, true);
  *out = t;
  return ENGINE_OK;
}

int CreateBlankTexture(Texture **out, const char *textureName, int width, int height, int pixelFormat, int levels,
                       uint32_t flags, uint32_t options) {
  const char *shown = textureName ? textureName : "(null)";
  if (!out) {
    SetEngineError(ENGINE_FAILURE, "Invalid texture pointer for %s", shown);
    return ENGINE_FAILURE;
  }
  // Nameless requests skip the lookup, since an empty name would match another nameless texture
  // and share its pixels.
  Texture *found = textureName && *textureName ? FindTexture(textureName, 1) : nullptr;
  if (found) {
    found->refCount++;
    *out = found;
    return ENGINE_OK;
  }
  Texture *t = NewTextureFrames(1);
  if (t->CreateBlank(textureName, width, height, pixelFormat, levels, flags, options) != ENGINE_OK) {
    DeleteTextureFrames(t);
    *out = nullptr;
    SetEngineError(ENGINE_FAILURE, "Error initializing texture %s", shown);
    return ENGINE_FAILURE;
  }
  t->refCount = 1;
  textures.Append(t, true);
  *out = t;
  return ENGINE_OK;
}

int ReleaseTexture(Texture *texture) {
  // The list check comes before the pointer is read, so a texture that has already left the list
  // gives an error.
  if (!texture || !textures.Contains(texture)) {
    SetEngineError(ENGINE_FAILURE, "Invalid texture pointer");
    return ENGINE_FAILURE;
  }
  if (--texture->refCount > 0) return ENGINE_OK;
  // Every frame holds device objects of its own.
  ReleaseTextureFrames(texture);
  // Removal follows the release, because the release still reads the frames that the list's
  // destroy function deletes.
  textures.Remove(texture, true);
  return ENGINE_OK;
}

// Equal names without regard to case; with `stem` the stored name counts up to its first dot.
static bool NameMatches(const char *stored, const char *request, bool stem) {
  // Lengths must agree as well: with `stem`, "WALL.BMP" counts as four characters, so "wall"
  // matches and "wal" does not.
  size_t n = strlen(stored);
  if (stem) {
    const char *dot = strchr(stored, '.');
    if (dot) n = (size_t)(dot - stored);
  }
  return strlen(request) == n && strncasecmp(stored, request, n) == 0;
}

// Folders are ignored, so equal file names in different folders are the same texture. The first
// match in list order wins, and the result may be a later frame instead of the start of the array.
Texture *FindTexture(const char *requestName, int frames) {
  if (!requestName) return nullptr;
  const char *request = BaseName(requestName);
  const bool stem = strchr(request, '.') == nullptr;
  for (PtrListNode *n = textures.head; n; n = n->next) {
    Texture *t = static_cast<Texture *>(n->item);
    if (t->frameCount < frames) continue;
    for (int i = 0; i < t->frameCount; i++)
      if (NameMatches(t[i].name, request, stem)) return &t[i];
  }
  return nullptr;
}
