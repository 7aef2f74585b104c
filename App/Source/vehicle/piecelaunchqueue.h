// The pieces that came off cars during the step and wait to fly as loose parts: a wheel, a wing
// or a body part, where it left the car and how fast. The collision registry takes them in as
// loose parts; until it does they stay queued, and the queue keeps the newest when it is full.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"
#include "vehicle/damagedesc.h"

namespace ktrn {

enum {
  PIECE_KIND_WHEEL = 3,
  PIECE_KIND_WING = 4,
  PIECE_KIND_PART = 5,
  PIECE_LAUNCH_ROOM = 32
};

struct PieceLaunch {
  int slotIndex;    // the car it came from
  int part;         // the car's piece number (0..3 wheels, 4 / 5 wings, 6..13 body parts)
  int kind;         // PIECE_KIND_*
  Vector3 position; // world
  Vector3 velocity; // world
  PartPhysicsDesc physics;
};

class PieceLaunchQueue {
public:
  int count;
  PieceLaunch launches[PIECE_LAUNCH_ROOM];

  PieceLaunchQueue() : count(0), launches() {}
  // Queues a launch; a full queue drops its oldest entry.
  void Add(const PieceLaunch &launch);
  void Clear() { count = 0; }
};

extern PieceLaunchQueue pieceLaunches;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
