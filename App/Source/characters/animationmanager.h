// Animated characters: trackside people, marshals, pit crew and the driver.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class AnimationManager {
public:
  GRes Init();  // loads the track's animated objects
  GRes Restart();
  void Update(double timeStep);  // advances the animations
  GRes Post();
};

extern AnimationManager animationManager;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
