// How a computer driver finds its way and its speed: the current waypoint and the look-ahead
// list along the path it will take, lap counting, the reach limits of its steering, and the
// braking look-ahead that turns the cornering speeds ahead into throttle and brake.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "race/aidatabase.h"
#include "race/driver.h"
#include "race/driverai.h"
#include "race/pitaction.h"
#include "race/pitlanetraffic.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/sessionrole.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// Where a heading from a point crosses the lateral line through a waypoint, in metres along
// its perp; 0 when the heading runs parallel to that line.
float CrossingLateral(const Vector3 &from, float heading, const Waypoint &w) {
  const float dx = -std::sin(heading), dz = -std::cos(heading);
  const float denominator = w.perp.x * dz - w.perp.z * dx;
  if (denominator == 0.0f) return 0.0f;
  const float rx = from.x - w.line.x, rz = from.z - w.line.z;
  return (rx * dz - rz * dx) / denominator;
}

// How long a clear look-ahead may be reused: at most this many ticks after it was worked out,
// while the speed has risen by no more than this (m/s), and only when every waypoint ahead
// left this much room (m/s) over the projected speed; the wider room is asked once the car
// has moved on by a waypoint.
const int kPlanReuses = 4;
const float kReplanSpeedRise = 0.5f;
const float kReplanMargin = 12.0f;
const float kShiftMargin = 25.0f;

}  // namespace

float DriverPitSpeedLimit() { return 22.222221f; }
float DriverRaceStartTime() { return FLT_MAX; }
int DriverRaceLaps() { return 0; }
bool DriverPitSide(const Driver &) { return false; }
int DriverPitMateState(const Driver &driver) { return driver.vehicle.pitAction.GetPitMateState(); }
Slot *PitLaneCarAhead(int index) { return pitLaneTraffic.FindCarAhead(index); }

const Waypoint *DriverWaypointAt(int index) {
  return index >= 0 && index < aiDatabase.waypointCount && aiDatabase.waypoints ? &aiDatabase.waypoints[index] : nullptr;
}
int DriverWaypointIndex(const Waypoint *w) {
  return w && aiDatabase.waypoints && aiDatabase.waypointCount > 0 ? int(w - aiDatabase.waypoints) : -1;
}

int DriverBranchCount() { return 1 + aiDatabase.pitlanes; }

float DriverBrakeCeiling(const Vehicle &car) {
  float lowest = 1.0f;
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    const float top = car.brakeMax[i < 2 ? 0 : 1];
    if (!(top > 0.0f)) continue;
    const float f = car.wheels[i].radius * car.wheels[i].gripCapacity / top;
    if (f < lowest) lowest = f;
  }
  return lowest > 0.0f ? lowest : 0.0f;
}

float Driver::WaypointLimitSpeed(const Waypoint *w) const {
  const float limit = vehicle.LimitSpeedAt(uint32_t(DriverWaypointIndex(w)), w->verticalCurvature, w->gravity,
                                           w->lateralCurvature);
  const float game = (limit * corneringMult + corneringAdd) * w->speedScale * speedFactor;
  // The dedicated-server program's computer drivers take their corners slower.
  return sessionRole.IsServerProgram() ? float(double(game) * kServerWaypointSpeedFactor) : game;
}

namespace {
uint32_t BitsOf(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}
}  // namespace

void Driver::PrepareLimitMemo() {
  const Vehicle &car = vehicle;
  const uint32_t settings[7] = {BitsOf(car.TableMass()),   BitsOf(car.downforce),     car.tablesId,
                                BitsOf(corneringMult),     BitsOf(corneringAdd),      BitsOf(speedFactor),
                                sessionRole.IsServerProgram() ? 1u : 0u};
  if (limitStamp != 0 && memcmp(settings, limitSettings, sizeof settings) == 0) return;
  if (++limitStamp == 0) {
    // After four billion changes the stamps start again, with every slot forgotten.
    memset(static_cast<void *>(limitMemos), 0, sizeof limitMemos);
    limitStamp = 1;
  }
  memcpy(limitSettings, settings, sizeof settings);
}

float Driver::RememberedLimitSpeed(const Waypoint *w) {
  const uint32_t key[6] = {BitsOf(w->verticalCurvature), BitsOf(w->lateralCurvature), BitsOf(w->gravity.x),
                           BitsOf(w->gravity.y),         BitsOf(w->gravity.z),        BitsOf(w->speedScale)};
  LimitMemo &m = limitMemos[uint32_t(DriverWaypointIndex(w)) % LIMIT_MEMOS];
  if (m.stamp != limitStamp || memcmp(m.key, key, sizeof key) != 0) {
    m.speed = WaypointLimitSpeed(w);
    memcpy(m.key, key, sizeof key);
    m.stamp = limitStamp;
  }
  return m.speed;
}

const Waypoint *Driver::NextWaypoint(const Waypoint *w) {
  if (!w) return nullptr;
  if (wantsPitLane != 0 && w->link && w->link->branch == int(wantsPitLane)) {
    // The pit is shared: wait on the track while the other car of the box is being served.
    const int mate = DriverPitMateState(*this);
    if (mate == 0 || mate == 4 || scoring.finishStatus == FINISH_FINISHED) return w->link;
  }
  return w->next;
}

float Driver::ForwardHeading() {
  uint32_t bits[2];
  memcpy(bits, forward, sizeof bits);
  if (!forwardHeadingKnown || bits[0] != forwardHeadingBits[0] || bits[1] != forwardHeadingBits[1]) {
    forwardHeading = HeadingOf(forward[0], forward[1]);
    memcpy(forwardHeadingBits, bits, sizeof bits);
    forwardHeadingKnown = true;
  }
  return forwardHeading;
}

bool Driver::UpdatePath() {
  Vehicle &car = vehicle;
  speed = car.velocity.Length();
  const Waypoint *current = lookAhead[0];
  const Waypoint *hint = nullptr;
  if (!current) {
    current = aiDatabase.FindNearestWaypoint(car.position, branch);
    if (!current) {
      current = aiDatabase.FindNearestWaypoint(car.position, -1);
      branch = 0;
    }
    if (!current) return false;
    waypointChanged = true;
  } else if (PlaneDistance2(car.position, current->line) > 3200.0f) {
    current = aiDatabase.FindNearestWaypoint(car.position, branch);
    if (!current) return false;
    waypointChanged = true;
  } else if (PlaneDot(current->toNext, Minus(current->line, car.position)) < 0.0f) {
    const Waypoint *next = lookAhead[1] ? lookAhead[1] : current->next;
    if (next && next->pathDistance < current->pathDistance) ++lapCounter;
    hint = next;
    waypointChanged = true;
  }

  if (waypointChanged || relinkPath) {
    if (hint) {
      // Walking on from the next waypoint may cross the start line once more within a tick.
      const Waypoint *advanced = aiDatabase.AdvanceToNearest(car.position, const_cast<Waypoint *>(hint));
      if (advanced && advanced->pathDistance < hint->pathDistance && advanced->branch == hint->branch) ++lapCounter;
      current = advanced ? advanced : hint;
    }
    lookAhead[0] = current;
    waypointDistance = current->pathDistance;
    for (int i = 1; i < DRIVER_LOOK_AHEAD; ++i) lookAhead[i] = NextWaypoint(lookAhead[i - 1]);
    // The driver's branch is 0 on the main track and 1 anywhere in the pits.
    const Waypoint *ahead = lookAhead[1] ? lookAhead[1] : current;
    const int newBranch = ahead->branch > 0 ? 1 : 0;
    if (newBranch != branch) {
      if (branch == 0 && newBranch == 1) AddRequest(14, nullptr);
      SetBranch(newBranch);
    }
    const float cornering = branch == 1 ? DriverPitSpeedLimit()
                                        : corneringMult * current->profileSpeed + corneringAdd;
    if (cornering <= 75.0f)
      speedRatio = cornering > 0.0f ? SmallerOf(1.0f, speed / cornering) : 1.0f;
    else if (firstOverLimitWaypoint >= 0)
      speedRatio = 1.0f;
    else
      speedRatio = car.control == CONTROL_AI ? throttleTarget : car.throttle;
    unwrappedDistance = float(lapCounter) * aiDatabase.LapLength() + waypointDistance;
    if (speed < 15.0f && branch != 1) lookIndex = 1;
    else if (speed < 30.0f) lookIndex = 2;
    else if (speed < 65.0f) lookIndex = 3;
    else lookIndex = 4;
    changePosition = car.position;
    distanceToWaypoint = std::sqrt(PlaneDistance2(car.position, current->line));
  }
  changeDistance = std::sqrt(PlaneDistance2(car.position, changePosition));

  lateralOffset = LateralOf(*current, car.position);
  const Waypoint *aim = lookIndex > 0 ? lookAhead[lookIndex] : nullptr;
  if (aim && lookAhead[1]) {
    plusTurn = minusTurn = 1.0f;
    const Waypoint &first = *lookAhead[1];
    const float turn = first.turnAngles[lookIndex < WAYPOINT_TURN_ANGLES ? lookIndex : WAYPOINT_TURN_ANGLES - 1];
    const float a = (1.0f - speedRatio) * 0.15f + turn;
    const float yaw = ForwardHeading();
    float plus = yaw + a, minus = yaw - a;
    const bool deadCar = car.failureState == FAILURE_FAILED && car.fuel <= 0.001f;
    float aimHeading = first.heading;
    if (!deadCar && turn > 0.02421f) {
      const Waypoint *fourth = lookAhead[4] ? lookAhead[4] : &first;
      if (AngleDelta(current->heading, fourth->heading) > 0.0f) {
        aimHeading = first.heading + turn;
        plusTurn = -1.0f;
      } else {
        aimHeading = first.heading - turn;
        minusTurn = -1.0f;
      }
    }
    if (car.control != CONTROL_AI) {
      relinkPath = 0;
      return true;
    }
    if (AngleDelta(aimHeading + a, plus) > 0.0f) plus = AngleDelta(aimHeading + a, yaw) > 0.0f ? yaw : aimHeading + a;
    if (AngleDelta(aimHeading - a, minus) < 0.0f) minus = AngleDelta(aimHeading - a, yaw) < 0.0f ? yaw : aimHeading - a;
    // Which of the two turned headings meets the line on the left depends on the sense of the
    // track's perp; the reach limits are named by the side they reach, not by the turn.
    const float p = CrossingLateral(car.position, plus, *aim);
    const float m = CrossingLateral(car.position, minus, *aim);
    reachLeft = LargerOf(p, m);
    reachRight = SmallerOf(p, m);
    reachStraight = CrossingLateral(car.position, yaw, *aim);
    if (!deadCar) {
      float roomLeft = current->roomPositive, roomRight = current->roomNegative;
      for (int i = 1; i <= 5 && lookAhead[i]; ++i) {
        roomLeft = SmallerOf(roomLeft, lookAhead[i]->roomPositive);
        roomRight = SmallerOf(roomRight, lookAhead[i]->roomNegative);
      }
      if (reachLeft > roomLeft) reachLeft = LargerOf(roomLeft, reachRight);
      if (reachRight < -roomRight) reachRight = -roomRight < reachLeft ? -roomRight : reachLeft;
    }
  }
  relinkPath = 0;
  return true;
}

const Waypoint *Driver::NearestOnBranch(const Waypoint *hint, int onBranch) {
  const Vector3 &p = vehicle.position;
  const float at[3] = {p.x, p.y, p.z};
  // The position is compared bit for bit: a signed zero or a non-number is a question of its own.
  if (!nearKnown || memcmp(at, nearPosition, sizeof at) != 0 || hint != nearHint || onBranch != nearBranch ||
      aiDatabase.waypoints != nearWaypoints || aiDatabase.waypointCount != nearWaypointCount) {
    nearAnswer = aiDatabase.FindWaypointOnBranch(p, const_cast<Waypoint *>(hint), onBranch, false);
    memcpy(nearPosition, at, sizeof at);
    nearHint = hint;
    nearBranch = onBranch;
    nearWaypoints = aiDatabase.waypoints;
    nearWaypointCount = aiDatabase.waypointCount;
    nearKnown = true;
  }
  return nearAnswer;
}

void Driver::PlanSpeed() {
  Vehicle &car = vehicle;
  const Waypoint *current = lookAhead[0];
  if (!current) return;
  const float limitPit = DriverPitSpeedLimit();
  const Waypoint *w0 = NearestOnBranch(current, current->branch);
  if (!w0) w0 = current;
  const Waypoint *w1 = NextWaypoint(w0);
  const Waypoint *w2 = w1 ? NextWaypoint(w1) : nullptr;
  if (!w2) w2 = w1 ? w1 : w0;
  const Waypoint *W = pitApproach ? pitApproachWaypoint : nullptr;
  // Where the car stops for its pit spot: W's link, or W itself when it has none.
  const Waypoint *stopAt = W ? (W->link ? W->link : W) : nullptr;

  if (W) {
    // The pit model has taken the car into its box while it was still short of the point it
    // aims for (held up by traffic in the lane, or backing out of a tangle there): it has
    // arrived. Driving on, it would reach the spot again after its service and be held for good.
    if (car.pitAction.state == PIT_IN_BOX && speed < 2.0f) {
      brake = 1.0f;
      throttle = throttleTarget = 0.0f;
      ArriveInPit();
      return;
    }
    float d = current->PitDistanceTo(W);
    pitSpotDistance = d;
    float c = 1.0f;
    // A car that has run more than 10 m past W along the pit lane has arrived as well: it
    // stops where it is and is put on its spot.
    if (d <= -10.0f && current->branch > 0) {
      brake = 1.0f;
      throttle = throttleTarget = 0.0f;
      if (speed < 2.0f) ArriveInPit();
      return;
    }
    if (d > -10.0f && d < 50.0f) {
      d = W->link ? std::sqrt(PlaneDistance2(car.position, W->pos)) : 100.0f;
      const Vector3 along = W->link ? W->link->toNext : W->toNext;
      c = PlaneDot(Minus(W->pos, car.position), along);
      if (d < 0.5f || c < 0.0f) {
        brake = 1.0f;
        throttle = throttleTarget = 0.0f;
        if (speed < 2.0f) ArriveInPit();
        return;
      }
      const float g = W->dryLateral;
      const float R = SmallerOf(std::fabs(g) + 19.0f, 28.0f);
      auto toward = [g](float step) { return g > 0.0f ? LargerOf(0.0f, g - step) : SmallerOf(0.0f, g + step); };
      if (d < R * 0.5f) {
        lookIndex = 0;
        pitLateralTarget = g;
      } else if (d < R) {
        pitLateralTarget = toward(3.0f);
      } else if (d < 1.34f * R) {
        pitLateralTarget = toward(5.0f);
      }
    }
  }

  PrepareLimitMemo();
  const bool over =
      RememberedLimitSpeed(w0) < speed * 1.05f || (w1 && RememberedLimitSpeed(w1) < speed * 1.05f);

  // A look-ahead that found the way clear by a wide margin is good for the next few ticks: a
  // braking point cannot come that near while the speed has hardly risen and the car has moved
  // on by one waypoint at most. It is worked out again as soon as it has served four ticks,
  // the speed rises, the pace or the pit wish changes, or the car is on its way into its pit.
  bool braking = false;
  const bool same = plannedFrom == w2 && plannedCurrent == current;
  // One waypoint on, the projection from the next waypoint carries a little more speed into
  // each waypoint than the one worked out: reused only where the room is much wider.
  const bool movedOn = !same && plannedFrom && plannedCurrent && minMargin > kShiftMargin &&
                       w2 == NextWaypoint(plannedFrom) &&
                       (current == plannedCurrent || current == NextWaypoint(plannedCurrent));
  if (!W && plannedClear && (same || movedOn) && plannedReuses < kPlanReuses &&
      speed <= plannedSpeed + kReplanSpeedRise && speedFactor == plannedFactor && wantsPitLane == plannedPitLane) {
    ++plannedReuses;
    if (movedOn && current != plannedCurrent) {
      // The look-ahead list has moved on by one entry: so do its projected speeds.
      for (int i = 0; i + 1 < DRIVER_LOOK_AHEAD; ++i) lookSpeed[i] = lookSpeed[i + 1];
    }
    plannedFrom = w2;
    plannedCurrent = current;
  } else {
    // An explicit speed is scaled in the game and taken as it is in the server program.
    const float fixedShare = sessionRole.IsServerProgram() ? 1.0f : kFixedSpeedShare;
    float L = w2->speedKind == 1 ? float(w2->fixedSpeed) * fixedShare : RememberedLimitSpeed(w2);
    if (w2->branch > 0 && L > limitPit) L = limitPit;
    if (stopAt) {
      if (w2 == stopAt) L = 4.0f;
      else if (stopAt == w2->prev) L = 3.0f;
    }

    // The entries up to w2 are reached at the present speed.
    int entry = 0;
    while (entry < DRIVER_LOOK_AHEAD && lookAhead[entry]) {
      lookSpeed[entry] = speed;
      StoreProjectedSpeed(lookAhead[entry], speed);
      if (lookAhead[entry++] == w2) break;
    }
    limitAhead = kNoLimit;
    minMargin = kNoLimit;
    firstOverLimitWaypoint = -1;
    const Waypoint *firstOver = nullptr;

    float v = speed;
    const Waypoint *w = w2;
    for (int visits = 0; v > 0.0f; ++visits) {
      if (L <= v) {
        braking = true;
        for (int i = entry; i < DRIVER_LOOK_AHEAD; ++i) lookSpeed[i] = (i > 0 ? lookSpeed[i - 1] : speed) - 1.8f;
        raceStartRun = false;
        limitAhead = L;
        break;
      }
      minMargin = SmallerOf(minMargin, L - v);
      const Waypoint *n = NextWaypoint(w);
      // An open chain ends the projection, and a closed chain is walked at most once round.
      if (!n || visits >= aiDatabase.waypointCount) break;
      L = n->speedKind == 1 ? limitPit : RememberedLimitSpeed(n);
      // The pit lane is driven at its speed limit even where the file marks no waypoint for it.
      if (n->branch > 0 && L > limitPit) L = limitPit;
      if (stopAt && n == stopAt) L = 4.0f;
      if (!firstOver && L < speed) {
        firstOver = n;
        firstOverLimitWaypoint = DriverWaypointIndex(n);
      }
      const float a = car.GetAvailableDeceleration(v, n->verticalCurvature, n->gravity, n->lateralCurvature);
      if (v > 1.0f) {
        v -= SmallerOf(1.0f, L * 0.014285714f) * passing * (w->segmentLength / v) * a * 0.915f;
        if (v < 0.5f) v = 0.0f;
      } else {
        v = 0.0f;
      }
      if (entry < DRIVER_LOOK_AHEAD) lookSpeed[entry++] = v;
      StoreProjectedSpeed(n, v);
      w = n;
    }
    plannedFrom = w2;
    plannedCurrent = current;
    plannedSpeed = speed;
    plannedFactor = speedFactor;
    plannedPitLane = wantsPitLane;
    plannedClear = !braking && minMargin > kReplanMargin;
    plannedReuses = 0;
  }

  onTrack = lateralOffset < current->roomPositive + 1.5f && lateralOffset > -(current->roomNegative + 1.5f);

  if (braking) {
    brake = SmallerOf(DriverBrakeCeiling(car), brake + 0.2f);
    throttle = throttleTarget = 0.0f;
  } else {
    brake = 0.0f;
    if (over) {
      throttle = throttleTarget = car.GetSteadyThrottle();
    } else {
      float target = 1.0f;
      if (onTrack) target = stuckCounter != 0 ? car.GetSteadyThrottle() : 1.0f;
      else target = speed <= 25.0f ? 0.4f : 0.5f;
      const float ramp = 0.2f * (raceStartRun ? startAbility : raceAbility);
      throttleTarget = target;
      throttle = SmallerOf(target, throttle + ramp);
    }
  }

  if (car.pitAction.state == 3) {
    car.RequestGear(0);
    brake = 1.0f;
    throttle = 0.0f;
    steering = 0.0f;
  }
}

// The car has come to its pit spot: it stops there, exactly on the spot, and is held.
void Driver::ArriveInPit() {
  Vehicle &car = vehicle;
  // A car that spun across the pit entry line never met it, yet here it is at its spot with its
  // stop asked for: unless the pit model hears now that it is on the pit lane, it never takes the
  // car into its box and the car, held here, never races again nor finishes. A car sent to its
  // spot without a stop to serve is only held there.
  if (owner && !car.pitAction.onPitLane && car.pitAction.state == PIT_REQUESTED) {
    pitLaneTraffic.SetOnPitLane(this, true);
    car.pitAction.EnterPitLane();
  }
  driving = false;
  pitApproach = false;
  car.StopMotion();
  ClearLookAhead();
  mode = game.sessionKind == SESSION_RACE ? MODE_IN_PIT_BOX : MODE_IN_GARAGE;
  if (owner) {
    Vector3 position, angles;
    if (steward.GetPitSpot(*owner, position, angles)) car.SetPose(position, angles);
  }
  pitSpotDistance = 0.0f;
  wantsPitLane = 0;
  SetBranch(1);
  pitLateralTarget = 0.0f;
  UpdatePath();
  if (index == SAFETY_CAR_SLOT) safetyCar.Park(true);
}

}  // namespace ktrn
