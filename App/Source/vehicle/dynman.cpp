#include "vehicle/dynman.h"

#include "shell/trace.h"

namespace ktrn {

GRes DynMan::Enter() {
  TRACE(2, "Entered DynMan::Enter()");
  return 0;
}

GRes DynMan::Setup() {
  TRACE(2, "Entered DynMan::Setup()");
  return 0;
}

GRes DynMan::Init() {
  TRACE(2, "Entered DynMan::Init()");
  return 0;
}

GRes DynMan::Restart(int) {
  TRACE(2, "Entered DynMan::Restart()");
  return 0;
}

void DynMan::Update() {}

GRes DynMan::Post() {
  TRACE(2, "Entered DynMan::Post()");
  return 0;
}

GRes DynMan::Exit() {
  TRACE(2, "Entered DynMan::Exit()");
  return 0;
}

}  // namespace ktrn
