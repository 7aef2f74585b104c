#include "race/pitcrew.h"

#include "vehicle/slot.h"

namespace ktrn {

namespace {

PitCrew *currentCrews[PIT_CREW_SLOTS] = {};

}  // namespace

PitCrew *CurrentPitCrew(const Slot &slot) {
  // The slot's place in the table of slots: a slot whose index is not set yet still has one.
  const long i = &slot >= slots && &slot < slots + SLOT_COUNT ? long(&slot - slots) : long(slot.slotIndex);
  return i >= 0 && i < PIT_CREW_SLOTS ? currentCrews[i] : nullptr;
}

void SetCurrentPitCrew(int slotIndex, PitCrew *crew) {
  if (slotIndex >= 0 && slotIndex < PIT_CREW_SLOTS) currentCrews[slotIndex] = crew;
}

}  // namespace ktrn
