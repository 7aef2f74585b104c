// Where the high-detail car touches the track and what that makes: the tire forces on a
// lattice of track samples under each tire, the underbody's scrapes and the jacks' hold.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "physics/hdvehiclelocal.h"
#include "physics/tirecontact.h"
#include "physics/tiremanager.h"
#include "physics/trig.h"
#include "race/aidatabase.h"
#include "race/waypoint.h"
#include "shell/game.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"
#include "vehicle/surfaces.h"
#include "vehicle/trackconditions.h"

namespace ktrn {

namespace {

const double kSqrt2 = 1.4142135623730951;
const double kSqrt2Plus1 = 2.414213562373095;
const double kHalfPi = 1.5707963267948966;
// The friction of a car's body on a surface that names none (a surface file without COLLFRICT,
// or no surface record): the ground always holds a body that slides on it.
const double kDefaultBodyFriction = 0.5;

// The point of triangle a, b, c nearest to p, by the vertex, edge and face regions.
Vector3d ClosestOnTriangle(const Vector3d &p, const Vector3d &a, const Vector3d &b, const Vector3d &c) {
  const Vector3d ab = b - a, ac = c - a, ap = p - a;
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0.0 && d2 <= 0.0) return a;
  const Vector3d bp = p - b;
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0.0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return a + ab * (d1 / (d1 - d3));
  const Vector3d cp = p - c;
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0.0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const double denominator = va + vb + vc;
  if (!(denominator != 0.0)) return a;  // a degenerate triangle: its first corner stands for it
  const double inv = 1.0 / denominator;
  return a + ab * (vb * inv) + ac * (vc * inv);
}

// The unit normal of the leaf's quadratic at (x, z).
Vector3d LeafNormal(const HTreeLeaf &leaf, double x, double z) {
  const double *c = leaf.c;
  return Normalise(Vector3d(-(2.0 * c[0] * x + c[2] * z + c[3]), 1.0, -(2.0 * c[1] * z + c[2] * x + c[4])));
}

double SessionGripFactor(int kind) {
  switch (kind) {
    case SESSION_TESTDAY:
    case SESSION_QUALIFY1: return (double)1.01f;
    case SESSION_PRACTICE1: return (double)0.99f;
    case SESSION_WARMUP: return (double)1.005f;
    default: return 1.0;
  }
}

double CurveValue(const SlipCurve *curve, double peak, double slip) { return curve ? curve->Evaluate(peak, slip) : 0.0; }

double PeakSlip(const double peak[4], double e) {
  return e > peak[2] ? peak[0] - peak[1] : peak[1] * cos(e * peak[3] * kHdvPi) + peak[0];
}

// Both peak slips: one cosine serves the two when their load factors are the same (bit for
// bit, as the brands' files mostly give them), with the very value each would take.
void PeakSlips(const double lat[4], const double lon[4], double e, double *pl, double *pg) {
  if (std::bit_cast<uint64_t>(lat[2]) != std::bit_cast<uint64_t>(lon[2]) ||
      std::bit_cast<uint64_t>(lat[3]) != std::bit_cast<uint64_t>(lon[3])) {
    *pl = PeakSlip(lat, e);
    *pg = PeakSlip(lon, e);
  } else if (e > lat[2]) {
    *pl = lat[0] - lat[1];
    *pg = lon[0] - lon[1];
  } else {
    const double c = cos(e * lat[3] * kHdvPi);
    *pl = lat[1] * c + lat[0];
    *pg = lon[1] * c + lon[0];
  }
}

// The eighteen triangles of the lattice, by sample index, and which early-out group each is in.
struct LatticeTriangle {
  int a, b, c;
  int group;  // -1: the centre square, which the contact centre's place never rules out
  int column = 0, row = 0;  // the lattice square it lies in, filled in below
};
constexpr std::array<LatticeTriangle, 18> WithSquares(std::array<LatticeTriangle, 18> t) {
  for (LatticeTriangle &tri : t) {
    tri.column = std::min(tri.a & 3, std::min(tri.b & 3, tri.c & 3));
    tri.row = std::min(tri.a >> 2, std::min(tri.b >> 2, tri.c >> 2));
  }
  return t;
}
constexpr std::array<LatticeTriangle, 18> kTriangles = WithSquares({{
    {1, 4, 0, 0},    {5, 4, 1, 1},    {5, 2, 1, 1},     {5, 4, 8, 1},     {6, 2, 3, 2},    {6, 7, 3, 2},
    {5, 6, 2, 6},    {9, 5, 8, 6},    {5, 6, 9, -1},    {6, 10, 9, -1},   {6, 10, 7, 6},   {9, 10, 13, 6},
    {9, 8, 12, 3},   {9, 13, 12, 3},  {10, 11, 7, 4},   {10, 14, 13, 4},  {10, 11, 14, 4}, {11, 14, 15, 5}}});

// The two triangles of each lattice square, by column + 3 x row.
struct SquareTriangles {
  int8_t t[9][2];
};
constexpr SquareTriangles MakeSquares() {
  SquareTriangles q{};
  int count[9] = {};
  for (int t = 0; t < 18; ++t) {
    const int square = kTriangles[t].column + 3 * kTriangles[t].row;
    q.t[square][count[square]++] = (int8_t)t;
  }
  return q;
}
constexpr SquareTriangles kSquares = MakeSquares();
static_assert([] {
  int count[9] = {};
  for (const LatticeTriangle &tri : kTriangles) ++count[tri.column + 3 * tri.row];
  for (int c : count)
    if (c != 2) return false;
  return true;
}(), "every lattice square holds two triangles");

}  // namespace

void SetSurfaceQuery(HTreeQuery &q, double x, double y, double z, double maxAbove, HTreeLeaf *hint) {
  q.x = x;
  q.y = y;
  q.z = z;
  q.maxAbove = maxAbove;
  q.best = (double)1e37f;
  q.height = 0.0;
  q.leaf = hint;
}

namespace {

// The bumps added to h, the leaf's own height at (x, z).
[[gnu::always_inline]] inline double WithBumps(const HTreeLeaf &leaf, double h, double x, double z) {
  const SurfaceEffect *s = leaf.surface;
  if (!s) return h;
  const double a = s->bumpAmplitude, f = s->bumpWaveNumber;
  if (a == 0.0) return h;  // a smooth surface: the sines would add exactly nothing
  return h + a * (Sine(f * x) + Sine(f * z));
}

}  // namespace

double BumpyHeight(const HTreeLeaf &leaf, double x, double z) { return WithBumps(leaf, leaf.HeightAt(x, z), x, z); }

float RacingLineGripFactor(float d) {
  float e = fabsf(d) - 0.5f * aiDatabase.grooveWidth;
  if (e < 0.0f) e = 0.0f;
  if (e > 6.0f) e = 6.0f;
  return 0.97f + 0.03f * cosf(e * 0.5235988f);
}

namespace {

// What the early-out test of a triangle needs of its first corner: the way from the corner to
// the first sphere's centre and the bound beyond which the other corners lie out of reach.
// Worked out once per sample, since most samples are the first corner of several triangles.
struct ReachFrom {
  Vector3d d;
  double tau;
  bool outside;  // the corner lies outside the sphere; only then can the triangle be passed over
};

ReachFrom Reach(const Vector3d &a, const TireSphere &s) {
  ReachFrom r;
  r.d = s.centre - a;
  const double d2 = r.d.LengthSquared();
  r.outside = d2 > s.radius * s.radius;
  r.tau = 0.0;
  if (r.outside) {
    const double len = sqrt(d2);
    r.tau = len * (len - s.radius);
  }
  return r;
}

bool OutOfReach(const ReachFrom &r, const Vector3d &a, const Vector3d &b, const Vector3d &c) {
  return r.outside && Dot(b - a, r.d) < r.tau && Dot(c - a, r.d) < r.tau;
}

// The share of the second sphere's radius by which the first sphere's contact must lie inside
// it before the second sphere's own test is left out: far wider than the rounding of either
// closest point and distance on a track's coordinates.
const double kInsideMargin = 1e-9;

// The deepest penetration of the two spheres into the triangle, without the early-out test: the
// shallower of the two spheres' penetrations (the second sphere's point on a tie). With
// `inside`, the second sphere's test is left out when the first sphere's contact point lies so
// deep in the second sphere that the triangle's nearest point to its centre, nearer still, must
// make the second penetration deeper than the first; the answer is the same bit for bit.
template <bool inside>
double TriangleDepth(const Vector3d &a, const Vector3d &b, const Vector3d &c, const TireSphere s[2],
                     Vector3d *contact) {
  double depth[2];
  Vector3d q[2];
  for (int k = 0; k < 2; ++k) {
    q[k] = ClosestOnTriangle(s[k].centre, a, b, c);
    const double d2 = (s[k].centre - q[k]).LengthSquared();
    // Plainly out of reach by its square: no root needed (the margin covers the rounding).
    if (d2 > s[k].radius * s[k].radius * (1.0 + 1e-9)) return 0.0;
    const double dist = sqrt(d2);
    if (dist >= s[k].radius) return 0.0;
    depth[k] = s[k].radius - dist;
    if (inside && k == 0) {
      const double limit = s[1].radius - depth[0] - s[1].radius * kInsideMargin;
      if (limit > 0.0 && (s[1].centre - q[0]).LengthSquared() < limit * limit) {
        *contact = q[0];
        return depth[0];
      }
    }
  }
  const int k = depth[0] < depth[1] ? 0 : 1;
  *contact = q[k];
  return depth[k];
}

// The relative margin of the box test below: far wider than the rounding of its few operations
// and of the full test's squared distance, so a triangle it passes over the full test would
// also find out of reach.
const double kBoxMargin = 1e-9;

// Whether the triangle's bounding box lies beyond the reach of the sphere whose squared radius
// (with the margin) is reach2: the x and z gaps come per lattice column and row, squared.
[[gnu::always_inline]] inline bool BoxOutOfReach(const LatticeTriangle &tri, const double gapX[3], const double gapZ[3], const Vector3d p[16],
                   double centreY, double reach2) {
  const double ya = p[tri.a].y, yb = p[tri.b].y, yc = p[tri.c].y;
  const double top = std::max(ya, std::max(yb, yc)), bottom = std::min(ya, std::min(yb, yc));
  const double gy = std::max(0.0, std::max(centreY - top, bottom - centreY));
  return gapX[tri.column] + gapZ[tri.row] + gy * gy > reach2;
}

// The sine of the wave number f times x, taken from the wheel's memory of its last lattice lines
// when x was one of them (compared bit for bit, so the value is the very one Sine gives).
double LineSine(const HDWheel &w, double f, double x) {
  if (std::bit_cast<uint64_t>(f) == std::bit_cast<uint64_t>(w.bumpWave))
    for (int i = 0; i < 8; ++i)
      if (std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(w.bumpLine[i])) return w.bumpSine[i];
  return Sine(f * x);
}

// The samples of the lattice the wheel holds from its last evaluation, when they are the lattice
// asked for: the same spacing and lines (bit for bit), read from the height tree as it is now,
// every sample on a leaf that no other leaf lies above or below, each still at or below the
// query's height (so a fresh search would take it again), and every surface's bumps as they
// were (compared bit for bit, so the heights are the ones a fresh look works out). What holds
// for all sixteen samples was summed up when they were taken: whether every leaf is clean, the
// highest leaf height and the one surface they share.
bool HeldLattice(const HDWheel &w, double s, const double xs[4], const double zs[4], double yr, Vector3d p[16],
                 HTreeLeaf *found[16]) {
  if (!w.latticeKeep || !w.latticeClean || w.latticeGeneration == 0 || w.latticeGeneration != hTree.generation)
    return false;
  auto same = [](double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); };
  if (!same(s, w.latticeSpacing)) return false;
  for (int i = 0; i < 4; ++i)
    if (!same(xs[i], w.latticeX[i]) || !same(zs[i], w.latticeZ[i])) return false;
  // The highest is at or below the query's height exactly when every one is (the difference
  // rounds monotonically and is zero or less just when the height is).
  if (!(w.latticeTop - yr <= 0.0)) return false;
  auto sameBumps = [&w](const SurfaceEffect *surface) {
    return std::bit_cast<uint32_t>(surface->bumpAmplitude) == std::bit_cast<uint32_t>(w.latticeBumpAmplitude) &&
           std::bit_cast<uint32_t>(surface->bumpWaveNumber) == std::bit_cast<uint32_t>(w.latticeBumpWave);
  };
  if (w.latticeSurfaces > 1) {
    for (int k = 0; k < 16; ++k) {
      const SurfaceEffect *surface = w.latticeLeaf[k]->surface;
      if (surface && !sameBumps(surface)) return false;
    }
  } else if (w.latticeSurfaces == 1 && !sameBumps(w.latticeSurface)) {
    return false;
  }
  for (int k = 0; k < 16; ++k) {
    found[k] = w.latticeLeaf[k];
    p[k] = Vector3d(xs[k & 3], w.latticeY[k], zs[k >> 2]);
  }
  return true;
}

}  // namespace

double TireContactDepth(const Vector3d &a, const Vector3d &b, const Vector3d &c, const TireSphere s[2],
                        bool earlyOut, Vector3d *contact) {
  if (earlyOut && OutOfReach(Reach(a, s[0]), a, b, c)) return 0.0;
  return TriangleDepth<false>(a, b, c, s, contact);
}

double TireLatticeDepth(const Vector3d p[16], const double xs[4], const double zs[4], double xc, double zc, double s,
                        const TireSphere spheres[2], bool passOver, Vector3d *contact, int *fullTests) {
  const double sigma = xc + zc, delta = xc - zc;
  bool skip[7];
  skip[0] = p[0].x + p[0].z < sigma - kSqrt2Plus1 * s;
  skip[1] = p[5].x + p[5].z < sigma - kSqrt2 * s;
  skip[2] = p[6].x - p[6].z > delta + kSqrt2 * s;
  skip[3] = p[9].x - p[9].z < delta - kSqrt2 * s;
  skip[4] = p[10].x + p[10].z > sigma + kSqrt2 * s;
  skip[5] = p[15].x + p[15].z > sigma + kSqrt2Plus1 * s;
  skip[6] = false;
  // The reach from the first corners of the triangles that may be passed over, by each sample's
  // place among them: worked out when a triangle first asks for it, since the box test below
  // settles most triangles and a reach costs a root.
  static const int8_t kReachSlot[16] = {-1, 0, -1, -1, -1, 1, 2, -1, -1, 3, 4, 5, -1, -1, -1, -1};
  // Left without the zeroing their constructors give (a store loop on every call): a reach is
  // read only once worked out, a triangle's point only once it was tested.
  union Scratch {
    Scratch() {}
    ReachFrom reach[6];
  } reachScratch;
  ReachFrom *const reach = reachScratch.reach;
  unsigned reached = 0;
  auto outOfReach = [&](const LatticeTriangle &tri) {
    const int slot = kReachSlot[tri.a];
    if (!(reached & (1u << slot))) {
      reach[slot] = Reach(p[tri.a], spheres[0]);
      reached |= 1u << slot;
    }
    return OutOfReach(reach[slot], p[tri.a], p[tri.b], p[tri.c]);
  };
  // A lower bound of each triangle's distance from the first sphere: the gap between the centre
  // and the triangle's bounding box, whose x and z sides are lattice lines. Most triangles that
  // miss the tire lie beyond it, and it costs a fraction of the full test.
  const Vector3d &sc = spheres[0].centre;
  double gapX[3], gapZ[3];
  for (int i = 0; i < 3; ++i) {
    const double gx = std::max(0.0, std::max(xs[i] - sc.x, sc.x - xs[i + 1]));
    const double gz = std::max(0.0, std::max(zs[i] - sc.z, sc.z - zs[i + 1]));
    gapX[i] = gx * gx;
    gapZ[i] = gz * gz;
  }
  const double radius = spheres[0].radius;
  const double reach2 = radius * radius * (1.0 + kBoxMargin);
  double depth = 0.0;
  int full = 0;
  if (!passOver) {
    for (const LatticeTriangle &tri : kTriangles) {
      if (tri.group >= 0 && skip[tri.group]) continue;
      ++full;
      Vector3d hit;
      const double d = TriangleDepth<false>(p[tri.a], p[tri.b], p[tri.c], spheres, &hit);
      if (d > depth) {
        depth = d;
        *contact = hit;
      }
    }
    if (fullTests) *fullTests = full;
    return depth;
  }
  // The triangles of the square under the first sphere's centre go first: the deepest contact
  // is nearly always among them. Any other triangle whose box lies farther from the centre than
  // the radius less that depth cannot go deeper, and is passed over. The rest are then taken in
  // their own order, so the first of equally deep triangles still wins and the answer is the one
  // the full tests of every triangle give, bit for bit.
  double found[18];
  union Hits {
    Hits() {}
    Vector3d at[18];
  } hitScratch;
  Vector3d *const hits = hitScratch.at;
  uint32_t tested = 0;
  double first = 0.0;
  for (int row = 0; row < 3; ++row) {
    if (gapZ[row] != 0.0) continue;
    for (int column = 0; column < 3; ++column) {
      if (gapX[column] != 0.0) continue;
      for (const int t : kSquares.t[column + 3 * row]) {
        const LatticeTriangle &tri = kTriangles[t];
        if (tri.group >= 0 && skip[tri.group]) continue;
        if (BoxOutOfReach(tri, gapX, gapZ, p, sc.y, reach2)) continue;
        if (tri.group >= 0 && outOfReach(tri)) continue;
        ++full;
        tested |= 1u << t;
        found[t] = TriangleDepth<true>(p[tri.a], p[tri.b], p[tri.c], spheres, &hits[t]);
        if (found[t] > first) first = found[t];
      }
    }
  }
  // The margin is absolute here (the radius's share): the radius less the depth may be tiny.
  const double beyond = radius - first + radius * kBoxMargin;
  const double deeper2 = first > 0.0 ? beyond * beyond : reach2;
  for (int t = 0; t < 18; ++t) {
    const LatticeTriangle &tri = kTriangles[t];
    double d;
    if (tested & (1u << t)) {
      d = found[t];
    } else {
      if (tri.group >= 0 && skip[tri.group]) continue;
      if (BoxOutOfReach(tri, gapX, gapZ, p, sc.y, deeper2)) continue;
      if (tri.group >= 0 && outOfReach(tri)) continue;
      ++full;
      d = TriangleDepth<true>(p[tri.a], p[tri.b], p[tri.c], spheres, &hits[t]);
    }
    if (d > depth) {
      depth = d;
      *contact = hits[t];
    }
  }
  if (fullTests) *fullTests = full;
  return depth;
}

double TireLatticeSpacing(double w) {
  const double s = w * kSqrt2;
  return s > 0.22 ? s : 0.22;
}

void TireLatticeCoordinates(double c, double s, double out[4], double *base) {
  const double g = 3.0 * s;
  const double i = floor(c * (1.0 / g)) * g, j = i + g;
  *base = i;
  if (c < i + s) {
    out[0] = i - s, out[1] = i, out[2] = i + s, out[3] = j - s;
  } else if (c < j - s) {
    out[0] = i, out[1] = i + s, out[2] = j - s, out[3] = j;
  } else {
    out[0] = i + s, out[1] = j - s, out[2] = j, out[3] = j + s;
  }
}

void HDWheel::LoseContact() {
  load = slidingSpeed = gripUsage = heatingInput = frictionLimit = lateralForce = penetration = 0.0;
  surfaceGrip = 1.0;
  surfaceLeaf = nullptr;
  DropAnchor();
}

void HDWheel::SampleLattice(double s, const double xs[4], const double zs[4], double bi, double bk, double yr,
                            Vector3d p[16], HTreeLeaf *found[16]) {
  const double g = 3.0 * s;
  const double bj = bi + g, bl = bk + g;
  HTreeQuery q;
  HTreeLeaf *corner[4];  // O, P, Q, S: looked up when the first sample must be searched for
  bool cornersFound = false;

  // A lattice moved by a line or two keeps most of its points: where a point's lines were lines
  // of the kept lattice (bit for bit), its sample is taken back under the same conditions as a
  // whole kept lattice's (see HeldLattice), sample by sample.
  int keptX[4] = {-1, -1, -1, -1}, keptZ[4] = {-1, -1, -1, -1};
  auto same = [](double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); };
  if (latticeKeep && latticeGeneration != 0 && latticeGeneration == hTree.generation && same(s, latticeSpacing)) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        if (same(xs[i], latticeX[j])) keptX[i] = j;
        if (same(zs[i], latticeZ[j])) keptZ[i] = j;
      }
  }
  auto sameBumps = [this](const SurfaceEffect *surface) {
    return std::bit_cast<uint32_t>(surface->bumpAmplitude) == std::bit_cast<uint32_t>(latticeBumpAmplitude) &&
           std::bit_cast<uint32_t>(surface->bumpWaveNumber) == std::bit_cast<uint32_t>(latticeBumpWave);
  };

  // The sixteen points lie on four x and four z lines: the bumps' sines of one surface are
  // worked out once per line, the same values BumpyHeight would get point by point.
  const SurfaceEffect *bumpSurface = nullptr;
  double base[16];  // each sample's leaf height without the bumps (the search works it out)
  double sinX[4] = {0.0, 0.0, 0.0, 0.0}, sinZ[4] = {0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < 16; ++k) {
    const double x = xs[k & 3], z = zs[k >> 2];
    if (keptX[k & 3] >= 0 && keptZ[k >> 2] >= 0) {
      const int h = keptX[k & 3] + 4 * keptZ[k >> 2];
      HTreeLeaf *leaf = latticeLeaf[h];
      if (leaf && !leaf->mayOverlap && latticeBase[h] - yr <= 0.0 && (!leaf->surface || sameBumps(leaf->surface))) {
        found[k] = leaf;
        base[k] = latticeBase[h];
        p[k] = Vector3d(x, latticeY[h], z);
        continue;
      }
    }
    if (!cornersFound) {
      cornersFound = true;
      SetSurfaceQuery(q, bi, yr, bk, 0.0, surfaceLeaf);
      corner[0] = hTree.FindSurface(q);
      SetSurfaceQuery(q, bj, yr, bk, 0.0, corner[0]);
      corner[1] = hTree.FindSurface(q);
      SetSurfaceQuery(q, bi, yr, bl, 0.0, corner[0]);
      corner[2] = hTree.FindSurface(q);
      SetSurfaceQuery(q, bj, yr, bl, 0.0, corner[2]);
      corner[3] = hTree.FindSurface(q);
    }
    const int hint = (x <= bi + s ? 0 : 1) + (z <= bk + s ? 0 : 2);
    SetSurfaceQuery(q, x, yr, z, 0.0, corner[hint]);
    found[k] = hTree.FindSurfaceAnyHint(q);
    if (!found[k]) {
      base[k] = 0.0;
      p[k] = Vector3d(x, yr - 100.0, z);
      continue;
    }
    base[k] = q.height;
    const SurfaceEffect *surface = found[k]->surface;
    if (!surface) {
      p[k] = Vector3d(x, base[k], z);
      continue;
    }
    if (surface != bumpSurface) {
      if (!bumpSurface) {
        bumpSurface = surface;
        const double f = surface->bumpWaveNumber;
        for (int i = 0; i < 4; ++i) {
          sinX[i] = LineSine(*this, f, xs[i]);
          sinZ[i] = LineSine(*this, f, zs[i]);
        }
        bumpWave = f;
        for (int i = 0; i < 4; ++i) {
          bumpLine[i] = xs[i];
          bumpSine[i] = sinX[i];
          bumpLine[4 + i] = zs[i];
          bumpSine[4 + i] = sinZ[i];
        }
      } else {
        p[k] = Vector3d(x, WithBumps(*found[k], base[k], x, z), z);
        continue;
      }
    }
    const double a = surface->bumpAmplitude;
    p[k] = Vector3d(x, base[k] + a * (sinX[k & 3] + sinZ[k >> 2]), z);
  }

  if (!latticeKeep) return;
  latticeHeld = 1;
  latticeGeneration = hTree.generation;
  latticeSpacing = s;
  for (int i = 0; i < 4; ++i) {
    latticeX[i] = xs[i];
    latticeZ[i] = zs[i];
  }
  // What the next evaluation tests of all samples at once: whether every leaf is clean (there,
  // and alone under its point), the highest leaf height (NaN when any is not a number), and the
  // surfaces: none, one, or more (then each sample's is compared with the first one's bumps).
  int clean = 1, surfaces = 0;
  double top = -HUGE_VAL;
  const SurfaceEffect *shared = nullptr;
  latticeBumpAmplitude = latticeBumpWave = 0.0f;
  for (int k = 0; k < 16; ++k) {
    latticeLeaf[k] = found[k];
    latticeY[k] = p[k].y;
    latticeBase[k] = base[k];
    if (!found[k] || found[k]->mayOverlap) {
      clean = 0;
      continue;
    }
    const double base = latticeBase[k];
    if (base != base)
      top = base;
    else if (base > top)
      top = base;
    const SurfaceEffect *surface = found[k]->surface;
    if (!surface || surface == shared) continue;
    if (!shared) {
      shared = surface;
      latticeBumpAmplitude = surface->bumpAmplitude;
      latticeBumpWave = surface->bumpWaveNumber;
      surfaces = 1;
    } else {
      surfaces = 2;
    }
  }
  latticeClean = clean;
  latticeTop = top;
  latticeSurface = shared;
  latticeSurfaces = surfaces;
}

void HDWheel::ComputeTireForce(double t) {
  load = slidingSpeed = gripUsage = heatingInput = frictionLimit = lateralForce = penetration = 0.0;
  surfaceGrip = 1.0;
  if (detached || !wheelBody) {
    LoseContact();
    return;
  }
  const Matrix3d &o = wheelBody->orientation;
  Vector3d a(o.m[0][0], o.m[1][0], o.m[2][0]);
  Vector3d u;
  const Vector3d side = Cross(Vector3d(0.0, 1.0, 0.0), a);
  if (side.LengthSquared() > 0.0) {
    u = Cross(a, Normalise(side));
    if (u.y < 0.0) u = -u;
  } else {
    a = Vector3d(0.0, 1.0, 0.0);
    u = Vector3d(0.0, 0.0, 1.0);
  }
  // The tire frame is worked out from the axle turned upwards; the spin is about the wheel's own
  // axle, so on a wheel whose axle leans down (camber, toe, a roll) the tread turns the other way
  // round the turned axle.
  const bool axleTurned = a.y < 0.0;
  if (axleTurned) a = -a;
  const Vector3d c = wheelBody->position;
  const double r = radius + fabs(spinRate) * radiusGrowth;
  const double xc = c.x - r * u.x, zc = c.z - r * u.z;

  const double w = halfWidth;
  TireSphere spheres[2];
  double flat;
  if (r <= w) {
    spheres[0].centre = c + u * (w - r);
    spheres[0].radius = w;
    flat = 0.0;
  } else {
    spheres[0].centre = c;
    spheres[0].radius = r;
    flat = sqrt(r * r - w * w);
  }
  spheres[1].centre = c + a * (w + 1.0);
  spheres[1].radius = sqrt((2.0 * w + 1.0) * (2.0 * w + 1.0) + flat * flat);

  const double s = TireLatticeSpacing(w);
  double xs[4], zs[4], bi, bk;
  TireLatticeCoordinates(xc, s, xs, &bi);
  TireLatticeCoordinates(zc, s, zs, &bk);
  const double yr = c.y + 0.1;

  HTreeQuery q;
  if (!surfaceLeaf) {
    SetSurfaceQuery(q, c.x, yr, c.z, 0.0, nullptr);
    surfaceLeaf = hTree.FindSurface(q);
  }
  // The samples are all written below, by the held lattice or by a fresh one: left without the
  // zeroing a plain array of points gets, which showed as a store loop on every call.
  union Samples {
    Samples() {}
    Vector3d p[16];
  } samples;
  Vector3d *const p = samples.p;
  HTreeLeaf *found[16];
  if (HeldLattice(*this, s, xs, zs, yr, p, found))
    latticeHeld = 1;
  else
    SampleLattice(s, xs, zs, bi, bk, yr, p, found);

  Vector3d x;
  const double depth = TireLatticeDepth(p, xs, zs, xc, zc, s, spheres, true, &x);
  if (!(depth > 0.0)) {
    DropAnchor();
    return;
  }

  const Vector3d n = Normalise(c - x);
  HTreeLeaf *hint = found[5];
  for (int k = 6; !hint && k <= 8; ++k) hint = found[k];
  for (int k = 0; !hint && k < 16; ++k) hint = found[k];
  if (!hint) {
    DropAnchor();
    return;
  }
  SetSurfaceQuery(q, x.x, yr, x.z, 0.0, hint);
  HTreeLeaf *leaf = hTree.FindSurfaceAnyHint(q);
  if (!leaf) leaf = hint;
  surfaceLeaf = leaf;
  const SurfaceEffect *surface = leaf->surface;
  penetration = depth;
  contactPoint = x;

  const Vector3d &v = wheelBody->velocity;
  const double normalLoad = springRate * depth - Dot(n, v) * damper;
  if (normalLoad < 0.0) {
    DropAnchor();
    return;
  }
  load = normalLoad;

  Vector3d d, l;
  double camberInput;
  if (fabs(Dot(a, n)) <= 0.99609375) {
    d = Normalise(Cross(a, n));
    l = Cross(n, d);
    camberInput = Dot(a, n);
  } else {
    const Vector3d b(o.m[0][2], o.m[1][2], o.m[2][2]);
    l = Normalise(Cross(n, b));
    d = Cross(l, n);
    camberInput = Dot(n, Cross(Cross(b, l), b));
  }
  if (camberInput > 1.0) camberInput = 1.0;
  if (camberInput < -1.0) camberInput = -1.0;
  const double camberAngle = asin(camberInput);
  contactCamber = camberAngle;

  const Vector3d xm = x - n * (0.5 * depth);
  const Vector3d vc = v + Cross(wheelBody->angularVelocity, xm - c);
  const double vd = Dot(vc, d), vl = Dot(vc, l);
  slidingSpeed = sqrt(vd * vd + vl * vl);
  const double vx = Dot(v, d), vy = Dot(v, l);
  const double ground = sqrt(vx * vx + vy * vy);
  double k;
  if (ground < lowSpeedLimit) {
    k = inverseLowSpeedLimit;
  } else {
    k = 1.0 / ground;
    DropAnchor();
  }
  const double sx = vd * k, sy = vl * k;
  const double slip = sqrt(sx * sx + sy * sy);
  const double share = slip > 0.0 ? fabs(sx) / (fabs(sx) + fabs(sy)) : 0.0;

  const double e = ground * speedEffects[1] + normalLoad;
  double pl, pg;
  PeakSlips(latPeak, longPeak, e, &pl, &pg);
  const double peak = pl + (pg - pl) * share;

  const double ml = CurveValue(latCurve, peak, slip);
  const double braking = CurveValue(brakingCurve, peak, slip), tractive = CurveValue(tractiveCurve, peak, slip);
  double mg;
  if (fabs(vx) < 1.0) {
    const double f = vx * sx > 0.0 ? (1.0 - fabs(vx)) * 0.5 : (1.0 + fabs(vx)) * 0.5;
    mg = braking + (tractive - braking) * f;
  } else {
    mg = vx * sx > 0.0 ? braking : tractive;
  }
  const double mu = slip > 0.0 ? (ml + (mg - ml) * share) / slip : 0.0;
  const double m = mu * slipNormaliser;
  gripUsage = m * peak < 1.0 ? m * peak : 1.0;
  heatingInput = m * (peak * heatPeakComplement + heatPeakProduct);

  const double dry = surface ? surface->dryGrip : 1.0, wet = surface ? surface->wetGrip : 1.0;
  surfaceGrip = dry - wetness * (dry - wet);
  const double glat = (dryLatGrip - wetness * latWetLoss) * rubberFactor;
  const double glon = (dryLongGrip - wetness * longWetLoss) * rubberFactor;
  double grip = surfaceGrip * (glat + (glon - glat) * share);
  grip *= SessionGripFactor(game.sessionKind);
  grip *= wearGripFactor;

  const double nc = normalLoad < loadFit[4] ? normalLoad : loadFit[4];
  double fmax = grip * normalLoad * (((loadFit[0] * nc + loadFit[1]) * nc + loadFit[2]) * nc + loadFit[3]);
  if (speedEffects[0] > 0.0) fmax *= speedEffects[0] / (speedEffects[0] + ground);
  frictionLimit = fmax;

  double flat2 = -mu * fmax * sy, flon = -mu * fmax * sx;

  if (HasAnchor()) {
    const double tread = axleTurned ? -spinRate : spinRate;
    if (tread != 0.0) anchorPoint += d * (tread * (r - 0.5 * depth) * (t - anchorTime));
    anchorTime = t;
    const Vector3d off = anchorPoint - x;
    const double len = off.Length();
    if (len >= 0.03 || slidingSpeed >= 5.0) {
      DropAnchor();
    } else {
      double kappa = (1.0 - ground * inverseLowSpeedLimit) * (1.0 - 0.2 * slidingSpeed) * 110000.0;
      if (len > 0.015) kappa *= 2.0 - len * 66.66666666666667;
      const double alat = kappa * Dot(off, l) + flat2;
      const double alon = flon + kappa * Dot(off, d);
      if (alat * alat + alon * alon > fmax * fmax) {
        DropAnchor();
      } else {
        flat2 = alat;
        flon = alon;
      }
    }
  }
  if (!HasAnchor()) {
    anchorPoint = x;
    anchorTime = t;
  }

  const double thrust = camberThrust * fmax * gripUsage;
  const double ac = fabs(camberAngle);
  if (ac < optimumCamber) {
    flat2 -= thrust * sin(camberAngle * camberScale);
  } else if (ac < kHalfPi) {
    const double t2 = (cos((ac - optimumCamber) * camberFalloff) + 1.0) * 0.5 * thrust;
    flat2 = camberAngle > 0.0 ? flat2 - t2 : flat2 + t2;
  }

  wheelBody->force += n * normalLoad;
  double speedFactor = ground * 0.02;
  if (speedFactor > 1.0) speedFactor = 1.0;
  if (speedFactor < 0.0) speedFactor = 0.0;
  const double resistance = surface ? surface->resistance : 0.0;
  const double rho = ((1.0 + speedFactor) * resistance + rollingResistance) * depth;
  const Vector3d &omega = wheelBody->angularVelocity;
  const double o2 = omega.LengthSquared();
  wheelBody->torque -= o2 > 1.0 ? omega * (rho / sqrt(o2)) : omega * rho;

  flon *= 1.0 - ac * camberLongLoss;
  wheelBody->AddForceAtPoint(x, d * flon + l * flat2);
  lateralForce = flat2;
}

namespace {

// One point of the body against the track: a spring, a damper and the surface's friction when
// it is below the track, with the scrape it makes; its hint leaf carries over. The point's
// clearance (lifted by `lift`; unchanged without a leaf under it) in *clearanceOut. Inlined:
// it runs for twelve points on every force evaluation.
[[gnu::always_inline]] inline void BodyContact(HDVehicle &h, const Vector3d &local, HTreeLeaf *&hint, double lift,
                                               double *clearanceOut) {
  RigidBody *chassis = h.chassis;
  const Vector3d arm = chassis->orientation.Apply(local);
  const Vector3d pt = chassis->position + arm;
  HTreeQuery q;
  SetSurfaceQuery(q, pt.x, pt.y + 0.15, pt.z, 0.35, hint);
  HTreeLeaf *leaf = hTree.FindSurface(q);
  hint = leaf;
  if (!leaf) return;
  // The query's height is the leaf's own at the point, worked out by the search's test.
  const double clearance = pt.y - WithBumps(*leaf, q.height, pt.x, pt.z) + lift;
  *clearanceOut = clearance;
  if (!(clearance < 0.0)) return;
  h.undertrayTouched = 1;
  const Vector3d n = LeafNormal(*leaf, pt.x, pt.z);
  const Vector3d v = chassis->velocity + Cross(chassis->angularVelocity, arm);
  const double vn = Dot(v, n);
  const double f = vn * h.undertrayDamper + clearance * h.undertraySpring;
  if (!(f > 0.0)) return;
  Vector3d tangent = v - n * vn;
  const double slide = tangent.Length();
  if (slide > 1.0) tangent = tangent * (1.0 / slide);
  const SurfaceEffect *surface = leaf->surface;
  const double named = surface ? (double)surface->collisionFriction : 0.0;
  const double collision = named > 0.0 ? named : kDefaultBodyFriction;
  chassis->AddForceAtArm(arm, (n - tangent * ((double)h.undertrayFriction * collision)) * f);
  if (f > h.undertrayLargestForce && surface && surface->scraping) {
    h.undertrayLargestForce = f;
    double intensity = slide * 0.0078125 * f * 0.00048828125;
    if (intensity > 1.0) intensity = 1.0;
    double size = slide * 0.01 + 0.5;
    if (size > 2.0) size = 2.0;
    if (h.owner && intensity > h.owner->scrape.intensity) {
      ScrapeRecord &s = h.owner->scrape;
      s.intensity = (float)intensity;
      s.size = (float)size;
      s.point[0] = (float)pt.x;
      s.point[1] = (float)pt.y;
      s.point[2] = (float)pt.z;
    }
  }
}

}  // namespace

void HDVehicle::ComputeContacts() {
  const Matrix3d &r = chassis->orientation;
  const TrackConditions &wx = trackConditions;
  const double onPath = wx.GetOnPathWetness(), offPath = wx.GetOffPathWetness();
  const Waypoint *wp = owner ? owner->vehicle.GetNearestWaypoint() : nullptr;
  const bool lineKnown = wp && wp->branch == 0;  // the racing line runs on the main track only
  for (HDWheel &w : wheels) {
    const Vector3d &p = w.wheelBody ? w.wheelBody->position : chassis->position;
    double across = 0.0, base = 0.0;
    if (wp) {
      across = wp->perp.x * p.x + wp->perp.y * p.y + wp->perp.z * p.z;
      base = (double)wp->perp.x * wp->pos.x + (double)wp->perp.y * wp->pos.y + (double)wp->perp.z * wp->pos.z;
    }
    if (onPath != offPath && wp)
      w.wetness = wx.GetWetnessAtOffset((float)fabs(across - (base + wp->wetLateral)));
    else
      w.wetness = onPath;  // without a waypoint every wheel takes the on-path wetness
    w.rubberFactor = lineKnown ? (double)RacingLineGripFactor((float)(across - (base + wp->dryLateral))) : 1.0;
  }

  HTreeQuery q;
  if (FrontWingAttached()) {
    const Vector3d pt = chassis->position + r.Apply(frontWingPoint);
    SetSurfaceQuery(q, pt.x, pt.y + 0.15, pt.z, 0.35, frontWingLeaf);
    frontWingLeaf = hTree.FindSurface(q);
    frontWingClearance = frontWingLeaf ? pt.y - q.height : frontWingMaxHeight;
  }

  // A tire meets the track with the tread away from the car: once the car lies beyond its side
  // (its up axis pointing down) the wheels are above the body, which the track meets first.
  const double up = r.m[1][1];
  if (up > 0.0) {
    for (HDWheel &w : wheels) w.ComputeTireForce(time);
  } else {
    for (HDWheel &w : wheels) w.LoseContact();
  }

  const double lift = playerFile.halfRate.value == 1 ? 0.01 : 0.0;
  for (int k = 0; k < HDV_UNDERTRAY_POINTS; ++k)
    BodyContact(*this, undertray[k], undertrayLeaf[k], lift, &undertrayClearance[k]);
  // The roof can reach the track only when the car leans far over.
  if (up < 0.5) {
    for (int k = 0; k < HDV_ROOF_POINTS; ++k) {
      double clearance;
      BodyContact(*this, roof[k], roofLeaf[k], lift, &clearance);
    }
  }

  if (holdSprings) {
    for (int i = 0; i < HDW_COUNT; ++i) {
      const Vector3d arm = r.Apply(undertray[i]);
      const Vector3d pt = chassis->position + arm;
      const Vector3d v = chassis->velocity + Cross(chassis->angularVelocity, arm);
      chassis->AddForceAtArm(arm, (holdTarget[i] - pt) * 160000.0 - v * 6500.0);
    }
  }
}

void HDVehicle::SetJacks(float h0, float h1, float h2, float h3) {
  if (!IsBuilt()) return;
  const float h[4] = {h0, h1, h2, h3};
  if (h0 == 0.0f && h1 == 0.0f && h2 == 0.0f && h3 == 0.0f) {
    holdSprings = 0;
    return;
  }
  holdSprings = 1;
  const Matrix3d &r = chassis->orientation;
  for (int i = 0; i < HDW_COUNT; ++i) {
    const Vector3d arm = r.Apply(undertray[i]);
    const Vector3d pt = chassis->position + arm;
    holdTarget[i] = Vector3d(pt.x,
                             chassis->position.y + arm.y - undertrayClearance[i] + (double)h[i] + wheels[i].jackOffset +
                                 chassisMass * 0.000015328125,
                             pt.z);
  }
}

}  // namespace ktrn
