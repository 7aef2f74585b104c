#include "vehicle/vehiclesound.h"

namespace ktrn {

VehicleSound::VehicleSound()
    : carPosition{0.0f, 0.0f, 0.0f},
      carVelocity{0.0f, 0.0f, 0.0f},
      carEngineSpeed(0.0f),
      carThrottle(0.0f),
      transmissionSpeed(0.0f),
      transmissionLoad(0.0f) {
  carOrientation.SetIdentity();
}

void VehicleSound::SetCarState(const Vector3 &position, const Matrix3 &orientation, const Vector3 &velocity,
                               float engineSpeed, float throttle) {
  carPosition = position;
  carOrientation = orientation;
  carVelocity = velocity;
  carEngineSpeed = engineSpeed;
  carThrottle = throttle;
}

// No samples are loaded yet, so there is nothing to start or stop.
void VehicleSound::Load(int) {}
void VehicleSound::Free() {}
void VehicleSound::StopAll() {}
void VehicleSound::Trigger(int, int, float, float) {}
void VehicleSound::PlayBackfire() {}
void VehicleSound::PlayShiftUp() {}
void VehicleSound::PlayShiftDown() {}

}  // namespace ktrn
