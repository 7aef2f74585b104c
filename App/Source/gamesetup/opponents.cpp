#include "gamesetup/opponents.h"

namespace ktrn {

// Without the vehicle lists of the game database no field is generated: the slots keep what
// the profile and the front end put in them.
void SetupExtraSlots() {}
void SetupOpponentSlots(const char *) {}
void PlaceGridFromSettings() {}
void PlaceGridByCarNumber() {}

}  // namespace ktrn
