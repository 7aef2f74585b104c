// The pit-stop model of one car: its pit menu, the stop's state machine and its crew. Every
// car's vehicle holds one.
#pragma once
#include <cstdint>

namespace ktrn {

class Slot;
struct PackedRecord;

enum PitState { PIT_NONE = 0, PIT_REQUESTED, PIT_ON_PIT_LANE, PIT_IN_BOX, PIT_SERVICED };

// The pit menu's tasks: 0 driver change, 1 penalty stop, 2 fuel, 3 and 4 front and rear tyres,
// 5 bodywork, 6 front wing, 7 rear wing, 8 suspension, 9 mechanical service.
enum { PIT_TASK_COUNT = 10, PIT_TASK_SUSPENSION = 8, PIT_TASK_SERVICE = 9 };

// One option of the pit menu: a task whose count is 1 offers nothing; a needed task has count
// 2, index 1 and current 1.
struct PitTask {
  int32_t count;    // choices
  int32_t index;    // the chosen one
  int32_t current;  // the value before the stop
};

class PitAction {
public:
  Slot *owner;
  int slotIndex;  // the owner of its event records
  int state;      // PitState
  uint8_t inUse;  // the car is in a pit stop (the state records of remote cars carry it)
  uint8_t onPitLane;  // the car is on the pit lane, from its entry to its exit
  PitTask tasks[PIT_TASK_COUNT];

  PitAction();

  bool IsInUse() const { return inUse != 0; }
  // Marks a task needed or not; a task index outside the menu changes nothing.
  void SetTaskNeeded(bool needed, int task);

  // The stop itself comes with the pit-stop issue; these keep their places in the session.
  void Reset();
  void Init(const char *graphicsSpecPath);
  void LoadCrewModels();
  void ResetCrews();
  void Update(double time);
  void UpdateCrews(float frameTime, double time);  // the crews' animation, once per frame
  void UpdateScript();
  void StartOnTrack();
  void StartInGarage();
  void MoveCrewToPit(int pit);
  void ApplyStateRecord(const PackedRecord &record);
};

}  // namespace ktrn
