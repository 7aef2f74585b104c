// The vehicle's frame: the simulation runs in fixed steps, the screen and the sound in frames,
// so once per frame each car brings what is seen and heard up to the frame's time.
#include <cmath>

#include "input/hwinput.h"
#include "multiplayer/hotlap.h"
#include "records/records.h"
#include "multiplayer/replay.h"
#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "race/steward.h"
#include "shell/gameclock.h"
#include "vehicle/dynman.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"
#include "vehicle/surfaces.h"
#include "vehicle/trackconditions.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

// A wheel turned past eight turns is brought back to one, so the angle keeps its precision.
const float kWheelAngleLimit = 50.265484f;
// Two pi as a float rounds it, held in a double, so that eight of these turns make exactly the
// limit above and the fmod that brings an angle back is done in double precision.
const double kTurn = 6.2831854820251465;

// Both bounds are seconds since midnight (18.5 * 3600 = 66600). The night spans midnight, so a
// time is dark when it is after the first bound or before the second; no time would satisfy both.
const float kNightFrom = 66600.0f;  // 18:30
const float kNightUntil = 18000.0f;  // 05:00

}  // namespace

// ---- Sounds ----

namespace {

// What the sounds need of one wheel: the sample numbers of the surface under it (-1 none), its
// friction use (1 holding, less while it slides), the largest friction force, the sliding speed
// and where it is (world).
struct WheelSound {
  int road, skid;
  float usage, capacity, sliding;
  Vector3 position;
};

// Reads entry 0 of the surface's sounds for road noise, entry 1 for skidding. A wheel over no
// leaf, a leaf without a surface and a number outside the sample range all give -1, which
// UpdateSounds leaves out of its lists, so the result may be used as a sample index once it is
// known not to be negative.
int SurfaceSample(const HTreeLeaf *leaf, int which) {
  if (!leaf || !leaf->surface) return -1;
  const int k = leaf->surface->sounds[which];
  return k >= 0 && k < VEHICLE_SOUND_SAMPLES ? k : -1;
}

// The local player's car answers from the high-detail model, the others from their own wheels.
void GetWheelSound(const Vehicle &v, int i, WheelSound &out) {
  const VehicleWheel &w = v.wheels[i];
  out.road = SurfaceSample(w.leaf, 0);
  out.skid = SurfaceSample(w.leaf, 1);
  // There is one high-detail model for the whole program. A player-controlled car that does not
  // own it, or that asks before it is built, falls through to its own wheels below.
  if (v.control == CONTROL_PLAYER && hdVehicle.IsBuilt() && hdVehicle.owner == v.owner) {
    const HDWheel &h = hdVehicle.wheels[i];
    out.usage = float(h.gripUsage);
    out.capacity = float(h.frictionLimit);
    out.sliding = float(h.slidingSpeed);
    // The wheel is placed with the display pose, so UpdateFrame must have set both view and
    // wheelDisplay for this frame before the sounds are updated.
    v.view.orientation.TransformPoint(v.view.position, v.wheelDisplay[i], out.position);
    return;
  }
  out.usage = w.usage;
  out.capacity = w.gripCapacity;
  out.sliding = w.sliding;
  out.position = w.worldPosition;
}

// Accumulates the volume-weighted position and pitch of the wheels heard.
struct WheelMix {
  float largest = 0.0f, weight = 0.0f, pitch = 0.0f;
  Vector3 position{0.0f, 0.0f, 0.0f};
  void Add(float volume, float wheelPitch, const Vector3 &at) {
    // Written as a negation so that a NaN volume is dropped as well. As only positive volumes get
    // in, weight is above zero whenever largest is.
    if (!(volume > 0.0f)) return;
    if (volume > largest) largest = volume;
    weight += volume;
    pitch += volume * wheelPitch;
    position.x += volume * at.x;
    position.y += volume * at.y;
    position.z += volume * at.z;
  }
  // Valid only after Add has accepted a wheel, otherwise it divides by zero; callers test largest
  // first. Pitch is averaged the same way: volumes 0.2 and 0.6 with pitches 1.0 and 1.4 give 1.04
  // / 0.8 = 1.3.
  Vector3 Position() const { return Vector3{position.x / weight, position.y / weight, position.z / weight}; }
};

}  // namespace

void Vehicle::UpdateScrubSound() {
  WheelMix mix;
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    WheelSound w;
    GetWheelSound(*this, i, w);
    if (w.skid != SOUND_SKID_DRY) continue;
    const float u = w.usage;
    // Outside this range the wheel either holds too well or slides too much to scrub. The negated
    // form also skips a NaN.
    if (!(u > -0.22f && u < 0.81f)) continue;
    // Maps friction use onto one full cosine wave, which makes a smooth hump of volume: angle 0 at
    // 0.81, pi at 0.47 and two pi at -0.22, so the volume is zero at both ends and largest at
    // 0.47. At 0.64 the angle is 0.17 * 9.24 = 1.57, which gives half volume. Each slope belongs
    // to its limit in the test above; change them together or the sound starts with a jump.
    const float angle = u > 0.47f ? (0.81f - u) * 9.239979f : (0.47f - u) * 4.553033f + 3.1415927f;
    const float volume = (1.0f - std::cos(angle)) * 0.5f * w.capacity * playerFile.vehicleScrubbingVolMult.value;
    const float pitch = playerFile.vehicleScrubbingFreqSpeed.value * w.sliding +
                        playerFile.vehicleScrubbingFreqGrip.value * u + 1.05f;
    mix.Add(volume, pitch, w.position);
  }
  // The loudest wheel sets the volume, not the sum, so four scrubbing wheels are no louder than
  // one. The threshold also guards the divisions by weight.
  if (mix.largest > 0.001f)
    sound.TriggerAt(SOUND_TIRE_SCRUB, 2, mix.largest > 1.0f ? 1.0f : mix.largest, mix.pitch / mix.weight, mix.Position());
}

void Vehicle::UpdateSkidSound(int sample) {
  const bool player = control == CONTROL_PLAYER;
  // The friction use below which a wheel is heard skidding: the player's car starts to squeal at a
  // milder slide than the others.
  const float c = player ? 0.83f : 0.5f;
  // Scrubbing belongs to the dry skid sample alone. UpdateSounds passes each sample once, so it is
  // mixed at most once per frame.
  if (player && sample == SOUND_SKID_DRY) UpdateScrubSound();
  WheelMix mix;
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    WheelSound w;
    GetWheelSound(*this, i, w);
    if (w.skid != sample || !(w.usage < c)) continue;
    // Volume rises from zero at the limit in a straight line: with c = 0.83 and a use of 0.43 it
    // is 0.4 times the wheel's capacity and the player's multiplier.
    const float volume = (c - w.usage) * w.capacity * playerFile.vehicleSkiddingVolMult.value;
    const float pitch = playerFile.vehicleSkiddingFreqSpeed.value * w.sliding +
                        playerFile.vehicleSkiddingFreqGrip.value * w.usage + 1.05f;
    mix.Add(volume, pitch, w.position);
  }
  if (mix.largest > 0.001f)
    sound.TriggerAt(sample, 2, mix.largest > 1.0f ? 1.0f : mix.largest, mix.pitch / mix.weight, mix.Position());
}

void Vehicle::UpdateRoadNoise(int sample, float speed) {
  WheelMix mix;
  // Above this speed the road gets no louder, while the pitch below goes on rising with the full
  // speed.
  const float held = speed < playerFile.vehicleRoadnoiseVolSpeed.value ? speed : playerFile.vehicleRoadnoiseVolSpeed.value;
  const float pitch = speed * playerFile.vehicleRoadnoiseFreqMult.value + playerFile.vehicleRoadnoiseFreqMin.value;
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    WheelSound w;
    GetWheelSound(*this, i, w);
    if (w.road != sample) continue;
    mix.Add(held * w.capacity * playerFile.vehicleRoadnoiseVolMult.value, pitch, w.position);
  }
  if (!(mix.largest >= 0.001f)) return;
  // A rumble strip is heard through the tyres' own noise: much quieter than the road.
  const float volume = sample == SOUND_ROADNOISE_RUMBLESTRIP ? 0.125f * mix.largest : mix.largest;
  sound.TriggerAt(sample, 1, volume, mix.pitch / mix.weight, mix.Position());
}

// UpdateFrame passes full only for the car being viewed; the others get just the fire and the
// starter at the end.
void Vehicle::UpdateSounds(bool full) {
  if (full) {
    // 0. The engine is heard beside the driver in the cockpit, on the car's middle line outside.
    sound.enginePoint = engineSoundPoint;
    if (graphics.viewMode != VIEW_COCKPIT) sound.enginePoint.x = 0.0f;

    // 1-4. The surfaces under the wheels, each heard once.
    int skids[VEHICLE_WHEELS], roads[VEHICLE_WHEELS];
    // Collects the distinct samples under the car. The update functions loop over all wheels
    // themselves, so a sample listed twice would be mixed and triggered twice: two wheels on one
    // surface and two on another make two calls, not four.
    int skidCount = 0, roadCount = 0;
    for (int i = 0; i < VEHICLE_WHEELS; ++i) {
      const int road = SurfaceSample(wheels[i].leaf, 0), skid = SurfaceSample(wheels[i].leaf, 1);
      bool seen = false;
      for (int k = 0; k < skidCount; ++k) seen = seen || skids[k] == skid;
      if (skid >= 0 && !seen) skids[skidCount++] = skid;
      seen = false;
      for (int k = 0; k < roadCount; ++k) seen = seen || roads[k] == road;
      if (road >= 0 && !seen) roads[roadCount++] = road;
    }
    const float speed = velocity.Length();
    for (int k = 0; k < skidCount; ++k) UpdateSkidSound(skids[k]);
    for (int k = 0; k < roadCount; ++k) UpdateRoadNoise(roads[k], speed);

    // 5. Splutters and backfires, over the simplified model's substep.
    sound.UpdateSplutter(throttle, engineSpeed, substep);

    // 6-7. Wind and rain, from the air moving past the car.
    const Vector3 air{drafting.x - velocity.x, drafting.y - velocity.y, drafting.z - velocity.z};
    const float airSpeed = air.Length();
    // Wind starts at an air speed of 2 and grows with the square up to full volume at 100: at 51,
    // q is 0.5 and the volume 0.25.
    const float h = airSpeed - 2.0f;
    const float pitch = airSpeed / 256.0f + 0.9f;
    if (h > 0.0f) {
      const float q = h / 98.0f;
      sound.Trigger(SOUND_WIND, 1, q * q > 1.0f ? 1.0f : q * q, pitch);
    }
    if (trackConditions.GetRainIntensity() > 0.0f && !IsInGarage()) {
      // Rain stays audible at a standstill, where h is negative: the volume holds at 0.5 up to an
      // air speed of 22 and reaches 1 at 42.
      float rain = h * 0.025f;
      rain = rain < 0.5f ? 0.5f : rain > 1.0f ? 1.0f : rain;
      sound.Trigger(SOUND_RAIN, 1, rain, pitch);
    }

    // 8. Brakes: only cars whose wheels turn here pass their spin.
    float spin[VEHICLE_WHEELS] = {0.0f, 0.0f, 0.0f, 0.0f};
    float level = 0.0f;
    if (control == CONTROL_PLAYER && hdVehicle.IsBuilt() && hdVehicle.owner == owner) {
      for (int i = 0; i < VEHICLE_WHEELS; ++i) spin[i] = float(hdVehicle.wheels[i].spinRate);
      level = brake;
    } else if (control == CONTROL_PLAYER || control == CONTROL_AI) {
      for (int i = 0; i < VEHICLE_WHEELS; ++i) spin[i] = wheels[i].spin;
      level = brake;
    } else if (control == CONTROL_REMOTE) {
      for (int i = 0; i < VEHICLE_WHEELS; ++i) spin[i] = wheels[i].spin;
      // A remote car's braking is taken from its brake light, so it has one fixed strength while
      // lit.
      level = view.brakeLight ? 0.75f : 0.0f;
    }
    sound.UpdateBrakes(level, spin);
  }

  // 9. Fire and the starter.
  if (effectLevels.fire > 0.0f) {
    sound.Trigger(SOUND_ON_FIRE, 2, effectLevels.fire, 1.0f);
  } else {
    sound.requests[SOUND_ON_FIRE].active = 0;
    sound.updateMarks[SOUND_ON_FIRE] = 1;
  }
  bool starter = false;
  if (control == CONTROL_PLAYER) starter = hdVehicle.IsBuilt() && hdVehicle.owner == owner &&
                                           hdVehicle.starterTimeLeft > hdVehicle.starterTiming[2];
  else if (control == CONTROL_AI) starter = startTimer > starterTiming[2];
  if (starter) sound.Trigger(SOUND_ENGINE_STARTER, 2, 1.0f, 1.0f);
}

void Vehicle::UpdateFrame(float t) {
  const float frameTime = float(frameClocks.gameFrameTime);
  pitAction.UpdateCrews(frameTime, double(t));
  const bool viewed = owner && owner == dynMan.viewSlot;

  // The display pose: the last step carried forward to the frame's time. The car's own state
  // stays where the step left it.
  const auto showPose = [&](Vector3 &p, Matrix3 &m) {
    UpdateGraphicsAt(t);
    p = view.position;
    m = view.orientation;
  };
  const auto eventSamples = [&]() {
    // Plays the horn and traction control from the values the car already holds. The player's case
    // does not use this, as it works both out afresh.
    if (horn) sound.Trigger(SOUND_HORN, 1, 1.0f, 1.0f);
    if (tcSoundLevel != 0.0f) sound.Trigger(SOUND_TRACTION_CONTROL, 1, tcSoundLevel, 1.0f);
  };

  switch (control) {
    case CONTROL_PLAYER: {
      Vector3 p;
      Matrix3 m;
      showPose(p, m);
      // With an empty tank the sound is given an engine speed of zero, whatever the engine still
      // turns at.
      sound.SetCarState(p, m, velocity, fuel > 0.0f ? engineSpeed : 0.0f, throttle);
      horn = hwInput.controls[CONTROL_HORN].value == 1 ? 1 : 0;
      if (horn) sound.Trigger(SOUND_HORN, 1, 1.0f, 1.0f);
      sound.SetTransmission(std::fabs(hdFrame.drivenWheelSpeed), hdFrame.drivetrainLoad);
      // A quarter of the model's value already gives full volume.
      tcSoundLevel = 4.0f * hdFrame.tractionControl;
      if (tcSoundLevel > 0.0f) {
        if (tcSoundLevel > 1.0f) tcSoundLevel = 1.0f;
        sound.Trigger(SOUND_TRACTION_CONTROL, 1, tcSoundLevel, 1.0f);
      }
      view.pitLimiter = (hdVehicle.speedLimiter && hdVehicle.limiterEngaged) ? 1 : 0;
      view.brakeLight = brake > 0.01f ? 1 : 0;
      view.reverseLight = gear == -1 ? 1 : 0;
      graphics.SetSteering(hdFrame.steering);
      graphics.SetCockpitValueA(hdFrame.cockpitA);
      graphics.SetCockpitValueB(hdFrame.cockpitB);
      graphics.SetGear(hdFrame.gear);
      SetGraphicsVectors(hdFrame.headOffset, hdFrame.headRotation);
      for (int i = 0; i < VEHICLE_WHEELS; ++i) {
        // A lost wheel is not posed any more, and its wheelDisplay keeps the last place it had
        // while attached.
        if (!graphics.wheels[i].tyre.attached) continue;
        graphics.SetWheelFromModel(i, hdFrame.wheelPosition[i], hdFrame.tyreMatrix[i], hdFrame.spindleMatrix[i]);
        graphics.SetTreadBlur(i, wheels[i].spin);
        wheelDisplay[i] = hdFrame.wheelPosition[i];
      }
      hdFrame.peak = 0.0f;
      // Must follow the loop above, since the wheel sounds are placed from wheelDisplay.
      UpdateSounds(viewed);
      break;
    }
    case CONTROL_AI:
    case CONTROL_REMOTE: {
      if (control == CONTROL_AI) {
        view.pitLimiter = IsPitLimiterOn() ? 1 : 0;
        view.brakeLight = brake > 0.01f ? 1 : 0;
        view.reverseLight = gear == -1 ? 1 : 0;
      }
      Vector3 p;
      Matrix3 m;
      showPose(p, m);
      graphics.SetSteering(steering);
      graphics.SetGear(gear);
      sound.SetCarState(p, m, velocity, engineSpeed, throttle);
      eventSamples();
      if (control == CONTROL_REMOTE) {
        wheels[0].steerAngle = wheels[1].steerAngle = steering * steeringLock;
        for (VehicleWheel &w : wheels) {
          // Remote wheels are turned here by their spin over the frame time. Past the limit fmod
          // keeps the sign and drops whole turns, so 51.0 becomes about 0.73 and the wheel looks
          // the same.
          w.angle += frameTime * w.spin;
          if (std::fabs(w.angle) > kWheelAngleLimit) w.angle = float(std::fmod(double(w.angle), kTurn));
        }
      }
      for (int i = 0; i < VEHICLE_WHEELS; ++i) {
        if (!graphics.wheels[i].tyre.attached) continue;
        const VehicleWheel &w = wheels[i];
        graphics.SetWheelState(i, w.centreHeight, w.angle, w.steerAngle);
        graphics.SetTreadBlur(i, w.spin);
        wheelDisplay[i] = Vector3{w.mountX, w.centreHeight, w.mountZ};
      }
      UpdateSounds(viewed);
      break;
    }
    case CONTROL_REPLAY:
    case CONTROL_GHOST: {
      PackedRecord record;
      float tapeTime = 0.0f;
      // A car without an owner has no slot to look up and counts as not found.
      const bool found = owner && (control == CONTROL_REPLAY ? replay.GetVehicleRecord(slotIndex, record, &tapeTime)
                                                             : hotLap.GetVehicleRecord(slotIndex, record, &tapeTime));
      // Without a record at this time the car keeps its last pose and flags.
      if (found) {
        owner->ApplyState(record, tapeTime);
        eventSamples();
      }
      break;
    }
    default:
      break;
  }

  UpdateViewShake();

  // Relies on the order of the control values: everything from player to ghost is drawn, anything
  // outside stops here.
  if (control < CONTROL_PLAYER || control > CONTROL_GHOST) return;
  graphics.Update();
  ++frameCounter;
  // The slower checks below run on every sixteenth frame of this car, so its headlights may lag a
  // change by that much.
  if (frameCounter % 16 != 0) return;
  UpdateGarageDetail();
  if (control == CONTROL_AI) {
    if (IsInGarage()) {
      view.headlight = 0;
    } else {
      const float tod = steward.GetTimeOfDay();
      // The light level at which a car switches on depends on its own wetThreshold, so cars need
      // not light up together: 0.2 gives 0.45 - 0.18 = 0.27, and 0.5 gives zero.
      const bool dark = 0.45f - 0.9f * graphics.wetThreshold > trackConditions.lightLevel;
      view.headlight = (dark || tod > kNightFrom || tod < kNightUntil) ? 1 : 0;
    }
  }
}

}  // namespace ktrn
