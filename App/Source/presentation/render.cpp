#include "presentation/render.h"

#include "shell/trace.h"

namespace ktrn {

GRes Render::Init() {
  TRACE(2, "Entered Render::Init()");
  return 0;
}

GRes Render::Restart() {
  TRACE(2, "Entered Render::Restart()");
  return 0;
}

void Render::Update() {}

GRes Render::Post() {
  TRACE(2, "Entered Render::Post()");
  return 0;
}

}  // namespace ktrn
