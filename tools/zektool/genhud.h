// `gen hud`: the HUD's sample pictures (both texture archives) and the UI assets archive,
// which carries the overlay fonts among its rows.
#pragma once
#include <string>

namespace zekgen {

bool GenerateHud(const std::string &outDir);

}  // namespace zekgen
