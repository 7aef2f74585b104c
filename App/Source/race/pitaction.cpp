#include "race/pitaction.h"

namespace ktrn {

PitAction::PitAction() : owner(nullptr), slotIndex(-1), state(PIT_NONE), inUse(0), onPitLane(0) {
  // Until the menu is built from the car's setup no task offers anything.
  for (PitTask &t : tasks) t = {1, 0, 0};
}

void PitAction::SetTaskNeeded(bool needed, int task) {
  if (task < 0 || task >= PIT_TASK_COUNT) return;
  PitTask &t = tasks[task];
  if (!needed) {
    t = {1, 0, 0};
  } else if (t.count != 2) {
    t = {2, 1, 1};
  }
}

void PitAction::Reset() {
  state = PIT_NONE;
  inUse = 0;
}

// The pit menu, the stop plan, the crews and the stop's script arrive with the pit-stop issue.
void PitAction::Init(const char *) {}
void PitAction::LoadCrewModels() {}
void PitAction::ResetCrews() {}
void PitAction::Update(double) {}
void PitAction::UpdateCrews(float, double) {}
void PitAction::UpdateScript() {}
void PitAction::StartOnTrack() { state = PIT_NONE; }
void PitAction::StartInGarage() { state = PIT_SERVICED; }
void PitAction::MoveCrewToPit(int) {}
void PitAction::ApplyStateRecord(const PackedRecord &) {}

}  // namespace ktrn
