// The pits' service of the local player's high-detail car: the brake service a received
// service record finishes, and the fuelling that waits while the engine runs.
#include "race/pitaction.h"
#include "records/records.h"
#include "shell/game.h"
#include "tests/app/physics/hdvehicle_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle.h"

using namespace ktrn;

namespace {

// Checks that pit work on the local player's car reaches the shared high-detail model, hdVehicle,
// and not just the simplified car. SetUp makes the fixture's slot the player's and loads the
// physics, after which the model must belong to that slot. The tests then wear the brakes or fill
// in a pit stop by hand and run the service step. TearDown undoes the global state before the base
// fixture goes.
class ServiceTest : public HDVehicleTest {
protected:
  Vehicle &car = slot.vehicle;

  void SetUp() override {
    HDVehicleTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so this one must stop
    // by itself.
    if (HasFatalFailure()) return;
    dynMan.hasLocalPlayer = 1;
    dynMan.playerSlot = &slot;
    car.control = CONTROL_PLAYER;
    car.LoadPhysics();
    ASSERT_EQ(hdVehicle.owner, &slot) << TraceText();
  }
  void TearDown() override {
    car.control = CONTROL_NONE;
    car.ClearState();
    car.pitAction = PitAction();
    // The fresh PitAction above replaced the old one whole, so its owner has to be set again.
    car.pitAction.owner = &slot;
    slot.scoring.retireReason = 0;
    dynMan.hasLocalPlayer = 0;
    dynMan.playerSlot = nullptr;
    outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0;
    HDVehicleTest::TearDown();
  }
  static void WearBrakes() {
    for (HDWheel &w : hdVehicle.wheels) {
      w.discThickness = 0.2 * w.initialThickness;
      w.brakeTorque = 0.5 * w.initialBrakeTorque;
      w.brakeTemperature = 900.0;
    }
  }
};

TEST_F(ServiceTest, TheServiceRecordRenewsThePlayersBrakes) {
  WearBrakes();
  slot.scoring.retireReason = 5;  // "Brakes"
  car.pitAction.SetTaskNeeded(true, PIT_TASK_SERVICE);
  car.OnServiceEvent();
  for (const HDWheel &w : hdVehicle.wheels) {
    EXPECT_DOUBLE_EQ(w.discThickness, w.initialThickness);
    EXPECT_DOUBLE_EQ(w.brakeTorque, w.initialBrakeTorque);
    EXPECT_LT(w.brakeTemperature, 400.0);
  }
  EXPECT_EQ(slot.scoring.retireReason, 0);
  EXPECT_EQ(car.pitAction.tasks[PIT_TASK_SERVICE].index, 0);

  // Another node's car: the player's model is not this car's and keeps its wear.
  WearBrakes();
  dynMan.playerSlot = &slots[3];
  car.OnServiceEvent();
  EXPECT_DOUBLE_EQ(hdVehicle.wheels[0].discThickness, 0.2 * hdVehicle.wheels[0].initialThickness);
}

TEST_F(ServiceTest, FuellingWaitsWhileThePlayersEngineRuns) {
  PitAction &p = car.pitAction;
  car.SetFuel(10.0f);
  p.state = PIT_IN_BOX;
  p.held = 1;
  p.taskDone[PIT_TASK_FUEL] = 1;
  p.fuelTarget = 60.0f;
  p.fuelAtStart = 10.0f;
  p.fuellingStart = 1.0f;
  p.serviceEnd = 30.0f;
  p.wheelStart = 4.0f;
  p.wheelEnd = 20.0f;
  p.lastUpdate = 5.0f;
  hdVehicle.ignition = 1;
  hdVehicle.engineSpeed = 300.0;
  p.UpdateService(6.0f);
  EXPECT_FLOAT_EQ(car.fuel, 10.0f);
  // One second passed between the last update at 5 and now at 6, so the end of service and both
  // wheel times move on by 1. The fuelling start is set to the present time instead.
  EXPECT_FLOAT_EQ(p.serviceEnd, 31.0f);
  EXPECT_FLOAT_EQ(p.wheelStart, 5.0f);
  EXPECT_FLOAT_EQ(p.wheelEnd, 21.0f);
  EXPECT_FLOAT_EQ(p.fuellingStart, 6.0f);
  // Engine off: the fuel flows from where it stood.
  hdVehicle.ignition = 0;
  p.lastUpdate = 6.0f;
  p.UpdateService(8.0f);
  // Two seconds at 2.9 a second add 5.8 to the 10 in the tank, giving 15.8. The service end no
  // longer moves.
  EXPECT_NEAR(car.fuel, 10.0f + 2.0f * 2.9f, 1e-3f);
  EXPECT_FLOAT_EQ(p.serviceEnd, 31.0f);
}

}  // namespace
