// The walk back to the garage. A car sent to its garage outside a race is carried there along
// the pit lane, waypoint by waypoint, and its scene instance is tested against the timing lines
// on the way, so the laps and sectors it passes count as if it had driven there.
#include <cmath>

#include "engine/scene/collision.h"
#include "engine/scene/scene.h"
#include "engine/vecmath.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

// The timing lines a walk crosses: the finish and the two sector lines (the pit-lane ends
// are left alone, the car is carried past them).
const int kWalkLines[] = {2, 3, 4};  // indices into the steward's timing polygons
// The car keeps its garage heading on the way, so its side may lead: a stride stays well
// short of the half width.
const float kStride = 0.25f;  // metres

}  // namespace

void Vehicle::WalkToGarage() {
  if (!owner || !owner->scoring.IsRunning(0)) return;
  Slot &slot = *owner;

  Vector3 garagePosition, garageAngles;
  if (!steward.GetGarageSpot(slot, garagePosition, garageAngles)) return;
  Vector3 centre, centreVelocity;
  GetCentrePoint(centre, centreVelocity);
  if (DistanceSquared(centre, garagePosition) < 0.25f) return;

  const int limit = 2 * aiDatabase.waypointCount;
  if (limit <= 0) return;

  // S: the waypoint the car stands at, walked back to the start of its sector.
  Waypoint *start = aiDatabase.FindWaypoint(position, nullptr);
  nearestWaypoint = start;
  waypointSearchPosition = position;
  if (!start) return;
  const int sector = slot.scoring.nextLine;
  int steps = 0;
  while (start->sector != sector) {
    if (++steps > limit || !start->prev) return;
    start = start->prev;
  }

  // G: the last waypoint before the garage, for the car placed with its reference point on it.
  Quaternion garageTurn;
  EulerToQuaternion(garageAngles, garageTurn);
  const Vector3 garageCar = GetPositionForReferencePoint(garagePosition, garageTurn);
  Waypoint *garage = aiDatabase.FindWaypoint(garageCar, nullptr);
  if (!garage) return;
  steps = 0;
  for (;;) {
    if (!garage->next) return;
    const Vector3 along{garage->next->pos.x - garage->pos.x, garage->next->pos.y - garage->pos.y,
                        garage->next->pos.z - garage->pos.z};
    const Vector3 to{garagePosition.x - garage->pos.x, garagePosition.y - garage->pos.y,
                     garagePosition.z - garage->pos.z};
    if (Vector3::Dot(to, along) >= 0.0f) break;
    if (++steps > limit || !garage->prev) return;
    garage = garage->prev;
  }

  // A car held in its box is already in the pit lane: the way to the garage must stay there.
  if (pitAction.IsInUse()) {
    const Waypoint *w = start;
    for (steps = 0; w != garage; w = w->next) {
      if (!w || w->branch == 0 || ++steps > limit) return;
    }
    if (garage->branch == 0) return;
  }

  angles = garageAngles;
  EulerToMatrix(angles, orientation);
  bool garageVisited = false;
  Waypoint *w = start;
  Vector3 from = w->pos;
  for (int visited = 0; w && visited <= limit; ++visited) {
    // Waypoints lie farther apart than a car reaches past its centre: the walk goes in short
    // strides so that no line slips between two of them.
    const float gap = sqrtf(DistanceSquared(from, w->pos));
    const int strides = gap > kStride ? int(ceilf(gap / kStride)) : 1;
    for (int k = 1; k <= strides; ++k) {
      const float f = float(k) / float(strides);
      slot.scoring.lapState = 1;
      TouchTimingLinesAt(Vector3{from.x + f * (w->pos.x - from.x), from.y + f * (w->pos.y - from.y),
                                 from.z + f * (w->pos.z - from.z)});
    }
    from = w->pos;
    if (w == garage) garageVisited = true;
    // Past the garage the walk goes on to the first waypoint of the lap's first sector.
    if (garageVisited && w->sector == 0) break;
    w = !garageVisited && w->link && w->link->branch == 1 ? w->link : w->next;
  }
  if (Instance *root = graphics.root.instance) root->ClearCollisionContact(COLLISION_ALL_POINTS);
}

void Vehicle::TouchTimingLinesAt(const Vector3 &point) {
  position = point;
  timingLookSet = false;  // carried, not driven
  UpdateGraphicsTransform();
  graphics.ApplyRootPose();
  orientation.TransformPoint(position, pointAhead, pointAheadWorld);
  Instance *root = graphics.root.instance;
  if (!root) return;
  UpdateSceneCollisionPoints(nullptr);
  root->ClearCollisionContact(COLLISION_ALL_POINTS);
  for (int k : kWalkLines)
    if (steward.timingPolygons[k]) Steward::TestTrigger(root, steward.timingPolygons[k]);
}

}  // namespace ktrn
