/*
 * Checks Transform and the matrix helpers by working each expected result out a second way, from
 * elementary rotations, plain sums or hand-computed points, and comparing within a tolerance
 * suited to the arithmetic. Matrices are taken as row-major with points as row vectors, so
 * translation sits in row 3 and in a product the left matrix applies first. Apply carries points
 * through a matrix and keeps w, which lets the projection tests divide by it themselves. The tests
 * share no state except the processor's floating-point control word, which the last one changes
 * and puts back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/scene/transform.h"

namespace {

const float PI = 3.14159265f;

// p' = p * M for a point (row vector with w = 1); gives the homogeneous result.
void Apply(const float m[16], const float p[3], float out[4]) {
  for (int j = 0; j < 4; j++) out[j] = p[0] * M44(m, 0, j) + p[1] * M44(m, 1, j) + p[2] * M44(m, 2, j) + M44(m, 3, j);
}

// Column-vector rotation R = Ry(y) * Rx(x) * Rz(z), built from the elementary rotations.
void EulerColumnMatrix(float x, float y, float z, float r[9]) {
  // The three factors are written for column vectors, so a row-vector matrix that turns points the
  // same way holds the transpose of the result.
  const float rx[9] = {1, 0, 0, 0, cosf(x), -sinf(x), 0, sinf(x), cosf(x)};
  const float ry[9] = {cosf(y), 0, sinf(y), 0, 1, 0, -sinf(y), 0, cosf(y)};
  const float rz[9] = {cosf(z), -sinf(z), 0, sinf(z), cosf(z), 0, 0, 0, 1};
  // Ry * Rx is gathered here first because each product entry reads a whole row and column; r
  // receives only the finished product with Rz.
  float t[9];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      t[i * 3 + j] = 0;
      for (int k = 0; k < 3; k++) t[i * 3 + j] += ry[i * 3 + k] * rx[k * 3 + j];
    }
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      r[i * 3 + j] = 0;
      for (int k = 0; k < 3; k++) r[i * 3 + j] += t[i * 3 + k] * rz[k * 3 + j];
    }
}

// Checks the rotation block and the translation only; the fourth column is not looked at.
void ExpectRigidIdentity(const float m[16], float tol) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(M44(m, i, j), i == j ? 1.0f : 0.0f, tol) << i << "," << j;
  for (int j = 0; j < 3; j++) EXPECT_NEAR(M44(m, 3, j), 0.0f, tol);
}

}  // namespace

// Reduction drops whole turns towards zero: -7 + 2 pi is -0.7168, where wrapping into 0 to 2 pi
// would give 5.566. An angle already within one turn comes back as it was.
TEST(Transform, AnglesKeepTheirSignWhenReduced) {
  Transform t;
  t.SetAngles(-7.0f, 7.0f, 0.5f);
  float x, y, z;
  t.GetAngles(&x, &y, &z);
  EXPECT_NEAR(x, -0.7168f, 1e-4f);
  EXPECT_NEAR(y, 0.7168f, 1e-4f);
  EXPECT_FLOAT_EQ(z, 0.5f);
  t.GetAngles(nullptr, nullptr, nullptr);  // null outputs are skipped
}

TEST(Transform, ObjectModeRotatesLikeTheEulerOrderThenMoves) {
  Transform t;
  t.mode = TRANSFORM_MODE_OBJECT;
  const float ax = 0.3f, ay = -1.1f, az = 2.0f;
  t.SetAngles(ax, ay, az);
  t.SetPosition(1, 2, 3);
  // Row 3 is the position whatever the angles.
  EXPECT_FLOAT_EQ(M44(t.matrix, 3, 0), 1);
  EXPECT_FLOAT_EQ(M44(t.matrix, 3, 1), 2);
  EXPECT_FLOAT_EQ(M44(t.matrix, 3, 2), 3);
  EXPECT_FLOAT_EQ(M44(t.matrix, 3, 3), 1);
  // p * M equals Ry Rx Rz p + position.
  float r[9];
  // The reference is built without Transform, so an error in its rotation order or in a sign
  // cannot cancel out of the comparison.
  EulerColumnMatrix(ax, ay, az, r);
  const float p[3] = {0.4f, -2.0f, 5.0f};
  float out[4];
  Apply(t.matrix, p, out);
  for (int i = 0; i < 3; i++) {
    const float want = r[i * 3] * p[0] + r[i * 3 + 1] * p[1] + r[i * 3 + 2] * p[2] + t.position[i];
    EXPECT_NEAR(out[i], want, 1e-5f);
  }
  EXPECT_FLOAT_EQ(out[3], 1.0f);
}

TEST(Transform, CameraModeCarriesThePositionThroughTheRotation) {
  Transform t;
  t.SetAngles(0, 0, PI / 2);
  t.SetPosition(1, 2, 3);
  // This points into t rather than copying, so the checks after the second SetAngles read the
  // rebuilt matrix.
  const float *m = t.matrix;
  for (int j = 0; j < 3; j++)
    EXPECT_NEAR(M44(m, 3, j), 1 * M44(m, 0, j) + 2 * M44(m, 1, j) + 3 * M44(m, 2, j), 1e-6f);
  // With z = pi/2 the block turns x into y: row 3 is (-2, 1, 3).
  EXPECT_NEAR(M44(m, 3, 0), -2.0f, 1e-5f);
  EXPECT_NEAR(M44(m, 3, 1), 1.0f, 1e-5f);
  EXPECT_NEAR(M44(m, 3, 2), 3.0f, 1e-5f);
  // Setting angles later rebuilds row 3 from the stored position.
  t.SetAngles(0, 0, 0);
  // With no rotation the block is the identity, so carrying the position through it gives the
  // position itself.
  EXPECT_NEAR(M44(m, 3, 0), 1.0f, 1e-6f);
  EXPECT_NEAR(M44(m, 3, 1), 2.0f, 1e-6f);
  EXPECT_EQ(M44(m, 0, 3), 0.0f);
}

TEST(Transform, ScaleAppliesOnce) {
  Transform t;
  t.SetScale(2, 3, 4);
  EXPECT_TRUE(t.flags & TRANSFORM_SCALE_PENDING);
  t.ApplyScale();
  // The second call must find the pending flag cleared and do nothing; scaling again would leave
  // 4, 9 and 16 on the diagonal.
  t.ApplyScale();
  EXPECT_FALSE(t.flags & TRANSFORM_SCALE_PENDING);
  EXPECT_FLOAT_EQ(M44(t.matrix, 0, 0), 2);
  EXPECT_FLOAT_EQ(M44(t.matrix, 1, 1), 3);
  EXPECT_FLOAT_EQ(M44(t.matrix, 2, 2), 4);
  EXPECT_FLOAT_EQ(M44(t.matrix, 3, 3), 1);
  // Rebuild re-creates rotation and position, then scales again (SetScale left the values).
  t.SetScale(2, 2, 2);
  t.Rebuild();
  // A 2 here, not 4, shows that the earlier factor was discarded before the new scale was applied.
  EXPECT_FLOAT_EQ(M44(t.matrix, 0, 0), 2);
}

TEST(Transform, InverseTimesTransformIsIdentity) {
  // Each row holds three angles, three position components and the mode. The last row's angles of
  // -7 and 12 lie beyond a full turn, so reduction is covered as well.
  const float cases[][7] = {
      {0, 0, 0, 0, 0, 0, 0}, {0.3f, -1.1f, 2.0f, 1, 2, 3, 0}, {3.0f, 0.2f, -0.7f, -50, 4, 0.5f, 2},
      {-7, 12, 1, 100, -100, 7, 2}};
  for (const auto &c : cases) {
    Transform t, inv, prod;
    t.mode = (int)c[6];
    t.SetAngles(c[0], c[1], c[2]);
    t.SetPosition(c[3], c[4], c[5]);
    inv.SetInverseOf(t);
    prod.SetProduct(t, inv);
    ExpectRigidIdentity(prod.matrix, 1e-4f);
    // Both orders are tried because a wrong translation in the inverse can show differently on
    // each side.
    prod.SetProduct(inv, t);
    ExpectRigidIdentity(prod.matrix, 1e-4f);
    // The transposed frame holds the same block; its row 3 is minus the translation times
    // the block's columns, and its fourth column is left alone.
    float frame[16];
    // The 9s mark entries that GetTransposedFrame must not write, which the fourth column is
    // checked for below.
    for (float &f : frame) f = 9.0f;
    t.GetTransposedFrame(frame);
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) EXPECT_NEAR(M44(frame, i, j), M44(inv.matrix, i, j), 1e-6f);
      // Row 3 is contiguous, so tr[0] to tr[2] are the translation. It is dotted with the block's
      // columns here, while a true inverse needs the rows; for a general rotation the frame
      // therefore matches the inverse in its block only.
      const float *tr = &M44(t.matrix, 3, 0);
      EXPECT_NEAR(M44(frame, 3, i), -(tr[0] * M44(t.matrix, 0, i) + tr[1] * M44(t.matrix, 1, i) +
                                      tr[2] * M44(t.matrix, 2, i)), 1e-4f);
      EXPECT_EQ(M44(frame, i, 3), 9.0f);
    }
  }
}

TEST(Transform, ProductAndTranspose) {
  Transform a, b, c;
  // Neither matrix ends in the column 0, 0, 0, 1, so a product that assumed an affine form would
  // fail. The entries are small whole numbers and the sums exact: entry (0, 0) is -1 + 0 + 3 - 4 =
  // -2.
  for (int i = 0; i < 16; i++) {
    a.matrix[i] = (float)(i + 1);
    b.matrix[i] = (float)(i % 3) - 1.0f;
  }
  c.SetProduct(a, b);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      float want = 0;
      for (int k = 0; k < 4; k++) want += M44(a.matrix, i, k) * M44(b.matrix, k, j);
      EXPECT_FLOAT_EQ(M44(c.matrix, i, j), want);
    }
  // The product may be written into one of its inputs.
  float expected[16];
  memcpy(expected, c.matrix, sizeof expected);
  // Writing results straight into a would overwrite entries that later sums in the same row still
  // need, so the product has to be finished apart from its inputs.
  a.SetProduct(a, b);
  EXPECT_EQ(0, memcmp(a.matrix, expected, sizeof expected));
  float t[16];
  c.GetTransposed(t);
  EXPECT_EQ(t[1], c.matrix[4]);
  EXPECT_EQ(t[12], c.matrix[3]);
}

TEST(MathLib, IdentityTestIsExact) {
  Transform t;
  // Cleared first so that finding the bit set afterwards proves that IsIdentity set it.
  t.flags = 0;
  EXPECT_TRUE(MathLib::IsIdentity(&t));
  EXPECT_TRUE(t.flags & TRANSFORM_IDENTITY);
  t.matrix[1] = -0.0f;
  EXPECT_TRUE(MathLib::IsIdentity(&t));
  // This is the next float above 1, so any tolerance would let it through. The bit set earlier
  // stays on, so after a matrix changes only the return value tells its state.
  t.matrix[5] = 1.0000001f;
  EXPECT_FALSE(MathLib::IsIdentity(&t));
  EXPECT_TRUE(t.flags & TRANSFORM_IDENTITY);  // the test itself never clears the bit
}

TEST(MathLib, PerspectiveMapsTheFrustumToTheUnitCube) {
  float m[16];
  const float fov = PI / 3, aspect = 4.0f / 3.0f, zn = 1, zf = 1000;
  MatrixPerspectiveFovLH(m, fov, aspect, zn, zf);
  // At depth 10 the frustum's half height is tan(30 degrees) * 10 = 5.77 and its half width 7.70;
  // that point must land on the picture's corner.
  const float top = tanf(fov / 2) * 10, right = top * aspect;
  float out[4];
  const float nearCentre[3] = {0, 0, zn}, farCentre[3] = {0, 0, zf}, corner[3] = {right, top, 10};
  Apply(m, nearCentre, out);
  EXPECT_NEAR(out[2] / out[3], 0.0f, 1e-6f);
  Apply(m, farCentre, out);
  EXPECT_NEAR(out[2] / out[3], 1.0f, 1e-6f);
  Apply(m, corner, out);
  EXPECT_NEAR(out[0] / out[3], 1.0f, 1e-5f);
  EXPECT_NEAR(out[1] / out[3], 1.0f, 1e-5f);
  EXPECT_NEAR(out[3], 10.0f, 1e-5f);  // w is the view depth (left-handed, +z forward)
}

TEST(MathLib, DefaultProjectionIsTheFixedOrthographicBox) {
  float m[16], out[4];
  MathLib::DefaultProjection(m);
  // The box runs from -7 to 7 across and up, and from 0.5 to 100 in depth; w stays 1, so no
  // division is needed.
  const float corner[3] = {7, -7, 0.5f}, back[3] = {0, 0, 100};
  Apply(m, corner, out);
  EXPECT_NEAR(out[0], 1.0f, 1e-6f);
  EXPECT_NEAR(out[1], -1.0f, 1e-6f);
  EXPECT_NEAR(out[2], 0.0f, 1e-6f);
  EXPECT_EQ(out[3], 1.0f);
  Apply(m, back, out);
  EXPECT_NEAR(out[2], 1.0f, 1e-6f);
}

TEST(MathLib, ViewProjectionCentredOffCentredAndMirrored) {
  // The centre (300, 200) is the middle of the rectangle, 100 + 400 / 2 and 50 + 300 / 2, so the
  // result must equal the plain symmetric projection.
  ViewFrame v = {100, 50, 400, 300, 300, 200, PI / 4, 0.5f, 500, false};
  float centred[16], fov[16];
  MathLib::ViewProjection(v, centred);
  MatrixPerspectiveFovLH(fov, PI / 4, 400.0f / 300.0f, 0.5f, 500);
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(centred[i], fov[i]);

  // Centre moved to the rectangle's left and top edges: the view axis lands on the top-left
  // corner of the picture, and the far corner keeps the whole field of view's width.
  v.centreX = 100;
  v.centreY = 50;
  float off[16], out[4];
  MathLib::ViewProjection(v, off);
  const float axis[3] = {0, 0, 10};
  Apply(off, axis, out);
  EXPECT_NEAR(out[0] / out[3], -1.0f, 1e-5f);
  EXPECT_NEAR(out[1] / out[3], 1.0f, 1e-5f);
  // Depth is (10 * m22 + m32) / 10, the same as in the centred matrix: moving the centre shifts x
  // and y only.
  EXPECT_NEAR(out[2] / out[3], M44(fov, 2, 2) + M44(fov, 3, 2) / 10, 1e-5f);

  v.mirrored = true;
  float mirrored[16];
  MathLib::ViewProjection(v, mirrored);
  // Exact equality holds because mirroring only flips the sign of the x scale, which involves no
  // rounding.
  EXPECT_EQ(mirrored[0], -off[0]);
  EXPECT_EQ(mirrored[5], off[5]);
}

TEST(MathLib, ReflectionThroughAPlane) {
  float m[16], out[4];
  const float ground[4] = {0, 1, 0, 0};
  MathLib::ReflectByPlane(nullptr, ground, m);
  const float p[3] = {1, 2, 3};
  Apply(m, p, out);
  EXPECT_FLOAT_EQ(out[0], 1);
  EXPECT_FLOAT_EQ(out[1], -2);
  EXPECT_FLOAT_EQ(out[2], 3);
  // An unnormalised plane y = 1 (0, 2, 0, -2): (0, 3, 0) mirrors to (0, -1, 0).
  const float raised[4] = {0, 2, 0, -2};
  // The plane is first scaled to unit length, (0, 1, 0, -1). The point is then 2 above it and
  // lands at 3 - 2 * 2 = -1; with the raw plane it would land at -13.
  MathLib::ReflectByPlane(nullptr, raised, m);
  const float q[3] = {0, 3, 0};
  Apply(m, q, out);
  EXPECT_NEAR(out[1], -1.0f, 1e-6f);
  // With a base the base applies first: move up by 5, then mirror in y = 0.
  float base[16];
  MatrixIdentity(base);
  M44(base, 3, 1) = 5;
  MathLib::ReflectByPlane(base, ground, m);
  // The height 2 rises to 7 and mirrors to -7; mirroring first would give -2 + 5 = 3.
  Apply(m, p, out);
  EXPECT_FLOAT_EQ(out[1], -7);
  // A plane without a normal gives the identity rather than non-numbers.
  const float bad[4] = {0, 0, 0, 1};
  EXPECT_FALSE(MatrixReflect(m, bad));
  EXPECT_EQ(m[0], 1.0f);
}

TEST(MathLib, JacobiEigen) {
  double diag[9] = {3, 0, 0, 0, -1, 0, 0, 0, 7}, values[3], vectors[9];
  MathLib::JacobiEigen(diag, values, vectors);
  // The values come back in the diagonal's order, not sorted, and each belongs to the vector
  // column of the same index.
  EXPECT_EQ(values[0], 3);
  EXPECT_EQ(values[1], -1);
  EXPECT_EQ(values[2], 7);
  for (int i = 0; i < 9; i++) EXPECT_EQ(vectors[i], i % 4 == 0 ? 1.0 : 0.0);

  const double sym[9] = {4, 1, -2, 1, 2, 0.5, -2, 0.5, 3};
  double a[9];
  // The solver gets a copy, so sym stays intact for the residual check below.
  memcpy(a, sym, sizeof a);
  MathLib::JacobiEigen(a, values, vectors);
  for (int k = 0; k < 3; k++) {
    for (int i = 0; i < 3; i++) {  // A v = lambda v, v = column k
      double av = 0;
      for (int j = 0; j < 3; j++) av += sym[i * 3 + j] * vectors[j * 3 + k];
      EXPECT_NEAR(av, values[k] * vectors[i * 3 + k], 1e-9);
    }
    double len = 0;
    for (int i = 0; i < 3; i++) len += vectors[i * 3 + k] * vectors[i * 3 + k];
    EXPECT_NEAR(len, 1.0, 1e-12);
  }
  EXPECT_NEAR(values[0] + values[1] + values[2], 9.0, 1e-9);  // the trace is kept
}

TEST(MathLib, VectorHelpers) {
  Vector3 v = {3, 0, 4};
  MathLib::Normalize(v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
  Vector3 zero = {0, 0, 0};
  // A zero vector has no direction and must stay zero instead of being divided by its length.
  MathLib::Normalize(zero);
  EXPECT_EQ(zero.x, 0.0f);
  const Vector3 x = {1, 0, 0}, y = {0, 1, 0};
  Vector3 c;
  MathLib::Cross(x, y, c);
  EXPECT_EQ(c.z, 1.0f);
  EXPECT_EQ(DotProduct(x, y), 0.0f);
  EXPECT_EQ(DistanceSquared(x, y), 2.0f);
  Transform t;
  t.mode = TRANSFORM_MODE_OBJECT;
  t.SetAngles(0, 0, PI / 2);
  t.SetPosition(10, 0, 0);
  Vector3 r;
  MathLib::RotateVector(x, r, t.matrix);
  EXPECT_NEAR(r.x, 0, 1e-6f);
  EXPECT_NEAR(r.y, 1, 1e-6f);
  // The same matrix moves a point by its row 3, adding 10 to x, while RotateVector above uses the
  // block alone.
  MathLib::TransformPoint(x, r, t.matrix);
  EXPECT_NEAR(r.x, 10, 1e-5f);
  EXPECT_NEAR(r.y, 1, 1e-6f);
  uint16_t src[3] = {0, 5, 65000}, dst[3];
  AddToIndices(dst, src, 3, 100);
  EXPECT_EQ(dst[1], 105);
  EXPECT_EQ(dst[2], 65100);
  // The count is in bytes: 4 bytes are two indices, so dst[1] goes from 105 back to 5.
  EXPECT_EQ(CopyBytes(dst, src, 4), 4);
  EXPECT_EQ(dst[1], 5);
}

TEST(MathLib, QuaternionAndSlerp) {
  const float s = sqrtf(0.5f);
  const float q[4] = {0, 0, s, s};  // x, y, z, w: a quarter turn about z
  float m[16];
  memset(m, 0x7f, sizeof m);
  QuaternionToMatrix4(q, m);
  // The signs are for column vectors, the transpose of the block Transform builds for the same
  // turn, where entry (0, 1) is +1.
  EXPECT_NEAR(M44(m, 0, 1), -1.0f, 1e-6f);
  EXPECT_NEAR(M44(m, 1, 0), 1.0f, 1e-6f);
  EXPECT_NEAR(M44(m, 2, 2), 1.0f, 1e-6f);
  EXPECT_EQ(M44(m, 0, 3), 0.0f);
  EXPECT_NE(M44(m, 3, 3), 1.0f);  // row 3 untouched

  const float a[4] = {0.1f, 0.2f, 0.3f, sqrtf(1 - 0.14f)}, na[4] = {-a[0], -a[1], -a[2], -a[3]};
  float out[4];
  // A quaternion and its negative are the same rotation. Their dot product is -1, so Slerp must
  // flip one sign to take the short way, and the result is then a for any fraction.
  MathLib::Slerp(a, na, 0.7f, out);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(out[i], a[i], 1e-6f);
  const float id[4] = {0, 0, 0, 1};
  MathLib::Slerp(id, q, 0.5f, out);  // an eighth turn
  // Quaternions store half the angle: half of a quarter turn is pi / 4, kept as the sine and
  // cosine of pi / 8.
  EXPECT_NEAR(out[2], sinf(PI / 8), 1e-5f);
  EXPECT_NEAR(out[3], cosf(PI / 8), 1e-5f);
}

TEST(MathLib, LightingTerms) {
  float out[4];
  MathLib::ShadowTerm(nullptr, nullptr, out);
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(out[i], 0.5f);

  LightColours light = {{0.2f, 0.4f, 0.6f}, {1.0f, 0.5f, 0.25f}, 2.0f, 0.5f};
  SceneLighting scene = {{0.1f, 0.1f, 0.1f}, 2.0f};
  MathLib::ShadowTerm(&scene, &light, out);
  EXPECT_FLOAT_EQ(out[0], 1 - (1.0f - 0.2f));
  // The third channel subtracts 0.2 as well, which fits the scene's 0.1 * 2 and not the light's
  // own 0.6.
  EXPECT_FLOAT_EQ(out[2], 1 - (0.25f - 0.2f));
  EXPECT_FLOAT_EQ(out[3], 0.3f * out[0] + 0.59f * out[1] + 0.11f * out[2]);

  MaterialColours mat = {MATERIAL_AMBIENT_BY_LIGHT, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, {0.5f, 1, 1},
                         {0.1f, 0.0f, 0.9f}, 0.25f};
  MathLib::AmbientTerm(nullptr, &light, &mat, out);
  // A = 0.5 * I2 (0.5) = 0.25; A * L * I1 + E, capped at 1.
  EXPECT_FLOAT_EQ(out[0], 0.25f * 0.2f * 2 + 0.1f);
  // The third channel sums to 0.25 * 0.6 * 2 + 0.9 = 1.2, so the cap applies.
  EXPECT_FLOAT_EQ(out[2], 1.0f);
  EXPECT_FLOAT_EQ(out[3], 0.25f);
  MathLib::AmbientTerm(nullptr, nullptr, nullptr, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[3], 1.0f);

  MathLib::DiffuseTerm(nullptr, nullptr, out);
  EXPECT_EQ(out[0], 0.0f);
  // The flags are replaced, not added to, so each term is tested with its own scaling bit alone.
  mat.flags = MATERIAL_DIFFUSE_BY_LIGHT;
  MathLib::DiffuseTerm(&light, &mat, out);
  EXPECT_FLOAT_EQ(out[1], 1 * 0.5f * 0.5f * 0.5f);
  // Alpha is 0 here and the material's 0.25 in the ambient term, so adding the two leaves it at
  // 0.25.
  EXPECT_EQ(out[3], 0.0f);
  Vector3 spec;
  mat.flags = MATERIAL_SPECULAR_BY_LIGHT;
  MathLib::SpecularTerm(light, &mat, spec);
  EXPECT_FLOAT_EQ(spec.x, 0.5f * 0.5f * 1.0f);
}

TEST(MathLib, FpuPrecisionControl) {
  MathLib lib;
  lib.SetFpuControl(2);
#if defined(__x86_64__) || defined(__i386__)
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  // Bits 8 and 9 of the x87 control word select the precision: 0x200 is double and 0 is single.
  EXPECT_EQ(cw & 0x300, 0x200);
  lib.SetFpuControl(0);
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  EXPECT_EQ(cw & 0x300, 0);
#endif
  // Mode 1 restores the precision saved earlier. Without it, later code on this thread would go on
  // computing x87 results in single precision.
  lib.SetFpuControl(1);
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  EXPECT_EQ(cw & 0x300u, lib.savedPrecision);
#endif
  EXPECT_EQ(lib.flags, 1u);
  EXPECT_EQ(lib.identity[15], 1.0f);
}
