// The high-detail model: its record, lifecycle, load, body mapping, placement, the hand-over
// from the simple model, the driving aids and the small helpers its neighbours share. The
// build is in hdvehiclebuild.cpp, aerodynamics, setup changes, damage and repair in
// hdvehicleaero.cpp.
#include "physics/hdvehicle.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/cipher.h"
#include "engine/str.h"
#include "engine/vecmath.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "physics/hdvehiclelocal.h"
#include "physics/tiremanager.h"
#include "shell/gameclock.h"
#include "vehicle/slot.h"
#include "vehicle/vehicledesc.h"

namespace ktrn {

namespace {

const char *const kWheelNames[HDW_COUNT] = {"FL", "FR", "RL", "RR"};
// All the wheel tables share one order, fronts before rears and left before right. MapBodies
// relies on it when it tells front from rear by the index alone.
const char *const kWheelBodies[HDW_COUNT] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
const char *const kSpindleBodies[HDW_COUNT] = {"fl_spindle", "fr_spindle", "rl_spindle", "rr_spindle"};
const char *const kSteeringBars[2] = {"fl_steering", "fr_steering"};

// One line at the error level in every phase: a refused car must always be explained.
int Refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The result is -1 every time, so a caller can report and fail in one return statement. Text
// beyond 511 characters is cut.
int Refuse(const char *format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  TRACE(1, "%s", message);
  return -1;
}

// A constraint may name its two bodies either way round, so both orders count as a match.
bool Joins(const RigidBody *a, const RigidBody *b, const RigidBody *p, const RigidBody *q) {
  return (p == a && q == b) || (p == b && q == a);
}

}  // namespace

double HdvQuotient(double numerator, double denominator, const char *key, const char *fileName) {
  if (denominator != 0.0) return numerator / denominator;
  // Only an exact 0 gets here. Returning 0 keeps an infinity or a NaN out of the model, and the
  // note names the key and the file to look at.
  HDV_NOTE("%s of 0 in \"%s\": its quotient is taken as 0", key, fileName ? fileName : "");
  return 0.0;
}

const char *HdvWheelName(int wheel) { return wheel >= 0 && wheel < HDW_COUNT ? kWheelNames[wheel] : "?"; }

// ---------------------------------------------------------------------------------------------
// Lifecycle

HDVehicle::HDVehicle() : descriptionFile{} {
  // The garage is handed the defaults rather than zeros by the first Clear.
  memset(static_cast<void *>(&steering), 0, static_cast<size_t>(reinterpret_cast<char *>(&system) -
                                                                  reinterpret_cast<char *>(&steering)));
  SetDefaults();
  Clear();
}

HDVehicle::~HDVehicle() { Clear(); }

// These are the values that must not be zero in a car without a description. Clear calls this
// last, after its wipe, so they hold again before the next load.
void HDVehicle::SetDefaults() {
  oilTemperature = waterTemperature = 293.16;
  for (int i = 0; i < HDW_COUNT; ++i) {
    HDWheel &w = wheels[i];
    w.index = i;
    w.treadTemperature[0] = w.treadTemperature[1] = w.treadTemperature[2] = 293.16;
    w.brakeTemperature = 293.16;
    w.discThickness = 0.028;
    w.pressure = 155.0;
  }
}

void HDVehicle::HandOverReadouts() {
  garage.waterTemp = (float)waterTemperature;
  garage.oilTemp = (float)oilTemperature;
  for (int i = 0; i < HDW_COUNT; ++i) {
    const HDWheel &w = wheels[i];
    garage.tirePressure[i] = (float)w.pressure;
    garage.brakeTemp[i] = (float)w.brakeTemperature;
    // This is the thickness itself and not the amount worn away: the default car hands over 0.028,
    // not 0.
    garage.brakeWear[i] = (float)w.discThickness;
    for (int z = 0; z < 3; ++z) garage.tireTemp[i][z] = (float)w.treadTemperature[z];
  }
}

void HDVehicle::Clear() {
  // The readouts go out first, because the rest of this method destroys the values they are made
  // from.
  HandOverReadouts();
  head.Clear();
  owner = nullptr;
  system.Clear();
  delete[] torqueTable;
  delete[] savedForces;
  delete[] finiteState;
  delete[] restShape;
  finiteState = nullptr;
  restShape = nullptr;
  nonFiniteEvents = 0;
  nonFiniteTraced = 0;
  // The wipe runs by address over everything declared from steering up to system, so the order of
  // declaration in the class matters. Whatever is put between the two must bear being zeroed, and
  // memory it owns has to be released above.
  memset(static_cast<void *>(&steering), 0, static_cast<size_t>(reinterpret_cast<char *>(&system) -
                                                                  reinterpret_cast<char *>(&steering)));
  descriptionFile[0] = 0;
  SetDefaults();
}

int HDVehicle::Load(Slot &slot) {
  Clear();
  // The build runs in double precision whatever the caller had set. From here on there is one way
  // out, at the end, so that the caller's setting is put back after a failure too.
  const unsigned previous = SwapFpuPrecision(FPU_PRECISION_53);
  owner = &slot;
  addedMass = slot.vehicle.addedMass;
  const int halfRate = playerFile.halfRate.value != 0 ? 1 : 0;
  time = frameClocks.gameClock;
  // Full rate gives 400 steps a second of 0.0025 s, half rate 200 of 0.005 s.
  stepSize = 1.0 / (double)(400 >> halfRate);
  // Omega follows the step rate, so omega times the step is 0.8 at either rate. At full rate it is
  // 320, which gives a stiffness of 102400 and a damping of 640. Damping of twice omega is the
  // critical value, at which an error dies away without swinging.
  const double omega = 0.8 * (double)(400 >> halfRate);
  constraintStiffness = omega * omega;
  constraintDamping = 2.0 * omega;

  VehicleDesc desc;
  CarSetup setup;
  const VehicleEntry *entry = vehicleDatabase.GetEntry(slot.vehicleIndex);
  SafeCopy(descriptionFile, entry ? entry->physicsFile.Get() : "");
  int result = 0;
  if (desc.ReadFile(descriptionFile, setup, VEHICLE_READ_PHYSICS) == -1) {
    result = Refuse("Vehicle description \"%s\" could not be read", descriptionFile);
  } else {
    // The setup file is read second and into the same setup object; a slot that names none keeps
    // what the description gave.
    if (slot.setupFile[0]) desc.ReadFile(slot.setupFile, setup, VEHICLE_READ_SETUP);
    // The chain stops at the first failure, so geometry is never built on a model whose required
    // bodies were not found.
    if (MapBodies(desc.physicalModelFilePath.Get()) != 0 || BuildGeometry(setup, desc) != 0 ||
        ApplyDescription(setup, desc) != 0)
      result = -1;
  }
  if (result == 0) {
    ApplyDrivingAids();
    const float noEye[3] = {0.0f, 0.0f, 0.0f};
    BuildHead(entry ? entry->headPhysicsFile.Get() : "", entry ? entry->eyePoint : noEye);
    laneKeeping = guidedSteering = entryRecorded = turnIn = 0;
    pitBoxState = 2;  // on the pit lane
    KeepRestShape();
    KeepFiniteState();
  }
  desc.Destroy();
  // A car that failed halfway is emptied again, owner and description name included, rather than
  // left partly built.
  if (result != 0) Clear();
  if (previous != FPU_PRECISION_53) SetFpuPrecision(previous);
  return result;
}

void HDVehicle::ApplyDrivingAids() {
  for (int aid = 0; aid < HDV_AIDS; ++aid) {
    int level;
    // The shift mode and the automatic clutch have settings of their own in the player file; the
    // remaining aids are asked for by number. The switch tested afterwards overrides either source
    // with 0.
    if (aid == AID_SHIFTMODE) level = playerFile.shiftMode.value;
    else if (aid == AID_AUTOCLUTCH) level = playerFile.autoClutch.value;
    else level = playerFile.GetDrivingAidLevel(aid, nullptr, false);
    if (!playerFile.IsDrivingAidOn(aid)) level = 0;
    // Clamped because the level is stored in a byte: 300 becomes 255, where a bare cast would
    // leave 44.
    aidLevels[aid] = (uint8_t)(level < 0 ? 0 : level > 255 ? 255 : level);
  }
  // Any shift mode brings the automatic clutch with it. This has to follow the loop, which may
  // just have stored 0 for the clutch. The mode on the next line reads the player's own setting,
  // not the level forced here.
  if (aidLevels[AID_SHIFTMODE] != 0) aidLevels[AID_AUTOCLUTCH] = 1;
  autoClutchMode = playerFile.autoClutch.value != 0 ? 3 : 0;
  speedSensitiveSteering = (double)playerFile.speedSensitiveSteering.value * 0.95;
}

// ---------------------------------------------------------------------------------------------
// Body mapping

int HDVehicle::MapBodies(const char *path) {
  if (system.Load(path, Cipher_DefaultKey()) != 0)
    return Refuse("Physical model file \"%s\" could not be loaded", path ? path : "");
  // Six zeroed numbers for each body. The count is known only after the model has loaded, and
  // Clear frees the array.
  savedForces = new double[6 * (size_t)system.bodyCount]();
  chassis = system.FindBody("body");
  if (!chassis) return Refuse("Physical model file \"%s\" has no body \"%s\"", path, "body");
  for (int i = 0; i < HDW_COUNT; ++i) {
    HDWheel &w = wheels[i];
    w.wheelBody = system.FindBody(kWheelBodies[i]);
    if (!w.wheelBody) return Refuse("Physical model file \"%s\" has no body \"%s\"", path, kWheelBodies[i]);
    // A missing spindle is no failure yet, since a rear axle may stand in for it and has not been
    // looked up.
    w.spindleBody = system.FindBody(kSpindleBodies[i]);
  }
  rearAxle = system.FindBody("rear_axle");
  for (int i = 0; i < HDW_COUNT; ++i) {
    if (wheels[i].spindleBody) continue;
    // Only a rear wheel can do without a spindle; a front one has nothing else to hang on.
    if (i < HDW_REARLEFT) return Refuse("Physical model file \"%s\" has no body \"%s\"", path, kSpindleBodies[i]);
    if (!rearAxle)
      return Refuse("Physical model file \"%s\" has neither \"%s\" nor \"rear_axle\"", path, kSpindleBodies[i]);
  }
  fuelTank = system.FindBody("fuel_tank");
  if (!fuelTank) return Refuse("Physical model file \"%s\" has no body \"%s\"", path, "fuel_tank");
  // Unlike the bodies above, the head may be missing: the pointer then stays null and the car
  // still loads.
  headBody = system.FindBody("driver_head");
  for (int side = 0; side < 2; ++side) {
    const BodyBar *bar = system.FindBar(kSteeringBars[side]);
    // The anchor at the chassis end is wanted, and the file may give the chassis as either end of
    // the bar. Without the bar the anchor is null.
    steeringAnchors[side] = !bar ? nullptr : bar->positiveBody == chassis ? bar->positiveAnchor : bar->negativeAnchor;
  }
  if (rearAxle) {
    // The one bar between chassis and axle is the track bar, whatever the file calls it.
    BodyBar *only = nullptr;
    // The search stops at two, because with more than one bar there is no telling which is meant
    // and none gets named. A name from the file is kept.
    int found = 0;
    for (int i = 0; i < system.barCount && found < 2; ++i) {
      BodyBar &bar = system.bars[i];
      if (!Joins(chassis, rearAxle, bar.positiveBody, bar.negativeBody)) continue;
      only = &bar;
      ++found;
    }
    if (found == 1 && !only->name) {
      only->name = new char[sizeof "track_bar"];
      memcpy(only->name, "track_bar", sizeof "track_bar");
    }
  }
  return 0;
}

// The wheel's own spindle comes before the axle. After a successful MapBodies one of the two
// exists for every wheel.
RigidBody *HDVehicle::Carrier(int wheel) const {
  const HDWheel &w = wheels[wheel];
  return w.spindleBody ? w.spindleBody : rearAxle;
}

void HDVehicle::SyncWheelBodies() {
  if (!IsBuilt()) return;
  wheels[HDW_FRONTLEFT].SyncBodies(wheels[HDW_FRONTLEFT].spindleBody);
  wheels[HDW_FRONTRIGHT].SyncBodies(wheels[HDW_FRONTRIGHT].spindleBody);
  for (int i = HDW_REARLEFT; i <= HDW_REARRIGHT; ++i)
    wheels[i].SyncBodies(rearAxle ? rearAxle : wheels[i].spindleBody);
}

// ---------------------------------------------------------------------------------------------
// Placement and motion

void HDVehicle::PlaceAt(const Vector3d &position, const Vector3d &angles) {
  if (!IsBuilt()) return;
  const unsigned previous = SwapFpuPrecision(FPU_PRECISION_53);
  Matrix3d r;
  // The offset is kept in the car's own axes, so it has to be turned by the new orientation before
  // it is taken off the world position.
  r.SetFromEuler(angles);
  // Every body goes: the fuel tank and the driver's head hang on forces rather than
  // constraints and would otherwise be left behind; detached wheels go back to their park.
  system.Place(chassis, position - r.Apply(centreOfMassOffset), angles, false);
  for (HDWheel &w : wheels)
    if (w.detached) w.SyncBodies(nullptr);
  buildScratch = 0;
  // The current and the saved time are both reset, so neither carries an anchor over from the old
  // place.
  for (HDWheel &w : wheels) w.anchorTime = w.savedAnchorTime = kHdvNoAnchor;
  // The track's leaves found near the old place are no hints here, and they may belong to a
  // height tree that has since been rebuilt.
  for (HDWheel &w : wheels) w.surfaceLeaf = nullptr;
  for (HTreeLeaf *&leaf : undertrayLeaf) leaf = nullptr;
  for (HTreeLeaf *&leaf : roofLeaf) leaf = nullptr;
  frontWingLeaf = nullptr;
  if (previous != FPU_PRECISION_53) SetFpuPrecision(previous);
}

void HDVehicle::Translate(const Vector3d &offset) {
  if (!IsBuilt()) return;
  const unsigned previous = SwapFpuPrecision(FPU_PRECISION_53);
  // Anchor times and surface leaves are kept here, unlike in PlaceAt, which suits short shifts
  // such as the height correction that follows it in HDScenario::Place.
  system.Translate(chassis, offset, false);  // as PlaceAt: the tank and head go along
  for (HDWheel &w : wheels)
    if (w.detached) w.SyncBodies(nullptr);
  if (previous != FPU_PRECISION_53) SetFpuPrecision(previous);
}

void HDVehicle::StopMotion() {
  if (!IsBuilt()) return;
  for (int i = 0; i < system.bodyCount; ++i) {
    RigidBody &b = system.bodies[i];
    b.velocity = Vector3d();
    b.SetAngularVelocity(Vector3d());
  }
  // The spin is held apart from the wheel bodies' velocities, so stopping the bodies does not stop
  // it.
  for (HDWheel &w : wheels) w.spinRate = 0.0;
  // A push still waiting from AddExternalForce is dropped as well, or it would set the car moving
  // again.
  externalForce = externalTorque = Vector3d();
  externalSteps = 0;
  extraForce = extraTorque = Vector3d();
}

void HDVehicle::AddExternalForce(const Vector3d &worldPoint, const Vector3d &force, double seconds) {
  if (!IsBuilt()) return;
  const Vector3d torque = Cross(worldPoint - chassis->position, force);
  // A push that has run out is forgotten first, while one still running is added to.
  if (externalSteps <= 0) externalForce = externalTorque = Vector3d();
  externalForce += force;
  externalTorque += torque;
  // At least the next step feels it, however short the interval.
  const double steps = stepSize > 0.0 ? std::round(seconds / stepSize) : 1.0;
  // At steps of 0.0025 s, 0.01 s gives 4 steps, and 0.001 s rounds to 0 and is raised to 1. The
  // cap keeps the cast within the integer's range, and a NaN also ends as 1.
  const int32_t n = steps >= 1.0 ? (steps < 1e6 ? int32_t(steps) : 1000000) : 1;
  // The sum runs for the longer of the two times: a push with 2 steps left, joined by one of 4,
  // lasts 4 steps with it.
  if (n > externalSteps) externalSteps = n;
  const double f[3] = {force.x, force.y, force.z};
  const double t[3] = {torque.x, torque.y, torque.z};
  // The seat is told of this push alone, not of the sum.
  if (context.seat) context.seat->FeelJolt(f, t);
}

void HDVehicle::DetachWheel(int wheel) {
  if (!IsBuilt() || wheel < 0 || wheel >= HDW_COUNT) return;
  HDWheel &w = wheels[wheel];
  w.detached = 1;
  if (w.spindleBody) {
    w.spindleFreed = 1;
    // Switching off the bars at the spindle frees it together with its wheel. The flag is added to
    // the state, so other bits survive and a second call changes nothing.
    for (int i = 0; i < system.barCount; ++i) {
      BodyBar &bar = system.bars[i];
      if (bar.positiveBody == w.spindleBody || bar.negativeBody == w.spindleBody) bar.state |= kConstraintDisabled;
    }
  } else if (rearAxle) {
    // Here only the links between wheel and axle are switched off, so the axle stays on the car
    // and still carries the other wheel.
    for (int i = 0; i < system.jointCount; ++i) {
      BodyJoint &j = system.joints[i];
      if (Joins(w.wheelBody, rearAxle, j.positiveBody, j.negativeBody)) j.state |= kConstraintDisabled;
    }
    for (int i = 0; i < system.hingeCount; ++i) {
      BodyHinge &h = system.hinges[i];
      if (Joins(w.wheelBody, rearAxle, h.positiveBody, h.negativeBody)) h.state |= kConstraintDisabled;
    }
  }
}

void HDVehicle::GetHeadOffset(Vector3d *displacement, Vector3d *rotation) const {
  if (!IsBuilt()) {
    *displacement = *rotation = Vector3d();
    return;
  }
  head.GetOffset(chassis, displacement, rotation, true);
}

void HDVehicle::TakeOver(const Vector3d &velocity, const Vector3d &angularVelocity) {
  if (!IsBuilt()) return;
  for (int i = 0; i < system.bodyCount; ++i) {
    system.bodies[i].velocity = velocity;
    system.bodies[i].SetAngularVelocity(angularVelocity);
  }
  // The car faces along minus z, so v is positive when it drives forward.
  const Vector3d zAxis(chassis->orientation.m[0][2], chassis->orientation.m[1][2], chassis->orientation.m[2][2]);
  const double v = -Dot(velocity, zAxis);
  // Rolling forward is a negative spin: 30 m/s on a radius of 0.3 m gives -100 rad/s. A radius of
  // 0 gives no spin instead of a division by zero.
  for (HDWheel &w : wheels) w.spinRate = w.savedSpinRate = w.radius > 0.0 ? -v / w.radius : 0.0;

  double spin;
  if (wheelDrive == WHEELDRIVE_FOUR)
    spin = 0.25 * (wheels[0].spinRate + wheels[1].spinRate + wheels[2].spinRate + wheels[3].spinRate);
  else if (wheelDrive == WHEELDRIVE_FRONT)
    spin = 0.5 * (wheels[HDW_FRONTLEFT].spinRate + wheels[HDW_FRONTRIGHT].spinRate);
  else
    spin = 0.5 * (wheels[HDW_REARLEFT].spinRate + wheels[HDW_REARRIGHT].spinRate);

  // The share of the rev limit grows with speed: 0.2 at rest, 0.56 at 20 m/s, and 0.8 from about
  // 33 m/s on.
  double fraction = 0.2 + 0.018 * fabs(v);
  if (fraction < 0.0) fraction = 0.0;
  if (fraction > 0.8) fraction = 0.8;

  // The lowest gear that keeps the engine under the fraction of the rev limit.
  int top = forwardGears < HDV_GEAR_TABLE - 1 ? forwardGears : HDV_GEAR_TABLE - 1;
  if (top < 1) top = 1;
  int gear = top;
  double speed = -(spin * gearRatio[top]);
  // The walk goes on to gear 1 without a break, so the last match is the lowest gear. With a spin
  // of -100, a bound of 592 and ratios of 8, 5 and 4, the engine speeds are 800, 500 and 400,
  // which picks gear 2. If none fits, the top gear stays.
  for (int k = top; k >= 1; --k) {
    const double e = -(spin * gearRatio[k]);
    if (e < fraction * revLimit) {
      gear = k;
      speed = e;
    }
  }

  const double idle = idleRPMLogic[0];
  if (speed < idle) {
    // A car already set for neutral skips the shift, and with it the sound and the delay.
    if (targetGear != 0) {
      shiftTimeLeft = downshiftDelay;
      gearInMesh = targetGear = shiftDirection = 0;
      if (owner) owner->vehicle.sound.PlayShiftDown();
      shiftCode = SHIFT_AUTO_DOWN;
      shiftTime = time;
    }
    speed = idle;
  } else if (gear != targetGear) {
    shiftDirection = gear == -1 ? 1 : gear == 0 ? 0 : gear > gearInMesh ? 1 : -1;
    // Settled before gearInMesh is put to 0 below, after which every change would look like an
    // upshift.
    const bool up = gear > gearInMesh;
    targetGear = gear;
    // The car is handed over in mid-shift: no gear in mesh, the target set and the delay still to
    // run.
    gearInMesh = 0;
    if (up) {
      shiftTimeLeft = upshiftDelay;
      if (owner) owner->vehicle.sound.PlayShiftUp();
      shiftCode = SHIFT_AUTO_UP;
    } else {
      shiftTimeLeft = downshiftDelay;
      if (owner) owner->vehicle.sound.PlayShiftDown();
      shiftCode = SHIFT_AUTO_DOWN;
    }
    shiftTime = time;
  }
  // Both sides of the clutch start at one speed, in the saved copies too, so the hand-over brings
  // no slip between them.
  engineSpeed = savedEngineSpeed = clutchSpeed = savedClutchSpeed = speed;
  if (speed <= 0.5) {
    // A car handed over standing still gets its engine running at once.
    ignition = 1;
    if (engineSpeed < idle) engineSpeed = savedEngineSpeed = clutchSpeed = savedClutchSpeed = idle;
  }
  brakeHold = 0;
  for (HDWheel &w : wheels)
    if (w.spindleBody && !w.detached) w.SyncBodies(w.spindleBody);
}

// ---------------------------------------------------------------------------------------------
// Helpers

double HDVehicle::BodyAeroIntegrity() const {
  // The constants are floats widened to double, so the fifth is slightly more than 0.2; a double
  // literal would change the last digits. An unchanged body gives 1, and a drag rise of 0.05 alone
  // gives 1 - 0.2 x 0.5 = 0.9. There is no floor, so heavy damage can go below 0.
  const double fifth = (double)0.2f, one = (double)1.0f;
  return one - fifth * (2.0 * (4.0 * fabs(bodyLiftBase - bodyLiftBase0) + 5.0 * (bodyDragBase - bodyDragBase0)) +
                        2.5 * fabs(diffuser[0] - diffuserBase0));
}

double HDVehicle::BodyAeroDamage() const {
  // The changes keep their signs here, so a lift change of -0.02 cancels a drag change of 0.02.
  return (bodyDragBase - bodyDragBase0) + (bodyLiftBase - bodyLiftBase0);
}

// Finds t where p + t d meets the line through q along e, seen from above: y is ignored. Both
// lines are endless, so t may be negative or beyond 1 and the caller has to check the range. For p
// = (0, 0), d = (1, 0), q = (4, -1) and e = (0, 2) in x and z, t is 4.
float LineIntersectionParameter(const Vector3 &p, const Vector3 &d, const Vector3 &q, const Vector3 &e) {
  float denominator, numerator;
  // The slope is taken over whichever component of e is not 0, so a line along z works as well.
  // With both 0 there is no line to meet.
  if (e.x != 0.0f) {
    const float k = e.z / e.x;
    numerator = (q.z - p.z) - (q.x - p.x) * k;
    denominator = d.z - d.x * k;
  } else if (e.z == 0.0f) {
    return FLT_MAX;
  } else {
    const float k = e.x / e.z;
    numerator = (q.x - p.x) - (q.z - p.z) * k;
    denominator = d.x - d.z * k;
  }
  // Parallel lines, even two that coincide, give FLT_MAX, which callers have to read as no meeting
  // point.
  if (denominator == 0.0f) return FLT_MAX;
  return numerator / denominator;
}

}  // namespace ktrn
