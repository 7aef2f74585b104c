/*
 * Does the quaternion and matrix arithmetic with which the kit blends, places and reads back node
 * transforms. Compose turns a position, rotation and scale into a matrix, AnimMatrixMultiply
 * chains such matrices, and Inverse and GetRotation take them apart again. Zero quaternions and
 * singular matrices end as the identity instead of a division by zero. Nothing is kept between
 * calls.
 */
#include "characters/animmath.h"

#include <cmath>
#include <cstring>

namespace ktrn {

AnimQuat AnimQuatIdentity() { return AnimQuat{0.0f, 0.0f, 0.0f, 1.0f}; }

AnimQuat AnimQuatNormalize(const AnimQuat &q) {
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // The negated comparison also catches a NaN, and isfinite catches squares that overflow: a
  // component of 1e20 gives an infinite length and so the identity.
  if (!(len > 1e-12f) || !std::isfinite(len)) return AnimQuatIdentity();
  return AnimQuat{q.x / len, q.y / len, q.z / len, q.w / len};
}

AnimQuat AnimQuatMultiply(const AnimQuat &a, const AnimQuat &b) {
  return AnimQuat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                  a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// This is the inverse rotation only for a unit quaternion.
AnimQuat AnimQuatConjugate(const AnimQuat &q) { return AnimQuat{-q.x, -q.y, -q.z, q.w}; }

AnimQuat AnimQuatSlerp(const AnimQuat &a, const AnimQuat &b, float t) {
  float cosom = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  AnimQuat e = b;
  if (cosom < 0.0f) {  // the shorter arc
    cosom = -cosom;
    // Negating all four components leaves the rotation itself unchanged.
    e = AnimQuat{-b.x, -b.y, -b.z, -b.w};
  }
  float s0 = 1.0f - t, s1 = t;
  // Above 0.9995 the sine nears zero and rounding may lift the cosine past 1, where acos fails, so
  // the plain weights 1 - t and t stay and the final normalise restores the length. Below it, 90
  // degrees and t = 0.5 give both weights sin 45 / sin 90 = 0.707.
  if (cosom < 0.9995f) {
    const float omega = std::acos(cosom);
    const float sinom = std::sin(omega);
    s0 = std::sin((1.0f - t) * omega) / sinom;
    s1 = std::sin(t * omega) / sinom;
  }
  return AnimQuatNormalize(AnimQuat{s0 * a.x + s1 * e.x, s0 * a.y + s1 * e.y, s0 * a.z + s1 * e.z, s0 * a.w + s1 * e.w});
}

AnimQuat AnimQuatFromAxisAngle(const Vector3 &axis, float angle) {
  const float len = axis.Length();
  if (!(len > 1e-12f)) return AnimQuatIdentity();
  const float s = std::sin(angle * 0.5f) / len;
  return AnimQuat{axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

AnimQuat AnimQuatFromTo(const Vector3 &from, const Vector3 &to) {
  Vector3 a = from, b = to;
  a.NormalizeSafe();
  b.NormalizeSafe();
  const float d = Vector3::Dot(a, b);
  if (d < -0.999999f) {  // half a turn about any axis at right angles to a
    Vector3 axis;
    // The x axis serves unless a lies nearly along it, since crossing near-parallel vectors leaves
    // no usable axis.
    Vector3::Cross(a, std::fabs(a.x) < 0.9f ? AnimVec(1, 0, 0) : AnimVec(0, 1, 0), axis);
    return AnimQuatFromAxisAngle(axis, 3.14159265f);
  }
  Vector3 c;
  Vector3::Cross(a, b, c);
  // The vector part has length sin(angle) and w is 1 + cos(angle); their ratio is the tangent of
  // half the angle. At 90 degrees, 1 against 1 gives 45.
  return AnimQuatNormalize(AnimQuat{c.x, c.y, c.z, 1.0f + d});
}

// q must have unit length; it is not normalised here.
Vector3 AnimQuatRotate(const AnimQuat &q, const Vector3 &v) {
  // v + 2w (u x v) + 2 u x (u x v), u the vector part.
  const Vector3 u = AnimVec(q.x, q.y, q.z);
  Vector3 t;
  Vector3::Cross(u, v, t);
  t = AnimVec(2 * t.x, 2 * t.y, 2 * t.z);
  Vector3 c;
  Vector3::Cross(u, t, c);
  return AnimVec(v.x + q.w * t.x + c.x, v.y + q.w * t.y + c.y, v.z + q.w * t.z + c.z);
}

Vector3 AnimVec(float x, float y, float z) { return Vector3{x, y, z}; }

Vector3 AnimLerp(const Vector3 &a, const Vector3 &b, float t) {
  return AnimVec(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

void AnimMatrix::SetIdentity() {
  memset(m, 0, sizeof m);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void AnimMatrix::Compose(const Vector3 &position, const AnimQuat &rotation, const Vector3 &scale, bool scaleFirst) {
  const AnimQuat q = AnimQuatNormalize(rotation);
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // Row i is the image of axis i.
  const float r[3][3] = {{1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy)},
                         {2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx)},
                         {2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy)}};
  const float s[3] = {scale.x, scale.y, scale.z};
  for (int i = 0; i < 3; i++) {
    // Scaling row i sizes an axis before it is turned; scaling column j sizes the turned result
    // along the fixed axes.
    for (int j = 0; j < 3; j++) m[i * 4 + j] = r[i][j] * (scaleFirst ? s[i] : s[j]);
    m[i * 4 + 3] = 0.0f;
  }
  m[12] = position.x, m[13] = position.y, m[14] = position.z, m[15] = 1.0f;
}

Vector3 AnimMatrix::TransformPoint(const Vector3 &p) const {
  return AnimVec(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                 p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
}

Vector3 AnimMatrix::TransformVector(const Vector3 &v) const {
  return AnimVec(v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                 v.x * m[2] + v.y * m[6] + v.z * m[10]);
}

bool AnimMatrix::Inverse(AnimMatrix &out) const {
  const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
  const float c0 = e * i - f * h, c1 = f * g - d * i, c2 = d * h - e * g;
  const float det = a * c0 + b * c1 + c * c2;
  // A uniform scale of 1e-7 has determinant 1e-21 and counts as singular; 1e-6 gives 1e-18 and
  // passes.
  if (!(std::fabs(det) > 1e-20f) || !std::isfinite(det)) {
    out.SetIdentity();
    return false;
  }
  const float k = 1.0f / det;
  AnimMatrix r;
  r.m[0] = c0 * k, r.m[1] = (c * h - b * i) * k, r.m[2] = (b * f - c * e) * k, r.m[3] = 0;
  r.m[4] = c1 * k, r.m[5] = (a * i - c * g) * k, r.m[6] = (c * d - a * f) * k, r.m[7] = 0;
  r.m[8] = c2 * k, r.m[9] = (b * g - a * h) * k, r.m[10] = (a * e - b * d) * k, r.m[11] = 0;
  // From p' = pA + t follows p = p'A^-1 - tA^-1, so the old position goes through the finished
  // inverse rows and is then negated.
  const Vector3 t = r.TransformVector(AnimVec(m[12], m[13], m[14]));
  r.m[12] = -t.x, r.m[13] = -t.y, r.m[14] = -t.z, r.m[15] = 1;
  out = r;
  return true;
}

AnimQuat AnimMatrix::GetRotation() const {
  Vector3 row[3];
  for (int i = 0; i < 3; i++) {
    row[i] = AnimVec(m[i * 4], m[i * 4 + 1], m[i * 4 + 2]);
    row[i].NormalizeSafe();
  }
  // Rows hold the transposed rotation matrix R: R[j][i] = row[i][j].
  Matrix3 r;
  for (int i = 0; i < 3; i++) {
    r.m[0][i] = row[i].x, r.m[1][i] = row[i].y, r.m[2][i] = row[i].z;
  }
  Quaternion q;
  MatrixToQuaternion(r, q);
  return AnimQuatNormalize(AnimQuat{q.x, q.y, q.z, q.w});
}

void AnimMatrixMultiply(const AnimMatrix &a, const AnimMatrix &b, AnimMatrix &out) {
  // Writing straight into out would spoil terms still to be read when out is a or b.
  AnimMatrix r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      r.m[i * 4 + j] = a.m[i * 4] * b.m[j] + a.m[i * 4 + 1] * b.m[4 + j] + a.m[i * 4 + 2] * b.m[8 + j] +
                       a.m[i * 4 + 3] * b.m[12 + j];
  out = r;
}

}  // namespace ktrn
