#include "race/pitlanetraffic.h"

#include "race/aidatabase.h"
#include "race/driver.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// A car that holds its place is no danger to one leaving its box.
bool IsHeld(const Driver &d) { return d.mode == MODE_IN_PIT_BOX || d.mode == MODE_IN_GARAGE; }

}  // namespace

GRes PitLaneTraffic::Init() {
  TRACE(2, "Entered PitLaneTraffic::Init()");
  for (Driver *&c : cars) c = nullptr;
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
    Slot *slot = dynMan.order[i];
    if (!slot) continue;
    slot->pitIndex = -1;
    slot->garage = -1;
    slot->AssignPit();
    if (slot->pitIndex < 0 || slot->garage < 0) slot->pitIndex = slot->garage = -1;
  }
  return 0;
}

GRes PitLaneTraffic::Reset() {
  TRACE(2, "Entered PitLaneTraffic::Reset()");
  for (Driver *&c : cars) c = nullptr;
  // A new session's cars are never held by the previous session's clock.
  releaseTime = 0.0f;
  return 0;
}

void PitLaneTraffic::SetOnPitLane(Driver *driver, bool on) {
  if (!driver || driver->index < 0 || driver->index >= PIT_LANE_ENTRIES) return;
  cars[driver->index] = on ? driver : nullptr;
}

bool PitLaneTraffic::MayLeavePits(Driver *driver) {
  if (!driver) return false;
  const float now = float(frameClocks.gameClock);
  if (now > stewardTimes.sessionEnd) return false;
  // A car in its box waits for its crew's current step; there is no animated crew yet, and a
  // car without a crew is never held by it.

  const int used = dynMan.usedCount < PIT_LANE_ENTRIES ? dynMan.usedCount : PIT_LANE_ENTRIES;
  for (int i = 0; i < used; ++i) {
    Driver *other = cars[i];
    if (!other) continue;
    if (other->branch != 1) {
      cars[i] = nullptr;
      continue;
    }
    if (other == driver) continue;
    const float gap = driver->PathDistanceTo(other->vehicle.GetNearestWaypoint());
    if (gap > -55.0f && gap < 0.0f && !IsHeld(*other) && other->vehicle.GetSpeed() > 2.0f) return false;
  }
  if (game.sessionKind == SESSION_RACE) return true;
  if (driver->stopIndex >= driver->plannedStops) return false;  // all its runs are done
  if (releaseTime < now) {
    releaseTime = now + 4.0f;
    return true;
  }
  return false;
}

Slot *PitLaneTraffic::FindCarAhead(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= PIT_LANE_ENTRIES) return nullptr;
  const Driver *asking = cars[slotIndex];
  if (!asking) return nullptr;
  float best = 99999.0f;
  Slot *result = nullptr;
  for (int i = 0; i < PIT_LANE_ENTRIES; ++i) {
    Slot *candidate;
    const Waypoint *w;
    if (Driver *c = cars[i]) {
      candidate = c->owner;
      // Where the car is now on the branch it follows, from its current waypoint.
      Waypoint *hint = const_cast<Waypoint *>(c->lookAhead[0]);
      const int branch = hint ? hint->branch : c->branch;
      w = aiDatabase.FindWaypointOnBranch(c->vehicle.position, hint, branch, false);
    } else {
      candidate = &slots[i];
      if (candidate->vehicle.control == CONTROL_AI) continue;
      w = candidate->vehicle.nearestWaypoint;  // as that car keeps it; not looked up here
    }
    const float gap = asking->GetPitLaneGap(w);
    if (gap > 0.0f && gap < best) {
      best = gap;
      result = candidate;
    }
  }
  return result;
}

}  // namespace ktrn
