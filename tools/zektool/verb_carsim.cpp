// zektool carsim: builds a car's simplified model as the program does for a computer-driven car
// in a race, prints what the build computed, then drives the car from rest on a flat ground at
// a fixed throttle, shifting up as the computer drivers do, and prints its progress.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cipher.h"
#include "gamesetup/carsetup.h"
#include "physics/tiremanager.h"
#include "presentation/specialfx.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicledesc.h"

using namespace ktrn;

namespace {

const char kUsage[] = "usage: zektool carsim [--seconds N] [--throttle T] HDCFILE";

// A number option's value; false (after the message) when it is missing or not a number in
// the range.
bool NumberOption(int argc, char **argv, int *i, double lo, double hi, double *out) {
  if (*i + 1 >= argc) return ZekFail("%s needs a value", argv[*i]) == 0;
  const char *text = argv[++*i];
  char *end = nullptr;
  const double v = strtod(text, &end);
  if (end == text || *end || !(v >= lo && v <= hi)) return ZekFail("%s: %s is not a number from %g to %g", argv[*i - 1], text, lo, hi) == 0;
  *out = v;
  return true;
}

// The graphics of a car without its scene: wheel centres where the physics file's track and
// wheelbase put them, on the floor y = 0; every other value 0.
void WheelsFromDescription(const VehicleDesc &desc, VehGraphics &graphics) {
  const float front = float(desc.frontWheelTrack) * 0.5f, rear = float(desc.rearWheelTrack) * 0.5f;
  const float left = float(desc.leftWheelBase) * 0.5f, right = float(desc.rightWheelBase) * 0.5f;
  const float x[4] = {front, -front, rear, -rear};
  const float z[4] = {-left, -right, left, right};
  for (int i = 0; i < 4; ++i) {
    graphics.wheels[i].tyre.position[0] = x[i];
    graphics.wheels[i].tyre.position[1] = 0.0f;
    graphics.wheels[i].tyre.position[2] = z[i];
  }
}

// A flat ground of one dry surface (grip 1) over a 2 km square about the origin.
void BuildGround() {
  surfaceTable.FreeSurfaces();
  surfaceTable.surfaces = new SurfaceEffect[1];
  surfaceTable.surfaceCount = 1;
  surfaceTable.surfaces[0].SetMaterials("GROUND");
  surfaceTable.surfaces[0].dryGrip = 1.0f;
  surfaceTable.surfaces[0].legal = 1;
  HTree::InitDirections();
  HatTriangleList list;
  const auto point = [](double x, double z) {
    HatPoint p;
    p.x = float(x);
    p.y = 0.0;
    p.z = float(z);
    return p;
  };
  const double h = 1000.0;
  HTree::AddSplitTriangle(point(-h, -h), point(h, -h), point(-h, h), 0, list);
  HTree::AddSplitTriangle(point(h, -h), point(h, h), point(-h, h), 0, list);
  HTree::PrepareTriangles(0, list);
  hTree.SetGridBounds(list);
  hTree.WriteFile(nullptr, list);
  hTree.BuildGridCells();
}

void Print(const Vehicle &v) {
  printf("mass %.6g\n", v.mass);
  printf("totalmass %.6g\n", v.totalMass);
  printf("invmass %.6g\n", v.inverseMass);
  printf("inertia %.6g %.6g %.6g\n", v.inertia.x, v.inertia.y, v.inertia.z);
  printf("cgoffset %.6g %.6g %.6g\n", v.cgOffset.x, v.cgOffset.y, v.cgOffset.z);
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    const VehicleWheel &w = v.wheels[i];
    printf("wheel %d %.6g %.6g %.6g %.6g %.6g %.6g %.6g %.6g\n", i, w.mountX, w.centreHeight, w.mountZ, w.loadShare,
           w.staticLoad, w.springRate, w.damperRate, w.radius);
  }
  printf("torquetable %d\n", v.torqueCount);
  printf("gears");
  for (int g = 0; g <= v.forwardGears; ++g) printf(" %.6g", v.gearRatios[g]);
  printf("\nupshift %.6g\n", v.upshiftSpeed);
  printf("downshift");
  for (int g = 1; g <= v.forwardGears; ++g) printf(" %.6g", v.downshiftSpeeds[g]);
  printf("\ndownforce %.6g %.6g\n", v.downforce, v.downforceArm);
  printf("substeps %d\n", v.substepCount);
}

}  // namespace

int VerbCarsim(int argc, char **argv) {
  double seconds = 10.0, throttle = 1.0;
  const char *file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--seconds") == 0) {
      if (!NumberOption(argc, argv, &i, 0.0, 3600.0, &seconds)) return 1;
    } else if (strcmp(argv[i], "--throttle") == 0) {
      if (!NumberOption(argc, argv, &i, 0.0, 1.0, &throttle)) return 1;
    } else if (!file && argv[i][0] != '-') {
      file = argv[i];
    } else {
      return ZekFail("%s", kUsage);
    }
  }
  if (!file) return ZekFail("%s", kUsage);

  config.ReadWithoutWriting();  // a working folder without one keeps the defaults; nothing is written
  Cipher_SetDefaultKey(config.cipherKey);
  tireManager.LoadBrands();
  game.sessionKind = SESSION_RACE;

  VehicleDesc *desc = new VehicleDesc;
  CarSetup *setup = new CarSetup;
  Vehicle *car = new Vehicle;
  car->control = CONTROL_AI;
  TraceCaptureStart(1);
  int result = desc->ReadFile(file, *setup, VEHICLE_READ_PHYSICS);
  if (result == 0) {
    WheelsFromDescription(*desc, car->graphics);
    car->ConfigureSubsteps(*desc);
    result = car->BuildModel(*setup, *desc, file);
  }
  const std::vector<std::string> messages = TraceCaptureStop();
  desc->Destroy();
  delete desc;
  delete setup;
  if (result != 0) {
    for (const std::string &m : messages) fprintf(stderr, "%s\n", m.c_str());
    delete car;
    return ZekFail("%s: the car cannot be simulated", file);
  }
  Print(*car);
  for (const std::string &m : messages) printf("message %s\n", m.c_str());

  BuildGround();
  car->SetPose(Vector3{0, 0, 0}, Vector3{0, 0, 0});
  car->PlaceOnGround();
  car->StartEngine(1);
  car->RequestGear(1);
  const int ticks = int(seconds * 40.0 + 0.5);
  double t = 0.0;
  for (int k = 1; k <= ticks; ++k) {
    if (car->gear >= 1 && car->gear < car->forwardGears && car->engineSpeed > car->upshiftSpeed)
      car->RequestGear(car->gear + 1);
    car->throttle = float(throttle);
    car->brake = 0.0f;
    car->steering = 0.0f;
    t = k / 40.0;
    car->StepDynamics(t);
    if (k % 20 == 0)
      printf("t=%.1f speed=%.2f gear=%d engine=%.1f\n", t, car->velocity.Length(), car->gear, car->engineSpeed);
  }
  delete car;
  hTree.Clear();
  surfaceTable.FreeSurfaces();
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}
