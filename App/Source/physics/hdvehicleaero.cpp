// The high-detail model's own copy of the car's aerodynamics, evaluated at the setup's
// settings; setup changes during a session; aerodynamic and suspension damage and the repairs.
#include <cmath>

#include "gamesetup/carsetup.h"
#include "physics/hdvehicle.h"
#include "physics/hdvehiclelocal.h"
#include "shell/random.h"
#include "vehicle/slot.h"
#include "vehicle/trackconditions.h"
#include "vehicle/vehicledesc.h"

namespace ktrn {

namespace {

// Works on pairs of values: coefficients that damage shifts, and undamaged copies that SetupAero
// records beside them. Damage raises a wing's or the body's coefficients within fixed limits and
// the repairs copy the undamaged ones back; either way the matching setter then runs again with
// the stored setting, because the lift, drag and cooling results change only there. The diffuser
// base is changed in place without a setter. Suspension damage instead bends a wheel's corner
// rotation, syncs the wheel bodies and then realigns the hinges, in that order.
const double kTenDegrees = 0.17453292519943295;
// Bend in radians that a suspension hit of amount 1 gives; kTenDegrees bounds each accumulated
// angle.
const double kFiveDegrees = 0.08726646259971647;

double General(const CarSetup &s, int setting) { return s.general[setting].Value(); }
// The lower bound is tested first, and a NaN passes through unchanged because both comparisons are
// false.
double Limit(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
void Copy3(double *to, const double *from) {
  for (int i = 0; i < 3; ++i) to[i] = from[i];
}

}  // namespace

// In each block the coefficients are copied first, then the undamaged copies are taken, then the
// setter evaluates the result. Running a setter earlier would evaluate coefficients not yet filled
// in.
void HDVehicle::SetupAero(const CarSetup &setup, const VehicleDesc &desc) {
  leftFender.Init(desc.leftFender);
  leftFender.SetSetting(General(setup, SET_LEFTFENDERFLARE));
  rightFender.Init(desc.rightFender);
  rightFender.SetSetting(General(setup, SET_RIGHTFENDERFLARE));

  const FrontWingDesc &fw = desc.frontWing;
  frontWingPresent = fw.present ? 1 : 0;
  frontWingState = 0;
  frontWingMaxHeight = fw.maxHeight;
  frontWingLiftHeight = fw.liftHeight;
  frontWingYaw.Init(fw.liftSideways, fw.liftPeakYaw[0], fw.liftPeakYaw[1]);
  frontWingForces.CopyFrom(fw.forces.left, fw.forces.right, fw.forces.up, fw.forces.down, fw.forces.aft,
                           fw.forces.fore, fw.forces.rot);
  Copy3(frontWingLiftParams, fw.liftParams);
  Copy3(frontWingDragParams, fw.dragParams);
  frontWingLiftBase0 = frontWingLiftParams[0];
  frontWingDragBase0 = frontWingDragParams[0];
  SetFrontWing(General(setup, SET_FW));

  const RearWingDesc &rw = desc.rearWing;
  rearWingPresent = rw.present ? 1 : 0;
  rearWingYaw.Init(rw.liftSideways, rw.liftPeakYaw[0], rw.liftPeakYaw[1]);
  rearWingForces.CopyFrom(rw.forces.left, rw.forces.right, rw.forces.up, rw.forces.down, rw.forces.aft,
                          rw.forces.fore, rw.forces.rot);
  Copy3(rearWingLiftParams, rw.liftParams);
  Copy3(rearWingDragParams, rw.dragParams);
  rearWingLiftBase0 = rearWingLiftParams[0];
  rearWingDragBase0 = rearWingDragParams[0];
  SetRearWing(General(setup, SET_RW));

  // The brake ducts add their drag and lift to the body's bases.
  const double duct = General(setup, SET_BRAKEDUCT);
  bodyDragBase = duct * desc.brakeDuctDrag + desc.body.dragBase;
  bodyLiftBase = duct * desc.brakeDuctLift;
  radiatorLift = desc.radiatorLift;
  radiatorDrag = desc.radiatorDrag;
  coolingBase = desc.radiatorCooling[0];
  coolingPerStep = desc.radiatorCooling[1];
  const SetupRange &radiator = setup.general[SET_RADIATOR];
  // Value of the last step of the range: base 1, step 0.5 and count 5 give 1 + 4 x 0.5 = 3.
  largestRadiator = radiator.base + (double)(radiator.count - 1) * radiator.step;
  bodyDragHeightAvg = desc.body.dragHeightAvg;
  bodyDragHeightDiff = desc.body.dragHeightDiff;
  bodyMaxHeight = desc.body.maxHeight;
  const AeroForceTable &b = desc.body.forces;
  bodyForces.CopyFrom(b.left, b.right, b.up, b.down, b.aft, b.fore, b.rot);
  // Taken after the duct share was added, so a repair returns to the body with its ducts and not
  // to the bare description.
  bodyLiftBase0 = bodyLiftBase;
  bodyDragBase0 = bodyDragBase;
  SetRadiator(General(setup, SET_RADIATOR));

  const DiffuserDesc &d = desc.diffuser;
  diffuserPresent = d.present ? 1 : 0;
  diffuser[0] = d.base[0];
  diffuser[1] = d.base[1];
  diffuser[2] = d.base[2];
  diffuser[3] = d.limits[1];
  diffuser[4] = d.frontHeight;
  diffuser[5] = d.rake[0];
  diffuser[6] = d.rake[1];
  diffuser[7] = d.rake[2];
  diffuser[8] = d.limits[2];
  const double stallHeight = d.limits[0], stall = d.stall[1];
  if (stallHeight > 0.0) {
    diffuser[9] = stallHeight;
    // Taken as a quadratic in height, terms 13, 10 and 11 rise from 1 - stall at height 0 to
    // exactly 1 at the stall height, where the slope is zero. With stall height 0.05 and stall 0.4
    // they are 0.6, 16 and -160: 0.6 + 0.8 - 0.4 = 1.
    diffuser[10] = (2.0 / stallHeight) * stall;
    diffuser[11] = (-1.0 / (stallHeight * stallHeight)) * stall;
  } else {
    // A stall height of zero or less would break the divisions above, so these terms are zeroed.
    diffuser[9] = diffuser[10] = diffuser[11] = 0.0;
  }
  diffuser[12] = d.stall[0];
  diffuser[13] = 1.0 - stall;
  diffuserYaw.Init(d.sideways, d.peakYaw[0], d.peakYaw[1]);
  diffuserBase0 = diffuser[0];
}

// Uses the coefficients as they stand, so a new setting on a damaged wing keeps the damage. The
// setting is stored for damage and repair to evaluate again.
void HDVehicle::SetFrontWing(double value) {
  frontWingSetting = value;
  frontWingLift = EvaluateQuadratic(frontWingLiftParams, value);
  frontWingDrag = EvaluateQuadratic(frontWingDragParams, value);
}

void HDVehicle::SetRearWing(double value) {
  rearWingSetting = value;
  rearWingLift = EvaluateQuadratic(rearWingLiftParams, value);
  rearWingDrag = EvaluateQuadratic(rearWingDragParams, value);
}

// Body lift and drag are derived here from the bases, so whoever changes a base must call this
// again, if only with the stored setting.
void HDVehicle::SetRadiator(double value) {
  radiatorSetting = value;
  bodyLift = bodyLiftBase + radiatorLift * value;
  bodyDrag = bodyDragBase + radiatorDrag * value;
  engineCooling = coolingBase + coolingPerStep * value;
}

// The value is on the same scale as those the build reads through General.
void HDVehicle::ApplySetupChange(int setting, double value) {
  if (!IsBuilt()) return;
  switch (setting) {
    case SET_WEDGE: SetWedge(value); break;
    case SET_LEFTFENDERFLARE: leftFender.SetSetting(value); break;
    case SET_RIGHTFENDERFLARE: rightFender.SetSetting(value); break;
    case SET_RIGHTTRACKBAR: SetTrackBar(value); break;
    case SET_FW: SetFrontWing(value); break;
    case SET_RW: SetRearWing(value); break;
    case SET_RADIATOR: SetRadiator(value); break;
    default: break;  // the left track bar and the rest change nothing the model keeps
  }
}

// Acts on the rear left wheel alone. With a gain of 0.002, wedge 3 adds 0.006 to the free length,
// and a following wedge 1 adds 0.002, not 0.008.
void HDVehicle::SetWedge(double value) {
  if (!IsBuilt()) return;
  // From the free length each time, so that returning to a wedge gives back the same length.
  HDWheel &w = wheels[HDW_REARLEFT];
  w.restLength = w.freeLength + value * wedgeGain;
  wedge = value;
}

// ---------------------------------------------------------------------------------------------
// Aerodynamic damage and repair

void HDVehicle::DamageWing(double *liftParams, double *dragParams, double liftBase0, double dragBase0,
                           double amount) {
  // Hits add up until the cap: the lift term stops rising at a total amount of about 1.09 (0.25 /
  // 0.23), the drag term at about 1.11. The lower limit keeps a wing from getting better than
  // undamaged. The caller must run the wing's setter afterwards.
  liftParams[0] = Limit(liftParams[0] + 0.23 * amount, liftBase0, liftBase0 + 0.25);
  dragParams[0] = Limit(dragParams[0] + 0.18 * amount, dragBase0, dragBase0 + 0.2);
}

void HDVehicle::DamageBody(double amount) {
  bodyLiftBase = Limit(bodyLiftBase + 0.23 * amount, bodyLiftBase0, bodyLiftBase0 + 0.25);
  bodyDragBase = Limit(bodyDragBase + 0.18 * amount, bodyDragBase0, bodyDragBase0 + 0.2);
  SetRadiator(radiatorSetting);
}

void HDVehicle::DamageDiffuser(double amount) {
  diffuser[0] = Limit(diffuser[0] + 0.37 * amount, diffuserBase0, diffuserBase0 + 0.4);
}

void HDVehicle::DamageFront(double amount) {
  if (!IsBuilt()) return;
  // A quarter of the hit goes to the wing and the rest to the body: amount 1 adds 0.0575 to the
  // wing's lift term and 0.1725 to the body's lift base.
  DamageWing(frontWingLiftParams, frontWingDragParams, frontWingLiftBase0, frontWingDragBase0, 0.25 * amount);
  SetFrontWing(frontWingSetting);
  DamageBody(0.75 * amount);
}

void HDVehicle::DamageRear(double amount) {
  if (!IsBuilt()) return;
  DamageWing(rearWingLiftParams, rearWingDragParams, rearWingLiftBase0, rearWingDragBase0, 0.25 * amount);
  SetRearWing(rearWingSetting);
  DamageDiffuser(0.75 * amount);
}

void HDVehicle::DamageSide(double amount) {
  if (!IsBuilt()) return;
  // One draw serves both parts, so their shares always sum to the full amount.
  const double u = (double)randomSource.Uniform();
  DamageBody(u * amount);
  DamageDiffuser((1.0 - u) * amount);
}

void HDVehicle::RepairFrontWing() {
  if (!IsBuilt()) return;
  frontWingLiftParams[0] = frontWingLiftBase0;
  frontWingDragParams[0] = frontWingDragBase0;
  SetFrontWing(frontWingSetting);
}

void HDVehicle::RepairRearWing() {
  if (!IsBuilt()) return;
  rearWingLiftParams[0] = rearWingLiftBase0;
  rearWingDragParams[0] = rearWingDragBase0;
  SetRearWing(rearWingSetting);
}

void HDVehicle::RepairBody() {
  if (!IsBuilt()) return;
  bodyLiftBase = bodyLiftBase0;
  bodyDragBase = bodyDragBase0;
  SetRadiator(radiatorSetting);
  // No setter follows, as the diffuser's base is itself the value kept.
  diffuser[0] = diffuserBase0;
}

void HDVehicle::RepairAll() {
  if (!IsBuilt()) return;
  RepairFrontWing();
  RepairRearWing();
  RepairBody();
  for (int i = 0; i < HDW_COUNT; ++i) RepairSuspension(i);
  // Withdrawn here after all wheels are straight, since RepairSuspension leaves the pit task
  // alone.
  if (owner) owner->vehicle.pitAction.SetTaskNeeded(false, PIT_TASK_SUSPENSION);
}

void HDVehicle::RepairBrakes() {
  if (!IsBuilt()) return;
  // Only a retirement for this reason is lifted; any other stays.
  if (owner && owner->scoring.retireReason == 5) owner->scoring.retireReason = 0;  // "Brakes"
  const double ambient = (double)trackConditions.conditions.ambientTemperature + kHdvCelsius;
  for (HDWheel &w : wheels) {
    w.discThickness = w.initialThickness;
    w.brakeTorque = w.initialBrakeTorque;
    w.brakeTemperature = ambient;
  }
}

// ---------------------------------------------------------------------------------------------
// Suspension damage and repair

// The hinges of a wheel body follow its (bent) orientation: their other ends are re-expressed
// from the wheel's side.
void HDVehicle::RealignHinges(int wheel) {
  // The index is not checked here, and the body must already have its new orientation.
  RigidBody *body = wheels[wheel].wheelBody;
  for (int i = 0; i < system.hingeCount; ++i) {
    BodyHinge &h = system.hinges[i];
    if (h.positiveBody != body && h.negativeBody != body) continue;
    const bool positive = h.positiveBody == body;
    const HingeAnchor *own = positive ? h.positiveAnchor : h.negativeAnchor;
    HingeAnchor *other = positive ? h.negativeAnchor : h.positiveAnchor;
    const RigidBody *otherBody = positive ? h.negativeBody : h.positiveBody;
    const Matrix3d &r = body->orientation;
    // Turns the wheel's own axis into world coordinates, then into the other body's frame.
    // Afterwards both anchors name the same world directions, so the hinge accepts the bent wheel
    // as its aligned position.
    other->localAxis = otherBody->orientation.ApplyTransposed(r.Apply(own->localAxis));
    other->localPerp1 = otherBody->orientation.ApplyTransposed(r.Apply(own->localPerp1));
    other->localPerp2 = otherBody->orientation.ApplyTransposed(r.Apply(own->localPerp2));
    h.UpdateGeometry();
  }
}

void HDVehicle::DamageSuspension(int wheel, float amount) {
  if (!IsBuilt() || wheel < 0 || wheel >= HDW_COUNT) return;
  HDWheel &w = wheels[wheel];
  w.cornerRotated = 1;
  const double c = (double)amount * kFiveDegrees;
  // The angle splits the hit between the two rotations: amount 1 at 90 degrees bends y by 5
  // degrees and z by none, at 0 degrees the reverse.
  const double theta = kHdvPi * (double)randomSource.Uniform();
  const double bend = c * sin(theta);
  // The bend mirrors across the car: front left and rear right one way, the others the other.
  if (wheel == HDW_FRONTLEFT || wheel == HDW_REARRIGHT) w.cornerRotation.y += bend;
  else w.cornerRotation.y -= bend;
  w.cornerRotation.y = Limit(w.cornerRotation.y, -kTenDegrees, kTenDegrees);
  w.cornerRotation.z = Limit(w.cornerRotation.z + c * cos(theta), -kTenDegrees, kTenDegrees);
  SyncWheelBodies();
  RealignHinges(wheel);
  // Counts the whole hit, whatever its direction and even when the angles are already at their
  // limits.
  w.damage += c;
  if (owner) {
    // A single hit of amount 0.2 gives 0.0175 and passes the threshold. A retirement reason
    // already set is kept.
    if (w.damage > 0.015 && owner->scoring.retireReason == 0) owner->scoring.retireReason = 4;  // "Suspension"
    owner->vehicle.pitAction.SetTaskNeeded(true, PIT_TASK_SUSPENSION);
  }
}

void HDVehicle::RepairSuspension(int wheel) {
  if (!IsBuilt() || wheel < 0 || wheel >= HDW_COUNT) return;
  HDWheel &w = wheels[wheel];
  w.cornerRotation.y = w.cornerRotation.z = 0.0;
  // The flag is up while the straightened corner is synced and its hinges realigned, and is
  // dropped only after both.
  w.cornerRotated = 1;
  SyncWheelBodies();
  RealignHinges(wheel);
  w.cornerRotated = 0;
  w.damage = 0.0;
  if (owner && owner->scoring.retireReason == 4) owner->scoring.retireReason = 0;
}

}  // namespace ktrn
