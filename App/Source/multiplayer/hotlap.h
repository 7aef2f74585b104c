// The hot-lap recorder and its ghost car.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

struct PackedRecord;

class HotLap {
public:
  GRes Init();
  GRes Restart(int mode);
  void UpdatePlayback();
  void RecordFrame();
  // The vehicle-state record of a slot at the tape's present playback time and that time;
  // false when the tape holds none.
  bool GetVehicleRecord(int slotIndex, PackedRecord &record, float *time);
  GRes Post();
};

extern HotLap hotLap;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
