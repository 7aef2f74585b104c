// The operating-system window manager: single instance, the main window and the message pump.
#pragma once
#include "gametypes.h"

namespace ktrn {

class OSMan {
public:
  GRes Enter();                                             // 0, or 1 when another copy runs
  void Exit();
  GRes CreateMainWindow(long width, long height, long windowed);
  void DestroyWindows();
  int PumpMessages();                                       // 0, or -1 on the quit message
};

extern OSMan osMan;  // defined in globals.cpp, where every global gets its place in the build order

}  // namespace ktrn
