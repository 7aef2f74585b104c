// One piece of a crew member's walk: a cubic Hermite curve in the crew frame with its place
// along the whole path. The length is measured over x and z, as the walk moves on the ground.
#pragma once
#include "engine/vecmath.h"

namespace ktrn {

struct WalkSegment {
  float cumulativeStart = 0.0f;  // path length before this piece
  float length = 0.0f;
  Vector3 startPoint{0, 0, 0}, startTangent{0, 0, 0};
  Vector3 endPoint{0, 0, 0}, endTangent{0, 0, 0};
  bool waitForCar = false;

  // The curve's point at t (not limited to 0..1).
  Vector3 PointAt(float t) const;
  // Sums the x-z distances between the curve's points at t = 0, 0.1, .., 1.
  float MeasureLength() const;
};

// The cubic Hermite point of p0, tangent m0 to p1, tangent m1 at t.
Vector3 HermitePoint(const Vector3 &p0, const Vector3 &m0, const Vector3 &p1, const Vector3 &m1, float t);

}  // namespace ktrn
