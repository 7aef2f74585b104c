/*
 * Integrates a rigid body with the explicit midpoint rule and supplies the rotation algebra that
 * the step rests on. The angular momentum is what gets integrated. The angular velocity is derived
 * from it through the world inverse inertia, which has to be rebuilt first whenever the
 * orientation changes. HalfStep saves the state and moves to the middle of the step, the caller
 * works out the loads there, and FullStep starts again from the saved state with the midpoint
 * rates. Restore goes back to the saved state so that a step can be repeated.
 */
#include "physics/rigidbody.h"

#include <cmath>
#include <cstring>

#include "physics/trig.h"

namespace ktrn {

void Matrix3d::SetIdentity() {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) m[r][c] = r == c ? 1.0 : 0.0;
}

void Matrix3d::SetFromEuler(const Vector3d &a) {
  double sx = std::sin(a.x), cx = std::cos(a.x);
  double sy = std::sin(a.y), cy = std::cos(a.y);
  double sz = std::sin(a.z), cz = std::cos(a.z);
  m[0][0] = cz * cy + sz * sx * sy;
  m[0][1] = sx * sy * cz - sz * cy;
  m[0][2] = cx * sy;
  m[1][0] = cx * sz;
  m[1][1] = cx * cz;
  m[1][2] = -sx;
  m[2][0] = sx * sz * cy - sy * cz;
  m[2][1] = sy * sz + sx * cz * cy;
  m[2][2] = cx * cy;
}

// Reads x from the one entry that is a bare sine, then y and z from the entries that share the
// factor cos(x).
Vector3d Matrix3d::ToEuler() const {
  // Rounding can push a rotation entry just past 1; asin would then give NaN.
  double s = m[1][2];
  if (s > 1.0) s = 1.0;
  if (s < -1.0) s = -1.0;
  Vector3d a;
  a.x = -std::asin(s);
  // With cos(x) at zero those shared entries vanish and only a combination of y and z is defined,
  // so z is set to 0 and y takes it all. For x = 90, y = 50, z = 20 degrees the answer is 90, 30,
  // 0, which gives the same matrix.
  if (std::fabs(s) == 1.0) {
    a.y = std::atan2(-m[2][0], m[0][0]);
    a.z = 0.0;
  } else {
    a.y = std::atan2(m[0][2], m[2][2]);
    a.z = std::atan2(m[1][0], m[1][1]);
  }
  return a;
}

namespace {

// Beyond this squared angle (half a radian) the rotation is built from its angle.
constexpr double kSeriesAngleSquared = 0.25;

// sin(a) / a and (1 - cos(a)) / a^2 as series in x = a^2, for x up to kSeriesAngleSquared: the
// first term left out is below 1e-19 of either there. Summed in groups (by x^2 and x^4), which
// shortens the chain of dependent multiplications.
inline double SineOverAngle(double x) {
  const double x2 = x * x, x4 = x2 * x2;
  const double a = 1.0 + x * (-1.0 / 6.0), b = 1.0 / 120.0 + x * (-1.0 / 5040.0);
  const double c = 1.0 / 362880.0 + x * (-1.0 / 39916800.0);
  const double d = 1.0 / 6227020800.0 + x * (-1.0 / 1307674368000.0);
  return (a + x2 * b) + x4 * (c + x2 * d);
}
// The coefficients run from 1/2! to -1/16!. The division by a^2 is already in them, so x = 0 gives
// 0.5 and not 0/0.
inline double VersineOverAngleSquared(double x) {
  const double x2 = x * x, x4 = x2 * x2;
  const double a = 0.5 + x * (-1.0 / 24.0), b = 1.0 / 720.0 + x * (-1.0 / 40320.0);
  const double c = 1.0 / 3628800.0 + x * (-1.0 / 479001600.0);
  const double d = 1.0 / 87178291200.0 + x * (-1.0 / 20922789888000.0);
  return (a + x2 * b) + x4 * (c + x2 * d);
}

}  // namespace

Matrix3d RotationMatrix(const Vector3d &v) {
  Matrix3d r;
  double len2 = v.LengthSquared();
  // Written as a negated comparison so that a NaN length also returns the identity.
  if (!(len2 > 0.0)) return r;
  if (len2 < kSeriesAngleSquared) {
    // The turns of a step: R = c I + (s / a) [v]x + ((1 - c) / a^2) v v^T, from the squared
    // angle alone, without its root, a division or a reduction of the angle.
    const double s = SineOverAngle(len2), t = VersineOverAngleSquared(len2);
    // For 0.1 radian about z: len2 = 0.01, s = 0.998334, t = 0.499583, so c = 0.995004 and
    // r.m[1][0] = 0.0998334, the sine of 0.1.
    const double c = 1.0 - len2 * t;
    const double tx = t * v.x, ty = t * v.y, tz = t * v.z;
    const double sx = s * v.x, sy = s * v.y, sz = s * v.z;
    r.m[0][0] = c + tx * v.x;
    r.m[0][1] = tx * v.y - sz;
    r.m[0][2] = tx * v.z + sy;
    r.m[1][0] = ty * v.x + sz;
    r.m[1][1] = c + ty * v.y;
    r.m[1][2] = ty * v.z - sx;
    r.m[2][0] = tz * v.x - sy;
    r.m[2][1] = tz * v.y + sx;
    r.m[2][2] = c + tz * v.z;
    return r;
  }
  double angle = std::sqrt(len2);
  Vector3d k = v * (1.0 / angle);
  double s, c;
  SineCosine(angle, &s, &c);
  const double t = 1.0 - c;
  r.m[0][0] = c + t * k.x * k.x;
  r.m[0][1] = t * k.x * k.y - s * k.z;
  r.m[0][2] = t * k.x * k.z + s * k.y;
  r.m[1][0] = t * k.y * k.x + s * k.z;
  r.m[1][1] = c + t * k.y * k.y;
  r.m[1][2] = t * k.y * k.z - s * k.x;
  r.m[2][0] = t * k.z * k.x - s * k.y;
  r.m[2][1] = t * k.z * k.y + s * k.x;
  r.m[2][2] = c + t * k.z * k.z;
  return r;
}

void Matrix3d::RotateWorld(const Vector3d &v) {
  if (!(v.LengthSquared() > 0.0)) return;
  Multiply(RotationMatrix(v), *this, this);
}

// The angles are written even when v is zero and the matrix stays as it was.
void Matrix3d::RotateLocal(const Vector3d &v, Vector3d *anglesOut) {
  if (v.LengthSquared() > 0.0) Multiply(*this, RotationMatrix(v), this);
  if (anglesOut) *anglesOut = ToEuler();
}

void Matrix3d::RotateLocalX(double a, Vector3d *anglesOut) {
  Matrix3d rx;
  double s, c;
  SineCosine(a, &s, &c);
  rx.m[1][1] = c;
  rx.m[1][2] = -s;
  rx.m[2][1] = s;
  rx.m[2][2] = c;
  Multiply(*this, rx, this);
  if (anglesOut) *anglesOut = ToEuler();
}

Matrix3d Matrix3d::Transposed() const {
  Matrix3d t;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) t.m[r][c] = m[c][r];
  return t;
}

// The axis must not be zero, since its length is a divisor.
void MakePerpendicularPair(const Vector3d &axis, Vector3d *unitAxis, Vector3d *p1, Vector3d *p2) {
  Vector3d u = axis * (1.0 / axis.Length());
  // The helper axis is chosen to lie well away from u, so the cross product is never shorter than
  // about 0.7 and normalises accurately.
  Vector3d h = std::fabs(u.x) < 0.7 ? Vector3d(1.0, 0.0, 0.0) : Vector3d(0.0, 1.0, 0.0);
  *unitAxis = u;
  *p1 = Normalise(Cross(u, h));
  *p2 = Normalise(Cross(u, *p1));
}

// The cross product gives the direction and the dot product the angle: x onto y gives c = (0, 0,
// 1), d = 0 and the result (0, 0, pi/2).
void RotationBetween(const Vector3d &a, const Vector3d &b, Vector3d *out) {
  Vector3d c = Cross(a, b);
  *out = c;
  // Also taken for exactly opposite vectors; going on would divide by a zero length.
  if (c.x == 0.0 && c.y == 0.0 && c.z == 0.0) return;
  double d = Dot(a, b);
  if (d > 1.0) d = 1.0;
  if (d < -1.0) d = -1.0;
  *out = c * (std::acos(d) / c.Length());
}

// The owned pointers must start null because Init and Clear delete them unconditionally.
RigidBody::RigidBody()
    : name(nullptr), mass(0.0), inverseMass(0.0), rhs(nullptr), matrix(nullptr), jointAnchorCount(0),
      jointAnchors(nullptr), hingeAnchorCount(0), hingeAnchors(nullptr), barAnchorCount(0), barAnchors(nullptr),
      jointAnchorRoom(0), hingeAnchorRoom(0), barAnchorRoom(0), pairCells(nullptr) {}

RigidBody::~RigidBody() { Clear(); }

// Mass and all three moments must be nonzero, as their reciprocals are stored. The old name is
// freed before the copy, so bodyName must not point to it.
void RigidBody::Init(const char *bodyName, double bodyMass, const Vector3d &bodyInertia) {
  delete[] name;
  name = nullptr;
  if (bodyName) {
    size_t len = strlen(bodyName);
    name = new char[len + 1];
    memcpy(name, bodyName, len + 1);
  }
  mass = bodyMass;
  inverseMass = 1.0 / bodyMass;
  SetInertia(bodyInertia);
}

// Every pointer is nulled, so the destructor may follow an explicit Clear. rhs and matrix belong
// to the system and are only dropped.
void RigidBody::Clear() {
  delete[] name;
  name = nullptr;
  delete[] jointAnchors;
  delete[] hingeAnchors;
  delete[] barAnchors;
  jointAnchors = nullptr;
  hingeAnchors = nullptr;
  barAnchors = nullptr;
  delete[] pairCells;
  pairCells = nullptr;
  jointAnchorCount = hingeAnchorCount = barAnchorCount = 0;
  jointAnchorRoom = hingeAnchorRoom = barAnchorRoom = 0;
  rhs = nullptr;
  matrix = nullptr;
}

void RigidBody::SetInertia(const Vector3d &bodyInertia) {
  inertia = bodyInertia;
  inverseInertia = Vector3d(1.0 / bodyInertia.x, 1.0 / bodyInertia.y, 1.0 / bodyInertia.z);
  // Keep the world inverse inertia true to the new moments too, so that a body never oriented
  // since answers PointResponse and its first step correctly.
  UpdateWorldInertia();
  // Here the angular velocity is kept and the momentum follows it; SetOrientation does the
  // reverse.
  UpdateAngularMomentum();
}

void RigidBody::SetOrientation(const Vector3d &eulerAngles) {
  orientation.SetFromEuler(eulerAngles);
  UpdateWorldInertia();
  ApplyWorldInverseInertia(angularMomentum, &angularVelocity);
}

// Uses the present orientation, so set that first: a later SetOrientation keeps this momentum and
// may change the velocity.
void RigidBody::SetAngularVelocity(const Vector3d &w) {
  angularVelocity = w;
  UpdateAngularMomentum();
}

void RigidBody::SetPose(const Matrix3d &newOrientation, const Vector3d &newAngularVelocity) {
  orientation = newOrientation;
  UpdateWorldInertia();
  angularVelocity = newAngularVelocity;
  UpdateAngularMomentum();
}

// R * diag(d) * Rt.
static void RotateDiagonal(const Matrix3d &r, const Vector3d &d, Matrix3d *out) {
  // out must not be r, which is still being read. A quarter turn about z takes d = (1, 2, 3) to
  // the diagonal (2, 1, 3).
  double dd[3] = {d.x, d.y, d.z};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      out->m[i][j] = r.m[i][0] * dd[0] * r.m[j][0] + r.m[i][1] * dd[1] * r.m[j][1] + r.m[i][2] * dd[2] * r.m[j][2];
}

void RigidBody::UpdateWorldInertia() { RotateDiagonal(orientation, inverseInertia, &worldInverseInertia); }

// Works from the moments themselves, so it doesn't depend on worldInverseInertia being current.
void RigidBody::UpdateAngularMomentum() {
  Matrix3d worldInertia;
  RotateDiagonal(orientation, inertia, &worldInertia);
  angularMomentum = worldInertia.Apply(angularVelocity);
}

// The arm from the centre is -toCentre, and (-toCentre) x j equals j x toCentre.
void RigidBody::ApplyImpulse(const Vector3d &j, const Vector3d &toCentre) {
  velocity += j * inverseMass;
  angularMomentum += Cross(j, toCentre);
  ApplyWorldInverseInertia(angularMomentum, &angularVelocity);
}

// n must be a unit vector. The inverse effective mass is the speed gained along n per unit of
// impulse along n: inverse mass 0.5, unit inverse inertia, r = (1, 0, 0) and n = (0, 1, 0) give
// 0.5 + 1 = 1.5.
void RigidBody::PointResponse(const Vector3d &p, const Vector3d &n, double *speed, double *inverseEffectiveMass,
                              Vector3d *tangentialVelocity) const {
  Vector3d r = p - position;
  Vector3d u = velocity + Cross(angularVelocity, r);
  double un = Dot(u, n);
  *speed = un;
  *inverseEffectiveMass = inverseMass + Dot(n, Cross(worldInverseInertia.Apply(Cross(r, n)), r));
  if (tangentialVelocity) *tangentialVelocity = u - n * un;
}

// h is already half of the full step.
void RigidBody::HalfStep(double h) {
  savedPosition = position;
  savedOrientation = orientation;
  savedVelocity = velocity;
  savedAngularMomentum = angularMomentum;
  savedForce = force;
  savedTorque = torque;
  // Position moves before velocity, and orientation before angular velocity, so that both use the
  // rates of the step's start.
  position += velocity * h;
  velocity += force * (h * inverseMass);
  orientation.RotateWorld(angularVelocity * h);
  angularMomentum += torque * h;
  UpdateWorldInertia();
  ApplyWorldInverseInertia(angularMomentum, &angularVelocity);
}

// How far a step should shrink because a load changed by over half over the half step and by
// more than a margin scaled by the body's resistance to it.
static double LimitRatio(const Vector3d &now, const Vector3d &saved, double resistance, double ratio) {
  // The squared test (0.25 is a half squared) spares the roots when the load barely changed. With
  // resistance 1, a load going from 100 to 400 gives a = 300 / 228 = 1.32 and a ratio of 0.38;
  // from 0 to 60, a = 0.47 leaves the ratio alone.
  Vector3d delta = now - saved;
  if (delta.LengthSquared() > 0.25 * saved.LengthSquared()) {
    double a = delta.Length() / (saved.Length() + 128.0 * resistance);
    if (a > 0.5 && 0.5 / a < ratio) ratio = 0.5 / a;
  }
  return ratio;
}

double RigidBody::FullStep(double h) {
  double smallestMoment = inertia.x;
  if (inertia.y < smallestMoment) smallestMoment = inertia.y;
  if (inertia.z < smallestMoment) smallestMoment = inertia.z;
  double ratio = LimitRatio(force, savedForce, mass, 1.0);
  ratio = LimitRatio(torque, savedTorque, smallestMoment, ratio);

  // velocity still holds the midpoint value here, so this line must precede the next. From rest
  // with acceleration 2 and h = 1, HalfStep(0.5) leaves velocity 1, and this step ends at position
  // 1 and velocity 2, both exact.
  position = savedPosition + velocity * h;
  velocity = savedVelocity + force * (h * inverseMass);
  orientation = savedOrientation;
  orientation.RotateWorld(angularVelocity * h);
  angularMomentum = savedAngularMomentum + torque * h;
  UpdateWorldInertia();
  ApplyWorldInverseInertia(angularMomentum, &angularVelocity);
  return ratio;
}

// Needs an earlier HalfStep, which fills the saved fields. Angular velocity and world inertia
// aren't saved, so they are derived again.
void RigidBody::Restore() {
  position = savedPosition;
  orientation = savedOrientation;
  velocity = savedVelocity;
  angularMomentum = savedAngularMomentum;
  force = savedForce;
  torque = savedTorque;
  UpdateWorldInertia();
  ApplyWorldInverseInertia(angularMomentum, &angularVelocity);
}

}  // namespace ktrn
