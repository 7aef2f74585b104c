#include "presentation/camman.h"

#include "shell/trace.h"

namespace ktrn {

GRes CamMan::Init() {
  TRACE(2, "Entered CamMan::Init()");
  return 0;
}

GRes CamMan::Restart() {
  TRACE(2, "Entered CamMan::Restart()");
  return 0;
}

void CamMan::Update() {}

GRes CamMan::Post() {
  TRACE(2, "Entered CamMan::Post()");
  return 0;
}

// The camera sets come with the camera issue: no start view to choose, the exterior view wanted.
void CamMan::SelectStartView() {}

int CamMan::GetWantedViewMode() { return 0; }

}  // namespace ktrn
