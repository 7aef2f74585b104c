// The keyboard of the input manager: read once per frame into per-key state bytes and the
// frame's key events, with a usage mode per key (one event per press, auto-repeat, or an event
// in every frame while held).
#pragma once
#include <cstdint>

#include "shell/gametypes.h"

namespace ktrn {

class InputSource;

enum {
  KEY_NONE = 89,           // the key code that binds nothing
  KEY_EVENTS = 24,         // events kept per frame; more are dropped in scan-code order
  KEYBOARD_FOUND = 19,     // foundMarker while a keyboard is set up
  KEY_DOWN = 1,            // state bit: the key is down
  KEY_EVENT = 2,           // state bit: the key produced an event this frame
  KEYMOD_CTRL = 0x1000,    // event-code modifier bits
  KEYMOD_ALT = 0x2000,
  KEYMOD_NUMLOCK = 0x4000,
  KEYMOD_SHIFT = 0x8000
};

// Bits of HWKeyboard::active: who may read the keys.
enum { KEYS_DRIVING = 1, KEYS_FRONTEND = 2, KEYS_CHAT = 4 };

class HWKeyboard {
public:
  int readMode;             // 2: the whole state each frame
  InputSource *device;      // null when absent
  int foundMarker;          // KEYBOARD_FOUND while set up
  uint32_t active;          // bit mask of readers (KEYS_*)
  uint8_t usage[256];       // 0 one event per press, 1 auto-repeat, 2 every frame
  uint8_t state[256];       // KEY_DOWN | KEY_EVENT
  float repeatTimer[256];   // counts up from a negative value to 0
  float blockedUntil[256];  // real-time clock until which the key is ignored; 0 when free
  float repeatDelay;        // stored negative
  float repeatInterval;     // stored negative
  int eventCount;
  uint16_t events[KEY_EVENTS];
  uint8_t levelAtRead[256];  // the key bytes as the last Poll read them (0x80 down)

  // Prepares the key tables and takes the source's keyboard; 0, or -1 without one.
  int Setup(InputSource *source, bool windowed, int mode);
  void Poll(float dt);
  void Reset();  // states, block times and events
  void ConsumeKey(int code, float seconds);
  void SetRepeat(float delay, float interval);
  void SetAllKeys(uint8_t value);
  void Release();  // not found, no device
  // The key made an event this frame and the keyboard is active for one of the mask's readers.
  bool WasKeyPressed(int scanCode, uint32_t mask) const;
};

// The character the key gives under the current keyboard layout, 0 when none.
int KeyCharacter(int scanCode);

}  // namespace ktrn
