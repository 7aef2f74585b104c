// Single-precision vectors, rotation matrices and quaternions, their conversions, a few scalar
// helpers, the floating-point precision switch and the small dense linear solver.
// Angles are radians. Euler angles (x, y, z) mean the rotation Ry(y)·Rx(x)·Rz(z).
#pragma once

struct Vector3 {
  float x, y, z;

  bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
  float LengthSquared() const { return x * x + y * y + z * z; }
  float Length() const;

  // Each writes its result to out (which may be an input) and returns out.
  static Vector3 &Add(const Vector3 &a, const Vector3 &b, Vector3 &out);
  static Vector3 &Subtract(const Vector3 &a, const Vector3 &b, Vector3 &out);
  static Vector3 &Cross(const Vector3 &a, const Vector3 &b, Vector3 &out);
  static float Dot(const Vector3 &a, const Vector3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  Vector3 &Scale(float s, Vector3 &out) const;     // s · this
  Vector3 &Divide(Vector3 &out, float s) const;    // this · (1 / s)
  Vector3 &Negated(Vector3 &out) const;            // −this

  void Normalize();      // no test: a zero vector gives non-numbers
  void NormalizeSafe();  // leaves a zero vector unchanged
};

// Row by row: m[r][c]. Multiplies column vectors, M·v.
struct Matrix3 {
  float m[3][3];

  void SetIdentity();
  static Matrix3 &Multiply(const Matrix3 &a, const Matrix3 &b, Matrix3 &out);  // a·b; out may be a or b
  void Transpose(Matrix3 &out) const;                                         // out may be this

  Vector3 &Transform(const Vector3 &v, Vector3 &out) const;                             // M·v
  Vector3 &TransformPoint(const Vector3 &origin, const Vector3 &v, Vector3 &out) const;  // origin + M·v
  // Mᵀ·(p − origin): p in the frame with this orientation and that origin.
  Vector3 &InverseTransformPoint(const Vector3 &origin, const Vector3 &p, Vector3 &out) const;

  void SetFromYawPitch(float yaw, float pitch);  // Ry(yaw)·Rz(pitch)
  // M := M·R about one axis, then the Euler angles of the result into angles.
  void RotateX(float a, Vector3 &angles);
  void RotateY(float a, Vector3 &angles);
  void RotateZ(float a, Vector3 &angles);
  // M := M·R, R the rotation by |v| about v/|v|; nothing for a zero vector.
  void RotateByVector(const Vector3 &v);
};

// Stored w, x, y, z.
struct Quaternion {
  float w, x, y, z;

  // From a (t = 0) to b (t = 1) the short way; not renormalised. out may be a or b.
  static Quaternion &Slerp(const Quaternion &a, const Quaternion &b, float t, Quaternion &out);
};

void EulerToMatrix(const Vector3 &angles, Matrix3 &out);
void MatrixToEuler(const Matrix3 &m, Vector3 &angles);
void MatrixToQuaternion(const Matrix3 &m, Quaternion &out);
void QuaternionToMatrix(const Quaternion &q, Matrix3 &out);
void QuaternionToEuler(const Quaternion &q, Vector3 &angles);
void EulerToQuaternion(const Vector3 &angles, Quaternion &out);
void QuaternionToRotationVector(const Quaternion &q, Vector3 &out);  // axis times angle

int FloatToInt(float f);  // nearest under the current rounding mode (ties to even)
void Clamp(float &v, float lo, float hi);  // lo is tested first
void SplitMinutes(float seconds, int &minutes, float &rest);
void SplitHours(float seconds, int &hours, int &minutes, float &rest);

// Precision control of the x87 unit (mask 0x300): 0 for 24-bit, 0x200 for 53-bit, 0x300 for
// 64-bit mantissas. Only x87 arithmetic (long double) follows it; SSE float and double
// arithmetic is never affected.
#define FPU_PRECISION_MASK 0x300u
#define FPU_PRECISION_24 0x000u
#define FPU_PRECISION_53 0x200u
#define FPU_PRECISION_64 0x300u
unsigned SwapFpuPrecision(unsigned precision);  // returns the previous bits; writes only on change
void SetFpuPrecision(unsigned precision);

// Gauss-Jordan elimination in place over n row pointers, each row holding n coefficients and
// the right-hand side in column n. Gives 0 with unknown i in rows[i][n], or -1 when singular.
int GaussJordanReduce(double **rows, int n);
// The solver's row operations over columns first..last inclusive.
void SwapRows(double *a, double *b, int first, int last);
void ScaleRow(double *row, double s, int first, int last);
// row += s · src, skipping the columns where src holds 0.
void AddScaledRow(double *row, const double *src, double s, int first, int last);
