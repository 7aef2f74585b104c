/*
 * Supplies the trace folder and a program entry that returns 0.
 */
#include "util.h"

namespace ktrn {

const char *TraceFolder() { return "UserData\\Log\\"; }

int ProgramMain(int, char **) { return 0; }

}  // namespace ktrn
