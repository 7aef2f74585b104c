// One frame of the car graphics of a full field: sixteen sample cars loaded into one scene on
// the recording device, each placed, steered, braking and lit every frame, the viewed one (the
// player's, with a suspension piece) bending its suspension with the camera within 50 m. The
// aim is well under 100 microseconds a frame for the whole field, with nothing allocated.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "platform/sys_public.h"
#include "presentation/basecam.h"
#include "presentation/camman.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "vehicle/dynman.h"
#include "vehicle/scenenames.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

// Counts the heap allocations made while the frames run. Kept out of line: inlined into their
// callers, the compiler takes free() for a mismatch.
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

const int kCars = 16;

struct Field {
  Engine *engine = nullptr;
  Scene *scene = nullptr;
  SysGfxRecordDesc desc;
  StaticCam camera;
};

bool Open(Field &f, std::string *why) {
  if (!Sys_ChangeFolder(ZEK_DATA_DIR)) return *why = "no sample data at " ZEK_DATA_DIR, false;
  SysGfxRecordAdapter a;
  a.modes.push_back({1280, 720, SYS_GFX_X8R8G8B8, 60});
  f.desc.adapters.push_back(a);
  SetRecordingDescription(&f.desc);
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_SHADER_FILES | ENGINE_NO_SYSINFO;
  settings.SetConfigDir(".");
  settings.SetConfigFile("gfx.zek");
  if (CreateEngine(&f.engine, settings) != 0) return *why = "no engine", false;
  if (f.engine->SelectAdapterMode(0, 1280, 720, 8, 1, 0, 0) != 0) return *why = "no device", false;
  RegisterSessionSceneNames();
  f.scene = new Scene();
  SetCarScene(f.scene);
  vehicleDatabase.count = 1;
  VehicleEntry &e = vehicleDatabase.entries[0];
  e.path.Assign("GameData\\Teams\\ZEK\\bench.car");
  e.graphicsFile.Assign("GameData\\shared\\ZEK_Q9.CAS");
  SafeCopy(e.manufacturer, "ZEK");
  SafeCopy(e.number, "1");
  playerFile.playerDetail.value = 3;
  playerFile.headlightEffects.value = 2;
  playerFile.steeringWheelVisibleInCockpit.value = true;
  char path[64];
  SafeFormat(path, sizeof path, "/tmp/zek_bench_vehgen_%d.scn", int(getpid()));
  for (int i = 0; i < kCars; ++i) {
    Slot &s = slots[i];
    s.SetIndex(i);
    s.SetVehicle(0);
    s.SetControl(i == 0 ? CONTROL_PLAYER : CONTROL_AI);
    GraphicsFileOptions options = {i == 0 ? CONTROL_PLAYER : CONTROL_AI, 3, nullptr};
    if (!PreprocessGraphicsSpec(path, &e, i, options)) return *why = "the car's description does not expand", false;
    if (i == 0) {
      // The viewed car carries a suspension piece to bend: the body's mesh serves.
      FILE *file = fopen(path, "r");
      std::string text;
      char line[512];
      while (file && fgets(line, sizeof line, file)) text += line;
      if (file) fclose(file);
      const size_t root = text.find("INSTANCE=SLOT000\n{\n");
      if (root == std::string::npos) return *why = "no root in the description", false;
      text.insert(root + 19, "INSTANCE=SUSPENSION\n{\nMOVEABLE=TRUE\nMESHFILE=ZEK_Q9_BODY.VMH\n}\n");
      file = fopen(path, "w");
      if (!file) return *why = "cannot rewrite the description", false;
      fputs(text.c_str(), file);
      fclose(file);
    }
    s.vehicle.graphics.Init(path, 1, i == 0 ? 1 : 0, false);
    if (!s.vehicle.graphics.root.instance) return *why = "a car did not load", false;
    s.vehicle.graphics.Reset(false);
    s.vehicle.graphics.SetViewMode(VIEW_EXTERIOR, true);
  }
  remove(path);
  dynMan.viewSlot = dynMan.playerSlot = &slots[0];
  // The camera 10 m behind the viewed car (camera positions are negated).
  f.camera.position = Vector3{0.0f, -2.0f, -10.0f};
  camMan.overrideCamera = &f.camera;
  return true;
}

void Close(Field &f) {
  camMan.overrideCamera = nullptr;
  dynMan.viewSlot = dynMan.playerSlot = nullptr;
  for (int i = 0; i < kCars; ++i) slots[i].vehicle.graphics.Clear();
  SetCarScene(nullptr);
  delete f.scene;
  vehicleDatabase.count = 0;
  if (f.engine) DestroyEngine(&f.engine);
  engineDeviceRendererFactory = nullptr;
  SetRecordingDescription(nullptr);
}

void BM_VehGraphicsField(benchmark::State &state) {
  Field f;
  std::string why;
  if (!Open(f, &why)) {
    state.SkipWithError(why.c_str());
    Close(f);
    return;
  }
  Matrix3 level;
  level.SetIdentity();
  int frame = 0;
  allocations = 0;
  counting = true;
  for (auto _ : state) {
    frameClocks.gameClock += 0.016;
    ++frame;
    for (int i = 0; i < kCars; ++i) {
      VehGraphics &g = slots[i].vehicle.graphics;
      const float t = float(frame) * 0.016f + float(i);
      g.UpdateTransform(Vector3{float(i % 2) * 4.0f, 0.3f, float(i / 2) * 8.0f}, Vector3{0.0f, 0.0f, 0.0f}, level);
      g.SetSteering(std::sin(t));
      slots[i].vehicle.view.brakeLight = (frame / 30 + i) % 2 ? 1 : 0;
      slots[i].vehicle.view.headlight = (frame / 90) % 2 ? 1 : 0;
      for (int w = 0; w < GRAPHICS_WHEELS; ++w) {
        g.SetWheelState(w, 0.33f + 0.02f * std::sin(t * 5.0f + float(w)), t * 30.0f, w < 2 ? 0.1f * std::sin(t) : 0.0f);
        g.SetTreadBlur(w, 30.0f + 40.0f * std::sin(t));
        g.wheels[w].discGlow = 0.5f + 0.5f * std::sin(t);
      }
      g.Update();
    }
  }
  counting = false;
  state.counters["allocations"] = double(allocations);
  state.counters["cars"] = kCars;
  int bent = 0;
  for (const WheelGraphics &w : slots[0].vehicle.graphics.wheels) bent += w.suspensionCount;
  state.counters["bentVertices"] = bent;  // the viewed car's suspension vertices that follow a wheel
  Close(f);
}
BENCHMARK(BM_VehGraphicsField)->Unit(benchmark::kMicrosecond);

}  // namespace
