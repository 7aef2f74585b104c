#include "race/aidatabase.h"

#include "shell/trace.h"

namespace ktrn {

GRes AIDatabase::Init() {
  TRACE(2, "Entered AIDatabase::Init()");
  return 0;
}

GRes AIDatabase::Restart() {
  TRACE(2, "Entered AIDatabase::Restart()");
  return 0;
}

void AIDatabase::Update() {}

GRes AIDatabase::Post() {
  TRACE(2, "Entered AIDatabase::Post()");
  return 0;
}

float AIDatabase::LapLength() {
  return 0.0f;
}

float AIDatabase::SplitDistance(int) {
  return 0.0f;
}

}  // namespace ktrn
