// Actor files of the animation kit: the input is read as an actor. What loads must hold
// together (parents, update order, meshes, skinning inside their tables) and survive a deform
// with a motion playing on it.
#include <cstdint>
#include <memory>

#include "characters/animactor.h"
#include "characters/animimporter.h"
#include "characters/skeletalmotion.h"
#include "fuzz/fuzz_common.h"

using namespace ktrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<AnimActor> actor(GetAnimationImporter()->LoadActorFromMemory(data, size, "fuzz"));
  if (!actor) return 0;
  const int nodes = (int)actor->nodes.size();
  if ((int)actor->updateOrder.size() != nodes) Fuzz_Fail("a node missing from the update order");
  for (const AnimNode &n : actor->nodes) {
    if (n.parent < -1 || n.parent >= nodes || n.parent == n.id) Fuzz_Fail("a parent outside the nodes");
    if (n.mesh < -1 || n.mesh >= (int)actor->meshes.size()) Fuzz_Fail("a mesh outside the table");
    if (n.subtreeEnd <= n.orderIndex || n.subtreeEnd > nodes) Fuzz_Fail("a subtree outside the update order");
  }
  for (const AnimMesh &m : actor->meshes) {
    const int vertices = m.VertexCount();
    if (m.node < 0 || m.node >= nodes) Fuzz_Fail("a mesh of no node");
    if ((int)m.normals.size() != vertices || (int)m.orgVertices.size() != vertices) Fuzz_Fail("mesh arrays apart");
    for (int i : m.indices)
      if (i < 0 || i >= vertices) Fuzz_Fail("an index past the vertices");
    for (int o : m.orgVertices)
      if (o < 0 || o >= m.orgVertexCount) Fuzz_Fail("an org vertex past its count");
    if (m.skinned) {
      if ((int)m.influenceStart.size() != m.orgVertexCount + 1) Fuzz_Fail("skinning of other vertices");
      for (const AnimInfluence &inf : m.influences)
        if (inf.node < 0 || inf.node >= nodes) Fuzz_Fail("an influence of no node");
    }
  }
  // A motion that turns every node a little, played and deformed twice.
  SkeletalMotion motion;
  for (int i = 0; i < nodes && i < 64; i++) {
    MotionPart p{};
    p.name = actor->nodes[i].name;
    p.poseRotation = AnimQuatIdentity();
    p.poseScale = AnimVec(1, 1, 1);
    p.rotationKeys.push_back(AnimRotationKey{0.0f, AnimQuatIdentity()});
    p.rotationKeys.push_back(AnimRotationKey{1.0f, AnimQuatFromAxisAngle(AnimVec(0, 0, 1), 0.5f)});
    motion.parts.push_back(p);
  }
  motion.UpdateMaxTime();
  actor->PlayMotion(&motion);
  actor->Update(0.25f, true);
  actor->Update(1.0f, true);
  for (const AnimMesh &m : actor->meshes)
    if (m.deformed.size() != m.positions.size() * 3) Fuzz_Fail("deformed positions of another count");
  actor.reset();  // before the motion its instances play
  return 0;
}
