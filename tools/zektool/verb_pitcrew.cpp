// zektool pitcrew: a car's pit crew read from its list and scripts, and the events its stop
// schedule sends on a scripted car.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "characters/animationmanager.h"
#include "characters/pitcrew.h"
#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/scene/view.h"
#include "platform/sys_public.h"
#include "platform/sys_window.h"
#include "presentation/vidman.h"
#include "tools/zektool/datafolder.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/tooldevice.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

const char kUsage[] =
    "usage: zektool pitcrew load LIST [--car CARFILE] [--left-handed] [--full]\n"
    "       zektool pitcrew stop LIST --plan PLAN [--refuel FUEL] [--penalty D] [--car CARFILE] [--left-handed]\n"
    "                            [--shot T OUT.png --data DATADIR]";

struct Options {
  const char *list = nullptr;
  const char *carFile = nullptr;
  bool leftHanded = false, full = false;
  const char *plan = nullptr, *refuel = nullptr;
  double penalty = -1.0;
  double shotTime = -1.0;
  const char *shotFile = nullptr, *dataDir = nullptr;
};

// The picture of the crew at one moment of its stop: the crew's members in a scene of a grey
// ground and a grey block where the car stands (its nose toward -z), seen from a fixed camera
// beside and above the box, on the OpenGL device.
class CrewShot {
public:
  ~CrewShot() { Close(); }

  // The device and the scene, the sample's shaders read from the data folder (the current
  // folder then); false with a message when there is none.
  bool Open() {
    if (!shot.OpenWindow("zektool pitcrew", 640, 480) || !shot.StartEngine(".")) return false;
    if (!shot.SelectMode(640, 480)) return ZekFail("no device of 640 x 480"), false;
    if (!MakeStage()) return ZekFail("the stage does not load"), false;
    view = scene->FindView("MAINVIEW", nullptr);
    if (!view) return ZekFail("the stage has no view"), false;
    vidMan.scene = scene;
    return true;
  }

  bool Take(const char *file) {
    animationManager.Update(0.0);  // every figure posed, seen or not
    view->SetActive(true);
    // Beside the box on the chief's side, above the crew, looking down at the car.
    const float pitch = -0.5f, yaw = 0.9f, radius = 13.0f;
    const Vector3 at{0.0f, 0.6f, -1.0f};
    const Vector3 eye{at.x + cosf(pitch) * sinf(yaw) * radius, at.y - sinf(pitch) * radius,
                      at.z + cosf(pitch) * cosf(yaw) * radius};
    view->SetPositionOrientation(-eye.x, -eye.y, -eye.z, pitch, 3.14159265f - yaw, 0.0f);
    for (int f = 0; f < 2; ++f) {
      Scene::RenderAll(false);
      shot.engine->Present();
    }
    if (shot.device->SaveSurface(screenSurface, 0, 0, 0, 0, file) != 0) return ZekFail("cannot save %s", file), false;
    return true;
  }

  void Close() {
    if (vidMan.scene == scene) vidMan.scene = nullptr;
    if (scene) Scene::Destroy(scene);
    scene = nullptr;
    shot.Close();
  }

  Scene *scene = nullptr;

private:
  ToolDevice shot;
  View *view = nullptr;

  // One grey box of the given half sizes, standing on y = 0 (or a flat one at y = 0).
  static void Box(MeshWriter &w, int section, float hx, float hy, float hz, float cz) {
    const float y0 = 0.0f, y1 = 2.0f * hy;
    const float c[8][3] = {{-hx, y0, cz - hz}, {hx, y0, cz - hz}, {hx, y0, cz + hz}, {-hx, y0, cz + hz},
                           {-hx, y1, cz - hz}, {hx, y1, cz - hz}, {hx, y1, cz + hz}, {-hx, y1, cz + hz}};
    static const int faces[6][4] = {{4, 5, 6, 7}, {0, 3, 2, 1}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    static const float normals[6][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
    for (int f = 0; f < 6; ++f) {
      int first = -1;
      for (int k = 0; k < 4; ++k) {
        MeshWriterVertex v;
        for (int a = 0; a < 3; ++a) v.position[a] = c[faces[f][k]][a], v.normal[a] = normals[f][a];
        const int i = w.AddVertex(section, v);
        if (k == 0) first = i;
      }
      w.AddTriangle(section, first, first + 1, first + 2);
      w.AddTriangle(section, first, first + 2, first + 3);
    }
  }

  bool MakeStage() {
    const char *groundFile = "ZEKTOOL_PIT_GROUND.VMH", *sceneFile = "ZEKTOOL_PIT.SCN";
    MeshWriter w;
    w.SetName("ZEKTOOL_PIT_GROUND");
    const char *const names[2] = {"ZEKTOOL_PIT_GROUND", "ZEKTOOL_PIT_CAR"};
    const uint32_t colours[2] = {0x707070, 0x3050A0};
    int sections[2];
    for (int k = 0; k < 2; ++k) {
      const int m = w.AddMaterial(names[k]);
      if (Material *mat = w.GetMaterial(m)) {
        for (int level = 1; level <= 3; level++) mat->SetShaderName(level, "L0DIFFUSET0");
        mat->SetColour(COLOUR_DIFFUSE, colours[k]);
        mat->SetColour(COLOUR_AMBIENT, colours[k]);
      }
      sections[k] = w.AddSection(m, false);
    }
    Box(w, sections[0], 40.0f, 0.0f, 40.0f, 0.0f);  // the box's floor (its top face at y = 0)
    Box(w, sections[1], 0.9f, 0.45f, 2.3f, -0.2f);   // the car
    if (w.Write(groundFile, false) != 0) return false;
    FILE *f = fopen(sceneFile, "w");
    if (!f) return false;
    fprintf(f,
            "AMBIENTCOLOR=(110,110,110)\nVIEW=MAINVIEW\n{\n  CLEAR=TRUE\n  COLOR=(110,160,220)\n  SIZE=(1,1)\n"
            "  CENTER=(0.5,0.5)\n  FOV=(60,45)\n  CLIPPLANES=(0.05,1000)\n}\n"
            "LIGHT=SUN\n{\n  TYPE=DIRECTIONAL\n  COLOR=(255,255,255)\n  DIR=(0.3,-0.8,-0.5)\n}\n"
            "INSTANCE=ZEKTOOL_PIT_GROUND\n{\n  MESHFILE=%s\n}\n",
            groundFile);
    fclose(f);
    const int loaded = Scene::Create(&scene, sceneFile, 0x200200);
    remove(sceneFile);
    remove(groundFile);
    return loaded == 0;
  }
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
  car.fuelTechDistance = entry.fuelTechDistance;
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
  CrewShot shot;
  std::string list = o.list;
  if (o.shotFile) {
    // The data folder becomes the current one (for its shaders): the list is found first.
    if (o.list[0] != '/') {
      char here[4096];
      if (!getcwd(here, sizeof here)) return ZekFail("no current folder");
      list = std::string(here) + "/" + o.list;
    }
    if (!EnterDataFolder(o.dataDir) || !shot.Open()) return 1;
    full.list = list.c_str();
  }
  if (Load(crew, full) != 0) return 1;
  if (crew.root) crew.root->Show();
  // The scripted car's wheels (front left, front right, rear left, rear right), in the cars'
  // frame: x to the left, the nose toward -z.
  const Vector3 wheels[4] = {{0.8f, 0.33f, -1.6f}, {-0.8f, 0.33f, -1.6f}, {0.8f, 0.33f, 1.2f}, {-0.8f, 0.33f, 1.2f}};
  for (int w = 0; w < 4; ++w) crew.car.wheelPos[w] = wheels[w];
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
  bool shotTaken = false;
  for (int k = 0; k <= end || (crew.IsRunning() && k <= end + 600); ++k) {
    const float now = float(k) / 10.0f;
    if (k == 2) crew.pitState = 3;
    if (now > last + 0.5f && crew.pitState != 4) {
      crew.pitState = 4;
      crew.MarkWorkDone();
    }
    crew.Update(now, 0.1f);
    animationManager.Update(0.1);
    if (o.shotFile && !shotTaken && now + 0.05f >= float(o.shotTime)) {
      if (!shot.Take(o.shotFile)) {
        crew.Clear();  // its instances go before the scene does
        animationManager.Post();
        return 1;
      }
      shotTaken = true;
      printf("shot %.1f %s\n", double(now), o.shotFile);
    }
  }
  printf("crew %s\n", crew.IsRunning() ? "running" : "stopped");
  crew.Clear();
  animationManager.Post();
  if (o.shotFile && !shotTaken) return ZekFail("the stop ended before %g s", o.shotTime);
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
    else if (!strcmp(a, "--data") && hasValue) o.dataDir = argv[++i];
    else if (!strcmp(a, "--shot") && i + 2 < argc) {
      if (!Number(argv[i + 1], &o.shotTime) || o.shotTime < 0.0) {
        fprintf(stderr, "zektool pitcrew: a bad --shot time\n");
        return 1;
      }
      o.shotFile = argv[i + 2];
      i += 2;
    }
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
  if (o.shotFile && !o.dataDir) {
    fprintf(stderr, "zektool pitcrew: --shot needs --data\n%s\n", kUsage);
    return 1;
  }
  static PitCrew crew;
  if (!strcmp(sub, "load")) return Load(crew, o);
  if (!strcmp(sub, "stop")) return Stop(o);
  fprintf(stderr, "%s\n", kUsage);
  return 1;
}
