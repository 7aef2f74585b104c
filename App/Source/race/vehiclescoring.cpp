#include "race/vehiclescoring.h"

#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

VehicleScoring::VehicleScoring()
    : owner(nullptr),
      slotIndex(-1),
      laps(0),
      nextLine(0),
      stepLapDistance(0.0f),
      raceDistanceLaps(0),
      startState(0),
      gridPosition(-1),
      gridTime(-1.0f),
      position(0),
      classPosition(0),
      finishStatus(FINISH_RUNNING),
      retireReason(0),
      bestLap(-1.0f),
      bestSplit1(-1.0f),
      bestSplit2(-1.0f),
      bestLapTime2(-1.0f),
      bestLapSplit1(-1.0f),
      bestLapSplit2(-1.0f),
      finishTime(0.0f),
      personalBest(-1.0f),
      leaderTimes{-1.0f, -1.0f, -1.0f},
      carAhead(nullptr),
      carBehind(nullptr),
      queueLaps(0) {}

void VehicleScoring::ResetBestTimes() {
  bestLap = bestSplit1 = bestSplit2 = -1.0f;
  bestLapTime2 = bestLapSplit1 = bestLapSplit2 = -1.0f;
  personalBest = -1.0f;
}

void VehicleScoring::SetPosition(int p) {
  position = p;
  int ahead = 0;
  if (owner) {
    for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
      const Slot *other = dynMan.order[i];
      if (!other || other == owner) continue;
      if (other->categoryIndex == owner->categoryIndex && other->scoring.position < p) ++ahead;
    }
  }
  classPosition = ahead + 1;
}

void VehicleScoring::SaveGridPosition() {
  gridPosition = position;
  gridTime = bestLap;
}

void VehicleScoring::RestoreGridPosition() { SetPosition(gridPosition); }

void VehicleScoring::ClearFinishStatus() { finishStatus = FINISH_RUNNING; }

float VehicleScoring::GetBestTime(int index) const {
  switch (index) {
    case 0: return bestLap;
    case 1: return bestSplit1;
    case 2: return bestSplit2;
    default: return -1.0f;
  }
}

const char *VehicleScoring::GetRetireReasonName(int reason) {
  switch (reason) {
    case 1: return "Engine";
    case 2: return "Gearbox";
    case 3:
    case 7: return "Clutch";
    case 4: return "Suspension";
    case 5: return "Brakes";
    case 6: return "Accident";
    case 8: return "Electronics";
    case 9: return "Fuel";
    default: return "DNF";
  }
}

// The lap counting, the rules and the penalty records come with the scoring and rules issue;
// until then a car's scoring changes only through the calls above.
void VehicleScoring::Reset() {}
void VehicleScoring::ResetStartState() {}
void VehicleScoring::Update(float) {}
void VehicleScoring::CheckBlueFlags(float) {}
bool VehicleScoring::CheckStart(int, int) { return false; }
void VehicleScoring::CheckCautionRules(int, int) {}
void VehicleScoring::CrossLine(float, float, int, int) {}
void VehicleScoring::ApplyStopGo(const PackedRecord &) {}
void VehicleScoring::ApplyPenaltyServed() {}
void VehicleScoring::ApplyRetireEvent(const PackedRecord &) {}
void VehicleScoring::ApplyDisqualify() {}

}  // namespace ktrn
