// The track position of a car: distances along the lap, path and race order, the cached
// waypoint search, the garage, track-limit, limiter and scene-test decisions.
#include <gtest/gtest.h>

#include "race/aidatabase.h"
#include "tests/app/race/track_fixture.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

class VehicleTrack : public TrackTest {};

TEST_F(VehicleTrack, LapDistanceWrapsOneLapAndClampsBeyond) {
  Build(3, 10.0f, -10.0f);  // chord along +x through the middle waypoint at x = 0
  aiDatabase.lapLength = 100.0f;
  struct Case {
    float pathDistance, offset, expected;
  } cases[] = {{0.0f, -0.5f, 99.5f}, {100.0f, 0.5f, 0.5f}, {0.0f, -101.0f, 0.0f}, {0.0f, 250.0f, 100.0f},
               {40.0f, 2.0f, 42.0f}};
  Vehicle &v = slots[2].vehicle;
  for (const Case &c : cases) {
    wps[1].pathDistance = c.pathDistance;
    Place(v, Vector3{c.offset, 0, 0}, &wps[1]);
    EXPECT_FLOAT_EQ(v.GetLapDistance(), c.expected) << c.pathDistance << " + " << c.offset;
  }
}

// The lap distance asked again answers as before, and follows every change of what it comes
// from: the place (even by less than the waypoint search's quarter metre), the lap length and
// the cached waypoint.
TEST_F(VehicleTrack, LapDistanceFollowsThePlaceTheLapAndTheWaypoint) {
  Build(3, 10.0f, -10.0f);
  aiDatabase.lapLength = 100.0f;
  wps[1].pathDistance = 40.0f;
  Vehicle &v = slots[2].vehicle;
  Place(v, Vector3{2.0f, 0, 0}, &wps[1]);
  EXPECT_FLOAT_EQ(v.GetLapDistance(), 42.0f);
  EXPECT_FLOAT_EQ(v.GetLapDistance(), 42.0f) << "asked again";
  v.position.x = 2.125f;
  EXPECT_FLOAT_EQ(v.GetLapDistance(), 42.125f) << "moved within the same waypoint's reach";
  ASSERT_EQ(v.GetNearestWaypoint(), &wps[1]);
  aiDatabase.lapLength = 41.0f;
  EXPECT_FLOAT_EQ(v.GetLapDistance(), 1.125f) << "a new lap length wraps it";
  aiDatabase.lapLength = 100.0f;
  Place(v, Vector3{2.125f, 0, 0}, &wps[0]);
  EXPECT_FLOAT_EQ(v.GetLapDistance(), 12.125f) << "the same place measured from another waypoint";
}

TEST_F(VehicleTrack, CachedWaypointKeptUpToAQuarterMetre) {
  Build(20, 10.0f);
  aiDatabase.lapLength = 200.0f;
  Vehicle &v = slots[1].vehicle;
  v.position = Vector3{50.0f, 0, 0};
  ASSERT_EQ(v.GetNearestWaypoint(), &wps[5]);
  EXPECT_FLOAT_EQ(v.waypointSearchPosition.x, 50.0f);

  v.position = Vector3{50.25f, 0, 0};
  v.GetNearestWaypoint();
  EXPECT_FLOAT_EQ(v.waypointSearchPosition.x, 50.0f) << "exactly 0.25 m keeps the last search";

  v.position = Vector3{50.2501f, 0, 0};
  v.GetNearestWaypoint();
  EXPECT_FLOAT_EQ(v.waypointSearchPosition.x, 50.2501f) << "further searches again";

  // A car driven far along the chain finds the waypoint there.
  v.position = Vector3{151.0f, 0, 0};
  EXPECT_EQ(v.GetNearestWaypoint(), &wps[15]);
}

TEST_F(VehicleTrack, PathDistanceUnwrapsAcrossTheStartLine) {
  Build(3, 10.0f, -10.0f);
  aiDatabase.lapLength = 100.0f;
  Slot &car = slots[4];
  struct Case {
    int waypointSector, scoringSector;
    float pathDistance, expected;
  } cases[] = {
      {2, 0, 99.0f, 99.0f + 1.0f - 100.0f},  // just past the line: scoring already in sector 0
      {0, 2, 1.0f, 1.0f + 1.0f + 100.0f},    // the mirror case
      {1, 1, 50.0f, 51.0f},
      {2, 2, 99.0f, 100.0f},                 // not wrapped when both agree
  };
  for (const Case &c : cases) {
    wps[1].sector = c.waypointSector;
    wps[1].pathDistance = c.pathDistance;
    car.scoring.nextLine = c.scoringSector;
    Place(car.vehicle, Vector3{1.0f, 0, 0}, &wps[1]);
    EXPECT_FLOAT_EQ(car.vehicle.GetPathDistance(), c.expected) << c.waypointSector << "/" << c.scoringSector;
  }
}

TEST_F(VehicleTrack, RaceDistanceInterpolatesEstimatedTimesOnTheScoredLap) {
  Build(3, 10.0f, -10.0f);
  aiDatabase.estimatedLapTime = 60.0f;
  wps[0].time = 1.0f;
  wps[1].time = 2.0f;
  wps[2].time = 3.0f;
  Slot &car = slots[0];
  car.scoring.nextLine = 1;
  Place(car.vehicle, Vector3{5.0f, 0, 0}, &wps[1]);
  EXPECT_FLOAT_EQ(car.vehicle.GetRaceDistance(), 2.5f);
  Place(car.vehicle, Vector3{-5.0f, 0, 0}, &wps[1]);
  EXPECT_FLOAT_EQ(car.vehicle.GetRaceDistance(), 1.5f);
  Place(car.vehicle, Vector3{30.0f, 0, 0}, &wps[1]);
  EXPECT_FLOAT_EQ(car.vehicle.GetRaceDistance(), 3.0f);

  // The next waypoint starts a new lap while scoring has the car in sector 2.
  wps[0].sector = wps[1].sector = 2;
  wps[2].sector = 0;
  wps[0].time = 58.0f;
  wps[1].time = 59.0f;
  wps[2].time = 0.0f;
  car.scoring.nextLine = 2;
  Place(car.vehicle, Vector3{5.0f, 0, 0}, &wps[1]);
  EXPECT_FLOAT_EQ(car.vehicle.GetRaceDistance(), 59.5f);
}

TEST_F(VehicleTrack, OffTrackOnlyBeyondTwoMetresPastTheEdge) {
  Build(3, 10.0f, -10.0f);
  Vehicle &v = slots[0].vehicle;
  struct Case {
    float across;
    bool off;
  } cases[] = {{7.0f, false}, {7.01f, true}, {-7.0f, false}, {-7.01f, true}, {0.0f, false}};
  for (const Case &c : cases) {
    Place(v, Vector3{0, 0, c.across}, &wps[1]);
    EXPECT_EQ(v.IsOffTrack(), c.off) << c.across;
  }
  // Neither test searches: without a cached waypoint the car is on the track and off the pit lane.
  Place(v, Vector3{0, 0, 50.0f}, nullptr);
  EXPECT_FALSE(v.IsOffTrack());
  EXPECT_FALSE(v.IsOnPitLane());
  wps[1].branch = 1;
  Place(v, Vector3{0, 0, 0}, &wps[1]);
  EXPECT_TRUE(v.IsOnPitLane());
}

TEST_F(VehicleTrack, AiLimiterIsOffWhileStandingInTheGarage) {
  PathSpot garage[1] = {{Vector3{20.0f, 0, 0}, Vector3{0, 0, 0}, nullptr}};
  aiDatabase.garageSpots = garage;
  aiDatabase.pitspots = 1;
  aiDatabase.garagespots = 1;
  Slot &car = slots[3];
  car.vehicle.control = CONTROL_AI;
  car.pitIndex = 0;
  car.garage = 0;
  car.vehicle.position = Vector3{20.0f, 0, 1.9f};
  struct Case {
    int state;
    float speed;
    uint8_t hasLimiter;
    bool on;
  } cases[] = {{PIT_IN_BOX, 0.9f, 1, false}, {PIT_IN_BOX, 1.1f, 1, true}, {PIT_IN_BOX, 1.1f, 0, false},
               {PIT_ON_PIT_LANE, 0.9f, 1, false}, {PIT_SERVICED, 5.0f, 1, true}, {PIT_REQUESTED, 5.0f, 1, false},
               {PIT_NONE, 1.1f, 1, false}};
  for (const Case &c : cases) {
    car.vehicle.pitAction.state = c.state;
    car.vehicle.velocity = Vector3{c.speed, 0, 0};
    car.vehicle.hasLimiter = c.hasLimiter;
    EXPECT_EQ(car.vehicle.IsPitLimiterOn(), c.on) << c.state << " at " << c.speed;
  }
  EXPECT_TRUE(car.vehicle.IsInGarage());
  car.vehicle.position = Vector3{20.0f, 0, 2.0f};
  EXPECT_FALSE(car.vehicle.IsInGarage()) << "2 m away is outside";
  // Away from the garage the standing car's limiter counts again.
  car.vehicle.pitAction.state = PIT_IN_BOX;
  car.vehicle.velocity = Vector3{0.5f, 0, 0};
  car.vehicle.hasLimiter = 1;
  EXPECT_TRUE(car.vehicle.IsPitLimiterOn());
  aiDatabase.garageSpots = nullptr;
}

TEST_F(VehicleTrack, TimingCrossingNeverBeforeOneStep) {
  Vehicle &v = slots[0].vehicle;
  v.time = 10.0f;
  TimingPlane plane{Vector3{1, 0, 0}, Vector3{0, 0, 0}, 0};
  struct Case {
    float x, speed, expected;
  } cases[] = {{0.3f, 3.0f, 9.975f},   // crossed 0.1 s ago
               {0.03f, 3.0f, 9.99f},   // 0.01 s ago
               {-0.3f, 3.0f, 10.0f},   // not yet there
               {0.3f, 0.0f, 10.0f}};   // standing: no motion across the plane
  for (const Case &c : cases) {
    v.position = Vector3{c.x, 0, 0};
    v.velocity = Vector3{c.speed, 0, 0};
    EXPECT_NEAR(v.GetLineCrossingTime(plane), c.expected, 1e-5f) << c.x << " at " << c.speed;
  }
  // The latest of the body point and the centre point decides.
  v.hullPoints[2] = Vector3{-0.27f, 0, 0};
  plane.bodyPoint = 2;
  v.position = Vector3{0.3f, 0, 0};
  v.velocity = Vector3{3.0f, 0, 0};
  EXPECT_NEAR(v.GetLineCrossingTime(plane), 9.975f, 1e-5f);
}

TEST_F(VehicleTrack, SceneTestSkippedForSmallMovesAndTheMiddleOfTheTrack) {
  Build(3, 10.0f, -10.0f);
  Vehicle &player = slots[0].vehicle;
  player.control = CONTROL_PLAYER;
  Place(player, Vector3{0, 0, 0}, &wps[1]);
  EXPECT_TRUE(player.NeedsSceneCollision());
  EXPECT_TRUE(player.NeedsSceneCollision()) << "the player's car always needs it";

  Vehicle &ai = slots[1].vehicle;
  ai.control = CONTROL_AI;
  ai.boundingRadius = 2.0f;
  Place(ai, Vector3{0, 0, 0}, &wps[1]);
  ai.sceneCheckPosition = Vector3{0, 0, 0};
  ai.position = Vector3{0.02f, 0, 0};
  EXPECT_FALSE(ai.NeedsSceneCollision());
  EXPECT_FLOAT_EQ(ai.sceneCheckPosition.x, 0.0f) << "a small move keeps the decision's place";

  ai.position = Vector3{0.5f, 0, 0};
  EXPECT_FALSE(ai.NeedsSceneCollision()) << "well inside the drivable widths";
  EXPECT_FLOAT_EQ(ai.sceneCheckPosition.x, 0.5f);

  struct Case {
    float across;
    bool needed;
  } cases[] = {{9.0f, true},    // body reaches more than 1.75 m past the drivable width
               {6.0f, true},    // overlaps it: a hull point lies beyond
               {-9.0f, true}, {-6.0f, true}, {4.0f, false}, {-4.0f, false}};
  ai.hullPoints[0] = Vector3{0, 0, 1.95f};
  ai.hullPoints[1] = Vector3{0, 0, -1.95f};
  for (const Case &c : cases) {
    ai.position = Vector3{1.0f, 0, c.across};
    ai.sceneCheckPosition = Vector3{100, 0, 0};
    ai.pointAheadWorld = ai.position;
    ai.nearestWaypoint = &wps[1];
    ai.waypointSearchPosition = ai.position;
    EXPECT_EQ(ai.NeedsSceneCollision(), c.needed) << c.across;
  }
  // Tipped over past 45 degrees.
  ai.position = Vector3{1.0f, 0, 0};
  ai.sceneCheckPosition = Vector3{100, 0, 0};
  ai.orientation.m[1][1] = 0.7f;
  EXPECT_TRUE(ai.NeedsSceneCollision());
  ai.orientation.SetIdentity();
  // Beyond the next waypoint.
  ai.position = Vector3{10.5f, 0, 0};
  ai.sceneCheckPosition = Vector3{100, 0, 0};
  ai.nearestWaypoint = &wps[1];
  ai.waypointSearchPosition = ai.position;
  EXPECT_TRUE(ai.NeedsSceneCollision());
}

TEST_F(VehicleTrack, ChainEndsAnswerWithoutFault) {
  // A lone waypoint and the two ends of a short chain: missing neighbours are the waypoint itself.
  Build(2, 10.0f, 0.0f, 30.0f);
  aiDatabase.lapLength = 100.0f;
  aiDatabase.estimatedLapTime = 50.0f;
  wps[0].time = 4.0f;
  wps[1].time = 5.0f;
  Slot &car = slots[5];
  car.vehicle.control = CONTROL_AI;
  car.vehicle.boundingRadius = 1.0f;
  for (int end = 0; end < 2; ++end) {
    const Waypoint *w = &wps[end];
    Place(car.vehicle, Vector3{w->pos.x + (end ? 3.0f : -3.0f), 0, 0}, w);
    car.vehicle.sceneCheckPosition = Vector3{100, 0, 0};
    EXPECT_FLOAT_EQ(car.vehicle.GetLapDistance(), end ? 43.0f : 27.0f);
    EXPECT_FLOAT_EQ(car.vehicle.GetPathDistance(), end ? 43.0f : 27.0f);
    const float race = car.vehicle.GetRaceDistance();
    EXPECT_FLOAT_EQ(race, end ? 5.0f : 4.0f);
    EXPECT_FALSE(car.vehicle.IsOffTrack());
    EXPECT_FALSE(car.vehicle.NeedsSceneCollision()) << "no span test on the missing side";
  }
  Waypoint lone;
  lone.pos = Vector3{0, 0, 0};
  lone.perp = Vector3{0, 0, 1};
  lone.pathDistance = 12.0f;
  lone.time = 3.0f;
  Place(car.vehicle, Vector3{1.0f, 0, 0}, &lone);
  car.vehicle.sceneCheckPosition = Vector3{100, 0, 0};
  EXPECT_FLOAT_EQ(car.vehicle.GetLapDistance(), 12.0f);
  EXPECT_FLOAT_EQ(car.vehicle.GetPathDistance(), 12.0f);
  EXPECT_FLOAT_EQ(car.vehicle.GetRaceDistance(), 3.0f);
  car.vehicle.NeedsSceneCollision();
  car.vehicle.IsOffTrack();
  // Without any waypoint every query still answers.
  Uninstall();
  car.vehicle.nearestWaypoint = nullptr;
  EXPECT_EQ(car.vehicle.GetNearestWaypoint(), nullptr);
  EXPECT_FLOAT_EQ(car.vehicle.GetLapDistance(), 0.0f);
  EXPECT_FLOAT_EQ(car.vehicle.GetRaceDistance(), 0.0f);
  EXPECT_FALSE(car.vehicle.NeedsSceneCollision());
}

}  // namespace
