#include "input/hwkeyboard.h"

#include <cstring>

#include "input/inputsource.h"
#include "platform/sys_input.h"
#include "presentation/vidman.h"
#include "shell/osman.h"

namespace ktrn {

namespace {

bool IsLetterKey(int k) { return (k >= 0x10 && k <= 0x19) || (k >= 0x1E && k <= 0x26) || (k >= 0x2C && k <= 0x32); }

int ModifierBits(const uint8_t *down, uint8_t bit) {
  int mods = 0;
  if ((down[0x1D] | down[0x9D]) & bit) mods |= KEYMOD_CTRL;
  if (down[0x38] & bit) mods |= KEYMOD_ALT;
  if (down[0x45] & bit) mods |= KEYMOD_NUMLOCK;
  if ((down[0x2A] | down[0x36]) & bit) mods |= KEYMOD_SHIFT;
  return mods;
}

}  // namespace

int HWKeyboard::Setup(InputSource *source, bool, int mode) {
  memset(usage, 1, sizeof usage);
  memset(state, 0, sizeof state);
  memset(levelAtRead, 0, sizeof levelAtRead);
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
  // The changes the source kept since the last frame, in their order.
  SysKeyEvent changes[SYS_KEY_QUEUE];
  const int changeCount = device->ReadKeyEvents(changes, SYS_KEY_QUEUE);
  // Without the focus the frame has no events and the keys keep their state; what was typed
  // meanwhile went to another window.
  if (!osMan.focus) return;
  uint8_t now[256];
  if (!device->ReadKeyboard(now)) return;

  const float clock = float(frameClocks.realClock);
  const bool capsHeld = (now[0x3A] & 0x80) != 0;
  auto add = [&](int k, int mods) {
    if (eventCount >= KEY_EVENTS) return;  // keys beyond keep their event bit for the controls
    uint16_t code = uint16_t(k | mods);
    if (capsHeld && IsLetterKey(k)) code ^= KEYMOD_SHIFT;
    events[eventCount++] = code;
  };

  // Presses in the order they were made, each with the modifiers held at that moment; a key
  // pressed and released within the frame is seen as pressed in it.
  bool pressed[256] = {};
  if (changeCount > 0) {
    // From the keys as they were at the last reading (a tap shows down for a frame after it
    // was let go, but it is up): each press counts, also a second one of the same key.
    uint8_t down[256];
    for (int k = 0; k < 256; ++k) down[k] = (levelAtRead[k] & 0x80) ? 1 : 0;
    for (int i = 0; i < changeCount; ++i) {
      const int k = changes[i].keyCode;
      const bool wasDown = down[k] != 0;
      down[k] = changes[i].down;
      if (k == 0 || !changes[i].down || wasDown || clock < blockedUntil[k]) continue;
      if (!pressed[k]) {
        pressed[k] = true;
        state[k] = KEY_DOWN | KEY_EVENT;
        repeatTimer[k] = repeatDelay;
      }
      add(k, ModifierBits(down, 1));
    }
  }
  memcpy(levelAtRead, now, sizeof levelAtRead);

  const int mods = ModifierBits(now, 0x80);
  for (int k = 1; k < 256; ++k) {
    if (pressed[k]) continue;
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
    if (state[k] & KEY_EVENT) add(k, mods);
  }
}

void HWKeyboard::Reset() {
  // What was pressed while nobody read the keys (a session loading) is not played afterwards.
  if (device) {
    SysKeyEvent dropped[SYS_KEY_QUEUE];
    while (device->ReadKeyEvents(dropped, SYS_KEY_QUEUE) > 0) {
    }
  }
  eventCount = 0;
  memset(state, 0, sizeof state);
  memset(levelAtRead, 0, sizeof levelAtRead);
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
  blockedUntil[code & 0xFF] = seconds > 0.0f ? float(frameClocks.realClock) + seconds : 0.0f;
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
