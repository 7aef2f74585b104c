// Tire brands and compounds of the ".tyr" files.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class TireManager {
public:
  GRes LoadBrands();
  GRes Free();
};

extern TireManager tireManager;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
