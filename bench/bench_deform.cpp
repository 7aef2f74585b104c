// The damage graphics of the bundled car: building its dentable pieces (vertex records sorted
// by height, each vertex's faces found by bisection, force fields) and one impact on its body,
// applied with the shading of the moved vertices and taken back again (a replay seeking over
// it). The aims are under 5 ms for the build and under 0.5 ms for the impact, with nothing
// allocated by the impact.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "platform/sys_public.h"
#include "presentation/damagedescription.h"
#include "presentation/vehgraphics.h"
#include "vehicle/scenenames.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

static long allocations = 0;
static bool counting = false;
__attribute__((noinline)) void *operator new(size_t n) {
  if (counting) ++allocations;
  if (void *p = malloc(n ? n : 1)) return p;
  abort();
}
__attribute__((noinline)) void operator delete(void *p) noexcept { free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { free(p); }

using namespace ktrn;

namespace {

struct Car {
  Engine *engine = nullptr;
  Scene *scene = nullptr;
};

bool Open(Car &c, std::string *why) {
  if (!Sys_ChangeFolder(ZEK_DATA_DIR)) return *why = "no sample data at " ZEK_DATA_DIR, false;
  EngineSettings settings;
  settings.SetHeadless();
  if (CreateEngine(&c.engine, settings) != 0) return *why = "no engine", false;
  RegisterSessionSceneNames();
  c.scene = new Scene();
  SetCarScene(c.scene);
  vehicleDatabase.count = 1;
  VehicleEntry &e = vehicleDatabase.entries[0];
  e.path.Assign("GameData\\Teams\\ZEK\\bench.car");
  e.graphicsFile.Assign("GameData\\shared\\ZEK_Q9.CAS");
  SafeCopy(e.manufacturer, "ZEK");
  char path[64];
  SafeFormat(path, sizeof path, "/tmp/zek_bench_deform_%d.scn", int(getpid()));
  Slot &s = slots[0];
  s.SetIndex(0);
  s.SetVehicle(0);
  s.SetControl(CONTROL_AI);
  GraphicsFileOptions options = {CONTROL_AI, 3, nullptr};
  if (!PreprocessGraphicsSpec(path, &e, 0, options)) return *why = "the car's description does not expand", false;
  s.vehicle.graphics.Init(path, 0, 0, false);
  remove(path);
  if (!s.vehicle.graphics.root.instance) return *why = "the car did not load", false;
  return true;
}

void Close(Car &c) {
  slots[0].vehicle.graphics.Clear();
  SetCarScene(nullptr);
  delete c.scene;
  vehicleDatabase.count = 0;
  if (c.engine) DestroyEngine(&c.engine);
}

int BodyVertices(const VehGraphics &g) { return g.deformableCount > 0 ? g.deformable[0].vertexCount : 0; }

void BM_BuildDeformableParts(benchmark::State &state) {
  Car c;
  std::string why;
  if (!Open(c, &why)) {
    state.SkipWithError(why.c_str());
    Close(c);
    return;
  }
  VehGraphics &g = slots[0].vehicle.graphics;
  DamageDescription limits;
  DamageSphere field = {{0.0f, 0.5f, 0.0f}, 0.25f, 0.0f};
  limits.forceFields = &field;
  limits.forceFieldCount = 1;
  for (auto _ : state) g.BuildDeformableParts(limits);
  limits.forceFields = nullptr;
  limits.forceFieldCount = 0;
  state.counters["parts"] = g.deformableCount;
  state.counters["bodyVertices"] = BodyVertices(g);
  Close(c);
}
BENCHMARK(BM_BuildDeformableParts)->Unit(benchmark::kMillisecond);

void BM_ImpactOnTheBody(benchmark::State &state) {
  Car c;
  std::string why;
  if (!Open(c, &why)) {
    state.SkipWithError(why.c_str());
    Close(c);
    return;
  }
  VehGraphics &g = slots[0].vehicle.graphics;
  // A hit on the body's front corner, from the side.
  const float *b = g.shape.rootBounds;
  const Vector3 at{b[3] + g.shape.bodyOffset[0], b[4] + g.shape.bodyOffset[1], b[2] + g.shape.bodyOffset[2]};
  const Vector3 push{-0.2f, -0.1f, 0.1f};
  allocations = 0;
  counting = true;
  for (auto _ : state) {
    g.AddImpact(1.0f, at, push);
    g.ResetDeformation();
  }
  counting = false;
  float largest = 0.0f;
  g.AddImpact(1.0f, at, push);
  state.counters["moved"] = g.deformableCount > 0 ? g.deformable[0].CountMoved(&largest) : 0;
  state.counters["allocations"] = double(allocations);
  state.counters["bodyVertices"] = BodyVertices(g);
  Close(c);
}
BENCHMARK(BM_ImpactOnTheBody)->Unit(benchmark::kMicrosecond);

}  // namespace
