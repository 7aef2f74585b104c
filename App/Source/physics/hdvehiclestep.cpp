// The high-detail model's step: the explicit midpoint rule over the rigid bodies and the
// drivetrain, a sub-step cut short and redone once when the forces change too fast across its
// first half, and the per-step checks that follow the integration. The constraint matrix is
// factorised once per sub-step, at its start; the midpoint's solve reuses that factor.
#include <cmath>

#include "gamesetup/plrfile.h"
#include "gui/options.h"
#include "physics/hdvehicle.h"
#include "physics/hdvehiclelocal.h"
#include "presentation/vidman.h"
#include "race/pitaction.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {
const double kShortestSubstep = 3.814697265625e-06;  // 2^-18 s
const double kTwoPi = 6.283185307179586;
}  // namespace

bool HDVehicle::IsTimeScaled() const { return timeScale != 1.0; }

double HDVehicle::RedoLength(double ratio, double h) const {
  if (!(ratio < 1.0)) return h;
  // At half rate a short sub-step changes less per call, so its ratio is judged against the
  // whole step.
  if (playerFile.halfRate.value == 1 && h != stepSize) ratio = ratio * stepSize / h;
  if (!(ratio < 1.0)) return h;
  double shorter = ratio > 0.5 ? 0.5 * h : 0.999 * ratio * h;
  if (shorter < kShortestSubstep) shorter = kShortestSubstep;
  return shorter;
}

void HDVehicle::RestoreWheelStates() {
  engineSpeed = savedEngineSpeed;
  clutchSpeed = savedClutchSpeed;
  for (HDWheel &w : wheels) {
    w.spinAngle = w.savedSpinAngle;
    w.spinRate = w.savedSpinRate;
    w.anchorPoint = w.savedAnchorPoint;
    w.anchorTime = w.savedAnchorTime;
  }
}

void HDVehicle::RestoreStepStart() {
  RestoreWheelStates();
  system.Restore();
  for (int i = 0; i < system.bodyCount; ++i) {
    const double *s = savedForces + 6 * i;
    RigidBody &b = system.bodies[i];
    b.force = Vector3d(s[0], s[1], s[2]);
    b.torque = Vector3d(s[3], s[4], s[5]);
  }
}

void HDVehicle::HalfStep(double h) {
  savedEngineSpeed = engineSpeed;
  savedClutchSpeed = clutchSpeed;
  for (HDWheel &w : wheels) {
    w.savedSpinAngle = w.spinAngle;
    w.savedSpinRate = w.spinRate;
    w.savedAnchorPoint = w.anchorPoint;
    w.savedAnchorTime = w.anchorTime;
  }
  for (int i = 0; i < system.bodyCount; ++i) {
    double *s = savedForces + 6 * i;
    const RigidBody &b = system.bodies[i];
    s[0] = b.force.x;
    s[1] = b.force.y;
    s[2] = b.force.z;
    s[3] = b.torque.x;
    s[4] = b.torque.y;
    s[5] = b.torque.z;
  }
  IntegrateDrivetrain(h);
  system.Solve();
  system.ApplyConstraintForces();
  system.HalfStep(h);
  SyncWheelBodies();
}

void HDVehicle::ComputeForces() {
  system.ClearForces();
  ComputeContacts();
  ComputeStrutForces();
  ComputeAerodynamics();
  if (fuel == 0.0) ApplyPitPush();
  for (int i = 0; i < system.bodyCount; ++i) {
    RigidBody &b = system.bodies[i];
    b.force.y += b.mass * -kHdvGravity;
  }
  ApplyFuelTankMount();
  head.Apply(chassis);
  chassis->force += extraForce;
  chassis->torque += extraTorque;
  chassis->force += externalForce;
  chassis->torque += externalTorque;
}

void HDVehicle::CheckBrakeWear() {
  if (!owner) return;
  for (const HDWheel &w : wheels) {
    const double range = w.initialThickness - w.failureThickness;
    // A brake without wear range cannot be judged (and would divide by zero).
    if (!(range != 0.0)) continue;
    if ((w.discThickness - w.failureThickness) / range < (double)0.33f)
      owner->vehicle.pitAction.SetTaskNeeded(true, PIT_TASK_SERVICE);
  }
}

void HDVehicle::ReseatSpindles() {
  const Matrix3d &r = chassis->orientation;
  const Vector3d bx(r.m[0][0], r.m[1][0], r.m[2][0]), by(r.m[0][1], r.m[1][1], r.m[2][1]);
  for (HDWheel &w : wheels) {
    RigidBody *s = w.spindleBody;
    if (!s || w.detached) continue;
    const Vector3d a(s->orientation.m[0][0], s->orientation.m[1][0], s->orientation.m[2][0]);
    if (!(Dot(a, bx) < 0.5 || fabs(Dot(a, by)) > 0.7)) continue;
    s->position = chassis->position + r.Apply(w.restPosition);
    Matrix3d m = r;
    m.RotateLocal(w.restRotation);
    s->orientation = m;
    s->UpdateWorldInertia();
    s->angularVelocity = chassis->angularVelocity;
    s->UpdateAngularMomentum();
    SyncWheelBodies();
  }
}

void HDVehicle::Step(float endTime) {
  if (!IsBuilt()) return;
  if (IsTimeScaled() && options.inMenus) return;
  const unsigned previous = SwapFpuPrecision(FPU_PRECISION_53);
  UpdateControls();
  // The tyres may keep the track's samples from one evaluation to the next within this step.
  for (HDWheel &w : wheels) {
    w.latticeKeep = 1;
    w.latticeHeld = 0;
  }

  double remaining = stepSize, h = stepSize;
  int substeps = 0;
  for (;;) {
    ++substeps;
    const double t0 = time;
    ComputeForces();
    HalfStep(0.5 * h);
    time = time + 0.5 * h;
    ComputeForces();
    RestoreWheelStates();
    IntegrateDrivetrain(h);
    system.SolveWithHeldFactor();
    system.ApplyConstraintForces();
    const double ratio = system.FullStep(h);
    SyncWheelBodies();
    const double shorter = RedoLength(ratio, h);
    if (shorter != h) {
      // Once only: the redone sub-step starts from the saved start state and its forces.
      RestoreStepStart();
      HalfStep(0.5 * shorter);
      time = t0 + 0.5 * shorter;
      ComputeForces();
      RestoreWheelStates();
      IntegrateDrivetrain(shorter);
      system.SolveWithHeldFactor();
      system.ApplyConstraintForces();
      system.FullStep(shorter);
      SyncWheelBodies();
      h = shorter;
    }
    if (!(remaining > h)) break;
    time = t0 + h;
    remaining -= h;
    h = remaining;
  }
  for (HDWheel &w : wheels) w.latticeKeep = w.latticeHeld = 0;
  lastSubsteps = substeps;
  // An outside load acts over the interval it was given for, then is gone.
  if (externalSteps > 0 && --externalSteps == 0) externalForce = externalTorque = Vector3d();
  frontLateralForce = wheels[HDW_FRONTLEFT].lateralForce + wheels[HDW_FRONTRIGHT].lateralForce;
  time = (double)endTime;
  UpdateEngineState();
  // The spin angle is kept within one turn so that it never loses precision.
  for (HDWheel &w : wheels) {
    w.spinAngle = fmod(w.spinAngle, kTwoPi);
    w.UpdateTireTemperatures(stepSize);
  }
  for (int i = 0; i < HDW_COUNT; ++i) {
    const RigidBody *body = i < HDW_REARLEFT || !rearAxle ? wheels[i].spindleBody : rearAxle;
    wheels[i].UpdateBrakes(stepSize, body);
  }
  CheckBrakeWear();
  ReseatSpindles();
  if (previous != FPU_PRECISION_53) SetFpuPrecision(previous);
}

}  // namespace ktrn
