/*
 * Defines the shared time state, set before any constructor runs.
 */
#include "shell/gameclock.h"

namespace ktrn {

constinit GameClock frameClocks = {0.0, 0.0, 0.0, 0.0, 0, 0.0};
double timeScale = 1.0;

}  // namespace ktrn
