/*
 * Poses an animated skeleton and skins its meshes. FinishLoading turns parent names into indices,
 * orders the nodes depth first and derives the inverse bind matrices, so it has to run before
 * Update. Each Update advances the motions and turns the repositioning node's travel into movement
 * of the actor; when asked to deform, it also blends the motions over the bind pose, derives world
 * matrices, runs the controllers and skins the vertices. Node matrices and deformed vertices stay
 * in actor space, while the actor's placement is kept apart in transform.
 */
#include "characters/animactor.h"

#include <cmath>
#include <cstdio>

#include "characters/animcontroller.h"

namespace ktrn {

namespace {

Vector3 Sub(const Vector3 &a, const Vector3 &b) { return AnimVec(a.x - b.x, a.y - b.y, a.z - b.z); }

}  // namespace

AnimActor::AnimActor() { transform.SetIdentity(); }

AnimActor::~AnimActor() {
  motionSystem.Clear();
  RemoveAllControllers(true);
}

// The first node in file order wins when names repeat. The pointer leads into the nodes vector, so
// it holds only until that vector is resized.
AnimNode *AnimActor::FindNode(const char *nodeName) {
  if (!nodeName) return nullptr;
  for (AnimNode &n : nodes)
    if (n.name == nodeName) return &n;
  return nullptr;
}

AnimNode *AnimActor::FindNodeById(int id) { return id >= 0 && id < (int)nodes.size() ? &nodes[id] : nullptr; }

AnimMesh *AnimActor::GetSkinnedMesh(AnimNode *node) {
  if (!node || node->mesh < 0 || node->mesh >= (int)meshes.size()) return nullptr;
  AnimMesh &m = meshes[node->mesh];
  return m.skinned ? &m : nullptr;
}

void AnimActor::AddController(AnimController *controller) {
  if (controller) controllers.push_back(controller);
}

// With deleteThem false the pointers are dropped undeleted, and freeing the controllers falls to
// the caller.
void AnimActor::RemoveAllControllers(bool deleteThem) {
  if (deleteThem)
    for (AnimController *c : controllers) delete c;
  controllers.clear();
}

void AnimActor::StopMotion(MotionInstance *instance, float fadeTime) {
  if (motionSystem.ContainsInstance(instance)) instance->Stop(fadeTime);
}

// World is local x parent world, so local is found as world x inverse parent world. BlendPose
// rebuilds every local matrix, so a change made here lasts only until the next deform.
void AnimActor::SetNodeWorldMatrix(AnimNode *node, const AnimMatrix &matrix) {
  if (!node) return;
  node->world = matrix;
  if (node->parent >= 0) {
    AnimMatrix inverseParent;
    nodes[node->parent].world.Inverse(inverseParent);
    AnimMatrixMultiply(matrix, inverseParent, node->local);
  } else {
    node->local = matrix;
  }
  // The descendants are one run of updateOrder, parents first, so a single pass is enough. A node
  // at place 3 with two descendants has subtreeEnd 6, and places 4 and 5 are redone.
  for (int k = node->orderIndex + 1; k < node->subtreeEnd; k++) {
    AnimNode &n = nodes[updateOrder[k]];
    AnimMatrixMultiply(n.local, nodes[n.parent].world, n.world);
  }
}

void AnimActor::UpdateWorldMatrices() {
  for (int i : updateOrder) {
    AnimNode &n = nodes[i];
    if (n.parent >= 0) AnimMatrixMultiply(n.local, nodes[n.parent].world, n.world);
    else n.world = n.local;
  }
}

void AnimActor::BuildTransform() {
  if (multiplicationOrder == 2) return;
  transform.Compose(position, rotation, scale, multiplicationOrder == 0);
}

// Lays one motion over the pose built so far, keeping 1 - w of what was there. Two motions at
// weight 0.5 leave a quarter bind pose, a quarter of the first and half of the second, so the
// order of the instances matters.
void AnimActor::ApplyInstance(const MotionInstance *mi) {
  const SkeletalMotion *motion = mi->motion;
  float w = mi->weight;
  // The negated test refuses a NaN weight too.
  if (!(w > 0.0f)) return;
  if (w > 1.0f) w = 1.0f;
  const float t = (float)mi->currentTime;
  for (size_t p = 0; p < motion->parts.size() && p < mi->partNodes.size(); p++) {
    const int n = mi->partNodes[p];
    if (n < 0) continue;
    const MotionPart &part = motion->parts[p];
    PoseSample s{part.PositionAt(t), part.RotationAt(t), part.ScaleAt(t)};
    // The repositioning node stays where the motion starts; its travel moves the actor.
    if (&nodes[n] == repositionNode) {
      if (repositionMask & REPOSITION_POSITION) s.position = part.PositionAt(0.0f);
      if (repositionMask & REPOSITION_ROTATION) s.rotation = part.RotationAt(0.0f);
      if (repositionMask & REPOSITION_SCALE) s.scale = part.ScaleAt(0.0f);
    }
    PoseSample &d = pose[n];
    if (w >= 1.0f) {
      d = s;
    } else {
      d.position = AnimLerp(d.position, s.position, w);
      d.rotation = AnimQuatSlerp(d.rotation, s.rotation, w);
      d.scale = AnimLerp(d.scale, s.scale, w);
    }
  }
}

// Nodes that no motion touches keep the bind pose. Mixing motions come after all the others,
// because a full-weight motion applied later would overwrite them.
void AnimActor::BlendPose() {
  pose.resize(nodes.size());
  for (size_t i = 0; i < nodes.size(); i++)
    pose[i] = PoseSample{nodes[i].bindPosition, nodes[i].bindRotation, nodes[i].bindScale};
  for (const MotionInstance *mi : motionSystem.instances)
    if (!mi->mix) ApplyInstance(mi);
  for (const MotionInstance *mi : motionSystem.instances)
    if (mi->mix) ApplyInstance(mi);
  for (size_t i = 0; i < nodes.size(); i++) nodes[i].local.Compose(pose[i].position, pose[i].rotation, pose[i].scale, true);
}

// Adds the node's movement between two motion times to the actor. The step is scaled by the
// actor's scale and the weight, then turned by the actor's rotation as it was before this call's
// own turn.
void AnimActor::AddTravel(const MotionPart &part, float from, float to, float w) {
  if (repositionMask & REPOSITION_POSITION) {
    const Vector3 d = Sub(part.PositionAt(to), part.PositionAt(from));
    const Vector3 moved = AnimQuatRotate(rotation, AnimVec(d.x * scale.x * w, d.y * scale.y * w, d.z * scale.z * w));
    position = AnimVec(position.x + moved.x, position.y + moved.y, position.z + moved.z);
  }
  if (repositionMask & REPOSITION_ROTATION) {
    // A slerp from identity cuts the turn down to the weight; normalising stops rounding errors
    // from building up over many frames.
    const AnimQuat d = AnimQuatMultiply(AnimQuatConjugate(part.RotationAt(from)), part.RotationAt(to));
    rotation = AnimQuatNormalize(AnimQuatMultiply(rotation, AnimQuatSlerp(AnimQuatIdentity(), d, w)));
  }
}

void AnimActor::Reposition() {
  if (!repositionNode || !(repositionMask & (REPOSITION_POSITION | REPOSITION_ROTATION))) return;
  for (const MotionInstance *mi : motionSystem.instances) {
    if (mi->paused || !(mi->weight > 0.0f)) continue;
    int partIndex = -1;
    for (size_t p = 0; p < mi->partNodes.size(); p++)
      if (mi->partNodes[p] == repositionNode->id) partIndex = (int)p;
    if (partIndex < 0) continue;
    const MotionPart &part = mi->motion->parts[partIndex];
    const float w = mi->weight > 1.0f ? 1.0f : mi->weight;
    const float T = mi->motion->maxTime;
    const float from = mi->previousTime, to = (float)mi->currentTime;
    // A wrapped loop needs two pieces. With T = 2, playing forwards from 1.9 to 0.1 adds the
    // travel of 1.9 to 2 and of 0 to 0.1; the plain difference would carry the actor back over
    // 1.8.
    const bool wrapped =
        mi->currentLoop != mi->previousLoop && (mi->numLoops == -1 || mi->currentLoop < mi->numLoops);
    if (wrapped && !mi->repositioning) {
      if (mi->lastTimeStep >= 0.0) {
        AddTravel(part, from, T, w);
        AddTravel(part, 0.0f, to, w);
      } else {
        AddTravel(part, from, 0.0f, w);
        AddTravel(part, T, to, w);
      }
    } else {
      AddTravel(part, from, to, w);
    }
  }
}

// Inverse bind x world takes a bind position in actor space to its posed place. Vertices made from
// one modelled vertex share its influences through orgVertices.
void AnimActor::DeformMeshes() {
  skinMatrices.resize(nodes.size());
  for (size_t i = 0; i < nodes.size(); i++) AnimMatrixMultiply(nodes[i].inverseBind, nodes[i].world, skinMatrices[i]);
  for (AnimMesh &mesh : meshes) {
    const int count = mesh.VertexCount();
    mesh.deformed.resize((size_t)count * 3);
    const AnimMatrix &rigid = nodes[mesh.node].world;
    float *out = mesh.deformed.data();
    for (int v = 0; v < count; v++, out += 3) {
      Vector3 p;
      const int org = mesh.orgVertices[v];
      const int first = mesh.skinned ? mesh.influenceStart[org] : 0, last = mesh.skinned ? mesh.influenceStart[org + 1] : 0;
      float total = 0.0f;
      if (first < last) {
        p = AnimVec(0, 0, 0);
        const Vector3 &b = mesh.bindPositions[v];
        for (int k = first; k < last; k++) {
          const AnimInfluence &inf = mesh.influences[k];
          const Vector3 q = skinMatrices[inf.node].TransformPoint(b);
          p.x += q.x * inf.weight, p.y += q.y * inf.weight, p.z += q.z * inf.weight;
          total += inf.weight;
        }
      }
      // Dividing by the total makes weights of 0.5 and 0.3 act as 0.625 and 0.375. A vertex
      // without influences, or whose weights cancel out, follows the mesh's node rigidly.
      if (first < last && std::fabs(total) > 1e-6f) {
        if (total != 1.0f) p = AnimVec(p.x / total, p.y / total, p.z / total);
      } else {
        p = rigid.TransformPoint(mesh.positions[v]);
      }
      out[0] = p.x, out[1] = p.y, out[2] = p.z;
    }
  }
}

// Travel is applied even without deform, so an actor that is not deformed still moves. Controllers
// run between the world matrices and the skinning so that their changes reach the vertices.
void AnimActor::Update(float dt, bool deform, int) {
  motionSystem.Update(dt);
  Reposition();
  if (!deform) return;
  BuildTransform();
  BlendPose();
  UpdateWorldMatrices();
  for (AnimController *c : controllers)
    if (c->enabled) c->Update(dt);
  DeformMeshes();
}

void AnimActor::FinishLoading(std::vector<std::string> &messages, const std::string &repositionName,
                              int repositionMaskRead, bool hasReposition) {
  char text[512];
  const int count = (int)nodes.size();
  for (AnimNode &n : nodes) {
    n.parent = -1;
    n.children.clear();
    if (n.parentName.empty()) continue;
    for (int i = 0; i < count; i++)
      if (i != n.id && nodes[i].name == n.parentName) {
        n.parent = i;
        break;
      }
    if (n.parent < 0) {
      snprintf(text, sizeof text, "Failed to resolve parent node '%s'", n.parentName.c_str());
      messages.push_back(text);
    }
  }
  // Names may close a loop; the node whose chain runs back to itself hangs under the actor.
  for (AnimNode &n : nodes) {
    // The step limit ends walks that run into a loop further up without passing through this node.
    // Cutting one node opens the loop, so its other members then pass.
    int p = n.parent, steps = 0;
    while (p >= 0 && p != n.id && steps <= count) p = nodes[p].parent, steps++;
    if (p == n.id) {
      snprintf(text, sizeof text, "Node '%s' is its own ancestor; it hangs under the actor.", n.name.c_str());
      messages.push_back(text);
      n.parent = -1;
    }
  }
  for (AnimNode &n : nodes)
    if (n.parent >= 0) nodes[n.parent].children.push_back(n.id);

  // Depth-first order: each node's descendants follow it as one run.
  updateOrder.clear();
  // ~i lies beneath the children on the stack, so it comes off after the whole subtree. For root 0
  // with children 1 and 2 the order is 0, 1, 2, and subtreeEnd is 3, 2 and 3.
  std::vector<int> stack;
  for (int root = 0; root < count; root++) {
    if (nodes[root].parent >= 0) continue;
    stack.push_back(root);
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      if (i < 0) {  // the end of node ~i's run
        nodes[~i].subtreeEnd = (int)updateOrder.size();
        continue;
      }
      nodes[i].orderIndex = (int)updateOrder.size();
      updateOrder.push_back(i);
      stack.push_back(~i);
      for (size_t c = nodes[i].children.size(); c-- > 0;) stack.push_back(nodes[i].children[c]);
    }
  }

  // These steps build on each other: the world matrices need updateOrder, and the inverse bind
  // matrices need the world matrices of the plain bind pose.
  for (AnimNode &n : nodes) n.local.Compose(n.bindPosition, n.bindRotation, n.bindScale, true);
  UpdateWorldMatrices();
  for (AnimNode &n : nodes) n.world.Inverse(n.inverseBind);

  repositionNode = nullptr;
  repositionMask = 0;
  if (hasReposition) {
    repositionNode = FindNode(repositionName.c_str());
    if (repositionNode) {
      repositionMask = repositionMaskRead;
    } else {
      snprintf(text, sizeof text, "Repositioning node '%s' has not been found.", repositionName.c_str());
      messages.push_back(text);
    }
  }

  // The first point seeds both corners; starting from zero would pull the origin into the box.
  // Without any vertex the node positions serve instead.
  bool any = false;
  for (AnimMesh &mesh : meshes) {
    const AnimMatrix &w = nodes[mesh.node].world;
    mesh.bindPositions.resize(mesh.positions.size());
    for (size_t v = 0; v < mesh.positions.size(); v++) mesh.bindPositions[v] = w.TransformPoint(mesh.positions[v]);
    for (const Vector3 &p : mesh.bindPositions) {
      if (!any) boundsMin = boundsMax = p, any = true;
      boundsMin = AnimVec(std::fmin(boundsMin.x, p.x), std::fmin(boundsMin.y, p.y), std::fmin(boundsMin.z, p.z));
      boundsMax = AnimVec(std::fmax(boundsMax.x, p.x), std::fmax(boundsMax.y, p.y), std::fmax(boundsMax.z, p.z));
    }
  }
  if (!any)
    for (const AnimNode &n : nodes) {
      const Vector3 p = n.world.GetPosition();
      if (!any) boundsMin = boundsMax = p, any = true;
      boundsMin = AnimVec(std::fmin(boundsMin.x, p.x), std::fmin(boundsMin.y, p.y), std::fmin(boundsMin.z, p.z));
      boundsMax = AnimVec(std::fmax(boundsMax.x, p.x), std::fmax(boundsMax.y, p.y), std::fmax(boundsMax.z, p.z));
    }
  // Fills the deformed positions at once, since BindMesh may compare them with a VMH mesh before
  // the first Update.
  DeformMeshes();
}

}  // namespace ktrn
