// The render traversal of one view: a 640 m square field of 4096 static boxes (a 64 x 64 grid,
// 10 m apart, each its own mesh in world space) and 16 movable boxes, seen from the middle of
// one edge looking across the field with a 200 m far plane, so that about a quarter of the field
// lies in the view. View::Render runs whole (matrices, culling, queues, buckets, the base
// renderer's draw) with the spatial tree and without it; the figure is the time per view.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/scenetree.h"
#include "engine/scene/view.h"

namespace {

const int kGrid = 64;
const float kSpacing = 10.0f;
const int kMovable = 16;

std::string folder;
Engine *engine;
Scene *scene;
View *view;

void Teardown() {
  if (scene) Scene::Destroy(scene);
  if (engine) DestroyEngine(&engine);
  std::error_code error;
  if (!folder.empty()) std::filesystem::remove_all(folder, error);
}

// A box of 1 x 2 x 1.5 m (unequal sides, so its box follows the axes) around a centre.
bool WriteBox(const std::string &path, float x, float z) {
  MeshWriter w;
  w.SetName("BOX");
  const int s = w.AddSection(w.AddMaterial("CONCRETE"), false);
  for (int i = 0; i < 8; i++) {
    MeshWriterVertex v;
    v.position[0] = x + ((i & 1) ? 0.5f : -0.5f);
    v.position[1] = (i & 2) ? 2.0f : 0.0f;
    v.position[2] = z + ((i & 4) ? 0.75f : -0.75f);
    w.AddVertex(s, v);
  }
  static const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto &f : faces) {
    w.AddTriangle(s, f[0], f[1], f[2]);
    w.AddTriangle(s, f[0], f[2], f[3]);
  }
  return w.Write(path.c_str(), false) == 0;
}

bool Setup() {
  if (scene) return true;
  char pattern[] = "/tmp/zek_bench_traversalXXXXXX";
  if (!mkdtemp(pattern)) return false;
  folder = pattern;
  atexit(Teardown);
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
  if (CreateEngine(&engine, settings) != 0) return false;
  renderer->screenWidth = 1280;
  renderer->screenHeight = 720;
  std::string text;
  char line[512];
  for (int i = 0; i < kGrid; i++)
    for (int k = 0; k < kGrid; k++) {
      snprintf(line, sizeof line, "%s/B%d_%d.VMH", folder.c_str(), i, k);
      if (!WriteBox(line, (i + 0.5f) * kSpacing, (k + 0.5f) * kSpacing)) return false;
      text.append("INSTANCE=B").append(std::to_string(i * kGrid + k)).append("\n{\n  MESHFILE=\"");
      text.append(line).append("\"\n}\n");
    }
  snprintf(line, sizeof line, "%s/CAR.VMH", folder.c_str());
  if (!WriteBox(line, 0.0f, 0.0f)) return false;
  for (int m = 0; m < kMovable; m++) {
    char block[768];
    snprintf(block, sizeof block, "INSTANCE=CAR%d\n{\n  MOVEABLE=TRUE\n  MESHFILE=\"%s\"\n  POS=(%g,0,%g)\n}\n", m, line,
             320.0f + (m % 4) * 5.0f, 20.0f + (m / 4) * 15.0f);
    text.append(block);
  }
  text += "VIEW=MAIN\n{\n  SIZE=(1,1)\n  CLIPPLANES=(0.5,200)\n}\n";
  std::string scn = folder;
  scn.append("/field.scn");
  FILE *f = fopen(scn.c_str(), "w");
  if (!f) return false;
  fputs(text.c_str(), f);
  fclose(f);
  if (Scene::Create(&scene, scn.c_str(), SCENE_SPATIAL_TREE) != 0 || !scene->spatialTree) return false;
  view = scene->FindView("MAIN", nullptr);
  if (!view) return false;
  view->SetActive(true);
  view->SetPosition(-320.0f, -1.5f, 0.0f);  // the eye at (320, 1.5, 0), looking down +z
  return true;
}

void RenderView(benchmark::State &state, bool tree) {
  if (!Setup()) {
    state.SkipWithError("cannot build the field");
    return;
  }
  if (tree) scene->flags |= SCENE_SPATIAL_TREE;
  else scene->flags &= ~(uint32_t)SCENE_SPATIAL_TREE;
  int drawn = 0;
  for (auto _ : state) {
    view->Render(scene->movable, scene->statics);
    drawn = scene->queues[0].count;
  }
  state.counters["drawn"] = drawn;  // meshes filed in the opaque queue
}

void BM_ViewWithTree(benchmark::State &state) { RenderView(state, true); }
void BM_ViewWithoutTree(benchmark::State &state) { RenderView(state, false); }

}  // namespace

BENCHMARK(BM_ViewWithTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewWithoutTree)->Unit(benchmark::kMicrosecond);
