// The engine's torque against its speed, as the car models look it up at every step: rows
// every 32 rad/s from 0 of two floats, the closed-throttle torque and the part that full
// throttle adds to it. The table belongs to its model; this is the way into it.
#pragma once
#include <cstdint>

namespace ktrn {

struct EngineTorqueTable {
  const float *rows;  // count pairs
  int32_t count;
  float *last;        // receives the pair looked up last (closed, part); may be null

  // The highest speed the table answers for; 0 without two rows.
  double Top() const { return count >= 2 ? 32.0 * (double)(count - 1) : 0.0; }
  // part x throttle + closed, each interpolated linearly between the rows around the speed
  // (single precision). Speeds below 0 read the first row, speeds from the top the last.
  float Lookup(float speed, float throttle) const;
};

}  // namespace ktrn
