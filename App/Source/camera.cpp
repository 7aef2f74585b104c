/*
 * Traces the camera manager's calls and returns 0; Letterbox::Show sets a target and a rate.
 */
#include "camera.h"

#include <cfloat>

#include "util.h"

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

void Letterbox::Show(float seconds) {
  targetCoverage = 1.0f;
  // 0.5 seconds gives rate 2; zero or less avoids the division.
  rate = seconds > 0.0f ? 1.0f / seconds : FLT_MAX;
}

}  // namespace ktrn
