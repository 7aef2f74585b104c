// The pit-stop camera script of the sample: the views the player's own stop is shown from.
#pragma once
#include <string>

namespace zekgen {

// The text of "pitstop.grd": the script "Pitstop", whose camera cuts follow the stop's four
// times (the hose going in, the first and the second axle's wheels coming off) and which gives
// the view back when the pit model sets its trigger two seconds before the car is let go.
std::string PitScriptText();

// Writes PitScriptText() as "Scripts/pitstop.grd" (the pits folder) under outDir.
bool GenerateSamplePitScript(const std::string &outDir);

}  // namespace zekgen
