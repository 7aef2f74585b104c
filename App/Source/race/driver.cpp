#include "race/driver.h"

namespace ktrn {

Driver::Driver() : owner(nullptr), index(-1), pitSpot(nullptr) {}

void Driver::SetOwner(Slot *slot) {
  owner = slot;
  vehicle.owner = slot;
  vehicle.pitAction.owner = slot;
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

}  // namespace ktrn
