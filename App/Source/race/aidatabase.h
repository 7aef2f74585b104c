// The AI database: waypoints, racing line, grid and pit spots of the track.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"
#include "race/waypoint.h"
#include "shell/gametypes.h"

class DataFile;

namespace ktrn {

class Vehicle;
struct EffectStripEnd;

// Upper bounds of what an AI file may ask for: the tables are sized from these counts.
enum {
  AIW_MAX_PITLANES = 16,
  AIW_MAX_STARTINGGRID = 64,
  AIW_MAX_PITSPOTS = 256,
  AIW_MAX_GARAGESPOTS = 16,
  AIW_MIN_WAYPOINTS = 2,
  AIW_MAX_WAYPOINTS = 200000,
  AIW_GRID_KEYS = 16,       // grid spots the file can set
  AIW_PIT_KEYS = 52,        // pit spots the file can set
  AIW_DRAW_STEPS = 12001    // the longest closed chain whose groove is drawn
};

enum GrooveKind { GROOVE_DRY = 0, GROOVE_WET = 1, GROOVE_DRY_PLAIN = 2 };

class AIDatabase {
public:
  float garageDepth;
  float grooveWidth;       // of the dry groove strip
  float grooveWidthWet;    // of the wet-line strip
  int firstPitLaneBranch;  // branch ids: 0 main track, then pit lanes, grid spots, pit boxes
  int firstGridBranch;
  int firstPitBoxBranch;
  int endBranches;
  char aiFileName[256];
  float aiStrength;        // the AI speed factor from the profile's "AI Driver Strength"
  float worstAdjust, midAdjust, bestAdjust;
  float qualRatio, raceRatio;
  bool leftHandedPits;
  int waypointCount;
  Waypoint *waypoints;     // owned; index = file order
  float lapLength;         // metres; 0 before the first Init
  float sector1End, sector2End;
  float estimatedLapTime;  // seconds; -1 (0 before the first Init) until a speed profile was computed
  float fuelUse;           // the AI file's "FuelUse"; 0 without one
  PathSpot *teleportSpots; // startinggrid entries
  PathSpot *gridSpots;     // startinggrid entries; null without a file
  PathSpot *pitSpots;      // pitspots entries
  PathSpot *garageSpots;   // garage g of pit t at t + g * pitspots
  PathSpot *scrSpots;      // the same layout
  int pitlanes;
  int startinggrid;        // never below 16
  int pitspots;            // never below 52
  int garagespots;         // never below 3
  int gridSpotCount;       // entries of the grid and teleport tables (0 without tables)
  int groovePhase;         // the groove update spread over frames
  float grooveDryness;
  int grooveCursor;        // -1: no pass running
  int announcedWaypoints;  // the accepted "number_waypoints" of the last file, 0 without one
  bool initialised;        // Init has run once

  // The tables are freed by Post; the one global object keeps what it holds to the end.
  AIDatabase();
  AIDatabase(const AIDatabase &) = delete;
  AIDatabase &operator=(const AIDatabase &) = delete;

  // Lifecycle (the Game object's fixed order).
  GRes Init();  // reads the track's AI file
  GRes Restart();
  void Update();  // per frame: spreads a groove change over frames
  GRes Post();    // frees the waypoints and the spot tables

  // Reading. ReadFile reads an open file; ReadPath opens, reads and closes one (false when it
  // does not open: nothing is changed then). name names the file in the trace messages.
  void ReadFile(DataFile &file, const char *name);
  bool ReadPath(const char *path);
  void SetDefaults();  // the values a session starts from, before its file is read
  void ComputeStrength();
  void FreeWaypoints();
  void FreeSpotTables();
  void AllocateSpotTables();
  void LinkWaypoints();
  void LinkBranches();

  // Lengths.
  float LapLength();  // lap length in metres (0 before the first Init)
  float SplitDistance(int split);  // lap distance where sector 1 (0) or sector 2 (1) ends

  // Queries.
  Waypoint *GetWaypoint(int index);
  Waypoint *FindWaypoint(const Vector3 &point, Waypoint *hint);
  Waypoint *FindNearestWaypoint(const Vector3 &point, int branch);
  Waypoint *FindWaypointOnBranch(const Vector3 &point, Waypoint *hint, int branch, bool checkAhead);
  Waypoint *AdvanceToNearest(const Vector3 &point, Waypoint *waypoint);
  float GetLapDistance(const Vector3 &position);  // 0 .. lapLength; 0 without waypoints

  // The spots, copied out; zeros (and false) when the table does not exist.
  bool GetGridSpot(int index, Vector3 &position, Vector3 &orientation) const;
  bool GetTeleportSpot(int index, Vector3 &position, Vector3 &orientation) const;
  bool GetPitSpot(int index, Vector3 &position, Vector3 &orientation, Waypoint **waypoint = nullptr) const;
  bool GetGarageSpot(int team, int garage, Vector3 &position, Vector3 &orientation) const;
  bool GetScrSpot(int team, int garage, Vector3 &position, Vector3 &orientation) const;
  static bool IsSpotSet(const Vector3 &position, const Vector3 &orientation);
  // The table entries themselves, null outside the tables.
  const PathSpot *GetGridSpot(int index) const;
  const PathSpot *GetPitSpot(int pit) const;
  const PathSpot *GetGarageSpot(int pit, int garage) const;
  // Pit spots that are not empty, counted from pit 0 up to the first empty one (at most 51).
  int CountValidPitSpots() const;

  // The rubbered groove.
  void DrawPath();
  float GetGrooveIntensity() const;
  void BuildGrooveStrip(const Waypoint &w, int kind, EffectStripEnd &end) const;

  // Path geometry.
  static float CurrentDryness();  // 1 - mean wetness on and off the racing line
  void ComputeCurvatures(Waypoint *w);  // null: every waypoint
  void OptimiseLine(const Vehicle &vehicle);
  void ComputeSpeeds(const Vehicle &vehicle);
  void FixPitDistances();
  void PrepareGeometry(float dryness);  // the groove and line preparation of a restart
};

extern AIDatabase aiDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
