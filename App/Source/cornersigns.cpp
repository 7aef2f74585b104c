/*
 * Each step of both sign classes writes one trace line at level 2 and returns 0, so calling them
 * in any order, or repeatedly, changes nothing in the classes.
 */
#include "cornersigns.h"

#include "util.h"

namespace ktrn {

GRes CornerSigns::Init() {
  TRACE(2, "Entered CornerSigns::Init()");
  return 0;
}

GRes CornerSigns::Restart() {
  TRACE(2, "Entered CornerSigns::Restart()");
  return 0;
}

GRes CornerSigns::Post() {
  TRACE(2, "Entered CornerSigns::Post()");
  return 0;
}

GRes PitExitSigns::Init() {
  TRACE(2, "Entered PitExitSigns::Init()");
  return 0;
}

GRes PitExitSigns::Restart() {
  TRACE(2, "Entered PitExitSigns::Restart()");
  return 0;
}

GRes PitExitSigns::Post() {
  TRACE(2, "Entered PitExitSigns::Post()");
  return 0;
}

}  // namespace ktrn
