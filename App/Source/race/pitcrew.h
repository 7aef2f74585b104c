// A car's pit crew as the car model sees it: whether the crew runs its script, whether the
// step it runs has let go of the car, where it holds the car in the box and whether it pushes.
// The crew's people and animation come with the characters; until then each slot's current
// crew is a plain record the pit-stop model (and the tests) hand in.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"

namespace ktrn {

class Slot;

// Bits of the crew's flags word.
enum { CREW_RUNNING = 1, CREW_NO_GUIDANCE = 32 };

enum { PIT_CREW_SLOTS = 17 };  // slots 0..16

class PitCrew {
public:
  uint32_t flags = 0;
  uint8_t chiefClear = 0;    // the current step has let go of the car
  Vector3 carPosition{0.0f, 0.0f, 0.0f};     // where the crew holds the car in its box
  Vector3 carOrientation{0.0f, 0.0f, 0.0f};  // angles
  uint8_t pushing = 0;
  int32_t pushChanges = 0;   // times the push was switched, for whoever watches the animation

  bool IsRunning() const { return (flags & CREW_RUNNING) != 0; }
  // True when the crew is not running or its current step is clear of the car.
  bool IsStepDone() const { return !IsRunning() || chiefClear != 0; }
  void GetCarPlacement(Vector3 &position, Vector3 &orientation) const {
    position = carPosition;
    orientation = carOrientation;
  }
  void SetPushing(bool on);
};

// The crew serving a slot's car now, or null. A slot outside the table has none.
PitCrew *CurrentPitCrew(const Slot &slot);
void SetCurrentPitCrew(int slotIndex, PitCrew *crew);

}  // namespace ktrn
