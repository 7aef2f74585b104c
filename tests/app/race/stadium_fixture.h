// A closed stadium-shaped waypoint chain for the path and driver tests: a straight along -z
// from the origin, a half circle to the car's left (towards +x: a car looking along -z has
// its left on the world's +x side), the straight back and the second half circle.
#pragma once
#include <cmath>

#include "race/aidatabase.h"

struct StadiumShape {
  float straight = 400.0f;
  float radius = 60.0f;
  float spacing = 5.0f;       // waypoints about this far apart
  float startOffset = 0.0f;   // how far past the start line waypoint 0 lies
  float edge = 6.0f;          // track edges on each side of the line
  float pullOff = 0.0f;       // where a disabled car stops on each side; 0 leaves it unset
  int branch = 0;
};

// Fills the database (which must hold no waypoints) with the stadium; the waypoint count.
inline int MakeStadium(ktrn::AIDatabase &db, const StadiumShape &shape) {
  using namespace ktrn;
  const float pi = 3.14159265f;
  const float straight = shape.straight, radius = shape.radius;
  const float lap = 2.0f * straight + 2.0f * pi * radius;
  const int n = int(std::round(lap / shape.spacing));
  const float step = lap / float(n);
  db.SetDefaults();
  db.lapLength = lap;
  db.waypoints = new Waypoint[n];
  db.waypointCount = n;
  for (int i = 0; i < n; ++i) {
    float s = float(i) * step, x, z, dx, dz;
    const float arc = pi * radius;
    if (s < straight) {
      x = 0.0f, z = -s, dx = 0.0f, dz = -1.0f;
    } else if ((s -= straight) < arc) {
      const float a = pi + s / radius;
      x = radius + radius * std::cos(a), z = -straight + radius * std::sin(a), dx = -std::sin(a), dz = std::cos(a);
    } else if ((s -= arc) < straight) {
      x = 2.0f * radius, z = -straight + s, dx = 0.0f, dz = 1.0f;
    } else {
      s -= straight;
      const float a = s / radius;
      x = radius + radius * std::cos(a), z = radius * std::sin(a), dx = -std::sin(a), dz = std::cos(a);
    }
    Waypoint &w = db.waypoints[i];
    w.pos = w.line = Vector3{x, 0.0f, z};
    w.perp = Vector3{-dz, 0.0f, dx};
    w.branch = shape.branch;
    w.pathDistance = std::fmod(float(i) * step + shape.startOffset, lap);
    w.width[0] = w.width[1] = shape.edge;
    if (shape.pullOff > 0.0f) w.width[2] = w.width[3] = shape.pullOff;
    w.prevIndex = (i + n - 1) % n;
    w.nextIndex = (i + 1) % n;
  }
  db.LinkWaypoints();
  for (int i = 0; i < n; ++i) db.waypoints[i].UpdateDirection();
  db.Restart();
  return n;
}
