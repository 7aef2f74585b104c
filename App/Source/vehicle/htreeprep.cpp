// Mesh preparation of the height tree: the gather of the drivable triangles with the geometry
// checksum, the split of long edges, and the adaptive refinement.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/str.h"
#include "engine/vecmath.h"
#include "shell/trace.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"
#include "vehicle/surfaces.h"

namespace ktrn {

namespace {

const double kSplitLimit = 22500.0;  // squared: edges up to 150 m stay whole
// A longer edge is no track: its pieces would run into the hundreds of thousands.
const double kLongestEdge = 20000.0;
const double kCoarseTolerance = 0.0005;

HatPoint Midpoint(const HatPoint &a, const HatPoint &b) {
  HatPoint m;
  m.x = (float)(((double)a.x + b.x) * 0.5);
  m.y = (a.y + b.y) * 0.5;
  m.z = (float)(((double)a.z + b.z) * 0.5);
  return m;
}

double SquaredLength(const HatPoint &a, const HatPoint &b) {
  const double dx = (double)a.x - b.x, dy = a.y - b.y, dz = (double)a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

uint32_t FloatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace

void HatGather::Begin() {
  lastName[0] = 0;
  lastIndex = -1;
  lastSurface = nullptr;
  checksum = HAT_CHECKSUM_SEED;
  weight = HAT_CHECKSUM_FIRST_WEIGHT;
  added = 0;
  refused = 0;
  checksumOnly = false;
}

void HTree::GatherTriangle(HatGather &g, const char *materialName, const Vector3 &p0, const Vector3 &p1,
                           const Vector3 &p2, HatTriangleList &list) {
  const char *name = materialName ? materialName : "";
  // Consecutive triangles mostly share a material: look a name up only when it changes.
  if (strcmp(name, g.lastName) != 0) {
    SafeCopy(g.lastName, name);
    g.lastIndex = surfaceTable.FindSurfaceIndex(name);
    g.lastSurface = surfaceTable.GetSurface(g.lastIndex);
  }
  if (!g.lastSurface || g.lastSurface->dryGrip == 0.0f) return;

  const Vector3 *p[3] = {&p0, &p1, &p2};
  for (const Vector3 *v : p)
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) {
      ++g.refused;
      return;
    }
  // Only faces whose winding makes them look up are ground.
  Vector3 a, b, n;
  Vector3::Subtract(p0, p1, a);
  Vector3::Subtract(p2, p1, b);
  Vector3::Cross(a, b, n);
  const float len = n.Length();
  if (len == 0.0f || n.y / len < 0.001f) return;

  HatPoint h[3];
  for (int i = 0; i < 3; ++i) {
    h[i].x = p[i]->x;
    h[i].y = p[i]->y;
    h[i].z = p[i]->z;
  }
  for (int i = 0; i < 3; ++i)
    if (!(SquaredLength(h[i], h[(i + 1) % 3]) <= kLongestEdge * kLongestEdge)) {
      ++g.refused;
      return;
    }
  if (!g.checksumOnly) AddSplitTriangle(h[0], h[1], h[2], g.lastIndex, list);
  ++g.added;

  if (g.lastSurface->legal) {
    for (const Vector3 *v : p) {
      const float coords[3] = {v->x, v->y, v->z};
      for (float c : coords) {
        g.checksum += FloatBits(c) * g.weight + HAT_CHECKSUM_CONSTANT;
        if (++g.weight >= HAT_CHECKSUM_FIRST_WEIGHT + HAT_CHECKSUM_WEIGHT_WRAP) g.weight = HAT_CHECKSUM_FIRST_WEIGHT;
      }
    }
  }
}

void HTree::AddSplitTriangle(const HatPoint &p0, const HatPoint &p1, const HatPoint &p2, int surfaceIndex,
                             HatTriangleList &list) {
  const double l01 = SquaredLength(p0, p1), l12 = SquaredLength(p1, p2), l20 = SquaredLength(p2, p0);
  if (l01 >= l12 && l01 >= l20 && l01 > kSplitLimit) {
    const HatPoint m = Midpoint(p0, p1);
    AddSplitTriangle(p0, m, p2, surfaceIndex, list);
    AddSplitTriangle(m, p1, p2, surfaceIndex, list);
  } else if (l12 >= l01 && l12 >= l20 && l12 > kSplitLimit) {
    const HatPoint m = Midpoint(p1, p2);
    AddSplitTriangle(p0, p1, m, surfaceIndex, list);
    AddSplitTriangle(p0, m, p2, surfaceIndex, list);
  } else if (l20 >= l01 && l20 >= l12 && l20 > kSplitLimit) {
    const HatPoint m = Midpoint(p2, p0);
    AddSplitTriangle(p0, p1, m, surfaceIndex, list);
    AddSplitTriangle(m, p1, p2, surfaceIndex, list);
  } else {
    list.Add(p0, p1, p2, surfaceIndex);
  }
}

void HTree::PrepareTriangles(int mode, HatTriangleList &list) {
  if (mode == 1) {
    list.Smooth();
  } else if (mode == 2) {
    list.Smooth();
    HatTriangleList refined;
    Refine(list, refined);
    list.Swap(refined);
  }
  list.RemoveDegenerate();
  list.MarkOverlaps();
}

// ---------------------------------------------------------------------------------------------
// Refinement

namespace {

// The fifteen fine nodes of one source triangle after its split in four (S0 .. S3).
enum {
  N_C0, N_C1, N_C2,        // corners
  N_M01, N_M12, N_M20,     // edge midpoints
  N_Q0A, N_Q0B,            // quarter points of edge C0-C1, in S0 and in S1
  N_Q1A, N_Q1B,            // of edge C1-C2, in S1 and in S2
  N_Q2A, N_Q2B,            // of edge C2-C0, in S2 and in S0
  N_I0, N_I1, N_I2,        // midpoints of the inner edges M01-M20, M12-M01, M20-M12
  N_COUNT
};

struct Patch {
  HatVertex *n[N_COUNT];
  int surface;

  explicit Patch(HatTriangle *const s[4]) {
    n[N_C0] = s[0]->nodes[0];
    n[N_M01] = s[0]->nodes[2];
    n[N_M20] = s[0]->nodes[4];
    n[N_C1] = s[1]->nodes[2];
    n[N_M12] = s[1]->nodes[4];
    n[N_C2] = s[2]->nodes[4];
    n[N_Q0A] = s[0]->nodes[1];
    n[N_Q0B] = s[1]->nodes[1];
    n[N_Q1A] = s[1]->nodes[3];
    n[N_Q1B] = s[2]->nodes[3];
    n[N_Q2A] = s[2]->nodes[5];
    n[N_Q2B] = s[0]->nodes[5];
    n[N_I0] = s[0]->nodes[3];
    n[N_I1] = s[1]->nodes[5];
    n[N_I2] = s[2]->nodes[1];
    surface = s[0]->surfaceIndex;
  }
  // A six-node triangle of fine nodes (corner, midpoint, corner, midpoint, corner, midpoint).
  void Nodes(const int which[6], const HatVertex *out[6]) const {
    for (int k = 0; k < 6; ++k) out[k] = n[which[k]];
  }
  bool Fit(const int which[6], HTreeLeaf &leaf) const {
    const HatVertex *v[6];
    Nodes(which, v);
    return leaf.Fit(v, surface, 1, false);
  }
};

const int kCoarse[6] = {N_C0, N_M01, N_C1, N_M12, N_C2, N_M20};
// The two halves that split edge e at its midpoint.
const int kHalves[3][2][6] = {
    {{N_C0, N_Q0A, N_M01, N_I2, N_C2, N_M20}, {N_M01, N_Q0B, N_C1, N_M12, N_C2, N_I2}},
    {{N_C1, N_Q1A, N_M12, N_I0, N_C0, N_M01}, {N_M12, N_Q1B, N_C2, N_M20, N_C0, N_I0}},
    {{N_C2, N_Q2A, N_M20, N_I1, N_C1, N_M12}, {N_M20, N_Q2B, N_C0, N_M01, N_C1, N_I1}},
};
const int kQuarters[3][2] = {{N_Q0A, N_Q0B}, {N_Q1A, N_Q1B}, {N_Q2A, N_Q2B}};
const int kInner[3] = {N_I0, N_I1, N_I2};  // inside S0, S1, S2
// Where a half is checked against its sub-triangle's fit.
const int kHalfCheck[3][2] = {{N_I0, N_I1}, {N_I1, N_I2}, {N_I2, N_I0}};

double At(const HTreeLeaf &leaf, const HatVertex *v) { return leaf.HeightAt(v->x, v->z); }

bool Matches(const HTreeLeaf &a, const HTreeLeaf &b, const HatVertex *v) {
  return fabs(At(a, v) - At(b, v)) < kCoarseTolerance;
}

void Emit(const Patch &p, const int which[6], HatTriangleList &out) {
  HatPoint c[3];
  double heights[3];
  for (int k = 0; k < 3; ++k) {
    const HatVertex *v = p.n[which[2 * k]];
    c[k].x = v->x;
    c[k].y = v->height;
    c[k].z = v->z;
    heights[k] = p.n[which[2 * k + 1]]->height;
  }
  out.Add(c[0], c[1], c[2], p.surface, heights);
}

HatPoint Working(const HatVertex *v) {
  HatPoint p;
  p.x = v->x;
  p.y = v->height;
  p.z = v->z;
  return p;
}

}  // namespace

int HTree::TestCoarsening(HatTriangle *const sub[4], const HTreeLeaf fits[4]) {
  const Patch p(sub);
  HTreeLeaf coarse;
  if (!p.Fit(kCoarse, coarse)) return 0;
  bool deviates[3];
  int deviating = 0;
  for (int e = 0; e < 3; ++e) {
    deviates[e] = !Matches(coarse, fits[e], p.n[kQuarters[e][0]]) ||
                  !Matches(coarse, fits[(e + 1) % 3], p.n[kQuarters[e][1]]);
    deviating += deviates[e];
  }
  if (deviating >= 2) return 0;
  if (deviating == 0) {
    bool inner = true;
    for (int e = 0; e < 3 && inner; ++e) inner = Matches(coarse, fits[e], p.n[kInner[e]]);
    if (inner) return 4;
    deviates[0] = deviates[1] = deviates[2] = true;
  }
  for (int e = 0; e < 3; ++e) {
    if (!deviates[e]) continue;
    HTreeLeaf first, second;
    if (!p.Fit(kHalves[e][0], first) || !p.Fit(kHalves[e][1], second)) continue;
    if (Matches(first, fits[e], p.n[kHalfCheck[e][0]]) && Matches(second, fits[(e + 1) % 3], p.n[kHalfCheck[e][1]]))
      return e + 1;
  }
  return 0;
}

void HTree::Refine(HatTriangleList &source, HatTriangleList &out) {
  const int n = source.count;
  HatTriangleList fine;
  fine.Reserve(4 * n);
  for (int i = 0; i < n; ++i) {
    const HatTriangle &t = source.triangles[i];
    const HatPoint c0 = Working(t.nodes[0]), m01 = Working(t.nodes[1]), c1 = Working(t.nodes[2]);
    const HatPoint m12 = Working(t.nodes[3]), c2 = Working(t.nodes[4]), m20 = Working(t.nodes[5]);
    fine.Add(c0, m01, m20, t.surfaceIndex);
    fine.Add(m01, c1, m12, t.surfaceIndex);
    fine.Add(m20, m12, c2, t.surfaceIndex);
    fine.Add(m12, m20, m01, t.surfaceIndex);
  }
  fine.Smooth();
  source.Free();

  std::vector<int8_t> codes((size_t)n);
  for (int i = 0; i < n; ++i) {
    HatTriangle *sub[4] = {&fine.triangles[4 * i], &fine.triangles[4 * i + 1], &fine.triangles[4 * i + 2],
                           &fine.triangles[4 * i + 3]};
    HTreeLeaf fits[4];
    bool failed = false;
    for (int k = 0; k < 4; ++k)
      if (!fits[k].Fit(*sub[k], false)) failed = true;
    codes[i] = (int8_t)(failed ? 4 : TestCoarsening(sub, fits));
  }

  // Where the coarse triangle stands in, the quarter points of its whole edges take its
  // height, so a neighbour that keeps its four pieces meets it without a step.
  for (int i = 0; i < n; ++i) {
    if (codes[i] == 0) continue;
    HatTriangle *sub[4] = {&fine.triangles[4 * i], &fine.triangles[4 * i + 1], &fine.triangles[4 * i + 2],
                           &fine.triangles[4 * i + 3]};
    const Patch p(sub);
    HTreeLeaf coarse;
    p.Fit(kCoarse, coarse);
    for (int e = 0; e < 3; ++e) {
      if (codes[i] == e + 1) continue;
      for (int k = 0; k < 2; ++k) {
        HatVertex *q = p.n[kQuarters[e][k]];
        q->height = At(coarse, q);
      }
    }
  }

  out.Reserve(n);
  for (int i = 0; i < n; ++i) {
    HatTriangle *sub[4] = {&fine.triangles[4 * i], &fine.triangles[4 * i + 1], &fine.triangles[4 * i + 2],
                           &fine.triangles[4 * i + 3]};
    const Patch p(sub);
    const int code = codes[i];
    if (code == 0) {
      for (int k = 0; k < 4; ++k) {
        const HatTriangle &s = *sub[k];
        HatPoint c[3] = {Working(s.nodes[0]), Working(s.nodes[2]), Working(s.nodes[4])};
        const double heights[3] = {s.nodes[1]->height, s.nodes[3]->height, s.nodes[5]->height};
        out.Add(c[0], c[1], c[2], s.surfaceIndex, heights);
      }
    } else if (code == 4) {
      Emit(p, kCoarse, out);
    } else {
      Emit(p, kHalves[code - 1][0], out);
      Emit(p, kHalves[code - 1][1], out);
    }
  }
}

}  // namespace ktrn
