#include "shell/sharedtelemetry.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

// The layout is what outside programs read: every field at its fixed offset.
static_assert(sizeof(TelemetryBlock) == SharedTelemetry::BLOCK_SIZE, "telemetry block size");
static_assert(offsetof(TelemetryBlock, engineSpeed) == 24, "telemetry layout");
static_assert(offsetof(TelemetryBlock, speed) == 56, "telemetry layout");
static_assert(offsetof(TelemetryBlock, fuelPressure) == 32, "telemetry layout");
static_assert(offsetof(TelemetryBlock, raceLaps) == 60, "telemetry layout");
static_assert(offsetof(TelemetryBlock, lastLapTime) == 72, "telemetry layout");
static_assert(offsetof(TelemetryBlock, currentLapTime) == 76, "telemetry layout");
static_assert(offsetof(TelemetryBlock, gear) == 88, "telemetry layout");
static_assert(offsetof(TelemetryBlock, tireTemperatures) == 92, "telemetry layout");
static_assert(offsetof(TelemetryBlock, penalties) == 140, "telemetry layout");
static_assert(offsetof(TelemetryBlock, worldPosition) == 144, "telemetry layout");
static_assert(offsetof(TelemetryBlock, worldPositionAgain) == 156, "telemetry layout");
static_assert(offsetof(TelemetryBlock, localAcceleration) == 168, "telemetry layout");

const char *const SharedTelemetry::kBlockName = "$zek2$";

namespace {

const double kKelvinToCelsius = 273.16;

// -1.0 means "not available": a reading that happens to be exactly -1.0 is written beside it.
float Reading(double value) {
  const float v = float(value);
  return v == -1.0f ? -1.0001f : v;
}

}  // namespace

GRes SharedTelemetry::Open() {
  TRACE(2, "Entered SharedTelemetry::Open()");
  if (block.address) return 0;
  char why[160] = "";
  // The game and a dedicated server on the same machine share the one block by its name.
  if (!Sys_OpenSharedBlock(blockName, BLOCK_SIZE, &block, why, sizeof why)) {
    TRACE(1, "Shared telemetry block %s not used: %s", blockName, why);
    return 0;
  }
  return Reset();
}

GRes SharedTelemetry::Reset() {
  TelemetryBlock *b = View();
  if (!b) return 0;
  for (int32_t &r : b->reserved) r = 0;
  b->engineSpeed = b->engineSpeedLimit = b->fuelPressure = b->fuel = b->fuelCapacity = -1.0f;
  b->waterTemperature = b->oilTemperature = b->oilPressure = -1.0f;
  b->speed = 0.0f;
  b->raceLaps = b->lapsCompleted = -1;
  b->bestLapTime = b->lastLapTime = b->currentLapTime = -1.0f;
  b->racePosition = b->cars = -1;
  b->gear = -2;
  for (float &t : b->tireTemperatures) t = -1.0f;
  b->penalties = -1;
  for (int i = 0; i < 3; ++i) b->worldPosition[i] = b->worldPositionAgain[i] = b->localAcceleration[i] = 0.0f;
  return 0;
}

void SharedTelemetry::Update() {
  if (!View() || !dynMan.viewSlot) return;
  Fill(*dynMan.viewSlot, dynMan.usedCount, dynMan.viewSlot->IsPlayer());
}

void SharedTelemetry::Fill(const Slot &slot, int cars, bool isPlayer) {
  TelemetryBlock *b = View();
  if (!b) return;
  const Vehicle &v = slot.vehicle;
  const VehicleScoring &r = slot.scoring;
  b->engineSpeed = v.engineSpeed;
  b->engineSpeedLimit = v.revLimit;
  b->fuel = v.fuel;
  b->fuelCapacity = v.fuelCapacity;
  b->speed = v.velocity.Length();
  const int raceLaps = steward.GetRaceLaps();
  b->raceLaps = raceLaps == INT_MAX ? -1 : raceLaps;
  b->lapsCompleted = r.laps;
  b->bestLapTime = r.bestLap > 0.0f ? r.bestLap : -1.0f;
  b->lastLapTime = r.laps >= 1 ? r.GetLapTime(r.laps - 1) : -1.0f;
  // The running lap is timed only while it counts, from the start lights on, until the flag.
  const float elapsed = steward.GetSessionTime() - r.lapStart;
  const bool timing = r.lapState == 2 && elapsed >= 0.0f && r.finishStatus == 0 && game.sessionPhase > SPHASE_FORMATION;
  b->currentLapTime = timing ? elapsed : -1.0f;
  b->racePosition = r.position;
  b->cars = cars;
  b->gear = v.gear;
  const float position[3] = {v.position.x, v.position.y, v.position.z};
  for (int i = 0; i < 3; ++i) b->worldPosition[i] = position[i];
  for (int i = 0; i < 3; ++i) b->worldPositionAgain[i] = position[i];
  b->localAcceleration[0] = v.localAcceleration.x;
  b->localAcceleration[1] = v.localAcceleration.y;
  b->localAcceleration[2] = v.localAcceleration.z;
  // The high-detail model's readings only while it drives the car: with the computer at the
  // wheel the car runs on the simple model, which keeps no engine temperatures, pressures or
  // tread temperatures, and the high-detail model stands still with what it last had.
  const bool highDetail = isPlayer && v.control == CONTROL_PLAYER;
  b->penalties = isPlayer ? r.stopGoCount : -1;
  if (highDetail) {
    b->fuelPressure = Reading(hdVehicle.GetFuelPressure());
    b->waterTemperature = Reading(hdVehicle.waterTemperature - kKelvinToCelsius);
    b->oilTemperature = Reading(hdVehicle.oilTemperature - kKelvinToCelsius);
    b->oilPressure = Reading(hdVehicle.oilPressure);
    for (int w = 0; w < 4; ++w)
      for (int z = 0; z < 3; ++z)
        b->tireTemperatures[w * 3 + z] = float(hdVehicle.wheels[w].treadTemperature[z] - kKelvinToCelsius);
  } else {
    b->fuelPressure = b->waterTemperature = b->oilTemperature = b->oilPressure = -1.0f;
    for (float &t : b->tireTemperatures) t = -1.0f;
  }
}

GRes SharedTelemetry::Close() {
  TRACE(2, "Entered SharedTelemetry::Close()");
  Sys_CloseSharedBlock(&block);
  return 0;
}

}  // namespace ktrn
