// The device renderer's queries by name and its screen grabs.
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/renderquery.h"
#include "engine/scene/surface.h"
#include "engine/str.h"
#include "platform/sys_files.h"

int DeviceRenderer::CreateQuery(const char *name, int queryType, RenderQuery **queryOut) {
  if (queryOut) *queryOut = nullptr;
  if (!device) {
    SetEngineError(ENGINE_FAILURE, "No HW device available for creating device query");
    return ENGINE_FAILURE;
  }
  RenderQuery *q = new RenderQuery;
  SafeCopy(q->name, name && name[0] ? name : "UnnamedQuery");
  q->type = queryType;
  const int type = queryType == RENDER_QUERY_OCCLUSION ? SYS_GFX_QUERY_OCCLUSION : 0;
  if (Result(device->CreateQuery(type, nullptr)) != SYS_GFX_OK) {
    SetEngineError(ENGINE_FAILURE, "Query type for %s not available", q->name);
    delete q;
    return ENGINE_FAILURE;
  }
  if (Result(device->CreateQuery(type, &q->query)) != SYS_GFX_OK) {
    q->query = nullptr;
    SetEngineError(ENGINE_FAILURE, "Error creating device query %s", q->name);
    delete q;
    return ENGINE_FAILURE;
  }
  queries.Append(q, true);
  if (queryOut) *queryOut = q;
  return ENGINE_OK;
}

RenderQuery *DeviceRenderer::FindQuery(const char *name) {
  if (!name) return nullptr;
  for (PtrListNode *n = queries.head; n; n = n->next) {
    RenderQuery *q = static_cast<RenderQuery *>(n->item);
    if (CompareNoCase(q->name, name) == 0) return q;
  }
  return nullptr;
}

void DeviceRenderer::DestroyQuery(RenderQuery *query) {
  if (!query || !queries.Contains(query)) return;
  query->name[0] = '\0';
  query->ReleaseDevice();
  queries.Remove(query, true);
}

void DeviceRenderer::DestroyQueryByName(const char *name) { DestroyQuery(FindQuery(name)); }

// ---------------------------------------------------------------------------------------------
// Screen grabs

// Opens the file a grab goes to: the name given, or the next free "GRAB_%.3d.BMP" in the working
// folder, created anew so that nothing already there (a file, a link) is written through.
static FILE *OpenGrabFile(const char *fileName, int *counter, char *name, size_t nameSize) {
  if (fileName) {
    SafeCopy(name, fileName, nameSize - 1);
    return OpenProgramFile(fileName, "wb");
  }
  for (int tries = 0; tries < 100000; tries++) {
    SafeFormat(name, nameSize, "GRAB_%.3d.BMP", (*counter)++);
    bool taken = false;
    if (FILE *f = Sys_CreateFileExclusive(name, &taken)) return f;
    if (!taken) return nullptr;
  }
  return nullptr;
}

// A render-target texture read back from the device and written as a DDS file of its format.
int DeviceRenderer::SaveTargetAsDds(Surface *surface, const char *fileName) {
  SysGfxTexture *source = surface->videoTexture;
  if (!source || !(surface->flags & SURFACE_RENDER_TARGET) || source->Type() != SYS_GFX_RESOURCE_TEXTURE) {
    SetEngineError(ENGINE_FAILURE, "Error saving surface to file %s", fileName);
    return ENGINE_FAILURE;
  }
  SysGfxTexture *copy = nullptr;
  bool saved = false;
  if (Result(device->CreateTexture(SYS_GFX_RESOURCE_TEXTURE, source->Width(), source->Height(), 1, source->Format(), 0,
                                   SYS_GFX_POOL_SYSTEM, &copy)) == SYS_GFX_OK &&
      Result(device->ReadTarget(source, 0, copy)) == SYS_GFX_OK) {
    int pitch = 0;
    uint8_t *pixels = static_cast<uint8_t *>(copy->Lock(0, 0, SYS_GFX_LOCK_READONLY, &pitch));
    if (pixels) {
      const ImageView view = {pixels, pitch, source->Width(), source->Height(), source->Format()};
      FILE *f = fopen(fileName, "wb");
      saved = f && WriteDdsImage(f, &view, 1, false);
      if (f && fclose(f) != 0) saved = false;
      copy->Unlock(0, 0);
    }
  }
  if (copy) copy->Release();
  if (!saved) {
    SetEngineError(ENGINE_FAILURE, "Error saving surface to file %s", fileName);
    return ENGINE_FAILURE;
  }
  return ENGINE_OK;
}

int DeviceRenderer::SaveSurface(Surface *surface, int x, int y, int width, int height, const char *fileName) {
  if (!device || !surface) {
    SetEngineError(ENGINE_FAILURE, "Error creating screen save surface");
    return ENGINE_FAILURE;
  }
  // The shadow map's own file: what the render target holds, in its own format.
  if (fileName && CompareNoCase(GetFileNamePart(fileName), "shadowmap.dds") == 0 &&
      (surface->flags & SURFACE_RENDER_TARGET) && surface->videoTexture)
    return SaveTargetAsDds(surface, fileName);
  // The picture comes from the front buffer, the size from the surface; the rectangle is the
  // given one (kept inside the picture) or, all zero, the whole.
  const int grabW = surface->width, grabH = surface->height;
  SysGfxSurface *grab = nullptr;
  if (Result(device->CreateSystemSurface(grabW, grabH, SYS_GFX_A8R8G8B8, &grab)) != SYS_GFX_OK) {
    SetEngineError(ENGINE_FAILURE, "Error creating screen save surface");
    return ENGINE_FAILURE;
  }
  if (Result(device->ReadFrontBuffer(grab)) != SYS_GFX_OK) {
    grab->Release();
    SetEngineError(ENGINE_FAILURE, "Error getting front buffer data to surface");
    return ENGINE_FAILURE;
  }
  if (x == 0 && y == 0 && width == 0 && height == 0) {
    width = grabW;
    height = grabH;
  }
  if (x < 0) width += x, x = 0;
  if (y < 0) height += y, y = 0;
  if (width > grabW - x) width = grabW - x;
  if (height > grabH - y) height = grabH - y;

  char name[GRAB_NAME_SIZE];
  bool saved = false;
  FILE *f = nullptr;
  // The shadow map's own file form belongs to render-target textures; no picture of another
  // form goes out under its name.
  const bool shadowMap = fileName && CompareNoCase(GetFileNamePart(fileName), "shadowmap.dds") == 0;
  if (width > 0 && height > 0 && !shadowMap) f = OpenGrabFile(fileName, &grabCounter, name, sizeof name);
  else SafeCopy(name, fileName ? fileName : "GRAB");
  if (f) {
    int pitch = 0;
    const uint8_t *pixels = static_cast<const uint8_t *>(grab->Pixels(&pitch));
    const uint8_t *origin = pixels ? pixels + (size_t)y * (size_t)pitch + (size_t)x * 4 : nullptr;
    saved = IsPngName(name) ? WritePngImage(f, origin, pitch, width, height)
                            : WriteBmpImage(f, origin, pitch, width, height);
    if (fclose(f) != 0) saved = false;
  }
  const int left = grab->Release();
  if (!saved) {
    SetEngineError(ENGINE_FAILURE, "Error saving surface to file %s", name);
    return ENGINE_FAILURE;
  }
  SafeCopy(grabName, name);
  grabWidth = width;
  grabHeight = height;
  if (left > 0) {
    SetEngineError(ENGINE_FAILURE, "Error releasing screen save surface");
    return ENGINE_FAILURE;
  }
  return ENGINE_OK;
}
