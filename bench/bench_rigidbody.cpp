// The rigid-body system of a car at the fixed step of 1/400 s: a chassis and four corners, each
// a wheel on a spindle held by five links (40 constraint rows), loaded from the test car file.
// One iteration is one sub-step as the car model runs it: forces, solve, half step, forces,
// solve, full step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/cipher.h"
#include "engine/datafile.h"
#include "physics/rbdesc.h"
#include "physics/rbsystem.h"

using namespace ktrn;

namespace {

struct Car {
  RigidBodySystem system;
  RigidBody *body = nullptr;
  RigidBody *spindle[4] = {};
  RigidBody *wheel[4] = {};

  bool Load(const char *file) {
    if (system.Load(file, Cipher_DefaultKey()) != 0) {
      fprintf(stderr, "%s: %s", file, LastBodyLoadError());
      return false;
    }
    body = system.FindBody("body");
    const char *spindles[4] = {"fl_spindle", "fr_spindle", "rl_spindle", "rr_spindle"};
    const char *wheels[4] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
    for (int c = 0; c < 4; c++) {
      spindle[c] = system.FindBody(spindles[c]);
      wheel[c] = system.FindBody(wheels[c]);
      if (!spindle[c] || !wheel[c]) return false;
    }
    return body != nullptr;
  }

  // Gravity, a spring-damper per corner, a tire spring on flat ground and a drive torque.
  void Forces() {
    for (int i = 0; i < system.bodyCount; i++)
      system.bodies[i].force += Vector3d(0, -9.81 * system.bodies[i].mass, 0);
    for (int c = 0; c < 4; c++) {
      RigidBody *s = spindle[c], *w = wheel[c];
      double travel = s->position.y - body->position.y + 0.05;
      double fs = -60000.0 * travel - 3000.0 * (s->velocity.y - body->velocity.y) + 1500.0;
      s->force += Vector3d(0, fs, 0);
      body->AddForceAtPoint(s->position, Vector3d(0, -fs, 0));
      double penetration = 0.3 - w->position.y;
      if (penetration > 0) {
        double fy = 200000.0 * penetration - 1500.0 * w->velocity.y;
        if (fy < 0) fy = 0;
        double fz = -0.5 * fy * (w->velocity.z - w->angularVelocity.x * 0.3);
        w->AddForceAtPoint(w->position - Vector3d(0, 0.3, 0), Vector3d(0, fy, fz));
      }
      Vector3d drive = w->orientation.Apply(Vector3d(120.0, 0, 0));
      w->torque += drive;
      s->torque -= drive;
    }
  }

  double Step(double h) {
    system.ClearForces();
    Forces();
    system.Solve();
    system.ApplyConstraintForces();
    system.HalfStep(h / 2);
    system.ClearForces();
    Forces();
    system.Solve();
    system.ApplyConstraintForces();
    return system.FullStep(h);
  }
};

const double kStep = 1.0 / 400.0;

std::string FixturePath(const char *name) { return std::string(ZEK_FIXTURES) + "/rigidbody/" + name; }

// The same car with a fuel tank jointed to the chassis: 43 rows, which no fixed pattern
// accepts, so the general sparse solver runs. Held in a memory file.
const char *GeneralCarFile() {
  static const char *name = "?|bench_general_car.sp";
  static bool made = false;
  if (made) return name;
  std::string text;
  FILE *f = fopen(FixturePath("car40.sp").c_str(), "rb");
  if (!f) return name;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
  fclose(f);
  // Bodies must come before the constraints that name them: the tank goes first.
  text = "[BODY]\nname=fuel_tank mass=50.0 inertia=(2.0,2.0,2.0) pos=(0.0,0.3,0.8)\n\n" + text +
         "\n[JOINT]\nname=tank_mount posbody=fuel_tank negbody=body pos=(0.0,0.3,0.8)\n";
  DataFile out;
  if (out.OpenWrite(name, DATAFILE_MEMORY, 1, false, false)) {
    out.Write(text.data(), (int)text.size());
    out.Close();
    made = true;
  }
  return name;
}

// The test car, loaded and run until it rests; false, with the run marked failed, when it
// cannot be loaded.
bool LoadSettled(Car &car, benchmark::State &state, bool general) {
  std::string file = general ? GeneralCarFile() : FixturePath("car40.sp");
  if (!car.Load(file.c_str())) {
    state.SkipWithError("cannot load the test car");
    return false;
  }
  for (int i = 0; i < 400; i++) car.Step(kStep);
  return true;
}

void BM_CarStep(benchmark::State &state, bool general) {
  Car car;
  if (!LoadSettled(car, state, general)) return;
  for (auto _ : state) benchmark::DoNotOptimize(car.Step(kStep));
  state.counters["rows"] = car.system.rowCount;
  state.counters["pattern"] = car.system.PatternSolverIndex();
  state.counters["steps/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_CarSolve(benchmark::State &state, bool general) {
  Car car;
  if (!LoadSettled(car, state, general)) return;
  car.system.ClearForces();
  car.Forces();
  for (auto _ : state) {
    car.system.Solve();
    benchmark::DoNotOptimize(car.system.vector[0]);
  }
}

void BM_CarStepPattern40(benchmark::State &state) { BM_CarStep(state, false); }
void BM_CarStepGeneral43(benchmark::State &state) { BM_CarStep(state, true); }
void BM_CarSolvePattern40(benchmark::State &state) { BM_CarSolve(state, false); }
void BM_CarSolveGeneral43(benchmark::State &state) { BM_CarSolve(state, true); }

}  // namespace

BENCHMARK(BM_CarStepPattern40);
BENCHMARK(BM_CarStepGeneral43);
BENCHMARK(BM_CarSolvePattern40);
BENCHMARK(BM_CarSolveGeneral43);
