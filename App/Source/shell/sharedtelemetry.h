// The shared-memory telemetry block other programs read while a session runs.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class SharedTelemetry {
public:
  GRes Open();
  GRes Reset();
  void Update();  // per frame: writes the player's car into the block
  GRes Close();
};

extern SharedTelemetry sharedTelemetry;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
