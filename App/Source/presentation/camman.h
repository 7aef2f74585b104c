// The camera manager: camera sets, the active view and automatic switching.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class CamMan {
public:
  GRes Init();
  GRes Restart();
  void Update();
  GRes Post();
  void SelectStartView();     // the start view of the viewed car
  int GetWantedViewMode();    // the view mode the cameras want for the viewed car
};

extern CamMan camMan;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
