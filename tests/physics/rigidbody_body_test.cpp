// One rigid body: rotation helpers and the midpoint step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "physics/rigidbody.h"

using namespace ktrn;

static void ExpectNear(const Vector3d &a, const Vector3d &b, double tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

static bool SameBits(const void *a, const void *b, size_t n) { return memcmp(a, b, n) == 0; }

TEST(RigidBodyMath, EulerRoundTripAndRotationConventions) {
  const Vector3d angles[] = {{0.3, -1.1, 2.0}, {-0.7, 0.2, -2.9}, {1.2, 3.0, 0.1}, {0.0, 0.0, 0.0}};
  for (const Vector3d &a : angles) {
    Matrix3d m;
    m.SetFromEuler(a);
    ExpectNear(m.ToEuler(), a, 1e-12);
    // The columns are an orthonormal right-handed set.
    Vector3d c0(m.m[0][0], m.m[1][0], m.m[2][0]), c1(m.m[0][1], m.m[1][1], m.m[2][1]),
        c2(m.m[0][2], m.m[1][2], m.m[2][2]);
    ExpectNear(Cross(c0, c1), c2, 1e-12);
  }
  // Ry * Rx * Rz: a pure yaw of 90 degrees turns body -z (forward) into world -x.
  Matrix3d yaw;
  yaw.SetFromEuler(Vector3d(0, M_PI / 2, 0));
  ExpectNear(yaw.Apply(Vector3d(0, 0, -1)), Vector3d(-1, 0, 0), 1e-15);

  // Gimbal case: pitch of exactly -90 degrees puts m12 at 1 and z at 0.
  Matrix3d g;
  g.SetFromEuler(Vector3d(-M_PI / 2, 0.4, 0.0));
  Matrix3d back;
  back.SetFromEuler(g.ToEuler());
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(back.m[r][c], g.m[r][c], 1e-12);

  // World and local rotations: Rot(v) * M versus M * Rot(v).
  Matrix3d base;
  base.SetFromEuler(Vector3d(0.2, 0.5, -0.3));
  Matrix3d world = base, local = base;
  Vector3d v(0.0, 0.0, 0.25);
  world.RotateWorld(v);
  Vector3d localAngles;
  local.RotateLocal(v, &localAngles);
  Matrix3d expectWorld, expectLocal;
  Matrix3d::Multiply(RotationMatrix(v), base, &expectWorld);
  Matrix3d::Multiply(base, RotationMatrix(v), &expectLocal);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      EXPECT_DOUBLE_EQ(world.m[r][c], expectWorld.m[r][c]);
      EXPECT_DOUBLE_EQ(local.m[r][c], expectLocal.m[r][c]);
    }
  ExpectNear(localAngles, local.ToEuler(), 0.0);
  Matrix3d localX = base;
  localX.RotateLocalX(0.25);
  Matrix3d viaVector = base;
  viaVector.RotateLocal(Vector3d(0.25, 0, 0));
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(localX.m[r][c], viaVector.m[r][c], 1e-15);

  // The zero rotation leaves the matrix bit for bit.
  Matrix3d same = base;
  same.RotateWorld(Vector3d());
  EXPECT_TRUE(SameBits(&same, &base, sizeof base));
}

TEST(RigidBodyMath, PerpendicularPairAndRotationBetween) {
  Vector3d u, p1, p2;
  // abs(x) exactly 0.7 takes the y axis as auxiliary: p1 is then perpendicular to y.
  Vector3d axis(0.7, std::sqrt(1.0 - 0.49), 0.0);
  MakePerpendicularPair(axis, &u, &p1, &p2);
  Vector3d expectP1 = Normalise(Cross(u, Vector3d(0, 1, 0)));
  ExpectNear(p1, expectP1, 0.0);
  for (const Vector3d &a : {Vector3d(0, 0, 3), Vector3d(-2, 0.1, 0.4), axis}) {
    MakePerpendicularPair(a, &u, &p1, &p2);
    EXPECT_NEAR(u.Length(), 1.0, 1e-15);
    EXPECT_NEAR(Dot(u, p1), 0.0, 1e-15);
    EXPECT_NEAR(Dot(u, p2), 0.0, 1e-15);
    EXPECT_NEAR(Dot(p1, p2), 0.0, 1e-15);
    EXPECT_NEAR(p1.Length(), 1.0, 1e-15);
    EXPECT_NEAR(p2.Length(), 1.0, 1e-15);
  }

  Vector3d r;
  Vector3d a = Normalise(Vector3d(1, 2, 3));
  RotationBetween(a, a, &r);
  EXPECT_EQ(r.x, 0.0);
  EXPECT_EQ(r.y, 0.0);
  EXPECT_EQ(r.z, 0.0);
  Vector3d b = Normalise(Vector3d(-1, 0.5, 2));
  RotationBetween(a, b, &r);
  ExpectNear(RotationMatrix(r).Apply(a), b, 1e-14);
}

static void MakeSpinningBody(RigidBody *b) {
  b->Init("chassis", 300.0, Vector3d(120.0, 400.0, 350.0));
  b->position = Vector3d(1.0, 0.5, -2.0);
  b->SetOrientation(Vector3d(0.1, 0.7, -0.2));
  b->velocity = Vector3d(3.0, 0.2, -10.0);
  b->SetAngularVelocity(Vector3d(0.4, -1.3, 2.2));
}

// The rotation matrix against one built with the library's sine and cosine of the angle, for
// the turns of a step (worked from the squared angle alone) and for larger ones, on both sides
// of the switch between the two forms: every entry within rounding, and the columns stay an
// orthonormal set.
TEST(RigidBodyMath, RotationMatrixFollowsTheLibrary) {
  auto library = [](const Vector3d &v) {
    const double a = v.Length();
    const Vector3d k = v * (1.0 / a);
    const double s = std::sin(a), c = std::cos(a), t = 1.0 - c;
    Matrix3d r;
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
  };
  uint64_t seed = 12345;
  auto uniform = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double)(seed >> 11) * 0x1.0p-53;
  };
  const double lengths[] = {1e-300, 1e-9, 1e-4, 2.5e-3, 0.0625, 0.124, 0.126, 0.25, 0.4999, 0.5, 0.5001, 1.0, 3.0};
  double worst = 0.0, worstOrtho = 0.0;
  for (double length : lengths)
    for (int n = 0; n < 400; n++) {
      Vector3d d(uniform() - 0.5, uniform() - 0.5, uniform() - 0.5);
      if (n < 3) d = Vector3d(n == 0, n == 1, n == 2);
      // Random lengths up to the listed one, and the listed one itself.
      const double a = n % 2 ? length * uniform() : length;
      if (!(a > 0.0)) continue;
      const Vector3d v = Normalise(d) * a;
      const Matrix3d got = RotationMatrix(v), want = library(v);
      for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) worst = std::fmax(worst, std::fabs(got.m[r][c] - want.m[r][c]));
      const Matrix3d product = [&] {
        Matrix3d p;
        Matrix3d::Multiply(got.Transposed(), got, &p);
        return p;
      }();
      for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) worstOrtho = std::fmax(worstOrtho, std::fabs(product.m[r][c] - (r == c)));
    }
  EXPECT_LE(worst, 6.7e-16);  // three units in the last place of 1
  EXPECT_LE(worstOrtho, 1.2e-15);
  // The zero turn is the identity, bit for bit, and a tiny one keeps its first-order part.
  const Matrix3d zero = RotationMatrix(Vector3d()), identity;
  EXPECT_TRUE(SameBits(&zero, &identity, sizeof zero));
  EXPECT_EQ(RotationMatrix(Vector3d(0, 0, 1e-20)).m[1][0], 1e-20);
  EXPECT_EQ(RotationMatrix(Vector3d(0, 0, 1e-20)).m[0][0], 1.0);
}

TEST(RigidBodyStep, HalfStepAndRestoreAreBitExact) {
  RigidBody b;
  MakeSpinningBody(&b);
  // One full step first, so the angular velocity is the one derived from the momentum.
  b.force = Vector3d(10, -2943, 40);
  b.torque = Vector3d(5, 0, -7);
  b.HalfStep(0.00125);
  b.FullStep(0.0025);

  b.force = Vector3d(120, -2900, 33);
  b.torque = Vector3d(-3, 8, 1);
  RigidBody before;
  before.Init("copy", 1.0, Vector3d(1, 1, 1));
  const size_t stateBytes = offsetof(RigidBody, savedPosition) - offsetof(RigidBody, position);
  memcpy((char *)&before + offsetof(RigidBody, position), (char *)&b + offsetof(RigidBody, position), stateBytes);

  b.HalfStep(0.00125);
  b.force = Vector3d(1e4, 0, 0);  // midpoint forces differ; Restore must bring back the saved ones
  b.torque = Vector3d(0, 1e3, 0);
  b.Restore();
  EXPECT_TRUE(SameBits((char *)&before + offsetof(RigidBody, position), (char *)&b + offsetof(RigidBody, position),
                       stateBytes));
}

TEST(RigidBodyStep, FreeFlightMatchesTheMidpointRule) {
  RigidBody b;
  b.Init("ball", 2.0, Vector3d(0.1, 0.1, 0.1));
  b.velocity = Vector3d(1.0, 5.0, 0.0);
  const double h = 0.0025;
  for (int i = 0; i < 400; i++) {
    b.force = Vector3d(0, -9.81 * 2.0, 0);
    b.torque = Vector3d();
    b.HalfStep(h / 2);
    b.force = Vector3d(0, -9.81 * 2.0, 0);
    EXPECT_EQ(b.FullStep(h), 1.0);
  }
  // Constant acceleration: the midpoint rule is exact up to rounding.
  ExpectNear(b.position, Vector3d(1.0, 5.0 - 0.5 * 9.81, 0.0), 1e-9);
  ExpectNear(b.velocity, Vector3d(1.0, 5.0 - 9.81, 0.0), 1e-9);

  // A torque-free spin about a principal axis keeps its rate.
  RigidBody s;
  s.Init("wheel", 10.0, Vector3d(0.8, 0.5, 0.5));
  s.SetAngularVelocity(Vector3d(50.0, 0, 0));
  for (int i = 0; i < 400; i++) {
    s.HalfStep(h / 2);
    s.FullStep(h);
  }
  ExpectNear(s.angularVelocity, Vector3d(50.0, 0, 0), 1e-9);
  EXPECT_NEAR(s.orientation.ToEuler().x, std::remainder(50.0, 2 * M_PI), 1e-9);
}

TEST(RigidBodyStep, StepRatioFollowsForceAndTorqueChanges) {
  struct Case {
    Vector3d savedForce, midForce, savedTorque, midTorque;
    double ratio;
  };
  // Mass 100 kg, smallest moment 2 kg m^2.
  const Case cases[] = {
      {{0, 0, 0}, {25600, 0, 0}, {}, {}, 0.25},             // 0.5 / (25600 / 12800)
      {{0, 0, 0}, {12800, 0, 0}, {}, {}, 0.5},              // a = 1
      {{1000, 0, 0}, {1400, 0, 0}, {}, {}, 1.0},            // changed by under half
      {{}, {}, {0, 0, 0}, {0, 1024, 0}, 0.125},             // 0.5 / (1024 / 256)
      {{0, 0, 0}, {25600, 0, 0}, {0, 0, 0}, {0, 2048, 0}, 0.0625},  // the smaller ratio wins
  };
  for (const Case &c : cases) {
    RigidBody b;
    b.Init("b", 100.0, Vector3d(5.0, 2.0, 3.0));
    b.force = c.savedForce;
    b.torque = c.savedTorque;
    b.HalfStep(0.001);
    b.force = c.midForce;
    b.torque = c.midTorque;
    EXPECT_DOUBLE_EQ(b.FullStep(0.002), c.ratio);
  }
}

TEST(RigidBodyStep, AngularVelocitySurvivesReorientation) {
  RigidBody b;
  b.Init("b", 5.0, Vector3d(1.0, 2.0, 3.0));
  b.SetOrientation(Vector3d(0.3, 0.2, 0.1));
  b.SetAngularVelocity(Vector3d(1.0, -2.0, 0.5));
  b.SetOrientation(Vector3d(0.3, 0.2, 0.1));
  ExpectNear(b.angularVelocity, Vector3d(1.0, -2.0, 0.5), 1e-14);
}

TEST(RigidBodyStep, ImpulseAndPointResponse) {
  RigidBody b;
  b.Init("part", 4.0, Vector3d(0.5, 0.5, 0.5));
  Vector3d p(0.0, 0.0, 1.0), n(1.0, 0.0, 0.0);
  double speed, invMass;
  Vector3d tangential;
  b.PointResponse(p, n, &speed, &invMass, &tangential);
  EXPECT_DOUBLE_EQ(speed, 0.0);
  // 1/m + (r x n)^2 / I for a sphere-like body: 0.25 + 1 / 0.5.
  EXPECT_DOUBLE_EQ(invMass, 2.25);
  // An impulse of 1 N s along n at p: the point's speed changes by exactly the inverse mass.
  b.ApplyImpulse(n, b.position - p);
  b.PointResponse(p, n, &speed, &invMass, &tangential);
  EXPECT_NEAR(speed, 2.25, 1e-15);
  ExpectNear(tangential, Vector3d(), 1e-15);
}
