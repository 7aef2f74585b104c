// Career progress: championships found and driving-school lessons.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class CareerProgress {
public:
  int ScanChampionships();  // championship files found (none yet)
  int CountDrivingSchoolLessons();  // driving-school lessons found (none yet)
};

extern CareerProgress careerProgress;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
