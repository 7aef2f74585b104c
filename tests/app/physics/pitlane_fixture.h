// A small track for the pit-lane tests of the high-detail car: the flat ground of
// tests/fixtures/ground/flat under an AI file with a closed loop and a pit-lane branch beside
// it, two pit spots beside the pit lane with a garage behind each, the fixture car bound as the
// local player's, in the pit procedure of a race with a crew record of its own.
//
//   main loop:  x = 0 along -z (z 200 .. -200), back along +z at x = -40
//   pit lane:   x = 20 along -z (z 150 .. -150), open; its first three waypoints are narrow
//   boxes:      on the lane's positive side (+x): pit 0 at (26, 0, -20), pit 1 at (26, 0, -35),
//               both heading -z; garages at x = 36
#pragma once
#include <string>

#include "physics/hdscenario.h"
#include "race/aidatabase.h"
#include "race/pitcrew.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "tests/app/physics/hdvehicle_fixture.h"
#include "vehicle/dynman.h"

namespace pitlane {

inline std::string Block(int branch, float x, float z, float perpX, int prev, int next, float boxSide) {
  char text[512];
  snprintf(text, sizeof text,
           "wp_pos=(%g,0,%g)\nwp_perp=(%g,0,0)\nwp_path=(0,0)\nwp_score=(0,0)\nwp_width=(6,6,8,8)\n"
           "wp_dwidth=(7,%g,1,1)\nwp_branchID=(%d)\nwp_ptrs=(%d,%d,-1)\n",
           x, z, perpX, boxSide, branch, prev, next);
  return text;
}

// The AI file's text.
inline std::string TrackText() {
  const int down = 41, back = 41, lane = 31;
  const int n = down + back + lane;
  std::string text = "LeftHandedPits=0\nGarageDepth=3\n[Features]\npitlanes=1\npitspots=2\ngaragespots=1\n\n";
  text += "number_waypoints=" + std::to_string(n) + "\n";
  const int loop = down + back;
  for (int i = 0; i < down; ++i)
    text += Block(0, 0.0f, 200.0f - 10.0f * float(i), 1.0f, (i + loop - 1) % loop, i + 1, 7.0f);
  for (int i = 0; i < back; ++i)
    text += Block(0, -40.0f, -200.0f + 10.0f * float(i), -1.0f, down + i - 1, (down + i + 1) % loop, 7.0f);
  for (int i = 0; i < lane; ++i)
    text += Block(1, 20.0f, 150.0f - 10.0f * float(i), 1.0f, i == 0 ? -1 : loop + i - 1, i + 1 < lane ? loop + i + 1 : -1,
                  i < 3 ? 3.0f : 7.0f);
  text += "[PITS]\nTeamIndex=0\nPitPos=(26,0,-20)\nPitOri=(0,0,0)\nGarPos=(0,36,0,-20)\nGarOri=(0,0,0,0)\n"
          "TeamIndex=1\nPitPos=(26,0,-35)\nPitOri=(0,0,0)\nGarPos=(0,36,0,-35)\nGarOri=(0,0,0,0)\n\n";
  return text;
}

}  // namespace pitlane

class PitLaneTest : public HDVehicleTest {
protected:
  ktrn::HDScenario scenario;
  ktrn::PitCrew crew;
  ktrn::Slot *keptOrder[2] = {};
  ktrn::Slot *keptPlayer = nullptr;
  int keptControl = 0, keptUsed = 0, keptSession = 0, keptPit = 0, keptGarage = 0, keptGuidance = 0;
  int keptShiftMode = 0;
  struct {
    float mass;
    Vector3 inverseInertia;
  } kept = {};

  // The caches that point into the AI database, before it goes.
  void ForgetWaypoints() {
    slot.vehicle.nearestWaypoint = nullptr;
    ktrn::hdVehicle.helpWaypoint = ktrn::hdVehicle.recoveryWaypoint = nullptr;
  }

  void SetUp() override {
    HDVehicleTest::SetUp();
    if (HasFatalFailure()) return;
    using namespace ktrn;
    keptOrder[0] = dynMan.order[0];
    keptOrder[1] = dynMan.order[1];
    keptPlayer = dynMan.playerSlot;
    keptControl = slot.vehicle.control;
    keptUsed = dynMan.usedCount;
    keptSession = game.sessionKind;
    keptPit = slot.pitIndex;
    keptGarage = slot.garage;
    keptGuidance = playerFile.pitBoxGuidance.value;
    keptShiftMode = playerFile.shiftMode.value;

    WriteFile("track.aiw", pitlane::TrackText());
    ASSERT_TRUE(aiDatabase.ReadPath("track.aiw"));
    aiDatabase.PrepareGeometry(1.0f);
    ASSERT_EQ(aiDatabase.waypointCount, 113) << TraceText();
    ASSERT_NE(aiDatabase.GetPitSpot(0), nullptr);
    ASSERT_NE(aiDatabase.GetPitSpot(0)->waypoint, nullptr) << "pit 0 has its pit-lane waypoint";

    playerFile.shiftMode.value = 3;
    ASSERT_EQ(Load(), 0) << TraceText();
    char message[256] = "";
    ASSERT_EQ(scenario.LoadGround((std::string(ZEK_FIXTURES) + "/ground/flat").c_str(), message, sizeof message), 0)
        << message;
    HDScenario::BindPlayerSlot();
    dynMan.usedCount = 1;
    slot.pitIndex = 0;
    slot.garage = 0;
    game.sessionKind = SESSION_RACE;
    playerFile.pitBoxGuidance.value = 1;
    for (uint8_t &level : hdVehicle.aidLevels) level = 0;
    hdVehicle.aidLevels[AID_SHIFTMODE] = 3;
    hdVehicle.aidLevels[AID_AUTOCLUTCH] = 1;
    slot.vehicle.pitAction.onPitLane = 1;
    slot.vehicle.pitAction.state = PIT_ON_PIT_LANE;
    // The simple model's mass, which the barrier's impulse is reckoned with.
    kept.mass = slot.vehicle.mass;
    kept.inverseInertia = slot.vehicle.inverseInertia;
    slot.vehicle.mass = 800.0f;
    slot.vehicle.UpdateMass();
    slot.vehicle.inverseInertia = Vector3{1.0f / 1200.0f, 1.0f / 1400.0f, 1.0f / 400.0f};
    crew.flags = CREW_RUNNING;
    crew.carPosition = Vector3{26.0f, 0.0f, -20.0f};
    crew.carOrientation = Vector3{0.0f, 0.0f, 0.0f};
    SetCurrentPitCrew(0, &crew);
  }

  void TearDown() override {
    using namespace ktrn;
    SetCurrentPitCrew(0, nullptr);
    scenario.Clear();
    hdVehicle.Clear();
    ForgetWaypoints();
    aiDatabase.Post();
    slot.vehicle.mass = kept.mass;
    slot.vehicle.UpdateMass();
    slot.vehicle.inverseInertia = kept.inverseInertia;
    dynMan.order[0] = keptOrder[0];
    dynMan.order[1] = keptOrder[1];
    dynMan.playerSlot = keptPlayer;
    dynMan.usedCount = keptUsed;
    slot.vehicle.control = keptControl;
    slot.vehicle.pitAction.onPitLane = 0;
    slot.vehicle.pitAction.state = 0;
    slots[1].pitIndex = -1;
    slots[1].vehicle.pitAction.state = 0;
    game.sessionKind = keptSession;
    slot.pitIndex = keptPit;
    slot.garage = keptGarage;
    playerFile.pitBoxGuidance.value = keptGuidance;
    playerFile.shiftMode.value = keptShiftMode;
    HDVehicleTest::TearDown();
  }

  // The car at (x, z) heading -z (along the pit lane) rolling forward at speed, its vehicle
  // following the model.
  void PlaceCar(double x, double z, double speed) {
    scenario.Place(x, 0.0, z, 0.0, speed);
    Sync();
  }
  void Sync() { slot.vehicle.SyncFromHighDetail(); }

  // One run of the guidance on the model's current state with the aid levels of the model.
  ktrn::HDControlStep Guide() {
    Sync();
    ktrn::HDControlStep c = {};
    for (int k = 0; k < ktrn::HDV_AIDS; ++k) c.levels[k] = ktrn::hdVehicle.aidLevels[k];
    c.speed = ktrn::hdVehicle.chassis->velocity.Length();
    ktrn::hdVehicle.PitBoxGuidance(c);
    return c;
  }

  // One step of the model with the driver's inputs, its vehicle following it.
  void StepCar(double throttle, double brake) {
    scenario.inputs.throttle = throttle;
    scenario.inputs.brake = brake;
    scenario.inputs.gearRequest = -2;
    Sync();
    scenario.Step();
  }

  // How far the car's centre point still is from pit 0's spot along the box (a), and sideways.
  void SpotOffsets(double *ahead, double *side) {
    Sync();
    Vector3 c, cv;
    slot.vehicle.GetCentrePoint(c, cv);
    *ahead = double(c.z) - -20.0;
    *side = double(c.x) - 26.0;
  }
};
