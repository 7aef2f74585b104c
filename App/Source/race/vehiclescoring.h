// The scoring record of one car: laps, times, positions, grid place and finish status. Every
// slot holds one as a member of its driver part.
#pragma once
#include <cfloat>
#include <climits>
#include <vector>

namespace ktrn {

class Slot;
struct PackedRecord;

enum FinishStatus { FINISH_RUNNING = 0, FINISH_FINISHED, FINISH_RETIRED, FINISH_DISQUALIFIED };

enum {
  BEST_TIME_COUNT = 3,     // the best lap, then the best sector 1 and sector 2 splits
  LAP_CAPACITY_MAX = 333,  // lap arrays of an unlimited session; lap 332 on share the last entry
  STOP_GO_ROOM = 4
};

// A car's caution state (`startState`): where it stands in the start procedure and the queue.
enum CautionStateValue {
  CAUTION_STATE_GRID = 2,        // placed on the grid
  CAUTION_STATE_WAITING = 3,     // the race has not started
  CAUTION_STATE_RACING = 5,
  CAUTION_STATE_RELEASED = 9,    // released from a rolling start, until its first crossing
  CAUTION_STATE_QUEUED = 10      // in the caution queue
};

// Timing lines, by the id their polygons carry.
enum TimingLine { LINE_FINISH = 0, LINE_SECTOR1 = 1, LINE_SECTOR2 = 2 };

struct StopGoPenalty {
  int lapsLeft;
  int value;
};

class VehicleScoring {
public:
  Slot *owner;
  int slotIndex;
  int laps;                // completed laps
  int nextLine;            // the timing line to cross next: 0 sector 1, 1 sector 2, 2 finish;
                           // so also the sector the car is in
  float lapDistance;       // current lap distance; -1 unknown
  float stepLapDistance;   // the lap distance the dynamics manager stores after every 40 Hz step
  int raceDistanceLaps;    // the whole laps that the race-order distance counts
  int startState;          // the car's place in the start procedure (CautionStateValue)
  float lastLapTime;       // -1 unset
  float split1;
  float split2;
  int gridPosition;        // 1-based; -1 unset
  float gridTime;          // the best lap when the grid was saved
  int position;            // 1-based
  int classPosition;
  int carriedLaps;         // laps carried into a championship race
  int finishStatus;        // FinishStatus
  int retireReason;        // the first reason given; 0 none
  int stopGoCount;
  StopGoPenalty stopGo[STOP_GO_ROOM];
  int lapState;            // 0 not timing, 1 this lap does not count, 2 timed lap running
  float lapStart;          // session time the current lap began
  float bestLap;
  float bestSplit1;
  float bestSplit2;
  float bestLapTime2;      // the best lap and its splits as one set
  float bestLapSplit1;
  float bestLapSplit2;
  float bestLapStart;
  float finishTime;        // race time at the finish, unserved penalties included
  float personalBest;      // time trial
  bool localPlayerDrives;
  int lapCapacity;
  std::vector<float> lapEndTimes;    // entry k-1: when lap k was completed
  std::vector<float> lapTimes;       // entry i: the time of lap i (0-based)
  std::vector<unsigned char> lapPositions;
  int lapsLed;
  float leaderTimes[3];    // the leader's three timing values from the running-order record
  Slot *carAhead;          // the neighbours in the running order
  Slot *carBehind;
  float totalFines;
  float wrongWayDistance;
  int queueLaps;           // finish-line crossings since the car joined the caution queue
  int pitStops = 0;        // stops made this session: served in the box or ended in the garage

  VehicleScoring();

  // Positions and the grid.
  void ResetBestTimes();            // the six best times and the personal best := -1
  void SetPosition(int p);          // position, and the class position among the session's cars
  void SaveGridPosition();          // grid position := position, grid time := best lap
  void RestoreGridPosition();       // position := grid position
  void ClearFinishStatus();         // running again, no fines
  float GetBestTime(int index) const;  // BEST_TIME_COUNT entries; -1 for unknown indices
  static const char *GetRetireReasonName(int reason);

  // Session reset and lap counting.
  void Reset();
  void Clear();
  float GetLapTime(int lap) const;     // 0-based; -1 outside what is stored
  float GetLapEndTime(int lap) const;  // 1-based; -1 outside what is stored
  void SetLapStart(float t);
  bool IsRunning(int minimumRules) const;
  // The car met timing line `line` at session time t (its own crossing, from the steward).
  void OnTimingTrigger(int line, float t);
  void CrossLine(float lapTime, float crossingTime, int line, int lapCount);
  void SetFinished();

  // Decisions every node applies alike through records.
  void SendRetireEvent(bool retired);
  void ApplyRetireEvent(const PackedRecord &record);
  void Disqualify(const char *text);
  void ApplyDisqualify();
  void GiveStopGo(const char *text, int value);
  void ApplyStopGo(const PackedRecord &record);
  void SendPenaltyServed();
  void ApplyPenaltyServed();

  // A saved state: the record's own part of it.
  struct SavedState {
    int position, classPosition, laps, nextLine, lapState, finishStatus, retireReason, stopGoCount;
    StopGoPenalty stopGo[STOP_GO_ROOM];
    int gridPosition;
    float gridTime, bestLap, bestSplit1, bestSplit2, totalFines, elapsedLap;
    int startState;
  };
  void SaveState(SavedState &out, float now) const;
  void RestoreState(const SavedState &saved, float now);

private:
  bool OnPitLane() const;
  void QueueOwnEvent(int type, int length);

public:
  // ---- The race rules: start, caution, blue-flag, track-cut and wrong-way conduct (racerules.cpp) ----
  // `startState` is the car's caution state: 2 placed on the grid, 3 race not started, 5 racing,
  // 9 released from a rolling start until its first crossing, 10 in the caution queue.
  struct CutState {
    bool active;
    int laps, position, pitLane;
    float raceDistance, time, lowestHeading;
  };
  CutState cut{};
  int cutCount = 0;
  int cutsOnLastLap = 0;
  bool passChecked = false;
  float accelerateTimer = 0.0f;
  float slowTimer = 0.0f;
  float referenceGap = 0.0f;
  float lastGap = 0.0f;
  float passTimer = -FLT_MAX;
  int carFollowed = INT_MAX;
  float carFollowedSince = -FLT_MAX;
  int lastStayBehindTarget = -2;
  float lastStopGoTime = -FLT_MAX;
  bool blueFlagMark = false;
  int blueFlagCar = -1;
  float blueFlagTime = 0.0f;

  void ResetStartState();  // the rule state back to a fresh session's
  void SetCautionState(bool entering);
  // Whether the car stands on its grid spot; strict is the green light's test, which
  // disqualifies a player's car that fails it.
  bool CheckStart(bool strict, bool showMessage);
  // passMode 0 the running conduct, 1 the pass check at the green, 2 at the finish, other
  // values at the pit entrance.
  void CheckCautionRules(float dt, int passMode);
  void CheckFormationConduct(float dt);
  void CheckFlagConduct(float dt);
  void CheckBlueFlags(float dt);
  void Update(float dt);  // 40 Hz for the local player's car: track cuts, wrong way, blue flags
  void ShowCautionLapMessage(int slotToFollow);
  void Warn(const char *text);
  void Warn2(const char *text, const char *text2);
  void GiveStopGoOnce(const char *text);
  // Endurance quarters (stewardquarters.cpp): the last quarter reached and the position and
  // class position held at each; -1 unset.
  int quarterReached = 0;
  int quarterPositions[4] = {-1, -1, -1, -1};
  int quarterClassPositions[4] = {-1, -1, -1, -1};
  int NoteQuarter(int quarter);

private:
  void RuleDisqualify(const char *text);
  void UpdateCautionAtLine(float t);
  void UpdateTrackCut(float dt, float outside);
  void UpdateWrongWay(float dt);
};

}  // namespace ktrn
