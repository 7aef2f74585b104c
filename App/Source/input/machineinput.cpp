// The machine's devices through the platform layer: SDL's keyboard events, its joysticks and
// its cursor.
#include "input/inputsource.h"

#include "platform/sys_ffb.h"
#include "shell/osman.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// Joysticks are known to callers by handles, which are indexes into the fixed table open; a null
// entry is a free slot. This object owns the open joysticks until CloseJoystick or
// ReleaseInterface closes them.
class MachineInput : public InputSource {
public:
  bool CreateInterface() override {
    if (!Sys_JoystickInit()) return false;
    // Only a failed joystick start fails the creation. Without a keyboard the flag stays false and
    // the key readers report nothing.
    keyboard = Sys_KeyboardStart();
    created = true;
    return true;
  }

  void ReleaseInterface() override {
    // A release without a successful creation, or a second one, does nothing, so each
    // Sys_JoystickInit that succeeded is matched by one shutdown.
    if (!created) return;
    // The joysticks are closed while their layer is still up, and the emptied slots are free for a
    // later creation.
    for (SysJoystick *&j : open) {
      Sys_JoystickClose(j);
      j = nullptr;
    }
    if (keyboard) Sys_KeyboardStop();
    keyboard = false;
    Sys_JoystickShutdown();
    created = false;
  }

  void BeginFrame(double) override { Sys_JoystickUpdate(); }

  bool KeyboardPresent() override { return keyboard; }

  bool ReadKeyboard(uint8_t state[256]) override {
    if (!keyboard) return false;
    Sys_KeyboardState(state);
    return true;
  }

  int ReadKeyEvents(SysKeyEvent *out, int max) override { return keyboard ? Sys_KeyboardEvents(out, max) : 0; }

  int JoystickCount() override { return Sys_JoystickCount(); }
  bool DescribeJoystick(int index, SysJoystickInfo *out) override { return Sys_JoystickDescribe(index, out); }

  int OpenJoystick(int index) override {
    for (int h = 0; h < kSlots; ++h) {
      if (open[h]) continue;
      open[h] = Sys_JoystickOpen(index);
      // A failed open leaves null in the slot, so it stays free. With slots 0 and 2 taken, the
      // next joystick gets handle 1.
      return open[h] ? h : -1;
    }
    return -1;
  }

  void CloseJoystick(int handle) override {
    if (!Valid(handle)) return;
    Sys_JoystickClose(open[handle]);
    // The slot can be given out again, so an old handle kept by a caller would then name another
    // joystick.
    open[handle] = nullptr;
  }

  bool ReadJoystick(int handle, SysJoystickState *out) override {
    return Valid(handle) && Sys_JoystickRead(open[handle], out);
  }
  bool ReacquireJoystick(int handle) override { return Valid(handle) && Sys_JoystickReopen(open[handle]); }
  bool AxisRange(int handle, int axis, int *min, int *max) override {
    return Valid(handle) && Sys_JoystickAxisRange(open[handle], axis, min, max);
  }

  SysFFDevice *OpenForceFeedback(int handle) override {
    if (!Valid(handle)) return nullptr;
    char path[256], why[320];
    if (!Sys_JoystickDevicePath(open[handle], path, sizeof path)) {
      TRACE(2, "No force feedback on a controller: the system names no event device for it");
      return nullptr;
    }
    SysFFDevice *device = Sys_FFOpen(path, why, sizeof why);
    if (!device) TRACE(2, "No force feedback on a controller: %s", why);
    return device;
  }
  void CloseForceFeedback(SysFFDevice *device) override { delete device; }

  void *CreateCursor(int resource) override {
    // Room for the 16 by 16 pixels passed on below.
    uint32_t pixels[256];
    int hx, hy;
    if (!CursorPicture(resource, pixels, &hx, &hy)) return nullptr;
    return Sys_CreateCursor(pixels, 16, 16, hx, hy);
  }
  void SetCursor(void *cursor) override { Sys_SetCursor(static_cast<SysCursor *>(cursor)); }
  void DestroyCursor(void *cursor) override { Sys_DestroyCursor(static_cast<SysCursor *>(cursor)); }
  void ShowCursor(bool show) override { Sys_ShowCursor(show); }
  void SetCursorShape(int shape) override {
    if (!Sys_SetCursorShape(SysCursorShape(shape))) TRACE(3, "The system has no pointer shape %d here", shape);
  }
  void MoveCursor(int x, int y) override {
    if (osMan.mainWindow) Sys_WarpMouse(osMan.mainWindow, x, y);
  }

private:
  static const int kSlots = 8;
  SysJoystick *open[kSlots] = {};
  bool keyboard = false;
  bool created = false;

  // The range is tested before the table is read, so the -1 of a failed OpenJoystick can be passed
  // to the handle calls and is refused.
  bool Valid(int handle) const { return handle >= 0 && handle < kSlots && open[handle]; }
};

}  // namespace

InputSource *MachineInputSource() {
  static MachineInput machine;
  return &machine;
}

}  // namespace ktrn
