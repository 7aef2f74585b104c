// The once-per-frame update of the force-feedback effects from the viewed car: steering force,
// road, engine and brake vibration, collision jolts and rumble strips, all silent while the
// game is paused. Nothing here allocates.
#include <cmath>

#include "gamesetup/plrfile.h"
#include "input/hwforcefeedback.h"
#include "input/hwinput.h"
#include "physics/hdvehicle.h"
#include "platform/sys_ffb.h"
#include "presentation/specialfx.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

// Surface kinds under the wheels, as the surfaces' first sound names them.
enum { SURFACE_DRY = 18, SURFACE_WET, SURFACE_GRASS, SURFACE_DIRT, SURFACE_GRAVEL, SURFACE_RUMBLE };

// One three-hundredth: a wheel rate of 90 scales to 0.3, which becomes a pad rumble period of 3000
// and a ground-change knock of 12000.
const double kRevPerRad = 0.0033333334;  // the rumble's scale of a wheel rate

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
int Abs(int v) { return v < 0 ? -v : v; }

// The change threshold of an "update thresh" setting: whole units of 10000.
int Threshold(float setting) { return int(setting) * 10000; }

// The direction is left out, so two controls on one physical axis match even when they push
// opposite ways.
bool SameAxis(const FFBAxis &a, const FFBAxis &b) { return a.joystick == b.joystick && a.offset == b.offset; }

}  // namespace

// True unless the local player's own car is both the one in view and driven by the player. The
// null test on the slot has to come before the slot is read.
bool HWInput::IsFeedbackSuppressed() const {
  Slot *player = dynMan.playerSlot;
  if (!dynMan.hasLocalPlayer || !player || dynMan.viewSlot != player) return true;
  if (player->GetControl() != CONTROL_PLAYER) return true;
  // In the pit lane under pit-lane control the wheel follows the computer, not the driver.
  if (player->vehicle.pitAction.onPitLane && hdVehicle.owner == player &&
      (hdVehicle.aidLevels[AID_AUTOPIT] > 0 || hdVehicle.guidedSteering))
    return true;
  return false;
}

void HWInput::UpdateForceFeedback() { forceFeedback.Update(); }

// The order matters: the pause latch is settled first because every slot reads it, then wheel
// rates and surfaces are gathered into locals and members, and only then do the slot updates turn
// them into device calls. Front wheels feed steering, jolt and rumble; rear wheels feed engine and
// brake vibration.
void HWForceFeedback::Update() {
  // 1. The pause switches the motors off and back on, once each way.
  if (game.paused && !pausedLatch) {
    SetActuators(false);
    pausedLatch = true;
  } else if (!game.paused && pausedLatch) {
    SetActuators(true);
    pausedLatch = false;
  }

  // 2. Wheel rates of the viewed car.
  Slot *viewed = dynMan.viewSlot;
  const Vehicle *car = viewed ? &viewed->vehicle : nullptr;
  // The detached flags describe only the car that hdVehicle simulates. For another viewed car the
  // wheels count as attached and its own spin values are used.
  const bool modelled = car && hdVehicle.IsBuilt() && hdVehicle.owner == viewed;
  double wf = 0.0, wr = 0.0;
  if (car) {
    const bool frAttached = !modelled || !hdVehicle.wheels[HDW_FRONTRIGHT].detached;
    const bool flAttached = !modelled || !hdVehicle.wheels[HDW_FRONTLEFT].detached;
    if (frAttached)
      wf = fabs(car->wheels[1].spin);
    else if (flAttached)
      wf = fabs(car->wheels[0].spin);
    wr = fabs(car->wheels[2].spin) > fabs(car->wheels[3].spin) ? fabs(car->wheels[2].spin) : fabs(car->wheels[3].spin);
  }

  // 3. The surfaces under the wheels.
  onRumble = onRough = surfaceSum = 0;
  // Each front wheel on a dry or wet surface adds the grip factor: with a factor of 0.4 the sum
  // runs from 0.2 with neither wheel there to 1.0 with both.
  float grip = 0.2f;
  side = 0.0f;
  // Left wheels pull positive and right wheels negative, the front ones four times as hard as the
  // rear. Both left wheels on a strip give 1.25, and all four cancel to 0.
  static const float kPull[4] = {1.0f, -1.0f, 0.25f, -0.25f};
  for (int w = 0; car && w < 4; ++w) {
    const HTreeLeaf *leaf = car->wheels[w].leaf;
    if (!leaf || !leaf->surface) continue;
    const int kind = leaf->surface->sounds[0];
    // The sum serves as a cheap fingerprint of the ground that the jolt compares between updates:
    // four dry wheels give 72, three dry and one on grass give 74.
    surfaceSum += kind;
    if ((kind == SURFACE_DRY || kind == SURFACE_WET) && w < 2) grip += playerFile.ffbSteerForceGripFactor.value;
    if (kind == SURFACE_DIRT || kind == SURFACE_GRAVEL) onRough = 1;
    if (kind == SURFACE_RUMBLE) {
      onRumble = 1;
      side += kPull[w];
    }
  }

  // 4. Whether the feedback follows the player.
  const bool suppressed = owner->IsFeedbackSuppressed();
  const bool mimic = playerFile.mimicSteering.value != 0;
  if (suppressed) {
    side = 0.0f;
    // With mimicry on, the watched car's strips and rough ground are still felt, but without the
    // sideways pull cleared above.
    if (!mimic) onRumble = onRough = 0;
  }
  const float weight = playerFile.ffbSteerForceGripWeight.value * grip;

  // 5. The slots in order; friction, damper and springs keep what they were given.
  if (slots[FFB_SLOT_STEER].active && slots[FFB_SLOT_STEER].device) UpdateSteer(suppressed, mimic, wf, weight);
  if (slots[FFB_SLOT_THROTTLE].active && slots[FFB_SLOT_THROTTLE].device) UpdateThrottle(suppressed, mimic, wr);
  if (slots[FFB_SLOT_BRAKE].active && slots[FFB_SLOT_BRAKE].device) UpdateBrake(suppressed, mimic, wr);
  if (slots[FFB_SLOT_JOLT].active && slots[FFB_SLOT_JOLT].device && !suppressed && !pausedLatch) UpdateJolt(wf);
  if (slots[FFB_SLOT_RUMBLE].active && slots[FFB_SLOT_RUMBLE].device) UpdateRumble(suppressed, mimic, wf);
  // Cleared even when the jolt slot was skipped, so a collision during a pause or while watching
  // another car is not played back later.
  joltForce[0] = joltForce[1] = joltForce[2] = 0.0;
}

// One periodic effect carries two things: its offset is the steering force, its magnitude and
// period the road vibration. Both therefore go out in the same upload.
void HWForceFeedback::UpdateSteer(bool suppressed, bool mimic, double wf, float weight) {
  const PlayerFile &p = playerFile;
  const float inputMax = p.ffbSteerForceInputMax.value, exponent = p.ffbSteerForceExponent.value;
  const int t = Threshold(p.ffbSteerUpdateThresh.value);
  double force = 0.0;
  // A zero input maximum would divide by zero below, and a zero exponent would turn every input
  // into full output, so either one switches the force off.
  if (inputMax == 0.0f || exponent == 0.0f) {
    force = 0.0;
  } else if (suppressed) {
    if (mimic && dynMan.viewSlot) {
      // The wheel is pulled towards where the computer steers.
      const double a = dynMan.viewSlot->vehicle.steering;
      // The signed square root widens small steering angles before mapping -1..1 to 0..1. Steering
      // of 0.25 gives a target of 0.75; with the wheel centred at 0.5 the force is -0.25 * 20000 =
      // -5000, just at the limit of half force.
      const double target = ((a < 0.0 ? -1.0 : a > 0.0 ? 1.0 : 0.0) * sqrt(fabs(a)) + 1.0) * 0.5;
      const float left = owner->controls[CONTROL_STEER_LEFT].analog;
      const double wheel =
          left > 0.0f ? (1.0 - left) * 0.5 : owner->controls[CONTROL_STEER_RIGHT].analog * 0.5 + 0.5;
      force = (wheel - target) * 20000.0;
      force = force < -5000.0 ? -5000.0 : force > 5000.0 ? 5000.0 : force;
      // A negative input maximum reverses the force, as the division by it does in the branch for
      // the player's own driving.
      if (inputMax < 0.0f) force = -force;
    }
  } else {
    double h = 0.0;
    const bool player = hdVehicle.IsBuilt() && hdVehicle.owner == dynMan.playerSlot;
    if (player && !hdVehicle.wheels[HDW_FRONTLEFT].detached) h += hdVehicle.wheels[HDW_FRONTLEFT].gripUsage;
    if (player && !hdVehicle.wheels[HDW_FRONTRIGHT].detached) h += hdVehicle.wheels[HDW_FRONTRIGHT].gripUsage;
    // The halving is fixed, so a detached front wheel counts as zero grip usage rather than
    // leaving the average.
    h *= 0.5;
    const double w = (1.2 - h) * weight;
    // Blends between full force and force scaled by grip usage. With h = 0.5 and weight = 1, w is
    // 0.7 and k is 0.65; at h = 1, k is 1 whatever the weight. It scales the input here and the
    // output again below.
    const double k = h * w + (1.0 - w);
    const double input = player ? hdVehicle.steeringFFBMult * hdVehicle.frontLateralForce : 0.0;
    const double x = input / inputMax * k;
    double y;
    if (exponent == 0.5f)
      y = sqrt(fabs(x));
    else if (exponent == 2.0f)
      y = x * x;
    else
      y = pow(fabs(x), double(exponent));
    // The power was taken of the absolute value, so the sign is put back here, opposite to the
    // input: x = 0.25 with exponent 0.5 ends as -0.5.
    if (x > 0.0) y = -y;
    const double avgWeight = p.ffbSteerForceAverageWeight.value;
    // An average weight of 1 means no smoothing, while 0.25 moves a quarter of the way each
    // update. The average is stored unclamped; only the value sent is limited. While suppressed it
    // stays untouched and resumes from there.
    steerAverage = (1.0 - avgWeight) * steerAverage + avgWeight * (p.ffbSteerForceOutputMax.value * k * y);
    const double clamped = steerAverage < -1.0 ? -1.0 : steerAverage > 1.0 ? 1.0 : steerAverage;
    force = clamped * 10000.0;
  }
  const int f = int(force);
  // Must be taken before the stored offset is overwritten, since that holds the last force sent.
  const bool forceChanged = Abs(steerPeriodic.offset - f) > t;

  int period = 1000000, magnitude = 0;
  if (wf != 0.0 && p.ffbSteerVibeFreqMult.value != 0.0f && p.ffbEffectsLevel.value >= 4 && (!suppressed || mimic)) {
    // The period shrinks as the wheels turn faster: a factor of 1000000 at rate 50 gives 20000
    // microseconds. A result of zero or above two seconds leaves the vibration silent.
    const int candidate = int(periodFactor[0] / wf);
    if (candidate > 0 && candidate <= 2000000) {
      period = candidate;
      magnitude = ClampInt(int(p.ffbSteerVibeSlope.value * wf + p.ffbSteerVibeZeroMagnitude.value * 10000.0f), 0, 10000);
    }
  }
  // Vibration falling to zero goes out at once whatever the threshold, so it cannot linger.
  // Another change of magnitude alone waits until period or force moves enough. A threshold of
  // zero sends every update.
  const bool send = Abs(steerPeriodic.period - period) > t || (magnitude == 0 && steerPeriodic.magnitude != 0) ||
                    forceChanged || p.ffbSteerUpdateThresh.value == 0.0f;
  if (pausedLatch) {
    // What the device holds is kept as sent, so the force comes back after the pause even when
    // it has not changed meanwhile.
    steerPeriodic.magnitude = 0;
    steerPeriodic.period = 1;
    steerPeriodic.offset = 0;
    Upload(FFB_SLOT_STEER);
  } else if (send) {
    steerPeriodic.magnitude = magnitude;
    steerPeriodic.period = period;
    steerPeriodic.offset = f;
    Upload(FFB_SLOT_STEER);
  }
}

void HWForceFeedback::UpdateThrottle(bool suppressed, bool mimic, double wr) {
  const PlayerFile &p = playerFile;
  const Vehicle *car = dynMan.viewSlot ? &dynMan.viewSlot->vehicle : nullptr;
  const double we = car ? car->engineSpeed : 0.0;
  const bool braking = car && car->brake != 0.0f;
  // When throttle and brake sit on one axis, engine vibration gives way while the car brakes with
  // its rear wheels turning, leaving the axis to the brake vibration.
  const bool brakeShares = slots[FFB_SLOT_BRAKE].device && SameAxis(axes[FFB_THROTTLE], axes[FFB_BRAKE]);
  int period = 1000000, magnitude = 0, offset = 0;
  if (we <= 0.0 || pausedLatch || (braking && wr != 0.0 && brakeShares) || (suppressed && !mimic)) {
    // silent
  } else if (p.ffbDeviceType.value == 3) {
    // For this device type the level travels in the offset and the magnitude stays 0. An engine
    // speed of 500 gives 689; anything below 400 gives 0.
    int n = int((we - 400.0) * 6.8965516);
    if (n < 0) n = 0;
    period = n;
    offset = ClampInt(int(n * p.ffbThrottleVibeZeroMagnitude.value), -10000, 10000);
  } else {
    period = Abs(int(periodFactor[1] / we));
    if (period == 0 || period > 1000000) {
      period = 1000000;
    } else {
      magnitude =
          ClampInt(int(p.ffbThrottleVibeSlope.value * we + p.ffbThrottleVibeZeroMagnitude.value * 10000.0f), 0, 10000);
    }
  }
  const int t = Threshold(p.ffbThrottleVibeUpdateThresh.value);
  // Returning without storing keeps the comparison against what was last sent, so slow drift adds
  // up until it passes the threshold. During a pause the silent values go out every update.
  if (p.ffbThrottleVibeUpdateThresh.value != 0.0f && !pausedLatch && Abs(throttlePeriodic.period - period) <= t &&
      (magnitude != 0 || throttlePeriodic.magnitude == 0))
    return;
  throttlePeriodic.magnitude = magnitude;
  throttlePeriodic.period = period;
  throttlePeriodic.offset = offset;
  Upload(FFB_SLOT_THROTTLE);
}

void HWForceFeedback::UpdateBrake(bool suppressed, bool mimic, double wr) {
  const PlayerFile &p = playerFile;
  const double b = dynMan.viewSlot ? dynMan.viewSlot->vehicle.brake : 0.0;
  int period = 1000000, magnitude = 0;
  if (!(b <= 0.0 || wr == 0.0 || pausedLatch || (suppressed && !mimic))) {
    // Wheel rate sets only the period; strength comes from the brake input. Brake 0.5 with slope
    // 0.4 and zero magnitude 0.1 gives 3000.
    period = Abs(int(periodFactor[2] / wr));
    if (period == 0 || period > 2000000)
      period = 1000000;
    else
      magnitude = ClampInt(int((p.ffbBrakeVibeSlope.value * b + p.ffbBrakeVibeZeroMagnitude.value) * 10000.0), 0, 10000);
  }
  const int t = Threshold(p.ffbBrakeVibeUpdateThresh.value);
  if (p.ffbBrakeVibeUpdateThresh.value != 0.0f && !pausedLatch && Abs(brakePeriodic.period - period) <= t &&
      (magnitude != 0 || brakePeriodic.magnitude == 0))
    return;
  brakePeriodic.magnitude = magnitude;
  brakePeriodic.period = period;
  brakePeriodic.offset = 0;
  Upload(FFB_SLOT_BRAKE);
}

void HWForceFeedback::UpdateJolt(double wf) {
  const bool pad = playerFile.ffbDeviceType.value == 3;
  if (pad && surfaceSum != surfaceSumBefore) {
    // A pad feels the change of ground as a knock.
    const int old = surfaceSumBefore;
    surfaceSumBefore = surfaceSum;
    // A previous sum of 0 means no surface was known, so the first contact with ground makes no
    // knock.
    if (old != 0) joltForce[0] += wf * kRevPerRad * 40000.0;
  }
  if (joltForce[0] == 0.0 && joltForce[1] == 0.0 && joltForce[2] == 0.0) return;
  Vector3d body(joltForce[0], joltForce[1], joltForce[2]);
  // Collision forces arrive in the world frame, while the device directions below need them
  // relative to the car.
  if (hdVehicle.chassis) body = hdVehicle.chassis->orientation.ApplyTransposed(body);
  FFBEffectSlot &s = slots[FFB_SLOT_JOLT];
  const FFBAxis &steer = axes[FFB_STEER], &brakeAxis = axes[FFB_BRAKE];
  const bool steerSet = steer.joystick && steer.direction != 0;
  const bool brakeSet = brakeAxis.joystick && brakeAxis.direction != 0;
  s.directions[0] = s.directions[1] = 1;
  // The jolt gets a real direction only when steering and brake are both set on one controller and
  // brake effects are not moved to the steering axis. Otherwise both directions stay 1.
  if (!(pad && steerSet) && steerSet && brakeSet && steer.joystick == brakeAxis.joystick &&
      playerFile.ffbBrakeFXOnSteerAxis.value == 0 && hdVehicle.chassis) {
    s.directions[0] = int(body.x);
    s.directions[1] = int(-body.z);
  }
  // Rotation keeps length, so the world-frame vector serves here. With a setting of 1, 20000
  // newtons give 2000, and anything above 100000 is capped at full force.
  const double length = sqrt(joltForce[0] * joltForce[0] + joltForce[1] * joltForce[1] + joltForce[2] * joltForce[2]);
  const double m = length * playerFile.ffbJoltMagnitude.value * 0.1;
  joltMagnitude = m > 10000.0 ? 10000 : m < -10000.0 ? -10000 : int(m);
  Upload(FFB_SLOT_JOLT);
  Play(FFB_SLOT_JOLT, 1);
}

// Unlike the other periodic slots here, this one is also started and stopped. The two Before flags
// remember whether it is playing.
void HWForceFeedback::UpdateRumble(bool suppressed, bool mimic, double wf) {
  const PlayerFile &p = playerFile;
  const bool pad = p.ffbDeviceType.value == 3;
  if (wf == 0.0 || (suppressed && !mimic) || (!pad && !onRumble) || (pad && !onRumble && !onRough)) {
    const bool running = pad ? (!onRumble && !onRough && (onRumbleBefore || onRoughBefore))
                             : (!onRumble && onRumbleBefore);
    if (running) {
      // Clearing the Before flags makes the stop happen once and lets the next strip start the
      // effect afresh.
      onRumble = onRough = onRumbleBefore = onRoughBefore = 0;
      Stop(FFB_SLOT_RUMBLE);
    }
    return;
  }
  int period, magnitude;
  double offset;
  if (pad) {
    period = int(wf * kRevPerRad * 10000.0);
    if (onRumble) {
      magnitude = 0;
      offset = wf * kRevPerRad * p.ffbRumbleStripMagnitude.value * 10000.0;
    } else {
      // Rough ground is felt at 80 percent of the strip's level, with a vibration three quarters
      // as strong on top: rate 90 and a setting of 1 give an offset of 2400 and a magnitude of
      // 1800.
      offset = wf * kRevPerRad * p.ffbRumbleStripMagnitude.value * 8000.0;
      magnitude = int(offset * 0.75);
      period = int(2.0 * periodFactor[3] / wf);
    }
  } else {
    period = int(periodFactor[3] / wf);
    if (period > 2000000) {
      magnitude = 0;
      period = 1000000;
      offset = 0.0;
    } else {
      magnitude = ClampInt(int(p.ffbRumbleStripMagnitude.value * 10000.0f), 0, 10000);
      // The strip pulls the wheel towards the side it lies on.
      offset = double(rumblePeriodic.magnitude) * p.ffbRumbleStripPullFactor.value * side;
    }
  }
  offset = offset < -10000.0 ? -10000.0 : offset > 10000.0 ? 10000.0 : offset;
  const int o = int(offset);
  const int t = Threshold(p.ffbRumbleStripUpdateThresh.value);
  if (!onRumbleBefore && !onRoughBefore) {
    rumblePeriodic.magnitude = magnitude;
    rumblePeriodic.period = period;
    rumblePeriodic.offset = o;
    // A strip reached during a pause still starts the effect, but with silent values.
    if (pausedLatch) rumblePeriodic = FFBPeriodic{0, 0, 0, 1000000};
    Upload(FFB_SLOT_RUMBLE);
    // The largest int as the count keeps it running until Stop; later changes only upload new
    // values.
    Play(FFB_SLOT_RUMBLE, 0x7FFFFFFF);
  } else if (!(p.ffbRumbleStripUpdateThresh.value != 0.0f && !pausedLatch &&
               Abs(rumblePeriodic.period - period) <= t && (magnitude != 0 || rumblePeriodic.magnitude == 0))) {
    if (pausedLatch) {
      rumblePeriodic = FFBPeriodic{0, 0, 0, 1000000};
      Upload(FFB_SLOT_RUMBLE);
    } else {
      rumblePeriodic.magnitude = magnitude;
      rumblePeriodic.period = period;
      rumblePeriodic.offset = o;
      Upload(FFB_SLOT_RUMBLE);
    }
  }
  onRumbleBefore = onRumble;
  onRoughBefore = onRough;
}

}  // namespace ktrn
