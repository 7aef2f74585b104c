// The animation kit's small math: quaternions stored x, y, z, w as the actor and motion files
// store them, and 4 x 4 matrices in the engine's row-vector layout (p' = p * M, rows 0..2 the
// axes, row 3 the position), so a node's world matrix can go straight to an instance.
#pragma once

#include "engine/vecmath.h"

namespace ktrn {

struct AnimQuat {
  float x, y, z, w;
};

AnimQuat AnimQuatIdentity();
AnimQuat AnimQuatNormalize(const AnimQuat &q);  // the identity for a zero quaternion
AnimQuat AnimQuatMultiply(const AnimQuat &a, const AnimQuat &b);  // a then b: rotates by b, then by a
AnimQuat AnimQuatConjugate(const AnimQuat &q);
// From a (t = 0) to b (t = 1) along the shorter arc, normalised.
AnimQuat AnimQuatSlerp(const AnimQuat &a, const AnimQuat &b, float t);
// The rotation by angle radians about the axis (normalised here; the identity for a zero axis).
AnimQuat AnimQuatFromAxisAngle(const Vector3 &axis, float angle);
// The shortest rotation that turns the direction from into the direction to (both non-zero).
AnimQuat AnimQuatFromTo(const Vector3 &from, const Vector3 &to);
Vector3 AnimQuatRotate(const AnimQuat &q, const Vector3 &v);

Vector3 AnimVec(float x, float y, float z);
Vector3 AnimLerp(const Vector3 &a, const Vector3 &b, float t);

struct AnimMatrix {
  float m[16];

  void SetIdentity();
  // Scale, then rotation, then translation (scaleFirst) or rotation, then scale, then translation.
  void Compose(const Vector3 &position, const AnimQuat &rotation, const Vector3 &scale, bool scaleFirst);
  Vector3 GetPosition() const { return AnimVec(m[12], m[13], m[14]); }
  void SetPosition(const Vector3 &p) { m[12] = p.x, m[13] = p.y, m[14] = p.z; }
  Vector3 TransformPoint(const Vector3 &p) const;
  Vector3 TransformVector(const Vector3 &v) const;  // without the translation
  // The inverse of an affine matrix into out; false (and the identity) when it is singular.
  bool Inverse(AnimMatrix &out) const;
  // The rotation of rows 0..2 with their lengths taken out.
  AnimQuat GetRotation() const;
};

// out = a * b (a applied first); out may be a or b.
void AnimMatrixMultiply(const AnimMatrix &a, const AnimMatrix &b, AnimMatrix &out);

}  // namespace ktrn
