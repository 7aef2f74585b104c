// The high-detail car's engine as the driver runs it: the throttle the engine finally gets
// (rev limiter, pit-lane speed limiter, idle, misfire, fuel feed), ignition and starter, the
// restart after a stall, and the small gauges and readouts built on them.
#include <cmath>

#include "engine/scene/font.h"
#include "engine/scene/surface.h"
#include "engine/str.h"
#include "physics/hdvehicle.h"
#include "shell/gametypes.h"
#include "shell/gameclock.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "vehicle/slot.h"
#include "vehicle/vehicledesc.h"

namespace ktrn {

namespace {

// A value read between two neighbouring entries of the uniform table, without moving the
// shared read position.
double UniformBetween(double x, double i) {
  const long k = (long)i;
  const double a = (double)randomSource.uniform[(unsigned long)k & 255u];
  const double b = (double)randomSource.uniform[(unsigned long)(k + 1) & 255u];
  return a + (b - a) * (x - i);
}

}  // namespace

void HDVehicle::PlaySound(int kind) {
  if (kind < 0 || kind >= HDSOUND_KINDS) return;
  ++soundCount[kind];
  if (kind == HDSOUND_STARTING) startingSoundTime = time;
  if (!owner) return;
  VehicleSound &s = owner->vehicle.sound;
  if (kind == HDSOUND_SHIFTUP) {
    s.PlayShiftUp();
  } else if (kind == HDSOUND_SHIFTDOWN) {
    s.PlayShiftDown();
  } else if (kind == HDSOUND_STARTING) {
    s.Trigger(53, 2, 1.0f, 1.0f);
  } else {
    const float r = randomSource.Signed();
    const float u = randomSource.Uniform();
    s.Trigger(54, 2, 1.0f - 0.15f * u, 1.0f + 0.1f * r);
  }
}

double HDVehicle::SlowNoise() const {
  const double x = time * 4.0;
  const double i = nearbyint(x - 0.5);
  return UniformBetween(x, i);
}

double HDVehicle::GetFuelFeed() const {
  if (!ignition) return 0.0;
  if (fuel >= 0.9) return 1.0;
  if (fuel <= 0.0) return 0.0;
  // The last litres come in gulps.
  const double feed = fuel + 0.1 + 1.5 * SlowNoise();
  return feed < 1.0 ? feed : 1.0;
}

double HDVehicle::GetFuelPressure() const {
  if (fuel >= 4.4) return 58.5;
  if (fuel <= 0.0) return 0.0;
  const double lo = (fuel - 0.4 > 0.0 ? fuel - 0.4 : 0.0) * 0.25;
  const double hi = (fuel < 4.0 ? fuel : 4.0) * 0.25;
  return (lo + SlowNoise() * (hi - lo)) * 58.5;
}

bool HDVehicle::CanCrank() const {
  if (!IsBuilt() || !(engineLife > 0.0) || !(fuel > 0.0) || !ignition) return false;
  if (onboardStarter) return true;
  // Without a starter on board the crew starts the car in the pits.
  const RigidBody *c = chassis;
  return owner && owner->vehicle.pitAction.IsInUse() && c->velocity.Length() < 1.0;
}

void HDVehicle::Crank(bool instant) {
  if (!IsBuilt() || engineSpeed > 0.5) return;
  ignition = 1;
  if (!(engineSpeed < idleRPMLogic[0])) return;
  if (instant)
    engineSpeed = idleRPMLogic[0];
  else
    starterTimeLeft = starterTiming[0] + starterTiming[2] + (double)randomSource.Signed() * starterTiming[1];
}

void HDVehicle::SetSpeedLimiter(bool on, bool silent) {
  if ((limiterEngaged != 0) == on) return;
  limiterEngaged = on ? 1 : 0;
  if (!silent && speedLimiter) PlaySound(HDSOUND_LIMITER);
}

void HDVehicle::UpdateShiftAndEngine(int shiftMode, int autoClutchLevel) {
  ExecuteShift(shiftMode, autoClutchLevel);

  const double before = throttle;
  bool cut = false;
  if (engineSpeed > lowerRevLimit) {
    double allowed = (upperRevLimit - engineSpeed) / (upperRevLimit - lowerRevLimit);
    if (allowed < 0.0) allowed = 0.0;
    if (throttle > allowed) throttle = allowed;
    cut = true;
  }
  if (limiterEngaged && gearInMesh != 0) {
    double rho;
    if (wheelDrive == WHEELDRIVE_FOUR)
      rho = 0.25 * (wheels[0].radius + wheels[1].radius + wheels[2].radius + wheels[3].radius);
    else if (wheelDrive == WHEELDRIVE_FRONT)
      rho = 0.5 * (wheels[HDW_FRONTLEFT].radius + wheels[HDW_FRONTRIGHT].radius);
    else
      rho = 0.5 * (wheels[HDW_REARLEFT].radius + wheels[HDW_REARRIGHT].radius);
    const int index = gearInMesh < 0 ? 0 : gearInMesh;
    const double ratio = index < HDV_GEAR_TABLE ? gearRatio[index] : 0.0;
    const double road = ratio != 0.0 ? fabs(engineSpeed / ratio * rho) : 0.0;
    const double k = speedLimiter ? 0.5 : 1.0;
    double allowed = (pitLaneSpeedLimit - road) / k;
    if (allowed < 0.0) allowed = 0.0;
    if (throttle > allowed) throttle = allowed;
  }
  if (cut || limiterEngaged) {
    const double shown = (before - throttle) * 0.166;
    if (shown > throttleCut) throttleCut = shown;
  }

  const double lo = idleRPMLogic[0], hi = idleRPMLogic[1];
  if (engineSpeed < hi) {
    const double idle = engineSpeed <= lo ? idleThrottle : idleThrottle * (hi - engineSpeed) / (hi - lo);
    if (throttle < idle) throttle = idle;
    // A stalled engine restarts by itself for a driver who has no starter button.
    if (engineSpeed <= lo * 0.0078125 && starterTimeLeft <= 0.0 && context.sessionPhase != SPHASE_GRIDDING &&
        !context.inMenus && !context.starterBound && CanCrank()) {
      // Rare: a healthy engine holds its idle whether a gear is in or not, so every stall is
      // worth a line, and the gear it drops with it.
      TRACE(1, "The engine stalled at %.2f s in gear %d (target %d); the starter restarts it in neutral", time,
            gearInMesh, targetGear);
      if (targetGear != 0) ShiftToNeutral(SHIFT_AUTO_DOWN);
      Crank(false);
    }
  }

  const double t = starterTimeLeft;
  if (t > 0.0) {
    const double left = t - stepSize;
    starterTimeLeft = left;
    if (t > starterTiming[2] && starterTiming[2] >= left && engineSpeed < lo) PlaySound(HDSOUND_STARTING);
    if (left <= 0.0 && engineSpeed < lo) engineSpeed = lo;
  }

  if (misfire > 0.0) {
    const double x = fabs(fmod(frameClocks.gameClock / revLimit * engineSpeed * 11.5, 2147483647.0));
    const double i = trunc(x);
    const double n = UniformBetween(x, i);
    throttle *= 1.0 - n * n * misfire;
  }

  throttle *= GetFuelFeed();
}

int HDVehicle::InputReadoutTexts(char texts[6][40], int x[6], int y[6]) const {
  SafeFormat(texts[0], 40, "Throttle %%");
  SafeFormat(texts[1], 40, "Brakes %%");
  SafeFormat(texts[2], 40, "Steering %%");
  SafeFormat(texts[3], 40, "%d", (int)lround(throttle * 100.0));
  SafeFormat(texts[4], 40, "%d", (int)(brake * 100.0));
  SafeFormat(texts[5], 40, "%d", (int)(steeringScale * steering * 100.0));
  for (int k = 0; k < 6; ++k) {
    x[k] = k < 3 ? 0 : 100;
    y[k] = 17 * (k % 3);
  }
  return 6;
}

void HDVehicle::DrawInputReadout() const {
  if (!IsBuilt() || !owner || owner->GetControl() != 0) return;
  char texts[6][40];
  int x[6], y[6];
  const int count = InputReadoutTexts(texts, x, y);
  // The frame-rate counter's font; without it (or a screen) the readout is simply not shown.
  Font *font = FindFont("FTFRAMERATE");
  if (!font || !screenSurface) return;
  for (int k = 0; k < count; ++k) ::DrawText(font, texts[k], x[k], y[k], screenSurface, 0);
}

}  // namespace ktrn
