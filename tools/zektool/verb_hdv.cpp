// zektool hdv run: the same car placed on a ground of its own and stepped for a while as slot
// 0's local player's car, with the driver's inputs of a script (or of the input manager fed by
// a script of input events) and the aids, options and bindings of a profile; one line of its
// state every few steps.
//
// zektool hdv build: builds the high-detail model of a car as the game does for the player's
// car, with the working folder's configuration and tire brands, and prints what the build
// computed, one "KEY VALUES..." line each (numbers "%.17g"). When a car of the working folder's
// vehicle table has that physics file, the build takes what a session gives it: that car's
// graphics (where its tyres are drawn, its lowest point), head physics and eye point. Without
// one the wheels stand where the physical model file has the wheel bodies, on a floor at 0.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/cipher.h"
#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "input/scenarioseat.h"
#include "physics/hdscenario.h"
#include "physics/hdvehicle.h"
#include "physics/rbsystem.h"
#include "physics/tiremanager.h"
#include "platform/sys_public.h"
#include "presentation/vehgraphics.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"
#include "vehicle/scenenames.h"
#include "vehicle/slot.h"
#include "vehicle/vehicledesc.h"

using namespace ktrn;

namespace {

const char kUsage[] =
    "usage: zektool hdv build --hdc FILE [--setup FILE.svm] [--head FILE] [--eye X,Y,Z] [--half-rate] "
    "[--game-type N]";
const char kRunUsage[] =
    "usage: zektool hdv run --hdc FILE [--setup FILE.svm] [--head FILE] [--eye X,Y,Z] [--half-rate] "
    "[--game-type N] --ground DIR [--place X,Y,Z,YAW] [--speed V] --seconds T [--script FILE] [--every N] "
    "[--profile FILE.PLR] [--input SCRIPT]";

const char *const kWheel[4] = {"FL", "FR", "RL", "RR"};

void Line(const char *key, std::initializer_list<double> values) {
  printf("%s", key);
  for (double v : values) printf(" %.17g", v);
  putchar('\n');
}
void Vec(const char *key, const Vector3d &v) { Line(key, {v.x, v.y, v.z}); }

// The graphics of a car without its scene: each wheel where the physical model file has it.
void WheelsFromBodies(const char *physicsFile, VehGraphics &graphics, VehicleShape &shape) {
  VehicleDesc *desc = new VehicleDesc;
  CarSetup *setup = new CarSetup;
  desc->ReadFile(physicsFile, *setup, VEHICLE_READ_LOCATE);
  RigidBodySystem *system = new RigidBodySystem;
  static const char *const bodies[4] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
  const char *model = desc->physicalModelFilePath.Get();
  if (model[0] && system->Load(model, Cipher_DefaultKey()) == 0) {
    for (int i = 0; i < 4; ++i) {
      const RigidBody *b = system->FindBody(bodies[i]);
      if (!b) continue;
      graphics.wheels[i].tyre.position[0] = (float)b->position.x;
      graphics.wheels[i].tyre.position[1] = (float)b->position.y;
      graphics.wheels[i].tyre.position[2] = (float)b->position.z;
    }
  }
  shape.lowestPoint = 0.0f;
  delete system;
  desc->Destroy();
  delete setup;
  delete desc;
}

// The vehicle of the working folder's table whose physics file is this one (separators and
// letter case aside); -1 for none.
int VehicleOfPhysicsFile(const char *physicsFile) {
  auto same = [](const char *a, const char *b) {
    for (;; ++a, ++b) {
      const char x = *a == '\\' ? '/' : (char)toupper((unsigned char)*a);
      const char y = *b == '\\' ? '/' : (char)toupper((unsigned char)*b);
      if (x != y) return false;
      if (!x) return true;
    }
  };
  for (int v = 0; v < vehicleDatabase.count; ++v)
    if (same(vehicleDatabase.entries[v].physicsFile.Get(), physicsFile)) return v;
  return -1;
}

// Every level of a folder path (program form, backslashes) that does not exist yet is made.
void MakeFolders(const char *folder) {
  std::string part;
  for (const char *c = folder; *c; ++c) {
    part += *c;
    if (*c == '\\' || *c == '/') Sys_MakeFolder(part.c_str());
  }
}

// The player's car's graphics as a session loads them into the slot, on a scene of their own;
// the slot keeps what the build reads of them (each tyre's place and the lowest point) without
// the scene. False when the engine cannot start.
bool GraphicsFromCar(Slot &slot, int vehicleIndex) {
  EngineSettings settings;
  settings.SetHeadless();
  Engine *engine = nullptr;
  if (CreateEngine(&engine, settings) != 0) {
    DestroyEngine(&engine);
    return false;
  }
  Scene *scene = new Scene();
  SetCarScene(scene);
  RegisterSessionSceneNames();
  MakeFolders(config.logDir.Get());  // the graphics description is written beside the log
  slot.SetIndex(0);
  slot.SetVehicle(vehicleIndex);
  slot.vehicle.control = CONTROL_PLAYER;
  slot.Init(1, 1);
  VehGraphics &g = slot.vehicle.graphics;
  float tyres[4][3], lowest = g.shape.lowestPoint;
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) tyres[i][k] = g.wheels[i].tyre.position[k];
  g.Clear();
  SetCarScene(nullptr);
  delete scene;
  DestroyEngine(&engine);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) g.wheels[i].tyre.position[k] = tyres[i][k];
  g.shape.lowestPoint = lowest;
  return true;
}

void Print(const HDVehicle &h) {
  Line("chassis mass", {h.chassisMass});
  Vec("chassis inertia", h.chassis->inertia);
  Vec("given inertia", h.givenInertia);
  Vec("centreofmass offset", h.centreOfMassOffset);
  Vec("graphics offset", h.graphicsOffset);
  Line("step", {h.stepSize});
  printf("scales rate %.17g damper %.17g axle %.17g %.17g\n", h.rateScale, h.damperScale, h.frontAxleLoad,
         h.rearAxleLoad);
  for (int i = 0; i < 4; ++i) {
    const HDWheel &w = h.wheels[i];
    const Vector3d &p = w.wheelBody->position;
    printf("wheel %s position %.17g %.17g %.17g rest %.17g %.17g %.17g\n", kWheel[i], p.x, p.y, p.z, w.restRotation.x,
           w.restRotation.y, w.restRotation.z);
    printf("static %s %.17g\n", kWheel[i], w.staticLoad);
    printf("strut %s ratio %.17g compression %.17g free %.17g rest %.17g spring %.17g bumpstop %.17g rebound %.17g\n",
           kWheel[i], w.motionRatioSquared, w.staticSpringCompression, w.freeLength, w.restLength, w.strut.springRate,
           w.strut.bumpStopStart, w.strut.reboundLimit);
    printf("tire %s radius %.17g spring %.17g damper %.17g pressure %.17g lowspeed %.17g\n", kWheel[i], w.radius,
           w.springRate, w.damper, w.pressure, w.lowSpeedLimit);
    printf("tirestate %s temperature %.17g normaliser %.17g heating %.17g %.17g wear %.17g solidaxle %d\n", kWheel[i],
           w.treadTemperature[0], w.slipNormaliser, w.heating[0], w.heating[1], w.wear, w.onSolidAxle);
    printf("brake %s torque %.17g fadeinverse %.17g temperature %.17g heating %.17g wearfactor %.17g disc %.17g "
           "failure %.17g\n",
           kWheel[i], w.brakeTorque, w.fadeFrequency, w.brakeTemperature, w.brakeHeating, w.brakeWearFactor,
           w.discThickness, w.failureThickness);
  }
  Line("antisway", {h.frontAntiSway, h.rearAntiSway});
  Line("thirdsprings", {(double)h.thirdSprings, h.frontThird.springRate, h.rearThird.springRate});
  Line("wedge", {h.wedge, h.wedgeGain});
  Line("trackbar offset", {h.trackBarHeightOffset});
  Line("steering lock", {h.largestSteerLock, h.inverseSteerLock, h.playerSteerLock, h.steeringScale});
  Line("steering arms", {h.steeringArmLength[0], h.steeringArmLength[1], h.steeringRackRest[0], h.steeringRackRest[1]});
  Line("brakes", {h.brakePressure, h.handbrakePressure, h.rearBrakeBias});
  Line("fuel", {h.fuel, h.fuelCapacity, h.fuelPerStep});
  Vec("fuel tank", h.fuelTankPoint);
  Vec("exhaust", h.exhaustPoint);
  for (int k = 0; k < HDV_UNDERTRAY_POINTS; ++k) {
    const Vector3d &u = h.undertray[k];
    printf("undertray %d %.17g %.17g %.17g clearance %.17g\n", k, u.x, u.y, u.z, h.undertrayClearance[k]);
  }
  Line("aero frontwing", {h.frontWingLift, h.frontWingDrag});
  Line("aero rearwing", {h.rearWingLift, h.rearWingDrag});
  Line("aero body", {h.bodyLift, h.bodyDrag, h.engineCooling});
  Line("aero fenders", {h.leftFender.liftNow, h.leftFender.dragNow, h.rightFender.liftNow, h.rightFender.dragNow});
  printf("aero diffuser");
  for (double d : h.diffuser) printf(" %.17g", d);
  putchar('\n');
  Line("aero integrity", {h.BodyAeroIntegrity()});
  Line("wetgrip", {h.wetGripReference});
  for (int k = 0; k < h.torqueCount; ++k)
    printf("torque %d %.17g %.17g %.17g\n", k, 32.0 * k, (double)h.torqueTable[2 * k],
           (double)h.torqueTable[2 * k + 1]);
  printf("revlimit %.17g lower %.17g upper %.17g upshift %.17g\n", h.revLimit, h.lowerRevLimit, h.upperRevLimit,
         h.upshiftSpeed);
  Line("idle", {h.idleRPMLogic[0], h.idleRPMLogic[1]});
  Line("engine life", {h.engineLife});
  Line("engine temperatures", {h.oilTemperature, h.waterTemperature, h.overheatTemperature});
  Line("final drive", {h.finalDrive, h.inverseFinalDrive});
  for (int k = 0; k <= h.forwardGears; ++k) printf("gear %d %.17g\n", k, h.gearRatio[k]);
  for (int k = 0; k <= h.forwardGears; ++k) printf("downshift %d %.17g\n", k, h.downshiftSpeed[k]);
  printf("aids");
  for (uint8_t a : h.aidLevels) printf(" %d", a);
  putchar('\n');
  const HeadLinks &head = h.head;
  printf("head springs %d capacity %d minori %.17g %.17g %.17g\n", head.count, head.capacity, head.minRotation.x,
         head.minRotation.y, head.minRotation.z);
  Vec("head rest", head.restPosition);
}


// The options of both verbs; run's own are kept for it, anything else refuses the line.
struct HdvOptions {
  const char *hdc = nullptr, *setupFile = nullptr, *headFile = nullptr;  // no --head: the car's own
  float eye[3] = {0.0f, 0.0f, 0.0f};
  bool eyeGiven = false;
  bool halfRate = false;
  int gameType = GAMETYPE_PRACTICE;
  // run
  const char *ground = nullptr, *scriptFile = nullptr, *profile = nullptr, *inputFile = nullptr;
  double place[4] = {0.0, 0.0, 0.0, 0.0};
  double speed = 0.0, seconds = -1.0;
  long every = 40;
};

bool Number(const char *text, double *value) {
  char *end = nullptr;
  *value = strtod(text, &end);
  return end != text && *end == 0 && std::isfinite(*value);
}

int ParseOptions(int argc, char **argv, bool run, HdvOptions &o) {
  for (int i = 2; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (strcmp(argv[i], "--hdc") == 0 && hasValue) {
      o.hdc = argv[++i];
    } else if (strcmp(argv[i], "--setup") == 0 && hasValue) {
      o.setupFile = argv[++i];
    } else if (strcmp(argv[i], "--head") == 0 && hasValue) {
      o.headFile = argv[++i];
    } else if (strcmp(argv[i], "--eye") == 0 && hasValue) {
      char extra;
      if (sscanf(argv[++i], "%f,%f,%f%c", &o.eye[0], &o.eye[1], &o.eye[2], &extra) != 3)
        return ZekFail("--eye needs three numbers X,Y,Z");
      o.eyeGiven = true;
    } else if (strcmp(argv[i], "--half-rate") == 0) {
      o.halfRate = true;
    } else if (strcmp(argv[i], "--game-type") == 0 && hasValue) {
      char *end;
      const long n = strtol(argv[++i], &end, 10);
      if (*end || n < GAMETYPE_CURRENT || n > GAMETYPE_DRIVINGSCHOOL) return ZekFail("--game-type needs 0 to 8");
      o.gameType = (int)n;
    } else if (run && strcmp(argv[i], "--ground") == 0 && hasValue) {
      o.ground = argv[++i];
    } else if (run && strcmp(argv[i], "--script") == 0 && hasValue) {
      o.scriptFile = argv[++i];
    } else if (run && strcmp(argv[i], "--profile") == 0 && hasValue) {
      o.profile = argv[++i];
    } else if (run && strcmp(argv[i], "--input") == 0 && hasValue) {
      o.inputFile = argv[++i];
    } else if (run && strcmp(argv[i], "--place") == 0 && hasValue) {
      double *p = o.place;
      char extra;
      if (sscanf(argv[++i], "%lf,%lf,%lf,%lf%c", &p[0], &p[1], &p[2], &p[3], &extra) != 4 ||
          !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(p[3]))
        return ZekFail("--place needs four numbers X,Y,Z,YAW");
    } else if (run && strcmp(argv[i], "--speed") == 0 && hasValue) {
      if (!Number(argv[++i], &o.speed)) return ZekFail("--speed needs a number");
    } else if (run && strcmp(argv[i], "--seconds") == 0 && hasValue) {
      if (!Number(argv[++i], &o.seconds) || o.seconds < 0.0 || o.seconds > 3600.0)
        return ZekFail("--seconds needs a number from 0 to 3600");
    } else if (run && strcmp(argv[i], "--every") == 0 && hasValue) {
      char *end;
      o.every = strtol(argv[++i], &end, 10);
      if (*end || o.every < 1 || o.every > 1000000) return ZekFail("--every needs a whole number from 1");
    } else {
      return ZekFail("%s", run ? kRunUsage : kUsage);
    }
  }
  if (!o.hdc) return ZekFail("%s", run ? kRunUsage : kUsage);
  if (run && (!o.ground || o.seconds < 0.0)) return ZekFail("%s", kRunUsage);
  return 0;
}

// Builds the car as the game builds the player's car; 0, or the failure after the trace's
// messages went to standard error. The messages of a built car go to *messages.
int BuildCar(const HdvOptions &o, std::vector<std::string> *messages) {
  config.ReadWithoutWriting();  // a working folder without one keeps the defaults; nothing is written
  Cipher_SetDefaultKey(config.cipherKey);
  tireManager.LoadBrands();
  playerFile.halfRate.value = o.halfRate ? 1 : 0;
  playerFile.settingsType.value = o.gameType;

  Slot &slot = slots[0];
  if (o.setupFile && strlen(o.setupFile) >= sizeof slot.setupFile) return ZekFail("setup file name too long");

  // A car of the table with this physics file is built as a session builds the player's car.
  TraceCaptureStart(1);
  vehicleDatabase.LoadAll();
  TraceCaptureStop();  // a folder without the game's cars says so for each; that is no matter here
  const int car = VehicleOfPhysicsFile(o.hdc);
  TraceCaptureStart(1);
  int index = car;
  if (car < 0 || !GraphicsFromCar(slot, car)) {
    index = 0;
    VehicleEntry &entry = vehicleDatabase.entries[0];
    entry = VehicleEntry();
    entry.physicsFile.Assign(o.hdc);
    vehicleDatabase.count = 1;
    WheelsFromBodies(o.hdc, slot.vehicle.graphics, slot.vehicle.shape);
  }
  VehicleEntry &entry = vehicleDatabase.entries[index];
  if (o.headFile || car < 0) entry.headPhysicsFile.Assign(o.headFile ? o.headFile : "");
  if (o.eyeGiven || car < 0)
    for (int k = 0; k < 3; ++k) entry.eyePoint[k] = o.eye[k];
  slot.vehicleIndex = index;
  SafeCopy(slot.setupFile, o.setupFile ? o.setupFile : "");
  const int built = hdVehicle.Load(slot);
  *messages = TraceCaptureStop();
  if (built != 0) {
    for (const std::string &m : *messages) fprintf(stderr, "%s\n", m.c_str());
    return ZekFail("the car was refused");
  }
  return 0;
}

int Run(const HdvOptions &o) {
  // The profile's settings (a new profile's without one) are in place before the build reads
  // its aids and options.
  if (o.profile) {
    if (strlen(o.profile) >= sizeof playerFile.path) return ZekFail("path too long: %s", o.profile);
    SafeCopy(playerFile.path, o.profile, sizeof playerFile.path - 1);
    if (playerFile.Load(1) != 0) return ZekFail("cannot read the profile %s", o.profile);
  } else {
    playerFile.ComputeDrivingAids();  // as a new profile does
  }
  HDScenario::BindPlayerSlot();
  std::vector<std::string> messages;
  if (int failed = BuildCar(o, &messages)) return failed;
  HDScenario scenario;
  char message[512];
  TraceCaptureStart(1);
  const int loaded = scenario.LoadGround(o.ground, message, sizeof message);
  const std::vector<std::string> groundMessages = TraceCaptureStop();
  if (loaded != 0) {
    for (const std::string &m : groundMessages) fprintf(stderr, "%s\n", m.c_str());
    hdVehicle.Clear();
    return ZekFail("%s", message);
  }
  if (o.scriptFile && scenario.LoadScript(o.scriptFile, message, sizeof message) != 0) {
    hdVehicle.Clear();
    return ZekFail("%s", message);
  }
  InputScenarioSeat keys;
  if (o.inputFile) {
    if (keys.Load(o.inputFile, message, sizeof message) != 0) {
      hdVehicle.Clear();
      scenario.Clear();
      return ZekFail("%s", message);
    }
    scenario.UseSeat(&keys);
  }
  scenario.Place(o.place[0], o.place[1], o.place[2], o.place[3], o.speed);
  const long total = lround(o.seconds / hdVehicle.stepSize);
  char line[2048];
  for (long n = 1; n <= total; ++n) {
    scenario.Step();
    if (n % o.every == 0 || n == total) {
      scenario.Format(line, sizeof line);
      printf("%s\n", line);
    }
  }
  hdVehicle.Clear();
  scenario.Clear();
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

}  // namespace

int VerbHdv(int argc, char **argv) {
  const bool run = argc >= 2 && strcmp(argv[1], "run") == 0;
  if (argc < 2 || (!run && strcmp(argv[1], "build") != 0)) return ZekFail("%s", kUsage);
  HdvOptions o;
  if (int failed = ParseOptions(argc, argv, run, o)) return failed;
  if (run) return Run(o);
  std::vector<std::string> messages;
  if (int failed = BuildCar(o, &messages)) return failed;
  Print(hdVehicle);
  for (const std::string &m : messages) printf("message %s\n", m.c_str());
  hdVehicle.Clear();
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}
