// The car's shape as its drawing was loaded: the reference values the car models are built from
// (the body's box and its lowest point, each tyre's extent and radius) and where the drawn origin
// sits on the physics body. Loading the car's drawing (or the server program's fixed wheels)
// fills the box and the tyres; building the car model sets the body offset; the simulation reads
// them here, the drawing too.
#pragma once
#include <cfloat>

#include "vehicle/vehicledesc.h"

namespace ktrn {

struct VehicleShape {
  float bodyOffset[3];  // the drawn origin relative to the physics body (its centre of gravity)
  float rootBounds[6];  // the body's own min x, y, z then max x, y, z
  float carBounds[6];   // the body, tyres, spindles and wings together
  float lowestPoint;    // lowest y of the body and of the pieces shown at load
  struct Wheel {
    float tyreBounds[6];  // the tyre's own min x, y, z then max x, y, z
    float radius;         // 0.3675 x the tyre's x extent; 0.25 without a tyre
  } wheels[VEHICLE_WHEELS];

  VehicleShape() { Reset(); }
  // A car with nothing loaded: empty boxes, no offset, the default tyre radius.
  void Reset() {
    for (int k = 0; k < 3; ++k) {
      bodyOffset[k] = 0.0f;
      rootBounds[k] = carBounds[k] = FLT_MAX;
      rootBounds[k + 3] = carBounds[k + 3] = -FLT_MAX;
    }
    lowestPoint = 0.0f;
    for (Wheel &w : wheels) {
      for (float &b : w.tyreBounds) b = 0.0f;
      w.radius = 0.25f;
    }
  }
};

}  // namespace ktrn
