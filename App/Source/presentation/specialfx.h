// Special effects: particles, skid marks and surface effects of the track.
#pragma once
#include <cstdint>

#include "shell/gametypes.h"

namespace ktrn {

// One track surface kind of the effects file, as far as the car physics reads it.
struct SurfaceEffect {
  float dryGrip;
  float wetGrip;
};

class SpecialFX {
public:
  int32_t surfaceCount = 0;
  SurfaceEffect *surfaces = nullptr;  // the track's surface table; none until a track is read
  float PlayerTireWear = 1.0f;  // the race's tire wear of the player's car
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
