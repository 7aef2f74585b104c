// The input manager's controls: their names and bindings, their update once per frame, the
// capture of new bindings, key names, and the driver inputs the car's physics asks for.
#include <cmath>

#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "shell/autolaunch.h"
#include "shell/game.h"

namespace ktrn {

// Turns the keys, buttons and axes named in the player's profile into control values, and those
// into the steering, pedals and gear that the physics takes. LoadBindings hands each profile pair
// to SetBinding, which ties a ControlRecord to a key, a digital input or an analog input.
// UpdateControls then refreshes each record's value and analog fields, and GetDriverControls reads
// them, ramping the pedals and steering it keeps in members between calls. Bindings therefore have
// to be loaded before the update, and the update has to run before the driver inputs are taken.
// The capture functions work the other way and turn a fresh press into a Binding.
static_assert(int(CONTROL_ID_COUNT) == int(CONTROL_COUNT), "the profile holds one binding per control");

namespace {

// One row per control id, in id order: the index into kControls is the id itself. The usage has
// three values, 0, 1 and 2, which RebuildKeyUsage also gives to its single, repeat and everyFrame
// keys.
struct ControlInfo {
  const char *name;
  int usage;        // key usage mode
  bool continuous;  // given to a button it is bound to
};

// The gear controls (25 to 32) take their usage from "Gear Select Button Hold" instead.
const ControlInfo kControls[CONTROL_ID_COUNT] = {
    {"Accelerate", 2, true},        {"Brake", 2, true},
    {"Steer Left", 2, true},        {"Steer Right", 2, true},
    {"Shift Up", 2, true},          {"Shift Down", 2, true},
    {"Neutral", 2, true},           {"Clutch", 2, true},
    {"Menu Select", 0, false},      {"Menu Up", 0, false},
    {"Menu Down", 0, false},        {"Menu Val.Increase", 1, false},
    {"Menu Val.Decrease", 1, false}, {"Headlights", 0, false},
    {"Vehicle Labels", 0, false},   {"Reset Car", 0, false},
    {"Instant Replay", 0, false},   {"Pause", 0, false},
    {"Time Acceleration", 0, false}, {"Driving View", 0, false},
    {"Look Left", 2, true},         {"Look Right", 2, true},
    {"Look Behind", 2, true},       {"Toggle Mouse Look", 0, false},
    {"Zero Mouse Look", 2, true},   {"Reverse Gear", 0, false},
    {"First Gear", 0, false},       {"Second Gear", 0, false},
    {"Third Gear", 0, false},       {"Fourth Gear", 0, false},
    {"Fifth Gear", 0, false},       {"Sixth Gear", 0, false},
    {"Seventh Gear", 0, false},     {"Ignition", 0, false},
    {"Starter", 0, false},          {"Horn", 2, true},
    {"Handbrake", 2, true},         {"Look Up", 2, true},
    {"Look Down", 2, true},         {"Look Roll Left", 2, true},
    {"Look Roll Right", 2, true},   {"Adjust Seat Fore", 1, false},
    {"Adjust Seat Aft", 1, false},  {"Adjust Seat Up", 1, false},
    {"Adjust Seat Down", 1, false}, {"Toggle Mirror", 0, false},
    {"Toggle HUD", 0, false},       {"Toggle MoTeC", 0, false},
    {"Realtime Chat", 0, false},    {"Quick Chat #1", 0, false},
    {"Quick Chat #2", 0, false},    {"Quick Chat #3", 0, false},
    {"Quick Chat #4", 0, false},    {"Quick Chat #5", 0, false},
    {"Quick Chat #6", 0, false},    {"Quick Chat #7", 0, false},
    {"Quick Chat #8", 0, false},    {"Quick Chat #9", 0, false},
    {"Quick Chat #10", 0, false},
};

// Key names, right-aligned in their cells, for codes 0x00 to 0x59 and 0x80 to 0xD7. The
// character keys are named by the layout's character instead (KeyName).
const char *const kKeyNames[0x5A] = {
    "PAUSE",  "  ESC",  "    1",   "    2",    "    3",   "    4",  "    5",   "    6",   "    7",  "    8",
    "    9",  "    0",  " MINUS",  "    =",    "BACKSP",  "  TAB",  "    Q",   "    W",   "    E",  "    R",
    "    T",  "    Y",  "    U",   "    I",    "    O",   "    P",  "    [",   "    ]",   "ENTER",  " CTRL",
    "    A",  "    S",  "    D",   "    F",    "    G",   "    H",  "    J",   "    K",   "    L",  "    ;",
    "SGLE QT", "    ~", "LF SHFT", "    \\",   "    Z",   "    X",  "    C",   "    V",   "    B",  "    N",
    "    M",  "    ,",  "    .",   "    /",    "RT_SHFT", " KP *", "  ALT",   "SPACE",   "  CAPS", "  F1",
    "  F2",   "  F3",   "  F4",    "  F5",     "  F6",    "  F7",   "  F8",    "  F9",    "  F10",  "NUM LK",
    "SCR LK", " KP 7",  " KP 8",   " KP 9",    " KP -",   " KP 4", " KP 5",   " KP 6",   " KP +",  " KP 1",
    " KP 2",  " KP 3",  " KP 0",   " KP .",    "    --",  "    --", "OEM_102", "  F11",   "  F12",  "    --",
};

// The table holds full key codes, so 0x80 is added back before comparing: index 0x1C finds 0x9C,
// "KP ENT". Codes without an entry get the same dashes as the gaps in kKeyNames.
const char *ExtendedKeyName(int index) {  // index = code - 0x80, below 0x58
  static const struct {
    int code;
    const char *name;
  } named[] = {
      {0x9C, "KP ENT"}, {0x9D, "CTRL"},    {0xB5, " KP /"},  {0xB7, "PRT SCR"}, {0xB8, "RT ALT"}, {0xB9, "SPACE"},
      {0xBA, " CAPS"},  {0xBB, "  F1"},    {0xBC, "  F2"},   {0xBD, "  F3"},    {0xBE, "  F4"},   {0xBF, "  F5"},
      {0xC0, "  F6"},   {0xC1, "  F7"},    {0xC2, "  F8"},   {0xC3, "  F9"},    {0xC4, "  F10"},  {0xC5, "NUM LK"},
      {0xC6, "SCR LK"}, {0xC7, "  HOME"},  {0xC8, "   UP"},  {0xC9, "PG UP"},   {0xCB, "  LEFT"}, {0xCD, " RIGHT"},
      {0xCF, " END"},   {0xD0, " DOWN"},   {0xD1, "PG DN"},  {0xD2, "INSERT"},  {0xD3, "DELETE"}, {0xD4, "LF WIN"},
      {0xD5, "RT WIN"}, {0xD6, "APPS"},
  };
  for (const auto &n : named)
    if (n.code == index + 0x80) return n.name;
  return "    --";
}

// The four ranges are the digit row and the three letter rows with their punctuation. The gaps
// between them are Backspace and Tab (14, 15), Enter and Ctrl (28, 29) and the left Shift (42),
// which keep their fixed names.
bool IsCharacterKey(int code) {
  return (code >= 2 && code <= 13) || (code >= 16 && code <= 27) || (code >= 30 && code <= 41) ||
         (code >= 43 && code <= 53);
}

bool IsAnalog(const ControlRecord &c) { return c.kind == CONTROL_ANALOG; }

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

}  // namespace

// --- Names ---

void HWInput::SetControlNames() {
  for (int id = 0; id < CONTROL_ID_COUNT; ++id) controlNames[id].Assign(kControls[id].name);
}

// The result is null for an index outside the control ids, so callers must test it before using it
// as text.
const char *HWInput::GetControlName(int index) const {
  if (index < 0 || index >= CONTROL_ID_COUNT) return nullptr;
  return controlNames[index].Get();
}

// Accepts any integer. Negative codes, 0x5A to 0x7F and those from 0xD8 up give an empty string,
// so the result is never null.
const char *HWInput::KeyName(int code) {
  if (code >= 0x80) return code - 0x80 < 0x58 ? ExtendedKeyName(code - 0x80) : "";
  if (code < 0) return "";
  if (IsCharacterKey(code)) {
    // All character keys share this one cell: the text lasts until the next such call.
    static char cell[16] = "    1";
    const int ch = KeyCharacter(code);
    // The character goes behind the four leading spaces, which keeps the right alignment of the
    // fixed names: 'q' becomes "    Q". Only a to z are raised to capitals; other characters are
    // shown as the layout gives them.
    cell[4] = char(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    cell[5] = 0;
    return cell;
  }
  return code < 0x5A ? kKeyNames[code] : "";
}

// Null means the binding is neither a key nor an input, while an empty string means the kind is
// known but its code is out of range.
const char *HWInput::BindingName(const Binding &binding) {
  if (binding.kind == BINDING_KEY) return KeyName(binding.code);
  if (binding.kind == BINDING_INPUT) return binding.code >= 0 && binding.code < INPUT_CODE_COUNT ? InputName(binding.code) : "";
  return nullptr;
}

// --- Bindings ---

void HWInput::SetBinding(ControlRecord &control, const Binding &binding, int usage, bool continuous) {
  if (binding.kind == BINDING_KEY) {
    // A key code from a profile that no key has binds nothing rather than reach past the tables.
    const int code = binding.code >= 0 && binding.code < 256 ? binding.code : KEY_NONE;
    // The old key has to be released before control.code is overwritten below, or its usage would
    // stay set with no record left pointing at it. If the old and new key are the same, the later
    // write restores the usage.
    keyboard.usage[control.code] = 0;
    control.kind = CONTROL_KEY;
    control.code = code;
    control.usage = usage;
    keyboard.usage[code] = uint8_t(usage);
    // A control has one source at a time, so the input pointers go when a key takes over.
    control.digitalInput = nullptr;
    control.analogInput = nullptr;
  } else if (binding.kind == BINDING_INPUT) {
    // The code alone does not say whether the input is a button or an axis, so the digital lookup
    // is tried first and the analog one only when it fails. If both fail, the control ends as a
    // key control on KEY_NONE, which IsBound reports as unbound.
    if (BindDigital(control, binding.code, continuous) != 0) BindAnalog(control, binding.code);
  }
}

// Predicts the kind that SetBinding would leave without changing any record. An input code found
// in neither list gives CONTROL_KEY, as the failed bind does, and -1 is kept for bindings that are
// neither key nor input.
int HWInput::BindingKind(const Binding &binding) {
  if (binding.kind == BINDING_KEY) return CONTROL_KEY;
  if (binding.kind != BINDING_INPUT) return -1;
  if (FindDigitalInput(binding.code)) return CONTROL_DIGITAL;
  return FindAnalogInput(binding.code) ? CONTROL_ANALOG : CONTROL_KEY;
}

// Returns 0 on success and -1 when no digital input has the code. A failed call leaves
// digitalInput as it was; BindAnalog, which SetBinding calls next, clears it.
int HWInput::BindDigital(ControlRecord &control, int inputCode, bool continuous) {
  int result = 0;
  control.kind = CONTROL_DIGITAL;
  if (DigitalInput *d = FindDigitalInput(inputCode)) {
    control.digitalInput = d;
    // The flag belongs to the input and not to the control, so when two controls share a button
    // the one bound last decides it.
    d->continuous = continuous;
  } else {
    control.kind = CONTROL_KEY;
    result = -1;
  }
  // The key the control had is released first, while control.code still names it. Only then does
  // the code become KEY_NONE, whose own usage is kept at 0.
  keyboard.usage[control.code] = 0;
  control.usage = 0;
  control.code = KEY_NONE;
  keyboard.usage[KEY_NONE] = 0;
  control.analogInput = nullptr;
  return result;
}

// The counterpart of BindDigital for axes, with the same return values. On failure analogInput is
// null and the kind falls back to a key control without a key.
int HWInput::BindAnalog(ControlRecord &control, int inputCode) {
  int result = 0;
  control.kind = CONTROL_ANALOG;
  control.analogInput = FindAnalogInput(inputCode);
  if (!control.analogInput) {
    control.kind = CONTROL_KEY;
    result = -1;
  }
  keyboard.usage[control.code] = 0;
  control.usage = 0;
  control.code = KEY_NONE;
  keyboard.usage[KEY_NONE] = 0;
  control.digitalInput = nullptr;
  return result;
}

// The profile stores a binding as a point: x is the kind and y the code.
void HWInput::LoadBindings() {
  const bool hold = playerFile.gearSelectButtonHold.value != 0;
  for (int id = 0; id < CONTROL_ID_COUNT; ++id) {
    const PointSetting &s = playerFile.controls[id];
    int usage = kControls[id].usage;
    bool continuous = kControls[id].continuous;
    if (id >= CONTROL_REVERSE_GEAR && id <= CONTROL_SEVENTH_GEAR) {
      // With the hold option a gear counts only while its key or button is down, so it needs usage
      // 2 and a continuous button. GetDriverControls matches this by asking for neutral when no
      // gear is held.
      usage = hold ? 2 : 0;
      continuous = hold;
    }
    SetBinding(controls[id], Binding{s.x, s.y}, usage, continuous);
  }
}

// The defaults are written first and the bound keys last, so a binding overrides the lists: Space
// (0x39) is a single key by default but gets usage 2 when Accelerate is bound to it. Keys in no
// list and without a binding keep the usage they had.
void HWInput::RebuildKeyUsage() {
  static const uint8_t everyFrame[] = {0x1D, 0x9D, 0x38, 0x2A, 0x36, 0x0E, 0x1A, 0x1B, 0x37, 0xB5, 0x47, 0x48,
                                       0x49, 0x4B, 0x4C, 0x4D, 0x4F, 0x50, 0x51, 0xC8, 0xD0, 0xCB, 0xCD};
  static const uint8_t repeat[] = {0x0C, 0x0D};
  static const uint8_t single[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x39, 0x4A,
                                   0x4E, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57,
                                   0x58, 0xC5, 0xC7, 0xC9, 0xCF, 0xD1, 0xD2, 0xD3};
  for (uint8_t k : everyFrame) keyboard.usage[k] = 2;
  for (uint8_t k : repeat) keyboard.usage[k] = 1;
  for (uint8_t k : single) keyboard.usage[k] = 0;
  // Where two controls share a key, the later one in id order sets its usage.
  for (const ControlRecord &c : controls)
    if (c.kind == CONTROL_KEY) keyboard.usage[c.code] = uint8_t(c.usage);
}

// --- Per frame ---

void HWInput::UpdateControl(ControlRecord &control) {
  // A showcase session drives itself: nothing the user holds reaches it.
  if (autoLaunch->IsRunning() && game.phase == PHASE_RUN) {
    control.value = 0;
    control.analog = 0.0f;
    return;
  }
  switch (control.kind) {
    case CONTROL_KEY:
      // Only the driving reader's bit lets a key through: chat and the front end take the
      // keyboard for themselves by clearing it.
      control.value = (keyboard.active & KEYS_DRIVING) && (keyboard.state[control.code] & KEY_EVENT) ? 1 : 0;
      // Each kind fills both fields, so readers can use value or analog without asking what the
      // control is bound to.
      control.analog = control.value ? 1.0f : 0.0f;
      break;
    case CONTROL_DIGITAL:
      control.value = control.digitalInput && control.digitalInput->value ? 1 : 0;
      control.analog = control.value ? 1.0f : 0.0f;
      break;
    case CONTROL_ANALOG:
      // Only the size of the deflection is kept. The direction comes from which control is read,
      // as with the left and right steering in GetDriverControls.
      control.analog = control.analogInput ? std::fabs(control.analogInput->value) : 0.0f;
      // An axis counts as pressed above half travel; exactly 0.5 is still released.
      control.value = control.analog > 0.5f ? 1 : 0;
      break;
    default: break;
  }
}

void HWInput::UpdateControls() {
  for (ControlRecord &c : controls) UpdateControl(c);
}

// --- Capture ---

bool HWInput::DetectBinding(char *text, size_t size, Binding *out, bool takeReference) {
  int code;
  // Controllers are asked before the keyboard, so a button or axis wins over a key pressed at the
  // same moment. The Binding is written only on success, and out may be null.
  if (DetectControllerInput(text, size, &code, takeReference)) {
    if (out) *out = Binding{BINDING_INPUT, code};
    return true;
  }
  if (DetectKey(text, size, &code)) {
    if (out) *out = Binding{BINDING_KEY, code};
    return true;
  }
  return false;
}

// Looks at the first queued event only and leaves the queue as it is. The low byte of the event is
// the key code. It reports the raw key; FilterBindKey decides whether that key may be bound.
bool HWInput::DetectKey(char *text, size_t size, int *code) {
  if (!keyboard.active || keyboard.eventCount <= 0) return false;
  const int key = keyboard.events[0] & 0xFF;
  const char *name;
  // Code 0x80 itself takes the other branch and is refused there, since it lies past the 0x5A
  // plain names.
  if (key > 0x80) {
    if (key - 0x80 >= 0x58) return false;
    name = ExtendedKeyName(key - 0x80);
  } else {
    if (key >= 0x5A) return false;
    name = KeyName(key);
  }
  if (code) *code = key;
  // The test for size matters because size is unsigned and 0 - 1 would wrap to a huge length.
  if (text && size > 0) SafeCopy(text, name, size - 1);
  return true;
}

// Three results are possible: the code itself when it may be bound, KEY_NONE to clear the binding,
// and -1 for a refused key.
int HWInput::FilterBindKey(int code) {
  if (code == 0x01) return KEY_NONE;  // Escape clears the binding
  static const int refused[] = {0x36, 0x3A, 0x45, 0x46, 0x57, 0x58, 0x9C, 0xB7, 0xC5,
                                0xC7, 0xC9, 0xCF, 0xD1, 0xD2, 0xD3};
  // These two ranges are F1 to F10 and the keypad block from 7 to the decimal point. The arrow
  // keys (0xC8, 0xCB, 0xCD, 0xD0) are in neither the ranges nor the list and can be bound.
  if ((code >= 0x3B && code <= 0x44) || (code >= 0x47 && code <= 0x53)) return -1;
  for (int r : refused)
    if (code == r) return -1;
  return code;
}

// --- Driver inputs ---

void HWInput::TakeDriverInputs(double stepSize, HDDriverInputs *inputs) {
  // GetDriverControls works in float and the physics record is filled afterwards, so the values
  // pass through locals. A gear of -2 means no request.
  float steer = 0.0f, gas = 0.0f, stop = 0.0f, hand = 0.0f, pedal = 0.0f;
  int gear = -2;
  GetDriverControls((float)stepSize, &steer, &gas, &stop, &hand, &pedal, &gear);
  inputs->steering = steer;
  inputs->throttle = gas;
  inputs->brake = stop;
  inputs->handbrake = hand;
  inputs->clutch = pedal;
  inputs->gearRequest = gear;
}

void HWInput::TakeShiftRequests(int32_t *shift, bool *neutral) {
  if (playerFile.mouseGears.value) {
    const int turn = mouse.TakeWheel();
    *shift = turn > 0 ? 1 : turn < 0 ? -1 : 0;
  } else {
    // Pressing both shift controls at once cancels out to 0 rather than favouring one.
    const bool up = controls[CONTROL_SHIFT_UP].value != 0;
    const bool down = controls[CONTROL_SHIFT_DOWN].value != 0;
    *shift = up && !down ? 1 : down && !up ? -1 : 0;
  }
  *neutral = controls[CONTROL_NEUTRAL].value != 0;
}

void HWInput::FeelJolt(const double force[3], const double torque[3]) { forceFeedback.AddJolt(force, torque); }

bool HWInput::IsBound(int control) const {
  if (control < 0 || control >= CONTROL_ID_COUNT) return false;
  const ControlRecord &c = controls[control];
  // A key control on KEY_NONE is the form that failed binds and cleared bindings take. Digital and
  // analog controls count as bound.
  return !(c.kind == CONTROL_KEY && c.code == KEY_NONE);
}

// Moves the pedals and steering on by dt and copies them out. The positions live in members, so
// each call advances the ramps: it should be called once per step with that step's length.
void HWInput::GetDriverControls(float dt, float *outSteering, float *outThrottle, float *outBrake,
                                float *outHandbrake, float *outClutch, int *outGear) {
  const PlayerFile &p = playerFile;
  // Scales the profile's rates so that a rate of 1 covers the full pedal travel in a tenth of a
  // second: with dt = 0.01 the step is 0.1, and ten calls take a pedal from 0 to 1.
  const float step = dt * 10.0f;

  // Throttle.
  const ControlRecord &accel = controls[CONTROL_ACCELERATE];
  const float throttleRate = p.keyboardThrottle.value * step;
  bool press;
  bool ramp = true;
  if (p.mouseThrottle.value) {
    press = mouse.leftButton != 0;
  } else if (IsAnalog(accel)) {
    // An axis gives the pedal position directly, so the ramp is skipped. The member is still
    // written, so a later change to a key ramps from here.
    throttle = accel.analog;
    press = false;
    ramp = false;
  } else {
    press = accel.value != 0;
  }
  if (ramp) {
    // At rate 1 and dt = 0.01 the throttle rises by 0.1 per call and falls by 0.1, or by 0.15
    // while the brake control is on.
    if (press) {
      throttle = throttle + throttleRate < 1.0f ? throttle + throttleRate : 1.0f;
    } else {
      // Braking takes the foot off the throttle faster.
      throttle -= controls[CONTROL_BRAKE].value == 1 ? 1.5f * throttleRate : throttleRate;
      if (throttle < 0.0f) throttle = 0.0f;
    }
  }
  *outThrottle = throttle;

  // Brake.
  const ControlRecord &brakeControl = controls[CONTROL_BRAKE];
  const float brakeRate = p.keyboardBrake.value * step;
  // The mouse setting comes before the binding: with mouse brakes on, even an analog brake control
  // is ignored.
  if (!p.mouseBrakes.value && IsAnalog(brakeControl)) {
    brake = brakeControl.analog;
  } else {
    const bool held = p.mouseBrakes.value ? mouse.rightButton != 0 : brakeControl.value != 0;
    brake = Clamp01(held ? brake + brakeRate : brake - brakeRate);
  }
  *outBrake = brake;

  // Handbrake.
  const ControlRecord &hand = controls[CONTROL_HANDBRAKE];
  // The handbrake has no rate of its own and ramps with the brake's.
  if (IsAnalog(hand)) handbrake = hand.analog;
  else handbrake = Clamp01(hand.value ? handbrake + brakeRate : handbrake - brakeRate);
  *outHandbrake = handbrake;

  // Steering.
  const ControlRecord &left = controls[CONTROL_STEER_LEFT], &right = controls[CONTROL_STEER_RIGHT];
  if (p.mouseSteering.value) {
    // The mouse sets the wheel position directly, without a ramp, and full lock is reached at -1
    // or 1.
    const float s = float(mouse.dx) * mouse.xScale;
    steering = s < -1.0f ? -1.0f : s > 1.0f ? 1.0f : s;
  } else if (IsAnalog(left) && IsAnalog(right)) {
    // Both sides must be axes to get here. Any deflection to the left wins: 0.3 on the left gives
    // -0.3, whatever the right reads. If only one side is an axis, the ramp below uses both as on
    // or off.
    steering = left.analog > 0.0f ? -left.analog : right.analog;
  } else {
    const float r = p.keyboardSteering.value * step;
    const bool l = left.value != 0, rt = right.value != 0;
    if (l && !rt) {
      // Turning against the current lock comes back faster.
      if (steering > 0.0f) steering -= 3.0f * r;
      // Added to the line above, this makes 4r per call while unwinding: from 0.5 with r = 0.1 the
      // wheel goes to 0.1. Once past the centre it moves by r alone.
      steering -= r;
      if (steering < -1.0f) steering = -1.0f;
    } else if (rt && !l) {
      if (steering < 0.0f) steering += 3.0f * r;
      steering += r;
      if (steering > 1.0f) steering = 1.0f;
    } else if (steering > 0.0f) {
      // With neither or both directions held the wheel returns to the centre and stops exactly
      // there: 0.05 with r = 0.1 gives 0, not -0.05, so it does not swing around the middle.
      steering = steering > r ? steering - r : 0.0f;
    } else if (steering < 0.0f) {
      steering = -steering > r ? steering + r : 0.0f;
    }
  }
  *outSteering = steering;

  // Gear request.
  if (gearControlsBound) {
    // The search starts from no request each time and runs down from seventh, so the highest held
    // gear wins: third and second together give 3. It relies on the gear ids following reverse in
    // order.
    gearRequest = -2;
    for (int g = 7; g >= 1 && gearRequest == -2; --g)
      if (controls[CONTROL_REVERSE_GEAR + g].value == 1) gearRequest = g;
    // Reverse counts only when no forward gear is held.
    if (gearRequest == -2 && controls[CONTROL_REVERSE_GEAR].value == 1) gearRequest = -1;
    // In hold mode releasing the lever means neutral (0); otherwise -2 stays and nothing is asked
    // for.
    if (gearRequest == -2 && p.gearSelectButtonHold.value) gearRequest = 0;
  }
  *outGear = gearRequest;

  // Clutch.
  const ControlRecord &clutchControl = controls[CONTROL_CLUTCH];
  if (IsAnalog(clutchControl)) {
    clutch = clutchControl.analog;
  } else if (clutchControl.value == 1) {
    // The pedal goes down at once but comes up at the profile's rate: at rate 1 and dt = 0.01 it
    // needs ten calls to reach 0.
    clutch = 1.0f;
  } else {
    clutch -= p.keyboardClutch.value * step;
    if (clutch < 0.0f) clutch = 0.0f;
  }
  *outClutch = clutch;
}

}  // namespace ktrn
