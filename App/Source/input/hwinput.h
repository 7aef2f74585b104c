// The hardware input manager: keyboard, mouse, up to three controllers, the 59 controls with
// their bindings, the driver inputs handed to the car's physics, and force feedback. Its state
// is public: the rest of the program reads the fields of its parts directly.
#pragma once
#include <cstddef>

#include "engine/str.h"
#include "input/hwforcefeedback.h"
#include "input/hwjoystick.h"
#include "input/hwkeyboard.h"
#include "input/hwmouse.h"
#include "input/inputtables.h"
#include "physics/hddriverinputs.h"
#include "shell/gametypes.h"

namespace ktrn {

class InputSource;
class InputScript;

// The controls, in the order of their records and of the profile's bindings.
enum ControlId {
  CONTROL_ACCELERATE = 0,
  CONTROL_BRAKE,
  CONTROL_STEER_LEFT,
  CONTROL_STEER_RIGHT,
  CONTROL_SHIFT_UP,
  CONTROL_SHIFT_DOWN,
  CONTROL_NEUTRAL,
  CONTROL_CLUTCH,
  CONTROL_MENU_SELECT,
  CONTROL_MENU_UP,
  CONTROL_MENU_DOWN,
  CONTROL_MENU_INCREASE,
  CONTROL_MENU_DECREASE,
  CONTROL_HEADLIGHTS,
  CONTROL_VEHICLE_LABELS,
  CONTROL_RESET_CAR,
  CONTROL_INSTANT_REPLAY,
  CONTROL_PAUSE,
  CONTROL_TIME_ACCELERATION,
  CONTROL_DRIVING_VIEW,
  CONTROL_LOOK_LEFT,
  CONTROL_LOOK_RIGHT,
  CONTROL_LOOK_BEHIND,
  CONTROL_TOGGLE_MOUSE_LOOK,
  CONTROL_ZERO_MOUSE_LOOK,
  CONTROL_REVERSE_GEAR,  // 25; the gears follow up to the seventh
  CONTROL_FIRST_GEAR,
  CONTROL_SECOND_GEAR,
  CONTROL_THIRD_GEAR,
  CONTROL_FOURTH_GEAR,
  CONTROL_FIFTH_GEAR,
  CONTROL_SIXTH_GEAR,
  CONTROL_SEVENTH_GEAR,
  CONTROL_IGNITION,
  CONTROL_STARTER,
  CONTROL_HORN,
  CONTROL_HANDBRAKE,
  CONTROL_LOOK_UP,
  CONTROL_LOOK_DOWN,
  CONTROL_LOOK_ROLL_LEFT,
  CONTROL_LOOK_ROLL_RIGHT,
  CONTROL_ADJUST_SEAT_FORE,
  CONTROL_ADJUST_SEAT_AFT,
  CONTROL_ADJUST_SEAT_UP,
  CONTROL_ADJUST_SEAT_DOWN,
  CONTROL_TOGGLE_MIRROR,
  CONTROL_TOGGLE_HUD,
  CONTROL_TOGGLE_MOTEC,
  CONTROL_REALTIME_CHAT,
  CONTROL_QUICK_CHAT_1,  // 49; ten quick chats
  CONTROL_ID_COUNT = CONTROL_QUICK_CHAT_1 + 10
};

// Kinds of a control record.
enum { CONTROL_KEY = 0, CONTROL_DIGITAL = 1, CONTROL_ANALOG = 2 };
// Kinds of a binding (as the profile stores them).
enum { BINDING_KEY = 0, BINDING_INPUT = 1 };

struct Binding {
  int kind;  // BINDING_KEY with a key code, BINDING_INPUT with an input code
  int code;
};

struct ControlRecord {
  int kind;   // CONTROL_KEY, CONTROL_DIGITAL or CONTROL_ANALOG
  int code;   // the key code of CONTROL_KEY; KEY_NONE otherwise
  int usage;  // the key's usage mode
  DigitalInput *digitalInput;
  AnalogInput *analogInput;
  int value;  // 1 while the control is active this frame
  float analog;
};

enum { INPUT_SCRIPT_NAME = 80 };  // longest "inputscript=" name, with its terminator

// The seat the high-detail car's step takes the local driver's inputs from is the input manager.
class HWInput final : public HDDriverSeat {
public:
  InputSource *source;  // the device interface: the machine's or a script
  HWKeyboard keyboard;
  HWMouse mouse;
  int controllerCount;
  HWJoystick controllers[INPUT_CONTROLLERS];
  HWForceFeedback forceFeedback;
  bool notCreated;  // until Setup has made the device interface
  ControlRecord controls[CONTROL_ID_COUNT];
  DynString controlNames[CONTROL_ID_COUNT];
  // The driver inputs, kept between calls and sessions.
  float throttle, brake, handbrake, steering, clutch;
  int gearRequest;  // -2 none, -1 reverse, 0 neutral, 1..7
  bool gearControlsBound;

  InputScript *script;  // the script in use, owned; null with the machine's devices
  char scriptName[INPUT_SCRIPT_NAME];

  HWInput();
  ~HWInput();
  HWInput(const HWInput &) = delete;
  HWInput &operator=(const HWInput &) = delete;

  // "inputscript=NAME" (exact case) makes a script of timed events the device source.
  void ParseCommandLine(const char *commandLine);
  // Loads the script and uses it in place of the machine's devices; false (with a level-1
  // message, the machine's devices kept) when it cannot be read or is malformed.
  bool UseScript(const char *fileName);
  // Uses the given source (tests); null goes back to the machine's devices.
  void UseSource(InputSource *newSource);

  // Lifecycle.
  GRes Enter();
  GRes Setup();
  GRes Init();
  GRes Restart();
  void Update();  // per frame: the devices, then the controls
  GRes Post();
  GRes Exit();

  void PollDevices(float dt);
  void UpdateControls();
  void ShowCursor();
  void HideCursor();

  // Controllers.
  void EnumerateControllers();
  void ReleaseControllers();
  void ApplyAxisSettings();
  bool DetectControllerInput(char *text, size_t size, int *code, bool takeReference);
  static const char *InputName(int code);

  // Keyboard.
  void RebuildKeyUsage();
  static const char *KeyName(int code);

  // Controls and bindings.
  void SetControlNames();
  const char *GetControlName(int index) const;
  void SetBinding(ControlRecord &control, const Binding &binding, int usage, bool continuous);
  void SetBinding(ControlRecord &control, const Binding &binding, int usage) {
    SetBinding(control, binding, usage, usage == 2);
  }
  int BindDigital(ControlRecord &control, int inputCode, bool continuous);
  int BindAnalog(ControlRecord &control, int inputCode);
  void LoadBindings();
  void UpdateControl(ControlRecord &control);
  bool DetectBinding(char *text, size_t size, Binding *out, bool takeReference);
  bool DetectKey(char *text, size_t size, int *code);
  static int FilterBindKey(int code);
  static const char *BindingName(const Binding &binding);
  // The kind of record (CONTROL_KEY, CONTROL_DIGITAL or CONTROL_ANALOG) a control takes when
  // SetBinding gives it this binding; -1 for a binding kind SetBinding leaves alone. Known from
  // the fixed input tables alone, so the profile can ask before any device is opened.
  static int BindingKind(const Binding &binding);

  // Driver inputs for the car's physics.
  void GetDriverControls(float dt, float *outSteering, float *outThrottle, float *outBrake, float *outHandbrake,
                         float *outClutch, int *outGear);
  // The seat's side of the step: the driver inputs of one step (GetDriverControls on the step's
  // length), the sequential and neutral requests, and the jolts the wheel passes on.
  void TakeDriverInputs(double stepSize, HDDriverInputs *inputs) override;
  void TakeShiftRequests(int32_t *shift, bool *neutral) override;
  void FeelJolt(const double force[3], const double torque[3]) override;
  // Whether a control has a binding (a key record that names no key has none).
  bool IsBound(int control) const;

  // Force feedback: the per-frame update, and whether the feedback must not follow the player
  // (another car is viewed, the car is not his to drive, or the pit lane drives it for him).
  void UpdateForceFeedback();
  bool IsFeedbackSuppressed() const;

private:
  void PublishController(int index);
};

extern HWInput hwInput;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
