#include "shell/autolaunch.h"

#include "shell/config.h"

namespace ktrn {

bool AutoLaunch::IsRunning() const {
  return launched && (mode == AUTOLAUNCH_QUICKRACE || mode == AUTOLAUNCH_REPLAY);
}

}  // namespace ktrn
