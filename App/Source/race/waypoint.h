// One node of a path of the AI database: where the track runs and where its lines lie across
// it. What is here is what the cars read of a node; the database fills it when it reads the
// track's AI file.
#pragma once
#include "engine/vecmath.h"

namespace ktrn {

enum { WAYPOINT_BRANCH_PIT = 1 };

struct Waypoint {
  Vector3 pos;       // the node's position, the centre of the track
  float dryLateral;  // offsets of the dry and the wet racing line from pos along perp (m)
  float wetLateral;
  Vector3 perp;      // unit vector across the track
  int branch;        // branch id: WAYPOINT_BRANCH_PIT is the pit lane
};

}  // namespace ktrn
