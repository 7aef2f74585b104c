// The Autopit aid on the fixture car: taking the pedals with the limiter on when the car is in
// the pit procedure, the approach to the pit spot, the wait at a red pit-exit light and the
// watch on a car ahead.
#include <cmath>

#include "physics/hdvehicle.h"
#include "race/aidatabase.h"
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

}  // namespace
