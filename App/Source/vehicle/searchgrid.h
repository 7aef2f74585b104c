// The search grid: collision objects filed by position for near-object queries.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class SearchGrid {
public:
  GRes Init();  // builds the grid from the scene instances
  GRes Clear();  // frees the cell arrays
};

extern SearchGrid searchGrid;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
