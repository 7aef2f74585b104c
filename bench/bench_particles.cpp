// 4096 live camera-facing particles of one pool: sorted by distance, built (faced, tinted) and
// handed to the recording device as one batch, per frame. Aim: under a millisecond.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/particlemesh.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"

namespace {

// The library may call this several times while it settles the iteration count, so each call
// builds its own engine and scene.
void BM_ParticleBatch(benchmark::State &state) {
  SysGfxRecordDesc desc;
  SysGfxRecordAdapter a;
  // The one mode offered has to match the 1280 x 720 asked of SelectAdapterMode below.
  a.modes.push_back({1280, 720, SYS_GFX_X8R8G8B8, 60});
  desc.adapters.push_back(a);
  SetRecordingDescription(&desc);
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  if (CreateEngine(&engine, settings) != 0 || engine->SelectAdapterMode(0, 1280, 720, 8, 1, 0, 0) != 0) {
    state.SkipWithError("no recording device");
    if (engine) DestroyEngine(&engine);
    return;
  }
  Scene *scene = new Scene;
  View *view = nullptr;
  scene->CreateView(&view, "EYE", 0);
  view->SetParticlesVisible(true);
  view->SetViewport(0, 0, 1280, 720, 0);
  view->SetPositionOrientation(0, -2, 0, 0.1f, 0.4f, 0);
  view->UpdateMatrices(VIEW_UPDATE_ALL);
  ParticleMeshDesc d;
  d.flags = PARTICLE_PLANE | PARTICLE_FACE_CAMERA;
  snprintf(d.name, sizeof d.name, "SMOKE");
  d.count = 4096;
  d.materialFlags = PARTICLE_MATERIAL_BLEND;
  d.blend = 5u | (6u << 16);
  ParticleMesh *mesh = nullptr;
  // A failure here does not return, so the teardown below still runs.
  if (scene->AddParticleMesh(&mesh, d, false) != 0) {
    state.SkipWithError("no particle mesh");
  } else {
    mesh->SetLiveCount(4096);
    float t = 0.0f;
    // Nothing pauses the timer, so the 4096 position and colour writes count towards each frame's
    // figure.
    for (auto _ : state) {
      // The particles drift, so every frame sorts a changed order.
      for (int i = 0; i < 4096; i++) {
        // Steps of 0.37 rad put about 17 particles on each turn of a helix, so index order is not
        // distance order; particle 100 sits at 37 rad, height 1.
        const float a = (float)i * 0.37f + t;
        mesh->SetPosition(i, 20.0f * cosf(a), 0.01f * (float)i, 20.0f * sinf(a) + 30.0f);
        mesh->SetColour(i, 0x80FFFFFFu);
      }
      t += 0.01f;
      renderer->BeginScene(0);
      mesh->Draw(scene, view);
      renderer->EndScene(0);
    }
  }
  delete scene;
  DestroyEngine(&engine);
  engineDeviceRendererFactory = nullptr;
  // The description is a local of this function, so the pointer to it is withdrawn before it goes
  // out of scope.
  SetRecordingDescription(nullptr);
}

}  // namespace

BENCHMARK(BM_ParticleBatch)->Unit(benchmark::kMicrosecond);
