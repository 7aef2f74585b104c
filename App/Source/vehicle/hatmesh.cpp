#include "vehicle/hatmesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace ktrn {

// ---------------------------------------------------------------------------------------------
// Vertices

struct HatVertexBlock {
  // Small enough for the allocator to hand back memory freed by an earlier list, rather than
  // fresh pages from the system each time.
  static constexpr int kSize = 240;
  HatVertexBlock *next;
  int32_t used;
  HatVertex vertices[kSize];
};

HatVertexPool::HatVertexPool() : first(nullptr), last(nullptr), count(0), table(nullptr), tableSize(0) {}
HatVertexPool::~HatVertexPool() { Free(); }

HatVertex *HatVertexPool::New(float x, double y, float z) {
  if (!last || last->used == HatVertexBlock::kSize) {
    HatVertexBlock *b = static_cast<HatVertexBlock *>(malloc(sizeof(HatVertexBlock)));
    if (!b) abort();  // the program cannot go on without its track surface
    b->next = nullptr;
    b->used = 0;
    if (last) last->next = b;
    else first = b;
    last = b;
  }
  HatVertex *v = &last->vertices[last->used++];
  memset(v, 0, sizeof *v);
  v->x = x;
  v->y = y;
  v->z = z;
  v->height = y;
  v->index = -1;
  ++count;
  return v;
}

void HatVertexPool::Free() {
  while (first) {
    HatVertexBlock *next = first->next;
    free(first);
    first = next;
  }
  last = nullptr;
  count = 0;
  free(table);
  table = nullptr;
  tableSize = 0;
}

void HatVertexPool::Swap(HatVertexPool &other) {
  HatVertexPool &a = *this;
  HatVertexBlock *f = a.first, *l = a.last;
  const int32_t n = a.count;
  HatVertex **t = a.table;
  const uint32_t size = a.tableSize;
  a.first = other.first;
  a.last = other.last;
  a.count = other.count;
  a.table = other.table;
  a.tableSize = other.tableSize;
  other.first = f;
  other.last = l;
  other.count = n;
  other.table = t;
  other.tableSize = size;
}

void HatVertexPool::Walk(void (*fn)(HatVertex *v, void *user), void *user) {
  for (HatVertexBlock *b = first; b; b = b->next)
    for (int i = 0; i < b->used; ++i) fn(&b->vertices[i], user);
}

namespace {

// The same number gives the same key: minus zero is made plus zero first.
uint32_t PositionHash(float x, double y, float z) {
  x += 0.0f;
  z += 0.0f;
  y += 0.0;
  uint32_t bx, bz;
  uint64_t by;
  memcpy(&bx, &x, 4);
  memcpy(&bz, &z, 4);
  memcpy(&by, &y, 8);
  uint64_t h = bx * 0x9E3779B97F4A7C15ull;
  h ^= (bz + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  h ^= by * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  return (uint32_t)(h ^ (h >> 32));
}

}  // namespace

void HatVertexPool::Rehash(uint32_t size) {
  HatVertex **grown = static_cast<HatVertex **>(calloc(size, sizeof(HatVertex *)));
  if (!grown) abort();
  for (uint32_t i = 0; i < tableSize; ++i) {
    HatVertex *v = table[i];
    if (!v) continue;
    uint32_t slot = PositionHash(v->x, v->y, v->z) & (size - 1);
    while (grown[slot]) slot = (slot + 1) & (size - 1);
    grown[slot] = v;
  }
  free(table);
  table = grown;
  tableSize = size;
}

HatVertex *HatVertexPool::FindOrAdd(float x, double y, float z) {
  if ((uint64_t)(count + 1) * 4 > (uint64_t)tableSize * 3) Rehash(tableSize ? tableSize * 2 : 1024);
  uint32_t slot = PositionHash(x, y, z) & (tableSize - 1);
  while (HatVertex *v = table[slot]) {
    if (v->x == x && v->z == z && v->y == y) return v;
    slot = (slot + 1) & (tableSize - 1);
  }
  HatVertex *v = New(x, y, z);
  table[slot] = v;
  return v;
}

bool HatVertex::IsCornerOf(const HatTriangle &t) const {
  return t.nodes[0] == this || t.nodes[2] == this || t.nodes[4] == this;
}

namespace {

struct D3 {
  double x, y, z;
};

D3 Sub(const HatVertex *a, const HatVertex *b) { return {(double)a->x - b->x, a->y - b->y, (double)a->z - b->z}; }
D3 HatmeshCross(const D3 &a, const D3 &b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double HatmeshDot(const D3 &a, const D3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(const D3 &a) { return sqrt(HatmeshDot(a, a)); }
void NormalizeIfNonZero(D3 &a) {
  const double len = Length(a);
  if (len != 0.0) {
    a.x /= len;
    a.y /= len;
    a.z /= len;
  }
}

// The neighbours of a vertex inside one triangle, in the triangle's rotational order, by the
// vertex's node position.
const int kRing[6][4] = {
    {1, 5, -1, -1},  // corner 0
    {2, 3, 5, 0},    // midpoint 0-1
    {3, 1, -1, -1},  // corner 1
    {4, 5, 1, 2},    // midpoint 1-2
    {5, 3, -1, -1},  // corner 2
    {0, 1, 3, 4},    // midpoint 2-0
};

struct RingEntry {
  int surface;
  HatVertex *neighbour;
  HatVertex *previous;
  HatVertex *next;
};

const double kCreaseLimit = 0.15;   // folds up to this angle (radians) are smoothed
const double kCreaseMaxMove = 0.025;  // metres
const double kSteepFaceNy = 0.7;     // faces steeper than about 45.6 degrees take no part

}  // namespace

void HatVertex::SmoothCrease() {
  height = y;
  if (triangleCount < 2 || triangleCount > kMaxTriangles) return;

  RingEntry ring[kMaxTriangles * 4];
  int entries = 0;
  for (int t = 0; t < triangleCount; ++t) {
    const HatTriangle &tri = *triangles[t];
    const D3 n = HatmeshCross(Sub(tri.nodes[0], tri.nodes[2]), Sub(tri.nodes[4], tri.nodes[2]));
    const double len = Length(n);
    if (len == 0.0 || n.y / len < kSteepFaceNy) continue;
    int place = 0;
    while (place < 6 && tri.nodes[place] != this) ++place;
    if (place == 6) continue;
    const int *order = kRing[place];
    const int count = order[2] < 0 ? 2 : 4;
    for (int k = 0; k < count; ++k) {
      HatVertex *nb = tri.nodes[order[k]];
      int e = 0;
      while (e < entries && !(ring[e].neighbour == nb && ring[e].surface == tri.surfaceIndex)) ++e;
      if (e == entries) {
        ring[e].surface = tri.surfaceIndex;
        ring[e].neighbour = nb;
        ring[e].previous = nullptr;
        ring[e].next = nullptr;
        ++entries;
      }
      if (!ring[e].previous && k > 0) ring[e].previous = tri.nodes[order[k - 1]];
      if (!ring[e].next && k < count - 1) ring[e].next = tri.nodes[order[k + 1]];
    }
  }

  double shift = 0.0;
  for (int e = 0; e < entries; ++e) {
    if (!ring[e].previous || !ring[e].next) continue;
    const D3 a = Sub(ring[e].neighbour, this);
    const D3 b = Sub(ring[e].next, this);
    const D3 c = Sub(ring[e].previous, this);
    D3 u = {-a.z, 0.0, a.x};
    NormalizeIfNonZero(u);
    D3 w = HatmeshCross(u, a);
    NormalizeIfNonZero(w);
    const double p1 = HatmeshDot(u, b), h1 = HatmeshDot(w, b);
    const double p2 = HatmeshDot(u, c), h2 = HatmeshDot(w, c);
    // next and previous must lie on either side of the vertical plane through the edge
    if (!((p1 > 0.0 || p2 > 0.0) && (p1 < 0.0 || p2 < 0.0))) continue;
    const double fold = fabs(atan(h1 / p1) - atan(h2 / p2));
    if (fold > kCreaseLimit) continue;
    // how far the straight line from next to previous passes above the edge, made vertical
    shift += 0.5 * (1.0 - fold / kCreaseLimit) * (h1 + (h2 - h1) * p1 / (p1 - p2)) / w.y;
  }
  if (shift < -kCreaseMaxMove) shift = -kCreaseMaxMove;
  if (shift > kCreaseMaxMove) shift = kCreaseMaxMove;
  height = y + shift;
}

// ---------------------------------------------------------------------------------------------
// Triangles

bool SegmentsCross(const double p0[2], const double p1[2], const double q0[2], const double q1[2], double margin) {
  const double rx = p1[0] - p0[0], rz = p1[1] - p0[1];
  const double sx = q1[0] - q0[0], sz = q1[1] - q0[1];
  const double d = rx * sz - rz * sx;
  if (d == 0.0) return false;
  const double qx = q0[0] - p0[0], qz = q0[1] - p0[1];
  const double t = (qx * sz - qz * sx) / d;
  const double u = (qx * rz - qz * rx) / d;
  if (!(t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0)) return false;
  const double x = p0[0] + t * rx, z = p0[1] + t * rz;
  const double *ends[4] = {p0, p1, q0, q1};
  for (const double *e : ends)
    if (hypot(x - e[0], z - e[1]) < margin) return false;
  return true;
}

namespace {

// Edge lines in double precision, oriented so the third corner is inside, then moved 1 mm in.
struct InsetLines {
  double a[3], b[3], c[3];
  double px[3], pz[3];

  explicit InsetLines(const HatPlanTriangle &t) {
    for (int i = 0; i < 3; ++i) {
      px[i] = t.x[i];
      pz[i] = t.z[i];
    }
    for (int e = 0; e < 3; ++e) {
      const int i = e, j = (e + 1) % 3, k = (e + 2) % 3;
      double la = pz[i] - pz[j], lb = px[j] - px[i];
      double lc = lb * pz[i] + la * px[i];
      if (la * px[k] + lb * pz[k] < lc) {
        la = -la;
        lb = -lb;
        lc = -lc;
      }
      a[e] = la;
      b[e] = lb;
      c[e] = lc + 0.001 * sqrt(la * la + lb * lb);
    }
  }
  bool StrictlyInside(double x, double z) const {
    for (int e = 0; e < 3; ++e)
      if (!(a[e] * x + b[e] * z > c[e])) return false;
    return true;
  }
};

}  // namespace

namespace {

HatPlanTriangle PlanOf(const HatTriangle &t) {
  HatPlanTriangle p;
  for (int i = 0; i < 3; ++i) {
    p.x[i] = t.Corner(i)->x;
    p.z[i] = t.Corner(i)->z;
  }
  return p;
}

}  // namespace

bool HatTriangle::Overlaps(const HatTriangle &ta, const HatTriangle &tb) {
  return HatPlanTriangle::Overlaps(PlanOf(ta), PlanOf(tb));
}

namespace {

// The overlap test on the triangles' inset lines (la of the first triangle, lb of the second).
bool InsetOverlap(const InsetLines &la, const InsetLines &lb) {
  for (int i = 0; i < 3; ++i)
    if (la.StrictlyInside(lb.px[i], lb.pz[i]) || lb.StrictlyInside(la.px[i], la.pz[i])) return true;
  for (int i = 0; i < 3; ++i) {
    const double p0[2] = {la.px[i], la.pz[i]}, p1[2] = {la.px[(i + 1) % 3], la.pz[(i + 1) % 3]};
    for (int j = 0; j < 3; ++j) {
      const double q0[2] = {lb.px[j], lb.pz[j]}, q1[2] = {lb.px[(j + 1) % 3], lb.pz[(j + 1) % 3]};
      if (SegmentsCross(p0, p1, q0, q1, 0.001)) return true;
    }
  }
  return false;
}

}  // namespace

bool HatPlanTriangle::Overlaps(const HatPlanTriangle &ta, const HatPlanTriangle &tb) {
  return InsetOverlap(InsetLines(ta), InsetLines(tb));
}

HatTriangleList::HatTriangleList()
    : count(0), capacity(0), triangles(nullptr) {}

HatTriangleList::~HatTriangleList() { Free(); }

void HatTriangleList::Free() {
  free(triangles);
  triangles = nullptr;
  count = capacity = 0;
  corners.Free();
  mids.Free();
}

void HatTriangleList::Swap(HatTriangleList &other) {
  HatTriangleList &a = *this;
  const int32_t n = a.count, c = a.capacity;
  HatTriangle *t = a.triangles;
  a.count = other.count;
  a.capacity = other.capacity;
  a.triangles = other.triangles;
  other.count = n;
  other.capacity = c;
  other.triangles = t;
  corners.Swap(other.corners);
  mids.Swap(other.mids);
}

namespace {

struct Remap {
  HatTriangle *from, *to;
  int count;
};

void RemapVertex(HatVertex *v, void *user) {
  const Remap &r = *static_cast<Remap *>(user);
  const int n = v->triangleCount < HatVertex::kMaxTriangles ? v->triangleCount : HatVertex::kMaxTriangles;
  for (int i = 0; i < n; ++i) v->triangles[i] = r.to + (v->triangles[i] - r.from);
}

}  // namespace

void HatTriangleList::Grow(int newCapacity) {
  HatTriangle *grown = static_cast<HatTriangle *>(malloc(sizeof(HatTriangle) * (size_t)newCapacity));
  if (!grown) abort();  // the program cannot go on without its track surface
  if (count) memcpy(grown, triangles, sizeof(HatTriangle) * (size_t)count);
  for (int i = 0; i < count; ++i) triangles[i].next = &grown[i];
  // The vertices keep pointers to their triangles: move them to the copies.
  Remap r = {triangles, grown, count};
  corners.Walk(RemapVertex, &r);
  mids.Walk(RemapVertex, &r);
  free(triangles);
  triangles = grown;
  capacity = newCapacity;
}

void HatTriangleList::Reserve(int n) {
  if (n > capacity) Grow(n);
}

HatVertex *HatTriangleList::SharedMid(HatVertex *a, HatVertex *b) const {
  const int na = a->triangleCount < HatVertex::kMaxTriangles ? a->triangleCount : HatVertex::kMaxTriangles;
  const int nb = b->triangleCount < HatVertex::kMaxTriangles ? b->triangleCount : HatVertex::kMaxTriangles;
  for (int i = 0; i < na; ++i) {
    const HatTriangle *t = a->triangles[i];
    bool inB = false;
    for (int j = 0; j < nb && !inB; ++j) inB = b->triangles[j] == t;
    if (!inB) continue;
    for (int e = 0; e < 3; ++e) {
      const HatVertex *c0 = t->Corner(e), *c1 = t->Corner((e + 1) % 3);
      if ((c0 == a && c1 == b) || (c0 == b && c1 == a)) return t->Mid(e);
    }
  }
  return nullptr;
}

HatTriangle *HatTriangleList::FindSame(HatVertex *const c[3], int surfaceIndex) const {
  const HatVertex *v = c[0];
  const int known = v->triangleCount < HatVertex::kMaxTriangles ? v->triangleCount : HatVertex::kMaxTriangles;
  for (int k = 0; k < known; ++k) {
    HatTriangle *t = v->triangles[k];
    if (t->surfaceIndex != surfaceIndex) continue;
    for (int r = 0; r < 3; ++r)  // the same corners in the same turn, from any corner
      if (t->Corner(r) == c[0] && t->Corner((r + 1) % 3) == c[1] && t->Corner((r + 2) % 3) == c[2]) return t;
  }
  return nullptr;
}

HatTriangle *HatTriangleList::Add(const HatPoint &p0, const HatPoint &p1, const HatPoint &p2, int surfaceIndex,
                                  const double *midHeights) {
  const HatPoint *p[3] = {&p0, &p1, &p2};
  HatVertex *c[3];
  for (int i = 0; i < 3; ++i) c[i] = corners.FindOrAdd(p[i]->x, p[i]->y, p[i]->z);
  // The same triangle again (a mesh loaded twice in one place) adds nothing the tree does not
  // have: kept once, a scene that repeats a mesh builds in time proportional to its lines,
  // where every copy would overlap every other.
  if (!midHeights)
    if (HatTriangle *same = FindSame(c, surfaceIndex)) return same;
  if (count == capacity) Grow(capacity + kGrowth);
  HatTriangle *t = &triangles[count++];
  memset(t, 0, sizeof *t);
  t->overlap = 1;
  t->surfaceIndex = (int16_t)surfaceIndex;
  for (int i = 0; i < 3; ++i) t->nodes[2 * i] = c[i];
  for (int e = 0; e < 3; ++e) {
    HatVertex *a = t->Corner(e), *b = t->Corner((e + 1) % 3);
    HatVertex *m = SharedMid(a, b);
    if (!m) {
      const float mx = (float)(((double)a->x + b->x) * 0.5);
      const float mz = (float)(((double)a->z + b->z) * 0.5);
      m = mids.FindOrAdd(mx, (a->y + b->y) * 0.5, mz);
    }
    t->nodes[2 * e + 1] = m;
  }
  for (int k = 0; k < 6; ++k) {
    HatVertex *v = t->nodes[k];
    if (v->triangleCount < HatVertex::kMaxTriangles) v->triangles[v->triangleCount] = t;
    ++v->triangleCount;
  }
  if (midHeights)
    for (int e = 0; e < 3; ++e) t->Mid(e)->height = midHeights[e];
  return t;
}

namespace {

void SmoothOne(HatVertex *v, void *) { v->SmoothCrease(); }
void AverageMid(HatVertex *v, void *) { v->height = (v->y + v->height) * 0.5; }

}  // namespace

void HatTriangleList::Smooth() {
  // Each vertex reads only y and writes only its height, so the order does not matter.
  corners.Walk(SmoothOne, nullptr);
  mids.Walk(SmoothOne, nullptr);
  for (int i = 0; i < count; ++i) {
    HatTriangle &t = triangles[i];
    for (int e = 0; e < 3; ++e) t.Mid(e)->y = (t.Corner(e)->height + t.Corner((e + 1) % 3)->height) * 0.5;
  }
  mids.Walk(AverageMid, nullptr);
  for (int i = 0; i < count; ++i) {
    HatTriangle &t = triangles[i];
    for (int e = 0; e < 3; ++e) {
      const HatVertex *a = t.Corner(e), *b = t.Corner((e + 1) % 3);
      HatVertex *m = t.Mid(e);
      m->x = (float)(((double)a->x + b->x) * 0.5);
      m->y = (a->y + b->y) * 0.5;
      m->z = (float)(((double)a->z + b->z) * 0.5);
    }
  }
}

void HatTriangleList::RemoveDegenerate() {
  int i = 0;
  while (i < count) {
    const HatTriangle &t = triangles[i];
    bool degenerate = false;
    for (int e = 0; e < 3 && !degenerate; ++e) {
      const HatVertex *a = t.Corner(e), *b = t.Corner((e + 1) % 3);
      degenerate = a->x == b->x && a->z == b->z;
    }
    if (!degenerate) {
      ++i;
      continue;
    }
    // The last triangle moves into the gap and is examined in its turn.
    --count;
    if (i != count) triangles[i] = triangles[count];
  }
}

namespace {

struct PlanBox {
  float minX, maxX, minZ, maxZ;
  int32_t index;
};

// Orders the triangles by their corners alone, so the order of an array never shows in a result.
int ComparePlans(const HatPlanTriangle &a, const HatPlanTriangle &b) {
  for (int i = 0; i < 3; ++i) {
    if (a.x[i] != b.x[i]) return a.x[i] < b.x[i] ? -1 : 1;
    if (a.z[i] != b.z[i]) return a.z[i] < b.z[i] ? -1 : 1;
  }
  return 0;
}

int CompareBoxes(const void *pa, const void *pb) {
  const PlanBox &a = *static_cast<const PlanBox *>(pa);
  const PlanBox &b = *static_cast<const PlanBox *>(pb);
  if (a.minX != b.minX) return a.minX < b.minX ? -1 : 1;
  return a.index < b.index ? -1 : (a.index > b.index ? 1 : 0);
}

}  // namespace

void MarkPlanOverlaps(const HatPlanTriangle *triangles, int count, uint8_t *flags) {
  if (count <= 0) return;
  PlanBox *boxes = static_cast<PlanBox *>(malloc(sizeof(PlanBox) * (size_t)count));
  if (!boxes) abort();
  bool finite = true;
  float x0 = triangles[0].x[0], x1 = x0, z0 = triangles[0].z[0], z1 = z0;
  for (int i = 0; i < count; ++i) {
    const HatPlanTriangle &t = triangles[i];
    flags[i] = 0;
    PlanBox &b = boxes[i];
    b.minX = b.maxX = t.x[0];
    b.minZ = b.maxZ = t.z[0];
    for (int c = 1; c < 3; ++c) {
      if (t.x[c] < b.minX) b.minX = t.x[c];
      if (t.x[c] > b.maxX) b.maxX = t.x[c];
      if (t.z[c] < b.minZ) b.minZ = t.z[c];
      if (t.z[c] > b.maxZ) b.maxZ = t.z[c];
    }
    b.index = i;
    for (int c = 0; c < 3; ++c) finite = finite && std::isfinite(t.x[c]) && std::isfinite(t.z[c]);
    x0 = std::min(x0, b.minX);
    x1 = std::max(x1, b.maxX);
    z0 = std::min(z0, b.minZ);
    z1 = std::max(z1, b.maxZ);
  }
  // Each triangle's lines are worked out once, not again for every pair it is tested in.
  InsetLines *lines = static_cast<InsetLines *>(malloc(sizeof(InsetLines) * (size_t)count));
  if (!lines) abort();
  for (int i = 0; i < count; ++i) new (&lines[i]) InsetLines(triangles[i]);
  // A pair is tested when its boxes meet across x (edges touching count) and overlap across z.
  // Which pairs are tested in which order changes nothing: a pair only ever sets both flags.
  const auto test = [&](const PlanBox &a, const PlanBox &b) {
    if (!(a.maxZ > b.minZ && a.minZ < b.maxZ)) return;
    if (flags[a.index] && flags[b.index]) return;  // the pair can add nothing
    // The test rounds a little differently with its arguments swapped: the pair always goes
    // in the order of its corners, whatever the order of the array.
    const HatPlanTriangle &ta = triangles[a.index], &tb = triangles[b.index];
    const InsetLines &la = lines[a.index], &lb = lines[b.index];
    const bool overlap = ComparePlans(ta, tb) <= 0 ? InsetOverlap(la, lb) : InsetOverlap(lb, la);
    if (overlap) flags[a.index] = flags[b.index] = 1;
  };
  if (finite) {
    // The pairs whose boxes meet, found through a grid of buckets: each pair is taken in the one
    // bucket that holds the low corner of the overlap of its boxes (a long triangle no longer
    // meets every triangle that starts beside it along x).
    const int g = std::max(1, std::min(512, (int)std::sqrt(count / 2.0)));
    const double invX = x1 > x0 ? g / ((double)x1 - x0) : 0.0, invZ = z1 > z0 ? g / ((double)z1 - z0) : 0.0;
    const auto bucket = [g](float v, float origin, double inv) {
      const double c = ((double)v - origin) * inv;
      return c < 1.0 ? 0 : c >= g - 1 ? g - 1 : (int)c;
    };
    std::vector<int32_t> start((size_t)g * g + 1, 0);
    for (int i = 0; i < count; ++i) {
      const PlanBox &b = boxes[i];
      for (int bx = bucket(b.minX, x0, invX); bx <= bucket(b.maxX, x0, invX); ++bx)
        for (int bz = bucket(b.minZ, z0, invZ); bz <= bucket(b.maxZ, z0, invZ); ++bz) ++start[(size_t)bx * g + bz + 1];
    }
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<int32_t> members((size_t)start.back()), fill(start.begin(), start.end() - 1);
    for (int i = 0; i < count; ++i) {
      const PlanBox &b = boxes[i];
      for (int bx = bucket(b.minX, x0, invX); bx <= bucket(b.maxX, x0, invX); ++bx)
        for (int bz = bucket(b.minZ, z0, invZ); bz <= bucket(b.maxZ, z0, invZ); ++bz)
          members[(size_t)fill[(size_t)bx * g + bz]++] = i;
    }
    for (int bx = 0; bx < g; ++bx)
      for (int bz = 0; bz < g; ++bz) {
        const size_t cell = (size_t)bx * g + bz;
        for (int32_t m = start[cell]; m < start[cell + 1]; ++m) {
          const PlanBox &a = boxes[members[(size_t)m]];
          for (int32_t n = m + 1; n < start[cell + 1]; ++n) {
            const PlanBox &b = boxes[members[(size_t)n]];
            if (!(a.minX <= b.maxX && b.minX <= a.maxX)) continue;
            if (bucket(std::max(a.minX, b.minX), x0, invX) != bx || bucket(std::max(a.minZ, b.minZ), z0, invZ) != bz)
              continue;
            test(a, b);
          }
        }
      }
  } else {
    // Corners that are no numbers have no place on a grid: a sweep along x.
    qsort(boxes, (size_t)count, sizeof(PlanBox), CompareBoxes);
    for (int i = 0; i < count; ++i)
      for (int j = i + 1; j < count && boxes[j].minX <= boxes[i].maxX; ++j) test(boxes[i], boxes[j]);
  }
  free(lines);
  free(boxes);
}

void HatTriangleList::MarkOverlaps() {
  if (count <= 0) return;
  HatPlanTriangle *plans = static_cast<HatPlanTriangle *>(malloc(sizeof(HatPlanTriangle) * (size_t)count));
  uint8_t *flags = static_cast<uint8_t *>(malloc((size_t)count));
  if (!plans || !flags) abort();
  for (int i = 0; i < count; ++i) plans[i] = PlanOf(triangles[i]);
  MarkPlanOverlaps(plans, count, flags);
  for (int i = 0; i < count; ++i) triangles[i].overlap = flags[i];
  free(flags);
  free(plans);
}

}  // namespace ktrn
