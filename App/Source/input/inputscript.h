// A script of timed input events that stands in for the machine's devices: headless runs with
// a player, the input tool and the tests drive the whole input path with it.
//
// One event per line, "TIME WHAT ARGS" (TIME in seconds; "//" starts a comment):
//   key down|up CODE                       key code, hex (0x1E) or decimal
//   joy N connect NAME                     eight axes at 32768, 24 buttons, four centred hats
//   joy N remove
//   joy N axis X|Y|Z|RX|RY|RZ|S0|S1 VALUE  raw 0 to 65535
//   joy N button B down|up                 B 1 to 24
//   joy N hat H ANGLE|centre               H 0 to 3, ANGLE in hundredths of degrees
//   mouse move X Y
//   mouse button left|middle|right down|up
//   mouse wheel STEPS                      one wheel message with that (nonzero) parameter
//   focus lost|gained
//   end
// An event acts from the first frame whose time is not below its TIME; events of one frame act
// in the order of their times, then of their lines. A frame's time is the input's clock
// (frameClocks.realClock): the game's own time at its normal pace, from the start of the session
// (before one, of the program), so with "framestep=" the sum of the steps, however fast the
// machine runs them; it goes on while the game is paused. Controllers are numbered 1 to 8; the
// input manager sees the connected ones in the order of their numbers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/inputsource.h"

class SysFFRecorder;

namespace ktrn {

enum { SCRIPT_JOYSTICKS = 8, SCRIPT_ERROR_SIZE = 320 };

class InputScript : public InputSource {
public:
  struct Event {
    double time;
    int line;
    int what;      // ScriptEventKind
    int device;    // controller 0..7
    int a, b;      // arguments by kind
    char name[SYS_JOY_NAME];
  };
  struct Joystick {
    bool present;
    bool stale;  // removed since it was opened: reads fail until it is reacquired
    char name[SYS_JOY_NAME];
    SysJoystickState state;
  };

  std::vector<Event> events;  // sorted by time, then line
  size_t next;                // first event not yet acted on
  bool ended;                 // the "end" event has acted
  uint8_t keys[256];
  std::vector<SysKeyEvent> keyChanges;  // not yet read, oldest first
  Joystick joysticks[SCRIPT_JOYSTICKS];
  int mouseX, mouseY;
  char error[SCRIPT_ERROR_SIZE];  // the first malformed line: "FILE:LINE: what"

  // What the program did with the system cursor, for those who check it.
  bool cursorVisible;
  int showCalls;
  void *cursor;
  int cursorShape = 0;  // the system shape on show (MOUSE_SHAPE_), 0 while a cursor picture shows
  int cursorMoves, cursorX, cursorY;

  // Force feedback of each controller: the capabilities (SYS_FF_ bits) its recording device
  // has, 0 for none. The tests and the tool set them; the script owns the recording devices,
  // which keep every call until the script goes.
  unsigned ffbKinds[SCRIPT_JOYSTICKS];
  SysFFRecorder *recorders[SCRIPT_JOYSTICKS];

  InputScript();
  ~InputScript() override;
  InputScript(const InputScript &) = delete;
  InputScript &operator=(const InputScript &) = delete;

  // Reads the script from a file; false with error set when it cannot be read or a line is
  // malformed (no event is kept then).
  bool Load(const char *fileName);
  // The same from text in memory; fileName only names it in the error.
  bool Parse(const char *text, size_t size, const char *fileName);
  // Time of the "end" event, or of the last event when there is none; -1 without events.
  double EndTime() const;
  bool HasEnd() const;  // the script holds an "end" event
  // Every event has acted, or the "end" event has.
  bool Finished() const { return ended || next >= events.size(); }

  bool CreateInterface() override;
  void ReleaseInterface() override {}
  void BeginFrame(double now) override;
  bool KeyboardPresent() override { return true; }
  bool ReadKeyboard(uint8_t state[256]) override;
  int ReadKeyEvents(SysKeyEvent *out, int max) override;
  int JoystickCount() override;
  bool DescribeJoystick(int index, SysJoystickInfo *out) override;
  int OpenJoystick(int index) override;
  void CloseJoystick(int) override {}
  bool ReadJoystick(int handle, SysJoystickState *out) override;
  bool ReacquireJoystick(int handle) override;
  bool AxisRange(int handle, int axis, int *min, int *max) override;
  SysFFDevice *OpenForceFeedback(int handle) override;
  void *CreateCursor(int resource) override;
  void SetCursor(void *c) override {
    cursor = c;
    cursorShape = 0;
  }
  void SetCursorShape(int shape) override { cursorShape = shape; }
  void DestroyCursor(void *) override {}
  void ShowCursor(bool show) override;
  void MoveCursor(int x, int y) override;

private:
  void Act(const Event &e);
  int Present(int index) const;  // controller of the index-th connected one, or -1
};

}  // namespace ktrn
