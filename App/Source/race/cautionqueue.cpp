/*
 * Keeps the caution order as two lines of slot numbers and shares it over the network. On the
 * authority, joining, leaving and moving to the end edit the lines directly; on a client the same
 * calls only send a request record for the player's car and leave the local lines as they are.
 * Broadcast packs both lines into one byte per car and Apply rebuilds them from those bytes, each
 * comparing with the last codes to date the latest change. A car belongs to at most one line,
 * which the lookups and removals rely on.
 */
#include "race/cautionqueue.h"

#include <cfloat>
#include <cstring>

#include "race/aidatabase.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

const float kRemoteStale = 3.0f;  // s without a state record: a remote car is not followed

bool OnClient() { return game.authority == 2; }

// The value field carries the join time and the payload the lap word; a length of 0 sends no
// payload, as for leaving and moving to the end.
void QueueCarRecord(int type, int owner, float value, int length, uint32_t word) {
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EVENT, type, length, owner, value, DELIVERY_NORMAL);
  if (length >= 4) memcpy(r->payload, &word, 4);
}

}  // namespace

void CautionQueue::Line::Clear() {
  for (Entry &e : entries) e = {CAUTION_NO_CAR, -1.0f};
  count = 0;
}

int CautionQueue::Line::Find(int slot) const {
  for (int k = 0; k < count; ++k)
    if (entries[k].slot == slot) return k;
  return -1;
}

// Walks from the car's own place towards the front and passes over cars that may not be followed,
// so the result can lie several places ahead.
int CautionQueue::Line::FindAhead(int slot, const CautionQueue &queue) const {
  const int at = Find(slot);
  if (at < 0) return CAUTION_NO_CAR;
  const float now = float(frameClocks.gameClock);
  for (int k = at - 1; k >= 0; --k) {
    const int s = entries[k].slot;
    if (s < 0 || s >= CAUTION_LINE_ROOM || !queue.followable[s]) continue;
    const Slot &car = slots[s];
    // Written as a negated "less than" so that a time that is not a number also counts as stale.
    // With a last state at 10.0 s the car is skipped from 13.0 s on.
    if (car.GetControl() == CONTROL_REMOTE && !(now - car.lastStateTime < kRemoteStale)) continue;
    return s;
  }
  return CAUTION_NO_CAR;
}

bool CautionQueue::Line::Remove(int slot) {
  const int at = Find(slot);
  if (at < 0) return false;
  // The cars behind close up by one place, which keeps their order; the freed last entry is then
  // marked empty.
  for (int k = at + 1; k < count; ++k) entries[k - 1] = entries[k];
  entries[--count] = {CAUTION_NO_CAR, -1.0f};
  return true;
}

// A full line drops the car without notice, and duplicates are not looked for here: Add checks
// Contains first.
void CautionQueue::Line::Append(int slot, float time) {
  if (count < CAUTION_LINE_ROOM) entries[count++] = {slot, time};
}

CautionQueue::CautionQueue() { Clear(); }

void CautionQueue::Clear() {
  splitLapped = false;
  lineA.Clear();
  lineB.Clear();
  lastChange = 0.0f;
  // 255 fills the unused codes, while the count of 0 makes the next broadcast that holds a car
  // count as a change.
  memset(lastCodes, 255, sizeof lastCodes);
  lastCount = 0;
  memset(followable, 1, sizeof followable);
}

bool CautionQueue::IsSound() const {
  // The counts are checked before the loops below use them to index the entries.
  if (lineA.count < 0 || lineB.count < 0 || lineA.count + lineB.count > CAUTION_LINE_ROOM) return false;
  if (lastCount < 0 || lastCount > CAUTION_LINE_ROOM) return false;
  bool seen[CAUTION_LINE_ROOM] = {};
  for (const Line *line : {&lineA, &lineB}) {
    for (int k = 0; k < line->count; ++k) {
      const int s = line->entries[k].slot;
      if (s < 0 || s >= CAUTION_LINE_ROOM || seen[s]) return false;
      seen[s] = true;
    }
  }
  return true;
}

void CautionQueue::InitFromGrid() {
  Clear();
  splitLapped = true;
  // The main line is the column of the pole sitter unless the second spot lies on the
  // negative side of the first across the track.
  int columnOfEven = 1;
  if (aiDatabase.gridSpots && aiDatabase.gridSpotCount >= 2) {
    const PathSpot &s0 = aiDatabase.gridSpots[0], &s1 = aiDatabase.gridSpots[1];
    const Waypoint *w = s0.waypoint;
    if (!w && aiDatabase.waypoints) w = aiDatabase.FindNearestWaypoint(s0.position, 0);
    if (w) {
      // Both spots are projected on the same across-track direction, so only the difference
      // between a and b matters, not where the origin lies.
      const float a = s0.position.x * w->perp.x + s0.position.y * w->perp.y + s0.position.z * w->perp.z;
      const float b = s1.position.x * w->perp.x + s1.position.y * w->perp.y + s1.position.z * w->perp.z;
      if (b < a) columnOfEven = 0;
    }
  }
  const int used = dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT;
  // Going through the positions in rising order leaves each line in grid order. With columnOfEven
  // at 1, positions 2, 4 and 6 go to line B and 1, 3 and 5 to line A; at 0 it is the other way
  // round. If two cars share a position, only the first found is queued.
  for (int p = 1; p <= used; ++p) {
    for (int i = 0; i < used; ++i) {
      const Slot *car = dynMan.order[i];
      if (!car || car->scoring.position != p) continue;
      ((p % 2 == 0) == (columnOfEven == 1) ? lineB : lineA).Append(car->slotIndex, 0.0f);
      break;
    }
  }
}

void CautionQueue::Add(Slot *car, float time) {
  if (!car || car->slotIndex < 0 || car->slotIndex >= FIELD_SLOT_COUNT) return;
  if (OnClient()) {
    if (car->vehicle.IsPlayerSlot())
      QueueCarRecord(CAUTION_JOIN_RECORD, car->slotIndex, time, 4, uint32_t(car->scoring.queueLaps));
    return;
  }
  if (Contains(car)) return;
  // Without a running order the car is measured against itself and so never counts as lapped. When
  // lapped cars are split off and the leader has 10 laps, a car with 8 goes to line A and one with
  // 9 to line B.
  int leaderLaps = car->scoring.laps;
  if (steward.orderCount > 0 && steward.order[0] >= 0 && steward.order[0] < FIELD_SLOT_COUNT)
    leaderLaps = slots[steward.order[0]].scoring.laps;
  (splitLapped && car->scoring.laps < leaderLaps - 1 ? lineA : lineB).Append(car->slotIndex, time);
  // The player learns whom to follow as soon as the car takes its place.
  if (car == dynMan.playerSlot) car->scoring.ShowCautionLapMessage(GetCarToFollow(car));
}

void CautionQueue::Remove(Slot *car) {
  if (!car) return;
  if (OnClient()) {
    if (car->vehicle.IsPlayerSlot()) QueueCarRecord(CAUTION_LEAVE_RECORD, car->slotIndex, 0.0f, 0, 0);
    return;
  }
  if (!lineB.Remove(car->slotIndex)) lineA.Remove(car->slotIndex);
}

void CautionQueue::MoveToEnd(Slot *car) {
  if (!car) return;
  if (OnClient() && car->vehicle.IsPlayerSlot()) {
    QueueCarRecord(CAUTION_TO_END_RECORD, car->slotIndex, 0.0f, 0, 0);
    return;
  }
  // A car that is not queued must not gain a place this way. Add picks the line afresh, so a car
  // may come back in the other one.
  if (!Contains(car)) return;
  Remove(car);
  Add(car, FLT_MAX);
}

// Places run through line B and on into line A: with three cars in B, the second car of A has
// place 4. A missing car sets place to -1, while a null car leaves it unwritten.
bool CautionQueue::Contains(const Slot *car, int *place) const {
  if (!car) return false;
  int at = lineB.Find(car->slotIndex);
  if (at < 0) {
    at = lineA.Find(car->slotIndex);
    if (at >= 0) at += lineB.count;
  }
  if (place) *place = at;
  return at >= 0;
}

bool CautionQueue::IsInMainLine(const Slot *car) const { return car && lineB.Find(car->slotIndex) >= 0; }

bool CautionQueue::IsLast(const Slot *car) const {
  if (!car) return false;
  return (lineB.count > 0 && lineB.entries[lineB.count - 1].slot == car->slotIndex) ||
         (lineA.count > 0 && lineA.entries[lineA.count - 1].slot == car->slotIndex);
}

int CautionQueue::GetCarToFollow(const Slot *car) const {
  if (!car) return CAUTION_NO_CAR;
  const int b = lineB.FindAhead(car->slotIndex, *this);
  // A car in line B with nobody to follow gets that answer at once; line A is searched only for
  // cars outside B.
  if (b != CAUTION_NO_CAR || lineB.Find(car->slotIndex) >= 0) return b;
  return lineA.FindAhead(car->slotIndex, *this);
}

int CautionQueue::GetSlotAt(int place) const {
  if (place >= 0 && place < lineB.count) return lineB.entries[place].slot;
  if (place >= 0 && place < lineA.count) return lineA.entries[place].slot;
  return 0;
}

int CautionQueue::BuildCodes(uint8_t codes[CAUTION_LINE_ROOM]) const {
  int n = 0;
  for (int line = 0; line < 2; ++line) {
    const Line &l = line == 0 ? lineB : lineA;
    for (int k = 0; k < l.count && n < CAUTION_LINE_ROOM; ++k) {
      const int s = l.entries[k].slot;
      if (s < 0 || s >= CAUTION_LINE_ROOM) continue;
      // Slot 5, followable, becomes 0x45 in line B and 0xC5 in line A.
      codes[n++] = uint8_t(s | (followable[s] ? CAUTION_CODE_FOLLOWABLE : 0) | (line == 1 ? CAUTION_CODE_LINE_A : 0));
    }
  }
  return n;
}

void CautionQueue::Broadcast(float now) {
  uint8_t codes[CAUTION_LINE_ROOM];
  const int n = BuildCodes(codes);
  // A changed followable flag counts as a change as well, since it is part of the code. The record
  // goes out on every call, changed or not.
  if (n != lastCount || memcmp(codes, lastCodes, size_t(n)) != 0) {
    lastChange = now;
    memset(lastCodes, 255, sizeof lastCodes);
    memcpy(lastCodes, codes, size_t(n));
    lastCount = n;
  }
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EVENT, CAUTION_RECORD, n, RECORD_NO_OWNER, now, DELIVERY_NORMAL);
  memcpy(r->payload, codes, size_t(n));
}

void CautionQueue::Apply(const PackedRecord &record) {
  const int n = record.GetLength();
  if (n > CAUTION_LINE_ROOM) return;
  bool seen[CAUTION_LINE_ROOM] = {};
  for (int k = 0; k < n; ++k) {
    const int s = record.payload[k] & CAUTION_CODE_SLOT_MASK;
    // The mask lets through values up to 63, so the range is checked before seen is indexed. The
    // whole record is tested before the lines are cleared, so a dropped one leaves the old queue
    // standing.
    if (s >= CAUTION_LINE_ROOM || seen[s]) return;
    seen[s] = true;
  }
  const bool changed = n != lastCount || memcmp(record.payload, lastCodes, size_t(n)) != 0;
  lineA.Clear();
  lineB.Clear();
  for (int k = 0; k < n; ++k) {
    const uint8_t code = record.payload[k];
    const int s = code & CAUTION_CODE_SLOT_MASK;
    ((code & CAUTION_CODE_LINE_A) ? lineA : lineB).Append(s, 0.0f);
    // Only for remote cars is the authority's flag taken over; for the others the local value
    // stays.
    if (slots[s].GetControl() == CONTROL_REMOTE) followable[s] = (code & CAUTION_CODE_FOLLOWABLE) ? 1 : 0;
  }
  if (changed) {
    lastChange = record.value;
    memset(lastCodes, 255, sizeof lastCodes);
    memcpy(lastCodes, record.payload, size_t(n));
    lastCount = n;
  }
}

}  // namespace ktrn
