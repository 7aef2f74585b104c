// A trackside spectator: an idle motion (started at a random time and speed, so a crowd does
// not move as one) and a reaction while a car within 100 m lies along its heading. The two
// thresholds differ by spectator and keep a gap between them, so the figure does not flicker
// between the two motions.
#pragma once
#include "characters/animationobject.h"

namespace ktrn {

class Spectator;

class SpectatorIdleState : public MotionState {
public:
  Spectator *spectator = nullptr;
  void Enter(AnimationState *previous) override;
  void Update(float dt) override;
};

class SpectatorReactState : public MotionState {
public:
  Spectator *spectator = nullptr;
  void Update(float dt) override;
};

enum { SPECTATOR_RANGE = 100 };  // metres a car may be away and still count

class Spectator : public AnimatedObject {
public:
  SpectatorIdleState idle;
  SpectatorReactState react;
  float reactThreshold = 0.6f;  // facing score at or above which it reacts
  float calmThreshold = 0.2f;   // at or below which it calms down

  Spectator();
  ~Spectator() override;
  Spectator(const Spectator &) = delete;
  Spectator &operator=(const Spectator &) = delete;

  // Idle with motion 0 (blend-in 0.6 s), reaction with motion 1; fewer than two: not loaded.
  bool Load(const char *actorFile, Instance *sceneInstance, const char *const *motionFiles, int motionCount) override;
  void Reset() override;
  // The best facing score of the running cars within 100 m, stopping once it reaches limit: the
  // direction to a car against the spectator's heading (sin yaw, cos yaw) in the ground plane.
  float FacingCarScore(float limit) const;
};

}  // namespace ktrn
