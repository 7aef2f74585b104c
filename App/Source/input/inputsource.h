// Where the input manager gets its devices: the machine's (SDL through the platform layer) or
// a script of timed events (headless runs, tests, the input tool). The manager never knows
// which one it talks to.
#pragma once
#include <cstdint>

#include "platform/sys_input.h"

class SysFFDevice;

namespace ktrn {

class InputSource {
public:
  virtual ~InputSource() {}

  // The device interface: made by the first successful HWInput::Setup, dropped by Exit.
  virtual bool CreateInterface() = 0;
  virtual void ReleaseInterface() = 0;

  // Called at the start of every device poll with the real-time clock (seconds).
  virtual void BeginFrame(double now) = 0;

  // The keyboard: whether there is one, and its 256 key bytes (0x80 down) by key code.
  virtual bool KeyboardPresent() = 0;
  virtual bool ReadKeyboard(uint8_t state[256]) = 0;
  // The key changes since the last call, oldest first, at most max (as Sys_KeyboardEvents): a
  // key pressed and released between two reads is seen there. -1 from a source that keeps no
  // such list, whose key bytes alone tell.
  virtual int ReadKeyEvents(SysKeyEvent *out, int max) {
    (void)out;
    (void)max;
    return -1;
  }

  // Controllers, attached ones in the source's order. Handles are the source's own, >= 0.
  virtual int JoystickCount() = 0;
  virtual bool DescribeJoystick(int index, SysJoystickInfo *out) = 0;
  virtual int OpenJoystick(int index) = 0;  // -1 when it cannot be opened
  virtual void CloseJoystick(int handle) = 0;
  virtual bool ReadJoystick(int handle, SysJoystickState *out) = 0;  // false while it is away
  virtual bool ReacquireJoystick(int handle) = 0;
  virtual bool AxisRange(int handle, int axis, int *min, int *max) = 0;
  // The force-feedback device of an opened controller; null when it has none (the source says
  // why in the trace log). Handed back through CloseForceFeedback.
  virtual SysFFDevice *OpenForceFeedback(int) { return nullptr; }
  virtual void CloseForceFeedback(SysFFDevice *) {}

  // The system cursor. Cursor handles are the source's own; null means none.
  virtual void *CreateCursor(int resource) = 0;
  virtual void SetCursor(void *cursor) = 0;
  virtual void DestroyCursor(void *cursor) = 0;
  virtual void ShowCursor(bool show) = 0;
  virtual void MoveCursor(int x, int y) = 0;  // client coordinates of the main window
  // One of the system's pointer shapes (MOUSE_SHAPE_ of input/hwmouse.h, not the default one).
  virtual void SetCursorShape(int shape) { (void)shape; }
};

// The machine's devices.
InputSource *MachineInputSource();

// The cursor pictures built into the program, by resource number (105 to 108): 16 x 16 ARGB
// pixels and the hot spot. False for other numbers.
bool CursorPicture(int resource, uint32_t pixels[256], int *hotX, int *hotY);

}  // namespace ktrn
