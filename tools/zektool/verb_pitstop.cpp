// zektool pitstop: the timetable of one pit stop of a computer car in a practice session, or
// the laps of a race's planned stops.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "presentation/vidman.h"
#include "race/pitaction.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/random.h"
#include "tools/zektool/zektool.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// Turns the command line into plain local numbers first and acts only once every option has been
// read, so options can come in any order. With --plan a fresh PitAction builds the plan and its
// laps are printed. Otherwise the shared game state (session kind, clock, random numbers) and slot
// 1 are filled in, and the slot's own PitAction computes the stop from them. That setup has to be
// complete before ComputeStopPlan, whose results are then read back from the PitAction's fields.
const char kUsage[] =
    "usage: zektool pitstop [--fuel L] [--target L] [--repair TASKS] [--driver-change G] [--penalty] [--trial] "
    "[--rand V]\n"
    "       zektool pitstop --plan --laps-per-litre F [--start-fuel L] [--stint-offset S] [--stops N] "
    "[--stop-fuel a,b,...]";

// Takes the text only if all of it is one number within lo to hi, both included; "12x" fails
// because parsing stops at the x. out is written only on success, so a default survives a bad
// value.
bool Number(const char *text, double lo, double hi, double *out) {
  char *end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  const double v = strtod(text, &end);
  // strtod also reads "inf" and "nan", and a NaN would pass both range comparisons, hence the
  // isfinite test.
  if (end == text || *end || errno == ERANGE || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A comma-separated list of numbers in a range; false for an empty item, a bad number or more
// than room items.
bool NumberList(const char *text, double lo, double hi, double *out, int room, int *count) {
  *count = 0;
  char item[64];
  const char *at = text;
  for (;;) {
    const char *comma = strchr(at, ',');
    const size_t n = comma ? size_t(comma - at) : strlen(at);
    // The room test comes before the write to out. An item may have 63 characters, which leaves a
    // place for the closing zero.
    if (n == 0 || n >= sizeof item || *count == room) return false;
    memcpy(item, at, n);
    item[n] = 0;
    if (!Number(item, lo, hi, &out[*count])) return false;
    ++*count;
    if (!comma) return true;
    // After a trailing comma this points at the end of the text, so "5," gives an empty second
    // item and is refused.
    at = comma + 1;
  }
}

// The offset and the stops arrive as doubles and are cut toward zero, so 2.9 stops count as 2.
// Stops without a fuel value of their own keep 0.
int Plan(double perLitre, double startFuel, double offset, double stops, const double *fuels, int fuelCount) {
  PitAction pit;
  float stopFuels[PIT_PLAN_ENTRIES] = {};
  for (int k = 0; k < fuelCount; ++k) stopFuels[k] = float(fuels[k]);
  pit.BuildPlan(float(startFuel), float(perLitre), int(offset), int(stops), stopFuels);
  printf("plan");
  // Prints every entry the plan has room for, not just as many as the stops asked for.
  for (const PitPlanEntry &e : pit.plan) printf(" %d", int(e.lap));
  printf("\n");
  return 0;
}

}  // namespace

int VerbPitstop(int argc, char **argv) {
  // A target of -1 means none was given; --target itself accepts nothing below 0.
  double fuel = 10.0, target = -1.0, change = 0.0, draw = 0.5;
  double perLitre = 0.0, startFuel = 0.0, offset = 0.0, stops = 0.0;
  double repairs[5], fuels[PIT_PLAN_ENTRIES];
  int repairCount = 0, fuelCount = 0;
  bool penalty = false, trial = false, plan = false, perLitreGiven = false, changeGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char *w = argv[i];
    // An option that lacks its value matches no branch below and ends in the usage text.
    const bool hasValue = i + 1 < argc;
    bool ok = true;
    if (!strcmp(w, "--penalty"))
      penalty = true;
    else if (!strcmp(w, "--trial"))
      trial = true;
    else if (!strcmp(w, "--plan"))
      plan = true;
    else if (!strcmp(w, "--fuel") && hasValue)
      ok = Number(argv[++i], 0.0, 200.0, &fuel);
    else if (!strcmp(w, "--target") && hasValue)
      ok = Number(argv[++i], 0.0, 200.0, &target);
    else if (!strcmp(w, "--driver-change") && hasValue)
      ok = changeGiven = Number(argv[++i], -1e6, 1e6, &change);
    else if (!strcmp(w, "--rand") && hasValue)
      ok = Number(argv[++i], 0.0, 1.0, &draw);
    else if (!strcmp(w, "--repair") && hasValue)
      ok = NumberList(argv[++i], 5.0, 9.0, repairs, 5, &repairCount);
    else if (!strcmp(w, "--laps-per-litre") && hasValue)
      ok = perLitreGiven = Number(argv[++i], 0.0, 1000.0, &perLitre);
    else if (!strcmp(w, "--start-fuel") && hasValue)
      ok = Number(argv[++i], 0.0, 1000.0, &startFuel);
    else if (!strcmp(w, "--stint-offset") && hasValue)
      ok = Number(argv[++i], -1000.0, 1000.0, &offset);
    else if (!strcmp(w, "--stops") && hasValue)
      ok = Number(argv[++i], 0.0, double(PIT_PLAN_ENTRIES), &stops);
    else if (!strcmp(w, "--stop-fuel") && hasValue)
      ok = NumberList(argv[++i], 0.0, 1000.0, fuels, PIT_PLAN_ENTRIES, &fuelCount);
    else
      return ZekFail("%s", kUsage);
    // w still points at the option, although i has moved on to its value.
    if (!ok) return ZekFail("bad value for %s\n%s", w, kUsage);
  }
  // The range check lets 5.5 through, and the later cast to int would make it task 5.
  for (int k = 0; k < repairCount; ++k)
    if (repairs[k] != std::floor(repairs[k])) return ZekFail("repair tasks are 5 to 9");
  if (plan) {
    // The flag is tested rather than the number, since 0 is both the default and an accepted
    // value.
    if (!perLitreGiven) return ZekFail("--plan needs --laps-per-litre\n%s", kUsage);
    return Plan(perLitre, startFuel, offset, stops, fuels, fuelCount);
  }

  game.sessionKind = SESSION_PRACTICE1;
  frameClocks.gameClock = 0.0;
  // Every number gets the same value, so the result does not depend on which of them is used.
  for (float &u : randomSource.uniform) u = float(draw);
  Slot &slot = slots[1];
  slot.SetIndex(1);
  slot.vehicle.control = CONTROL_AI;
  slot.vehicle.SetFuel(float(fuel));
  PitAction &pit = slot.vehicle.pitAction;
  PitTask &task = pit.tasks[PIT_TASK_FUEL];
  // From 0 in steps of 1, 201 choices span 0 to 200, the range --fuel and --target accept.
  task.base = 0.0;
  task.step = 1.0;
  task.count = 201;
  task.wrap = 0;
  pit.SetFuelAmount(float(target < 0.0 ? fuel : target));
  for (int k = 0; k < repairCount; ++k) pit.SetTaskNeeded(true, int(repairs[k]));
  // Tested by flag, as a factor of 0 can be asked for.
  if (changeGiven) {
    slot.driverCount = 2;
    PitTask &driver = pit.tasks[PIT_TASK_DRIVER];
    driver.count = 2;
    driver.current = 0;
    driver.index = 1;
    pit.driverChangeFactor = float(change);
  }
  if (penalty) pit.SetPenaltyStop(true);
  pit.driverAcceptsStop = 1;
  const float duration = pit.ComputeStopPlan(!trial);
  printf("duration %.3f\n", duration);
  printf("fuelling %.3f\n", pit.fuellingTime);
  printf("repairs %.3f\n", pit.repairDuration);
  // A real stop leaves the tank at the target once the hose is done.
  const float after = !trial && pit.taskDone[PIT_TASK_FUEL] ? pit.fuelTarget : slot.vehicle.fuel;
  printf("fuel %.1f\n", after);
  // Empties the queue of outgoing records, so nothing put there while the stop was computed stays
  // behind.
  outgoingRecords.begin = outgoingRecords.end = outgoingRecords.count = 0;
  return 0;
}
