// zektool pitcrew: a car's pit crew read from its list and scripts, and the events its stop
// schedule sends on a scripted car.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "characters/pitcrew.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

const char kUsage[] =
    "usage: zektool pitcrew load LIST [--car CARFILE] [--left-handed] [--full]\n"
    "       zektool pitcrew stop LIST --plan PLAN [--refuel FUEL] [--penalty D] [--car CARFILE] [--left-handed]";

struct Options {
  const char *list = nullptr;
  const char *carFile = nullptr;
  bool leftHanded = false, full = false;
  const char *plan = nullptr, *refuel = nullptr;
  double penalty = -1.0;
};

bool Number(const char *text, double *out) {
  char *end = nullptr;
  errno = 0;
  const double v = strtod(text, &end);
  if (end == text || *end || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
  *out = v;
  return true;
}

// "key=value,flag,..." into the plan; false on an unknown key or a bad number.
bool ReadPlan(const char *text, bool fuel, PitStopPlan &plan) {
  std::string all(text);
  size_t at = 0;
  while (at <= all.size()) {
    const size_t comma = all.find(',', at);
    const std::string item = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? all.size() + 1 : comma + 1;
    if (item.empty()) return false;
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    double v = 0.0;
    if (eq != std::string::npos && !Number(item.c_str() + eq + 1, &v)) return false;
    const float f = float(v);
    if (!fuel && eq == std::string::npos && key == "front") plan.changeFront = 1;
    else if (!fuel && eq == std::string::npos && key == "rear") plan.changeRear = 1;
    else if (eq == std::string::npos) return false;
    else if (!fuel && key == "base") plan.base = f;
    else if (!fuel && key == "tail") plan.baseTail = f;
    else if (!fuel && key == "L") plan.leftWheelTime = f;
    else if (!fuel && key == "R") plan.rightWheelTime = f;
    else if (!fuel && key == "work") plan.wheelWork = f;
    else if (!fuel && key == "extra") plan.wheelExtra = f;
    else if (!fuel && key == "afterjack") plan.afterJack = f;
    else if (fuel && key == "start") plan.fuelStart = f;
    else if (fuel && key == "lead") plan.fuelLead = f;
    else if (fuel && key == "run") plan.fuelRun = f;
    else if (fuel && key == "vent") plan.fuelVent = f;
    else if (fuel && key == "tail") plan.fuelTail = f;
    else return false;
  }
  if (fuel) plan.refuel = 1;
  return true;
}

bool ReadCar(const char *file, CrewCar &car) {
  VehicleEntry entry;
  entry.path.Set(file);
  if (vehicleDatabase.ReadVehicleFile(entry) != 0) return false;
  car.fuelAnimations = entry.fuelAnimations;
  car.fuelRigType = entry.fuelRigType;
  for (int i = 0; i < 3; ++i) car.capL[i] = entry.fuelCapPosL[i], car.capR[i] = entry.fuelCapPosR[i];
  return true;
}

// The list of a car: "PITCREW" + L/R (pits) + B/L/R (caps) + ".ANI", beside the given list.
std::string ListFor(const char *given, const CrewCar &car) {
  std::string path(given);
  const bool capL = car.capL[0] != 0 || car.capL[1] != 0 || car.capL[2] != 0;
  const bool capR = car.capR[0] != 0 || car.capR[1] != 0 || car.capR[2] != 0;
  const size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path naming a folder, or the generic list name, takes the car's own list.
  if (base.empty() || strcasecmp(base.c_str(), "PITCREW.ANI") == 0) {
    std::string name = "PITCREW";
    name += car.leftHandedPits ? "L" : "R";
    name += capL && capR ? "B" : (capL ? "L" : "R");
    return folder + name + ".ANI";
  }
  return path;
}

int Load(PitCrew &crew, const Options &o) {
  crew.car.leftHandedPits = o.leftHanded;
  if (o.carFile && !ReadCar(o.carFile, crew.car)) {
    fprintf(stderr, "zektool pitcrew: cannot read the car file %s\n", o.carFile);
    return 1;
  }
  const CrewCar car = crew.car;
  const std::string list = ListFor(o.list, car);
  TraceCaptureStart(2);
  const int r = crew.Load(nullptr, list.c_str(), nullptr, "PITCREWNORMAL00", !o.full);
  crew.car = car;  // the tool's car stands in for a slot's
  const std::vector<std::string> lines = TraceCaptureStop();
  if (r != 0) {
    fprintf(stderr, "zektool pitcrew: cannot read the crew list %s\n", list.c_str());
    return 1;
  }
  printf("list %s\n", list.c_str());
  for (int i = 0; i < crew.memberCount; ++i) {
    const CrewMember &m = crew.members[i];
    printf("member %d %s role %d alwayson %d pos %g %g %g\n", i, m.name, m.role, m.alwaysOn ? 1 : 0,
           double(m.position.x), double(m.position.y), double(m.position.z));
    for (size_t k = 0; k < m.steps.size(); ++k) {
      const PitStep &s = m.steps[k];
      printf("step %d %s event %d block %d loops %d timer %d walk %d %.7g clear %d\n", int(k), s.motionFile,
             s.event, s.block, s.loops, s.timer, s.walkKind, double(s.walkAngle), s.clearTime);
    }
    if (m.meshFile[0]) printf("mesh %d %s %s\n", i, m.meshFile, m.actorFile);
  }
  for (const std::string &l : lines) printf("trace %s\n", l.c_str());
  return 0;
}

void PrintEvent(void *, int event, float time) {
  const char *name = PitEventName(event);
  printf("event %.1f %s\n", double(time), name ? name : "?");
}

int Stop(const Options &o) {
  PitStopPlan plan;
  if (!o.plan || !ReadPlan(o.plan, false, plan) || (o.refuel && !ReadPlan(o.refuel, true, plan))) {
    fprintf(stderr, "zektool pitcrew: a bad --plan or --refuel\n%s\n", kUsage);
    return 1;
  }
  static PitCrew crew;
  Options full = o;
  full.full = true;
  if (Load(crew, full) != 0) return 1;
  crew.chiefDistanceSquared = 0.0f;
  crew.eventHook = PrintEvent;
  crew.pitState = 2;
  crew.Start(true, false);
  if (o.penalty >= 0.0)
    crew.ScheduleTenSecond(float(o.penalty));
  else
    crew.ScheduleStop(plan);
  crew.StartTimeline(0.0f);
  // The scripted car: beside the chief on its way in, stopped in its box from 0.2 s, served
  // half a second after the last event of the stop; then the crew clears up.
  float last = 0.0f;
  for (float t : crew.eventTimes)
    if (t < kEventNever && t > last) last = t;
  const int end = int(last * 10.0f) + 20;
  for (int k = 0; k <= end || (crew.IsRunning() && k <= end + 600); ++k) {
    const float now = float(k) / 10.0f;
    if (k == 2) crew.pitState = 3;
    if (now > last + 0.5f && crew.pitState != 4) {
      crew.pitState = 4;
      crew.MarkWorkDone();
    }
    crew.Update(now, 0.1f);
  }
  printf("crew %s\n", crew.IsRunning() ? "running" : "stopped");
  return 0;
}

}  // namespace

int VerbPitcrew(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "%s\n", kUsage);
    return 1;
  }
  Options o;
  const char *sub = argv[1];
  o.list = argv[2];
  for (int i = 3; i < argc; ++i) {
    const char *a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!strcmp(a, "--car") && hasValue) o.carFile = argv[++i];
    else if (!strcmp(a, "--left-handed")) o.leftHanded = true;
    else if (!strcmp(a, "--full")) o.full = true;
    else if (!strcmp(a, "--plan") && hasValue) o.plan = argv[++i];
    else if (!strcmp(a, "--refuel") && hasValue) o.refuel = argv[++i];
    else if (!strcmp(a, "--penalty") && hasValue) {
      if (!Number(argv[++i], &o.penalty) || o.penalty < 0.0) {
        fprintf(stderr, "zektool pitcrew: a bad --penalty\n");
        return 1;
      }
    } else {
      fprintf(stderr, "zektool pitcrew: unknown option %s\n%s\n", a, kUsage);
      return 1;
    }
  }
  static PitCrew crew;
  if (!strcmp(sub, "load")) return Load(crew, o);
  if (!strcmp(sub, "stop")) return Stop(o);
  fprintf(stderr, "%s\n", kUsage);
  return 1;
}
