#include "gui/options.h"

#include <cstring>

#include "shell/trace.h"

namespace ktrn {

Options::Options() : frontEndMode(0), setupCount(0), inMenus(false) {}

void Options::ParseCommandLine(const char *commandLine) {
  if (commandLine && strstr(commandLine, "skipoptions")) frontEndMode = 2;
}

int Options::Setup() {
  TRACE(2, "Entered Options::Setup()");
  if (frontEndMode == 2 && setupCount++ == 0) return 0;
  return 1;
}

int Options::PollState() { return FRONTEND_END; }

GRes Options::Restart() {
  TRACE(2, "Entered Options::Restart()");
  inMenus = false;
  return 0;
}

GRes Options::Post() {
  TRACE(2, "Entered Options::Post()");
  return 0;
}

}  // namespace ktrn
