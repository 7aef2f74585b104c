// The hot-lap recorder and its ghost car.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class HotLap {
public:
  GRes Init();
  GRes Restart(int mode);
  void UpdatePlayback();
  void RecordFrame();
  GRes Post();
};

extern HotLap hotLap;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
