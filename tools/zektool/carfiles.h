// Reading a car as the program does, for the verbs that show or write its setup: the working
// folder's configuration and tire brands, the physics file, then a setup file over it.
#pragma once
#include <string>
#include <vector>

namespace ktrn {
class VehicleDesc;
class CarSetup;
}  // namespace ktrn

// Reads physicsFile (and setupFile when not null) into the description and setup. False, with
// the reason printed, when a file does not open, the setup is illegal or the description
// lacks what the models need. messages receives what the reads wrote to the trace log.
bool LoadCarForTool(const char *physicsFile, const char *setupFile, ktrn::VehicleDesc &desc, ktrn::CarSetup &setup,
                    std::vector<std::string> &messages);
