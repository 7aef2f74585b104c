#include "presentation/pitexitsigns.h"

#include "shell/trace.h"

namespace ktrn {

GRes PitExitSigns::Init() {
  TRACE(2, "Entered PitExitSigns::Init()");
  return 0;
}

GRes PitExitSigns::Restart() {
  TRACE(2, "Entered PitExitSigns::Restart()");
  return 0;
}

GRes PitExitSigns::Post() {
  TRACE(2, "Entered PitExitSigns::Post()");
  return 0;
}

}  // namespace ktrn
