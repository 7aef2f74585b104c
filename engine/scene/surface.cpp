#include "engine/scene/surface.h"

#include <cstring>

#include "engine/scene/renderer.h"

Surface *screenSurface = nullptr;
Surface *screenDepth = nullptr;

Surface::Surface()
    : flags(0), width(0), height(0), bits(0), pitch(0), mipLevels(1), format(PIXEL_FORMAT_UNKNOWN), colourKey(0),
      cacheUses(0), reserved(0), locked(0), refCount(0), boundSampler(0), attached(nullptr), systemSurface(nullptr),
      videoSurface(nullptr), systemTexture(nullptr), videoTexture(nullptr) {
  memset(label, 0, sizeof label);
}

Surface::~Surface() { DestroyAttachedSurface(); }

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
  return renderer ? renderer->SaveSurface(this, x, y, w, h, file) : 0;
}
