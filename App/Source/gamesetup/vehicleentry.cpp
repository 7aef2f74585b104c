#include "gamesetup/vehicleentry.h"

namespace ktrn {

VehicleEntry::VehicleEntry()
    : eyePoint{0, 0, 0}, number{}, team{}, pitGroup{}, driver{}, driver2{}, description{}, classes{} {}

// The category lists of the game database are read with the game database issue; until then
// no car has a category.
int VehicleEntry::GetCategory(char *name, int nameLength, char *text, int textLength, bool) const {
  if (name && nameLength > 0) name[0] = 0;
  if (text && textLength > 0) text[0] = 0;
  return 0;
}

}  // namespace ktrn
