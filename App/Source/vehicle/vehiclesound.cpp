#include "vehicle/vehiclesound.h"

namespace ktrn {

// No samples are loaded yet, so there is nothing to start or stop.
void VehicleSound::Load(int) {}
void VehicleSound::Free() {}
void VehicleSound::StopAll() {}
void VehicleSound::Trigger(int, int, float, float) {}
void VehicleSound::PlayBackfire() {}
void VehicleSound::PlayShiftUp() {}
void VehicleSound::PlayShiftDown() {}

}  // namespace ktrn
