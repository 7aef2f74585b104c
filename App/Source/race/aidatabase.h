// The AI database: waypoints, racing line, grid and pit spots of the track.
#pragma once
#include "engine/vecmath.h"
#include "shell/gametypes.h"

namespace ktrn {

struct Waypoint;

// A place where a car can stand. A spot whose six numbers are all 0 is empty.
struct PathSpot {
  Vector3 position;
  Vector3 orientation;  // three angles
  Waypoint *waypoint;   // pit spots only: the pit-lane waypoint ahead of the spot

  bool IsEmpty() const { return position.IsZero() && orientation.IsZero(); }
};

class AIDatabase {
public:
  float fuelUse;           // the AI file's "FuelUse"; 0 without one
  float estimatedLapTime;  // seconds; 0 until a speed profile was computed
  int pitspots;            // pits of the track
  int garagespots;         // garages per pit
  PathSpot *gridSpots;     // the track file's spot tables; null without a track
  PathSpot *pitSpots;
  PathSpot *garageSpots;   // garage g of pit t at t + g * pitspots
  int gridSpotCount;
  float grooveWidth;       // "GrooveWidth": width of the rubbered groove strip (m)

  AIDatabase();

  GRes Init();  // reads the track's AI waypoint file
  GRes Restart();
  void Update();  // per frame, before the steward
  GRes Post();  // frees the waypoints
  float LapLength();  // lap length in metres (0 without a track)
  float SplitDistance(int split);  // lap distance of timing split 0 or 1 in metres
  float GetLapDistance(const Vector3 &position);  // along the lap; 0 without a track

  // The spots, null outside the tables.
  const PathSpot *GetGridSpot(int index) const;
  const PathSpot *GetPitSpot(int pit) const;
  const PathSpot *GetGarageSpot(int pit, int garage) const;
  // Pit spots that are not empty, counted from pit 0 up to the first empty one (at most 51).
  int CountValidPitSpots() const;
};

extern AIDatabase aiDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
