// The driver part of a slot: the base of every `Slot` record. It owns the car's vehicle and
// scoring record, reads the driver's talent, holds the car on the grid and in its pit, and runs
// the 40 Hz tick that decides an AI car's controls. Lateral values are metres across the track,
// positive on the side a waypoint's `perp` points to (left).
//
// The work is split by topic: driver.cpp (the record, its restarts, talent and the tick),
// driverpath.cpp, drivercontrol.cpp, drivertraffic.cpp and driverracecraft.cpp (the AI
// driving), driverstrategy.cpp (race scripts, pit strategy, the lap decision and requests).
#pragma once
#include <cfloat>
#include <cstdint>

#include "race/vehiclescoring.h"
#include "vehicle/vehicle.h"

class DataTree;

namespace ktrn {

class Slot;
class VehGraphics;
struct PathSpot;
struct Waypoint;

enum DrivingMode {
  MODE_RACING = 0,
  MODE_LOST_CONTROL = 1,        // full brake, no throttle until slow or gripping again
  MODE_CONTROL_REGAINED = 2,    // one tick; becomes Racing
  MODE_LEAVING_PIT = 3,         // driving away until the distance to the pit spot grows
  MODE_IN_PIT_BOX = 4,          // held in the pit box (race)
  MODE_IN_GARAGE = 5,           // held in the garage (other sessions)
  MODE_REVERSING = 6,           // backing out after getting stuck
  MODE_STOPPING_AFTER_REVERSE = 7
};

enum RaceEventKind {
  RACE_EVENT_ENGINE = 0, RACE_EVENT_BRAKES, RACE_EVENT_GEARBOX, RACE_EVENT_SUSPENSION, RACE_EVENT_STALL,
  RACE_EVENT_DOES_NOT_START, RACE_EVENT_NONE
};

enum {
  DRIVER_TRAFFIC = 5,        // nearest other cars kept
  DRIVER_TRACKED = 5,        // per-car passing memories
  DRIVER_LOOK_AHEAD = 20,    // the current waypoint and the next nineteen
  DRIVER_RACE_EVENTS = 5,
  DRIVER_PIT_STOPS = 36,
  DRIVER_COMPOUND_CHOICES = 8,
  DRIVER_REQUEST_CAPACITY = 10,
  DRIVER_SCRIPT_CHARS = 19   // the longest race-script name
};

// The traffic logic's "nothing there" distance and speed cap.
#define DRIVER_NO_TRAFFIC 999999.0f

// One of the nearest other cars, seen along this car's heading.
struct TrafficEntry {
  Slot *car;
  float lateral;           // its offset across this car's heading
  float forward;           // and along it
  float lateralSpeed;
  float closingSpeed;
  float lineOffset;        // its offset from the look-ahead line
  float pathSpeed;         // its speed along the path
  float distanceSquared;   // DRIVER_NO_TRAFFIC: empty
  const Waypoint *waypoint;
  int tracked;             // index into trackedCars; -1 none
};

// What the driver remembers of one car it is deciding to pass.
struct TrackedCar {
  int lookAheadEntry;  // the look-ahead entry of the car's waypoint; -1 none
  uint8_t matched;
  int slotIndex;       // -1 none
  int passingState;
  float decisionTime;  // -999 after a restart
  float aggression;
};

struct RaceEvent {
  int32_t lap;   // -1 none
  int32_t kind;  // RaceEventKind
};

struct PitStop {
  int32_t lap;    // the lap on which to stop (a run's last lap outside races)
  float fuel;     // litres to take on; 9999.9 not set
  int32_t kind;
  int32_t flags;  // 8: a planned stop
};

struct DriverRequest {
  int32_t kind;
  void *object;
};

class Driver;

// What a saved session keeps of a driver. Taken from one driver, it gives another the same
// talent, race script, pit strategy and held state.
struct DriverSnapshot {
  RaceEvent raceEvents[DRIVER_RACE_EVENTS];
  float pendingTime;
  // Talent.
  float minRacingSkill, steerLock, startAbility, startStalls, qualifyingAbility, raceAbility, rainAbility,
      passing, crash, composure, composureSwing, completedLapsPercent;
  char scriptName[DRIVER_SCRIPT_CHARS + 1];
  float basePace, trackAggression;
  int32_t startLane;
  float corneringAdd, corneringMult, consistency, tcGripThreshold, tcThrottleFract, tcResponse;
  // From the composure state to the weave values.
  float composureLoss;
  int32_t mode;
  float pitSpotDistance, plusTurn, minusTurn, nextLeaveCheck, standingSpeedCap, pace;
  int32_t racingAllowed;
  uint8_t followWeave;
  int32_t wantsPitLane, branch, stuckThreshold;
  float reactionTimer;
  int32_t lastPhase;
  float blipStart, blipNext;
  uint8_t blipRising;
  int32_t rightPull, leftPull;
  float strengthPace, wetPace, weavePeriod, weaveAmplitude;
  // Pit strategy.
  int32_t plannedStops;
  PitStop stops[DRIVER_PIT_STOPS];
  int32_t stopIndex;
  float fuelPerLap, firstFuel;
  int32_t setupCompound;
  uint8_t unplannedStop;
  uint8_t driving, pitApproach;
};

// The steward's start-light base time and session end as the driver reads them each tick.
// The steward writes them when it sets its countdown and its session end; both are FLT_MAX
// (unset) until then.
struct StewardTimes {
  float countdownBase = FLT_MAX;
  float sessionEnd = FLT_MAX;
};
extern StewardTimes stewardTimes;

class Driver {
public:
  // ---- Identity and members ----
  Slot *owner;               // null until SetOwner
  int index;                 // the slot index; -1 until SetIndex
  const PathSpot *pitSpot;   // the car's pit spot, found at the full restart
  Vehicle vehicle;
  VehicleScoring scoring;

  // ---- Timers and flags of the race logic ----
  float pitDecisionTime;     // when the next pit decision is taken; FLT_MAX none
  uint8_t relinkPath;        // the next path update rebuilds the look-ahead list
  RaceEvent raceEvents[DRIVER_RACE_EVENTS];
  float failureDelay;
  float pendingTime;         // when the tick puts the car into its pit box or garage; FLT_MAX none

  // ---- Traffic ----
  TrafficEntry traffic[DRIVER_TRAFFIC];
  TrackedCar trackedCars[DRIVER_TRACKED];
  int passingCount;

  // ---- Path following ----
  const Waypoint *lookAhead[DRIVER_LOOK_AHEAD];
  float lookSpeed[DRIVER_LOOK_AHEAD];
  float distanceToWaypoint;
  int firstOverLimitWaypoint;
  float limitAhead;          // 9999 none
  float minMargin;           // 9999 none
  const Waypoint *pitApproachWaypoint;
  float lateralTarget, lateralBase, lateralCommand;
  float holdUntil;
  float smoothedTarget;
  float holdDirection;
  float corridorLow, corridorHigh;
  float reachLeft, reachRight, reachStraight;
  float pitLateralTarget;    // 0 none
  float lateralOffset;       // the car's offset from the current waypoint's line
  float speed;
  float speedRatio;
  float waypointDistance;
  float unwrappedDistance;   // laps driven times lap length plus the waypoint's distance
  int lapCounter;            // -1 after a reset
  bool onTrack;
  float forcedLateral, previousForcedLateral;  // FLT_MAX none
  float speedFactor;
  int lookIndex;             // 1..4; 0 while parking
  int stuckCounter, stuckThreshold;
  float nextStuckCheck;
  float now;                 // the session clock as this tick saw it
  float tickSpeedCap;        // DRIVER_NO_TRAFFIC every tick
  float standingSpeedCap;    // DRIVER_NO_TRAFFIC or a pit-lane limit
  bool waypointChanged;
  float forward[2];          // x and z of the heading
  // HeadingOf(forward), kept with the bits of the forward it was worked out from.
  float forwardHeading;
  uint32_t forwardHeadingBits[2];
  bool forwardHeadingKnown;
  Vector3 changePosition;    // where the car was at the last waypoint change
  float changeDistance;      // distance driven since
  bool followWeave;          // the lateral target is the weave offset
  float weaveOffset, weavePeriod, weaveAmplitude;
  float startDistance;       // 9999.9 for a grid start, 0 from the pit or garage

  // ---- Control outputs ----
  float steering, throttle, throttleTarget, brake;
  bool pitApproach;          // driving into its pit spot
  int racingAllowed;         // 1 may race for position
  bool stopped;              // set by Stop; the driver cannot be released

  // ---- Start ----
  float reactionTimer;
  int lastPhase;             // SessionPhase seen last
  float blipStart, blipNext;
  bool blipRising;

  // ---- Requests ----
  DriverRequest *requests;   // owned
  int requestCapacity;
  int requestCount;          // the last used index; -1 empty

  // ---- Yielding ----
  int passSide;              // -1, 0, 1
  int yieldTicks;
  float yieldDistance;
  Slot *yieldCar;            // the car being let by
  Slot *teamMate;            // the other car of this car's pit

  // ---- Talent and derived values ----
  float minRacingSkill, steerLock, startAbility, startStalls, qualifyingAbility, raceAbility, rainAbility,
      passing, crash, composure, composureSwing, completedLapsPercent;
  char scriptName[DRIVER_SCRIPT_CHARS + 1];
  float basePace, trackAggression;
  int startLane;             // 0..2
  float corneringAdd, corneringMult, consistency, tcGripThreshold, tcThrottleFract, tcResponse;
  float composureLoss;
  float pace, strengthPace, wetPace;

  // ---- Mode and pit ----
  int mode;                  // DrivingMode
  float pitSpotDistance;
  float plusTurn, minusTurn; // 1 or -1: the look-ahead turns that way
  float nextLeaveCheck;
  int wantsPitLane;          // 0/1
  int branch;                // 0 main track, 1 pit lane
  int rightPull, leftPull;   // narrow the corridor on that side
  int plannedStops;
  PitStop stops[DRIVER_PIT_STOPS];
  int stopIndex;             // the next stop
  float fuelPerLap, firstFuel;
  int setupCompound;
  bool unplannedStop;
  bool driving;              // released and driving
  int compoundChoices[DRIVER_COMPOUND_CHOICES];
  float pitDistanceSquared;

  // ---- The AI driving's own working state (outside the block the constructor zeroes) ----
  int bendState = 0;           // start discipline: 2 from a race's green light, 1 in a bend, 0 free
  int forcedSpeedKind = 3;     // of the start discipline: 1 speed - 6, 2 the speed, 3 free
  float cautionTimer = -1.0f;  // running under caution while not negative
  float weaveRedraw = 0.0f, weaveLateral = 0.0f, weaveLead = 0.0f;  // the caution weave
  bool evading = false;        // widening round a nearly stopped car ahead; kept to the next tick
  float rearUsage = 1.0f;      // traction control's view of the rear tyres' grip
  float tractionLevel = 0.0f;  // what the traction control's cut would show
  Vector3 stuckPosition{0.0f, 0.0f, 0.0f};  // where the car stood at the last stuck check
  int lostControlCount = 0;    // entries into LostControl, counted for the tools
  int gridStall = 0;           // GRID_STALL_NONE, GRID_STALLED, GRID_STALL_OVER
  float gridStallEnd = 0.0f;   // when a stalled engine catches again
  // What the car really burnt over its last whole lap on the track (0 until it is known), and
  // the fuel it had at the last crossing of the line (-1 none).
  float measuredFuelPerLap = 0.0f;
  float fuelAtLine = -1.0f;
  bool pitWishPending = false; // a stop refused while the box's other car had it: asked again once free
  // The last full braking look-ahead: its first projected waypoint, the current waypoint,
  // speed, pace factor and pit wish it started from, whether it found the way clear, and the
  // ticks it has been reused.
  const Waypoint *plannedFrom = nullptr;
  const Waypoint *plannedCurrent = nullptr;
  float plannedSpeed = 0.0f;
  float plannedFactor = 0.0f;
  int plannedPitLane = 0;
  bool plannedClear = false;
  int plannedReuses = 0;
  // The last answer of NearestOnBranch and what it was asked for.
  float nearPosition[3] = {0.0f, 0.0f, 0.0f};
  const Waypoint *nearHint = nullptr;
  int nearBranch = 0;
  const Waypoint *nearAnswer = nullptr;
  const Waypoint *nearWaypoints = nullptr;  // the path the answer lies on
  int nearWaypointCount = 0;
  bool nearKnown = false;
  // The waypoint limit speeds the braking look-ahead walks over, remembered as
  // WaypointLimitSpeed answers them: by the waypoint's index, with the waypoint's curve and speed
  // scale as bits. limitSettings holds what the stamp stands for (the car's mass, downforce and
  // tables, the driver's cornering and pace factors, the program), checked once per plan rather
  // than once per waypoint.
  struct LimitMemo {
    uint32_t key[6];  // vertical and lateral curvature, gravity x, y, z, speed scale
    uint32_t stamp;   // limitStamp when remembered; 0 never is one
    float speed;
  };
  enum { LIMIT_MEMOS = 1024 };
  LimitMemo limitMemos[LIMIT_MEMOS] = {};
  uint32_t limitSettings[7] = {};
  uint32_t limitStamp = 0;

  // ---- Shared by all drivers ----
  static bool raceStartRun;   // the start countdown runs; the first braking driver clears it
  static int composureCount;  // drivers currently losing composure

  Driver();
  ~Driver();
  Driver(const Driver &) = delete;
  Driver &operator=(const Driver &) = delete;

  // ---- Lifecycle and the tick (driver.cpp) ----
  void SetOwner(Slot *slot);  // into the driver, its vehicle, pit-stop model and scoring
  void SetIndex(int i);
  void Restart(bool full);    // the session reset; full reads talent, script and strategy again
  void ResetForStart(bool onPitLane);
  void ResetPath();
  void Update();              // the 40 Hz tick
  void TakeSnapshot(DriverSnapshot &out) const;
  void RestoreState(const DriverSnapshot &snapshot);
  bool StartDriving();        // releases the driver unless stopped; returns stopped
  void Stop();
  void SetBranch(int b);      // 0 or 1 only
  void ForgetCar(Slot *car);
  void ClearLookAhead();
  bool HasPendingTime() const { return pendingTime < FLT_MAX; }
  int GetRaceEventAt(int lap) const;  // the RaceEventKind of that lap, or -1
  int GetLastStopLap() const;
  float LapDistanceTo(Driver &other);   // other minus this, the short way round the lap
  // The same from this car's lap distance as already asked of its vehicle in this tick.
  float LapDistanceTo(Driver &other, float ownLapDistance);
  float PathDistanceTo(const Waypoint *w) const;  // w's path distance minus the current waypoint's
  // w's pit-lane distance minus the current waypoint's; 0 without w, -1 without a current one.
  float GetPitLaneGap(const Waypoint *w) const;
  // The talent of the slot's current driver from the game database's entries.
  void ReadTalent();
  void ReadTalentFrom(const DataTree &database, const char *name);
  void DrawReactionTime();
  // The pace of the AI database's adjust values for the strength setting and the session.
  float StrengthPace() const;

  // ---- AI driving: path, speed, traffic, steering, limits (driverdefaults.cpp until built) ----
  bool UpdatePath();          // false when no waypoint is found
  const Waypoint *NextWaypoint(const Waypoint *w);
  void PlanSpeed();
  // The waypoint of a branch this car is nearest, searched from a hint (FindWaypointOnBranch
  // without the check ahead). The car's own speed planning and the traffic logic of every car
  // around it ask this several times in one tick, before the car moves: the last answer is
  // kept with the position, hint, branch and path it was found for, and given again for them.
  const Waypoint *NearestOnBranch(const Waypoint *hint, int onBranch);
  void UpdateTraffic();
  bool JudgePass(Slot *carBehind, float distance);
  float ForwardHeading();  // HeadingOf(forward[0], forward[1]), worked out once per forward
  void AvoidTraffic();
  void PaceForSession();
  void SteerToLine();
  void ApplyLimits();
  void ChooseGear();
  void CheckStuck();
  void RegainControl();
  void CapSpeed(float v);
  void UpdateRaceCraft();
  float WaypointLimitSpeed(const Waypoint *w) const;
  // WaypointLimitSpeed through limitMemos; PrepareLimitMemo renews the stamp when the settings
  // it stands for have changed, and must run before the first of a plan's questions.
  void PrepareLimitMemo();
  float RememberedLimitSpeed(const Waypoint *w);
  int AimEntry() const;       // the look-ahead entry the steering aims at
  void ArriveInPit();         // stops the car on its pit spot and holds it there

  // ---- Race scripts, pit strategy and requests (driverstrategy.cpp) ----
  void ReadRaceScript();
  void BuildPitStrategy();
  // Planned stops where a stint of the race plan needs more fuel than the tank holds.
  void FitStintsToTank(int raceLaps);
  int BoxWaitLaps() const;    // 1 for a car sharing its pit box in a race: it may wait a lap for it
  void DecidePitStop();
  void RequestPit();
  void CancelPit();           // withdraws any pit-stop request
  void AdvanceStop();
  bool SetUpPitStop();
  void CheckFuel();
  void CheckSharedBoxFuel();  // two short cars of one box: one of them asks for it now
  int LapsOfFuel();
  bool CanFinishOnFuel();
  // Litres a lap takes: the plan's figure, or what the car has really burnt when that is more.
  float FuelPerLapNow() const;
  void NoteFuelAtLine();      // at each crossing of the line: the last lap's burn
  int ChooseCompound(int front);
  bool IsOffFlyingLap();
  bool IsStopDue();
  bool CheckDidNotStart();
  bool StallOnGrid();         // the engine dies on the grid; true while the car sits stalled
  bool StallsAtRelease();     // the start-failure check as the car is let go from the grid
  void UpdateGridStall();     // a stalled engine catches again and the car goes
  void AddRequest(int kind, void *object);
  void HandleRequests();
  // The decision after the finish line (its time set by the line's request): into the pits
  // once the session is over for the car, else the lap's pit decision; and the race script's
  // failures of the lap.
  void TakePitDecision();

private:
  void ClearTraffic();
  void HoldOnGrid();
  void EnterPitHold();
  void HoldInPit();
  void ApplyOutputs();
  void FindPitSpot();
};

// b - a wrapped into -pi..pi. Inline: the path and traffic logic ask it several times a tick.
inline float AngleDelta(float a, float b) {
  float d = b - a;
  if (d >= 3.14159265f)
    d -= 6.2831855f;
  else if (d <= -3.14159265f)
    d += 6.2831855f;
  return d;
}

// Whether the car's front or rear wing has come off; a car without that wing answers false.
bool FrontWingLost(const VehGraphics &graphics);
bool RearWingLost(const VehGraphics &graphics);

}  // namespace ktrn
