// The steward's orders of the cars: the running order the authority sorts four times a second
// and sends to every node, the holders of the session bests, the finishing order, and the
// caution queue's broadcast during the formation lap.
#include <algorithm>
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

const float kOrderPeriod = 0.25f;
const int kOrderRefresh = 16;         // updates: the order goes out at least every 4 s
const float kPitExitWarning = 5.0f;   // s before a car passes the pit exit
const float kQueueBroadcastPeriod = 1.0f;
const float kQueueSettle = 4.0f;      // s after the phase starts before pit cars leave the queue
enum { EMPTY_PLACE = 255, ORDER_RECORD = 7, PIT_EXIT_WARN = 29, PIT_EXIT_CLEAR = 30, FLAG_FULL_COURSE = 1 };

bool Used(int s) { return s >= 0 && s < FIELD_SLOT_COUNT && slots[s].GetControl() != CONTROL_NONE; }

int Sign(float v) { return v < 0.0f ? -1 : (v > 0.0f ? 1 : 0); }

void QueueEvent(int type, int length, const uint8_t *payload) {
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EVENT, type, length, RECORD_NO_OWNER, float(frameClocks.gameClock), DELIVERY_NORMAL);
  if (length > 0) memcpy(r->payload, payload, size_t(length));
}

}  // namespace

int CompareSlotOrder(int a, int b) {
  const int pa = slots[a].scoring.position, pb = slots[b].scoring.position;
  if (pa != pb) return pa < pb ? -1 : 1;
  return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareRaceOrder(int a, int b) {
  const VehicleScoring &x = slots[a].scoring, &y = slots[b].scoring;
  const bool dqa = x.finishStatus == FINISH_DISQUALIFIED, dqb = y.finishStatus == FINISH_DISQUALIFIED;
  if (dqa || dqb) return dqa && dqb ? CompareSlotOrder(a, b) : (dqa ? 1 : -1);
  if (x.laps != y.laps) return x.laps > y.laps ? -1 : 1;
  const bool fa = x.finishStatus == FINISH_FINISHED, fb = y.finishStatus == FINISH_FINISHED;
  // With equal laps a car still out (even one that retired on that lap) has gone further than
  // one that took the flag a lap earlier.
  if (fa != fb) return fa ? 1 : -1;
  if (fa) {
    if (x.finishTime != y.finishTime) return x.finishTime < y.finishTime ? -1 : 1;
    return CompareSlotOrder(a, b);
  }
  if (x.nextLine != y.nextLine) return x.nextLine > y.nextLine ? -1 : 1;
  const int d = Sign(steward.orderDistances[b] - steward.orderDistances[a]);
  return d != 0 ? d : CompareSlotOrder(a, b);
}

int ComparePracticeOrder(int a, int b) {
  const VehicleScoring &x = slots[a].scoring, &y = slots[b].scoring;
  const bool dqa = x.finishStatus == FINISH_DISQUALIFIED, dqb = y.finishStatus == FINISH_DISQUALIFIED;
  if (dqa || dqb) return dqa && dqb ? CompareSlotOrder(a, b) : (dqa ? 1 : -1);
  const bool ha = x.bestLap >= 0.0f, hb = y.bestLap >= 0.0f;
  if (ha != hb) return ha ? -1 : 1;
  if (ha && x.bestLap != y.bestLap) return x.bestLap < y.bestLap ? -1 : 1;
  return CompareSlotOrder(a, b);
}

void Steward::ResetRaceOrder() {
  // Nothing of a finished session may carry into the next: a stale finishing order would hand
  // out places already taken, a stale quarter would hold back the next race's quarters.
  for (int &s : order) s = EMPTY_PLACE;
  orderCount = 0;
  memset(finishOrder, 0, sizeof finishOrder);
  memset(sessionBestHolder, EMPTY_PLACE, sizeof sessionBestHolder);
  orderTimer = 0.0f;
  orderCounter = 0;
  queueBroadcastTimer = 0.0f;
  for (float &d : orderDistances) d = 0.0f;
  leaderQuarter = 0;
  cautionQueue.Clear();
}

void Steward::UpdateRaceOrder(float dt, int flagCode) {
  orderTimer -= dt;
  const bool fires = orderTimer <= 0.0f;
  if (fires) orderTimer = kOrderPeriod;
  if (!fires && flagCode != FLAG_FULL_COURSE) return;

  const float lap = aiDatabase.lapLength;
  int used[FIELD_SLOT_COUNT], n = 0;
  bool nearPitExit = false;
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
    Slot *car = dynMan.order[i];
    if (!car || car->slotIndex < 0 || car->slotIndex >= FIELD_SLOT_COUNT) continue;
    const int s = car->slotIndex;
    used[n++] = s;
    const Vehicle &v = car->vehicle;
    const Waypoint *w = v.nearestWaypoint;
    if (!w) continue;
    // Between crossing the line and being credited for it (or the other way round) the car
    // counts as standing on the line.
    const int nextLine = car->scoring.nextLine;
    if (nextLine == 2 && w->sector == 0) {
      orderDistances[s] = lap;
    } else if (nextLine == 0 && w->sector == 2) {
      orderDistances[s] = 0.0f;
    } else {
      const Waypoint *p = w->prev ? w->prev : w, *q = w->next ? w->next : w;
      Vector3 dir{q->pos.x - p->pos.x, q->pos.y - p->pos.y, q->pos.z - p->pos.z};
      dir.NormalizeSafe();
      orderDistances[s] = w->pathDistance + (v.position.x - w->pos.x) * dir.x + (v.position.y - w->pos.y) * dir.y +
                          (v.position.z - w->pos.z) * dir.z;
    }
    if (w->branch == 0 && pitExitLapDistance >= 0.0f) {
      const float x = pitExitLapDistance - kPitExitWarning * v.velocity.Length();
      const float d = orderDistances[s];
      if (x >= 0.0f ? (x < d && d < pitExitLapDistance) : (d < pitExitLapDistance || d > lap + x)) nearPitExit = true;
    }
  }
  if (fires && (nearPitExit ? 1 : 0) != pitExitBlink) {
    QueueEvent(PIT_EXIT_CLEAR, 0, nullptr);
    if (nearPitExit) QueueEvent(PIT_EXIT_WARN, 0, nullptr);
  }

  const bool race = game.sessionKind == SESSION_RACE;
  std::sort(used, used + n, [race](int a, int b) {
    return (race ? CompareRaceOrder(a, b) : ComparePracticeOrder(a, b)) < 0;
  });
  bool changed = n != orderCount;
  for (int k = 0; k < n; ++k) {
    if (order[k] != used[k]) changed = true;
    order[k] = used[k];
  }
  for (int k = n; k < 16; ++k) order[k] = EMPTY_PLACE;
  orderCount = n;

  ++orderCounter;
  if (!fires || !(changed || orderCounter % kOrderRefresh == 0) || n == 0) return;
  orderCounter = 0;
  uint8_t payload[12 + FIELD_SLOT_COUNT];
  float best[3] = {-1.0f, -1.0f, -1.0f};
  const VehicleScoring &leader = slots[order[0]].scoring;
  best[0] = leader.bestLapTime2;
  best[1] = leader.bestLapSplit1;
  best[2] = leader.bestLapSplit2;
  memcpy(payload, best, sizeof best);
  for (int k = 0; k < n; ++k) payload[12 + k] = uint8_t(order[k]);
  QueueEvent(ORDER_RECORD, 12 + n, payload);
}

int Steward::GetSlotAtPosition(int place) const {
  const int s = place >= 0 && place < orderCount ? order[place] : EMPTY_PLACE;
  if (s != EMPTY_PLACE && s >= 0 && s < FIELD_SLOT_COUNT) return s;
  const int first = dynMan.usedCount > 0 && dynMan.order[0] ? dynMan.order[0]->slotIndex : 0;
  if (Used(first)) return first;
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i)
    if (Used(i) && slots[i].scoring.position == place + 2) return i;
  return first;
}

int Steward::GetRunningPosition(int slotIndex) const {
  if (slotIndex < 0 || slotIndex >= FIELD_SLOT_COUNT) return 0;
  if (game.sessionKind == SESSION_RACE) return slots[slotIndex].scoring.position;
  int ahead = 0;
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i)
    if (i != slotIndex && Used(i) && ComparePracticeOrder(i, slotIndex) < 0) ++ahead;
  return ahead + 1;
}

bool Steward::UpdateSessionBest(int item, int slotIndex, bool force) {
  if (item < 0 || item > 2 || slotIndex < 0 || slotIndex >= FIELD_SLOT_COUNT) return false;
  const int holder = sessionBestHolder[item];
  if (!force && Used(holder)) {
    const float mine = slots[slotIndex].scoring.GetBestTime(item);
    if (mine == -1.0f || mine > slots[holder].scoring.GetBestTime(item)) return false;
  }
  sessionBestHolder[item] = uint8_t(slotIndex);
  return true;
}

int Steward::RecordFinish(const Slot *car) {
  if (!car || car->slotIndex < 0 || car->slotIndex >= FIELD_SLOT_COUNT) return 16;
  // A car that finishes before any running order was set has position 0: start at the top.
  const int from = std::max(car->scoring.position - 1, 0);
  for (int k = from; k < 16; ++k) {
    if (finishOrder[k] != 0) continue;
    finishOrder[k] = uint8_t(car->slotIndex + 1);
    return k + 1;
  }
  return 16;
}

void Steward::UpdateVehicleAt(Slot &car, float t) {
  (void)t;
  const int slot = car.slotIndex;
  if (slot < 0 || slot >= FIELD_SLOT_COUNT) return;
  const VehicleScoring &s = car.scoring;
  if (game.sessionKind == SESSION_RACE && s.finishStatus == FINISH_FINISHED) {
    bool placed = false;
    for (int k = 0; k < 16; ++k) placed = placed || finishOrder[k] == slot + 1;
    if (!placed) RecordFinish(&car);
  }
  if (s.position >= 1 && s.position <= FIELD_SLOT_COUNT) {
    order[s.position - 1] = slot;
    if (orderCount < s.position) orderCount = s.position;
  }
}

int Steward::GetFinishPlace(const Slot *car) const {
  if (!car) return 16;
  for (int k = 0; k < 16; ++k)
    if (finishOrder[k] == car->slotIndex + 1) return k + 1;
  return 16;
}

void Steward::UpdateCautionQueue(float dt, float sincePhaseStart) {
  // Once the field has set off, the cars that turned into the pit lane leave the queue.
  if (game.sessionKind == SESSION_RACE && sincePhaseStart >= kQueueSettle) {
    for (int i = 0; i < FIELD_SLOT_COUNT; ++i) {
      if (!Used(i) || !slots[i].vehicle.pitAction.onPitLane || !cautionQueue.Contains(&slots[i])) continue;
      cautionQueue.Remove(&slots[i]);
      queueBroadcastTimer = 0.0f;
    }
  }
  queueBroadcastTimer -= dt;
  if (queueBroadcastTimer > 0.0f) return;
  queueBroadcastTimer = kQueueBroadcastPeriod;
  cautionQueue.Broadcast(float(frameClocks.gameClock));
}

}  // namespace ktrn
