/*
 * Evaluates a cubic Hermite curve between two points and estimates its ground length by adding ten
 * straight chords, so the sum never exceeds the true length.
 */
#include "characters/walksegment.h"

#include <cmath>

namespace ktrn {

Vector3 HermitePoint(const Vector3 &p0, const Vector3 &m0, const Vector3 &p1, const Vector3 &m1, float t) {
  const float t2 = t * t, t3 = t2 * t;
  // At t = 0 only h00 is 1 and at t = 1 only h01, so the curve meets both end points.
  const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
  return Vector3{h00 * p0.x + h10 * m0.x + h01 * p1.x + h11 * m1.x, h00 * p0.y + h10 * m0.y + h01 * p1.y + h11 * m1.y,
                 h00 * p0.z + h10 * m0.z + h01 * p1.z + h11 * m1.z};
}

Vector3 WalkSegment::PointAt(float t) const { return HermitePoint(startPoint, startTangent, endPoint, endTangent, t); }

float WalkSegment::MeasureLength() const {
  float sum = 0.0f;
  Vector3 prev = PointAt(0.0f);
  for (int i = 1; i <= 10; ++i) {
    const Vector3 p = PointAt(float(i) * 0.1f);
    const float dx = p.x - prev.x, dz = p.z - prev.z;
    sum += std::sqrt(dx * dx + dz * dz);
    prev = p;
  }
  return sum;
}

}  // namespace ktrn
