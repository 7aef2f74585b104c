// The operating-system window manager: single instance, the screen saver, the main window,
// its events and the message pump.
#pragma once
#include "shell/gametypes.h"
#include "platform/sys_window.h"

struct SysInstanceLock;

namespace ktrn {

// Calls into managers that the window manager reaches without owning them. Each may be left
// null: the step is then skipped.
struct OSManLinks {
  void (*mouse)(int x, int y, int button, int state);  // the input manager's mouse handler
  void (*pauseAllSound)();
  void (*resumeAllSound)();
  void (*rendererActive)(bool active);                  // the renderer's window-active flag
  bool (*viewingReplay)();                              // a replay is being viewed
};

// One object, the global `osMan`: it has no constructor of its own, so it starts zeroed before
// anything runs, and every field below is its state.
class OSMan {
public:
  GRes Enter();                                             // 0, or 1 when another copy runs
  // Takes the single-instance lock ahead of everything else the program does, so that a copy
  // that is refused has written nothing. 1 when another copy runs; 0 otherwise (also when no
  // lock file can be made: the program then runs unguarded, as Enter would let it).
  GRes TakeInstanceLock();
  void Exit();
  GRes CreateMainWindow(long width, long height, long windowed);
  void DestroyWindows();
  int PumpMessages();                                       // 0, or -1 on the quit message
  void UpdateWindowRect();

  // Handles one event of the main window.
  void WindowProc(const SysEvent &event);
  // Where a window of this client size sits centred on a desktop of that size (never < 0).
  static void CenterOnDesktop(long width, long height, int desktopWidth, int desktopHeight, int *x, int *y);

  // The window state, read directly by the video manager, the input manager and the sound.
  SysWindow *mainWindow = nullptr;    // the top-level window; events are handled for it only
  SysWindow *renderWindow = nullptr;  // what the renderer draws into (the same window here)
  bool active = false;                // our window is the active one
  bool pausedByDeactivation = false;
  bool focus = false;                 // the window has the keyboard focus
  // Counts the times the window's picture may have been lost (uncovered, resized, focus
  // changed): a screen that is not drawn every frame is drawn again.
  int pictureLosses = 0;
  SysRect windowRect = {};            // the render window on the screen
  bool windowed = false;
  bool screenSaverWasOn = false;      // switched off by Enter, switched on again by Exit
  SysInstanceLock *instanceLock = nullptr;
  bool videoUp = false;               // Enter started the video system
  bool quitPosted = false;            // the windows were destroyed: the pump reports the quit
  OSManLinks links = {};

private:
  void Activate(bool on);
};

extern OSMan osMan;  // defined in globals.cpp, where every global gets its place in the build order

}  // namespace ktrn
