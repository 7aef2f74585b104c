#include "race/pitaction.h"

namespace ktrn {

PitAction::PitAction() : owner(nullptr), slotIndex(-1), state(PIT_NONE), inUse(0) {}

void PitAction::Reset() {
  state = PIT_NONE;
  inUse = 0;
}

// The pit menu, the stop plan, the crews and the stop's script arrive with the pit-stop issue.
void PitAction::Init(const char *) {}
void PitAction::LoadCrewModels() {}
void PitAction::ResetCrews() {}
void PitAction::Update(double) {}
void PitAction::UpdateScript() {}
void PitAction::StartOnTrack() { state = PIT_NONE; }
void PitAction::StartInGarage() { state = PIT_SERVICED; }
void PitAction::MoveCrewToPit(int) {}
void PitAction::ApplyStateRecord(const PackedRecord &) {}

}  // namespace ktrn
