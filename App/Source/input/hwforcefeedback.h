// Force feedback of the input manager: up to ten effects on the actuator axes behind the
// steering, throttle and brake controls (steering force with road vibration, friction, damper,
// centring springs, engine and brake vibration, collision jolts, rumble strips), kept up to date
// once per frame from the player's car. Forces are worked out in units of 10000 = full force
// with periods in microseconds and turned into the kernel's units only when they are sent to a
// controller's force-feedback device (platform/sys_ffb.h).
#pragma once
#include <cstddef>

class SysFFDevice;
struct SysFFEffect;

namespace ktrn {

class HWInput;
class HWJoystick;

enum { FFB_SLOTS = 11, FFB_GROUPS = 3, FFB_ACTUATORS = 8, FFB_CONTROLLERS = 3 };
enum { FFB_STEER = 0, FFB_THROTTLE = 1, FFB_BRAKE = 2 };
// The effect slots.
enum {
  FFB_SLOT_STEER = 0, FFB_SLOT_FRICTION = 1, FFB_SLOT_DAMPER = 2, FFB_SLOT_SPRING1 = 3,
  FFB_SLOT_THROTTLE = 6, FFB_SLOT_BRAKE = 7, FFB_SLOT_JOLT = 8, FFB_SLOT_RUMBLE = 9
};
// What a slot's effect is.
enum { FFB_KIND_PERIODIC = 1, FFB_KIND_FRICTION, FFB_KIND_DAMPER, FFB_KIND_SPRING, FFB_KIND_CONSTANT };
// Full force, and the duration that lasts until stopped.
enum { FFB_FULL = 10000, FFB_INFINITE = -1 };

struct FFBPeriodic {
  int magnitude, offset, phase, period;  // force units of 10000 = full; period in microseconds
};
struct FFBCondition {
  int offset, positiveCoefficient, negativeCoefficient, positiveSaturation, negativeSaturation, deadBand;
};
struct FFBEnvelope {
  int attackLevel, attackTime, fadeLevel, fadeTime;  // levels 0..10000, times in microseconds
};
struct FFBEffectSlot {
  bool active;          // for the jolt slot: ready to start
  SysFFDevice *device;  // where its effect lives; null when it has none
  int id;               // the device's id of the effect; -1 none
  HWJoystick *joystick; // the controller it runs on; null when none
  int controller;       // 0..2
  int kind;             // FFB_KIND_
  unsigned deviceKind;  // the device's effect kind it plays as (SYS_FF_)
  int wave;             // periodic: 0 sine, 1 square, 2 triangle, 3 saw up, 4 saw down
  int duration;         // microseconds; FFB_INFINITE
  FFBEnvelope envelope;
  int axisCount;
  int axisOffsets[FFB_ACTUATORS];  // 4 x axis index
  int directions[FFB_ACTUATORS];   // Cartesian, one per axis
  int conditionCount;
  FFBCondition conditions[FFB_ACTUATORS];
};
struct FFBAxis {
  HWJoystick *joystick;
  int direction;  // +1 or -1; 0 while unset
  int offset;     // 4 x axis index
};

class HWForceFeedback {
public:
  HWInput *owner;
  FFBEffectSlot slots[FFB_SLOTS];
  int effectsExist;
  bool pausedLatch;
  FFBPeriodic steerPeriodic;
  FFBCondition frictionCondition, damperCondition;
  FFBPeriodic throttlePeriodic, brakePeriodic;
  int joltMagnitude;
  FFBPeriodic rumblePeriodic;
  float periodFactor[4];  // steer, throttle, brake, rumble
  int onRumble, onRumbleBefore, onRough, onRoughBefore;
  int surfaceSum, surfaceSumBefore;
  FFBAxis axes[FFB_GROUPS];
  int actuatorCount[FFB_CONTROLLERS];
  int actuatorIds[FFB_CONTROLLERS][FFB_ACTUATORS];
  double joltForce[3];   // collision forces since the last update, world frame, newtons
  double joltTorque[3];  // their torques about the chassis position (kept, not used)
  double steerAverage;   // the smoothed steering force, kept from frame to frame
  float side;            // the rumble strip's pull of the last update: + left, - right
  // Each controller's force-feedback device while effects may exist; owned through the input
  // source that opened it.
  SysFFDevice *devices[FFB_CONTROLLERS];
  // Hears of every device call as one line ("upload slot 0 FF_PERIODIC ..."); the tool prints
  // them. Null in the game: no text is made then.
  void (*callHook)(void *user, const char *line);
  void *callHookUser;

  // Finds the axes and creates the effects.
  void Build();
  // Removes every effect and closes the devices.
  void Release();
  // The per-frame update from the player's car.
  void Update();
  // Adds one collision force and its torque about the chassis position.
  void AddJolt(const double force[3], const double torque[3]);

  // Whether the axis at the data offset of the controller drives a motor.
  bool IsActuator(int controller, int offset) const;
  // The effect kind a slot's effect plays as on its device; 0 when it cannot play there.
  unsigned DeviceKindFor(int slot, unsigned deviceKinds) const;
  // The slot's effect in the kernel's units, with the slot's present parameters.
  void ToDevice(int slot, SysFFEffect *out) const;
  // One device call as the tool prints it.
  static void DescribeUpload(int slot, const SysFFEffect &e, char *text, size_t size);

  // Device calls of one slot, through the hook.
  bool Upload(int slot);
  bool Play(int slot, int count);
  bool Stop(int slot);
  void SetActuators(bool on);

private:
  void AssignAxes();
  void FindActuators();
  void CreateEffects();
  bool PrepareSlot(int slot);
  void OpenDevices();
  void CloseDevices();
  void Hook(const char *fmt, ...) const;
  void UpdateSteer(bool suppressed, bool mimic, double wf, float grip);
  void UpdateThrottle(bool suppressed, bool mimic, double wr);
  void UpdateBrake(bool suppressed, bool mimic, double wr);
  void UpdateJolt(double wf);
  void UpdateRumble(bool suppressed, bool mimic, double wf);
};

}  // namespace ktrn
