// One game controller of the input manager: eight axes shaped by the player's centre, dead
// zone and sensitivity into -1..1, 24 buttons and four hats.
#pragma once
#include <cstdint>

#include "platform/sys_input.h"

namespace ktrn {

class InputSource;
class HWInput;

enum {
  JOY_AXES = 8,
  JOY_BUTTONS = 24,
  JOY_HATS = 4,
  JOYSTICK_FOUND = 20,         // foundMarker once enumeration gave this part a controller
  JOY_READABLE = 0x187F,       // availability after a good read; bit 0: may be polled
  JOY_HAT0 = 0x80, JOY_HAT1 = 0x100, JOY_HAT2 = 0x200, JOY_HAT3 = 0x400
};

class HWJoystick {
public:
  float centre[JOY_AXES];    // rest position within the range, 0 minimum .. 1 maximum
  float deadZone[JOY_AXES];  // width of the dead band, fraction of the range
  float invRange[JOY_AXES];
  float rangeMin[JOY_AXES];
  InputSource *source;       // null when absent
  int handle;                // the source's handle of the opened device
  SysJoystickInfo instance;  // what enumeration reported
  bool forceFeedback;        // the device reports force feedback
  int foundMarker;
  int enumIndex;             // the device's place in the source's order
  float sensitivity[JOY_AXES];
  float deadHalf[JOY_AXES];
  float centreRaw[JOY_AXES];
  float invLow[JOY_AXES], invHigh[JOY_AXES];
  float raw[JOY_AXES];
  float value[JOY_AXES];
  uint8_t buttons[JOY_BUTTONS];
  uint32_t pov[JOY_HATS];
  int availability;
  static double lastAttempt;  // real-time clock of the last re-acquire, shared by all three
  float reference[JOY_AXES];  // positions when a binding capture began

  // Opens the controller this part was given (enumerating first when it has none); 0 or -1.
  int Setup(HWInput *owner);
  int ComputeAxes();
  void SetAxisParams(int axis, float sens, float dead, float centreValue);
  void Poll();
  void Release();
  const char *GetName() const;  // null without a device
  // Position of an axis within its range, 0 at the minimum, 1 at the maximum.
  float Position(int axis) const { return (raw[axis] - rangeMin[axis]) * invRange[axis]; }
  // The nested hat test of publishing and capture: hat h exists for this controller.
  bool HasHat(int h) const;

  // Shapes one raw reading with the axis's parameters.
  float Shape(int axis, float r) const;
};

}  // namespace ktrn
