// The animation manager: every animated object, actor instance and motion of a race event. Init
// reads the track's definition file, Update runs the objects' states and then the actors once a
// frame, Post frees it all. Owners (the driver's body, the pit crew) create actor instances and
// motions here and may give single ones back early; whatever is left goes at Post.
#pragma once
#include <vector>

#include "engine/vecmath.h"
#include "shell/gametypes.h"

struct Instance;

namespace ktrn {

class AnimationActor;
class AnimationObject;
class SkeletalMotion;

class AnimationManager {
public:
  std::vector<AnimationObject *> objects;        // owned, in creation order
  std::vector<AnimationActor *> actorInstances;  // owned, in creation order
  std::vector<SkeletalMotion *> motions;         // owned, in load order

  AnimationManager() = default;
  virtual ~AnimationManager();
  AnimationManager(const AnimationManager &) = delete;
  AnimationManager &operator=(const AnimationManager &) = delete;

  // The lifecycle never fails the Game: each returns 0.
  GRes Init();     // the track's ".ani" (none in a time trial or driving school), then Update (0)
  GRes Restart();  // every object's Reset, then Update (0)
  // Every object's state, then every actor. dt 0 deforms every binding (start pose, paused frames).
  void Update(double timeStep);
  GRes Post();  // deletes objects, then actors, then motions

  // A new object of the kind (see CreateAnimatedObject) loaded from the actor file with the
  // scene instance and motion list; null when the kind is unknown or its load fails.
  AnimationObject *CreateObject(const char *actorFile, Instance *instance, const char *kind,
                                const char *const *motionFiles, int motionCount);
  // The server program's object: no scene instance, standing at the position from its load on.
  AnimationObject *CreateObjectAt(const char *actorFile, const Vector3 &position, const char *kind,
                                  const char *const *motionFiles, int motionCount);
  // The actor from the first animation folder that has it; null when none does.
  AnimationActor *CreateActorInstance(const char *actorFile, bool pinned);
  SkeletalMotion *LoadMotion(const char *motionFile);
  // Nulls *ref and, when the lists hold the item, removes it from them and deletes it.
  void ReleaseActorInstance(AnimationActor **ref);
  void ReleaseMotion(SkeletalMotion **ref);
  bool OwnsActor(const AnimationActor *actor) const;
  // How many times Post freed everything. An owner that outlives a Post (the car graphics keep
  // their driver until the next session builds them again) compares it with the count it saw
  // when it created its items: a later item may sit at a freed one's address, and giving that
  // back would free what another owner holds.
  unsigned Generation() const { return generation; }

private:
  unsigned generation = 0;
  void FreeAll();
};

// Empty (or null) kind: a plain AnimationObject; "SPECTATOR", "FLAGMARSHAL" (any case): their
// classes. Anything else, "PITMARSHAL" included until the pit crew brings its class: null.
AnimationObject *CreateAnimatedObject(const char *kind);

// The folders an actor or motion file is looked for in, in order (the first is the name alone).
extern const char *const animationFolders[5];

extern AnimationManager animationManager;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
