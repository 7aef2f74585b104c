/*
 * Gives controller and mouse inputs one shared range of code numbers and keeps a record for them
 * in inputTables. The code functions, the table and the names work from the same base numbers, so
 * a code computed from a controller and a button finds the matching record and text. The table is
 * ready before any code runs, while the names are filled in by the first InputCodeName call.
 */
#include "input/inputtables.h"

#include "engine/str.h"

namespace ktrn {

namespace {

// An axis takes two codes, plus then minus. The blocks must not overlap: the first controller has
// axes at 1 to 12, buttons at 13 to 36, hats at 100 to 115 and sliders at 132 to 135.
constexpr int kAxisBase[INPUT_CONTROLLERS] = {1, 40, 140};
constexpr int kSliderBase[INPUT_CONTROLLERS] = {132, 136, 196};
constexpr int kButtonBase[INPUT_CONTROLLERS] = {13, 52, 152};
constexpr int kHatBase[INPUT_CONTROLLERS] = {100, 116, 180};
constexpr int kMouseAxisBase = 80;
constexpr int kMouseButtonBase = 86;

// Built before any code runs (constant initialisation), so no global's order matters.
constexpr InputTables BuildTables() {
  // Evaluated by the compiler, so a write past the end of either array would not build.
  InputTables t{};
  int a = 0, d = 0;
  for (int c = 0; c < INPUT_CONTROLLERS; ++c)
    for (int i = 0; i < 12; ++i) t.analog[a++] = {kAxisBase[c] + i, 0.0f, i & 1 ? -1.0f : 0.0f, i & 1 ? 0.0f : 1.0f};
  for (int c = 0; c < INPUT_CONTROLLERS; ++c)
    for (int i = 0; i < 4; ++i) t.analog[a++] = {kSliderBase[c] + i, 0.0f, i & 1 ? -1.0f : 0.0f, i & 1 ? 0.0f : 1.0f};
  for (int i = 0; i < 4; ++i) t.analog[a++] = {kMouseAxisBase + i, 0.0f, i & 1 ? -1.0f : 0.0f, i & 1 ? 0.0f : 1.0f};
  for (int c = 0; c < INPUT_CONTROLLERS; ++c)
    for (int i = 0; i < 24; ++i) t.digital[d++] = {kButtonBase[c] + i, false, false, 0, 0};
  for (int i = 0; i < 4; ++i) t.digital[d++] = {kMouseButtonBase + i, false, false, 0, 0};
  for (int c = 0; c < INPUT_CONTROLLERS; ++c)
    for (int i = 0; i < 16; ++i) t.digital[d++] = {kHatBase[c] + i, false, false, 0, (i & 3) * 9000};
  return t;
}

const char kNoInput[] = "    --";

}  // namespace

constinit InputTables inputTables = BuildTables();

// Returns the shared record itself, or null for a code that is not analog, such as a button's.
AnalogInput *FindAnalogInput(int code) {
  for (AnalogInput &in : inputTables.analog)
    if (in.code == code) return &in;
  return nullptr;
}

DigitalInput *FindDigitalInput(int code) {
  for (DigitalInput &in : inputTables.digital)
    if (in.code == code) return &in;
  return nullptr;
}

// Controller 1, axis 2, minus gives 40 + 4 + 1 = 45. Axes 6 and 7 are the sliders, in a block of
// their own.
int AxisInputCode(int controller, int axis, bool minus) {
  if (controller < 0 || controller >= INPUT_CONTROLLERS || axis < 0 || axis > 7) return -1;
  const int half = minus ? 1 : 0;
  return axis < 6 ? kAxisBase[controller] + 2 * axis + half : kSliderBase[controller] + 2 * (axis - 6) + half;
}

int ButtonInputCode(int controller, int button) {
  if (controller < 0 || controller >= INPUT_CONTROLLERS || button < 0 || button > 23) return -1;
  return kButtonBase[controller] + button;
}

// Hat 1 of controller 0, direction 2, is 100 + 4 + 2 = 106, whose record holds the angle 18000.
int HatInputCode(int controller, int hat, int direction) {
  if (controller < 0 || controller >= INPUT_CONTROLLERS || hat < 0 || hat > 3 || direction < 0 || direction > 3)
    return -1;
  return kHatBase[controller] + 4 * hat + direction;
}

int MouseAxisInputCode(int half) { return half >= 0 && half < 4 ? kMouseAxisBase + half : -1; }
int MouseButtonInputCode(int button) { return button >= 0 && button < 4 ? kMouseButtonBase + button : -1; }

const char *InputCodeName(int code) {
  static char names[INPUT_CODE_COUNT][INPUT_NAME_SIZE];
  static bool built = false;
  if (!built) {
    static const char *const axes[6] = {"X", "Y", "Z", "RX", "RY", "RZ"};
    static const char dirs[4] = {'U', 'R', 'D', 'L'};
    // Fills the gaps between the blocks; the loops below overwrite the codes in use.
    for (auto &cell : names) SafeCopy(cell, kNoInput);
    for (int c = 0; c < INPUT_CONTROLLERS; ++c) {
      for (int a = 0; a < 8; ++a)
        for (int m = 0; m < 2; ++m) {
          const char sign = m ? '-' : '+';
          if (a < 6) SafeFormat(names[AxisInputCode(c, a, m)], INPUT_NAME_SIZE, "JOY%d %s%c", c + 1, axes[a], sign);
          else SafeFormat(names[AxisInputCode(c, a, m)], INPUT_NAME_SIZE, "JOY%d S%d%c", c + 1, a - 6, sign);
        }
      for (int b = 0; b < 24; ++b) SafeFormat(names[ButtonInputCode(c, b)], INPUT_NAME_SIZE, "JOY%d B%d", c + 1, b + 1);
      for (int h = 0; h < 4; ++h)
        for (int dir = 0; dir < 4; ++dir)
          SafeFormat(names[HatInputCode(c, h, dir)], INPUT_NAME_SIZE, "JOY%d P%d%c", c + 1, h, dirs[dir]);
    }
    static const char *const mouse[10] = {"MOUSE X+", "MOUSE X-", "MOUSE Y+", "MOUSE Y-", "MOUSE Z+",
                                          "MOUSE Z-", "MOUSE A",  "MOUSE B",  "MOUSE C",  "MOUSE D"};
    // Runs on from the axes into the buttons: entry 6, "MOUSE A", lands on 86, the first button
    // code. Moving either base would break this.
    for (int i = 0; i < 10; ++i) SafeCopy(names[kMouseAxisBase + i], mouse[i]);
    built = true;
  }
  if (code < 0 || code >= INPUT_CODE_COUNT) return "";
  return names[code];
}

}  // namespace ktrn
