/*
 * Opens one controller through the input source and turns its raw readings into axis values,
 * button flags and hat angles. Setup opens the device that enumeration assigned and calls
 * ComputeAxes, which derives the limits and reciprocals Shape works with. A changed centre or dead
 * zone therefore takes effect only after ComputeAxes has run again, as SetAxisParams makes it do.
 * Poll fills the values that the input manager then publishes.
 */
#include "input/hwjoystick.h"

#include <cmath>
#include <cstring>

#include "input/hwinput.h"
#include "input/inputsource.h"
#include "presentation/vidman.h"

namespace ktrn {

double HWJoystick::lastAttempt;

int HWJoystick::Setup(HWInput *owner) {
  for (int i = 0; i < JOY_AXES; ++i) {
    deadZone[i] = 0.05f;
    sensitivity[i] = 1.0f;
  }
  if (foundMarker != JOYSTICK_FOUND) {
    owner->EnumerateControllers();
    if (foundMarker != JOYSTICK_FOUND) return -1;
  }
  InputSource *from = owner->source;
  if (!from) return -1;
  const int h = from->OpenJoystick(enumIndex);
  if (h < 0) return -1;
  source = from;
  handle = h;
  forceFeedback = instance.forceFeedback;
  return ComputeAxes();
}

int HWJoystick::ComputeAxes() {
  // Cleared first, so a failed read leaves the controller out of polling. JOY_READABLE holds no
  // hat bits; two hats give 0x187F | 0x180 = 0x19FF.
  availability = 0;
  if (!source) return -1;
  SysJoystickState s;
  if (!source->ReadJoystick(handle, &s)) return -1;
  availability = JOY_READABLE;
  const int hats = instance.hats;
  if (hats >= 1) availability |= JOY_HAT0;
  if (hats >= 2) availability |= JOY_HAT1;
  if (hats >= 3) availability |= JOY_HAT2;
  if (hats >= 4) availability |= JOY_HAT3;
  for (int i = 0; i < JOY_AXES; ++i) {
    int lo, hi;
    if (!source->AxisRange(handle, i, &lo, &hi)) continue;
    const float min = float(lo), max = float(hi), span = max - min;
    rangeMin[i] = min;
    invRange[i] = span != 0.0f ? 1.0f / span : 0.0f;
    // With range 0 to 1000, centre 0.5 and dead zone 0.1, centreRaw is 500 and deadHalf 50, which
    // leaves 450 units of travel on each side.
    centreRaw[i] = min + span * centre[i];
    deadHalf[i] = span * deadZone[i] * 0.5f;
    const float low = centreRaw[i] - (min + deadHalf[i]);
    const float high = (max - deadHalf[i]) - centreRaw[i];
    invLow[i] = low != 0.0f ? 1.0f / low : 0.0f;
    invHigh[i] = high != 0.0f ? 1.0f / high : 0.0f;
  }
  return 0;
}

void HWJoystick::SetAxisParams(int axis, float sens, float dead, float centreValue) {
  if (axis < 0 || axis >= JOY_AXES) return;
  deadZone[axis] = dead < 0.0f ? 0.0f : dead > 1.0f ? 1.0f : dead;
  sensitivity[axis] = sens < 0.0f ? 0.0f : sens;
  centre[axis] = centreValue < 0.0f ? 0.0f : centreValue > 1.0f ? 1.0f : centreValue;
  ComputeAxes();
}

float HWJoystick::Shape(int axis, float r) const {
  if (r == 0.0f) return -1.0f;
  const float c = centreRaw[axis], d = deadHalf[axis], s = sensitivity[axis];
  float f;
  // With those numbers 520 lies within 50 of the centre and gives 0, 725 gives (675 - 500) / 450 =
  // 0.39, and 1000 gives 1.
  if (r < c) {
    const float v = d != 0.0f ? r + d : r;
    if (d != 0.0f && v > c) return 0.0f;
    f = (c - v) * invLow[axis];
  } else {
    const float v = d != 0.0f ? r - d : r;
    if (d != 0.0f && v < c) return 0.0f;
    f = (v - c) * invHigh[axis];
  }
  if (f > 1.0f) f = 1.0f;
  // The curve keeps 0 and 1 in place: at f = 0.5, sensitivity 0.5 gives 0.375 and sensitivity 2
  // gives 0.75.
  if (s != 1.0f) f = ((1.0f - s) * f + s) * f;
  return r < c ? -f : f;
}

void HWJoystick::Poll() {
  if (!source) return;
  SysJoystickState s;
  if (!source->ReadJoystick(handle, &s)) {
    // A lost device is tried again at most every 3 s across all controllers; until then its
    // values stand still.
    const double now = frameClocks.realClock;
    // An attempt made for one controller at 10.0 holds back the others until 13.0 too.
    if (std::fabs(now - lastAttempt) < 3.0) return;
    lastAttempt = now;
    if (!source->ReacquireJoystick(handle)) return;
    if (!source->ReadJoystick(handle, &s)) return;
  }
  for (int i = 0; i < JOY_AXES; ++i) {
    raw[i] = float(s.axes[i]);
    value[i] = Shape(i, raw[i]);
  }
  for (int i = 0; i < JOY_HATS; ++i) pov[i] = s.hats[i];
  for (int i = 0; i < JOY_BUTTONS; ++i) buttons[i] = (s.buttons[i] & 0x80) ? 1 : 0;
}

void HWJoystick::Release() {
  foundMarker = 0;
  if (source) source->CloseJoystick(handle);
  source = nullptr;
  handle = -1;
}

const char *HWJoystick::GetName() const { return source ? instance.name : nullptr; }

bool HWJoystick::HasHat(int h) const {
  // A hat counts only when all lower ones exist, so callers' loops can stop at the first false.
  // They must check h against JOY_HATS before calling.
  static const int bits[JOY_HATS] = {JOY_HAT0, JOY_HAT1, JOY_HAT2, JOY_HAT3};
  for (int i = 0; i <= h; ++i)
    if (!(availability & bits[i])) return false;
  return h >= 0 && h < JOY_HATS;
}

}  // namespace ktrn
