#include "presentation/weather.h"

#include "shell/trace.h"

namespace ktrn {

GRes Weather::Init() {
  TRACE(2, "Entered Weather::Init()");
  return 0;
}

GRes Weather::Restart(bool) {
  TRACE(2, "Entered Weather::Restart()");
  return 0;
}

void Weather::Update() {}

GRes Weather::Post() {
  TRACE(2, "Entered Weather::Post()");
  return 0;
}

}  // namespace ktrn
