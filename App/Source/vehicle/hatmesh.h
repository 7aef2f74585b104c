// The working mesh from which the height tree is built: six-node triangles (three corners and
// three edge midpoints, each with a height of its own) over shared vertices, with the crease
// smoothing, the degenerate removal and the overlap marking that run before the tree is made.
#pragma once
#include <cstdint>

namespace ktrn {

struct HatTriangle;
struct HatVertexBlock;

// One position of the mesh as the builder takes it: x and z in single precision, the height in
// double precision.
struct HatPoint {
  float x;
  double y;
  float z;
};

// One distinct point. Corners and midpoints are kept apart, each set with an index by exact
// position, so a shared point is found at once however the mesh is ordered.
struct HatVertex {
  static constexpr int kMaxTriangles = 11;  // enough for midpoint sharing and smoothing of a normal mesh

  // The eight-byte fields first, the four-byte ones together after them: no padding between
  // fields (a first session's build of a track holds over a hundred thousand of these at once).
  double y;
  double height;          // working height: starts at y; smoothing and refinement change it
  HatTriangle *triangles[kMaxTriangles];
  float x;
  float z;
  int32_t triangleCount;  // every triangle using it, also past kMaxTriangles
  int32_t index;          // place in the cache file's vertex records, -1 until numbered

  // Moves a vertex towards the straight line across shallow creases of the faces around it,
  // by at most 2.5 cm; a vertex of fewer than 2 or more than 11 triangles keeps height = y.
  void SmoothCrease();
  bool IsCornerOf(const HatTriangle &t) const;
};
static_assert(sizeof(HatVertex) == 2 * sizeof(double) + HatVertex::kMaxTriangles * sizeof(HatTriangle *) + 16,
              "no padding between the fields of a vertex");

// The vertices of one kind of one list, in the order they were made, with their index by
// position. They are freed together.
class HatVertexPool {
public:
  HatVertexBlock *first;
  HatVertexBlock *last;
  int32_t count;     // vertices made
  HatVertex **table;  // open addressing by position; empty slots null
  uint32_t tableSize; // a power of two, filled to at most three quarters

  HatVertexPool();
  ~HatVertexPool();
  HatVertexPool(const HatVertexPool &) = delete;
  HatVertexPool &operator=(const HatVertexPool &) = delete;

  // The vertex at exactly this position (x, y, z compared as numbers), made when missing with
  // height y, no triangles and index -1.
  HatVertex *FindOrAdd(float x, double y, float z);
  // Calls fn for every vertex in the order they were made. This order numbers the cache
  // file's vertex records.
  void Walk(void (*fn)(HatVertex *v, void *user), void *user);
  void Free();
  void Swap(HatVertexPool &other);

private:
  HatVertex *New(float x, double y, float z);
  void Rehash(uint32_t size);
};

struct HatTriangle {
  HatVertex *nodes[6];  // corner 0, midpoint 0-1, corner 1, midpoint 1-2, corner 2, midpoint 2-0
  uint8_t overlap;       // another triangle overlaps this one seen from above
  int16_t surfaceIndex;  // into the surface table of specialFX
  HatTriangle *next;     // list link while the tree is built; the moved copy while the array grows

  HatVertex *Corner(int i) const { return nodes[2 * i]; }
  HatVertex *Mid(int edge) const { return nodes[2 * edge + 1]; }  // edge e runs corner e -> e+1

  // True when the two overlap in the x/z plane by more than a millimetre; touching along an
  // edge or at a corner is no overlap.
  static bool Overlaps(const HatTriangle &a, const HatTriangle &b);
};

// A triangle seen from above: its corners' x and z, in corner order.
struct HatPlanTriangle {
  float x[3], z[3];

  static bool Overlaps(const HatPlanTriangle &a, const HatPlanTriangle &b);
};

// Sets flags[i] to 1 for every triangle that overlaps another seen from above, else 0. The
// answer depends only on the corners, never on the order of the array, so a tree built from
// the scene and the same tree read from its cache file flag the same leaves.
void MarkPlanOverlaps(const HatPlanTriangle *triangles, int count, uint8_t *flags);

// Crossing point of the segments p0-p1 and q0-q1 (x/z pairs) that lies at least `margin` from
// all four end points; false when they do not cross so (parallel segments never do).
bool SegmentsCross(const double p0[2], const double p1[2], const double q0[2], const double q1[2], double margin);

class HatTriangleList {
public:
  static constexpr int kGrowth = 8192;  // triangles added to the array whenever it is full

  int32_t count;
  int32_t capacity;
  HatTriangle *triangles;
  HatVertexPool corners;
  HatVertexPool mids;

  HatTriangleList();
  ~HatTriangleList();
  HatTriangleList(const HatTriangleList &) = delete;
  HatTriangleList &operator=(const HatTriangleList &) = delete;

  // Room for n triangles without moving the array (only ever grows it).
  void Reserve(int n);
  // Appends a triangle over shared corners; an edge already used by a listed triangle shares
  // its midpoint. Given midpoint heights (edges 0-1, 1-2, 2-0) become the midpoints' heights.
  // Without them, a triangle already listed (the same corners in the same turn, the same
  // surface) is not added again: that one is answered.
  HatTriangle *Add(const HatPoint &p0, const HatPoint &p1, const HatPoint &p2, int surfaceIndex,
                   const double *midHeights = nullptr);
  // The listed triangle with these corners (in this turn, from any corner) and surface; null
  // when there is none among the first triangles of its first corner.
  HatTriangle *FindSame(HatVertex *const c[3], int surfaceIndex) const;
  // Crease smoothing of every vertex, then the midpoints are put on the straight edges with
  // half of their own smoothed height.
  void Smooth();
  // Drops every triangle of which two corners share x and z; the last triangle fills the gap.
  void RemoveDegenerate();
  // Flags every pair of triangles that overlap seen from above (bridges, overhangs).
  void MarkOverlaps();
  void Free();  // back to an empty list
  void Swap(HatTriangleList &other);  // exchanges everything the two lists hold

private:
  void Grow(int newCapacity);
  HatVertex *SharedMid(HatVertex *a, HatVertex *b) const;
};

}  // namespace ktrn
