/*
 * Does the 3D arithmetic on vectors, 3x3 matrices and quaternions, converts between rotation
 * forms, and adds small scalar helpers, x87 precision control and a linear solver. Matrices act on
 * column vectors, and a further rotation is multiplied on the right, so it turns about the
 * object's own axes. Angles are in radians, and Euler angles mean a turn about z, then x, then y.
 * The matrix is the middle form: the single-axis rotations and the quaternion-to-Euler conversion
 * both read their angles back through MatrixToEuler. Results go to caller-supplied objects, with
 * temporaries where an output may also be an input.
 */
#include "engine/vecmath.h"

#include <fpu_control.h>

#include <cmath>

// ---- Vector3 ----

float Vector3::Length() const { return std::sqrt(LengthSquared()); }

Vector3 &Vector3::Add(const Vector3 &a, const Vector3 &b, Vector3 &out) {
  out.x = a.x + b.x;
  out.y = a.y + b.y;
  out.z = a.z + b.z;
  return out;
}

Vector3 &Vector3::Subtract(const Vector3 &a, const Vector3 &b, Vector3 &out) {
  out.x = a.x - b.x;
  out.y = a.y - b.y;
  out.z = a.z - b.z;
  return out;
}

Vector3 &Vector3::Cross(const Vector3 &a, const Vector3 &b, Vector3 &out) {
  // Held in locals so that `out` may be `a` or `b`; writing out.x at once would spoil the later
  // products.
  float x = a.y * b.z - a.z * b.y;
  float y = a.z * b.x - a.x * b.z;
  float z = a.x * b.y - a.y * b.x;
  out.x = x;
  out.y = y;
  out.z = z;
  return out;
}

Vector3 &Vector3::Scale(float s, Vector3 &out) const {
  out.x = x * s;
  out.y = y * s;
  out.z = z * s;
  return out;
}

// Needs a nonzero s: dividing by 0 makes the factor infinite, and zero components turn into NaN.
Vector3 &Vector3::Divide(Vector3 &out, float s) const { return Scale(1.0f / s, out); }

Vector3 &Vector3::Negated(Vector3 &out) const {
  float nx = -x, ny = -y, nz = -z;
  out.x = nx;
  out.y = ny;
  out.z = nz;
  return out;
}

// The vector must not have zero length, since 0/0 would fill it with NaN; NormalizeSafe leaves
// such a vector as it is.
void Vector3::Normalize() {
  float len = Length();
  x /= len;
  y /= len;
  z /= len;
}

void Vector3::NormalizeSafe() {
  if (LengthSquared() > 0.0f) Normalize();
}

// ---- Matrix3 ----

void Matrix3::SetIdentity() {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) m[r][c] = r == c ? 1.0f : 0.0f;
}

Matrix3 &Matrix3::Multiply(const Matrix3 &a, const Matrix3 &b, Matrix3 &out) {
  // Built apart from `out` because the rotation methods pass the same matrix as `a` and `out`.
  Matrix3 t;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) t.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
  out = t;
  return out;
}

void Matrix3::Transpose(Matrix3 &out) const {
  Matrix3 t;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) t.m[r][c] = m[c][r];
  out = t;
}

Vector3 &Matrix3::Transform(const Vector3 &v, Vector3 &out) const {
  float x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z;
  float y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z;
  float z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z;
  out.x = x;
  out.y = y;
  out.z = z;
  return out;
}

Vector3 &Matrix3::TransformPoint(const Vector3 &origin, const Vector3 &v, Vector3 &out) const {
  Vector3 t;
  Transform(v, t);
  return Vector3::Add(origin, t, out);
}

// Undoes TransformPoint by subtracting the origin and multiplying by the transpose, which equals
// the inverse only for a pure rotation. With origin (1,0,0) and a quarter turn about z, (1,0,0)
// transforms to (1,1,0) and comes back here as (1,0,0).
Vector3 &Matrix3::InverseTransformPoint(const Vector3 &origin, const Vector3 &p, Vector3 &out) const {
  Vector3 d;
  Vector3::Subtract(p, origin, d);
  out.x = m[0][0] * d.x + m[1][0] * d.y + m[2][0] * d.z;
  out.y = m[0][1] * d.x + m[1][1] * d.y + m[2][1] * d.z;
  out.z = m[0][2] * d.x + m[1][2] * d.y + m[2][2] * d.z;
  return out;
}

// The product Ry(a) * Rz(b): a vector is turned by b about z first, then by a about y.
void Matrix3::SetFromYawPitch(float a, float b) {
  float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  m[0][0] = ca * cb;
  m[0][1] = -ca * sb;
  m[0][2] = sa;
  m[1][0] = sb;
  m[1][1] = cb;
  m[1][2] = 0.0f;
  m[2][0] = -sa * cb;
  m[2][1] = sa * sb;
  m[2][2] = ca;
}

static void AxisRotation(int axis, float a, Matrix3 &r) {
  float c = std::cos(a), s = std::sin(a);
  // Starting from the identity leaves only the four elements of the turning plane to set.
  r.SetIdentity();
  switch (axis) {
    case 0:  // Rx
      r.m[1][1] = c, r.m[1][2] = -s, r.m[2][1] = s, r.m[2][2] = c;
      break;
    case 1:  // Ry
      r.m[0][0] = c, r.m[0][2] = s, r.m[2][0] = -s, r.m[2][2] = c;
      break;
    default:  // Rz
      r.m[0][0] = c, r.m[0][1] = -s, r.m[1][0] = s, r.m[1][1] = c;
      break;
  }
}

// `angles` is output only: it receives the Euler angles of the whole matrix after the turn, not a
// running sum.
void Matrix3::RotateX(float a, Vector3 &angles) {
  Matrix3 r;
  AxisRotation(0, a, r);
  Multiply(*this, r, *this);
  MatrixToEuler(*this, angles);
}

void Matrix3::RotateY(float a, Vector3 &angles) {
  Matrix3 r;
  AxisRotation(1, a, r);
  Multiply(*this, r, *this);
  MatrixToEuler(*this, angles);
}

void Matrix3::RotateZ(float a, Vector3 &angles) {
  Matrix3 r;
  AxisRotation(2, a, r);
  Multiply(*this, r, *this);
  MatrixToEuler(*this, angles);
}

// The vector's direction is the axis and its length the angle: (0, 0, pi/2) is a quarter turn
// about z. The matrix r is the axis-angle (Rodrigues) formula.
void Matrix3::RotateByVector(const Vector3 &v) {
  float lengthSquared = v.LengthSquared();
  // Written as a negated test so that NaN is turned away along with zero, which would divide by
  // zero below.
  if (!(lengthSquared > 0.0f)) return;
  float theta = std::sqrt(lengthSquared);
  float ax = v.x / theta, ay = v.y / theta, az = v.z / theta;
  float c = std::cos(theta), s = std::sin(theta), t = 1.0f - c;
  Matrix3 r;
  r.m[0][0] = t * ax * ax + c;
  r.m[0][1] = t * ax * ay - s * az;
  r.m[0][2] = t * ax * az + s * ay;
  r.m[1][0] = t * ax * ay + s * az;
  r.m[1][1] = t * ay * ay + c;
  r.m[1][2] = t * ay * az - s * ax;
  r.m[2][0] = t * ax * az - s * ay;
  r.m[2][1] = t * ay * az + s * ax;
  r.m[2][2] = t * az * az + c;
  Multiply(*this, r, *this);
}

// ---- Quaternion ----

Quaternion &Quaternion::Slerp(const Quaternion &a, const Quaternion &b, float t, Quaternion &out) {
  float cosine = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
  Quaternion e = b;
  // q and -q are the same rotation; flipping one end when the cosine is negative makes the blend
  // take the shorter way.
  if (cosine < 0.0f) {
    cosine = -cosine;
    e.w = -e.w, e.x = -e.x, e.y = -e.y, e.z = -e.z;
  }
  // Linear weights serve when the cosine is 0.98 or more, where the sine is close to 0 and a poor
  // divisor. Otherwise the weights follow the arc: a theta of 90 degrees at t = 0.5 gives about
  // 0.707 for both.
  float k0 = 1.0f - t, k1 = t;
  if (1.0f - cosine > 0.02f) {
    float theta = std::acos(cosine);
    float sine = std::sin(theta);
    k0 = std::sin((1.0f - t) * theta) / sine;
    k1 = std::sin(t * theta) / sine;
  }
  Quaternion r;
  r.w = k0 * a.w + k1 * e.w;
  r.x = k0 * a.x + k1 * e.x;
  r.y = k0 * a.y + k1 * e.y;
  r.z = k0 * a.z + k1 * e.z;
  out = r;
  return out;
}

// ---- Conversions ----

void EulerToMatrix(const Vector3 &angles, Matrix3 &out) {
  // The elements are those of Ry(y) * Rx(x) * Rz(z). MatrixToEuler and EulerToQuaternion rely on
  // the same order, so the three must change together.
  float sx = std::sin(angles.x), cx = std::cos(angles.x);
  float sy = std::sin(angles.y), cy = std::cos(angles.y);
  float sz = std::sin(angles.z), cz = std::cos(angles.z);
  out.m[0][0] = sz * sx * sy + cz * cy;
  out.m[0][1] = sx * sy * cz - sz * cy;
  out.m[0][2] = cx * sy;
  out.m[1][0] = cx * sz;
  out.m[1][1] = cx * cz;
  out.m[1][2] = -sx;
  out.m[2][0] = sx * sz * cy - sy * cz;
  out.m[2][1] = sy * sz + sx * cz * cy;
  out.m[2][2] = cx * cy;
}

void MatrixToEuler(const Matrix3 &m, Vector3 &angles) {
  // This element is -sin(x). Away from the lock cos(x) is positive and cancels in the two atan2
  // ratios, leaving y and z.
  float s = m.m[1][2];
  // Rounding can push the element just past ±1, where asin has no answer: that is the lock too.
  if (s > 1.0f) s = 1.0f;
  if (s < -1.0f) s = -1.0f;
  angles.x = -std::asin(s);
  if (std::fabs(s) == 1.0f) {  // gimbal lock: the whole rest of the turn goes to y
    angles.z = 0.0f;
    // With cos(x) at 0 the elements used below vanish. Taking z as 0 reduces m[2][0] to -sin(y)
    // and m[0][0] to cos(y).
    angles.y = std::atan2(-m.m[2][0], m.m[0][0]);
  } else {
    angles.y = std::atan2(m.m[0][2], m.m[2][2]);
    angles.z = std::atan2(m.m[1][0], m.m[1][1]);
  }
}

void MatrixToQuaternion(const Matrix3 &m, Quaternion &q) {
  // For a rotation this sum is 4w², so the short path needs |w| above 1/8; smaller values would
  // make a poor divisor. The identity gives 4, a root of 2 and w = 1.
  float t = m.m[0][0] + m.m[1][1] + m.m[2][2] + 1.0f;
  if (t > 0.0625f) {
    float root = std::sqrt(t);
    float k = 0.5f / root;
    q.w = 0.5f * root;
    q.x = k * (m.m[2][1] - m.m[1][2]);
    q.y = k * (m.m[0][2] - m.m[2][0]);
    q.z = k * (m.m[1][0] - m.m[0][1]);
    return;
  }
  // The largest diagonal element i gives the steadiest root; j and k follow it in turn.
  const int i = m.m[0][0] > m.m[1][1] && m.m[0][0] > m.m[2][2] ? 0 : m.m[1][1] > m.m[2][2] ? 1 : 2;
  const int j = (i + 1) % 3, k = (i + 2) % 3;
  const int lo = j < k ? j : k, hi = j < k ? k : j;  // subtracted in index order
  float *v[3] = {&q.x, &q.y, &q.z};
  // The root is twice the size of component i. A half turn about x has the diagonal 1, -1, -1, so
  // i is 0, r is 2, x is 1 and w is 0.
  float r = std::sqrt(m.m[i][i] + 1.0f - m.m[lo][lo] - m.m[hi][hi]);
  float scale = 0.5f / r;
  *v[i] = 0.5f * r;
  q.w = scale * (m.m[k][j] - m.m[j][k]);
  *v[j] = scale * (m.m[j][i] + m.m[i][j]);
  *v[k] = scale * (m.m[k][i] + m.m[i][k]);
}

// Expects a unit quaternion; the formula does not divide by the length.
void QuaternionToMatrix(const Quaternion &q, Matrix3 &out) {
  float w = q.w, x = q.x, y = q.y, z = q.z;
  out.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  out.m[0][1] = 2.0f * x * y - 2.0f * w * z;
  out.m[0][2] = 2.0f * x * z + 2.0f * w * y;
  out.m[1][0] = 2.0f * x * y + 2.0f * w * z;
  out.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  out.m[1][2] = 2.0f * y * z - 2.0f * w * x;
  out.m[2][0] = 2.0f * x * z - 2.0f * w * y;
  out.m[2][1] = 2.0f * y * z + 2.0f * w * x;
  out.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

void QuaternionToEuler(const Quaternion &q, Vector3 &angles) {
  Matrix3 m;
  QuaternionToMatrix(q, m);
  MatrixToEuler(m, angles);
}

void EulerToQuaternion(const Vector3 &angles, Quaternion &q) {
  float sx = std::sin(angles.x * 0.5f), cx = std::cos(angles.x * 0.5f);
  float sy = std::sin(angles.y * 0.5f), cy = std::cos(angles.y * 0.5f);
  float sz = std::sin(angles.z * 0.5f), cz = std::cos(angles.z * 0.5f);
  q.w = sx * sy * sz + cx * cy * cz;
  q.x = sx * cy * cz + cx * sy * sz;
  q.y = cx * sy * cz - sx * sz * cy;
  q.z = cx * sz * cy - sx * sy * cz;
}

void QuaternionToRotationVector(const Quaternion &q, Vector3 &out) {
  // For a unit quaternion this is the squared sine of the half angle, so dividing by its root
  // yields the unit axis, which is then scaled by the full angle. w = 0, z = 1 gives (0, 0, pi).
  float b = 1.0f - q.w * q.w;
  // Also catches a w that rounding has pushed past 1, for which acos has no answer.
  if (b > 0.0f) {
    float k = 2.0f * std::acos(q.w) / std::sqrt(b);
    out.x = k * q.x;
    out.y = k * q.y;
    out.z = k * q.z;
  } else {
    out.x = out.y = out.z = 0.0f;
  }
}

// ---- Scalars ----

int FloatToInt(float f) { return static_cast<int>(std::lrint(f)); }

void Clamp(float &v, float lo, float hi) {
  if (v < lo)
    v = lo;
  else if (v > hi)
    v = hi;
}

void SplitMinutes(float seconds, int &minutes, float &rest) {
  // Multiplies by 1/60 and truncates toward zero: 125 s gives 2 and a rest of 5, while -90 s gives
  // -1 and -30.
  minutes = static_cast<int>(seconds * 0.016666668f);
  rest = seconds - static_cast<float>(minutes) * 60.0f;
}

void SplitHours(float seconds, int &hours, int &minutes, float &rest) {
  hours = static_cast<int>(seconds * 0.00027777778f);
  // The whole hours come off first, so SplitMinutes sees less than an hour: 3725 s gives 1 hour,
  // then 125 s gives 2 minutes and 5 s.
  seconds -= static_cast<float>(hours) * 3600.0f;
  SplitMinutes(seconds, minutes, rest);
}

// ---- Precision control ----

unsigned SwapFpuPrecision(unsigned precision) {
  fpu_control_t word;
  _FPU_GETCW(word);
  unsigned old = static_cast<unsigned>(word) & FPU_PRECISION_MASK;
  // Masked so that a caller's stray bits cannot change the rounding or exception settings in the
  // same word.
  precision &= FPU_PRECISION_MASK;
  if (old != precision) {
    word = static_cast<fpu_control_t>((static_cast<unsigned>(word) & ~FPU_PRECISION_MASK) | precision);
    _FPU_SETCW(word);
  }
  // The old field keeps its bit position, so it can be handed to SetFpuPrecision to restore it.
  return old;
}

void SetFpuPrecision(unsigned precision) {
  fpu_control_t word;
  _FPU_GETCW(word);
  word = static_cast<fpu_control_t>((static_cast<unsigned>(word) & ~FPU_PRECISION_MASK) |
                                    (precision & FPU_PRECISION_MASK));
  _FPU_SETCW(word);
}

// ---- Linear solver ----

void SwapRows(double *a, double *b, int first, int last) {
  for (int k = first; k <= last; k++) {
    double t = a[k];
    a[k] = b[k];
    b[k] = t;
  }
}

void ScaleRow(double *row, double s, int first, int last) {
  int k = first;
  // `last` is inclusive: columns 1 to 6 go as one block of 1..4, and the loop below finishes 5 and
  // 6.
  for (; k + 3 <= last; k += 4) {
    row[k] *= s;
    row[k + 1] *= s;
    row[k + 2] *= s;
    row[k + 3] *= s;
  }
  for (; k <= last; k++) row[k] *= s;
}

void AddScaledRow(double *row, const double *src, double s, int first, int last) {
  int k = first;
  for (; k + 3 <= last; k += 4) {
    if (src[k] != 0.0) row[k] += s * src[k];
    if (src[k + 1] != 0.0) row[k + 1] += s * src[k + 1];
    if (src[k + 2] != 0.0) row[k + 2] += s * src[k + 2];
    if (src[k + 3] != 0.0) row[k + 3] += s * src[k + 3];
  }
  for (; k <= last; k++)
    if (src[k] != 0.0) row[k] += s * src[k];
}

// Solves n equations in place. Each row holds n coefficients and the right-hand side in column n,
// where the solution is left: {2,4,10} and {1,3,7} end with 1 and 2 there. The coefficient columns
// do not become an identity matrix.
int GaussJordanReduce(double **rows, int n) {
  for (int i = 0; i < n; i++) {
    if (rows[i][i] == 0.0) {
      int j = i + 1;
      while (j < n && rows[j][i] == 0.0) j++;
      // No row is left with a pivot for this column, so there is no unique solution; the rows may
      // already be changed by then.
      if (j == n) return -1;
      // Swaps contents, not row pointers, and starts at column i because earlier columns are not
      // read again.
      SwapRows(rows[i], rows[j], i, n);
    }
    double p = rows[i][i];
    if (p != 1.0) ScaleRow(rows[i], 1.0 / p, i + 1, n);
    // Clears the column above the pivot as well as below, so no back substitution is needed
    // afterwards.
    for (int j = 0; j < n; j++) {
      if (j == i) continue;
      double c = rows[j][i];
      if (c != 0.0) AddScaledRow(rows[j], rows[i], -c, i + 1, n);
    }
  }
  return 0;
}
