// The render manager: draws the frame's scene and chooses which cars are drawn at full detail.
#pragma once
#include <cstdint>

#include "shell/gametypes.h"

namespace ktrn {

enum { RENDER_DETAIL_CARS = 16 };

class Render {
public:
  // 1 while the car at that place of the dynamics manager's ordered slot list is drawn at full
  // detail.
  uint8_t fullDetail[RENDER_DETAIL_CARS] = {};

  GRes Init();
  GRes Restart();  // every car at full detail again
  void Update();   // the detail choice, then the frame's scene
  GRes Post();
  // When more cars are used than "Max Visible Vehicles" allows, only the nearest to the camera
  // (by the weights below) keep full detail; the others are drawn as their body alone.
  void SelectDetailVehicles();
};

extern Render render;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
