// Rigid bodies tied together by ball joints, hinges and bars, with the solve for the constraint
// forces at the level of accelerations. Drift is pulled back by a critically damped spring term
// (constraintStiffness, constraintDamping), so there is no position correction pass.
//
// One sub-step: ClearForces, add the applied forces, Solve, ApplyConstraintForces, HalfStep(h/2);
// forces again, Solve, ApplyConstraintForces, FullStep(h); Restore to repeat it shorter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "physics/rbsparse.h"
#include "physics/rigidbody.h"

namespace ktrn {

class PatternSolver;

// The stabilisation spring (omega squared) and damping (2 omega) of every system.
extern double constraintStiffness;
extern double constraintDamping;

// Fixed tables: Place marks bodies in a table of this size, the ordering holds this many
// constraints, and the factor's byte indices this many rows.
constexpr int kMaxSystemBodies = 32;
constexpr int kMaxConstraints = 128;
constexpr int kMaxConstraintRows = kMaxSparseRows;

// State-word flag: the constraint no longer acts.
constexpr int32_t kConstraintDisabled = 1;

struct BodyJoint {
  char *name;  // owned, may be null
  RigidBody *positiveBody;
  JointAnchor *positiveAnchor;
  RigidBody *negativeBody;
  JointAnchor *negativeAnchor;
  Vector3d point;  // world point as described
  int32_t state;   // first row while building, then flags
  void UpdateGeometry();
};

struct BodyHinge {
  char *name;
  RigidBody *positiveBody;
  HingeAnchor *positiveAnchor;
  RigidBody *negativeBody;
  HingeAnchor *negativeAnchor;
  Vector3d axis;  // world axis as described
  int32_t state;
  void UpdateGeometry();
};

struct BodyBar {
  char *name;
  RigidBody *positiveBody;
  BarAnchor *positiveAnchor;
  RigidBody *negativeBody;
  BarAnchor *negativeAnchor;
  Vector3d positivePoint;
  Vector3d negativePoint;
  int32_t state;
  void UpdateGeometry();
  void ResetLength();
};

class RigidBodySystem {
public:
  int32_t bodyCount;
  RigidBody *bodies;
  int32_t jointCount;
  BodyJoint *joints;
  int32_t hingeCount;
  BodyHinge *hinges;
  int32_t barCount;
  BodyBar *bars;
  int32_t rowCount;
  double *matrixStorage;  // rowCount * rowCount, owned unless a pattern solver is attached
  double **matrixRows;
  double *vector;
  PatternSolver *patternSolver;
  SparseFactor sparse;
  // Room in the arrays while building (the counts are what has been filled).
  int32_t bodyRoom, jointRoom, hingeRoom, barRoom;

  RigidBodySystem();
  ~RigidBodySystem();
  RigidBodySystem(const RigidBodySystem &) = delete;
  RigidBodySystem &operator=(const RigidBodySystem &) = delete;

  // Reads a body and joint description file; 0 when built, -1 with a line in the error log.
  int Load(const char *fileName, int32_t key);
  void Clear();

  RigidBody *FindBody(const char *name) const;
  BodyBar *FindBar(const char *name) const;

  void ClearForces();
  void UpdateGeometry();
  void Solve();
  void FixRow(int i);
  void ApplyConstraintForces();
  void HalfStep(double h);
  double FullStep(double h);
  void Restore();
  // Moves body to the pose and the other (connected, or all) bodies rigidly with it.
  int Place(RigidBody *body, const Vector3d &position, const Vector3d &eulerAngles, bool connectedOnly);
  // Moves body by the offset, and the other (connected, or all) bodies with it; no turning.
  int Translate(RigidBody *body, const Vector3d &offset, bool connectedOnly);

  int OrderConstraints();
  void BuildPattern(double **pattern, int n) const;

  // Building, for the loader and for programs that make systems without a file. Reserve makes
  // empty arrays; the Add calls fill them (constraint names may be null) and refuse what the
  // system cannot hold or what would make it degenerate; Build orders the rows, makes the
  // anchors and chooses the solver. A refusal returns null (Build: -1) with a message ending in
  // a line feed in the buffer.
  void Reserve(int bodies, int joints, int hinges, int bars);
  RigidBody *AddBody(const char *name, double mass, const Vector3d &inertia, const Vector3d &position,
                     const Vector3d &eulerAngles, const Vector3d &velocity, const Vector3d &angularVelocity,
                     char *message, size_t messageSize);
  BodyJoint *AddJoint(const char *name, RigidBody *positive, RigidBody *negative, const Vector3d &point,
                      char *message, size_t messageSize);
  BodyHinge *AddHinge(const char *name, RigidBody *positive, RigidBody *negative, const Vector3d &axis,
                      char *message, size_t messageSize);
  BodyBar *AddBar(const char *name, RigidBody *positive, RigidBody *negative, const Vector3d &positivePoint,
                  const Vector3d &negativePoint, char *message, size_t messageSize);
  int Build(char *message, size_t messageSize);
  // After a refused file: forgets every constraint and anchor, so that the bodies read so far
  // stay usable and nothing half-built can be reached.
  void DropConstraints();

  // The index of the attached pattern solver in the solver table, or -1 for the general solver.
  int PatternSolverIndex() const;
  bool IsDisabled(int32_t state) const { return (state & kConstraintDisabled) != 0; }

private:
  bool OwnsBody(const RigidBody *body) const;
  // marked[i] for the body itself and every body reached through constraints that still act
  // (every body when connectedOnly is false).
  void MarkConnected(const RigidBody *body, bool connectedOnly, bool *marked) const;
};

}  // namespace ktrn
