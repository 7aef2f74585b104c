#include "race/steward.h"

#include "shell/trace.h"

namespace ktrn {

GRes Steward::Setup() {
  TRACE(2, "Entered Steward::Setup()");
  return 0;
}

GRes Steward::Init() {
  TRACE(2, "Entered Steward::Init()");
  return 0;
}

GRes Steward::Restart() {
  TRACE(2, "Entered Steward::Restart()");
  return 0;
}

void Steward::Update() {}

GRes Steward::Post() {
  TRACE(2, "Entered Steward::Post()");
  return 0;
}

int Steward::MarshalPostCount() {
  return 0;
}

float Steward::MarshalPostDistance(int) {
  return 0.0f;
}

}  // namespace ktrn
