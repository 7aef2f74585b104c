// A car's precomputed picture of what its tyres, brakes and engine can deliver, which the
// computer drivers and the waypoint speed profile ask instead of running the physics model.
#pragma once

#include <cmath>

namespace ktrn {

enum { PERFORMANCE_ENTRIES = 15 };

// One table: entry i holds the value at i / scale of its argument (load in newtons,
// curvature in 1/m); lookups interpolate and extrapolate past the last entry.
struct PerformanceTable {
  float scale;
  float entries[PERFORMANCE_ENTRIES];
};

struct PerformanceTables {
  PerformanceTable braking;     // total load -> braking force, load moved to the front
  PerformanceTable corneringA;  // total load -> lateral force, load moved to the right wheels
  PerformanceTable corneringB;  // the same to the left wheels
  PerformanceTable traction;    // total load -> driving force of the driven wheels
  PerformanceTable limitSpeed;  // lateral curvature -> the speed the cornering grip holds
  float maxBrakeDeceleration;   // m/s^2
  float drivenRadius;           // mean tyre radius of the driven wheels
  float resistance;             // N per (m/s)^2: air drag and rolling resistance
  float maxSpecificPower;       // W/kg at full throttle
};

// The interpolated entry for a value: below 0 (or not a number) the first entry, past the
// last entry along the last interval.
// Inline: the computer drivers' speed planning asks it several times per waypoint ahead.
inline float LookupPerformanceTable(const PerformanceTable &t, float value) {
  const float a = value * t.scale;
  // The index is bounded while still a float: an out-of-range float made an int is undefined.
  if (!std::isfinite(a) || !(a >= 0.0f)) return t.entries[0];
  // Past 13 the last interval; below it the whole part, which truncation gives for a value
  // that is not negative (the same as the floor, without the library call it costs).
  const int k = a >= 13.0f ? 13 : int(a);
  const float i = float(k);
  return t.entries[k] + (t.entries[k + 1] - t.entries[k]) * (a - i);
}

// The cornering grip G of the side the lateral demand s loads (s < 0 the right wheels) and the
// share of it left for braking or driving: sqrt(G^2 - s^2) / G.
inline float GripLeft(const PerformanceTables &p, float load, float side, float *grip) {
  const PerformanceTable &table = side < 0.0f ? p.corneringA : p.corneringB;
  const float s = std::fabs(side);
  const float G = LookupPerformanceTable(table, load);
  *grip = G;
  const float q = G * G - s * s;
  return q > 0.0f ? std::sqrt(q) / G : 0.0f;
}

float MaxOf4(float a, float b, float c, float d);

}  // namespace ktrn
