// Career progress: championships found and driving-school lessons.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class CareerProgress {
public:
  // What the player has earned towards the tracks' unlock requirements.
  int trackUnlockGolds = 0;
  int trackUnlockPasses = 0;
  float credits = 0.0f;

  int ScanChampionships();  // championship files found (none yet)
  int CountDrivingSchoolLessons();  // driving-school lessons found (none yet)
};

extern CareerProgress careerProgress;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
