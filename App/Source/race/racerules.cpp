// The race rules: how a car stands on the grid, keeps its place behind the formation leader or
// the safety car, lets faster cars by, stays inside the track limits and drives the right way;
// and the warnings, stop/go penalties, void laps and disqualifications that follow. They run on
// the node that drives the car and speak only to the local player.
#include <cfloat>
#include <climits>
#include <cmath>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/messagelist.h"
#include "race/aidatabase.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "race/vehiclescoring.h"
#include "race/waypoint.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/sessionrole.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// PART_CHARS includes the terminator. The line buffers are built from it: 2 * PART_CHARS + 2 holds
// two parts, the space between them and the terminator, so a composed line is not cut a second
// time.
enum { STOP_GO_RULE_VALUE = 10, PART_CHARS = 64, DRIVER_NOTICE_CAUTION = 16 };

const char kTooSlow[] = "Driving Too Slow";
const char kTooSlowYellow[] = "Driving Too Slow Under Yellow";
const char kTooEarly[] = "Accelerating Too Early";
const char kAhead[] = "You Are Ahead Of The Car You Should Be Following";
const char kMovedToEnd[] = "Driving Too Slow: Moved To End Of Line";
const char kNotLinedUp[] = "Not Lined Up Properly";

float Now() { return float(frameClocks.gameClock); }
int FlagRules() { return playerFile.flagRules[GAMETYPE_CURRENT].value; }
bool NetworkSession() { return sessionRole.IsMultiplayer() || playerFile.settingsType.value == GAMETYPE_MULTIPLAYER; }

// Gate for the messages and the queue rules: the car must sit in the local player's slot and also
// report itself as player driven. A null car gives false.
bool LocalPlayerDrives(const Slot *car) { return car && car == dynMan.playerSlot && car->IsPlayer(); }

// The translated text, cut to what one part of a composed line may hold.
void Part(char (&out)[PART_CHARS], const char *text) { SafeCopy(out, dictionary.Translate(text ? text : "")); }

void Show(const char *text, int level) {
  char t[PART_CHARS];
  Part(t, text);
  messageList.Add(t, level, MESSAGE_DEFAULT_COLOUR, 5.0f);
}

void WarningLine(char (&line)[2 * PART_CHARS + 2], const char *text) {
  char a[PART_CHARS], b[PART_CHARS];
  Part(a, "Warning:");
  Part(b, text);
  SafeFormat(line, sizeof line, "%s %s", a, b);
}

// Composes the same line as Warn(), prefix and translation included, because the list is told what
// to remove by its text. A change to the format in one place must be made in the other.
void RemoveWarning(const char *text) {
  char line[2 * PART_CHARS + 2];
  WarningLine(line, text);
  messageList.Remove(line);
}

Vector3 Sub(const Vector3 &a, const Vector3 &b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// How far a point lies beyond the track limits of a node; negative inside them.
float OutsideLimits(const Waypoint &w, const Vector3 &p) {
  // The offset is signed along perp, while both limits are widths. With limits of 7 and 6, an
  // offset of -9 gives -(-9 + 7) = 2 outside, and an offset of 4 gives -2, which is inside.
  const float e = Vector3::Dot(Sub(p, w.pos), w.perp);
  return e < 0.0f ? -(e + w.outerNegative) : e - w.outerPositive;
}

// A lap distance moved by whole laps to within half a lap of a reference.
float NearLap(float d, float reference, float lap) {
  // A lap length of zero would keep the loops below running for ever, so the distance is returned
  // unchanged.
  if (!(lap > 0.0f)) return d;
  while (d - reference > 0.5f * lap) d -= lap;
  while (reference - d > 0.5f * lap) d += lap;
  // With a lap of 5000, a distance of 100 seen from 4900 becomes 5100, that is 200 ahead across
  // the line instead of 4800 behind.
  return d;
}

// "Stay Behind" and the car to follow: its driver in a network session, its number and team
// offline.
void StayBehindLine(char *out, size_t size, int followed) {
  // An index outside the field stands for the safety car, so callers need no separate flag for it.
  char stay[PART_CHARS];
  if (followed < 0 || followed >= FIELD_SLOT_COUNT) {
    Part(stay, "Stay Behind The Safety Car");
    SafeFormat(out, size, "%s", stay);
    return;
  }
  Part(stay, "Stay Behind");
  const Slot &car = slots[followed];
  char team[PART_CHARS], vehicle[PART_CHARS];
  Part(team, car.team);
  Part(vehicle, car.description);
  if (NetworkSession()) {
    const int d = car.currentDriver & 1;
    SafeFormat(out, size, "%s %s (%s)", stay, car.drivers[d].name, vehicle);
  } else {
    // Keeps the printed number to three digits: a negative one shows as 0, and 1234 shows as 234.
    const int number = car.number < 0 ? 0 : car.number % 1000;
    SafeFormat(out, size, "%s #%d %s %s", stay, number, team, vehicle);
  }
}

}  // namespace

// Puts the per-race rule state back to "nothing has happened yet". The times use -FLT_MAX so that
// each waiting period counts as long over, and carFollowed takes a value no slot has, so the first
// queue check registers a change of car and stamps carFollowedSince.
void VehicleScoring::ResetStartState() {
  cut = CutState{};
  cutCount = cutsOnLastLap = 0;
  passChecked = false;
  accelerateTimer = slowTimer = referenceGap = lastGap = 0.0f;
  passTimer = carFollowedSince = lastStopGoTime = -FLT_MAX;
  carFollowed = INT_MAX;
  lastStayBehindTarget = -2;
  blueFlagMark = false;
  blueFlagCar = -1;
  blueFlagTime = 0.0f;
  quarterReached = 0;
  for (int k = 0; k < 4; ++k) quarterPositions[k] = quarterClassPositions[k] = -1;
  if (slotIndex >= 0 && slotIndex < CAUTION_LINE_ROOM) steward.cautionQueue.followable[slotIndex] = 1;
}

void VehicleScoring::Warn(const char *text) {
  if (finishStatus != FINISH_RUNNING || !LocalPlayerDrives(owner)) return;
  char line[2 * PART_CHARS + 2];
  WarningLine(line, text);
  messageList.Add(line, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
}

void VehicleScoring::Warn2(const char *text, const char *text2) {
  if (finishStatus != FINISH_RUNNING || !LocalPlayerDrives(owner)) return;
  char a[PART_CHARS], b[PART_CHARS], c[PART_CHARS], line[3 * PART_CHARS + 3];
  Part(a, "Warning:");
  Part(b, text);
  Part(c, text2);
  SafeFormat(line, sizeof line, "%s %s %s", a, b, c);
  messageList.Add(line, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
}

// Passing penalties are limited to one per 100 s: after one at 500 s, a call at 560 s is ignored
// and one at 601 s counts. The slow and early driving penalties call GiveStopGo() directly and
// skip this limit.
void VehicleScoring::GiveStopGoOnce(const char *text) {
  const float now = Now();
  if (lastStopGoTime != -FLT_MAX && now - lastStopGoTime <= 100.0f) return;
  lastStopGoTime = now;
  GiveStopGo(text, STOP_GO_RULE_VALUE);
}

// A rule's disqualification: a car that has already stopped running is left alone.
void VehicleScoring::RuleDisqualify(const char *text) {
  if (finishStatus != FINISH_RUNNING) return;
  Disqualify(text);
}

// Moves the car in or out of the caution queue state. Entering twice does nothing the second time,
// so timers already running are not cleared; a real entry clears them, makes the car followable
// again and forgets the last announced target. Both directions notify the driver through a
// request.
void VehicleScoring::SetCautionState(bool entering) {
  if (entering) {
    if (startState == CAUTION_STATE_QUEUED) return;
    startState = CAUTION_STATE_QUEUED;
    passChecked = false;
    if (slotIndex >= 0 && slotIndex < CAUTION_LINE_ROOM) steward.cautionQueue.followable[slotIndex] = 1;
    accelerateTimer = slowTimer = referenceGap = lastGap = 0.0f;
    passTimer = carFollowedSince = lastStopGoTime = -FLT_MAX;
    carFollowed = INT_MAX;
    lastStayBehindTarget = -99;
    if (owner) owner->AddRequest(DRIVER_NOTICE_CAUTION, nullptr);
    return;
  }
  if (startState == game.sessionPhase || startState == CAUTION_STATE_RACING) return;
  startState = CAUTION_STATE_RACING;
  if (owner) owner->AddRequest(DRIVER_NOTICE_CAUTION, nullptr);
}

// Tells whether the car stands properly on its grid spot. The lenient form can prompt the player
// while he lines up; the strict form has wider limits but may disqualify. Without an owner or a
// grid spot the answer is false and nobody is punished.
bool VehicleScoring::CheckStart(bool strict, bool showMessage) {
  if (!owner) return false;
  const Vehicle &car = owner->vehicle;
  const float v2 = car.velocity.LengthSquared();
  Vector3 spot, angles;
  if (!steward.GetGridSpot(*owner, spot, angles)) return false;
  Vector3 centre, centreVelocity;
  car.GetCentrePoint(centre, centreVelocity);
  Matrix3 m;
  EulerToMatrix(angles, m);
  // The third matrix column points backwards, hence the minus signs. The car's own column below is
  // not negated, so align negates the product instead and is 1 when the car faces exactly along
  // its spot.
  const Vector3 forward{-m.m[0][2], -m.m[1][2], -m.m[2][2]};
  const Vector3 own{car.orientation.m[0][2], car.orientation.m[1][2], car.orientation.m[2][2]};
  const Vector3 d = Sub(centre, spot);
  const float d2 = d.LengthSquared();
  const float along = Vector3::Dot(d, forward);
  const float align = -Vector3::Dot(forward, own);
  if (!strict) {
    if (v2 > 1.0f) return false;
    // The distances are squared: 3.0625 is 1.75 from the spot, and 400 is 20, beyond which the
    // player is not yet told anything. An align of 0.85 allows about 32 degrees of error.
    if (d2 > 3.0625f || along > 1.25f || align < 0.85f) {
      if (showMessage && d2 < 400.0f && LocalPlayerDrives(owner)) Show(kNotLinedUp, 2);
      return false;
    }
  } else if (v2 > 1.0f || d2 > 64.0f || along > 1.5f || align < 0.75f) {
    // The strict limits are 8 from the spot, 1.5 too far forward and about 41 degrees. Computer
    // cars, and sessions with the flag rules off, still get false but no disqualification.
    if (FlagRules() != 0 && owner->GetControl() != CONTROL_AI) RuleDisqualify("False Start");
    return false;
  }
  if (showMessage) {
    char t[PART_CHARS];
    Part(t, kNotLinedUp);
    messageList.Remove(t);
  }
  return true;
}

void VehicleScoring::CheckFormationConduct(float dt) {
  if (!owner || owner->GetControl() == CONTROL_AI || FlagRules() == 0) return;
  CheckCautionRules(dt, 0);
}

// Runs the queue rules for a car that is in the queue under one of the listed flag codes.
// CheckBlueFlags() calls it at its end, so it depends on Update() reaching that point.
void VehicleScoring::CheckFlagConduct(float dt) {
  const int f = steward.flagCode;
  if (f != 2 && f != 3 && f != 4 && f != 6 && f != 7 && f != 8) return;
  if (!owner || owner->GetControl() == CONTROL_AI || startState != 10) return;
  if (!steward.cautionQueue.Contains(owner)) return;
  CheckCautionRules(dt, 0);
}

// Judges the car against whoever it should follow, or as leader when there is nobody. A passMode
// of 0 is the continuous check; other values make a single check for an illegal pass and choose
// its penalty text. The early returns matter: timers cleared before them stay cleared.
void VehicleScoring::CheckCautionRules(float dt, int passMode) {
  if (!owner) return;
  CautionQueue &queue = steward.cautionQueue;
  const bool hasFollowFlag = slotIndex >= 0 && slotIndex < CAUTION_LINE_ROOM;
  // 1. The conduct warnings come back below while their condition holds.
  RemoveWarning(kTooSlow);
  RemoveWarning(kTooSlowYellow);
  RemoveWarning(kTooEarly);
  RemoveWarning(kAhead);
  const bool oldFollowable = hasFollowFlag ? queue.followable[slotIndex] != 0 : true;
  // The slow time is cleared here and put back only in the branch that finds the car falling
  // behind. Any return before that point therefore ends the count.
  const float oldSlow = slowTimer;
  slowTimer = 0.0f;

  // 2. Who is judged.
  const int phase = game.sessionPhase;
  const bool exempt =
      (OnPitLane() && phase >= SPHASE_GREEN) || game.sessionKind != SESSION_RACE || finishStatus != FINISH_RUNNING;
  // An exempt car gives up its queue place whoever drives it, so that the cars behind do not wait
  // for it. A car that is merely not the local player's keeps its place.
  if (!LocalPlayerDrives(owner) || exempt) {
    if (exempt && queue.Contains(owner)) queue.Remove(owner);
    accelerateTimer = 0.0f;
    return;
  }
  if (OnPitLane()) {
    accelerateTimer = 0.0f;
    return;
  }
  // 3.
  const bool noPassChecks = steward.flagCode == FLAG_GREEN_AGAIN ||
                            (phase == SPHASE_GREEN && (startState == 9 || startState == 10));
  const float now = Now();
  const float lap = aiDatabase.lapLength;
  const float vf = steward.formationSpeed;
  const Vehicle &me = owner->vehicle;

  // 4. The car to follow: the car ahead in the queue, else the safety car while it is out.
  const int c = queue.GetCarToFollow(owner);
  // A new car to follow restarts the 3 s of grace that the falling-behind check grants further
  // down.
  if (c != carFollowed) {
    carFollowed = c;
    carFollowedSince = now;
  }
  const bool behindSafetyCar = !(c >= 0 && c < FIELD_SLOT_COUNT) && safetyCar.TakesPart() && safetyCar.deployed;
  if ((c >= 0 && c < FIELD_SLOT_COUNT) || behindSafetyCar) {
    const Slot &other = behindSafetyCar ? slots[SAFETY_CAR_SLOT] : slots[c];
    // Time of the newest data on the followed car. Unless it is remote its state counts as
    // current; data 0.8 s old or more ends the check, with the old warnings already removed.
    float stamp = now;
    if (behindSafetyCar)
      stamp = safetyCar.GetTimeBase();
    else if (other.GetControl() == CONTROL_REMOTE)
      stamp = other.lastStateTime;
    // 5. Stale data of the followed car suspends the rules.
    if (stamp <= now - 0.8f) return;
    const int lapDiff = queueLaps - other.scoring.queueLaps;
    const float m = me.GetPathDistance();
    float d = behindSafetyCar ? safetyCar.GetPathDistance() : other.vehicle.GetPathDistance();
    // At close range the order is taken from the real positions along the track direction. With
    // path distances of 1200 and 1190 but the other car 6 in front, d becomes 1206 and this car is
    // not ahead.
    if (std::fabs(m - d) < 20.0f) {
      const Waypoint *w = me.GetNearestWaypoint();
      Vector3 dir = w ? w->toNext : Vector3{0, 0, -1};
      dir.NormalizeSafe();
      d = m + Vector3::Dot(Sub(other.vehicle.position, me.position), dir);
    }
    const bool ahead = m > d;
    // 6.
    if (lapDiff > 2 || (lapDiff == 2 && ahead)) {
      RuleDisqualify("Lapped Field Multiple Times");
      return;
    }
    // One or two queue laps in hand count as being in front, even when the car is behind on the
    // road. Two laps while also ahead, or more than two, were dealt with just above.
    if (lapDiff == 1 || lapDiff == 2 || (lapDiff == 0 && ahead)) {
      // 7. Ahead of the car to follow.
      if (noPassChecks) return;
      bool followable = oldFollowable;
      if (lapDiff == 0) {
        // How far past the followed car this car may drift before others stop lining up
        // behind it: up to whatever the followed car itself follows.
        const int beyond = behindSafetyCar ? CAUTION_NO_CAR : queue.GetCarToFollow(&other);
        float limit = d + 15.0f;
        if (beyond >= 0 && beyond < FIELD_SLOT_COUNT)
          limit = slots[beyond].vehicle.GetLapDistance() + 5.0f;
        else if (!behindSafetyCar && safetyCar.TakesPart() && safetyCar.deployed)
          limit = safetyCar.GetLapDistance() + 5.0f;
        // The limit may lie across the line. With a lap of 5000, this car at 4990 and a limit of
        // 25, it becomes 5025 and the car is still within it.
        limit = NearLap(limit, m, lap);
        if (m > limit) followable = false;
      } else {
        followable = false;
      }
      // Other cars' choice of whom to follow depends on this flag. This method starts from the old
      // value and can only clear it; ResetStartState() and SetCautionState() set it again.
      if (hasFollowFlag) queue.followable[slotIndex] = followable ? 1 : 0;
      // The first check that finds the car in front uses up passChecked, whether or not a penalty
      // follows. A car with laps in hand gets none, and the pit entrance case also allows 15 of
      // overlap.
      if (passMode != 0 && !passChecked) {
        passChecked = true;
        if (lapDiff > 0) return;
        if (passMode == 1)
          GiveStopGoOnce("Illegally Passed Before Green");
        else if (passMode == 2)
          GiveStopGoOnce("Illegally Passed Before Finish");
        else if (m > d + 15.0f)
          GiveStopGoOnce("Illegally Passed Before Pit Entrance");
        return;
      }
      if (passTimer < now - 10.0f) passTimer = now;
      Warn(kAhead);
      char line[200];
      StayBehindLine(line, sizeof line, behindSafetyCar ? CAUTION_NO_CAR : c);
      messageList.Add(line, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
      return;
    }
    // 8. Behind the car to follow.
    if (passMode != 0 || noPassChecks) return;
    // Brought into the range of one lap: with a lap of 5000, the followed car at 100 and this one
    // at 4800, -4700 becomes 300.
    float gap = d - m;
    if (lap > 0.0f) {
      while (gap < 0.0f) gap += lap;
      while (gap > lap) gap -= lap;
    }
    const bool safetyCarJustOut = behindSafetyCar && now - safetyCar.deployTime < 10.0f;
    // Each of these excuses a car from being called slow: a gap up to 1000, a followed car going
    // 15 or more above formation speed, a car followed for under 3 s, or a safety car deployed
    // less than 10 s ago.
    if (gap <= 1000.0f || other.vehicle.velocity.Length() >= vf + 15.0f || now - carFollowedSince < 3.0f ||
        safetyCarJustOut) {
      if (gap > 250.0f && passTimer < now - 10.0f) passTimer = now;
      lastGap = gap;
      return;
    }
    // Falling far back behind a slow queue.
    if (oldSlow == 0.0f) referenceGap = gap;
    slowTimer = oldSlow + dt;
    if (slowTimer > 0.5f && gap > referenceGap) Warn(kTooSlow);
    // After 21.5 s a car that has closed up starts a new count from its smaller gap. Otherwise it
    // goes to the end of the queue. The last car has nowhere to go, so it gets a stop/go instead,
    // but only up to the formation phase, without an earlier one and more than half a lap back.
    if (slowTimer > 21.5f) {
      if (gap <= referenceGap) {
        referenceGap = gap;
        slowTimer = 0.0f;
      } else if (queue.IsLast(owner)) {
        if (phase <= SPHASE_FORMATION && stopGoCount == 0 && gap > 0.5f * lap) {
          GiveStopGo(kTooSlow, STOP_GO_RULE_VALUE);
          slowTimer = -5.0f;
        }
      } else {
        Show(kMovedToEnd, 3);
        queue.MoveToEnd(owner);
        slowTimer = 0.0f;
      }
    }
    if (!NetworkSession() && slowTimer > 5.0f && slowTimer < 9.5f && gap > referenceGap) Warn(kTooSlow);
    bool followable = oldFollowable;
    if (gap > 200.0f && gap > referenceGap && gap > lastGap && slowTimer > 4.5f) followable = false;
    if (hasFollowFlag) queue.followable[slotIndex] = followable ? 1 : 0;
    lastGap = gap;
    return;
  }

  // 9. Nobody to follow: this car leads the queue.
  const float v = me.velocity.Length();
  // For the leader, accelerateTimer counts both slow and early driving. With a formation speed of
  // 30, under 9 for more than 5 s costs the place, and over 37.5 leads to the early check below.
  // Normal pace in between clears the timer.
  if (v < 0.3f * vf && phase >= SPHASE_FORMATION) {
    Warn(kTooSlowYellow);
    accelerateTimer += dt;
    if (accelerateTimer > 5.0f) {
      accelerateTimer = 0.0f;
      if (queue.Contains(owner) && !queue.IsLast(owner)) {
        Show(kMovedToEnd, 3);
        queue.MoveToEnd(owner);
      }
    }
    return;
  }
  if (v > 1.25f * vf) {
    if (noPassChecks || steward.flagCode == FLAG_FCY || steward.flagCode == FLAG_FCY_SAFETY) return;
    // Another car at the head of the queue that is still ahead on the road leads the field.
    int first = CAUTION_NO_CAR;
    if (queue.lineB.count > 0)
      first = queue.lineB.entries[0].slot;
    else if (queue.lineA.count > 0)
      first = queue.lineA.entries[0].slot;
    // When the head of the queue is another car at least 1 ahead on the road, this car is not the
    // one setting the pace and is not blamed.
    if (first >= 0 && first < FIELD_SLOT_COUNT && first != slotIndex) {
      const float mine = me.GetLapDistance();
      const float theirs = NearLap(slots[first].vehicle.GetLapDistance(), mine, lap);
      if (theirs - mine >= 1.0f) return;
    }
    if (NetworkSession()) return;
    Warn(kTooEarly);
    accelerateTimer += dt;
    // At a formation speed of 30, more than 52.5 is punished after 1.5 s and lower excess after 5
    // s. Restarting from -5 adds 5 s before the next penalty.
    if (accelerateTimer > 5.0f || (accelerateTimer > 1.5f && v > 1.75f * vf)) {
      accelerateTimer = -5.0f;
      GiveStopGo("Accelerated Too Early", STOP_GO_RULE_VALUE);
    }
    return;
  }
  accelerateTimer = 0.0f;
}

// Works out afresh on each call whether a faster car close behind should be let by, and remembers
// the nearest such car. In a race, holding up the same car for too long leads to disqualification.
void VehicleScoring::CheckBlueFlags(float dt) {
  const bool wasMarked = blueFlagMark;
  const int previousCar = blueFlagCar;
  blueFlagMark = false;
  if (!owner) return;
  const Vehicle &me = owner->vehicle;
  const float speed = me.velocity.Length();
  const Waypoint *w = me.GetNearestWaypoint();
  const bool race = game.sessionKind == SESSION_RACE;
  if (game.sessionPhase == SPHASE_GREEN && !OnPitLane() && w && OutsideLimits(*w, me.position) < 8.0f &&
      speed > 1.0f) {
    const bool qualifying = game.sessionKind == SESSION_QUALIFY1 || game.sessionKind == SESSION_QUALIFY2;
    float range = qualifying ? 63.0f : 22.0f;
    float reach = qualifying ? 1.2f : 0.5f;
    // A mark already shown is held with wider limits so that it does not flicker. In a race, a car
    // 20 behind at 35 is 0.57 s away: too far to raise the mark at 0.5 s, near enough to keep it
    // at 0.7 s.
    if (wasMarked) {
      range += 3.0f;
      reach += 0.2f;
    }
    const float lap = aiDatabase.lapLength;
    const float mine = me.GetLapDistance();
    float nearest = FLT_MAX;
    int nearestCar = -1;
    for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
      const Slot *o = dynMan.order[i];
      if (!o || o == owner) continue;
      if (Sub(o->vehicle.position, me.position).LengthSquared() > range * range) continue;
      float theirs = o->vehicle.GetLapDistance();
      // Measures the gap backwards round the lap. With a lap of 5000, a car at 4990 seen from 30
      // is 40 behind; a car just in front comes out almost a lap behind and fails the range test.
      if (theirs > mine) theirs -= lap;
      const float g = mine - theirs;
      const float oSpeed = o->vehicle.velocity.Length();
      // The minimum speed is tested before the division, so a standing car cannot cause a division
      // by zero.
      if (g >= range || o->vehicle.pitAction.onPitLane || oSpeed < 5.0f || g / oSpeed >= reach) continue;
      bool counts;
      // In a race the car behind must hold a better place and be further on in laps or timing
      // lines. Otherwise what counts is that it is on a lap of state 2 and this car is not, while
      // this car is doing more than half the limit speed.
      if (race) {
        const VehicleScoring &os = o->scoring;
        counts = os.position < position && os.laps > 0 && !OnPitLane() &&
                 (laps < os.laps || (laps == os.laps && nextLine != os.nextLine));
      } else {
        counts = lapState != 2 && o->scoring.lapState == 2 && speed > 0.5f * w->limitSpeed;
      }
      if (!counts) continue;
      blueFlagMark = true;
      if (g < nearest) {
        nearest = g;
        nearestCar = o->slotIndex;
      }
    }
    if (blueFlagMark) blueFlagCar = nearestCar;
  }
  // The 75 s must be spent on the same car without a break; a change of car or a lost mark starts
  // them again.
  if (race && blueFlagMark && wasMarked && blueFlagCar == previousCar) {
    blueFlagTime += dt;
    if (blueFlagTime > 75.0f && FlagRules() != 0) {
      RuleDisqualify("Ignored Blue Flags");
      blueFlagTime = 0.0f;
    }
  } else {
    blueFlagTime = 0.0f;
  }
  if (IsRunning(2) && steward.flagCode != 0) CheckFlagConduct(dt);
}

void VehicleScoring::Update(float dt) {
  if (!owner) return;
  const Vehicle &me = owner->vehicle;
  lapDistance = me.GetLapDistance();
  const Waypoint *w = me.GetNearestWaypoint();
  // Both checks below read the nearest waypoint without testing it, so they must stay behind this
  // condition. Without a waypoint a cut in progress is dropped unjudged.
  if (w) {
    UpdateTrackCut(dt, OutsideLimits(*w, me.position));
    UpdateWrongWay(dt);
  } else {
    cut.active = false;
  }
  CheckBlueFlags(dt);
}

void VehicleScoring::UpdateTrackCut(float dt, float outside) {
  const Vehicle &me = owner->vehicle;
  const Waypoint *w = me.GetNearestWaypoint();
  const int gameType = playerFile.settingsType.value;
  const bool trial = gameType == GAMETYPE_TIMETRIAL;
  const bool watched = trial || gameType == GAMETYPE_DRIVINGSCHOOL || (IsRunning(1) && startState != 10);
  if (!watched) {
    cut.active = false;
    return;
  }
  // A cut opens more than 2.5 outside the limits and closes under 1.0, so a car running along the
  // edge does not open and close one repeatedly. The state on leaving is kept for the comparison
  // on return.
  if (!cut.active) {
    if (outside > 2.5f && owner == dynMan.playerSlot) {
      cut.active = true;
      cut.laps = laps;
      cut.position = position;
      cut.pitLane = Vehicle::WaypointBranch(w);
      cut.raceDistance = me.GetRaceDistance();
      cut.time = 0.0f;
      cut.lowestHeading = me.GetHeadingCosine();
    }
    return;
  }
  const float heading = me.GetHeadingCosine();
  if (heading < cut.lowestHeading) cut.lowestHeading = heading;
  cut.time += dt;
  if (outside >= 1.0f) return;

  // Back inside: was anything gained by the short cut?
  cut.active = false;
  const bool race = game.sessionKind == SESSION_RACE;
  // Places won while outside add to the score and lost ones reduce it: from sixth to fourth gives
  // 2 * 0.725 = 1.45.
  float score = race ? float(cut.position - position) * 0.725f : 0.0f;
  if (!cut.pitLane && Vehicle::WaypointBranch(w) == 0) {
    // Progress is counted in seconds of a normal lap, so it can be set against the time taken.
    // Gaining 12 in 8 s adds (1.5 - 0.9) * 0.375 = 0.225 for pace and 4 * 0.675 = 2.7 for the time
    // saved.
    const float gained = me.GetRaceDistance() - cut.raceDistance + float(laps - cut.laps) * aiDatabase.estimatedLapTime;
    const float t = cut.time;
    if (t > 0.0f) {
      const float pace = (gained / t - 0.9f) * 0.375f;
      if (pace > 0.0f) score += pace;
    }
    score += (gained - t) * 0.675f;
  }
  score += cut.lowestHeading;
  Vector3 travel = me.velocity, along = w->toNext;
  travel.NormalizeSafe();
  along.NormalizeSafe();
  // The cosine is 1 when the car rejoins along the track, which leaves the score as it is;
  // rejoining at an angle lowers it.
  const float c = Vector3::Dot(travel, along);
  if (!(c - 1.0f + score > 1.0f)) return;

  if (trial) {
    ++cutCount;
    if (lapState == 2) lapState = 1;
    Warn2("Cut Track", "Lap Will Not Count");
    return;
  }
  if (FlagRules() < 1) return;
  // The count is raised after this test, so in a race the first two cuts bring warnings and the
  // third a disqualification.
  if (race && cutCount > 1)
    RuleDisqualify("Cut Track");
  else
    Warn("Cut Track");
  if (race && laps == steward.lapsLimit - 1) ++cutsOnLastLap;
  ++cutCount;
  if (lapState != 0) {
    lapState = 1;
    if (!race && LocalPlayerDrives(owner)) Show("Lap Will Not Count", 3);
  }
}

void VehicleScoring::UpdateWrongWay(float dt) {
  const Vehicle &me = owner->vehicle;
  const Waypoint *w = me.GetNearestWaypoint();
  const float length = w->toNext.Length();
  const float u = Vector3::Dot(w->toNext, me.velocity);
  if (!(length > 0.0f) || u >= 0.0f) {
    wrongWayDistance = 0.0f;
    return;
  }
  const float before = wrongWayDistance;
  // Adds the distance driven against the track direction. With a node 10 long and 20 of backward
  // speed, u is -200, and 0.05 s adds 1. Any moment of forward movement clears the total.
  wrongWayDistance += -u * dt / length;
  // Comparing the totals before and after makes the message appear once, when 100 is crossed; the
  // disqualification at 250 works the same way.
  if (before <= 100.0f && wrongWayDistance > 100.0f && owner == dynMan.playerSlot && me.GetHeadingCosine() > 0.0f)
    Show("Wrong Way", 3);
  const bool testDay = playerFile.settingsType.value == GAMETYPE_PRACTICE && playerFile.privateTestDay.value != 0;
  if (before <= 250.0f && wrongWayDistance > 250.0f && IsRunning(1) && !testDay) RuleDisqualify("Wrong Way");
}

// Announces whom to follow once per target. It stays silent when the leader has at most one lap
// left.
void VehicleScoring::ShowCautionLapMessage(int followed) {
  if (followed == lastStayBehindTarget) return;
  if (!LocalPlayerDrives(owner) || game.sessionPhase == SPHASE_OVER) return;
  const int leader = steward.GetSlotAtPosition(0);
  if (steward.lapsLimit != INT_MAX && leader >= 0 && leader < FIELD_SLOT_COUNT &&
      steward.lapsLimit - slots[leader].scoring.laps <= 1)
    return;
  // Stored after the returns above, so a target skipped there can still be announced by a later
  // call.
  lastStayBehindTarget = followed;
  // Without a car ahead there is only the safety car to follow, when it is out.
  if (followed < 0 && !(safetyCar.TakesPart() && safetyCar.deployed)) return;
  char prefix[PART_CHARS], stay[200], line[280];
  Part(prefix, game.sessionPhase > SPHASE_FORMATION ? "Caution Lap:" : "Formation Lap:");
  StayBehindLine(stay, sizeof stay, followed);
  SafeFormat(line, sizeof line, "%s %s", prefix, stay);
  messageList.Add(line, 2, MESSAGE_DEFAULT_COLOUR, 5.0f);
}

}  // namespace ktrn
