// Which crew serves each slot's car now. The pit-stop model sets it as it picks the car's own
// crew or the penalty's; the car model, the partner car's crew and the record dispatcher (a
// replay's crew poses) ask for it. The fields the car model reads (whether the crew runs, whether
// its chief has let go of the car, where it holds the car in the box, the push) are the first of
// the crew itself, characters/pitcrew.h.
#pragma once
#include "characters/pitcrew.h"

namespace ktrn {

class Slot;

// The crew serving a slot's car now, or null. A slot outside the table has none.
PitCrew *CurrentPitCrew(const Slot &slot);
void SetCurrentPitCrew(int slotIndex, PitCrew *crew);

}  // namespace ktrn
