// The vehicle's frame update: the display pose carried forward from the last step, the sound
// object's state, the traction-control level, the AI headlights and the remote wheels' angles.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "race/steward.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "tests/app/vehicle/slots_fixture.h"
#include "vehicle/vehicle.h"

using namespace ktrn;

namespace {

class VehicleFrame : public SlotsTest {
protected:
  void TearDown() override {
    trackConditions.lightLevel = 1.0f;
    frameClocks.gameFrameTime = 0.0;
    SlotsTest::TearDown();
  }
  // A car of slot 2 in motion at session time 5 s.
  static Vehicle &Moving(int control) {
    Vehicle &v = slots[2].vehicle;
    v.control = control;
    v.time = 5.0f;
    v.position = Vector3{1.0f, 2.0f, 3.0f};
    v.velocity = Vector3{10.0f, 0.0f, -20.0f};
    v.angularVelocity = Vector3{0.0f, 0.5f, 0.0f};
    v.orientation.SetIdentity();
    v.shape.bodyOffset[1] = -0.3f;
    v.shape.bodyOffset[2] = 0.2f;
    return v;
  }
};

TEST_F(VehicleFrame, ShowsTheCarWhereTheFrameIsWhileItsStateStays) {
  for (int control : {CONTROL_PLAYER, CONTROL_AI, CONTROL_REMOTE}) {
    SCOPED_TRACE(control);
    Vehicle &v = Moving(control);
    v.fuel = 10.0f;
    v.UpdateFrame(5.01f);
    const VehGraphics &g = v.graphics;
    EXPECT_NEAR(g.view.position.x, 1.1f, 1e-5f);
    EXPECT_NEAR(g.view.position.y, 2.0f, 1e-5f);
    EXPECT_NEAR(g.view.position.z, 2.8f, 1e-5f);
    EXPECT_NEAR(g.view.angles.y, 0.005f, 1e-5f);
    // The root sits at the pose moved by the body offset in the car's turned frame.
    Vector3 root;
    g.view.orientation.TransformPoint(g.view.position, Vector3{0.0f, -0.3f, 0.2f}, root);
    EXPECT_NEAR(g.view.rootPosition.x, root.x, 1e-6f);
    EXPECT_NEAR(g.view.rootPosition.y, 1.7f, 1e-6f);
    EXPECT_NEAR(g.view.rootPosition.z, root.z, 1e-6f);
    EXPECT_NEAR(g.view.rootPosition.x, 1.1f + 0.2f * std::sin(0.005f), 1e-5f);
    // The sound object hears the car where it is shown.
    EXPECT_EQ(v.sound.carPosition.x, g.view.position.x);
    EXPECT_EQ(v.sound.carVelocity.z, -20.0f);
    // The simulation itself stays at its step.
    EXPECT_EQ(v.position.x, 1.0f);
    EXPECT_EQ(v.position.z, 3.0f);
    EXPECT_EQ(v.time, 5.0f);
    EXPECT_EQ(v.orientation.m[0][2], 0.0f);
  }
}

TEST_F(VehicleFrame, PlayersEngineIsSilentWithAnEmptyTank) {
  Vehicle &v = Moving(CONTROL_PLAYER);
  v.engineSpeed = 600.0f;
  v.throttle = 0.7f;
  v.fuel = 0.0f;
  v.UpdateFrame(5.0f);
  EXPECT_EQ(v.sound.carEngineSpeed, 0.0f);
  EXPECT_EQ(v.sound.carThrottle, 0.7f);
  v.fuel = 0.5f;
  v.UpdateFrame(5.0f);
  EXPECT_EQ(v.sound.carEngineSpeed, 600.0f);
}

TEST_F(VehicleFrame, TractionControlLevelIsFourTimesTheModelsValueUpToOne) {
  const struct {
    float value, level;
  } cases[] = {{0.3f, 1.0f}, {0.1f, 0.4f}, {0.0f, 0.0f}, {0.25f, 1.0f}};
  Vehicle &v = Moving(CONTROL_PLAYER);
  for (const auto &c : cases) {
    v.hdFrame.tractionControl = c.value;
    v.UpdateFrame(5.0f);
    EXPECT_FLOAT_EQ(v.tcSoundLevel, c.level) << c.value;
  }
  // The player's car shows what the high-detail model hands over.
  v.hdFrame.gear = 3;
  v.hdFrame.steering = -1.5f;
  v.hdFrame.peak = 9.0f;
  v.brake = 0.5f;
  v.gear = -1;
  v.UpdateFrame(5.0f);
  EXPECT_EQ(v.graphics.gear, 3);
  EXPECT_EQ(v.graphics.steering, -1.0f);
  EXPECT_EQ(v.hdFrame.peak, 0.0f);
  EXPECT_EQ(v.view.brakeLight, 1);
  EXPECT_EQ(v.view.reverseLight, 1);
}

TEST_F(VehicleFrame, AICarsHeadlightsFollowTheDarkOnlyEverySixteenthFrame) {
  Vehicle &v = Moving(CONTROL_AI);
  v.graphics.wetThreshold = 0.1f;
  steward.phaseStart = FLT_MAX;  // no session running: the day stands at its start time
  steward.timeOfDayStart = 70000.0f;  // after half past six in the evening
  for (int frame = 1; frame <= 16; ++frame) {
    v.UpdateFrame(5.0f);
    EXPECT_EQ(v.view.headlight, frame == 16 ? 1 : 0) << frame;
  }
  EXPECT_EQ(v.frameCounter, 16);
  steward.timeOfDayStart = 43200.0f;  // noon, full light: off at the next sixteenth frame only
  for (int frame = 17; frame <= 32; ++frame) {
    v.UpdateFrame(5.0f);
    EXPECT_EQ(v.view.headlight, frame == 32 ? 0 : 1) << frame;
  }
  // Dark weather at noon: 0.45 - 0.9 x 0.1 lies above the light level.
  trackConditions.lightLevel = 0.3f;
  for (int frame = 33; frame <= 48; ++frame) v.UpdateFrame(5.0f);
  EXPECT_EQ(v.view.headlight, 1);
  steward.timeOfDayStart = 17000.0f;  // before five in the morning
  trackConditions.lightLevel = 1.0f;
  for (int frame = 49; frame <= 64; ++frame) v.UpdateFrame(5.0f);
  EXPECT_EQ(v.view.headlight, 1);
}

TEST_F(VehicleFrame, RemoteWheelsTurnByTheirSpinAndStayWithinEightTurns) {
  Vehicle &v = Moving(CONTROL_REMOTE);
  frameClocks.gameFrameTime = 0.02;
  v.steering = 0.5f;
  v.steeringLock = 0.4f;
  v.wheels[0].angle = 50.3f;
  v.wheels[0].spin = 0.0f;
  v.wheels[1].angle = 1.0f;
  v.wheels[1].spin = -10.0f;
  v.wheels[2].angle = -50.3f;
  v.UpdateFrame(5.0f);
  EXPECT_NEAR(v.wheels[0].angle, 0.0345f, 1e-3f);
  EXPECT_NEAR(v.wheels[1].angle, 0.8f, 1e-6f);
  EXPECT_NEAR(v.wheels[2].angle, -0.0345f, 1e-3f);
  EXPECT_FLOAT_EQ(v.wheels[0].steerAngle, 0.2f);
  EXPECT_FLOAT_EQ(v.wheels[1].steerAngle, 0.2f);
  EXPECT_EQ(v.wheels[2].steerAngle, 0.0f);
}

// A remote car takes its received state at its dynamics step, predicted to the step's time;
// the frame only carries that state on for the display and leaves the car where the step put it.
TEST_F(VehicleFrame, RemoteCarTakesItsStateAtTheDynamicsStep) {
  Vehicle &v = Moving(CONTROL_REMOTE);
  v.owner = &slots[2];
  v.slotIndex = 2;
  PackedRecord state;
  memset(static_cast<void *>(&state), 0, sizeof state);
  state.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 2, 1, DELIVERY_NORMAL);
  state.value = 5.0f;
  WriteFloat(state.payload + STATE_POSITION, 40.0f);
  PackedVelocity::Pack(state.payload + STATE_VELOCITY, Vector3{10.0f, 0.0f, 0.0f});
  netComm.AddRemoteState(2, state);
  frameClocks.gameFrameTime = 0.02;
  v.UpdateFrame(5.02f);
  EXPECT_FLOAT_EQ(v.position.x, 1.0f) << "the frame applies no state";
  v.StepDynamics(5.025);
  EXPECT_NEAR(v.position.x, 40.25f, 0.1f) << "predicted to the step's time";
  EXPECT_FLOAT_EQ(v.time, 5.025f);
  const float stepped = v.position.x;
  v.UpdateFrame(5.04f);
  EXPECT_EQ(v.position.x, stepped);
  EXPECT_GT(v.view.position.x, stepped) << "shown carried on to the frame's time";
  netComm.session->remoteStates[2].Reset();
}

TEST_F(VehicleFrame, ReplayedCarWithoutARecordKeepsItsPose) {
  Vehicle &v = Moving(CONTROL_REPLAY);
  v.view.position = Vector3{7.0f, 8.0f, 9.0f};
  v.UpdateFrame(5.5f);
  EXPECT_EQ(v.view.position.x, 7.0f);
  EXPECT_EQ(v.frameCounter, 1);
  // A slot out of use is left alone.
  Vehicle &unused = slots[4].vehicle;
  unused.control = CONTROL_NONE;
  unused.UpdateFrame(5.5f);
  EXPECT_EQ(unused.frameCounter, 0);
}

}  // namespace
