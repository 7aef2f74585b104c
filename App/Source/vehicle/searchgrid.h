// The search grid: a flat 8 x 8 grid over the horizontal extent of the track scene plus one
// overflow cell, in which collision objects are filed by their bounding spheres. It answers
// which objects lie near a moving car and which static scene objects lie near a car or a loose
// object. Sized once per session; the moving lists are refilled every 40 Hz step by resetting
// their counts, so refiling allocates nothing once the arrays have grown.
#pragma once
#include <cstdint>

#include "shell/gametypes.h"

struct Instance;
struct Scene;

namespace ktrn {

struct CollisionObject;
class Vehicle;

enum { SEARCH_GRID_SIZE = 8, SEARCH_GRID_CELLS = 64, SEARCH_GRID_OVERFLOW = 64, SEARCH_GRID_GROWTH = 8 };

struct SearchGridList {
  int32_t count = 0;
  CollisionObject **items = nullptr;
  int32_t capacity = 0;

  void Append(CollisionObject *object);  // grows by 8 entries when full
  void RemoveFirst(CollisionObject *object);  // the last entry takes its place
  void Free();
};

struct SearchGridCell {
  SearchGridList moving;   // the registry's active objects, refilled every step
  SearchGridList resting;  // loose objects at rest
  SearchGridList statics;  // static scene objects
};

// The cells a sphere touches: columns i0..i1, rows k0..k1 and the overflow cell when outside.
struct SearchGridRange {
  int i0, i1, k0, k1;
  bool outside;
  bool cells;  // false: the overflow cell only (a centre or radius that is not finite)
};

typedef void (*SearchGridVisit)(CollisionObject *object, void *context);

class SearchGrid {
public:
  SearchGrid() = default;
  ~SearchGrid();
  SearchGrid(const SearchGrid &) = delete;
  SearchGrid &operator=(const SearchGrid &) = delete;

  GRes Init();  // sizes the grid from the session's scene (Game::Init)
  // Sizes the grid from the merged box of the scene's non-movable instances with collision
  // geometry; an empty or flat box leaves the grid unsized and says so in the trace log.
  void InitFromScene(Scene *scene);
  GRes Clear();  // frees every list of every cell

  void InsertMoving(CollisionObject *object);
  void InsertResting(CollisionObject *object);
  void InsertStatic(CollisionObject *object);
  void ClearMoving();  // every moving list to count 0, arrays kept
  void RemoveMoving(CollisionObject *object);
  void RemoveResting(CollisionObject *object);
  void RemoveStatic(CollisionObject *object);  // when the registry that owns it is emptied

  // Every moving or resting object whose sphere touches the query sphere, once per query;
  // a moving object standing for self is skipped.
  void QueryObjects(const Vehicle *self, const float centre[3], float radius, SearchGridVisit visit, void *context);
  // Every static object whose sphere touches the query sphere, once per query.
  void QueryStatic(const float centre[3], float radius, SearchGridVisit visit, void *context);
  // Tests the instance's collision points against every static object found: the first one
  // by a fresh check, the others adding to its contacts.
  void QueryStatic(Instance *instance, const float centre[3], float radius);

  SearchGridRange RangeOf(const float centre[3], float radius) const;
  bool Sized() const { return sized; }
  const SearchGridCell &Cell(int index) const { return cells[index]; }

  float minX = 0.0f, scaleX = 0.0f, minZ = 0.0f, scaleZ = 0.0f;
  int32_t stamp = 0;

private:
  void Insert(CollisionObject *object, SearchGridList SearchGridCell::*list);
  void Remove(CollisionObject *object, SearchGridList SearchGridCell::*list);

  SearchGridCell cells[SEARCH_GRID_CELLS + 1];
  bool sized = false;
};

extern SearchGrid searchGrid;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
