/*
 * Keeps one car's score through a session: laps, times, position, penalties and finish status. A
 * touched timing line enters at OnTimingTrigger, which drops crossings that don't count, queues a
 * record of the rest and hands them to CrossLine, where laps are timed and counted and the finish
 * is decided. Penalties, retirements and disqualifications work in two steps: one method queues a
 * record, and a matching Apply method changes the state. Reset must run before laps can be stored,
 * because it sizes the per-lap lists that Clear empties.
 */
#include "race/vehiclescoring.h"

#include <cfloat>
#include <climits>

#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/messagelist.h"
#include "multiplayer/hotlap.h"
#include "race/steward.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

VehicleScoring::VehicleScoring()
    : owner(nullptr),
      slotIndex(-1),
      laps(0),
      nextLine(0),
      lapDistance(-1.0f),
      stepLapDistance(0.0f),
      raceDistanceLaps(0),
      startState(0),
      lastLapTime(-1.0f),
      split1(-1.0f),
      split2(-1.0f),
      gridPosition(-1),
      gridTime(-1.0f),
      position(0),
      classPosition(0),
      carriedLaps(0),
      finishStatus(FINISH_RUNNING),
      retireReason(0),
      stopGoCount(0),
      stopGo{},
      lapState(0),
      lapStart(0.0f),
      bestLap(-1.0f),
      bestSplit1(-1.0f),
      bestSplit2(-1.0f),
      bestLapTime2(-1.0f),
      bestLapSplit1(-1.0f),
      bestLapSplit2(-1.0f),
      bestLapStart(-1.0f),
      finishTime(0.0f),
      personalBest(-1.0f),
      localPlayerDrives(false),
      lapCapacity(0),
      lapsLed(0),
      leaderTimes{-1.0f, -1.0f, -1.0f},
      carAhead(nullptr),
      carBehind(nullptr),
      totalFines(0.0f),
      wrongWayDistance(0.0f),
      queueLaps(0) {}

void VehicleScoring::ResetBestTimes() {
  // Negative means no time yet. CrossLine accepts any positive lap while the best is below zero,
  // but a best of zero could not be beaten.
  bestLap = bestSplit1 = bestSplit2 = -1.0f;
  bestLapTime2 = bestLapSplit1 = bestLapSplit2 = -1.0f;
  personalBest = -1.0f;
}

// The class position is one more than the number of cars of the same category with a smaller
// position: a car in 5th with class rivals in 1st and 3rd is 3rd in class. The other cars'
// positions are read as they stand now, so a later change to them does not update this car.
// Without an owner the result is 1.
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

// Going through SetPosition works the class position out again from the cars now in the field.
void VehicleScoring::RestoreGridPosition() { SetPosition(gridPosition); }

void VehicleScoring::ClearFinishStatus() {
  finishStatus = FINISH_RUNNING;
  totalFines = 0.0f;
}

// The best splits can come from different laps than the best lap, so they need not add up to one
// real lap. A result of -1 means either no time yet or an unknown index.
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

namespace {

// These numbers go into the record headers, and ApplyRetireEvent compares against them, so sender
// and receiver must agree on them.
enum { EVENT_CROSSING = 8, EVENT_STOPGO = 22, EVENT_SERVED = 23, EVENT_RETIRED = 24, EVENT_BACK = 25, EVENT_DQ = 26 };

float Now() { return float(frameClocks.gameClock); }

// Players and the AI answer for their own conduct; remote and replayed cars are judged where
// they are driven.
bool JudgedHere(const Slot *car) {
  // A score without an owner counts as judged here.
  if (!car) return true;
  const int c = car->GetControl();
  return c == CONTROL_PLAYER || c == CONTROL_AI;
}

bool IsLocalPlayerCar(const Slot *car) { return car && car == dynMan.playerSlot; }

void Notice(const char *label, const char *text) {
  char a[64], b[64], line[160];
  SafeCopy(a, dictionary.Translate(label));
  SafeCopy(b, dictionary.Translate(text ? text : ""));
  SafeFormat(line, sizeof line, "%s %s", a, b);
  messageList.Add(line, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
}

}  // namespace

void VehicleScoring::Clear() {
  // Laps led are added up across sessions, so they must be counted before the positions and the
  // lap count are wiped. Entries of 0, meaning no known position, add nothing.
  for (int i = 0; i < int(lapPositions.size()) && i < laps; ++i) lapsLed += lapPositions[size_t(i)] == 1 ? 1 : 0;
  lapEndTimes = std::vector<float>();
  lapTimes = std::vector<float>();
  lapPositions = std::vector<unsigned char>();
  // A capacity of zero keeps the lap getters and CrossLine from indexing the emptied lists until
  // Reset sizes them again.
  lapCapacity = 0;
  laps = 0;
  nextLine = LINE_FINISH + 2;
  lapDistance = -1.0f;
  lastLapTime = split1 = split2 = -1.0f;
  bestLapStart = -1.0f;
  retireReason = 0;
  stopGoCount = 0;
  lapState = 0;
  lapStart = 0.0f;
  finishTime = 0.0f;
  carAhead = carBehind = nullptr;
  wrongWayDistance = 0.0f;
  queueLaps = 0;
  pitStops = 0;
  stepLapDistance = 0.0f;
  ResetStartState();
}

void VehicleScoring::Reset() {
  Clear();
  finishStatus = FINISH_RUNNING;
  if (game.sessionKind == SESSION_RACE) {
    // A race car counts as past the second split, so its first touch of the finish line is
    // accepted. With lapState 0 that touch starts the clock, once formation is over, without
    // counting a lap.
    startState = 3;
    nextLine = 2;
    lapState = 0;
  } else {
    // Elsewhere the car must pass sector 1 first. With lapState 1 its first finish crossing counts
    // as a lap but gets no time, since the lap had no timed start.
    startState = 5;
    nextLine = 0;
    lapState = playerFile.settingsType.value == GAMETYPE_TIMETRIAL ? 0 : 1;
  }
  const int limit = steward.lapsLimit;
  // A limit of 10 gives ten entries, 0 to 9; no limit, or one too large, gives the maximum.
  lapCapacity = (limit > LAP_CAPACITY_MAX - 1 || limit < 1) ? LAP_CAPACITY_MAX : limit;
  lapEndTimes = std::vector<float>(size_t(lapCapacity), -1.0f);
  lapTimes = std::vector<float>(size_t(lapCapacity), -1.0f);
  lapPositions = std::vector<unsigned char>(size_t(lapCapacity), 0);
  const bool championshipRace =
      game.sessionKind == SESSION_RACE && playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP;
  // Laps carried into a championship race have no times here: their entries keep the -1 and 0 set
  // above.
  laps = championshipRace && carriedLaps > 0 ? carriedLaps : 0;
}

// Laps count from 0 here but from 1 in GetLapEndTime.
float VehicleScoring::GetLapTime(int lap) const {
  if (lap < 0 || lap >= laps || lap >= lapCapacity) return -1.0f;
  return lapTimes[size_t(lap)];
}

// Lap 1 is entry 0. The lap in progress may be asked for too; its entry holds the -1 from Reset
// until the line is crossed.
float VehicleScoring::GetLapEndTime(int lap) const {
  if (lap < 1 || lap > laps + 1 || lap - 1 >= lapCapacity) return -1.0f;
  return lapEndTimes[size_t(lap - 1)];
}

// Leaves the car as if it had just crossed the finish line: sector 1 is due next and the lap is
// timed.
void VehicleScoring::SetLapStart(float t) {
  nextLine = 0;
  lapStart = t;
  lapState = 2;
}

// A caller passes the lowest flag-rule level at which its check applies; 0 suits plain timing.
// SPHASE_OVER is included so that cars still on track can complete their last lap.
bool VehicleScoring::IsRunning(int minimumRules) const {
  if (finishStatus == FINISH_FINISHED || finishStatus == FINISH_DISQUALIFIED) return false;
  if (playerFile.flagRules[GAMETYPE_CURRENT].value < minimumRules) return false;
  if (game.phase != PHASE_RUN) return false;
  const int p = game.sessionPhase;
  return p == SPHASE_FORMATION || p == SPHASE_GREEN || p == SPHASE_FULLCOURSEYELLOW || p == SPHASE_OVER;
}

bool VehicleScoring::OnPitLane() const { return owner && owner->vehicle.pitAction.onPitLane; }

void VehicleScoring::QueueOwnEvent(int type, int length) {
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EVENT, type, length, slotIndex, Now(), DELIVERY_ALL);
}

void VehicleScoring::OnTimingTrigger(int line, float t) {
  // Remote and replayed cars are timed by the records of the node that drives them.
  if (owner && owner->GetControl() >= CONTROL_REMOTE) return;
  if (wrongWayDistance > 100.0f) return;
  // This comes before CrossLine, which can change the session phase that CheckPointsLap reads.
  if (line == LINE_FINISH && owner && game.sessionKind == SESSION_RACE && game.sessionPhase >= SPHASE_GREEN)
    steward.CheckPointsLap(owner, t);
  // A line counts only in its turn: a polygon touched twice or a lap cut short is ignored.
  if ((line == LINE_FINISH && nextLine != 2) || (line == LINE_SECTOR1 && nextLine != 0) ||
      (line == LINE_SECTOR2 && nextLine != 1))
    return;
  if (!IsRunning(0)) return;
  // Only lapState 2 has a valid lapStart; -1 tells CrossLine that there is no time to keep.
  const float lapTime = lapState == 2 ? t - lapStart : -1.0f;
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EVENT, EVENT_CROSSING, 8, slotIndex, t, line == LINE_FINISH ? DELIVERY_ALL : DELIVERY_NORMAL);
  WriteFloat(r->payload, lapTime);
  r->payload[4] = uint8_t(line & 0xFF);
  r->payload[5] = uint8_t((line >> 8) & 0xFF);
  // The record carries the lap count from before this crossing, low byte first: 300 laps go out as
  // 44 and 1. It has to be filled before CrossLine raises the count.
  r->payload[6] = uint8_t(laps & 0xFF);
  r->payload[7] = uint8_t((laps >> 8) & 0xFF);
  CrossLine(lapTime, t, line, laps);
}

void VehicleScoring::CrossLine(float lapTime, float t, int line, int lapCount) {
  if (line == LINE_SECTOR1 || line == LINE_SECTOR2) {
    // Despite its name, nextLine holds the line last crossed; OnTimingTrigger checks it to see
    // which line may follow.
    nextLine = line;
    float &best = line == LINE_SECTOR1 ? bestSplit1 : bestSplit2;
    if (lapTime > 0.0f) {
      // Split times run from the start of the lap, so the second includes the first: 30 s and 35 s
      // sectors give splits of 30 and 65.
      if (best < 0.0f || lapTime < best) best = lapTime;
      (line == LINE_SECTOR1 ? split1 : split2) = lapTime;
    }
    // Passing sector 1 outside the formation lap makes an untimed lap count at the finish line,
    // still without a time.
    if (line == LINE_SECTOR1 && lapState == 0 && game.sessionPhase != SPHASE_FORMATION) lapState = 1;
    return;
  }
  if (line != LINE_FINISH) return;
  if (lapCount < 0) lapCount = 0;

  // 1.-2. The caution bookkeeping of the line.
  if (startState == CAUTION_STATE_RELEASED) startState = CAUTION_STATE_RACING;
  // Raised before the caution check, which sets it back to 0 when the car joins the queue; the
  // next crossing then makes it 1.
  ++queueLaps;
  UpdateCautionAtLine(t);

  // 3. The lap's time.
  int i = laps < LAP_CAPACITY_MAX - 1 ? laps : LAP_CAPACITY_MAX - 1;
  if (i < 0) i = 0;
  nextLine = 0;
  const bool timeTrial = playerFile.settingsType.value == GAMETYPE_TIMETRIAL;
  bool newPersonalBest = false;
  if (i < lapCapacity && lapTime > 0.0f) {
    // The lap has not been counted yet, so the first lap goes into entry 0.
    lapTimes[size_t(i)] = lapTime;
    if (bestLap < 0.0f || lapTime < bestLap) {
      bestLap = lapTime;
      bestLapStart = lapStart;
      if (!timeTrial && IsLocalPlayerCar(owner) && owner->IsPlayer()) {
        bool sessionBest = true;
        for (int k = 0; k < dynMan.usedCount && k < FIELD_SLOT_COUNT; ++k) {
          const Slot *other = dynMan.order[k];
          // Cars without a time are passed over, and an equal time does not spoil the message.
          if (other && other != owner && other->scoring.bestLap > 0.0f && other->scoring.bestLap < lapTime)
            sessionBest = false;
        }
        if (sessionBest) {
          int minutes;
          float seconds;
          SplitMinutes(lapTime, minutes, seconds);
          char line[96];
          SafeFormat(line, sizeof line, "%s%d:%06.3f", dictionary.Translate("New Fastest Lap: "), minutes, double(seconds));
          messageList.Add(line, 2, MESSAGE_DEFAULT_COLOUR, 5.0f);
        }
      }
    }
    lastLapTime = lapTime;
    // localPlayerDrives still holds the value from the previous finish crossing, so the lap
    // qualifies only if the player was driving when it began.
    if (timeTrial && localPlayerDrives && (personalBest < 0.0f || lapTime < personalBest)) {
      personalBest = lapTime;
      newPersonalBest = true;
    }
    // Keeps the splits that belong to this lap, unlike bestSplit1 and bestSplit2, which are
    // improved separately.
    if (bestLapTime2 < 0.0f || bestLapTime2 > lastLapTime) {
      bestLapTime2 = lastLapTime;
      bestLapSplit1 = split1;
      bestLapSplit2 = split2;
    }
  }

  // 4. Where the car stood at the end of the lap.
  if (i < lapCapacity) lapPositions[size_t(i)] = (unsigned char)(position > 0 && position < 256 ? position : 0);
  // Must stay below the personal best test: it describes the driver of the lap now starting.
  localPlayerDrives = IsLocalPlayerCar(owner) && owner->IsPlayer();

  // 5. The lap counts.
  if (lapState != 0) {
    // The count follows the caller's lapCount, not the car's own laps.
    laps = lapCount + 1;
    const int kind = game.sessionKind;
    if (kind >= SESSION_PRACTICE1 && kind <= SESSION_WARMUP) {
      const bool qualifying = kind == SESSION_QUALIFY1 || kind == SESSION_QUALIFY2;
      if (qualifying && finishStatus == FINISH_FINISHED && laps > steward.lapsLimit && JudgedHere(owner) &&
          playerFile.flagRules[GAMETYPE_CURRENT].value > 0) {
        char text[32];
        SafeFormat(text, sizeof text, "%d %s", laps, dictionary.Translate("Laps"));
        Disqualify(text);
      } else if (finishStatus == FINISH_RUNNING && (laps >= steward.lapsLimit || t >= steward.phaseEnd)) {
        SetFinished();
      }
    } else if (kind == SESSION_RACE) {
      const bool wasRunning = finishStatus == FINISH_RUNNING;
      bool finished = false;
      // A finishing car takes the first free finishing place from its running position on.
      if (game.sessionPhase == SPHASE_OVER) {
        // Once the race is over, a running car finishes at its next counted lap, however many laps
        // it has done.
        if (wasRunning) {
          steward.RecordFinish(owner);
          SetFinished();
          finishTime = t - steward.phaseStart;
          finished = true;
        }
      } else if (wasRunning && (laps >= steward.lapsLimit || (t >= steward.phaseEnd && position == 1))) {
        steward.RecordFinish(owner);
        SetFinished();
        finishTime = t - steward.phaseStart;
        finished = true;
        // From here on the other cars take the branch above. When time runs out only the leader
        // gets here, so a lapped car that crosses first just carries on.
        game.SetSessionPhase(SPHASE_OVER);
      }
      (void)finished;
      for (int k = 0; k < stopGoCount; ++k) {
        StopGoPenalty &p = stopGo[k];
        // A penalty starts with 3 laps left and drops to 2, then 1. At the third crossing the car
        // is disqualified unless it is in the pit lane, which gains it one more crossing.
        if (p.lapsLeft == 0 || (p.lapsLeft == 1 && !OnPitLane())) {
          if (JudgedHere(owner)) Disqualify("Ignored Stop/Go Penalty");
          p.lapsLeft = 0;
        } else {
          --p.lapsLeft;
        }
        // Penalties still open at the finish become time, so this must follow the setting of
        // finishTime above: a value of 10 adds 25 seconds.
        if (finishStatus == FINISH_FINISHED) finishTime += float(p.value) + 15.0f;
      }
    }
    // Rounds up, so half of 11 laps is 6. The INT_MAX test keeps the addition from overflowing
    // when there is no lap limit.
    if (steward.lapsLimit != INT_MAX && laps >= (steward.lapsLimit + 1) / 2) steward.halfTimeReached = true;
  }

  // 6.-9. The next lap starts here.
  if (game.sessionPhase != SPHASE_FORMATION) {
    lapState = 2;
    lapStart = t;
  }
  // 7. The hot-lap recorder keeps a new best lap as the ghost and starts recording the next
  // (at the frame's end: this is the simulation step).
  if (timeTrial && IsLocalPlayerCar(owner)) hotLap.CrossLine(t, lapTime, newPersonalBest);
  if (laps > 0 && laps <= lapCapacity) lapEndTimes[size_t(laps - 1)] = t;
  // Outside a race, a lap begun in the pit lane will count but not be timed.
  if (game.sessionKind != SESSION_RACE && OnPitLane() && lapState == 2) lapState = 1;
}

// The finish line under the steward's flag: a green flag lets the car race again, any caution
// puts it in the queue, except that under a fresh full-course yellow only the first car round
// starts the queue.
void VehicleScoring::UpdateCautionAtLine(float t) {
  const int flag = steward.flagCode;
  if (flag == FLAG_GREEN || flag == FLAG_GREEN_AGAIN) {
    SetCautionState(false);
    return;
  }
  if (flag == FLAG_FCY) {
    for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
      const Slot *other = dynMan.order[i];
      // This car's lap is not counted yet, so a rival one lap up has already passed the line on
      // this round: with 7 laps here, a car showing 8 came first.
      if (other && other != owner && other->scoring.laps >= laps + 1) return;
    }
  }
  // A car already queued is not added again, and its queueLaps keeps counting.
  if (startState == CAUTION_STATE_QUEUED) return;
  SetCautionState(true);
  queueLaps = 0;
  // A car in the pit lane is marked as queued but takes no place in the steward's queue.
  if (owner && !OnPitLane()) steward.cautionQueue.Add(owner, t);
}

void VehicleScoring::SetFinished() {
  if (finishStatus == FINISH_DISQUALIFIED) return;
  // A car that finishes behind the safety car may not have passed anyone on the way.
  if (startState == CAUTION_STATE_QUEUED && IsLocalPlayerCar(owner)) CheckCautionRules(0.0f, 2);
  finishStatus = FINISH_FINISHED;
}

// Changes nothing in this car's status; ApplyRetireEvent does that from the record.
void VehicleScoring::SendRetireEvent(bool retired) {
  if (game.sessionKind != SESSION_RACE) return;
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EVENT, retired ? EVENT_RETIRED : EVENT_BACK, retired ? 1 : 0, slotIndex, Now(), DELIVERY_ALL);
  if (retired) r->payload[0] = uint8_t(retireReason);
}

void VehicleScoring::ApplyRetireEvent(const PackedRecord &record) {
  if (record.GetType() == EVENT_RETIRED) {
    // A finished or disqualified car can't be retired afterwards, and EVENT_BACK undoes nothing
    // but a retirement.
    if (finishStatus != FINISH_RUNNING) return;
    finishStatus = FINISH_RETIRED;
    // A reason already known here is kept over the one in the record.
    if (retireReason == 0 && record.GetLength() >= 1) retireReason = record.payload[0];
  } else if (record.GetType() == EVENT_BACK) {
    if (finishStatus == FINISH_RETIRED) finishStatus = FINISH_RUNNING;
  }
}

// Only gives notice and queues the record: finishStatus stays as it is until ApplyDisqualify runs.
void VehicleScoring::Disqualify(const char *text) {
  if (finishStatus == FINISH_DISQUALIFIED) return;
  if (IsLocalPlayerCar(owner)) Notice("Disqualified:", text);
  QueueOwnEvent(EVENT_DQ, 0);
}

void VehicleScoring::ApplyDisqualify() { finishStatus = FINISH_DISQUALIFIED; }

void VehicleScoring::GiveStopGo(const char *text, int value) {
  if (finishStatus != FINISH_RUNNING) return;
  if (IsLocalPlayerCar(owner)) Notice("Stop/Go Penalty:", text);
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EVENT, EVENT_STOPGO, 1, slotIndex, Now(), DELIVERY_ALL);
  // The value travels in one byte, so 300 is sent as 255.
  r->payload[0] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

void VehicleScoring::ApplyStopGo(const PackedRecord &record) {
  if (record.GetLength() < 1) return;
  const int value = record.payload[0];
  if (stopGoCount < STOP_GO_ROOM) {
    stopGo[stopGoCount].lapsLeft = 3;
    stopGo[stopGoCount].value = value;
    ++stopGoCount;
  } else {
    // With the list full, the new value is added to the last penalty, which keeps its remaining
    // laps.
    stopGo[STOP_GO_ROOM - 1].value += value;
  }
}

void VehicleScoring::SendPenaltyServed() { QueueOwnEvent(EVENT_SERVED, 0); }

void VehicleScoring::ApplyPenaltyServed() {
  if (stopGoCount <= 0) return;
  // The oldest penalty counts as the one served; the rest move up and keep their order.
  for (int k = 0; k + 1 < stopGoCount; ++k) stopGo[k] = stopGo[k + 1];
  --stopGoCount;
}

void VehicleScoring::SaveState(SavedState &out, float now) const {
  out.position = position;
  out.classPosition = classPosition;
  out.laps = laps;
  out.nextLine = nextLine;
  out.lapState = lapState;
  out.finishStatus = finishStatus;
  out.retireReason = retireReason;
  out.stopGoCount = stopGoCount;
  for (int k = 0; k < STOP_GO_ROOM; ++k) out.stopGo[k] = stopGo[k];
  out.gridPosition = gridPosition;
  out.gridTime = gridTime;
  out.bestLap = bestLap;
  out.bestSplit1 = bestSplit1;
  out.bestSplit2 = bestSplit2;
  out.totalFines = totalFines;
  // Stores the time spent on the lap rather than its start, so the state can be restored under a
  // different clock.
  out.elapsedLap = now - lapStart;
  out.startState = startState;
}

void VehicleScoring::RestoreState(const SavedState &saved, float now) {
  // Both positions are copied directly; SetPosition would compare with cars that may not be
  // restored yet.
  position = saved.position;
  classPosition = saved.classPosition;
  laps = saved.laps < 0 ? 0 : saved.laps;
  nextLine = saved.nextLine;
  lapState = saved.lapState;
  finishStatus = saved.finishStatus;
  retireReason = saved.retireReason;
  // Keeps the count within the array, as the penalty loops trust it.
  stopGoCount = saved.stopGoCount < 0 ? 0 : saved.stopGoCount > STOP_GO_ROOM ? STOP_GO_ROOM : saved.stopGoCount;
  for (int k = 0; k < STOP_GO_ROOM; ++k) stopGo[k] = saved.stopGo[k];
  gridPosition = saved.gridPosition;
  gridTime = saved.gridTime;
  bestLap = saved.bestLap;
  bestSplit1 = saved.bestSplit1;
  bestSplit2 = saved.bestSplit2;
  totalFines = saved.totalFines;
  startState = saved.startState;
  // A lap 30 s old when saved and restored at time 12 gets a start of -18, so its timing runs on.
  // The per-lap lists are not part of the saved state.
  lapStart = now - saved.elapsedLap;
}

}  // namespace ktrn
