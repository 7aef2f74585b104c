// The 3D engine's own transform math: the Transform record carried by instances, views and
// lights, and MathLib, the engine's one math object. Matrices are 4x4 floats stored row by
// row; points are row vectors multiplied from the left (p' = p * M); rows 0..2 hold rotation
// and scale, row 3 the translation. Projections are left-handed. Nothing here allocates.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"

// Row-major 4x4 element access: M44(m, row, column).
#define M44(m, r, c) ((m)[(r) * 4 + (c)])

enum {
  TRANSFORM_IDENTITY = 0x1,       // the matrix is the identity
  TRANSFORM_SCALE_PENDING = 0x2,  // SetScale was called, ApplyScale has not run yet
};

enum {
  TRANSFORM_MODE_CAMERA = 0,  // move, then rotate (views)
  TRANSFORM_MODE_OBJECT = 2,  // rotate, then move (instances)
};

// Bit 0 of flags stays true to the matrix: every operation that writes the matrix clears it
// unless the result is known to be the identity.
struct Transform {
  uint32_t flags;
  float matrix[16];
  int32_t mode;
  float position[3];
  float angles[3];
  float scale[3];

  Transform();  // identity, camera mode, zero position and angles, scale 1
  void SetIdentity();
  // Stores the position and rebuilds row 3 for the transform's mode.
  void SetPosition(float x, float y, float z);
  // Stores the angles (each reduced by 2 pi, sign kept) and rebuilds the rotation rows.
  void SetAngles(float x, float y, float z);
  void SetScale(float sx, float sy, float sz);
  // Scales rows 0..2 once after SetScale; a second call does nothing.
  void ApplyScale();
  void Rebuild();
  void GetPosition(float *x, float *y, float *z) const;
  void GetAngles(float *x, float *y, float *z) const;
  void GetTransposed(float out[16]) const;
  // This := the rigid inverse of other (transposed rotation, back-rotated negated translation).
  void SetInverseOf(const Transform &other);
  // out's 3x3 block := transposed rotation, out row 3 := the inverse translation.
  void GetTransposedFrame(float out[16]) const;
  // matrix := a.matrix * b.matrix (full 4x4; this may be a or b).
  void SetProduct(const Transform &a, const Transform &b);
};

// Engine quaternion (x, y, z, w) to rotation rows with a zero fourth column; row 3 untouched.
void QuaternionToMatrix4(const float q[4], float out[16]);

float DotProduct(const Vector3 &a, const Vector3 &b);
float DistanceSquared(const Vector3 &a, const Vector3 &b);
// Copies n bytes; gives n.
int CopyBytes(void *destination, const void *source, int n);
// Copies count 16-bit indices, adding offset to each (rebasing merged index buffers).
void AddToIndices(uint16_t *destination, const uint16_t *source, int count, int offset);

// Our own left-handed projection, reflection and product helpers (row-vector convention).
void MatrixIdentity(float out[16]);
void MatrixMultiply(float out[16], const float a[16], const float b[16]);  // out may alias a or b
void MatrixPerspectiveFovLH(float out[16], float fovY, float aspect, float zn, float zf);
void MatrixPerspectiveOffCenterLH(float out[16], float l, float r, float b, float t, float zn, float zf);
void MatrixOrthoLH(float out[16], float w, float h, float zn, float zf);
// Reflection through the plane a*x + b*y + c*z + d = 0 (the plane is normalised first).
// Gives false and the identity for a plane without a normal.
bool MatrixReflect(float out[16], const float plane[4]);

// What MathLib::ViewProjection needs of a view: its viewport rectangle and centre (pixels),
// vertical field of view (radians), clip distances and whether it is mirrored.
struct ViewFrame {
  int left, top, width, height;
  int centreX, centreY;
  float fovY;
  float nearZ, farZ;
  bool mirrored;
};

// Inputs of the per-vertex lighting terms; colours are RGB floats 0..1.
struct LightColours {
  float colour1[3];  // ambient colour of the light
  float colour2[3];  // diffuse/specular colour of the light
  float intensity1;
  float intensity2;
};
struct SceneLighting {
  float ambient[3];
  float lightingFactor;
};
enum {
  MATERIAL_AMBIENT_BY_LIGHT = 0x200000,
  MATERIAL_DIFFUSE_BY_LIGHT = 0x1000000,
  MATERIAL_SPECULAR_BY_LIGHT = 0x8000000,
  MATERIAL_EMISSIVE_BY_LIGHT = 0x40000000,
};
struct MaterialColours {
  uint32_t flags;  // the MATERIAL_*_BY_LIGHT bits of the material's flag word
  float ambient[3];
  float diffuse[3];
  float specular[3];
  float emissive[3];
  float diffuseAlpha;
};

class MathLib {
public:
  uint32_t flags;
  float identity[16];
  uint32_t savedPrecision;  // x87 precision-control bits (mask 0x300) at construction

  MathLib();

  // 1 restores the saved precision, 2 selects 53-bit mantissas, any other value is the bits.
  void SetFpuControl(uint32_t mode);
  static void Normalize(Vector3 &v);  // unchanged when the length is 0
  // out := v times the 3x3 block (row vector); out may be v.
  static void RotateVector(const Vector3 &v, Vector3 &out, const float m[16]);
  // out := v times the 3x3 block plus row 3; out may be v.
  static void TransformPoint(const Vector3 &v, Vector3 &out, const float m[16]);
  static void MultiplyMatrix(const float a[16], const float b[16], float out[16]);
  static void MultiplyMatrixFast(float out[16], const float a[16], const float b[16]);
  static void Cross(const Vector3 &a, const Vector3 &b, Vector3 &out);  // out may be a or b
  // True (and flags bit 0 set) when the matrix equals the identity exactly.
  static bool IsIdentity(Transform *t);
  // Cyclic Jacobi eigen decomposition of a symmetric 3x3 (row by row); eigenvector k is
  // column k of vectors. The upper off-diagonal elements of a are destroyed.
  static void JacobiEigen(double a[9], double values[3], double vectors[9]);
  // Component-wise slerp taking the short way; linear when 1 - cos is at most 0.02.
  static void Slerp(const float a[4], const float b[4], float t, float out[4]);
  static void DefaultProjection(float out[16]);
  static void ViewProjection(const ViewFrame &view, float out[16]);
  // out := (base or the identity) * the reflection through the plane.
  static void ReflectByPlane(const float *base, const float plane[4], float out[16]);

  static void AmbientTerm(const SceneLighting *scene, const LightColours *light,
                          const MaterialColours *material, float out[4]);
  static void DiffuseTerm(const LightColours *light, const MaterialColours *material, float out[4]);
  static void SpecularTerm(const LightColours &light, const MaterialColours *material, Vector3 &out);
  static void ShadowTerm(const SceneLighting *scene, const LightColours *light, float out[4]);
};
