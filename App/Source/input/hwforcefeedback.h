// Force feedback of the input manager: the effect slots on the controllers' actuator axes and
// the collision forces gathered for the jolt effect. The effects themselves are made by the
// force-feedback device layer, which this program does not have yet: Build and Release only
// keep their bookkeeping, and no effect ever exists.
#pragma once

namespace ktrn {

class HWInput;
class HWJoystick;

enum { FFB_SLOTS = 11, FFB_GROUPS = 3, FFB_ACTUATORS = 8 };
enum { FFB_STEER = 0, FFB_THROTTLE = 1, FFB_BRAKE = 2 };

struct FFBPeriodic {
  int magnitude, offset, phase, period;  // force units of 10000 = full; period in microseconds
};
struct FFBCondition {
  int offset, positiveCoefficient, negativeCoefficient, positiveSaturation, negativeSaturation, deadBand;
};
struct FFBEffectSlot {
  bool active;          // for the jolt slot: ready to start
  void *effect;         // the device's effect; null when none
  HWJoystick *joystick; // the controller it runs on; null when none
};
struct FFBAxis {
  HWJoystick *joystick;
  int direction;  // +1 or -1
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
  int actuatorCount[3];
  int actuatorIds[3][FFB_ACTUATORS];
  double joltForce[3];   // collision forces since the last update, world frame, newtons
  double joltTorque[3];  // their torques about the chassis position (kept, not used)

  void Build();
  void Release();
  // Adds one collision force and its torque about the chassis position.
  void AddJolt(const double force[3], const double torque[3]);
};

}  // namespace ktrn
