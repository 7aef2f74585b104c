/*
 * Drives the one global car, hdVehicle, over a ground held in the global hTree and surfaceTable,
 * feeds it timed control values and prints its state. LoadGround has to come first; LoadScript or
 * UseSeat then decide where the inputs come from, Place settles the car and rewinds the clock, and
 * every Step moves car and clock on together. No method here builds the car, so Place does nothing
 * before that has happened and the readouts give 0 or an empty line.
 */
#include "physics/hdscenario.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/filehelp.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "engine/vecmath.h"
#include "physics/hdvehicle.h"
#include "physics/tirecontact.h"
#include "vehicle/dynman.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"
#include "vehicle/scenenames.h"
#include "vehicle/slot.h"
#include "vehicle/surfaces.h"

namespace ktrn {

namespace {

const double kDegrees = 3.141592653589793 / 180.0;

// One number of a script line; false at the end of the line or on a word that is not one.
bool NextNumber(const char *&p, const char *end, double *value) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
  if (p >= end) return false;
  char word[64];
  size_t n = 0;
  while (p < end && *p != ' ' && *p != '\t' && *p != '\r') {
    // One place is kept for the terminator: a word of 63 characters fits, and a longer one is
    // refused rather than cut to a different number.
    if (n + 1 >= sizeof word) return false;
    word[n++] = *p++;
  }
  word[n] = 0;
  char *stop = nullptr;
  *value = strtod(word, &stop);
  // The whole word must convert, so "1.5x" fails. The finite test turns away "nan", "inf" and
  // overflows such as 1e999, which strtod itself accepts.
  return stop != word && *stop == 0 && std::isfinite(*value);
}

bool InRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

// The bumpy height of the ground under (x, z), searched from far above; false without ground.
bool GroundUnder(double x, double z, double *height) {
  HTreeQuery q;
  SetSurfaceQuery(q, x, 1e4, z, 0.0, nullptr);
  q.maxAbove = 1e5;
  const HTreeLeaf *leaf = hTree.FindSurface(q);
  // The height is left untouched here, so the caller has to bring its own value for a point
  // without ground.
  if (!leaf) return false;
  *height = BumpyHeight(*leaf, x, z);
  return true;
}

}  // namespace

int ParseHDScript(const char *text, size_t length, HDScriptLine **out, int *count, char *message,
                  size_t messageSize) {
  *out = nullptr;
  *count = 0;
  int lines = 0;
  // One entry for each line feed and one for a last line without it bound the table, so filling
  // needs no growth. Blank and comment lines merely leave entries unused.
  for (size_t i = 0; i < length; ++i) lines += text[i] == '\n';
  HDScriptLine *table = new HDScriptLine[lines + 1];
  int filled = 0, number = 0;
  const char *p = text, *const stop = text + length;
  while (p < stop) {
    const char *eol = (const char *)memchr(p, '\n', (size_t)(stop - p));
    if (!eol) eol = stop;
    // Skipped lines are counted too, so the number in a message matches the line in an editor.
    ++number;
    const char *q = p;
    while (q < eol && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
    if (q < eol && *q != '#') {
      double v[7];
      int got = 0;
      while (got < 7 && NextNumber(q, eol, &v[got])) ++got;
      double extra;
      const bool tooMany = got == 7 && NextNumber(q, eol, &extra);
      bool bad = got != 7 || tooMany || (q < eol && got == 7 && !tooMany && *q != '\r' && *q != ' ' && *q != '\t');
      const char *why = "needs seven numbers: TIME STEER THROTTLE BRAKE HANDBRAKE CLUTCH GEAR";
      // Equal times pass: Step applies them in order within one call, so the later line wins.
      if (!bad && (v[0] < 0.0 || (filled > 0 && v[0] < table[filled - 1].time))) {
        bad = true;
        why = "time is negative or before the line above";
      } else if (!bad && (!InRange(v[1], -1.0, 1.0) || !InRange(v[2], 0.0, 1.0) || !InRange(v[3], 0.0, 1.0) ||
                          !InRange(v[4], 0.0, 1.0) || !InRange(v[5], 0.0, 1.0))) {
        bad = true;
        why = "a control value is out of range (steering -1..1, the others 0..1)";
      } else if (!bad && (v[6] != floor(v[6]) || !InRange(v[6], -2.0, HDV_GEAR_TABLE - 1))) {
        bad = true;
        why = "the gear must be a whole number from -2 (none) to 7";
      }
      if (bad) {
        SafeFormat(message, messageSize, "script line %d: %s", number, why);
        // The first bad line ends the reading. The caller's pointer is still null and its count 0,
        // so there is nothing for it to free.
        delete[] table;
        return -1;
      }
      HDScriptLine &l = table[filled++];
      l.time = v[0];
      l.steer = v[1];
      l.throttle = v[2];
      l.brake = v[3];
      l.handbrake = v[4];
      l.clutch = v[5];
      // The checks above left a whole number within the range, so the cast loses nothing.
      l.gear = (int32_t)v[6];
    }
    p = eol + 1;
  }
  *out = table;
  *count = filled;
  return 0;
}

void HDAidNames(uint32_t acted, char *buffer, size_t size) {
  // Entry k names bit k, so the order here has to follow the bit numbers. An acted value of 5
  // gives "oppositelock,walllookahead".
  static const char *const names[AIDBIT_COUNT] = {"oppositelock", "brakehelp",  "walllookahead", "steeringhelp",
                                                   "spinrecovery", "traction",   "stability",     "antilock",
                                                   "autoshift",    "autoclutch", "autoreverse"};
  std::string text;
  for (int k = 0; k < AIDBIT_COUNT; ++k) {
    if (!(acted & (1u << k))) continue;
    if (!text.empty()) text += ',';
    text += names[k];
  }
  // Without the test a size of 0 would make size - 1 wrap round to a huge limit.
  if (size) SafeCopy(buffer, text.empty() ? "-" : text.c_str(), size - 1);
}

double HDForwardSpeed() {
  if (!hdVehicle.IsBuilt()) return 0.0;
  const RigidBody *c = hdVehicle.chassis;
  // The third column of the orientation is the body's z axis in world axes. The car faces the
  // other way along it, hence the minus below.
  const Vector3d z(c->orientation.m[0][2], c->orientation.m[1][2], c->orientation.m[2][2]);
  return -Dot(c->velocity, z);
}

HDScenario::HDScenario()
    : engine(nullptr), scene(nullptr), script(nullptr), scriptCount(0), nextLine(0), inputs{0.0, 0.0, 0.0, 0.0, 0.0, -2},
      seat(nullptr), steps(0), clock(0.0) {}

HDScenario::~HDScenario() { Clear(); }

void HDScenario::Clear() {
  // The scene is let go while the engine it was loaded under still exists. Each pointer is nulled
  // after its release, so this may run again, as it does on LoadGround's failures and then in the
  // destructor.
  if (scene) Scene::Destroy(scene);
  scene = nullptr;
  if (engine) DestroyEngine(&engine);
  engine = nullptr;
  delete[] script;
  script = nullptr;
  scriptCount = nextLine = 0;
  steps = 0;
  clock = 0.0;
  seat = nullptr;
  context = HDStepContext{};
  hTree.Clear();
  surfaceTable.FreeVariables();
  surfaceTable.FreeSurfaces();
}

int HDScenario::LoadGround(const char *folder, char *message, size_t messageSize) {
  // This also drops a script or a seat given earlier, so LoadScript and UseSeat belong after this
  // call.
  Clear();
  FileList list;
  list.Scan("*.scn", false, folder, false);
  // Several scenes are refused just like none, so the ground never depends on the order in which a
  // folder is listed.
  if (list.Count() != 1) {
    SafeFormat(message, messageSize, "%s holds %d scene files; one is needed", folder, (int)list.Count());
    return -1;
  }
  list.First();
  std::string scenePath = list.CurrentPath();
  std::string tec = std::string(folder) + "/specialfx.tec";

  EngineSettings settings;
  settings.SetHeadless();
  CreateEngine(&engine, settings);
  char why[ENGINE_ERROR_SIZE];
  if (Engine::AddSearchPath(folder, false) != 0) {
    // The reason is copied into the local buffer before Clear destroys the engine.
    Engine::GetLastError(nullptr, why, sizeof why);
    SafeFormat(message, messageSize, "%s", why);
    Clear();
    return -1;
  }
  RegisterSessionSceneNames();
  if (Scene::Create(&scene, scenePath.c_str(), 0x200200) != 0) {
    Engine::GetLastError(nullptr, why, sizeof why);
    SafeFormat(message, messageSize, "cannot load %s: %s", scenePath.c_str(), why);
    Clear();
    return -1;
  }
  if (!surfaceTable.ReadFile(tec.c_str(), "")) {
    SafeFormat(message, messageSize, "cannot read %s", tec.c_str());
    Clear();
    return -1;
  }
  hTree.Clear();
  HTree::InitDirections();
  hTree.geometryChecksum = 0xFFFFFFFFu;
  HatTriangleList triangles;
  hTree.GatherTriangles(scene, triangles);
  HTree::PrepareTriangles(0, triangles);
  // A scene can load and still yield nothing to drive on. It is refused before bounds and cells
  // are made from an empty list.
  if (triangles.count == 0) {
    SafeFormat(message, messageSize, "%s has no drivable triangle", scenePath.c_str());
    Clear();
    return -1;
  }
  hTree.SetGridBounds(triangles);
  hTree.WriteFile(nullptr, triangles);
  hTree.BuildGridCells();
  return 0;
}

int HDScenario::LoadScript(const char *path, char *message, size_t messageSize) {
  FILE *in = OpenProgramFile(path, "rb");
  if (!in) {
    SafeFormat(message, messageSize, "cannot read %s", path);
    return -1;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  fclose(in);
  // The old script goes only once the new file has been opened and read, so a wrong path leaves it
  // in use. A file that fails to parse leaves no script at all.
  delete[] script;
  script = nullptr;
  // The clock is not rewound here. A script loaded in mid-run has all its lines up to the present
  // time applied by the next Step.
  scriptCount = nextLine = 0;
  int count = 0;
  if (ParseHDScript(text.data(), text.size(), &script, &count, message, messageSize) != 0) return -1;
  scriptCount = count;
  return 0;
}

void HDScenario::UseSeat(HDScenarioSeat *driverSeat) { seat = driverSeat; }

void HDScenario::BindPlayerSlot() {
  Slot &slot = slots[0];
  slot.vehicle.control = 0;
  dynMan.order[0] = &slot;
  dynMan.playerSlot = &slot;
}

void HDScenario::Place(double x, double y, double z, double yawDegrees, double speed) {
  HDVehicle &h = hdVehicle;
  if (!h.IsBuilt()) return;
  const double yaw = yawDegrees * kDegrees;
  // The height of the tires under the body is not known beforehand, so the car is first put 2 m
  // up, measured there and then shifted by the difference.
  h.PlaceAt(Vector3d(x, y + 2.0, z), Vector3d(0.0, yaw, 0.0));
  // The lowest tire point over the ground under it, of all four tires.
  double lowest = 1e300;
  for (const HDWheel &w : h.wheels) {
    if (!w.wheelBody) continue;
    const Vector3d &c = w.wheelBody->position;
    double ground = 0.0;
    // A wheel with no ground under it is measured against height 0.
    if (!GroundUnder(c.x, c.z, &ground)) ground = 0.0;
    const double gap = c.y - w.radius - ground;
    if (gap < lowest) lowest = gap;
  }
  // With y = 0 and a smallest gap of 1.7 m the shift is 0.05 - 1.7 = -1.65 m, which leaves 0.05 m.
  // If no wheel was measured, lowest still holds its start value and the car stays where it is.
  if (lowest < 1e300) h.Translate(Vector3d(0.0, y + 0.05 - lowest, 0.0));
  const Matrix3d &r = h.chassis->orientation;
  const Vector3d forward(-r.m[0][2], -r.m[1][2], -r.m[2][2]);
  h.TakeOver(forward * speed, Vector3d());
  // The driver turns the ignition on, as the Ignition control does in a session: a car taken
  // over at rest has its engine at idle speed but the ignition of a new build.
  h.ignition = 1;
  h.time = 0.0;
  // Steps, clock and script position go back together with the car's time; a position left behind
  // would skip the early lines of the script.
  steps = 0;
  clock = 0.0;
  nextLine = 0;
}

void HDScenario::Step() {
  HDVehicle &h = hdVehicle;
  // The clock still stands at the start of this step. With steps of 0.0025 s a line for 0.001
  // waits for the second step, and of several lines due at once the last one holds.
  while (nextLine < scriptCount && script[nextLine].time <= clock) {
    const HDScriptLine &l = script[nextLine++];
    inputs.steering = l.steer;
    inputs.throttle = l.throttle;
    inputs.brake = l.brake;
    inputs.handbrake = l.handbrake;
    inputs.clutch = l.clutch;
    inputs.gearRequest = l.gear;
  }
  // The script is followed even while a seat is in use, so going back to it resumes at the current
  // time. The car keeps this pointer after the call, so the scenario has to stay in place while
  // the car can still step from it.
  h.scriptedInputs = seat ? nullptr : &inputs;
  if (seat) seat->BeginStep(clock, h.stepSize, &context);
  // Set after BeginStep, which may write the context, and before the copy the car receives.
  context.seat = seat;
  h.context = context;
  ++steps;
  // The clock as the dynamics manager keeps it: whole steps from the start.
  clock = (double)steps * h.stepSize;
  // The car is given the time at the end of the step, narrowed to float. Format prints the same
  // narrowed value.
  h.Step((float)clock);
}

void HDScenario::Format(char *buffer, size_t size) const {
  const HDVehicle &h = hdVehicle;
  if (!h.IsBuilt()) {
    if (size) buffer[0] = 0;
    return;
  }
  const RigidBody *c = h.chassis;
  const Vector3d e = c->orientation.ToEuler();
  std::string line;
  // Nine significant digits tell any two floats apart but not any two doubles, so equal lines do
  // not prove equal states to the last bit.
  char part[400];
  auto add = [&](const char *text) { line += text; };
  SafeFormat(part, sizeof part, "t=%.9g pos=%.9g,%.9g,%.9g vel=%.9g,%.9g,%.9g euler=%.9g,%.9g,%.9g", (double)(float)clock,
             c->position.x, c->position.y, c->position.z, c->velocity.x, c->velocity.y, c->velocity.z, e.x, e.y, e.z);
  add(part);
  // The index f picks both the label here and the field in the chain below; a new entry needs a
  // change in both and in the loop's bound.
  const char *names[5] = {" load=", " grip=", " spin=", " depth=", " slide="};
  for (int f = 0; f < 5; ++f) {
    add(names[f]);
    for (int i = 0; i < HDW_COUNT; ++i) {
      const HDWheel &w = h.wheels[i];
      const double v = f == 0 ? w.load : f == 1 ? w.gripUsage : f == 2 ? w.spinRate : f == 3 ? w.penetration : w.slidingSpeed;
      SafeFormat(part, sizeof part, i ? ",%.9g" : "%.9g", v);
      add(part);
    }
  }
  SafeFormat(part, sizeof part, " engine=%.9g clutchside=%.9g gear=%d flat=%.9g substeps=%d", h.engineSpeed,
             h.clutchSpeed, (int)h.gearInMesh, h.frontLateralForce, (int)h.lastSubsteps);
  add(part);
  SafeFormat(part, sizeof part, " rawthrottle=%.9g rawbrake=%.9g rawsteer=%.9g throttle=%.9g brake=%.9g steer=%.9g",
             h.rawThrottle, h.rawBrake, h.rawSteering, h.throttle, h.brake, h.steering);
  add(part);
  SafeFormat(part, sizeof part, " clutch=%.9g shiftclutch=%.9g target=%d shiftcode=%d ignition=%d starter=%.9g", h.clutch,
             h.shiftClutch, (int)h.targetGear, (int)h.shiftCode, (int)h.ignition, h.starterTimeLeft);
  add(part);
  // A car without an owner prints 0 as its reason.
  SafeFormat(part, sizeof part, " oil=%.9g water=%.9g fuel=%.9g reason=%d aids=", h.oilTemperature, h.waterTemperature,
             h.fuel, h.owner ? h.owner->scoring.retireReason : 0);
  add(part);
  HDAidNames(h.aidsActed, part, sizeof part);
  add(part);
  const char *wheelNames[4] = {" braketorque=", " pressure=", " wear=", " braketemp="};
  for (int f = 0; f < 4; ++f) {
    add(wheelNames[f]);
    for (int i = 0; i < HDW_COUNT; ++i) {
      const HDWheel &w = h.wheels[i];
      const double v = f == 0 ? w.appliedBrakeTorque : f == 1 ? w.pressure : f == 2 ? w.wearState : w.brakeTemperature;
      SafeFormat(part, sizeof part, i ? ",%.9g" : "%.9g", v);
      add(part);
    }
    // The tread temperatures have three values a wheel, so they do not fit the chain above and are
    // written as one list straight after the brake torques.
    if (f == 0) {
      add(" tread=");
      for (int i = 0; i < HDW_COUNT; ++i)
        for (int z = 0; z < 3; ++z) {
          SafeFormat(part, sizeof part, i || z ? ",%.9g" : "%.9g", h.wheels[i].treadTemperature[z]);
          add(part);
        }
    }
  }
  if (size) SafeCopy(buffer, line.c_str(), size - 1);
}

}  // namespace ktrn
