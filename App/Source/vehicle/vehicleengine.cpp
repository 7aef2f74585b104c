// The simplified model's engine and drivetrain: the torque table, a clutch that passes torque
// only the sensible way, a sequential gearbox whose shifts take time (with a throttle blip and
// the launch from first gear), the starter, the brakes and the lifetimes of engine parts.
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/datatree.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/random.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

bool DrivesWheel(int drive, int wheel) {
  if (drive == WHEELDRIVE_FOUR) return true;
  if (drive == WHEELDRIVE_FRONT) return wheel < 2;
  return wheel >= 2;
}

// A node's value as a number; false when the node is absent.
bool NodeNumber(const DataTreeNode *node, double *out) {
  if (!node) return false;
  *out = atof(node->GetValue());
  return true;
}

}  // namespace

// ---- Torque ----

void Vehicle::GetEngineTorqueParts(float speed, float *closed, float *increment) const {
  *closed = *increment = 0.0f;
  if (!torqueTable || torqueCount < 2) return;
  // Received states and placements may set any speed: the index is found while still a float,
  // so a speed outside the table never becomes an integer out of range.
  float i = 0.0f, f = 0.0f;
  if (std::isfinite(speed) && speed >= 0.0f) {
    const float a = speed * (1.0f / 32.0f);
    const float last = float(torqueCount - 2);
    // floor(a) capped at last, without a library call: a is not negative here, and below
    // last it fits an int, whose truncation is then the floor.
    i = a < last ? float(int(a)) : last;
    f = a - i;
  }
  const int k = int(i);
  const float *p = torqueTable + 2 * k;
  *closed = p[0] + (p[2] - p[0]) * f;
  *increment = p[1] + (p[3] - p[1]) * f;
}

float Vehicle::GetEngineTorque(float speed, float throttleIn) const {
  float closed, increment;
  GetEngineTorqueParts(speed, &closed, &increment);
  return closed + throttleIn * increment;
}

float Vehicle::MeanDrivenSpin() const {
  if (wheelDrive == WHEELDRIVE_FOUR) return 0.25f * (wheels[0].spin + wheels[1].spin + wheels[2].spin + wheels[3].spin);
  if (wheelDrive == WHEELDRIVE_FRONT) return 0.5f * (wheels[0].spin + wheels[1].spin);
  return 0.5f * (wheels[2].spin + wheels[3].spin);
}

float Vehicle::GetDriveSpeedFraction() const {
  if (!(revLimit > 0.0f)) return 0.0f;
  float f = std::fabs(drivenSpeed / revLimit);
  Clamp(f, 0.0f, 1.0f);
  return f;
}

// ---- Requests ----

void Vehicle::RequestGear(int wanted) {
  launch = 0;
  if (gearboxFailed) return;
  if (wanted == 0) {
    requestedGear = 0;
    shiftTimer = 0.0f;
    gear = 0;
    return;
  }
  // A gear the box does not have is never selected.
  if (wanted < -1 || wanted > forwardGears) return;
  if (shiftTimer > 0.0f) return;
  if (wanted > gear) {
    sound.PlayShiftUp();
    shiftTimer = upshiftTime;
    if (wanted == 1 && gear == 0) {
      requestedGear = 1;
      launch = 1;
      return;
    }
  } else {
    sound.PlayShiftDown();
    shiftTimer = downshiftTime;
  }
  requestedGear = wanted;
  gear = 0;  // neutral while the shift runs
}

void Vehicle::StartEngine(int immediate) {
  if (control == CONTROL_PLAYER) {
    StartHighDetailEngine();
    return;
  }
  if (engineSpeed > 0.5f) return;
  if ((control == CONTROL_AI || control == CONTROL_REMOTE) && !immediate) {
    startTimer = randomSource.Uniform() * starterTiming[1] + starterTiming[2] + starterTiming[0];
    return;
  }
  if (engineSpeed < idleSpeed) engineSpeed = idleSpeed;
  effectLevels.engineStartTime = time;
}

void Vehicle::StopEngine() {
  if (control == CONTROL_PLAYER) {
    StopHighDetailEngine();
    return;
  }
  engineSpeed = 0.0f;
}

// ---- The substep's gearbox and drivetrain ----

void Vehicle::UpdateGearbox(float dt) {
  force = torque = Vector3{0, 0, 0};
  if (shiftTimer > 0.0f) {
    shiftTimer -= dt;
    if (shiftTimer <= 0.0f) {
      gear = requestedGear;
    } else {
      float target;
      if (launch && requestedGear == 1) {
        target = launchSpeed;
      } else {
        const int index = requestedGear > 0 ? requestedGear : requestedGear < 0 ? 0 : -1;
        target = index < 0 ? 0.0f : -MeanDrivenSpin() * gearRatios[index];
      }
      float blip = (target - engineSpeed + 50.0f) * 0.01f;
      Clamp(blip, 0.0f, 1.0f);
      throttle = blip;
    }
  }
  if (gear != previousGear) {
    previousGear = gear;
    ratio = gear > 0 ? gearRatios[gear] : gear < 0 ? gearRatios[0] : 0.0f;
    const float share = wheelDrive == WHEELDRIVE_FOUR ? 0.25f : 0.5f;
    for (int i = 0; i < VEHICLE_WHEELS; ++i) {
      VehicleWheel &w = wheels[i];
      if (!DrivesWheel(wheelDrive, i)) continue;
      w.inertia = w.baseInertia + ratio * ratio * engineInertia * share;
      w.inverseInertia = w.inertia > 0.0f ? 1.0f / w.inertia : 0.0f;
    }
  }
}

void Vehicle::UpdateDrivetrain(float dt) {
  for (VehicleWheel &w : wheels) w.driveTorque = 0.0f;
  if (engineSpeed == 0.0f) {
    brake = 1.0f;  // a stopped car holds itself
    if (startTimer > 0.0f) {
      startTimer -= dt;
      // The car's sound runs the starter while the timer stands above the cranking time.
      if (startTimer <= 0.0f && engineSpeed < idleSpeed) engineSpeed = idleSpeed;
    }
  }
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    const int axle = i < 2 ? 0 : 1;
    wheels[i].brakeTorque = brakeMax[axle] * brake + brakeBase[axle];
  }
  if (fuel <= 0.0f) throttle = 0.0f;
  GetEngineTorqueParts(engineSpeed, &torqueZero, &torqueRange);
  engineTorque = torqueZero + throttle * torqueRange;

  if (gear == 0 || engineSpeed == 0.0f) return;
  const float wheelsSpeed = -ratio * MeanDrivenSpin();
  float passed = -engineTorque * ratio;
  // The engine only drives wheels it is not slower than, and only brakes wheels it is not
  // faster than.
  if ((engineSpeed < wheelsSpeed && engineTorque > 0.0f) || (engineSpeed > wheelsSpeed && engineTorque < 0.0f))
    passed = 0.0f;
  const float share = wheelDrive == WHEELDRIVE_FOUR ? 0.25f : 0.5f;
  for (int i = 0; i < VEHICLE_WHEELS; ++i)
    if (DrivesWheel(wheelDrive, i)) wheels[i].driveTorque = passed * share;
}

void Vehicle::UpdateEngineSpeed(float dt) {
  const float wheelsSpeed = -ratio * MeanDrivenSpin();
  drivenSpeed = wheelsSpeed;
  if (fuel > 0.0f && engineSpeed != 0.0f) {
    if (gear == 0) {
      engineSpeed += engineTorque * inverseEngineInertia * dt;
    } else if (gear == 1 && launch) {
      const float target = idleSpeed + (launchSpeed - idleSpeed) * throttle;
      float w = engineSpeed;
      if (engineSpeed > target) {
        // Engine braking pulls it down, never past the target.
        const float braked = engineSpeed + torqueZero * inverseEngineInertia * dt;
        w = braked > target ? braked : target;
      }
      if (w > launchLimit) w = launchLimit;
      if (w > wheelsSpeed) {
        engineSpeed = w;
      } else {
        engineSpeed = wheelsSpeed;
        launch = 0;  // the clutch has closed
      }
    } else {
      engineSpeed = wheelsSpeed;
    }
    if (engineSpeed < idleSpeed) engineSpeed = idleSpeed;
    if (engineSpeed > revLimit) engineSpeed = revLimit;
  } else if (engineSpeed > 0.0f) {
    engineSpeed += engineTorque * inverseEngineInertia * dt;
    if (engineSpeed < 0.0f) engineSpeed = 0.0f;
  }
}

// ---- Lifetimes ----

void Vehicle::SetupLifetimes(const VehicleDesc &desc) {
  for (float &l : lifetimes) l = FLT_MAX;
  const int failures = playerFile.mechanicalFailures[GAMETYPE_CURRENT].value;
  if (failures != 1 && failures != 2) return;

  double life = 180.0;
  NodeNumber(gameDatabase.Find("VehicleLifetime"), &life);
  double raceTime = 0.0;
  const DataTreeNode *scoring = gameDatabase.Find("DefaultScoring");
  if (scoring) NodeNumber(scoring->FindChild("RaceTimeScaled"), &raceTime);
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  if (race) NodeNumber(race->FindChild("RaceTimeScaled"), &raceTime);
  // The track's own "RaceTime" under "SceneOrder" follows once the track table names the
  // current track.
  if (playerFile.enduranceEvent.value) raceTime = 1440.0;

  double factor = 1.0;
  if (raceTime > 0.0 && life > 0.0) {
    factor = raceTime / life;
    if (factor < 1.0) factor = 1.0;
    if (factor > 10.0) factor = 10.0;
  }
  static const double kPartScale[VEHICLE_LIFETIMES] = {1.55, 1.6, 1.65, 1.8};
  const bool scaled = failures == 2 && game.sessionKind == SESSION_RACE && steward.raceScale > 0.0f;
  for (int i = 0; i < VEHICLE_LIFETIMES; ++i) {
    const double h = kPartScale[i];
    double value = double(randomSource.Normal()) * h * desc.lifetimeVar * factor + h * desc.lifetimeAvg * factor;
    if (scaled) value /= double(steward.raceScale);
    lifetimes[i] = value > double(FLT_MAX) ? FLT_MAX : float(value);
  }
}

void Vehicle::ForceEngineFailure() {
  if (playerFile.mechanicalFailures[GAMETYPE_CURRENT].value == 0) return;
  if (control == CONTROL_PLAYER && IsLocalPlayerCar()) {
    FailHighDetailEngine();
    return;
  }
  if (lifetimes[0] > 0.0f) lifetimes[0] = FLT_MIN;
}

}  // namespace ktrn
