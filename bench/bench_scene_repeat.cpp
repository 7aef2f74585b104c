// A track scene whose instance names one small mesh again and again (a damaged or hostile file):
// the scene is loaded and the height tree built from it, as a session's Init does, for 250 to
// 4000 lines. The mesh is read once, the lines after it only parsed: the time stays near that of
// one line (about 9 ms for 4000 lines), and the tree holds one mesh's leaves.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/scene.h"
#include "presentation/specialfx.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"

using namespace ktrn;

namespace {

const int kSide = 8;  // a patch of 8 x 8 quads: 128 triangles

std::string folder;
Engine *engine;

void Teardown() {
  if (engine) DestroyEngine(&engine);
  std::error_code error;
  if (!folder.empty()) std::filesystem::remove_all(folder, error);
}

bool WritePatch(const char *path) {
  MeshWriter w;
  w.SetName("PATCH");
  const int section = w.AddSection(w.AddMaterial("ROAD_A"), false);
  for (int i = 0; i <= kSide; ++i)
    for (int j = 0; j <= kSide; ++j) {
      MeshWriterVertex v;
      v.position[0] = float(i) * 2.0f;
      v.position[1] = 0.1f * float((i * 7 + j * 3) % 5);
      v.position[2] = float(j) * 2.0f;
      w.AddVertex(section, v);
    }
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j) {
      const int a = i * (kSide + 1) + j, b = a + 1, c = a + kSide + 1, d = c + 1;
      w.AddTriangle(section, a, c, b);  // facing up, as a road does
      w.AddTriangle(section, b, c, d);
    }
  return w.Write(path, false) == 0;
}

bool Setup() {
  if (!folder.empty()) return true;
  char pattern[] = "/tmp/zek_bench_repeatXXXXXX";
  if (!mkdtemp(pattern)) return false;
  folder = pattern;
  atexit(Teardown);
  const std::string tec = folder + "/specialfx.tec";
  FILE *f = fopen(tec.c_str(), "w");
  if (!f) return false;
  fputs("[FEEDBACK]\nMATERIALS=\"ROAD\"\nDRY=1.0 LEGAL=TRUE\n", f);
  fclose(f);
  HTree::InitDirections();
  if (!surfaceTable.ReadFile(tec.c_str(), "")) return false;
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
  return CreateEngine(&engine, settings) == 0 && WritePatch((folder + "/PATCH.VMH").c_str());
}

// The scene file with the mesh line given `lines` times in one instance.
std::string WriteScene(int lines) {
  const std::string scn = folder + "/repeat" + std::to_string(lines) + ".scn";
  FILE *f = fopen(scn.c_str(), "w");
  if (!f) return "";
  fputs("INSTANCE=Patch\n{\n", f);
  for (int i = 0; i < lines; ++i) fprintf(f, "  MESHFILE=\"%s/PATCH.VMH\" HATTARGET=TRUE\n", folder.c_str());
  fputs("}\n", f);
  fclose(f);
  return scn;
}

void BM_RepeatedMeshLines(benchmark::State &state) {
  if (!Setup()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const int lines = int(state.range(0));
  const std::string scn = WriteScene(lines);
  int leaves = 0;
  for (auto _ : state) {
    Scene *scene = nullptr;
    if (Scene::Create(&scene, scn.c_str(), 0) != 0) {
      state.SkipWithError("the scene did not load");
      break;
    }
    HTree *tree = new HTree;
    HatTriangleList list;
    tree->GatherTriangles(scene, list);
    HTree::PrepareTriangles(2, list);
    tree->SetGridBounds(list);
    tree->WriteFile((folder + "/repeat.hat").c_str(), list);
    tree->BuildGridCells();
    leaves = tree->leafCount;
    delete tree;
    Scene::Destroy(scene);
  }
  if (leaves == 0) state.SkipWithError("no height tree was built");
  state.counters["leaves"] = leaves;
  state.SetComplexityN(lines);
}

BENCHMARK(BM_RepeatedMeshLines)->RangeMultiplier(4)->Range(250, 4000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
