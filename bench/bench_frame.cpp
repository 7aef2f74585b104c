// One frame of the sample track with sixteen cars in front of MAINVIEW, the view the game shows:
// first on the recording device (the CPU time of the traversal, the binding, the state caches
// and the constants: the recording device itself does next to nothing), then on OpenGL in a
// 1280 x 720 window (Mesa's software renderer where there is no card) when a context can be
// made. Counters: draws, primitives, render states sent and programs bound per frame. The
// sample content comes from the build's data folder. The OpenGL frame runs twice, without and
// with the cars' shadows (each car a dynamic caster, the road a receiver), to give their cost,
// and beside the plain frame once more with the sample's effects: full rain around the eye and
// every car smoking, the particle systems updated and drawn as the scene's particle meshes
// (several runs each: min and median).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/mesh.h"
#include "engine/scene/shadowcaster.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "platform/sys_public.h"
#include "platform/sys_window.h"
#include "engine/scene/particlemesh.h"
#include "gamesetup/plrfile.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "shell/config.h"
#include "vehicle/scenenames.h"

namespace {

struct Frame {
  Engine *engine = nullptr;
  Scene *scene = nullptr;
  SysWindow *window = nullptr;
  SysGfxRecordDesc desc;
  bool ready = false;
  bool effects = false;
  float eye[3] = {0, 0, 0};
  float cars[16][3] = {};
};

void Close(Frame &f) {
  if (f.effects) {
    ktrn::specialFX.Post();
    ktrn::vidMan.scene = nullptr;
    ktrn::vidMan.engine = nullptr;
  }
  if (f.scene) Scene::Destroy(f.scene);
  if (f.engine) DestroyEngine(&f.engine);
  if (f.window) Sys_DestroyWindow(f.window);
  engineDeviceRendererFactory = nullptr;
  f = Frame();
}

// The engine on a device (recording or OpenGL), the sample track and sixteen car bodies placed
// in two columns ahead of the view.
bool Open(Frame &f, bool opengl, bool shadows, std::string *why) {
  if (!Sys_ChangeFolder(ZEK_DATA_DIR)) return *why = "no sample data at " ZEK_DATA_DIR, false;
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
    f.cars[i][0] = -x + fx * ahead + sx * side, f.cars[i][1] = -y - 10.0f, f.cars[i][2] = -z + fz * ahead + sz * side;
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
  f.eye[0] = -x, f.eye[1] = -y, f.eye[2] = -z;
  f.ready = true;
  return true;
}

// The sample's effects in the loaded scene, as a session makes them.
bool StartEffects(Frame &f, std::string *why) {
  ktrn::config.seasonDir.Set("GameData/");
  ktrn::config.vehiclesDir.Set("Teams/");
  ktrn::vidMan.scene = f.scene;
  ktrn::vidMan.engine = f.engine;
  ktrn::playerFile.specialFX.value = 4;
  f.effects = true;
  if (!ktrn::surfaceTable.ReadFile("GameData/Locations/specialfx.tec", "")) return *why = "no effects file", false;
  MasFile *stex = nullptr;
  if (Engine::OpenMasFile(&stex, "GameData/Teams/STEX.ZEK", false) != 0) stex = nullptr;
  ktrn::specialFX.CreateSystems();
  if (stex) Engine::CloseMasFile(stex, false);
  if (!ktrn::specialFX.Shortcut(ktrn::REACTION_RAIN) || !ktrn::specialFX.Shortcut(ktrn::REACTION_WHITESMOKE))
    return *why = "no rain or smoke", false;
  ktrn::weather.conditions.rainIntensity = 1.0f;
  return true;
}

// One frame of effects at time t: rain around the eye, a puff of smoke at every car, every
// system moved.
void StepEffects(Frame &f, double t) {
  ktrn::frameClocks.gameFrameTime = 1.0 / 60.0;
  ktrn::frameClocks.gameClock = t;
  ktrn::specialFX.Shortcut(ktrn::REACTION_RAIN)->SpawnRain(f.eye, 1.0f);
  ktrn::ParticleSystem *smoke = ktrn::specialFX.Shortcut(ktrn::REACTION_WHITESMOKE);
  const float up[3] = {0.0f, 1.5f, 0.0f};
  for (const float *car : f.cars) smoke->AddGroundParticle((float)t, car, up, 1.0f, nullptr, false, -1);
  for (int i = 0; i < ktrn::specialFX.systemCount; ++i) ktrn::specialFX.systems[i].Update((float)t, 1.0f / 60.0f);
}

void RenderFrames(benchmark::State &state, bool opengl, bool shadows = false, bool effects = false) {
  Frame f;
  std::string why;
  if (!Open(f, opengl, shadows, &why) || (effects && !StartEffects(f, &why))) {
    Close(f);
    state.SkipWithError(why.c_str());
    return;
  }
  DeviceRenderer *r = static_cast<DeviceRenderer *>(renderer);
  double t = 0.0;
  // Pools and caches grow in the first frames, and a software driver compiles its programs
  // there; the effects fill their pools in two seconds.
  for (int k = 0; k < (effects ? 120 : 10); ++k) {
    if (effects) StepEffects(f, t += 1.0 / 60.0);
    Scene::RenderAll(false);
    f.engine->Present();
  }
  for (auto _ : state) {
    r->ResetCounters();
    if (effects) StepEffects(f, t += 1.0 / 60.0);
    Scene::RenderAll(false);
    f.engine->Present();
  }
  if (effects) {
    // What the pools hold live and what their meshes draw: the same.
    long live = 0, drawn = 0;
    for (int i = 0; i < ktrn::specialFX.systemCount; ++i) {
      const ktrn::ParticleSystem &s = ktrn::specialFX.systems[i];
      live += s.activeCount;
      if (s.mesh) drawn += s.mesh->liveCount;
    }
    state.counters["live"] = (double)live;
    state.counters["meshlive"] = (double)drawn;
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
void BM_FrameOpenGLEffects(benchmark::State &state) { RenderFrames(state, true, false, true); }

double Least(const std::vector<double> &v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_FrameRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ComputeStatistics("min", Least);
BENCHMARK(BM_FrameOpenGLShadows)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ComputeStatistics("min", Least);
BENCHMARK(BM_FrameOpenGLEffects)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ComputeStatistics("min", Least);
