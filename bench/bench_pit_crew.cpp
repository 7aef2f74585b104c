// One unreduced crew of 20 members through a whole stop: the crew's update (stage machine,
// timeline, every member's walk, step, attachments and replay record) per call.
// Aim: under 200 microseconds an update.
#include <benchmark/benchmark.h>

#include <string>

#include "characters/pitcrew.h"
#include "records/records.h"

using namespace ktrn;

namespace {

// Twenty members, each walking out, waiting, working on its wheel or fuel event in a loop and
// clearing up; the chief's work step lets the car go.
std::string CrewScript() {
  static const char *const names[20] = {"TE", "WTL", "WTR", "FTL", "FTR", "FR", "FHL", "FHR", "PB", "M1",
                                        "M2", "M3",  "M4",  "M5",  "M6",  "M7", "M8",  "M9",  "M10", "M11"};
  std::string s;
  for (const char *n : names) {
    s += std::string("ACTOR ") + n + "\nMESH=" + n + ".VMH," + n + ".FXA\nOFFSET 0.5 0 1\n";
    s += "MOVE=IDLE,SETUP LOOP=-1\nMOVE=OUT,WAIT_CAR WALK=(1,90)\nMOVE=WAIT,CHAIN LOOP=-1\n";
    s += "MOVE=WORK,WORK_START LOOP=-1 PARAM=1 TIMER=FRONT_LEFT_DELAY\n";
    s += "MOVE=BACK,CLEARUP WALK=(10)\n}\n";
  }
  return s;
}

void BM_PitCrewUpdate(benchmark::State &state) {
  static PitCrew crew;
  const std::string script = CrewScript();
  crew.Clear();
  crew.loaded = true;
  crew.ReadScript(script.data(), script.size(), nullptr);
  crew.chief = &crew.members[0];
  crew.car.garagePoint = Vector3{-8, 0, 0};
  crew.chiefDistanceSquared = 0.0f;
  PitStopPlan plan;
  plan.base = 2, plan.changeFront = plan.changeRear = 1, plan.leftWheelTime = 4, plan.rightWheelTime = 5;
  plan.wheelWork = 20, plan.wheelExtra = 0.6f, plan.afterJack = 1;
  int frame = 0;
  for (auto _ : state) {
    if (frame % 1200 == 0) {  // a new stop every 30 s of updates at 40 Hz
      crew.StopCrew(true, false);
      crew.Start(true, false);
      crew.ScheduleStop(plan);
      crew.StartTimeline(float(frame) / 40.0f);
      crew.pitState = 2;
    }
    const int inStop = frame % 1200;
    crew.pitState = inStop < 40 ? 2 : (inStop < 1100 ? 3 : 4);
    if (inStop == 1100) crew.MarkWorkDone();
    crew.Update(float(frame) / 40.0f, 0.025f);
    if (outgoingRecords.count > 1000) outgoingRecords.Clear();
    ++frame;
  }
  state.counters["members"] = crew.memberCount;
}
BENCHMARK(BM_PitCrewUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
