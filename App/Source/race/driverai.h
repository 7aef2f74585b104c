// Small shared pieces of the computer driver's control laws: plane geometry in x and z, the
// values the laws read from parts of the session that may not be running (the pit-lane speed
// limit, the branch count) and the constants several of the laws agree on.
#pragma once
#include <cmath>

#include "engine/vecmath.h"
#include "race/waypoint.h"

namespace ktrn {

class Driver;
class Slot;

enum {
  PASS_UNDECIDED = 0,
  PASS_LEFT = 1,         // pass it on its left
  PASS_RIGHT = 2,        // pass it on its right
  PASS_HELD_RIGHT = 3,   // held behind it on the right
  PASS_HELD_LEFT = 4,    // held behind it on the left
  PASS_IGNORE = 5,
  PASS_KEEP_RIGHT = 7,   // stay behind it, keeping right
  PASS_KEEP_LEFT = 8,    // stay behind it, keeping left
  PASS_STAY_BEHIND = 16
};

// The speed a fixed-speed waypoint stands for when the driver plans with it.
constexpr float kFixedSpeedShare = 0.7692307692307692f;
// What the dedicated-server program multiplies every waypoint speed by.
constexpr double kServerWaypointSpeedFactor = 0.7692307692307692;
// No braking planned, no margin known.
constexpr float kNoLimit = 9999.0f;
// Height apart beyond which another car is on another level of the track, not traffic.
constexpr float kOtherLevel = 10.0f;

// fminf's and fmaxf's answers, inline (the library calls cost more than the comparison): the
// smaller (larger) one, the other one when either is not a number, and the second one of two
// equal values, as the library gives them (so -0 and +0 come out as they did).
inline float SmallerOf(float a, float b) { return std::isnan(b) ? a : (a < b ? a : b); }
inline float LargerOf(float a, float b) { return std::isnan(b) ? a : (a > b ? a : b); }

inline Vector3 Minus(const Vector3 &a, const Vector3 &b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Horizontal (x, z) geometry.
inline float PlaneDistance2(const Vector3 &a, const Vector3 &b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}
inline float PlaneDot(const Vector3 &a, const Vector3 &b) { return a.x * b.x + a.z * b.z; }
// Where a point lies across a waypoint's line: positive on the side perp points to.
inline float LateralOf(const Waypoint &w, const Vector3 &point) {
  return (point.x - w.line.x) * w.perp.x + (point.z - w.line.z) * w.perp.z;
}
// The heading of a horizontal direction in the waypoints' convention: forward is
// (-sin h, -cos h).
inline float HeadingOf(float x, float z) { return std::atan2(-x, -z); }

// Whether the horizontal direction (vx, vz) lies plainly within 0.45 rad of (fx, fz): the
// cosine of the angle between them (squared, to spare the root) against cos(0.45)^2.
// Directions of no length, or whose squared lengths leave the float range, do not pass.
bool PlainlyAlong(float fx, float fz, float vx, float vz);

// What the drivers read of race control. Until the steward keeps these values the answers are
// those of a session without them: its default pit-lane speed limit of 80 km/h, no race start
// time (FLT_MAX), no race length in laps (0), no pit-side rule (false).
float DriverPitSpeedLimit();
float DriverRaceStartTime();
int DriverRaceLaps();
bool DriverPitSide(const Driver &driver);
// The pit state of the other car that shares this car's pit box, as its pit-stop model has it
// (0 without one).
int DriverPitMateState(const Driver &driver);
class Vehicle;
// The most brake the driver uses: the fraction at which the first of the four wheels would
// lock at its present load. (The vehicle's lock fraction is where the last wheel locks; braking
// with it locks the others first, and a car with locked front wheels cannot steer.)
float DriverBrakeCeiling(const Vehicle &car);
// The nearest car ahead on the pit lane, as the pit-lane table answers it.
Slot *PitLaneCarAhead(int index);
// Branches the drivers race on: the main track and the pit lanes.
int DriverBranchCount();
// The waypoint of an index into the AI database's table; null for -1 or outside it.
const Waypoint *DriverWaypointAt(int index);
int DriverWaypointIndex(const Waypoint *w);
// The drivers keep their braking projection in the waypoints themselves.
inline void StoreProjectedSpeed(const Waypoint *w, float v) { const_cast<Waypoint *>(w)->projectedSpeed = v; }

}  // namespace ktrn
