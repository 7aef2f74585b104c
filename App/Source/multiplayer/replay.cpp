#include "multiplayer/replay.h"

#include "shell/trace.h"

namespace ktrn {

GRes Replay::Setup() {
  TRACE(2, "Entered Replay::Setup()");
  return 0;
}

GRes Replay::Init() {
  TRACE(2, "Entered Replay::Init()");
  return 0;
}

GRes Replay::Restart() {
  TRACE(2, "Entered Replay::Restart()");
  return 0;
}

void Replay::UpdatePlayback() {}

void Replay::RecordIncoming() {}

void Replay::RecordFrame() {}

GRes Replay::Post() {
  TRACE(2, "Entered Replay::Post()");
  return 0;
}

GRes Replay::Exit() {
  TRACE(2, "Entered Replay::Exit()");
  return 0;
}

// No tape is played back yet, so no slot has a record to show.
bool Replay::GetVehicleRecord(int, PackedRecord &, float *) { return false; }

}  // namespace ktrn
