// The race steward: session phases, flags, start lights, standings and results.
#pragma once
#include "engine/str.h"
#include "engine/vecmath.h"
#include "shell/gametypes.h"

namespace ktrn {

class Slot;
struct PackedRecord;

enum { PIT_ORDER_ROOM = 52, DEFAULT_PIT_SHARE = 3 };

class Steward {
public:
  int order[16];               // slot indices of the running order, leader first
  int orderCount;
  float formationEndTime;
  int pitExitBlink;            // a car reaches the pit-exit line within 5 s
  int cautionState;            // 0 none, above 0 a caution
  float raceScale;             // how much shorter this race is than the track's reference race
  int pitOrderCount;           // the pit order: team names and cars per pit
  DynString pitTeamNames[PIT_ORDER_ROOM];
  int pitShareCounts[PIT_ORDER_ROOM];
  float timeOfDay = 43200.0f;  // seconds since midnight on the track; the session's clock moves it

  Steward();

  float GetTimeOfDay() const { return timeOfDay; }

  GRes Setup();
  GRes Init();
  GRes Restart();
  void Update();  // per frame: grid, standings, session phases
  GRes Post();  // writes the results files
  int MarshalPostCount();  // marshal posts along the track (none without a track)
  float MarshalPostDistance(int index);  // lap distance of a marshal post in metres

  // Where a car stands. The pit and garage spots assign the car a pit when it has none.
  bool GetStartLocation(Slot &slot, Vector3 &position, Matrix3 &orientation);  // true: on the grid
  bool GetGridSpot(Slot &slot, Vector3 &position, Vector3 &orientation);
  bool GetPitSpot(Slot &slot, Vector3 &position, Vector3 &orientation);
  bool GetGarageSpot(Slot &slot, Vector3 &position, Vector3 &orientation);
  // The pit order: a pit's team name (null outside the list, "" unnamed) and how many cars
  // share it (the default outside the list).
  const char *GetPitTeamName(int pit) const;
  int GetPitShareCount(int pit) const;

  // Session work of the steward issue.
  void WriteSlotResults(int slotIndex, bool live, bool race);
  void ShowUsedPitBoxes();
  void DestroyGridAnimations();
  void ApplyMarshalFlags(const PackedRecord &record);
  void ApplyStartCountdown(const PackedRecord &record);
  void ApplyPhaseChange(const PackedRecord &record);
  void ApplyFlag(int code);
  void CloseGridGap(int slotIndex);
};

extern Steward steward;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
