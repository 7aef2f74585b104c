// Lens flare of the sun.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class LensFlare {
public:
  GRes Init();
  GRes Post();
};

extern LensFlare lensFlare;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
