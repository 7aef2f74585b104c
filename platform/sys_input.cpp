// SDL side of the input layer: key state from SDL's key events, joysticks and the cursor.
#include "platform/sys_input.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

#include "platform/sys_ffb.h"
#include "platform/sys_window.h"

// --- Keyboard ---

namespace {

// Feeds keyboard, joystick and cursor state to the rest of the program through SDL. Key events
// arrive by an event hook that translates scancodes through one table, then updates a 256-entry
// state array, a ring of changes and a memory of typed characters; callers poll these. Keyboard
// and joystick use are counted, so the first start sets things up and the last stop tears them
// down. A joystick is opened by index, refreshed by an update call, read, and reopened by its GUID
// after it has been away. Cursor calls check that SDL video is running before they touch SDL.
struct KeyPair {
  SDL_Scancode scancode;
  uint8_t keyCode;
};

// Every key the profiles can name that SDL also knows, by our key code.
const KeyPair kKeyTable[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},       {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},            {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},            {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},            {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},            {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},            {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},       {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},          {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},            {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},            {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},            {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},            {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},            {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},        {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},            {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},            {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},            {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},            {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},        {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},            {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},            {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},            {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},        {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},        {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},  {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},        {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},           {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},           {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},           {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},           {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},           {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},         {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},         {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},         {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},         {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},         {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},         {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},          {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, 0x9C},     {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},         {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},         {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},       {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},        {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},         {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},       {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xD4},         {SDL_SCANCODE_RGUI, 0xD5},
    {SDL_SCANCODE_APPLICATION, 0xD6},
};
const int kKeyTableSize = int(sizeof kKeyTable / sizeof kKeyTable[0]);

// Indexed by our key code, not by SDL's scancode: 0x80 while the key is down, 0 otherwise.
uint8_t keyState[256];
// Count of starts not yet matched by a stop; the hook is installed while this is above zero.
int keyboardUsers;

// The changes not yet taken, a ring: the oldest at queueFirst.
SysKeyEvent keyQueue[SYS_KEY_QUEUE];
// queueCount stays between 0 and SYS_KEY_QUEUE, and the next free slot is (queueFirst +
// queueCount) modulo the size.
int queueFirst, queueCount;

// What the system typed for a key, by the shift state it was pressed in: the layout's own
// shifted characters, which the key table alone cannot tell.
uint8_t typedText[2][256];
int lastDownCode;   // the key whose text the next text event is, 0 when none
// 1 if Shift was held for lastDownCode, else 0; it picks the row of typedText and means nothing
// while lastDownCode is 0.
int lastDownShift;

// Appends one change and never refuses: a full ring gives up its oldest entry, so a slow reader
// loses old changes, not new ones. With queueFirst 0 and the ring full, queueFirst becomes 1, the
// count drops by one, and the new entry lands in slot 0, just vacated.
void QueueKey(int code, bool down) {
  if (queueCount == SYS_KEY_QUEUE) {
    queueFirst = (queueFirst + 1) % SYS_KEY_QUEUE;
    queueCount--;
  }
  SysKeyEvent &e = keyQueue[(queueFirst + queueCount) % SYS_KEY_QUEUE];
  e.keyCode = uint8_t(code);
  e.down = down ? 1 : 0;
  queueCount++;
}

// Runs for the events the window layer passes on. A key down notes which key is waiting for text,
// and the text event that follows files its character under that key and shift state.
void KeyHook(const void *raw, void *) {
  const SDL_Event &e = *static_cast<const SDL_Event *>(raw);
  if (e.type == SDL_TEXTINPUT) {
    // One plain ASCII character right after its key went down.
    const unsigned char c = (unsigned char)e.text.text[0];
    // The zero second byte demands a single character; a longer UTF-8 sequence starts at 0x80 or
    // above and fails the range test. Such keys keep no entry and fall back to the lookup in
    // Sys_KeyCharacter.
    if (lastDownCode > 0 && c >= 32 && c < 127 && e.text.text[1] == 0) typedText[lastDownShift][lastDownCode] = c;
    // One key claims at most one text event, so later text from elsewhere is not credited to it.
    lastDownCode = 0;
    return;
  }
  if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return;
  const int code = Sys_KeyCodeFromScancode(e.key.keysym.scancode);
  // Cleared before the table lookup, so that even a key we have no code for, or a release, ends
  // the wait for text.
  lastDownCode = 0;
  if (code <= 0) return;
  const bool down = e.type == SDL_KEYDOWN;
  keyState[code] = down ? 0x80 : 0;
  // With Ctrl or Alt held, the text would not be the key's plain or shifted character, so nothing
  // is learnt from it.
  if (down && !(e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT))) {
    lastDownCode = code;
    lastDownShift = (e.key.keysym.mod & KMOD_SHIFT) ? 1 : 0;
  }
  // Auto-repeat refreshes the state above but is not queued: a held key gives one down and one up.
  if (!e.key.repeat) QueueKey(code, down);
}

// The character of a plain key with Shift on a US keyboard.
int UsShifted(int c) {
  // Letters are shifted by arithmetic; other characters are looked up at the same position in two
  // strings, which must therefore stay equally long and in step. For example '2' gives '@', and a
  // character in neither group, such as a space, comes back unchanged.
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  static const char kPlain[] = "`1234567890-=[]\\;',./";
  static const char kShifted[] = "~!@#$%^&*()_+{}|:\"<>?";
  for (int i = 0; kPlain[i]; i++)
    if (kPlain[i] == c) return kShifted[i];
  return c;
}

}  // namespace

bool Sys_KeyboardStart() {
  if (keyboardUsers > 0) {
    keyboardUsers++;
    return true;
  }
  // If the hook cannot be added, the count is still 0, so a later start tries again from the
  // beginning.
  if (!Sys_AddEventHook(KeyHook, nullptr)) return false;
  Sys_KeyboardClear();
  memset(typedText, 0, sizeof typedText);  // learnt anew: the layout may have changed
  keyboardUsers = 1;
  return true;
}

void Sys_KeyboardStop() {
  if (keyboardUsers <= 0) return;
  if (--keyboardUsers > 0) return;
  // The hook goes first, then the state is cleared, so no key stays down for whoever reads it
  // afterwards.
  Sys_RemoveEventHook(KeyHook, nullptr);
  Sys_KeyboardClear();
}

// The size is taken from keyState because out, though written as an array, is a pointer here. The
// caller must supply all 256 bytes.
void Sys_KeyboardState(uint8_t out[256]) { memcpy(out, keyState, sizeof keyState); }

// Forgets held keys and queued changes without reporting any releases. The learnt characters in
// typedText are kept.
void Sys_KeyboardClear() {
  memset(keyState, 0, sizeof keyState);
  queueFirst = queueCount = 0;
  lastDownCode = 0;
}

// Moves up to max changes into out, oldest first, and removes them from the ring. A null out or a
// max of zero takes nothing and leaves the queue as it was.
int Sys_KeyboardEvents(SysKeyEvent *out, int max) {
  int n = 0;
  while (out && n < max && queueCount > 0) {
    out[n++] = keyQueue[queueFirst];
    queueFirst = (queueFirst + 1) % SYS_KEY_QUEUE;
    queueCount--;
  }
  return n;
}

int Sys_KeyCharacter(int keyCode) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  if (keyCode & 0x3000) return 0;  // Ctrl and Alt make commands, not text
  // The low byte is the key and the bits above it are modifiers: 0x801E is key 0x1E with the Shift
  // bit 0x8000.
  const int code = keyCode & 0xFF;
  const int shift = (keyCode & 0x8000) ? 1 : 0;
  // What the system really typed wins over the guess below, which knows only the US pairs for
  // Shift.
  if (typedText[shift][code]) return typedText[shift][code];
  const int scancode = Sys_ScancodeFromKeyCode(code);
  if (scancode < 0) return 0;
  const SDL_Keycode key = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
  // SDL gives keys without a character, such as F1 or the arrows, values far above 0x80, so they
  // yield 0. Control codes such as Return's 13 do pass.
  if (key <= 0 || key >= 0x80) return 0;
  return shift ? UsShifted(int(key)) : int(key);
}

int Sys_KeyTableSize() { return kKeyTableSize; }

// Lets a caller walk the table from 0 to Sys_KeyTableSize() - 1; either output may be null if it
// is not wanted.
bool Sys_KeyTableEntry(int index, int *systemScancode, int *keyCode) {
  if (index < 0 || index >= kKeyTableSize) return false;
  if (systemScancode) *systemScancode = kKeyTable[index].scancode;
  if (keyCode) *keyCode = kKeyTable[index].keyCode;
  return true;
}

// Returns -1 for a key outside the table, which KeyHook relies on to ignore it.
int Sys_KeyCodeFromScancode(int systemScancode) {
  for (const KeyPair &p : kKeyTable)
    if (p.scancode == systemScancode) return p.keyCode;
  return -1;
}

int Sys_ScancodeFromKeyCode(int keyCode) {
  for (const KeyPair &p : kKeyTable)
    if (p.keyCode == keyCode) return p.scancode;
  return -1;
}

// --- Game controllers ---

struct SysJoystick {
  SDL_Joystick *device;  // null while the device is away
  // Taken at opening and kept while the device is away; Sys_JoystickReopen finds the device again
  // by it, since indices can change.
  SDL_JoystickGUID guid;
  char name[SYS_JOY_NAME];
};

static int joystickUsers;

bool Sys_JoystickInit() {
  if (joystickUsers > 0) {
    joystickUsers++;
    return true;
  }
  // Controllers are read whether or not our window is in front, as the game always did.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // A failure leaves the count at 0, so it needs no matching shutdown.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  joystickUsers = 1;
  return true;
}

void Sys_JoystickShutdown() {
  if (joystickUsers <= 0) return;
  if (--joystickUsers == 0) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void Sys_JoystickUpdate() {
  // Refreshes the values SDL holds for open joysticks; Sys_JoystickRead picks them up from there.
  if (joystickUsers > 0) SDL_JoystickUpdate();
}

int Sys_JoystickCount() {
  if (joystickUsers <= 0) return 0;
  const int n = SDL_NumJoysticks();
  // SDL reports an error as a negative number, which callers see here as no joysticks.
  return n > 0 ? n : 0;
}

bool Sys_JoystickDescribe(int index, SysJoystickInfo *out) {
  if (!out || index < 0 || index >= Sys_JoystickCount()) return false;
  SDL_Joystick *j = SDL_JoystickOpen(index);  // counted by SDL: closing it again is harmless
  if (!j) return false;
  const char *name = SDL_JoystickName(j);
  snprintf(out->name, sizeof out->name, "%s", name ? name : "");
  out->axes = SDL_JoystickNumAxes(j);
  out->buttons = SDL_JoystickNumButtons(j);
  out->hats = SDL_JoystickNumHats(j);
  // Force feedback goes its own way, through the event device behind the joystick.
  const char *path = SDL_JoystickPathForIndex(index);
  out->ffbKinds = Sys_FFProbe(path);
  // ffbKinds is a set of bits; any one of those in SYS_FF_FORCES is enough.
  out->forceFeedback = (out->ffbKinds & SYS_FF_FORCES) != 0;
  SDL_JoystickClose(j);
  return true;
}

// The index counts only at this moment, while the returned object lasts until Sys_JoystickClose,
// which the caller must call. Null means a bad index or a device SDL could not open.
SysJoystick *Sys_JoystickOpen(int index) {
  if (index < 0 || index >= Sys_JoystickCount()) return nullptr;
  SDL_Joystick *j = SDL_JoystickOpen(index);
  if (!j) return nullptr;
  SysJoystick *sj = new SysJoystick;
  sj->device = j;
  sj->guid = SDL_JoystickGetGUID(j);
  const char *name = SDL_JoystickName(j);
  snprintf(sj->name, sizeof sj->name, "%s", name ? name : "");
  return sj;
}

void Sys_JoystickClose(SysJoystick *joystick) {
  if (!joystick) return;
  // Once the joystick subsystem has been shut down SDL has closed its devices itself, so only our
  // own object is left to delete.
  if (joystick->device && joystickUsers > 0) SDL_JoystickClose(joystick->device);
  delete joystick;
}

// Turns SDL's direction bits into hundredths of a degree, clockwise from up: right is 9000, down
// and left 22500. The centre and any impossible combination give SYS_HAT_CENTRED.
static uint32_t HatAngle(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return SYS_HAT_CENTRED;
  }
}

bool Sys_JoystickRead(SysJoystick *joystick, SysJoystickState *out) {
  if (!joystick || !out || !joystick->device || joystickUsers <= 0) return false;
  SDL_Joystick *j = joystick->device;
  // A device pulled out gives false and leaves out untouched; the caller can then try
  // Sys_JoystickReopen.
  if (!SDL_JoystickGetAttached(j)) return false;
  const int axes = SDL_JoystickNumAxes(j), buttons = SDL_JoystickNumButtons(j), hats = SDL_JoystickNumHats(j);
  // SDL's signed -32768 to 32767 becomes 0 to 65535, so a resting axis reads 32768. Axes the
  // device lacks read the same centre value, not 0, which would look like full deflection.
  for (int i = 0; i < SYS_JOY_AXES; ++i) out->axes[i] = 32768 + (i < axes ? SDL_JoystickGetAxis(j, i) : 0);
  for (int i = 0; i < SYS_JOY_BUTTONS; ++i) out->buttons[i] = i < buttons && SDL_JoystickGetButton(j, i) ? 0x80 : 0;
  for (int i = 0; i < SYS_JOY_HATS; ++i) out->hats[i] = i < hats ? HatAngle(SDL_JoystickGetHat(j, i)) : SYS_HAT_CENTRED;
  return true;
}

// Keeps the same SysJoystick, so pointers held by callers stay good. A device still attached
// counts as success at once; otherwise the first listed one with the same GUID that opens is
// taken.
bool Sys_JoystickReopen(SysJoystick *joystick) {
  if (!joystick || joystickUsers <= 0) return false;
  if (joystick->device && SDL_JoystickGetAttached(joystick->device)) return true;
  const int n = Sys_JoystickCount();
  for (int i = 0; i < n; ++i) {
    const SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
    if (memcmp(&g, &joystick->guid, sizeof g) != 0) continue;
    SDL_Joystick *j = SDL_JoystickOpen(i);
    if (!j) continue;
    // The old handle is released only after the new one has opened, so a failed search leaves the
    // joystick as it was.
    if (joystick->device) SDL_JoystickClose(joystick->device);
    joystick->device = j;
    return true;
  }
  return false;
}

bool Sys_JoystickAxisRange(SysJoystick *joystick, int axis, int *min, int *max) {
  if (!joystick || !joystick->device || joystickUsers <= 0 || axis < 0 || axis >= SYS_JOY_AXES) return false;
  if (axis >= SDL_JoystickNumAxes(joystick->device)) return false;
  // These limits match the shift by 32768 in Sys_JoystickRead and must change along with it.
  if (min) *min = 0;
  if (max) *max = 65535;
  return true;
}

bool Sys_JoystickDevicePath(SysJoystick *joystick, char *out, size_t size) {
  if (!out || size == 0) return false;
  // Emptied before the checks, so that out is a valid string on failure too.
  out[0] = 0;
  if (!joystick || !joystick->device || joystickUsers <= 0) return false;
  const char *path = SDL_JoystickPath(joystick->device);
  // A path that does not fit with its terminator is refused, not cut short, since a shortened path
  // would name something else.
  if (!path || !path[0] || strlen(path) >= size) return false;
  snprintf(out, size, "%s", path);
  return true;
}

// --- System cursor ---

struct SysCursor {
  SDL_Cursor *cursor;
};

namespace {
// The last shape requested, which is not necessarily on show: it is recorded even when SDL could
// not set it.
SysCursorShape askedShape = SYS_CURSOR_ARROW;
SDL_Cursor *shownShape = nullptr;  // the system cursor made for the shape on show
}  // namespace

SysCursor *Sys_CreateCursor(const uint32_t *pixels, int width, int height, int hotX, int hotY) {
  if (!pixels || width <= 0 || height <= 0 || !SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
  // The surface borrows the caller's pixels, 4 bytes each with rows packed tightly, hence a pitch
  // of width * 4.
  SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t *>(pixels), width, height, 32, width * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  SDL_Cursor *c = SDL_CreateColorCursor(s, hotX, hotY);
  // The cursor holds its own image by now, so the surface can go, and the caller need not keep the
  // pixels.
  SDL_FreeSurface(s);
  if (!c) return nullptr;
  SysCursor *sc = new SysCursor;
  sc->cursor = c;
  return sc;
}

void Sys_SetCursor(SysCursor *cursor) {
  askedShape = SYS_CURSOR_ARROW;  // a picture in place of any system shape
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  // Null brings back SDL's default cursor.
  SDL_SetCursor(cursor ? cursor->cursor : SDL_GetDefaultCursor());
}

void Sys_DestroyCursor(SysCursor *cursor) {
  if (!cursor) return;
  // SDL frees its cursors when video closes, so after that only the wrapper is deleted.
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_FreeCursor(cursor->cursor);
  delete cursor;
}

void Sys_ShowCursor(bool show) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool Sys_SetCursorShape(SysCursorShape shape) {
  if (shape < SYS_CURSOR_ARROW || shape >= SYS_CURSOR_SHAPES) return false;
  // Recorded before video is checked, so Sys_CursorShape reports the request even if this call
  // returns false.
  askedShape = shape;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // There is no closed hand among the system's shapes: the four-way arrow says "moving".
  static const SDL_SystemCursor kSystem[SYS_CURSOR_SHAPES] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND,
                                                              SDL_SYSTEM_CURSOR_WAIT, SDL_SYSTEM_CURSOR_SIZEALL};
  // The table is indexed by the shape's value, so its order must follow SysCursorShape.
  SDL_Cursor *made = SDL_CreateSystemCursor(kSystem[shape]);
  if (!made) return false;
  // The new cursor is set before the old one is freed; freeing the one on show would make SDL drop
  // back to its default first.
  SDL_SetCursor(made);
  // The one made before is no longer shown; SDL frees whatever is left when video closes.
  if (shownShape && shownShape != made) SDL_FreeCursor(shownShape);
  shownShape = made;
  return true;
}

SysCursorShape Sys_CursorShape() { return askedShape; }

// The position is relative to the window, not the screen; without a window handle nothing happens.
void Sys_WarpMouse(SysWindow *window, int x, int y) {
  SDL_Window *w = static_cast<SDL_Window *>(Sys_WindowHandle(window));
  if (w) SDL_WarpMouseInWindow(w, x, y);
}
