#include "input/hwkeyboard.h"

#include <cstring>

#include "input/inputsource.h"
#include "platform/sys_input.h"
#include "presentation/vidman.h"
#include "shell/osman.h"

namespace ktrn {

namespace {

bool IsLetterKey(int k) { return (k >= 0x10 && k <= 0x19) || (k >= 0x1E && k <= 0x26) || (k >= 0x2C && k <= 0x32); }

}  // namespace

int HWKeyboard::Setup(InputSource *source, bool, int mode) {
  memset(usage, 1, sizeof usage);
  memset(state, 0, sizeof state);
  for (float &t : repeatTimer) t = 0.0f;
  repeatDelay = -0.5f;
  repeatInterval = -0.1f;
  readMode = mode;
  active = KEYS_DRIVING;
  device = nullptr;
  if (!source || !source->KeyboardPresent()) return -1;
  foundMarker = KEYBOARD_FOUND;
  device = source;
  return 0;
}

void HWKeyboard::Release() {
  foundMarker = 0;
  device = nullptr;
}

void HWKeyboard::Poll(float dt) {
  if (!device) return;
  eventCount = 0;
  // Without the focus the frame has no events and the keys keep their state.
  if (!osMan.focus) return;
  uint8_t now[256];
  if (!device->ReadKeyboard(now)) return;

  int mods = 0;
  if ((now[0x1D] | now[0x9D]) & 0x80) mods |= KEYMOD_CTRL;
  if (now[0x38] & 0x80) mods |= KEYMOD_ALT;
  if (now[0x45] & 0x80) mods |= KEYMOD_NUMLOCK;
  if ((now[0x2A] | now[0x36]) & 0x80) mods |= KEYMOD_SHIFT;

  const float clock = float(vidMan.realClock);
  for (int k = 1; k < 256; ++k) {
    if (!(now[k] & 0x80) || clock < blockedUntil[k]) {
      state[k] = 0;
      continue;
    }
    if (state[k] & KEY_DOWN) {
      if (usage[k] == 0) {
        state[k] = KEY_DOWN;
      } else if (usage[k] == 1) {
        repeatTimer[k] += dt;
        state[k] = KEY_DOWN;
        if (repeatTimer[k] >= 0.0f) {
          state[k] = KEY_DOWN | KEY_EVENT;
          repeatTimer[k] = repeatInterval;
        }
      }
      // Any other usage keeps the state as it was: an event stays set every frame.
    } else {
      state[k] = KEY_DOWN | KEY_EVENT;
      repeatTimer[k] = repeatDelay;
    }
    // The list holds KEY_EVENTS codes; keys beyond that keep their event bit for the controls.
    if ((state[k] & KEY_EVENT) && eventCount < KEY_EVENTS) events[eventCount++] = uint16_t(k | mods);
  }
  if (now[0x3A] & 0x80)
    for (int i = 0; i < eventCount; ++i)
      if (IsLetterKey(events[i] & 0xFF)) events[i] ^= KEYMOD_SHIFT;
}

void HWKeyboard::Reset() {
  eventCount = 0;
  memset(state, 0, sizeof state);
  for (float &t : blockedUntil) t = 0.0f;
  memset(events, 0, sizeof events);
}

void HWKeyboard::ConsumeKey(int code, float seconds) {
  state[code & 0xFF] = 0;
  for (uint16_t &e : events)
    if (e == uint16_t(code)) {
      e = 0;
      break;
    }
  blockedUntil[code & 0xFF] = seconds > 0.0f ? float(vidMan.realClock) + seconds : 0.0f;
}

void HWKeyboard::SetRepeat(float delay, float interval) {
  repeatDelay = delay < 0.0f ? delay : -delay;
  repeatInterval = interval < 0.0f ? interval : -interval;
}

void HWKeyboard::SetAllKeys(uint8_t value) { memset(usage, value, sizeof usage); }

bool HWKeyboard::WasKeyPressed(int scanCode, uint32_t mask) const {
  return (active & mask) != 0 && (state[scanCode & 0xFF] & KEY_EVENT) != 0;
}

int KeyCharacter(int scanCode) { return Sys_KeyCharacter(scanCode); }

}  // namespace ktrn
