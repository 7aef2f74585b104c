/*
 * Traces each call except the message pump and reports success without touching a window, so
 * PumpMessages never returns the quit value.
 */
#include "osman.h"

#include "util.h"

namespace ktrn {

GRes OSMan::Enter() {
  TRACE(2, "Entered OSMan::Enter()");
  return 0;
}

void OSMan::Exit() { TRACE(2, "Entered OSMan::Exit()"); }

GRes OSMan::CreateMainWindow(long, long, long) {
  TRACE(2, "Entered OSMan::CreateMainWindow()");
  return 0;
}

void OSMan::DestroyWindows() { TRACE(2, "Entered OSMan::DestroyWindows()"); }

int OSMan::PumpMessages() { return 0; }

}  // namespace ktrn
