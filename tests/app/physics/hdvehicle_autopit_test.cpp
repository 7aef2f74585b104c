// The Autopit aid on the fixture car: taking the pedals with the limiter on when the car is in
// the pit procedure, the approach to the pit spot, the wait at a red pit-exit light and the
// watch on a car ahead.
#include <cmath>

#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "physics/hdvehicle.h"
#include "race/aidatabase.h"
#include "race/pitcrew.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "tests/app/physics/hdvehicle_fixture.h"
#include "vehicle/dynman.h"

using namespace ktrn;

namespace {

class HDAutopitTest : public HDVehicleTest {
protected:
  PathSpot spots[2] = {};
  PathSpot *keptSpots = nullptr;
  int keptCount = 0, keptPit = 0, keptGarage = 0, keptUsed = 0;
  Slot *keptOrder[2] = {};
  HDDriverInputs inputs = {0.3, 0.0, 0.5, 0.8, 0.6, -2};

  void SetUp() override {
    HDVehicleTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Load(), 0) << TraceText();
    keptSpots = aiDatabase.pitSpots;
    keptCount = aiDatabase.pitspots;
    keptPit = slot.pitIndex;
    keptGarage = slot.garage;
    keptUsed = dynMan.usedCount;
    keptOrder[0] = dynMan.order[0];
    keptOrder[1] = dynMan.order[1];
    aiDatabase.pitSpots = spots;
    aiDatabase.pitspots = 2;
    slot.pitIndex = 0;
    slot.garage = 0;
    dynMan.usedCount = 1;
    dynMan.order[0] = &slot;
    steward.pitExitLight.state = 0;
    hdVehicle.scriptedInputs = &inputs;
    hdVehicle.driverInputEnabled = 1;
    hdVehicle.speedLimiter = 1;
    hdVehicle.pitLaneSpeedLimit = 100.0;
    hdVehicle.aidLevels[AID_AUTOPIT] = 1;
  }
  void TearDown() override {
    aiDatabase.pitSpots = keptSpots;
    aiDatabase.pitspots = keptCount;
    slot.pitIndex = keptPit;
    slot.garage = keptGarage;
    dynMan.usedCount = keptUsed;
    dynMan.order[0] = keptOrder[0];
    dynMan.order[1] = keptOrder[1];
    steward.pitExitLight.state = 0;
    steward.pitExitLightObjects[0] = steward.pitExitLightObjects[1] = nullptr;
    SetCurrentPitCrew(0, nullptr);
    hdVehicle.helpWaypoint = nullptr;
    slot.vehicle.pitAction.onPitLane = 0;
    slot.vehicle.pitAction.state = 0;
    hdVehicle.scriptedInputs = nullptr;
    HDVehicleTest::TearDown();
  }

  // The car rolling forward (along -z of the spot frame) at a speed, the spot `ahead` metres
  // in front of its centre point; then one run of the pit-lane laws with the pedals at 1 and 0.
  void Approach(int state, double ahead, double speed) {
    Vector3 c, cv;
    slot.vehicle.GetCentrePoint(c, cv);
    spots[0].position = Vector3{c.x, c.y, float(c.z - ahead)};
    spots[0].orientation = Vector3{0.0f, 0.0f, 0.0f};
    slot.vehicle.pitAction.state = state;
    hdVehicle.chassis->velocity = Vector3d(0.0, 0.0, -speed);
    hdVehicle.throttle = 1.0;
    hdVehicle.brake = 0.0;
    HDControlStep step = {};
    step.speed = speed;
    hdVehicle.AutopitStep(step);
  }
};

TEST_F(HDAutopitTest, InThePitProcedureItTakesThePedalsAndEngagesTheLimiterOnce) {
  hdVehicle.UpdateControls();
  EXPECT_EQ(hdVehicle.limiterEngaged, 0) << "not on the pit lane yet";
  EXPECT_DOUBLE_EQ(hdVehicle.rawBrake, 0.5);
  slot.vehicle.pitAction.onPitLane = 1;
  for (int i = 0; i < 3; ++i) hdVehicle.UpdateControls();
  EXPECT_EQ(hdVehicle.limiterEngaged, 1);
  EXPECT_EQ(hdVehicle.soundCount[HDSOUND_LIMITER], 1) << "one toggle sound";
  EXPECT_DOUBLE_EQ(hdVehicle.rawThrottle, 1.0);
  EXPECT_DOUBLE_EQ(hdVehicle.rawBrake, 0.0);
  EXPECT_DOUBLE_EQ(hdVehicle.handbrakeInput, 0.8) << "the handbrake stays the driver's";
  EXPECT_DOUBLE_EQ(hdVehicle.rawClutch, 0.6) << "and so does the clutch";
  // With the aid off the driver drives through the pit lane himself.
  hdVehicle.aidLevels[AID_AUTOPIT] = 0;
  hdVehicle.UpdateControls();
  EXPECT_DOUBLE_EQ(hdVehicle.rawThrottle, 0.0);
  EXPECT_DOUBLE_EQ(hdVehicle.rawBrake, 0.5);
}

TEST_F(HDAutopitTest, ApproachAndExitLaws) {
  const struct {
    int state;
    bool red;
    double ahead, speed;
    double throttle, brake;
  } cases[] = {
      {PIT_ON_PIT_LANE, false, 20.0, 8.0, 0.45, 0.0},  // e = 20.5 x 0.5 - 8 = 2.25
      {PIT_ON_PIT_LANE, false, -2.0, 1.0, 0.0, 1.0},   // past the spot
      {PIT_ON_PIT_LANE, false, 40.0, 8.0, 1.0, 0.0},   // far away: the pedals stay
      {PIT_IN_BOX, false, 3.0, 2.0, 0.0, 0.05},        // e = 1.75 - 2 = -0.25: brake 0.05
      // The light without its signal objects: it holds the car 100 m ahead of it.
      {PIT_SERVICED, true, -5.0, 20.0, 0.4, 0.0},
      {PIT_SERVICED, true, -5.0, 25.0, 0.0, 0.6},
      {PIT_SERVICED, true, -5.0, 28.0, 0.0, 1.0},
      {PIT_SERVICED, false, -5.0, 28.0, 1.0, 0.0},
  };
  for (const auto &c : cases) {
    steward.pitExitLight.state = c.red ? 2 : 0;
    Approach(c.state, c.ahead, c.speed);
    EXPECT_NEAR(hdVehicle.throttle, c.throttle, 1e-5) << c.state << " " << c.ahead << " " << c.speed;
    EXPECT_NEAR(hdVehicle.brake, c.brake, 1e-5) << c.state << " " << c.ahead << " " << c.speed;
  }
}

TEST_F(HDAutopitTest, AStoppedCarAheadCapsTheThrottle) {
  Slot &other = slots[1];
  dynMan.usedCount = 2;
  dynMan.order[1] = &other;
  const Vector3d forward = hdVehicle.chassis->orientation.Apply(Vector3d(0.0, 0.0, -1.0));
  const Vector3d at = hdVehicle.chassis->position + forward * 10.0;
  other.vehicle.position = Vector3{float(at.x), float(at.y), float(at.z)};
  other.vehicle.velocity = Vector3{0.0f, 0.0f, 0.0f};
  const struct {
    bool red;
    double throttle, brake;
  } cases[] = {{false, 0.6, 0.0}, {true, 0.0, 1.0}};  // g = 0 - 6 + 9 = 3; red: g = -6
  for (const auto &c : cases) {
    steward.pitExitLight.state = c.red ? 2 : 0;
    hdVehicle.throttle = 1.0;
    hdVehicle.brake = 0.0;
    slot.vehicle.pitAction.state = 0;
    HDControlStep step = {};
    step.speed = 6.0;
    hdVehicle.AutopitStep(step);
    EXPECT_NEAR(hdVehicle.throttle, c.throttle, 1e-9) << c.red;
    EXPECT_NEAR(hdVehicle.brake, c.brake, 1e-9) << c.red;
  }
  // Behind the car or off its line it does not count.
  other.vehicle.position.x += 5.0f;
  hdVehicle.throttle = 1.0;
  HDControlStep step = {};
  step.speed = 6.0;
  hdVehicle.AutopitStep(step);
  EXPECT_EQ(hdVehicle.throttle, 1.0);
}

// The exit light's objects along the help waypoint's direction: the car waits short of the
// nearest one ahead. A light behind the car, or one without a waypoint to measure along, does
// not count.
TEST_F(HDAutopitTest, ARedExitLightHoldsTheCarShortOfItsObjects) {
  Waypoint along;
  const Vector3d forward = hdVehicle.chassis->orientation.Apply(Vector3d(0.0, 0.0, -1.0));
  along.lineDirection = Vector3{float(forward.x), float(forward.y), float(forward.z)};
  Instance near(nullptr, nullptr), far(nullptr, nullptr);
  Mesh nearMesh, farMesh;
  nearMesh.instance = farMesh.instance = nullptr;
  near.meshes.Append(&nearMesh, false);
  far.meshes.Append(&farMesh, false);
  auto put = [&](Mesh &m, double ahead) {
    const Vector3d at = hdVehicle.chassis->position + forward * ahead;
    m.worldCentre[0] = float(at.x);
    m.worldCentre[1] = float(at.y);
    m.worldCentre[2] = float(at.z);
  };
  const struct {
    double nearAhead, farAhead, speed;
    bool waypoint;
    double throttle, brake;
  } cases[] = {
      {30.0, 60.0, 5.0, true, 0.6, 0.0},   // gap 30: e = 40 x 0.2 - 5 = 3
      {8.0, 60.0, 1.0, true, 0.0, 1.0},    // closer than 10 m: stop
      {30.0, 60.0, 14.0, true, 0.0, 1.0},  // e = 8 - 14 = -6
      {30.0, 60.0, 9.0, true, 0.0, 0.2},   // e = -1: brake 0.2
      {-20.0, 60.0, 5.0, true, 1.0, 0.0},  // the one behind is passed: gap 60, e = 14 - 5 = 9 leaves the pedals
      {8.0, 60.0, 1.0, false, 1.0, 0.0},   // no waypoint: 100 m, e = 22 - 1
  };
  steward.pitExitLight.state = 2;
  steward.pitExitLightObjects[0] = &near;
  steward.pitExitLightObjects[1] = &far;
  for (const auto &c : cases) {
    put(nearMesh, c.nearAhead);
    put(farMesh, c.farAhead);
    hdVehicle.helpWaypoint = c.waypoint ? &along : nullptr;
    slot.vehicle.pitAction.state = PIT_SERVICED;
    hdVehicle.chassis->velocity = forward * c.speed;
    hdVehicle.throttle = 1.0;
    hdVehicle.brake = 0.0;
    HDControlStep step = {};
    step.speed = c.speed;
    hdVehicle.AutopitStep(step);
    EXPECT_NEAR(hdVehicle.throttle, c.throttle, 1e-5) << c.nearAhead << " " << c.speed;
    EXPECT_NEAR(hdVehicle.brake, c.brake, 1e-5) << c.nearAhead << " " << c.speed;
  }
  near.meshes.Clear();
  far.meshes.Clear();
}

// Leaving the box waits for the crew to let go of the car.
TEST_F(HDAutopitTest, LeavingWaitsForTheCrewsStep) {
  PitCrew crew;
  SetCurrentPitCrew(0, &crew);
  const struct {
    uint32_t flags;
    uint8_t clear;
    double throttle, brake;
  } cases[] = {{CREW_RUNNING, 0, 0.0, 1.0}, {CREW_RUNNING, 1, 1.0, 0.0}, {0, 0, 1.0, 0.0}};
  for (const auto &c : cases) {
    crew.flags = c.flags;
    crew.chiefClear = c.clear;
    Approach(PIT_SERVICED, -5.0, 3.0);
    EXPECT_NEAR(hdVehicle.throttle, c.throttle, 1e-9) << c.flags << " " << int(c.clear);
    EXPECT_NEAR(hdVehicle.brake, c.brake, 1e-9) << c.flags << " " << int(c.clear);
  }
}

}  // namespace
