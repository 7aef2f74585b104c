// The program's actor instance: one kit actor of an animated body, the VMH meshes of the scene
// that show it (one binding per LOD mesh, with the map from each VMH vertex to its kit vertex),
// and the scene instances that ride on its nodes. A frame update advances the actor's motions
// and, when the body is seen (or the update is forced), copies the skinned positions into the
// meshes the camera sees.
#pragma once
#include <vector>

#include "engine/vecmath.h"

struct Instance;
struct Mesh;
struct MeshSection;
struct View;

namespace ktrn {

class AnimActor;
class MotionInstance;
class SkeletalMotion;
struct AnimMesh;
struct AnimNode;
struct PlaybackInfo;

struct MeshBinding {
  Instance *instance;      // owns the mesh
  Mesh *mesh;              // the VMH LOD mesh that receives the positions
  std::vector<MeshSection *> sections;
  AnimMesh *kitMesh;       // whose deformed positions (three floats a vertex) are copied
  AnimNode *skinnedNode;   // the node that carries the kit mesh
  std::vector<std::vector<int>> vertexMaps;  // per section, per VMH vertex: its kit vertex or -1
  int actorLod;            // the actor LOD chosen when this binding's instance is seen
};

class AnimationActor {
public:
  bool updateWhenVisible = true;  // a frame update deforms only when a bound or attached instance is seen
  bool alwaysUpdate = false;      // deform whatever is seen; the mirror counts as a view
  bool rootPinned = false;        // the kit repositions by "Bip01"; still while a replay is viewed
  AnimActor *actor;               // owned
  MotionInstance *currentMotion = nullptr;
  std::vector<MeshBinding *> bindings;  // owned
  // Parallel lists: a node (null: the actor's own placement) and the instance that follows it.
  std::vector<AnimNode *> attachNodes;
  std::vector<Instance *> attachInstances;

  explicit AnimationActor(AnimActor *kitActor);
  ~AnimationActor();
  AnimationActor(const AnimationActor &) = delete;
  AnimationActor &operator=(const AnimationActor &) = delete;

  // Plays the motion with the settings (null: the kit's defaults); the instance made becomes
  // currentMotion and is returned (null for a null motion).
  MotionInstance *PlayMotion(SkeletalMotion *motion, const PlaybackInfo *settings);
  void SetRootPinned(bool on);
  void SetAlwaysUpdate(bool on);  // on: deforms at once
  // The instance follows the node of that name (any case); false and a trace when it is missing.
  bool AttachInstance(Instance *instance, const char *nodeName);
  // Binds the actor's skinned mesh to the instance's LOD meshes; true when any binding exists.
  bool BindInstance(Instance *instance);
  bool BindMesh(Instance *instance, Mesh *mesh);
  // dt 0 forces a deform of every binding, seen or not (the start pose, paused frames).
  void Update(float dt);
  bool IsVisible();
  bool IsInstanceVisible(Instance *instance);
  // Moves every position key of the parts named as nodes so that "Bip01" starts at x = z = 0.
  void RemoveRootOffset(SkeletalMotion *motion);
  // How far "Bip01" travels over the motion; zero without position keys.
  void GetRootTravel(SkeletalMotion *motion, Vector3 &out);
  AnimNode *FindNode(const char *name);  // any case

  // The views that count as seeing: the active camera's, and the car set's mirror while it is on.
  static View *ActiveView();
  static View *MirrorView();

private:
  bool MeshSeen(Instance *instance, Mesh *mesh, View *active, View *mirror);
  void CopyPositions(MeshBinding &b);
};

}  // namespace ktrn
