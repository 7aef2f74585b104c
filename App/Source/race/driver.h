// The driver part of a slot: the base of every `Slot` record. It owns the car's vehicle and
// scoring record and decides the car's controls; its driving comes with the driver issue.
#pragma once
#include <cstdint>

#include "race/vehiclescoring.h"
#include "vehicle/vehicle.h"

namespace ktrn {

class Slot;
struct PathSpot;

class Driver {
public:
  Slot *owner;               // null until SetOwner
  int index;                 // the slot index; -1 until SetIndex
  const PathSpot *pitSpot;   // the car's pit spot, found at the full restart
  Vehicle vehicle;
  VehicleScoring scoring;
  uint8_t relinkPath;    // the next path update rebuilds the look-ahead list
  uint8_t wantsPitLane;  // the driver asked for a pit stop
  int branch;            // 0 on the track, 1 on the pit lane

  Driver();
  Driver(const Driver &) = delete;
  Driver &operator=(const Driver &) = delete;

  void SetOwner(Slot *slot);  // into the driver, its vehicle, pit-stop model and scoring
  void SetIndex(int i);

  // The driving of the driver issue; until then a car gets no controls from its driver.
  void Update();
  void Restart(bool full);
  void ResetForStart(bool onPitLane);
  void ResetPath();
  void ForgetCar(Slot *car);
  void CancelPit();         // withdraws any pit-stop request
  bool StartDriving();      // releases the driver; true when it stays stopped
  void SetBranch(int b);    // 0 or 1 only
};

}  // namespace ktrn
