// A session fast-forwarded from the green on a hand-made field of 16 computer cars: a 3-lap race
// and a 24-hour event. The counter is CPU milliseconds per simulated hour of session; aims:
// well under 1 ms for the race, under 20 ms for the 24 hours.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "engine/crand.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/sessionsimulator.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/random.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace {

using namespace ktrn;

// Returns the processor time used by the whole process, summed over its threads, so time spent
// waiting or descheduled does not count.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Puts the shared session state back at the green before each run, since a run moves the game
// clock on from 60 s.
void Prepare(int laps, float length, bool endurance) {
  game.phase = PHASE_INIT;
  game.sessionKind = SESSION_RACE;
  game.sessionPhase = SPHASE_GREEN;
  frameClocks.gameClock = 60.0;
  steward.lapsLimit = laps;
  steward.phaseStart = 60.0f;
  // A length of 0 means no time limit, written as a value near the largest float; 86400 gives an
  // end at 86460.
  steward.phaseEnd = length > 0.0f ? 60.0f + length : 3.0e38f;
  steward.raceScale = 1.0f;
  memset(steward.finishOrder, 0, sizeof steward.finishOrder);
  playerFile.aiDriverStrength.value = 100;
  playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = 0;
  playerFile.enduranceEvent.value = endurance ? 1 : 0;
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) {
    Slot &s = slots[i];
    s.vehicle.control = CONTROL_AI;
    s.vehicleIndex = -1;
    s.vehicleFile[0] = 0;
    // Abilities rise with the slot index, from 0.70 in slot 0 to 1.00 in slot 15.
    s.raceAbility = 0.7f + 0.02f * float(i);
    s.crash = 1.0f;
    s.completedLapsPercent = 95.0f;
    VehicleScoring &sc = s.scoring;
    sc.laps = 0;
    sc.finishStatus = FINISH_RUNNING;
    // The position and the order table must agree: slot 0 is in position 1 and stands at order[0].
    sc.position = i + 1;
    sc.bestLap = sc.bestLapTime2 = -1.0f;
    sc.lapState = 1;
    dynMan.order[i] = &s;
  }
  dynMan.usedCount = FIELD_SLOT_COUNT;
}

void Simulate(benchmark::State &state, int laps, float length, bool endurance) {
  randomSource.Seed(1);
  randomSource.Init();
  double cpu = 0.0, simulated = 0.0;
  for (auto _ : state) {
    // The reset stays out of the reported time; the CPU counter leaves it out too, as c0 is read
    // after it.
    state.PauseTiming();
    Prepare(laps, length, endurance);
    CSrand(1);
    state.ResumeTiming();
    const double c0 = CpuSeconds();
    SessionSimulator sim;
    sim.referenceLapTime = 90.0f;
    bool flag;
    // The body is empty because Step does the work and returns false to end the run.
    while (sim.Step(&flag, length > 0.0f ? length : 3.0e38f)) {
    }
    cpu += CpuSeconds() - c0;
    simulated += frameClocks.gameClock - 60.0;
  }
  // For example, 0.012 s of CPU for 86400 simulated seconds is 12 ms over 24 hours, or 0.5. The
  // test avoids dividing by zero when the clock never moved.
  state.counters["cpu_ms_per_sim_hour"] = simulated > 0.0 ? cpu * 1000.0 / (simulated / 3600.0) : 0.0;
}

void BM_FastForwardRace16Cars3Laps(benchmark::State &state) { Simulate(state, 3, 0.0f, false); }
BENCHMARK(BM_FastForwardRace16Cars3Laps)->Unit(benchmark::kMicrosecond);

void BM_FastForward24Hours16Cars(benchmark::State &state) { Simulate(state, INT_MAX, 86400.0f, true); }
BENCHMARK(BM_FastForward24Hours16Cars)->Unit(benchmark::kMillisecond);

}  // namespace
