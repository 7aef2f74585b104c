/*
 * Shows a kit actor through the scene's VMH meshes. Binding pairs each VMH vertex with a kit
 * vertex by position; a frame update then advances the kit actor, moves the attached instances to
 * their nodes and copies the skinned positions through those maps. Visibility decides how much is
 * done: an unseen body only advances its motions unless alwaysUpdate is set, while a dt of 0 skips
 * the question and deforms everything. Two helpers work on a motion's keys, one taking out the
 * root's horizontal start and one measuring its travel.
 */
#include "characters/animationactor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "characters/animactor.h"
#include "characters/animtrace.h"
#include "characters/skeletalmotion.h"
#include "engine/list.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "multiplayer/replay.h"
#include "presentation/camman.h"
#include "presentation/localcamset.h"
#include "shell/game.h"

namespace ktrn {

namespace {

const char kRootNode[] = "Bip01";
const float kMatchTolerance = 0.001f;

// The instance's matrix takes the pose; the engine recomputes its world matrix from it.
void SetInstanceMatrix(Instance *instance, const float m[16]) {
  memcpy(instance->local.matrix, m, sizeof instance->local.matrix);
  instance->local.flags &= ~uint32_t(TRANSFORM_IDENTITY);
  instance->flags |= INSTANCE_MOVED;
}

bool HiddenOrInactive(const Instance *instance) { return (instance->flags & (INSTANCE_HIDDEN | INSTANCE_INACTIVE)) != 0; }

int MotionPartNoCase(const SkeletalMotion *motion, const char *name) {
  for (size_t p = 0; p < motion->parts.size(); p++)
    if (CompareNoCase(motion->parts[p].name.c_str(), name) == 0) return (int)p;
  return -1;
}

}  // namespace

View *AnimationActor::ActiveView() { return camMan.GetActiveView(); }

// Null without a car set, without a mirror view or while that view is off, so callers test a
// single pointer.
View *AnimationActor::MirrorView() {
  View *mirror = camMan.carSet ? camMan.carSet->mirrorView : nullptr;
  return mirror && (mirror->flags & VIEW_ACTIVE) ? mirror : nullptr;
}

AnimationActor::AnimationActor(AnimActor *kitActor) : actor(kitActor) {}

// The kit actor takes its motion instances and controllers with it; the scene's instances and
// meshes are not owned and stay.
AnimationActor::~AnimationActor() {
  for (MeshBinding *b : bindings) delete b;
  bindings.clear();
  delete actor;
  attachNodes.clear();
  attachInstances.clear();
}

MotionInstance *AnimationActor::PlayMotion(SkeletalMotion *motion, const PlaybackInfo *settings) {
  currentMotion = actor->PlayMotion(motion, settings);
  return currentMotion;
}

// Replaces the repositioning node and mask the actor was loaded with. Only meshes bound while this
// is on also enter the attach lists, so pin before binding if the instance has to follow the
// actor.
void AnimationActor::SetRootPinned(bool on) {
  rootPinned = on;
  if (on) {
    actor->repositionNode = actor->FindNode(kRootNode);
    actor->repositionMask = REPOSITION_POSITION;
  } else {
    actor->repositionMask = 0;
  }
}

void AnimationActor::SetAlwaysUpdate(bool on) {
  alwaysUpdate = on;
  if (on) Update(0.0f);
}

AnimNode *AnimationActor::FindNode(const char *name) {
  if (!name) return nullptr;
  for (AnimNode &n : actor->nodes)
    if (CompareNoCase(n.name.c_str(), name) == 0) return &n;
  return nullptr;
}

bool AnimationActor::AttachInstance(Instance *instance, const char *nodeName) {
  AnimNode *node = FindNode(nodeName);
  if (!node) {
    ANIM_TRACE(1, "Node named %s not found in actor.", nodeName ? nodeName : "");
    return false;
  }
  attachNodes.push_back(node);
  attachInstances.push_back(instance);
  return true;
}

bool AnimationActor::BindInstance(Instance *instance) {
  if (!instance) return false;
  std::vector<Mesh *> meshes;
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) meshes.push_back(static_cast<Mesh *>(n->item));
  const int n = (int)meshes.size(), a = actor->lodCount < 1 ? 1 : actor->lodCount;
  if (a > n) ANIM_TRACE(2, "Animation actor have %d LOD levels, but instance %s only have %d", a, instance->name, n);
  if (n == 0) return false;
  if (n == 1) return BindMesh(instance, meshes[0]);
  std::stable_sort(meshes.begin(), meshes.end(), [](const Mesh *x, const Mesh *y) { return x->lodIn < y->lodIn; });
  // Runs to the longer of the two lists and repeats the last entry of the shorter one. With 3
  // actor LODs and 2 meshes the pairs are 0-0, 1-1 and 2-1.
  const int count = std::max(a, n);
  for (int i = 0; i < count; i++) {
    actor->currentLod = std::min(i, a - 1);
    BindMesh(instance, meshes[(size_t)std::min(i, n - 1)]);
  }
  actor->currentLod = 0;
  return !bindings.empty();
}

// Every refusal comes before the binding is stored, so a failed call leaves the lists as they
// were. Several nodes may share one skinned mesh, but two different ones are refused, as a binding
// has a single source.
bool AnimationActor::BindMesh(Instance *instance, Mesh *mesh) {
  if (!instance || !mesh) return false;
  AnimMesh *kitMesh = nullptr;
  AnimNode *skinnedNode = nullptr;
  for (AnimNode &node : actor->nodes) {
    AnimMesh *m = actor->GetSkinnedMesh(&node);
    if (!m) continue;
    if (kitMesh && m != kitMesh) {
      ANIM_TRACE(1, "Multiple skinned meshes in same actor file.");
      return false;
    }
    kitMesh = m;
    skinnedNode = &node;
  }
  if (!kitMesh) {
    ANIM_TRACE(1, "No skinned mesh found in actor file.");
    return false;
  }
  const int kitCount = kitMesh->VertexCount();
  if (kitMesh->deformed.size() < (size_t)kitCount * 3) return false;
  const float *kit = kitMesh->deformed.data();

  // The meshes may differ by a shift but not in size. If the minima on an axis are 1.0 and 0.5,
  // the offset is 0.5, and the maxima have to differ by 0.5 too, within the tolerance. The
  // deformed positions are taken as they stand, so a pose with other extents than the VMH mesh is
  // refused.
  float vmhMin[3], vmhMax[3], kitMin[3], kitMax[3];
  for (int k = 0; k < 3; k++) vmhMin[k] = kitMin[k] = 1.0e10f, vmhMax[k] = kitMax[k] = -1.0e10f;
  for (int s = 0; s < mesh->sectionCount; s++) {
    const MeshSection &sec = mesh->sections[s];
    const int stride = sec.Stride();
    for (int j = 0; j < sec.vertexCount && sec.vertices; j++) {
      const float *p = reinterpret_cast<const float *>(sec.vertices + (size_t)j * stride);
      for (int k = 0; k < 3; k++) vmhMin[k] = std::min(vmhMin[k], p[k]), vmhMax[k] = std::max(vmhMax[k], p[k]);
    }
  }
  for (int v = 0; v < kitCount; v++)
    for (int k = 0; k < 3; k++)
      kitMin[k] = std::min(kitMin[k], kit[v * 3 + k]), kitMax[k] = std::max(kitMax[k], kit[v * 3 + k]);
  float offset[3];
  for (int k = 0; k < 3; k++) {
    offset[k] = vmhMin[k] - kitMin[k];
    if (std::fabs(offset[k]) <= kMatchTolerance) offset[k] = 0.0f;
    if (std::fabs(offset[k] - (vmhMax[k] - kitMax[k])) > kMatchTolerance) {
      ANIM_TRACE(1, "VMH and EFX meshes diff too much.");
      return false;
    }
  }

  MeshBinding *b = new (std::nothrow) MeshBinding();
  if (!b) return false;
  b->instance = instance;
  b->mesh = mesh;
  b->kitMesh = kitMesh;
  b->skinnedNode = skinnedNode;
  b->actorLod = 0;
  b->sections.resize((size_t)std::max(mesh->sectionCount, 0));
  b->vertexMaps.resize(b->sections.size());
  // The kit's vertices in the order of their x. A vertex's x difference to them falls as their
  // x grows, so those within the tolerance across x are one run of that order, found by two
  // binary searches: the first kit vertex that matches is the lowest index of that run that
  // also matches across y and z. (Only with a position that is no number, the plain walk.)
  std::vector<int> byX((size_t)kitCount);
  bool numbers = true;
  for (int v = 0; v < kitCount; v++) {
    byX[(size_t)v] = v;
    numbers = numbers && !std::isnan(kit[v * 3]);
  }
  // A NaN would break the strict order that std::sort and the binary searches need. Only x is
  // checked, being the sort key.
  if (numbers) std::sort(byX.begin(), byX.end(), [kit](int u, int v) { return kit[u * 3] < kit[v * 3]; });
  for (int s = 0; s < mesh->sectionCount; s++) {
    MeshSection &sec = mesh->sections[s];
    // The binding keeps the section's address, so the mesh and its sections have to outlive it.
    b->sections[(size_t)s] = &sec;
    std::vector<int> &map = b->vertexMaps[(size_t)s];
    map.assign((size_t)std::max(sec.vertexCount, 0), -1);
    if (!sec.vertices) continue;
    const int stride = sec.Stride();
    for (int j = 0; j < sec.vertexCount; j++) {
      const float *p = reinterpret_cast<const float *>(sec.vertices + (size_t)j * stride);
      // The differences exactly as the walk below works them out.
      const auto differences = [&](int v, float &dx, float &dy, float &dz) {
        dx = p[0] - kit[v * 3] - offset[0], dy = p[1] - kit[v * 3 + 1] - offset[1], dz = p[2] - kit[v * 3 + 2] - offset[2];
      };
      const auto matches = [&](int v) {
        float dx, dy, dz;
        differences(v, dx, dy, dz);
        return std::fabs(dx) < kMatchTolerance && std::fabs(dy) < kMatchTolerance && std::fabs(dz) < kMatchTolerance;
      };
      int match = -1, nearest = -1;
      if (numbers) {
        const auto dxOf = [&](int v) { return p[0] - kit[v * 3] - offset[0]; };
        // The first search skips differences of 0.001 and more, the second stops at -0.001 and
        // below. For p[0] = 1 and no offset, kit x 0.998 is skipped, 0.9995 is tried and 1.002
        // ends the run.
        const auto first = std::partition_point(byX.begin(), byX.end(), [&](int v) { return !(dxOf(v) < kMatchTolerance); });
        const auto last = std::partition_point(first, byX.end(), [&](int v) { return dxOf(v) > -kMatchTolerance; });
        for (auto it = first; it != last; ++it)
          if ((match < 0 || *it < match) && matches(*it)) match = *it;
      } else {
        for (int v = 0; v < kitCount && match < 0; v++)
          if (matches(v)) match = v;
      }
      // Without a match the kit vertex at the least squared distance is taken, the lower index on
      // a tie. The result is -1 here only if the kit mesh has no vertices.
      if (match < 0) {
        float best = 0.0f;
        for (int v = 0; v < kitCount; v++) {
          float dx, dy, dz;
          differences(v, dx, dy, dz);
          const float d = dx * dx + dy * dy + dz * dz;
          if (nearest < 0 || d < best) nearest = v, best = d;
        }
      }
      map[(size_t)j] = match >= 0 ? match : nearest;
    }
  }
  bindings.push_back(b);
  // The null node makes the instance follow the actor's own placement, which is where the pinned
  // root's travel goes.
  if (rootPinned) {
    attachInstances.push_back(instance);
    attachNodes.push_back(nullptr);
  }
  return true;
}

// The mirror counts only with alwaysUpdate; otherwise a body that shows in the mirror alone is
// taken as unseen.
bool AnimationActor::MeshSeen(Instance *instance, Mesh *mesh, View *active, View *mirror) {
  if (HiddenOrInactive(instance)) return false;
  if (active && instance->IsVisibleIn(active, mesh)) return true;
  return alwaysUpdate && mirror && instance->IsVisibleIn(mirror, mesh);
}

// Children are searched too, so an instance whose own meshes are out of view still counts when
// something beneath it is seen.
bool AnimationActor::IsInstanceVisible(Instance *instance) {
  if (!instance || HiddenOrInactive(instance)) return false;
  View *active = ActiveView(), *mirror = MirrorView();
  for (PtrListNode *n = instance->meshes.head; n; n = n->next)
    if (MeshSeen(instance, static_cast<Mesh *>(n->item), active, mirror)) return true;
  for (PtrListNode *n = instance->children.head; n; n = n->next)
    if (IsInstanceVisible(static_cast<Instance *>(n->item))) return true;
  return false;
}

// Also picks the actor's LOD, from the first binding that is seen. A visible attached instance
// answers first and leaves the LOD unchanged.
bool AnimationActor::IsVisible() {
  for (Instance *i : attachInstances)
    if (IsInstanceVisible(i)) return true;
  View *active = ActiveView(), *mirror = MirrorView();
  for (MeshBinding *b : bindings) {
    if (!MeshSeen(b->instance, b->mesh, active, mirror)) continue;
    actor->currentLod = std::clamp(b->actorLod, 0, std::max(actor->lodCount, 1) - 1);
    return true;
  }
  return false;
}

// The kit deforms into the actor's own space, which is the space of the bound instance, so
// the positions go in as they are.
void AnimationActor::CopyPositions(MeshBinding &b) {
  const float *kit = b.kitMesh->deformed.data();
  const size_t kitFloats = b.kitMesh->deformed.size();
  for (size_t s = 0; s < b.sections.size(); s++) {
    MeshSection *sec = b.sections[s];
    if (!sec->vertices) continue;
    const int stride = sec->Stride();
    const std::vector<int> &map = b.vertexMaps[s];
    const int count = std::min(sec->vertexCount, (int)map.size());
    for (int j = 0; j < count; j++) {
      const int k = map[(size_t)j];
      // Skips unmapped vertices and those whose three floats do not fit: kit vertex 4 needs floats
      // 12 to 14, so at least 15.
      if (k < 0 || (size_t)k * 3 + 2 >= kitFloats) continue;
      float *p = reinterpret_cast<float *>(sec->vertices + (size_t)j * stride);
      p[0] = kit[k * 3], p[1] = kit[k * 3 + 1], p[2] = kit[k * 3 + 2];
    }
  }
  b.mesh->flags &= ~uint32_t(MESH_UPLOADED);
}

void AnimationActor::Update(float dt) {
  // Taken from dt, not from step: a pinned body in a viewed replay gets a step of 0 without being
  // forced. The kit actor is updated before the early return, so motions and travel go on while
  // the body is unseen.
  const bool forced = dt == 0.0f;
  const bool seen = forced || (updateWhenVisible && IsVisible());
  float step = dt;
  if (rootPinned && game.replayMode == REPLAY_VIEWING) step = 0.0f;
  actor->Update(step, seen || alwaysUpdate);
  if (!seen && !alwaysUpdate) return;
  for (size_t i = 0; i < attachInstances.size(); i++) {
    const AnimNode *node = attachNodes[i];
    if (node) {
      SetInstanceMatrix(attachInstances[i], node->world.m);
    } else {
      actor->BuildTransform();
      SetInstanceMatrix(attachInstances[i], actor->transform.m);
    }
  }
  View *active = forced ? nullptr : ActiveView(), *mirror = forced ? nullptr : MirrorView();
  for (MeshBinding *b : bindings) {
    // With alwaysUpdate the nodes are posed for the attached instances even if no mesh is seen, so
    // each mesh is still tested before the copy.
    if (!forced && !MeshSeen(b->instance, b->mesh, active, mirror)) continue;
    CopyPositions(*b);
  }
}

void AnimationActor::RemoveRootOffset(SkeletalMotion *motion) {
  if (!motion) return;
  const int root = MotionPartNoCase(motion, kRootNode);
  if (root < 0) return;
  const MotionPart &r = motion->parts[(size_t)root];
  // Copied before the loop, because the root's own keys are among those changed. Height is kept:
  // with a start of (2, 1, 3) a key at (5, 1, 4) becomes (3, 1, 1). The motion itself is changed,
  // for every actor that plays it.
  const Vector3 start = r.positionKeys.empty() ? r.posePosition : r.PositionAt(0.0f);
  for (const AnimNode &node : actor->nodes)
    for (MotionPart &part : motion->parts) {
      if (part.name != node.name) continue;
      for (AnimVectorKey &k : part.positionKeys) k.value.x -= start.x, k.value.z -= start.z;
    }
}

void AnimationActor::GetRootTravel(SkeletalMotion *motion, Vector3 &out) {
  // Zeroed first so that each early return reports no travel.
  out = AnimVec(0, 0, 0);
  if (!motion) return;
  const int root = MotionPartNoCase(motion, kRootNode);
  if (root < 0 || motion->parts[(size_t)root].positionKeys.empty()) return;
  const MotionPart &r = motion->parts[(size_t)root];
  const Vector3 a = r.PositionAt(0.0f), b = r.PositionAt(motion->maxTime);
  out = AnimVec(b.x - a.x, b.y - a.y, b.z - a.z);
}

}  // namespace ktrn
