#include "input/hwinput.h"

#include "shell/trace.h"

namespace ktrn {

GRes HWInput::Enter() {
  TRACE(2, "Entered HWInput::Enter()");
  return 0;
}

GRes HWInput::Setup() {
  TRACE(2, "Entered HWInput::Setup()");
  return 0;
}

GRes HWInput::Init() {
  TRACE(2, "Entered HWInput::Init()");
  return 0;
}

GRes HWInput::Restart() {
  TRACE(2, "Entered HWInput::Restart()");
  return 0;
}

void HWInput::Update() {}

GRes HWInput::Post() {
  TRACE(2, "Entered HWInput::Post()");
  return 0;
}

GRes HWInput::Exit() {
  TRACE(2, "Entered HWInput::Exit()");
  return 0;
}

}  // namespace ktrn
