// A whole race with the player's car and the shared telemetry block on, read as an outside
// program reads it: the fields only the player's car gives, the car as the computer drives it
// once it takes over, and the car standing on its tyres on the grid.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "physics/hdvehicle.h"
#include "platform/sys_shm.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "shell/sharedtelemetry.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

struct Seen {
  std::string name;
  SysSharedBlock reader = {};
  int raceLaps = INT_MIN, penalties = INT_MIN;
  float fuelPressure = -2.0f, currentLap = -2.0f, lastLap = -2.0f;
  float playersFuelPressure = -2.0f, playersWater = -2.0f;  // while the player's model drives
  // With the computer driving: frames that still gave a high-detail reading, and the range of
  // the engine speed and the top speed the block showed.
  int modelReadings = 0, computerFrames = 0;
  float lowestEngine = 1e9f, highestEngine = -1e9f, topSpeed = 0.0f;
  double carried = -1.0, weight = -1.0;  // the tyres' loads and the car's weight on the grid
  bool handed = false;

  float F(int offset) const {
    float v;
    memcpy(&v, static_cast<const char *>(reader.address) + offset, 4);
    return v;
  }
  int I(int offset) const {
    int32_t v;
    memcpy(&v, static_cast<const char *>(reader.address) + offset, 4);
    return v;
  }
};

// Before the lights the player's car stands on the grid; at the green the computer takes it
// round, and the session ends once the block shows a completed lap.
void Watch(void *user) {
  Seen &s = *static_cast<Seen *>(user);
  if (!s.reader.address && !Sys_OpenSharedBlock(s.name.c_str(), SharedTelemetry::BLOCK_SIZE, &s.reader, nullptr, 0))
    return;
  Slot *player = dynMan.playerSlot;
  if (game.sessionKind != SESSION_RACE || !player) return;
  if (game.sessionPhase < SPHASE_GREEN && hdVehicle.IsBuilt() && frameClocks.gameClock > 2.0) {
    double load = 0.0, mass = 0.0;
    for (const HDWheel &w : hdVehicle.wheels) load += w.load;
    for (int i = 0; i < hdVehicle.system.bodyCount; ++i)
      if (&hdVehicle.system.bodies[i] != hdVehicle.headBody) mass += hdVehicle.system.bodies[i].mass;
    s.carried = load;
    s.weight = 9.81 * mass;
    s.playersFuelPressure = s.F(32);
    s.playersWater = s.F(44);
  }
  if (game.sessionPhase == SPHASE_GREEN && !s.handed) {
    player->ToggleAIControl();
    s.handed = true;
    return;  // the block shows the computer's car from the next frame on
  }
  if (!s.handed) return;
  s.raceLaps = s.I(60);
  s.fuelPressure = s.F(32);
  s.penalties = s.I(140);
  if (player->vehicle.control == CONTROL_AI) {
    ++s.computerFrames;
    for (int offset : {32, 44, 48, 52, 92, 136})
      if (s.F(offset) != -1.0f) ++s.modelReadings;
    const float engine = s.F(24);
    if (engine < s.lowestEngine) s.lowestEngine = engine;
    if (engine > s.highestEngine) s.highestEngine = engine;
    if (s.F(56) > s.topSpeed) s.topSpeed = s.F(56);
  }
  if (s.F(76) > s.currentLap) s.currentLap = s.F(76);
  if (s.F(72) > 0.0f) {
    s.lastLap = s.F(72);
    options.RequestEnd();
  }
}

class TelemetrySessionTest : public HeadlessSessionTest {};

}  // namespace

TEST_F(TelemetrySessionTest, ThePlayersCarFillsItsFieldsAndStandsOnItsTyres) {
  const std::string profile = (dir / "UserData/Headless/Headless.PLR").string();
  std::string plr = ReadFileText(profile);
  const std::string off = "Write Shared Memory=\"0\"";
  const size_t at = plr.find(off);
  ASSERT_NE(at, std::string::npos);
  plr.replace(at, off.size(), "Write Shared Memory=\"1\"");
  ASSERT_TRUE(WriteFileText(profile, plr));

  Seen seen;
  seen.name = "zek_test_session_" + std::to_string(getpid());
  Sys_RemoveSharedBlock(seen.name.c_str());
  sharedTelemetry.blockName = seen.name.c_str();
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 2;
  run.everyFrame = Watch;
  run.user = &seen;
  const int result = run.Run(dir.c_str(), "config=Headless.ini skipoptions framestep=0.5 seed=1 trace=2");
  Sys_CloseSharedBlock(&seen.reader);
  Sys_RemoveSharedBlock(seen.name.c_str());
  ASSERT_EQ(result, 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  ASSERT_TRUE(seen.handed) << "the race reached the green";

  EXPECT_GT(seen.weight, 0.0);
  EXPECT_NEAR(seen.carried, seen.weight, 0.02 * seen.weight) << "the tyres carry the car on the grid";
  EXPECT_EQ(seen.raceLaps, 3);
  EXPECT_GT(seen.playersFuelPressure, 0.0f) << "the player's own model on the grid";
  EXPECT_GT(seen.playersWater, 0.0f);
  // The computer drives on the simple model: the block follows the car, and shows nothing of the
  // high-detail model that stands still meanwhile.
  EXPECT_GT(seen.computerFrames, 100);
  EXPECT_EQ(seen.modelReadings, 0) << "pressures and temperatures the simple model does not keep read -1";
  EXPECT_EQ(seen.fuelPressure, -1.0f);
  EXPECT_GT(seen.highestEngine - seen.lowestEngine, 100.0f) << "the engine speed follows the car";
  EXPECT_GT(seen.topSpeed, 30.0f);
  EXPECT_EQ(seen.penalties, 0);
  EXPECT_GT(seen.currentLap, 1.0f) << "the running lap was timed";
  EXPECT_GT(seen.lastLap, 20.0f) << "a completed lap's time";
}
