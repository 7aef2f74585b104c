// The computer driver among other cars: which five cars it watches, whether a car ahead lets
// it by, and the passing decision that shapes its corridor across the track and caps its
// speed. The room numbers of the passing decision (85, 75, 60, 300, 400, 550) are lengths of
// free path; R1 is the room on the other car's right, R2 on its left.
#include <cfloat>
#include <cmath>

#include "race/aidatabase.h"
#include "race/driver.h"
#include "race/driverai.h"
#include "race/pitlanetraffic.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// A dead car can still answer yes in JudgePass, but it records no car to yield to.
bool IsDead(const Vehicle &v) { return v.failureState == FAILURE_FAILED || v.fuel <= 0.001f; }

// Positive laterals are to the left. Both rooms are magnitudes, so the right edge of the road lies
// at -roomNegative.
float RoomOnSide(const Waypoint &w, float lateral) { return lateral >= 0.0f ? w.roomPositive : w.roomNegative; }

// The speed at which the car's full power just balances its drag.
float TopSpeedOf(const Vehicle &v) {
  const PerformanceTables &p = v.performance;
  // Drag power grows with the cube of speed, hence the cube root below. Without a positive
  // resistance the result is 0, which the passing decision reads as slower than a car with a real
  // top speed.
  if (!(p.resistance > 0.0f)) return 0.0f;
  return std::cbrt(p.maxSpecificPower * v.TableMass() / p.resistance);
}

// One car considered by the passing decision this tick.
struct Candidate {
  // Indexes traffic[], so the sorted copy can still reach the live entry and its tracked record.
  int entry;       // traffic entry
  float time;      // to reach it
  const Waypoint *near;  // its nearest waypoint on this driver's branch
  // forward and lateral use this car's own axes, lineLateral the look-ahead waypoint and
  // ownLateral the other car's waypoint. closing is negative while this car catches up: 50 against
  // 60 gives -10.
  float forward, lateral, closing, lateralSpeed, pathSpeed, lineLateral, ownLateral;
};

}  // namespace

// Collects the nearest cars in order of distance, then ties each to a tracked record by slot
// index, so that a passing decision and its aggression survive when the order changes.
// AvoidTraffic works from these entries, so they must be filled first.
void Driver::UpdateTraffic() {
  // A restart leaves every record's decision time at -999: the first update after it starts
  // every car's aggression high.
  bool fresh = true;
  // Claimed records get -9999, not -999, so one claim is enough to end the fresh state. While no
  // car has been near, it stays fresh.
  for (const TrackedCar &r : trackedCars) fresh = fresh && r.decisionTime == -999.0f;
  // The nearest cars are sorted in here by their distance alone and written to the entries once
  // at the end: the entries' other fields are worked out later in the tick.
  Slot *nearCars[DRIVER_TRAFFIC] = {};
  float nearDistances[DRIVER_TRAFFIC];
  for (float &d : nearDistances) d = DRIVER_NO_TRAFFIC;
  for (TrackedCar &t : trackedCars) t.matched = false;

  Slot *yieldCandidate = nullptr;
  float yieldGap = 100.0f;
  // A car on the pit lane is entered in the pit-lane table (slots 0 to 15) by its branch change.
  if (branch == 1 && index >= 0 && index < FIELD_SLOT_COUNT) {
    Slot *ahead = PitLaneCarAhead(index);
    if (ahead) {
      nearCars[0] = ahead;
      // A nominal value, not a measured one: it just has to pass the distance limit in
      // AvoidTraffic.
      nearDistances[0] = 1.0f;
    }
  } else {
    const int branches = DriverBranchCount();
    const bool race = game.sessionKind == SESSION_RACE;
    const int used = dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT;
    // Indices from used onward take the safety car's slot instead of an entry of the running
    // order.
    for (int i = 0; i < used + dynMan.safetyCarCount; ++i) {
      Slot *candidate = i < used ? dynMan.order[i] : dynMan.safetyCarSlot;
      if (!candidate) continue;
      Slot &other = *candidate;
      // Traffic is measured across the ground: a car on another level (a bridge over this
      // road, or one fallen from the track) is not on this car's road.
      if (std::fabs(other.vehicle.position.y - vehicle.position.y) > kOtherLevel) continue;
      // e is a squared distance (10000 below means 100 units), while f is the plain distance along
      // this car's heading, negative behind it.
      const float e = PlaneDistance2(other.vehicle.position, vehicle.position);
      const float f = (other.vehicle.position.x - vehicle.position.x) * forward[0] +
                      (other.vehicle.position.z - vehicle.position.z) * forward[1];
      // Where the car stands decides first whether it can matter: most of the field is neither
      // a car to yield to nor among the nearest, and its other records are then not read.
      const bool mayYield = race && e < 10000.0f && f < 0.0f && -f < yieldGap;
      // The -5.5 keeps a car that overlaps this one's tail. The last entry holds the largest
      // distance, so one comparison rules out anything that cannot displace an entry.
      const bool mayEnter = e < nearDistances[DRIVER_TRAFFIC - 1] && f >= -5.5f;
      if (!mayYield && !mayEnter) continue;
      if (&other == owner || other.index == index || other.GetControl() == CONTROL_NONE) continue;
      if (other.branch >= branches) continue;
      // Just a car with more laps is yielded to here. Each hit shrinks yieldGap, so after one at
      // 30 behind, another at 50 is no longer considered.
      if (mayYield && other.scoring.laps > scoring.laps) {
        yieldGap = -f;
        yieldCandidate = &other;
      }
      if (mayEnter) {
        int k = DRIVER_TRAFFIC - 1;
        // Insertion from the far end: larger distances move one place back and the farthest drops
        // out. With 100, 400, 900 held, a 225 lands between 100 and 400.
        while (k > 0 && nearDistances[k - 1] > e) {
          nearCars[k] = nearCars[k - 1];
          nearDistances[k] = nearDistances[k - 1];
          --k;
        }
        nearCars[k] = &other;
        nearDistances[k] = e;
      }
    }
  }
  for (int k = 0; k < DRIVER_TRAFFIC; ++k) {
    traffic[k].car = nearCars[k];
    traffic[k].distanceSquared = nearDistances[k];
    traffic[k].tracked = -1;
  }
  // Without a candidate the earlier yield car and its remaining ticks are left alone, so yielding
  // outlasts the update that found the car.
  if (yieldCandidate) {
    yieldCar = yieldCandidate;
    yieldDistance = yieldGap;
    yieldTicks = 160;
  }

  // Known cars reclaim their records before new cars take any. In a single pass, a new car could
  // take the record of a car further down the list and wipe its decision.
  for (TrafficEntry &e : traffic) {
    if (!e.car) continue;
    for (int t = 0; t < DRIVER_TRAFFIC; ++t)
      if (trackedCars[t].slotIndex == e.car->index && !trackedCars[t].matched) {
        trackedCars[t].matched = true;
        e.tracked = t;
        break;
      }
  }
  // There are as many records to try as entries, and each matched record serves one entry, so a
  // newcomer finds one free. The negative decision time makes AvoidTraffic decide about it at
  // once.
  for (TrafficEntry &e : traffic) {
    if (!e.car || e.tracked >= 0) continue;
    for (int t = 0; t < DRIVER_TRAFFIC; ++t) {
      TrackedCar &r = trackedCars[t];
      if (r.matched) continue;
      r.matched = true;
      r.passingState = PASS_UNDECIDED;
      r.decisionTime = -9999.0f;
      r.aggression = 0.0f;
      r.lookAheadEntry = -1;
      r.slotIndex = e.car->index;
      e.tracked = t;
      break;
    }
  }
  // Has to follow the claiming loop, which sets aggression to 0.
  if (fresh)
    for (TrackedCar &r : trackedCars) r.aggression = 500.0f;
}

// Asked of the car in front by the driver behind it. A yes also changes this driver's state: it
// stores the follower as the car to yield to for 160 ticks. In a race only the team mate can get a
// yes here; lapping cars are found by UpdateTraffic.
bool Driver::JudgePass(Slot *carBehind, float distance) {
  if (!carBehind) return false;
  Driver &behind = *carBehind;
  if (vehicle.IsOnPitLane()) return false;
  bool yes = false;
  const int kind = game.sessionKind;
  if (kind == SESSION_QUALIFY1 || kind == SESSION_QUALIFY2) {
    yes = wantsPitLane == 0 && !IsOffFlyingLap() && (behind.wantsPitLane != 0 || behind.IsOffFlyingLap());
  } else if (kind != SESSION_RACE) {
    // Outside qualifying and the race, the car with the longer best lap gives way.
    yes = scoring.bestLap > behind.scoring.bestLap;
  } else if (carBehind == teamMate) {
    const Slot *me = owner, *other = behind.owner;
    // Between team mates the car with the higher garage number gives way, once it has done four
    // laps.
    if (me && other && me->garage > other->garage && scoring.laps >= 4) yes = true;
    if (FrontWingLost(vehicle.graphics) || RearWingLost(vehicle.graphics)) {
      if (RearWingLost(behind.vehicle.graphics) && !FrontWingLost(behind.vehicle.graphics)) yes = true;
    }
  }
  if (yes && !IsDead(vehicle)) {
    yieldCar = carBehind;
    yieldDistance = distance;
    yieldTicks = 160;
  }
  return yes;
}

// Starts from the road's free width, lets each nearby car narrow it and cap the speed, then clamps
// the wanted lateral position into what is left. Decisions persist in the tracked records between
// calls. Other drivers read passingCount, leftPull and rightPull from this one, so those fields
// affect their choices too.
void Driver::AvoidTraffic() {
  Vehicle &car = vehicle;
  const Waypoint *current = lookAhead[0];
  const Waypoint *look = lookAhead[lookIndex] ? lookAhead[lookIndex] : current;
  if (!current || !look) return;
  passingCount = 0;
  passSide = 0;
  // Last call's value is kept because the alongside test treats a car just behind differently
  // after an evasion.
  const bool wasEvading = evading;
  evading = false;

  // 1. The corridor the track leaves ahead.
  float d = Vector3::Dot(Minus(car.position, current->pos), current->lineDirection);
  // The distance covered so far, starting with the offset from the current waypoint. The clamp
  // stops a car far from it from skewing the horizons.
  d = LargerOf(-25.0f, SmallerOf(25.0f, d)) + current->segmentLength;
  const float v = LargerOf(10.0f, Vector3::Dot(car.velocity, current->lineDirection));
  const Waypoint *second = lookAhead[2] ? lookAhead[2] : current;
  float roomLeft = second->roomPositive, roomRight = second->roomNegative;
  int entry = 3;
  const int last = 2 * lookIndex + 5 < DRIVER_LOOK_AHEAD ? 2 * lookIndex + 5 : DRIVER_LOOK_AHEAD;
  // The near horizon is half a second of travel plus 10: at 60 it reaches 40. The loop below
  // continues from the same entry to 1.5 seconds plus 20, here 110.
  for (; entry < last && lookAhead[entry] && d <= 0.5f * v + 10.0f; ++entry) {
    roomLeft = SmallerOf(roomLeft, lookAhead[entry]->roomPositive);
    roomRight = SmallerOf(roomRight, lookAhead[entry]->roomNegative);
    d += lookAhead[entry]->segmentLength;
  }
  float farLeft = roomLeft, farRight = roomRight;
  for (; entry < last && lookAhead[entry] && d <= 1.5f * v + 20.0f; ++entry) {
    farLeft = SmallerOf(farLeft, lookAhead[entry]->roomPositive);
    farRight = SmallerOf(farRight, lookAhead[entry]->roomNegative);
    d += lookAhead[entry]->segmentLength;
  }
  // The longer-range corridor is stored in the members, while the wider or equal near one becomes
  // the working corridor. Crossed edges collapse to zero.
  if (-farRight <= farLeft) {
    corridorLow = -farRight;
    corridorHigh = farLeft;
  } else {
    corridorLow = corridorHigh = 0.0f;
  }
  float low = -roomRight, high = roomLeft;  // the working corridor
  const float h = (roomRight + roomLeft) * 0.5f;
  // Weights from 0 to 1 for how far this car shifts to either side for another car. With 6 of room
  // each side and reachStraight at 3, freeRight is 9/6 cut to 1 and freeLeft is 3/6 = 0.5.
  float freeRight = h > 0.0f ? SmallerOf(1.0f, LargerOf(0.0f, roomRight + reachStraight) / h) : 0.0f;
  float freeLeft = h > 0.0f ? SmallerOf(1.0f, LargerOf(0.0f, roomLeft - reachStraight) / h) : 0.0f;
  float candidate = weaveOffset;
  if (low > high) candidate = weaveOffset + ((low + high) * 0.5f > weaveOffset ? 2.0f : -2.0f);
  // FLT_MAX means no race start is known; -1 then switches off each start rule below.
  const float sinceStart = DriverRaceStartTime() == FLT_MAX ? -1.0f : now - DriverRaceStartTime();
  // For the first 2.5 seconds the car holds its offset, shifted by 1 in the outer lanes. Until 6.5
  // seconds it heads for reachStraight, scaled down where the road narrows: room 9 here and 5
  // ahead gives 5/10, so 4 becomes 2.
  auto startRules = [&]() {
    if (sinceStart >= 0.0f && sinceStart < 6.5f) {
      const float side = reachStraight;
      candidate = side * SmallerOf(1.0f, RoomOnSide(*look, side) / (RoomOnSide(*current, side) + 1.0f));
    }
    if (sinceStart >= 0.0f && sinceStart < 2.5f)
      candidate = startLane == 0 ? lateralOffset - 1.0f : startLane == 2 ? lateralOffset + 1.0f : lateralOffset;
  };
  startRules();

  // 3. Start discipline: the field stays in file through the first bends.
  if (bendState != 0 && lookAhead[1] && lookAhead[2] && lookAhead[3]) {
    const float h1 = HeadingOf(lookAhead[2]->line.x - lookAhead[1]->line.x, lookAhead[2]->line.z - lookAhead[1]->line.z);
    const float h2 = HeadingOf(lookAhead[3]->line.x - lookAhead[2]->line.x, lookAhead[3]->line.z - lookAhead[2]->line.z);
    const float bend = std::fabs(AngleDelta(h1, h2));
    // Between 0.01 and 0.05 the state is kept, so it does not flicker on a slight bend. Once 0,
    // this block no longer runs and cannot set it again.
    if (bend > 0.05f) bendState = 1;
    else if (bend < 0.01f) bendState = 0;
  }
  // Lower kinds are stricter. The candidates below only lower it, so the strictest demand stands.
  forcedSpeedKind = 3;

  // 4. The candidates, the soonest reached first.
  Candidate list[DRIVER_TRAFFIC];
  int count = 0;
  const float leftX = -forward[1], leftZ = forward[0];
  for (int i = 0; i < DRIVER_TRAFFIC; ++i) {
    TrafficEntry &e = traffic[i];
    if (!e.car || !(e.distanceSquared < 12000.0f)) continue;
    Driver &other = *e.car;
    const Waypoint *near = other.NearestOnBranch(other.lookAhead[0], branch);
    if (!near) continue;
    // A car on a side branch with no link here does not matter to a car on the main branch.
    if (near->branch > 0 && !near->link && current->branch == 0) continue;
    if (near->branch == 0 && current->branch != 0)
      near = aiDatabase.FindWaypointOnBranch(other.vehicle.position, const_cast<Waypoint *>(current), branch, false);
    if (!near) continue;
    Candidate c;
    c.entry = i;
    c.near = near;
    const float rx = other.vehicle.position.x - car.position.x, rz = other.vehicle.position.z - car.position.z;
    c.forward = rx * forward[0] + rz * forward[1];
    c.lateral = rx * leftX + rz * leftZ;
    c.pathSpeed = Vector3::Dot(other.vehicle.velocity, near->lineDirection);
    c.lateralSpeed = PlaneDot(other.vehicle.velocity, near->perp);
    c.closing = c.pathSpeed - speed;
    c.lineLateral = LateralOf(*look, other.vehicle.position);
    c.ownLateral = LateralOf(*near, other.vehicle.position);
    e.forward = c.forward;
    e.lateral = c.lateral;
    e.closingSpeed = c.closing;
    e.lateralSpeed = c.lateralSpeed;
    e.pathSpeed = c.pathSpeed;
    e.lineOffset = c.lineLateral;
    e.waypoint = near;
    TrackedCar *tracked = e.tracked >= 0 ? &trackedCars[e.tracked] : nullptr;
    if (tracked) {
      // Where the other car stands in this driver's look-ahead gives the speed planned for that
      // spot; -1 means it is not in range.
      tracked->lookAheadEntry = -1;
      for (int k = 0; k < DRIVER_LOOK_AHEAD; ++k)
        if (lookAhead[k] == near) {
          tracked->lookAheadEntry = k;
          break;
        }
    }
    float projected = speed;
    if (tracked && tracked->lookAheadEntry >= 0) projected = lookSpeed[tracked->lookAheadEntry];
    // Five units are taken off for the cars' length along the road. At 35 ahead, 60 against 50
    // gives 30/10 = 3 seconds. The 0.01 floor turns a car that is not being caught into a very
    // distant one.
    float t = (c.forward - 5.0f) / LargerOf(0.01f, speed - c.pathSpeed);
    if (brake > 0.1f && c.pathSpeed < projected) t = (c.forward - 5.0f) / LargerOf(0.01f, projected - c.pathSpeed + 5.0f);
    if (t < 0.0f) t = 0.0f;
    // The player's car or a standing car sorts to the front, and its negative decision time forces
    // a new decision on every call.
    if (other.vehicle.control == CONTROL_PLAYER || (c.pathSpeed < 0.5f && speed > 1.0f)) {
      t = -10000.0f;
      if (tracked) tracked->decisionTime = -1.0f;
    }
    c.time = t;
    int k = count++;
    // The order matters: the first candidate alone may be passed on timing, and earlier ones
    // narrow the corridor for later ones.
    while (k > 0 && list[k - 1].time > t) {
      list[k] = list[k - 1];
      --k;
    }
    list[k] = c;
  }

  // 5. Each candidate shapes the corridor and the speed.
  bool followed = false, lowSetByOther = false;
  bool ownLapKnown = false;
  float ownLap = 0.0f;
  for (int n = 0; n < count; ++n) {
    const Candidate &c = list[n];
    TrafficEntry &e = traffic[c.entry];
    Driver &other = *e.car;
    // Stands in for a missing record, so the writes below need no null test and are simply
    // dropped.
    TrackedCar dummy{};
    TrackedCar &tracked = e.tracked >= 0 ? trackedCars[e.tracked] : dummy;
    if (std::fabs(AngleDelta(current->heading, c.near->heading)) > 0.8f) continue;

    // 5.1 Margin beside it.
    const bool aiCar = other.vehicle.control == CONTROL_AI;
    float margin = aiCar ? (1.0f - trackAggression) + 3.0f : 4.0f;
    float fr = aiCar ? freeRight : 1.0f, fl = aiCar ? freeLeft : 1.0f;
    // 5.2 Gap along the lap.
    // The car's own lap distance is asked once: it does not move while the drivers decide.
    if (!ownLapKnown) {
      ownLap = vehicle.GetLapDistance();
      ownLapKnown = true;
    }
    float G = LapDistanceTo(other, ownLap);
    // A negative gap, a car behind along the lap, keeps its sign; a positive one stops at 0.
    if (G > 0.0f) G = LargerOf(0.0f, G - changeDistance);
    // 5.3 Following distance.
    float F = 0.15f * speed + 5.0f * (2.0f - trackAggression) + 2.0f * float(other.passingCount) +
              (1.0f - 1.3f * (c.pathSpeed - speed)) * (2.0f - trackAggression) *
                  LargerOf(1.0f, (125.0f - G) * speed * 0.00056f);
    F = LargerOf(F, 20.0f - 10.0f * trackAggression);
    // The extra 2 keeps a car already being handled from dropping in and out at the limit.
    if (tracked.passingState != PASS_IGNORE) F += 2.0f;
    // 5.4 Where it will be across the track.
    float P = c.ownLateral;
    // The offset is scaled to the road width at the next waypoint, but adopted only if that brings
    // it nearer to this car. Likewise a quarter second of drift counts only towards the line: P 4
    // with lateral speed -4 becomes 3.
    if (c.near->next) {
      const float ratio = RoomOnSide(*c.near, P) > 0.0f ? RoomOnSide(*c.near->next, P) / RoomOnSide(*c.near, P) : 1.0f;
      const float scaled = P * ratio;
      if (std::fabs(scaled - lateralOffset) < std::fabs(P - lateralOffset)) P = scaled;
    }
    if (std::fabs(P + 0.25f * c.lateralSpeed) < std::fabs(P)) P += 0.25f * c.lateralSpeed;
    float D = P - lateralOffset;
    // 5.5 Too far away, or off the track.
    if (G > 1.75f * F || std::fabs(P) > RoomOnSide(*c.near, P) + 1.5f) {
      tracked.passingState = PASS_IGNORE;
      continue;
    }
    // 5.6 Does it give way?
    const bool givesWay = other.JudgePass(owner, c.forward);
    float closing = c.closing;
    // 5.7 Start discipline.
    if (bendState != 0 && std::fabs(c.lateral) < 2.5f && c.forward > 0.0f && closing < 0.0f) {
      if (c.pathSpeed >= 2.0f || speed <= 2.0f) {
        // Seconds until 8 units behind, less a quarter second for each unit of speed above 20.
        // From 28 away, closing at 5 and driving at 30: 4 - 2.5 = 1.5, so kind 2.
        const float x = -((c.forward - 8.0f) / closing) - (speed - 20.0f) * 0.25f;
        if (x < 1.0f) forcedSpeedKind = 1;
        else if (x < 2.0f && forcedSpeedKind > 2) forcedSpeedKind = 2;
      } else if (forcedSpeedKind > 2) {
        forcedSpeedKind = 2;
      }
    }
    if (bendState != 0 && c.forward >= 0.0f && c.forward <= 8.0f && speed > 20.0f && c.lateralSpeed != 0.0f) {
      // Time until the other car drifts to within 2.5 of this car's path: 4.5 to the left and
      // moving right at 2 gives 1 second, so kind 2.
      const float gap = c.lateral > 0.0f ? c.lateral - 2.5f : c.lateral + 2.5f;
      const float t = -gap / c.lateralSpeed;
      if (t >= 0.0f && t < 2.0f && forcedSpeedKind > 2) forcedSpeedKind = 2;
    }
    // 5.8 Holding position behind a car that comes back along the path.
    if (!racingAllowed && G >= 0.0f && other.mode < MODE_IN_PIT_BOX && -closing > 0.75f * speed && c.pathSpeed < -5.0f) {
      const float a = LargerOf(5.0f, 0.1f * speed), b = LargerOf(6.0f, 0.3f * speed), cc = LargerOf(7.0f, 0.6f * speed);
      const float gap = G > 10.0f ? G : c.forward;
      const float base = G > 10.0f ? c.pathSpeed : closing + speed;
      if (gap < a) CapSpeed(0.8f * base);
      else if (gap < b) CapSpeed(0.9f * base);
      else if (gap < cc) CapSpeed(base);
    }
    // 5.9 Aggression toward it.
    if (c.forward >= (trackAggression + 1.0f) * 20.0f || other.passingCount > 3) {
      tracked.aggression = LargerOf(0.0f, tracked.aggression - 5.0f);
    } else {
      tracked.aggression += LargerOf(1.0f, -closing) * trackAggression;
      tracked.aggression = SmallerOf(tracked.aggression, wantsPitLane ? 250.0f : 450.0f);
    }

    // 5.10 The passing decision.
    const bool alongside = (c.forward >= 0.0f && c.forward < 4.0f) || (c.forward > -3.5f && c.forward < 0.0f && !wasEvading);
    if (!alongside) {
      if (c.forward < 4.0f || G < 0.0f || G >= 1.75f * F || (c.forward < 0.0f && wasEvading)) {
        tracked.passingState = PASS_IGNORE;
        continue;
      }
      if (other.speed < 1.0f && speed > 1.2f) {
        // At low speed the corridor may widen onto the outer width to get round a standing car:
        // 2.5 at speed 10, nothing from 20 up. An edge already beyond that width is not pulled
        // back.
        const float widen = speed > 20.0f ? 0.0f : 5.0f * (1.0f - 0.05f * speed);
        if (freeLeft > 0.0f) high = SmallerOf(high + widen, LargerOf(high, look->width[3]));
        if (freeRight > 0.0f) low = LargerOf(low - widen, SmallerOf(low, -look->width[2]));
        evading = true;
      }
      if (c.forward > 15.0f) D = c.lineLateral - lateralOffset;
      // A decision normally stands until its time runs out and a new waypoint is reached, which
      // keeps the car from changing its mind every tick.
      if (tracked.decisionTime < 0.0f || (waypointChanged && now > tracked.decisionTime)) {
        const int before = tracked.passingState;
        tracked.decisionTime = now + 1.0f;
        int state = PASS_UNDECIDED;
        const float m1 = margin - 1.0f;
        const Waypoint &Wc = *c.near;
        const bool offTrack = std::fabs(P) > RoomOnSide(Wc, P) + 1.5f;
        // y1 is the lane right of the other car, or this car's own offset if that is further
        // right. With P at -1 and this car at 1, it must cross 2 units to get there, so R1 loses
        // 170. y2 mirrors this on the left.
        const float y1 = SmallerOf(P - m1, lateralOffset);
        float R1 = offTrack ? 550.0f : Wc.GetRoomAhead(y1);
        if (y1 + m1 < lateralOffset) R1 -= 85.0f * (lateralOffset - (y1 + m1));
        const float y2 = LargerOf(P + m1, lateralOffset);
        float R2 = offTrack ? 550.0f : Wc.GetRoomAhead(y2);
        if (y2 - m1 - lateralOffset > 0.0f) R2 -= 85.0f * (y2 - m1 - lateralOffset);
        // Cars stacked on the other car's left cost room on its right, and the reverse.
        R1 -= 75.0f * float(other.leftPull);
        R2 -= 75.0f * float(other.rightPull);
        if (other.speedRatio > 0.5f || other.speedRatio > speedRatio) {
          if (other.plusTurn == -1.0f) R1 -= LargerOf(0.0f, 60.0f - c.pathSpeed);
          if (other.minusTurn == -1.0f) R2 -= LargerOf(0.0f, 60.0f - c.pathSpeed);
        } else {
          // A slow car leaves more room: a speedRatio of 0.2 adds 240 to both sides.
          R1 += (1.0f - other.speedRatio) * 300.0f;
          R2 += (1.0f - other.speedRatio) * 300.0f;
        }
        // A car that plans no braking holds 9999, never 99999: this test is kept as it is.
        if (other.limitAhead == 99999.0f) R1 = R2 = 0.0f;
        // A car beside this one on the right closes the right-hand pass, unless the target is at
        // least 2.5 further right; the left works the same way.
        if (rightPull && D > -2.5f) R1 = 0.0f;
        if (leftPull && D < 2.5f) R2 = 0.0f;
        if ((other.leftPull || other.rightPull) && !evading) R1 = R2 = 0.0f;
        if (branch == 1) {
          R1 -= 400.0f;
          R2 -= 400.0f;
        }
        float T, s = speed;
        const float closingSafe = closing != 0.0f ? closing : -0.0001f;
        const Waypoint *firstOver = DriverWaypointAt(firstOverLimitWaypoint);
        if (!firstOver) {
          T = -c.forward / closingSafe;
        } else {
          s = (speed + firstOver->projectedSpeed) * 0.5f;
          // The tripled time stands if the first over-limit waypoint comes before the other car.
          // If the other car's waypoint comes first and it is slower than the speed planned there,
          // that speed difference is used. If neither turns up within 31 steps, the plain time
          // applies: 30 ahead closing at 10 gives 3 seconds instead of 9.
          T = -3.0f * c.forward / closingSafe;
          const Waypoint *w = current;
          bool found = false;
          for (int k = 0; k < 31 && w; ++k, w = NextWaypoint(w)) {
            if (w == c.near && c.pathSpeed < w->projectedSpeed) {
              T = c.forward / (w->projectedSpeed - c.pathSpeed);
              found = true;
              break;
            }
            if (w == firstOver) {
              found = true;
              break;
            }
          }
          if (!found) T = -c.forward / closingSafe;
        }
        if (minMargin > 12.0f && closing < -0.25f && other.brake > 0.3f) T = c.forward * c.forward / minMargin * 0.25f;
        float r1s = s > 0.0f ? R1 / s : 0.0f, r2s = s > 0.0f ? R2 / s : 0.0f;
        // For a standing car close ahead, the side away from it gets at least 400 of room, and the
        // fixed times 1 and 2 make the timing test pass.
        if (evading && c.forward < 15.0f) {
          if (c.lineLateral >= (reachLeft + reachRight) * 0.5f) R1 = LargerOf(R1, 400.0f);
          else R2 = LargerOf(R2, 400.0f);
          T = 1.0f;
          r1s = r2s = 2.0f;
        }
        const float topOther = TopSpeedOf(other.vehicle), topMine = TopSpeedOf(car);
        bool slow = topOther < 0.96f * topMine;
        if (!firstOver && other.throttleTarget * topOther < topMine) slow = true;
        // Added after the cap of 5.9, so the aggression can exceed it for this decision.
        if (slow) tracked.aggression += 25.0f;
        const bool first = n == 0;
        const bool mayPass = G < F || evading;
        // There are two ways into a pass. The soonest car qualifies if it is reached before the
        // free room runs out; a slower car in any place qualifies by aggression, for example 300
        // with R2 at 250, since 200 is less. When both sides qualify, the right wins only with
        // more room.
        if (mayPass && ((first && R2 != 0.0f && T > 0.0f && T < r2s) || (slow && 500.0f - tracked.aggression < R2)))
          state = PASS_LEFT;
        if (mayPass && ((first && R1 != 0.0f && T > 0.0f && T < r1s) || (slow && 500.0f - tracked.aggression < R1)) &&
            (state != PASS_LEFT || R1 > R2))
          state = PASS_RIGHT;
        if (state == PASS_LEFT || state == PASS_RIGHT) {
          tracked.decisionTime = now + 5.0f * trackAggression;
        } else if (G < F || other.passingCount > 2) {
          if (evading || c.forward < 5.5f) {
            if (c.lateral >= 0.3f) state = PASS_KEEP_RIGHT;
            else if (c.lateral <= -0.3f) state = PASS_KEEP_LEFT;
            else state = R1 > R2 ? PASS_KEEP_RIGHT : PASS_KEEP_LEFT;
          } else {
            state = PASS_STAY_BEHIND;
          }
        } else {
          state = PASS_IGNORE;
        }
        // A pass that would put this car over the road edge is switched to the other side, or
        // reduced to keeping a side.
        if (!evading) {
          if (state == PASS_LEFT && P + margin > Wc.roomPositive) state = D > 1.0f ? PASS_RIGHT : PASS_KEEP_RIGHT;
          if (state == PASS_RIGHT && P - margin < -Wc.roomNegative) state = D >= -1.0f ? PASS_KEEP_LEFT : PASS_LEFT;
        }
        // Dropping out of a pass keeps the chosen side instead of falling straight in behind;
        // starting to follow from another state costs 15% of the aggression.
        if (state == PASS_STAY_BEHIND) {
          if (before == PASS_RIGHT) state = PASS_KEEP_RIGHT;
          else if (before == PASS_LEFT) state = PASS_KEEP_LEFT;
          else if (before != PASS_STAY_BEHIND) tracked.aggression *= 0.85f;
        }
        tracked.passingState = state;
      }
    }

    // 5.11 What it means this tick.
    int act = alongside ? -1 : tracked.passingState;
    if (act == PASS_KEEP_RIGHT || act == PASS_KEEP_LEFT) fr = fl = 1.0f;
    if (act == PASS_HELD_LEFT || act == PASS_HELD_RIGHT) {
      fr = fl = 1.0f;
      CapSpeed(LargerOf(5.0f, 1.2f * closing + speed));
      // The held states act on the opposite side from their name: a left pass that found no room
      // was stored as held left and is now tried on the right.
      act = act == PASS_HELD_LEFT ? PASS_RIGHT : PASS_LEFT;
    }
    if (act == PASS_LEFT) {
      const bool notBeside = c.forward >= 15.0f ? P + 0.5f > reachStraight : c.lateral > -0.5f;
      if (notBeside) act = PASS_KEEP_LEFT;
    }
    // Once one car is being followed, later candidates are followed too, since passing them would
    // mean passing the nearer one.
    if (followed && tracked.passingState != PASS_HELD_RIGHT && tracked.passingState != PASS_HELD_LEFT && act >= 0) {
      tracked.passingState = PASS_STAY_BEHIND;
      act = PASS_STAY_BEHIND;
    }

    // 5.12 Actions.
    const bool closeBy = std::fabs(c.lateral) < 2.5f || std::fabs(D) < 2.5f;
    if (givesWay && !alongside) {
      CapSpeed(speed + 5.0f);
      if (c.forward < 6.0f && std::fabs(c.lateral) < 3.0f) CapSpeed(speed - 10.0f);
      else if (c.forward < 9.0f && std::fabs(c.lateral) < 3.25f) CapSpeed(speed - 4.0f);
      else if (c.forward < 12.0f && std::fabs(c.lateral) < 3.5f) CapSpeed(speed);
      if (c.forward < 50.0f) {
        const Waypoint &ow = *c.near;
        const float roomHigh = ow.roomPositive - P, roomLow = P + ow.roomNegative;
        ++passingCount;
        if (roomHigh <= roomLow) {
          passSide = -1;
          // With full weight this is P - margin: P at 2 and margin 3.4 put the upper edge at -1.4.
          // A smaller weight makes a smaller shift. The lower branch mirrors this.
          const float x = (D - margin) * fr + lateralOffset;
          if (x < high) high = x;
          if (low > high) high = low;
        } else {
          passSide = 1;
          const float x = (D + margin) * fl + lateralOffset;
          if (x > low) low = x;
          if (low > high) low = high;
        }
      }
    } else if (alongside) {
      const bool onLeft = c.lateral > 0.0f;
      if (onLeft) {
        // Counts along a row of cars: one more than the neighbour's own count, so a driver further
        // off sees how deep the row is.
        if (leftPull == 0) leftPull = other.leftPull + 1;
        const float x = (P - margin) * fr;
        const float oldLow = low;
        if (x < high) high = x;
        // If the edges cross, a car slightly behind only closes the corridor, while one level or
        // ahead pushes this car 1 unit past its old edge.
        if (low > high) {
          if (c.forward < 0.0f) high = low;
          else low = high = oldLow - 1.0f;
        }
      } else {
        if (rightPull == 0) rightPull = other.rightPull + 1;
        const float x = (P + margin) * fl;
        const float oldHigh = high;
        if (x > low) low = x;
        if (low > high) {
          if (c.forward < 0.0f) low = high;
          else low = high = oldHigh + 1.0f;
        }
      }
      if (c.forward > 0.0f && std::fabs(c.lateral) < 1.25f) CapSpeed(speed - 5.0f);
      ++passingCount;
    } else if (act == PASS_STAY_BEHIND || act == PASS_KEEP_RIGHT || act == PASS_KEEP_LEFT) {
      followed = true;
      // A braking car is treated as being caught even while it still pulls away, so that the caps
      // below take effect.
      if (other.brake > 0.1f && closing > 0.0f) closing = -1.0f;
      const bool directlyBehind = std::fabs(c.lateral) < 3.5f && other.passingCount <= 1;
      if (branch == 1 && std::fabs(c.lateral) < 2.5f) {
        if (c.forward < 10.0f) CapSpeed(speed - 1.5f);
        else if (c.forward < 20.0f) CapSpeed(speed - 1.0f);
      }
      if (directlyBehind || closeBy) {
        const float scale = other.vehicle.control == CONTROL_PLAYER ? 1.1f : 1.0f;
        // With F at 40 the steps are 12, 18 and 26, ten percent wider behind the player. At gap
        // 10, speed 50 and closing -2 the cap is 38.
        const float a2 = LargerOf(9.0f, 0.3f * F) * scale, b2 = LargerOf(11.0f, 0.45f * F) * scale,
                    c2 = LargerOf(13.0f, 0.65f * F) * scale;
        if (G < a2 && closing < 0.5f) CapSpeed(closing - 10.0f + speed);
        else if (G < b2 && closing < 0.25f) CapSpeed(closing - 5.0f + speed);
        else if (G < c2 && closing < 0.0f) CapSpeed(1.2f * closing + speed);
      }
      if (directlyBehind) {
        if (c.forward < 10.0f) CapSpeed(closing < 0.0f ? speed - 10.0f : speed);
        const float projected = tracked.lookAheadEntry >= 0 ? lookSpeed[tracked.lookAheadEntry] : speed;
        const float ahead = LargerOf(0.0f, c.forward - 10.0f);
        // The allowed speed excess grows with the square of the distance: at 40 ahead it is 9.
        // Above it the cap tightens with distance; for 60 against 40 it is 65.25 at 40 ahead and
        // 42.75 at 10.
        if (ahead * ahead * 0.01f + c.pathSpeed < projected)
          CapSpeed(LargerOf(c.forward, 5.0f) * 0.75f - 4.75f + closing + speed);
      }
      // Drivers behind read this count and add 2 to their following distance for each, so queues
      // stretch.
      if (G < 2.0f * F && (directlyBehind || std::fabs(c.lateral) < 2.5f)) ++passingCount;
    } else if (act == PASS_RIGHT || act == PASS_LEFT) {
      const bool right = act == PASS_RIGHT;
      passSide = right ? -1 : 1;
      if (c.forward < 10.0f && std::fabs(c.lateral) < 2.5f) CapSpeed(speed);
      // closing + speed is the other car's path speed, so a pass may run at most 15 faster than
      // it.
      CapSpeed(closing + speed + 15.0f);
      if (c.forward < 10.0f || closing < 1.0f) {
        ++passingCount;
        if (right) {
          const float x = (D - margin) * fr + lateralOffset;
          if (x > low && x < high) {
            high = x;
          } else if (!(x > low)) {
            // The right-hand lane lies below the lower edge. If an earlier left pass raised that
            // edge, this pass is either given up, when closing fast within half of F, or held for
            // another try; otherwise the corridor closes on its lower edge.
            if (lowSetByOther) {
              if (tracked.passingState == PASS_HELD_LEFT || -closing >= 4.0f) {
                if (c.forward < F * 0.5f) {
                  tracked.passingState = PASS_KEEP_RIGHT;
                  tracked.aggression *= 0.5f;
                  CapSpeed(closing + speed);
                }
              } else {
                tracked.passingState = PASS_HELD_RIGHT;
                CapSpeed(closing + speed);
              }
            } else {
              high = low;
            }
          }
        } else {
          const float x = (D + margin) * fl + lateralOffset;
          if (x > low && x < high) {
            low = x;
            lowSetByOther = true;
          } else if (!(x < high)) {
            if (lowSetByOther) {
              if (tracked.passingState == PASS_HELD_RIGHT || -closing >= 4.0f) {
                if (c.forward < F * 0.5f) {
                  tracked.passingState = PASS_KEEP_LEFT;
                  tracked.aggression *= 0.5f;
                  CapSpeed(closing + speed);
                }
              } else {
                tracked.passingState = PASS_HELD_LEFT;
                CapSpeed(closing + speed);
              }
            } else {
              low = high;
            }
          }
        }
      }
    }
  }

  // 6. The target inside the working corridor.
  if (low > high) low = high = (low + high) * 0.5f;
  candidate = LargerOf(low, SmallerOf(high, candidate));
  if (bendState == 0) {
    // Runs again after the clamp, so in the first 6.5 seconds the start position overrides the
    // working corridor.
    startRules();
  } else if (bendState == 2) {
    candidate = LargerOf(low, SmallerOf(high, lateralOffset));
    // The outer lanes drift apart slowly: after 2 seconds lane 0 is 1 unit to the right of its
    // clamped offset.
    if (sinceStart >= 0.0f && sinceStart < 3.0f) candidate += (startLane == 0 ? -0.5f : startLane == 2 ? 0.5f : 0.0f) * sinceStart;
  }
  lateralTarget = candidate;
  // Later assignments win: the weave on the pit lane replaces the corridor result, and a forced
  // lateral replaces both. FLT_MAX means none is forced.
  if (followWeave && branch == 1) lateralTarget = weaveOffset;
  if (forcedLateral != FLT_MAX) lateralTarget = forcedLateral;
  if (lateralTarget < reachRight || lateralTarget >= reachLeft) relinkPath = 1;
  // Cleared last, because each candidate above may still need it to reopen its decision.
  waypointChanged = false;
}

}  // namespace ktrn
