// Double-precision rigid bodies of the vehicle dynamics: the vector and rotation types, the
// rotation helpers, and one body with its explicit midpoint step. Bodies tied together by
// constraints live in a RigidBodySystem (rbsystem.h); a lone body keeps its system links empty.
#pragma once
#include <cmath>
#include <cstdint>

namespace ktrn {

struct Vector3d {
  double x, y, z;

  constexpr Vector3d() : x(0.0), y(0.0), z(0.0) {}
  constexpr Vector3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

  Vector3d operator+(const Vector3d &b) const { return Vector3d(x + b.x, y + b.y, z + b.z); }
  Vector3d operator-(const Vector3d &b) const { return Vector3d(x - b.x, y - b.y, z - b.z); }
  Vector3d operator-() const { return Vector3d(-x, -y, -z); }
  Vector3d operator*(double s) const { return Vector3d(x * s, y * s, z * s); }
  Vector3d &operator+=(const Vector3d &b) { x += b.x; y += b.y; z += b.z; return *this; }
  Vector3d &operator-=(const Vector3d &b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
  double LengthSquared() const { return x * x + y * y + z * z; }
  double Length() const { return std::sqrt(LengthSquared()); }
  // out := factor * v.
  static void Scale(const Vector3d &v, double factor, Vector3d *out) { *out = v * factor; }
};

inline Vector3d operator*(double s, const Vector3d &v) { return v * s; }
inline double Dot(const Vector3d &a, const Vector3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3d Cross(const Vector3d &a, const Vector3d &b) {
  return Vector3d(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// Every component is a number (not infinite, not NaN).
inline bool Finite(const Vector3d &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// v / |v|; the zero vector stays zero.
inline Vector3d Normalise(const Vector3d &v) {
  const double len = v.Length();
  if (!(len > 0.0)) return Vector3d();
  return v * (1.0 / len);
}

// 3 x 3 matrix stored row by row, multiplying column vectors. As an orientation it maps body
// coordinates to world coordinates: its columns are the body's axes in the world.
struct Matrix3d {
  double m[3][3];

  constexpr Matrix3d() : m{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}} {}

  void SetIdentity();
  // M := Ry(y) * Rx(x) * Rz(z).
  void SetFromEuler(const Vector3d &angles);
  // The angles that SetFromEuler turns back into this matrix.
  Vector3d ToEuler() const;
  // M := Rot(v) * M, the rotation by |v| about v / |v| given in world axes.
  void RotateWorld(const Vector3d &v);
  // M := M * Rot(v), v given in the matrix's own axes; anglesOut receives ToEuler of the result.
  void RotateLocal(const Vector3d &v, Vector3d *anglesOut = nullptr);
  // M := M * Rx(a).
  void RotateLocalX(double a, Vector3d *anglesOut = nullptr);
  // out := a * b (out may be a or b).
  static void Multiply(const Matrix3d &a, const Matrix3d &b, Matrix3d *out) {
    Matrix3d r;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    *out = r;
  }

  // M * v
  Vector3d Apply(const Vector3d &v) const {
    return Vector3d(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                    m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
  }
  // Mt * v
  Vector3d ApplyTransposed(const Vector3d &v) const {
    return Vector3d(m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                    m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z);
  }
  Matrix3d Transposed() const;
  // out := Mt * in.
  void TransposeTimes(const Vector3d &in, Vector3d *out) const { *out = ApplyTransposed(in); }
  // A point of the frame (M, origin) into the world: out := M * local + origin.
  void TransformPoint(const Vector3d &origin, const Vector3d &local, Vector3d *out) const {
    *out = Apply(local) + origin;
  }
  // A world point into the frame (M, origin): out := Mt * (world - origin).
  void InverseTransformPoint(const Vector3d &origin, const Vector3d &world, Vector3d *out) const {
    *out = ApplyTransposed(world - origin);
  }
};

inline bool Finite(const Matrix3d &m) {
  for (const auto &row : m.m)
    if (!std::isfinite(row[0]) || !std::isfinite(row[1]) || !std::isfinite(row[2])) return false;
  return true;
}

inline Vector3d operator*(const Matrix3d &a, const Vector3d &v) { return a.Apply(v); }

// The rotation matrix for the rotation vector v (identity for the zero vector).
Matrix3d RotationMatrix(const Vector3d &v);
// unitAxis := axis / |axis|; p1, p2 complete it to a right-handed set of perpendicular axes.
void MakePerpendicularPair(const Vector3d &axis, Vector3d *unitAxis, Vector3d *p1, Vector3d *p2);
// The rotation vector that turns unit a onto unit b (zero when a x b is exactly zero).
void RotationBetween(const Vector3d &a, const Vector3d &b, Vector3d *out);

struct BodyHinge;

// A body's end of a ball joint (three rows: world x, y, z of the joint point).
struct JointAnchor {
  Vector3d localOffset;  // joint point in body coordinates
  Vector3d worldArm;     // orientation * localOffset, refreshed before every solve
  int32_t firstRow;
  uint8_t side;  // 1 positive body, 0 negative body
};

// A body's end of a hinge (two rows: rotation about the two perpendiculars of the axis).
struct HingeAnchor {
  Vector3d localAxis;
  Vector3d localPerp1, localPerp2;
  Vector3d worldPerp1, worldPerp2;  // refreshed before every solve
  BodyHinge *hinge;
  int32_t firstRow;
  uint8_t side;
};

// A body's end of a bar (one row along the bar).
struct BarAnchor {
  Vector3d localOffset;
  Vector3d worldArm;
  int32_t row;
  uint8_t side;
  double length;       // rest length, the same in both anchors
  Vector3d direction;  // unit vector from the negative end to the positive end
};

class RigidBody {
public:
  char *name;  // upper case, owned
  Vector3d position;
  Matrix3d orientation;
  Vector3d velocity;
  Vector3d angularVelocity;  // world axes, derived from the angular momentum
  Vector3d angularMomentum;  // world axes, the integrated rotational state
  double mass;
  double inverseMass;
  Vector3d inertia;  // principal moments about the body's axes
  Vector3d inverseInertia;
  Matrix3d worldInverseInertia;
  Vector3d force;
  Vector3d torque;
  // State at the start of the current step, for the midpoint rule and Restore.
  Vector3d savedPosition;
  Matrix3d savedOrientation;
  Vector3d savedVelocity;
  Vector3d savedAngularMomentum;
  Vector3d savedForce;
  Vector3d savedTorque;
  // Links into the owning system's constraint system (null for a lone body).
  double *rhs;
  double **matrix;
  int32_t jointAnchorCount;
  JointAnchor *jointAnchors;
  int32_t hingeAnchorCount;
  HingeAnchor *hingeAnchors;
  int32_t barAnchorCount;
  BarAnchor *barAnchors;
  // Room in the anchor arrays, so that appending can never run past them.
  int32_t jointAnchorRoom, hingeAnchorRoom, barAnchorRoom;
  // Where each pair of this body's rows adds into the matrix (offsets from matrix[0], lower
  // triangle), in the order the assembly visits the pairs; set when the system is built.
  int32_t *pairCells;

  RigidBody();
  ~RigidBody();
  RigidBody(const RigidBody &) = delete;
  RigidBody &operator=(const RigidBody &) = delete;

  void Init(const char *bodyName, double bodyMass, const Vector3d &bodyInertia);
  void Clear();
  void SetInertia(const Vector3d &bodyInertia);
  void SetOrientation(const Vector3d &eulerAngles);
  void SetAngularVelocity(const Vector3d &w);
  void UpdateWorldInertia();
  void UpdateAngularMomentum();
  void ApplyWorldInverseInertia(const Vector3d &in, Vector3d *out) const { *out = worldInverseInertia.Apply(in); }

  // Body axes to world axes and back (directions only).
  void ToWorld(const Vector3d &local, Vector3d *out) const { *out = orientation.Apply(local); }
  void ToLocal(const Vector3d &world, Vector3d *out) const { *out = orientation.ApplyTransposed(world); }
  // Velocity of the body point at arm r (world axes) from the centre: v + w x r.
  void PointVelocity(const Vector3d &arm, Vector3d *out) const { *out = velocity + Cross(angularVelocity, arm); }
  // Orientation and angular velocity at once, with the derived inertia and momentum.
  void SetPose(const Matrix3d &newOrientation, const Vector3d &newAngularVelocity);
  void AddCentralForce(const Vector3d &f) { force += f; }

  void AddForceAtPoint(const Vector3d &worldPoint, const Vector3d &f) {
    force += f;
    torque += Cross(worldPoint - position, f);
  }
  void AddForceAtArm(const Vector3d &arm, const Vector3d &f) {
    force += f;
    torque += Cross(arm, f);
  }
  void SubtractForceAtArm(const Vector3d &arm, const Vector3d &f) {
    force -= f;
    torque -= Cross(arm, f);
  }
  // Impulse j applied at a point; toCentre points from that point to the centre of mass.
  void ApplyImpulse(const Vector3d &j, const Vector3d &toCentre);
  // Speed along n of the body point p and the inverse effective mass there.
  void PointResponse(const Vector3d &p, const Vector3d &n, double *speed, double *inverseEffectiveMass,
                     Vector3d *tangentialVelocity = nullptr) const;

  void HalfStep(double h);
  double FullStep(double h);  // returns the step ratio, at most 1.0
  void Restore();

  // Constraint anchors (rbsystem.cpp).
  bool AllocateAnchors();
  JointAnchor *AddJointAnchor(const Vector3d &worldPoint, int32_t firstRow, uint8_t side);
  HingeAnchor *AddHingeAnchor(const Vector3d &worldAxis, int32_t firstRow, uint8_t side, BodyHinge *owner);
  BarAnchor *AddBarAnchor(const Vector3d &worldPoint, int32_t row, uint8_t side, double length);
  // Adds this body's terms to the right-hand side and, with withMatrix, to the matrix.
  void AddConstraintTerms(bool withMatrix = true);
  // Adds this body's share of J M^-1 J^T lambda to out, row by row, without the matrix.
  void AddConstraintProduct(const double *lambda, double *out) const;
  void LinkPairCells();
  void MarkPattern(double **pattern) const;
};

}  // namespace ktrn
