// What the AI driving asks of the driver record and the vehicle's track position while their
// own bodies are still being written: weak definitions, each giving the answer of a session
// without that piece. The record's own definitions replace these as they land.
#include <cmath>

#include "race/aidatabase.h"
#include "race/driver.h"

namespace ktrn {

__attribute__((weak)) float AngleDelta(float a, float b) {
  float d = b - a;
  if (std::fabs(d) >= 3.1415927f) d += d > 0.0f ? -6.2831855f : 6.2831855f;
  return d;
}

__attribute__((weak)) bool FrontWingLost(const VehGraphics &) { return false; }
__attribute__((weak)) bool RearWingLost(const VehGraphics &) { return false; }

__attribute__((weak)) bool Vehicle::IsOffTrack() const {
  const Waypoint *w = nearestWaypoint;
  if (!w) return false;
  const float s = (position.x - w->pos.x) * w->perp.x + (position.z - w->pos.z) * w->perp.z;
  return s < 0.0f ? -s > w->width[0] + 2.0f : s > w->width[1] + 2.0f;
}

__attribute__((weak)) bool Vehicle::IsOnPitLane() const { return nearestWaypoint && nearestWaypoint->branch == 1; }

__attribute__((weak)) void Driver::AddRequest(int, void *) {}
__attribute__((weak)) bool Driver::IsOffFlyingLap() { return false; }

__attribute__((weak)) float Driver::LapDistanceTo(Driver &other) {
  const float lap = aiDatabase.LapLength();
  float d = other.waypointDistance - waypointDistance;
  if (lap > 0.0f) {
    if (d > lap * 0.5f) d -= lap;
    else if (d < -lap * 0.5f) d += lap;
  }
  return d;
}

}  // namespace ktrn
