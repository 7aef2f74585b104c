// The animation kit per frame: 40 actors of 30 nodes, each with a mesh of 1500 vertices skinned
// to its nodes and one motion playing, are updated, skinned and copied into their VMH meshes.
// Aim: under 1 ms a frame on one core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "characters/animactor.h"
#include "characters/skeletalmotion.h"
#include "engine/engine.h"
#include "engine/scene/mesh.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/scene.h"
#include "platform/sys_public.h"

using namespace ktrn;

namespace {

const int kActors = 40, kNodes = 30, kVertices = 1500;

std::string NodeName(int i) {
  char name[16];
  snprintf(name, sizeof name, "N%d", i);
  return name;
}

// A spine of 30 nodes a tenth of a metre apart; every vertex hangs between two neighbours.
std::unique_ptr<AnimActor> MakeActor() {
  std::unique_ptr<AnimActor> a(new AnimActor);
  for (int i = 0; i < kNodes; i++) {
    AnimNode n;
    n.id = i;
    n.name = NodeName(i);
    if (i > 0) n.parentName = NodeName(i - 1), n.bindPosition = AnimVec(0, 0.1f, 0);
    a->nodes.push_back(n);
  }
  AnimMesh m;
  m.node = 0;
  m.orgVertexCount = kVertices;
  m.skinned = true;
  for (int v = 0; v < kVertices; v++) {
    const float along = 0.1f * (kNodes - 1) * v / kVertices;
    m.positions.push_back(AnimVec(0.1f * std::cos(v * 0.7f), along, 0.1f * std::sin(v * 0.7f)));
    m.normals.push_back(AnimVec(1, 0, 0));
    m.orgVertices.push_back(v);
    const int node = (int)(along / 0.1f);
    const float w = along / 0.1f - node;
    m.influenceStart.push_back((int)m.influences.size());
    m.influences.push_back(AnimInfluence{node, 1.0f - w});
    if (node + 1 < kNodes) m.influences.push_back(AnimInfluence{node + 1, w});
  }
  m.influenceStart.push_back((int)m.influences.size());
  for (int i = 0; i + 2 < kVertices; i += 3) m.indices.insert(m.indices.end(), {i, i + 1, i + 2});
  m.subMeshes.push_back(AnimSubMesh{0, 1, 0, kVertices, 0, (int)m.indices.size()});
  a->meshes.push_back(m);
  a->nodes[0].mesh = 0;
  std::vector<std::string> messages;
  a->FinishLoading(messages, "", 0, false);
  return a;
}

// Every node sways about z over two seconds.
std::unique_ptr<SkeletalMotion> MakeMotion() {
  std::unique_ptr<SkeletalMotion> m(new SkeletalMotion);
  for (int i = 0; i < kNodes; i++) {
    MotionPart p{};
    p.name = NodeName(i);
    p.posePosition = AnimVec(0, i ? 0.1f : 0.0f, 0);
    p.poseRotation = AnimQuatIdentity();
    p.poseScale = AnimVec(1, 1, 1);
    for (int k = 0; k <= 4; k++)
      p.rotationKeys.push_back(AnimRotationKey{0.5f * k, AnimQuatFromAxisAngle(AnimVec(0, 0, 1), 0.05f * (k % 2 ? 1 : -1))});
    m->parts.push_back(p);
  }
  m->UpdateMaxTime();
  return m;
}

// The VMH mesh the actor's vertices are copied into, loaded as the game loads meshes.
std::vector<uint8_t> MeshBytes() {
  MeshWriter w;
  w.SetName("BENCH");
  const int s = w.AddSection(w.AddMaterial("BENCHSKIN"), false);
  for (int v = 0; v < kVertices; v++) w.AddVertex(s, MeshWriterVertex());
  for (int i = 0; i + 2 < kVertices; i += 3) w.AddTriangle(s, i, i + 1, i + 2);
  std::vector<uint8_t> bytes;
  w.Build(bytes, false);
  return bytes;
}

// The deformed positions into the sections' vertices, the first three floats of each.
void CopyIntoMesh(const AnimMesh &from, Mesh *to) {
  const float *src = from.deformed.data();
  int left = from.VertexCount();
  for (int s = 0; s < to->sectionCount && left > 0; s++) {
    MeshSection &sec = to->sections[s];
    const int stride = sec.Stride(), n = sec.vertexCount < left ? sec.vertexCount : left;
    uint8_t *dst = sec.vertices;
    for (int v = 0; v < n; v++, dst += stride, src += 3) memcpy(dst, src, 12);
    left -= n;
  }
  to->flags &= ~0x800u;  // the vertex data changed
}

void BM_AnimationFrame(benchmark::State &state) {
  char folder[] = "/tmp/bench_animation.XXXXXX";
  if (!mkdtemp(folder) || !Sys_ChangeFolder(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  Engine *engine = nullptr;
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
  if (CreateEngine(&engine, settings) != 0) {
    state.SkipWithError("no engine");
    return;
  }
  const std::vector<uint8_t> bytes = MeshBytes();
  FILE *f = fopen("BENCH.VMH", "wb");
  if (f) fwrite(bytes.data(), 1, bytes.size(), f), fclose(f);
  Scene *scene = new Scene;
  std::vector<std::unique_ptr<AnimActor>> actors;
  std::vector<Mesh *> meshes;
  auto motion = MakeMotion();
  for (int i = 0; i < kActors; i++) {
    Instance *instance = nullptr;
    char name[16];
    snprintf(name, sizeof name, "ACTOR%d", i);
    if (scene->LoadInstance(&instance, name, "BENCH.VMH", nullptr, INSTANCE_MOVABLE) != 0 || !instance) {
      state.SkipWithError("the mesh did not load");
      break;
    }
    meshes.push_back(static_cast<Mesh *>(instance->meshes.head->item));
    actors.push_back(MakeActor());
    PlaybackInfo info;
    info.playSpeed = 0.8f + 0.01f * i;  // out of step with each other
    actors.back()->PlayMotion(motion.get(), &info);
  }
  for (auto _ : state) {
    for (size_t i = 0; i < actors.size(); i++) {
      actors[i]->Update(1.0f / 60.0f, true);
      CopyIntoMesh(actors[i]->meshes[0], meshes[i]);
    }
    benchmark::ClobberMemory();
  }
  state.counters["actors"] = (double)actors.size();
  actors.clear();
  Scene::Destroy(scene);
  DestroyEngine(&engine);
  unlink("BENCH.VMH");
  if (Sys_ChangeFolder("/")) rmdir(folder);
}
BENCHMARK(BM_AnimationFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
