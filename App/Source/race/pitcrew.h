// A car's pit crew as the car model sees it: whether the crew runs its script, whether the
// step it runs has let go of the car, where it holds the car in the box and whether it pushes.
// The crew itself (its people and their animation) fills that record.
#pragma once
#include "characters/pitcrew.h"

namespace ktrn {

class Slot;

// The crew serving a slot's car now, or null. A slot outside the table has none.
PitCrew *CurrentPitCrew(const Slot &slot);
void SetCurrentPitCrew(int slotIndex, PitCrew *crew);

}  // namespace ktrn
