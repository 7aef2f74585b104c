// Finding the force-feedback axes, creating the effects on them and speaking to the devices.
#include "input/hwforcefeedback.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "input/inputsource.h"
#include "platform/sys_ffb.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// Chooses the controller axes that play the steering, throttle and brake effects, fills one slot
// per effect from the profile and sends the slots to the devices. Build runs the steps in a fixed
// order, since each reads what the one before left: open the devices, assign the axes, list the
// actuators, create the effects. For each slot PrepareSlot decides whether it is wanted,
// DeviceKindFor how the device can play it, and Upload sends what ToDevice converts. Slots only
// borrow the handles held in devices, so Release removes the effects before it closes them.
// Profile forces run to 10000 and times are in microseconds until the Kernel helpers convert them.
const float kTwoPiMicro = 6283185.5f;  // 2 pi x 10^6: a period in microseconds is this / rad/s

int HwforcefeedbackClamp(long v, long lo, long hi) { return int(v < lo ? lo : v > hi ? hi : v); }

// Forces of 10000 = full become the kernel's 32767.
int16_t KernelForce(int v) { return int16_t(HwforcefeedbackClamp(lround(double(v) * 32767.0 / 10000.0), -32767, 32767)); }
// Levels have no sign, so negative values become 0; 5000 gives 16384.
uint16_t KernelLevel(int v) { return uint16_t(HwforcefeedbackClamp(lround(double(v) * 32767.0 / 10000.0), 0, 32767)); }
// The same input scale but the full unsigned range: 5000 gives 32768 and 10000 gives 65535.
uint16_t KernelSaturation(int v) { return uint16_t(HwforcefeedbackClamp(lround(double(v) * 65535.0 / 10000.0), 0, 65535)); }
// Fractions of a millisecond are dropped, so 1500 becomes 1, and times past 65535 ms are held
// there.
uint16_t KernelMs(int microseconds) { return uint16_t(HwforcefeedbackClamp(microseconds / 1000, 0, 65535)); }
// A period never becomes 0: 500 microseconds still gives 1 ms.
uint16_t KernelPeriod(int microseconds) { return uint16_t(HwforcefeedbackClamp(microseconds / 1000, 1, 65535)); }

// A Cartesian direction (x to the right, y towards the player) as the kernel's angle: 0x0000
// down, 0x4000 left, 0x8000 up, 0xC000 right.
uint16_t KernelDirection(double x, double y) {
  // Without any direction the effect is taken as pointing right.
  if (x == 0.0 && y == 0.0) return 0xC000;
  // The swapped arguments put zero at straight down. For x = 1, y = 0 the result is -pi/2, which
  // becomes 3 pi/2 below and so three quarters of 65536, or 0xC000.
  double a = atan2(-x, y);
  if (a < 0.0) a += 2.0 * 3.141592653589793;
  // The mask folds an angle that rounds up to 65536 back to 0.
  return uint16_t(long(a * 65536.0 / (2.0 * 3.141592653589793) + 0.5) & 0xFFFF);
}

// The control whose binding finds each group's axis.
const int kGroupControl[FFB_GROUPS] = {CONTROL_STEER_LEFT, CONTROL_ACCELERATE, CONTROL_BRAKE};

}  // namespace

// An offset is four times the axis number, so 0 is X and 4 is Y. It needs an open device, so it is
// false for every axis until OpenDevices has run.
bool HWForceFeedback::IsActuator(int c, int offset) const {
  if (c < 0 || c >= FFB_CONTROLLERS || !devices[c]) return false;
  // The kernel names no actuator axes: a force-feedback controller drives its X axis, and a pad
  // with rumble motors counts its Y axis as well.
  const unsigned kinds = devices[c]->Kinds();
  if (!(kinds & SYS_FF_FORCES)) return false;
  return offset == 0 || (offset == 4 && (kinds & SYS_FF_RUMBLE));
}

void HWForceFeedback::OpenDevices() {
  for (int c = 0; c < FFB_CONTROLLERS; ++c) {
    HWJoystick &j = owner->controllers[c];
    // Controllers already open are skipped, so a repeated call does not open a second handle over
    // the first.
    if (devices[c] || !j.source || !j.forceFeedback) continue;
    devices[c] = j.source->OpenForceFeedback(j.handle);
  }
}

// The handles must not be in use by a slot any more; Release clears the slots first.
void HWForceFeedback::CloseDevices() {
  for (int c = 0; c < FFB_CONTROLLERS; ++c) {
    if (!devices[c]) continue;
    // A controller may have lost its source since the device was opened, and the owner's source
    // then closes the handle.
    InputSource *from = owner->controllers[c].source ? owner->controllers[c].source : owner->source;
    if (from) from->CloseForceFeedback(devices[c]);
    devices[c] = nullptr;
  }
}

// Finds for each group the axis its control is bound to, then fills the gaps from the steering
// axis. OpenDevices has to come first because IsActuator looks at the open devices.
void HWForceFeedback::AssignAxes() {
  memset(axes, 0, sizeof axes);
  for (int g = 0; g < FFB_GROUPS; ++g) {
    const ControlRecord &control = owner->controls[kGroupControl[g]];
    // Groups steered by keys or buttons get no axis of their own here.
    if (control.kind != CONTROL_ANALOG || !control.analogInput) continue;
    const int code = control.analogInput->code;
    // The six axes of a controller that reports force feedback; sliders do not count.
    FFBAxis candidate = {};
    int found = -1;
    for (int c = 0; c < FFB_CONTROLLERS && found < 0; ++c) {
      if (!owner->controllers[c].forceFeedback) continue;
      for (int a = 0; a < 6 && found < 0; ++a)
        for (int minus = 0; minus < 2; ++minus)
          if (AxisInputCode(c, a, minus != 0) == code) {
            found = c;
            candidate.joystick = &owner->controllers[c];
            // Each half of an axis has its own input code, so the half that matches also tells the
            // direction the force has to take.
            candidate.direction = minus ? -1 : 1;
            candidate.offset = 4 * a;
          }
    }
    if (found < 0 || !candidate.joystick->source) continue;
    // The steering keeps its controller even when the bound axis has no motor. Its direction then
    // stays 0, which the tests below and in PrepareSlot read as "no steering axis", while the
    // rumble pad case needs only the controller.
    if (g == FFB_STEER) axes[g].joystick = candidate.joystick;
    if (IsActuator(found, candidate.offset)) axes[g] = candidate;
  }

  const FFBAxis &steer = axes[FFB_STEER];
  if (steer.joystick && steer.direction != 0) {
    // A pedal without a motor of its own plays on the steering axis, as does one whose profile
    // setting asks for it.
    if (!axes[FFB_THROTTLE].joystick || playerFile.ffbThrottleFXOnSteerAxis.value != 0) {
      axes[FFB_THROTTLE] = steer;
      // The fallback is written back to the profile, so the next Build takes this branch even if
      // the pedal then has an axis of its own.
      playerFile.ffbThrottleFXOnSteerAxis.Set(1);
    }
    if (!axes[FFB_BRAKE].joystick || playerFile.ffbBrakeFXOnSteerAxis.value != 0) {
      axes[FFB_BRAKE] = steer;
      playerFile.ffbBrakeFXOnSteerAxis.Set(1);
    }
  }

  // A rumble pad plays the steering on its Y motor and the pedals on its X motor.
  if (playerFile.ffbDeviceType.value == 3 && steer.joystick && steer.joystick->source) {
    // The pointer's distance from the start of the array is the controller's number.
    const int c = int(steer.joystick - owner->controllers);
    if (IsActuator(c, 4)) {
      HWJoystick *pad = steer.joystick;
      for (FFBAxis &a : axes) a = FFBAxis{pad, 1, 4};
      if (IsActuator(c, 0)) {
        // A pedal whose setting is not 0, including one set just above, stays with the steering on
        // Y.
        if (playerFile.ffbThrottleFXOnSteerAxis.value == 0) axes[FFB_THROTTLE].offset = 0;
        if (playerFile.ffbBrakeFXOnSteerAxis.value == 0) axes[FFB_BRAKE].offset = 0;
      }
    }
  }
}

// Lists the motor offsets of each controller in rising order, X before Y. The spring slots take
// their axes from this list, and ToDevice relies on the order for its condition entries.
void HWForceFeedback::FindActuators() {
  for (int c = 0; c < FFB_CONTROLLERS; ++c) {
    actuatorCount[c] = 0;
    if (!owner->controllers[c].source) continue;
    for (int a = 0; a < 8 && actuatorCount[c] < FFB_ACTUATORS; ++a)
      if (IsActuator(c, 4 * a)) actuatorIds[c][actuatorCount[c]++] = 4 * a;
  }
}

unsigned HWForceFeedback::DeviceKindFor(int k, unsigned kinds) const {
  const FFBEffectSlot &s = slots[k];
  const bool rumbleOnly = (kinds & SYS_FF_RUMBLE) && !(kinds & (SYS_FF_PERIODIC | SYS_FF_CONSTANT));
  switch (s.kind) {
    case FFB_KIND_PERIODIC:
      if (kinds & SYS_FF_PERIODIC) return SYS_FF_PERIODIC;
      if (rumbleOnly) return SYS_FF_RUMBLE;
      // Without periodic effects the steering force still comes through as a constant force.
      if (k == FFB_SLOT_STEER && (kinds & SYS_FF_CONSTANT)) return SYS_FF_CONSTANT;
      return 0;
    case FFB_KIND_CONSTANT:
      if (kinds & SYS_FF_CONSTANT) return SYS_FF_CONSTANT;
      return rumbleOnly ? unsigned(SYS_FF_RUMBLE) : 0u;
    case FFB_KIND_FRICTION: return rumbleOnly ? 0 : (kinds & SYS_FF_FRICTION);
    case FFB_KIND_DAMPER: return rumbleOnly ? 0 : (kinds & SYS_FF_DAMPER);
    case FFB_KIND_SPRING: return rumbleOnly ? 0 : (kinds & SYS_FF_SPRING);
    default: return 0;
  }
}

// Builds the device's form of a slot from the slot itself and from the parameter blocks kept
// outside it. It changes no state, so it can run again whenever the parameters change.
void HWForceFeedback::ToDevice(int k, SysFFEffect *out) const {
  const FFBEffectSlot &s = slots[k];
  SysFFEffect &e = *out;
  memset(&e, 0, sizeof e);
  e.kind = s.deviceKind;
  // An endless effect is given as length 0.
  e.length = s.duration == FFB_INFINITE ? 0 : KernelMs(s.duration);
  double x = 0.0, y = 0.0;
  for (int a = 0; a < s.axisCount; ++a) {
    if (s.axisOffsets[a] == 4)
      y += s.directions[a];
    else
      x += s.directions[a];
  }
  // With both pad axes at 1, as the jolt uses them, x = y = 1 gives 0xE000, halfway between right
  // and down.
  e.direction = KernelDirection(x, y);
  const FFBPeriodic *p = nullptr;
  // Only these four slots have periodic parameters. For the others p stays null and the jolt is
  // picked out by its kind.
  if (k == FFB_SLOT_STEER) p = &steerPeriodic;
  else if (k == FFB_SLOT_THROTTLE) p = &throttlePeriodic;
  else if (k == FFB_SLOT_BRAKE) p = &brakePeriodic;
  else if (k == FFB_SLOT_RUMBLE) p = &rumblePeriodic;
  int force = 0;  // what a rumble motor or a constant force carries
  if (p) {
    // A motor has no sign, so the sizes of the vibration and the steady force are added: magnitude
    // 3000 with offset -2000 gives 5000.
    force = (p->magnitude < 0 ? -p->magnitude : p->magnitude) + (p->offset < 0 ? -p->offset : p->offset);
    e.wave = s.wave;
    e.period = KernelPeriod(p->period);
    e.magnitude = KernelForce(p->magnitude);
    e.offset = KernelForce(p->offset);
    // The phase is in hundredths of a degree: 9000 is a quarter turn and gives 16384.
    e.phase = uint16_t(HwforcefeedbackClamp(lround(double(p->phase) * 65536.0 / 36000.0), 0, 65535));
    e.level = KernelForce(p->offset);  // the steering force alone, where it plays as a constant force
  } else if (s.kind == FFB_KIND_CONSTANT) {
    force = joltMagnitude < 0 ? -joltMagnitude : joltMagnitude;
    e.level = KernelForce(joltMagnitude);
  }
  e.envelope.attackLength = KernelMs(s.envelope.attackTime);
  e.envelope.attackLevel = KernelLevel(s.envelope.attackLevel);
  e.envelope.fadeLength = KernelMs(s.envelope.fadeTime);
  e.envelope.fadeLevel = KernelLevel(s.envelope.fadeLevel);
  // Both motors get the same strength. A sum above 10000 is held at 65535.
  if (s.deviceKind == SYS_FF_RUMBLE) e.strong = e.weak = KernelSaturation(force);
  // Condition effects hold one entry per axis: X first, then Y.
  for (int a = 0; a < s.conditionCount && a < s.axisCount; ++a) {
    const FFBCondition &c = s.conditions[a];
    // A single condition goes to the entry of its own axis, so one on Y fills entry 1 and leaves X
    // at zero. With several, the position in the slot is already the entry.
    const int at = s.conditionCount == 1 ? (s.axisOffsets[0] == 4 ? 1 : 0) : a;
    if (at > 1) continue;
    SysFFCondition &d = e.condition[at];
    d.rightCoeff = KernelForce(c.positiveCoefficient);
    d.leftCoeff = KernelForce(c.negativeCoefficient);
    d.rightSaturation = KernelSaturation(c.positiveSaturation);
    d.leftSaturation = KernelSaturation(c.negativeSaturation);
    d.deadBand = KernelSaturation(c.deadBand);
    d.centre = KernelForce(c.offset);
  }
}

// Writes only the fields that matter for the effect's kind. The default case serves friction,
// damper and spring, which share the two condition entries.
void HWForceFeedback::DescribeUpload(int k, const SysFFEffect &e, char *text, size_t size) {
  char params[320];
  switch (e.kind) {
    case SYS_FF_PERIODIC:
      SafeFormat(params, sizeof params, "wave=%d period=%u magnitude=%d offset=%d phase=%u", e.wave, e.period,
                 e.magnitude, e.offset, e.phase);
      break;
    case SYS_FF_CONSTANT:
      SafeFormat(params, sizeof params, "level=%d attack_length=%u attack_level=%u fade_length=%u fade_level=%u",
                 e.level, e.envelope.attackLength, e.envelope.attackLevel, e.envelope.fadeLength,
                 e.envelope.fadeLevel);
      break;
    case SYS_FF_RUMBLE: SafeFormat(params, sizeof params, "strong=%u weak=%u", e.strong, e.weak); break;
    default:
      SafeFormat(params, sizeof params,
                 "right_saturation=%u,%u left_saturation=%u,%u right_coeff=%d,%d left_coeff=%d,%d deadband=%u,%u "
                 "center=%d,%d",
                 e.condition[0].rightSaturation, e.condition[1].rightSaturation, e.condition[0].leftSaturation,
                 e.condition[1].leftSaturation, e.condition[0].rightCoeff, e.condition[1].rightCoeff,
                 e.condition[0].leftCoeff, e.condition[1].leftCoeff, e.condition[0].deadBand,
                 e.condition[1].deadBand, e.condition[0].centre, e.condition[1].centre);
      break;
  }
  SafeFormat(text, size, "upload slot %d %s direction=%u length=%u %s", k, Sys_FFKindName(e.kind), e.direction,
             e.length, params);
}

// Does nothing without a listener, so the formatting costs nothing then. Lines longer than 511
// characters are cut.
void HWForceFeedback::Hook(const char *fmt, ...) const {
  if (!callHook) return;
  char line[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  callHook(callHookUser, line);
}

// Needs s.device to be set. The listener hears of the upload before the device answers, so a
// refused upload is reported too.
bool HWForceFeedback::Upload(int k) {
  FFBEffectSlot &s = slots[k];
  if (!s.device) return false;
  SysFFEffect e;
  ToDevice(k, &e);
  if (callHook) {
    char line[512];
    DescribeUpload(k, e, line, sizeof line);
    callHook(callHookUser, line);
  }
  // The slot's current id goes along, -1 before the first success. A failed call keeps that id.
  const int id = s.device->Upload(e, s.id);
  if (id < 0) return false;
  s.id = id;
  return true;
}

// Refuses a slot that was never uploaded, so an empty slot can be passed without harm; Stop does
// the same.
bool HWForceFeedback::Play(int k, int count) {
  FFBEffectSlot &s = slots[k];
  if (!s.device || s.id < 0) return false;
  Hook("play slot %d", k);
  return s.device->Play(s.id, count);
}

bool HWForceFeedback::Stop(int k) {
  FFBEffectSlot &s = slots[k];
  if (!s.device || s.id < 0) return false;
  Hook("stop slot %d", k);
  return s.device->Stop(s.id);
}

void HWForceFeedback::SetActuators(bool on) {
  // The kernel has no command that switches the motors off: the gain does it.
  const int gain = on ? HwforcefeedbackClamp(lround(double(playerFile.ffbGain.value) * 65535.0), 0, 65535) : 0;
  for (int c = 0; c < FFB_CONTROLLERS; ++c) {
    bool assigned = false;
    // Only controllers that some axis group uses are switched.
    for (const FFBAxis &a : axes) assigned = assigned || a.joystick == &owner->controllers[c];
    if (!assigned || !devices[c]) continue;
    Hook("gain %d", gain);
    devices[c]->SetGain(gain);
  }
}

// Fills slot k from the profile and returns whether it should exist. The effects level opens the
// slots step by step: steering at 1, friction, damper, jolt and rumble strip at 2, springs and
// brake at 3, throttle at 4. A refused slot may be half filled; CreateEffects wipes it.
bool HWForceFeedback::PrepareSlot(int k) {
  FFBEffectSlot &s = slots[k];
  const int level = playerFile.ffbEffectsLevel.value;
  const FFBAxis &steer = axes[FFB_STEER], &throttleAxis = axes[FFB_THROTTLE], &brakeAxis = axes[FFB_BRAKE];
  // The joystick alone is not enough, since AssignAxes may leave it set with direction 0.
  const bool steerSet = steer.joystick && steer.direction != 0;
  const FFBAxis *group = nullptr;
  s.kind = FFB_KIND_PERIODIC;
  s.duration = FFB_INFINITE;
  switch (k) {
    case FFB_SLOT_STEER:
      if (level < 1 || playerFile.ffbSteerForceExponent.value == 0.0f ||
          playerFile.ffbSteerForceInputMax.value == 0.0f || !steerSet)
        return false;
      group = &steer;
      s.wave = playerFile.ffbSteerVibeWaveType.value;
      break;
    case FFB_SLOT_FRICTION:
    case FFB_SLOT_DAMPER: {
      const bool friction = k == FFB_SLOT_FRICTION;
      const float coefficient = friction ? playerFile.ffbSteerFrictionCoefficient.value
                                         : playerFile.ffbSteerDamperCoefficient.value;
      const float saturation = friction ? playerFile.ffbSteerFrictionSaturation.value
                                        : playerFile.ffbSteerDamperSaturation.value;
      if (level < 2 || coefficient == 0.0f || saturation == 0.0f || !steerSet) return false;
      group = &steer;
      s.kind = friction ? FFB_KIND_FRICTION : FFB_KIND_DAMPER;
      FFBCondition &c = friction ? frictionCondition : damperCondition;
      // Profile fractions become the 10000 scale, the same for both directions: 0.5 gives 5000.
      c = FFBCondition{0, int(coefficient * 10000.0f), int(coefficient * 10000.0f), int(saturation * 10000.0f),
                       int(saturation * 10000.0f), 0};
      s.conditionCount = 1;
      s.conditions[0] = c;
      break;
    }
    case 3:
    case 4:
    case 5: {
      // Slots 3 to 5 are the springs of controllers 0 to 2. They use the actuator list and not the
      // axis groups, so they work on controllers that no group is bound to.
      const int j = k - 3;
      HWJoystick &pad = owner->controllers[j];
      if (level < 3 || !pad.forceFeedback || actuatorCount[j] <= 0) return false;
      s.kind = FFB_KIND_SPRING;
      s.joystick = &pad;
      s.controller = j;
      s.axisCount = s.conditionCount = actuatorCount[j];
      for (int i = 0; i < actuatorCount[j]; ++i) {
        s.axisOffsets[i] = actuatorIds[j][i];
        // Only the first axis carries a direction, so the spring's own direction comes out along
        // it.
        s.directions[i] = i == 0 ? 1 : 0;
        s.conditions[i] = FFBCondition{0,
                                       int(playerFile.springCoefficientPos[j][i].value * 10000.0f),
                                       int(playerFile.springCoefficientNeg[j][i].value * 10000.0f),
                                       int(playerFile.springSaturationPos[j][i].value * 10000.0f),
                                       int(playerFile.springSaturationNeg[j][i].value * 10000.0f),
                                       0};
      }
      // Axes without a motor keep no spring settings.
      for (int i = actuatorCount[j]; i < FFB_ACTUATORS; ++i) {
        playerFile.springCoefficientPos[j][i].Set(0.0f);
        playerFile.springCoefficientNeg[j][i].Set(0.0f);
        playerFile.springSaturationPos[j][i].Set(0.0f);
        playerFile.springSaturationNeg[j][i].Set(0.0f);
      }
      return true;
    }
    case FFB_SLOT_THROTTLE:
      if (level < 4 || playerFile.ffbThrottleVibeFreqMult.value == 0.0f ||
          (playerFile.ffbThrottleVibeZeroMagnitude.value == 0.0f && playerFile.ffbThrottleVibeSlope.value == 0.0f) ||
          !throttleAxis.joystick)
        return false;
      group = &throttleAxis;
      s.wave = playerFile.ffbThrottleVibeWaveType.value;
      break;
    case FFB_SLOT_BRAKE:
      if (level < 3 || playerFile.ffbBrakeVibeFreqMult.value == 0.0f ||
          (playerFile.ffbBrakeVibeZeroMagnitude.value == 0.0f && playerFile.ffbBrakeVibeSlope.value == 0.0f) ||
          !brakeAxis.joystick)
        return false;
      group = &brakeAxis;
      s.wave = playerFile.ffbBrakeVibeWaveType.value;
      break;
    case FFB_SLOT_JOLT: {
      const bool brakeSet = brakeAxis.joystick && brakeAxis.direction != 0;
      if (level < 2 || playerFile.ffbJoltMagnitude.value == 0.0f || !(steerSet || brakeSet)) return false;
      const bool pad = playerFile.ffbDeviceType.value == 3;
      s.kind = FFB_KIND_CONSTANT;
      // In microseconds: the jolt lasts 300 ms on a pad and 150 ms elsewhere.
      s.duration = pad ? 300000 : 150000;
      s.envelope = FFBEnvelope{10000, 0, 0, 100000};
      // The jolt is uploaded with no force; its magnitude is filled in later.
      joltMagnitude = 0;
      if (pad && steerSet) {
        s.joystick = steer.joystick;
        s.axisCount = 2;
        s.axisOffsets[0] = 0;
        s.axisOffsets[1] = 4;
      } else if (!steerSet) {
        // Without a steering axis the jolt is felt on the brake axis alone.
        s.joystick = brakeAxis.joystick;
        s.axisCount = 1;
        s.axisOffsets[0] = brakeAxis.offset;
      } else if (brakeAxis.joystick == steer.joystick && playerFile.ffbBrakeFXOnSteerAxis.value == 0) {
        // Steering and brake are separate motors of one controller here, so the jolt drives both.
        s.joystick = steer.joystick;
        s.axisCount = 2;
        s.axisOffsets[0] = steer.offset;
        s.axisOffsets[1] = brakeAxis.offset;
      } else {
        s.joystick = steer.joystick;
        s.axisCount = 1;
        s.axisOffsets[0] = steer.offset;
      }
      for (int i = 0; i < s.axisCount; ++i) s.directions[i] = 1;
      s.controller = int(s.joystick - owner->controllers);
      return true;
    }
    case FFB_SLOT_RUMBLE:
      if (level < 2 || playerFile.ffbRumbleStripMagnitude.value == 0.0f) return false;
      group = &steer;
      s.wave = playerFile.ffbRumbleStripWaveType.value;
      break;
    default: return false;
  }
  if (!group || !group->joystick) return false;
  // The wave types run from 0 to 4; other profile values fall back to 0.
  if (s.wave < 0 || s.wave > 4) s.wave = 0;
  s.joystick = group->joystick;
  s.controller = int(group->joystick - owner->controllers);
  s.axisCount = 1;
  s.axisOffsets[0] = group->offset;
  s.directions[0] = group->direction;
  return true;
}

void HWForceFeedback::CreateEffects() {
  memset(&steerPeriodic, 0, sizeof steerPeriodic);
  memset(&throttlePeriodic, 0, sizeof throttlePeriodic);
  memset(&brakePeriodic, 0, sizeof brakePeriodic);
  memset(&rumblePeriodic, 0, sizeof rumblePeriodic);
  joltMagnitude = 0;
  // Per controller: tried is set once its gain and self-centring were dealt with, marked when it
  // may take effects.
  bool tried[FFB_CONTROLLERS] = {}, marked[FFB_CONTROLLERS] = {};
  for (int k = 0; k < FFB_SLOTS; ++k) {
    FFBEffectSlot &s = slots[k];
    memset(&s, 0, sizeof s);
    // The cleared slot would have id 0, which Play and Release take for an uploaded effect, so -1
    // has to be set after each clearing.
    s.id = -1;
    // With the level or gain at 0 the loop still runs, so that every slot ends up empty.
    if (playerFile.ffbEffectsLevel.value == 0 || playerFile.ffbGain.value == 0.0f) continue;
    if (!PrepareSlot(k) || !s.joystick) {
      memset(&s, 0, sizeof s);
      s.id = -1;
      continue;
    }
    const int c = s.controller;
    SysFFDevice *device = c >= 0 && c < FFB_CONTROLLERS ? devices[c] : nullptr;
    s.deviceKind = device ? DeviceKindFor(k, device->Kinds()) : 0;
    if (!s.deviceKind) {
      s.joystick = nullptr;  // the device cannot play it: the slot stays empty
      continue;
    }
    if (!tried[c]) {
      tried[c] = true;
      // The gain is a fraction of 65535: 0.5 gives 32768. It is set once, before the controller's
      // first effect.
      const int gain = HwforcefeedbackClamp(lround(double(playerFile.ffbGain.value) * 65535.0), 0, 65535);
      Hook("gain %d", gain);
      device->SetGain(gain);
      // A device that has no self-centring of its own counts as having it switched off.
      bool off = true;
      if (device->Kinds() & SYS_FF_AUTOCENTER) {
        Hook("autocenter %d", 0);
        off = device->SetAutocenter(0);
      }
      marked[c] = off;
      if (!off) TRACE(2, "Force feedback: the self-centring of controller %d cannot be switched off", c + 1);
    }
    // The device's own centring force would act against these effects, so a controller that keeps
    // it gets none of them.
    if (!marked[c]) {
      s.joystick = nullptr;
      continue;
    }
    s.device = device;
    // Upload reads s.device, so it is set just before and taken back on failure.
    if (!Upload(k)) {
      s.device = nullptr;
      s.id = -1;
      continue;
    }
    effectsExist = 1;
    // The jolt is a single knock and waits to be played when one comes. The other effects start
    // now and keep running; the periodic ones are silent at first because their parameters were
    // cleared above.
    if (k == FFB_SLOT_JOLT)
      s.active = true;
    else
      s.active = Play(k, 0x7FFFFFFF);
  }
}

void HWForceFeedback::Build() {
  TRACE(2, "Entered HWForceFeedback::Build()");
  // Old effects go first, because CreateEffects clears the slots and would lose the ids needed to
  // remove them.
  if (effectsExist) Release();
  OpenDevices();
  AssignAxes();
  FindActuators();
  CreateEffects();
  for (int i = 0; i < 4; ++i) {
    const float mult = i == 0 ? playerFile.ffbSteerVibeFreqMult.value
                       : i == 1 ? playerFile.ffbThrottleVibeFreqMult.value
                       : i == 2 ? playerFile.ffbBrakeVibeFreqMult.value
                                : playerFile.ffbRumbleStripFreqMult.value;
    // Dividing this by a rate in rad/s gives a period in microseconds: with a multiplier of 2, 100
    // rad/s gives about 31416. A multiplier of 0 gives 0 instead of dividing by it.
    periodFactor[i] = mult != 0.0f ? kTwoPiMicro / mult : 0.0f;
  }
  onRumbleBefore = onRoughBefore = 0;
  pausedLatch = false;
  // No device is held open when no effect could be created.
  if (!effectsExist) CloseDevices();
}

void HWForceFeedback::Release() {
  TRACE(2, "Entered HWForceFeedback::Release()");
  effectsExist = 0;
  for (int k = 0; k < FFB_SLOTS; ++k) {
    FFBEffectSlot &s = slots[k];
    // Removal needs the open handle, so CloseDevices comes after the loop. All slots are then
    // empty, and a second Release finds nothing to remove.
    if (s.device && s.id >= 0) {
      Hook("remove slot %d", k);
      s.device->Remove(s.id);
    }
    s.device = nullptr;
    s.id = -1;
    s.active = false;
  }
  CloseDevices();
}

// Jolts are added up rather than replaced, so several arriving between two readings all count, and
// opposite ones cancel.
void HWForceFeedback::AddJolt(const double force[3], const double torque[3]) {
  for (int i = 0; i < 3; ++i) {
    joltForce[i] += force[i];
    joltTorque[i] += torque[i];
  }
}

}  // namespace ktrn
