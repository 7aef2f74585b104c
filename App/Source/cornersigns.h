// The on-screen sign images: corner markers and the pit-exit signs.
#pragma once
#include "gametypes.h"

namespace ktrn {

class CornerSigns {
public:
  GRes Init();
  GRes Restart();
  GRes Post();
};

class PitExitSigns {
public:
  GRes Init();
  GRes Restart();
  GRes Post();
};

extern CornerSigns cornerSigns;  // defined in globals.cpp (build order of the globals)
extern PitExitSigns pitExitSigns;

}  // namespace ktrn
