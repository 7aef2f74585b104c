// Keyboard, game controllers and the system cursor. Keys are named by the key codes the
// player profiles store (the old scan-code numbering: 0x1E is A, 0xC8 the Up arrow), whatever
// the video system calls them.
#pragma once
#include <cstddef>
#include <cstdint>

struct SysWindow;

// --- Keyboard ---
// Starts keeping the key state from the key events the window layer takes (Sys_PollEvent);
// counted like the video system. False when the event hook cannot be installed.
bool Sys_KeyboardStart();
void Sys_KeyboardStop();
// The 256 key bytes by key code: 0x80 while the key is down, else 0.
void Sys_KeyboardState(uint8_t out[256]);
// Forgets every held key (all up) and every change not yet taken.
void Sys_KeyboardClear();
// One key going down or up, as the system reported it (auto-repeats are not changes).
struct SysKeyEvent {
  uint8_t keyCode;
  uint8_t down;  // 1 down, 0 up
};
enum { SYS_KEY_QUEUE = 128 };
// The key changes since the last call, oldest first, at most max of them (the rest wait for the
// next call), so that a key pressed and released between two frames is still seen. Of more than
// SYS_KEY_QUEUE changes between calls the oldest are lost.
int Sys_KeyboardEvents(SysKeyEvent *out, int max);
// The character the key produces under the current layout, 0 for keys without one or outside
// ASCII. The key code may carry the shift bit 0x8000 (the shifted character then); with the Ctrl
// (0x1000) or Alt (0x2000) bit it is a command and gives 0. A key the system has typed text for
// gives that text, so that the layout's shifted characters are right; other keys are read from
// the layout's plain character (and shifted as on a US keyboard). Needs the video system up; 0
// otherwise.
int Sys_KeyCharacter(int keyCode);
// The fixed table between the video system's scan codes and our key codes: its size, and its
// entries in order. -1 where a code has no partner.
int Sys_KeyTableSize();
bool Sys_KeyTableEntry(int index, int *systemScancode, int *keyCode);
int Sys_KeyCodeFromScancode(int systemScancode);
int Sys_ScancodeFromKeyCode(int keyCode);

// --- Game controllers ---
enum {
  SYS_JOY_AXES = 8,      // X, Y, Z, Rx, Ry, Rz, slider 0, slider 1
  SYS_JOY_BUTTONS = 24,  // further buttons are ignored
  SYS_JOY_HATS = 4,
  SYS_JOY_NAME = 128
};
enum : uint32_t { SYS_HAT_CENTRED = 0xFFFFFFFFu };

struct SysJoystickInfo {
  char name[SYS_JOY_NAME];
  int axes, buttons, hats;  // as the device reports them (may exceed what is read)
  bool forceFeedback;
  unsigned ffbKinds;  // SYS_FF_ capabilities of its event device (platform/sys_ffb.h), 0 without
};
// One reading: axes 0 to 65535 (absent axes rest at 32768), buttons 0x80 while held, hats in
// hundredths of degrees clockwise from up, SYS_HAT_CENTRED when centred or absent.
struct SysJoystickState {
  int32_t axes[SYS_JOY_AXES];
  uint8_t buttons[SYS_JOY_BUTTONS];
  uint32_t hats[SYS_JOY_HATS];
};
struct SysJoystick;

// Starts the controller subsystem (counted). False when it cannot start.
bool Sys_JoystickInit();
void Sys_JoystickShutdown();
// Takes the devices' news (new readings, arrivals and removals); once per frame.
void Sys_JoystickUpdate();
int Sys_JoystickCount();  // attached devices, in the system's order
bool Sys_JoystickDescribe(int index, SysJoystickInfo *out);
SysJoystick *Sys_JoystickOpen(int index);  // null when it cannot be opened
void Sys_JoystickClose(SysJoystick *joystick);  // null is ignored
// False when the device has gone (its values are then untouched).
bool Sys_JoystickRead(SysJoystick *joystick, SysJoystickState *out);
// Opens the same device again once it is attached again; false while it is away.
bool Sys_JoystickReopen(SysJoystick *joystick);
// The range of an axis the device has (always 0 to 65535); false for the others.
bool Sys_JoystickAxisRange(SysJoystick *joystick, int axis, int *min, int *max);

// --- Force feedback of a controller ---
// The event device behind an opened controller, as the system names it; false (out empty) when
// it gives none.
bool Sys_JoystickDevicePath(SysJoystick *joystick, char *out, size_t size);

// --- System cursor ---
struct SysCursor;
// A cursor from 32-bit ARGB pixels, row by row; null when the video system cannot make one.
SysCursor *Sys_CreateCursor(const uint32_t *pixels, int width, int height, int hotX, int hotY);
void Sys_SetCursor(SysCursor *cursor);      // null: the system's default
void Sys_DestroyCursor(SysCursor *cursor);  // null is ignored
void Sys_ShowCursor(bool show);
// The system's own pointer shapes, for feedback the program's cursor pictures do not give.
enum SysCursorShape { SYS_CURSOR_ARROW, SYS_CURSOR_HAND, SYS_CURSOR_WAIT, SYS_CURSOR_GRAB, SYS_CURSOR_SHAPES };
// Shows one of the system's shapes (a cursor of Sys_SetCursor replaces it again, and the shape
// then reads SYS_CURSOR_ARROW). False when
// there is no video system or it has no such shape; the shape asked for is kept either way.
bool Sys_SetCursorShape(SysCursorShape shape);
// The shape last asked for (SYS_CURSOR_ARROW before any).
SysCursorShape Sys_CursorShape();
// Moves the pointer to a place in the window's client area.
void Sys_WarpMouse(SysWindow *window, int x, int y);
