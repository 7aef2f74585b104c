// The controls update of the high-detail car, once per step before any force: the driver's
// inputs through the profile's aids, steering lock and speed-sensitive steering, gear choice,
// the clutch, brake hold, brake distribution, and at its end the shift and the engine's own
// throttle limits.
#include <cmath>

#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

const double kPi = 3.141592653589793;

// The driver's inputs of this step: the six from the tool's script or the seat, the shift
// requests from the seat.
void ReadInputs(const HDVehicle &h, HDControlStep &c, double *clutchInput) {
  HDDriverSeat *seat = h.context.seat;
  HDDriverInputs taken = {0.0, 0.0, 0.0, 0.0, 0.0, -2};
  const HDDriverInputs *s = h.scriptedInputs;
  if (!s) {
    if (seat) seat->TakeDriverInputs(h.stepSize, &taken);
    s = &taken;
  }
  c.steeringInput = s->steering;
  c.throttlePedal = s->throttle;
  c.brakePedal = s->brake;
  c.handbrake = s->handbrake;
  *clutchInput = s->clutch;
  c.gearRequest = s->gearRequest;
  int32_t shift = 0;
  bool neutral = false;
  if (seat) seat->TakeShiftRequests(&shift, &neutral);
  c.shiftRequest = shift;
  c.neutralRequest = neutral;
}

}  // namespace

void HDVehicle::UpdateControls() {
  if (!IsBuilt()) return;
  HDControlStep c = {};
  for (int k = 0; k < HDV_AIDS; ++k) c.levels[k] = aidLevels[k];
  c.autoReverse = playerFile.autoReverse.value != 0 && c.levels[AID_SHIFTMODE] == 3;
  c.speed = chassis->velocity.Length();
  aidsActed = 0;
  throttleCut = 0.0;

  double clutchInput = 0.0;
  if (driverInputEnabled) {
    ReadInputs(*this, c, &clutchInput);
  } else {
    c.brakePedal = 1.0;
    c.gearRequest = -2;
    c.autoReverse = false;
  }
  // In the pit procedure the Autopit aid takes the pedals; steering, handbrake and clutch stay
  // the driver's until the steering help takes the wheel.
  c.autopit = false;
  if (driverInputEnabled && c.levels[AID_AUTOPIT] > 0 && InPitProcedure()) EngageAutopit(c);

  if (c.autoReverse && gearInMesh == -1) {
    c.pedalsSwapped = true;
    aidsActed |= AIDBIT_AUTOREVERSE;
  }
  if (!c.autoReverse) reverseTimer = 0.0;
  throttle = c.pedalsSwapped ? c.brakePedal : c.throttlePedal;
  brake = c.pedalsSwapped ? c.throttlePedal : c.brakePedal;
  steering = c.steeringInput;
  c.oldClutch = clutch;
  clutch = clutchInput;

  c.shiftRequest = FilterShiftRequest(c.shiftRequest, c.levels[AID_SHIFTMODE]);
  const uint8_t neutral = c.neutralRequest ? 1 : 0;
  if (neutral == neutralLatch) {
    c.neutralRequest = false;
  } else {
    neutralLatch = neutral;
    c.neutralRequest = neutral != 0;
  }

  rawSteering = steering;
  rawThrottle = throttle;
  rawBrake = brake;
  rawClutch = clutch;

  const double k = engineBrakingMap * engineSpeed;
  if (k > 0.0) throttle = (k + throttle) / (k + 1.0);

  // Full input gives the car's largest lock at a standstill, for the pits, and the player's
  // chosen lock from the steer ratio speed up.
  const double ratioSpeed = (double)playerFile.steerRatioSpeed.value;
  double r;
  if (c.speed < ratioSpeed)
    r = (cos(c.speed / ratioSpeed * kPi) + 1.0) * 0.5 * (largestSteerLock - playerSteerLock) + playerSteerLock;
  else
    r = playerSteerLock;
  steeringScale = r * inverseSteerLock;
  c.lock = r;
  c.inverseLock = r != 0.0 ? 1.0 / r : 0.0;

  double f = 1.0;
  if (speedSensitiveSteering > 0.0) {
    if (c.speed >= 64.0)
      f = 1.0 - speedSensitiveSteering;
    else
      f = 1.0 - (1.0 - cos(c.speed * 0.04908738521234052)) * speedSensitiveSteering * 0.5;
  }
  steering *= f;
  c.steeringLimit = f;

  OppositeLock(c);
  if (c.levels[AID_STEERINGHELP] > 0 || c.levels[AID_BRAKEHELP] > 0) {
    PathLookup(c);
    BrakeHelp(c);
    if (c.autopit) AutopitStep(c);
    SteeringHelp(c);
  }
  extraForce = extraTorque = Vector3d();
  SpinRecovery(c);
  // The pit-box guidance: the driver's own way through the pit lane, after the helps so that
  // what it writes stands.
  PitBoxGuidance(c);

  SelectGears(c);

  // The rack moves the steering links' chassis ends sideways from where the build found them.
  for (int side = 0; side < 2; ++side) {
    BarAnchor *a = steeringAnchors[side];
    if (!a) continue;
    a->localOffset.x = steeringScale * steering * steeringArmLength[side] + steeringRackRest[side];
    a->worldArm = chassis->orientation.Apply(a->localOffset);
  }

  TractionControl(c);
  if (c.levels[AID_AUTOCLUTCH] > 0) AutoClutch(c);

  if (brakeHold == 1) {
    if (gearInMesh == 0)
      brake = 1.0;
    else
      brakeHold = 0;
  } else if (brakeHold == 2) {
    brake = 1.0;
    clutch = 1.0;
  }

  const double b = brakePressure * brake;
  wheels[HDW_FRONTLEFT].brakeValue = wheels[HDW_FRONTRIGHT].brakeValue = (1.0 - rearBrakeBias) * b;
  wheels[HDW_REARLEFT].brakeValue = wheels[HDW_REARRIGHT].brakeValue = rearBrakeBias * b;
  StabilityControl(c);
  handbrakeInput = c.handbrake;
  wheels[HDW_REARLEFT].brakeValue += c.handbrake * handbrakePressure;
  wheels[HDW_REARRIGHT].brakeValue += c.handbrake * handbrakePressure;
  AntilockBrakes(c);
  // A lost wheel takes its axle's brake line with it.
  if (wheels[HDW_FRONTLEFT].detached || wheels[HDW_FRONTRIGHT].detached)
    wheels[HDW_FRONTLEFT].brakeValue = wheels[HDW_FRONTRIGHT].brakeValue = 0.0;
  if (wheels[HDW_REARLEFT].detached || wheels[HDW_REARRIGHT].detached)
    wheels[HDW_REARLEFT].brakeValue = wheels[HDW_REARRIGHT].brakeValue = 0.0;
  for (HDWheel &w : wheels) w.appliedBrakeTorque = w.brakeValue * w.brakeTorqueCapacity + w.frictionTorque;

  UpdateShiftAndEngine(c.levels[AID_SHIFTMODE], c.levels[AID_AUTOCLUTCH]);
}

void HDVehicle::GetWheelPose(int wheel, Vector3d *position, Matrix3d *wheelOrientation,
                             Matrix3d *otherOrientation) const {
  if (!IsBuilt() || wheel < 0 || wheel >= HDW_COUNT) return;
  const HDWheel &w = wheels[wheel];
  const Matrix3d &r = chassis->orientation;
  const Matrix3d rt = r.Transposed();
  if (w.wheelBody) {
    // In the chassis frame, measured from the whole car's centre of mass.
    r.InverseTransformPoint(chassis->position, w.wheelBody->position, position);
    *position = *position - centreOfMassOffset;
    Matrix3d::Multiply(rt, w.wheelBody->orientation, wheelOrientation);
  }
  const RigidBody *other = w.spindleBody ? w.spindleBody : rearAxle;
  if (other) Matrix3d::Multiply(rt, other->orientation, otherOrientation);
}

}  // namespace ktrn
