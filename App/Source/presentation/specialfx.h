// Special effects: particles, skid marks and surface effects of the track.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class SpecialFX {
public:
  float PlayerFuelMult = 1.0f;  // the race's fuel use of the player's car
  GRes Enter();
  GRes Setup();
  GRes Init();  // reads the effects definitions
  GRes Restart();
  void Update();
  GRes Post();
  GRes Exit();
  void Pause(bool paused);  // pauses or resumes the animated layer of the effect material
};

extern SpecialFX specialFX;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
