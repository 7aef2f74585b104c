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
  // The positive end's perpendiculars when the system's factor was made, and the turn about
  // the axis that takes them to the present ones (cosine, sine) while that factor is reused.
  Vector3d factorPerp1, factorPerp2;
  double turnCos, turnSin;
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
  double *inverse;  // rowCount reciprocals of the general solver's pivots, owned; null with a pattern solver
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
  // The second solve of a sub-step: the right-hand side assembled afresh, the matrix taken as the
  // factor of the last Solve (the sub-step's start), which spares its assembly and elimination.
  // The difference is the matrix's drift over half a sub-step, which the stabilisation spring
  // takes up like any other drift. Falls back to Solve when the factor is gone (another system
  // used the shared pattern storage, a constraint gave way, the bodies were restored, or the
  // factor already served once).
  void SolveWithHeldFactor();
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
  // One bit per constraint (joints, hinges, bars) that no longer acts.
  void DisabledSet(uint64_t out[2]) const;
  // Calls visit(row) for every row of a constraint that no longer acts.
  template <class Visit>
  void ForEachDisabledRow(Visit visit) const {
    for (int i = 0; i < jointCount; i++)
      if (IsDisabled(joints[i].state))
        for (int k = 0; k < 3; k++) visit(joints[i].positiveAnchor->firstRow + k);
    for (int i = 0; i < hingeCount; i++)
      if (IsDisabled(hinges[i].state))
        for (int k = 0; k < 2; k++) visit(hinges[i].positiveAnchor->firstRow + k);
    for (int i = 0; i < barCount; i++)
      if (IsDisabled(bars[i].state)) visit(bars[i].positiveAnchor->row);
  }
  void SubstituteHeld();
  bool factorHeld = false;
  uint64_t heldFactorCount = 0;
  uint64_t heldDisabled[2] = {0, 0};

  bool OwnsBody(const RigidBody *body) const;
  // marked[i] for the body itself and every body reached through constraints that still act
  // (every body when connectedOnly is false).
  void MarkConnected(const RigidBody *body, bool connectedOnly, bool *marked) const;
};

}  // namespace ktrn
