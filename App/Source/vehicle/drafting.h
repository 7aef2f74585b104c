// The slipstream model: the air that a moving car sets in motion behind and beside it. The
// dynamics manager keeps a table of wake strengths and, at 8 Hz, gives every car the velocity
// of the air at its position (its drafting vector).
#pragma once

namespace ktrn {

enum {
  DRAFT_ROWS = 137,    // along the wake: 1/137 of its length per row
  DRAFT_COLUMNS = 16   // across it: 1/16 of its width per column
};

// The row of the car that makes the wake; rows below lie ahead of it, rows above behind.
#define DRAFT_SOURCE_ROW 25.0025f

// The defaults of the game database's "Drafting" node.
#define DRAFT_BASE_DROPOFF 0.195f
#define DRAFT_LEADING_EXPONENT 2.0f
#define DRAFT_FOLLOWING_EXPONENT 2.0f

// The wake of one car, worked out afresh at every update. The turning circle is kept in double
// precision: on a straight its centre lies a million metres away.
struct DraftWake {
  double x, y, z;         // position
  double speed;           // horizontal speed, negative when the car turns the other way
  double reachSquared;    // 0: the car makes no wake
  double lateralScale;    // columns per metre
  double longitudinalScale;  // rows per metre
  double angle;           // of the car on its turning circle
  double centreX, centreZ;
  double radius;
};

}  // namespace ktrn
