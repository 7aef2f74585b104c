// A car's precomputed picture of what its tyres, brakes and engine can deliver, which the
// computer drivers and the waypoint speed profile ask instead of running the physics model.
#pragma once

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
float LookupPerformanceTable(const PerformanceTable &table, float value);

float MaxOf4(float a, float b, float c, float d);

}  // namespace ktrn
