// Save states: saving a running session and restoring it later.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class StateMan {
public:
  GRes Setup();  // performs a pending save-state load
  void Update();  // per frame: restore monitor
};

extern StateMan stateMan;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
