// Windows, their events, the screen saver and the machine's displays. With no display (a
// server, a test run) the layer falls back to an off-screen video driver and keeps working.
#pragma once
#include <cstddef>
#include <cstdint>

// Starts the video system (counted: each call wants one Sys_VideoShutdown). Tries the
// system's display first, then the off-screen and the dummy drivers. False only when none
// of them starts.
bool Sys_VideoInit();
void Sys_VideoShutdown();
// True once the display of a window went away (its X server ended, its connection broke). The
// program is not ended where that is noticed: a stop is requested (Sys_RequestStop), so the
// session ends as on SIGTERM, with its files written; the video system is then left as it is,
// as nothing can be said to a display that is gone.
bool Sys_DisplayLost();
// Reads what waits on the window's display connection, so that a display gone since the last
// look is noticed now rather than inside the next call that draws to it (the OpenGL driver
// asks the server for the window's size and draws at whatever comes back); false once it is
// gone. Main thread.
bool Sys_CheckDisplay();
const char *Sys_VideoDriverName();  // "" while the video system is down

// Displays and their modes (the video system must be up).
struct SysDisplayMode {
  int width;
  int height;
  int bitsPerPixel;
  int refresh;  // Hz, 0 when unknown
};
int Sys_DisplayCount();
bool Sys_DisplayName(int display, char *out, size_t outSize);
int Sys_DisplayModeCount(int display);
bool Sys_DisplayModeAt(int display, int index, SysDisplayMode *out);
bool Sys_DesktopMode(int display, SysDisplayMode *out);

// Whether the screen saver may start while the program runs.
bool Sys_ScreenSaverActive();
void Sys_SetScreenSaverActive(bool active);

// A top-level window. In windowed form it has a title bar and a fixed size; in full-screen
// form it is a borderless, top-most window at the given place. The window is made hidden.
struct SysWindow;
struct SysWindowDesc {
  const char *title;
  int x, y;
  int width, height;  // the client area
  bool windowed;
  bool wantGraphics;  // prepare for the graphics device; dropped when the driver cannot
};
SysWindow *Sys_CreateWindow(const SysWindowDesc *desc);
void Sys_DestroyWindow(SysWindow *window);  // null is ignored
// The picture of the window's title bar and task list: width x height pixels (at most 1024 a
// side) of four bytes each, R, G, B, A, rows from the top. False without a window or picture.
bool Sys_SetWindowIcon(SysWindow *window, const uint8_t *rgba, int width, int height);
// The size of the picture last given to the window; false when it has none.
bool Sys_WindowIconSize(const SysWindow *window, int *width, int *height);

enum { SYS_SHOW_HIDE, SYS_SHOW_SHOW, SYS_SHOW_MINIMIZE, SYS_SHOW_RESTORE };
void Sys_ShowWindow(SysWindow *window, int how);
void Sys_RaiseWindow(SysWindow *window);   // to the front, with the keyboard focus
uint32_t Sys_WindowId(const SysWindow *window);  // what SysEvent::windowId names; 0 for null
void *Sys_WindowHandle(const SysWindow *window); // the video system's own window object
bool Sys_WindowTitle(const SysWindow *window, char *out, size_t outSize);
bool Sys_WindowVisible(const SysWindow *window);

struct SysRect {
  int left, top, right, bottom;
};
// The rectangle of the window's client area (what is drawn into) on the screen.
bool Sys_WindowRect(const SysWindow *window, SysRect *out);
bool Sys_DesktopSize(int *width, int *height);  // the first display's usable size
// Keeps the mouse inside the window (true) or frees it.
void Sys_ConfineCursor(SysWindow *window, bool confine);

// Events, translated from the video system's. Positions are in the window's client area.
enum SysEventType {
  SYS_EVENT_NONE,
  SYS_EVENT_QUIT,          // the application was asked to end (not by closing a window)
  SYS_EVENT_CLOSE,         // the close button, or the window manager's close
  SYS_EVENT_MOVE,
  SYS_EVENT_SIZE,
  SYS_EVENT_ACTIVATE,      // state 1 activated (has the focus), 0 deactivated or minimised
  SYS_EVENT_MOUSE_MOVE,    // x, y
  SYS_EVENT_MOUSE_BUTTON,  // x, y, button 0 left, 1 middle, 2 right; state 1 down, 0 up
  SYS_EVENT_MOUSE_WHEEL,   // x, y; state +1 away from the user, -1 towards
  SYS_EVENT_OTHER,         // keys, controllers and the rest: for the hooks
  SYS_EVENT_EXPOSE,        // the window's picture was lost (uncovered, restored): draw it again
};
struct SysEvent {
  int type;
  uint32_t windowId;
  int x, y;
  int button;
  int state;
};
// Takes the next pending event; false when the queue is empty. Every event goes to the
// installed hooks first.
bool Sys_PollEvent(SysEvent *out);
// True when an event is waiting, without taking it.
bool Sys_EventPending();
// Waits until an event is waiting (true, the event not taken) or the seconds have passed
// (false); without the video system it only sleeps.
bool Sys_WaitEvent(double seconds);

// Hooks see each raw event of the video system as it is taken (the input layer reads keys
// and controllers there). At most eight; false when full.
typedef void (*SysEventHook)(const void *rawEvent, void *context);
bool Sys_AddEventHook(SysEventHook hook, void *context);
void Sys_RemoveEventHook(SysEventHook hook, void *context);
