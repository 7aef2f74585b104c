// SDL side of the window layer.
#include "platform/sys_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sys_public.h"

struct SysWindow {
  SDL_Window *window;
  uint32_t id;
  bool windowed;
  int width, height;
  int iconWidth = 0, iconHeight = 0;  // of the picture last given as the window's icon
};

static int videoUsers;

// The X library's answer to a connection that broke is to end the process on the spot, from
// inside whatever call met it (a buffer swap, the event pump): the session's files unwritten
// and the program's objects torn down under the frame that uses them. The window's connection
// gets a handler that returns instead; the library then turns every later call on that
// connection into nothing, and the program ends its session as a stop request ends it.
static std::atomic<bool> displayLost{false};
static std::atomic<Display *> watchedDisplay{nullptr};  // the windows' connection: ends nothing when it breaks

static void NoteDisplayLost() {
  if (!displayLost.exchange(true)) Sys_RequestStop();
}

static int OnDisplayConnectionError(Display *display) {
  NoteDisplayLost();
  if (display == watchedDisplay.load()) return 0;
  // Any other connection of the video system (the one before the first window, one it keeps on
  // the side) would end the process from inside the library when this returns, running the
  // program's destructors under the frame that still uses their objects. It ends here instead,
  // saying why; nothing of a session can be saved from inside that call.
  fputs("ZEK: the display went away (the connection to the X server broke): the program ends at once\n", stderr);
  _exit(1);
}

static void OnDisplayConnectionLost(Display *, void *) { NoteDisplayLost(); }

static void WatchDisplay(SDL_Window *window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
  if (watchedDisplay.load() == info.info.x11.display) return;
  watchedDisplay.store(info.info.x11.display);
  XSetIOErrorExitHandler(info.info.x11.display, OnDisplayConnectionLost, nullptr);
}

bool Sys_DisplayLost() { return displayLost.load(); }

bool Sys_CheckDisplay() {
  Display *display = watchedDisplay.load();
  if (display && !displayLost.load()) XPending(display);  // a broken connection calls the handlers
  return !displayLost.load();
}

bool Sys_VideoInit() {
  if (videoUsers > 0) {
    videoUsers++;
    return true;
  }
  // The program pauses, quits and keeps the screen saver off by its own rules: SDL must not
  // do any of that on its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Without any desktop to talk to, go straight to the off-screen drivers rather than let
  // every desktop driver fail (and complain) first.
  const char *forced = getenv("SDL_VIDEODRIVER");
  const bool desktop = (forced && *forced) || getenv("DISPLAY") || getenv("WAYLAND_DISPLAY");
  bool up = desktop && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  static const char *const fallbacks[] = {"offscreen", "dummy"};
  for (const char *driver : fallbacks) {
    if (up) break;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (!up) return false;
  videoUsers = 1;
  // The library's own words about a broken connection give way to the program's.
  const char *driver = SDL_GetCurrentVideoDriver();
  if (driver && strcmp(driver, "x11") == 0) XSetIOErrorHandler(OnDisplayConnectionError);
  return true;
}

void Sys_VideoShutdown() {
  if (videoUsers <= 0) return;
  // Closing a display that is gone would go through the connections the video system keeps
  // besides the window's, and the first of them to notice ends the process.
  if (--videoUsers == 0 && !displayLost.load()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

const char *Sys_VideoDriverName() {
  if (videoUsers <= 0) return "";
  const char *n = SDL_GetCurrentVideoDriver();
  return n ? n : "";
}

int Sys_DisplayCount() {
  if (videoUsers <= 0) return 0;
  const int n = SDL_GetNumVideoDisplays();
  return n > 0 ? n : 0;
}

bool Sys_DisplayName(int display, char *out, size_t outSize) {
  if (!out || outSize == 0 || display < 0 || display >= Sys_DisplayCount()) return false;
  const char *n = SDL_GetDisplayName(display);
  if (!n) return false;
  snprintf(out, outSize, "%s", n);
  return true;
}

static void FromSdl(const SDL_DisplayMode &m, SysDisplayMode *out) {
  out->width = m.w;
  out->height = m.h;
  out->bitsPerPixel = int(SDL_BITSPERPIXEL(m.format));
  if (out->bitsPerPixel == 24 && SDL_BYTESPERPIXEL(m.format) == 4) out->bitsPerPixel = 32;
  out->refresh = m.refresh_rate;
}

int Sys_DisplayModeCount(int display) {
  if (display < 0 || display >= Sys_DisplayCount()) return 0;
  const int n = SDL_GetNumDisplayModes(display);
  return n > 0 ? n : 0;
}

bool Sys_DisplayModeAt(int display, int index, SysDisplayMode *out) {
  if (!out || display < 0 || display >= Sys_DisplayCount()) return false;
  SDL_DisplayMode m;
  if (SDL_GetDisplayMode(display, index, &m) != 0) return false;
  FromSdl(m, out);
  return true;
}

bool Sys_DesktopMode(int display, SysDisplayMode *out) {
  if (!out || display < 0 || display >= Sys_DisplayCount()) return false;
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(display, &m) != 0) return false;
  FromSdl(m, out);
  return true;
}

bool Sys_ScreenSaverActive() {
  if (videoUsers <= 0) return false;
  return SDL_IsScreenSaverEnabled() == SDL_TRUE;
}

void Sys_SetScreenSaverActive(bool active) {
  if (videoUsers <= 0) return;
  if (active) SDL_EnableScreenSaver();
  else SDL_DisableScreenSaver();
}

SysWindow *Sys_CreateWindow(const SysWindowDesc *desc) {
  if (!desc || videoUsers <= 0 || desc->width <= 0 || desc->height <= 0 || displayLost.load()) return nullptr;
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (!desc->windowed) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
  SDL_Window *w = nullptr;
  if (desc->wantGraphics) {
    // The graphics device draws straight into the window when the window's depth buffer can
    // stand for its depth surface: at least 24 bits are asked for (the display's largest is
    // taken), and a display without them gives its own.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    w = SDL_CreateWindow(desc->title ? desc->title : "", desc->x, desc->y, desc->width,
                         desc->height, flags | SDL_WINDOW_OPENGL);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    if (!w)
      w = SDL_CreateWindow(desc->title ? desc->title : "", desc->x, desc->y, desc->width,
                           desc->height, flags | SDL_WINDOW_OPENGL);
  }
  // Drivers without graphics support still give a window.
  if (!w)
    w = SDL_CreateWindow(desc->title ? desc->title : "", desc->x, desc->y, desc->width,
                         desc->height, flags);
  if (!w) return nullptr;
  WatchDisplay(w);
  SysWindow *sw = new SysWindow;
  sw->window = w;
  sw->id = SDL_GetWindowID(w);
  sw->windowed = desc->windowed;
  sw->width = desc->width;
  sw->height = desc->height;
  return sw;
}

void Sys_DestroyWindow(SysWindow *window) {
  if (!window) return;
  // The video system waits for the server to confirm a window gone, which a server that is
  // gone never does: the window is left to the end of the process.
  if (!displayLost.load()) SDL_DestroyWindow(window->window);
  delete window;
}

bool Sys_SetWindowIcon(SysWindow *window, const uint8_t *rgba, int width, int height) {
  if (!window || !rgba || width <= 0 || height <= 0 || width > 1024 || height > 1024) return false;
  // The window manager takes its own copy: the surface only lends it the pixels.
  SDL_Surface *picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t *>(rgba), width, height, 32,
                                                            width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!picture) return false;
  SDL_SetWindowIcon(window->window, picture);
  SDL_FreeSurface(picture);
  window->iconWidth = width;
  window->iconHeight = height;
  return true;
}

bool Sys_WindowIconSize(const SysWindow *window, int *width, int *height) {
  if (!window || window->iconWidth <= 0) return false;
  if (width) *width = window->iconWidth;
  if (height) *height = window->iconHeight;
  return true;
}

void Sys_ShowWindow(SysWindow *window, int how) {
  if (!window || displayLost.load()) return;  // (these wait for the server's word as well)
  switch (how) {
    case SYS_SHOW_HIDE: SDL_HideWindow(window->window); break;
    case SYS_SHOW_SHOW: SDL_ShowWindow(window->window); break;
    case SYS_SHOW_MINIMIZE: SDL_MinimizeWindow(window->window); break;
    case SYS_SHOW_RESTORE:
      SDL_ShowWindow(window->window);
      SDL_RestoreWindow(window->window);
      break;
  }
}

void Sys_RaiseWindow(SysWindow *window) {
  if (!window) return;
  SDL_RaiseWindow(window->window);
  SDL_SetWindowInputFocus(window->window);
}

uint32_t Sys_WindowId(const SysWindow *window) { return window ? window->id : 0; }

void *Sys_WindowHandle(const SysWindow *window) { return window ? window->window : nullptr; }

bool Sys_WindowTitle(const SysWindow *window, char *out, size_t outSize) {
  if (!window || !out || outSize == 0) return false;
  snprintf(out, outSize, "%s", SDL_GetWindowTitle(window->window));
  return true;
}

bool Sys_WindowVisible(const SysWindow *window) {
  return window && (SDL_GetWindowFlags(window->window) & SDL_WINDOW_SHOWN) != 0;
}

bool Sys_WindowRect(const SysWindow *window, SysRect *out) {
  if (!window || !out) return false;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window->window, &x, &y);
  SDL_GetWindowSize(window->window, &w, &h);
  out->left = x;
  out->top = y;
  out->right = x + w;
  out->bottom = y + h;
  return true;
}

bool Sys_DesktopSize(int *width, int *height) {
  if (videoUsers <= 0 || SDL_GetNumVideoDisplays() < 1) return false;
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0 && SDL_GetDisplayBounds(0, &r) != 0) return false;
  if (width) *width = r.w;
  if (height) *height = r.h;
  return true;
}

void Sys_ConfineCursor(SysWindow *window, bool confine) {
  if (!window) return;
  if (confine) {
    SDL_Rect r = {0, 0, window->width, window->height};
    SDL_SetWindowMouseRect(window->window, &r);
  } else {
    SDL_SetWindowMouseRect(window->window, nullptr);
  }
}

struct HookSlot {
  SysEventHook hook;
  void *context;
};
static HookSlot hooks[8];

bool Sys_AddEventHook(SysEventHook hook, void *context) {
  if (!hook) return false;
  for (HookSlot &h : hooks)
    if (!h.hook) {
      h.hook = hook;
      h.context = context;
      return true;
    }
  return false;
}

void Sys_RemoveEventHook(SysEventHook hook, void *context) {
  for (HookSlot &h : hooks)
    if (h.hook == hook && h.context == context) h.hook = nullptr, h.context = nullptr;
}

bool Sys_EventPending() {
  if (videoUsers <= 0) return false;
  SDL_PumpEvents();
  return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
}

bool Sys_WaitEvent(double seconds) {
  const int ms = !(seconds > 0.0) ? 0 : seconds > 60.0 ? 60000 : (int)(seconds * 1000.0 + 0.5);
  if (videoUsers <= 0) {
    SDL_Delay((Uint32)ms);
    return false;
  }
  return SDL_WaitEventTimeout(nullptr, ms) == 1;
}

// Translates one SDL event; leaves the type NONE for those that mean nothing here.
static void Translate(const SDL_Event &e, SysEvent *out) {
  memset(out, 0, sizeof(*out));
  out->type = SYS_EVENT_OTHER;
  switch (e.type) {
    case SDL_QUIT: out->type = SYS_EVENT_QUIT; break;
    case SDL_WINDOWEVENT:
      out->windowId = e.window.windowID;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out->type = SYS_EVENT_CLOSE; break;
        case SDL_WINDOWEVENT_MOVED: out->type = SYS_EVENT_MOVE; out->x = e.window.data1; out->y = e.window.data2; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: out->type = SYS_EVENT_SIZE; out->x = e.window.data1; out->y = e.window.data2; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out->type = SYS_EVENT_ACTIVATE; out->state = 1; break;
        case SDL_WINDOWEVENT_EXPOSED: out->type = SYS_EVENT_EXPOSE; break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED: out->type = SYS_EVENT_ACTIVATE; out->state = 0; break;
        default: out->type = SYS_EVENT_NONE; break;
      }
      break;
    case SDL_MOUSEMOTION:
      out->type = SYS_EVENT_MOUSE_MOVE;
      out->windowId = e.motion.windowID;
      out->x = e.motion.x;
      out->y = e.motion.y;
      out->button = -1;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out->windowId = e.button.windowID;
      out->x = e.button.x;
      out->y = e.button.y;
      out->state = e.type == SDL_MOUSEBUTTONDOWN ? 1 : 0;
      if (e.button.button == SDL_BUTTON_LEFT) out->button = 0;
      else if (e.button.button == SDL_BUTTON_MIDDLE) out->button = 1;
      else if (e.button.button == SDL_BUTTON_RIGHT) out->button = 2;
      else break;
      out->type = SYS_EVENT_MOUSE_BUTTON;
      break;
    case SDL_MOUSEWHEEL: {
      int y = e.wheel.y;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      if (y == 0) break;  // sideways scrolling
      out->type = SYS_EVENT_MOUSE_WHEEL;
      out->windowId = e.wheel.windowID;
      SDL_GetMouseState(&out->x, &out->y);
      out->button = 3;
      out->state = y > 0 ? 1 : -1;
      break;
    }
    default: break;
  }
}

bool Sys_PollEvent(SysEvent *out) {
  if (!out || videoUsers <= 0) return false;
  SDL_Event e;
  if (!SDL_PollEvent(&e)) return false;
  for (const HookSlot &h : hooks)
    if (h.hook) h.hook(&e, h.context);
  Translate(e, out);
  return true;
}
