#include "vehicle/searchgrid.h"

#include "shell/trace.h"

namespace ktrn {

GRes SearchGrid::Init() {
  TRACE(2, "Entered SearchGrid::Init()");
  return 0;
}

GRes SearchGrid::Clear() {
  TRACE(2, "Entered SearchGrid::Clear()");
  return 0;
}

}  // namespace ktrn
