/*
 * Runs one computer driver: it reads the talent, holds the car on the grid or in the pits, and on
 * each tick turns path, traffic and speed planning into steering, brake and throttle. A full
 * Restart prepares a session, ResetForStart places the driver for a start, and Update then does
 * the work of each tick. While driving is false the car stays in the grid hold; after that the
 * mode decides between pit hold, racing and recovery. Most outputs reach the vehicle through
 * ApplyOutputs, which also overrides them for a failed car. Snapshots carry the plain state, while
 * path and pit pointers are found again after a restore.
 */
#include "race/driver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "race/aidatabase.h"
#include "race/driverstrategy.h"
#include "race/pitlanetraffic.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "vehicle/trackconditions.h"

namespace ktrn {

// Both statics are shared by all drivers: any car that takes in the lights phase sets
// raceStartRun, and every Restart of any driver zeroes composureCount.
bool Driver::raceStartRun = false;
int Driver::composureCount = 0;
StewardTimes stewardTimes;

namespace {

// The talent scales turn a 1..22 ranking into a factor (1 best).
const float kRankScale = 0.045454547f;

float DriverClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The warnings of the driver set-up stay out of the log while the session runs.
bool QuietPhase() { return game.phase == PHASE_RUN; }

// The engine speed a car waiting under the lights is held at: its launch speed, and never
// nearer its limiter than a tenth of the way up.
float GridRevs(const Vehicle &v) {
  const float ceiling = 0.9f * v.revLimit;
  return v.launchSpeed < ceiling ? v.launchSpeed : ceiling;
}

// The throttle at which the engine, turning freely in neutral, neither gains nor loses speed
// at w: its full-throttle part balances its drag there.
float BalancingThrottle(const Vehicle &v, float w) {
  // With a drag part of -40 and a full-throttle part of 400 the answer is 0.1. A full-throttle
  // part of zero or less gives 0, which also avoids the division.
  float closed, increment;
  v.GetEngineTorqueParts(w, &closed, &increment);
  return increment > 0.0f ? DriverClamp(-closed / increment, 0.0f, 1.0f) : 0.0f;
}

}  // namespace

// ---- Construction and binding ----

Driver::Driver() {
  // Every field after the two members with constructors is plain data and starts at zero,
  // from the first timer to the last pit field; the named defaults follow.
  char *first = reinterpret_cast<char *>(&pitDecisionTime);
  // The range depends on the declaration order in the class. A plain field declared after
  // pitDistanceSquared would not be cleared, and a member with a constructor placed inside the
  // range would be overwritten. Defaults other than zero must be set after the memset.
  char *end = reinterpret_cast<char *>(&pitDistanceSquared) + sizeof pitDistanceSquared;
  memset(first, 0, size_t(end - first));
  owner = nullptr;
  index = -1;
  pitSpot = nullptr;
  ClearLookAhead();
  brake = 1.0f;
  speedRatio = 1.0f;
  // FLT_MAX means no decision is due, because Update waits for the clock to pass this time.
  pitDecisionTime = FLT_MAX;
  tickSpeedCap = standingSpeedCap = FLT_MAX;
  requestCount = -1;
  waypointChanged = true;
  onTrack = true;
}

Driver::~Driver() {
  delete[] requests;
  requests = nullptr;
}

void Driver::SetOwner(Slot *slot) {
  owner = slot;
  vehicle.SetOwner(slot);
  scoring.owner = slot;
}

// The slot number is held in four places that have to agree, so it should be changed only through
// here.
void Driver::SetIndex(int i) {
  index = i;
  vehicle.slotIndex = i;
  vehicle.pitAction.slotIndex = i;
  scoring.slotIndex = i;
}

// ---- Talent ----

void Driver::ReadTalent() {
  // Any driver number other than 1 reads the first driver. Without an owner the name stays empty
  // and the defaults apply.
  const char *name = "";
  if (owner) {
    const int d = owner->currentDriver == 1 ? 1 : 0;
    name = owner->drivers[d].name;
  }
  ReadTalentFrom(gameDatabase, name);
}

// Works in three stages: defaults, then the values of the database entry, then the random draw and
// the derived factors. Several fields change their meaning on the way; raceAbility, for one,
// starts as a ranking and ends as a factor, so the order of the later steps matters.
void Driver::ReadTalentFrom(const DataTree &database, const char *name) {
  float startsDry = 0.0f, startsWet = 0.0f;
  startStalls = 0.0f;
  // Ranking 8 as a factor: 14 / 22, about 0.64.
  qualifyingAbility = (22.0f - 8.0f) * kRankScale;
  trackAggression = 0.7f;
  minRacingSkill = 0.9f;
  composure = 0.01f;
  rainAbility = 4.0f;
  raceAbility = 4.0f;
  passing = 88.0f;
  corneringAdd = 1.5f;
  corneringMult = 0.965f;
  tcGripThreshold = 0.7f;
  tcThrottleFract = 1.2f;
  tcResponse = 0.0f;
  crash = 2.4f;
  completedLapsPercent = 95.0f;
  SafeCopy(scriptName, "default.scp");
  consistency = 2.0f;

  const DataTreeNode *entry = name && *name ? database.Find(name) : nullptr;
  if (entry && entry->parent) entry = nullptr;  // only a top-level node is a driver's entry
  if (entry) {
    struct Key {
      const char *key;
      float *field;
    };
    const Key keys[] = {{"StartsDry", &startsDry},
                        {"StartsWet", &startsWet},
                        {"StartStalls", &startStalls},
                        {"QualifyingAbility", &qualifyingAbility},
                        {"TrackAggression", &trackAggression},
                        {"MinRacingSkill", &minRacingSkill},
                        {"Composure", &composure},
                        {"RainAbility", &rainAbility},
                        {"RaceAbility", &raceAbility},
                        {"Passing", &passing},
                        {"CorneringAdd", &corneringAdd},
                        {"CorneringMult", &corneringMult},
                        {"TCGripThreshold", &tcGripThreshold},
                        {"TCThrottleFract", &tcThrottleFract},
                        {"TCResponse", &tcResponse},
                        {"Crash", &crash},
                        {"CompletedLaps%", &completedLapsPercent},
                        {"Consistency", &consistency}};
    for (const Key &k : keys) {
      const DataTreeNode *node = entry->FindChild(k.key);
      if (!node) continue;
      const char *text = node->GetValue();
      char *stop = nullptr;
      const float v = strtof(text, &stop);
      // A value that is not a finite number would reach the throttle and the physics; one far
      // beyond any talent scale would overflow the derived values into one.
      if (stop == text || !std::isfinite(v) || fabsf(v) > 1e6f) {
        if (!QuietPhase()) TRACE(1, "Driver \"%s\": \"%s\" is not a number, the default stays", name, k.key);
        continue;
      }
      *k.field = v;
      // This ranking becomes a factor as soon as it is read, because its default is already one; a
      // ranking of 1 gives about 0.95. raceAbility stays a ranking until the base pace has been
      // worked out.
      if (k.field == &qualifyingAbility) qualifyingAbility = (22.0f - v) * kRankScale;
    }
    tcGripThreshold = DriverClamp(tcGripThreshold, 0.0f, 1.0f);
    tcThrottleFract = DriverClamp(tcThrottleFract, 0.0f, 128.0f);
    tcResponse = DriverClamp(tcResponse, 0.0f, 128.0f);
    if (const DataTreeNode *script = entry->FindChild("Script")) {
      // A cut name would name another script: an over-long one is refused whole.
      if (strlen(script->GetValue()) > DRIVER_SCRIPT_CHARS) {
        if (!QuietPhase()) TRACE(1, "Driver \"%s\": script name longer than %d characters ignored", name, DRIVER_SCRIPT_CHARS);
      } else {
        SafeCopy(scriptName, script->GetValue());
      }
    }
  }
  startLane = CRand() % 3;

  // One draw is shared by the values below. raceAbility is still a ranking here, so a positive
  // draw lowers the base pace.
  const float r = randomSource.Uniform() * consistency;
  raceAbility += r;
  qualifyingAbility += 1.0f - (22.0f - r) * kRankScale;
  corneringAdd -= 0.5f * r;
  if (!QuietPhase()) TRACE(1, "Race Ability: %f   CorneringAdd: %f", raceAbility, corneringAdd);

  trackAggression = DriverClamp(playerFile.aiRealism.value * 0.5f * trackAggression, 0.01f, 2.0f);
  const float adjust = aiDatabase.aiStrength;
  const float wetness = trackConditions.GetOnPathWetness();
  rainAbility = rainAbility * 0.01f * adjust;
  // On a dry path this is 1. The default rain ranking of 4 with a strength of 1 and a wetness of
  // 0.5 gives 0.98.
  wetPace = 1.0f - wetness * rainAbility;

  basePace = (1.0f - raceAbility * 0.01f) * adjust;
  // The swing is a third of what the base pace lacks to 1, and at least 0.025. Base pace is
  // lowered if the two together would pass 1: a base of 0.99 with a swing of 0.025 becomes 0.975.
  float m = (1.0f - basePace) * 0.67f;
  if (m < 0.05f) m = 0.05f;
  composureSwing = m * 0.5f;
  if (composureSwing + basePace > 1.0f) basePace = 1.0f - composureSwing;

  const int strength = playerFile.aiDriverStrength.value;
  // Must come after basePace, which needs the ranking. Below a strength of 100 both abilities
  // shrink with its square: 90 leaves 81 percent.
  raceAbility = (22.0f - raceAbility) * kRankScale;
  if (strength < 100) {
    const float s = float(strength) * 0.01f;
    raceAbility *= s * s;
    qualifyingAbility *= s * s;
  }
  pace = basePace;
  // The default of 88 gives 0.988; 100 and above give 1.
  passing = passing * 0.001f + 0.9f;
  if (passing > 1.0f) passing = 1.0f;

  // Dry and wet starts are blended by wetness, and up to 1.99 is added by chance. A sum of 2.5
  // becomes 1.25; negative sums end at 1, so the result lies between 1 and 1.4.
  startAbility = wetness * startsWet + (1.0f - wetness) * startsDry + float(CRand() % 200) * 0.01f;
  startAbility = DriverClamp(startAbility, -4.0f, 4.0f) * 0.1f + 1.0f;
  if (startAbility < 1.0f) startAbility = 1.0f;
  // Strength 90 gives 0.95 and 70 gives 0.75; from 95 on it is 1.
  strengthPace = strength > 94 ? 1.0f : float(strength - 70) * 0.04f * 0.25f + 0.75f;
}

void Driver::DrawReactionTime() {
  // A stronger driver reacts sooner: at strength 100 a tenth of a second comes off the fixed part,
  // leaving 0.05 s plus the random part. A result below zero simply means reacting on the first
  // tick.
  reactionTimer = randomSource.Uniform() * 0.15f + 0.15f - float(playerFile.aiDriverStrength.value) * 0.01f * 0.1f;
}

float Driver::StrengthPace() const {
  const AIDatabase &db = aiDatabase;
  const int s = playerFile.aiDriverStrength.value;
  // Two straight pieces meet at strength 100: 70 gives worstAdjust, 85 lies halfway to midAdjust,
  // and 120 reaches bestAdjust. Strengths outside 70 to 120 extend the lines, so the result is not
  // bounded; Restart rejects one that is not positive and finite.
  float p = s > 100 ? db.midAdjust + float(s - 100) * 0.05f * (db.bestAdjust - db.midAdjust)
                    : db.worstAdjust + float(s - 70) * 0.033333335f * (db.midAdjust - db.worstAdjust);
  const float day = steward.GetTimeOfDay();
  // Night wraps round the end of the day, hence the "or". It only counts in qualifying and race
  // sessions, where it takes 0.02 off the ratio.
  const float night = day > 72000.0f || day < 14400.0f ? 0.02f : 0.0f;
  if (game.sessionKind == SESSION_QUALIFY1 || game.sessionKind == SESSION_QUALIFY2)
    p *= db.qualRatio - night;
  else if (game.sessionKind == SESSION_RACE)
    p *= db.raceRatio - night;
  return p;
}

// ---- Restarts ----

void Driver::ClearTraffic() {
  for (TrafficEntry &t : traffic) {
    t = TrafficEntry{};
    // Zero would read as a car at no distance and as a valid index, so the empty values are set
    // after the reset.
    t.distanceSquared = DRIVER_NO_TRAFFIC;
    t.tracked = -1;
  }
  for (TrackedCar &c : trackedCars) {
    c = TrackedCar{};
    c.lookAheadEntry = -1;
    c.slotIndex = -1;
    c.decisionTime = -999.0f;
  }
  passingCount = 0;
}

// Leaves the driver without a path. ResetForStart, ResetPath and EnterPitHold call UpdatePath
// after it, before anything there reads lookAhead[0].
void Driver::ClearLookAhead() {
  for (int i = 0; i < DRIVER_LOOK_AHEAD; ++i) {
    lookAhead[i] = nullptr;
    lookSpeed[i] = 0.0f;
  }
  plannedFrom = plannedCurrent = nullptr;
  plannedClear = false;
  plannedReuses = 0;
  nearKnown = false;
}

void Driver::FindPitSpot() {
  pitSpot = nullptr;
  pitApproachWaypoint = nullptr;
  const PathSpot *spot = owner ? aiDatabase.GetPitSpot(owner->pitIndex) : nullptr;
  if (spot && !spot->IsEmpty()) {
    pitSpot = spot;
    // A spot without a waypoint of its own is approached through the nearest one.
    pitApproachWaypoint = spot->waypoint ? spot->waypoint : aiDatabase.FindNearestWaypoint(spot->position, -1);
  } else if (!QuietPhase()) {
    TRACE(1, "Warning: No pit-spot assigned");
  }
}

// The short form clears only what belongs to the last run; the full form also reads the talent and
// race script again, rebuilds the request list and looks up team mate, pit spot and strategy.
// Driving stays off afterwards until StartDriving is called.
void Driver::Restart(bool full) {
  ClearTraffic();
  ClearLookAhead();
  measuredFuelPerLap = 0.0f;
  fuelAtLine = -1.0f;
  pitWishPending = false;
  passSide = 0;
  yieldTicks = 0;
  yieldDistance = 0.0f;
  yieldCar = nullptr;
  composureLoss = 0.0f;
  composureCount = 0;
  tickSpeedCap = standingSpeedCap = DRIVER_NO_TRAFFIC;
  forcedLateral = previousForcedLateral = FLT_MAX;
  pendingTime = FLT_MAX;
  speedFactor = 1.0f;
  // Neutral values, which the full form replaces in ReadTalent. After a short restart they stay at
  // 1, so talent must not be read before this line.
  pace = trackAggression = passing = 1.0f;
  // Staggers the cars by 7 for each index: car 3 starts at -21.
  unwrappedDistance = -7.0f * float(index);
  steering = 0.0f;
  steerLock = vehicle.steeringLock;
  mode = MODE_RACING;
  stuckThreshold = 50;
  lapCounter = -1;
  requestCount = -1;
  branch = 0;
  wantsPitLane = 0;
  driving = false;
  pitApproach = false;
  stopped = false;
  followWeave = false;

  if (full) {
    // A new session's driver starts as a new driver: a stuck-check position and time left
    // over from the last session would decide at the first check whether the car has been
    // standing still, and the last outputs would stand until the first tick.
    stuckCounter = 0;
    nextStuckCheck = 0.0f;
    stuckPosition = Vector3{0.0f, 0.0f, 0.0f};
    throttle = throttleTarget = 0.0f;
    brake = 1.0f;
    for (RaceEvent &e : raceEvents) e = RaceEvent{-1, RACE_EVENT_NONE};
    ReadTalent();
    ReadRaceScript();
    // The driver owns this array, and a full restart may happen many times, so the old one is
    // freed first. It has to exist before AddRequest is called.
    delete[] requests;
    requests = new DriverRequest[DRIVER_REQUEST_CAPACITY]();
    requestCapacity = DRIVER_REQUEST_CAPACITY;
    requestCount = -1;
    AddRequest(0, nullptr);
    teamMate = nullptr;
    // The first other car in the field's order with the same pit is taken, so with three cars on
    // one pit the third is not considered. A negative pit index means no team mate.
    if (owner && owner->pitIndex >= 0) {
      for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
        Slot *other = dynMan.order[i];
        if (other && other != owner && other->pitIndex == owner->pitIndex) {
          teamMate = other;
          break;
        }
      }
    }
    FindPitSpot();
    BuildPitStrategy();
  }
  // The pit menu offers no compound options yet: every choice is option 0.
  for (int &c : compoundChoices) c = 0;
  pitDecisionTime = FLT_MAX;
  // A pace of zero or below (an AI file's odd adjust values) would take the grip off the car
  // for good: the car keeps the scale it has.
  const float p = StrengthPace();
  if (p > 0.0f && std::isfinite(p))
    vehicle.SetPerformanceScale(p);
  else if (!QuietPhase())
    TRACE(1, "Driver %d: pace %f from the AI file's adjust values ignored", index, double(p));
}

void Driver::ResetForStart(bool onPitLane) {
  Vector3 position;
  Matrix3 orientation;
  const bool onGrid = owner && steward.GetStartLocation(*owner, position, orientation);
  startDistance = onGrid ? 9999.9f : 0.0f;
  // The weave period lies between 2 and 9 s and the amplitude between 0.1 and 0.345, so the cars
  // do not weave in step.
  weavePeriod = float(CRand() % 8) + 2.0f;
  weaveAmplitude = 0.1f + float(CRand() % 50) * 0.005f;
  ClearTraffic();
  ClearLookAhead();
  lateralTarget = lateralBase = lateralCommand = smoothedTarget = 0.0f;
  holdUntil = holdDirection = 0.0f;
  pitLateralTarget = 0.0f;
  passSide = 0;
  yieldTicks = 0;
  yieldDistance = 0.0f;
  yieldCar = nullptr;
  pitDecisionTime = FLT_MAX;
  tickSpeedCap = standingSpeedCap = DRIVER_NO_TRAFFIC;
  forcedLateral = previousForcedLateral = FLT_MAX;
  speedFactor = 1.0f;
  steering = 0.0f;
  unwrappedDistance = -7.0f * float(index);
  mode = MODE_RACING;
  stuckThreshold = 50;
  lapCounter = -1;
  driving = false;
  stopped = false;
  followWeave = false;
  wantsPitLane = 0;
  // Has to be set before UpdatePath below, which looks up the path for the new start.
  branch = onPitLane ? 1 : 0;
  requestCount = -1;
  // The list is missing until the first full Restart.
  if (requests) AddRequest(0, nullptr);
  lastPhase = 0;
  // The engine blips under the lights are timed on the session clock, which starts again at
  // zero: a blip left over from the last session would hold the throttle until its time came.
  blipStart = blipNext = 0.0f;
  blipRising = false;
  DrawReactionTime();
  // The lines below read lateralOffset and lookAhead[0], so the path comes first. Starting the
  // commands at the car's present offset keeps it from steering sideways at once; lookAhead[0] is
  // still checked in case no path was found.
  UpdatePath();
  lateralCommand = smoothedTarget = lateralOffset;
  lateralBase = lookAhead[0] ? lookAhead[0]->dryLateral : 0.0f;
}

// For a car that has been moved: traffic and path are learned anew, while requests, strategy and
// talent stay.
void Driver::ResetPath() {
  ClearTraffic();
  weaveOffset = 0.0f;
  steering = 0.0f;
  ClearLookAhead();
  UpdatePath();
  lateralCommand = smoothedTarget = lateralOffset;
  lateralBase = lookAhead[0] ? lookAhead[0]->dryLateral : 0.0f;
  forcedLateral = previousForcedLateral = FLT_MAX;
  // The car gets ten seconds to move off before it can be judged stuck.
  nextStuckCheck = now + 10.0f;
  // Outside races a car out on the track drives on at once.
  if (game.sessionKind != SESSION_RACE && !vehicle.IsInGarage()) {
    StartDriving();
    mode = MODE_RACING;
  }
}

// ---- The tick ----

void Driver::HoldOnGrid() {
  throttle = 0.0f;
  throttleTarget = 0.0f;
  const int phase = game.sessionPhase;
  // lastPhase is the phase the driver has noticed, and it lags behind the real one by the reaction
  // time. The timer runs down 0.025 a tick and is drawn again on reaching below zero, ready for
  // the next change. A second change during the countdown does not restart it.
  if (phase != lastPhase) {
    reactionTimer -= 0.025f;
    if (reactionTimer < 0.0f) {
      DrawReactionTime();
      const bool stalls = phase == SPHASE_GREEN && StallsAtRelease();
      // A driver that stalls still takes in the phase, so this branch does not start it again;
      // UpdateGridStall takes over from there.
      if ((phase == SPHASE_GREEN || phase == SPHASE_PITCOUNTDOWN) && !stalls) StartDriving();
      lastPhase = phase;
      if (driving && raceStartRun) pitDecisionTime = now + 2.0f;
    }
  }
  if (gridStall == GRID_STALLED) {
    UpdateGridStall();
    if (driving) pitDecisionTime = now + 2.0f;
  }
  if (lastPhase == SPHASE_LIGHTS) {
    raceStartRun = true;
    // In neutral nothing but its own drag loads the engine: a throttle that only leans on the
    // revs it sees would send it to the limiter and hold it there. It is held at its grid
    // speed instead, and no blip takes it past that.
    vehicle.RequestGear(0);
    const float revs = GridRevs(vehicle);
    const float t = now;
    const float sinceBase = t - stewardTimes.countdownBase;
    if (sinceBase <= 0.2f) {
      // Blipping the throttle while the lights come on.
      if (t >= blipNext) {
        blipStart = t;
        blipRising = !blipRising;
        // A rise lasts up to 0.99 s, a fall between 1.0 and 2.98 s.
        blipNext = blipRising ? t + float(CRand() % 100) * 0.01f : t + float(CRand() % 100) * 0.02f + 1.0f;
      } else {
        // The blip moves in 25 steps a second: half a second into a rise gives sin(0.6), about
        // 0.56, and a full second about 0.95. From then on the value holds until the next switch.
        float c = t - blipStart;
        if (c > 1.0f) c = 1.0f;
        if (c < 0.0f)
          throttle = 0.1f;
        else if (blipRising)
          throttle = sinf(0.05f * truncf(25.0f * c));
        else
          throttle = sinf(0.05f * (25.0f - truncf(25.0f * c)));
      }
      if (vehicle.engineSpeed >= revs) throttle = 0.0f;
    } else {
      // Holding the engine at its grid speed, ever more firmly as the start nears.
      const float f = (sinceBase - 0.2f) * 0.5555556f;
      const float divisor = f <= 1.0f ? 1250.0f - 1000.0f * f : 250.0f;
      throttle = DriverClamp((revs - vehicle.engineSpeed) / divisor + BalancingThrottle(vehicle, revs), 0.0f, 1.0f);
    }
  }
  brake = 1.0f;
  steering = 0.0f;
}

// Update comes here once pendingTime has passed; unless that is put back to FLT_MAX, the hold
// would be entered anew on every tick. The branch is set before UpdatePath so that the path is
// looked up for the pit lane.
void Driver::EnterPitHold() {
  pitApproach = false;
  ClearLookAhead();
  pitSpotDistance = 0.0f;
  brake = 1.0f;
  throttle = throttleTarget = 0.0f;
  wantsPitLane = 0;
  mode = game.sessionKind == SESSION_RACE ? MODE_IN_PIT_BOX : MODE_IN_GARAGE;
  branch = 1;
  pitLateralTarget = 0.0f;
  UpdatePath();
  pendingTime = FLT_MAX;
  nextStuckCheck = now + 4.0f;
  vehicle.StartEngine(1);
}

void Driver::HoldInPit() {
  // A car in its pit box asks on every tick, one in the garage only every 4 s.
  if (now > nextLeaveCheck || mode == MODE_IN_PIT_BOX) {
    const bool race = game.sessionKind == SESSION_RACE;
    if (!race && stopIndex >= plannedStops) driving = false;  // all its runs are done
    // With driving off, Update goes to HoldOnGrid from the next tick on and no longer comes here.
    if (scoring.finishStatus == FINISH_RETIRED) driving = false;
    if (driving && pitLaneTraffic.MayLeavePits(this)) {
      if (mode == MODE_IN_GARAGE) {
        // Tires are chosen only when leaving the garage. The new mode takes effect on the next
        // tick; this one still ends with the brake on.
        vehicle.SetTireCompounds(ChooseCompound(1), ChooseCompound(0), true);
        vehicle.StartEngine(1);
        mode = MODE_LEAVING_PIT;
      } else {
        vehicle.StartEngine(1);
        mode = MODE_RACING;
      }
    } else {
      nextLeaveCheck = now + 4.0f;
    }
  }
  steering = 0.0f;
  brake = 1.0f;
  throttle = 0.0f;
}

void Driver::ApplyOutputs() {
  if (vehicle.failureState == FAILURE_FAILED) {
    // A failed car rolls to the side of the track, braking harder the further out it is.
    const float off = fabsf(lateralOffset);
    // The brake rises without a jump: 0.01 up to 5, 0.11 at 6, and 0.21 from 7 outwards.
    throttle = 0.0f;
    if (off > 7.0f)
      brake = 0.21f;
    else if (off > 5.0f)
      brake = (off - 5.0f) * 0.1f + 0.01f;
    else
      brake = 0.01f;
  }
  // Holds for one tick only, so the car to yield to must be found again on the next.
  yieldCar = nullptr;
  vehicle.steering = steering;
  vehicle.brake = brake;
  vehicle.throttle = throttle;
}

void Driver::TakePitDecision() {
  // Cleared first, so that the decision is made once and DecidePitStop can still set a new time.
  pitDecisionTime = FLT_MAX;
  // Once the session is over the cars drive into the pits; in a race only those that have
  // their flag: one still on its way to the line decides as during the race (the winner's
  // flag is not its own).
  if (game.sessionPhase == SPHASE_OVER && (game.sessionKind != SESSION_RACE || scoring.finishStatus != FINISH_RUNNING))
    wantsPitLane = 1;
  else
    DecidePitStop();
  for (const RaceEvent &e : raceEvents) {
    // Only kinds below RACE_EVENT_STALL serve as an index into the lifetimes.
    if (e.lap != scoring.laps || e.kind < 0 || e.kind >= RACE_EVENT_STALL) continue;
    // The floor of 40 keeps the remainder below from dividing by zero when no lap has been set. A
    // best lap of 85.6 gives a remaining life of 0 to 84.
    float d = scoring.bestLap > 40.0f ? scoring.bestLap : 40.0f;
    vehicle.lifetimes[e.kind] = float(CRand() % int(d));
  }
}

// The order of the steps matters: the path comes first, then pit decisions, traffic, speed,
// steering and limits, and the mode has the last word before the outputs are applied. Several
// branches leave early, and the steps after them are then skipped for that tick.
void Driver::Update() {
  rightPull = leftPull = 0;
  const int control = vehicle.control;
  if (control != CONTROL_PLAYER && control != CONTROL_AI) return;
  now = float(frameClocks.gameClock);

  if (control == CONTROL_AI && !driving) {
    HoldOnGrid();
    ApplyOutputs();
    return;
  }

  const float yaw = vehicle.angles.y;
  forward[0] = -sinf(yaw);
  forward[1] = -cosf(yaw);
  // The player's car gets its path updated too, but nothing below touches its controls.
  if (!UpdatePath() || control != CONTROL_AI) return;

  if (now > pitDecisionTime) TakePitDecision();
  // Once every 4 s of session time.
  if (int(now * 0.25f) != int((now - 0.025f) * 0.25f)) UpdateRaceCraft();
  if (pendingTime < now) EnterPitHold();
  // These outputs are copied directly, so the rolling brake for a failed car in ApplyOutputs does
  // not apply here.
  if (mode == MODE_IN_PIT_BOX || mode == MODE_IN_GARAGE) {
    HoldInPit();
    vehicle.steering = steering;
    vehicle.brake = brake;
    vehicle.throttle = throttle;
    return;
  }
  const bool failed = vehicle.failureState == FAILURE_FAILED;
  // While yielding, failed or out of fuel, the offset keeps its last value instead of returning to
  // zero. The test on the period also guards the division.
  if (!yieldCar && !failed && vehicle.fuel > 0.001f && weavePeriod > 0.0f)
    weaveOffset = sinf(now / weavePeriod) * weaveAmplitude;

  UpdateTraffic();
  // Reset after the traffic pass, so only caps set from here on count for this tick;
  // standingSpeedCap lasts longer.
  tickSpeedCap = DRIVER_NO_TRAFFIC;
  PlanSpeed();
  if (branch < aiDatabase.endBranches) AvoidTraffic();
  if (game.sessionKind == SESSION_RACE) PaceForSession();
  SteerToLine();
  ApplyLimits();
  ChooseGear();
  switch (mode) {
    case MODE_RACING:
    case MODE_REVERSING: CheckStuck(); break;
    case MODE_LOST_CONTROL: RegainControl(); break;
    // Returns without applying the outputs, so the controls from the tick before stand for one
    // more tick.
    case MODE_CONTROL_REGAINED: mode = MODE_RACING; return;
    case MODE_LEAVING_PIT: {
      Vector3 spot = pitSpot ? pitSpot->position : vehicle.position;
      const float dx = vehicle.position.x - spot.x, dy = vehicle.position.y - spot.y, dz = vehicle.position.z - spot.z;
      const float d2 = dx * dx + dy * dy + dz * dz;
      // The stored value follows the distance down to its smallest; the first tick on which the
      // car moves away from the spot again ends the mode. Squares are enough for comparing.
      if (d2 > pitDistanceSquared)
        mode = MODE_RACING;
      else
        pitDistanceSquared = d2;
      break;
    }
    case MODE_STOPPING_AFTER_REVERSE:
      steering = 0.0f;
      brake = 1.0f;
      throttle = throttleTarget = 0.0f;
      if (vehicle.GetSpeed() < 0.2f) mode = MODE_RACING;
      break;
    default: break;
  }
  ApplyOutputs();
}

// ---- Save states ----

void Driver::TakeSnapshot(DriverSnapshot &s) const {
  memcpy(s.raceEvents, raceEvents, sizeof raceEvents);
  s.pendingTime = pendingTime;
  s.minRacingSkill = minRacingSkill;
  s.steerLock = steerLock;
  s.startAbility = startAbility;
  s.startStalls = startStalls;
  s.qualifyingAbility = qualifyingAbility;
  s.raceAbility = raceAbility;
  s.rainAbility = rainAbility;
  s.passing = passing;
  s.crash = crash;
  s.composure = composure;
  s.composureSwing = composureSwing;
  s.completedLapsPercent = completedLapsPercent;
  SafeCopy(s.scriptName, scriptName);
  s.basePace = basePace;
  s.trackAggression = trackAggression;
  s.startLane = startLane;
  s.corneringAdd = corneringAdd;
  s.corneringMult = corneringMult;
  s.consistency = consistency;
  s.tcGripThreshold = tcGripThreshold;
  s.tcThrottleFract = tcThrottleFract;
  s.tcResponse = tcResponse;
  s.composureLoss = composureLoss;
  s.mode = mode;
  s.pitSpotDistance = pitSpotDistance;
  s.plusTurn = plusTurn;
  s.minusTurn = minusTurn;
  s.nextLeaveCheck = nextLeaveCheck;
  s.standingSpeedCap = standingSpeedCap;
  s.pace = pace;
  s.racingAllowed = racingAllowed;
  s.followWeave = followWeave;
  s.wantsPitLane = wantsPitLane;
  s.branch = branch;
  s.stuckThreshold = stuckThreshold;
  s.reactionTimer = reactionTimer;
  s.lastPhase = lastPhase;
  s.blipStart = blipStart;
  s.blipNext = blipNext;
  s.blipRising = blipRising;
  s.rightPull = rightPull;
  s.leftPull = leftPull;
  s.strengthPace = strengthPace;
  s.wetPace = wetPace;
  s.weavePeriod = weavePeriod;
  s.weaveAmplitude = weaveAmplitude;
  s.plannedStops = plannedStops;
  memcpy(s.stops, stops, sizeof stops);
  s.stopIndex = stopIndex;
  s.fuelPerLap = fuelPerLap;
  s.firstFuel = firstFuel;
  s.setupCompound = setupCompound;
  s.unplannedStop = unplannedStop;
  s.driving = driving;
  s.pitApproach = pitApproach;
}

void Driver::RestoreState(const DriverSnapshot &s) {
  memcpy(raceEvents, s.raceEvents, sizeof raceEvents);
  pendingTime = s.pendingTime;
  minRacingSkill = s.minRacingSkill;
  steerLock = s.steerLock;
  startAbility = s.startAbility;
  startStalls = s.startStalls;
  qualifyingAbility = s.qualifyingAbility;
  raceAbility = s.raceAbility;
  rainAbility = s.rainAbility;
  passing = s.passing;
  crash = s.crash;
  composure = s.composure;
  composureSwing = s.composureSwing;
  completedLapsPercent = s.completedLapsPercent;
  char name[sizeof scriptName];
  memcpy(name, s.scriptName, sizeof name);
  name[sizeof name - 1] = 0;  // a snapshot read from a file may lack its terminator
  SafeCopy(scriptName, name);
  basePace = s.basePace;
  trackAggression = s.trackAggression;
  startLane = s.startLane;
  corneringAdd = s.corneringAdd;
  corneringMult = s.corneringMult;
  consistency = s.consistency;
  tcGripThreshold = s.tcGripThreshold;
  tcThrottleFract = s.tcThrottleFract;
  tcResponse = s.tcResponse;
  composureLoss = s.composureLoss;
  mode = s.mode;
  pitSpotDistance = s.pitSpotDistance;
  plusTurn = s.plusTurn;
  minusTurn = s.minusTurn;
  nextLeaveCheck = s.nextLeaveCheck;
  standingSpeedCap = s.standingSpeedCap;
  pace = s.pace;
  racingAllowed = s.racingAllowed;
  followWeave = s.followWeave != 0;
  wantsPitLane = s.wantsPitLane;
  // Any value but 1 becomes the main path, so the branch stays 0 or 1.
  branch = s.branch == 1 ? 1 : 0;
  stuckThreshold = s.stuckThreshold;
  reactionTimer = s.reactionTimer;
  lastPhase = s.lastPhase;
  blipStart = s.blipStart;
  blipNext = s.blipNext;
  blipRising = s.blipRising != 0;
  rightPull = s.rightPull;
  leftPull = s.leftPull;
  strengthPace = s.strengthPace;
  wetPace = s.wetPace;
  weavePeriod = s.weavePeriod;
  weaveAmplitude = s.weaveAmplitude;
  // A count may equal DRIVER_PIT_STOPS, but the index below must stay one under it, since both are
  // used with the stops array.
  plannedStops = s.plannedStops < 0 ? 0 : (s.plannedStops > DRIVER_PIT_STOPS ? DRIVER_PIT_STOPS : s.plannedStops);
  memcpy(stops, s.stops, sizeof stops);
  stopIndex = s.stopIndex < 0 ? 0 : (s.stopIndex > DRIVER_PIT_STOPS - 1 ? DRIVER_PIT_STOPS - 1 : s.stopIndex);
  fuelPerLap = s.fuelPerLap;
  firstFuel = s.firstFuel;
  setupCompound = s.setupCompound;
  unplannedStop = s.unplannedStop != 0;
  driving = s.driving != 0;
  pitApproach = s.pitApproach != 0;
  // The snapshot holds no waypoints, so the path is marked for linking again and the pit spot is
  // looked up from the owner's pit.
  relinkPath = 1;
  FindPitSpot();
}

// ---- Release, stop and small queries ----

bool Driver::StartDriving() {
  // Returning true means the release was refused: a stopped car stays so until Restart or
  // ResetForStart clears the flag.
  if (!stopped) {
    pitLateralTarget = 0.0f;
    driving = true;
  }
  return stopped;
}

void Driver::Stop() {
  vehicle.pitAction.state = PIT_NONE;
  vehicle.StopEngine();
  stopped = true;
  driving = false;
}

void Driver::SetBranch(int b) {
  if (b != 0 && b != 1) return;
  branch = b;
  // Only entering the pit branch is reported; going back to branch 0 changes nothing in the pit
  // lane traffic.
  if (b == 1) pitLaneTraffic.SetOnPitLane(this, true);
}

// Drops the pointers to a car so that they do not outlive it. The pace is put back as well, since
// it may have been changed for yielding to that car.
void Driver::ForgetCar(Slot *car) {
  if (!car) return;
  if (yieldCar == car) {
    yieldCar = nullptr;
    pace = basePace;
    weaveOffset = 0.0f;
  }
  if (teamMate == car) teamMate = nullptr;
}

int Driver::GetRaceEventAt(int lap) const {
  // The first entry for the lap wins. Unused entries carry lap -1, so a query for lap -1 finds one
  // and returns RACE_EVENT_NONE.
  for (const RaceEvent &e : raceEvents)
    if (e.lap == lap) return e.kind;
  return -1;
}

int Driver::GetLastStopLap() const {
  // With no valid plan the first entry is read, so the index stays inside the array.
  const int i = plannedStops > 0 && plannedStops <= DRIVER_PIT_STOPS ? plannedStops - 1 : 0;
  return stops[i].lap;
}

float Driver::LapDistanceTo(Driver &other) { return LapDistanceTo(other, vehicle.GetLapDistance()); }

float Driver::LapDistanceTo(Driver &other, float ownLapDistance) {
  const float lap = aiDatabase.lapLength;
  // Takes the shorter way round the lap; positive means the other car is ahead. On a lap of 5000,
  // own 4900 and other 100 give -4800, which becomes 200.
  float d = other.vehicle.GetLapDistance() - ownLapDistance;
  if (d > 0.5f * lap)
    d -= lap;
  else if (d < -0.5f * lap)
    d += lap;
  return d;
}

// The difference is not wrapped at the line, and 0 also stands for a missing waypoint or path.
float Driver::PathDistanceTo(const Waypoint *w) const {
  if (!w || !lookAhead[0]) return 0.0f;
  return w->pathDistance - lookAhead[0]->pathDistance;
}

float Driver::GetPitLaneGap(const Waypoint *w) const {
  // Checked before w, so a driver without a path gets -1 even when w is null too.
  if (!lookAhead[0]) return -1.0f;
  if (!w) return 0.0f;
  return w->pitDistance - lookAhead[0]->pitDistance;
}

// ---- Helpers of the vehicle used by the driver ----

float Vehicle::GetSpeed() const { return velocity.Length(); }

void Vehicle::ShiftUp() {
  if (gear < forwardGears) RequestGear(gear + 1);
}

void Vehicle::ShiftDown() {
  // Stops at gear 0, so shifting down never reaches reverse.
  if (gear > 0) RequestGear(gear - 1);
}

bool FrontWingLost(const VehGraphics &graphics) {
  // A car model without this wing does not count as having lost it.
  return graphics.frontWing.instance && !graphics.frontWing.attached;
}

bool RearWingLost(const VehGraphics &graphics) { return graphics.rearWing.instance && !graphics.rearWing.attached; }

}  // namespace ktrn
