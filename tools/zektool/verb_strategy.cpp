// zektool strategy: the pit plan a computer driver builds for a race from its strategy value,
// for a race length, a fuel-consumption multiplier and a fuel use per lap.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "shell/game.h"
#include "tools/zektool/zektool.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const char kUsage[] = "usage: zektool strategy VALUE --laps N [--fuel-mult F] [--fuel-per-lap L]";
const char kRace[] = "Strategy Race";
const char kDriver[] = "Strategy Driver";

}  // namespace

int VerbStrategy(int argc, char **argv) {
  const char *value = nullptr;
  long laps = -1, mult = 1;
  float perLap = 2.0f;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!strcmp(a, "--laps") && hasValue) {
      if (!ZekParseWhole(argv[++i], 1, 100000, laps)) return ZekFail("--laps takes a whole number from 1, not \"%s\"", argv[i]);
    } else if (!strcmp(a, "--fuel-mult") && hasValue) {
      if (!ZekParseWhole(argv[++i], 0, 7, mult)) return ZekFail("--fuel-mult takes a whole number 0..7, not \"%s\"", argv[i]);
    } else if (!strcmp(a, "--fuel-per-lap") && hasValue) {
      char *end = nullptr;
      const float l = strtof(argv[++i], &end);
      if (!*argv[i] || *end || !std::isfinite(l) || l < 0.0f || l > 1000.0f)
        return ZekFail("--fuel-per-lap takes litres from 0 to 1000, not \"%s\"", argv[i]);
      perLap = l;
    } else if (a[0] == '-' && a[1] == '-') {
      return ZekFail("unexpected \"%s\"\n%s", a, kUsage);
    } else if (!value) {
      value = a;
    } else {
      return ZekFail("%s", kUsage);
    }
  }
  if (!value || laps < 0) return ZekFail("%s", kUsage);

  // A race of the game database whose one driver has the value as its strategy.
  gameDatabase.Clear();
  DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, "strategy.gdb", nullptr);
  DataTreeNode *race = gameDatabase.AddNode(kRace, nullptr, "strategy.gdb", races);
  DataTreeNode *strategies = gameDatabase.AddNode("PitStopStrategies", nullptr, "strategy.gdb", race);
  gameDatabase.AddNode(kDriver, value, "strategy.gdb", strategies);
  trackDatabase.count = 1;
  trackDatabase.currentIndex = 0;
  SafeCopy(trackDatabase.entries[0].raceName, kRace);

  game.sessionKind = SESSION_RACE;
  steward.lapsLimit = int(laps);
  playerFile.fuelConsumptionMultiplier[GAMETYPE_CURRENT].value = int(mult);
  playerFile.tireWearMultiplier[GAMETYPE_CURRENT].value = 0;
  // A car of 200 litres whose fuel use per lap is L before the multiplier's rule.
  aiDatabase.fuelUse = 1.0f;
  dynMan.hasLocalPlayer = false;
  Slot &car = slots[0];
  SafeCopy(car.drivers[0].name, kDriver);
  car.vehicle.control = CONTROL_AI;
  car.vehicle.fuelCapacity = 200.0f;
  car.vehicle.fuelEstimate = perLap;
  car.vehicle.fuelUseFactor = 1.0f;

  car.BuildPitStrategy();
  for (int i = 0; i <= car.plannedStops && i < DRIVER_PIT_STOPS; ++i)
    printf("%d: lap %d fuel %.1f flags %d\n", i, car.stops[i].lap, double(car.stops[i].fuel), car.stops[i].flags);
  printf("start fuel %.1f\n", double(car.firstFuel));
  return 0;
}
