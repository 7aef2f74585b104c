// The device renderer's image surfaces: the device objects of a surface (plain surfaces and
// textures in system memory and on the device, render targets and their depth), image files
// loaded into them, copies, fills, locks and refreshes, render-target binding and the texture
// cache that makes device copies on demand and evicts them under pressure.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"

namespace {

// Creates, fills, copies, binds and frees the device objects behind a surface, which may have a
// plain surface and a texture, each in a system and a video variant. The kind bits in the
// surface's flags say which objects it should have. Pixel work locks a level as an image view,
// converts, and unlocks. SURFACE_CURRENT says that the device copy is up to date: writes to system
// pixels clear it, and MakeResident then creates and uploads the device copy before a texture is
// bound. Before an object is released, it is taken off the samplers and the render target.
int Fail(const char *message) {
  SetEngineError(ENGINE_FAILURE, "%s", message);
  return ENGINE_FAILURE;
}

// Formats other than these two pass through unchanged, so a format without an alpha-less twin here
// keeps its alpha.
int DropAlphaFormat(int f) {
  if (f == SYS_GFX_A8R8G8B8) return SYS_GFX_X8R8G8B8;
  if (f == SYS_GFX_A1R5G5B5) return SYS_GFX_X1R5G5B5;
  return f;
}

// The volume bit is tested first, so a surface with both bits counts as a volume.
int ResourceTypeOf(const Surface *s) {
  if (s->flags & SURFACE_VOLUME) return SYS_GFX_RESOURCE_VOLUME;
  if (s->flags & SURFACE_CUBE) return SYS_GFX_RESOURCE_CUBE;
  return SYS_GFX_RESOURCE_TEXTURE;
}

int Larger(int a, int b) { return a > b ? a : b; }
int FacesOf(const Surface *s) { return (s->flags & SURFACE_CUBE) ? 6 : 1; }

// A locked level of one device object of a surface, as an image view. Starts unlocked, so that
// unlocking a level whose lock was never tried (the second of two, after the first failed) is safe.
struct LockedLevel {
  // Set only for a locked texture level. Plain surfaces hand out their pixels without a lock, so
  // for them this stays null and UnlockLevel does nothing.
  SysGfxTexture *texture = nullptr;
  int level = 0, face = 0;
  ImageView view = {};
};

// Locks level and face of the surface's object of one kind; false when it cannot be locked.
bool LockLevel(Surface *s, int kind, int level, int face, uint32_t lockFlags, LockedLevel *out) {
  *out = LockedLevel();
  int pitch = 0;
  void *pixels = nullptr;
  int format = 0, w = 0, h = 0;
  if (kind == SURFACE_SYSTEM || kind == SURFACE_VIDEO) {
    SysGfxSurface *o = kind == SURFACE_SYSTEM ? s->systemSurface : s->videoSurface;
    // Plain surfaces have a single level, so a request for a deeper one fails here.
    if (!o || level != 0) return false;
    pixels = o->Pixels(&pitch);
    format = o->Format();
    w = o->Width();
    h = o->Height();
  } else if (kind == SURFACE_SYSTEM_TEXTURE || kind == SURFACE_VIDEO_TEXTURE) {
    SysGfxTexture *t = kind == SURFACE_SYSTEM_TEXTURE ? s->systemTexture : s->videoTexture;
    if (!t || level >= t->Levels()) return false;
    pixels = t->Lock(level, face, lockFlags, &pitch);
    format = t->Format();
    w = MipLevelSide(t->Width(), level);
    h = MipLevelSide(t->Height(), level);
    // Recorded only when the lock succeeded, so that a failed lock is not unlocked later.
    out->texture = pixels ? t : nullptr;
  }
  if (!pixels) return false;
  out->level = level;
  out->face = face;
  out->view = {static_cast<uint8_t *>(pixels), pitch, w, h, format};
  return true;
}

// Clearing the texture makes a second call on the same record do nothing.
void UnlockLevel(LockedLevel *l) {
  if (l->texture) l->texture->Unlock(l->level, l->face);
  l->texture = nullptr;
}

// The kind a surface operation acts on: the argument, else the first kind bit of the flags,
// texture kinds before surface kinds and system before video.
int BestKind(const Surface *s, int kind) {
  // A kind bit whose object does not exist is passed over. With the flags video texture and system
  // surface but no video texture made yet, the result is SURFACE_SYSTEM. A result of 0 makes
  // LockLevel fail, because no branch there finds pixels.
  const uint32_t k = (uint32_t)(kind ? kind : (int)(s->flags & SURFACE_KINDS));
  if ((k & SURFACE_SYSTEM_TEXTURE) && s->systemTexture) return SURFACE_SYSTEM_TEXTURE;
  if ((k & SURFACE_VIDEO_TEXTURE) && s->videoTexture) return SURFACE_VIDEO_TEXTURE;
  if ((k & SURFACE_SYSTEM) && s->systemSurface) return SURFACE_SYSTEM;
  if ((k & SURFACE_VIDEO) && s->videoSurface) return SURFACE_VIDEO;
  return 0;
}

// A kind whose object the program can lock (system surfaces and textures); 0 when none.
int BestLockableKind(const Surface *s) {
  if (s->systemTexture) return SURFACE_SYSTEM_TEXTURE;
  if (s->systemSurface) return SURFACE_SYSTEM;
  return 0;
}

// Every frame of every surface of the engine's lists, in list order (surfaces first).
template <typename Fn> void ForEachEngineSurface(Fn fn) {
  // The next node is read after fn returns, so fn must not remove the current item from its list.
  // A texture is an array of frames, and fn gets each frame as a surface of its own.
  for (PtrListNode *n = surfaces.head; n; n = n->next) fn(static_cast<Surface *>(n->item));
  for (PtrListNode *n = textures.head; n; n = n->next) {
    Texture *t = static_cast<Texture *>(n->item);
    for (int i = 0; i < t->frameCount; i++) fn(static_cast<Surface *>(&t[i]));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Objects of a surface

int DeviceRenderer::CreateDeviceTexture(Surface *surface, int mipLevels, int usage, int deviceFormat, int pool) {
  // Makes one texture and stores it in the system or video field according to the pool. The field
  // is overwritten without a release, so callers check first that it is empty.
  if (!device || !surface) return Fail("Error 0x0 creating D3D render target");
  const int type = ResourceTypeOf(surface);
  uint32_t mipFlag = type == SYS_GFX_RESOURCE_VOLUME ? RENDERER_MIP_VOLUME
                     : type == SYS_GFX_RESOURCE_CUBE ? RENDERER_MIP_CUBE
                                                     : RENDERER_MIP_PLAIN;
  // Each shape has its own capability flag. A renderer without the flag for this shape gets a
  // single level, whatever the caller asked for.
  if (!(flags & mipFlag) || mipLevels < 1) mipLevels = 1;
  int w = surface->width, h = surface->height;
  // Cube faces must be square, so 128 by 64 becomes 128 by 128. A volume gets its own width and
  // height back just below.
  if (type != SYS_GFX_RESOURCE_TEXTURE) w = h = Larger(w, h);
  if (type == SYS_GFX_RESOURCE_VOLUME) {
    w = surface->width;
    h = surface->height;
  }
  SysGfxTexture *t = nullptr;
  const int result = Result(device->CreateTexture(type, w, h, mipLevels, deviceFormat, (uint32_t)usage, pool, &t));
  if (result != SYS_GFX_OK) {
    SetEngineError(ENGINE_FAILURE,
                   type == SYS_GFX_RESOURCE_TEXTURE ? "Error 0x%x creating D3D render target"
                                                    : "Error 0x%x creating D3D cube render target",
                   (unsigned)result);
    return ENGINE_FAILURE;
  }
  if (pool == SYS_GFX_POOL_SYSTEM) {
    surface->systemTexture = t;
    surface->flags |= SURFACE_SYSTEM_TEXTURE;
  } else {
    surface->videoTexture = t;
    surface->flags |= SURFACE_VIDEO_TEXTURE;
  }
  // The texture's own level count replaces the requested one. Later copies, image loads and the
  // search for a texture to evict all read this field.
  surface->mipLevels = t->Levels();
  return ENGINE_OK;
}

// Makes the objects that the kind bits ask for and that do not exist yet. Calling it again is
// therefore harmless to existing objects, and both RefillSystemCopy and RestoreRenderTargets use
// it to add just what is gone. Without a device the base renderer does the work.
int DeviceRenderer::CreateSurfaceObjects(Surface *surface, int) {
  if (!surface) return ENGINE_FAILURE;
  if (!device) return Renderer::CreateSurfaceObjects(surface, 0);
  int deviceFormat = SYS_GFX_FORMAT_UNKNOWN;
  ToDeviceFormat(&deviceFormat, surface->format == 7 ? 14 : (int)surface->format, 0);
  if (surface->flags & SURFACE_DROP_ALPHA) deviceFormat = DropAlphaFormat(deviceFormat);
  const bool target = (surface->flags & SURFACE_RENDER_TARGET) != 0;
  const int bitsOfFormat = Sys_GfxFormatBits(deviceFormat);

  if ((surface->flags & SURFACE_SYSTEM) && !surface->systemSurface) {
    const int r = Result(device->CreateSystemSurface(surface->width, surface->height, deviceFormat, &surface->systemSurface));
    if (r != SYS_GFX_OK) {
      surface->systemSurface = nullptr;
      SetEngineError(ENGINE_FAILURE, "Error 0x%x creating D3D image surface", (unsigned)r);
      return ENGINE_FAILURE;
    }
  }
  if ((surface->flags & SURFACE_VIDEO) && !surface->videoSurface) {
    if (target) {
      // The render target format follows the pixel size of the surface's own format: 32 and 16
      // bits have their chosen formats, and any other size takes the back buffer's.
      int f = bitsOfFormat == 32 ? target32Format : bitsOfFormat == 16 ? target16Format : presentParams.backFormat;
      int r = Result(api->CheckFormat(deviceOrdinal, SYS_GFX_DEVICE_HARDWARE, adapterFormat,
                                      SYS_GFX_USAGE_RENDER_TARGET, SYS_GFX_RESOURCE_SURFACE, f));
      if (r != SYS_GFX_OK) {
        SetEngineError(ENGINE_FAILURE, "Error 0x%x while verifying render target format", (unsigned)r);
        return ENGINE_FAILURE;
      }
      r = Result(device->CreateTargetSurface(surface->width, surface->height, f, &surface->videoSurface));
      if (r != SYS_GFX_OK) {
        surface->videoSurface = nullptr;
        SetEngineError(ENGINE_FAILURE, "Error 0x%x creating D3D render target", (unsigned)r);
        return ENGINE_FAILURE;
      }
    } else {
      // A plain device surface is kept in memory: our devices draw only from textures.
      const int r = Result(device->CreateSystemSurface(surface->width, surface->height, deviceFormat, &surface->videoSurface));
      if (r != SYS_GFX_OK) {
        surface->videoSurface = nullptr;
        SetEngineError(ENGINE_FAILURE, "Error 0x%x creating D3D image surface", (unsigned)r);
        return ENGINE_FAILURE;
      }
    }
  }
  if (!(surface->flags & (SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE))) return ENGINE_OK;
  const int levels = surface->mipLevels > 0 ? surface->mipLevels : 1;
  // The system copy is made before the video one. CreateDeviceTexture may change the surface's
  // mipLevels, but levels was read before that, so both copies are asked for the same count.
  if ((surface->flags & SURFACE_SYSTEM_TEXTURE) && !surface->systemTexture &&
      CreateDeviceTexture(surface, levels, 0, deviceFormat, SYS_GFX_POOL_SYSTEM) != ENGINE_OK)
    return ENGINE_FAILURE;
  if ((surface->flags & SURFACE_VIDEO_TEXTURE) && !surface->videoTexture) {
    if (target) {
      const int type = ResourceTypeOf(surface);
      // A 16-bit surface tries the 16-bit target format first, any other the 32-bit one. If the
      // device refuses it, the second check swaps 32 for 16 or 16 for 32, and other sizes fall
      // back to the back buffer's format.
      int f = bitsOfFormat == 16 ? target16Format : target32Format;
      int r = Result(api->CheckFormat(deviceOrdinal, SYS_GFX_DEVICE_HARDWARE, adapterFormat,
                                      SYS_GFX_USAGE_RENDER_TARGET, type, f));
      if (r != SYS_GFX_OK) {
        f = bitsOfFormat == 32 ? target16Format : bitsOfFormat == 16 ? target32Format : presentParams.backFormat;
        r = Result(api->CheckFormat(deviceOrdinal, SYS_GFX_DEVICE_HARDWARE, adapterFormat,
                                    SYS_GFX_USAGE_RENDER_TARGET, type, f));
      }
      if (r != SYS_GFX_OK) {
        SetEngineError(ENGINE_FAILURE, "Error 0x%x creating D3D render target texture", (unsigned)r);
        return ENGINE_FAILURE;
      }
      if (CreateDeviceTexture(surface, 1, SYS_GFX_USAGE_RENDER_TARGET, f, SYS_GFX_POOL_DEFAULT) != ENGINE_OK) {
        // The first failure may be a lack of device memory, so unpinned textures that can be made
        // again are evicted before the one retry.
        EvictTextureCache(0);
        if (CreateDeviceTexture(surface, 1, SYS_GFX_USAGE_RENDER_TARGET, f, SYS_GFX_POOL_DEFAULT) != ENGINE_OK) {
          SetEngineError(ENGINE_FAILURE, "Error 0x%x creating D3D render target texture", (unsigned)lastResult);
          return ENGINE_FAILURE;
        }
      }
      // The depth surface is made along with the target texture, so that SetRenderTarget finds it
      // attached.
      if (!(surface->flags & SURFACE_NO_DEPTH) && CreateZBuffer(nullptr, surface, 0, 0) != ENGINE_OK)
        return ENGINE_FAILURE;
    } else if (CreateDeviceTexture(surface, levels, 0, deviceFormat, SYS_GFX_POOL_DEFAULT) != ENGINE_OK) {
      SetEngineError(ENGINE_FAILURE, "Error 0x%x creating D3D texture", (unsigned)lastResult);
      return ENGINE_FAILURE;
    }
  }
  return ENGINE_OK;
}

// Takes the surface out of use first and frees its objects afterwards. A depth surface that cannot
// be released stops the whole call before anything else is touched.
int DeviceRenderer::ReleaseSurfaceObjects(Surface *surface) {
  if (!surface) return ENGINE_OK;
  if (surface->attached && ReleaseZBuffer(surface) != ENGINE_OK) return ENGINE_FAILURE;
  // Samplers must not keep a texture that goes.
  for (int i = 0; i < RENDER_STAGES; i++)
    if (samplers[i].texture == surface) samplers[i].SetTexture(nullptr);
  // Binding no surface selects the back buffer, so the device lets go of this target before its
  // release below.
  if (currentTarget == surface) SetRenderTarget(nullptr, nullptr);
  int result = ENGINE_OK;
  auto drop = [&](auto *&object, uint32_t bit, const char *message) {
    if (!object) {
      // The kind bit goes even when there was no object, so a later CreateSurfaceObjects does not
      // make one.
      surface->flags &= ~bit;
      return;
    }
    // Release returns the references that remain. Anything but 0 means that another holder exists:
    // the error is reported, but the pointer is still cleared and the remaining objects are still
    // dropped.
    if (object->Release() != 0) {
      SetEngineError(ENGINE_FAILURE, "%s", message);
      result = ENGINE_FAILURE;
    }
    object = nullptr;
    surface->flags &= ~bit;
  };
  drop(surface->systemTexture, SURFACE_SYSTEM_TEXTURE, "Error releasing D3D system texture");
  drop(surface->videoTexture, SURFACE_VIDEO_TEXTURE, "Error releasing D3D video texture");
  drop(surface->systemSurface, SURFACE_SYSTEM, "Error releasing D3D system surface");
  drop(surface->videoSurface, SURFACE_VIDEO, "Error releasing D3D video surface");
  return result;
}

int DeviceRenderer::QuerySurface(Surface *, int) { return ENGINE_OK; }

int DeviceRenderer::GetBestVolume(Surface *surface, void **, int, int kind) {
  if (!surface || !(surface->flags & SURFACE_VOLUME) || (kind & (SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE)))
    return Fail("Invalid source surface specified for GetBestSurface");
  return Fail("Invalid source MIP level specified for GetBestSurface");
}

// The object handed out is a texture or a surface, depending on the kind. Textures and the back
// buffer come with a reference that ReleaseBestSurface gives back; a plain surface is lent without
// one and must not be released by the caller.
int DeviceRenderer::GetBestSurface(Surface *surface, void **out, int level, int kind, int) {
  if (!surface || !out) return Fail("Invalid source surface specified for GetBestSurface");
  const uint32_t k = (uint32_t)(kind ? kind : (int)(surface->flags & SURFACE_KINDS));
  if (surface->flags & SURFACE_BACK_BUFFER) {
    SysGfxSurface *back = nullptr;
    if (!device || Result(device->GetBackBuffer(&back)) != SYS_GFX_OK) return Fail("Invalid source surface specified for GetBestSurface");
    *out = back;
    return ENGINE_OK;
  }
  if (k & (SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE)) {
    // A request for the system texture falls back to the video texture only if the video bit is
    // set as well.
    SysGfxTexture *t = (k & SURFACE_SYSTEM_TEXTURE) && surface->systemTexture ? surface->systemTexture
                       : (k & SURFACE_VIDEO_TEXTURE)                          ? surface->videoTexture
                                                                              : nullptr;
    // A texture that is not there is no error here: *out keeps the value the caller gave it.
    if (!t) return ENGINE_OK;
    if (level < 0 || level >= t->Levels()) return Fail("Invalid source MIP level specified for GetBestSurface");
    t->AddRef();
    *out = t;
    return ENGINE_OK;
  }
  if (k & (SURFACE_SYSTEM | SURFACE_VIDEO)) {
    SysGfxSurface *s = (k & SURFACE_SYSTEM) && surface->systemSurface ? surface->systemSurface : surface->videoSurface;
    if (!s || (surface->flags & SURFACE_CUBE)) return Fail("Invalid source source specified for GetBestSurface");
    *out = s;
    return ENGINE_OK;
  }
  return Fail("Invalid source surface specified for GetBestSurface");
}

// Pass the same kind as to GetBestSurface. With kind 0 the flags are read again, so the surface's
// kind bits must not change between the two calls, or the object would be taken for the wrong
// type.
void DeviceRenderer::ReleaseBestSurface(Surface *surface, void *object, int kind) {
  if (!surface || !object) return;
  const uint32_t k = (uint32_t)(kind ? kind : (int)(surface->flags & SURFACE_KINDS));
  if (surface->flags & SURFACE_BACK_BUFFER) static_cast<SysGfxSurface *>(object)->Release();
  else if (k & (SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE)) static_cast<SysGfxTexture *>(object)->Release();
}

// The surface returned carries a reference, which the caller must release. Null comes back for a
// face outside 0 to 5, for a surface that is no cube and for a texture not created as a render
// target.
void *DeviceRenderer::GetCubeFaceSurface(Surface *surface, int face) {
  if (!surface || !(surface->flags & SURFACE_CUBE) || face < 0 || face > 5) return nullptr;
  SysGfxTexture *t = surface->systemTexture ? surface->systemTexture : surface->videoTexture;
  if (!t || !(t->Usage() & SYS_GFX_USAGE_RENDER_TARGET)) return nullptr;
  SysGfxSurface *s = nullptr;
  return t->GetTargetSurface(face, &s) == SYS_GFX_OK ? s : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Copies and image files

int DeviceRenderer::CopySurface(Surface *src, int srcKind, Surface *dst, int dstKind, int copyFlags) {
  if (copyFlags & SURFACE_NO_PIXELS) return ENGINE_OK;
  if (!src || !dst) return Fail("Error 0x0 from D3DXLoadSurfaceFromSurface");
  // Six faces are copied only from cube to cube; any other pairing copies face 0 alone.
  const int faces = (src->flags & SURFACE_CUBE) && (dst->flags & SURFACE_CUBE) ? 6 : 1;
  const int sk = BestKind(src, srcKind), dk = BestKind(dst, dstKind);
  const bool dstTexture = dk == SURFACE_SYSTEM_TEXTURE || dk == SURFACE_VIDEO_TEXTURE;
  const int srcLevels = src->mipLevels > 0 ? src->mipLevels : 1;
  // The destination decides how many levels are written. A plain surface has one.
  const int dstLevels = dstTexture ? (dk == SURFACE_SYSTEM_TEXTURE ? dst->systemTexture : dst->videoTexture)->Levels() : 1;
  // Key for levels taken from the source: opaque black for a destination with a colour key, opaque
  // magenta otherwise.
  const uint32_t key = (dst->flags & SURFACE_COLOUR_KEY) ? 0xFF000000u : 0xFFFF00FFu;
  for (int face = 0; face < faces; face++) {
    for (int j = 0; j < dstLevels; j++) {
      // Levels the source lacks are halved from the level above, as averaging the source's
      // last level down to them would give.
      LockedLevel from, to;
      // Example: a source with 1 level and a destination with 3. Level 0 comes from the source,
      // level 1 from the destination's level 0 and level 2 from its level 1. The levels must
      // therefore be written in rising order. Levels made this way pass key 0, as their pixels
      // went through the keyed conversion already.
      const bool fromOwn = j < srcLevels;
      bool ok = fromOwn ? LockLevel(src, sk, j, face, SYS_GFX_LOCK_READONLY, &from)
                        : LockLevel(dst, dk, j - 1, face, SYS_GFX_LOCK_READONLY, &from);
      ok = ok && LockLevel(dst, dk, j, face, SYS_GFX_LOCK_DISCARD, &to);
      if (ok) ok = ConvertImage(from.view, nullptr, to.view, nullptr, IMAGE_FILTER_BOX, fromOwn ? key : 0) == 0;
      // Both locks end within the pass, because the next one may lock this same destination level
      // for reading. After a failed lock the matching unlock does nothing.
      UnlockLevel(&to);
      UnlockLevel(&from);
      if (!ok) return Fail("Error 0x1 from D3DXLoadSurfaceFromSurface");
    }
  }
  return ENGINE_OK;
}

// Copies the same level number on both sides, face 0 only, with point sampling and no colour key.
int DeviceRenderer::CopySurfaceLevel(Surface *src, Surface *dst, int level) {
  if (!src || !dst) return Fail("Error 0x0 from D3DXLoadSurfaceFromSurface");
  LockedLevel from, to;
  bool ok = LockLevel(src, BestKind(src, 0), level, 0, SYS_GFX_LOCK_READONLY, &from) &&
            LockLevel(dst, BestKind(dst, 0), level, 0, SYS_GFX_LOCK_DISCARD, &to);
  if (ok) ok = ConvertImage(from.view, nullptr, to.view, nullptr, IMAGE_FILTER_POINT, 0) == 0;
  UnlockLevel(&to);
  UnlockLevel(&from);
  return ok ? ENGINE_OK : Fail("Error 0x1 from D3DXLoadSurfaceFromSurface");
}

// The whole named file, when bytesOrName names one (size 0 or less).
static bool ReadNamedImage(const void *bytesOrName, int size, std::vector<uint8_t> *storage, const uint8_t **data,
                           size_t *length) {
  // With a size, data points at the caller's own bytes and storage stays empty. With a name, data
  // points into storage, so storage must outlive every use of data.
  if (size > 0) {
    *data = static_cast<const uint8_t *>(bytesOrName);
    *length = (size_t)size;
    return bytesOrName != nullptr;
  }
  if (!bytesOrName) return false;
  FILE *f = OpenProgramFile(static_cast<const char *>(bytesOrName), "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    storage->insert(storage->end(), chunk, chunk + n);
    // Bounds the memory taken by a huge file: reading stops once more than 1 GiB is held, and what
    // was read so far is passed on.
    if (storage->size() > (size_t)1 << 30) break;  // no image of ours comes near this
  }
  fclose(f);
  *data = storage->data();
  *length = storage->size();
  return true;
}

// Any of the output pointers may be null and is then skipped. On failure none of them is written.
// Given a name, the whole file is read, not just its header.
int DeviceRenderer::GetImageInfo(const void *bytesOrName, int size, int *width, int *height, int *pixelFormat,
                                 int *mipLevels) {
  std::vector<uint8_t> storage;
  const uint8_t *data = nullptr;
  size_t length = 0;
  ImageInfo info;
  const int r = ReadNamedImage(bytesOrName, size, &storage, &data, &length) ? ReadImageInfo(data, length, &info)
                                                                             : IMAGE_ERROR_READ;
  // A DDS file of the wrong size has its own message; every other failure, an unreadable file
  // included, shares one.
  if (r != IMAGE_OK) return Fail(r == IMAGE_ERROR_DDS_SIZE ? kDdsSizeError : kImageReadError);
  if (width) *width = info.width;
  if (height) *height = info.height;
  if (pixelFormat) *pixelFormat = info.format;
  if (mipLevels) *mipLevels = info.levels;
  return ENGINE_OK;
}

bool DeviceRenderer::IsDdsImage(const void *bytesOrName, int size) {
  std::vector<uint8_t> storage;
  const uint8_t *data = nullptr;
  size_t length = 0;
  return ReadNamedImage(bytesOrName, size, &storage, &data, &length) && IsDdsImageData(data, length);
}

// Copies one image level into a locked level: bytes as they are when format and size agree,
// else converted (stretched when the level is larger).
static bool PutLevel(const ImageView &src, const ImageView &dst, uint32_t key) {
  // Equal format and size allow a plain copy, which also serves formats that are not stored pixel
  // by pixel. A colour key rules it out, since the pixels then have to be looked at.
  if (src.format == dst.format && src.width == dst.width && src.height == dst.height && !key) {
    const int rowBytes = DeviceRowBytes(src.format, src.width);
    const int rows = DeviceRowCount(src.format, src.height);
    // Copied row by row because the two pitches may differ.
    for (int y = 0; y < rows; y++)
      memcpy(dst.pixels + (size_t)y * dst.pitch, src.pixels + (size_t)y * src.pitch, (size_t)rowBytes);
    return true;
  }
  return ConvertImage(src, nullptr, dst, nullptr, IMAGE_FILTER_POINT, key) == 0;
}

// Puts one level of an image file into one level of every object the surface has among the
// requested kinds, not just the best one, so that system and video copies end up alike.
int DeviceRenderer::LoadDDSImage(const void *bytes, int size, Surface *surface, int kind, int fileLevel,
                                 int surfaceLevel) {
  ImageInfo info;
  if (!bytes || size <= 0 || ReadImageInfo(bytes, (size_t)size, &info) != IMAGE_OK) return Fail(kImageReadError);
  if (fileLevel < 0 || fileLevel >= info.levels) return Fail("Invalid MIP level request");
  const uint32_t kinds = (uint32_t)(kind ? kind : (int)(surface->flags & SURFACE_KINDS));
  // The smaller face count wins: a cube file loaded into a plain texture gives its first face, and
  // a plain image loaded into a cube fills face 0 only.
  const int faces = info.faces < FacesOf(surface) ? info.faces : FacesOf(surface);
  static const int kOrder[4] = {SURFACE_SYSTEM_TEXTURE, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM, SURFACE_VIDEO};
  for (int k : kOrder) {
    if (!(kinds & (uint32_t)k)) continue;
    for (int face = 0; face < faces; face++) {
      std::vector<uint8_t> storage;
      ImageView src;
      // The level is read again for every kind and face, and src may point into storage, so
      // storage lives for the same pass.
      if (ReadImageLevel(bytes, (size_t)size, face, fileLevel, &storage, &src) != IMAGE_OK) return Fail("Error from LoadDDSImage");
      LockedLevel to;
      // A kind bit without a lockable object is skipped and does not count as an error.
      if (!LockLevel(surface, k, surfaceLevel, face, SYS_GFX_LOCK_DISCARD, &to)) continue;  // no such object
      // A file level larger than the level it fills would run past it.
      const bool fits = src.width <= to.view.width && src.height <= to.view.height;
      const bool ok = fits && PutLevel(src, to.view, 0);
      UnlockLevel(&to);
      if (!fits) return Fail("Invalid MIP level request");
      if (!ok) return Fail("Error from LoadDDSImage");
    }
  }
  return ENGINE_OK;
}

// DDS files bring their own levels and go through LoadDDSImage. Other images fill level 0 of the
// best matching object, and its further levels are left as they are.
int DeviceRenderer::LoadSurfaceImage(const void *bytes, int size, Surface *surface, int kind, int firstLevel) {
  if (!surface) return Fail(kImageReadError);
  ImageInfo info;
  if (!bytes || size <= 0 || ReadImageInfo(bytes, (size_t)size, &info) != IMAGE_OK) return Fail(kImageReadError);
  if (info.dds) {
    if (firstLevel < 0 || firstLevel >= info.levels) return Fail("Invalid MIP level request");
    // Example: firstLevel 2, 8 levels in the file and 3 in the surface. File levels 2, 3 and 4 go
    // to surface levels 0, 1 and 2. If the file runs out first, the surface's remaining levels
    // keep what they had.
    for (int i = firstLevel; i < info.levels && i - firstLevel < surface->mipLevels; i++)
      if (LoadDDSImage(bytes, size, surface, kind, i, i - firstLevel) != ENGINE_OK) return ENGINE_FAILURE;
    return ENGINE_OK;
  }
  // A surface with the colour key flag but no key of its own uses opaque magenta. Without the flag
  // the key is 0.
  const uint32_t key = (surface->flags & SURFACE_COLOUR_KEY) ? (surface->colourKey ? surface->colourKey : 0xFFFF00FFu) : 0;
  std::vector<uint8_t> storage;
  ImageView src;
  if (ReadImageLevel(bytes, (size_t)size, 0, 0, &storage, &src) != IMAGE_OK) return Fail(kImageReadError);
  LockedLevel to;
  if (!LockLevel(surface, BestKind(surface, kind), 0, 0, SYS_GFX_LOCK_DISCARD, &to))
    return Fail("Error 0x1 from D3DXLoadSurfaceFromSurface");
  const bool ok = ConvertImage(src, nullptr, to.view, nullptr, IMAGE_FILTER_POINT, key) == 0;
  UnlockLevel(&to);
  return ok ? ENGINE_OK : Fail("Error 0x1 from D3DXLoadSurfaceFromSurface");
}

// Sends a rectangle to a surface that the program cannot write directly. The pixels are converted
// and scaled into a temporary system surface, which the device then copies to dx, dy.
int DeviceRenderer::BlitToDevice(const ImageView &from, int x, int y, Surface *dst, int dx, int dy, int width,
                                 int height, uint32_t colourKey, int dstWidth, int dstHeight) {
  // A destination size of 0 or less means no scaling: the source size is used.
  const int w = dstWidth > 0 ? dstWidth : width, h = dstHeight > 0 ? dstHeight : height;
  // An empty rectangle counts as done, not as a failure.
  if (width <= 0 || height <= 0 || w <= 0 || h <= 0) return ENGINE_OK;
  if (!device || w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE) return ENGINE_FAILURE;
  SysGfxSurface *target = nullptr;
  if (dst->flags & SURFACE_BACK_BUFFER) {
    if (Result(device->GetBackBuffer(&target)) != SYS_GFX_OK) return ENGINE_FAILURE;
  } else if (dst->videoSurface) {
    target = dst->videoSurface;
    // Each of the three ways of finding the target leaves one reference in hand, so the single
    // release at the end fits them all.
    target->AddRef();
  } else if (!dst->videoTexture || Result(dst->videoTexture->GetTargetSurface(0, &target)) != SYS_GFX_OK) {
    return ENGINE_FAILURE;
  }
  SysGfxSurface *staging = nullptr;
  int result = ENGINE_FAILURE;
  if (Result(device->CreateSystemSurface(w, h, SYS_GFX_A8R8G8B8, &staging)) == SYS_GFX_OK) {
    int pitch = 0;
    uint8_t *pixels = static_cast<uint8_t *>(staging->Pixels(&pitch));
    // The staging surface is exactly as large as the destination rectangle, so the conversion
    // writes from 0, 0 and the offset is applied only in the device copy.
    const ImageView to = {pixels, pitch, w, h, SYS_GFX_A8R8G8B8};
    const ImageRect s = {x, y, width, height}, d = {0, 0, w, h};
    if (pixels && ConvertImage(from, &s, to, &d, IMAGE_FILTER_POINT, colourKey) == 0 &&
        Result(device->UpdateSurface(staging, nullptr, target, dx, dy)) == SYS_GFX_OK)
      result = ENGINE_OK;
    staging->Release();
  }
  target->Release();
  return result;
}

// Copies and scales one rectangle between level 0 of two surfaces. The source stays locked through
// either path and is unlocked on every exit after its lock.
int DeviceRenderer::BlitSurfaceRect(Surface *src, int x, int y, Surface *dst, int dx, int dy, int width, int height,
                                    uint32_t colourKey, int dstWidth, int dstHeight) {
  if (!src || !dst) return ENGINE_FAILURE;
  LockedLevel from, to;
  if (!LockLevel(src, BestKind(src, 0), 0, 0, SYS_GFX_LOCK_READONLY, &from)) return ENGINE_FAILURE;
  // The back buffer and render targets have no pixels of ours to write into: the rectangle is
  // made in system memory and sent to the device.
  if ((dst->flags & SURFACE_BACK_BUFFER) || ((dst->flags & SURFACE_RENDER_TARGET) && !BestLockableKind(dst))) {
    const int result = BlitToDevice(from.view, x, y, dst, dx, dy, width, height, colourKey, dstWidth, dstHeight);
    UnlockLevel(&from);
    if (result == ENGINE_OK) dst->flags &= ~SURFACE_CURRENT;
    return result;
  }
  // Locked without the discard flag, because only a rectangle is written and the pixels around it
  // must survive.
  if (!LockLevel(dst, BestKind(dst, 0), 0, 0, 0, &to)) {
    UnlockLevel(&from);
    return ENGINE_FAILURE;
  }
  const ImageRect s = {x, y, width, height};
  const ImageRect d = {dx, dy, dstWidth > 0 ? dstWidth : width, dstHeight > 0 ? dstHeight : height};
  const bool ok = ConvertImage(from.view, &s, to.view, &d, IMAGE_FILTER_POINT, colourKey) == 0;
  UnlockLevel(&to);
  UnlockLevel(&from);
  if (!ok) return ENGINE_FAILURE;
  // The destination's pixels changed, so a device copy made earlier is out of date and
  // MakeResident has to upload again.
  dst->flags &= ~SURFACE_CURRENT;
  return ENGINE_OK;
}

// Ordinary surfaces are filled in memory through a lock. Render targets are cleared by the device,
// which needs the target bound for a moment.
int DeviceRenderer::FillSurfaceRect(Surface *surface, int x, int y, int width, int height, uint32_t colour) {
  if (!surface) return ENGINE_FAILURE;
  if (!(surface->flags & SURFACE_RENDER_TARGET)) {
    const int kind = BestKind(surface, 0);
    // Without any object there is nothing to fill, and that counts as success.
    if (!kind) return ENGINE_OK;
    LockedLevel to;
    if (!LockLevel(surface, kind, 0, 0, 0, &to)) return ENGINE_FAILURE;
    const ImageRect r = {x, y, width, height};
    const int result = FillImage(to.view, &r, colour);
    UnlockLevel(&to);
    surface->flags &= ~SURFACE_CURRENT;
    return result == 0 ? ENGINE_OK : ENGINE_FAILURE;
  }
  if (!device || (!surface->videoSurface && !surface->videoTexture)) return ENGINE_FAILURE;
  SysGfxSurface *target = surface->videoSurface;
  // Takes a reference of its own, so that both ways of getting the target end in the same release.
  if (target) target->AddRef();
  else if (Result(surface->videoTexture->GetTargetSurface(0, &target)) != SYS_GFX_OK) return ENGINE_FAILURE;
  // Clear through the device on the target alone, then put back what was bound.
  Surface *previous = currentTarget;
  // The depth surface is held by a reference while it is unbound, then bound again and released.
  SysGfxSurface *oldDepth = device->DepthSurface();
  if (oldDepth) oldDepth->AddRef();
  SysGfxSurface *oldTarget = nullptr;
  if (previous && previous != screenSurface) {
    if (previous->videoSurface) {
      oldTarget = previous->videoSurface;
      oldTarget->AddRef();
    } else if (previous->videoTexture) {
      previous->videoTexture->GetTargetSurface(0, &oldTarget);
    }
  }
  // The back buffer is what gets bound again when the screen was the target or the previous target
  // has no surface to give.
  if (!oldTarget) device->GetBackBuffer(&oldTarget);
  // The depth surface comes off before the new target goes on, so the two never have to match in
  // size.
  int result = Result(device->SetDepthSurface(nullptr));
  if (result == SYS_GFX_OK) result = Result(device->SetRenderTarget(0, target));
  if (result == SYS_GFX_OK) {
    // The device rectangle takes edges, not sizes: x 10 and width 20 give 10 to 30.
    const SysGfxRect r = {x, y, x + width, y + height};
    result = Result(device->Clear(1, &r, SYS_GFX_CLEAR_TARGET, colour, 1.0f, 0));
  }
  if (oldTarget) device->SetRenderTarget(0, oldTarget);
  device->SetDepthSurface(oldDepth);
  if (oldTarget) oldTarget->Release();
  if (oldDepth) oldDepth->Release();
  target->Release();
  // The device calls above bypass SetRenderTarget, so the record must again name what is really
  // bound, or its next call could wrongly skip a change.
  currentTarget = previous;
  if (result != SYS_GFX_OK) return ENGINE_FAILURE;
  // The clear changed the device copy itself, so that copy is the newest one.
  surface->flags |= SURFACE_CURRENT;
  return ENGINE_OK;
}

// Handles pixel format 8 only, at 4 bytes per pixel, and returns without a word for any other.
void DeviceRenderer::CopyPixels(const void *src, int srcPitch, void *dst, int dstPitch, int width, int height,
                                uint32_t colourKey, int pixelFormat) {
  if (pixelFormat != 8 || !src || !dst) return;
  const uint32_t key = colourKey & 0x00FFFFFFu;
  for (int y = 0; y < height; y++) {
    const uint8_t *from = static_cast<const uint8_t *>(src) + (size_t)y * (size_t)srcPitch;
    uint8_t *to = static_cast<uint8_t *>(dst) + (size_t)y * (size_t)dstPitch;
    // This key value means no key, so whole rows can be copied at once.
    if (colourKey == 0xFFFFFFFFu) {
      memcpy(to, from, (size_t)width * 4);
      continue;
    }
    for (int x = 0; x < width; x++) {
      uint32_t p;
      memcpy(&p, from + (size_t)x * 4, 4);
      if (p != key) memcpy(to + (size_t)x * 4, &p, 4);
    }
  }
}

void DeviceRenderer::FillPixels(void *dst, int pitch, int width, int height, uint32_t value, int pixelFormat) {
  if (pixelFormat != 8 || !dst) return;
  for (int y = 0; y < height; y++) {
    uint8_t *row = static_cast<uint8_t *>(dst) + (size_t)y * (size_t)pitch;
    // memcpy writes the pixel without requiring the row address to be aligned to 4 bytes.
    for (int x = 0; x < width; x++) memcpy(row + (size_t)x * 4, &value, 4);
  }
}

// ---------------------------------------------------------------------------------------------
// Locks and refreshes

void *DeviceRenderer::LockSurface(Surface *surface, int level, int kind, int face) {
  if (!surface) return nullptr;
  const uint32_t k = (uint32_t)(kind ? kind : (int)(surface->flags & SURFACE_KINDS));
  void *pixels = nullptr;
  int pitch = 0;
  if (k & SURFACE_SYSTEM_TEXTURE) {
    if (surface->systemTexture) pixels = surface->systemTexture->Lock(level, face, 0, &pitch);
  } else if (k & SURFACE_VIDEO_TEXTURE) {
    // Reached only when the system texture bit is not among the kinds, since that bit is tested
    // first.
    SetEngineError(ENGINE_FAILURE, "Cannot lock video memory texture.");
    return nullptr;
  } else if (k & (SURFACE_SYSTEM | SURFACE_VIDEO)) {
    SysGfxSurface *s = (k & SURFACE_SYSTEM) && surface->systemSurface ? surface->systemSurface : surface->videoSurface;
    if (s && level == 0) pixels = s->Pixels(&pitch);
  }
  if (!pixels) {
    SetEngineError(ENGINE_FAILURE, "Invalid source surface specified for LockSurface");
    return nullptr;
  }
  surface->pitch = pitch;
  surface->locked = 1;
  return pixels;
}

// Level, kind and face must be those given to LockSurface, because the texture is unlocked by
// level and face. Plain surfaces have no lock of their own, so for them only the record is reset.
void DeviceRenderer::UnlockSurface(Surface *surface, int level, int kind, int face) {
  if (!surface) return;
  const uint32_t k = (uint32_t)(kind ? kind : (int)(surface->flags & SURFACE_KINDS));
  if (k & SURFACE_SYSTEM_TEXTURE) {
    if (surface->systemTexture) surface->systemTexture->Unlock(level, face);
  } else if (!(k & (SURFACE_SYSTEM | SURFACE_VIDEO))) {
    SetEngineError(ENGINE_FAILURE, "Invalid source surface specified for UnlockSurface");
  }
  surface->pitch = 0;
  surface->locked = 0;
}

// Converts the system surface into the video surface when both exist. With only one of them there
// is nothing to copy, and the surface is simply marked current.
int DeviceRenderer::RefreshSurface(Surface *surface, int, int) {
  if (!surface) return ENGINE_FAILURE;
  if (surface->systemSurface && surface->videoSurface) {
    int fromPitch = 0, toPitch = 0;
    const uint8_t *from = static_cast<const uint8_t *>(surface->systemSurface->Pixels(&fromPitch));
    uint8_t *to = static_cast<uint8_t *>(surface->videoSurface->Pixels(&toPitch));
    const ImageView s = {const_cast<uint8_t *>(from), fromPitch, surface->systemSurface->Width(),
                         surface->systemSurface->Height(), surface->systemSurface->Format()};
    const ImageView d = {to, toPitch, surface->videoSurface->Width(), surface->videoSurface->Height(),
                         surface->videoSurface->Format()};
    if (!from || !to || ConvertImage(s, nullptr, d, nullptr, IMAGE_FILTER_POINT, 0) != 0)
      return Fail("HW error during surface refresh.");
  }
  surface->flags |= SURFACE_CURRENT;
  return ENGINE_OK;
}

// Copies between the two textures of a surface in the direction the kinds name. Any other pair of
// kinds does nothing and leaves the current mark alone.
int DeviceRenderer::RefreshTexture(Surface *surface, int srcKind, int dstKind) {
  if (!surface) return ENGINE_FAILURE;
  // Without both copies and a device there is nothing to bring up to date, so this counts as
  // success.
  if (!surface->systemTexture || !surface->videoTexture || !device) {
    surface->flags |= SURFACE_CURRENT;
    return ENGINE_OK;
  }
  if (srcKind == SURFACE_SYSTEM_TEXTURE && dstKind == SURFACE_VIDEO_TEXTURE) {
    if (Result(device->UpdateTexture(surface->systemTexture, surface->videoTexture)) != SYS_GFX_OK)
      return Fail("HW error during texture refresh - system to video.");
  } else if (srcKind == SURFACE_VIDEO_TEXTURE && dstKind == SURFACE_SYSTEM_TEXTURE) {
    SysGfxTexture *from = surface->videoTexture, *to = surface->systemTexture;
    if (!(surface->flags & SURFACE_RENDER_TARGET)) {
      // A device that reads its textures back gives every level of every face.
      if (from->Format() != to->Format() || from->Type() != to->Type() || from->Width() != to->Width() ||
          from->Height() != to->Height())
        return Fail("Update texture: Error getting surface ptrs - video to system.");
      // Only levels that both textures have can be read back: 5 on the device and 3 in the system
      // copy give 3.
      const int levels = from->Levels() < to->Levels() ? from->Levels() : to->Levels();
      for (int face = 0; face < FacesOf(surface); face++)
        for (int level = 0; level < levels; level++) {
          const int r = Result(device->ReadTexture(from, level, face, to));
          // A device without this ability answers SYS_GFX_NOT_AVAILABLE, which gets its own
          // message, apart from real failures.
          if (r == SYS_GFX_NOT_AVAILABLE)
            return Fail("Update texture: Source texture is not a render target - video to system.");
          if (r != SYS_GFX_OK) return Fail("HW error during texture refresh - video to system.");
        }
      surface->flags |= SURFACE_CURRENT;
      return ENGINE_OK;
    }
    if (from->Format() != to->Format()) return Fail("Update texture: Error getting surface ptrs - video to system.");
    // A render target is read face by face with ReadTarget, which takes no level.
    for (int face = 0; face < FacesOf(surface); face++)
      if (Result(device->ReadTarget(from, face, to)) != SYS_GFX_OK)
        return Fail("HW error during texture refresh - video to system.");
  } else {
    return ENGINE_OK;
  }
  surface->flags |= SURFACE_CURRENT;
  return ENGINE_OK;
}

// ---------------------------------------------------------------------------------------------
// Generated textures

int DeviceRenderer::FillTextureWithPower(Surface *surface, float exponent) {
  // Only level 0 of the system copy is written. The surface then loses its current mark, so the
  // next MakeResident uploads the new pixels.
  if (!surface || !surface->systemTexture) return ENGINE_FAILURE;
  LockedLevel to;
  if (!LockLevel(surface, SURFACE_SYSTEM_TEXTURE, 0, 0, 0, &to)) return ENGINE_FAILURE;
  // Grey ramp: each texel is its horizontal texture coordinate raised to the exponent.
  for (int y = 0; y < to.view.height; y++)
    for (int x = 0; x < to.view.width; x++) {
      // Sampled at the texel centre. With width 4 and exponent 2, x 1 gives u 0.375, its square is
      // 0.140625, times 255 plus 0.5 is 36.36, and the texel becomes 0xFF242424.
      const double u = ((double)x + 0.5) / (double)to.view.width;
      const uint32_t b = (uint32_t)(std::pow(u, (double)exponent) * 255.0 + 0.5) & 0xFF;
      WriteImagePixel(to.view, x, y, 0xFF000000u | b << 16 | b << 8 | b);
    }
  UnlockLevel(&to);
  surface->flags &= ~SURFACE_CURRENT;
  return ENGINE_OK;
}

// Stores in each texel of a cube map the unit vector pointing from the centre through that texel,
// packed as a colour. A shader or texture stage can then normalise a vector by looking it up.
int DeviceRenderer::FillCubeNormalizer(Surface *surface) {
  if (!surface || !surface->systemTexture || !(surface->flags & SURFACE_CUBE)) return ENGINE_FAILURE;
  for (int face = 0; face < 6; face++) {
    LockedLevel to;
    if (!LockLevel(surface, SURFACE_SYSTEM_TEXTURE, 0, face, 0, &to)) return ENGINE_FAILURE;
    const int n = to.view.width;
    for (int y = 0; y < to.view.height; y++)
      for (int x = 0; x < n; x++) {
        // Maps texel centres to the range -1 to 1: a face 2 texels wide gives -0.5 and 0.5, so the
        // edges themselves are not hit.
        const float u = ((float)x + 0.5f) / (float)n * 2.0f - 1.0f;
        const float v = ((float)y + 0.5f) / (float)to.view.height * 2.0f - 1.0f;
        float d[3];
        // Faces run +X, -X, +Y, -Y, +Z, -Z. The signs of u and v follow the usual cube map layout,
        // and a change to one would put a seam between neighbouring faces.
        switch (face) {
          case 0: d[0] = 1.0f, d[1] = -v, d[2] = -u; break;
          case 1: d[0] = -1.0f, d[1] = -v, d[2] = u; break;
          case 2: d[0] = u, d[1] = 1.0f, d[2] = v; break;
          case 3: d[0] = u, d[1] = -1.0f, d[2] = -v; break;
          case 4: d[0] = u, d[1] = -v, d[2] = 1.0f; break;
          default: d[0] = -u, d[1] = -v, d[2] = -1.0f; break;
        }
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        uint32_t c = 0xFF000000u;
        for (int i = 0; i < 3; i++) {
          // Packs a component from -1 to 1 into a byte: -1 gives 0, 0 gives 128 and 1 gives 255.5,
          // which the clamp below cuts to 255.
          const float e = (d[i] / len + 1.0f) * 0.5f * 255.0f + 0.5f;
          // x goes into bits 16 to 23, y into bits 8 to 15 and z into bits 0 to 7.
          c |= (uint32_t)(e < 0.0f ? 0.0f : e > 255.0f ? 255.0f : e) << (16 - 8 * i);
        }
        WriteImagePixel(to.view, x, y, c);
      }
    UnlockLevel(&to);
  }
  surface->flags &= ~SURFACE_CURRENT;
  return ENGINE_OK;
}

// ---------------------------------------------------------------------------------------------
// Render targets

// Whether a surface is an ordinary texture, which a device that draws into its textures can
// take as a target.
static bool IsPlainTexture(const Surface *s) {
  return !(s->flags & (SURFACE_RENDER_TARGET | SURFACE_BACK_BUFFER | SURFACE_VOLUME | SURFACE_NO_PIXELS)) &&
         (s->flags & (SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE));
}

// Prepares an ordinary texture as a render target and returns its surface with a reference, or
// null when there is no device copy to draw into. The face and depth to bind come back through the
// pointers; the depth is lent without a reference.
SysGfxSurface *DeviceRenderer::TextureTarget(Surface *surface, View *view, int *face, SysGfxSurface **depth) {
  // The device copy is what is drawn into: it is made (with the system copy's pixels, when it
  // has changed) before the drawing, so that a later upload does not cover the drawing.
  if (!surface->videoTexture) surface->flags &= ~SURFACE_CURRENT;
  if (!MakeResident(surface) || !surface->videoTexture) return nullptr;
  // A texture must not be read by a sampler while it is being drawn into.
  for (int i = 0; i < RENDER_STAGES; i++)
    if (samplers[i].texture == surface) samplers[i].SetTexture(nullptr);
  const bool cube = (surface->flags & SURFACE_CUBE) != 0;
  *face = cube && view ? view->targetFace : 2;
  SysGfxSurface *target = nullptr;
  if (Result(surface->videoTexture->GetTargetSurface(cube ? *face : 0, &target)) != SYS_GFX_OK) return nullptr;
  // Depth only where a scene is drawn into the texture: immediate 2D drawing needs none, and
  // the screen's own would both hide and be spoilt by what the texture shows.
  const bool scene = view && view != view2D;
  // The depth surface is made at the first scene drawn into the texture and kept attached for the
  // next ones. EvictCachedTexture releases it together with the device copy.
  if (!surface->attached && scene && !(surface->flags & SURFACE_NO_DEPTH)) CreateZBuffer(nullptr, surface, 0, 0);
  *depth = surface->attached ? surface->attached->videoSurface : nullptr;
  // What is drawn now is newer than the system copy: the device copy stays current.
  surface->flags |= SURFACE_CURRENT;
  return target;
}

// Binds a plain texture, a render target or, for null and for anything that yields no target, the
// back buffer. What was bound is recorded, so that repeated calls cost no device work.
void DeviceRenderer::SetRenderTarget(Surface *surface, View *view) {
  if (!device) return;
  SysGfxSurface *target = nullptr;
  SysGfxSurface *depth = nullptr;
  // The surface to be noted as bound. It changes from the screen only once a target was really
  // found.
  Surface *record = screenSurface;
  int face = 2;
  if (surface && IsPlainTexture(surface)) {
    target = TextureTarget(surface, view, &face, &depth);
    if (target) record = surface;
  } else if (surface && (surface->flags & SURFACE_RENDER_TARGET) && (surface->videoSurface || surface->videoTexture)) {
    if (surface->videoSurface) {
      target = surface->videoSurface;
      target->AddRef();
    } else {
      face = (surface->flags & SURFACE_CUBE) && view ? view->targetFace : 2;
      const int b = surface->boundSampler;
      if (b >= 0 && b < RENDER_STAGES && samplers[b].texture == surface) samplers[b].SetTexture(nullptr);
      if (surface->videoTexture->GetTargetSurface((surface->flags & SURFACE_CUBE) ? face : 0, &target) != SYS_GFX_OK)
        target = nullptr;
    }
    // A target's own depth is preferred, then the screen's. A surface flagged as having no depth
    // gets none.
    if (!(surface->flags & SURFACE_NO_DEPTH))
      depth = surface->attached && surface->attached->videoSurface ? surface->attached->videoSurface
              : screenDepth                                        ? screenDepth->videoSurface
                                                                   : nullptr;
    record = surface;
  }
  if (!target) {
    device->GetBackBuffer(&target);
    depth = screenDepth ? screenDepth->videoSurface : nullptr;
    record = screenSurface;
  }
  // The face is part of the comparison, since the six faces of a cube share one surface record.
  if (record != currentTarget || !currentTarget || face != currentTargetFace) {
    Result(device->SetRenderTarget(0, target));
    Result(device->SetDepthSurface(depth));
    currentTarget = record;
    currentTargetFace = face;
  }
  // Every path above took one reference on the target, the back buffer's included, and it is given
  // back here.
  if (target) target->Release();
}

// ---------------------------------------------------------------------------------------------
// The texture cache

int DeviceRenderer::CreateCachedTexture(Surface *surface) {
  if (!surface || !device) return ENGINE_FAILURE;
  if (surface->videoTexture) return ENGINE_NOT_FOUND;
  const bool target = (surface->flags & SURFACE_RENDER_TARGET) != 0;
  if (target && !surface->attached && !(surface->flags & SURFACE_NO_DEPTH) &&
      CreateZBuffer(nullptr, surface, 0, 0) != ENGINE_OK)
    return Fail("Error creating z buffer for texture cache surface");
  int deviceFormat = SYS_GFX_FORMAT_UNKNOWN;
  // The format is taken from the system copy when there is one, because UpdateTexture later moves
  // pixels between the two.
  if (surface->systemTexture) deviceFormat = surface->systemTexture->Format();
  else ToDeviceFormat(&deviceFormat, surface->format == 7 ? 14 : (int)surface->format, 0);
  // Render targets get a single level.
  const int levels = target ? 1 : (surface->mipLevels > 0 ? surface->mipLevels : 1);
  if (CreateDeviceTexture(surface, levels, target ? (int)SYS_GFX_USAGE_RENDER_TARGET : 0, deviceFormat,
                          SYS_GFX_POOL_DEFAULT) != ENGINE_OK)
    return Fail("Error creating texture cache surface");
  // The whole system copy goes up with the next refresh.
  surface->flags &= ~SURFACE_CURRENT;
  return ENGINE_OK;
}

// A texture that can be refilled gets a new system copy with its pixels when the device copy
// is to be made again; false when they cannot be had.
bool DeviceRenderer::RefillSystemCopy(Surface *surface) {
  // The kind bit makes CreateSurfaceObjects build the system texture, which the refill callback
  // then writes.
  surface->flags |= SURFACE_SYSTEM_TEXTURE;
  if (CreateSurfaceObjects(surface, 0) != ENGINE_OK || !surface->systemTexture) return false;
  if (surface->refill(surface, surface->refillSource)) return true;
  // A copy that the callback did not fill must not stay, or it would later be uploaded as if it
  // were good.
  DropSystemCopy(surface);
  SetEngineError(ENGINE_FAILURE, "Error refilling texture %s", surface->label);
  return false;
}

void DeviceRenderer::DropSystemCopy(Surface *surface) {
  if (surface->systemTexture) surface->systemTexture->Release();
  surface->systemTexture = nullptr;
  // With the bit left set, the next CreateSurfaceObjects would make the copy again.
  surface->flags &= ~SURFACE_SYSTEM_TEXTURE;
}

// Makes sure that a surface has an up-to-date device copy, and returns 0 when that fails. The
// order matters: the system copy is refilled first, as it gives the format, then the device copy
// is created, and the upload comes last.
int DeviceRenderer::MakeResident(Surface *surface) {
  if (!surface) return 0;
  // Without a device there is nothing to make, and that is no failure.
  if (!device) return 1;
  if (!(surface->flags & SURFACE_CURRENT)) {
    const bool refillable = surface->refill && !(surface->flags & SURFACE_RENDER_TARGET);
    if (refillable && !surface->systemTexture && !RefillSystemCopy(surface)) return 0;
    int r = CreateCachedTexture(surface);
    if (r == ENGINE_FAILURE) {
      // Room is made by the least used texture of the same shape, else by the whole cache.
      Surface *victim = nullptr;
      ForEachEngineSurface([&](Surface *s) {
        // Passes over the surface itself, pinned ones and those without a current device copy.
        if (s == surface || !(s->flags & SURFACE_CURRENT) || (s->flags & SURFACE_PINNED) || !s->videoTexture) return;
        if (s->mipLevels != surface->mipLevels || s->format != surface->format || s->width != surface->width ||
            s->height != surface->height)
          return;
        // Counts uses, not time. On equal counts the surface that comes first in the lists is
        // taken.
        if (!victim || s->cacheUses < victim->cacheUses) victim = s;
      });
      if (victim) EvictCachedTexture(victim, 0);
      else EvictTextureCache(0);
      // One retry only: if it fails after room was made, the caller gets 0.
      if (CreateCachedTexture(surface) == ENGINE_FAILURE) return 0;
    }
    // Without a system copy there is nothing to upload, so the surface stays unmarked and the next
    // call comes through here again, finding its device copy in place.
    if (surface->systemTexture && !(surface->flags & SURFACE_RENDER_TARGET)) {
      if (Result(device->UpdateTexture(surface->systemTexture, surface->videoTexture)) != SYS_GFX_OK) return 0;
      surface->flags |= SURFACE_CURRENT;
      // The device copy holds the pixels now; the refill makes them again when needed.
      if (refillable) DropSystemCopy(surface);
    }
  }
  // Uses since the last eviction, which sets the count back to 0; the choice of a victim above
  // depends on it.
  surface->cacheUses++;
  return 1;
}

// Drops the device copy of an ordinary texture so that the next MakeResident makes it again. A
// render target loses its texture only when forced.
int DeviceRenderer::EvictCachedTexture(Surface *surface, int force) {
  if (!surface) return ENGINE_OK;
  const bool target = (surface->flags & SURFACE_RENDER_TARGET) != 0;
  if (surface->videoTexture) {
    for (int i = 0; i < RENDER_STAGES; i++)
      if (samplers[i].texture == surface) samplers[i].SetTexture(nullptr);
    if (target) {
      if (force) {
        ReleaseZBuffer(surface);
        // The target must be unbound before its texture goes, or the device would still be drawing
        // into it.
        if (currentTarget == surface) SetRenderTarget(nullptr, nullptr);
        surface->videoTexture->Release();
        surface->videoTexture = nullptr;
        surface->flags &= ~SURFACE_VIDEO_TEXTURE;
      }
    } else {
      // A depth surface made for drawing into the texture goes with it.
      if (surface->attached) ReleaseZBuffer(surface);
      if (currentTarget == surface) SetRenderTarget(nullptr, nullptr);
      surface->videoTexture->Release();
      surface->videoTexture = nullptr;
    }
  }
  surface->cacheUses = 0;
  // Without this, MakeResident would take the surface for uploaded and skip making the copy.
  surface->flags &= ~SURFACE_CURRENT;
  if (!target) surface->flags &= ~SURFACE_VIDEO_TEXTURE;
  return ENGINE_OK;
}

// Lets go of the video objects of the engine's listed surfaces. Ordinary textures come back one by
// one through MakeResident when next used; render targets come back together through
// RestoreRenderTargets.
void DeviceRenderer::ReleaseDeviceSurfaces() {
  ForEachEngineSurface([&](Surface *s) {
    if (!(s->flags & SURFACE_RENDER_TARGET) || (s->flags & SURFACE_BACK_BUFFER)) {
      EvictCachedTexture(s, 1);
      return;
    }
    // A render target keeps its kind bits: the restore makes the same objects again.
    for (int i = 0; i < RENDER_STAGES; i++)
      if (samplers[i].texture == s) samplers[i].SetTexture(nullptr);
    if (currentTarget == s) SetRenderTarget(nullptr, nullptr);
    ReleaseZBuffer(s);
    if (s->videoTexture) s->videoTexture->Release();
    if (s->videoSurface) s->videoSurface->Release();
    // The cleared pointers, together with the kind bits left set, are what make
    // CreateSurfaceObjects build these objects again.
    s->videoTexture = nullptr;
    s->videoSurface = nullptr;
    s->cacheUses = 0;
    s->flags &= ~SURFACE_CURRENT;
  });
}

// Makes the render targets again from their kind bits. After the first failure the remaining
// surfaces are passed over and the error is returned.
int DeviceRenderer::RestoreRenderTargets() {
  int result = ENGINE_OK;
  auto restore = [&](Surface *s, const char *name) {
    if (result != ENGINE_OK || !(s->flags & SURFACE_RENDER_TARGET) || (s->flags & SURFACE_BACK_BUFFER)) return;
    if (CreateSurfaceObjects(s, 0) != ENGINE_OK) {
      SetEngineError(ENGINE_FAILURE, "Error restoring render target for texture %s", name);
      result = ENGINE_FAILURE;
      return;
    }
    // The new objects do not have the old pixels, so they start out filled with 0.
    FillSurfaceRect(s, 0, 0, s->width, s->height, 0);
  };
  for (PtrListNode *n = surfaces.head; n; n = n->next) {
    Surface *s = static_cast<Surface *>(n->item);
    restore(s, s->label);
  }
  for (PtrListNode *n = textures.head; n; n = n->next) {
    Texture *t = static_cast<Texture *>(n->item);
    for (int i = 0; i < t->frameCount; i++) restore(&t[i], t[i].name);
  }
  return result;
}

void DeviceRenderer::EvictTextureCache(int force) {
  // Only device copies that can be made again go: a texture's pixels come back from its
  // system copy (or its refill) when next used. A render target's pixels live on the device alone (a view
  // drawing into a dropped one would draw onto the screen instead), and a texture without a
  // system copy or a refill would come back blank: both stay. Pinned textures go only when
  // forced.
  ForEachEngineSurface([&](Surface *s) {
    if ((s->flags & SURFACE_RENDER_TARGET) || (!s->systemTexture && !s->refill)) return;
    // Force is passed on, but render targets were already left out above, so here it matters only
    // for pinned textures.
    if (force || !(s->flags & SURFACE_PINNED)) EvictCachedTexture(s, force);
  });
}

// ---------------------------------------------------------------------------------------------
// Material stages

void DeviceRenderer::BindMaterialStages(Material *material, MeshSection *section) {
  if (!material || !device) return;
  const int first = material->GetFirstStage(0);
  const int count = material->GetLevelStageCount(0);
  if (count <= 0) {
    // A material without stages draws its colour alone, not the texture the last one left.
    samplers[0].SetTexture(nullptr);
    stages[0].DisableColor();
    return;
  }
  int j = 0;
  for (; j < count && j < RENDER_STAGES; j++) {
    TextureStage *stage = material->GetStage(first + j);
    Surface *texture = stage ? material->GetStageTexture(section, first + j) : nullptr;
    // The device copy must exist and be current before the sampler gets the texture.
    if (texture && MakeResident(texture)) samplers[j].SetTexture(texture);
    // A bound pixel program does the colour and alpha work itself, so the fixed stage modes are
    // set only without one.
    if (!boundPixelProgram && stage) {
      stages[j].SetColorMode(stage->states.colourMode);
      stages[j].SetAlphaMode(stage->states.alphaMode);
      stages[j].SetTexCoordIndex(j);
    }
    if (stage) {
      samplers[j].SetMipFilter(stage->mipFilter);
      // The renderer's bias and the stage's own add up: -0.5 and 1.0 give 0.5.
      samplers[j].SetLodBias(mipLodBias + stage->lodBias);
      samplers[j].SetAddressU(stage->addressU);
      samplers[j].SetAddressV(stage->addressV);
      samplers[j].SetAddressW(stage->addressW);
      samplers[j].SetFiltering(stage->filtering);
    }
  }
  // Ends the chain after the last stage used, so that stages from an earlier material with more of
  // them do not take part. When every stage is in use there is none left to switch off.
  if (j < RENDER_STAGES) stages[j].DisableColor();
}
