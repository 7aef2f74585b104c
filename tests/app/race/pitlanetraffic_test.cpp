// The pit-lane table: when a held car may leave its pit, and which car is ahead of a car on
// the pit lane.
#include <gtest/gtest.h>

#include <cfloat>

#include "race/driver.h"
#include "race/pitlanetraffic.h"
#include "tests/app/race/track_fixture.h"

using namespace ktrn;

namespace {

class PitLane : public TrackTest {
protected:
  void SetUp() override {
    TrackTest::SetUp();
    pitLaneTraffic.Reset();
    stewardTimes = StewardTimes();
    // A pit lane of 200 waypoints one metre apart; path and pit-lane distance both count metres.
    Build(200, 1.0f);
    for (Waypoint &w : wps) {
      w.branch = 1;
      w.pitDistance = w.pathDistance;
    }
  }
  void TearDown() override {
    pitLaneTraffic.Reset();
    TrackTest::TearDown();
  }

  // A car on the pit lane standing at waypoint i (cached, and its current waypoint).
  void OnLane(Slot &car, int i, float speed, int mode, bool inTable = true) {
    car.branch = 1;
    car.mode = mode;
    car.lookAhead[0] = &wps[i];
    Place(car.vehicle, wps[i].pos, &wps[i]);
    car.vehicle.velocity = Vector3{speed, 0, 0};
    if (inTable) pitLaneTraffic.SetOnPitLane(&car, true);
  }
};

TEST_F(PitLane, CarCloseBehindAndMovingBlocksTheRelease) {
  game.sessionKind = SESSION_RACE;
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}});
  struct Case {
    int behind;
    float speed;
    int mode;
    bool mayLeave;
  } cases[] = {{54, 3.0f, MODE_RACING, false},      {56, 3.0f, MODE_RACING, true},
               {54, 1.5f, MODE_RACING, true},       {54, 3.0f, MODE_IN_PIT_BOX, true},
               {54, 3.0f, MODE_IN_GARAGE, true},    {-20, 3.0f, MODE_RACING, true},  // ahead of it
               {1, 2.5f, MODE_LEAVING_PIT, false}};
  for (const Case &c : cases) {
    pitLaneTraffic.Reset();
    OnLane(slots[0], 100, 0.0f, MODE_IN_PIT_BOX);
    OnLane(slots[1], 100 - c.behind, c.speed, c.mode);
    EXPECT_EQ(pitLaneTraffic.MayLeavePits(&slots[0]), c.mayLeave) << c.behind << " m at " << c.speed;
  }
  // A car that turned off the pit lane leaves the table when the table is next looked at.
  pitLaneTraffic.Reset();
  OnLane(slots[0], 100, 0.0f, MODE_IN_PIT_BOX);
  OnLane(slots[1], 60, 3.0f, MODE_RACING);
  slots[1].branch = 0;
  EXPECT_TRUE(pitLaneTraffic.MayLeavePits(&slots[0]));
  EXPECT_EQ(pitLaneTraffic.cars[1], nullptr);
  // Nobody leaves after the session's end.
  stewardTimes.sessionEnd = -1.0f;
  EXPECT_FALSE(pitLaneTraffic.MayLeavePits(&slots[0]));
}

TEST_F(PitLane, OutsideRacesCarsLeaveOneAtATime) {
  game.sessionKind = SESSION_PRACTICE1;
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}, {2, CONTROL_AI}});
  for (int i = 0; i < 3; ++i) {
    slots[i].plannedStops = 1;
    slots[i].stopIndex = 0;
  }
  struct Step {
    double t;
    int slot;
    bool leaves;
  } steps[] = {{10.0, 0, true}, {10.0, 1, false}, {13.9, 1, false}, {13.9, 2, false},
               {14.1, 1, true}, {14.2, 2, false}, {18.2, 2, true}};
  for (const Step &s : steps) {
    frameClocks.gameClock = s.t;
    EXPECT_EQ(pitLaneTraffic.MayLeavePits(&slots[s.slot]), s.leaves) << "slot " << s.slot << " at " << s.t;
  }
}

TEST_F(PitLane, RunsDoneStayInPracticeButRaceStopsLeave) {
  UseSlots({{3, CONTROL_AI}});
  Slot &car = slots[3];
  car.plannedStops = 2;
  car.stopIndex = 2;
  frameClocks.gameClock = 100.0;
  game.sessionKind = SESSION_PRACTICE2;
  EXPECT_FALSE(pitLaneTraffic.MayLeavePits(&car));
  frameClocks.gameClock = 200.0;
  EXPECT_FALSE(pitLaneTraffic.MayLeavePits(&car));
  game.sessionKind = SESSION_RACE;
  EXPECT_TRUE(pitLaneTraffic.MayLeavePits(&car));
}

TEST_F(PitLane, NewSessionIsNotHeldByTheLastOnesClock) {
  game.sessionKind = SESSION_PRACTICE1;
  UseSlots({{0, CONTROL_AI}});
  slots[0].plannedStops = 1;
  frameClocks.gameClock = 5000.0;
  EXPECT_TRUE(pitLaneTraffic.MayLeavePits(&slots[0]));
  EXPECT_FLOAT_EQ(pitLaneTraffic.releaseTime, 5004.0f);
  // The next session's clock starts again from zero.
  pitLaneTraffic.Reset();
  frameClocks.gameClock = 1.0;
  EXPECT_TRUE(pitLaneTraffic.MayLeavePits(&slots[0]));
}

TEST_F(PitLane, FindCarAheadTakesTheNearestOnThePitLane) {
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}, {2, CONTROL_AI}, {3, CONTROL_PLAYER}, {4, CONTROL_AI}, {5, CONTROL_REMOTE}});
  OnLane(slots[0], 10, 0.0f, MODE_RACING);
  EXPECT_EQ(pitLaneTraffic.FindCarAhead(0), nullptr) << "alone on the lane";
  OnLane(slots[1], 30, 0.0f, MODE_RACING);
  OnLane(slots[2], 30, 0.0f, MODE_RACING);
  EXPECT_EQ(pitLaneTraffic.FindCarAhead(0), &slots[1]) << "the lower slot of two at the same gap";
  OnLane(slots[4], 15, 0.0f, MODE_RACING, false);  // AI, not in the table: not seen
  EXPECT_EQ(pitLaneTraffic.FindCarAhead(0), &slots[1]);
  OnLane(slots[3], 20, 0.0f, MODE_RACING, false);  // the player's car is seen without the table
  EXPECT_EQ(pitLaneTraffic.FindCarAhead(0), &slots[3]);
  // A remote car on the main track (pit-lane distance 0) is never ahead.
  Waypoint mainTrack;
  mainTrack.pos = Vector3{12.0f, 0, 50.0f};
  mainTrack.branch = 0;
  slots[5].vehicle.nearestWaypoint = &mainTrack;
  EXPECT_EQ(pitLaneTraffic.FindCarAhead(0), &slots[3]);
  // The safety car is never in the table, and nothing is written past it.
  pitLaneTraffic.SetOnPitLane(&slots[16], true);
  for (Driver *d : pitLaneTraffic.cars) EXPECT_NE(d, &slots[16]);
  EXPECT_EQ(pitLaneTraffic.FindCarAhead(16), nullptr);

  // Not in the table: nothing, even with cars ahead.
  EXPECT_EQ(pitLaneTraffic.FindCarAhead(4), nullptr);
  // In the table without a current waypoint: nothing.
  slots[2].lookAhead[0] = nullptr;
  EXPECT_EQ(pitLaneTraffic.FindCarAhead(2), nullptr);
  // The last car on the lane has nothing ahead.
  EXPECT_EQ(pitLaneTraffic.FindCarAhead(1), nullptr);

  // Taken off, and after a reset, cars are not found.
  pitLaneTraffic.SetOnPitLane(&slots[1], false);
  slots[2].lookAhead[0] = &wps[30];
  EXPECT_EQ(pitLaneTraffic.FindCarAhead(0), &slots[3]);
  pitLaneTraffic.Reset();
  EXPECT_EQ(pitLaneTraffic.FindCarAhead(0), nullptr);
}

TEST_F(PitLane, DriverEntersTheTableWhenTurningIntoThePitLane) {
  UseSlots({{6, CONTROL_AI}});
  slots[6].SetBranch(1);
  EXPECT_EQ(pitLaneTraffic.cars[6], &slots[6]);
  EXPECT_EQ(slots[6].branch, 1);
  slots[6].SetBranch(7);
  EXPECT_EQ(slots[6].branch, 1) << "only 0 and 1 are branches of a driver";
  slots[16].SetBranch(1);  // the safety car changes branch like any other
  EXPECT_EQ(slots[16].branch, 1);
  pitLaneTraffic.Init();
  for (Driver *d : pitLaneTraffic.cars) EXPECT_EQ(d, nullptr);
}

}  // namespace
