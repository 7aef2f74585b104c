#include "race/steward.h"

#include "race/aidatabase.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

Steward::Steward()
    : order{}, orderCount(0), formationEndTime(0.0f), pitExitBlink(0), cautionState(0), raceScale(1.0f),
      pitOrderCount(0),
      pitShareCounts{} {}

GRes Steward::Setup() {
  TRACE(2, "Entered Steward::Setup()");
  return 0;
}

GRes Steward::Init() {
  TRACE(2, "Entered Steward::Init()");
  return 0;
}

GRes Steward::Restart() {
  TRACE(2, "Entered Steward::Restart()");
  return 0;
}

void Steward::Update() {}

GRes Steward::Post() {
  TRACE(2, "Entered Steward::Post()");
  return 0;
}

int Steward::MarshalPostCount() {
  return 0;
}

float Steward::MarshalPostDistance(int) {
  return 0.0f;
}

// The start rules (grid, pits, garages by session and phase) come with the steward issue; until
// then no car has a known start location.
bool Steward::GetStartLocation(Slot &, Vector3 &position, Matrix3 &orientation) {
  position = Vector3{0, 0, 0};
  orientation.SetIdentity();
  return false;
}

namespace {

bool CopySpot(const PathSpot *spot, Vector3 &position, Vector3 &orientation) {
  if (!spot) return false;
  position = spot->position;
  orientation = spot->orientation;
  return true;
}

}  // namespace

// Places past the AI file's grid continue its two columns (the database's own rule).
bool Steward::GetGridSpot(Slot &slot, Vector3 &position, Vector3 &orientation) {
  return aiDatabase.GetGridSpot(slot.scoring.gridPosition - 1, position, orientation);
}

bool Steward::GetPitSpot(Slot &slot, Vector3 &position, Vector3 &orientation) {
  if (slot.pitIndex < 0) slot.AssignPit();
  return CopySpot(aiDatabase.GetPitSpot(slot.pitIndex), position, orientation);
}

bool Steward::GetGarageSpot(Slot &slot, Vector3 &position, Vector3 &orientation) {
  if (slot.pitIndex < 0 || slot.garage < 0) slot.AssignPit();
  return CopySpot(aiDatabase.GetGarageSpot(slot.pitIndex, slot.garage), position, orientation);
}

const char *Steward::GetPitTeamName(int pit) const {
  if (pit < 0 || pit >= pitOrderCount || pit >= PIT_ORDER_ROOM) return nullptr;
  return pitTeamNames[pit].Get();
}

int Steward::GetPitShareCount(int pit) const {
  if (pit < 0 || pit >= pitOrderCount || pit >= PIT_ORDER_ROOM) return DEFAULT_PIT_SHARE;
  return pitShareCounts[pit];
}

void Steward::WriteSlotResults(int, bool, bool) {}
void Steward::ShowUsedPitBoxes() {}
void Steward::DestroyGridAnimations() {}
void Steward::ApplyMarshalFlags(const PackedRecord &) {}
void Steward::ApplyStartCountdown(const PackedRecord &) {}
void Steward::ApplyPhaseChange(const PackedRecord &) {}
void Steward::ApplyFlag(int) {}
void Steward::CloseGridGap(int) {}

}  // namespace ktrn
