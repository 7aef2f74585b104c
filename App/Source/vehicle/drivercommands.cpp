// The in-race commands of the player's car (hand-over to the AI, seat and view adjustments).
#include "vehicle/dynman.h"

namespace ktrn {

// The driver commands come with their issue; the step loop and Init already call them at
// their places.
void DynMan::HandleDriverCommands() {}

void DynMan::ClampSeatSettings() {}

}  // namespace ktrn
