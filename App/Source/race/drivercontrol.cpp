// The computer driver's hands and feet: steering toward its lateral target, the limits on
// throttle and brake (speed caps, start ceiling, traction control), the gear choice, and what
// it does when it is stuck or has lost the car.
#include <cfloat>
#include <cmath>

#include "race/aidatabase.h"
#include "race/driver.h"
#include "race/driverai.h"
#include "race/steward.h"
#include "shell/game.h"
#include "vehicle/slot.h"

namespace ktrn {

void Driver::CapSpeed(float v) {
  if (v < tickSpeedCap) tickSpeedCap = v;
  if (tickSpeedCap < 5.0f) tickSpeedCap = 5.0f;
}

// The look index counts waypoints, and how far ahead a count of them reaches depends on how
// densely the path is laid: on a path with a waypoint every 5 m the fourth lies only 20 m
// ahead, and a car at 45 m/s that steers for a point that near swings across the track on
// every correction and spins on a corner's exit. The driver steers for the first look-ahead
// waypoint at least 10 m per look index along the path, and never for one nearer than the
// look index itself.
int Driver::AimEntry() const {
  const float wanted = 10.0f * float(lookIndex);
  int k = 0;
  float along = 0.0f;
  while (k + 1 < DRIVER_LOOK_AHEAD && lookAhead[k + 1] && (k < lookIndex || along < wanted)) {
    along += lookAhead[k]->segmentLength;
    ++k;
  }
  return k;
}

void Driver::SteerToLine() {
  Vehicle &car = vehicle;
  if (speed > 5.0f) throttle *= LargerOf(0.5f, SmallerOf(car.wheels[0].usage, car.wheels[1].usage));

  // The driver moves across the track a little faster toward the side it passes on.
  const float stepRight = passSide == -1 ? 0.07f : 0.05f;
  const float stepLeft = passSide == 1 ? 0.07f : 0.05f;

  if (forcedLateral != FLT_MAX) {
    lateralTarget = lateralCommand = forcedLateral;
    if (DriverPitSide(*this)) {
      if (rightPull < 1) rightPull = 1;
    } else if (leftPull < 1) {
      leftPull = 1;
    }
  }
  if (rightPull) corridorLow += 3.5f;
  if (leftPull) corridorHigh -= 3.5f;
  if (corridorLow > corridorHigh) corridorLow = corridorHigh = (corridorLow + corridorHigh) * 0.5f;

  float s = float(lookIndex + 1) * 0.015f;
  if (smoothedTarget < corridorLow || smoothedTarget > corridorHigh) {
    const float outside = smoothedTarget < corridorLow ? corridorLow - smoothedTarget : smoothedTarget - corridorHigh;
    const float t = 0.05f * LargerOf(1.0f, outside);
    smoothedTarget += smoothedTarget < corridorLow ? SmallerOf(t, outside) : -SmallerOf(t, outside);
    s = LargerOf(s, t);
  }

  // A sideways move, once begun, is held for a second so the line does not flicker.
  if (now <= holdUntil && holdDirection > 0.0f) {
    if (lateralTarget > smoothedTarget && lateralTarget < corridorHigh) {
      smoothedTarget = lateralTarget;
      holdUntil = now + 1.0f;
    } else {
      lateralTarget = smoothedTarget;
    }
  } else if (now <= holdUntil && holdDirection < 0.0f) {
    if (lateralTarget < smoothedTarget && lateralTarget > corridorLow) {
      smoothedTarget = lateralTarget;
      holdUntil = now + 1.0f;
    } else {
      lateralTarget = smoothedTarget;
    }
  }
  if (std::fabs(smoothedTarget - lateralCommand) > 0.1f) {
    holdUntil = now + 1.0f;
    holdDirection = lateralTarget - smoothedTarget;
    smoothedTarget = lateralTarget;
  }

  const float d = lateralTarget - lateralBase;
  if (lateralCommand < corridorLow) {
    lateralCommand += s;
  } else if (lateralCommand > corridorHigh) {
    lateralCommand -= s;
  } else if (d > lateralCommand + stepLeft) {
    lateralCommand += stepLeft;
  } else if (d < lateralCommand - stepRight) {
    lateralCommand -= stepRight;
  }
  lateralTarget = lateralCommand + lateralBase;
  if (pitLateralTarget != 0.0f) lateralTarget = pitLateralTarget;
  if (forcedLateral != FLT_MAX) lateralTarget = forcedLateral;

  float steer = 0.0f;
  const Waypoint *aim = lookAhead[AimEntry()];
  if (aim) {
    const float ahead = changeDistance;
    const float px = aim->line.x + aim->perp.x * lateralTarget + aim->lineDirection.x * ahead;
    const float pz = aim->line.z + aim->perp.z * lateralTarget + aim->lineDirection.z * ahead;
    const float ux = px - car.position.x, uz = pz - car.position.z;
    const float length = std::sqrt(ux * ux + uz * uz);
    const float c = length > 0.0f ? (ux * forward[0] + uz * forward[1]) / length : 1.0f;
    if (c < 1.0f) {
      float angle = std::acos(c < -1.0f ? -1.0f : c);
      // Negative steering turns the car to its left, its own +x side (the side perp points to
      // when it drives along the path): an aim point on that side makes the angle negative.
      if (uz * forward[0] - ux * forward[1] > 0.0f) angle = -angle;
      // The front wheels turn by the angle that carries the car on a circle through the aim
      // point. The aim point lies only a few waypoints ahead; turning the wheels by the whole
      // angle toward it asks the front tyres for far more than the corner needs at speed.
      // An aim point behind the car (after a spin) asks for the full lock: the circle's
      // angle falls toward 0 there and would leave the car driving the wrong way.
      const float base = std::fabs(car.wheels[0].mountZ - car.wheels[2].mountZ);
      if (c > 0.0f) angle = std::atan(2.0f * base * std::sin(angle) / LargerOf(length, 1.0f));
      steer = steerLock > 0.0f ? angle / steerLock : 0.0f;
      if (mode == MODE_REVERSING) steer = -steer;
    }
  }
  const bool finished = DriverRaceLaps() > 0 && scoring.laps >= DriverRaceLaps();
  const float rate = finished ? 0.025f : 0.1f;
  if (steer > steering + rate) steer = steering + rate;
  else if (steer < steering - rate) steer = steering - rate;
  if (!(steer == steer)) steer = 0.0f;
  steering = LargerOf(-1.0f, SmallerOf(1.0f, steer));
}

void Driver::ApplyLimits() {
  Vehicle &car = vehicle;
  const float v = speed;
  if (std::fabs(steering) > 0.1f && v > 20.0f) throttle *= 1.0f - 0.7f * std::fabs(steering);

  tickSpeedCap = LargerOf(5.0f, SmallerOf(tickSpeedCap, standingSpeedCap));
  if (bendState != 0) {
    if (forcedSpeedKind == 1) tickSpeedCap = v - 6.0f;
    else if (forcedSpeedKind == 2) tickSpeedCap = v;
    else if (forcedSpeedKind == 3) tickSpeedCap = 100000.0f;
  }

  if (yieldTicks > 0) {
    const float g = SmallerOf(1.0f, 1.0f - (100.0f - yieldDistance) * 0.01f * (1.0f - 4.0f * std::fabs(steering)) * 0.1f);
    pace = std::trunc(g * 100.0f) * basePace * 0.01f;
    throttle *= g;
    if (--yieldTicks == 0) {
      ForgetCar(yieldCar);
      followWeave = false;
    }
  }

  const float C = tickSpeedCap;
  if (v > C + 5.0f) {
    brake = DriverBrakeCeiling(car);
    throttle = 0.0f;
  } else if (v > C + 2.0f) {
    brake = LargerOf(brake, DriverBrakeCeiling(car) * (v - C - 2.0f) / 3.0f);
    throttle = 0.0f;
  } else if (v > C) {
    throttle = SmallerOf(throttle, (1.0f - (v - C) * 0.5f) * car.GetSteadyThrottle());
  } else if (v > C - 2.0f) {
    const float steady = car.GetSteadyThrottle();
    throttle = SmallerOf(throttle, steady + (1.0f - steady) * (1.0f - (v - C + 2.0f) * 0.5f));
  }
  brake = LargerOf(0.0f, SmallerOf(1.0f, brake));
  throttle = LargerOf(0.0f, SmallerOf(1.0f, throttle));

  if (raceStartRun) throttle = SmallerOf(throttle, SmallerOf(1.0f, startAbility));
  else throttle = SmallerOf(throttle, strengthPace);

  if (startDistance < aiDatabase.garageDepth) {
    steering = 0.0f;
    Vector3 start{0.0f, 0.0f, 0.0f};
    Matrix3 orientation;
    if (owner) steward.GetStartLocation(*owner, start, orientation);
    startDistance = std::sqrt(PlaneDistance2(car.position, start));
  }

  const float a = car.wheels[2].usage, b = car.wheels[3].usage;
  const float m = 0.7f * SmallerOf(a, b) + 0.3f * LargerOf(a, b);
  rearUsage = m;
  if (m < tcGripThreshold && (v > 4.0f || stuckCounter != 0)) {
    const float t = SmallerOf(1.0f, car.GetZeroTorqueThrottle() * tcThrottleFract);
    float k = (1.0f - m / tcGripThreshold) * tcResponse;
    k = LargerOf(0.0f, SmallerOf(1.0f, k));
    // What the cut would show on a car whose traction control the driver can see; the
    // simplified car carries no traction-control switch, so only the throttle follows.
    const float cut = throttle + (t - throttle) * k;
    tractionLevel = cut < throttle ? LargerOf(0.0f, SmallerOf(1.0f, (throttle - cut) * 4.0f)) : 0.0f;
    throttle = throttleTarget = t;
  }
  if (!(throttle == throttle)) throttle = 0.0f;
  if (!(brake == brake)) brake = 0.0f;
}

void Driver::ChooseGear() {
  Vehicle &car = vehicle;
  if (car.shiftTimer > 0.0f) return;
  const bool gripping = car.wheels[2].usage > 0.8f && car.wheels[3].usage > 0.8f;
  if (mode == MODE_REVERSING) {
    if (car.gear != -1) car.RequestGear(-1);
  } else if (car.failureState == FAILURE_FAILED) {
    if (car.gear != 0) car.RequestGear(0);
  } else if (car.gear <= 0) {
    car.RequestGear(car.gear + 1);
  } else if (car.engineSpeed > car.upshiftSpeed) {
    if (car.gear < car.forwardGears && gripping) car.RequestGear(car.gear + 1);
  } else if (car.gear > 1 && car.gear < VEHICLE_GEARS && car.engineSpeed < car.downshiftSpeeds[car.gear] && gripping) {
    car.RequestGear(car.gear - 1);
  }
}

namespace {
// A car slower than this facing further than this from its path's heading has turned round.
const float kTurnedRoundSpeed = 10.0f;   // m/s
const float kTurnedRoundAngle = 2.0f;    // rad
}  // namespace

// The sliding test below asks whether the angle between the car's heading and its travel
// passes 0.5 rad; a travel PlainlyAlong its heading is 0.05 rad from that, far beyond the
// rounding of either way, so it is answered without the two arc tangents.
bool PlainlyAlong(float fx, float fz, float vx, float vz) {
  const float ff = fx * fx + fz * fz, vv = vx * vx + vz * vz, dot = fx * vx + fz * vz;
  return ff > 1e-6f && vv > 1e-6f && dot > 0.0f && dot * dot > 0.8108f * (ff * vv);
}

void Driver::CheckStuck() {
  Vehicle &car = vehicle;
  if (mode == MODE_REVERSING) {
    const Waypoint *w = lookAhead[0];
    bool facing = false;
    if (w) {
      const float toward = HeadingOf(w->line.x - car.position.x, w->line.z - car.position.z);
      facing = std::fabs(AngleDelta(ForwardHeading(), toward)) < 0.5f;
    }
    if (facing || now > nextStuckCheck) mode = MODE_STOPPING_AFTER_REVERSE;
  } else {
    const bool moving = speed > 0.5f;
    if (moving && !PlainlyAlong(forward[0], forward[1], car.velocity.x, car.velocity.z) &&
        std::fabs(AngleDelta(ForwardHeading(), HeadingOf(car.velocity.x, car.velocity.z))) > 0.5f)
      stuckCounter += 5;
    else if (stuckCounter > 0) --stuckCounter;
    if (stuckCounter > stuckThreshold) {
      if (car.gear > 2) car.RequestGear(car.gear - 1);
      stuckCounter = 0;
      ClearLookAhead();
      mode = MODE_LOST_CONTROL;
      ++lostControlCount;
    }
  }
  if (now > nextStuckCheck) {
    // A car turned round on the track after a spin gets nowhere even while it moves: the car
    // behind may push it along nose to nose. It backs round as a car that did not move does.
    // (On the pit lane a car leaving its box or garage may face away from the lane for a while.)
    const Waypoint *w = lookAhead[0];
    const bool turnedRound = mode == MODE_RACING && w && w->branch == 0 && speed < kTurnedRoundSpeed &&
                             std::fabs(AngleDelta(ForwardHeading(), w->heading)) > kTurnedRoundAngle;
    if (PlaneDistance2(car.position, stuckPosition) < 1.0f || turnedRound) {
      if (mode == MODE_RACING) mode = MODE_REVERSING;
      else if (mode == MODE_REVERSING) mode = MODE_RACING;
    }
    stuckPosition = car.position;
    nextStuckCheck = now + 4.0f;
  }
}

void Driver::RegainControl() {
  Vehicle &car = vehicle;
  brake = 1.0f;
  throttle = 0.0f;
  if (speed < 4.0f || (car.wheels[2].usage > 0.9f && car.wheels[3].usage > 0.9f)) mode = MODE_CONTROL_REGAINED;
}

}  // namespace ktrn
