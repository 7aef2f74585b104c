// The one dispatcher of records: what a record does on this node, whether it was made here,
// received over the network or read back from a replay or a hot lap.
#include "records/records.h"

#include <cmath>
#include <cstring>

#include "engine/crand.h"
#include "engine/vecmath.h"
#include "gui/options.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/recordcheck.h"
#include "multiplayer/replay.h"
#include "presentation/skidmarks.h"
#include "presentation/weather.h"
#include "race/pitcrew.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "records/packedstate.h"
#include "records/wallskid.h"
#include "shell/game.h"
#include "sound/ambientsounds.h"
#include "sound/sound.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// The slot a record's owner names, when it is below limit (17 for any car, 16 for the field).
Slot *CarAt(int owner, int limit) { return owner < limit ? &slots[owner] : nullptr; }

bool IsReplayCar(const Slot &car) {
  const int c = car.GetControl();
  return c == CONTROL_REMOTE || c == CONTROL_REPLAY || c == CONTROL_GHOST;
}

bool Viewing() { return game.replayMode == REPLAY_VIEWING; }

bool OnHost() { return (game.authority & 1) != 0; }

Vector3 SignedBytes(const uint8_t *bytes, float sx, float sy, float sz) {
  return Vector3{float(int8_t(bytes[0])) * sx / 127.0f, float(int8_t(bytes[1])) * sy / 127.0f,
                 float(int8_t(bytes[2])) * sz / 127.0f};
}

void ApplyState(PackedRecord &r) {
  const int owner = r.GetOwner();
  Slot *car = CarAt(owner, SLOT_COUNT);
  if (!car || car->GetControl() != CONTROL_REMOTE) return;
  switch (r.GetType()) {
    case 0:
      if (r.GetLength() != STATE_PAYLOAD_BYTES) return;
      netComm.AddRemoteState(owner, r);
      car->SetRemoteStatus(int((ReadWord(r.payload + STATE_STATUS) >> 28) & 7u));
      break;
    case 1: case 2: case 3: case 4: case 5: case 6:
      collisionRegistry.ApplyObjectRecord(r);
      break;
    case 7:
      // A distant car's reduced state carries no status bits: its last full state's stand.
      if (r.GetLength() != REDUCED_STATE_BYTES) return;
      netComm.AddRemoteState(owner, r);
      break;
    default:
      break;
  }
}

void ApplyEffect(PackedRecord &r) {
  Slot *car = CarAt(r.GetOwner(), FIELD_SLOT_COUNT);
  switch (r.GetType()) {
    case 0:  // backfire
      if (!car) return;
      car->vehicle.graphics.TriggerBackfire();
      car->vehicle.sound.PlayBackfire();
      break;
    case 2: {  // visual state of a car simulated elsewhere
      if (!car || car->GetControl() == CONTROL_PLAYER || car->GetControl() == CONTROL_AI) return;
      const int length = r.GetLength();
      if (length != 6 && length != 18) return;
      uint8_t block[18];
      memcpy(block, r.payload, sizeof block);
      if (length == 6) {
        block[6] = 0;
        memset(block + 8, 0, 4);
      }
      car->vehicle.graphics.SetVisualState(block);
      break;
    }
    case 7: {  // impact
      if (!car || r.GetLength() < 14) return;
      const Vector3 point = SignedBytes(r.payload, 2.0f, 1.5f, 3.5f);
      const Vector3 impact = SignedBytes(r.payload + 3, 1.0f, 1.0f, 1.0f);
      const float time = ReadFloat(r.payload + 6);
      const Vector3 normal = SignedBytes(r.payload + 10, 1.0f, 1.0f, 1.0f);
      car->vehicle.graphics.AddImpact(time, point, impact);
      car->vehicle.graphics.ApplyImpactIfHit(point, impact, normal, time, int(int8_t(r.payload[13])));
      break;
    }
    case 8: {  // graphics reset, at the clock of the node that reset the car
      float time = r.GetLength() >= 4 ? ReadFloat(r.payload) : r.value;
      if (!std::isfinite(time)) time = r.value;
      if (car && std::isfinite(time)) car->vehicle.graphics.ApplyResetRecord(time);
      break;
    }
    case WALLSKID_RECORD_TYPE:
      ApplyWallSkidRecord(r);
      break;
    case WEATHER_RECORD_CONDITIONS:
      weather.ApplyNetworkConditions(r);
      break;
    case WEATHER_RECORD_FLASH:
      weather.ApplyNetworkFlash(r);
      break;
    case WEATHER_RECORD_SKY:
      weather.ApplyNetworkSkySettings(r);
      break;
    default:
      break;
  }
}

void ApplySound(PackedRecord &r) {
  if (r.GetType() == 1) {  // thunder, heard only while the race is on screen
    if (!options.inMenus && r.GetLength() >= 1) sound.PlayCue(5 + CRand() % 3, float(r.payload[0]) / 255.0f);
    return;
  }
  if (r.GetType() == 2) {  // a car entered the pit lane: the horn, and when it sounded
    ambientSounds.TriggerPitHorn(r.value);
    return;
  }
  if (r.GetType() != 0) return;
  Slot *car = CarAt(r.GetOwner(), SLOT_COUNT);
  if (!car || car->GetControl() != CONTROL_REPLAY || r.GetLength() < SOUND_PAYLOAD_BYTES) return;
  float pitch, volume;
  int priority, sample;
  PackedSound::Unpack(r.payload, pitch, volume, priority, sample);
  car->vehicle.sound.Trigger(sample, priority, volume, pitch);
}

// Slot indices listed from payload offset 12; false when the list names no valid car.
bool ReadSlotList(const PackedRecord &r, int *list, int &n) {
  n = r.GetLength() - 12;
  if (n < 0 || n > FIELD_SLOT_COUNT) return false;
  bool seen[FIELD_SLOT_COUNT] = {};
  for (int k = 0; k < n; ++k) {
    list[k] = r.payload[12 + k];
    // A car named twice would sit at two places of the order.
    if (list[k] >= FIELD_SLOT_COUNT || seen[list[k]]) return false;
    seen[list[k]] = true;
  }
  return true;
}

void ApplyRunningOrder(const PackedRecord &r) {
  int list[FIELD_SLOT_COUNT], n;
  if (!ReadSlotList(r, list, n) || n == 0) return;  // an order without cars changes nothing
  for (int k = 0; k < n; ++k) {
    Slot &car = slots[list[k]];
    car.scoring.SetPosition(k + 1);
    car.scoring.carAhead = k > 0 ? &slots[list[k - 1]] : nullptr;
    car.scoring.carBehind = k + 1 < n ? &slots[list[k + 1]] : nullptr;
    if (k == 0 && ReadFloat(r.payload) > 0.0f)
      for (int i = 0; i < 3; ++i) car.scoring.leaderTimes[i] = ReadFloat(r.payload + 4 * i);
    steward.order[k] = list[k];
  }
  steward.orderCount = n;
}

void ApplyEvent(PackedRecord &r) {
  const int type = r.GetType();
  const int owner = r.GetOwner();
  Slot *car = CarAt(owner, FIELD_SLOT_COUNT);
  const int length = r.GetLength();
  switch (type) {
    case 7:
      ApplyRunningOrder(r);
      break;
    case 8: {  // a timing-line crossing of a car this node does not time itself
      Slot *timed = CarAt(owner, SLOT_COUNT);
      if (!timed || !IsReplayCar(*timed) || length < 8) return;
      const int word4 = int(int16_t(r.payload[4] | (r.payload[5] << 8)));
      const int word6 = int(int16_t(r.payload[6] | (r.payload[7] << 8)));
      if (owner == SAFETY_CAR_SLOT) {
        if (steward.cautionState > 0 || game.sessionPhase < SPHASE_GREEN) safetyCar.OnTimingLine(word4);
      } else {
        timed->scoring.CrossLine(ReadFloat(r.payload), r.value, word4, word6);
      }
      break;
    }
    case 10:
    case 11:
      steward.ApplyMarshalFlags(r);
      break;
    case 18:
      if (!Viewing()) steward.ApplyStartCountdown(r);
      break;
    case 19:
      if (!Viewing()) steward.ApplyPhaseChange(r);
      break;
    case 20:
      if (!Viewing() && length >= 4) steward.skipFormationTime = ReadFloat(r.payload);
      break;
    case 21:
      if (!Viewing() && !OnHost() && length >= 1 && game.sessionPhase >= SPHASE_GREEN &&
          game.sessionPhase <= SPHASE_RED)
        steward.ApplyFlag(int(int8_t(r.payload[0])));
      break;
    case 22:
      if (!Viewing() && car && length >= 1) car->scoring.ApplyStopGo(r);
      break;
    case 23:
      if (!Viewing() && car) car->scoring.ApplyPenaltyServed();
      break;
    case 24:
      if (!Viewing() && car && length >= 1) car->scoring.ApplyRetireEvent(r);
      break;
    case 25:
      if (!Viewing() && car) car->scoring.ApplyRetireEvent(r);
      break;
    case 26:
      if (!Viewing() && car) car->scoring.ApplyDisqualify();
      break;
    case 29:
    case 30:
      steward.pitExitBlink = type == 29 ? 1 : 0;
      break;
    case 34:
    case 35:
      if (!Viewing() && !OnHost()) safetyCar.SetDeployedFlag(type == 34);
      break;
    case 36:
      if (!Viewing()) safetyCar.ApplyCautionRecord();
      break;
    case 37:
      if (OnHost() && car && game.sessionKind == SESSION_WARMUP) steward.CloseGridGap(owner);
      break;
    case 38: {
      int list[FIELD_SLOT_COUNT], n;
      if (OnHost() || !ReadSlotList(r, list, n)) return;
      for (int k = 0; k < n; ++k) slots[list[k]].scoring.gridPosition = k + 1;
      break;
    }
    case 33:
      if (!OnHost()) steward.cautionQueue.Apply(r);
      break;
    case 39:
      if (car && length >= 4) {
        car->scoring.queueLaps = int(ReadWord(r.payload));
        if (OnHost()) steward.cautionQueue.Add(car, r.value);
      }
      break;
    case 40:
      if (car && OnHost()) steward.cautionQueue.Remove(car);
      break;
    case 41:
      if (car && OnHost()) steward.cautionQueue.MoveToEnd(car);
      break;
    case 42:
    case 43:
      netComm.OnTrackOpenClose(type == 42);
      break;
    // The control messages are the session's own.
    default:
      break;
  }
}

void ApplyPit(PackedRecord &r) {
  const int type = r.GetType();
  if (type == 5) {
    Slot *car = CarAt(r.GetOwner(), SLOT_COUNT);
    // A car simulated here changed its pit state itself when it made the record.
    if (car && IsReplayCar(*car) && r.GetLength() >= 1) car->vehicle.pitAction.ApplyStateRecord(r);
  } else if (type >= 0 && type <= 2) {
    // The bodywork and the wings put right by the pit crew, on every node alike.
    Slot *car = CarAt(r.GetOwner(), FIELD_SLOT_COUNT);
    if (!car) return;
    if (type == 0) {
      car->vehicle.RepairBodywork();
      // The mended bodywork shows: deep dents ease back, at the record's time so replays agree.
      car->vehicle.graphics.AddEase(r.value);
    }
    else if (type == 1)
      car->vehicle.RepairFrontWing();
    else
      car->vehicle.RepairRearWing();
  } else if (type == 3 || type == 4) {
    // The last repairs of a stop: the failed parts mended, then the service finished.
    Slot *car = CarAt(r.GetOwner(), FIELD_SLOT_COUNT);
    if (!car) return;
    if (type == 3)
      car->vehicle.OnRepairEvent();
    else
      car->vehicle.OnServiceEvent();
  } else if (type == 6 || type == 7) {
    // The crew in a replay: the tyres-hidden flag and one member's pose.
    Slot *car = CarAt(r.GetOwner(), SLOT_COUNT);
    PitCrew *crew = car ? CurrentPitCrew(*car) : nullptr;
    if (!crew) return;
    if (type == 6)
      crew->ApplyTyresHiddenRecord(r);
    else
      crew->ApplyMemberRecord(r);
  }
}

}  // namespace

void PackedRecord::Apply() {
  if (!HasValidLength()) return;
  // A record whose fields point past what they index changes nothing.
  if (!IsRecordWellFormed(*this, steward.marshalCount)) return;
  switch (GetClass()) {
    case RECORD_STATE: ApplyState(*this); break;
    case RECORD_EFFECT: ApplyEffect(*this); break;
    case RECORD_SOUND: ApplySound(*this); break;
    case RECORD_EVENT: ApplyEvent(*this); break;
    case RECORD_PIT: ApplyPit(*this); break;
    default: break;  // 0, 5 and 7 mean nothing here
  }
}

// ---- The queues ----

void RecordQueue::DispatchAll() {
  while (begin < end) {
    PackedRecord &record = records[begin++];
    --count;
    record.Apply();
  }
  begin = end = cursor = count = 0;
}

void RecordQueue::CollectVehicleStates() {
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i)
    if (dynMan.order[i]) dynMan.order[i]->SendState();
}

}  // namespace ktrn
