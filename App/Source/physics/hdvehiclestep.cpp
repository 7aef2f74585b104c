// The high-detail model's step: the explicit midpoint rule over the rigid bodies and the
// drivetrain, a sub-step cut short and redone once when the forces change too fast across its
// first half, and the per-step checks that follow the integration. The constraint matrix is
// factorised once per sub-step, at its start; the midpoint's solve reuses that factor.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "physics/hdvehiclelocal.h"
#include "race/pitaction.h"
#include "shell/gameclock.h"
#include "shell/trace.h"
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

// ---- A state that stops being finite ----

namespace {

// The model's plain state (from its first member up to its rigid-body system) and a body's
// state (from its position up to its saved torque) are kept and put back as bytes.
unsigned char *PlainStart(HDVehicle &h) { return reinterpret_cast<unsigned char *>(&h.steering); }
size_t PlainSize(const HDVehicle &h) {
  return size_t(reinterpret_cast<const unsigned char *>(&h.system) - reinterpret_cast<const unsigned char *>(&h.steering));
}
unsigned char *BodyStart(RigidBody &b) { return reinterpret_cast<unsigned char *>(&b.position); }
size_t BodySize(const RigidBody &b) {
  return size_t(reinterpret_cast<const unsigned char *>(&b.savedTorque + 1) -
                reinterpret_cast<const unsigned char *>(&b.position));
}

// Appends a name to the list in `what`, as far as it goes.
void Name(char *what, size_t size, const char *name, const char *part) {
  const size_t used = strlen(what);
  if (used + 1 >= size) return;
  snprintf(what + used, size - used, "%s%s%s", used ? ", " : "", name, part);
}

}  // namespace

bool HDVehicle::StateIsFinite(char *what, size_t size) const {
  // One sum first: any value that is not finite makes it so, and a finite state costs no more.
  double sum = engineSpeed + clutchSpeed + fuel + oilTemperature + waterTemperature + oilPressure + secondGauge;
  for (int i = 0; i < system.bodyCount; ++i) {
    const RigidBody &b = system.bodies[i];
    sum += b.position.x + b.position.y + b.position.z + b.velocity.x + b.velocity.y + b.velocity.z;
    sum += b.angularMomentum.x + b.angularMomentum.y + b.angularMomentum.z + b.inverseMass;
    sum += b.inverseInertia.x + b.inverseInertia.y + b.inverseInertia.z;
    for (const auto &row : b.orientation.m) sum += row[0] + row[1] + row[2];
  }
  for (const HDWheel &w : wheels) {
    sum += w.spinRate + w.spinAngle + w.brakeTemperature + w.discThickness + w.innerTemperature + w.pressure;
    sum += w.treadTemperature[0] + w.treadTemperature[1] + w.treadTemperature[2] + w.wearState;
  }
  if (std::isfinite(sum)) return true;
  // Then what, for the trace.
  if (size) what[0] = 0;
  for (int i = 0; i < system.bodyCount; ++i) {
    const RigidBody &b = system.bodies[i];
    const char *name = b.name ? b.name : "body";
    if (!Finite(b.position) || !Finite(b.orientation)) Name(what, size, name, " place");
    if (!Finite(b.velocity) || !Finite(b.angularMomentum)) Name(what, size, name, " motion");
    if (!std::isfinite(b.inverseMass) || !Finite(b.inverseInertia)) Name(what, size, name, " mass");
  }
  static const char *const kWheel[HDW_COUNT] = {"front left", "front right", "rear left", "rear right"};
  for (int i = 0; i < HDW_COUNT; ++i) {
    const HDWheel &w = wheels[i];
    if (!std::isfinite(w.spinRate + w.spinAngle)) Name(what, size, kWheel[i], " wheel spin");
    if (!std::isfinite(w.brakeTemperature + w.discThickness)) Name(what, size, kWheel[i], " brake");
    if (!std::isfinite(w.innerTemperature + w.pressure + w.treadTemperature[0] + w.treadTemperature[1] +
                       w.treadTemperature[2] + w.wearState))
      Name(what, size, kWheel[i], " tyre");
  }
  if (!std::isfinite(engineSpeed)) Name(what, size, "engine speed", "");
  if (!std::isfinite(clutchSpeed)) Name(what, size, "clutch speed", "");
  if (!std::isfinite(fuel + oilTemperature + waterTemperature + oilPressure + secondGauge))
    Name(what, size, "engine heat and fuel", "");
  return false;
}

void HDVehicle::KeepRestShape() {
  delete[] restShape;
  restShape = new double[12 * (size_t)system.bodyCount];
  const Matrix3d toChassis = chassis->orientation.Transposed();
  for (int i = 0; i < system.bodyCount; ++i) {
    const RigidBody &b = system.bodies[i];
    double *r = restShape + 12 * i;
    const Vector3d p = toChassis.Apply(b.position - chassis->position);
    Matrix3d o;
    Matrix3d::Multiply(toChassis, b.orientation, &o);
    r[0] = p.x;
    r[1] = p.y;
    r[2] = p.z;
    for (int k = 0; k < 9; ++k) r[3 + k] = o.m[k / 3][k % 3];
  }
}

void HDVehicle::KeepFiniteState() {
  const size_t plain = PlainSize(*this), body = system.bodyCount ? BodySize(system.bodies[0]) : 0;
  if (!finiteState) finiteState = new unsigned char[plain + body * (size_t)system.bodyCount];
  memcpy(finiteState, PlainStart(*this), plain);
  for (int i = 0; i < system.bodyCount; ++i)
    memcpy(finiteState + plain + body * (size_t)i, BodyStart(system.bodies[i]), body);
}

void HDVehicle::RecoverFiniteState(const char *what) {
  ++nonFiniteEvents;
  if (!nonFiniteTraced) {
    nonFiniteTraced = 1;
    TRACE(1, "Slot %d: the high-detail car's state is not finite (%s); it is stopped and put back on the track",
          owner ? owner->slotIndex : -1, what);
  }
  if (!finiteState || !restShape) return;
  // The state as the last step that began finite found it. What the broken step may have
  // changed of the constraints (none come off inside a step) and the clock carry on.
  const double now = time;
  const size_t plain = PlainSize(*this), body = BodySize(system.bodies[0]);
  memcpy(PlainStart(*this), finiteState, plain);
  for (int i = 0; i < system.bodyCount; ++i)
    memcpy(BodyStart(system.bodies[i]), finiteState + plain + body * (size_t)i, body);
  time = now;
  // Every body in its built place about the chassis there, and at rest.
  const Vector3d at = chassis->position;
  const Matrix3d turn = chassis->orientation;
  for (int i = 0; i < system.bodyCount; ++i) {
    RigidBody &b = system.bodies[i];
    const double *r = restShape + 12 * i;
    Matrix3d o;
    for (int k = 0; k < 9; ++k) o.m[k / 3][k % 3] = r[3 + k];
    Matrix3d::Multiply(turn, o, &b.orientation);
    b.position = at + turn.Apply(Vector3d(r[0], r[1], r[2]));
    b.force = b.torque = Vector3d();
    b.UpdateWorldInertia();
  }
  StopMotion();
  for (HDWheel &w : wheels) {
    if (w.detached) w.SyncBodies(nullptr);
    w.savedSpinRate = 0.0;
    w.anchorTime = w.savedAnchorTime = kHdvNoAnchor;
    w.surfaceLeaf = nullptr;
  }
  for (HTreeLeaf *&leaf : undertrayLeaf) leaf = nullptr;
  for (HTreeLeaf *&leaf : roofLeaf) leaf = nullptr;
  frontWingLeaf = nullptr;
  SyncWheelBodies();
}

void HDVehicle::Step(float endTime) {
  if (!IsBuilt()) return;
  if (IsTimeScaled() && context.inMenus) return;
  const unsigned previous = SwapFpuPrecision(FPU_PRECISION_53);
  // The state this step starts from is kept while it is finite: a step that breaks it goes back
  // there, and one spoilt between the steps goes back to the last kept.
  char what[200];
  if (StateIsFinite(what, sizeof what))
    KeepFiniteState();
  else
    RecoverFiniteState(what);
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
  // Whatever made it so, a state that is not finite goes no further than this step.
  if (!StateIsFinite(what, sizeof what)) RecoverFiniteState(what);
  if (previous != FPU_PRECISION_53) SetFpuPrecision(previous);
}

}  // namespace ktrn
