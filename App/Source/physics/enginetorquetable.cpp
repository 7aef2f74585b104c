/*
 * Reads a torque by picking a segment and a fraction from the speed, blending both columns along
 * it and scaling the second by the throttle.
 */
#include "physics/enginetorquetable.h"

#include <cmath>

namespace ktrn {

float EngineTorqueTable::Lookup(float speed, float throttle) const {
  float closed = 0.0f, part = 0.0f;
  if (rows && count >= 2) {
    const float x = speed / 32.0f;
    int i = 0;
    float f = 0.0f;
    // Written so that a NaN speed also reads the first row.
    if (x >= (float)(count - 1)) {
      // The last row has no successor to blend with, so the segment before it is used at its far
      // end.
      i = count - 2;
      f = 1.0f;
    } else if (x > 0.0f) {
      i = (int)floorf(x);
      // A speed of 80 gives x = 2.5: row 2, f = 0.5.
      f = x - (float)i;
    }
    const float *a = rows + 2 * i, *b = a + 2;
    closed = a[0] + f * (b[0] - a[0]);
    part = a[1] + f * (b[1] - a[1]);
  } else if (rows && count == 1) {
    closed = rows[0];
    part = rows[1];
  }
  if (last) {
    last[0] = closed;
    last[1] = part;
  }
  return part * throttle + closed;
}

}  // namespace ktrn
