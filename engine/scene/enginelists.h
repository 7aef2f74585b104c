// The engine's resource lists and their purge, and two small containers of the engine: the
// sorted pointer array of scenes and the zeroed pair record of engine arrays.
#pragma once
#include <cstdint>

#include "engine/list.h"

// Every loaded resource of the engine sits in one of these lists, which own their items. The
// code that owns a record type installs the list's destroy function (PtrDelete<Type>) and, in
// `resourceRelease`, the step that lets go of what the record holds before it is deleted.
extern PtrList surfaces;
extern PtrList textures;
extern PtrList polygons;
extern PtrList fonts;
extern PtrList videos;
extern PtrList scenes;
extern PtrList engineViews[2];  // the first and second view lists

struct ResourceRelease {
  void (*texture)(void *item);  // its surfaces' device objects released, its name cleared
  void (*polygon)(void *item);  // vertex array and hardware buffer released
  void (*font)(void *item);     // bitmap or texture released
  void (*video)(void *item);    // decoder closed
  void (*view)(void *item);     // child views cleared
  void (*scene)(void *item);    // torn down
};
extern ResourceRelease resourceRelease;

// Empties the lists in the engine's order: surfaces (device objects released through the
// renderer; a failure records -1 "Error during surface HW cleanup" and the purge goes on),
// textures, polygons, fonts, videos, then (withViews) both view lists, then scenes.
void ReleaseResourceLists(bool withViews);

typedef int (*SortedArrayCompare)(const void *a, const void *b);

// One entry of a sorted array: the key (what the compare function reads first), the order it
// was appended in (equal keys keep that order) and the item.
struct SortedEntry {
  float key;
  uint32_t sequence;
  void *item;
};

struct SortedArray {
  int count;
  int capacity;  // -1 while there is no buffer
  int thirdCount;
  SortedArrayCompare compare;
  SortedEntry *entries;

  SortedArray();
  ~SortedArray();
  SortedArray(const SortedArray &) = delete;
  SortedArray &operator=(const SortedArray &) = delete;

  void SetCompare(SortedArrayCompare callback);
  void Clear();  // counts 0, capacity -1, buffer freed
  // Room for n entries: a smaller buffer is replaced by a new one of n entries (the entries
  // are kept). False when memory runs out.
  bool Reserve(int n);
  // Appends an entry, growing the buffer when it is full; false when memory runs out.
  bool Append(float key, void *item);
  // Orders the entries with the compare function (equal keys in the order appended); nothing
  // is allocated.
  void Sort();
};

struct ZeroPair {
  uint32_t first;
  uint32_t second;
  ZeroPair() : first(0), second(0) {}
};
