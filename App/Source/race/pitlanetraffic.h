// The pit-lane table: which computer cars may leave their pit.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class PitLaneTraffic {
public:
  GRes Init();  // clears the table and re-assigns every slot's pit
  GRes Reset();  // clears the entries and the release timer
};

extern PitLaneTraffic pitLaneTraffic;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
