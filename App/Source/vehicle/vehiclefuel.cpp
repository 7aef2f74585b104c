// Fuel, mass and pit-stop operations of a car: what the driver, the pit crew, the steward and
// the session change about it, and the values of its rigid-body file the build needs.
#include "physics/tiremanager.h"
#include "vehicle/vehicle.h"

namespace ktrn {

void VehicleWheel::ApplyPuncture() {
  if (punctured) return;
  punctured = 1;
  springRate *= 0.28f;
  damperRate *= 4.0f;
  grip *= 0.3f;
  dryGrip *= 0.3f;
  wetGrip *= 0.3f;
}

void Vehicle::UpdateMass() {
  totalMass = mass + fuel * FUEL_DENSITY + addedMass;
  // A car without a model keeps no mass to push, whatever fuel or ballast it is given.
  inverseMass = mass > 0.0f && totalMass > 0.0f ? 1.0f / totalMass : 0.0f;
}

void Vehicle::SetFuel(float litres) {
  fuel = litres;
  UpdateMass();
  if (IsLocalPlayerCar()) SetHighDetailFuel(litres);
}

void Vehicle::SetWeightPenalty(float kg) {
  addedMass = kg == 0.0f ? 0.1f : kg;
  UpdateMass();
}

void Vehicle::SetPitHold(bool on) {
  if (IsLocalPlayerCar()) {
    HoldHighDetail(on);
    return;
  }
  if (on) velocity = Vector3{0, 0, 0};
}

void Vehicle::SetJackHeights(const float heights[VEHICLE_WHEELS]) {
  if (IsPlayerSlot()) JackHighDetail(heights);  // a dedicated host's own player model too
  for (int i = 0; i < VEHICLE_WHEELS; ++i) wheels[i].jackHeight = heights[i];
}

const char *Vehicle::GetTyreCompoundName() const {
  if (!tireBrand || compound < 0 || compound >= tireBrand->compoundCount) return "";
  return tireBrand->compounds[compound].name.Get();
}

float Vehicle::GetAeroValue() const {
  if (control == CONTROL_PLAYER && IsPlayerSlot()) return IsLocalPlayerCar() ? HighDetailAeroValue() : 0.0f;
  return (drag[2] - builtDrag) + (builtDownforce - downforce);
}

}  // namespace ktrn
