// Animated objects and their behaviour states. An object is a scene instance with an actor
// instance that skins it; what it does is a small state machine: the owner's current state is
// updated every frame and ChangeState runs the old state's Exit and the new one's Enter.
// MotionState plays one motion on entry; the trackside kinds (flag marshal, spectator) and the
// pit crew derive their states from it.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"

struct Instance;


namespace ktrn {

class AnimationActor;
struct HTreeLeaf;
class SkeletalMotion;
struct AnimNode;
struct PlaybackInfo;

class AnimationState {
public:
  virtual ~AnimationState() = default;
  virtual void Enter(AnimationState *previous) { (void)previous; }
  virtual void Update(float dt) { (void)dt; }
  virtual void Exit(AnimationState *next) { (void)next; }
};

class MotionState : public AnimationState {
public:
  AnimationActor *actor = nullptr;   // not owned
  SkeletalMotion *motion = nullptr;  // given back to the manager when replaced or destroyed
  PlaybackInfo *settings = nullptr;  // owned; null plays with the kit's defaults

  MotionState() = default;
  ~MotionState() override;
  MotionState(const MotionState &) = delete;
  MotionState &operator=(const MotionState &) = delete;

  // Plays the motion on the actor when both are set.
  void Enter(AnimationState *previous) override;
  // Releases the motion held, keeps the actor, loads the motion through the manager (false and
  // a trace when no folder has it); withSettings makes new settings with the kit's defaults.
  bool SetMotion(AnimationActor *actorInstance, const char *motionFile, bool withSettings);
};

class AnimationStateOwner {
public:
  AnimationState *state = nullptr;  // current; not owned

  virtual ~AnimationStateOwner() = default;
  virtual void Update(float dt) {
    if (state) state->Update(dt);
  }
  // Exit of the current state, Enter of the next, then the next is current.
  void ChangeState(AnimationState *next);
};

enum { ANIM_KIND_SIZE = 32 };

class AnimationObject : public AnimationStateOwner {
public:
  bool hidden = false;
  AnimationActor *actor = nullptr;  // owned through the manager
  Instance *instance = nullptr;     // the scene's
  HTreeLeaf *surfaceHint = nullptr;
  char kind[ANIM_KIND_SIZE] = "";   // as the definition file named it (empty for a plain object)
  int textureFrame = -1;            // the frame last shown by SetTextureFrame
  // Without a scene instance (the server program) the object keeps its place itself.
  Vector3 placedPosition{0.0f, 0.0f, 0.0f};
  float placedYaw = 0.0f;
  bool placedWithoutScene = false;  // placedPosition was given

  AnimationObject() = default;
  ~AnimationObject() override;  // gives the actor instance back to the manager
  AnimationObject(const AnimationObject &) = delete;
  AnimationObject &operator=(const AnimationObject &) = delete;

  // The actor from the animation folders, bound to the instance's meshes. A plain object uses
  // no motions. Without an instance (the server program, which has no scene) the actor is made
  // and the object stands at placedPosition.
  virtual bool Load(const char *actorFile, Instance *sceneInstance, const char *const *motionFiles, int motionCount);
  virtual void Reset() {}
  // The instance's position and the angles (0, yaw, 0).
  virtual void SetPosition(const Vector3 &position, float yaw);

  Vector3 GetPosition() const;
  float GetYaw() const;
  void SetHidden(bool hide);
  bool IsHidden() const { return hidden; }
  void SetTextureFrame(int frame);
  // The track surface below the position, the instance's feet on it; unchanged off the track.
  Vector3 GroundPoint(const Vector3 &position);
  void SetPositionOnGround(const Vector3 &position, float yaw);
  // Turned along the racing line (a random turn of up to a radian) or facing the track.
  void FaceAlongPath();
  void FaceTowardsPath();
  // True when no main-track waypoint is near, or the object stands on the negative side of it.
  bool IsOnNegativeSide() const;

private:
  void FacePath(bool towards);
};

class AnimatedObject : public AnimationObject {
public:
  AnimNode *rootNode = nullptr;  // "Bip01" of the actor
  MotionState defaultState;      // not entered by the trackside kinds

  bool Load(const char *actorFile, Instance *sceneInstance, const char *const *motionFiles, int motionCount) override;
  Vector3 GetRootPosition() const;  // actor space; zero without a root
  void PlaceRootOnGround();
};

// Bit of the instance's second flag word that marks an animated character's instance.
enum : uint32_t { INSTANCE_GROUP_CHARACTER = 0x20 };

}  // namespace ktrn
