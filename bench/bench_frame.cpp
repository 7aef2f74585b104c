// One frame of the sample track with sixteen cars in front of MAINVIEW, the view the game shows:
// first on the recording device (the CPU time of the traversal, the binding, the state caches
// and the constants: the recording device itself does next to nothing), then on OpenGL in a
// 1280 x 720 window (Mesa's software renderer where there is no card) when a context can be
// made. Counters: draws, primitives, render states sent and programs bound per frame. The
// sample content comes from the build's data folder. The OpenGL frame runs twice, without and
// with the cars' shadows (each car a dynamic caster, the road a receiver), to give their cost.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/mesh.h"
#include "engine/scene/shadowcaster.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "platform/sys_window.h"
#include "vehicle/scenenames.h"

namespace {

struct Frame {
  Engine *engine = nullptr;
  Scene *scene = nullptr;
  SysWindow *window = nullptr;
  SysGfxRecordDesc desc;
  bool ready = false;
};

void Close(Frame &f) {
  if (f.scene) Scene::Destroy(f.scene);
  if (f.engine) DestroyEngine(&f.engine);
  if (f.window) Sys_DestroyWindow(f.window);
  engineDeviceRendererFactory = nullptr;
  f = Frame();
}

// The engine on a device (recording or OpenGL), the sample track and sixteen car bodies placed
// in two columns ahead of the view.
bool Open(Frame &f, bool opengl, bool shadows, std::string *why) {
  if (chdir(ZEK_DATA_DIR) != 0) return *why = "no sample data at " ZEK_DATA_DIR, false;
  if (opengl) {
    if (!Sys_VideoInit()) return *why = "no video system", false;
    SysWindowDesc d = {"bench", 0, 0, 1280, 720, true, true};
    f.window = Sys_CreateWindow(&d);
    if (!f.window) return *why = "no window", false;
    engineDeviceRendererFactory = CreateDeviceRenderer;
  } else {
    SysGfxRecordAdapter a;
    a.modes.push_back({1280, 720, SYS_GFX_X8R8G8B8, 60});
    f.desc.adapters.push_back(a);
    SetRecordingDescription(&f.desc);
    engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  }
  EngineSettings settings;
  settings.flags = ENGINE_SHADER_FILES | ENGINE_NO_SYSINFO;
  settings.SetConfigDir(".");
  settings.SetConfigFile("gfx.zek");
  if (CreateEngine(&f.engine, settings) != 0 || !dynamic_cast<DeviceRenderer *>(renderer))
    return *why = "no graphics device", false;
  f.engine->SetWindow(f.window, f.window, nullptr);
  if (f.engine->SelectAdapterMode(0, 1280, 720, 8, 1, 0, 0) != 0) return *why = "no 1280 x 720 device", false;
  RegisterSessionSceneNames();
  Engine::AddSearchPath("GameData/Locations/Nuerburgring", false);
  Engine::AddSearchPath("GameData/shared", false);
  if (Scene::Create(&f.scene, "GameData/Locations/Nuerburgring/GPNuerburgring.TRK", 0x200200 | (shadows ? 0x30000 : 0)) != 0)
    return *why = "the track does not load", false;
  View *view = f.scene->FindView("MAINVIEW", nullptr);
  if (!view) return *why = "no MAINVIEW", false;
  view->SetActive(true);
  // Ahead of the eye along the view's heading: two columns of eight, 8 m apart.
  float x, y, z, a, b, c;
  view->GetPositionOrientation(&x, &y, &z, &a, &b, &c);
  const float fx = -sinf(b), fz = cosf(b), sx = fz, sz = -fx;
  for (int i = 0; i < 16; i++) {
    const float ahead = 30.0f + 8.0f * (float)(i / 2), side = (i % 2) ? 2.5f : -2.5f;
    char name[16];
    snprintf(name, sizeof name, "CAR%d", i);
    Instance *car = nullptr;
    if (f.scene->LoadInstance(&car, name, "ZEK_Q9_BODY.VMH", nullptr, INSTANCE_MOVABLE) != 0 || !car)
      return *why = "the car does not load", false;
    car->local.SetPosition(-x + fx * ahead + sx * side, -y - 10.0f, -z + fz * ahead + sz * side);
    car->flags |= INSTANCE_MOVED;
    if (shadows && f.scene->CreateShadowCaster(static_cast<Mesh *>(car->meshes.ItemAt(0)), car, 128, 128,
                                               CASTER_KIND_TEXTURE | CASTER_KIND_DYNAMIC) != 0)
      return *why = "no shadow caster", false;
  }
  if (shadows) {
    const float sun[3] = {0.3f, -0.8f, 0.5f};
    f.scene->SetShadowDirection(sun);
  }
  f.scene->UploadMeshes(true, true);
  f.ready = true;
  return true;
}

void RenderFrames(benchmark::State &state, bool opengl, bool shadows = false) {
  Frame f;
  std::string why;
  if (!Open(f, opengl, shadows, &why)) {
    Close(f);
    state.SkipWithError(why.c_str());
    return;
  }
  DeviceRenderer *r = static_cast<DeviceRenderer *>(renderer);
  Scene::RenderAll(false);  // pools and caches grow in the first frame
  f.engine->Present();
  for (auto _ : state) {
    r->ResetCounters();
    Scene::RenderAll(false);
    f.engine->Present();
  }
  state.counters["draws"] = (double)r->drawCount;
  state.counters["primitives"] = (double)r->primitiveCount;
  state.counters["states"] = (double)r->stateCount;
  state.counters["programs"] = (double)r->programCount;
  Close(f);
}

void BM_FrameRecording(benchmark::State &state) { RenderFrames(state, false); }
void BM_FrameOpenGL(benchmark::State &state) { RenderFrames(state, true); }
void BM_FrameOpenGLShadows(benchmark::State &state) { RenderFrames(state, true, true); }

}  // namespace

BENCHMARK(BM_FrameRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameOpenGLShadows)->Unit(benchmark::kMillisecond)->UseRealTime();
