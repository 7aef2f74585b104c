/*
 * Runs two generators in order; if the first fails, the second is skipped.
 */
#include "tools/zektool/genhud.h"

#include "tools/zektool/genstex.h"
#include "tools/zektool/genui.h"

namespace zekgen {

bool GenerateHud(const std::string &outDir) { return GenerateStex(outDir) && GenerateUi(outDir); }

}  // namespace zekgen
