// Where a car is on the track model: its nearest waypoint, lap, path and race distance, the
// garage, track-limit and pit-lane tests, the pit limiter, timing-plane crossings and the
// decision whether the car needs the trackside scene test. The AI, the steward, scoring and
// the HUD ask these many times per step, so they share one cached waypoint search.
#include <cstring>

#include "gamesetup/plrfile.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "shell/game.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

Vector3 VehicletrackMinus(const Vector3 &a, const Vector3 &b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Plus(const Vector3 &a, const Vector3 &b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 VehicletrackCross(const Vector3 &a, const Vector3 &b) {
  return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float VehicletrackDot(const Vector3 &a, const Vector3 &b) { return Vector3::Dot(a, b); }

bool SameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const Vector3 &a, const Vector3 &b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

// The sector scoring has the car in; -1 without a scoring record, which unwraps nothing.
int ScoringSector(const Slot *owner) { return owner ? owner->scoring.nextLine : -1; }

// The distance along the chord through the waypoint, before wrapping; false for a zero chord.
bool ChordDistance(const Waypoint &w, const Vector3 &position, float &d) {
  const Vector3 chord = VehicletrackMinus(w.next ? w.next->pos : w.pos, w.prev ? w.prev->pos : w.pos);
  d = w.pathDistance;
  if (chord.x == 0.0f && chord.y == 0.0f && chord.z == 0.0f) return false;
  d += VehicletrackDot(VehicletrackMinus(position, w.pos), chord) / chord.Length();
  return true;
}

}  // namespace

const Waypoint *Vehicle::GetNearestWaypoint() const {
  if (nearestWaypoint && VehicletrackMinus(position, waypointSearchPosition).LengthSquared() <= 0.0625f) return nearestWaypoint;
  // The database hands out its own nodes; the hint only tells it where to start.
  nearestWaypoint = aiDatabase.FindWaypoint(position, const_cast<Waypoint *>(nearestWaypoint));
  waypointSearchPosition = position;
  // A demonstration lap in the driving school is timed by its sectors alone.
  if (nearestWaypoint && owner && playerFile.settingsType.value == GAMETYPE_DRIVINGSCHOOL && ghost &&
      control == CONTROL_AI && game.phase != PHASE_RESTART) {
    VehicleScoring &s = owner->scoring;
    if (s.nextLine != nearestWaypoint->sector) {
      if (s.nextLine == 2 && nearestWaypoint->sector == 0) ++s.laps;
      s.nextLine = nearestWaypoint->sector;
    }
  }
  return nearestWaypoint;
}

float Vehicle::GetLapDistance() const {
  const Waypoint *w = GetNearestWaypoint();
  if (!w) return 0.0f;
  const float lap = aiDatabase.lapLength;
  // The same waypoint, place (bit for bit) and lap give the same answer as last time.
  if (w == lapDistanceWaypoint && SameBits(position, lapDistancePosition) && SameBits(lap, lapDistanceLap))
    return lapDistance;
  float d;
  if (!ChordDistance(*w, position, d)) {
    d = w->pathDistance;
  } else if (d < 0.0f) {
    d += lap;
    if (d < 0.0f) d = 0.0f;
  } else if (d > lap) {
    d -= lap;
    if (d > lap) d = lap;
  }
  lapDistanceWaypoint = w;
  lapDistancePosition = position;
  lapDistanceLap = lap;
  lapDistance = d;
  return d;
}

float Vehicle::GetPathDistance() const {
  const Waypoint *w = GetNearestWaypoint();
  if (!w) return 0.0f;
  float d;
  if (!ChordDistance(*w, position, d)) return w->pathDistance;
  const int s = ScoringSector(owner);
  if (s == 2 && w->sector == 0) return d + aiDatabase.lapLength;
  if (s == 0 && w->sector == 2) return d - aiDatabase.lapLength;
  return d;
}

float Vehicle::GetRaceDistance() const {
  const Waypoint *w = GetNearestWaypoint();
  if (!w) return 0.0f;
  const Waypoint *p = w->prev ? w->prev : w, *n = w->next ? w->next : w;
  float a = w->time, b = n->time, c = p->time;
  const float lapTime = aiDatabase.estimatedLapTime;
  const int s = ScoringSector(owner);
  // Times count from the start line: bring the three onto the lap the car is scored in.
  auto unwrap = [&](float &t, const Waypoint *x) {
    if (s == 0 && x->sector == 2) t -= lapTime;
    if (s == 2 && x->sector == 0) t += lapTime;
  };
  unwrap(a, w);
  unwrap(b, n);
  unwrap(c, p);
  const Vector3 chord = VehicletrackMinus(n->pos, p->pos);
  const float h = chord.Length();
  if (h == 0.0f) return a;
  const float m = VehicletrackDot(VehicletrackMinus(position, p->pos), chord) / h;
  const float e = VehicletrackDot(VehicletrackMinus(w->pos, p->pos), chord) / h;
  if (m <= 0.0f) return c;
  if (m < e) return c + (m / e) * (a - c);
  if (m < h) return a + ((m - e) / (h - e)) * (b - a);
  return b;
}

bool Vehicle::IsInGarage() const {
  if (!owner) return false;
  Vector3 spot, spotAngles;
  if (!steward.GetGarageSpot(*owner, spot, spotAngles)) return false;
  Vector3 point, pointVelocity;
  GetCentrePoint(point, pointVelocity);
  return VehicletrackMinus(point, spot).LengthSquared() < 4.0f;
}

bool Vehicle::IsOffTrack() const {
  const Waypoint *w = nearestWaypoint;
  if (!w) return false;
  const float l = VehicletrackDot(VehicletrackMinus(position, w->pos), w->perp);
  const float beyond = l < 0.0f ? -l - w->width[0] : l - w->width[1];
  return beyond > 2.0f;
}

bool Vehicle::IsOnPitLane() const { return nearestWaypoint && nearestWaypoint->branch == 1; }

int Vehicle::WaypointBranch(const Waypoint *waypoint) { return waypoint && waypoint->branch == 1 ? 1 : 0; }

void Vehicle::GetCentrePoint(Vector3 &point, Vector3 &pointVelocity) const {
  const Vector3 local = GetReferencePointLocal();
  orientation.TransformPoint(position, local, point);
  pointVelocity = velocity;
}

bool Vehicle::IsPitLimiterOn() const {
  switch (control) {
    case CONTROL_PLAYER: return HighDetailLimiterOn();
    case CONTROL_REPLAY:
    case CONTROL_GHOST: return view.pitLimiter != 0;
    case CONTROL_AI:
    case CONTROL_REMOTE:
      if (pitAction.state < PIT_ON_PIT_LANE || pitAction.state > PIT_SERVICED) return false;
      // A car standing in its garage is out of the pit lane's speed rule.
      if (velocity.LengthSquared() < 1.0f && IsInGarage()) return false;
      return hasLimiter != 0;
    default: return false;
  }
}

float Vehicle::GetLineCrossingTime(const TimingPlane &plane) const {
  const float c0 = VehicletrackDot(plane.normal, plane.point);
  // How long ago a body point passed the plane, from its distance and its speed across it.
  auto since = [&](const Vector3 &local) {
    Vector3 rotated, q, spin;
    orientation.Transform(local, rotated);
    q = Plus(position, rotated);
    orientation.Transform(VehicletrackCross(angularVelocity, local), spin);
    const float s = VehicletrackDot(Plus(velocity, spin), plane.normal);
    return s == 0.0f ? 0.0f : (VehicletrackDot(plane.normal, q) - c0) / s;
  };
  const int k = plane.bodyPoint >= 0 && plane.bodyPoint < VEHICLE_HULL_POINTS ? plane.bodyPoint : 0;
  const float t1 = since(hullPoints[k]);
  const float t2 = since(GetReferencePointLocal());
  const float t = t1 > t2 ? t1 : t2;
  if (t < 0.0f) return time;
  if (t > 0.025f) return time - 0.025f;
  return time - t;
}

bool Vehicle::NeedsSceneCollision() {
  if (control == CONTROL_PLAYER) return true;
  if (VehicletrackMinus(position, sceneCheckPosition).LengthSquared() < 0.0009f) return false;
  sceneCheckPosition = position;

  // The car's up axis is the second column of its orientation.
  const float up = orientation.m[1][1];
  if (up < 0.95f) {
    if (up < 0.70710677f) return true;
    for (const WheelGraphics &wheel : graphics.wheels)
      if (wheel.tyre.instance && !wheel.tyre.attached) return true;
  }

  const Waypoint *w = GetNearestWaypoint();
  if (!w) return false;
  const Waypoint *p = w->prev, *n = w->next;
  const float l = VehicletrackDot(VehicletrackMinus(position, w->pos), w->perp);
  const float r = boundingRadius;

  // The offsets of the hull points and of the point ahead, across the track.
  auto anyAcross = [&](float threshold, bool below) {
    for (int i = 0; i <= VEHICLE_HULL_POINTS; ++i) {
      Vector3 offset;
      if (i < VEHICLE_HULL_POINTS)
        orientation.Transform(hullPoints[i], offset);
      else
        offset = VehicletrackMinus(pointAheadWorld, position);
      const float across = VehicletrackDot(offset, w->perp);
      if (below ? across < threshold : across > threshold) return true;
    }
    return false;
  };
  auto narrowest = [&](int side) {
    float v = w->dwidth[side];
    if (p && p->dwidth[side] < v) v = p->dwidth[side];
    if (n && n->dwidth[side] < v) v = n->dwidth[side];
    return v;
  };

  if (l < r) {
    const float edge = narrowest(0);
    if (l - r < -edge) {
      if (l - r < -edge - 1.75f) return true;
      if (anyAcross(-edge - l + 0.1f, true)) return true;
    }
  }
  if (l > -r) {
    const float edge = narrowest(1);
    if (l + r > edge) {
      if (l + r > edge + 1.75f) return true;
      if (anyAcross(edge - l - 0.1f, false)) return true;
    }
  }
  // Beyond the next or the previous waypoint; a missing side is not tested.
  const Vector3 d = VehicletrackMinus(position, w->pos);
  if (n) {
    const Vector3 ahead = VehicletrackMinus(n->pos, w->pos);
    if (VehicletrackDot(d, ahead) > ahead.LengthSquared()) return true;
  }
  if (p) {
    const Vector3 behind = VehicletrackMinus(p->pos, w->pos);
    if (VehicletrackDot(d, behind) > behind.LengthSquared()) return true;
  }
  return false;
}

}  // namespace ktrn
