/*
 * Keeps the record of an image, its size, format, flags and device object pointers, and passes the
 * work on pixels and device objects to the renderer. Loading reads a file into a memory block,
 * asks the renderer for its size and format, creates the device objects and fills them, either
 * directly or through a temporary surface. Create settles the format before it stores size and
 * flags, as the renderer works from the finished record. ReleaseHardware has to run before a
 * surface with device objects is deleted. The functions at the end keep reference-counted surfaces
 * in the engine's list.
 */
#include "engine/scene/surface.h"

#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/drawlog.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/renderer.h"

// SetPixelFormat reads this surface's format for requests with format 0. While it is null, such
// requests fail unless they carry SURFACE_NO_DISPLAY_FORMAT.
Surface *screenSurface = nullptr;
Surface *screenDepth = nullptr;

Surface::Surface()
    : flags(0), width(0), height(0), bits(0), pitch(0), mipLevels(1), format(PIXEL_FORMAT_UNKNOWN), colourKey(0),
      cacheUses(0), reserved(0), locked(0), refCount(0), boundSampler(0), attached(nullptr), systemSurface(nullptr),
      videoSurface(nullptr), systemTexture(nullptr), videoTexture(nullptr), refill(nullptr), refillSource(nullptr) {
  memset(label, 0, sizeof label);
}

Surface::~Surface() { DestroyAttachedSurface(); }

// Pointers to the earlier attached record are dead after this call. Its device objects must be
// released beforehand, since deleting a record does not release them.
Surface *Surface::CreateAttachedSurface() {
  DestroyAttachedSurface();
  attached = new Surface;
  return attached;
}

void Surface::DestroyAttachedSurface() {
  delete attached;
  attached = nullptr;
}

int Surface::SaveToFile(int x, int y, int w, int h, const char *file) {
  if (drawLog) DrawLogGrab(file);
  return renderer ? renderer->SaveSurface(this, x, y, w, h, file) : 0;
}

// ---------------------------------------------------------------------------------------------
// Formats, creation and release

int Surface::SetPixelFormat(int pixelFormat, uint32_t requestFlags) {
  // Format 0 means the screen's format, or no format at all when the flag asks for that. On
  // failure format and bits keep their former values.
  if (pixelFormat == 0) {
    if (requestFlags & SURFACE_NO_DISPLAY_FORMAT) {
      format = PIXEL_FORMAT_UNKNOWN;
      bits = 0;
      return ENGINE_OK;
    }
    pixelFormat = screenSurface ? (int)screenSurface->format : PIXEL_FORMAT_UNKNOWN;
    if (pixelFormat == PIXEL_FORMAT_UNKNOWN) {
      SetEngineError(ENGINE_FAILURE, "Unable to set pixel format for surface");
      return ENGINE_FAILURE;
    }
  }
  // Indexed by engine format, so a new format needs an entry here and a wider range test below.
  // Entry 0 is never read.
  static const int kBits[15] = {0, 1, 2, 16, 8, 16, 16, 32, 32, 1, 1, 1, 1, 1, 32};
  if (pixelFormat == 7) pixelFormat = 8;  // no device keeps 24-bit pixels for drawing
  // An unlisted format, including the unknown value 255, is no error: the surface ends up with no
  // format and 0 bits, and the call succeeds.
  if (pixelFormat < 1 || pixelFormat > 14) {
    format = PIXEL_FORMAT_UNKNOWN;
    bits = 0;
    return ENGINE_OK;
  }
  format = (uint32_t)pixelFormat;
  bits = kBits[pixelFormat];
  return ENGINE_OK;
}

// A width or height that is not positive leaves both stored sizes as they were. If the format
// fails, size and flags are untouched.
int Surface::Create(int w, int h, int pixelFormat, int, uint32_t newFlags) {
  if (SetPixelFormat(pixelFormat, newFlags) != ENGINE_OK) return ENGINE_FAILURE;
  if (w > 0 && h > 0) {
    width = w;
    height = h;
  }
  flags = newFlags;
  // Size, format and flags must be stored by now, because the renderer is handed only the record.
  // Without a renderer, or with SURFACE_NO_PIXELS, the call succeeds with no device objects made.
  // After a failure here the record keeps its new values, and CreateSurface and CreateBlankSurface
  // clean up with ReleaseHardware.
  if ((flags & SURFACE_KINDS) && !(flags & SURFACE_NO_PIXELS) && renderer &&
      renderer->CreateSurfaceObjects(this, 0) != ENGINE_OK)
    return ENGINE_FAILURE;
  return ENGINE_OK;
}

int Surface::ReleaseHardware() {
  int result = ENGINE_OK;
  // The renderer comes first, while the record still holds the object pointers. The record is
  // emptied even when it fails, so the result is the only sign of the failure. The attached
  // record, label and reference count are not reset here.
  if (renderer && renderer->ReleaseSurfaceObjects(this) != ENGINE_OK) {
    SetEngineError(ENGINE_FAILURE, "Error during surface HW cleanup");
    result = ENGINE_FAILURE;
  }
  flags = 0;
  width = height = bits = pitch = 0;
  mipLevels = 1;
  colourKey = 0;
  format = PIXEL_FORMAT_UNKNOWN;
  systemSurface = videoSurface = nullptr;
  systemTexture = videoTexture = nullptr;
  refill = nullptr;
  refillSource = nullptr;
  locked = 0;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Objects and locks

static int FirstKind(uint32_t flags, uint32_t mask) {
  // Walks the four kind bits from the lowest up, so a system object is preferred to a video one.
  // Flags 0x4A with the surface mask 0x3 give 2, and with the texture mask 0xC give 8.
  for (uint32_t k = 1; k <= 8; k <<= 1)
    if (flags & mask & k) return (int)k;
  return 0;
}

// A texture kind gives null, and so does a surface kind whose object has not been set, even if its
// flag bit is on.
SysGfxSurface *Surface::GetSurfaceObject(int kind) {
  if (kind == 0) kind = FirstKind(flags, SURFACE_SYSTEM | SURFACE_VIDEO);
  if (kind == SURFACE_SYSTEM) return systemSurface;
  if (kind == SURFACE_VIDEO) return videoSurface;
  return nullptr;
}

SysGfxTexture *Surface::GetTextureObject(int kind) {
  if (kind == 0) kind = FirstKind(flags, SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE);
  if (kind == SURFACE_SYSTEM_TEXTURE) return systemTexture;
  if (kind == SURFACE_VIDEO_TEXTURE) return videoTexture;
  return nullptr;
}

// Stores the pointer alone: the earlier object is not released and the flags do not change. Other
// kinds are ignored.
void Surface::SetSurfaceObject(int kind, SysGfxSurface *object) {
  if (kind == SURFACE_SYSTEM) systemSurface = object;
  if (kind == SURFACE_VIDEO) videoSurface = object;
}

void Surface::SetTextureObject(int kind, SysGfxTexture *object) {
  if (kind == SURFACE_SYSTEM_TEXTURE) systemTexture = object;
  if (kind == SURFACE_VIDEO_TEXTURE) videoTexture = object;
}

// The renderer takes the level before the kind, the reverse of the order here.
void *Surface::Lock(int kind, int level, int face) {
  return renderer ? renderer->LockSurface(this, level, kind, face) : nullptr;
}

void Surface::Unlock(int kind, int level, int face) {
  if (renderer) renderer->UnlockSurface(this, level, kind, face);
}

// ---------------------------------------------------------------------------------------------
// Fills and copies

void Surface::ClipRect(int *x, int *y, int *w, int *h) {
  if (*x < 0) {
    *w += *x;
    *x = 0;
  }
  if (*y < 0) {
    *h += *y;
    *y = 0;
  }
  // With width 100, x 90 and w 50 this leaves w 10. An x of 120 gives -20, so callers must treat a
  // size of zero or less as empty.
  if (*w > width - *x) *w = width - *x;
  if (*w > width) *w = width;
  if (*h > height - *y) *h = height - *y;
  if (*h > height) *h = height;
}

int Surface::FillPixels(int x, int y, int w, int h, uint32_t colour) {
  ClipRect(&x, &y, &w, &h);
  if (w <= 0 || h <= 0) return ENGINE_OK;
  // The log gets the clipped rectangle, and gets it even when there is no renderer to fill it.
  if (drawLog) DrawLogFill(x, y, w, h, colour);
  if (!renderer) return ENGINE_OK;
  return renderer->FillSurfaceRect(this, x, y, w, h, colour);
}

int Surface::FillRect(float x, float y, float w, float h, uint32_t colour) {
  // Cleared before clipping, so the surface loses the mark even when the rectangle turns out
  // empty.
  flags &= ~SURFACE_CURRENT;
  // Fractions are scaled by the surface's size and cut toward zero: on a width of 256, 0.5 becomes
  // 128 and 0.3 becomes 76.
  return FillPixels((int)(x * (float)width), (int)(y * (float)height), (int)(w * (float)width),
                    (int)(h * (float)height), colour);
}

int Surface::CopyPixels(int srcX, int srcY, Surface *dst, int dstX, int dstY, int w, int h, uint32_t key, int dstW,
                        int dstH) {
  if (!dst || !renderer) return ENGINE_OK;
  // A stretched copy needs both destination sizes: if one is left 0, the test for empty rectangles
  // below ends the call without copying.
  const bool stretched = dstW != 0 || dstH != 0;
  if (!stretched) {
    dstW = w;
    dstH = h;
  }
  // A destination left of or above the surface moves the source on by as much.
  if (dstX < 0) {
    // For an unstretched copy with dstX -10, srcX 0 and w 50, the source becomes 10 with w 40. The
    // destination clip below then moves dstX to 0 and cuts dstW to 40 as well, so the two sides
    // still match.
    srcX -= dstX;
    if (!stretched) w += dstX;
  }
  if (dstY < 0) {
    srcY -= dstY;
    if (!stretched) h += dstY;
  }
  ClipRect(&srcX, &srcY, &w, &h);
  dst->ClipRect(&dstX, &dstY, &dstW, &dstH);
  if (!stretched) {
    // The two sides were clipped separately, so the smaller size is used for both to keep the copy
    // one to one: 40 source pixels with room for 25 become 25 and 25.
    if (w > dstW) w = dstW;
    if (h > dstH) h = dstH;
    dstW = w;
    dstH = h;
  }
  if (w <= 0 || h <= 0 || dstW <= 0 || dstH <= 0) return ENGINE_OK;
  if (drawLog) DrawLogCopy(this, srcX, srcY, w, h, dst, dstX, dstY, dstW, dstH);
  const int result = renderer->BlitSurfaceRect(this, srcX, srcY, dst, dstX, dstY, w, h, key, dstW, dstH);
  dst->flags &= ~SURFACE_CURRENT;
  return result;
}

int Surface::CopyRect(float srcX, float srcY, Surface *dst, float dstX, float dstY, float w, float h, uint32_t key,
                      float dstW, float dstH) {
  if (!dst) return ENGINE_OK;
  const float sw = (float)width, sh = (float)height, dw = (float)dst->width, dh = (float)dst->height;
  // Source position and size scale by this surface, destination values by dst. A w of 0.5 on a
  // 256-wide source is 128 pixels whatever dst's width. Destination sizes of 0 stay 0, which
  // CopyPixels takes as unstretched.
  return CopyPixels((int)(srcX * sw), (int)(srcY * sh), dst, (int)(dstX * dw), (int)(dstY * dh), (int)(w * sw),
                    (int)(h * sh), key, (int)(dstW * dw), (int)(dstH * dh));
}

int Surface::Refresh(int srcKind, int dstKind) {
  if (!renderer || !renderer->GetDevice()) {
    SetEngineError(ENGINE_FAILURE, "No HW device available for refresh.");
    return ENGINE_FAILURE;
  }
  if (srcKind == SURFACE_SYSTEM && dstKind == SURFACE_VIDEO) {
    if (renderer->RefreshSurface(this, srcKind, dstKind) != ENGINE_OK) {
      SetEngineError(ENGINE_FAILURE, "HW error during surface refresh.");
      return ENGINE_FAILURE;
    }
  } else if (srcKind == SURFACE_SYSTEM_TEXTURE && dstKind == SURFACE_VIDEO_TEXTURE) {
    if (renderer->RefreshTexture(this, srcKind, dstKind) != ENGINE_OK) {
      SetEngineError(ENGINE_FAILURE, "HW error during texture refresh.");
      return ENGINE_FAILURE;
    }
  } else {
    SetEngineError(ENGINE_FAILURE, "Invalid src and/or dest surface flags for refresh.");
    return ENGINE_FAILURE;
  }
  // Reached only after the renderer succeeded; each failure above returns with the flags
  // unchanged.
  flags |= SURFACE_CURRENT;
  return ENGINE_OK;
}

// ---------------------------------------------------------------------------------------------
// Image files

int Surface::GetImageFileInfo(const char *file, int *w, int *h, int *pixelFormat, int *levels) {
  FileBlock *block = file && *file ? Engine::LoadFile(file) : nullptr;
  if (!block) {
    SetEngineError(ENGINE_FAILURE, "Error getting stats for surface %s", file ? file : "(null)");
    return ENGINE_FAILURE;
  }
  // The block must outlive this call, since the renderer reads from its data. If the file could
  // not be loaded, the output values have not been written.
  const int result = renderer ? renderer->GetImageInfo(block->data, (int)block->size, w, h, pixelFormat, levels)
                              : ENGINE_FAILURE;
  delete block;
  return result;
}

int GetImageFileInfo(const char *file, int *w, int *h, int *pixelFormat, int *levels) {
  // The qualifier selects the static member; without it this function would call itself.
  return Surface::GetImageFileInfo(file, w, h, pixelFormat, levels);
}

int Surface::LoadImageData(const char *file, const void *bytes, int size, int skipLevels, int kinds) {
  // Success does not prove that pixels were loaded: with image loading off or an empty name the
  // surface is left alone. The name is required even when the caller supplies the bytes.
  if (!engineState.textureSwitch || !file || !*file) return ENGINE_OK;
  if (kinds == 0) kinds = (int)(flags & SURFACE_KINDS);
  FileBlock *block = nullptr;
  if (!bytes) {
    block = Engine::LoadFile(file);
    if (!block) {
      SetEngineError(ENGINE_FAILURE, "Error locating bitmap file %s", file);
      return ENGINE_FAILURE;
    }
    bytes = block->data;
    size = (int)block->size;
  }
  int result = ENGINE_OK;
  if (!renderer || renderer->LoadSurfaceImage(bytes, size, this, kinds, skipLevels) != ENGINE_OK) {
    SetEngineError(ENGINE_FAILURE, "Error loading bitmap file %s", file);
    result = ENGINE_FAILURE;
  }
  // The block stays null when the caller supplied the bytes, so this frees only what was loaded
  // here and the caller keeps its own buffer.
  delete block;
  return result;
}

int Surface::LoadImageFile(const char *file, int w, int h, int pixelFormat, uint32_t newFlags, int skipLevels) {
  // Without a kind bit the call succeeds and leaves the record untouched, before the file is even
  // looked for.
  if (!(newFlags & SURFACE_KINDS)) return ENGINE_OK;
  FileBlock *block = file && *file ? Engine::LoadFile(file) : nullptr;
  if (!block) {
    SetEngineError(ENGINE_FAILURE, "Error getting stats for surface %s", file ? file : "(null)");
    return ENGINE_FAILURE;
  }
  const void *bytes = block->data;
  const int size = (int)block->size;
  int fileW = 0, fileH = 0, fileFormat = PIXEL_FORMAT_UNKNOWN, fileLevels = 1;
  if (!renderer || renderer->GetImageInfo(bytes, size, &fileW, &fileH, &fileFormat, &fileLevels) != ENGINE_OK) {
    SetEngineError(ENGINE_FAILURE, "Could not get info for image file %s", file);
    delete block;
    return ENGINE_FAILURE;
  }
  // SetPixelFormat would turn 7 into 8, so a file's 7 is changed to 14 first. A caller who asks
  // for 7 explicitly still gets 8.
  if (fileFormat == 7) fileFormat = 14;
  // One missing size discards both: a request of 64 by 0 takes the file's width and height.
  if (w <= 0 || h <= 0) {
    w = fileW;
    h = fileH;
  }
  if (pixelFormat == 0) pixelFormat = fileFormat;

  // Without pixels the record still learns what the file holds.
  if (newFlags & SURFACE_NO_PIXELS) {
    delete block;
    const int result = SetPixelFormat(pixelFormat, newFlags);
    width = w;
    height = h;
    flags = newFlags;
    return result;
  }

  int result = ENGINE_OK;
  if (renderer->IsDdsImage(bytes, size)) {
    // Must precede Create, which ignores its levels argument and relies on this field. A file with
    // 8 levels and 2 skipped gives 6; skipping 8 or more still leaves 1.
    mipLevels = fileLevels - skipLevels > 0 ? fileLevels - skipLevels : 1;
    if (Create(w, h, pixelFormat, mipLevels, newFlags) != ENGINE_OK) {
      SetEngineError(ENGINE_FAILURE, "Error initializing image surface %s", file);
      result = ENGINE_FAILURE;
    } else if (renderer->LoadSurfaceImage(bytes, size, this, 0, skipLevels) != ENGINE_OK) {
      SetEngineError(ENGINE_FAILURE, "Error loading src temp surface %s", file);
      result = ENGINE_FAILURE;
    }
    delete block;
    return result;
  }

  // Other images pass through a one-level surface of the file's own format in system memory,
  // copied from there into every object this surface has.
  Surface temp;
  if (newFlags & SURFACE_COLOUR_KEY) temp.colourKey = colourKey;
  // The temporary surface needs only system objects, one for each sort wanted. A render target
  // with a video texture, 0x48, loses both bits here and then gains 0x4.
  uint32_t tempFlags = newFlags & ~(SURFACE_KINDS | SURFACE_RENDER_TARGET | SURFACE_PINNED);
  if (newFlags & (SURFACE_SYSTEM | SURFACE_VIDEO)) tempFlags |= SURFACE_SYSTEM;
  if (newFlags & (SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE)) tempFlags |= SURFACE_SYSTEM_TEXTURE;
  temp.mipLevels = 1;
  // The temporary keeps the file's size and format, so any difference from the requested ones is
  // left to CopySurface. From here on each exit must call ReleaseHardware on it, because its
  // destructor does not release device objects.
  if (temp.Create(fileW, fileH, fileFormat, 1, tempFlags) != ENGINE_OK ||
      renderer->LoadSurfaceImage(bytes, size, &temp, 0, 0) != ENGINE_OK) {
    SetEngineError(ENGINE_FAILURE, "Error loading src temp surface %s", file);
    temp.ReleaseHardware();
    delete block;
    return ENGINE_FAILURE;
  }
  delete block;
  if (newFlags & SURFACE_COLOUR_KEY) colourKey = 0;  // the key has been applied
  if (SetPixelFormat(pixelFormat, newFlags) != ENGINE_OK) {
    temp.ReleaseHardware();
    return ENGINE_FAILURE;
  }
  // Passes on the format just settled, so Create's own SetPixelFormat yields the same one: a
  // requested 7 is already 8.
  if (Create(w, h, (int)format, mipLevels, newFlags) != ENGINE_OK) {
    SetEngineError(ENGINE_FAILURE, "Error initializing dst surface %s", file);
    temp.ReleaseHardware();
    return ENGINE_FAILURE;
  }
  static const uint32_t kKinds[4] = {SURFACE_SYSTEM, SURFACE_VIDEO, SURFACE_SYSTEM_TEXTURE, SURFACE_VIDEO_TEXTURE};
  // Each object is filled from the temporary's object of the same sort, so a video texture, 8,
  // comes from the system texture, 4. A failed copy makes the result a failure, but the remaining
  // kinds are still tried.
  for (uint32_t kind : kKinds) {
    if (!(flags & kind)) continue;
    const int from = (kind & (SURFACE_SYSTEM | SURFACE_VIDEO)) ? SURFACE_SYSTEM : SURFACE_SYSTEM_TEXTURE;
    if (renderer->CopySurface(&temp, from, this, (int)kind, 0) != ENGINE_OK) result = ENGINE_FAILURE;
  }
  temp.ReleaseHardware();
  return result;
}

// ---------------------------------------------------------------------------------------------
// The engine's surface list

int CreateSurface(Surface **out, const char *imageFile, int pixelFormat, uint32_t flags) {
  if (!out) {
    SetEngineError(ENGINE_FAILURE, "Invalid surface pointer");
    return ENGINE_FAILURE;
  }
  *out = nullptr;
  Surface *s = new Surface;
  // Flags without a kind bit make this succeed without loading, so the caller then gets an empty
  // surface that is in the list and must be released like the others.
  if (s->LoadImageFile(imageFile, 0, 0, pixelFormat, flags, 0) != ENGINE_OK) {
    s->ReleaseHardware();
    delete s;
    SetEngineError(ENGINE_FAILURE, "Error initializing surface");
    return ENGINE_FAILURE;
  }
  s->refCount = 1;
  surfaces.Append(s, true);
  *out = s;
  return ENGINE_OK;
}

int CreateBlankSurface(Surface **out, int width, int height, int pixelFormat) {
  if (!out) {
    SetEngineError(ENGINE_FAILURE, "Invalid surface pointer");
    return ENGINE_FAILURE;
  }
  *out = nullptr;
  Surface *s = new Surface;
  // Format 0 takes the screen's format, so it fails while that is unknown.
  if (s->Create(width, height, pixelFormat, 1, SURFACE_SYSTEM) != ENGINE_OK) {
    s->ReleaseHardware();
    delete s;
    SetEngineError(ENGINE_FAILURE, "Error initializing surface");
    return ENGINE_FAILURE;
  }
  s->refCount = 1;
  surfaces.Append(s, true);
  *out = s;
  return ENGINE_OK;
}

int ReleaseSurface(Surface *surface) {
  // The list is asked before the count is touched. A surface that was not made through the list is
  // refused, with its count unchanged.
  if (!surface || !surfaces.Contains(surface)) {
    SetEngineError(ENGINE_FAILURE, "Invalid surface pointer");
    return ENGINE_FAILURE;
  }
  if (--surface->refCount > 0) return ENGINE_OK;
  // Must come before the removal, which ends the record's life; the result is kept aside because
  // the surface cannot be read afterwards.
  const int result = surface->ReleaseHardware();
  surfaces.Remove(surface, true);
  return result;
}

int FindResourceFile(const char *file) {
  // Opening along the search paths comes first, as it needs no reading. The fallback loads the
  // whole file just to learn that it exists, then frees it. A null or empty name skips both
  // attempts and is reported as not found.
  FILE *f = file && *file ? Engine::OpenAlongSearchPaths(file, nullptr, 0) : nullptr;
  if (f) {
    fclose(f);
    return ENGINE_OK;
  }
  FileBlock *block = file && *file ? Engine::LoadFile(file) : nullptr;
  if (block) {
    delete block;
    return ENGINE_OK;
  }
  SetEngineError(ENGINE_NOT_FOUND, "File %s not found along any search paths or in any MAS file", file ? file : "(null)");
  ReportEngineError();
  return ENGINE_NOT_FOUND;
}
