#include "race/pitlanetraffic.h"

#include "shell/trace.h"

namespace ktrn {

GRes PitLaneTraffic::Init() {
  TRACE(2, "Entered PitLaneTraffic::Init()");
  return 0;
}

GRes PitLaneTraffic::Reset() {
  TRACE(2, "Entered PitLaneTraffic::Reset()");
  return 0;
}

}  // namespace ktrn
