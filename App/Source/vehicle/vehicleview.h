// What a car shows of itself: the pose its body is drawn at, its wheels, which detachable parts
// are on it, its lamps and the marks the state records carry. The simulation and the received
// records write it; the state records are packed from it; the drawing reads it.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"
#include "vehicle/vehicledesc.h"

namespace ktrn {

struct VehicleView {
  // Every detachable part on the car: 0-3 the tyres, 4 the front wing, 5 the rear wing, 6-13 debris.
  static constexpr uint16_t kAllParts = 0x3FFF;

  // The shown pose of the body. The drawn origin (rootPosition) sits at position + orientation x
  // the body offset of the car's drawing.
  Vector3 position;
  Vector3 angles;
  Matrix3 orientation;
  Vector3 rootPosition;
  float heightOffset;  // added to the wheels' heights in the state records
  struct Wheel {
    float height;     // the hub height last handed in by the simplified model or a record
    float spinAngle;  // the spin angle shown, radians
  } wheels[VEHICLE_WHEELS];
  uint16_t partFlags;  // one bit per detachable part: set while it is on the car
  uint8_t retired;
  uint8_t brakeLight;
  uint8_t reverseLight;
  uint8_t headlight;
  uint8_t warningLight;
  uint8_t pitLimiter;  // the pit limiter as recorded

  VehicleView() { Reset(); }
  // Every field back to a car that shows nothing yet: at the origin, all parts on, lamps off.
  void Reset() {
    position = angles = rootPosition = Vector3{0.0f, 0.0f, 0.0f};
    orientation.SetIdentity();
    heightOffset = 0.0f;
    for (Wheel &w : wheels) w = Wheel{0.0f, 0.0f};
    partFlags = kAllParts;
    retired = brakeLight = reverseLight = headlight = warningLight = pitLimiter = 0;
  }
  // The body's pose, with the drawn origin at bodyOffset (car coordinates) from it.
  void SetPose(const Vector3 &bodyPosition, const Vector3 &eulerAngles, const Matrix3 &matrix,
               const Vector3 &bodyOffset) {
    angles = eulerAngles;
    orientation = matrix;
    position = bodyPosition;
    matrix.TransformPoint(bodyPosition, bodyOffset, rootPosition);
  }
};

}  // namespace ktrn
