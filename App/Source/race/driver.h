// The driver part of a slot: the base of every `Slot` record. It owns the car's vehicle and
// scoring record and decides the car's controls; its driving comes with the driver issue.
#pragma once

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
};

}  // namespace ktrn
