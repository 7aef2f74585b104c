#include "presentation/specialfx.h"

#include "shell/trace.h"

namespace ktrn {

GRes SpecialFX::Enter() {
  TRACE(2, "Entered SpecialFX::Enter()");
  return 0;
}

GRes SpecialFX::Setup() {
  TRACE(2, "Entered SpecialFX::Setup()");
  return 0;
}

GRes SpecialFX::Init() {
  TRACE(2, "Entered SpecialFX::Init()");
  return 0;
}

GRes SpecialFX::Restart() {
  TRACE(2, "Entered SpecialFX::Restart()");
  return 0;
}

void SpecialFX::Update() {}

GRes SpecialFX::Post() {
  TRACE(2, "Entered SpecialFX::Post()");
  return 0;
}

GRes SpecialFX::Exit() {
  TRACE(2, "Entered SpecialFX::Exit()");
  return 0;
}

void SpecialFX::Pause(bool) {}

}  // namespace ktrn
