/*
 * Turns lines of text into events sorted by time and plays them into keyboard, controller and
 * mouse state that is read as if it came from devices. Load brings a file into memory and hands it
 * to Parse, which fills the event list or empties it and leaves the reason in error.
 * CreateInterface then acts on the controllers connected at time zero, and BeginFrame acts on
 * whatever has come due, so it must run before the read calls of a frame. Those calls report the
 * state that Act left, while mouse and focus events go straight out through osMan.
 */
#include "input/inputscript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "platform/sys_ffb.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "shell/osman.h"

namespace ktrn {

namespace {

// The kind decides what a and b of an event hold. For a key they are the code and 1 for down; for
// an axis, button or hat the index and its new value; for a mouse move the position; for the wheel
// a holds the steps, for focus 1 when gained.
enum ScriptEventKind {
  EV_KEY,
  EV_JOY_CONNECT,
  EV_JOY_REMOVE,
  EV_JOY_AXIS,
  EV_JOY_BUTTON,
  EV_JOY_HAT,
  EV_MOUSE_MOVE,
  EV_MOUSE_BUTTON,
  EV_MOUSE_WHEEL,
  EV_FOCUS,
  EV_END
};

const int kMaxLine = 255;
const double kMaxTime = 86400.0;  // a day of input is more than any run needs
// Tested after each block is added, so the text in memory passes this by less than one block
// before reading stops.
const long kMaxScriptBytes = 4 << 20;

// The words of one line, cut in place.
struct Words {
  // These point into the line given to Split and are good only as long as that buffer. No form but
  // a controller name needs more than six words.
  char *word[12];
  int count;
};

// Overwrites the blank after a word with a zero, so the line is no longer one string afterwards.
// Text past the twelfth word stays uncut, which the controller name relies on.
void Split(char *line, Words *w) {
  w->count = 0;
  char *p = line;
  while (*p && w->count < 12) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    w->word[w->count] = p;
    w->count++;
    while (*p && *p != ' ' && *p != '\t') ++p;
    if (*p) *p++ = 0;
  }
}

bool Is(const char *word, const char *keyword) { return CompareNoCase(word, keyword) == 0; }

// A whole number, hex with "0x" or decimal, within [min, max].
bool ParseInt(const char *text, long min, long max, long *out) {
  if (!text || !*text) return false;
  const char *digits = text;
  int base = 10;
  bool negative = false;
  if (*digits == '-' || *digits == '+') negative = *digits++ == '-';
  // A leading zero alone does not mean octal: "010" is 10, while "0x1E" is 1 * 16 + 14 = 30.
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits += 2;
  }
  // Refuses a bare sign or a bare "0x", which would otherwise pass as 0.
  if (!*digits) return false;
  long value = 0;
  for (const char *c = digits; *c; ++c) {
    int d;
    if (*c >= '0' && *c <= '9') d = *c - '0';
    else if (base == 16 && *c >= 'a' && *c <= 'f') d = *c - 'a' + 10;
    else if (base == 16 && *c >= 'A' && *c <= 'F') d = *c - 'A' + 10;
    else return false;
    value = value * base + d;
    if (value > 0x7FFFFFFF) return false;
  }
  if (negative) value = -value;
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

// The whole word must be used up, so "1.5s" fails. strtod also takes "nan", which would slip
// through both range tests, since comparisons with it are false, and upset the sort; hence the
// isfinite test. errno is cleared first because strtod sets it on failure but does not reset it.
bool ParseTime(const char *text, double *out) {
  char *end = nullptr;
  errno = 0;
  const double t = strtod(text, &end);
  if (end == text || *end || errno || !std::isfinite(t) || t < 0.0 || t > kMaxTime) return false;
  *out = t;
  return true;
}

// The position in this list is the index into the controller state's axes, so S0 is 6 and S1 is 7.
int AxisIndex(const char *word) {
  static const char *const names[8] = {"X", "Y", "Z", "RX", "RY", "RZ", "S0", "S1"};
  for (int i = 0; i < 8; ++i)
    if (Is(word, names[i])) return i;
  return -1;
}

int UpDown(const char *word) { return Is(word, "down") ? 1 : Is(word, "up") ? 0 : -1; }

// Zeroed memory would not be a controller at rest: axis value 0 is one end of the range 0 to
// 65535, and hat value 0 is a direction.
void ResetJoystick(SysJoystickState *s) {
  for (int32_t &a : s->axes) a = 32768;
  memset(s->buttons, 0, sizeof s->buttons);
  for (uint32_t &h : s->hats) h = SYS_HAT_CENTRED;
}

// Cursor handles of the script: one token per picture.
char cursorTokens[4];

}  // namespace

InputScript::InputScript()
    : next(0), ended(false), keys{}, joysticks{}, mouseX(0), mouseY(0), error{}, cursorVisible(true), showCalls(0),
      cursor(nullptr), cursorMoves(0), cursorX(0), cursorY(0), ffbKinds{}, recorders{} {}

InputScript::~InputScript() {
  for (SysFFRecorder *r : recorders) delete r;
}

// The recorder is made on the first open and given out again on later ones, with the calls it has
// kept. The caller does not own it: the destructor deletes it.
SysFFDevice *InputScript::OpenForceFeedback(int handle) {
  if (handle < 0 || handle >= SCRIPT_JOYSTICKS || !(ffbKinds[handle] & SYS_FF_FORCES)) return nullptr;
  if (!recorders[handle]) recorders[handle] = new SysFFRecorder(ffbKinds[handle]);
  return recorders[handle];
}

bool InputScript::Load(const char *fileName) {
  events.clear();
  next = 0;
  error[0] = 0;
  // A FIFO or a device named as the script would hold the program up before its first frame.
  bool notRegular = false;
  FILE *f = fileName ? Sys_OpenRegularStream(fileName, &notRegular) : nullptr;
  if (!f) {
    SafeFormat(error, sizeof error, "%s: %s", fileName ? fileName : "(none)",
               notRegular ? "not a regular file" : "cannot be read");
    return false;
  }
  std::vector<char> text;
  char block[4096];
  size_t n;
  bool tooLong = false;
  while ((n = fread(block, 1, sizeof block, f)) > 0) {
    text.insert(text.end(), block, block + n);
    if (long(text.size()) > kMaxScriptBytes) {
      tooLong = true;
      break;
    }
  }
  // fread returns 0 at the end of the file and on an error alike, so ferror tells them apart, and
  // it must be asked before the stream is closed.
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed || tooLong) {
    SafeFormat(error, sizeof error, "%s: %s", fileName, failed ? "cannot be read" : "longer than 4 MB");
    return false;
  }
  return Parse(text.data(), text.size(), fileName);
}

// All or nothing: one bad line drops the events already read. Lines need not be in order of time.
// Keys and controllers keep the state an earlier script gave them; the event list, the place in
// it, the end mark and the error start afresh.
bool InputScript::Parse(const char *text, size_t size, const char *fileName) {
  events.clear();
  next = 0;
  ended = false;
  error[0] = 0;
  if (!fileName) fileName = "(script)";
  int lineNo = 0;
  size_t pos = 0;
  while (pos < size) {
    ++lineNo;
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    size_t len = end - pos;
    const char *raw = text + pos;
    pos = end + 1;
    // Dropped before the length is tested, so a line of 255 characters passes with either kind of
    // line ending.
    if (len && raw[len - 1] == '\r') --len;

    auto fail = [&](const char *what) {
      SafeFormat(error, sizeof error, "%s:%d: %s", fileName, lineNo, what);
      events.clear();
      return false;
    };
    if (len > size_t(kMaxLine)) return fail("line longer than 255 characters");
    char line[kMaxLine + 1];
    memcpy(line, raw, len);
    line[len] = 0;
    // A zero byte would end the string early and silently hide the rest of the line.
    if (strlen(line) != len) return fail("a zero byte in the line");
    // Looking one character ahead at the last position reads the terminator, still inside the
    // buffer. The cut applies inside a controller name too: "Pad//2" becomes "Pad".
    for (size_t i = 0; i < len; ++i)
      if (line[i] == '/' && line[i + 1] == '/') {
        line[i] = 0;
        break;
      }
    // Measured before Split puts zeros between the words, as the connect event needs the true end
    // of the text to rebuild the name.
    const size_t kept = strlen(line);
    Words w;
    Split(line, &w);
    if (w.count == 0) continue;

    // Zeroed, so an event without a controller has device 0 and Act can index the controllers
    // before it looks at the kind.
    Event e{};
    e.line = lineNo;
    if (!ParseTime(w.word[0], &e.time)) return fail("the time is not a number of seconds from 0 to 86400");
    if (w.count < 2) return fail("no event after the time");
    const char *what = w.word[1];
    long v1 = 0, v2 = 0;
    if (Is(what, "key")) {
      if (w.count != 4) return fail("expected \"key down|up CODE\"");
      const int down = UpDown(w.word[2]);
      if (down < 0) return fail("a key goes \"down\" or \"up\"");
      if (!ParseInt(w.word[3], 1, 255, &v1)) return fail("the key code is not a number from 1 to 255");
      e.what = EV_KEY;
      e.a = int(v1);
      e.b = down;
    } else if (Is(what, "joy")) {
      if (w.count < 4) return fail("expected \"joy N ...\"");
      if (!ParseInt(w.word[2], 1, SCRIPT_JOYSTICKS, &v1)) return fail("the controller number is not 1 to 8");
      e.device = int(v1) - 1;
      const char *act = w.word[3];
      if (Is(act, "connect")) {
        if (w.count < 5) return fail("a connected controller needs a name");
        // The name is the rest of the line, blanks inside kept, trailing blanks dropped.
        char *name = w.word[4];
        // Undoes the cuts of Split: "Big", zero, "Pad" becomes "Big Pad" again. It must stop at
        // the measured end, as the zero there keeps a comment out of the name.
        for (char *c = name; c < line + kept; ++c)
          if (!*c) *c = ' ';
        size_t nlen = strlen(name);
        while (nlen && (name[nlen - 1] == ' ' || name[nlen - 1] == '\t')) name[--nlen] = 0;
        if (nlen >= sizeof e.name) return fail("the controller name is longer than 127 characters");
        SafeCopy(e.name, name);
        e.what = EV_JOY_CONNECT;
      } else if (Is(act, "remove")) {
        if (w.count != 4) return fail("expected \"joy N remove\"");
        e.what = EV_JOY_REMOVE;
      } else if (Is(act, "axis")) {
        if (w.count != 6) return fail("expected \"joy N axis AXIS VALUE\"");
        e.a = AxisIndex(w.word[4]);
        if (e.a < 0) return fail("the axis is not X, Y, Z, RX, RY, RZ, S0 or S1");
        if (!ParseInt(w.word[5], 0, 65535, &v2)) return fail("the axis value is not a number from 0 to 65535");
        e.b = int(v2);
        e.what = EV_JOY_AXIS;
      } else if (Is(act, "button")) {
        if (w.count != 6) return fail("expected \"joy N button B down|up\"");
        if (!ParseInt(w.word[4], 1, 24, &v2)) return fail("the button is not a number from 1 to 24");
        e.a = int(v2) - 1;
        e.b = UpDown(w.word[5]);
        if (e.b < 0) return fail("a button goes \"down\" or \"up\"");
        e.what = EV_JOY_BUTTON;
      } else if (Is(act, "hat")) {
        if (w.count != 6) return fail("expected \"joy N hat H ANGLE|centre\"");
        if (!ParseInt(w.word[4], 0, 3, &v2)) return fail("the hat is not a number from 0 to 3");
        e.a = int(v2);
        if (Is(w.word[5], "centre") || Is(w.word[5], "center")) {
          // Centre needs a value of its own because angle 0 is a direction; Act turns -1 into
          // SYS_HAT_CENTRED.
          e.b = -1;
        } else {
          long angle;
          if (!ParseInt(w.word[5], 0, 35999, &angle)) return fail("the hat angle is not 0 to 35999 or \"centre\"");
          e.b = int(angle);
        }
        e.what = EV_JOY_HAT;
      } else {
        return fail("a controller event is connect, remove, axis, button or hat");
      }
    } else if (Is(what, "mouse")) {
      if (w.count < 3) return fail("expected \"mouse move|button|wheel ...\"");
      const char *act = w.word[2];
      if (Is(act, "move")) {
        if (w.count != 5 || !ParseInt(w.word[3], 0, 65535, &v1) || !ParseInt(w.word[4], 0, 65535, &v2))
          return fail("expected \"mouse move X Y\" with X and Y from 0 to 65535");
        e.what = EV_MOUSE_MOVE;
        e.a = int(v1);
        e.b = int(v2);
      } else if (Is(act, "button")) {
        if (w.count != 5) return fail("expected \"mouse button left|middle|right down|up\"");
        // The numbers are those of MOUSE_LEFT, MOUSE_MIDDLE and MOUSE_RIGHT, which Act passes on
        // unchanged.
        e.a = Is(w.word[3], "left") ? 0 : Is(w.word[3], "middle") ? 1 : Is(w.word[3], "right") ? 2 : -1;
        e.b = UpDown(w.word[4]);
        if (e.a < 0 || e.b < 0) return fail("expected \"mouse button left|middle|right down|up\"");
        e.what = EV_MOUSE_BUTTON;
      } else if (Is(act, "wheel")) {
        if (w.count != 4 || !ParseInt(w.word[3], -32768, 32767, &v1) || v1 == 0)
          return fail("expected \"mouse wheel STEPS\" with STEPS a nonzero number");
        e.what = EV_MOUSE_WHEEL;
        e.a = int(v1);
      } else {
        return fail("a mouse event is move, button or wheel");
      }
    } else if (Is(what, "focus")) {
      if (w.count != 3 || (!Is(w.word[2], "lost") && !Is(w.word[2], "gained")))
        return fail("expected \"focus lost|gained\"");
      e.what = EV_FOCUS;
      e.a = Is(w.word[2], "gained") ? 1 : 0;
    } else if (Is(what, "end")) {
      if (w.count != 2) return fail("\"end\" takes nothing after it");
      e.what = EV_END;
    } else {
      return fail("unknown event (key, joy, mouse, focus or end)");
    }
    events.push_back(e);
  }
  // The sort must be stable: a press and a release with the same time have to stay in the order of
  // their lines, or the key could end up held.
  std::stable_sort(events.begin(), events.end(), [](const Event &x, const Event &y) { return x.time < y.time; });
  return true;
}

// The list is sorted, so the first "end" found is the earliest and the last element has the latest
// time.
double InputScript::EndTime() const {
  for (const Event &e : events)
    if (e.what == EV_END) return e.time;
  return events.empty() ? -1.0 : events.back().time;
}

bool InputScript::HasEnd() const {
  for (const Event &e : events)
    if (e.what == EV_END) return true;
  return false;
}

bool InputScript::CreateInterface() {
  // The script plays a window in front: it has the focus until the script says otherwise.
  osMan.focus = true;
  // Controllers connected from the start are there when the devices are enumerated.
  for (Event &e : events)
    if (e.time <= 0.0 && e.what == EV_JOY_CONNECT && e.line > 0) {
      // The event stays in the list with its line number negated. BeginFrame steps over such an
      // event, and a second CreateInterface skips it too; acting again would reset the
      // controller's axes, buttons and hats.
      Act(e);
      e.line = -e.line;  // acted on
    }
  return true;
}

// Acts on everything due, even events sorted after an "end". The small tolerance matters: ten
// steps of 0.1 add up to just under 1.0, and an event at 1.0 would otherwise wait one more frame.
// Of several axis values due in one frame the last is what a reader sees.
void InputScript::BeginFrame(double now) {
  // A frame's time may carry the rounding of a sum of frame times.
  while (next < events.size() && events[next].time <= now + 1e-9) {
    Event &e = events[next++];
    if (e.line > 0) Act(e);
  }
}

// Uses a and b as array indexes without testing them, relying on the ranges Parse enforces.
void InputScript::Act(const Event &e) {
  Joystick &j = joysticks[e.device];
  switch (e.what) {
    case EV_KEY: {
      const uint8_t now = e.b ? 0x80 : 0;
      // A change of the key, in the order of the script: a press and release within one frame
      // is still a press.
      // Kept as the machine's queue keeps them: the oldest go when nobody reads.
      if (keys[e.a] != now && keyChanges.size() >= SYS_KEY_QUEUE) keyChanges.erase(keyChanges.begin());
      // Compared with the old state, so a second "down" in a row adds no change. Both tests must
      // come before the new state is stored below.
      if (keys[e.a] != now) keyChanges.push_back(SysKeyEvent{uint8_t(e.a), uint8_t(e.b ? 1 : 0)});
      keys[e.a] = now;
      break;
    }
    case EV_JOY_CONNECT:
      // The stale mark is left alone: after a removal and a new connect, a handle opened before
      // still fails to read until OpenJoystick or ReacquireJoystick clears it.
      j.present = true;
      SafeCopy(j.name, e.name);
      ResetJoystick(&j.state);
      break;
    case EV_JOY_REMOVE:
      // An opened handle stays dead until it is reacquired, as a device that came back is a
      // new device to the system.
      j.present = false;
      j.stale = true;
      break;
    case EV_JOY_AXIS: j.state.axes[e.a] = e.b; break;
    case EV_JOY_BUTTON: j.state.buttons[e.a] = e.b ? 0x80 : 0; break;
    case EV_JOY_HAT: j.state.hats[e.a] = e.b < 0 ? SYS_HAT_CENTRED : uint32_t(e.b); break;
    case EV_MOUSE_MOVE:
      // Kept even when nobody listens, because later button and wheel messages carry this
      // position.
      mouseX = e.a;
      mouseY = e.b;
      if (osMan.links.mouse) osMan.links.mouse(mouseX, mouseY, -1, 0);
      break;
    case EV_MOUSE_BUTTON:
      if (osMan.links.mouse) osMan.links.mouse(mouseX, mouseY, e.a, e.b);
      break;
    case EV_MOUSE_WHEEL:
      // Passes on the direction alone: 5 steps send 1, and -3 send -1.
      if (osMan.links.mouse) osMan.links.mouse(mouseX, mouseY, 3, e.a > 0 ? 1 : -1);
      break;
    case EV_FOCUS: osMan.focus = e.a != 0; break;
    case EV_END: ended = true; break;
    default: break;
  }
}

bool InputScript::ReadKeyboard(uint8_t state[256]) {
  memcpy(state, keys, sizeof keys);
  return true;
}

// Changes beyond max stay queued for the next call. With a null buffer nothing is copied and
// nothing is lost.
int InputScript::ReadKeyEvents(SysKeyEvent *out, int max) {
  int n = 0;
  while (out && n < max && n < (int)keyChanges.size()) {
    out[n] = keyChanges[(size_t)n];
    n++;
  }
  keyChanges.erase(keyChanges.begin(), keyChanges.begin() + n);
  return n;
}

// The index counts down at connected controllers only, as the second test is not reached for the
// others. With controllers 1 and 3 connected, index 1 gives 2. A negative index finds nothing.
int InputScript::Present(int index) const {
  for (int n = 0; n < SCRIPT_JOYSTICKS; ++n)
    if (joysticks[n].present && index-- == 0) return n;
  return -1;
}

int InputScript::JoystickCount() {
  int count = 0;
  for (const Joystick &j : joysticks) count += j.present ? 1 : 0;
  return count;
}

bool InputScript::DescribeJoystick(int index, SysJoystickInfo *out) {
  const int n = Present(index);
  if (n < 0 || !out) return false;
  SafeCopy(out->name, joysticks[n].name);
  out->axes = SYS_JOY_AXES;
  out->buttons = SYS_JOY_BUTTONS;
  out->hats = SYS_JOY_HATS;
  out->ffbKinds = ffbKinds[n];
  out->forceFeedback = (ffbKinds[n] & SYS_FF_FORCES) != 0;
  return true;
}

// The handle is the controller's fixed place, not the index asked for, so it still means the same
// controller when others come or go.
int InputScript::OpenJoystick(int index) {
  const int n = Present(index);
  if (n >= 0) joysticks[n].stale = false;
  return n;
}

bool InputScript::ReadJoystick(int handle, SysJoystickState *out) {
  if (handle < 0 || handle >= SCRIPT_JOYSTICKS || !joysticks[handle].present || joysticks[handle].stale || !out)
    return false;
  *out = joysticks[handle].state;
  return true;
}

bool InputScript::ReacquireJoystick(int handle) {
  if (handle < 0 || handle >= SCRIPT_JOYSTICKS || !joysticks[handle].present) return false;
  joysticks[handle].stale = false;
  return true;
}

bool InputScript::AxisRange(int handle, int axis, int *min, int *max) {
  if (handle < 0 || handle >= SCRIPT_JOYSTICKS || !joysticks[handle].present || axis < 0 || axis >= SYS_JOY_AXES)
    return false;
  if (min) *min = 0;
  if (max) *max = 65535;
  return true;
}

// CursorPicture accepts 105 to 108 alone, which keeps the token index within 0 to 3. The pixels
// are discarded; the token's address serves as the handle, and the same picture gives the same
// handle each time.
void *InputScript::CreateCursor(int resource) {
  uint32_t pixels[256];
  if (!CursorPicture(resource, pixels, nullptr, nullptr)) return nullptr;
  return &cursorTokens[resource - 105];
}

void InputScript::ShowCursor(bool show) {
  cursorVisible = show;
  showCalls++;
}

// Recorded without touching mouseX and mouseY, so the next scripted click still happens where the
// script last put the mouse.
void InputScript::MoveCursor(int x, int y) {
  cursorMoves++;
  cursorX = x;
  cursorY = y;
}

}  // namespace ktrn
