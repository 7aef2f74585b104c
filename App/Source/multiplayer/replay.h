// The replay recorder and player.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

struct PackedRecord;

enum ReplayMode { REPLAY_OFF = 0, REPLAY_RECORDING, REPLAY_VIEWING };

class Replay {
public:
  int mode = REPLAY_OFF;  // ReplayMode; while a file is viewed the cars follow the tape

  GRes Setup();
  GRes Init();
  GRes Restart();
  void UpdatePlayback();  // per frame: due events of a viewed replay
  void RecordIncoming();  // per frame: keeps the received records
  void RecordFrame();     // per frame: keeps the frame's own records
  // The vehicle-state record of a slot at the tape's present playback time and that time;
  // false when the tape holds none.
  bool GetVehicleRecord(int slotIndex, PackedRecord &record, float *time);
  GRes Post();
  GRes Exit();
};

extern Replay replay;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
