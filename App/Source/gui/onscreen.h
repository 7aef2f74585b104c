// The in-race HUD.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

enum HudMode { HUD_NONE = 0, HUD_MENU = 5 };

class OnScreen {
public:
  int mode = HUD_NONE;  // HudMode
  int hudBase = 140 + 10;  // the HUD's layout base value

  GRes Enter();
  GRes Setup();
  GRes Init();
  GRes Restart();
  void Update();  // per frame: the HUD's lines on show (the message list) age by the frame's real time
  GRes Post();
  GRes Exit();
};

extern OnScreen onScreen;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
