// The pit-lane table: which cars drive on the pit lane, whether a computer car held in its pit
// box or garage may leave, and the nearest car ahead of a car on the pit lane.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class Driver;
class Slot;

enum { PIT_LANE_ENTRIES = 16 };  // slots 0..15; the safety car is never in the table

class PitLaneTraffic {
public:
  Driver *cars[PIT_LANE_ENTRIES];  // by slot index: a driver on the pit lane, or null
  float releaseTime;               // session time after which the next car may leave

  GRes Init();   // clears the table and re-assigns every used slot's pit
  GRes Reset();  // clears the entries and the release time
  void SetOnPitLane(Driver *driver, bool on);  // an index outside the table changes nothing
  bool MayLeavePits(Driver *driver);
  Slot *FindCarAhead(int slotIndex);  // null when the car is not in the table or nothing is ahead
};

extern PitLaneTraffic pitLaneTraffic;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
