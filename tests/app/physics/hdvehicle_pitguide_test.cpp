// The pit-box guidance on the fixture car, the flat ground and the small pit-lane track of
// pitlane_fixture.h: when it runs at all, the lane keeping and the barrier, the planning of the
// way into the box, backing up to the mark, and a whole stop driven in and out.
#include <cmath>

#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "race/aidatabase.h"
#include "race/pitaction.h"
#include "race/pitcrew.h"
#include "race/waypoint.h"
#include "shell/game.h"
#include "tests/app/physics/pitlane_fixture.h"
#include "vehicle/dynman.h"

using namespace ktrn;

namespace {

class PitGuideTest : public PitLaneTest {};

// The guidance runs only with its setting on, Autopit off, in the pit procedure, with a crew,
// in a race (or a test day whose crew allows it) and outside the garage.
TEST_F(PitGuideTest, RunsOnlyWhenTheDriverDrivesHimselfThroughTheProcedure) {
  HDDriverInputs inputs = {0.0, 0.2, 0.0, 0.0, 0.0, -2};
  const struct {
    const char *what;
    int guidance, autopit, session;
    uint32_t crewFlags;
    bool crew, onPitLane, guided;
  } cases[] = {
      {"all set", 1, 0, SESSION_RACE, CREW_RUNNING, true, true, true},
      {"NA102 off", 0, 0, SESSION_RACE, CREW_RUNNING, true, true, false},
      {"Autopit on", 1, 1, SESSION_RACE, CREW_RUNNING, true, true, false},
      {"no crew", 1, 0, SESSION_RACE, CREW_RUNNING, false, true, false},
      {"not in the procedure", 1, 0, SESSION_RACE, CREW_RUNNING, true, false, false},
      {"practice", 1, 0, SESSION_PRACTICE1, CREW_RUNNING, true, true, false},
      {"test day", 1, 0, SESSION_TESTDAY, CREW_RUNNING, true, true, true},
      {"test day, crew says no", 1, 0, SESSION_TESTDAY, CREW_RUNNING | CREW_NO_GUIDANCE, true, true, false},
  };
  for (const auto &c : cases) {
    // 1.5 m towards the boxes, well before them: the lane keeping would steer.
    PlaceCar(21.5, 100.0, 5.0);
    hdVehicle.laneKeeping = 0;
    hdVehicle.pitBoxState = 2;
    playerFile.pitBoxGuidance.value = c.guidance;
    hdVehicle.aidLevels[AID_AUTOPIT] = uint8_t(c.autopit);
    game.sessionKind = c.session;
    crew.flags = c.crewFlags;
    SetCurrentPitCrew(0, c.crew ? &crew : nullptr);
    slot.vehicle.pitAction.onPitLane = c.onPitLane ? 1 : 0;
    hdVehicle.scriptedInputs = &inputs;
    hdVehicle.driverInputEnabled = 1;
    Sync();
    hdVehicle.UpdateControls();
    EXPECT_EQ(hdVehicle.guidedSteering, c.guided ? 1 : 0) << c.what;
    EXPECT_EQ(hdVehicle.laneKeeping, c.guided ? 1 : 0) << c.what;
    if (c.guided) {
      // Towards the path: the lane-keeping drive below shows where this steering takes the car.
      EXPECT_GT(hdVehicle.steering, 0.0) << c.what;
    }
  }
}

// 1.2 m towards the boxes and heading along the lane, the lane keeping takes the wheel and
// gives it back once the car is within 0.2 m of the path and nearly straight.
TEST_F(PitGuideTest, LaneKeepingSteersTheCarBackOntoThePath) {
  crew.flags = 0;  // no stop under way: no box is approached
  PlaceCar(21.2, 100.0, 6.0);
  int steered = 0, released = -1;
  double lateralAtRelease = 99.0, headingAtRelease = 99.0;
  for (int k = 0; k < 2400 && released < 0; ++k) {
    StepCar(0.15, 0.0);
    if (hdVehicle.guidedSteering) ++steered;
    if (k == 0) {
      EXPECT_EQ(hdVehicle.laneKeeping, 1);
    }
    if (k > 0 && !hdVehicle.laneKeeping) {
      released = k;
      lateralAtRelease = hdVehicle.chassis->position.x - 20.0;
      const Matrix3d &r = hdVehicle.chassis->orientation;
      headingAtRelease = atan2(r.m[0][2], r.m[2][2]);
    }
  }
  ASSERT_GE(released, 0) << "the lane keeping never let go";
  EXPECT_GT(steered, 10);
  EXPECT_LE(lateralAtRelease, 0.2);
  EXPECT_GT(lateralAtRelease, -0.5) << "not thrown over to the other side";
  EXPECT_LT(fabs(headingAtRelease), 0.2);
  // Left alone near the path it stays off the wheel.
  for (int k = 0; k < 40; ++k) StepCar(0.15, 0.0);
  EXPECT_EQ(hdVehicle.laneKeeping, 0);
}

// 20 m past where the wide lane began the barrier stands 2 m off the path: a car 3 m towards
// the boxes loses its motion towards them and is moved 0.25 m back in every step. At the
// entry point itself the barrier is still 10 m off.
TEST_F(PitGuideTest, TheBarrierHoldsTheCarOffTheBoxes) {
  const struct {
    double pastEntry;
    bool barrier;
  } cases[] = {{20.0, true}, {0.0, false}};
  for (const auto &c : cases) {
    PlaceCar(23.0, 100.0, 0.0);
    hdVehicle.entryRecorded = 1;
    hdVehicle.entryPoint = Vector3d(20.0, 0.0, 100.0 + c.pastEntry);
    for (int k = 0; k < 2; ++k) {
      hdVehicle.chassis->velocity = Vector3d(1.5, 0.0, -2.0);  // drifting towards the boxes
      const double before = hdVehicle.chassis->position.x;
      Guide();
      if (c.barrier) {
        EXPECT_NEAR(hdVehicle.chassis->position.x, before - 0.25, 1e-4) << k;
        // Where the barrier touched (moved back with the car), it no longer moves towards the boxes.
        const Vector3d at = hdVehicle.chassis->position;
        float vn = 0.0f, inverseMass = 0.0f;
        slot.vehicle.GetContactResponse(Vector3{float(at.x), float(at.y), float(at.z)}, Vector3{-1.0f, 0.0f, 0.0f},
                                        &vn, &inverseMass, nullptr);
        EXPECT_NEAR(vn, 0.0f, 1e-3) << k;
        EXPECT_LT(slot.vehicle.velocity.x, 1.5f) << k;
      } else {
        EXPECT_DOUBLE_EQ(hdVehicle.chassis->position.x, before);
        EXPECT_NEAR(slot.vehicle.velocity.x, 1.5, 1e-4);
      }
    }
  }
}

// Backing up to the mark in reverse: gently, less the faster it rolls back.
TEST_F(PitGuideTest, ReversingToTheMark) {
  const struct {
    double speed, throttle;
  } cases[] = {{1.0, 0.5}, {3.0, 0.25}, {5.0, 0.0}};
  for (const auto &c : cases) {
    PlaceCar(26.0, -22.0, 0.0);
    double ahead = 0.0, side = 0.0;
    SpotOffsets(&ahead, &side);
    ASSERT_LT(ahead, -0.1) << "the car stands past its mark";
    hdVehicle.pitBoxState = 6;
    hdVehicle.entryPath.length = 20.0;
    hdVehicle.entryPath.progress = 2.0;
    hdVehicle.lastPathPosition = Vector3d(hdVehicle.chassis->position.x, 0.0, hdVehicle.chassis->position.z);
    hdVehicle.gearInMesh = hdVehicle.targetGear = -1;
    hdVehicle.chassis->velocity = Vector3d(0.0, 0.0, c.speed);  // rolling backward
    hdVehicle.throttle = 0.9;
    hdVehicle.brake = 0.3;
    const HDControlStep step = Guide();
    EXPECT_NEAR(hdVehicle.throttle, c.throttle, 1e-12) << c.speed;
    EXPECT_EQ(hdVehicle.brake, 0.0);
    EXPECT_EQ(step.levels[AID_AUTOCLUTCH], 1);
    EXPECT_EQ(hdVehicle.pitBoxState, 6);
  }
  // Not in reverse yet: it asks for it and leaves the pedals.
  hdVehicle.gearInMesh = hdVehicle.targetGear = 1;
  hdVehicle.throttle = 0.9;
  Guide();
  EXPECT_EQ(hdVehicle.targetGear, -1);
  EXPECT_EQ(hdVehicle.throttle, 0.9);
}

// With the box on the path (target offset 0) the way in is planned from 7.5 m before the spot
// when the next box is free, from 3.5 m when a car is on its way to it.
TEST_F(PitGuideTest, TheWayInIsPlannedCloserWhenTheNextBoxIsBusy) {
  Slot &other = slots[1];
  const struct {
    bool busy;
    double ahead;
    bool planned;
  } cases[] = {{false, 7.4, true}, {false, 7.6, false}, {false, -0.2, false},
               {true, 3.4, true},  {true, 3.6, false},  {true, 7.4, false}};
  for (const auto &c : cases) {
    PlaceCar(20.0, 60.0, 0.0);
    double ahead = 0.0, side = 0.0;
    SpotOffsets(&ahead, &side);
    // The spot on the lane's path, c.ahead metres ahead of the car's centre point.
    const float z = float(-20.0 + ahead - c.ahead);
    PathSpot &spot = aiDatabase.pitSpots[0];
    spot.position = Vector3{20.0f, 0.0f, z};
    spot.waypoint = aiDatabase.FindNearestWaypoint(spot.position, 1);
    crew.carPosition = spot.position;
    hdVehicle.targetOffset = 0.0;
    hdVehicle.pitBoxState = 2;
    dynMan.usedCount = c.busy ? 2 : 1;
    dynMan.order[1] = &other;
    other.pitIndex = 1;
    other.vehicle.pitAction.state = c.busy ? PIT_ON_PIT_LANE : 0;
    Guide();
    EXPECT_NEAR(hdVehicle.targetOffset, 0.0, 1e-6);
    EXPECT_EQ(hdVehicle.pitBoxState, c.planned ? 3 : 2) << c.busy << " " << c.ahead;
    if (c.planned) {
      EXPECT_NEAR(hdVehicle.entryPath.end.x, 20.0, 1e-5);
      EXPECT_NEAR(hdVehicle.entryPath.end.z, double(z) + 0.7, 1e-5) << "0.7 m short of the box";
      // A straight way in: as long as from the chassis to its end.
      EXPECT_NEAR(hdVehicle.entryPath.length, fabs(hdVehicle.chassis->position.z - (double(z) + 0.7)), 1e-3);
      EXPECT_EQ(hdVehicle.entryPath.progress, 0.0);
    }
  }
}

// Driven in at a walking pace the car is carried into its box and held there; once the stop
// is over the driver pulls away and the exit path puts it back on the pit lane.
TEST_F(PitGuideTest, ACarDrivenIntoItsBoxStopsThereAndLeavesOnTheExitPath) {
  PlaceCar(20.0, 2.0, 0.0);
  int reached = -1;
  bool sawPath = false;
  for (int k = 0; k < 400 * 40 && reached < 0; ++k) {
    const double speed = hdVehicle.chassis->velocity.Length();
    StepCar(speed < 3.5 ? 0.3 : 0.0, 0.0);
    if (hdVehicle.pitBoxState >= 3 && hdVehicle.pitBoxState <= 7) sawPath = true;
    if (hdVehicle.pitBoxState == 8 && hdVehicle.chassis->velocity.Length() < 0.05) reached = k;
  }
  ASSERT_GE(reached, 0) << "state " << hdVehicle.pitBoxState;
  EXPECT_TRUE(sawPath);
  double ahead = 0.0, side = 0.0;
  SpotOffsets(&ahead, &side);
  EXPECT_LT(fabs(ahead), 0.6) << "stopped on its mark";
  EXPECT_LT(fabs(side), 0.3) << "in line with the box";
  // The driver keeps pressing while the stop runs: the guidance holds the car.
  for (int k = 0; k < 400; ++k) StepCar(0.5, 0.0);
  EXPECT_EQ(hdVehicle.pitBoxState, 8);
  SpotOffsets(&ahead, &side);
  EXPECT_LT(fabs(ahead), 0.6);

  // The crew works: the car stays. Once its step is done the pit-stop model lets the car go.
  slot.vehicle.pitAction.Update(1000.0);
  EXPECT_EQ(hdVehicle.pitBoxState, 8);
  crew.chiefClear = 1;
  slot.vehicle.pitAction.Update(1000.5);
  EXPECT_EQ(hdVehicle.pitBoxState, 9);
  int out = -1;
  for (int k = 0; k < 400 * 40 && out < 0; ++k) {
    const double speed = hdVehicle.chassis->velocity.Length();
    StepCar(speed < 4.0 ? 0.4 : 0.0, 0.0);
    if (k == 0) {
      EXPECT_EQ(hdVehicle.pitBoxState, 10) << "the exit path planned at once";
    }
    if (hdVehicle.pitBoxState == 1) out = k;
  }
  ASSERT_GE(out, 0) << "state " << hdVehicle.pitBoxState;
  const Vector3d p = hdVehicle.chassis->position;
  EXPECT_NEAR(p.x, 20.0, 1.0) << "back on the pit lane";
  EXPECT_LT(p.z, -25.0) << "past its box";
  // From here on only the lane keeping acts: no new way into the box.
  for (int k = 0; k < 400; ++k) StepCar(0.2, 0.0);
  EXPECT_EQ(hdVehicle.pitBoxState, 1);
}

// A track without an AI path: nothing to guide by, nothing guided, nothing broken.
TEST_F(PitGuideTest, WithoutAnAIPathNothingIsGuided) {
  ForgetWaypoints();
  aiDatabase.Post();
  PlaceCar(21.5, 100.0, 5.0);
  for (int k = 0; k < 200; ++k) {
    StepCar(0.2, 0.0);
    ASSERT_EQ(hdVehicle.guidedSteering, 0) << k;
  }
  EXPECT_EQ(hdVehicle.pitBoxState, 2);
  EXPECT_EQ(hdVehicle.laneKeeping, 0);
}

// Leaving a pushing state ends the crew's push; other changes leave the crew alone.
TEST_F(PitGuideTest, SetPitBoxStateEndsTheCrewsPush) {
  const struct {
    int from;
    bool pushingAfter;
  } cases[] = {{5, false}, {6, false}, {4, true}, {8, true}};
  for (const auto &c : cases) {
    crew.pushing = 1;
    hdVehicle.pitBoxState = c.from;
    hdVehicle.SetPitBoxState(9);
    EXPECT_EQ(hdVehicle.pitBoxState, 9);
    EXPECT_EQ(crew.pushing != 0, c.pushingAfter) << c.from;
  }
}

// Autopit on the same track: it takes the pedals and the wheel, engages the limiter once and
// runs the pit lane's laws against the track's own pit spot, exit-light objects and traffic;
// the handbrake and the clutch stay the driver's.
class AutopitTrackTest : public PitLaneTest {
protected:
  HDDriverInputs inputs = {0.8, 0.0, 0.0, 0.4, 0.3, -2};

  void SetUp() override {
    PitLaneTest::SetUp();
    if (HasFatalFailure()) return;
    hdVehicle.aidLevels[AID_AUTOPIT] = 1;
    hdVehicle.driverInputEnabled = 1;
    hdVehicle.scriptedInputs = &inputs;
    hdVehicle.speedLimiter = 1;
    hdVehicle.pitLaneSpeedLimit = 100.0;
  }
  void TearDown() override {
    steward.pitExitLight.state = 0;
    steward.pitExitLightObjects[0] = nullptr;
    PitLaneTest::TearDown();
  }
};

TEST_F(AutopitTrackTest, TakesTheCarButLeavesHandbrakeAndClutch) {
  PlaceCar(20.0, 60.0, 8.0);
  double steer[2] = {};
  for (int run = 0; run < 2; ++run) {
    inputs.steering = run == 0 ? 0.8 : -0.8;
    for (int k = 0; k < 3; ++k) {
      Sync();
      hdVehicle.UpdateControls();
    }
    steer[run] = hdVehicle.steering;
  }
  EXPECT_EQ(hdVehicle.limiterEngaged, 1);
  EXPECT_EQ(hdVehicle.soundCount[HDSOUND_LIMITER], 1) << "one toggle sound";
  EXPECT_EQ(steer[0], steer[1]) << "the driver's steering has no effect";
  EXPECT_LT(fabs(steer[0]), 0.3) << "on the lane's path it steers little";
  EXPECT_DOUBLE_EQ(hdVehicle.handbrakeInput, 0.4);
  EXPECT_DOUBLE_EQ(hdVehicle.rawClutch, 0.3);
  EXPECT_EQ(hdVehicle.guidedSteering, 0) << "the guidance stays out of Autopit's way";
}

TEST_F(AutopitTrackTest, PitLaneLawsAgainstTheTracksSpotLightsAndTraffic) {
  Instance light(nullptr, nullptr);
  Mesh mesh;
  mesh.instance = nullptr;
  light.meshes.Append(&mesh, false);
  Slot &other = slots[1];
  crew.chiefClear = 1;  // the stop is over: only the light and the traffic hold the car
  const struct {
    const char *what;
    int state;
    double beforeSpot, speed;
    bool red;
    double lightAhead;  // 0: no light object
    double carAhead;    // 0: no other car
    double throttle, brake;
  } cases[] = {
      {"20 m before the box at 8 m/s", PIT_ON_PIT_LANE, 20.0, 8.0, false, 0.0, 0.0, 0.45, 0.0},
      {"2 m past the spot", PIT_ON_PIT_LANE, -2.0, 1.0, false, 0.0, 0.0, 0.0, 1.0},
      {"red, light 30 m ahead, 5 m/s", PIT_SERVICED, -10.0, 5.0, true, 30.0, 0.0, 0.6, 0.0},
      {"red, light 8 m ahead", PIT_SERVICED, -10.0, 2.0, true, 8.0, 0.0, 0.0, 1.0},
      {"stopped car 10 m ahead, 6 m/s, exit open", PIT_NONE, 0.0, 6.0, false, 0.0, 10.0, 0.6, 0.0},
  };
  for (const auto &c : cases) {
    // The car on the lane's path, its centre point c.beforeSpot before pit 0's spot (z = -20).
    PlaceCar(20.0, 0.0, 0.0);
    double ahead = 0.0, side = 0.0;
    SpotOffsets(&ahead, &side);
    PlaceCar(20.0, 0.0 - (ahead - c.beforeSpot), c.speed);
    SpotOffsets(&ahead, &side);
    ASSERT_NEAR(ahead, c.beforeSpot, 1e-3) << c.what;
    hdVehicle.SetWaypointHint(aiDatabase.FindWaypoint(slot.vehicle.position, nullptr));
    const Vector3d p = hdVehicle.chassis->position;
    steward.pitExitLight.state = c.red ? 2 : 0;
    steward.pitExitLightObjects[0] = c.lightAhead > 0.0 ? &light : nullptr;
    mesh.worldCentre[0] = 20.0f;
    mesh.worldCentre[1] = 3.0f;
    mesh.worldCentre[2] = float(p.z - c.lightAhead);
    dynMan.usedCount = c.carAhead > 0.0 ? 2 : 1;
    dynMan.order[1] = &other;
    other.vehicle.position = Vector3{float(p.x), float(p.y), float(p.z - c.carAhead)};
    other.vehicle.velocity = Vector3{0.0f, 0.0f, 0.0f};
    slot.vehicle.pitAction.state = c.state;
    hdVehicle.throttle = 1.0;
    hdVehicle.brake = 0.0;
    HDControlStep step = {};
    step.speed = c.speed;
    hdVehicle.AutopitStep(step);
    EXPECT_NEAR(hdVehicle.throttle, c.throttle, 1e-3) << c.what;
    EXPECT_NEAR(hdVehicle.brake, c.brake, 1e-3) << c.what;
  }
  light.meshes.Clear();
}

}  // namespace
