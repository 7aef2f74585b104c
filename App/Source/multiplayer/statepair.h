// The state of a car or a loose object at any wanted time, from the samples known of it: a
// replay's recorded states, a ghost's lap, a remote car's received states. A pair keeps the
// latest sample at or before the wanted time and the earliest one after it; between the two a
// car moves on a smooth curve with a spherical blend of its orientation, outside them one
// sample is moved ballistically (bent along the AI path). Everything works on the packed
// records in place and allocates nothing.
#pragma once
#include "engine/vecmath.h"
#include "records/records.h"

namespace ktrn {

struct Waypoint;

// Record times (the value word) of an empty previous and an empty next sample.
constexpr float kNoPreviousTime = -1.0e38f;
constexpr float kNoNextTime = 1.0e38f;

// Where a car's prediction last found itself on the AI path: the next prediction starts there,
// so its cost per car stays the same wherever the car is, on the circuit or far off it.
struct PathHint {
  int waypoint = -1;                // index of the waypoint found; -1 none
  float searched = kNoPreviousTime;  // record time of the last search of the whole path
};

struct StatePair {
  float lastTime;       // of the last accepted record; kNoPreviousTime when none
  int lastSessionKind;  // its session-kind field; RECORD_KIND_NONE when none
  PackedRecord next;      // the earliest known sample after the wanted time
  PackedRecord previous;  // the latest known sample at or before it
  PathHint path;          // for Predict's bend along the AI path

  StatePair() { Reset(); }
  void Reset();
  bool HasPrevious() const { return previous.value != kNoPreviousTime; }
  bool HasNext() const { return next.value != kNoNextTime; }
  void ClearPrevious();
  void ClearNext();
  // Keeps previous time <= t < next time: a record at or before t later than the previous
  // becomes the previous, one after t earlier than the next becomes the next.
  void Place(float t, const PackedRecord &record);
  // The state at t between previous and next (both present); a car's is lifted onto the
  // track surface plus offset. False when it cannot be built.
  bool Interpolate(float t, PackedRecord &out, float offset);
  // One of the pair's samples moved to t, without gravity.
  bool Extrapolate(float t, const PackedRecord &source, PackedRecord &out);
  // The displayed state of a remote car at t from its latest sample (next), continuing from
  // the last displayed state (previous), which becomes the result.
  bool Predict(float t, PackedRecord &out, float offset, bool clamp);
  // Takes a received full (type 0) or reduced (type 7) car state into next; a stale record
  // (not later than the last one, at most 5 s older, same session kind) is ignored.
  bool Accept(const PackedRecord &record);
};

struct ObjectStatePair {
  StatePair pair;
  int type;         // record type 1..6
  int id;           // the object's id in its record
  float givenTime;  // when it was last given a record
};

// The blend of two car states a (earlier) and b (later) at t; pair only tells whether an
// earlier sample was known.
bool InterpolateVehicleState(const StatePair &pair, float t, const PackedRecord &a, const PackedRecord &b,
                             PackedRecord &out);
// One car state moved to t (dt clamped to +-1.25 s); gravity 1 lets it fall, 0 not. The bend
// along the AI path finds the path from the hint when one is given (and keeps it there), else
// from where the owner's car was last found.
bool PredictVehicleState(float t, const PackedRecord &source, PackedRecord &out, float gravity,
                         PathHint *hint = nullptr);
// The point at s (0..1) of the curve from p0 to p1 that leaves p0 along u0 and reaches p1
// along u1 (velocity directions; zero vectors give the eased straight line).
Vector3 CatmullRomPosition(const Vector3 &p0, const Vector3 &u0, const Vector3 &p1, const Vector3 &u1, float s);
// The AI path's velocity vector (direction times the target speed) at a point near a waypoint;
// the waypoint's segment is looked for at most kPathWalkSteps nodes away.
Vector3 PathTangent(const Waypoint *waypoint, const Vector3 &point);
constexpr int kPathWalkSteps = 64;
// Lifts a car state's position onto the track surface plus offset when it lies below;
// true when it was lifted.
bool ClampToGround(PackedRecord &record, float offset);

// The jump test of the interpolation: squared horizontal metres per second of span from
// which two samples are not joined by a curve (about 122.4 m in one second).
constexpr float kJumpRate = 14981.386f;

}  // namespace ktrn
