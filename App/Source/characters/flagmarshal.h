// A trackside flag marshal: where it stands along the lap, the flag it waves and, when it comes
// from a track's definition file, the figure that waves it. The steward decides the flags; a
// marshal only shows what it is given: idle while there is no flag, waving with the flag's
// picture (a frame of its mesh's animated texture) while there is one.
#pragma once
#include "characters/animationobject.h"
#include "race/marshalpost.h"

namespace ktrn {

// The frame of the flag picture for the codes 0 to 8; -1: no flag.
extern const int flagTextureFrames[9];
int FlagTextureFrame(int code);  // -1 outside the table too

class FlagMarshal;

class FlagMarshalIdleState : public MotionState {
public:
  FlagMarshal *marshal = nullptr;
  void Update(float dt) override;
};

class FlagMarshalWaveState : public MotionState {
public:
  FlagMarshal *marshal = nullptr;
  int shownFlag = 0;  // the code whose picture is on the flag
  void Enter(AnimationState *previous) override;
  void Update(float dt) override;
};

// The race's post of the marshal is the marshal itself: the steward lists it while it exists.
class FlagMarshal : public AnimatedObject, public MarshalPost {
public:
  FlagMarshalIdleState idle;
  FlagMarshalWaveState wave;

  // The animated marshal of a definition file: it joins the steward's list when it loads.
  FlagMarshal();
  // A marshal record at a distance: it joins the steward's list for as long as it exists; with
  // join false it stays out of it (a marshal of a scene that is being built).
  explicit FlagMarshal(float distance, bool join = true);
  ~FlagMarshal() override;
  FlagMarshal(const FlagMarshal &) = delete;
  FlagMarshal &operator=(const FlagMarshal &) = delete;

  // Idle with motion 0; waving with motion 1 on the negative side of the track, else motion 2.
  // Too few motions for the side: not loaded.
  bool Load(const char *actorFile, Instance *sceneInstance, const char *const *motionFiles, int motionCount) override;
  void Reset() override;  // no flag, idle
  // Moves and takes the lap distance of the new place; the steward's order follows.
  void SetPosition(const Vector3 &position, float yaw) override;

  float ComputeLapDistance() const;  // 0 without an instance, unless placed without a scene
  bool IsJoined() const { return joined; }

private:
  bool joined;
  void Init();
};

}  // namespace ktrn
