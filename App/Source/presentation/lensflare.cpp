#include "presentation/lensflare.h"

#include "shell/trace.h"

namespace ktrn {

GRes LensFlare::Init() {
  TRACE(2, "Entered LensFlare::Init()");
  return 0;
}

GRes LensFlare::Post() {
  TRACE(2, "Entered LensFlare::Post()");
  return 0;
}

}  // namespace ktrn
