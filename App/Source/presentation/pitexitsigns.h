// The pit-exit signs.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class PitExitSigns {
public:
  GRes Init();
  GRes Restart();
  GRes Post();
};

extern PitExitSigns pitExitSigns;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
