// The track height tree on a generated loop: a closed circuit of about 10 000 triangles (a
// 12 m road with kerbs and verges around a 1.9 km ring, banked and undulating). The query runs
// for the player's car at every 1/400 s step, four wheels each, so it is timed with a hint
// kept from the last step (the car moving on) and without one; the build and the cache read
// are timed as a session's Init runs them, the build from the loaded scene of the loop.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/scene.h"
#include "engine/vecmath.h"
#include "presentation/specialfx.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"

using namespace ktrn;

namespace {

const int kSegments = 1250;  // around the ring
const int kStrips = 4;       // verge, road, road, verge across it
const double kRadius = 300.0;
const float kOffsets[kStrips + 1] = {-14.0f, -6.0f, 0.0f, 6.0f, 14.0f};
const char *const kMaterials[kStrips] = {"GRASS01", "ROAD_A", "ROAD_B", "GRASS02"};

std::string folder;
Engine *engine;
Scene *scene;

// Lets go of what Setup made. Registered with atexit once the engine exists, so it runs before
// the engine's own globals are destroyed.
void Teardown() {
  if (scene) Scene::Destroy(scene);
  if (engine) DestroyEngine(&engine);
  std::error_code error;
  if (!folder.empty()) std::filesystem::remove_all(folder, error);
}

Vector3 RingPoint(int segment, int edge) {
  const double a = 2.0 * M_PI * segment / kSegments;
  const double r = kRadius + kOffsets[edge];
  const double y = 2.0 * sin(3 * a) + 0.03 * kOffsets[edge] * cos(a) + 0.05 * sin(40 * a);
  return Vector3{(float)(r * cos(a)), (float)y, (float)(r * sin(a))};
}

// The loop as a track mesh: one section per strip, every quad two up-facing triangles.
bool WriteRing(const char *path) {
  MeshWriter w;
  w.SetName("RING");
  for (int e = 0; e < kStrips; ++e) {
    const int section = w.AddSection(w.AddMaterial(kMaterials[e]), false);
    for (int s = 0; s <= kSegments; ++s)
      for (int side = 0; side < 2; ++side) {
        const Vector3 p = RingPoint(s, e + side);
        MeshWriterVertex v;
        v.position[0] = p.x;
        v.position[1] = p.y;
        v.position[2] = p.z;
        w.AddVertex(section, v);
      }
    for (int s = 0; s < kSegments; ++s) {
      const int a = 2 * s, b = a + 1, c = a + 2, d = a + 3;
      w.AddTriangle(section, a, b, c);
      w.AddTriangle(section, b, d, c);
    }
  }
  return w.Write(path, false) == 0;
}

bool Setup() {
  if (!folder.empty()) return true;
  char pattern[] = "/tmp/zek_bench_htreeXXXXXX";
  if (!mkdtemp(pattern)) return false;
  folder = pattern;
  atexit(Teardown);
  const std::string tec = folder + "/specialfx.tec";
  FILE *f = fopen(tec.c_str(), "w");
  if (!f) return false;
  fputs("[FEEDBACK]\nMATERIALS=\"ROAD\"\nDRY=1.0 LEGAL=TRUE\n\n[FEEDBACK]\nMATERIALS=\"GRASS\"\nDRY=0.7 SINK=0.02\n", f);
  fclose(f);
  HTree::InitDirections();
  if (!surfaceTable.ReadFile(tec.c_str(), "")) return false;
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
  if (CreateEngine(&engine, settings) != 0 || !WriteRing((folder + "/RING.VMH").c_str())) return false;
  const std::string scn = folder + "/ring.scn";
  f = fopen(scn.c_str(), "w");
  if (!f) return false;
  fprintf(f, "INSTANCE=Ring\n{\n  MESHFILE=\"%s/RING.VMH\" HATTARGET=TRUE\n}\n", folder.c_str());
  fclose(f);
  return Scene::Create(&scene, scn.c_str(), 0) == 0;
}

std::string CachePath() { return folder + "/ring.hat"; }

// The tree as a session builds it, written to the cache file.
HTree *BuildRing() {
  HTree *tree = new HTree;
  HatTriangleList list;
  tree->GatherTriangles(scene, list);
  HTree::PrepareTriangles(2, list);
  tree->SetGridBounds(list);
  tree->WriteFile(CachePath().c_str(), list);
  tree->BuildGridCells();
  return tree;
}

// Wheel positions along the racing line, 1/400 s apart at 60 m/s.
std::vector<Vector3> Wheels() {
  std::vector<Vector3> at;
  const double step = 60.0 / 400.0 / kRadius;
  for (int i = 0; i < 4000; ++i) {
    const double a = i * step;
    for (int w = 0; w < 4; ++w) {
      const double r = kRadius + (w % 2 ? 0.8 : -0.8) + 1.5 * sin(a * 5);
      const double lead = (w < 2 ? 1.4 : -1.4) / kRadius;
      at.push_back(Vector3{(float)(r * cos(a + lead)), 3.0f, (float)(r * sin(a + lead))});
    }
  }
  return at;
}

void FindSurface(benchmark::State &state, bool hints) {
  if (!Setup()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  HTree *tree = BuildRing();
  if (tree->leafCount == 0) {
    state.SkipWithError("the ring has no leaves");
    delete tree;
    return;
  }
  const std::vector<Vector3> wheels = Wheels();
  HTreeQuery q[4] = {};
  size_t i = 0, found = 0, asked = 0;
  for (auto _ : state) {
    const Vector3 &p = wheels[i];
    HTreeQuery &w = q[i % 4];
    w.x = p.x;
    w.y = p.y;
    w.z = p.z;
    w.maxAbove = 10.0;
    w.best = 1e37f;
    if (!hints) w.leaf = nullptr;
    found += tree->FindSurface(w) != nullptr;
    ++asked;
    if (++i == wheels.size()) i = 0;
  }
  benchmark::DoNotOptimize(found);
  if (found != asked) state.SkipWithError("a wheel found no ground");
  state.counters["leaves"] = tree->leafCount;
  delete tree;
}

void BM_FindSurfaceWithHint(benchmark::State &state) { FindSurface(state, true); }
void BM_FindSurfaceWithoutHint(benchmark::State &state) { FindSurface(state, false); }

void BM_BuildTree(benchmark::State &state) {
  if (!Setup()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  int leaves = 0;
  for (auto _ : state) {
    HTree *tree = BuildRing();
    leaves = tree->leafCount;
    delete tree;
  }
  state.counters["triangles"] = kSegments * kStrips * 2;
  state.counters["leaves"] = leaves;
}

void BM_ReadCache(benchmark::State &state) {
  if (!Setup()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  HTree *built = BuildRing();
  const uint32_t checksum = built->geometryChecksum;
  delete built;
  HTree *tree = new HTree;
  if (checksum == HAT_CHECKSUM_SEED) {
    state.SkipWithError("the ring has no legal triangles");
    delete tree;
    return;
  }
  for (auto _ : state) {
    tree->Clear();
    tree->geometryChecksum = checksum;
    if (tree->ReadFile(CachePath().c_str()) != 0) {
      state.SkipWithError("the cache was refused");
      break;
    }
    tree->BuildGridCells();
  }
  state.counters["leaves"] = tree->leafCount;
  delete tree;
}

BENCHMARK(BM_FindSurfaceWithHint);
BENCHMARK(BM_FindSurfaceWithoutHint);
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCache)->Unit(benchmark::kMillisecond);

}  // namespace
