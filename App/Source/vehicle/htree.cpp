#include "vehicle/htree.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/filehelp.h"
#include "engine/scene/transform.h"
#include "engine/str.h"
#include "engine/vecmath.h"
#include "gamesetup/plrfile.h"
#include "presentation/vidman.h"
#include "shell/config.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/hatmesh.h"
#include "vehicle/surfaces.h"

namespace ktrn {

float splitDirections[16];

void HTree::InitDirections() {
  const double step = 3.141592653589793 / 14.0;
  for (int i = 0; i < 7; ++i) {
    splitDirections[i] = (float)sin(i * step);
    splitDirections[8 + i] = -(float)sin(i * step);
  }
  splitDirections[7] = 1.0f;
  splitDirections[15] = 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Leaves and nodes

void HTreeLeaf::GetNormal(float x, float z, Vector3 &normal) const {
  const double gx = 2.0 * c[0] * x + c[2] * z + c[3];
  const double gz = 2.0 * c[1] * z + c[2] * x + c[4];
  const double e = 1.0 / sqrt(gx * gx + gz * gz + 1.0);
  normal.x = (float)(-gx * e);
  normal.y = (float)e;
  normal.z = (float)(-gz * e);
}

namespace {

// The line through (x0, z0) and (x1, z1), turned so that (x2, z2) lies on its inner side.
void EdgeLine(float x0, float z0, float x1, float z1, float x2, float z2, float out[3]) {
  float a = z0 - z1, b = x1 - x0;
  float c = b * z0 + a * x0;
  if (a * x2 + b * z2 < c) {
    a = -a;
    b = -b;
    c = -c;
  }
  out[0] = a;
  out[1] = b;
  out[2] = c;
}

const double kFitTolerance = 0.001;  // a quadratic that misses a corner by more gives way to the plane

}  // namespace

bool HTreeLeaf::Fit(const HatTriangle &t, bool applySink) {
  return Fit(t.nodes, t.surfaceIndex, t.overlap, applySink);
}

bool HTreeLeaf::Fit(const HatVertex *const n[6], int surfaceIndex, uint8_t overlap, bool applySink) {
  surface = surfaceTable.GetSurface(surfaceIndex);
  mayOverlap = overlap;
  const HatVertex *corner[3] = {n[0], n[2], n[4]};
  const double midHeight[3] = {n[1]->height, n[3]->height, n[5]->height};

  float lines[3][3];
  for (int e = 0; e < 3; ++e) {
    const HatVertex *p = corner[e], *q = corner[(e + 1) % 3], *r = corner[(e + 2) % 3];
    EdgeLine(p->x, p->z, q->x, q->z, r->x, r->z, lines[e]);
  }
  int order[3] = {0, 1, 2};
  for (int i = 1; i < 3; ++i)  // longest first; equal lengths keep their order
    for (int j = i; j > 0; --j) {
      const float *a = lines[order[j - 1]], *b = lines[order[j]];
      if (a[0] * a[0] + a[1] * a[1] >= b[0] * b[0] + b[1] * b[1]) break;
      const int k = order[j];
      order[j] = order[j - 1];
      order[j - 1] = k;
    }
  for (int e = 0; e < 3; ++e) memcpy(edges[e], lines[order[e]], sizeof edges[e]);

  double px[6], pz[6], ph[6];
  for (int i = 0; i < 3; ++i) {
    px[i] = corner[i]->x;
    pz[i] = corner[i]->z;
    ph[i] = corner[i]->height;
    const HatVertex *a = corner[i], *b = corner[(i + 1) % 3];
    px[3 + i] = ((double)a->x + b->x) * 0.5;
    pz[3 + i] = ((double)a->z + b->z) * 0.5;
    ph[3 + i] = midHeight[i];
  }
  double rows[6][7];
  double *r[6];
  for (int i = 0; i < 6; ++i) {
    const double x = px[i], z = pz[i];
    const double row[7] = {x * x, z * z, x * z, x, z, 1.0, ph[i]};
    memcpy(rows[i], row, sizeof row);
    r[i] = rows[i];
  }
  if (GaussJordanReduce(r, 6) != 0) TRACE(1, "Gaussian elimination for HAT poly failed once");
  for (int i = 0; i < 6; ++i) c[i] = rows[i][6];

  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    // Written so that a quadratic gone to infinity or NaN also gives way to the plane.
    if (fabs(HeightAt(px[i], pz[i]) - ph[i]) <= kFitTolerance) continue;
    double plane[3][4];
    double *pr[3];
    for (int k = 0; k < 3; ++k) {
      const double row[4] = {px[k], pz[k], 1.0, ph[k]};
      memcpy(plane[k], row, sizeof row);
      pr[k] = plane[k];
    }
    c[0] = c[1] = c[2] = 0.0;
    if (GaussJordanReduce(pr, 3) != 0) {
      TRACE(1, "Gaussian elimination for HAT poly failed twice");
      // A flat leaf at the corners' mean height still answers every query sensibly.
      c[3] = c[4] = 0.0;
      c[5] = (ph[0] + ph[1] + ph[2]) / 3.0;
      ok = false;
    } else {
      c[3] = plane[0][3];
      c[4] = plane[1][3];
      c[5] = plane[2][3];
    }
    break;
  }
  if (applySink && surface) c[5] -= surface->sink;
  return ok;
}

bool CrossEdgeLines(const float *l0, const float *l1, double *x, double *z) {
  const double det = (double)l0[0] * l1[1] - (double)l1[0] * l0[1];
  if (det == 0.0) return false;
  *x = ((double)l0[2] * l1[1] - (double)l1[2] * l0[1]) / det;
  *z = ((double)l0[0] * l1[2] - (double)l1[0] * l0[2]) / det;
  return true;
}

bool HTreeLeaf::IntersectsRect(const float rect[4]) const {
  const double minX = (double)rect[0] - 0.01, maxX = (double)rect[1] + 0.01;
  const double minZ = (double)rect[2] - 0.01, maxZ = (double)rect[3] + 0.01;
  double cx[3], cz[3];
  for (int i = 0; i < 3; ++i)
    if (!CrossEdgeLines(edges[i], edges[(i + 1) % 3], &cx[i], &cz[i])) return true;
  for (int i = 0; i < 3; ++i)
    if (cx[i] >= minX && cx[i] <= maxX && cz[i] >= minZ && cz[i] <= maxZ) return true;
  int left = 0, right = 0, below = 0, above = 0;
  for (int i = 0; i < 3; ++i) {
    left += cx[i] < minX;
    right += cx[i] > maxX;
    below += cz[i] < minZ;
    above += cz[i] > maxZ;
  }
  if (left == 3 || right == 3 || below == 3 || above == 3) return false;
  const double rx[4] = {minX, maxX, maxX, minX}, rz[4] = {minZ, minZ, maxZ, maxZ};
  for (int k = 0; k < 4; ++k) {
    bool inside = true;
    for (int e = 0; e < 3 && inside; ++e) inside = edges[e][0] * rx[k] + edges[e][1] * rz[k] >= edges[e][2];
    if (inside) return true;
  }
  for (int k = 0; k < 4; ++k) {
    const double p0[2] = {rx[k], rz[k]}, p1[2] = {rx[(k + 1) % 4], rz[(k + 1) % 4]};
    for (int i = 0; i < 3; ++i) {
      const double q0[2] = {cx[i], cz[i]}, q1[2] = {cx[(i + 1) % 3], cz[(i + 1) % 3]};
      if (SegmentsCross(p0, p1, q0, q1, 0.01)) return true;
    }
  }
  return false;
}

void HTreeNode::Reset() {
  min = max = 0.0f;
  kind = -3;
  xDir = zDir = -1;
  child = nullptr;
}

void HTreeNode::Walk(HTreeQuery &q) const {
  // The ranges were projected from the single-precision corners in single precision; a point on
  // a corner or an edge may project a rounding step outside them, which the slack takes in.
  Walk(q, (fabs(q.x) + fabs(q.z) + 1.0) * kEdgeSlack);
}

void HTreeNode::Walk(HTreeQuery &q, double slack) const { WalkSkipping(q, slack, nullptr); }

void HTreeNode::WalkSkipping(HTreeQuery &q, double slack, const HTreeLeaf *skip) const {
  // Depth first, child 0 before child 1, with the second children still to walk on a stack of
  // their own rather than the call stack.
  const HTreeNode *pending[HTree::kMaxDepth];
  int top = 0;
  const HTreeNode *n = this;
  for (;;) {
    while (n->kind >= 0) {
      const double s = q.x * splitDirections[n->xDir] + q.z * splitDirections[n->zDir];
      const HTreeNode *c = n->child;
      const bool first = c[0].min - slack <= s && s <= c[0].max + slack;
      const bool second = !(s < c[1].min - slack || s > c[1].max + slack);
      if (first && second) {
        if (top < HTree::kMaxDepth) {
          pending[top++] = &c[1];
        } else {
          c[0].WalkSkipping(q, slack, skip);  // deeper than any tree the reader accepts
          n = &c[1];
          continue;
        }
      }
      if (first) n = &c[0];
      else if (second) n = &c[1];
      else break;
    }
    if (n->kind == -1 || n->kind == -2) {
      if (&n->leaf[0] != skip) n->leaf[0].TestPoint(q);
      if (n->kind == -2 && &n->leaf[1] != skip) n->leaf[1].TestPoint(q);
    }
    if (top == 0) return;
    n = pending[--top];
  }
}

// Which children of a split node the rectangle lies wholly outside of, by their bounds along
// the split direction.
static void OutsideChildren(const HTreeNode &n, const float rect[4], bool out[2]) {
  const double xs[4] = {rect[0], rect[1], rect[1], rect[0]}, zs[4] = {rect[2], rect[2], rect[3], rect[3]};
  float s[4];
  for (int k = 0; k < 4; ++k) s[k] = (float)(xs[k] * splitDirections[n.xDir] + zs[k] * splitDirections[n.zDir]);
  for (int i = 0; i < 2; ++i) {
    bool allBelow = true, allAbove = true;
    for (int k = 0; k < 4; ++k) {
      allBelow = allBelow && s[k] < n.child[i].min;
      allAbove = allAbove && s[k] > n.child[i].max;
    }
    out[i] = allBelow || allAbove;
  }
}

HTreeNode *HTreeNode::FindCellNode(const float rect[4]) {
  if (kind >= 0) {
    bool out[2];
    OutsideChildren(*this, rect, out);
    if (out[0] && out[1]) return nullptr;
    if (out[0]) return child[1].FindCellNode(rect);
    if (out[1]) return child[0].FindCellNode(rect);
    HTreeNode *r0 = child[0].FindCellNode(rect);
    if (!r0) return child[1].FindCellNode(rect);
    // Leaves under both children: this node, whichever the second child's would be.
    return child[1].TouchesRect(rect) ? this : r0;
  }
  if (kind != -1 && kind != -2) return nullptr;
  if (leaf[0].IntersectsRect(rect)) return this;
  if (kind == -2 && leaf[1].IntersectsRect(rect)) return this;
  return nullptr;
}

bool HTreeNode::TouchesRect(const float rect[4]) const {
  if (kind >= 0) {
    bool out[2];
    OutsideChildren(*this, rect, out);
    if (out[0] && out[1]) return false;
    if (out[0]) return child[1].TouchesRect(rect);
    if (out[1]) return child[0].TouchesRect(rect);
    return child[0].TouchesRect(rect) || child[1].TouchesRect(rect);
  }
  if (kind != -1 && kind != -2) return false;
  return leaf[0].IntersectsRect(rect) || (kind == -2 && leaf[1].IntersectsRect(rect));
}

// ---------------------------------------------------------------------------------------------
// The tree

HTree::HTree() : leaves(nullptr), leafCount(0), nodes(nullptr), nodeCount(0), links(nullptr), crowdMembers(nullptr),
                 geometryChecksum(0xFFFFFFFFu), vertexCount(0), generation(0) {
  Clear();
}

HTree::~HTree() { Clear(); }

void HTree::Clear() {
  ++generation;
  free(leaves);
  free(nodes);
  free(links);
  free(crowdMembers);
  leaves = nullptr;
  nodes = nullptr;
  links = nullptr;
  crowdMembers = nullptr;
  leafCount = nodeCount = 0;
  vertexCount = 0;
  gridOriginX = gridInvCellX = gridOriginZ = gridInvCellZ = 0.0;
  for (HTreeNode *&c : cells) c = nullptr;
  for (HTreeNode *&c : fineCells) c = nullptr;
}

namespace {

// Far enough out that no track reaches it, near enough that the integer cannot overflow.
const double kGridClamp = 16777216.0;

int GridIndex(double v, double origin, double inv) {
  double s = (v - origin) * inv;
  if (!(s >= -kGridClamp)) s = -kGridClamp;  // also NaN
  if (s > kGridClamp) s = kGridClamp;
  return (int)lrint(s);  // to nearest, ties to even
}

}  // namespace

// The edge tests run in single precision: beyond its range (or for a non-number) they cannot
// tell inside from outside, so such a point finds nothing.
static inline bool Searchable(const HTreeQuery &q) { return fabs(q.x) <= FLT_MAX && fabs(q.z) <= FLT_MAX; }

// skip: a leaf this query has already tested and refused. It refuses the point again (its
// edges and height do not change, and the best distance only shrinks), so the walk passes it by.
static HTreeLeaf *Search(const HTree &t, HTreeQuery &q, const HTreeLeaf *skip) {
  q.leaf = nullptr;
  const double slack = (fabs(q.x) + fabs(q.z) + 1.0) * kEdgeSlack;
  const unsigned ix = (unsigned)GridIndex(q.x, t.gridOriginX, t.gridInvCellX);
  const unsigned iz = (unsigned)GridIndex(q.z, t.gridOriginZ, t.gridInvCellZ);
  // Inside the grid the fine cell of the same cell starts the walk lower down. (A point on the
  // border of two cells may round into the other one: it keeps its own cell's walk.)
  const double sx = (q.x - t.gridOriginX) * t.gridInvCellX + 0.5, sz = (q.z - t.gridOriginZ) * t.gridInvCellZ + 0.5;
  if (sx >= 0.0 && sx < HTree::kGridSize && sz >= 0.0 && sz < HTree::kGridSize) {
    const unsigned fx = (unsigned)(sx * HTree::kFineSplit), fz = (unsigned)(sz * HTree::kFineSplit);
    if (fx / HTree::kFineSplit == ix && fz / HTree::kFineSplit == iz) {
      const HTreeNode *fine = t.fineCells[fx * HTree::kFineSize + fz];
      if (fine) fine->WalkSkipping(q, slack, skip);
      return q.leaf;
    }
  }
  // Outside the grid the index wraps into some cell, whose leaves hold the point only if they
  // really contain it.
  const HTreeNode *node = t.cells[(ix * 32u + iz) & 1023u];
  if (node) node->WalkSkipping(q, slack, skip);
  return q.leaf;
}

// Tests the leaves of a crowd in their order, passing by one already tested and refused.
static inline HTreeLeaf *TestCrowd(const HTree &t, const HTreeLink &link, HTreeQuery &q, const HTreeLeaf *tested) {
  q.leaf = nullptr;
  const int32_t *member = t.crowdMembers + link.crowd;
  for (int32_t m = 0; m < link.crowdCount; ++m) {
    HTreeLeaf &leaf = t.leaves[member[m]];
    if (&leaf != tested) leaf.TestPoint(q);
  }
  return q.leaf;
}

// A point that has left its leaf for the core of the leaf across one of the edges it passed:
// that leaf alone can hold it when its core is clean, else only the leaves of its crowd can, so
// their test is the answer of a walk. False when the point is in no such core (or the hint is
// no leaf of this tree): the walk must run. tested: as for the crowd.
static inline bool FindAcross(const HTree &t, HTreeQuery &q, const HTreeLeaf *tested, HTreeLeaf *&found) {
  const HTreeLeaf *from = q.leaf;
  const uintptr_t offset = (uintptr_t)from - (uintptr_t)t.leaves;
  if (!t.links || offset >= (uintptr_t)t.leafCount * sizeof(HTreeLeaf)) return false;
  const HTreeLink &link = t.links[offset / sizeof(HTreeLeaf)];
  for (int e = 0; e < 3; ++e) {
    const int32_t n = link.beside[e];
    if (n < 0) continue;
    const float *edge = from->edges[e];
    if ((double)edge[0] * q.x + (double)edge[1] * q.z >= edge[2]) continue;  // not past this edge
    HTreeLeaf &next = t.leaves[n];
    const HTreeLink &nextLink = t.links[n];
    const double *core = nextLink.core;
    bool inside = true;
    for (int k = 0; k < 3 && inside; ++k) inside = (double)next.edges[k][0] * q.x + (double)next.edges[k][1] * q.z >= core[k];
    if (!inside) continue;
    if (link.across[e] == n) {
      q.leaf = nullptr;
      found = next.TestPoint(q) ? &next : nullptr;
      return true;
    }
    if (nextLink.crowdCount <= 0) continue;
    found = TestCrowd(t, nextLink, q, tested);
    return true;
  }
  return false;
}

// A point still inside the core of the hint: only the leaves of the hint's crowd can hold it,
// and testing them in the walk's order gives the walk's answer (the best distance, the earlier
// of equals). tested: a leaf already tested and refused, passed by. False when the hint has no
// crowd (or is no leaf of this tree) or the point has left its core: the walk must run.
static inline bool FindInCrowd(const HTree &t, HTreeQuery &q, const HTreeLeaf *tested, HTreeLeaf *&found) {
  const HTreeLeaf *from = q.leaf;
  const uintptr_t offset = (uintptr_t)from - (uintptr_t)t.leaves;
  if (!t.links || offset >= (uintptr_t)t.leafCount * sizeof(HTreeLeaf)) return false;
  const HTreeLink &link = t.links[offset / sizeof(HTreeLeaf)];
  if (link.crowdCount <= 0) return false;
  for (int k = 0; k < 3; ++k)
    if (!((double)from->edges[k][0] * q.x + (double)from->edges[k][1] * q.z >= link.core[k])) return false;
  found = TestCrowd(t, link, q, tested);
  return true;
}

bool HTree::HoldsLeaf(const HTreeLeaf *leaf) const {
  // Addresses as numbers: a pointer into a freed array may not even be compared as a pointer.
  const uintptr_t at = uintptr_t(leaf), first = uintptr_t(leaves);
  if (!leaf || !leaves || leafCount <= 0 || at < first) return false;
  const uintptr_t offset = at - first;
  return offset < uintptr_t(leafCount) * sizeof(HTreeLeaf) && offset % sizeof(HTreeLeaf) == 0;
}

HTreeLeaf *HTree::FindSurface(HTreeQuery &q) const {
  if (!Searchable(q)) return q.leaf = nullptr;
  // Callers keep the leaf found last across frames; after a change of track it would name a
  // triangle of the freed tree.
  if (q.leaf && !HoldsLeaf(q.leaf)) q.leaf = nullptr;
  // A hint without overlap that holds the point is the answer: nothing else lies under it.
  const HTreeLeaf *hint = q.leaf && !q.leaf->mayOverlap ? q.leaf : nullptr;
  if (hint && q.leaf->TestPoint(q)) return q.leaf;
  HTreeLeaf *found;
  if (q.leaf && FindAcross(*this, q, hint, found)) return found;
  if (q.leaf && FindInCrowd(*this, q, hint, found)) return found;
  return Search(*this, q, hint);
}

HTreeLeaf *HTree::FindSurfaceAnyHint(HTreeQuery &q) const {
  if (!Searchable(q)) return q.leaf = nullptr;
  if (q.leaf && !HoldsLeaf(q.leaf)) q.leaf = nullptr;
  const HTreeLeaf *hint = q.leaf;
  if (hint && q.leaf->TestPoint(q)) return q.leaf;
  HTreeLeaf *found;
  if (hint && FindAcross(*this, q, hint, found)) return found;
  if (hint && FindInCrowd(*this, q, hint, found)) return found;
  return Search(*this, q, hint);
}

HTreeLeaf *HTree::FindSurfaceNormal(HTreeQuery &q, Vector3 &normal) const {
  HTreeLeaf *leaf = FindSurface(q);
  if (leaf) leaf->GetNormal((float)q.x, (float)q.z, normal);
  return leaf;
}

int HTree::CountNodes(int n) {
  // count(n) = count(n - n/2) + count(n/2) + 1 asks only for two neighbouring sizes per level,
  // so the pair (count(m), count(m + 1)) is carried up from the bottom.
  if (n <= 0) return 0;
  int path[40];
  int depth = 0;
  for (int m = n; m > 2; m /= 2) path[depth++] = m;
  const int m0 = depth ? path[depth - 1] / 2 : n;
  long long a, b;  // count(m), count(m + 1)
  if (m0 == 0) a = 0, b = 1;
  else if (m0 == 1) a = 1, b = 1;
  else a = 1, b = 3;  // m0 == 2
  for (int i = depth - 1; i >= 0; --i) {
    const int m = path[i];
    long long na, nb;
    if (m % 2 == 0) {
      na = 2 * a + 1;  // count(2k)
      nb = b + a + 1;  // count(2k + 1)
    } else {
      na = b + a + 1;  // count(2k + 1)
      nb = 2 * b + 1;  // count(2k + 2)
    }
    a = na;
    b = nb;
  }
  return (int)a;
}

void HTree::SetGridBounds(const HatTriangleList &list) {
  float minX = FLT_MAX, maxX = -FLT_MAX, minZ = FLT_MAX, maxZ = -FLT_MAX;
  for (int i = 0; i < list.count; ++i)
    for (int k = 0; k < 3; ++k) {
      const HatVertex *v = list.triangles[i].Corner(k);
      if (v->x < minX) minX = v->x;
      if (v->x > maxX) maxX = v->x;
      if (v->z < minZ) minZ = v->z;
      if (v->z > maxZ) maxZ = v->z;
    }
  const double cellX = ((double)maxX - minX) / kGridSize, cellZ = ((double)maxZ - minZ) / kGridSize;
  gridOriginX = minX + cellX / 2.0;
  gridInvCellX = cellX != 0.0 ? 1.0 / cellX : 0.0;
  gridOriginZ = minZ + cellZ / 2.0;
  gridInvCellZ = cellZ != 0.0 ? 1.0 / cellZ : 0.0;
}

void HTree::BuildGridCells() {
  for (HTreeNode *&c : cells) c = nullptr;
  for (HTreeNode *&c : fineCells) c = nullptr;
  BuildLinks();
  if (nodeCount <= 0) return;
  const double cellX = gridInvCellX != 0.0 ? 1.0 / gridInvCellX : 0.0;
  const double cellZ = gridInvCellZ != 0.0 ? 1.0 / gridInvCellZ : 0.0;
  for (int ix = 0; ix < kGridSize; ++ix)
    for (int iz = 0; iz < kGridSize; ++iz) {
      const float rect[4] = {(float)(gridOriginX + (ix - 0.5) * cellX), (float)(gridOriginX + (ix + 0.5) * cellX),
                             (float)(gridOriginZ + (iz - 0.5) * cellZ), (float)(gridOriginZ + (iz + 0.5) * cellZ)};
      HTreeNode *cell = nodes[0].FindCellNode(rect);
      cells[ix * kGridSize + iz] = cell;
      if (!cell) continue;
      // The fine cells are widened far beyond any rounding of a point inside them: every leaf a
      // walk from the cell could accept there lies under the fine cell's node, and every node on
      // its way holds the point.
      const double fineX = cellX / kFineSplit, fineZ = cellZ / kFineSplit;
      for (int fx = 0; fx < kFineSplit; ++fx)
        for (int fz = 0; fz < kFineSplit; ++fz) {
          const double x0 = gridOriginX + (ix - 0.5) * cellX + fx * fineX;
          const double z0 = gridOriginZ + (iz - 0.5) * cellZ + fz * fineZ;
          // A centimetre, or more where the coordinates are so large that the rounding is.
          const double widen = 0.01 + 8.0 * (fabs(x0) + fabs(z0) + fabs(fineX) + fabs(fineZ) + 1.0) * kEdgeSlack;
          const float fine[4] = {(float)(x0 - widen), (float)(x0 + fineX + widen), (float)(z0 - widen),
                                 (float)(z0 + fineZ + widen)};
          fineCells[(ix * kFineSplit + fx) * kFineSize + iz * kFineSplit + fz] = cell->FindCellNode(fine);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Links to the leaves next door

namespace {

// A core this far inside its leaf (plus the rounding at large coordinates) lies beyond the
// slack of the leaves that share its edges.
const double kCoreMargin = 0.01;
// Corners closer than this (plus rounding) are one corner when edges are matched.
const double kSameCorner = 0.001;

// The crossing of the lines a x + b z = c; false when they are parallel or it is no number.
bool HtreeCross(const double l0[3], const double l1[3], double &x, double &z) {
  const double det = l0[0] * l1[1] - l1[0] * l0[1];
  if (det == 0.0) return false;
  x = (l0[2] * l1[1] - l1[2] * l0[1]) / det;
  z = (l0[0] * l1[2] - l1[0] * l0[2]) / det;
  return std::isfinite(x) && std::isfinite(z);
}

// One leaf seen from above: its corners, its core, and the region its test accepts at most
// (each edge moved out by the largest slack a point of the track can get), as lines and corners.
struct LinkShape {
  double cx[3], cz[3];        // corner k lies on edges k and k + 1
  double core[3][3], kx[3], kz[3];
  double reach[3][3], rx[3], rz[3];
  double tol[3];              // rounding room per edge, in the units of its line
  double minX, maxX, minZ, maxZ;  // box of the corners and the reach
  bool hasCore;
  bool clean;
};

// True when every corner lies short of the line by more than its rounding room: the two
// shapes cannot meet on this side.
bool AllOutside(const double line[3], double tol, const double *x, const double *z) {
  for (int k = 0; k < 3; ++k)
    if (!(line[0] * x[k] + line[1] * z[k] < line[2] - tol)) return false;
  return true;
}

// Whether the reach of `other` misses the core of `leaf`, by a separating edge of either.
bool CoreClear(const LinkShape &leaf, const LinkShape &other) {
  for (int e = 0; e < 3; ++e)
    if (AllOutside(leaf.core[e], leaf.tol[e], other.rx, other.rz)) return true;
  for (int e = 0; e < 3; ++e)
    if (AllOutside(other.reach[e], other.tol[e], leaf.kx, leaf.kz)) return true;
  return false;
}

bool SameCorner(double x0, double z0, double x1, double z1, double near) {
  return fabs(x0 - x1) <= near && fabs(z0 - z1) <= near;
}

}  // namespace

// The order in which a walk meets the leaves: depth first from the root, child 0 before
// child 1, a node's first leaf before its second. A walk from any node meets its leaves in
// this order too. False when the nodes do not reach every leaf exactly once.
static bool WalkOrder(const HTree &t, std::vector<int32_t> &rank) {
  rank.assign((size_t)t.leafCount, -1);
  if (t.nodeCount <= 0 || !t.nodes) return false;
  std::vector<const HTreeNode *> stack{&t.nodes[0]};
  int32_t next = 0;
  while (!stack.empty()) {
    const HTreeNode *n = stack.back();
    stack.pop_back();
    if (n->kind >= 0) {
      const uintptr_t at = (uintptr_t)n->child - (uintptr_t)t.nodes;
      if (at % sizeof(HTreeNode) != 0 || at / sizeof(HTreeNode) + 2 > (uintptr_t)t.nodeCount) return false;
      if (stack.size() > (size_t)t.nodeCount) return false;
      stack.push_back(&n->child[1]);
      stack.push_back(&n->child[0]);
      continue;
    }
    if (n->kind != -1 && n->kind != -2) continue;
    for (int k = 0; k < -n->kind; ++k) {
      const uintptr_t at = (uintptr_t)&n->leaf[k] - (uintptr_t)t.leaves;
      if (at % sizeof(HTreeLeaf) != 0 || at / sizeof(HTreeLeaf) >= (uintptr_t)t.leafCount) return false;
      int32_t &r = rank[at / sizeof(HTreeLeaf)];
      if (r >= 0) return false;
      r = next++;
    }
  }
  return next == t.leafCount;
}

// Each leaf's crowd (see HTreeLink) from the pairs whose reach meets a core.
static void BuildCrowds(HTree &t, const std::vector<LinkShape> &shapes, std::vector<std::pair<int32_t, int32_t>> &met) {
  // A crowd larger than this costs about what the walk does: such a leaf keeps the walk.
  const int32_t kMaxCrowd = 8;
  std::vector<int32_t> rank;
  if (!WalkOrder(t, rank)) return;
  std::sort(met.begin(), met.end());
  std::vector<int32_t> all;
  all.reserve((size_t)t.leafCount + met.size());
  size_t m = 0;
  for (int32_t i = 0; i < t.leafCount; ++i) {
    const size_t first = m;
    while (m < met.size() && met[m].first == i) ++m;
    if (!shapes[(size_t)i].hasCore || (int32_t)(m - first) + 1 > kMaxCrowd) continue;
    t.links[i].crowd = (int32_t)all.size();
    t.links[i].crowdCount = (int32_t)(m - first) + 1;
    all.push_back(i);
    for (size_t k = first; k < m; ++k) all.push_back(met[k].second);
    std::sort(all.begin() + t.links[i].crowd, all.end(), [&](int32_t a, int32_t b) { return rank[(size_t)a] < rank[(size_t)b]; });
  }
  t.crowdMembers = static_cast<int32_t *>(malloc(sizeof(int32_t) * (all.empty() ? 1 : all.size())));
  if (!t.crowdMembers) {
    for (int32_t i = 0; i < t.leafCount; ++i) t.links[i].crowdCount = 0;
    return;
  }
  if (!all.empty()) memcpy(t.crowdMembers, all.data(), sizeof(int32_t) * all.size());
}

void HTree::BuildLinks() {
  free(links);
  links = nullptr;
  free(crowdMembers);
  crowdMembers = nullptr;
  if (leafCount <= 0 || !leaves) return;
  std::vector<LinkShape> shapes((size_t)leafCount);
  double r = 1.0;  // bounds every coordinate of the track
  for (int32_t i = 0; i < leafCount; ++i) {
    LinkShape &s = shapes[(size_t)i];
    const HTreeLeaf &leaf = leaves[i];
    double lines[3][3];
    for (int e = 0; e < 3; ++e)
      for (int k = 0; k < 3; ++k) lines[e][k] = leaf.edges[e][k];
    for (int k = 0; k < 3; ++k) {
      // A leaf whose edges do not make a triangle cannot be reasoned about: no links at all.
      if (!HtreeCross(lines[k], lines[(k + 1) % 3], s.cx[k], s.cz[k])) return;
      r = std::max(r, std::max(fabs(s.cx[k]), fabs(s.cz[k])) + 1.0);
    }
  }
  const double margin = kCoreMargin + 4.0 * r * kEdgeSlack;
  for (int32_t i = 0; i < leafCount; ++i) {
    LinkShape &s = shapes[(size_t)i];
    const HTreeLeaf &leaf = leaves[i];
    for (int e = 0; e < 3; ++e) {
      const double a = leaf.edges[e][0], b = leaf.edges[e][1], c = leaf.edges[e][2];
      const double size = (fabs(a) + fabs(b)) * r + fabs(c);
      s.tol[e] = size * 1e-9;
      s.core[e][0] = s.reach[e][0] = a;
      s.core[e][1] = s.reach[e][1] = b;
      s.core[e][2] = c + margin * sqrt(a * a + b * b);
      s.reach[e][2] = c - size * kEdgeSlack - s.tol[e];
    }
    bool reachOk = true, coreOk = true;
    for (int k = 0; k < 3; ++k) {
      reachOk = reachOk && HtreeCross(s.reach[k], s.reach[(k + 1) % 3], s.rx[k], s.rz[k]);
      coreOk = coreOk && HtreeCross(s.core[k], s.core[(k + 1) % 3], s.kx[k], s.kz[k]);
    }
    if (!reachOk) return;
    // The core is a triangle only while each of its corners lies inside its third edge.
    s.hasCore = coreOk;
    for (int k = 0; k < 3 && s.hasCore; ++k) {
      const double *third = s.core[(k + 2) % 3];
      s.hasCore = third[0] * s.kx[k] + third[1] * s.kz[k] > third[2];
    }
    s.clean = s.hasCore;
    s.minX = s.maxX = s.cx[0];
    s.minZ = s.maxZ = s.cz[0];
    for (int k = 0; k < 3; ++k) {
      s.minX = std::min(s.minX, std::min(s.cx[k], s.rx[k]));
      s.maxX = std::max(s.maxX, std::max(s.cx[k], s.rx[k]));
      s.minZ = std::min(s.minZ, std::min(s.cz[k], s.rz[k]));
      s.maxZ = std::max(s.maxZ, std::max(s.cz[k], s.rz[k]));
    }
  }
  links = static_cast<HTreeLink *>(malloc(sizeof(HTreeLink) * (size_t)leafCount));
  if (!links) return;
  for (int32_t i = 0; i < leafCount; ++i) {
    for (int e = 0; e < 3; ++e) {
      links[i].core[e] = shapes[(size_t)i].core[e][2];
      links[i].across[e] = -1;
    }
    links[i].crowd = links[i].crowdCount = 0;
  }
  std::vector<std::pair<int32_t, int32_t>> met;  // (leaf, another leaf whose reach meets its core)
  const double near = kSameCorner + 4.0 * r * kEdgeSlack;
  auto pair = [&](int32_t i, int32_t j) {
    LinkShape &a = shapes[(size_t)i], &b = shapes[(size_t)j];
    if (a.hasCore && !CoreClear(a, b)) {
      a.clean = false;
      met.emplace_back(i, j);
    }
    if (b.hasCore && !CoreClear(b, a)) {
      b.clean = false;
      met.emplace_back(j, i);
    }
    // Edge e runs from corner e + 2 to corner e.
    for (int e = 0; e < 3; ++e) {
      const int e0 = (e + 2) % 3;
      for (int f = 0; f < 3; ++f) {
        const int f0 = (f + 2) % 3;
        const bool same = (SameCorner(a.cx[e0], a.cz[e0], b.cx[f0], b.cz[f0], near) &&
                           SameCorner(a.cx[e], a.cz[e], b.cx[f], b.cz[f], near)) ||
                          (SameCorner(a.cx[e0], a.cz[e0], b.cx[f], b.cz[f], near) &&
                           SameCorner(a.cx[e], a.cz[e], b.cx[f0], b.cz[f0], near));
        if (!same) continue;
        if (links[i].across[e] < 0) links[i].across[e] = j;
        if (links[j].across[f] < 0) links[j].across[f] = i;
      }
    }
  };
  // Every pair whose boxes meet, found through a grid of buckets: a pair is taken in the one
  // bucket that holds the low corner of the overlap of its boxes.
  double x0 = shapes[0].minX, x1 = shapes[0].maxX, z0 = shapes[0].minZ, z1 = shapes[0].maxZ;
  for (const LinkShape &s : shapes) {
    x0 = std::min(x0, s.minX);
    x1 = std::max(x1, s.maxX);
    z0 = std::min(z0, s.minZ);
    z1 = std::max(z1, s.maxZ);
  }
  const int g = std::max(1, std::min(256, (int)std::sqrt(leafCount / 2.0)));
  const double invX = x1 > x0 ? g / (x1 - x0) : 0.0, invZ = z1 > z0 ? g / (z1 - z0) : 0.0;
  auto bucket = [g](double v, double origin, double inv) {
    const double c = (v - origin) * inv;
    return c < 1.0 ? 0 : c >= g - 1 ? g - 1 : (int)c;
  };
  std::vector<int32_t> start((size_t)g * g + 1, 0);
  for (const LinkShape &s : shapes)
    for (int bx = bucket(s.minX, x0, invX); bx <= bucket(s.maxX, x0, invX); ++bx)
      for (int bz = bucket(s.minZ, z0, invZ); bz <= bucket(s.maxZ, z0, invZ); ++bz) ++start[(size_t)bx * g + bz + 1];
  for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<int32_t> members((size_t)start.back()), fill(start.begin(), start.end() - 1);
  for (int32_t i = 0; i < leafCount; ++i) {
    const LinkShape &s = shapes[(size_t)i];
    for (int bx = bucket(s.minX, x0, invX); bx <= bucket(s.maxX, x0, invX); ++bx)
      for (int bz = bucket(s.minZ, z0, invZ); bz <= bucket(s.maxZ, z0, invZ); ++bz)
        members[(size_t)fill[(size_t)bx * g + bz]++] = i;
  }
  for (int bx = 0; bx < g; ++bx)
    for (int bz = 0; bz < g; ++bz) {
      const size_t b = (size_t)bx * g + bz;
      for (int32_t m = start[b]; m < start[b + 1]; ++m) {
        const int32_t i = members[(size_t)m];
        const LinkShape &a = shapes[(size_t)i];
        for (int32_t n = m + 1; n < start[b + 1]; ++n) {
          const int32_t j = members[(size_t)n];
          const LinkShape &o = shapes[(size_t)j];
          if (o.minX > a.maxX || o.maxX < a.minX || o.minZ > a.maxZ || o.maxZ < a.minZ) continue;
          if (bucket(std::max(a.minX, o.minX), x0, invX) != bx || bucket(std::max(a.minZ, o.minZ), z0, invZ) != bz)
            continue;
          pair(i, j);
        }
      }
    }
  // Only a clean core may answer alone; the others answer through their crowds.
  for (int32_t i = 0; i < leafCount; ++i)
    for (int e = 0; e < 3; ++e) {
      const int32_t n = links[i].beside[e] = links[i].across[e];
      if (n >= 0 && !shapes[(size_t)n].clean) links[i].across[e] = -1;
    }
  BuildCrowds(*this, shapes, met);
}



// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// folder + track file's title + ".hat"; false (empty buffer) when the name is no file's or the
// path does not fit.
bool FormatCacheIn(char *buffer, size_t size, const char *trackFile, const char *folder, const char *sub) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  // Either separator ends a folder: a profile's value must never lead the cache out of its folder.
  const char *name = GetFileNamePart(trackFile ? trackFile : "");
  if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  char title[256];
  if (!CopyIfFits(title, sizeof title, name)) return false;
  char *dot = strrchr(title, '.');
  if (dot) *dot = 0;
  if (!*title) return false;
  if (!SafeFormat(buffer, size, "%s%s%s.hat", folder ? folder : "", sub, title)) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

}  // namespace

bool HTree::FormatCachePath(char *buffer, size_t size, const char *trackFile, const char *logDir) {
  return FormatCacheIn(buffer, size, trackFile, logDir, "HAT\\");
}

bool HTree::FormatServerCachePath(char *buffer, size_t size, const char *trackFile, const char *locationsDir) {
  return FormatCacheIn(buffer, size, trackFile, locationsDir, "HAT_Dedicated\\");
}

bool HTree::IsCacheNewer(const char *cachePath, const char *trackFile, const char *tecPath) {
  // Compared as precisely as the file system keeps the times: a cache written in the same
  // second as the track, after it, is current.
  const int64_t t = FileModTimeNs(cachePath);
  if (!(FileModTimeNs(trackFile) < t)) return false;
  char upper[1024];
  if (!CopyIfFits(upper, sizeof upper, trackFile ? trackFile : "")) return false;
  for (char *p = upper; *p; ++p) *p = (char)toupper((unsigned char)*p);
  char *trk = strstr(upper, ".TRK");
  if (!trk) return false;
  memcpy(trk, ".ZEK", 5);  // ends the path there; a missing archive passes
  if (!(FileModTimeNs(upper) < t)) return false;
  return FileModTimeNs(tecPath) < t;
}

int HTree::LoadFrom(int mode, const HatLoadSource &source) {
  MathLib *math = engineState.math;
  if (math) math->SetFpuControl(2);
  Clear();
  InitDirections();
  int result = HAT_LOAD_BUILT;
  if (mode == 1 || mode == 2) {
    char path[1024];
    const bool server = source.serverProgram;
    const bool cached = server ? FormatServerCachePath(path, sizeof path, source.trackFile, source.locationsDir)
                               : FormatCachePath(path, sizeof path, source.trackFile, source.logDir);
    geometryChecksum = 0xFFFFFFFFu;
    HatTriangleList list;
    const bool tryCache = cached && !source.alwaysRebuild && IsCacheNewer(path, source.trackFile, source.tecPath);
    // Reading the cache needs only the geometry's checksum; the triangles are listed when the
    // tree must be built after all.
    if (source.scene) GatherTriangles(source.scene, list, tryCache);
    if (tryCache) {
      // The server's caches are installed with it and it has no scene to compare them with:
      // any geometry checksum is taken; every other check is the game's.
      HatFileView view = {};
      view.anyChecksum = server;
      if (ReadFile(path, &view) == 0) {
        result = HAT_LOAD_READ;
        TRACE(2, "Read the height cache %s", path);
      } else {
        Clear();
      }
    }
    if (result != HAT_LOAD_READ) {
      if (tryCache && source.scene) GatherTriangles(source.scene, list);
      if (cached) {
        char folder[1024];
        SafeCopy(folder, path);
        StripFileName(folder);
        CreateDirectoryPath(folder);
      }
      PrepareTriangles(mode, list);
      SetGridBounds(list);
      // The server never writes its caches: they are installed data, and what it could build
      // here (without a scene) has no ground.
      if (server) TRACE(1, "No current server height cache %s: the track has no ground", cached ? path : "");
      WriteFile(cached && !server ? path : nullptr, list);
    }
    BuildGridCells();
  }
  if (math) math->SetFpuControl(1);
  return result;
}

void HTree::Load(int mode) {
  HatLoadSource source;
  source.scene = vidMan.scene;
  source.trackFile = playerFile.trackFile.Get();
  char tec[1024];
  source.tecPath = SurfaceTable::FormatTecPath(tec, sizeof tec) ? tec : "";
  source.logDir = config.logDir.Get();
  source.alwaysRebuild = playerFile.alwaysRebuildHAT.value != 0;
  char locations[1024];
  source.serverProgram = sessionRole.IsServerProgram();
  source.locationsDir =
      SafeFormat(locations, sizeof locations, "%s%s", config.seasonDir.Get(), config.tracksDir.Get()) ? locations : "";
  LoadFrom(mode, source);
}

}  // namespace ktrn
