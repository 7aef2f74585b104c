// The shared telemetry block as an outside reader sees it: its size, its idle values, the
// viewed car's values, and a block in the way that is refused without harm.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "physics/hdvehicle.h"
#include "platform/sys_shm.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/sharedtelemetry.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// A block name of this test process alone: test programs run side by side.
class TelemetryTest : public ::testing::Test {
protected:
  std::string name = "zek_test_telemetry_" + std::to_string(getpid());
  SharedTelemetry telemetry;
  SysSharedBlock reader = {};

  void SetUp() override {
    Sys_RemoveSharedBlock(name.c_str());
    telemetry.blockName = name.c_str();
  }
  void TearDown() override {
    telemetry.Close();
    Sys_CloseSharedBlock(&reader);
    Sys_RemoveSharedBlock(name.c_str());
  }
  // The block as another program maps it.
  const unsigned char *Read() {
    if (!reader.address) {
      EXPECT_TRUE(Sys_OpenSharedBlock(name.c_str(), 180, &reader, nullptr, 0));
    }
    return static_cast<const unsigned char *>(reader.address);
  }
  float F(int offset) {
    float v;
    memcpy(&v, Read() + offset, 4);
    return v;
  }
  int I(int offset) {
    int32_t v;
    memcpy(&v, Read() + offset, 4);
    return v;
  }
};

}  // namespace

TEST_F(TelemetryTest, OpenMakesTheBlockWithItsIdleValues) {
  ASSERT_EQ(telemetry.Open(), 0);
  ASSERT_NE(telemetry.View(), nullptr);
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 180);
  close(fd);
  for (int offset = 0; offset < 24; offset += 4) EXPECT_EQ(I(offset), 0) << offset;
  for (int offset : {24, 28, 32, 36, 40, 44, 48, 52, 68, 72, 76}) EXPECT_EQ(F(offset), -1.0f) << offset;
  EXPECT_EQ(F(56), 0.0f);
  for (int offset : {60, 64, 80, 84, 140}) EXPECT_EQ(I(offset), -1) << offset;
  EXPECT_EQ(I(88), -2);
  for (int offset = 92; offset < 140; offset += 4) EXPECT_EQ(F(offset), -1.0f) << offset;
  for (int offset = 144; offset < 180; offset += 4) EXPECT_EQ(F(offset), 0.0f) << offset;

  // A second program (the server) uses the same block; closing leaves it to its readers.
  SharedTelemetry server;
  server.blockName = name.c_str();
  ASSERT_EQ(server.Open(), 0);
  ASSERT_NE(server.View(), nullptr);
  server.View()->gear = 3;
  EXPECT_EQ(I(88), 3);
  server.Close();
  EXPECT_EQ(server.View(), nullptr);
  EXPECT_EQ(telemetry.View()->gear, 3);
}

// The viewed car's values; the readings only the player's own car has read -1 for another car.
TEST_F(TelemetryTest, FillsTheViewedCar) {
  ASSERT_EQ(telemetry.Open(), 0);
  auto slot = std::make_unique<Slot>();
  Vehicle &v = slot->vehicle;
  v.control = CONTROL_PLAYER;
  v.engineSpeed = 800.0f;
  v.revLimit = 1000.0f;
  v.fuel = 40.0f;
  v.fuelCapacity = 90.0f;
  v.velocity = {3.0f, 0.0f, 4.0f};
  v.gear = 4;
  v.position = {10.0f, 2.0f, -30.0f};
  v.localAcceleration = {0.5f, -9.0f, 1.5f};
  slot->scoring.laps = 2;
  slot->scoring.bestLap = 81.5f;
  slot->scoring.position = 3;
  hdVehicle.waterTemperature = 273.16 + 90.0;
  hdVehicle.oilTemperature = 273.16 - 1.0;  // exactly -1 degrees: written beside -1
  hdVehicle.oilPressure = 4.5;
  for (HDWheel &w : hdVehicle.wheels)
    for (double &t : w.treadTemperature) t = 273.16 + 80.0;

  telemetry.Fill(*slot, 12, true);
  EXPECT_EQ(F(24), 800.0f);
  EXPECT_EQ(F(28), 1000.0f);
  EXPECT_EQ(F(36), 40.0f);
  EXPECT_EQ(F(40), 90.0f);
  EXPECT_FLOAT_EQ(F(44), 90.0f);
  EXPECT_FLOAT_EQ(F(48), -1.0001f);
  EXPECT_FLOAT_EQ(F(52), 4.5f);
  EXPECT_FLOAT_EQ(F(56), 5.0f);
  EXPECT_EQ(I(64), 2);
  EXPECT_EQ(F(68), 81.5f);
  EXPECT_EQ(I(80), 3);
  EXPECT_EQ(I(84), 12);
  EXPECT_EQ(I(88), 4);
  EXPECT_FLOAT_EQ(F(92), 80.0f);
  EXPECT_FLOAT_EQ(F(136), 80.0f);
  EXPECT_EQ(0, memcmp(Read() + 144, Read() + 156, 12)) << "the position twice";
  EXPECT_EQ(F(148), 2.0f);
  EXPECT_EQ(F(172), -9.0f);

  telemetry.Fill(*slot, 12, false);
  for (int offset : {44, 48, 52, 92, 136}) EXPECT_EQ(F(offset), -1.0f) << offset;
  EXPECT_EQ(I(140), -1);
  EXPECT_EQ(F(24), 800.0f) << "the shown car's own values stay";

  // The player's car driven by the computer runs on the simple model: the block shows that car
  // as it goes, and the high-detail model's last readings are not passed off as live.
  v.control = CONTROL_AI;
  v.engineSpeed = 650.0f;
  v.gear = 3;
  slot->scoring.stopGoCount = 1;
  telemetry.Fill(*slot, 12, true);
  for (int offset : {32, 44, 48, 52, 92, 136}) EXPECT_EQ(F(offset), -1.0f) << offset;
  EXPECT_EQ(F(24), 650.0f);
  EXPECT_EQ(I(88), 3);
  EXPECT_EQ(I(140), 1) << "the player's pending penalties whoever drives";
  v.control = CONTROL_PLAYER;
  telemetry.Fill(*slot, 12, true);
  EXPECT_FLOAT_EQ(F(44), 90.0f) << "the player's model back at the wheel";

  telemetry.Reset();
  EXPECT_EQ(F(24), -1.0f);
  EXPECT_EQ(I(88), -2);
}

// The session's laps, the last and the running lap's time, the player's fuel pressure and his
// pending penalties, each with the cases in which it reads "not available".
TEST_F(TelemetryTest, LapsLapTimesFuelPressureAndPenalties) {
  ASSERT_EQ(telemetry.Open(), 0);
  const int keepLaps = steward.lapsLimit, keepPhase = game.sessionPhase;
  const double keepClock = frameClocks.gameClock, keepFuel = hdVehicle.fuel;
  auto slot = std::make_unique<Slot>();
  slot->vehicle.control = CONTROL_PLAYER;
  VehicleScoring &r = slot->scoring;
  steward.lapsLimit = 5;
  game.sessionPhase = SPHASE_GREEN;
  frameClocks.gameClock = 200.0;
  r.lapCapacity = 4;
  r.lapTimes = {80.0f, 79.5f, -1.0f, -1.0f};
  r.laps = 2;
  r.lapState = 2;
  r.lapStart = 150.5f;
  r.finishStatus = 0;
  r.stopGoCount = 1;
  hdVehicle.fuel = 10.0;

  telemetry.Fill(*slot, 2, true);
  EXPECT_EQ(I(60), 5);
  EXPECT_EQ(F(72), 79.5f) << "the second lap, the last completed";
  EXPECT_EQ(F(76), 49.5f);
  EXPECT_EQ(F(32), 58.5f);
  EXPECT_EQ(I(140), 1);

  // Not available: laps without a limit, no lap completed, the formation lap, a lap that does
  // not count, a finished car; another car's fuel pressure and penalties.
  steward.lapsLimit = INT_MAX;
  r.laps = 0;
  game.sessionPhase = SPHASE_FORMATION;
  telemetry.Fill(*slot, 2, true);
  EXPECT_EQ(I(60), -1);
  EXPECT_EQ(F(72), -1.0f);
  EXPECT_EQ(F(76), -1.0f);
  game.sessionPhase = SPHASE_GREEN;
  r.lapState = 1;
  telemetry.Fill(*slot, 2, true);
  EXPECT_EQ(F(76), -1.0f);
  r.lapState = 2;
  r.finishStatus = 1;
  telemetry.Fill(*slot, 2, true);
  EXPECT_EQ(F(76), -1.0f);
  telemetry.Fill(*slot, 2, false);
  EXPECT_EQ(F(32), -1.0f);
  EXPECT_EQ(I(140), -1);

  steward.lapsLimit = keepLaps;
  game.sessionPhase = keepPhase;
  frameClocks.gameClock = keepClock;
  hdVehicle.fuel = keepFuel;
}

// A block made beforehand too small (by anyone) is not used: nothing is mapped, every call does
// nothing, and the block is left as it was.
TEST_F(TelemetryTest, ABlockTooSmallIsRefused) {
  const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 100), 0);
  close(fd);
  EXPECT_EQ(telemetry.Open(), 0);
  EXPECT_EQ(telemetry.View(), nullptr);
  EXPECT_EQ(telemetry.Reset(), 0);
  auto slot = std::make_unique<Slot>();
  telemetry.Fill(*slot, 1, true);
  EXPECT_EQ(telemetry.Close(), 0);
  char why[160] = "";
  EXPECT_FALSE(Sys_OpenSharedBlock(name.c_str(), 180, &reader, why, sizeof why));
  EXPECT_NE(std::string(why).find("fewer than 180"), std::string::npos) << why;
  const int again = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  ASSERT_GE(again, 0);
  EXPECT_EQ(lseek(again, 0, SEEK_END), 100);
  close(again);
}

// A block of another user is never mapped, even by a program that could write to it.
TEST_F(TelemetryTest, ABlockOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's block needs root";
  const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 180), 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  close(fd);
  EXPECT_EQ(telemetry.Open(), 0);
  EXPECT_EQ(telemetry.View(), nullptr);
}
