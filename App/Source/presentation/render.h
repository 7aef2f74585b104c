// The render manager: draws the frame's scene and chooses which cars are drawn at full detail.
#pragma once
#include <cstdint>

#include "shell/gametypes.h"

namespace ktrn {

enum { RENDER_DETAIL_CARS = 16 };
// The key queue entry of F12 with no modifier: a screenshot.
enum { RENDER_SCREENSHOT_KEY = 0x58 };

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

  // Fills a ramp of 768 values (red, green, blue, 256 each, all three alike) of a type:
  // 0 black, 1 60000 everywhere, 2 identity, 3 to 6 two to sixteen levels, 7 to 10 brightening
  // curves. Types above 10 leave the ramp as it is.
  static void BuildGammaRamp(unsigned type, uint16_t *ramp);
  // A gamma fade from one ramp type to another over the time; with wait the call returns when
  // the fade is done.
  static void FadeGamma(int fromType, int toType, float seconds, bool wait);
};

extern Render render;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
