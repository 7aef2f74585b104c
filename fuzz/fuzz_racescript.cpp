// Race scripts and pit strategies of the game database: the input is a track's ".gdb" document
// read under "SeasonRaces" as the game merges it. Its first race becomes the current one and
// the first driver named under its "RaceEvents" (or else "PitStopStrategies") drives a race
// car; the driver reads its script, checks whether it starts and builds its pit plan. Every
// event must be a known kind or none (an event of no kind keeps no lap), the plan must keep to its 36 entries with
// the flagged entry at the planned count (no plan without a strategy), and every fuel must be
// a number.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/datatree.h"
#include "engine/str.h"
#include "fuzz/fuzz_common.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "race/driverstrategy.h"
#include "race/steward.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const char kName[] = "?|FUZZ.gdb";

const DataTreeNode *FirstDriver(const DataTreeNode *race, const char *group) {
  const DataTreeNode *g = race ? race->FindChild(group) : nullptr;
  return g ? g->firstChild : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // Two bytes choose the race length and the fuel multiplier; the rest is the document.
  const int raceLaps = 1 + data[0];
  const int fuelMult = data[1] % 8;
  if (!Fuzz_WriteMemFile(kName, data + 2, size - 2)) Fuzz_Fail("cannot store the input");
  gameDatabase.Clear();
  DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, "fuzz", nullptr);
  gameDatabase.Load(kName, races);
  const DataTreeNode *race = races->firstChild;
  const DataTreeNode *driver = FirstDriver(race, "RaceEvents");
  if (!driver) driver = FirstDriver(race, "PitStopStrategies");

  trackDatabase.count = 1;
  trackDatabase.currentIndex = 0;
  SafeCopy(trackDatabase.entries[0].raceName, race ? race->GetName() : "");
  game.sessionKind = SESSION_RACE;
  game.sessionPhase = SPHASE_FORMATION;
  steward = Steward();
  steward.lapsLimit = raceLaps;
  playerFile.fuelConsumptionMultiplier[GAMETYPE_CURRENT].value = fuelMult;
  playerFile.tireWearMultiplier[GAMETYPE_CURRENT].value = 0;
  // The script mode lies past the setting's range; it is set here so the scripts are read.
  playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = 3;

  Slot &car = slots[0];
  car.~Slot();
  new (&car) Slot();
  car.SetIndex(0);
  car.vehicle.control = CONTROL_AI;
  car.vehicle.fuelCapacity = 120.0f;
  car.vehicle.fuelEstimate = 2.5f;
  SafeCopy(car.drivers[0].name, driver ? driver->GetName() : "");
  car.ReadRaceScript();
  for (const RaceEvent &e : car.raceEvents) {
    if (e.kind < RACE_EVENT_ENGINE || e.kind > RACE_EVENT_NONE) Fuzz_Fail("an event of no kind");
    if (e.kind == RACE_EVENT_NONE && e.lap != -1) Fuzz_Fail("an unknown event kept its lap");
  }
  car.CheckDidNotStart();
  car.BuildPitStrategy();
  if (car.plannedStops < 0 || car.plannedStops > STRATEGY_MAX_STOPS) Fuzz_Fail("planned stops out of range");
  // A driver with a strategy has the entry after its plan flagged; one without plans nothing.
  // (by the names as the car and the track table hold them: a long name is cut there)
  const DataTreeNode *current = trackDatabase.GetRaceNode(nullptr);
  const DataTreeNode *group = current ? current->FindChild("PitStopStrategies") : nullptr;
  const bool hasStrategy = group && group->FindChild(car.drivers[0].name);
  if (hasStrategy && car.stops[car.plannedStops].flags != 8) Fuzz_Fail("the entry after the plan is not flagged");
  // One without plans stops only when a tank cannot cover the race.
  if (!hasStrategy && car.plannedStops != 0) {
    int perTank = int(car.vehicle.fuelCapacity / car.fuelPerLap) - 2 - car.BoxWaitLaps();
    if (perTank < 1) perTank = 1;
    if (car.stops[car.plannedStops].lap <= perTank) Fuzz_Fail("stops planned without a strategy");
  }
  for (const PitStop &s : car.stops)
    if (!std::isfinite(s.fuel) || s.fuel < 0.0f) Fuzz_Fail("a stop fuel is not a litre count");
  if (!(car.firstFuel > 0.0f) || car.firstFuel > car.vehicle.fuelCapacity) Fuzz_Fail("start fuel out of the tank");
  car.scoring.laps = data[0] / 2;
  car.SetUpPitStop();
  if (car.stopIndex < 0 || car.stopIndex > STRATEGY_LAST_STOP) Fuzz_Fail("stop index out of range");
  int laps[STRATEGY_MAX_STOPS];
  const char *value = driver ? driver->GetValue() : nullptr;
  const int n = ParseStrategyLaps(value, laps);
  if (n < 0 || n > STRATEGY_MAX_STOPS) Fuzz_Fail("more laps than a plan holds");
  return 0;
}
