// How much of each effect a car shows, as the simulation works it out: per wheel how much it
// slides, smokes and marks the road and how hot its brake glows; the engine's smoke and flames
// and the exhaust; and the values the car's drawing and sounds read besides (the fitted compound,
// the cockpit view's shake, when the engine fired, the steering lock, the engine fire). The
// drawing's emitters read the levels; what they remember between frames stays with the drawing.
#pragma once
#include <cstdint>

#include "vehicle/vehicledesc.h"

namespace ktrn {

// A wheel's levels, 0..1 each; the emitters read them from heavySlide on, in this order.
struct WheelEffectLevels {
  float heavySlide, slide, wetness, smoke, skidMark, reserved;
  int32_t slideCount;  // trunc(slide x 16)
  float brakeGlow;
};

struct VehicleEffectLevels {
  WheelEffectLevels wheels[VEHICLE_WHEELS];
  float exhaustEffects[3];  // engine smoke, flames and exhaust levels shown
  // The player's car's engine smoke (one level per damage kind) and low-speed exhaust, as the
  // high-detail model gives them; the model sets them on every update, and a reload of the
  // drawing leaves them as they are.
  float engineSmoke[3] = {};
  float lowSpeedExhaust = 0.0f;
  int tyreCompound;       // kind of the fitted compound (1 any, 2 hard ... 7 monsoon)
  float viewShake;        // the cockpit view's shake
  float engineStartTime;  // vehicle time at which the engine fired
  float steeringLock;     // radians at full steering
  float fire;             // the engine fire the car's sounds read; 0 until something sets it

  VehicleEffectLevels() { Reset(); }
  // What a freshly loaded drawing starts from (the engine smoke and low-speed exhaust aside).
  void Reset() {
    for (WheelEffectLevels &w : wheels) w = WheelEffectLevels{};
    for (float &e : exhaustEffects) e = 0.0f;
    tyreCompound = 1;
    viewShake = engineStartTime = steeringLock = fire = 0.0f;
  }
};

}  // namespace ktrn
