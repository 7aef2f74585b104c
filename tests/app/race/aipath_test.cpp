// The path geometry on the waypoint chain: grooves, lines, turn radii, room ahead, curvatures
// on the surface, the speed profile and the groove pass spread over frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "presentation/weather.h"
#include "race/driverai.h"
#include "tests/app/race/aiw_fixture.h"
#include "tests/app/race/stadium_fixture.h"
#include "tests/app/vehicle/even_car.h"
#include "tests/app/vehicle/plane_ground.h"

using namespace ktrn;

namespace {

const float kPi = 3.14159265f;

struct GroundScope {
  explicit GroundScope(double slope = 0.0, double half = 1000.0) { BuildPlaneGround(half, slope); }
  ~GroundScope() { ClearPlaneGround(); }
};

struct WetnessScope {
  ~WetnessScope() { weather.conditions = WeatherConditions(); }
};

// The stadium with the start line 2 m before waypoint 0.
int MakeStadium(AIDatabase &db, float straight, float radius, float spacing) {
  StadiumShape shape;
  shape.straight = straight;
  shape.radius = radius;
  shape.spacing = spacing;
  shape.startOffset = 2.0f;
  return MakeStadium(db, shape);
}

}  // namespace

TEST(AiwPath, GrooveMovesBetweenTheDryAndTheWetLine) {
  Waypoint w;
  w.pos = Vector3{10, 1, -4};
  w.perp = Vector3{0, 0, 1};
  w.dryLateral = 2.0f;
  w.wetLateral = -1.0f;
  const struct {
    float dryness, z;
  } cases[] = {{1.0f, -2.0f}, {0.0f, -5.0f}, {0.5f, -3.5f}};
  for (const auto &c : cases) {
    w.SetGroove(c.dryness);
    EXPECT_FLOAT_EQ(w.line.z, c.z) << c.dryness;
    EXPECT_FLOAT_EQ(w.line.x, 10.0f);
    EXPECT_FLOAT_EQ(w.line.y, 1.0f);
  }
}

TEST(AiwPath, LinesRadiiAndHeadings) {
  ScopedDatabase s;
  MakeChain(s.db, 10, 5.0f, false);
  for (int i = 1; i < 7; ++i) {
    const Waypoint &w = s->waypoints[i];
    EXPECT_FLOAT_EQ(w.turnRadiusNext, 999999.0f) << i;
    for (float a : w.turnAngles) EXPECT_FLOAT_EQ(a, 0.02411f) << i;
    EXPECT_FLOAT_EQ(w.segmentLength, 5.0f);
    EXPECT_FLOAT_EQ(w.heading, 0.0f) << "along -z";
    EXPECT_FLOAT_EQ(w.roomNegative, 4.5f);
  }
  const Waypoint &last = s->waypoints[9];
  EXPECT_FLOAT_EQ(last.lineDirection.z, -1.0f) << "the chain's end keeps its neighbour's direction";

  // A ring of 50 m: the radius of each bend, angles that open ahead, headings round the ring.
  ScopedDatabase r;
  const int n = MakeStadium(r.db, 0.0f, 50.0f, 5.0f);
  for (int i = 0; i < n; i += 7) {
    const Waypoint &w = r->waypoints[i];
    EXPECT_NEAR(w.turnRadiusNext, 50.0f, 0.5f) << i;
    EXPECT_GT(w.turnAngles[1], w.turnAngles[0]);
    EXPECT_NEAR(w.turnAngles[0], 0.5f * 5.0f / 50.0f, 0.002f) << "half the arc of one segment";
    EXPECT_NEAR(w.turnAngles[3], 2.0f * 5.0f / 50.0f, 0.002f);
  }
  Waypoint &w = r->waypoints[0];
  w.lineDirection = Vector3{1, 0, 0};
  w.next = &w;
  w.UpdateTurnRadii();
  EXPECT_FLOAT_EQ(w.turnRadiusNext, 0.0f) << "its own next";
  // A line straight along either way of the x axis heads as a car driving along it faces, also
  // where the quotient of the other directions has no value.
  w.line = Vector3{0, 0, 0};
  w.next = &r->waypoints[1];
  for (const float x : {1.0f, -1.0f}) {
    r->waypoints[1].line = Vector3{x, 0, 0};
    w.UpdateLine(r->firstGridBranch);
    EXPECT_FLOAT_EQ(w.heading, HeadingOf(x, 0.0f)) << x;
    EXPECT_FLOAT_EQ(-std::sin(w.heading), x) << x;
  }
}

// Room ahead: the next node has 3.5 m, the room shrinks to 2 m 40 m further on and to 0.5 m 30 m
// after that; the other side stays wide.
TEST(AiwPath, RoomAhead) {
  const struct {
    int count;
    float wide;  // what the wide side's entries hold: 500 when the walk reaches 500 m
  } cases[] = {{120, 500.0f}, {30, 0.0f}};
  for (const auto &c : cases) {
    ScopedDatabase s;
    MakeChain(s.db, c.count, 5.0f, false);
    for (int i = 0; i < c.count; ++i) {
      Waypoint &w = s->waypoints[i];
      w.width[0] = (i >= 15 ? 0.5f : i >= 9 ? 2.0f : 3.5f) + 1.5f;
      w.width[1] = 20.0f;
      for (float &e : w.roomAheadNegative) e = 0.0f;
      for (float &e : w.roomAheadPositive) e = 0.0f;
    }
    s->PrepareGeometry(1.0f);
    const Waypoint &w = s->waypoints[0];
    for (int k = 3; k < 8; ++k) EXPECT_FLOAT_EQ(w.roomAheadNegative[k], 5.0f) << k;
    EXPECT_FLOAT_EQ(w.roomAheadNegative[2], 45.0f);
    EXPECT_FLOAT_EQ(w.roomAheadNegative[1], 45.0f);
    EXPECT_FLOAT_EQ(w.roomAheadNegative[0], 75.0f);
    for (float e : w.roomAheadPositive) EXPECT_FLOAT_EQ(e, c.wide) << c.count;
    EXPECT_FLOAT_EQ(w.GetRoomAhead(-2.7f), 45.0f);
    EXPECT_FLOAT_EQ(w.GetRoomAhead(-12.0f), 5.0f);
    EXPECT_FLOAT_EQ(w.GetRoomAhead(30.0f), c.wide);
  }
}

TEST(AiwPath, CurvaturesOnTheSurface) {
  {
    GroundScope flat;
    ScopedDatabase s;
    MakeChain(s.db, 8, 5.0f, false);
    s->ComputeCurvatures(nullptr);
    for (int i = 0; i < 8; ++i) {
      const Waypoint &w = s->waypoints[i];
      EXPECT_FLOAT_EQ(w.lateralCurvature, 0.0f);
      EXPECT_FLOAT_EQ(w.verticalCurvature, 0.0f);
      EXPECT_NEAR(w.gravity.x, 0.0f, 1e-6f);
      EXPECT_NEAR(w.gravity.y, -9.81f, 1e-5f);
      EXPECT_NEAR(w.gravity.z, 0.0f, 1e-6f);
    }
    ScopedDatabase r;
    const int n = MakeStadium(r.db, 0.0f, 40.0f, 4.0f);
    r->ComputeCurvatures(nullptr);
    for (int i = 0; i < n; i += 5) {
      EXPECT_NEAR(std::fabs(r->waypoints[i].lateralCurvature), 1.0f / 40.0f, 2e-4f) << i;
      EXPECT_NEAR(r->waypoints[i].verticalCurvature, 0.0f, 1e-5f) << i;
    }
    EXPECT_GT(r->waypoints[0].lateralCurvature * r->waypoints[n / 2].lateralCurvature, 0.0f) << "one sense round";
  }
  {
    GroundScope slope(0.1);  // y = 0.1 z: downhill along -z
    ScopedDatabase s;
    MakeChain(s.db, 8, 5.0f, false);
    for (int i = 0; i < 8; ++i) s->waypoints[i].pos.y = s->waypoints[i].line.y = -0.5f * float(i);
    s->ComputeCurvatures(nullptr);
    const Waypoint &w = s->waypoints[3];
    EXPECT_NEAR(std::fabs(w.gravity.z), 9.81f * 0.1f / std::sqrt(1.01f), 1e-3f);
    EXPECT_NEAR(w.gravity.y, -9.81f / std::sqrt(1.01f), 1e-3f);
    EXPECT_NEAR(w.verticalCurvature, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(s->waypoints[0].gravity.y, -9.81f) << "no previous node: the defaults";
  }
  {
    ScopedDatabase s;  // no surface at all
    MakeChain(s.db, 4, 5.0f, true);
    s->waypoints[1].lateralCurvature = 3.0f;
    s->ComputeCurvatures(&s->waypoints[1]);
    EXPECT_FLOAT_EQ(s->waypoints[1].lateralCurvature, 0.0f);
    EXPECT_FLOAT_EQ(s->waypoints[1].gravity.y, -9.81f);
  }
  EXPECT_NEAR(CircleCurvature(-1, 0, 0, 1, 1, 0), 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(CircleCurvature(0, 0, 1, 1, 2, 2), 0.0f);
  EXPECT_FLOAT_EQ(CircleCurvature(1, 1, 1, 1, 2, 2), 0.0f);
}

// A stadium of 1 km straights and bends of 47.4 m, where the reference car holds 20 m/s.
TEST(AiwPath, SpeedProfileBrakesBeforeTheBends) {
  GroundScope flat(0.0, 1200.0);
  ScopedDatabase s;
  const int n = MakeStadium(s.db, 1000.0f, 47.4f, 5.0f);
  auto car = EvenCar(1.0f);
  AIDatabase &db = s.db;
  car->UpdatePerformanceTables(false);
  db.ComputeSpeeds(*car);
  const float bend = std::sqrt(0.86f * 9.81f * 47.4f);
  const int firstBendNode = int(std::ceil(1000.0f / (db.lapLength / float(n)))) + 2;
  EXPECT_NEAR(db.waypoints[firstBendNode].limitSpeed, bend, 0.6f);
  // Going back from the bend, the limit rises as fast as the car can brake, up to the top.
  int top = -1;
  for (int i = firstBendNode - 2; i > 0; --i) {
    const Waypoint &a = db.waypoints[i], &b = db.waypoints[i + 1];
    if (a.limitSpeed >= 128.0f) {
      top = i;
      break;
    }
    EXPECT_GT(a.limitSpeed, b.limitSpeed) << i;
    // Where the line bends (the optimised line near the bend) the grip goes to cornering too.
    if (a.lateralCurvature != 0.0f || b.lateralCurvature != 0.0f) continue;
    const float g = b.pathDistance - a.pathDistance;
    const float decel = (a.limitSpeed * a.limitSpeed - b.limitSpeed * b.limitSpeed) / (2.0f * g);
    const float mean = 0.5f * (a.limitSpeed + b.limitSpeed);
    const float expected = 0.93f * 9.81f + car->performance.resistance * mean * mean / 1000.0f;
    EXPECT_NEAR(decel, expected, 0.03f * expected) << i;
  }
  EXPECT_GT(top, 0) << "the straight is long enough to reach the top speed";
  for (int i = 0; i < n; ++i) {
    const Waypoint &w = db.waypoints[i];
    EXPECT_LE(w.profileSpeed, w.limitSpeed) << i;
    EXPECT_GT(w.profileSpeed, 0.0f) << i;
    if (i > 0) {
      EXPECT_GT(w.time, db.waypoints[i - 1].time) << i;
    }
  }
  const Waypoint &first = db.waypoints[0], &last = db.waypoints[n - 1];
  EXPECT_NEAR(first.time, 2.0f / (0.5f * (first.profileSpeed + last.profileSpeed)), 1e-4f);
  EXPECT_FLOAT_EQ(db.estimatedLapTime, last.time);
  EXPECT_GT(db.lapLength / db.estimatedLapTime, 15.0f);
  // The drivers follow the groove again afterwards.
  EXPECT_FLOAT_EQ(db.waypoints[5].line.x, db.waypoints[5].pos.x);
}

// A closed chain whose waypoints all lie at one point, and a car without any grip or brakes:
// every pass ends.
TEST(AiwPath, DegenerateChainsEnd) {
  ScopedDatabase s;
  MakeChain(s.db, 30, 0.0f, true);
  s->Restart();
  auto car = EvenCar(1.0f);
  car->UpdatePerformanceTables(false);
  s->ComputeSpeeds(*car);
  for (int i = 0; i < 30; ++i) EXPECT_FLOAT_EQ(s->waypoints[i].limitSpeed, 128.0f);
  EXPECT_FLOAT_EQ(s->estimatedLapTime, 0.0f);

  ScopedDatabase r;
  MakeChain(r.db, 40, 5.0f, true);
  std::unique_ptr<Vehicle> empty(new Vehicle);
  r->ComputeSpeeds(*empty);
  EXPECT_GE(r->estimatedLapTime, 0.0f);
}

TEST(AiwPath, GroovePassSpreadOverFrames) {
  WetnessScope restore;
  ScopedDatabase s;
  MakeChain(s.db, 50, 5.0f, true);
  for (int i = 0; i < 50; ++i) {
    s->waypoints[i].dryLateral = 2.0f;
    s->waypoints[i].wetLateral = -2.0f;
  }
  weather.conditions.onPathWetness = weather.conditions.offPathWetness = 0.0f;
  s->Restart();
  EXPECT_FLOAT_EQ(s->waypoints[30].line.x, 2.0f);
  EXPECT_EQ(s->grooveCursor, -1);

  weather.conditions.onPathWetness = weather.conditions.offPathWetness = 0.04f;
  for (int k = 0; k < 5; ++k) s->Update();
  EXPECT_EQ(s->grooveCursor, -1) << "a change of 0.04 starts no pass";
  EXPECT_FLOAT_EQ(s->waypoints[30].line.x, 2.0f);

  weather.conditions.onPathWetness = weather.conditions.offPathWetness = 0.06f;
  s->Update();
  EXPECT_EQ(s->grooveCursor, 20);
  EXPECT_NEAR(s->waypoints[19].line.x, 0.94f * 2.0f - 0.06f * 2.0f, 1e-5f);
  EXPECT_FLOAT_EQ(s->waypoints[20].line.x, 2.0f) << "20 waypoints a frame";
  for (int k = 1; k < 8; ++k) s->Update();
  EXPECT_NE(s->grooveCursor, -1);
  EXPECT_EQ(s->groovePhase, 2);
  s->Update();
  EXPECT_EQ(s->grooveCursor, -1) << "three phases of three frames";
  for (int i = 0; i < 50; ++i) EXPECT_NEAR(s->waypoints[i].line.x, 1.76f, 1e-5f);
  EXPECT_NEAR(s->waypoints[10].roomNegative, 6.0f - 1.5f + 1.76f, 1e-5f) << "the lines follow";
  s->Update();
  EXPECT_EQ(s->grooveCursor, -1) << "nothing more to do";
}

// Pit distances run along the pit lane from its entry.
TEST(AiwPath, PitDistances) {
  ScopedDatabase s;
  AIDatabase &db = s.db;
  db.SetDefaults();
  db.AllocateSpotTables();
  const int main = 10, pit = 5;
  db.waypoints = new Waypoint[main + pit];
  db.waypointCount = main + pit;
  for (int i = 0; i < main; ++i) {
    Waypoint &w = db.waypoints[i];
    w.pos = Vector3{0, 0, -10.0f * i};
    w.perp = Vector3{1, 0, 0};
    w.branch = 0;
    w.prevIndex = (i + main - 1) % main;
    w.nextIndex = (i + 1) % main;
  }
  for (int k = 0; k < pit; ++k) {
    Waypoint &w = db.waypoints[main + k];
    w.pos = Vector3{-15, 0, -10.0f - 7.0f * k};
    w.perp = Vector3{1, 0, 0};
    w.branch = 1;
    w.prevIndex = k == 0 ? 1 : main + k - 1;
    w.nextIndex = k == pit - 1 ? 6 : main + k + 1;
  }
  db.waypoints[1].linkIndex = main;
  db.LinkWaypoints();
  db.Restart();
  for (int k = 0; k < pit - 1; ++k) EXPECT_FLOAT_EQ(db.waypoints[main + k].pitDistance, 7.0f * k) << k;
  EXPECT_FLOAT_EQ(db.waypoints[main].PitDistanceTo(&db.waypoints[main + 2]), 14.0f);
  EXPECT_FLOAT_EQ(db.waypoints[main].PitDistanceTo(nullptr), 99999.0f);
  EXPECT_EQ(db.waypoints[main + 2].link, nullptr) << "15 m beside the track is not on it";
}
