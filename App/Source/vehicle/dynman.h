// The dynamics manager: steps the simulation of every car at a fixed rate.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class DynMan {
public:
  GRes Enter();
  GRes Setup();
  GRes Init();
  GRes Restart(int mode);  // resets step counters and every used slot's vehicle with this mode
  void Update();  // per frame: the fixed 1/400 s steps up to the session time
  GRes Post();
  GRes Exit();
};

extern DynMan dynMan;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
