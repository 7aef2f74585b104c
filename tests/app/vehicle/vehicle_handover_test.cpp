// Handing the local player's car between the vehicle's own model and the high-detail model, and
// the vehicle's mirror of the high-detail model while it drives: the fixture car of the
// high-detail tests in slot 0, which is the local player's slot.
#include <cmath>
#include <vector>

#include "gamesetup/plrfile.h"
#include "multiplayer/netcomm.h"
#include "race/aidatabase.h"
#include "race/pitaction.h"
#include "shell/game.h"
#include "tests/app/physics/hdvehicle_fixture.h"
#include "tests/app/vehicle/plane_ground.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle.h"

using namespace ktrn;

namespace {

class HandOverTest : public HDVehicleTest {
protected:
  Vehicle &car = slot.vehicle;

  void SetUp() override {
    HDVehicleTest::SetUp();
    if (HasFatalFailure()) return;
    dynMan.hasLocalPlayer = 1;
    dynMan.playerSlot = &slot;
    ASSERT_EQ(car.owner, &slot);
  }
  void TearDown() override {
    car.control = CONTROL_NONE;
    car.ClearState();
    car.pitAction.state = 0;
    dynMan.hasLocalPlayer = 0;
    dynMan.playerSlot = nullptr;
    HDVehicleTest::TearDown();
  }

  // The car loaded as the given control type: the high-detail model built for the slot, and
  // the vehicle's own model beside it.
  void LoadAs(int control) {
    car.control = control;
    car.LoadPhysics();
    ASSERT_EQ(hdVehicle.owner, &slot) << TraceText();
    ASSERT_GT(car.inverseMass, 0.0f) << TraceText();
    car.SetPose(Vector3{0.0f, 1.0f, 0.0f}, Vector3{0.0f, 0.3f, 0.0f});
  }

  // What a hand-over may change in the model, to see that nothing did.
  struct ModelState {
    double fuel, wear[4], vz;
    int failed[4], limiter;
  };
  static ModelState Snapshot() {
    ModelState s{};
    s.fuel = hdVehicle.fuel;
    s.vz = hdVehicle.chassis->velocity.z;
    s.limiter = hdVehicle.limiterEngaged;
    for (int i = 0; i < 4; ++i) {
      s.wear[i] = hdVehicle.wheels[i].wearState;
      s.failed[i] = hdVehicle.wheels[i].failed;
    }
    return s;
  }
};

}  // namespace

TEST_F(HandOverTest, TakingAComputerCarDuringTheSessionCarriesItsStateIntoTheModel) {
  LoadAs(CONTROL_AI);
  // On the pit lane at speed, where the computer driver has the limiter on.
  car.hasLimiter = 1;
  car.pitAction.state = PIT_ON_PIT_LANE;
  hdVehicle.speedLimiter = 1;
  ASSERT_TRUE(car.IsPitLimiterOn());
  car.SetVelocity(Vector3{1.0f, 0.0f, -20.0f});
  car.SetFuel(33.5f);
  const float tread[4] = {1.0f, 0.8f, 0.7f, 0.9f};
  for (int i = 0; i < 4; ++i) car.wheels[i].treadGrip = tread[i];
  car.wheels[2].ApplyPuncture();
  const double spring = hdVehicle.wheels[2].springBase;
  game.phase = PHASE_RUN;

  EXPECT_EQ(car.SetControl(CONTROL_PLAYER, true), CONTROL_PLAYER);

  for (int b = 0; b < hdVehicle.system.bodyCount; ++b) {
    EXPECT_NEAR(hdVehicle.system.bodies[b].velocity.x, 1.0, 1e-6) << b;
    EXPECT_NEAR(hdVehicle.system.bodies[b].velocity.z, -20.0, 1e-6) << b;
  }
  EXPECT_DOUBLE_EQ(hdVehicle.fuel, 33.5);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(hdVehicle.wheels[i].wearState, (double)tread[i]) << i;
    EXPECT_EQ(hdVehicle.wheels[i].failed, i == 2 ? 1 : 0) << i;
  }
  EXPECT_NEAR(hdVehicle.wheels[2].springBase, spring * 0.18, 1e-9);
  EXPECT_EQ(hdVehicle.limiterEngaged, 1);
  EXPECT_TRUE(car.IsPitLimiterOn()) << "the player's car reads its limiter from the model";
  // The model stands where the car stood: its centre of gravity on the car's.
  car.SyncFromHighDetail();
  EXPECT_NEAR(car.velocity.z, -20.0f, 1e-4f);
}

TEST_F(HandOverTest, LeavingThePlayersCarTakesTreadPunctureAndStarterBack) {
  LoadAs(CONTROL_PLAYER);
  game.phase = PHASE_RUN;
  const float wear[4] = {0.95f, 0.75f, 0.6875f, 1.0f};
  for (int i = 0; i < 4; ++i) hdVehicle.wheels[i].wearState = wear[i];
  hdVehicle.wheels[3].failed = 1;
  hdVehicle.starterTimeLeft = 1.25;
  const float spring = car.wheels[3].springRate, damper = car.wheels[3].damperRate;
  slot.wantsPitLane = 1;

  EXPECT_EQ(car.SetControl(CONTROL_AI, true), CONTROL_AI);

  EXPECT_FLOAT_EQ(car.startTimer, 1.25f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(car.wheels[i].treadGrip, wear[i]) << i;
    EXPECT_EQ(car.wheels[i].punctured, i == 3 ? 1 : 0) << i;
  }
  EXPECT_FLOAT_EQ(car.wheels[3].springRate, spring * 0.28f);
  EXPECT_FLOAT_EQ(car.wheels[3].damperRate, damper * 4.0f);
  EXPECT_EQ(slot.wantsPitLane, 0) << "the pit request is withdrawn";
}

TEST_F(HandOverTest, AChangeOutsideTheRunningSessionLeavesTheModelAlone) {
  struct Case {
    int phase;
    bool live;
  } cases[] = {{PHASE_SETUP, true}, {PHASE_RUN, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase << " live " << c.live);
    ResetCase();
    LoadAs(CONTROL_AI);
    car.SetVelocity(Vector3{0.0f, 0.0f, -30.0f});
    car.fuel = 12.0f;
    car.wheels[0].treadGrip = 0.7f;
    car.wheels[1].ApplyPuncture();
    hdVehicle.speedLimiter = 1;
    car.hasLimiter = 1;
    car.pitAction.state = PIT_ON_PIT_LANE;
    const ModelState before = Snapshot();
    game.phase = c.phase;

    EXPECT_EQ(car.SetControl(CONTROL_PLAYER, c.live), CONTROL_PLAYER);

    const ModelState after = Snapshot();
    EXPECT_EQ(after.fuel, before.fuel);
    EXPECT_EQ(after.vz, before.vz);
    EXPECT_EQ(after.limiter, before.limiter);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(after.wear[i], before.wear[i]) << i;
      EXPECT_EQ(after.failed[i], before.failed[i]) << i;
    }
    car.control = CONTROL_AI;
  }
}

TEST_F(HandOverTest, AModelBuiltForAnotherSlotIsNeverTouched) {
  LoadAs(CONTROL_PLAYER);
  hdVehicle.owner = &slots[1];
  hdVehicle.wheels[0].failed = 1;
  hdVehicle.starterTimeLeft = 2.0;
  car.startTimer = 0.0f;
  game.phase = PHASE_RUN;
  car.SetControl(CONTROL_AI, true);
  EXPECT_EQ(car.startTimer, 0.0f);
  EXPECT_EQ(car.wheels[0].punctured, 0);
  hdVehicle.owner = &slot;
}

TEST_F(HandOverTest, TheMirrorAfterAStepIsTheModelsState) {
  LoadAs(CONTROL_PLAYER);
  game.phase = PHASE_RUN;
  // Turned, moving and falling with nothing under it: every part of the state moves.
  car.SetVelocity(Vector3{2.0f, 0.0f, -15.0f});
  hdVehicle.fuel = 40.0;
  double t = 0.0;
  Vector3 previous{};
  for (int k = 0; k < 20; ++k) {
    previous = car.velocity;
    t += 0.0025;
    car.StepDynamics(t);
  }
  const RigidBody &chassis = *hdVehicle.chassis;
  const Vector3d cg = chassis.position + chassis.orientation.Apply(hdVehicle.centreOfMassOffset);
  EXPECT_NEAR(car.position.x, cg.x, 1e-4);
  EXPECT_NEAR(car.position.y, cg.y, 1e-4);
  EXPECT_NEAR(car.position.z, cg.z, 1e-4);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(car.orientation.m[r][c], chassis.orientation.m[r][c], 1e-6);
  Matrix3 fromAngles;
  EulerToMatrix(car.angles, fromAngles);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(fromAngles.m[r][c], car.orientation.m[r][c], 1e-5);
  EXPECT_NEAR(car.velocity.x, chassis.velocity.x, 1e-5);
  EXPECT_NEAR(car.velocity.z, chassis.velocity.z, 1e-5);
  const Vector3d local = chassis.orientation.ApplyTransposed(chassis.velocity);
  EXPECT_NEAR(car.localVelocity.z, local.z, 1e-4);
  EXPECT_NEAR(car.localVelocity.x, local.x, 1e-4);
  // Falling with nothing under it: the acceleration is the change of the mirrored velocity
  // over the last step, mostly the weight's.
  EXPECT_NEAR(car.acceleration.y, (car.velocity.y - previous.y) / 0.0025f, 1e-2);
  EXPECT_NEAR(car.acceleration.z, (car.velocity.z - previous.z) / 0.0025f, 1e-2);
  EXPECT_LT(car.acceleration.y, -8.0f);
  Vector3 localAcceleration;
  car.orientation.InverseTransformPoint(Vector3{0, 0, 0}, car.acceleration, localAcceleration);
  EXPECT_NEAR(car.localAcceleration.y, localAcceleration.y, 1e-4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(car.wheels[i].spin, (float)hdVehicle.wheels[i].spinRate) << i;
    EXPECT_FLOAT_EQ(car.wheels[i].brakeTemperature, (float)hdVehicle.wheels[i].brakeTemperature) << i;
  }
  EXPECT_EQ(car.gear, hdVehicle.gearInMesh);
  EXPECT_FLOAT_EQ(car.engineSpeed, (float)hdVehicle.engineSpeed);
  EXPECT_FLOAT_EQ(car.fuel, (float)hdVehicle.fuel);
  EXPECT_FLOAT_EQ(car.totalMass, car.mass + car.fuel * 0.74f + car.addedMass);
  EXPECT_FLOAT_EQ(car.inverseMass, 1.0f / car.totalMass);
  EXPECT_FLOAT_EQ(car.time, (float)t);
  EXPECT_FLOAT_EQ(car.hdFrame.drivenWheelSpeed, (float)hdVehicle.DrivenWheelSpeed());
  // The wheels shown where the model has them, in the car's axes from its centre of gravity.
  for (int i = 0; i < 4; ++i) {
    const Vector3d hub = chassis.orientation.ApplyTransposed(hdVehicle.wheels[i].wheelBody->position - cg);
    EXPECT_NEAR(car.hdFrame.wheelPosition[i].x, hub.x, 1e-4) << i;
    EXPECT_NEAR(car.hdFrame.wheelPosition[i].y, hub.y, 1e-4) << i;
    EXPECT_NEAR(car.hdFrame.wheelPosition[i].z, hub.z, 1e-4) << i;
  }
}

// A contact reaches the model as a force spread over one 40 Hz step: it pushes for exactly that
// long (ten model steps, five at half rate), carries the contact's impulse and is then gone,
// however many steps follow. The car falls with nothing under it, so nothing else pushes it
// sideways.
TEST_F(HandOverTest, AContactPushesForOneContactStepAndThenIsGone) {
  for (const int halfRate : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "half rate " << halfRate);
    ResetCase();
    playerFile.halfRate.value = halfRate;
    LoadAs(CONTROL_PLAYER);
    game.phase = PHASE_RUN;
    const int steps = halfRate ? 5 : 10;
    double mass = 0.0;
    for (int i = 0; i < hdVehicle.system.bodyCount; ++i) mass += hdVehicle.system.bodies[i].mass;
    // The whole car's velocity along x: the push moves the chassis first and the rest after it.
    const auto along = [mass] {
      double p = 0.0;
      for (int i = 0; i < hdVehicle.system.bodyCount; ++i)
        p += hdVehicle.system.bodies[i].mass * hdVehicle.system.bodies[i].velocity.x;
      return p / mass;
    };
    const double h = hdVehicle.stepSize;
    double t = 0.0;
    car.StepDynamics(t += h);
    const double vx = along();

    VehicleContact c{};
    c.magnitude = 300.0f;  // N s
    c.type = CONTACT_SCENE;
    c.direction = Vector3{1.0f, 0.0f, 0.0f};
    c.normal = c.direction;
    c.contactPoint = car.position;
    car.ApplyContact(c, false);
    for (int k = 0; k < steps; ++k) {
      ASSERT_EQ(hdVehicle.externalForce.x, 12000.0) << "step " << k;
      car.StepDynamics(t += h);
    }
    EXPECT_EQ(hdVehicle.externalForce.LengthSquared(), 0.0);
    EXPECT_EQ(hdVehicle.externalTorque.LengthSquared(), 0.0);
    const double pushed = along() - vx;
    EXPECT_NEAR(pushed, 300.0 / mass, 0.02 * 300.0 / mass) << "the contact's impulse, once";
    // A push that stayed on would add 17 m/s^2 (4 m/s in this quarter of a second).
    for (int k = 0; k < 100; ++k) car.StepDynamics(t += h);
    EXPECT_NEAR(along() - vx, pushed, 0.01) << "no push after the interval";

    // Two contacts of one 40 Hz step add up and end together; a later one starts afresh.
    car.ApplyContact(c, false);
    car.ApplyContact(c, false);
    EXPECT_EQ(hdVehicle.externalForce.x, 24000.0);
    for (int k = 0; k < steps; ++k) car.StepDynamics(t += h);
    EXPECT_EQ(hdVehicle.externalForce.x, 0.0);
    car.ApplyContact(c, false);
    EXPECT_EQ(hdVehicle.externalForce.x, 12000.0);
  }
}

TEST_F(HandOverTest, AFailedModelEngineFailsTheCarOnceAndShowsTheModelsEffects) {
  LoadAs(CONTROL_PLAYER);
  hdVehicle.engineLife = 0.0;
  hdVehicle.engineDamage[0] = 0.25;
  hdVehicle.engineDamage[1] = 0.5;
  hdVehicle.engineDamage[2] = 1.0;
  car.lifetimes[0] = 300.0f;
  car.SyncFromHighDetail();
  EXPECT_EQ(car.lifetimes[0], -1.0f);
  EXPECT_FLOAT_EQ(car.engineFailure[0], 0.25f);
  EXPECT_FLOAT_EQ(car.engineFailure[2], 1.0f);
  car.lifetimes[0] = -7.0f;  // spent earlier: stays as it is
  car.SyncFromHighDetail();
  EXPECT_EQ(car.lifetimes[0], -7.0f);
}

namespace {

// The player's engine and pit hold act on the model: starting cranks it (ignition on, a starter
// run or an engine already turning), stopping switches the ignition off, the pit hold stands the
// car on full brake and clutch and gives the pedals back on release; a computer car's calls
// leave the model alone.
TEST_F(HandOverTest, ThePlayersEngineAndPitHoldActOnTheModel) {
  LoadAs(CONTROL_PLAYER);
  hdVehicle.ignition = 0;
  hdVehicle.engineSpeed = 0.0;
  hdVehicle.starterTimeLeft = 0.0;
  car.StartEngine(0);
  EXPECT_EQ(hdVehicle.ignition, 1);
  EXPECT_GT(hdVehicle.starterTimeLeft, 0.0);
  car.StopEngine();
  EXPECT_EQ(hdVehicle.ignition, 0);
  car.SetPitHold(true);
  EXPECT_EQ(hdVehicle.brakeHold, 2);
  car.SetPitHold(false);
  EXPECT_EQ(hdVehicle.brakeHold, 0);

  car.control = CONTROL_AI;
  dynMan.playerSlot = nullptr;
  dynMan.hasLocalPlayer = 0;
  car.StartEngine(1);
  car.SetPitHold(true);
  EXPECT_EQ(hdVehicle.ignition, 0);
  EXPECT_EQ(hdVehicle.brakeHold, 0);
}

}  // namespace

// Placing the local player's car places its high-detail model too, except on the dedicated
// server (which has no local driver to need it); a game with "+dedicated" places it.
TEST_F(HandOverTest, TheServerPlacesNoHighDetailModel) {
  struct Mode {
    const char *name;
    bool program, dedicated;
  } modes[] = {{"server program", true, true}, {"game with +dedicated", false, true}, {"game", false, false}};
  for (const Mode &m : modes) {
    SCOPED_TRACE(m.name);
    netComm.serverProgram = m.program;
    netComm.dedicated = m.dedicated;
    LoadAs(CONTROL_PLAYER);
    const Vector3d before = hdVehicle.chassis->position;
    car.SetPose(Vector3{40.0f, 1.0f, -60.0f}, Vector3{0.0f, 0.3f, 0.0f});
    car.PlaceOnGround();
    Matrix3 turned;
    EulerToMatrix(Vector3{0.0f, 0.3f, 0.0f}, turned);
    car.SetPose(Vector3{-30.0f, 1.0f, 70.0f}, turned);
    const Vector3d after = hdVehicle.chassis->position;
    if (m.program) {
      EXPECT_EQ(after.x, before.x);
      EXPECT_EQ(after.z, before.z);
    } else {
      EXPECT_NEAR(after.x, -30.0, 2.0);
      EXPECT_NEAR(after.z, 70.0, 2.0);
    }
    car.control = CONTROL_NONE;
    car.ClearState();
  }
  netComm.serverProgram = netComm.dedicated = false;
}

namespace {

// The player's car on a plane with a straight of waypoints along +x (every 10 m from x = -50,
// the track reaching 4 m to the -z side of the line and 7 m to the +z side).
class BackOnTrackTest : public HandOverTest {
protected:
  std::vector<Waypoint> wps;

  void SetUp() override {
    HandOverTest::SetUp();
    if (HasFatalFailure()) return;
    BuildPlaneGround(80.0);
    wps.assign(11, Waypoint());
    for (int i = 0; i < 11; ++i) {
      Waypoint &w = wps[i];
      w.pos = w.line = Vector3{-50.0f + 10.0f * i, 0.0f, 0.0f};
      w.toNext = Vector3{10.0f, 0.0f, 0.0f};
      w.lineDirection = Vector3{1.0f, 0.0f, 0.0f};
      w.perp = Vector3{0.0f, 0.0f, 1.0f};
      w.width[0] = 4.0f;
      w.width[1] = 7.0f;
      w.dwidth[0] = w.dwidth[1] = 12.0f;
      w.pathDistance = 10.0f * i;
      w.branch = 0;
      w.prev = i > 0 ? &wps[i - 1] : nullptr;
      w.next = i < 10 ? &wps[i + 1] : nullptr;
    }
    aiDatabase.waypoints = wps.data();
    aiDatabase.waypointCount = int(wps.size());
    LoadAs(CONTROL_PLAYER);
    game.phase = PHASE_RUN;
  }
  void TearDown() override {
    aiDatabase.waypoints = nullptr;
    aiDatabase.waypointCount = 0;
    car.nearestWaypoint = car.lapDistanceWaypoint = nullptr;
    ClearPlaneGround();
    HandOverTest::TearDown();
  }
  // The whole car's centre of gravity in the model, and where the car's nose points.
  static Vector3d Centre() { return hdVehicle.chassis->position + hdVehicle.chassis->orientation.Apply(hdVehicle.centreOfMassOffset); }
  static Vector3d Forward() {
    const Matrix3d &o = hdVehicle.chassis->orientation;
    return Vector3d(-o.m[0][2], -o.m[1][2], -o.m[2][2]);
  }
  void Settle(double *t, int steps) {
    for (int k = 0; k < steps; ++k) car.StepDynamics(*t += hdVehicle.stepSize);
  }
};

}  // namespace

// The reset key puts a standing car back on the track beside the nearest waypoint, a metre in
// from the edge of the wider side, facing along the track and at rest; a moving car, and a car
// on the pit lane, stay where they are.
TEST_F(BackOnTrackTest, TheResetKeyPutsAStandingCarBesideTheTrack) {
  double t = 0.0;
  car.SetPose(Vector3{3.0f, 0.1f, 11.0f}, Vector3{0.0f, 2.0f, 0.0f});
  Settle(&t, 200);
  ASSERT_LT(car.velocity.Length(), 0.2f);

  car.pitAction.state = PIT_ON_PIT_LANE;
  car.ResetToTrack();
  EXPECT_GT(Centre().z, 9.0) << "on the pit lane it stays";
  car.pitAction.state = 0;
  car.SetVelocity(Vector3{0.0f, 0.0f, 2.0f});
  car.ResetToTrack();
  EXPECT_GT(Centre().z, 9.0) << "moving it stays";
  car.SetVelocity(Vector3{0.0f, 0.0f, 0.0f});

  car.ResetToTrack();
  EXPECT_NEAR(Centre().x, 3.0, 10.5) << "by the nearest waypoint";
  EXPECT_NEAR(Centre().z, 6.0, 0.5);
  EXPECT_GT(Forward().x, 0.999) << "along the track";
  for (int i = 0; i < hdVehicle.system.bodyCount; ++i)
    EXPECT_EQ(hdVehicle.system.bodies[i].velocity.LengthSquared(), 0.0) << i;
  // It stands there on its wheels.
  Settle(&t, 400);
  EXPECT_NEAR(Centre().z, 6.0, 0.5);
  EXPECT_LT(car.velocity.Length(), 0.1f);
  for (const HDWheel &w : hdVehicle.wheels) EXPECT_GT(w.load, 500.0);
}

// A model whose state stops being finite while it drives: the vehicle never sees it (its pose
// and motion stay finite in every step), the car stands beside the track next to where it last
// was finite, and it drives on from there.
TEST_F(BackOnTrackTest, AModelThatStopsBeingFiniteGoesBackOnTheTrack) {
  double t = 0.0;
  car.SetPose(Vector3{10.0f, 0.1f, -1.0f}, Vector3{0.0f, -1.5707964f, 0.0f});
  Settle(&t, 100);
  car.SetHighDetailVelocity();
  hdVehicle.chassis->velocity = Vector3d(std::nan(""), 0.0, 0.0);
  car.StepDynamics(t += hdVehicle.stepSize);
  EXPECT_EQ(hdVehicle.nonFiniteEvents, 1);
  const Vector3 p = car.position, v = car.velocity;
  EXPECT_TRUE(std::isfinite(p.x + p.y + p.z + v.x + v.y + v.z));
  EXPECT_TRUE(std::isfinite(car.acceleration.x + car.acceleration.y + car.acceleration.z));
  EXPECT_NEAR(Centre().x, 10.0, 10.5) << "by the waypoint nearest to where it was";
  EXPECT_NEAR(Centre().z, 6.0, 0.5);
  EXPECT_GT(Forward().x, 0.999);
  for (int k = 0; k < 400; ++k) {
    car.StepDynamics(t += hdVehicle.stepSize);
    ASSERT_TRUE(std::isfinite(car.position.x + car.position.y + car.position.z)) << k;
  }
  EXPECT_LT(car.velocity.Length(), 0.1f);
  EXPECT_EQ(hdVehicle.nonFiniteEvents, 1);
}
