// The contact work of one 40 Hz step among 200 resting cones along a 2 km track and 40 static
// wall pieces: first the search grid alone (sixteen cars refiled in the moving lists, each
// asking for the objects near it), then the whole step as the dynamics manager runs it
// (`CollisionRegistry::Update` and `Vehicle::Step` for sixteen built cars, each with its body
// instance tested against the walls near it and its box against the cones near it). The step
// may not allocate: the "allocations" counter counts every operator new in the timed loop.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/scene.h"
#include "gamesetup/carsetup.h"
#include "physics/tiremanager.h"
#include "platform/sys_public.h"
#include "presentation/vehgraphics.h"
#include "shell/game.h"
#include "tests/app/vehicle/plane_ground.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/scenenames.h"
#include "vehicle/searchgrid.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicledesc.h"

using ktrn::CollisionObject;
using ktrn::searchGrid;

std::atomic<long> allocations{0};
// Kept out of line: inlined into their callers, the compiler takes free() for a mismatch.
__attribute__((noinline)) void *operator new(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(n ? n : 1)) return p;
  abort();
}
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

void Count(CollisionObject *, void *context) { ++*static_cast<int *>(context); }

void BM_GridStepSixteenCars(benchmark::State &state) {
  searchGrid.minX = searchGrid.minZ = -1000.0f;
  searchGrid.scaleX = searchGrid.scaleZ = 8.0f / 2000.0f;
  std::vector<CollisionObject> cones(200), walls(40), cars(16);
  for (int i = 0; i < 200; i++) {
    const float a = 6.2831853f * i / 200.0f;
    cones[i].centre[0] = 800.0f * std::cos(a);
    cones[i].centre[2] = 800.0f * std::sin(a);
    cones[i].radius = 0.4f;
    searchGrid.InsertResting(&cones[i]);
  }
  for (int i = 0; i < 40; i++) {
    const float a = 6.2831853f * i / 40.0f;
    walls[i].centre[0] = 820.0f * std::cos(a);
    walls[i].centre[2] = 820.0f * std::sin(a);
    walls[i].radius = 70.0f;
    searchGrid.InsertStatic(&walls[i]);
  }
  int step = 0, found = 0;
  for (auto _ : state) {
    searchGrid.ClearMoving();
    for (int c = 0; c < 16; c++) {
      const float a = 0.02f * c + 0.001f * step;
      cars[c].centre[0] = 800.0f * std::cos(a);
      cars[c].centre[2] = 800.0f * std::sin(a);
      cars[c].radius = 3.0f;
      cars[c].object = &cars[c];
      searchGrid.InsertMoving(&cars[c]);
    }
    for (int c = 0; c < 16; c++) {
      searchGrid.QueryObjects(reinterpret_cast<const ktrn::Vehicle *>(&cars[c]), cars[c].centre, 6.0f, Count, &found);
      searchGrid.QueryStatic(cars[c].centre, 3.0f, Count, &found);
    }
    step++;
  }
  benchmark::DoNotOptimize(found);
  searchGrid.Clear();
}
BENCHMARK(BM_GridStepSixteenCars);

}  // namespace

namespace {

using namespace ktrn;

bool WriteBox(const char *file, const float lo[3], const float hi[3]) {
  MeshWriter w;
  w.SetName(file);
  const int s = w.AddSection(w.AddMaterial("MAT"), false);
  for (int i = 0; i < 8; i++) {
    MeshWriterVertex v = {};
    v.position[0] = (i & 1) ? hi[0] : lo[0];
    v.position[1] = (i & 2) ? hi[1] : lo[1];
    v.position[2] = (i & 4) ? hi[2] : lo[2];
    w.AddVertex(s, v);
  }
  static const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto &f : faces) {
    w.AddTriangle(s, f[0], f[1], f[2]);
    w.AddTriangle(s, f[0], f[2], f[3]);
  }
  std::vector<uint8_t> bytes;
  if (w.Build(bytes, false) != 0) return false;
  FILE *out = fopen(file, "wb");
  if (!out) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return fclose(out) == 0 && ok;
}

Engine *engine = nullptr;
Scene *scene = nullptr;

void CountNear(CollisionObject *, void *context) { ++*static_cast<int *>(context); }
double clock = 0.0;

// The track: 200 cones on a circle of 800 m, 40 wall blocks outside it, and sixteen built cars
// 2.5 m inside the cone line, each with its body instance.
bool BuildSession() {
  if (scene) return true;
  char folder[] = "/tmp/zek_bench_contacts_XXXXXX";
  if (!mkdtemp(folder) || !Sys_ChangeFolder(folder)) return false;
  const float coneLo[3] = {-0.15f, 0.0f, -0.15f}, coneHi[3] = {0.15f, 0.5f, 0.15f};
  const float bodyLo[3] = {-0.9f, 0.1f, -2.0f}, bodyHi[3] = {0.9f, 1.0f, 2.0f};
  if (!WriteBox("CONE.VMH", coneLo, coneHi) || !WriteBox("BODY.VMH", bodyLo, bodyHi)) return false;
  std::string text;
  char line[256];
  for (int i = 0; i < 200; i++) {
    const float a = 6.2831853f * float(i) / 200.0f;
    snprintf(line, sizeof line, "INSTANCE=CONE%d\n{\n MOVEABLE=TRUE\n MESHFILE=CONE.VMH\n POS=(%g,0,%g)\n}\n", i,
             800.0 * std::cos(a), 800.0 * std::sin(a));
    text += line;
  }
  for (int i = 0; i < 40; i++) {
    // One beside each car's place, the rest spread over the far side.
    const float a = i < 16 ? 6.2831853f * float(i) * 12.0f / 200.0f : 6.2831853f * (float(i - 16) + 0.5f) / 24.0f;
    const float cx = 805.0f * std::cos(a), cz = 805.0f * std::sin(a);
    const float lo[3] = {cx - 5.0f, 0.0f, cz - 5.0f}, hi[3] = {cx + 5.0f, 2.0f, cz + 5.0f};
    char file[32];
    snprintf(file, sizeof file, "WALL%d.VMH", i);
    if (!WriteBox(file, lo, hi)) return false;
    snprintf(line, sizeof line, "INSTANCE=WALL%d\n{\n MESHFILE=%s COLLTARGET=TRUE\n}\n", i, file);
    text += line;
  }
  FILE *out = fopen("TRACK.SCN", "wb");
  if (!out || fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) return false;

  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
  if (CreateEngine(&engine, settings) != 0) return false;
  RegisterSessionSceneNames();
  if (Scene::Create(&scene, "TRACK.SCN", 0) != 0) return false;
  searchGrid.InitFromScene(scene);
  collisionRegistry.BuildFromScene(scene, 20);

  const std::string fixtures = std::string(ZEK_FIXTURES) + "/simcar/";
  tireManager.LoadBrandsFrom(fixtures.c_str());
  game.sessionKind = SESSION_RACE;
  BuildPlaneGround(1000.0);
  const std::string file = fixtures + "SIMCAR.HDC";
  for (int i = 0; i < 16; ++i) {
    Slot &slot = slots[i];
    slot.SetIndex(i);
    slot.flags = SLOT_FLAGS_INITIAL;
    Vehicle &car = slot.vehicle;
    VehicleDesc desc;
    CarSetup setup;
    if (desc.ReadFile(file.c_str(), setup, VEHICLE_READ_PHYSICS) != 0) return false;
    // Tested against the scene at every step, as the local player's car is.
    car.control = CONTROL_PLAYER;
    for (int k = 0; k < 3; ++k) {
      car.shape.rootBounds[k] = bodyLo[k];
      car.shape.rootBounds[k + 3] = bodyHi[k];
    }
    const float x[4] = {0.81f, -0.81f, 0.78f, -0.78f}, z[4] = {-1.5f, -1.5f, 1.5f, 1.5f};
    for (int w = 0; w < 4; ++w) {
      car.graphics.wheels[w].tyre.position[0] = x[w];
      car.graphics.wheels[w].tyre.position[2] = z[w];
    }
    car.ConfigureSubsteps(desc);
    const int built = car.BuildModel(setup, desc, file.c_str());
    desc.Destroy();
    if (built != 0) return false;
    char name[16];
    snprintf(name, sizeof name, "SLOT%03d", i);
    Instance *root = nullptr;
    if (scene->LoadInstance(&root, name, "BODY.VMH", nullptr, INSTANCE_MOVABLE) != 0) return false;
    car.graphics.root.instance = root;
    // Beside a cone, 2.5 m inside their line (clear of it and of the wall), driving along it.
    const float a = 6.2831853f * (float(i) * 12.0f) / 200.0f;
    car.SetPose(Vector3{797.5f * std::cos(a), 0.0f, 797.5f * std::sin(a)}, Vector3{0.0f, -a, 0.0f});
    car.PlaceOnGround();
    car.SetForwardSpeed(30.0f);
    car.UpdateGraphicsTransform();
    car.graphics.ApplyRootPose();
    collisionRegistry.AddVehicle(&car);
  }
  return true;
}

void ContactStep() {
  clock += 0.025;
  collisionRegistry.Update(clock);
  for (int i = 0; i < 16; ++i) slots[i].vehicle.Step();
}

void BM_ContactStepSixteenCars(benchmark::State &state) {
  if (!BuildSession()) {
    state.SkipWithError("the scene or the fixture car cannot be built");
    return;
  }
  for (int k = 0; k < 8; ++k) ContactStep();  // the grid's lists grow to their size
  const long before = allocations.load();
  for (auto _ : state) ContactStep();
  state.counters["allocations"] = double(allocations.load() - before);
  // How much each step had to look at: the objects and static pieces near the cars.
  int near = 0, nearStatic = 0;
  for (int i = 0; i < 16; ++i) {
    const Vehicle &car = slots[i].vehicle;
    const float c[3] = {car.position.x, car.position.y, car.position.z};
    const float r = std::fmax(car.pointAhead.Length() + 3.2f, car.boundingRadius);
    searchGrid.QueryObjects(&car, c, r, CountNear, &near);
    searchGrid.QueryStatic(c, r, CountNear, &nearStatic);
  }
  state.counters["nearObjects"] = near;
  state.counters["nearStatic"] = nearStatic;
}
BENCHMARK(BM_ContactStepSixteenCars);

}  // namespace
