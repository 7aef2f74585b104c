/*
 * Builds the 4x4 matrices the scene uses and the vector, quaternion, projection and lighting
 * arithmetic around them. Points are row vectors, so translation sits in row 3 and the left factor
 * of a product acts first. A Transform keeps position, angles and scale beside its matrix; setting
 * position or angles writes the matrix at once, while scale waits for ApplyScale. Because the
 * rotation block is rewritten from the angles, the order is angles, position, then scale, as
 * Rebuild does it. Changes to the matrix drop the identity flag, which SetIdentity and a
 * successful IsIdentity set.
 */
#include "engine/scene/transform.h"

#include <cmath>
#include <cstring>

static const float TWO_PI = 6.2831855f;

// ---------------------------------------------------------------------------------------------
// x87 precision control goes through the foundation's precision switch.

static uint32_t ReadFpuPrecision() {
  // The setting is learned by swapping in another and restoring the old one at once.
  const unsigned bits = SwapFpuPrecision(FPU_PRECISION_53);
  SetFpuPrecision(bits);
  return bits;
}

// ---------------------------------------------------------------------------------------------
// Plain matrix helpers

void MatrixIdentity(float out[16]) {
  memset(out, 0, 16 * sizeof(float));
  out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void MatrixMultiply(float out[16], const float a[16], const float b[16]) {
  // The product is built in a local array, so `out` may be the same matrix as `a` or `b`.
  float r[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      M44(r, i, j) = M44(a, i, 0) * M44(b, 0, j) + M44(a, i, 1) * M44(b, 1, j) +
                     M44(a, i, 2) * M44(b, 2, j) + M44(a, i, 3) * M44(b, 3, j);
  memcpy(out, r, sizeof r);
}

void MatrixPerspectiveFovLH(float out[16], float fovY, float aspect, float zn, float zf) {
  const float yScale = 1.0f / tanf(fovY * 0.5f);
  const float xScale = yScale / aspect;
  memset(out, 0, 16 * sizeof(float));
  M44(out, 0, 0) = xScale;
  M44(out, 1, 1) = yScale;
  M44(out, 2, 2) = zf / (zf - zn);
  M44(out, 2, 3) = 1.0f;
  M44(out, 3, 2) = -zn * zf / (zf - zn);
}

void MatrixPerspectiveOffCenterLH(float out[16], float l, float r, float b, float t, float zn, float zf) {
  memset(out, 0, 16 * sizeof(float));
  M44(out, 0, 0) = 2.0f * zn / (r - l);
  M44(out, 1, 1) = 2.0f * zn / (t - b);
  // These two terms shift an uneven frustum back to the centre and vanish when the edges are
  // symmetric. With l = -1, r = 3 and zn = 1 the scale is 0.5 and the shift -0.5, so the edges
  // land on -1 and 1.
  M44(out, 2, 0) = (l + r) / (l - r);
  M44(out, 2, 1) = (t + b) / (b - t);
  M44(out, 2, 2) = zf / (zf - zn);
  M44(out, 2, 3) = 1.0f;
  M44(out, 3, 2) = zn * zf / (zn - zf);
}

// `w` and `h` are full extents, so x = w / 2 maps to 1. w stays 1, and depth is (z - zn) / (zf -
// zn) without a divide.
void MatrixOrthoLH(float out[16], float w, float h, float zn, float zf) {
  memset(out, 0, 16 * sizeof(float));
  M44(out, 0, 0) = 2.0f / w;
  M44(out, 1, 1) = 2.0f / h;
  M44(out, 2, 2) = 1.0f / (zf - zn);
  M44(out, 3, 2) = zn / (zn - zf);
  M44(out, 3, 3) = 1.0f;
}

bool MatrixReflect(float out[16], const float plane[4]) {
  const float len = sqrtf(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
  MatrixIdentity(out);
  // Written as a negation so that a NaN length is caught as well as a zero one. `out` is then left
  // as the identity.
  if (!(len > 0.0f)) return false;
  const float n[4] = {plane[0] / len, plane[1] / len, plane[2] / len, plane[3] / len};
  // p' = p - 2 (n.p + d) n, written as a row-vector matrix.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) M44(out, i, j) = (i == j ? 1.0f : 0.0f) - 2.0f * n[i] * n[j];
  // Plane (0, 2, 0, -4) normalises to (0, 1, 0, -2), which puts 4 in row 3, so y = 5 maps to -5 +
  // 4 = -1, its mirror image about y = 2.
  for (int j = 0; j < 3; j++) M44(out, 3, j) = -2.0f * n[3] * n[j];
  return true;
}

// ---------------------------------------------------------------------------------------------
// Transform

Transform::Transform() : flags(0), mode(TRANSFORM_MODE_CAMERA) {
  for (int i = 0; i < 3; i++) {
    position[i] = angles[i] = 0.0f;
    scale[i] = 1.0f;
  }
  SetIdentity();
}

// Resets the matrix only. Position, angles and scale keep their values, so a later Rebuild brings
// the old placement back.
void Transform::SetIdentity() {
  MatrixIdentity(matrix);
  flags |= TRANSFORM_IDENTITY;
}

// Row 3 of a camera-style transform: the stored position carried through the rotation block.
static void SetCameraTranslation(Transform &t) {
  const float *p = t.position;
  for (int j = 0; j < 3; j++)
    M44(t.matrix, 3, j) = p[0] * M44(t.matrix, 0, j) + p[1] * M44(t.matrix, 1, j) + p[2] * M44(t.matrix, 2, j);
  M44(t.matrix, 3, 3) = 1.0f;
}

void Transform::SetPosition(float x, float y, float z) {
  position[0] = x;
  position[1] = y;
  position[2] = z;
  flags &= ~TRANSFORM_IDENTITY;
  // Object mode stores the position as given. The other branch depends on the current rotation
  // block, so a change of angles must redo row 3.
  if (mode == TRANSFORM_MODE_OBJECT) {
    M44(matrix, 3, 0) = x;
    M44(matrix, 3, 1) = y;
    M44(matrix, 3, 2) = z;
    M44(matrix, 3, 3) = 1.0f;
  } else {
    SetCameraTranslation(*this);
  }
}

// An angle reduced by 2 pi, sign kept. Inside one turn fmodf gives the angle back unchanged,
// so the library call is made only for the angles it changes (and for non-numbers).
static inline float ReduceAngle(float a) { return fabsf(a) < TWO_PI ? a : fmodf(a, TWO_PI); }

// Rewrites the whole 3x3 block, which discards any scale multiplied into it. The reduced angles
// are the ones stored: 7.0 is kept as about 0.7168.
void Transform::SetAngles(float x, float y, float z) {
  x = ReduceAngle(x);
  y = ReduceAngle(y);
  z = ReduceAngle(z);
  angles[0] = x;
  angles[1] = y;
  angles[2] = z;
  const float sx = sinf(x), cx = cosf(x);
  const float sy = sinf(y), cy = cosf(y);
  const float sz = sinf(z), cz = cosf(z);
  float *m = matrix;
  if (mode == TRANSFORM_MODE_OBJECT) {
    // For row vectors this turns about z first, then x, then y.
    M44(m, 0, 0) = cz * cy + sz * sx * sy;
    M44(m, 0, 1) = sz * cx;
    M44(m, 0, 2) = sx * cy * sz - cz * sy;
    M44(m, 1, 0) = cz * sx * sy - cy * sz;
    M44(m, 1, 1) = cz * cx;
    M44(m, 1, 2) = cz * cy * sx + sz * sy;
    M44(m, 2, 0) = sy * cx;
    M44(m, 2, 1) = -sx;
    M44(m, 2, 2) = cy * cx;
  } else {
    // The order here is y, then x, then z. The block equals the transpose of the object-mode block
    // for the negated angles.
    M44(m, 0, 0) = cz * cy - sx * sz * sy;
    M44(m, 0, 1) = cy * sz + sx * cz * sy;
    M44(m, 0, 2) = -sy * cx;
    M44(m, 1, 0) = -sz * cx;
    M44(m, 1, 1) = cz * cx;
    M44(m, 1, 2) = sx;
    M44(m, 2, 0) = cz * sy + sx * cy * sz;
    M44(m, 2, 1) = sz * sy - cz * cy * sx;
    M44(m, 2, 2) = cy * cx;
  }
  M44(m, 0, 3) = M44(m, 1, 3) = M44(m, 2, 3) = 0.0f;
  flags &= ~TRANSFORM_IDENTITY;
  // Row 3 was computed from the previous rotation and would be stale without this.
  if (mode != TRANSFORM_MODE_OBJECT) SetCameraTranslation(*this);
}

void Transform::SetScale(float sx, float sy, float sz) {
  scale[0] = sx;
  scale[1] = sy;
  scale[2] = sz;
  // The matrix is unchanged until ApplyScale runs.
  flags |= TRANSFORM_SCALE_PENDING;
}

void Transform::ApplyScale() {
  if (!(flags & TRANSFORM_SCALE_PENDING)) return;
  // Clearing the pending flag keeps a second call from scaling again; a scale of 2 would otherwise
  // turn into 4.
  flags &= ~(TRANSFORM_SCALE_PENDING | TRANSFORM_IDENTITY);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) M44(matrix, r, c) *= scale[r];
}

void Transform::Rebuild() {
  // The order matters: the angles reset the block, a camera-style position is carried through it
  // while it is unscaled, and the scale comes last. Only a pending scale is multiplied in.
  SetAngles(angles[0], angles[1], angles[2]);
  SetPosition(position[0], position[1], position[2]);
  ApplyScale();
}

// Returns the stored position, not row 3. The two can differ in camera mode and after SetInverseOf
// or SetProduct, which change only the matrix.
void Transform::GetPosition(float *x, float *y, float *z) const {
  if (x) *x = position[0];
  if (y) *y = position[1];
  if (z) *z = position[2];
}

void Transform::GetAngles(float *x, float *y, float *z) const {
  if (x) *x = angles[0];
  if (y) *y = angles[1];
  if (z) *z = angles[2];
}

void Transform::GetTransposed(float out[16]) const {
  float r[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) M44(r, i, j) = M44(matrix, j, i);
  memcpy(out, r, sizeof r);
}

// Transposing inverts the block only when it is a pure rotation, so `other` must carry no scale.
// Without rotation, a translation of (5, 0, 0) becomes (-5, 0, 0). The fourth column of rows 0 to
// 2 is not written.
void Transform::SetInverseOf(const Transform &other) {
  float src[16];
  memcpy(src, other.matrix, sizeof src);  // other may be this
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) M44(matrix, i, j) = M44(src, j, i);
  const float *t = &M44(src, 3, 0);
  for (int i = 0; i < 3; i++)
    M44(matrix, 3, i) = -(M44(src, i, 0) * t[0] + M44(src, i, 1) * t[1] + M44(src, i, 2) * t[2]);
  M44(matrix, 3, 3) = 1.0f;
  flags &= ~TRANSFORM_IDENTITY;
}

// Unlike SetInverseOf, this pairs the translation with the block's columns. The fourth column of
// rows 0 to 2 in `out` is not written and keeps what the caller had there.
void Transform::GetTransposedFrame(float out[16]) const {
  const float *t = &M44(matrix, 3, 0);
  float row3[3];
  for (int k = 0; k < 3; k++)  // k-th column of this block against the translation
    row3[k] = -(M44(matrix, 0, k) * t[0] + M44(matrix, 1, k) * t[1] + M44(matrix, 2, k) * t[2]);
  float block[9];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) block[i * 3 + j] = M44(matrix, j, i);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) M44(out, i, j) = block[i * 3 + j];
  M44(out, 3, 0) = row3[0];
  M44(out, 3, 1) = row3[1];
  M44(out, 3, 2) = row3[2];
  M44(out, 3, 3) = 1.0f;
}

// `a` acts first, then `b`, and either may be this transform. The stored position, angles and
// scale are not updated, so Rebuild would undo the product.
void Transform::SetProduct(const Transform &a, const Transform &b) {
  MatrixMultiply(matrix, a.matrix, b.matrix);
  flags &= ~TRANSFORM_IDENTITY;
}

// Expects a unit quaternion in x, y, z, w order and writes rows 0 to 2 only; row 3 is the caller's
// to fill. For (0, 0, 0.7071, 0.7071), entry (0, 1) is -1 and entry (1, 0) is 1.
void QuaternionToMatrix4(const float q[4], float out[16]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  M44(out, 0, 0) = 1.0f - 2.0f * (y * y + z * z);
  M44(out, 0, 1) = 2.0f * x * y - 2.0f * z * w;
  M44(out, 0, 2) = 2.0f * x * z + 2.0f * y * w;
  M44(out, 0, 3) = 0.0f;
  M44(out, 1, 0) = 2.0f * x * y + 2.0f * z * w;
  M44(out, 1, 1) = 1.0f - 2.0f * (x * x + z * z);
  M44(out, 1, 2) = 2.0f * y * z - 2.0f * x * w;
  M44(out, 1, 3) = 0.0f;
  M44(out, 2, 0) = 2.0f * x * z - 2.0f * y * w;
  M44(out, 2, 1) = 2.0f * y * z + 2.0f * x * w;
  M44(out, 2, 2) = 1.0f - 2.0f * (x * x + y * y);
  M44(out, 2, 3) = 0.0f;
}

float DotProduct(const Vector3 &a, const Vector3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float DistanceSquared(const Vector3 &a, const Vector3 &b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

int CopyBytes(void *destination, const void *source, int n) {
  // memmove lets the two ranges overlap. A zero or negative size copies nothing and is returned as
  // it came.
  if (n > 0) memmove(destination, source, (size_t)n);
  return n;
}

void AddToIndices(uint16_t *destination, const uint16_t *source, int count, int offset) {
  // Sums wrap at 16 bits: 65530 + 10 is stored as 4.
  for (int i = 0; i < count; i++) destination[i] = (uint16_t)(source[i] + offset);
}

// ---------------------------------------------------------------------------------------------
// MathLib

MathLib::MathLib() : flags(1), savedPrecision(ReadFpuPrecision()) { MatrixIdentity(identity); }

// Mode 1 restores the precision noted when the MathLib was constructed, mode 2 selects 0x200, and
// other values go to the precision switch unchanged.
void MathLib::SetFpuControl(uint32_t mode) {
  if (mode == 1)
    SetFpuPrecision(savedPrecision);
  else if (mode == 2)
    SetFpuPrecision(0x200);
  else
    SetFpuPrecision(mode);
}

void MathLib::Normalize(Vector3 &v) {
  const float len = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector has no direction and is left as it is, which avoids dividing by 0.
  if (len == 0.0f) return;
  v.x /= len;
  v.y /= len;
  v.z /= len;
}

// Row 3 is ignored, as suits directions. The local copy lets `out` be the same vector as `v`.
void MathLib::RotateVector(const Vector3 &v, Vector3 &out, const float m[16]) {
  float r[3];
  for (int j = 0; j < 3; j++) r[j] = v.x * M44(m, 0, j) + v.y * M44(m, 1, j) + v.z * M44(m, 2, j);
  out = Vector3{r[0], r[1], r[2]};
}

void MathLib::TransformPoint(const Vector3 &v, Vector3 &out, const float m[16]) {
  float r[3];
  for (int j = 0; j < 3; j++)
    r[j] = v.x * M44(m, 0, j) + v.y * M44(m, 1, j) + v.z * M44(m, 2, j) + M44(m, 3, j);
  out = Vector3{r[0], r[1], r[2]};
}

void MathLib::MultiplyMatrix(const float a[16], const float b[16], float out[16]) { MatrixMultiply(out, a, b); }

void MathLib::MultiplyMatrixFast(float out[16], const float a[16], const float b[16]) { MatrixMultiply(out, a, b); }

void MathLib::Cross(const Vector3 &a, const Vector3 &b, Vector3 &out) { Vector3::Cross(a, b, out); }

bool MathLib::IsIdentity(Transform *t) {
  for (int i = 0; i < 16; i++)
    if (t->matrix[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
  t->flags |= TRANSFORM_IDENTITY;
  return true;
}

// One Jacobi rotation of the element pair (g, h).
static inline void RotatePair(double &g, double &h, double s, double tau) {
  const double a = g, b = h;
  // With tau = s / (1 + c) this equals c * a - s * b, and the next line s * a + c * b, written as
  // small corrections to lose less precision.
  g = a - s * (b + a * tau);
  h = b + s * (a - b * tau);
}

// Finds the eigenvalues and eigenvectors of a symmetric 3x3 matrix by rotating off-diagonal
// elements to zero. Only the diagonal and upper triangle are read, and the upper triangle is
// overwritten. Column i of `vectors` belongs to values[i], and the values are not sorted. After 50
// sweeps it stops without telling the caller whether it converged.
void MathLib::JacobiEigen(double a[9], double values[3], double vectors[9]) {
  double start[3], change[3];
#define A(r, c) a[(r) * 3 + (c)]
#define V(r, c) vectors[(r) * 3 + (c)]
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) V(i, j) = (i == j) ? 1.0 : 0.0;
    values[i] = start[i] = A(i, i);
    change[i] = 0.0;
  }
  static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < 50; sweep++) {
    const double sum = fabs(A(0, 1)) + fabs(A(0, 2)) + fabs(A(1, 2));
    if (sum == 0.0) break;
    // The first four sweeps rotate only the larger elements: a sum of 4.5 gives a threshold of
    // 0.1. After that any element above 0 is rotated.
    const double threshold = sweep < 4 ? 0.2 * sum / 9.0 : 0.0;
    for (const auto &pq : pairs) {
      const int p = pq[0], q = pq[1];
      const double apq = A(p, q);
      const double g = 100.0 * fabs(apq);
      // When even 100 times the element no longer changes either diagonal value in double
      // precision, it is set to zero without a rotation.
      if (sweep >= 5 && fabs(values[p]) + g == fabs(values[p]) && fabs(values[q]) + g == fabs(values[q])) {
        A(p, q) = 0.0;
        continue;
      }
      if (!(fabs(apq) > threshold)) continue;
      const double h = values[q] - values[p];
      double t;
      if (fabs(h) + g == fabs(h)) {
        // For an element this small against `h`, the plain ratio is accurate enough and avoids
        // squaring a huge theta.
        t = apq / h;
      } else {
        const double theta = 0.5 * h / apq;
        // Takes the smaller of the two possible tangents, which keeps the rotation within 45
        // degrees. Equal diagonal values give theta 0 and t = 1.
        t = 1.0 / (fabs(theta) + sqrt(theta * theta + 1.0));
        if (theta < 0.0) t = -t;
      }
      const double c = 1.0 / sqrt(t * t + 1.0);
      const double s = t * c;
      const double tau = s / (1.0 + c);
      // For diagonal values 2 and 2 with element 1, t is 1 and delta is 1, giving the eigenvalues
      // 1 and 3.
      const double delta = t * apq;
      change[p] -= delta;
      change[q] += delta;
      values[p] -= delta;
      values[q] += delta;
      A(p, q) = 0.0;
      // The remaining upper-triangle elements of rows and columns p and q.
      for (int j = 0; j < p; j++) RotatePair(A(j, p), A(j, q), s, tau);
      for (int j = p + 1; j < q; j++) RotatePair(A(p, j), A(j, q), s, tau);
      for (int j = q + 1; j < 3; j++) RotatePair(A(p, j), A(q, j), s, tau);
      for (int j = 0; j < 3; j++) RotatePair(V(j, p), V(j, q), s, tau);
    }
    for (int i = 0; i < 3; i++) {
      // The sweep's changes are summed separately and added to the starting values once, so
      // rounding errors do not build up with each rotation.
      start[i] += change[i];
      values[i] = start[i];
      change[i] = 0.0;
    }
  }
#undef A
#undef V
}

void MathLib::Slerp(const float a[4], const float b[4], float t, float out[4]) {
  float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  float bb[4] = {b[0], b[1], b[2], b[3]};
  // A quaternion and its negative are the same rotation, so flipping `b` makes the blend take the
  // shorter way round.
  if (c < 0.0f) {
    c = -c;
    for (float &v : bb) v = -v;
  }
  float k0 = 1.0f - t, k1 = t;
  // Above a cosine of 0.98 the sine gets too small to divide by well, so the plain linear weights
  // stay and the result is not brought back to unit length. At a cosine of 0 and t = 0.5 both
  // weights are 0.7071.
  if (1.0f - c > 0.02f) {
    const float theta = acosf(c);
    const float st = sinf(theta);
    k0 = sinf((1.0f - t) * theta) / st;
    k1 = sinf(t * theta) / st;
  }
  for (int i = 0; i < 4; i++) out[i] = k0 * a[i] + k1 * bb[i];
}

void MathLib::DefaultProjection(float out[16]) { MatrixOrthoLH(out, 14.0f, 14.0f, 0.5f, 100.0f); }

void MathLib::ViewProjection(const ViewFrame &v, float out[16]) {
  const float aspect = v.height != 0 ? (float)v.width / (float)v.height : 1.0f;
  const int midX = v.left + v.width / 2, midY = v.top + v.height / 2;
  // The midpoint uses integer division, so for a width of 5 the centre counts as even at left + 2.
  if (v.centreX == midX && v.centreY == midY) {
    MatrixPerspectiveFovLH(out, v.fovY, aspect, v.nearZ, v.farZ);
  } else {
    // The frustum keeps the field of view and moves its axis to the view's centre point:
    // the rectangle's edges, measured from the centre in half-sizes, scale the near-plane
    // half extents (screen y grows downwards, projection y upwards).
    const float hh = v.nearZ * tanf(v.fovY * 0.5f);
    const float hw = hh * aspect;
    const float halfW = v.width > 0 ? v.width * 0.5f : 1.0f;
    const float halfH = v.height > 0 ? v.height * 0.5f : 1.0f;
    // For left 0, width 640 and centreX 160, the left edge is -160 / 320 = -0.5 hw and the right
    // edge 480 / 320 = 1.5 hw, so the total stays 2 hw.
    const float l = (float)(v.left - v.centreX) / halfW * hw;
    const float r = (float)(v.left + v.width - v.centreX) / halfW * hw;
    const float t = (float)(v.centreY - v.top) / halfH * hh;
    const float b = (float)(v.centreY - (v.top + v.height)) / halfH * hh;
    MatrixPerspectiveOffCenterLH(out, l, r, b, t, v.nearZ, v.farZ);
  }
  // Negating the x scale also reverses the winding of triangles on screen.
  if (v.mirrored) M44(out, 0, 0) = -M44(out, 0, 0);
}

void MathLib::ReflectByPlane(const float *base, const float plane[4], float out[16]) {
  float reflect[16];
  // The result is not checked: a plane without a normal leaves the identity, so `out` becomes
  // `base` unchanged. Otherwise `base` acts first and the mirror second.
  MatrixReflect(reflect, plane);
  if (base)
    MatrixMultiply(out, base, reflect);
  else
    memcpy(out, reflect, sizeof reflect);
}

static float Cap1(float v) { return v > 1.0f ? 1.0f : v; }

void MathLib::AmbientTerm(const SceneLighting *scene, const LightColours *light,
                          const MaterialColours *material, float out[4]) {
  float L[3] = {1.0f, 1.0f, 1.0f};
  float i1 = 1.0f, i2 = 1.0f;
  if (light) {
    memcpy(L, light->colour1, sizeof L);
    i1 = light->intensity1;
    i2 = light->intensity2;
  }
  float A[3] = {1.0f, 1.0f, 1.0f}, E[3] = {0.0f, 0.0f, 0.0f};
  float alpha = 1.0f;
  if (material) {
    const float ka = (material->flags & MATERIAL_AMBIENT_BY_LIGHT) ? i2 : 1.0f;
    const float ke = (material->flags & MATERIAL_EMISSIVE_BY_LIGHT) ? i2 : 1.0f;
    for (int i = 0; i < 3; i++) {
      A[i] = material->ambient[i] * ka;
      E[i] = material->emissive[i] * ke;
    }
    alpha = material->diffuseAlpha;
  }
  // The scene's ambient colour replaces the light's, but the light's intensity1 still multiplies
  // it. Ambient 0.5, scene 0.8, intensity 1 and emissive 0.2 give 0.6.
  if (scene) memcpy(L, scene->ambient, sizeof L);
  for (int i = 0; i < 3; i++) out[i] = Cap1(A[i] * L[i] * i1 + E[i]);
  out[3] = alpha;
}

void MathLib::DiffuseTerm(const LightColours *light, const MaterialColours *material, float out[4]) {
  float i2 = 1.0f;
  float L[3] = {1.0f, 1.0f, 1.0f};
  if (light) {
    i2 = light->intensity2;
    memcpy(L, light->colour2, sizeof L);
  }
  float D[3] = {0.0f, 0.0f, 0.0f};
  if (material) {
    const float k = (material->flags & MATERIAL_DIFFUSE_BY_LIGHT) ? i2 : 1.0f;
    for (int i = 0; i < 3; i++) D[i] = material->diffuse[i] * k;
  }
  // intensity2 applies once here and once more through `k` when the material's flag is set: 0.5
  // then counts as 0.25. Without a material the result is black, and values are not capped at 1.
  for (int i = 0; i < 3; i++) out[i] = D[i] * L[i] * i2;
  out[3] = 0.0f;
}

// The light is required here. Its intensity counts only when the material's flag asks for it, and
// a null material gives zero.
void MathLib::SpecularTerm(const LightColours &light, const MaterialColours *material, Vector3 &out) {
  float S[3] = {0.0f, 0.0f, 0.0f};
  if (material) {
    const float k = (material->flags & MATERIAL_SPECULAR_BY_LIGHT) ? light.intensity2 : 1.0f;
    for (int i = 0; i < 3; i++) S[i] = material->specular[i] * k;
  }
  out = Vector3{S[0] * light.colour2[0], S[1] * light.colour2[1], S[2] * light.colour2[2]};
}

void MathLib::ShadowTerm(const SceneLighting *scene, const LightColours *light, float out[4]) {
  float L1[3] = {0.5f, 0.5f, 0.5f}, L2[3] = {1.0f, 1.0f, 1.0f};
  if (light) {
    memcpy(L1, light->colour1, sizeof L1);
    memcpy(L2, light->colour2, sizeof L2);
  }
  float b = 1.0f;
  if (scene) {
    memcpy(L1, scene->ambient, sizeof L1);
    b = scene->lightingFactor;
  }
  // With no scene and no light each channel is 1 - (1 - 0.5) = 0.5. The scene replaces the first
  // colour and supplies its factor; the result is not clamped.
  for (int i = 0; i < 3; i++) out[i] = 1.0f - (L2[i] - b * L1[i]);
  // The fourth value is the brightness of the other three; the weights add up to 1, so an even
  // grey keeps its value.
  out[3] = 0.3f * out[0] + 0.59f * out[1] + 0.11f * out[2];
}
