#include "characters/animationmanager.h"

#include "shell/trace.h"

namespace ktrn {

GRes AnimationManager::Init() {
  TRACE(2, "Entered AnimationManager::Init()");
  return 0;
}

GRes AnimationManager::Restart() {
  TRACE(2, "Entered AnimationManager::Restart()");
  return 0;
}

void AnimationManager::Update(double) {}

GRes AnimationManager::Post() {
  TRACE(2, "Entered AnimationManager::Post()");
  return 0;
}

}  // namespace ktrn
