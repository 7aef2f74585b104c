/*
 * Files collision objects by bounding sphere into cell lists over the x/z plane and answers sphere
 * queries from those lists. An object sits in each cell its extent covers, so a query can meet it
 * several times; the stamp it carries lets it be reported once. InitFromScene sets the origin and
 * scale that RangeOf uses for filing and querying alike, so size the grid before filing anything.
 * The lists hold plain pointers and never delete the objects: remove an object before it goes
 * away.
 */
#include "vehicle/searchgrid.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/scene/collision.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/carscene.h"
#include "vehicle/collisionregistry.h"

namespace ktrn {

void SearchGridList::Append(CollisionObject *object) {
  if (count == capacity) {
    const int32_t grown = capacity + SEARCH_GRID_GROWTH;
    CollisionObject **bigger = static_cast<CollisionObject **>(malloc(sizeof(CollisionObject *) * (size_t)grown));
    if (!bigger) return;  // the object is not filed here; nothing is lost that was filed
    if (count) memcpy(bigger, items, sizeof(CollisionObject *) * (size_t)count);
    free(items);
    items = bigger;
    capacity = grown;
  }
  items[count++] = object;
}

void SearchGridList::RemoveFirst(CollisionObject *object) {
  for (int32_t n = 0; n < count; n++)
    if (items[n] == object) {
      // The last entry fills the gap, so the list order is not kept. Removing the last entry
      // itself only copies it onto itself.
      items[n] = items[--count];
      return;
    }
}

void SearchGridList::Free() {
  free(items);
  items = nullptr;
  count = capacity = 0;
}

SearchGrid::~SearchGrid() { Clear(); }

GRes SearchGrid::Init() {
  TRACE(2, "Entered SearchGrid::Init()");
  if (sessionRole.InServerRole()) {
    // No scene to measure on the dedicated server: the grid stays unsized, so every position
    // falls into one cell (queries answer the same, only without the spread).
    minX = scaleX = minZ = scaleZ = 0.0f;
    sized = false;
    return 0;
  }
  InitFromScene(GetCarScene());
  return 0;
}

namespace {

struct Extent {
  float lo[3], hi[3];
  bool any;
};

void Merge(Instance *instance, Extent &e, int &count) {
  count++;
  // A movable instance adds nothing to the box, yet its children are still visited and judged by
  // their own flags.
  if (!(instance->flags & INSTANCE_MOVABLE)) {
    for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
      Mesh *m = static_cast<Mesh *>(n->item);
      if (!(m->flags & MESH_COLLISION_TARGET)) continue;
      // Static meshes hold world positions: their vertices give the exact box.
      const int vertices = m->GetVertexCount();
      for (int v = 0; v < vertices; v++) {
        float p[3];
        if (!m->GetVertexPosition(v, &p[0], &p[1], &p[2])) continue;
        for (int a = 0; a < 3; a++) {
          if (!e.any || p[a] < e.lo[a]) e.lo[a] = p[a];
          if (!e.any || p[a] > e.hi[a]) e.hi[a] = p[a];
        }
        if (!e.any) {
          memcpy(e.lo, p, sizeof p);
          memcpy(e.hi, p, sizeof p);
          // Set only after all three axes, so the first vertex replaces the initial zeros.
          // Otherwise a track far from the origin would get a box stretched back to it.
          e.any = true;
        }
      }
    }
  }
  for (PtrListNode *n = instance->children.head; n; n = n->next) Merge(static_cast<Instance *>(n->item), e, count);
}

// A cell index from a position already scaled to cells; clamped first so that a value far
// outside cannot overflow the conversion.
int CellIndex(float scaled, bool &outside) {
  if (scaled < -2.0f) scaled = -2.0f;
  // The limits lie beyond the valid indices 0..7, so a clamped value is still reported as outside.
  if (scaled > 9.0f) scaled = 9.0f;
  int i = (int)scaled;  // towards zero: -0.5 becomes 0 and is not outside
  if (i < 0) {
    i = 0;
    outside = true;
  } else if (i > SEARCH_GRID_SIZE - 1) {
    i = SEARCH_GRID_SIZE - 1;
    outside = true;
  }
  return i;
}

}  // namespace

void SearchGrid::InitFromScene(Scene *scene) {
  Extent e = {{0, 0, 0}, {0, 0, 0}, false};
  int count = 0;
  if (scene) {
    for (PtrListNode *n = scene->statics.head; n; n = n->next) Merge(static_cast<Instance *>(n->item), e, count);
    for (PtrListNode *n = scene->movable.head; n; n = n->next) Merge(static_cast<Instance *>(n->item), e, count);
  }
  const float sx = e.hi[0] - e.lo[0], sy = e.hi[1] - e.lo[1], sz = e.hi[2] - e.lo[2];
  if (e.any && sx > 0.0f && sy > 0.0f && sz > 0.0f && std::isfinite(sx) && std::isfinite(sz)) {
    minX = e.lo[0];
    // A track 1600 units wide starting at -800 gives a scale of 0.005; x = 100 then scales to 900
    // * 0.005 = 4.5, which is column 4.
    scaleX = (float)SEARCH_GRID_SIZE / sx;
    minZ = e.lo[2];
    scaleZ = (float)SEARCH_GRID_SIZE / sz;
    sized = true;
    return;
  }
  minX = scaleX = minZ = scaleZ = 0.0f;
  sized = false;
  TRACE(1, "Could not get extents of scene ... numInstances=%d", count);
}

GRes SearchGrid::Clear() {
  for (SearchGridCell &c : cells) {
    c.moving.Free();
    c.resting.Free();
    c.statics.Free();
  }
  return 0;
}

SearchGridRange SearchGrid::RangeOf(const float c[3], float r) const {
  SearchGridRange range = {0, 0, 0, 0, false, true};
  if (!std::isfinite(c[0]) || !std::isfinite(c[2]) || !std::isfinite(r)) {
    range.outside = true;
    range.cells = false;
    return range;
  }
  // With minX = -800 and scaleX = 0.005, a sphere at x = 790 with radius 20 spans 7.85 to 8.05.
  // The far end is cut from 8 to 7 and sets outside, so the sphere belongs to column 7 and to the
  // overflow cell.
  range.i0 = CellIndex((c[0] - r - minX) * scaleX, range.outside);
  range.i1 = CellIndex((c[0] + r - minX) * scaleX, range.outside);
  range.k0 = CellIndex((c[2] - r - minZ) * scaleZ, range.outside);
  range.k1 = CellIndex((c[2] + r - minZ) * scaleZ, range.outside);
  return range;
}

// The member pointer chooses which of a cell's lists is filled. Nothing checks for an earlier
// filing, so inserting an object twice files it twice. Column 2, row 5 is cell 2 * 8 + 5 = 21.
void SearchGrid::Insert(CollisionObject *object, SearchGridList SearchGridCell::*list) {
  if (!object) return;
  const SearchGridRange r = RangeOf(object->centre, object->radius);
  if (r.cells)
    for (int i = r.i0; i <= r.i1; i++)
      for (int k = r.k0; k <= r.k1; k++) (cells[i * SEARCH_GRID_SIZE + k].*list).Append(object);
  if (r.outside) (cells[SEARCH_GRID_OVERFLOW].*list).Append(object);
}

void SearchGrid::Remove(CollisionObject *object, SearchGridList SearchGridCell::*list) {
  // Searches all cells instead of using RangeOf: the object may have moved since it was filed, and
  // its present range could miss the old cells.
  for (SearchGridCell &c : cells) (c.*list).RemoveFirst(object);
}

void SearchGrid::InsertMoving(CollisionObject *object) { Insert(object, &SearchGridCell::moving); }
void SearchGrid::InsertResting(CollisionObject *object) { Insert(object, &SearchGridCell::resting); }
void SearchGrid::InsertStatic(CollisionObject *object) { Insert(object, &SearchGridCell::statics); }
void SearchGrid::RemoveMoving(CollisionObject *object) { Remove(object, &SearchGridCell::moving); }
void SearchGrid::RemoveResting(CollisionObject *object) { Remove(object, &SearchGridCell::resting); }
void SearchGrid::RemoveStatic(CollisionObject *object) { Remove(object, &SearchGridCell::statics); }

void SearchGrid::ClearMoving() {
  for (SearchGridCell &c : cells) c.moving.count = 0;
}

namespace {

bool Touches(const CollisionObject *o, const float c[3], float r) {
  const float dx = c[0] - o->centre[0], dy = c[1] - o->centre[1], dz = c[2] - o->centre[2];
  const float reach = o->radius + r;
  // Comparing squares avoids a root; spheres that just touch count as a hit.
  return dx * dx + dy * dy + dz * dz <= reach * reach;
}

}  // namespace

void SearchGrid::QueryObjects(const Vehicle *self, const float centre[3], float radius, SearchGridVisit visit,
                              void *context) {
  const SearchGridRange r = RangeOf(centre, radius);
  // The stamp moves on only after the scan. A visit that started another query on this grid would
  // share the value, and each query would hide objects from the other. A visit must not refile
  // objects either, as removal reorders the lists being walked.
  const int s = stamp;
  const auto scan = [&](SearchGridCell &cell) {
    for (int l = 0; l < 2; l++) {
      SearchGridList &list = l == 0 ? cell.moving : cell.resting;
      for (int32_t n = 0; n < list.count; n++) {
        CollisionObject *o = list.items[n];
        if (o->stamp == s || !Touches(o, centre, radius)) continue;
        // Self is skipped without a stamp, so it is simply skipped again in the next cell that
        // holds it.
        if (l == 0 && self && o->object == self) continue;
        o->stamp = s;
        if (visit) visit(o, context);
      }
    }
  };
  if (r.cells)
    for (int i = r.i0; i <= r.i1; i++)
      for (int k = r.k0; k <= r.k1; k++) scan(cells[i * SEARCH_GRID_SIZE + k]);
  if (r.outside) scan(cells[SEARCH_GRID_OVERFLOW]);
  stamp = stamp >= INT_MAX - 1 ? 0 : stamp + 1;
}

void SearchGrid::QueryStatic(const float centre[3], float radius, SearchGridVisit visit, void *context) {
  const SearchGridRange r = RangeOf(centre, radius);
  const int s = stamp;
  const auto scan = [&](SearchGridCell &cell) {
    for (int32_t n = 0; n < cell.statics.count; n++) {
      CollisionObject *o = cell.statics.items[n];
      if (o->stamp == s || !Touches(o, centre, radius)) continue;
      o->stamp = s;
      if (visit) visit(o, context);
    }
  };
  if (r.cells)
    for (int i = r.i0; i <= r.i1; i++)
      for (int k = r.k0; k <= r.k1; k++) scan(cells[i * SEARCH_GRID_SIZE + k]);
  if (r.outside) scan(cells[SEARCH_GRID_OVERFLOW]);
  stamp = stamp >= INT_MAX - 1 ? 0 : stamp + 1;
}

namespace {

struct StaticTest {
  Instance *instance;
  bool first;
};

void TestAgainst(CollisionObject *o, void *context) {
  StaticTest *t = static_cast<StaticTest *>(context);
  Instance *target = static_cast<Instance *>(o->object);
  // Returns before first is cleared, so the fresh check still goes to the first object that has an
  // instance.
  if (!target) return;
  if (t->first) t->instance->CheckCollision(target, COLLISION_TEST_SEGMENTS);
  else t->instance->Collide(target, COLLISION_TEST_SEGMENTS);
  t->first = false;
}

}  // namespace

// When no object is found neither test runs, and contacts left by an earlier test stay as they
// were.
void SearchGrid::QueryStatic(Instance *instance, const float centre[3], float radius) {
  if (!instance) return;
  StaticTest t = {instance, true};
  QueryStatic(centre, radius, TestAgainst, &t);
}

}  // namespace ktrn
