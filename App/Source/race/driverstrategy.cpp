// A computer driver's race weekend: the scripted events of a championship race, the pit plan
// (stop laps and fuel loads from the game database, or runs drawn at random outside races),
// the decision taken each lap, the tyres for the weather, the fuel checks, the setting-up of a
// stop with the pit model, and the request list through which the steward, the rules and the
// pit model reach the driver.
#include "race/driverstrategy.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/messagelist.h"
#include "physics/tiremanager.h"
#include "race/aidatabase.h"
#include "race/driver.h"
#include "race/pitaction.h"
#include "race/pitlanetraffic.h"
#include "race/steward.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "vehicle/trackconditions.h"

namespace ktrn {

// ---- The text forms ----

int ParseStrategyNumber(const char *text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  int sign = 1;
  if (*text == '-' || *text == '+') {
    if (*text == '-') sign = -1;
    ++text;
  }
  int value = 0;
  while (*text >= '0' && *text <= '9') {
    if (value < 100000000) value = value * 10 + (*text - '0');
    ++text;
  }
  return sign * value;
}

int RaceEventKindFromValue(const char *value) {
  if (!value) return RACE_EVENT_NONE;
  static const struct {
    const char *name;
    int kind;
  } kKinds[] = {{"Engine", RACE_EVENT_ENGINE},     {"Brakes", RACE_EVENT_BRAKES},
                {"Gearbox", RACE_EVENT_GEARBOX},   {"Suspension", RACE_EVENT_SUSPENSION},
                {"Stall", RACE_EVENT_STALL},       {"Stall - DNS", RACE_EVENT_DOES_NOT_START},
                {"DNS", RACE_EVENT_DOES_NOT_START}};
  for (const auto &k : kKinds)
    if (strcmp(value, k.name) == 0) return k.kind;
  return RACE_EVENT_NONE;
}

int ParseStrategyLaps(const char *value, int laps[STRATEGY_MAX_STOPS]) {
  if (!value) return 0;
  const char *dash = strchr(value, '-');
  // The count stands before the dash; without one the whole value is the count.
  int count = ParseStrategyNumber(value);
  if (count > STRATEGY_MAX_STOPS) count = STRATEGY_MAX_STOPS;
  if (count <= 0 || !dash) return 0;
  const char *p = dash + 1;
  const char *end = p;
  while (*end && *end != '/' && *end != 'n') ++end;
  int n = 0;
  while (p < end && n < count) {
    const char *comma = p;
    while (comma < end && *comma != ',') ++comma;
    if (comma > p) {
      // One token: copied so the number stops at the comma.
      char token[16];
      const size_t len = size_t(comma - p) < sizeof token - 1 ? size_t(comma - p) : sizeof token - 1;
      memcpy(token, p, len);
      token[len] = 0;
      laps[n++] = ParseStrategyNumber(token);
    }
    p = comma < end ? comma + 1 : end;
  }
  return n;
}

int TyreKindOfName(const char *name) {
  const int k = CompoundNumberFromName(name);
  return k >= TYRE_KIND_HARD && k <= TYRE_KIND_MONSOON ? k : TYRE_KIND_UNKNOWN;
}

int WantedTyreKind(float w, int current, int setup, float (*draw)()) {
  if (w < 0.01f) return setup > TYRE_KIND_SOFT ? TYRE_KIND_MEDIUM : setup;
  if (w < 0.33f) {
    if (current == TYRE_KIND_WET && w > 0.05f * draw() + 0.2f) return TYRE_KIND_WET;
    if (current == setup && w < 0.05f * draw() + 0.2f) return setup;
    return TYRE_KIND_INTERMEDIATE;
  }
  if (w < 0.66f) {
    if (current == TYRE_KIND_INTERMEDIATE && w < 0.05f * draw() + 0.4f) return TYRE_KIND_INTERMEDIATE;
    if (current == TYRE_KIND_MONSOON && w > 0.05f * draw() + 0.6f) return TYRE_KIND_MONSOON;
    return TYRE_KIND_WET;
  }
  if (current == TYRE_KIND_WET && w < 0.05f * draw() + 0.85f) return TYRE_KIND_WET;
  return TYRE_KIND_MONSOON;
}

int StartTyreKind(float w, int setup, bool coin) {
  if (w < 0.15f) return setup;
  if (w < 0.2f) return coin ? TYRE_KIND_INTERMEDIATE : setup;
  if (w < 0.3f) return TYRE_KIND_INTERMEDIATE;
  if (w < 0.4f) return coin ? TYRE_KIND_WET : TYRE_KIND_INTERMEDIATE;
  if (w < 0.7f) return TYRE_KIND_WET;
  if (w < 0.8f) return coin ? TYRE_KIND_MONSOON : TYRE_KIND_WET;
  return TYRE_KIND_MONSOON;
}

namespace {

float DrawUniform() { return randomSource.Uniform(); }

// True when a format holds exactly three plain "%s" and no other conversion: a translated layout
// of the pit request is used only then, since any other conversion would read arguments that are
// not there.
bool ThreeTexts(const char *format) {
  int texts = 0;
  for (const char *p = format; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    if (p[1] != 's') return false;
    ++texts;
    ++p;
  }
  return texts == 3;
}

bool IsRace() { return game.sessionKind == SESSION_RACE; }

// The race length the plan counts with: a race without a lap limit plans as a long one, so
// the sums below stay inside an int.
int PlanLaps() {
  const int laps = steward.GetRaceLaps();
  if (laps > STRATEGY_RACE_LAPS_CAP) return STRATEGY_RACE_LAPS_CAP;
  return laps < 0 ? 0 : laps;
}

int FuelMultiplier() { return playerFile.fuelConsumptionMultiplier[GAMETYPE_CURRENT].value; }

// The driver's node under a child of the current race, by the driver's name.
const DataTreeNode *RaceChildFor(const char *child, const char *driverName) {
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  const DataTreeNode *group = race ? race->FindChild(child) : nullptr;
  return group && driverName ? group->FindChild(driverName) : nullptr;
}

// The index of the last compound of the brand whose kind is that kind; 0 when none is.
int CompoundIndexOfKind(const TireBrand *brand, int kind) {
  int found = 0;
  if (!brand || kind == TYRE_KIND_UNKNOWN) return 0;
  for (int i = 0; i < brand->compoundCount; ++i)
    if (TyreKindOfName(brand->compounds[i].name.Get()) == kind) found = i;
  return found;
}

// Steps a tyre task of the pit menu to a choice index, at most eight steps.
void StepTyreTask(PitAction &pit, int task, int target) {
  for (int step = 0; step < DRIVER_COMPOUND_CHOICES && pit.tasks[task].index < target; ++step) {
    const int before = pit.tasks[task].index;
    pit.NextOption(task);
    if (pit.tasks[task].index == before) break;
  }
  for (int step = 0; step < DRIVER_COMPOUND_CHOICES && pit.tasks[task].index > target; ++step) {
    const int before = pit.tasks[task].index;
    pit.PreviousOption(task);
    if (pit.tasks[task].index == before) break;
  }
}

}  // namespace

// ---- The race script ----

void Driver::ReadRaceScript() {
  for (RaceEvent &e : raceEvents) e = RaceEvent{-1, RACE_EVENT_NONE};
  gridStall = GRID_STALL_NONE;
  if (!IsRace() || playerFile.mechanicalFailures[GAMETYPE_CURRENT].value != 3 || !owner) return;
  const Slot &slot = *owner;
  const int who = slot.currentDriver == 1 ? 1 : 0;
  const DataTreeNode *node = RaceChildFor("RaceEvents", slot.drivers[who].name);
  if (!node) return;
  // A driver takes its first five events in file order; any further ones are ignored.
  int n = 0;
  for (const DataTreeNode *c = node->firstChild; c && n < DRIVER_RACE_EVENTS; c = c->nextSibling) {
    const int kind = RaceEventKindFromValue(c->GetValue());
    raceEvents[n++] = kind == RACE_EVENT_NONE ? RaceEvent{-1, RACE_EVENT_NONE}
                                              : RaceEvent{ParseStrategyNumber(c->GetName()), kind};
  }
}

bool Driver::CheckDidNotStart() {
  if (!IsRace() || playerFile.mechanicalFailures[GAMETYPE_CURRENT].value == 0) return false;
  const RaceEvent &first = raceEvents[0];
  if (first.lap != 0) return false;
  if (first.kind == RACE_EVENT_DOES_NOT_START) {
    Stop();
    vehicle.StopEngine();
    // The retirement is applied here at once, not sent: every node reads the same script.
    PackedRecord record;
    memset(&record, 0, sizeof record);
    record.SetHeader(RECORD_EVENT, 24, 1, index, steward.GetSessionTime(), DELIVERY_ALL);
    static const uint8_t kReasons[4] = {7, 3, 8, 8};  // clutch twice, electronics twice
    record.payload[0] = kReasons[CRand() % 4];
    scoring.ApplyRetireEvent(record);
    Vector3 position, angles;
    if (owner && steward.GetGarageSpot(*owner, position, angles)) vehicle.SetPose(position, angles);
    vehicle.pitAction.Reset();
    return true;
  }
  // A car stalling on the grid is held there until its engine catches again.
  if (first.kind == RACE_EVENT_STALL) return StallOnGrid();
  return false;
}

namespace {
// Whole seconds a stalled car sits on the grid before its engine catches: 3 to 7.
const int kStallShortest = 3;
const int kStallSpread = 5;
}  // namespace

bool Driver::StallOnGrid() {
  if (gridStall == GRID_STALL_NONE) {
    gridStall = GRID_STALLED;
    gridStallEnd = steward.GetSessionTime() + float(kStallShortest + int(CRand() % kStallSpread));
    vehicle.StopEngine();
    TRACE(2, "Slot %d stalls on the grid until %.1f s", index, double(gridStallEnd));
  }
  return gridStall == GRID_STALLED;
}

bool Driver::StallsAtRelease() {
  if (!IsRace() || playerFile.mechanicalFailures[GAMETYPE_CURRENT].value == 0) return false;
  const RaceEvent &first = raceEvents[0];
  if (first.lap != 0 || first.kind != RACE_EVENT_STALL) return false;
  return StallOnGrid();
}

void Driver::UpdateGridStall() {
  if (gridStall != GRID_STALLED || steward.GetSessionTime() < gridStallEnd) return;
  gridStall = GRID_STALL_OVER;
  vehicle.StartEngine(1);
  StartDriving();
  // Released in the formation lap, the car keeps its place like the others.
  if (game.sessionPhase == SPHASE_FORMATION) racingAllowed = 0;
}

// ---- The pit strategy ----

void Driver::BuildPitStrategy() {
  setupCompound = TyreKindOfName(vehicle.GetTyreCompoundName());
  const int raceLaps = PlanLaps();
  for (PitStop &s : stops) s = PitStop{raceLaps + 2, STRATEGY_FUEL_UNSET, 1, 0};
  plannedStops = 0;
  const int f = FuelMultiplier();
  float perLap = vehicle.fuelEstimate * vehicle.fuelUseFactor * aiDatabase.fuelUse;
  if (!(perLap >= 1.0f)) perLap = 1.0f;  // a NaN too
  if (float(f) * 1.2f > perLap) perLap = float(f) * 1.2f;
  fuelPerLap = perLap;
  stopIndex = 0;
  firstFuel = 9999.0f;

  const int kind = game.sessionKind;
  if (kind == SESSION_RACE) {
    const DataTreeNode *node = owner ? RaceChildFor("PitStopStrategies", owner->drivers[0].name) : nullptr;
    if (node) {
      int laps[STRATEGY_MAX_STOPS];
      const int n = ParseStrategyLaps(node->GetValue(), laps);
      for (int i = 0; i < n; ++i) stops[i].lap = f != 0 ? laps[i] / f : laps[i];
      plannedStops = n;
      stops[n].lap = raceLaps;
      for (int i = 0; i < n; ++i) {
        if (stops[i].lap > raceLaps - 5) {
          plannedStops = i;
          for (int j = i; j < DRIVER_PIT_STOPS; ++j) stops[j].lap = raceLaps;
          break;
        }
      }
      if (f == 0 && playerFile.tireWearMultiplier[GAMETYPE_CURRENT].value == 0) {
        plannedStops = 0;
        stops[0].lap = raceLaps;
      }
      for (int i = 0; i < plannedStops; ++i) {
        const float litres = float(stops[i + 1].lap - stops[i].lap) * fuelPerLap;
        stops[i].fuel = litres > 0.0f ? litres : 0.0f;
      }
      stops[plannedStops].flags = 8;
    }
  } else if (kind >= SESSION_TESTDAY && kind <= SESSION_WARMUP) {
    // Outside races the car goes out for runs: three or four in qualifying, of 6 to 9 laps,
    // and runs of 5 to 19 laps in the other sessions.
    const bool qualifying = kind == SESSION_QUALIFY1 || kind == SESSION_QUALIFY2;
    const int count = (CRand() & 1) ? 4 : 3;
    int lap = 0;
    for (int i = 0; i < count; ++i) {
      lap += qualifying ? int(CRand() % 4) + 6 : int(CRand() % 15) + 5;
      stops[i].lap = lap;
      stops[i].flags = 8;
    }
    for (int i = 0; i < count; ++i) stops[i].fuel = float(stops[i + 1].lap - stops[i].lap + 2) * fuelPerLap;
    plannedStops = count;
  }

  if (kind == SESSION_RACE && f != 0) FitStintsToTank(raceLaps);

  if (stops[0].lap < 1) stops[0].lap = 1;
  firstFuel = f == 0 ? 1.0f : float(stops[0].lap + 2 + BoxWaitLaps()) * fuelPerLap;
  if (vehicle.fuelCapacity > 0.0f && firstFuel > vehicle.fuelCapacity) firstFuel = vehicle.fuelCapacity;

  if (!vehicle.IsPlayerSlot()) {
    vehicle.SetFuel(firstFuel);
    // A car without a built model has no tyres to fit.
    if (vehicle.HasModel()) {
      const int compound = ChooseCompound(1);
      vehicle.SetTireCompounds(compound, compound, true);
    }
    // This driver plans its own stops, so the pit model holds the car for them.
    vehicle.pitAction.driverAcceptsStop = 1;
  }
}

int Driver::BoxWaitLaps() const { return IsRace() && teamMate ? 1 : 0; }

void Driver::FitStintsToTank(int raceLaps) {
  const float capacity = vehicle.fuelCapacity;
  // A race run by the clock has no laps to fit.
  if (!(capacity > 0.0f) || !(fuelPerLap > 0.0f) || raceLaps >= STRATEGY_RACE_LAPS_CAP) return;
  // The laps a full tank covers with the plan's margin of two (and the lap a shared box may
  // keep the car waiting).
  int perTank = int(capacity / fuelPerLap) - 2 - BoxWaitLaps();
  if (perTank < 1) perTank = 1;
  int laps[DRIVER_PIT_STOPS];
  int n = 0, from = 0;
  bool added = false;
  for (int i = 0; i <= plannedStops && i < STRATEGY_MAX_STOPS; ++i) {
    const int end = i < plannedStops ? stops[i].lap : raceLaps;
    while (end - from > perTank && n < STRATEGY_MAX_STOPS) {
      from += perTank;
      laps[n++] = from;
      added = true;
    }
    if (i < plannedStops && n < STRATEGY_MAX_STOPS) laps[n++] = from = end;
  }
  if (!added) return;
  // A stint the tank cannot cover gets stops of its own, each a full tank's laps apart.
  for (PitStop &stop : stops) stop = PitStop{raceLaps + 2, STRATEGY_FUEL_UNSET, 1, 0};
  for (int i = 0; i < n; ++i) stops[i] = PitStop{laps[i], 0.0f, 1, 8};
  stops[n].lap = raceLaps;
  stops[n].flags = 8;
  plannedStops = n;
  // A plan's laps need not rise (the strategy file's order is kept): a stint of no laps gets no fuel.
  for (int i = 0; i < n; ++i) {
    const float litres = float(stops[i + 1].lap - stops[i].lap) * fuelPerLap;
    stops[i].fuel = litres > 0.0f ? litres : 0.0f;
  }
}

int Driver::ChooseCompound(int) {
  const int kind = StartTyreKind(trackConditions.GetOnPathWetness(), setupCompound, randomSource.Uniform() >= 0.5f);
  return CompoundIndexOfKind(vehicle.tireBrand, kind);
}

// ---- The lap decision ----

void Driver::DecidePitStop() {
  if (vehicle.control != CONTROL_AI) return;
  if (!IsRace()) {
    const int laps = scoring.laps < 10 ? scoring.laps : 10;
    const float creep = pace + float(laps) * 0.003f;
    const float top = basePace + composureSwing;
    pace = creep < top ? creep : top;
  }
  const float w = trackConditions.GetOnPathWetness();
  const float wp = 1.0f - w * rainAbility;
  wetPace = wp > 0.5f ? wp : 0.5f;
  if (wantsPitLane) return;

  const int at = stopIndex < 0 ? 0 : (stopIndex > STRATEGY_LAST_STOP ? STRATEGY_LAST_STOP : stopIndex);
  if (stops[at].lap <= scoring.laps) RequestPit();

  const int current = TyreKindOfName(vehicle.GetTyreCompoundName());
  const int wanted = WantedTyreKind(w, current, setupCompound, DrawUniform);
  if (wanted != 0 && current != wanted) {
    const bool secondDriverOfPlayer =
        vehicle.IsPlayerSlot() && owner && owner->currentDriver == 1 && playerFile.aiControlsDriver2.value;
    if (secondDriverOfPlayer) {
      const bool wetChange = current < TYRE_KIND_HARD || current > TYRE_KIND_SOFT || wanted < TYRE_KIND_HARD ||
                             wanted > TYRE_KIND_SOFT;
      if (wetChange) {
        static const char *const kNames[] = {"Hard Compound", "Medium Compound", "Soft Compound",
                                             "Intermediate Compound", "Wet Compound", "Monsoon Compound"};
        // The dictionary answers every look-up in one buffer: each text is copied out before
        // the next one is looked up.
        char kind[64], tires[64], format[64], request[96];
        SafeFormat(kind, sizeof kind, "%s", dictionary.Translate(kNames[wanted - TYRE_KIND_HARD]));
        SafeFormat(tires, sizeof tires, "%s", dictionary.Translate("tires"));
        SafeFormat(format, sizeof format, "%s", dictionary.Translate("%s: %s %s"));
        if (!ThreeTexts(format)) SafeCopy(format, "%s: %s %s");
        SafeFormat(request, sizeof request, "%s", dictionary.Translate("Requesting Pit for"));
        char compound[128];
        SafeFormat(compound, sizeof compound, "%s %s", kind, tires);
        char text[256];
        SafeFormat(text, sizeof text, format, owner->drivers[1].abbreviation, request, compound);
        messageList.Add(text, 3, 16909060u, 5.0f);
      }
    } else {
      RequestPit();
    }
  }

  float tread = 0.0f;
  for (const VehicleWheel &wheel : vehicle.wheels) tread += wheel.treadGrip;
  if (tread * 0.25f < 0.9f) RequestPit();
}

// ---- Requesting, setting up and counting stops ----

void Driver::RequestPit() {
  if (playerFile.settingsType.value == GAMETYPE_DRIVINGSCHOOL) return;
  PitAction &pit = vehicle.pitAction;
  if (pit.state == PIT_SERVICED) return;
  if (IsRace()) {
    const int raceLaps = steward.GetRaceLaps();
    if (raceLaps != INT_MAX && scoring.laps == raceLaps - 1) {
      pitWishPending = false;
      return;
    }
    // The player makes his own stops; the computer driving his car for him makes them as it
    // makes its own, or a race longer than a tank ends with the car dry on the track.
    if (vehicle.IsPlayerSlot() && owner && owner->currentDriver == 0 && vehicle.control != CONTROL_AI) return;
    const int mate = pit.GetPitMateState();
    if (!(mate == PIT_NONE || mate == PIT_SERVICED || scoring.finishStatus != FINISH_RUNNING)) {
      // The box is the other car's for now: the stop is asked for again as soon as it is free,
      // not a lap later.
      pitWishPending = true;
      return;
    }
  }
  pitWishPending = false;
  pit.RequestStop();
  wantsPitLane = 1;
}

void Driver::CancelPit() {
  vehicle.pitAction.CancelRequest();
  wantsPitLane = 0;
  pitApproach = false;
}

void Driver::AdvanceStop() {
  ++scoring.pitStops;
  if (!unplannedStop && stopIndex < STRATEGY_LAST_STOP) ++stopIndex;
  if (IsRace()) nextLeaveCheck = 0.0f;
  nextStuckCheck = now + 4.0f;
}

bool Driver::SetUpPitStop() {
  followWeave = true;
  unplannedStop = false;
  const bool race = IsRace();
  const int raceLaps = PlanLaps();
  const int done = scoring.laps;
  if (stopIndex < 0) stopIndex = 0;
  if (stopIndex > STRATEGY_LAST_STOP) stopIndex = STRATEGY_LAST_STOP;
  float cover;
  if (plannedStops < stopIndex + 1) {
    if (race) {
      cover = float(raceLaps - done) + 1.5f;
      if (game.sessionPhase != SPHASE_OVER) unplannedStop = true;
    } else {
      cover = float(stops[stopIndex].lap - done);
    }
  } else {
    const int next = stopIndex < STRATEGY_LAST_STOP ? stopIndex + 1 : STRATEGY_LAST_STOP;
    cover = float(stops[next].lap - done) + 1.5f;
    // A next stop before the flag may have to wait a lap for the other car of the box.
    if (stops[next].lap < raceLaps) cover += float(BoxWaitLaps());
  }
  const bool failed = vehicle.failureState == FAILURE_FAILED;
  if (race && failed) {
    vehicle.StopEngine();
    unplannedStop = false;
    stops[stopIndex].lap = done;
    stops[stopIndex].flags = 8;
  }
  // Once the car has its own flag the box is only the way to its garage. A car still racing
  // when the winner has taken the flag is served like any other: its race ends at its next
  // crossing of the line, where it is classified with its laps, not retired in its box.
  const bool afterFlag = race && scoring.finishStatus != FINISH_RUNNING;
  const bool served = race && done < raceLaps && !afterFlag && !failed;

  float litres = (cover > 3.0f ? cover : 3.0f) * FuelPerLapNow();
  if (vehicle.fuelCapacity > 0.0f && litres > vehicle.fuelCapacity) litres = vehicle.fuelCapacity;
  stops[stopIndex].fuel = litres;
  PitAction &pit = vehicle.pitAction;
  pit.SetFuelAmount(litres);

  if (!served) {
    if (owner) {
      owner->ResetVehicle(false);
      Vector3 position, angles;
      if (steward.GetGarageSpot(*owner, position, angles)) vehicle.SetPose(position, angles);
    }
    mode = MODE_IN_GARAGE;
    nextLeaveCheck = now + 180.0f;
    if (race) {
      stopped = true;
      driving = false;
      scoring.SendRetireEvent(true);
    }
    vehicle.SetFuel(litres);
    // Parking in the garage after the flag ends the car's race, not a stop of it: it neither
    // counts as a stop nor takes one off the plan.
    if (!afterFlag) AdvanceStop();
  }

  if (FrontWingLost(vehicle.graphics)) {
    pit.SetTaskNeeded(true, PIT_TASK_BODY);
    pit.SetTaskNeeded(true, PIT_TASK_BODY + 1);
  }
  if (RearWingLost(vehicle.graphics)) {
    pit.SetTaskNeeded(true, PIT_TASK_BODY);
    pit.SetTaskNeeded(true, PIT_TASK_BODY + 2);
  }

  const float w = trackConditions.GetOnPathWetness();
  int kind = TYRE_KIND_MONSOON;
  if (w < 0.01f)
    kind = setupCompound;
  else if (w < 0.33f)
    kind = TYRE_KIND_INTERMEDIATE;
  else if (w < 0.66f)
    kind = TYRE_KIND_WET;
  for (int i = 0; i < DRIVER_COMPOUND_CHOICES; ++i) compoundChoices[i] = pit.GetCompoundOption(i);
  for (int i = 0; i < DRIVER_COMPOUND_CHOICES; ++i) {
    if (kind == TYRE_KIND_UNKNOWN || compoundChoices[i] != kind) continue;
    StepTyreTask(pit, PIT_TASK_FRONT_TYRES, i);
    StepTyreTask(pit, PIT_TASK_REAR_TYRES, i);
  }
  return served;
}

// ---- Fuel ----

namespace {
// Laps per litre: the setup's figure, else the plan's own fuel per lap. The setup's figure is
// reckoned with the driven model's fuel use, which a computer car does not burn at: its
// warnings would never sound while its tank runs dry. Of the two, the count that gives fewer
// laps is believed.
float LapsPerLitre(const Driver &d) {
  const float setup = d.vehicle.pitAction.lapsPerLitre;
  const float perLap = d.FuelPerLapNow();
  const float plan = perLap > 0.0f ? 1.0f / perLap : 0.0f;
  if (setup > 0.0f && plan > 0.0f) return setup < plan ? setup : plan;
  return setup > 0.0f ? setup : plan;
}
}  // namespace

float Driver::FuelPerLapNow() const { return measuredFuelPerLap > fuelPerLap ? measuredFuelPerLap : fuelPerLap; }

void Driver::NoteFuelAtLine() {
  const float fuel = vehicle.fuel;
  // A lap with fuel taken on in it, or the first from the grid, tells nothing of the burn.
  if (fuelAtLine >= 0.0f && fuel < fuelAtLine && scoring.laps >= 2) measuredFuelPerLap = fuelAtLine - fuel;
  fuelAtLine = fuel;
}

int Driver::LapsOfFuel() {
  if (FuelMultiplier() == 0) return 100;
  return int(lroundf(vehicle.fuel * LapsPerLitre(*this) - 0.2f));
}

bool Driver::CanFinishOnFuel() {
  if (FuelMultiplier() == 0) return true;
  const float left = float(PlanLaps() - scoring.laps) - float(scoring.nextLine) / 3.0f;
  return left < vehicle.fuel * LapsPerLitre(*this) - 0.35f;
}

void Driver::CheckFuel() {
  if (FuelMultiplier() == 0) return;
  if (game.sessionPhase != SPHASE_GREEN || branch != 0) return;
  const int laps = LapsOfFuel();
  if (laps >= 2) return;
  if (laps >= 1 && !(randomSource.Uniform() < 0.05f)) return;
  RequestPit();
}

void Driver::CheckSharedBoxFuel() {
  if (!IsRace() || FuelMultiplier() == 0 || !teamMate) return;
  Driver &mate = *teamMate;
  const int mine = LapsOfFuel();
  const int theirs = mate.LapsOfFuel();
  if (mine >= 5 || theirs < 1 || theirs > 4) return;
  if (CanFinishOnFuel() || mate.CanFinishOnFuel()) return;
  // Both cars of the box must stop: the one shorter of fuel goes first for sure, the other now
  // and then, so the box takes them one after the other rather than both on the same lap.
  if (randomSource.Uniform() < 0.05f || mine < 3) RequestPit();
}

// ---- Queries ----

bool Driver::IsOffFlyingLap() {
  if (game.sessionKind != SESSION_QUALIFY1 && game.sessionKind != SESSION_QUALIFY2) return false;
  return wantsPitLane != 0 || scoring.lapState != 2;
}

bool Driver::IsStopDue() {
  if (!IsRace()) {
    const int at = stopIndex < 0 ? 0 : (stopIndex > STRATEGY_LAST_STOP ? STRATEGY_LAST_STOP : stopIndex);
    return (stops[at].flags & 8) != 0;
  }
  return scoring.laps >= steward.GetRaceLaps() || game.sessionPhase == SPHASE_OVER ||
         vehicle.failureState == FAILURE_FAILED;
}

// ---- Requests ----

void Driver::AddRequest(int kind, void *object) {
  switch (kind) {
    case DRIVER_REQUEST_PIT_ENTRY: pitLaneTraffic.SetOnPitLane(this, true); break;
    case DRIVER_REQUEST_PIT_EXIT:
      // Out of the pit lane, however the car left it: no longer heading for its pit spot.
      followWeave = false;
      pitApproach = false;
      pitLaneTraffic.SetOnPitLane(this, false);
      break;
    case DRIVER_REQUEST_FINISH_LINE:
      pitDecisionTime = now + 2.0f;
      NoteFuelAtLine();
      break;
    case DRIVER_REQUEST_STOP_DONE: {
      const bool over = IsRace() ? scoring.finishStatus != FINISH_RUNNING : game.sessionPhase == SPHASE_OVER;
      if (over) {
        if (owner) owner->ResetVehicle(false);
        vehicle.pitAction.Reset();
      } else {
        StartDriving();
      }
      racingAllowed = 0;
      standingSpeedCap = steward.pitSpeedLimit;
      branch = 1;
      followWeave = true;
      break;
    }
    default: break;
  }
  if (requests && requestCapacity > 0) {
    bool present = false;
    for (int i = 0; i <= requestCount && i < requestCapacity; ++i)
      if (requests[i].kind == kind) present = true;
    if (!present && requestCount + 1 < requestCapacity) {
      ++requestCount;
      requests[requestCount] = DriverRequest{kind, object};
    }
  }
  HandleRequests();
  requestCount = -1;
  if (kind == 0 && scoring.finishStatus == FINISH_RETIRED) driving = false;
}

void Driver::HandleRequests() {
  auto has = [this](int kind) {
    if (!requests) return false;
    for (int i = 0; i <= requestCount && i < requestCapacity; ++i)
      if (requests[i].kind == kind) return true;
    return false;
  };
  const int phase = game.sessionPhase;
  if (phase == SPHASE_FORMATION && !CheckDidNotStart()) {
    if (!stopped) StartDriving();
    racingAllowed = 0;
  }
  if (!IsRace() && has(0)) {
    const int type = playerFile.settingsType.value;
    if (type == GAMETYPE_TIMETRIAL || type == GAMETYPE_DRIVINGSCHOOL) {
      racingAllowed = 1;
      branch = 0;
      standingSpeedCap = STRATEGY_NO_SPEED_CAP;
    } else {
      racingAllowed = 0;
      standingSpeedCap = steward.pitSpeedLimit;
      mode = MODE_IN_GARAGE;
      branch = 1;
      pitLaneTraffic.SetOnPitLane(this, true);
    }
  }
  if (has(5)) {
    standingSpeedCap = STRATEGY_NO_SPEED_CAP;
    racingAllowed = 1;
  }
  if (has(4)) {
    pitApproach = true;
    standingSpeedCap = steward.pitSpeedLimit;
  }
  if (has(14)) {
    racingAllowed = 0;
    pitApproach = true;
  }
  if (phase == SPHASE_LIGHTS) {
    branch = 0;
    standingSpeedCap = STRATEGY_NO_SPEED_CAP;
    racingAllowed = 1;
  }
}

// ---- Cars that start on the track ----

void ReleaseOnTrackWithoutPlan(Driver &d) {
  d.AddRequest(5, nullptr);
  d.SetBranch(0);
  d.mode = MODE_RACING;
  d.wantsPitLane = 0;
  d.plannedStops = 0;
  d.stopIndex = 0;
  for (PitStop &s : d.stops) s = PitStop{INT_MAX / 2, STRATEGY_FUEL_UNSET, 1, 0};
  if (d.vehicle.fuelCapacity > 0.0f) d.vehicle.SetFuel(d.vehicle.fuelCapacity);
}

}  // namespace ktrn
