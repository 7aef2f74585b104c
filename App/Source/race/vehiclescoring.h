// The scoring record of one car: laps, times, positions, grid place and finish status. Every
// slot holds one as a member of its driver part.
#pragma once

namespace ktrn {

class Slot;
struct PackedRecord;

enum FinishStatus { FINISH_RUNNING = 0, FINISH_FINISHED, FINISH_RETIRED, FINISH_DISQUALIFIED };

enum { BEST_TIME_COUNT = 3 };  // the best lap, then the best sector 1 and sector 2 splits

class VehicleScoring {
public:
  Slot *owner;
  int slotIndex;
  int laps;                // completed laps
  int nextLine;            // the timing line to cross next: 0 sector 1, 1 sector 2, 2 finish;
                           // so also the sector the car is in
  float stepLapDistance;   // the lap distance the dynamics manager stores after every 40 Hz step
  int raceDistanceLaps;    // the whole laps that the race-order distance counts
  int startState;          // the car's place in the start procedure (2 at green in a race)
  int gridPosition;        // 1-based; -1 unset
  float gridTime;          // the best lap when the grid was saved
  int position;            // 1-based
  int classPosition;
  int finishStatus;        // FinishStatus
  int retireReason;        // the first reason given; 0 none
  float bestLap;
  float bestSplit1;
  float bestSplit2;
  float bestLapTime2;      // the best lap and its splits as one set
  float bestLapSplit1;
  float bestLapSplit2;
  float finishTime;        // race time at the finish
  float personalBest;      // time trial
  float leaderTimes[3];    // the leader's three timing values from the running-order record
  Slot *carAhead;          // the neighbours in the running order
  Slot *carBehind;
  int queueLaps;           // finish-line crossings since the car joined the caution queue

  VehicleScoring();

  // Positions and the grid.
  void ResetBestTimes();            // the six best times and the personal best := -1
  void SetPosition(int p);          // position, and the class position among the session's cars
  void SaveGridPosition();          // grid position := position, grid time := best lap
  void RestoreGridPosition();       // position := grid position
  void ClearFinishStatus();         // running again, no fines
  float GetBestTime(int index) const;  // BEST_TIME_COUNT entries; -1 for unknown indices
  static const char *GetRetireReasonName(int reason);

  // Session work of the scoring and rules issue.
  void Reset();
  void ResetStartState();
  void Update(float dt);
  void CheckBlueFlags(float dt);
  bool CheckStart(int a, int b);
  void CheckCautionRules(int a, int b);
  void CrossLine(float lapTime, float crossingTime, int line, int lapCount);
  void ApplyStopGo(const PackedRecord &record);
  void ApplyPenaltyServed();
  void ApplyRetireEvent(const PackedRecord &record);
  void ApplyDisqualify();
};

}  // namespace ktrn
