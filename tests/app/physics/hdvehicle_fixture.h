// A fixture for the high-detail model tests: a scratch working folder holding the fixture car
// of tests/fixtures/hdvehicle in "Car/", its tire brand loaded, the car as vehicle entry 0 of
// slot 0 with its graphics' wheels where the physical model file has them, the profile's
// settings the build reads at known values, a reproducible random source and tracing at level 1.
#pragma once
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <string>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "physics/hdvehicle.h"
#include "physics/tiremanager.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/random.h"
#include "tests/app/shell/shell_fixture.h"
#include "vehicle/slot.h"
#include "vehicle/vehicledesc.h"

namespace hdtest {

inline uint32_t FixedTicks() { return 1000u; }
inline uint64_t FixedCycles() { return 123456789u; }

// The fixture car's wheel centres in the physical model file (x, z): the graphics put the
// wheels there unless a test says otherwise.
const double kWheelX[4] = {0.8, -0.8, 0.8, -0.8};
const double kWheelZ[4] = {-1.5, -1.5, 1.5, 1.5};

}  // namespace hdtest

class HDVehicleTest : public ShellTest {
public:  // the table-driven tests prepare cases through these from their lambdas
  ktrn::Slot &slot = ktrn::slots[0];

  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories("Car");
    for (const auto &e : std::filesystem::directory_iterator(std::string(ZEK_FIXTURES) + "/hdvehicle"))
      std::filesystem::copy_file(e.path(), "Car/" + e.path().filename().string());
    const ktrn::PlayerFile &p = ktrn::playerFile;
    saved.halfRate = p.halfRate.value;
    saved.headPhysics = p.headPhysics.value;
    saved.headRotation = p.headRotation.value;
    saved.settingsType = p.settingsType.value;
    saved.difficulty = p.difficultyType.value;
    saved.failures = p.mechanicalFailures[ktrn::GAMETYPE_CURRENT].value;
    saved.wear = p.tireWearMultiplier[ktrn::GAMETYPE_CURRENT].value;
    saved.fuel = p.fuelConsumptionMultiplier[ktrn::GAMETYPE_CURRENT].value;
    saved.shiftMode = p.shiftMode.value;
    saved.autoClutch = p.autoClutch.value;
    saved.autoReverse = p.autoReverse.value;
    saved.steeringLock = p.steeringLock.value;
    saved.steerRatioSpeed = p.steerRatioSpeed.value;
    saved.speedSensitive = p.speedSensitiveSteering.value;
    saved.autoShiftOverride = p.autoShiftOverrideTime.value;
    saved.manualShiftOverride = p.manualShiftOverrideTime.value;
    ResetCase();
  }

  // Everything a case of a table starts from: the car as the fixture has it, the profile's
  // settings, a fresh trace log and the fixture's tire brand.
  void ResetCase() {
    ktrn::hdVehicle.Clear();
    ktrn::hdVehicle.context = ktrn::HDStepContext{};  // no seat: a test hands the model what it needs
    ktrn::tireManager.Free();
    ktrn::gameDatabase.Clear();
    ktrn::trackDatabase.count = 0;
    ktrn::surfaceTable.surfaceCount = 0;
    ktrn::surfaceTable.surfaces = nullptr;
    ktrn::trace.Close();
    StartTrace(1);
    ktrn::game.phase = ktrn::PHASE_SETUP;
    ktrn::game.sessionKind = ktrn::SESSION_PRACTICE1;
    ktrn::tireManager.LoadBrandsFrom("Car/");

    ktrn::VehicleEntry &entry = ktrn::vehicleDatabase.entries[0];
    entry.physicsFile.Assign("Car/HDCAR.HDC");
    entry.headPhysicsFile.Assign("Car/HDCAR.HED");
    entry.eyePoint[0] = 0.0f;
    entry.eyePoint[1] = 0.6f;
    entry.eyePoint[2] = -0.2f;
    ktrn::vehicleDatabase.count = 1;
    slot.vehicleIndex = 0;
    slot.setupFile[0] = 0;
    slot.vehicle.addedMass = 0.0f;
    ktrn::VehGraphics &g = slot.vehicle.graphics;
    g.shape.lowestPoint = 0.0f;
    for (int i = 0; i < 4; ++i) SetGraphicsWheel(i, hdtest::kWheelX[i], hdtest::kWheelZ[i]);
    slot.scoring.retireReason = 0;
    for (int k = 0; k < ktrn::PIT_TASK_COUNT; ++k) slot.vehicle.pitAction.SetTaskNeeded(false, k);

    ktrn::PlayerFile &p = ktrn::playerFile;
    p.halfRate.value = 0;
    p.headPhysics.value = 1.0f;
    p.headRotation.value = 1.0f;
    p.settingsType.value = ktrn::GAMETYPE_PRACTICE;
    p.difficultyType.value = 2;
    p.mechanicalFailures[ktrn::GAMETYPE_CURRENT].value = 1;
    p.tireWearMultiplier[ktrn::GAMETYPE_CURRENT].value = 1;
    p.fuelConsumptionMultiplier[ktrn::GAMETYPE_CURRENT].value = 1;
    RestoreControlSettings();
    ktrn::weather.conditions = ktrn::WeatherConditions();
    ktrn::steward.raceScale = 1.0f;
    ktrn::frameClocks.gameClock = 0.0;

    // Every draw of the random source the same in every run.
    ktrn::randomSource.tickCount = hdtest::FixedTicks;
    ktrn::randomSource.cycleCount = hdtest::FixedCycles;
    RestartRandom();
    for (int i = 0; i < 256; ++i) {
      ktrn::randomSource.uniform[i] = 0.5f;
      ktrn::randomSource.signedValues[i] = 0.0f;
    }
  }

  void TearDown() override {
    ktrn::hdVehicle.Clear();
    ktrn::hdVehicle.context = ktrn::HDStepContext{};  // no seat: a test hands the model what it needs
    ktrn::tireManager.Free();
    // The slot and the vehicle entry as the other tests find them.
    ktrn::VehicleEntry &entry = ktrn::vehicleDatabase.entries[0];
    entry.physicsFile.Assign("");
    entry.headPhysicsFile.Assign("");
    slot.vehicleIndex = -1;
    slot.vehicle.addedMass = 0.0f;
    slot.vehicle.shape.lowestPoint = 0.0f;
    for (int i = 0; i < 4; ++i) slot.vehicle.graphics.wheels[i].tyre = ktrn::GraphicsPart{};
    for (float &v : slot.vehicle.shape.bodyOffset) v = 0.0f;
    slot.scoring.retireReason = 0;
    for (int k = 0; k < ktrn::PIT_TASK_COUNT; ++k) slot.vehicle.pitAction.SetTaskNeeded(false, k);
    ktrn::vehicleDatabase.count = 0;
    ktrn::trackDatabase.count = 0;
    ktrn::gameDatabase.Clear();
    ktrn::surfaceTable.surfaceCount = 0;
    ktrn::surfaceTable.surfaces = nullptr;
    ktrn::PlayerFile &p = ktrn::playerFile;
    p.halfRate.value = saved.halfRate;
    p.headPhysics.value = saved.headPhysics;
    p.headRotation.value = saved.headRotation;
    p.settingsType.value = saved.settingsType;
    p.difficultyType.value = saved.difficulty;
    p.mechanicalFailures[ktrn::GAMETYPE_CURRENT].value = saved.failures;
    p.tireWearMultiplier[ktrn::GAMETYPE_CURRENT].value = saved.wear;
    p.fuelConsumptionMultiplier[ktrn::GAMETYPE_CURRENT].value = saved.fuel;
    RestoreControlSettings();
    ktrn::randomSource.tickCount = ktrn::RandomTickCount;
    ktrn::randomSource.cycleCount = ktrn::RandomCycleCount;
    ktrn::game.phase = 0;
    ShellTest::TearDown();
  }

  // The profile's driving settings as the test found them (a new profile's unless a test
  // changes them).
  void RestoreControlSettings() {
    ktrn::PlayerFile &p = ktrn::playerFile;
    p.shiftMode.value = saved.shiftMode;
    p.autoClutch.value = saved.autoClutch;
    p.autoReverse.value = saved.autoReverse;
    p.steeringLock.value = saved.steeringLock;
    p.steerRatioSpeed.value = saved.steerRatioSpeed;
    p.speedSensitiveSteering.value = saved.speedSensitive;
    p.autoShiftOverrideTime.value = saved.autoShiftOverride;
    p.manualShiftOverrideTime.value = saved.manualShiftOverride;
  }

  // The random source back to the same start: the same draws follow.
  static void RestartRandom() {
    CSrand(7);
    ktrn::randomSource.position = 0;
    ktrn::randomSource.state = 0;
  }

  void SetGraphicsWheel(int i, double x, double z) {
    ktrn::GraphicsPart &tyre = slot.vehicle.graphics.wheels[i].tyre;
    tyre.position[0] = (float)x;
    tyre.position[1] = 0.3f;
    tyre.position[2] = (float)z;
  }

  // Builds the slot's car; 0 when built.
  int Load() { return ktrn::hdVehicle.Load(slot); }

  // A copy of a fixture file in "Car/" with each edit's first text replaced by its second
  // (each must occur in the file; an empty first text appends the second at the end, which for
  // the description is inside its last section, [REARRIGHT]); the copy's path.
  static std::string Edited(const std::string &from, const std::string &name,
                            std::initializer_list<std::pair<std::string, std::string>> edits) {
    std::string text = ReadFileText("Car/" + from);
    for (const auto &e : edits) {
      if (e.first.empty()) {
        text += e.second;
        continue;
      }
      const size_t at = text.find(e.first);
      EXPECT_NE(at, std::string::npos) << e.first << " is not in " << from;
      if (at != std::string::npos) text.replace(at, e.first.size(), e.second);
    }
    const std::string path = "Car/" + name;
    WriteFile(path, text);
    return path;
  }
  // The same for the description, which the vehicle entry then names.
  std::string Variant(const std::string &name, std::initializer_list<std::pair<std::string, std::string>> edits) {
    const std::string path = Edited("HDCAR.HDC", name, edits);
    ktrn::vehicleDatabase.entries[0].physicsFile.Assign(path.c_str());
    return path;
  }

  // A whole line of the trace log holds the message.
  static bool Traced(const std::string &message) {
    return (TraceText() + "\n").find(": " + message + "\n") != std::string::npos;
  }

  // A current race with one key, in the game database's "SeasonRaces".
  static void SetRaceValue(const std::string &key, const std::string &value) {
    WriteFile("races.gdb", "SeasonRaces\n{\n  Testring\n  {\n    " + key + " = " + value + "\n  }\n}\n");
    ASSERT_TRUE(ktrn::gameDatabase.Load("races.gdb", nullptr));
    ktrn::trackDatabase.count = 1;
    ktrn::trackDatabase.currentIndex = 0;
    SafeCopy(ktrn::trackDatabase.entries[0].raceName, "Testring");
  }

  struct {
    int halfRate, settingsType, difficulty, failures, wear, fuel;
    float headPhysics, headRotation;
    int shiftMode, autoClutch, autoReverse, steeringLock;
    float steerRatioSpeed, speedSensitive, autoShiftOverride, manualShiftOverride;
  } saved;
};
