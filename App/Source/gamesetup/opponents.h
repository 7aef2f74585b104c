// The session generator: the computer-driven field of a session, the extra slot of the safety
// car and the starting grid. The generation itself comes with the game database issue.
#pragma once

namespace ktrn {

void SetupExtraSlots();                         // the slots beyond the 16-car field
void SetupOpponentSlots(const char *filter);    // fills the field and the used-slot count
void PlaceGridFromSettings();                   // grid and scoring positions by the default rule
void PlaceGridByCarNumber();                    // grid and scoring positions by car number

}  // namespace ktrn
