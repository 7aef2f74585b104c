// The replay recorder and player, and the hot-lap recorder with its ghost car.
#pragma once
#include "gametypes.h"

namespace ktrn {

class Replay {
public:
  GRes Setup();
  GRes Init();
  GRes Restart();
  void UpdatePlayback();  // per frame: due events of a viewed replay
  void RecordIncoming();  // per frame: keeps the received records
  void RecordFrame();     // per frame: keeps the frame's own records
  GRes Post();
  GRes Exit();
};

class HotLap {
public:
  GRes Init();
  GRes Restart(int mode);
  void UpdatePlayback();
  void RecordFrame();
  GRes Post();
};

extern Replay replay;  // defined in globals.cpp (build order of the globals)
extern HotLap hotLap;

}  // namespace ktrn
