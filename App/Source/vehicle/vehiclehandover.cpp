// The high-detail side of a car's control changes and loading.
#include "vehicle/vehicle.h"

#include "physics/hdvehicle.h"

namespace ktrn {

void Vehicle::HandToHighDetail(bool) {}
void Vehicle::TakeFromHighDetail() {}
void Vehicle::LoadHighDetail() {}
// The local player's car moves by the high-detail model, to the dynamics manager's clock.
void Vehicle::StepHighDetail(double t) {
  if (hdVehicle.owner == owner) hdVehicle.Step((float)t);
}
bool Vehicle::HighDetailLimiterOn() const { return false; }
void Vehicle::SetPitLimiter(bool) {}
void Vehicle::StartHighDetailEngine() {}
void Vehicle::StopHighDetailEngine() {}
void Vehicle::FailHighDetailEngine() {}
int Vehicle::PlaceHighDetail() { return 0; }
void Vehicle::SetHighDetailVelocity() {}
void Vehicle::SetHighDetailCompound(int, int) {}
void Vehicle::HighDetailCentreOffset(Vector3 &) const {}
void Vehicle::SetHighDetailFuel(float) {}
void Vehicle::HoldHighDetail(bool) {}
void Vehicle::JackHighDetail(const float *) {}
float Vehicle::HighDetailAeroValue() const { return 0.0f; }
void Vehicle::SyncFromHighDetail() {}
void Vehicle::OnRepairEventHighDetail() {}
void Vehicle::OnServiceEventHighDetail() {}

}  // namespace ktrn
