#include "gamesetup/careerprogress.h"

#include "shell/trace.h"

namespace ktrn {

int CareerProgress::ScanChampionships() {
  return 0;
}

int CareerProgress::CountDrivingSchoolLessons() {
  return 0;
}

}  // namespace ktrn
