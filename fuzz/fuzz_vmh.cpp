// VMH meshes: the input is a mesh file loaded into an instance by name, as scene files load
// them, on the base renderer. A mesh that loads is walked through every geometry query, which
// must stay inside what the loader kept.
#include <cstdint>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "fuzz/fuzz_common.h"

namespace {

const char kName[] = "FUZZ.VMH";
Engine *engine = nullptr;

// Checks the counts and each section first, because the queries further down rely on those tables.
// The block from mesh->block to end is the bound that every vertex pointer is held to.
void CheckMesh(Mesh *mesh) {
  if (!mesh->block || mesh->sectionCount < 0 || mesh->triangleCount < 0) Fuzz_Fail("mesh without its tables");
  const uint8_t *end = mesh->block + mesh->blockSize;
  for (int i = 0; i < mesh->sectionCount; i++) {
    const MeshSection &s = mesh->sections[i];
    if (!s.material || !s.shader) Fuzz_Fail("section without its material or shader");
    if (s.flags & SECTION_STREAM_BITS) Fuzz_Fail("section still in stream form");
    // The vertex count is widened to size_t before the multiplication, so a large count cannot
    // wrap in int and slip under the end. A section with no vertices may hold any pointer.
    if (s.vertexCount > 0 && (s.vertices < mesh->block || s.vertices + (size_t)s.vertexCount * s.Stride() > end))
      Fuzz_Fail("vertices outside the block");
    // With a vertexCount of 0 every index fails, so an empty section passes only if it has no
    // indices either.
    for (int k = 0; k < s.indexCount; k++)
      if (s.indices[k] >= s.vertexCount) Fuzz_Fail("index past the section's vertices");
  }
  // Writing to a volatile keeps the compiler from dropping the position reads as unused.
  volatile float sink = 0;
  const int vertices = mesh->GetVertexCount();
  // Runs one step past the end on purpose: with 10 vertices v goes from 0 to 10, and GetVertex(10)
  // must give null in all three layouts.
  for (int v = 0; v <= vertices; v++) {
    for (int layout : {VERTEX_LAYOUT_OWN, VERTEX_LAYOUT_WORLD, VERTEX_LAYOUT_BUMP}) {
      const uint8_t *p = mesh->GetVertex(v, layout);
      if (p && (p < mesh->block || p + 12 > end)) Fuzz_Fail("GetVertex outside the block");
      if (v == vertices && p) Fuzz_Fail("GetVertex past the last vertex");
    }
    float x = 0;
    mesh->GetVertexPosition(v, &x, nullptr, nullptr);
    sink = sink + x;
  }
  // Both ends lie outside the mesh, -1 and triangleCount; there the queries only have to return,
  // while a material is demanded for the triangles between.
  for (int t = -1; t <= mesh->triangleCount; t++) {
    float a[3], b[3], c[3];
    mesh->GetTriangleVertices(t, a, b, c);
    if (mesh->GetTriangleMaterial(t) == nullptr && t >= 0 && t < mesh->triangleCount)
      Fuzz_Fail("triangle without a material");
  }
  mesh->UpdateTriangleBounds(false);
  mesh->UpdateBounds(true);
  (void)sink;
}

}  // namespace

void Fuzz_Prepare() {
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_NO_TIMERS;
  if (CreateEngine(&engine, settings) != 0) Fuzz_Fail("cannot make the engine");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile(kName, data, size)) Fuzz_Fail("cannot store the input on disk");
  Scene *scene = new Scene;
  Instance *instance = nullptr;
  // The low bit of the last byte picks the movable path, so 3 sets the flag and 2 does not. The
  // byte still belongs to the mesh file, and an empty input is never indexed.
  const uint32_t flags = size && (data[size - 1] & 1) ? INSTANCE_MOVABLE : 0;
  if (scene->LoadInstance(&instance, "FUZZ", kName, nullptr, flags) == 0) {
    if (!instance || instance->meshes.Count() != 1) Fuzz_Fail("LoadInstance succeeded without a mesh");
    CheckMesh(static_cast<Mesh *>(instance->meshes.head->item));
  } else {
    // Starts at 0, which counts as no error below, so a failed load that sets no code is caught
    // too.
    int code = 0;
    Engine::GetLastError(&code, nullptr, 0);
    if (code >= 0) Fuzz_Fail("LoadInstance failed without an error code");
    if (instance || scene->GetInstanceCount() != 0) Fuzz_Fail("a failed load kept its instance");
  }
  Scene::Destroy(scene);
  // Every input starts with an empty global library.
  materials.RemoveAll(true);
  return 0;
}
