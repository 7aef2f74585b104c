// The sound manager: engine and event sounds of the cars, music and the pit lane.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class Sound {
public:
  GRes Enter();
  GRes Setup();
  GRes Init();
  GRes Restart();
  void Update();
  GRes Post();
  GRes Exit();
  void FadeMusicOut(float seconds);  // fades the menu music out
};

extern Sound sound;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
