/*
 * Checks the rotation, vector, scalar, FPU and linear-equation helpers against values worked out
 * by hand or by a second route. Matrices are compared with products of elementary rotations, and
 * conversions among Euler angles, matrices and quaternions are run out and back. Quaternions of
 * opposite sign, or angles a full turn apart, describe the same rotation, so the round trips allow
 * for that. The FPU precision outlives the test that changes it, so that test puts the old setting
 * back at its end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/vecmath.h"

namespace {
const float kPi = 3.14159265f;

void ExpectMatrixNear(const Matrix3 &a, const Matrix3 &b, float tol) {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "element " << r << c;
}

// Ry(y)·Rx(x)·Rz(z) built from elementary rotations, independent of EulerToMatrix's formulas.
Matrix3 Compose(float x, float y, float z) {
  Matrix3 rx, ry, rz, t, out;
  rx.SetIdentity(), ry.SetIdentity(), rz.SetIdentity();
  rx.m[1][1] = std::cos(x), rx.m[1][2] = -std::sin(x), rx.m[2][1] = std::sin(x), rx.m[2][2] = std::cos(x);
  ry.m[0][0] = std::cos(y), ry.m[0][2] = std::sin(y), ry.m[2][0] = -std::sin(y), ry.m[2][2] = std::cos(y);
  rz.m[0][0] = std::cos(z), rz.m[0][1] = -std::sin(z), rz.m[1][0] = std::sin(z), rz.m[1][1] = std::cos(z);
  // Matrix products do not commute, so Ry·Rx has to be formed before Rz is multiplied on the
  // right. Another order would describe a different Euler convention.
  Matrix3::Multiply(ry, rx, t);
  Matrix3::Multiply(t, rz, out);
  return out;
}
}  // namespace

TEST(VecMath, AnglesMatricesQuaternionsRoundTrip) {
  // Every x stays within ±π/2, where the angles come back uniquely; beyond that a different triple
  // describes the same rotation. Some y and z values lie close to π or on it, to try the wrap.
  const Vector3 cases[] = {
      {0.0f, 0.0f, 0.0f},  {0.3f, -1.2f, 2.5f},  {-1.5f, 3.1f, -3.1f},
      {1.2f, kPi, 0.7f},   {-0.01f, 0.5f, -2.0f}, {0.9f, -2.9f, 1.0f},
  };
  for (const Vector3 &a : cases) {
    SCOPED_TRACE(testing::Message() << a.x << " " << a.y << " " << a.z);
    Matrix3 m;
    EulerToMatrix(a, m);
    ExpectMatrixNear(m, Compose(a.x, a.y, a.z), 1e-5f);

    Vector3 back;
    MatrixToEuler(m, back);
    EXPECT_NEAR(back.x, a.x, 2e-4f);
    // π and −π are the same angle.
    EXPECT_NEAR(std::remainder(back.y - a.y, 2 * kPi), 0.0f, 2e-4f);
    EXPECT_NEAR(std::remainder(back.z - a.z, 2 * kPi), 0.0f, 2e-4f);

    Quaternion q, fromMatrix;
    EulerToQuaternion(a, q);
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-5f);
    Matrix3 qm;
    QuaternionToMatrix(q, qm);
    ExpectMatrixNear(qm, m, 1e-5f);

    MatrixToQuaternion(m, fromMatrix);
    float dot = q.w * fromMatrix.w + q.x * fromMatrix.x + q.y * fromMatrix.y + q.z * fromMatrix.z;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);  // same rotation, either sign

    Vector3 viaQuat;
    QuaternionToEuler(q, viaQuat);
    Matrix3 again;
    EulerToMatrix(viaQuat, again);
    ExpectMatrixNear(again, m, 1e-4f);
  }
}

TEST(VecMath, GimbalLockPutsTheTurnIntoY) {
  Matrix3 m;
  EulerToMatrix({kPi / 2, 0.4f, 0.3f}, m);
  // Element [1][2] is −sin x, so −1 means x = π/2.
  m.m[1][2] = -1.0f;  // exactly locked
  Vector3 a;
  MatrixToEuler(m, a);
  EXPECT_NEAR(a.x, kPi / 2, 1e-6f);
  EXPECT_EQ(a.z, 0.0f);
  // With cos x at 0 the first column holds cos(y − z) and −sin(y − z), so y and z cannot be told
  // apart. z is set to 0 and y takes the whole 0.4 − 0.3 = 0.1.
  EXPECT_NEAR(a.y, std::atan2(-m.m[2][0], m.m[0][0]), 1e-6f);
  EXPECT_NEAR(a.y, 0.4f - 0.3f, 1e-4f);  // y and z add up about the shared axis

  m.m[1][2] = 1.0000001f;  // just past the lock by rounding: still a number
  MatrixToEuler(m, a);
  // The arc sine of a number above 1 is NaN, so such an element has to be limited or treated as
  // locked before the angle is taken.
  EXPECT_NEAR(a.x, -kPi / 2, 1e-6f);
  EXPECT_EQ(a.z, 0.0f);
  EXPECT_FALSE(std::isnan(a.y));
}

TEST(VecMath, MatrixToQuaternionBranches) {
  // Half turns (trace −1) about each axis take the three diagonal branches.
  const Vector3 axes[] = {{kPi, 0, 0}, {0, kPi, 0}, {0, 0, kPi}};
  // The columns are w, x, y, z. At a half turn w = cos(π/2) = 0, so w cannot serve as the divisor
  // and each row needs a different component for it.
  const float expected[3][4] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 3; i++) {
    Matrix3 m;
    m.SetIdentity();
    m.RotateByVector(axes[i]);
    Quaternion q;
    MatrixToQuaternion(m, q);
    // q and −q are the same rotation, so the sign is turned to make the one large component
    // positive.
    float s = (q.x + q.y + q.z) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(s * q.w, expected[i][0], 1e-3f);
    EXPECT_NEAR(s * q.x, expected[i][1], 1e-3f);
    EXPECT_NEAR(s * q.y, expected[i][2], 1e-3f);
    EXPECT_NEAR(s * q.z, expected[i][3], 1e-3f);
  }
}

TEST(VecMath, SlerpTakesTheShortWayAndBlends) {
  Quaternion a;
  EulerToQuaternion({0.3f, 1.0f, -0.5f}, a);
  // The same rotation as a, but with a dot product of −1. Slerp has to flip one input, after which
  // both ends coincide and each t gives a back.
  Quaternion minusA = {-a.w, -a.x, -a.y, -a.z};
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    Quaternion out;
    Quaternion::Slerp(a, minusA, t, out);
    EXPECT_NEAR(out.w, a.w, 1e-6f);
    EXPECT_NEAR(out.x, a.x, 1e-6f);
    EXPECT_NEAR(out.y, a.y, 1e-6f);
    EXPECT_NEAR(out.z, a.z, 1e-6f);
  }
  // Half way between identity and a quarter turn about y: an eighth turn, still unit length.
  Quaternion id = {1, 0, 0, 0}, quarter, half;
  EulerToQuaternion({0, kPi / 2, 0}, quarter);
  // Quaternions hold half angles: the quarter turn has w = cos(π/4), so the point half way has w =
  // cos(π/8).
  Quaternion::Slerp(id, quarter, 0.5f, half);
  EXPECT_NEAR(half.w, std::cos(kPi / 8), 1e-6f);
  EXPECT_NEAR(half.y, std::sin(kPi / 8), 1e-6f);
  // Close quaternions blend linearly (not renormalised).
  Quaternion near;
  EulerToQuaternion({0, 0.1f, 0}, near);
  Quaternion out;
  Quaternion::Slerp(id, near, 0.5f, out);
  EXPECT_FLOAT_EQ(out.w, 0.5f * id.w + 0.5f * near.w);
  EXPECT_FLOAT_EQ(out.y, 0.5f * near.y);
  // Output may alias an input.
  Quaternion::Slerp(id, quarter, 0.5f, id);
  EXPECT_NEAR(id.w, half.w, 1e-7f);
}

TEST(VecMath, RotationVectorAndRotateByVector) {
  Vector3 zero;
  QuaternionToRotationVector({1, 0, 0, 0}, zero);
  EXPECT_TRUE(zero.IsZero());

  // The length is √0.56, about 0.75 rad. Being below π, it comes back as v itself and not as the
  // shorter turn the other way.
  Vector3 v = {0.2f, -0.4f, 0.6f};
  Matrix3 m;
  m.SetIdentity();
  m.RotateByVector(v);
  Quaternion q;
  MatrixToQuaternion(m, q);
  Vector3 back;
  QuaternionToRotationVector(q, back);
  EXPECT_NEAR(back.x, v.x, 1e-5f);
  EXPECT_NEAR(back.y, v.y, 1e-5f);
  EXPECT_NEAR(back.z, v.z, 1e-5f);

  Matrix3 before = m;
  m.RotateByVector({0, 0, 0});
  ExpectMatrixNear(m, before, 0.0f);
}

TEST(VecMath, AxisRotationsAndFrames) {
  Matrix3 m;
  m.SetIdentity();
  Vector3 angles;
  // Each turn is multiplied on the right, so Y, X, Z in this order build Ry·Rx·Rz and angles reads
  // back the three inputs. Another order would give other numbers.
  m.RotateY(0.5f, angles);
  m.RotateX(0.2f, angles);
  m.RotateZ(-0.3f, angles);
  EXPECT_NEAR(angles.x, 0.2f, 1e-5f);
  EXPECT_NEAR(angles.y, 0.5f, 1e-5f);
  EXPECT_NEAR(angles.z, -0.3f, 1e-5f);

  Matrix3 yp;
  // Yaw becomes the y angle and pitch the z angle, with x at 0.
  yp.SetFromYawPitch(0.7f, -0.4f);
  ExpectMatrixNear(yp, Compose(0, 0.7f, -0.4f), 1e-6f);

  Vector3 origin = {1, 2, 3}, local = {0.5f, -1, 2}, world, back;
  yp.TransformPoint(origin, local, world);
  yp.InverseTransformPoint(origin, world, back);
  EXPECT_NEAR(back.x, local.x, 1e-5f);
  EXPECT_NEAR(back.y, local.y, 1e-5f);
  EXPECT_NEAR(back.z, local.z, 1e-5f);

  Matrix3 t;
  yp.Transpose(t);
  yp.Transpose(yp);
  ExpectMatrixNear(yp, t, 0.0f);
}

TEST(VecMath, VectorHelpersAllowAliasing) {
  Vector3 a = {1, 2, 3}, b = {4, 5, 6};
  // The result lands in an input. Were a.x stored as −3 before a.y is worked out, a.y would become
  // 3·4 − (−3)·6 = 30 and not 6.
  Vector3::Cross(a, b, a);
  EXPECT_EQ(a.x, -3.0f);
  EXPECT_EQ(a.y, 6.0f);
  EXPECT_EQ(a.z, -3.0f);
  b.Negated(b);
  EXPECT_EQ(b.x, -4.0f);
  EXPECT_EQ(b.z, -6.0f);
  b.Divide(b, -2.0f);
  EXPECT_EQ(b.y, 2.5f);
  Vector3 z = {0, 0, 0};
  z.NormalizeSafe();
  EXPECT_TRUE(z.IsZero());
  Vector3 n = {3, 0, 4};
  n.Normalize();
  EXPECT_FLOAT_EQ(n.Length(), 1.0f);
}

TEST(VecMath, ScalarHelpers) {
  int minutes, hours;
  float rest;
  SplitMinutes(125.5f, minutes, rest);
  EXPECT_EQ(minutes, 2);
  EXPECT_FLOAT_EQ(rest, 5.5f);
  SplitHours(3725.0f, hours, minutes, rest);
  EXPECT_EQ(hours, 1);
  EXPECT_EQ(minutes, 2);
  EXPECT_FLOAT_EQ(rest, 5.0f);

  EXPECT_EQ(FloatToInt(2.5f), 2);  // ties to even
  EXPECT_EQ(FloatToInt(3.5f), 4);
  EXPECT_EQ(FloatToInt(-1.6f), -2);

  // lo is tested first, and hi only when v is not below lo: in 5..1 a 3 gives 5, but a 5 gives 1.
  // Taking the minimum of a maximum would give 1 for both.
  struct { float v, lo, hi, want; } clamps[] = {
      {-1, 0, 1, 0}, {2, 0, 1, 1}, {0.5f, 0, 1, 0.5f},
      {0, 5, 1, 5}, {3, 5, 1, 5}, {5, 5, 1, 1}, {7, 5, 1, 1},  // lo above hi
  };
  for (auto &c : clamps) {
    float v = c.v;
    Clamp(v, c.lo, c.hi);
    EXPECT_EQ(v, c.want) << c.v << " in " << c.lo << ".." << c.hi;
  }
}

TEST(VecMath, FpuPrecisionSwapRestoresAndLeavesSseAlone) {
  unsigned old = SwapFpuPrecision(FPU_PRECISION_24);
  EXPECT_EQ(SwapFpuPrecision(FPU_PRECISION_24), FPU_PRECISION_24);
  // x87 arithmetic now rounds to 24 bits; SSE doubles do not change.
  volatile double a = 1.0, b = 3.0;
  EXPECT_EQ(a / b, 1.0 / 3.0);
  volatile long double la = 1.0L, lb = 3.0L;
  long double third = la / lb;
  EXPECT_EQ(third, static_cast<long double>(1.0f / 3.0f));
  SwapFpuPrecision(FPU_PRECISION_64);
  third = la / lb;
  EXPECT_NE(third, static_cast<long double>(1.0f / 3.0f));
  SetFpuPrecision(FPU_PRECISION_24);
  EXPECT_EQ(SwapFpuPrecision(FPU_PRECISION_53), FPU_PRECISION_24);
  SetFpuPrecision(old);
  EXPECT_EQ(SwapFpuPrecision(old), old);
}

TEST(VecMath, GaussJordanSolvesSwapsAndDetectsSingular) {
  // First coefficient 0: the first later row with a non-zero element comes up.
  double r0[] = {0, 2, 1, 7}, r1[] = {0, 0, 3, 9}, r2[] = {4, 1, 0, 6};
  // Rows change places by exchanging these pointers, so the answers are read through rows and not
  // through r0 to r2. Here r2 ends up first, then r0, then r1.
  double *rows[] = {r0, r1, r2};
  ASSERT_EQ(GaussJordanReduce(rows, 3), 0);
  // 2y + z = 7, 3z = 9, 4x + y = 6  ->  z = 3, y = 2, x = 1
  EXPECT_NEAR(rows[0][3], 1.0, 1e-12);
  EXPECT_NEAR(rows[1][3], 2.0, 1e-12);
  EXPECT_NEAR(rows[2][3], 3.0, 1e-12);

  double s0[] = {1, 2, 3}, s1[] = {2, 4, 6};  // second row is twice the first
  double *singular[] = {s0, s1};
  // Taking twice the first row from the second leaves only zeros, so there is no single solution.
  EXPECT_EQ(GaussJordanReduce(singular, 2), -1);

  double z0[] = {0, 1, 1}, z1[] = {0, 2, 5};  // a zero column
  double *zeroColumn[] = {z0, z1};
  EXPECT_EQ(GaussJordanReduce(zeroColumn, 2), -1);

  // A larger well-conditioned system against a known solution.
  const int n = 7;
  double data[n][n + 1];
  double *big[n];
  double x[n];
  for (int i = 0; i < n; i++) x[i] = i - 3.5;
  for (int i = 0; i < n; i++) {
    big[i] = data[i];
    data[i][n] = 0;
    for (int j = 0; j < n; j++) {
      // The off-diagonal elements of row 0 add up to about 1.59 against 10 on the diagonal, and
      // those of later rows to less, so exactly one solution exists. The right side is built from
      // x, which must therefore come out again.
      data[i][j] = (i == j) ? 10.0 : 1.0 / (i + j + 1);
      data[i][n] += data[i][j] * x[j];
    }
  }
  ASSERT_EQ(GaussJordanReduce(big, n), 0);
  for (int i = 0; i < n; i++) EXPECT_NEAR(big[i][n], x[i], 1e-12);
}
