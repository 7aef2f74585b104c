#include "race/driver.h"

#include <cstring>

namespace ktrn {

bool Driver::raceStartRun = false;
int Driver::composureCount = 0;
StewardTimes stewardTimes;

Driver::Driver() {
  // Every field after the two members with constructors is plain data and starts at zero,
  // from the first timer to the last pit field; the named defaults follow.
  char *first = reinterpret_cast<char *>(&pitDecisionTime);
  char *end = reinterpret_cast<char *>(&pitDistanceSquared) + sizeof pitDistanceSquared;
  memset(first, 0, size_t(end - first));
  owner = nullptr;
  index = -1;
  pitSpot = nullptr;
  ClearLookAhead();
  brake = 1.0f;
  speedRatio = 1.0f;
  pitDecisionTime = FLT_MAX;
  tickSpeedCap = standingSpeedCap = FLT_MAX;
  requestCount = -1;
  waypointChanged = true;
  onTrack = true;
}

Driver::~Driver() {
  delete[] requests;
  requests = nullptr;
}

void Driver::SetOwner(Slot *slot) {
  owner = slot;
  vehicle.SetOwner(slot);
  scoring.owner = slot;
}

void Driver::SetIndex(int i) {
  index = i;
  vehicle.slotIndex = i;
  vehicle.pitAction.slotIndex = i;
  scoring.slotIndex = i;
}

void Driver::ClearLookAhead() {
  for (int i = 0; i < DRIVER_LOOK_AHEAD; ++i) {
    lookAhead[i] = nullptr;
    lookSpeed[i] = 0.0f;
  }
}

void Driver::Update() {}
void Driver::Restart(bool) {}
void Driver::ResetForStart(bool) {}
void Driver::ResetPath() {}
void Driver::ForgetCar(Slot *) {}
void Driver::CancelPit() { wantsPitLane = 0; }
bool Driver::StartDriving() { return false; }
void Driver::SetBranch(int b) {
  if (b == 0 || b == 1) branch = b;
}

}  // namespace ktrn
