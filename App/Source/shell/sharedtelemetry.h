// The shared-memory telemetry block: 180 bytes of live data on the car on screen, filled once
// per frame for dashboards, motion platforms and data loggers of the same user. The layout is
// fixed to the byte; -1 (or the idle value of the field) means "not available".
#pragma once
#include <cstdint>

#include "platform/sys_shm.h"
#include "shell/gametypes.h"

namespace ktrn {

class Slot;

// The block as readers see it (little-endian, 32-bit fields, no padding).
struct TelemetryBlock {
  int32_t reserved[6];
  float engineSpeed;       // rad/s
  float engineSpeedLimit;  // rad/s
  float fuelPressure;      // the player's car only
  float fuel;              // litres
  float fuelCapacity;
  float waterTemperature;  // degrees Celsius; the player's car only
  float oilTemperature;    // the player's car only
  float oilPressure;       // the player's car only
  float speed;             // m/s
  int32_t raceLaps;        // -1 for an open number of laps
  int32_t lapsCompleted;
  float bestLapTime;       // s; -1 none
  float lastLapTime;
  float currentLapTime;
  int32_t racePosition;
  int32_t cars;
  int32_t gear;
  float tireTemperatures[12];  // per wheel FL, FR, RL, RR: tread zones 0..2; the player's car only
  int32_t penalties;           // the player's car only
  float worldPosition[3];
  float worldPositionAgain[3];
  float localAcceleration[3];  // m/s^2 in the car's axes
};

class SharedTelemetry {
public:
  enum { BLOCK_SIZE = 180 };
  static const char *const kBlockName;  // "$zek2$"

  SysSharedBlock block = {};  // empty until opened: every call does nothing then
  const char *blockName = kBlockName;  // another name only for tests run side by side

  GRes Open();    // makes or opens the block and writes the idle values; a failure only traces
  GRes Reset();   // the idle values
  void Update();  // per frame while "Write Shared Memory" is on: the viewed car
  GRes Close();   // unmaps the view; the block stays for its readers

  TelemetryBlock *View() const { return static_cast<TelemetryBlock *>(block.address); }
  // The viewed car's values; the player's car gives its pending penalties too, and while the
  // player drives it (the high-detail model) that model's pressures and temperatures.
  void Fill(const Slot &slot, int cars, bool isPlayer);
};

extern SharedTelemetry sharedTelemetry;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
