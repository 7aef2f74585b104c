// The AI database: waypoints, racing line, grid and pit spots of the track.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class AIDatabase {
public:
  float fuelUse;           // the AI file's "FuelUse"; 0 without one
  float estimatedLapTime;  // seconds; 0 until a speed profile was computed
  GRes Init();  // reads the track's AI waypoint file
  GRes Restart();
  void Update();  // per frame, before the steward
  GRes Post();  // frees the waypoints
  float LapLength();  // lap length in metres (0 without a track)
  float SplitDistance(int split);  // lap distance of timing split 0 or 1 in metres
};

extern AIDatabase aiDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
