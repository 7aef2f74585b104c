#include "gamesetup/stateman.h"

#include "shell/trace.h"

namespace ktrn {

GRes StateMan::Setup() {
  TRACE(2, "Entered StateMan::Setup()");
  return 0;
}

void StateMan::Update() {}

}  // namespace ktrn
