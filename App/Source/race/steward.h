// The race steward: session phases, flags, start lights, standings and results.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class Steward {
public:
  GRes Setup();
  GRes Init();
  GRes Restart();
  void Update();  // per frame: grid, standings, session phases
  GRes Post();  // writes the results files
  int MarshalPostCount();  // marshal posts along the track (none without a track)
  float MarshalPostDistance(int index);  // lap distance of a marshal post in metres
};

extern Steward steward;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
