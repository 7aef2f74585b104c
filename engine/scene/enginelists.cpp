#include "engine/scene/enginelists.h"

#include <cstdlib>

#include "engine/engine.h"
#include "engine/scene/renderer.h"

PtrList surfaces(nullptr);
PtrList textures(nullptr);
PtrList polygons(nullptr);
PtrList fonts(nullptr);
PtrList scenes(nullptr);
PtrList engineViews[2] = {PtrList(nullptr), PtrList(nullptr)};
ResourceRelease resourceRelease;

// Releases and deletes every item of one list. The release step may itself take the item out
// of the list; either way the head moves on each round.
static void EmptyList(PtrList &list, void (*release)(void *item)) {
  while (list.head) {
    void *item = list.head->item;
    if (release) release(item);
    list.Remove(item, true);
  }
  list.Clear();
}

static void ReleaseSurface(void *item) {
  if (renderer && renderer->ReleaseSurfaceObjects(static_cast<Surface *>(item)) != 0)
    SetEngineError(ENGINE_FAILURE, "Error during surface HW cleanup");
}

void ReleaseResourceLists(bool withViews) {
  EmptyList(surfaces, ReleaseSurface);
  EmptyList(textures, resourceRelease.texture);
  EmptyList(polygons, resourceRelease.polygon);
  EmptyList(fonts, resourceRelease.font);
  if (withViews) {
    EmptyList(engineViews[0], resourceRelease.view);
    EmptyList(engineViews[1], resourceRelease.view);
  }
  EmptyList(scenes, resourceRelease.scene);
}

SortedArray::SortedArray() : count(0), capacity(-1), thirdCount(0), compare(nullptr), buffer(nullptr) {}

SortedArray::~SortedArray() { Clear(); }

void SortedArray::SetCompare(SortedArrayCompare callback) { compare = callback; }

void SortedArray::Clear() {
  free(buffer);
  buffer = nullptr;
  count = 0;
  thirdCount = 0;
  capacity = -1;
}
