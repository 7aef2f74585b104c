// The pit marshal beside the local player's garage: hidden until the player's car has finished
// its stop and stands in its garage, then shown next to the garage, turned from its heading, and
// playing its action once; hidden again when the car's stop is over.
#pragma once
#include "characters/animationobject.h"

namespace ktrn {

class Slot;
class PitMarshal;

class PitMarshalIdleState : public MotionState {
public:
  PitMarshal *marshal = nullptr;
  void Update(float dt) override;
};

class PitMarshalActionState : public MotionState {
public:
  PitMarshal *marshal = nullptr;
  void Update(float dt) override;
};

class PitMarshal : public AnimatedObject {
public:
  PitMarshalIdleState idleState;
  PitMarshalActionState actionState;
  Slot *playerSlot = nullptr;

  PitMarshal();
  ~PitMarshal() override;
  // Motion 0 idle, motion 1 (left-handed pits) or 2 the action, played once without blend-in.
  // Too few motions for the pits' side: not loaded.
  bool Load(const char *actorFile, Instance *sceneInstance, const char *const *motionFiles, int motionCount) override;
  void Reset() override;
  // Beside the player's garage: 1.5 m along the pit lane and 4 m across it, facing back.
  void Place();
  // The idle state's check: shown at the end of the player's stop in the garage.
  void CheckShow();
  // Kept on the ground while the stop lasts; hidden and idle once it is over.
  void FollowStop();
};

// The monitor pages cover the race (the marshal changes state but stays hidden).
bool PitMarshalMonitorShown();

// The pit marshal beside the local player's garage, read once a session from its definition
// file and given the player's car.
void PlacePitMarshalFor(Slot *owner);

}  // namespace ktrn
