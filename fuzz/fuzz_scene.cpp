// Scene files: the input is a scene file loaded into a new scene as the game loads tracks,
// with meshes, a mesh archive and a folder of meshes beside it for its names to find. Its
// mesh count is taken too; every view it made is switched on and one frame rendered (through
// the spatial tree when the first byte asks for it), and the scene is torn down at the end of
// each input.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/material.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/scenefilereader.h"
#include "engine/scene/view.h"
#include "fuzz/fuzz_common.h"

namespace {

const char kName[] = "FUZZ.SCN";
Engine *engine = nullptr;

std::vector<uint8_t> MakeMesh(const char *material, bool tangents, uint32_t flags) {
  MeshWriter w;
  w.SetFlags(flags);
  const int m = w.AddMaterial(material);
  const int s = w.AddSection(m, tangents);
  for (int i = 0; i < 4; i++) {
    MeshWriterVertex v;
    v.position[0] = (float)(i & 1);
    v.position[2] = (float)(i >> 1);
    w.AddVertex(s, v);
  }
  w.AddTriangle(s, 0, 1, 2);
  w.AddTriangle(s, 1, 3, 2);
  std::vector<uint8_t> bytes;
  if (w.Build(bytes, false) != 0) Fuzz_Fail("cannot build a mesh");
  return bytes;
}

// The engine's second lists hold what a failed file added; each input starts without them.
void ResetSearch() {
  while (masFiles[1].head) Engine::CloseMasFile(static_cast<MasFile *>(masFiles[1].head->item), true);
  searchPaths[1].Clear();
  Engine::SetSearchFirstList(true);
}

}  // namespace

void Fuzz_Prepare() {
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_NO_TIMERS;
  if (CreateEngine(&engine, settings) != 0) Fuzz_Fail("cannot make the engine");
  renderer->screenWidth = 640;
  renderer->screenHeight = 480;
  const std::vector<uint8_t> box = MakeMesh("ROAD", false, 0x20), bump = MakeMesh("METAL", true, 0x4000020);  // lit by omni lights
  if (!Fuzz_WriteFile("BOX.VMH", box.data(), box.size()) || !Fuzz_WriteFile("MESHES/BUMP.VMH", bump.data(), bump.size()))
    Fuzz_Fail("cannot write the meshes");
  const MasPackItem item = {"PACKED.VMH", bump.data(), (uint32_t)bump.size()};
  if (WriteMasFile("PACK.MAS", &item, 1, true) != 0) Fuzz_Fail("cannot write the archive");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile(kName, data, size)) Fuzz_Fail("cannot store the input on disk");
  // The first byte picks load flags: shadow casters and receivers, keeping the search switch and
  // the spatial tree.
  const int loadFlags = size ? ((data[0] & 0x7) << 16) | ((data[0] & 0x8) ? 0x200 : 0) | ((data[0] & 0x10) ? 0x8000 : 0) : 0;
  SetLoadGroups(size > 1 && (data[1] & 1) ? 0x2 : 0, false);
  Scene *scene = nullptr;
  const int result = Scene::Create(&scene, kName, loadFlags);
  if (!scene) Fuzz_Fail("Scene::Create gave no scene");
  if (result != 0) {
    int code = 0;
    Engine::GetLastError(&code, nullptr, 0);
    if (code >= 0) Fuzz_Fail("the load failed without an error code");
  } else if (!scenes.Contains(scene)) {
    Fuzz_Fail("a loaded scene is not in the scene list");
  }
  if (scene->includeDepth != 0) Fuzz_Fail("the include depth was not unwound");
  for (int i = 0; i < scene->GetInstanceCount(); i++) {
    Instance *instance = scene->GetInstance(i);
    if (!instance || instance->parent) Fuzz_Fail("a root instance with a parent");
    if (scene->FindInstance(instance->name, nullptr) == nullptr) Fuzz_Fail("an instance its scene cannot find");
  }
  for (PtrListNode *n = engineViews[0].head; n; n = n->next) static_cast<View *>(n->item)->SetActive(true);
  scene->Render(false);
  for (int b = 0; b < RENDER_BUCKETS; b++)
    if (renderer->buckets[b].count != 0 && b != 5) Fuzz_Fail("a bucket left full after its view was drawn");
  Scene::Destroy(scene);
  if (engineViews[0].Count() != 0 || engineViews[1].Count() != 0) Fuzz_Fail("a view outlived its scene");
  Scene::CountMeshFiles(kName);

  // The reader's value forms over every line.
  SceneFileReader r(reinterpret_cast<const char *>(data), size);
  while (r.ReadLine() != SCENE_LINE_END_OF_DATA) {
    float f[4];
    int n[4], index = 0;
    char fields[8][SCENE_FIELD_SIZE], text[16] = "";
    r.ReadFloats("POS", f, 4);
    r.ReadInts("VISGROUPS", n, 4);
    r.ReadTuple("MESHFILE", fields);
    r.ReadQuoted("INCLUDEFILE", text, sizeof text);
    r.ReadIndexedTuple("STAGESTATE", &index, fields[0], 8, SCENE_FIELD_SIZE);
    r.ReadShadowTuple("SHADOWCASTER", fields[0], fields[1], &n[0], &n[1], fields[2], SCENE_FIELD_SIZE);
    if (strlen(r.line) >= sizeof r.line || strlen(text) >= sizeof text) Fuzz_Fail("a text not terminated");
  }

  materials.RemoveAll(true);
  ResetSearch();
  SetLoadGroups(0xFFFFFFFFu, true);
  return 0;
}
