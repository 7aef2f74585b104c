// The race steward: session phases, flags, start lights, standings and results.
#pragma once
#include <cstdint>

#include "engine/str.h"
#include "engine/vecmath.h"
#include "race/cautionqueue.h"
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

  // ---- Race order, session bests, finishing order and the caution queue (raceorder.cpp) ----
  CautionQueue cautionQueue;
  uint8_t finishOrder[16] = {};  // slot + 1 per finishing place; 0 free
  uint8_t sessionBestHolder[3] = {255, 255, 255};  // lap, sector 1 and sector 2 splits; 255 none
  float orderTimer = 0.0f;       // counts down the 0.25 s between order updates
  int orderCounter = 0;          // updates since the order record last went out
  float queueBroadcastTimer = 0.0f;  // counts down the 1 s between caution-queue broadcasts
  float orderDistances[16] = {};  // per slot: how far round the lap the order counts the car
  int nextLines[16] = {};         // per slot: the timing line the car crosses next (0..2)
  float pitExitLapDistance = -1.0f;  // of the pit-exit line; below 0 when the track has none

  void ResetRaceOrder();
  // Sorts the field four times a second (every call under flag code 1) and sends the order;
  // warns of cars about to pass the pit exit. Authority only.
  void UpdateRaceOrder(float dt, int flagCode);
  int GetSlotAtPosition(int place) const;  // 0-based place
  int GetRunningPosition(int slotIndex) const;
  bool UpdateSessionBest(int item, int slotIndex, bool force);
  int RecordFinish(const Slot *car);
  int GetFinishPlace(const Slot *car) const;
  // The formation lap's upkeep of the queue: pit-lane cars leave it, and it is broadcast once
  // a second.
  void UpdateCautionQueue(float dt, float sincePhaseStart);
};

// The order comparators: negative when slot a goes ahead of slot b.
int CompareSlotOrder(int a, int b);
int CompareRaceOrder(int a, int b);
int ComparePracticeOrder(int a, int b);

extern Steward steward;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
