// The pit-stop model of one car: its pit menu, the race's stop plan taken from the setup, the
// stop's state machine and the service timetable. Every car's vehicle holds one. Each change of
// the stop state travels as a pit record, so remote and replayed cars run the same machine.
#pragma once
#include <cstdint>

#include "gamesetup/carsetup.h"

namespace ktrn {

class Slot;
class TireBrand;
struct PackedRecord;
class CinematicDirector;

enum PitState { PIT_NONE = 0, PIT_REQUESTED, PIT_ON_PIT_LANE, PIT_IN_BOX, PIT_SERVICED };

// The pit menu's tasks: 0 driver change, 1 penalty stop, 2 fuel, 3 and 4 front and rear tyres,
// 5 bodywork, 6 front wing, 7 rear wing, 8 suspension, 9 mechanical service.
enum {
  PIT_TASK_DRIVER = 0,
  PIT_TASK_PENALTY = 1,
  PIT_TASK_FUEL = 2,
  PIT_TASK_FRONT_TYRES = 3,
  PIT_TASK_REAR_TYRES = 4,
  PIT_TASK_BODY = 5,
  PIT_TASK_SUSPENSION = 8,
  PIT_TASK_SERVICE = 9,
  PIT_TASK_COUNT = 10,
  PIT_PLAN_ENTRIES = 8,
  PIT_STATE_RECORD = 5  // the pit record type that carries a state
};

// A plan entry whose stop was taken or passed: no lap number matches it.
#define PIT_PLAN_USED (-2147483647 - 1)
// Litres per second the fuel hose delivers.
#define PIT_FUEL_RATE 2.9f

// One option of the pit menu. A task whose count is 1 offers nothing; a needed task has count
// 2, index 1 and current 1.
struct PitTask : SetupRange {
  int32_t current;  // the value before the stop
  PitTask() : current(0) {}
};

struct PitPlanEntry {
  int32_t lap;         // the lap after which the stop is due; PIT_PLAN_USED once taken
  int32_t fuelChoice;  // the fuel task's index for the stop
};

// What a saved session or a replay keeps of a stop. Absolute times are stored relative to the
// session time of the save.
struct PitSnapshot {
  PitTask tasks[PIT_TASK_COUNT];
  uint8_t onPitLane, approaching;
  int32_t state;
  float stateTime, requestTime;
  uint8_t serviced, held;
  float arrivalTime, serviceStart, serviceEnd, lastUpdate, lastStopDuration;
  float repairsStart, repairDuration;
  float fuelAtStart, fuellingStart, engineDelay, fuelTarget;
  int32_t taskDone[PIT_TASK_COUNT];
  float wheelStart, wheelEnd, wheelWorkTime, frontShare, rearShare, fuellingTime, driverChangeTime;
  float repairEnds[5];
  // The pit-stop script of the player's car: running, and where its player stood (a script
  // that had switched to the temporary pit camera instead keeps no player state).
  uint8_t scriptRunning, scriptCamera;
  int32_t scriptState, scriptEvent, scriptControlTaken;
  float scriptClock, scriptEventClock;
  float scriptTriggers[4];
  uint8_t scriptTriggerFlag;
};

// The pit-stop script player a car's pit model owns. A copy of the model gets a player of its
// own, reset, so no two models share one script.
class PitScriptPlayer {
public:
  CinematicDirector *director;
  PitScriptPlayer();
  ~PitScriptPlayer();
  PitScriptPlayer(const PitScriptPlayer &);
  PitScriptPlayer &operator=(const PitScriptPlayer &) { return *this; }
};

class PitAction {
public:
  Slot *owner;
  int slotIndex;  // the owner of its event records
  PitTask tasks[PIT_TASK_COUNT];
  const TireBrand *tireBrand;
  int frontCompound, rearCompound;  // -1 until set
  int plannedStops;                 // 0..8; -1 after a reset
  PitPlanEntry plan[PIT_PLAN_ENTRIES];
  float lapsPerLitre;
  uint8_t onPitLane;    // from the pit-lane entry to its exit
  uint8_t approaching;  // heading for the box, until the car passed its pit spot's waypoint
  int state;            // PitState
  float stateTime;      // of the last state record
  float requestTime;    // the stop was requested or the pit lane entered
  uint8_t serviced;     // the service of this stop has begun
  uint8_t held;         // stands still in its box and may be serviced
  uint8_t inUse;        // held in the box (the state records of remote cars carry it)
  float arrivalTime, serviceStart, serviceEnd, lastUpdate, lastStopDuration;
  float repairsStart, repairDuration;
  uint8_t scriptRunning;
  float fuelAtStart, fuellingStart, engineDelay, fuelTarget;
  int32_t taskDone[PIT_TASK_COUNT];
  float wheelStart, wheelEnd;
  uint8_t menuShown;
  float wheelWorkTime, frontShare, rearShare, fuellingTime;
  float driverChangeTime;
  float repairEnds[5];  // tasks 5..9
  // How long this car's drivers take to swap (0 quick .. 1 slow).
  float driverChangeFactor;
  // Whether the car's driver takes the stop it reached. A driver without its own pit planning
  // declines, so the car is not held; the tools and the driver's pit strategy set it.
  uint8_t driverAcceptsStop;
  // Whole seconds the penalty now due holds the car in its box.
  int penaltyHold;
  int pitLaneVisits;  // times the car left the pit lane this session (its stop count)
  // The pit-stop script: its player, whether the camera was switched to the temporary pit
  // view instead, and the four times of the stop's schedule the script waits for (the
  // fuelling's start, the wheels' start, the second axle's start and the wheel work left).
  PitScriptPlayer script;
  uint8_t scriptCamera;
  float scriptTriggers[4];

  PitAction();

  bool IsInUse() const { return inUse != 0; }

  // ---- Menu ----
  void SetTaskNeeded(bool needed, int task);  // a task outside the menu changes nothing
  void NextOption(int task);
  void PreviousOption(int task);
  void SetFuelAmount(float litres);
  void SetPenaltyStop(bool needed);
  void SetDriverChoice(int driver);
  int GetCompoundOption(int option) const;
  float FuelTarget() const { return float(tasks[PIT_TASK_FUEL].Value()); }

  // ---- Setup and plan ----
  void ApplyVehicleSetup(const CarSetup &setup);
  // The plan's eight laps from the starting fuel: stop k comes after the laps the fuel of the
  // start (or of stop k-1) lasts, less the stint offset. Fuels are litres of each stop.
  void BuildPlan(float startFuel, float perLitre, int stintOffset, int stops, const float stopFuels[PIT_PLAN_ENTRIES]);
  void OnLapCompleted(int lap);

  // ---- Lifecycle ----
  void Reset();
  void Init(const char *graphicsSpecPath);
  void LoadCrewModels();
  void ResetCrews();
  void SelectCrew();
  void Update(double time);
  void UpdateCrews(float frameTime, double time);  // the crews' animation, once per frame
  void UpdateScript();
  // Starts the pit-stop script (the pits folder's "pitstop.grd", event "Pitstop"), or the
  // temporary pit camera when "Locked Pit Cam" is set or the script does not start.
  void StartScript();
  // Stops the script, or gives the camera its previous mode when it had been switched instead.
  void StopScript();
  void StartOnTrack();
  void StartInGarage();
  void MoveCrewToPit(int pit);

  // ---- State machine ----
  void SetState(int newState);
  void RequestStop();
  void CancelRequest();
  // A state record: a state byte above 4 is not a state and the record is dropped.
  void ApplyStateRecord(const PackedRecord &record);
  void EnterPitLane();
  void ExitPitLane();
  bool IsInPitBox();
  int GetPitMateState() const;
  // The player who drove himself into his box is shown the pit-stop screen; his stop begins
  // when he confirms it there. True while that screen waits for him (the car on the pit lane,
  // the screen opened this stop).
  bool AwaitsConfirmation() const;
  // The player's confirmation: the car standing in its box is taken in and the crew serves it.
  // False, changing nothing, for any car but the local player's, outside state 2 or away from
  // the box.
  bool ConfirmStop();

  // ---- The stop ----
  void BeginStop(float time);
  void ScheduleStop(float time, bool real);
  float ComputeStopPlan(bool real);
  void UpdateService(float time);

  void SaveState(PitSnapshot &snap, float now) const;
  void RestoreState(const PitSnapshot &snap, float now);

private:
  void QueueState(int newState, float time);
  void OpenPitScreen();
  void TakeIntoBox(float time);
};

// The compound number the crew and the AI use for a compound name: "Hard Compound" 2 ..
// "Monsoon Compound" 7, anything else 1; any case.
int CompoundNumberFromName(const char *name);

// Every car's crews deleted (their actors, motions and instances given back): called as the
// animation manager ends a session, before it frees what is left and the scene goes.
void ReleasePitCrews();

// Whether a car gets its pit crews when it loads: the local player's car always, every other
// car driven on this node (not a remote, replayed or ghost car) only at the full "Pitcrew
// Detail" (2); slots 0 to 15 only.
bool CarGetsPitCrews(const Slot *car);
// The crews are read reduced (the chief's script alone, no wheels carried) at "Pitcrew Detail"
// 0 and in a time trial.
bool PitCrewsReduced();
// A car's crew that serves its stops (0) or its penalty (1); null when it has none.
class PitCrew;
PitCrew *PitCrewOf(int slotIndex, int which);

}  // namespace ktrn
