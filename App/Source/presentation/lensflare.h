// Lens flare of the sun.
#pragma once
#include "engine/vecmath.h"
#include "shell/gametypes.h"

namespace ktrn {

class LensFlare {
public:
  // Where the sun is (unit direction towards it) and how strongly it flares: the lighting
  // sets both every frame; 0 when the scene has no sun.
  Vector3 sunDirection{0.0f, 1.0f, 0.0f};
  float sunBrightness = 0.0f;

  GRes Init();
  GRes Post();
  void SetSunDirection(const Vector3 &direction) { sunDirection = direction; }
};

extern LensFlare lensFlare;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
