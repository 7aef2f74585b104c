#include "race/waypoint.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace ktrn {

namespace {

const float kPi = 3.14159265358979f;
const float kSmallestTurn = 0.02411f;  // a turn angle is never reported below this
const float kRoomReach = 500.0f;       // metres the room-ahead tables look ahead

Vector3 Sub(const Vector3 &a, const Vector3 &b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Radius of the bend between two points with their directions, in x and z: the crossing of the
// two lines through the points perpendicular to the directions, and the smaller of its
// distances to the points. `parallel` when the directions do not cross.
float BendRadius(const Vector3 &a, const Vector3 &da, const Vector3 &b, const Vector3 &db, float parallel) {
  const float cross = da.x * db.z - da.z * db.x;
  if (std::fabs(cross) <= 0.00001f) return parallel;
  // Points a + s (dz, -dx) and b + t (dbz, -dbx): solve for s.
  const float ux = da.z, uz = -da.x, vx = db.z, vz = -db.x;
  const float wx = b.x - a.x, wz = b.z - a.z;
  const float det = ux * (-vz) - uz * (-vx);
  if (det == 0.0f) return parallel;
  const float s = (wx * (-vz) - wz * (-vx)) / det;
  const float cx = a.x + s * ux, cz = a.z + s * uz;
  const float ra = std::sqrt((cx - a.x) * (cx - a.x) + (cz - a.z) * (cz - a.z));
  const float rb = std::sqrt((cx - b.x) * (cx - b.x) + (cz - b.z) * (cz - b.z));
  return ra < rb ? ra : rb;
}

}  // namespace

Waypoint::Waypoint() { Reset(); }

void Waypoint::Reset() {
  memset(static_cast<void *>(this), 0, sizeof *this);
  gravity = Vector3{0.0f, -9.81f, 0.0f};
  speedScale = 1.0f;
  prevIndex = nextIndex = linkIndex = -1;
  branch = -1;
}

void Waypoint::SetGroove(float d) {
  currentLateral = (1.0f - d) * wetLateral + d * dryLateral;
  line = Vector3{pos.x + perp.x * currentLateral, pos.y + perp.y * currentLateral, pos.z + perp.z * currentLateral};
}

void Waypoint::UpdateDirection() {
  if (next) toNext = Sub(next->pos, pos);
  else if (prev) toNext = Sub(pos, prev->pos);
  else toNext = Vector3{0.0f, 0.0f, -1.0f};
}

void Waypoint::UpdateLine(int firstGridBranch) {
  if (branch >= firstGridBranch) return;
  if (next) lineDirection = Sub(next->line, line);
  else if (prev) lineDirection = prev->lineDirection;
  roomNegative = width[0] - 1.5f + currentLateral;
  roomPositive = width[1] - 1.5f - currentLateral;
  outerNegative = width[0] + dwidth[2];
  outerPositive = width[1] + dwidth[3];
  segmentLength = lineDirection.Length();
  if (segmentLength > 0.0f) lineDirection.Divide(lineDirection, segmentLength);
  if (link) linkDistance = Sub(link->line, line).Length();
  // The heading h of a direction is the one whose (-sin h, -cos h) it is, as a car's yaw: a line
  // straight along +x heads -pi/2 (a car on it faces that way), one along -x pi/2.
  if (lineDirection.z == 0.0f) heading = lineDirection.x > 0.0f ? -kPi / 2.0f : kPi / 2.0f;
  else {
    heading = std::atan(lineDirection.x / lineDirection.z);
    if (lineDirection.z > 0.0f) heading += kPi;
  }
  for (int k = 0; k < WAYPOINT_TURN_ANGLES; ++k) turnAngles[k] = kSmallestTurn;
  const Waypoint *n = next ? next->next : nullptr;
  for (int k = 0; k < WAYPOINT_TURN_ANGLES && n; ++k, n = n->next) {
    const float vx = n->line.x - line.x, vz = n->line.z - line.z;
    const float lengths = std::sqrt(lineDirection.x * lineDirection.x + lineDirection.z * lineDirection.z) *
                          std::sqrt(vx * vx + vz * vz);
    float angle = kSmallestTurn;
    if (lengths != 0.0f) {
      const float c = (lineDirection.x * vx + lineDirection.z * vz) / lengths;
      if (c < 1.0f) {
        angle = std::acos(c < -1.0f ? -1.0f : c);
        if (!(angle >= kSmallestTurn)) angle = kSmallestTurn;
      }
    }
    turnAngles[k] = angle;
  }
}

void Waypoint::UpdateTurnRadii() {
  if (!prev || !next || !next->next) return;
  if (next == this) turnRadiusNext = 0.0f;
  else turnRadiusNext = BendRadius(line, lineDirection, next->line, next->lineDirection, 999999.0f);
  if (link) {
    if (link == this) {
      turnRadiusLink = 0.0f;
    } else {
      const Vector3 toLink = Sub(link->pos, line);
      turnRadiusLink = BendRadius(prev->line, prev->lineDirection, line, toLink, FLT_MAX);
    }
  }
}

void Waypoint::UpdateRoomAhead(int maxSteps) {
  if (!next) return;
  float b = segmentLength;
  int negative = WAYPOINT_ROOM_STEPS - 1, positive = WAYPOINT_ROOM_STEPS - 1;
  const Waypoint *v = next;
  // A closed chain of zero-length segments would never reach the distance: the walk ends after
  // visiting every node once.
  for (int steps = 0; steps < maxSteps && b < kRoomReach; ++steps) {
    while (negative >= 0 && v->roomNegative <= float(negative + 1)) roomAheadNegative[negative--] = b;
    while (positive >= 0 && v->roomPositive <= float(positive + 1)) roomAheadPositive[positive--] = b;
    b += v->segmentLength;
    if (!v->next || v->next == v) return;
    v = v->next;
  }
  if (b >= kRoomReach) {
    while (negative >= 0) roomAheadNegative[negative--] = kRoomReach;
    while (positive >= 0) roomAheadPositive[positive--] = kRoomReach;
  }
}

float Waypoint::GetRoomAhead(float side) const {
  const int i = int(side);
  if (i < 0) return roomAheadNegative[-i < 7 ? -i : 7];
  return roomAheadPositive[i < 7 ? i : 7];
}

float Waypoint::PitDistanceTo(const Waypoint *other) const {
  return other ? other->pitDistance - pitDistance : 99999.0f;
}

float Waypoint::DistanceOutside(const Vector3 &point) const {
  const Vector3 v = Sub(point, pos);
  const float s = Vector3::Dot(v, perp);
  float f = s < 0.0f ? -s - dwidth[0] : s - dwidth[1];
  // A chain end stands in for its own missing neighbour: the zero length makes the point outside.
  const Waypoint *ends[2] = {next ? next : this, prev ? prev : this};
  for (const Waypoint *w : ends) {
    Vector3 u = Sub(w->pos, pos);
    const float L = u.Length();
    if (!(L > 0.0f)) return 10.0f;
    u.Divide(u, L);
    const float beyond = Vector3::Dot(v, u) - L;
    if (beyond > f) f = beyond;
  }
  const float above = std::fabs(v.y) - 3.0f;
  return above > f ? above : f;
}

float CircleCurvature(float x1, float y1, float x2, float y2, float x3, float y3) {
  // Centre from the perpendicular bisectors of 1-2 and 2-3, in double to keep nearly straight
  // runs from cancelling.
  const double ax = double(x2) - x1, ay = double(y2) - y1;
  const double bx = double(x3) - x2, by = double(y3) - y2;
  const double det = 2.0 * (ax * by - ay * bx);
  if (det == 0.0) return 0.0f;
  const double a2 = (double(x2) * x2 + double(y2) * y2) - (double(x1) * x1 + double(y1) * y1);
  const double b2 = (double(x3) * x3 + double(y3) * y3) - (double(x2) * x2 + double(y2) * y2);
  const double cx = (a2 * by - b2 * ay) / det;
  const double cy = (ax * b2 - bx * a2) / det;
  const double r = std::sqrt((cx - x1) * (cx - x1) + (cy - y1) * (cy - y1));
  if (!(r > 0.0) || !std::isfinite(r)) return 0.0f;
  return float(1.0 / r);
}

}  // namespace ktrn
