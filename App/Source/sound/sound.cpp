#include "sound/sound.h"

#include "shell/trace.h"

namespace ktrn {

GRes Sound::Enter() {
  TRACE(2, "Entered Sound::Enter()");
  return 0;
}

GRes Sound::Setup() {
  TRACE(2, "Entered Sound::Setup()");
  return 0;
}

GRes Sound::Init() {
  TRACE(2, "Entered Sound::Init()");
  return 0;
}

GRes Sound::Restart() {
  TRACE(2, "Entered Sound::Restart()");
  return 0;
}

void Sound::Update() {}

GRes Sound::Post() {
  TRACE(2, "Entered Sound::Post()");
  return 0;
}

GRes Sound::Exit() {
  TRACE(2, "Entered Sound::Exit()");
  return 0;
}

void Sound::FadeMusicOut(float) {}

}  // namespace ktrn
