// The hardware input manager: keyboard, mouse, controllers and force feedback.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class HWInput {
public:
  GRes Enter();
  GRes Setup();
  GRes Init();
  GRes Restart();
  void Update();  // per frame: reads the devices
  GRes Post();
  GRes Exit();
};

extern HWInput hwInput;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
