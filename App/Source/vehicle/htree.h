// The track height tree: for any point, which drivable surface lies under it, how high it is,
// which way it faces and what it is made of. The track surface is a set of triangles seen from
// above (x/z; y is up), each with a quadratic height h(x, z), found through a 32 x 32 grid over
// the track and, inside a grid cell, a binary tree that splits the triangles along one of
// fourteen directions. The tree is built from the scene's drivable triangles and kept in a
// ".hat" cache file in the log folder.
#pragma once
#include <cstddef>
#include <cstdint>

struct Vector3;
struct Scene;

namespace ktrn {

struct SurfaceEffect;
struct HatTriangle;
struct HatVertex;
struct HatPoint;
struct HatReader;
class HatTriangleList;

// Projection coefficients: direction k (0..13, steps of pi/14) projects a point as
// x * sin(k pi/14) + z * cos(k pi/14); a node names its direction by two indices into this table.
extern float splitDirections[16];

struct HTreeLeaf;

// What a caller asks, and where the answer goes. Every caller keeps its own record, so the
// leaf found last time serves as a hint for the next query.
struct HTreeQuery {
  double x, y, z;   // the point; y is the reference height (a wheel's, the car's)
  double maxAbove;  // a surface more than this above y is ignored
  double best;      // smallest |h - y| accepted so far: set 1e37 before every query
  double height;    // out: the height of the surface found
  HTreeLeaf *leaf;  // in: the hint (or null); out: the leaf found, null when none
};

// One triangle of the track surface.
struct HTreeLeaf {
  double c[6];          // h(x, z) = c0 x^2 + c1 z^2 + c2 x z + c3 x + c4 z + c5
  float edges[3][3];    // (a, b, c) per edge, longest first: inside when a x + b z >= c for all
  SurfaceEffect *surface;
  uint8_t mayOverlap;   // another triangle lies above or below it (marked alike when built and when read)

  // True when the leaf holds the point and is the closest answer so far (which it records).
  inline bool TestPoint(HTreeQuery &q);
  double HeightAt(double x, double z) const { return x * (c[2] * z + c[0] * x + c[3]) + z * (c[1] * z + c[4]) + c[5]; }
  void GetNormal(float x, float z, Vector3 &normal) const;  // unit normal of the quadratic
  // Fits the quadratic through the six nodes (corners 0, 1, 2, then the midpoints of edges
  // 0-1, 1-2, 2-0), falling back to the plane through the corners when the quadratic misses a
  // corner by over 1 mm. With applySink the surface's sink depth lowers it. False when even
  // the plane is singular: the leaf is then flat at the corners' mean height.
  bool Fit(const HatVertex *const nodes[6], int surfaceIndex, uint8_t overlap, bool applySink);
  bool Fit(const HatTriangle &t, bool applySink);
  // True when the triangle meets the rectangle widened by 1 cm (minX, maxX, minZ, maxZ).
  bool IntersectsRect(const float rect[4]) const;
};

// How a query finds the leaf next door without a walk. A leaf's core is the triangle moved in
// by a centimetre (more where rounding at large coordinates is larger): `core` holds its edge
// constants, so a point is inside the core when edges[e][0] x + edges[e][1] z >= core[e] for
// every edge. `across[e]` is the leaf on the other side of edge e whose core lies out of every
// other leaf's reach (slack included), or -1: a point inside that core can be held by that
// leaf alone, so its test is what a walk of the whole tree would answer.
struct HTreeLink {
  double core[3];
  int32_t across[3];
  int32_t beside[3];  // the leaf on the other side of edge e whatever its core, or -1
  // The leaves whose test may take a point of this leaf's core, the leaf itself among them,
  // in the order a walk meets them: crowdCount entries of HTree::crowdMembers from crowd
  // (0 entries when the leaf has no core or too many such leaves).
  int32_t crowd;
  int32_t crowdCount;
};

struct HTreeNode {
  float min, max;  // projections of everything under it onto its parent's direction
  int16_t kind;    // 0, 1: inner node; -1, -2: holds one or two leaves; -3: not yet used
  int8_t xDir, zDir;  // indices into splitDirections; -1 for a leaf node
  union {
    HTreeNode *child;  // inner node: child 0, child 1 right after it
    HTreeLeaf *leaf;   // leaf node: its first leaf
  };

  void Reset();  // min 0, max 0, kind -3, no directions, no children
  // Tests every leaf under the node whose ranges hold the point, depth first.
  void Walk(HTreeQuery &q) const;
  // The same with the rounding slack of the ranges for this point already worked out.
  void Walk(HTreeQuery &q, double slack) const;
  // The same passing by one leaf the query has already tested and refused (null: none).
  void WalkSkipping(HTreeQuery &q, double slack, const HTreeLeaf *skip) const;
  // The deepest node under which lie all leaves that meet the rectangle; null when none does.
  HTreeNode *FindCellNode(const float rect[4]);
  // Whether FindCellNode(rect) would find a node: stops at the first leaf it finds.
  bool TouchesRect(const float rect[4]) const;
};

// Where the cache file is read or written while the tree is loaded.
struct HatLoadSource {
  Scene *scene;           // the track scene, null when none is loaded
  const char *trackFile;  // the track's ".TRK" path (the profile's "Track File")
  const char *tecPath;    // "specialfx.tec"
  const char *logDir;     // the cache lies in its folder "HAT\"
  bool alwaysRebuild;     // never read the cache
  // The dedicated server's installed caches: read from locationsDir's "HAT_Dedicated\" whatever
  // geometry they were made from, never written (the server holds no scene to build from).
  bool serverProgram = false;
  const char *locationsDir = "";  // SEASONDIR followed by TRACKSDIR
};

enum { HAT_LOAD_BUILT = 0, HAT_LOAD_READ = 1 };

// A look into a cache file as it is read, for tools that show one. Any callback may be null.
struct HatFileView {
  bool anyChecksum;  // accept the file whatever geometry it was made from
  bool anySurface;   // accept surface indices outside the current table
  void *user;
  void (*header)(void *user, uint32_t checksum, const double grid[4], int32_t L, int32_t N, int32_t V);
  void (*vertex)(void *user, int32_t index, float x, double height, float z);
  void (*node)(void *user, int depth, int kind, int xDir, int zDir, float min, float max);
  void (*leaf)(void *user, int depth, const uint32_t corners[3], const double midHeights[3], int surface);
  const char *error;  // out: why the file was refused, null when it was read
};

// The running state of a gather: the material looked up last and the geometry checksum.
struct HatGather {
  char lastName[64];
  int lastIndex;
  SurfaceEffect *lastSurface;
  uint32_t checksum;
  uint32_t weight;
  int32_t added;    // triangles handed to the split
  int32_t refused;  // triangles left out for bad coordinates
  bool checksumOnly;  // the triangles are counted into the checksum but not listed

  void Begin();
};

// The fixed parameters of the geometry checksum, which peers and cache files compare.
enum : uint32_t {
  HAT_CHECKSUM_SEED = 0x2F6B1D43u,
  HAT_CHECKSUM_CONSTANT = 7u,
  HAT_CHECKSUM_FIRST_WEIGHT = 3u,
  HAT_CHECKSUM_WEIGHT_WRAP = 1021u,  // weights run 3 .. 1023, then start at 3 again
};

class HTree {
public:
  static constexpr int kGridSize = 32;
  static constexpr int kCellCount = kGridSize * kGridSize;
  static constexpr int kMaxVertices = 1 << 21;  // corner indices are 21 bits wide in the file
  static constexpr int kMaxLeaves = 1 << 22;
  static constexpr int kMaxDepth = 64;
  static constexpr int kHeaderTextSize = 46;

  HTreeLeaf *leaves;
  int32_t leafCount;
  HTreeNode *nodes;  // node 0 is the root
  int32_t nodeCount;
  double gridOriginX;   // x of the centre of the first grid column
  double gridInvCellX;  // 1 / column width (0 when the width is 0)
  double gridOriginZ;
  double gridInvCellZ;
  static constexpr int kFineSplit = 4;  // a cell's fine cells per side
  static constexpr int kFineSize = kGridSize * kFineSplit;
  HTreeNode *cells[kCellCount];  // cell (ix, iz) at ix * 32 + iz; null when no triangle meets it
  // Each cell cut in 4 x 4: the deepest node under the cell's under which lie all of the cell's
  // leaves that meet the fine cell (widened by a centimetre). A query inside the grid walks from
  // there, skipping the cell's upper levels, and tests the same leaves in the same order.
  HTreeNode *fineCells[kFineSize * kFineSize];
  HTreeLink *links;  // one per leaf, made with the grid cells; null when there are none
  int32_t *crowdMembers;  // the links' crowds, one after the other; null when there are none
  uint32_t geometryChecksum;     // of the legal surfaces of the scene the tree was made from
  int32_t vertexCount;           // corner records of the last cache file written or read
  // Changes whenever the leaves are freed or made anew: a caller that keeps leaf pointers (or
  // what it read from them) past one query compares it to know they still hold.
  uint32_t generation;

  HTree();
  ~HTree();
  HTree(const HTree &) = delete;
  HTree &operator=(const HTree &) = delete;

  // Queries (main thread; they change nothing in the tree). Each returns the leaf found, or
  // null, and fills height, best and leaf of the query. A hint that is not one of this tree's
  // leaves (kept from a tree since freed, or another tree's) is not looked at.
  HTreeLeaf *FindSurface(HTreeQuery &q) const;         // the hint is trusted unless it may overlap
  HTreeLeaf *FindSurfaceAnyHint(HTreeQuery &q) const;  // the hint is tried whatever its flag
  HTreeLeaf *FindSurfaceNormal(HTreeQuery &q, Vector3 &normal) const;
  // True when the pointer is one of the leaves the tree holds now (its address alone is compared).
  bool HoldsLeaf(const HTreeLeaf *leaf) const;

  void Clear();  // no leaves, no nodes, no cells; the checksum stays
  static void InitDirections();

  // Builds or reads the tree of the current track (mode 1 smooths, 2 smooths and refines; any
  // other mode only clears the tree).
  void Load(int mode);
  // The same from given sources; HAT_LOAD_READ when the cache was used, else HAT_LOAD_BUILT.
  int LoadFrom(int mode, const HatLoadSource &source);
  // The cache path: logDir, "HAT\", the track file's name cut at its last "." and ".hat".
  // False (empty buffer) when the name is empty, "." or "..", or the path does not fit.
  static bool FormatCachePath(char *buffer, size_t size, const char *trackFile, const char *logDir);
  // The server program's cache: locationsDir, "HAT_Dedicated\", the same name.
  static bool FormatServerCachePath(char *buffer, size_t size, const char *trackFile, const char *locationsDir);
  // The file-time tests of the cache (the read itself not included).
  static bool IsCacheNewer(const char *cachePath, const char *trackFile, const char *tecPath);

  // Mesh preparation. With checksumOnly the list stays empty: enough to check a cache file.
  void GatherTriangles(Scene *scene, HatTriangleList &list, bool checksumOnly = false);
  // One scene triangle with its material's name; updates the gather's checksum.
  void GatherTriangle(HatGather &g, const char *materialName, const Vector3 &p0, const Vector3 &p1,
                      const Vector3 &p2, HatTriangleList &list);
  // Splits edges over 150 m in halves until none is left, then adds the pieces.
  static void AddSplitTriangle(const HatPoint &p0, const HatPoint &p1, const HatPoint &p2, int surfaceIndex,
                               HatTriangleList &list);
  static void PrepareTriangles(int mode, HatTriangleList &list);
  // Splits every source triangle in four and keeps one or two larger ones where they describe
  // the surface as well; the source list is emptied.
  static void Refine(HatTriangleList &source, HatTriangleList &out);
  // 0 keep the four, 4 keep the whole, 1..3 keep the two halves split at edge code - 1.
  static int TestCoarsening(HatTriangle *const sub[4], const HTreeLeaf fits[4]);

  // Building and the cache file.
  void SetGridBounds(const HatTriangleList &list);
  // Builds the split trees and the leaves while it writes the file (null or "" path: in memory
  // only). 0 always: a file that cannot be written leaves the tree built.
  int WriteFile(const char *path, HatTriangleList &list);
  // 0 when the file was read and accepted for the current checksum and surface table, else -1
  // (the tree is then left for the caller to clear).
  int ReadFile(const char *path);
  int ReadFile(const char *path, HatFileView *view);  // the same, shown through the view
  void BuildGridCells();  // also makes the links
  void BuildLinks();
  static int CountNodes(int n);  // nodes of the tree of n leaves

private:
  int Read(HatReader &r, const char *path);
};

// Crossing point of the edge lines (a, b, c) and (d, e, f); false when they are parallel.
bool CrossEdgeLines(const float *l0, const float *l1, double *x, double *z);

// How far past an edge line a point may lie, as a share of the magnitudes that decide the test:
// the edge coefficients were rounded to single precision, so a point exactly on an edge or a
// corner that several triangles share may fall just outside every one of them. Closed edges with
// this slack give each such point at least one of its triangles; a millimetre at two kilometres.
const double kEdgeSlack = 4.0 * 1.1920928955078125e-7;

inline bool HTreeLeaf::TestPoint(HTreeQuery &q) {
  for (int e = 0; e < 3; ++e) {
    const double ax = (double)edges[e][0] * q.x, bz = (double)edges[e][1] * q.z, c = edges[e][2];
    if (ax + bz >= c) continue;  // inside without the slack: the common case needs none
    const double slack = ((ax < 0.0 ? -ax : ax) + (bz < 0.0 ? -bz : bz) + (c < 0.0 ? -c : c)) * kEdgeSlack;
    if (ax + bz < c - slack) return false;
  }
  const double h = HeightAt(q.x, q.z);
  const double d = h - q.y;
  if (d > q.maxAbove) return false;
  const double dist = d < 0.0 ? -d : d;
  if (!(dist < q.best)) return false;  // an equal distance keeps the earlier answer
  q.best = dist;
  q.leaf = this;
  q.height = h;
  return true;
}

extern HTree hTree;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
