#include "multiplayer/hotlap.h"

#include "shell/trace.h"

namespace ktrn {

GRes HotLap::Init() {
  TRACE(2, "Entered HotLap::Init()");
  return 0;
}

GRes HotLap::Restart(int) {
  TRACE(2, "Entered HotLap::Restart()");
  return 0;
}

void HotLap::UpdatePlayback() {}

void HotLap::RecordFrame() {}

GRes HotLap::Post() {
  TRACE(2, "Entered HotLap::Post()");
  return 0;
}

// No tape is played back yet, so no slot has a record to show.
bool HotLap::GetVehicleRecord(int, PackedRecord &, float *) { return false; }

}  // namespace ktrn
