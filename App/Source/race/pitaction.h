// The pit-stop model of one car: its pit menu, the stop's state machine and its crew. Every
// car's vehicle holds one.
#pragma once
#include <cstdint>

namespace ktrn {

class Slot;
struct PackedRecord;

enum PitState { PIT_NONE = 0, PIT_REQUESTED, PIT_ON_PIT_LANE, PIT_IN_BOX, PIT_SERVICED };

class PitAction {
public:
  Slot *owner;
  int slotIndex;  // the owner of its event records
  int state;      // PitState
  uint8_t inUse;  // the car is in a pit stop (the state records of remote cars carry it)

  PitAction();

  bool IsInUse() const { return inUse != 0; }

  // The stop itself comes with the pit-stop issue; these keep their places in the session.
  void Reset();
  void Init(const char *graphicsSpecPath);
  void LoadCrewModels();
  void ResetCrews();
  void Update(double time);
  void UpdateScript();
  void StartOnTrack();
  void StartInGarage();
  void MoveCrewToPit(int pit);
  void ApplyStateRecord(const PackedRecord &record);
};

}  // namespace ktrn
