// The trackside corner-warning signs.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class CornerSigns {
public:
  GRes Init();
  GRes Restart();
  GRes Post();
};

extern CornerSigns cornerSigns;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
