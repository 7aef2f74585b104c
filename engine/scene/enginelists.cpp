/*
 * Holds the engine's global resource lists, empties them in a fixed order, and implements a
 * growing array sorted by float key. A purge takes each item from the head of its list, runs the
 * release step installed for its type, then removes it. The array is filled with Append, which
 * numbers the entries, and ordered by Sort once a compare function is set.
 */
#include "engine/scene/enginelists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/renderer.h"

PtrList surfaces(nullptr);
PtrList textures(nullptr);
PtrList polygons(nullptr);
PtrList fonts(nullptr);
PtrList videos(nullptr);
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

static void EnginelistsReleaseSurface(void *item) {
  if (renderer && renderer->ReleaseSurfaceObjects(static_cast<Surface *>(item)) != 0)
    SetEngineError(ENGINE_FAILURE, "Error during surface HW cleanup");
}

// Surfaces and textures go before fonts, so Font::ReleaseImages has to check that its image is
// still listed before it touches it.
void ReleaseResourceLists(bool withViews) {
  EmptyList(surfaces, EnginelistsReleaseSurface);
  EmptyList(textures, resourceRelease.texture);
  EmptyList(polygons, resourceRelease.polygon);
  EmptyList(fonts, resourceRelease.font);
  EmptyList(videos, resourceRelease.video);
  if (withViews) {
    EmptyList(engineViews[0], resourceRelease.view);
    EmptyList(engineViews[1], resourceRelease.view);
  }
  EmptyList(scenes, resourceRelease.scene);
}

SortedArray::SortedArray() : count(0), capacity(-1), thirdCount(0), compare(nullptr), entries(nullptr) {}

SortedArray::~SortedArray() { Clear(); }

void SortedArray::SetCompare(SortedArrayCompare callback) { compare = callback; }

void SortedArray::Clear() {
  free(entries);
  entries = nullptr;
  count = 0;
  thirdCount = 0;
  capacity = -1;
}

bool SortedArray::Reserve(int n) {
  if (n <= capacity) return true;
  // The new block is obtained before the old one is freed, so a failed allocation leaves the array
  // as it was.
  SortedEntry *bigger = static_cast<SortedEntry *>(malloc(sizeof(SortedEntry) * (size_t)(n > 0 ? n : 1)));
  if (!bigger) return false;
  if (entries && count > 0) memcpy(bigger, entries, sizeof(SortedEntry) * (size_t)count);
  free(entries);
  entries = bigger;
  capacity = n;
  return true;
}

bool SortedArray::Append(float key, void *item) {
  // With capacity -1 the first call reserves 16 entries; later ones double that to 32, then 64.
  if (count >= capacity && !Reserve(capacity > 0 ? capacity * 2 : 16)) return false;
  // A key that is not a number would break the ordering the sort relies on.
  entries[count].key = key == key ? key : 3.4e38f;
  entries[count].sequence = (uint32_t)count;
  entries[count].item = item;
  count++;
  return true;
}

// std::sort does not keep equal entries in order, so the sequence number breaks ties. Without a
// compare function the order stays as it is.
void SortedArray::Sort() {
  if (!compare || count < 2) return;
  const SortedArrayCompare order = compare;
  std::sort(entries, entries + count, [order](const SortedEntry &a, const SortedEntry &b) {
    const int c = order(&a.key, &b.key);
    return c != 0 ? c < 0 : a.sequence < b.sequence;
  });
}
