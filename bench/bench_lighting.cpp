// The weather's lighting of one frame on a scene with every sky object: eight sky layers with
// their materials, sun and moon, nine night lights and a skybox mesh of 2000 vertices, at an
// hour whose grey level does not change (so the skybox colours are not rewritten). Microseconds
// per frame; it should stay under 50.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "tools/zektool/genmesh.h"

namespace {

using namespace ktrn;

bool WriteSkyboxMesh(const char *path) {
  zekgen::GenMesh mesh = zekgen::NewMesh("SKYBOX", "SKYBOXMAT");
  // A 40 x 50 grid of vertices: 2000.
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c < 40; ++c) mesh.AddVertex(zekgen::V3{double(c), 100.0, double(r)}, zekgen::V3{0, -1, 0});
  for (int r = 0; r + 1 < 50; ++r)
    for (int c = 0; c + 1 < 40; ++c)
      mesh.AddQuad(r * 40 + c, r * 40 + c + 1, (r + 1) * 40 + c + 1, (r + 1) * 40 + c, zekgen::V3{0, -1, 0});
  std::vector<unsigned char> bytes;
  if (!zekgen::BuildVmh(mesh, bytes)) return false;
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

void BM_LightingFrame(benchmark::State &state) {
  Engine *engine = nullptr;
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
  if (CreateEngine(&engine, settings) != 0) {
    state.SkipWithError("no engine");
    return;
  }
  const char *meshPath = "bench_lighting_skybox.vmh";
  Scene *scene = new Scene;
  vidMan.scene = scene;
  Instance *box = nullptr;
  const bool written = WriteSkyboxMesh(meshPath);
  if (!written || scene->LoadInstance(&box, "SKYBOXI", meshPath, nullptr, 0) != 0) {
    // The engine's own words say why the mesh was refused.
    int code = 0;
    char message[ENGINE_ERROR_SIZE] = "";
    Engine::GetLastError(&code, message, sizeof message);
    const std::string why = std::string(written ? "the skybox mesh does not load: " : "the skybox mesh cannot be written: ") + message;
    state.SkipWithError(why.c_str());
  } else {
    for (const char *name : kSkyLayerNames) {
      Instance *layer = nullptr;
      scene->CreateInstance(&layer, name, 0);
      Material *m = nullptr;
      if (CreateNamedMaterial(name, &m) == 0) materials.Add(m, true);
    }
    for (const char *name : {"SUN", "MOON", "CLOUDY"}) {
      Instance *inst = nullptr;
      scene->CreateInstance(&inst, name, 0);
    }
    for (int k = 1; k <= 9; ++k) {
      char name[16];
      snprintf(name, sizeof name, "NIGHTLIGHT%d", k);
      Instance *inst = nullptr;
      scene->CreateInstance(&inst, name, 0);
      Light *light = nullptr;
      scene->CreateLight(&light, name, LIGHT_OMNI, LIGHT_CREATE_ACTIVE);
    }
    Weather *w = new Weather;
    w->InitLightingFrom(nullptr);
    w->sun.Set(50.0f, 245.0f, 0.5f);
    w->conditions.rainIntensity = 0.3f;
    w->smoothedCloudCover = 0.6f;
    int vertices = 0;
    for (int m = 0; m < box->meshes.Count(); ++m) vertices += static_cast<Mesh *>(box->meshes.ItemAt(m))->GetVertexCount();
    w->UpdateLighting(43200.0f, 0.016f);  // the skybox's grey once
    float t = 43200.0f;
    const int greyBefore = w->sky.greyWrites;
    for (auto _ : state) {
      // A minute of noon over and over: millions of frames would otherwise run into the
      // evening, whose changing grey rewrites the skybox the aim leaves out.
      t += 0.016f;
      if (t > 43260.0f) t = 43200.0f;
      w->UpdateLighting(t, 0.016f);
      benchmark::DoNotOptimize(w->lighting.ambient[0]);
    }
    state.counters["skybox_vertices"] = vertices;
    state.counters["night_lights"] = w->nightLightCount;
    state.counters["grey_writes"] = w->sky.greyWrites - greyBefore;
    delete w;
    for (const char *name : kSkyLayerNames)
      if (Material *m = FindMaterial(name, nullptr, false)) materials.ReleaseMaterial(m, true);
  }
  vidMan.scene = nullptr;
  Scene::Destroy(scene);
  DestroyEngine(&engine);
  remove(meshPath);
}
BENCHMARK(BM_LightingFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
