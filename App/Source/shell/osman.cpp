// The window manager over the platform's window layer.
#include "shell/osman.h"

#include "shell/game.h"
#include "shell/gameicon.h"
#include "shell/headtrack.h"
#include "multiplayer/netcomm.h"
#include "platform/sys_cpu.h"
#include "platform/sys_instance.h"
#include "gamesetup/plrfile.h"
#include "shell/trace.h"

namespace ktrn {

static const char kWindowTitle[] = "ZEK Q9 Dozazevir";
// One running game per user: the lock's name on disk.
static const char kInstanceLockName[] = "ZEK Q9 Zidevazur_APP_MUTEX_";

GRes OSMan::TakeInstanceLock() {
  // A lock already held is kept, so Enter can follow an earlier call without refusing its own
  // program.
  if (instanceLock) return 0;
  bool refused = false;
  // A null lock has two meanings, told apart by refused: another copy holds it, or no lock file
  // could be made. Only the first stops the program.
  instanceLock = Sys_AcquireInstanceLock(kInstanceLockName, &refused);
  if (instanceLock) return 0;
  if (refused) return 1;  // another copy runs
  // No folder for the lock file at all: better to run unguarded than not at all.
  TRACE(1, "OSMan::Enter: no single-instance lock file could be made");
  return 0;
}

GRes OSMan::Enter() {
  TRACE(2, "Entered OSMan::Enter()");
  // A dedicated server skips the lock, so it can run beside a game.
  if (!netComm.IsDedicatedServer() && TakeInstanceLock() != 0) return 1;
  if (!videoUp) {
    videoUp = Sys_VideoInit();
    // Not a failure of Enter: CreateMainWindow tries the video system once more.
    if (!videoUp) TRACE(1, "OSMan::Enter: the video system did not start");
  }
  // Noted only when the saver was on, so Exit never enables one the user had off.
  if (videoUp && Sys_ScreenSaverActive()) {
    Sys_SetScreenSaverActive(false);
    screenSaverWasOn = true;
  }
  return 0;
}

// Undoes Enter in reverse: windows and screen saver are dealt with while the video system is still
// up, and the instance lock is released after it. quitPosted is cleared last because
// DestroyWindows sets it, and a later pump would report that stale quit.
void OSMan::Exit() {
  TRACE(2, "Entered OSMan::Exit()");
  if (mainWindow || renderWindow) DestroyWindows();
  if (screenSaverWasOn) {
    Sys_SetScreenSaverActive(true);
    screenSaverWasOn = false;
  }
  if (videoUp) {
    Sys_VideoShutdown();
    videoUp = false;
  }
  Sys_ReleaseInstanceLock(instanceLock);
  instanceLock = nullptr;
  quitPosted = false;
}

void OSMan::CenterOnDesktop(long width, long height, int desktopWidth, int desktopHeight, int *x, int *y) {
  // A 1024 x 768 window on a 1920 x 1080 desktop lands at 960 - 512 = 448 and 540 - 384 = 156. A
  // 1920 wide window on a 1280 wide desktop gives 640 - 960 = -320, which becomes 0, so the top
  // left corner stays visible.
  long cx = desktopWidth / 2 - width / 2;
  long cy = desktopHeight / 2 - height / 2;
  *x = cx < 0 ? 0 : int(cx);
  *y = cy < 0 ? 0 : int(cy);
}

GRes OSMan::CreateMainWindow(long width, long height, long windowedMode) {
  TRACE(2, "Entered OSMan::CreateMainWindow()");
  if (!videoUp) {
    videoUp = Sys_VideoInit();
    if (!videoUp) {
      TRACE(1, "OSMan::CreateMainWindow: no video system");
      return 1;
    }
  }
  if (mainWindow || renderWindow) DestroyWindows();
  // Must follow DestroyWindows, which posts a quit: otherwise replacing the window, as for a new
  // resolution, would end the program at the next pump.
  quitPosted = false;
  windowed = windowedMode != 0;

  SysWindowDesc desc;
  desc.title = kWindowTitle;
  desc.width = int(width);
  desc.height = int(height);
  desc.windowed = windowed;
  desc.wantGraphics = true;
  if (windowed) {
    int dw = 0, dh = 0;
    Sys_DesktopSize(&dw, &dh);
    CenterOnDesktop(width, height, dw, dh, &desc.x, &desc.y);
  } else {
    desc.x = 0;
    desc.y = 0;
  }
  mainWindow = Sys_CreateWindow(&desc);
  // A missing window is traced but the method still returns 0; PumpMessages allows for a null
  // mainWindow.
  if (!mainWindow) TRACE(1, "OSMan::CreateMainWindow: no %ld x %ld window", width, height);
  if (mainWindow) {
    static uint8_t icon[GAME_ICON_BYTES];
    DrawGameIcon(icon);
    if (!Sys_SetWindowIcon(mainWindow, icon, GAME_ICON_SIZE, GAME_ICON_SIZE)) TRACE(2, "The window has no icon");
  }
  renderWindow = mainWindow;
  if (!windowed) Sys_ConfineCursor(renderWindow, true);

  if (netComm.IsDedicatedServer()) {
    Sys_ShowWindow(mainWindow, SYS_SHOW_HIDE);
  } else {
    Sys_ShowWindow(mainWindow, SYS_SHOW_SHOW);
    Sys_RaiseWindow(mainWindow);  // a new window comes up in front, as the active one
    active = true;
    if (renderWindow) UpdateWindowRect();
  }
  headTracker.Start(Sys_WindowHandle(renderWindow));
  return 0;
}

void OSMan::DestroyWindows() {
  TRACE(2, "Entered OSMan::DestroyWindows()");
  // The tracker was given this window's handle, so it lets go before the window is destroyed.
  headTracker.Stop();
  if (renderWindow) Sys_ConfineCursor(renderWindow, false);
  // Both pointers normally name one window; the comparison keeps it from being destroyed twice.
  if (mainWindow && mainWindow != renderWindow) Sys_DestroyWindow(mainWindow);
  Sys_DestroyWindow(renderWindow);
  // What the windows' destruction means to the pump: the quit message.
  if (mainWindow || renderWindow) quitPosted = true;
  mainWindow = nullptr;
  renderWindow = nullptr;
}

void OSMan::UpdateWindowRect() {
  if (renderWindow) Sys_WindowRect(renderWindow, &windowRect);
}

int OSMan::PumpMessages() {
  SysEvent ev;
  // An event handled here can destroy the windows, so quitPosted is tested before each poll. It is
  // cleared when reported, so one destruction gives one -1.
  while (!quitPosted && Sys_PollEvent(&ev)) {
    if (ev.type == SYS_EVENT_QUIT) return -1;
    if (mainWindow && ev.windowId == Sys_WindowId(mainWindow)) WindowProc(ev);
  }
  if (quitPosted) {
    quitPosted = false;
    return -1;
  }
  // Without a window (no display) there is no program in front to leave the processor to.
  if (active || !mainWindow) return 0;

  // An inactive game leaves the processor to the program in front.
  int sleepMs = playerFile.GetInactiveSleepTime();
  // A negative time skips the sleep. With 50 ms from the player file, a dedicated server does not
  // sleep, a multiplayer host asks for 0 ms and any other inactive game waits 50 ms per pump.
  if (netComm.IsDedicatedServer()) sleepMs = -1;
  else if (netComm.IsMultiplayer() && netComm.IsHost()) sleepMs = 0;
  if (sleepMs >= 0) Sys_SleepMs(sleepMs);
  return 0;
}

// A multiplayer session is shared with others and a viewed replay is left running, so only a local
// session in its Run phase is paused.
static bool MayPauseOnDeactivation(const OSManLinks &links) {
  return game.phase == PHASE_RUN && !netComm.IsMultiplayer() &&
         !(links.viewingReplay && links.viewingReplay());
}

void OSMan::Activate(bool on) {
  if (netComm.IsDedicatedServer()) return;
  if (!on) {
    if (!active) return;
    active = false;
    if (links.rendererActive) links.rendererActive(false);
    if (!windowed) Sys_ShowWindow(renderWindow, SYS_SHOW_MINIMIZE);
    // pausedByDeactivation is set only when the game was still running, so a pause the player made
    // earlier survives the return to the window.
    if (MayPauseOnDeactivation(links) && !game.paused) {
      pausedByDeactivation = true;
      game.SetPaused(true);
      if (links.pauseAllSound) links.pauseAllSound();
    }
  } else {
    if (active) return;
    active = true;
    if (links.rendererActive) links.rendererActive(true);
    Sys_RaiseWindow(renderWindow);
    Sys_ShowWindow(renderWindow, SYS_SHOW_RESTORE);
    if (MayPauseOnDeactivation(links) && pausedByDeactivation) {
      pausedByDeactivation = false;
      game.SetPaused(false);
      if (links.resumeAllSound) links.resumeAllSound();
    }
  }
}

void OSMan::WindowProc(const SysEvent &ev) {
  switch (ev.type) {
    case SYS_EVENT_CLOSE:
      // The window closes only while the program ends; otherwise the user cannot close it.
      if (game.phase == PHASE_EXIT) osMan.DestroyWindows();
      break;
    case SYS_EVENT_MOVE: osMan.UpdateWindowRect(); break;
    case SYS_EVENT_SIZE:
      osMan.UpdateWindowRect();
      pictureLosses++;
      break;
    case SYS_EVENT_EXPOSE: pictureLosses++; break;
    case SYS_EVENT_ACTIVATE:
      Activate(ev.state != 0);
      // Set here rather than in Activate, which returns early on a dedicated server or when the
      // state is unchanged.
      focus = ev.state != 0;
      pictureLosses++;
      break;
    case SYS_EVENT_MOUSE_MOVE:
      // Only the low 16 bits of a coordinate are passed, so -1 arrives as 65535. Button -1 with
      // state 0 marks a plain move.
      if (links.mouse) links.mouse(ev.x & 0xffff, ev.y & 0xffff, -1, 0);
      break;
    case SYS_EVENT_MOUSE_BUTTON:
    case SYS_EVENT_MOUSE_WHEEL:
      if (links.mouse) links.mouse(ev.x & 0xffff, ev.y & 0xffff, ev.button, ev.state);
      break;
    default: break;
  }
}

}  // namespace ktrn
