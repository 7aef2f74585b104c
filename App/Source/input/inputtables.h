// The fixed tables of controller inputs: every axis half, button and hat direction of the
// three controllers (and the mouse, which nothing feeds), each named by an input code from 0
// to 199. Controls are bound to these codes; the input manager publishes into the tables.
#pragma once

namespace ktrn {

struct AnalogInput {
  int code;
  float value;  // plus halves 0..1, minus halves -1..0 (readers take the magnitude)
  float lower, upper;
};

struct DigitalInput {
  int code;
  bool continuous;  // follows the button; else a press is passed on for one frame
  bool latch;       // the press has been passed on
  int value;        // 0 or 1
  int angle;        // hat directions: the reading that activates it, hundredths of degrees
};

enum {
  ANALOG_INPUT_COUNT = 52,
  DIGITAL_INPUT_COUNT = 124,
  INPUT_CODE_COUNT = 200,
  INPUT_NAME_SIZE = 9,
  INPUT_CONTROLLERS = 3
};

struct InputTables {
  AnalogInput analog[ANALOG_INPUT_COUNT];
  DigitalInput digital[DIGITAL_INPUT_COUNT];
};
extern InputTables inputTables;

AnalogInput *FindAnalogInput(int code);    // null when no analog input has that code
DigitalInput *FindDigitalInput(int code);  // null when no digital input has that code
// The name of an input code ("JOY1 X+"; "    --" where none exists), "" from 200 on.
const char *InputCodeName(int code);

// Codes by controller (0 to 2): axis 0 to 7 (sliders 6 and 7) and its half, button 0 to 23,
// hat 0 to 3 with direction 0 up, 1 right, 2 down, 3 left.
int AxisInputCode(int controller, int axis, bool minus);
int ButtonInputCode(int controller, int button);
int HatInputCode(int controller, int hat, int direction);
// The mouse entries: analog 0 X+, 1 X-, 2 Y+, 3 Y-; digital buttons 0 to 3.
int MouseAxisInputCode(int half);
int MouseButtonInputCode(int button);

}  // namespace ktrn
