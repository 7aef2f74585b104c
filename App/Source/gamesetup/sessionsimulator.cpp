/*
 * Plays out a session for the computer cars in coarse time steps, crediting whole laps to their
 * scoring instead of driving them. Step is called until it returns false; its first call after
 * Reset runs Start, which derives the reference lap and completes the lap each car is on. Later
 * steps add time to each car's lap progress, and once that passes the drawn lap time the car
 * either retires or completes the lap and may move up. The last step calls Finish to close the
 * open laps, then sets the session clock to the proper end.
 */
#include "gamesetup/sessionsimulator.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "multiplayer/replay.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/random.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

enum { RETIRE_EVENT_TYPE = 24, RETIRE_REASON_ACCIDENT = 6 };

// The cars of the session, by the dynamics manager's order.
int CarCount() { return dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT; }
Slot *CarAt(int i) { return dynMan.order[i]; }
// The index comes from the car's place in the slot array. Anything outside the per-car arrays maps
// to 0, so they are never overrun.
int Index(const Slot &car) {
  const int i = int(&car - slots);
  return i >= 0 && i < SIMULATED_CARS ? i : 0;
}

// A factor for the car's pace: measured laps are divided by it to compare different cars, and the
// reference lap is multiplied by it to get a car's own time. The fallback of 1 leaves times
// unscaled.
float ComparativeTime(const Slot &car) {
  const VehicleEntry *e = vehicleDatabase.GetEntry(car.vehicleIndex);
  if (!e && car.vehicleFile[0]) e = vehicleDatabase.FindByFile(car.vehicleFile);
  return e && e->comparativeTime > 0.0f ? e->comparativeTime : 1.0f;
}

float Skill(const Slot &car, int kind) { return kind == SESSION_RACE ? car.raceAbility : car.qualifyingAbility; }

// The laps the driver means to run in this outing outside races: the current stop's lap.
int PlannedLaps(const Slot &car) {
  // Stops count from 0 up to and including plannedStops, within the array's bounds. Without a
  // usable stop the INT_MAX below means no limit.
  if (car.stopIndex >= 0 && car.stopIndex < DRIVER_PIT_STOPS && car.stopIndex < car.plannedStops + 1) {
    const int lap = car.stops[car.stopIndex].lap;
    if (lap > 0) return lap;
  }
  return INT_MAX;
}

// The earliest lap on which a mechanical failure is scheduled for the car; INT_MAX none.
int ScheduledFailureLap(const Slot &car) {
  int lap = INT_MAX;
  for (const RaceEvent &e : car.raceEvents)
    if (e.lap >= 0 && e.kind >= RACE_EVENT_ENGINE && e.kind <= RACE_EVENT_SUSPENSION && e.lap < lap) lap = e.lap;
  return lap;
}

double SessionTime() { return frameClocks.gameClock; }

// Both clocks are set together so that the frame clock and the dynamics manager agree on the
// session time.
void SetSessionTime(double t) {
  frameClocks.gameClock = t;
  dynMan.SetClock(t);
}

void RecordLapEnd(VehicleScoring &s, float lapTime, float end) {
  const int i = s.laps - 1;
  if (i < 0) return;
  // Laps beyond the capacity overwrite the last entry: with room for 50, lap 53 has index 52 and
  // is stored at 49.
  const size_t k = size_t(i < s.lapCapacity ? i : s.lapCapacity - 1);
  if (s.lapCapacity > 0 && k < s.lapEndTimes.size()) s.lapEndTimes[k] = end;
  if (s.lapCapacity > 0 && k < s.lapTimes.size()) s.lapTimes[k] = lapTime;
}

// The best lap fields take a new lap when they hold none or a slower one.
void ImproveBest(VehicleScoring &s, float lapTime) {
  // The negated comparison also treats a NaN as no lap held, which a plain test for zero or less
  // would miss.
  if (!(s.bestLap > 0.0f) || s.bestLap > lapTime) s.bestLap = lapTime;
  if (!(s.bestLapTime2 > 0.0f) || lapTime < s.bestLapTime2) s.bestLapTime2 = lapTime;
}

// True when car a goes ahead of car b in the session kind's order.
bool Beats(const VehicleScoring &a, const VehicleScoring &b, int kind) {
  if (kind == SESSION_RACE) {
    if (a.laps != b.laps) return a.laps > b.laps;
    // On equal laps the car that began its current lap earlier is ahead, since it crossed the line
    // first.
    return a.lapStart < b.lapStart;
  }
  // A car without a best lap never goes ahead, and one with a best lap goes ahead of any car
  // without.
  if (!(a.bestLap > 0.0f)) return false;
  return !(b.bestLap > 0.0f) || a.bestLap < b.bestLap;
}

}  // namespace

void SessionSimulator::Reset() {
  for (int i = 0; i < SIMULATED_CARS; ++i) {
    nextLapTime[i] = -1.0f;
    lapProgress[i] = 0.0f;
  }
  crashesEnabled = true;
  failuresEnabled = true;
  initialised = false;
  failureScale = 1.0f;
  referenceSkill = 1.0f;
  referenceLapTime = 600.0f;
  stepLength = 10.0f;
  clock = 0.0f;
  endTime = 0.0f;
  lapTarget = 10;
  sessionKind = SESSION_PRACTICE1;
  // Negative means no start moment has been asked for; Start then begins at the current session
  // time.
  startTime = -1.0;
}

bool SessionSimulator::IsSimulated(const Slot &car) const {
  const VehicleScoring &s = car.scoring;
  if (car.GetControl() != CONTROL_AI) return false;
  if (s.laps >= lapTarget) return false;
  // With a stop planned on lap 5 the car is still simulated at 5 completed laps and drops out at
  // 6.
  if (sessionKind != SESSION_RACE && s.laps > PlannedLaps(car)) return false;
  return s.finishStatus == FINISH_RUNNING;
}

// Finds the lap time of a driver with skill 1 in a car of factor 1. It extrapolates from two laps
// already driven by computer cars when it can, and otherwise uses the track's database value,
// adjusted for the driver strength setting.
void SessionSimulator::ComputeReferenceLapTime() {
  const int kind = sessionKind;
  const float strength = float(playerFile.aiDriverStrength.value) * 0.01f;
  referenceLapTime = 600.0f;
  float t1 = FLT_MAX, sk1 = 0.0f;
  for (int i = 0; i < CarCount(); ++i) {
    const Slot *car = CarAt(i);
    if (!car || car->GetControl() != CONTROL_AI || !(car->scoring.bestLap > 0.0f)) continue;
    const float t = car->scoring.bestLap / ComparativeTime(*car);
    if (t > 1.0f && t < t1) {
      t1 = t;
      sk1 = Skill(*car, kind);
    }
  }
  if (t1 < 9000.0f) {
    float t2 = 0.0f, sk2 = 10.0f;
    for (int i = 0; i < CarCount(); ++i) {
      const Slot *car = CarAt(i);
      if (!car || car->GetControl() != CONTROL_AI || !(car->scoring.bestLap > 0.0f)) continue;
      const float t = car->scoring.bestLap / ComparativeTime(*car);
      // The second sample is the slowest lap within 15 percent of the fastest, which keeps spoiled
      // laps out of the estimate.
      if (t > 0.0f && t < 1.15f * t1 && t > t2) {
        t2 = t;
        sk2 = Skill(*car, kind);
      }
    }
    if (t2 > 1.0f && t2 != t1) {
      // Extends the line through both samples to skill 1. With 100 s at skill 0.9 and 104 s at
      // 0.7, a skill step of 0.1 is worth 2 s, giving 98 s. The 0.01 floor avoids dividing by zero
      // or a negative when the slower driver is as skilled, and the result is held at 97 percent
      // of the fastest lap or above.
      float r = t1 - (1.0f - sk1) * (t2 - t1) / std::max(sk1 - sk2, 0.01f);
      referenceLapTime = std::max(r, 0.97f * t1);
      initialised = true;
      return;
    }
  }
  const bool qualifying = kind == SESSION_PRACTICE2 || kind == SESSION_QUALIFY1 || kind == SESSION_QUALIFY2;
  const char *race = playerFile.trackDescription.Get();
  const DataTreeNode *node = trackDatabase.GetRaceNode(race && race[0] ? race : nullptr);
  const DataTreeNode *key = node ? node->FindChild(qualifying ? "Qualify Laptime" : "Race Laptime") : nullptr;
  if (key) {
    const float value = float(atof(key->GetValue()));
    // Text that gives no positive finite number leaves the default of 600 s in place.
    if (value > 0.0f && std::isfinite(value)) referenceLapTime = value;
  }
  referenceSkill = strength;
  initialised = true;
  // Weaker drivers lap slower: a strength of 80 percent gives 1 + 0.3 * 0.2, so 6 percent is
  // added.
  referenceLapTime *= 1.0f + 0.3f * (1.0f - strength);
}

// Draws new random numbers on every call, so callers must keep the result for as long as the lap
// lasts.
float SessionSimulator::LapTime(const Slot &car) const {
  const float a = referenceLapTime * ComparativeTime(car);
  const float sk = Skill(car, sessionKind);
  float c = float(CRand() % 40) * 0.01f - 0.01f + (1.0f - sk);
  // The random part can push this just below zero, and pow with a fractional exponent would then
  // return NaN.
  c = c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c;
  const float d = std::pow(c, 1.334f);
  const float e = std::min(1.0f, float(CRand() % 50) * 0.01f + 0.5f);
  // For a 100 s base, skill 0.9 and draws of 20 and 25, c is 0.29, d about 0.19 and e 0.75, giving
  // about 103.3 s. An added mass of 100 lengthens that by 1.15 percent.
  return (a + d * e * a * 0.25f - 0.25f) * (1.0f + 0.000115f * car.vehicle.addedMass);
}

int SessionSimulator::CheckIncident(const Slot &car) const {
  if (sessionKind != SESSION_RACE) return INCIDENT_NONE;
  for (int w = 0; w < VEHICLE_WHEELS; ++w)
    if (!car.vehicle.IsPieceAttached(w)) return INCIDENT_ACCIDENT;
  if (car.vehicle.failureState == FAILURE_FAILED) return INCIDENT_FAILURE;
  const int mode = playerFile.mechanicalFailures[GAMETYPE_CURRENT].value;
  // In this mode the schedule alone decides, and neither random roll below is made. A car with
  // nothing scheduled has INT_MAX here and never fails this way.
  if (mode == 3) return car.scoring.laps >= ScheduledFailureLap(car) ? INCIDENT_FAILURE : INCIDENT_NONE;
  const float laps = float(lapTarget > 0 ? lapTarget : 1);
  const float x = 1.0f;
  // Dividing by the lap target spreads the chance over the race: a crash value of 10 over 50 laps
  // is 0.1 / 50, or 0.002 per lap.
  if (crashesEnabled && randomSource.Uniform() <= car.crash * 0.01f / laps * x) return INCIDENT_ACCIDENT;
  if (failuresEnabled &&
      randomSource.Uniform() <= x * (1.0f - car.completedLapsPercent * 0.01f) / laps * failureScale)
    return INCIDENT_FAILURE;
  return INCIDENT_NONE;
}

// Moves a car up to the first place whose holder it beats, and never down: the search stops at its
// own place.
void SessionSimulator::Reposition(Slot &car) {
  Slot *byPosition[SIMULATED_CARS + 1] = {};
  const int n = CarCount();
  for (int i = 0; i < n; ++i) {
    Slot *c = CarAt(i);
    if (c && c->scoring.position >= 1 && c->scoring.position <= n) byPosition[c->scoring.position] = c;
  }
  const int old = car.scoring.position >= 1 && car.scoring.position <= n ? car.scoring.position : n;
  for (int p = 1; p <= n; ++p) {
    Slot *other = byPosition[p];
    if (other == &car || p >= old) return;
    if (!other || !Beats(car.scoring, other->scoring, sessionKind)) continue;
    // A car going from 5 to 2 pushes 4, 3 and 2 down to 5, 4 and 3 before taking 2. Positions are
    // read from the table built above, so changing them here does not disturb the loop.
    for (int q = old - 1; q >= p; --q)
      if (byPosition[q]) byPosition[q]->scoring.SetPosition(q + 1);
    car.scoring.SetPosition(p);
    return;
  }
}

void SessionSimulator::CompleteLap(Slot &car, float lapTime, float end) {
  VehicleScoring &s = car.scoring;
  if (end < 0.0f) end = 0.0f;
  // The count goes up first because RecordLapEnd files the lap under laps - 1. Reposition comes
  // last because it compares the laps, lap start and best lap set here.
  s.laps += 1;
  RecordLapEnd(s, lapTime, end);
  s.lastLapTime = lapTime;
  s.lapStart = end;
  ImproveBest(s, lapTime);
  s.finishTime = end - steward.phaseStart;
  Reposition(car);
}

void SessionSimulator::Start(float sessionLength, bool finishing) {
  replay.SetRecordingPaused(true);
  // A start asked for at a moment already past takes the session back to it, so that the
  // result does not depend on how late the frame that asked for it came.
  if (startTime >= 0.0 && startTime <= SessionTime()) SetSessionTime(startTime);
  startTime = SessionTime();
  clock = float(SessionTime());
  // A session without a time limit (laps only) has no end time.
  const float start = steward.phaseStart < FLT_MAX ? steward.phaseStart : clock;
  const double end = double(start) + double(sessionLength);
  // An endTime of 0 means no time limit, and a limit so long that it ends at 1.0e9 or later is
  // treated the same way.
  endTime = sessionLength > 0.0f && end < 1.0e9 ? float(end) : 0.0f;
  ComputeReferenceLapTime();

  const int mode = playerFile.mechanicalFailures[GAMETYPE_CURRENT].value;
  if (mode == 1 && sessionKind == SESSION_RACE) {
    // A race scaled to a quarter multiplies the failure chance by 4. A scale of zero switches
    // failures off instead of dividing by it.
    failureScale = steward.raceScale != 0.0f ? 1.0f / steward.raceScale : 0.0f;
    failuresEnabled = steward.raceScale != 0.0f;
  } else if (mode == 2) {
    failureScale = 1.0f;
    failuresEnabled = true;
  } else {
    failureScale = 0.0f;
    failuresEnabled = false;
  }
  crashesEnabled = true;
  stepLength = 45.0f;
  for (int i = 0; i < SIMULATED_CARS; ++i) {
    nextLapTime[i] = -1.0f;
    lapProgress[i] = 0.0f;
  }

  const float lapLength = aiDatabase.lapLength;
  float part[SIMULATED_CARS] = {};
  bool simulated[SIMULATED_CARS] = {};
  float longest = 0.0f;
  for (int i = 0; i < CarCount(); ++i) {
    Slot *car = CarAt(i);
    if (!car || !IsSimulated(*car)) continue;
    const int k = Index(*car);
    VehicleScoring &s = car->scoring;
    const float p = LapTime(*car);
    float rest = p;
    if (s.lapState != 0 && s.lapState != 1 && lapLength > 0.0f && s.lapDistance >= 0.0f &&
        s.lapDistance <= lapLength)
      rest = (lapLength - s.lapDistance) / lapLength * p;
    simulated[k] = true;
    part[k] = rest;
    CompleteLap(*car, p, clock + rest);
    if (s.laps >= lapTarget || finishing) {
      nextLapTime[k] = -1.0f;
      s.SetFinished();
    }
    if (rest > longest) longest = rest;
  }
  // The clock jumps to the moment the last of these cars ends its lap. A car that needed 22.5 s
  // when the longest needed 90 is then already 67.5 s into its next lap.
  clock += longest;
  for (int i = 0; i < CarCount(); ++i) {
    Slot *car = CarAt(i);
    if (!car) continue;
    const int k = Index(*car);
    lapProgress[k] = simulated[k] ? longest - part[k] : longest;
  }
}

bool SessionSimulator::Step(bool *flag, float sessionLength) {
  if (flag) *flag = false;
  lapTarget = steward.lapsLimit;
  sessionKind = game.sessionKind;
  const bool race = sessionKind == SESSION_RACE;
  bool running = true;
  bool finishAll = false;
  if (endTime > 0.0f && clock >= endTime) {
    finishAll = true;
    running = false;
  } else if (race) {
    if (game.sessionPhase == SPHASE_OVER) finishAll = true;
    for (int i = 0; i < CarCount(); ++i)
      if (CarAt(i) && CarAt(i)->scoring.finishStatus == FINISH_FINISHED) finishAll = true;
  }
  if (!initialised) {
    // A race always starts, but another session whose phase has already ended is not begun and
    // goes straight to the finish below.
    if (SessionTime() < double(steward.phaseEnd) || race)
      Start(sessionLength, finishAll);
    else
      running = false;
  }
  clock += stepLength;

  bool anySimulated = false;
  if (running) {
    for (int i = 0; i < CarCount(); ++i) {
      Slot *car = CarAt(i);
      if (!car) continue;
      const int k = Index(*car);
      lapProgress[k] += stepLength;
      if (!IsSimulated(*car)) continue;
      anySimulated = true;
      if (nextLapTime[k] < 0.0f) nextLapTime[k] = LapTime(*car);
      // A drawn lap stays until enough steps have passed. With 45 s steps an 80 s lap completes on
      // the second: progress is 90, the lap ended 10 s before the clock, and those 10 s carry over
      // to the next lap.
      if (!(nextLapTime[k] < lapProgress[k])) continue;
      const float lap = nextLapTime[k];
      const int incident = CheckIncident(*car);
      if (incident != INCIDENT_NONE) {
        int reason = RETIRE_REASON_ACCIDENT;
        if (incident == INCIDENT_FAILURE) {
          const float u = randomSource.Uniform();
          // The ranges give reason 1 a 30 percent share, 2 to 4 15 each, 5 14, 7 and 8 2 each, 9 3
          // and 0 the remaining 4. Reason 6 is left out because it stands for an accident.
          reason = u < 0.3f ? 1 : u < 0.45f ? 2 : u < 0.6f ? 3 : u < 0.75f ? 4 : u < 0.89f ? 5
                 : u < 0.91f ? 7 : u < 0.93f ? 8 : u < 0.96f ? 9 : 0;
        }
        PackedRecord record;
        record.SetHeader(RECORD_EVENT, RETIRE_EVENT_TYPE, 1, k, float(SessionTime()), DELIVERY_ALL);
        record.payload[0] = uint8_t(reason);
        car->scoring.ApplyRetireEvent(record);
      } else {
        const float over = lapProgress[k] - lap;
        CompleteLap(*car, lap, clock - over);
        const bool endurance = playerFile.enduranceEvent.value != 0;
        if ((car->scoring.laps >= lapTarget && !endurance) || finishAll ||
            SessionTime() >= double(steward.phaseEnd)) {
          car->scoring.SetFinished();
          // The first car to finish makes this the race's last step. The loop still handles the
          // remaining cars, and Finish then closes their laps.
          if (race) running = false;
        }
        lapProgress[k] -= lap;
      }
      nextLapTime[k] = -1.0f;
    }
  }

  SetSessionTime(SessionTime() + stepLength);
  if (running && anySimulated) {
    for (int i = 0; i < CarCount(); ++i)
      if (CarAt(i)) steward.UpdateVehicleAt(*CarAt(i), float(SessionTime()));
    return true;
  }
  // Must run before the search for the race's end, which reads the finish status and last lap end
  // of the cars closed here.
  Finish();
  const float start = steward.phaseStart < FLT_MAX ? steward.phaseStart : 0.0f;
  if (race) {
    // The race is over when its last car took the flag (the steps ran on past it in whole
    // steps; its time limit is only a limit).
    double end = startTime;
    for (int i = 0; i < CarCount(); ++i) {
      const Slot *car = CarAt(i);
      if (car && car->scoring.finishStatus == FINISH_FINISHED && double(car->scoring.lapStart) > end)
        end = car->scoring.lapStart;
    }
    SetSessionTime(end);
  } else if (endTime > 0.0f) {
    // Drops the overshoot of the whole steps, so a timed session ends exactly at its length.
    SetSessionTime(double(start) + double(sessionLength));
  } else if (SessionTime() < double(clock)) {
    SetSessionTime(clock);
  }
  const int passes = running ? 1 : 2;
  for (int pass = 0; pass < passes; ++pass)
    for (int i = 0; i < CarCount(); ++i)
      if (CarAt(i)) steward.UpdateVehicleAt(*CarAt(i), float(SessionTime()));
  return false;
}

void SessionSimulator::Finish() {
  if (sessionKind == SESSION_RACE && game.sessionPhase < SPHASE_OVER) game.SetSessionPhase(SPHASE_OVER);
  for (int i = 0; i < CarCount(); ++i) {
    Slot *car = CarAt(i);
    if (!car) continue;
    VehicleScoring &s = car->scoring;
    const int k = Index(*car);
    if (s.finishStatus == FINISH_RETIRED || s.finishStatus == FINISH_DISQUALIFIED) continue;
    if (nextLapTime[k] >= 0.0f && s.finishStatus == FINISH_RUNNING) {
      // Lets the car complete the lap it is on, after the clock if need be: at clock 1800 with 45
      // s of an 80 s lap done, it ends at 1835.
      CompleteLap(*car, nextLapTime[k], clock + nextLapTime[k] - lapProgress[k]);
      s.SetFinished();
      nextLapTime[k] = -1.0f;
    }
  }
  // Cars with no lap drawn finish without being credited another one.
  for (int i = 0; i < CarCount(); ++i)
    if (CarAt(i) && CarAt(i)->scoring.finishStatus == FINISH_RUNNING) CarAt(i)->scoring.SetFinished();
  // Records still queued in either direction are dropped once the results are settled.
  incomingRecords.Clear();
  outgoingRecords.Clear();
}

}  // namespace ktrn
