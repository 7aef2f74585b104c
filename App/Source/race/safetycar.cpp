// The safety car: parking and deploying it, watching it wait for the leader, sending it in
// when the caution ends, and the records that tell the other nodes.
#include "race/safetycar.h"

#include <cstring>

#include "race/aidatabase.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/sessionrole.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

Slot &Car() { return slots[SAFETY_CAR_SLOT]; }

float Now() { return float(frameClocks.gameClock); }

}  // namespace

bool SafetyCar::TakesPart() const {
  const Slot &car = slots[SAFETY_CAR_SLOT];
  return dynMan.safetyCarCount > 0 && (car.flags & SLOT_ACTIVE) && car.GetControl() != CONTROL_NONE;
}

// The record holds only its type and the session time and is marked for delivery to all.
void SafetyCar::QueueRecord(int type) {
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EVENT, type, 0, RECORD_NO_OWNER, Now(), DELIVERY_ALL);
}

// Puts the car back without touching the deployed state or queueing a record.
void SafetyCar::Park(bool visible) {
  Slot &car = Car();
  car.MoveToStart(true, false);
  car.SetActive(visible);
  car.SetVisible(visible);
  car.SetDynamicsEnabled(visible);
  car.Stop();
  lastLine = 0;
  // Counts as on the pit lane from the start, so that driving out along it after a deployment is
  // not taken by Update for a return.
  onPitLane = 1;
}

// Starts a new deployment with its lap count at 0. The out record is queued by SetDeployed, and
// only when the car was not out already.
void SafetyCar::Deploy(bool awaitLeader) {
  Slot &car = Car();
  deployTime = Now();
  car.SetActive(true);
  car.SetVisible(true);
  car.SetDynamicsEnabled(true);
  car.vehicle.StartEngine(1);
  car.stopped = false;
  car.ResetForStart(awaitLeader);
  car.StartDriving();
  lapsLed = 0;
  awaitingLeader = awaitLeader;
  SetDeployed(true);
  lastLine = 0;
  // Read after ResetForStart, so it belongs to the place the car really starts from.
  deployDistance = car.vehicle.GetLapDistance();
}

void SafetyCar::SetDeployed(bool on) {
  // Calling this again with the same state does nothing, so each change queues one record.
  if (on == deployed) return;
  deployed = on;
  QueueRecord(on ? SAFETY_CAR_OUT_RECORD : SAFETY_CAR_IN_RECORD);
}

// Applies a state that came from a record, so it queues none itself; otherwise a received record
// would be sent on again.
void SafetyCar::SetDeployedFlag(bool on) {
  if (on && !deployed) lastLine = 0;
  deployed = on;
}

void SafetyCar::ApplyCautionRecord() {
  awaitingLeader = true;
  CompleteLap();
}

bool SafetyCar::OnTimingLine(int line) {
  // A lap counts only when the finish line follows the second sector line: 1, 2, 0 completes one,
  // while 0 straight after 1 or another 0 does not.
  if ((steward.cautionState > 0 || game.sessionPhase < SPHASE_GREEN) && line == 0 && lastLine == 2) {
    CompleteLap();
    // The queue laps of the cars behind are counted against the safety car's own.
    ++Car().scoring.queueLaps;
  }
  if (game.sessionPhase == SPHASE_FORMATION) Car().RequestPit();
  // Compared before lastLine is overwritten, as the caller needs to know whether this crossing is
  // new.
  const bool changed = line != lastLine;
  lastLine = line;
  return changed;
}

void SafetyCar::CompleteLap() {
  ++lapsLed;
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i)
    if (slots[i].GetControl() != CONTROL_NONE) --slots[i].scoring.raceDistanceLaps;
}

float SafetyCar::GetLapDistance() const { return slots[SAFETY_CAR_SLOT].vehicle.GetLapDistance(); }

float SafetyCar::GetPathDistance() const {
  Slot &car = Car();
  const int saved = car.scoring.nextLine;
  // The distance is worked out with the line this object last saw. The slot's own value is put
  // back afterwards, so the call leaves the car unchanged.
  car.scoring.nextLine = lastLine;
  const float d = car.vehicle.GetPathDistance();
  car.scoring.nextLine = saved;
  return d;
}

int SafetyCar::PitExitQueueLaps(const Slot &car, bool serviced) const {
  if (!serviced || !TakesPart()) return 0;
  // With the safety car at 1200 and the leaving car at 1500 the result is -1; at equal distances
  // it is 0.
  return GetPathDistance() < car.vehicle.GetPathDistance() ? -1 : 0;
}

float SafetyCar::GetTimeBase() const {
  if (sessionRole.IsMultiplayer() && !(game.authority & 1)) return slots[SAFETY_CAR_SLOT].lastStateTime;
  return Now();
}

// Copies the state field by field and queues no record. A field added to the class has to be added
// here as well.
void SafetyCar::CopyFrom(const SafetyCar &other) {
  deployed = other.deployed;
  awaitingLeader = other.awaitingLeader;
  lastLine = other.lastLine;
  onPitLane = other.onPitLane;
  lapsLed = other.lapsLed;
  deployDistance = other.deployDistance;
  deployTime = other.deployTime;
}

// Has two halves: while the car is in, it waits for the moment to go out; while it is out, it
// watches for the leader and for its own return to the pit lane.
void SafetyCar::Update() {
  if (!TakesPart()) return;
  Slot &car = Car();
  const int caution = steward.cautionState;
  const float lap = aiDatabase.lapLength;
  if (!deployed) {
    if (caution != 0 && caution != 6 && caution != 7) {
      const int place = steward.GetSlotAtPosition(0);
      const Slot *leader = place >= 0 && place < FIELD_SLOT_COUNT ? &slots[place] : nullptr;
      if (leader && leader->GetControl() != CONTROL_NONE) {
        const float d = leader->vehicle.GetLapDistance();
        // The leader must be late in its lap, so the car comes out ahead of it. On a lap of 5000
        // the window is from 4250 to 4750, with both ends left out.
        if (d > 0.85f * lap && d < 0.95f * lap) {
          Deploy(true);
          // Queued after the out record that Deploy has just made, so receivers get the two in
          // that order.
          if (caution > 1) QueueRecord(SAFETY_CAR_CAUTION_RECORD);
        }
      }
    }
  } else {
    if (awaitingLeader && steward.orderCount > 0) {
      const int place = steward.order[0];
      if (place >= 0 && place < FIELD_SLOT_COUNT && slots[place].GetControl() != CONTROL_NONE) {
        Slot &leader = slots[place];
        float g = car.LapDistanceTo(leader);
        g = -g;  // the safety car's distance minus the leader's
        // Close together, the gap is measured again from the two positions along the track's
        // direction at the leader. Without a waypoint the lap-distance gap is kept.
        if (g > -50.0f && g < 50.0f) {
          const Waypoint *w = leader.vehicle.GetNearestWaypoint();
          if (w) {
            Vector3 apart;
            Vector3::Subtract(car.vehicle.position, leader.vehicle.position, apart);
            g = Vector3::Dot(apart, w->lineDirection);
          }
        }
        // The wait ends once the safety car is less than 30 ahead of the leader or up to 50 behind
        // it: a gap of 29 ends it, 30 does not.
        if (g >= -50.0f && g < 30.0f) awaitingLeader = false;
      }
    }
    // Asked again on each update for as long as the car is out and there is no caution.
    if (caution == 0) car.RequestPit();
    const int p = car.branch == 1 ? 1 : 0;
    // Only the step from the track onto the pit lane ends the deployment, which is why the last
    // update's value is kept.
    if (onPitLane == 0 && p == 1) SetDeployed(false);
    onPitLane = p;
  }
  car.vehicle.view.headlight = deployed ? 1 : 0;
}

}  // namespace ktrn
