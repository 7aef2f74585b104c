#include "presentation/cornersigns.h"

#include "shell/trace.h"

namespace ktrn {

GRes CornerSigns::Init() {
  TRACE(2, "Entered CornerSigns::Init()");
  return 0;
}

GRes CornerSigns::Restart() {
  TRACE(2, "Entered CornerSigns::Restart()");
  return 0;
}

GRes CornerSigns::Post() {
  TRACE(2, "Entered CornerSigns::Post()");
  return 0;
}

}  // namespace ktrn
