#include "race/driver.h"

namespace ktrn {

Driver::Driver() : owner(nullptr), index(-1), pitSpot(nullptr), relinkPath(0), wantsPitLane(0), branch(0) {}

void Driver::SetOwner(Slot *slot) {
  owner = slot;
  vehicle.SetOwner(slot);
  scoring.owner = slot;
}

void Driver::SetIndex(int i) {
  index = i;
  vehicle.slotIndex = i;
  vehicle.pitAction.slotIndex = i;
  scoring.slotIndex = i;
}

void Driver::Update() {}
void Driver::Restart(bool) {}
void Driver::ResetForStart(bool) {}
void Driver::ResetPath() {}
void Driver::ForgetCar(Slot *) {}

// The pit model's side of a request and the driving itself come with the driver issue.
void Driver::CancelPit() { wantsPitLane = 0; }
bool Driver::StartDriving() { return false; }
void Driver::SetBranch(int b) {
  if (b == 0 || b == 1) branch = b;
}

}  // namespace ktrn
