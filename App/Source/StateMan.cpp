/*
 * Setup writes a trace and returns 0; Update does nothing.
 */
#include "StateMan.h"

#include "util.h"

namespace ktrn {

GRes StateMan::Setup() {
  TRACE(2, "Entered StateMan::Setup()");
  return 0;
}

void StateMan::Update() {}

}  // namespace ktrn
