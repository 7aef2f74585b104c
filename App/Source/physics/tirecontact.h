// The geometry of a tire touching the track: the tire's solid as the intersection of two
// spheres, its deepest penetration of a triangle of track samples, the lattice the samples are
// taken on, and the track queries the contacts make.
#pragma once
#include "physics/rigidbody.h"

namespace ktrn {

struct HTreeLeaf;
struct HTreeQuery;

struct TireSphere {
  Vector3d centre;
  double radius;
};

// Fills a height-tree query; the best distance starts at 1e37 (single precision).
void SetSurfaceQuery(HTreeQuery &q, double x, double y, double z, double maxAbove, HTreeLeaf *hint);

// The track's height at (x, z) on the leaf, with the surface's bumps added.
double BumpyHeight(const HTreeLeaf &leaf, double x, double z);

// The grip factor of the rubber laid down by the cars at a lateral distance d (m) from the
// racing line: 1.0 on the groove, falling to 0.94 six metres beyond its edge.
float RacingLineGripFactor(float d);

// The penetration of the tire's solid (spheres s[0] and s[1]) into the triangle A, B, C: 0 when
// they do not meet; the contact point goes to *contact. With earlyOut a triangle plainly out of
// reach of the first sphere is passed over.
double TireContactDepth(const Vector3d &a, const Vector3d &b, const Vector3d &c, const TireSphere s[2],
                        bool earlyOut, Vector3d *contact);

// The deepest penetration of the tire's solid into the triangles of the sample lattice p (on the
// lines xs and zs, spacing s, contact centre xc, zc) that the contact centre selects; the contact
// point goes to *contact, which is left alone when nothing touches. With passOver, triangles
// that bounds show out of reach of the first sphere, or unable to go deeper than one already
// found, skip the full test, and the second sphere's test is left out where the first sphere's
// contact lies deep inside it; the answer is the same either way, bit for bit. *fullTests (when
// given) receives the number of triangles given the full test.
double TireLatticeDepth(const Vector3d p[16], const double xs[4], const double zs[4], double xc, double zc, double s,
                        const TireSphere spheres[2], bool passOver, Vector3d *contact, int *fullTests = nullptr);

// The sample spacing under a tire of half-width w (0.45 x width).
double TireLatticeSpacing(double w);
// The four sample coordinates along one axis for a contact centre at c with spacing s; *base
// receives the big-cell corner (I or K) the samples are formed from.
void TireLatticeCoordinates(double c, double s, double out[4], double *base);

}  // namespace ktrn
