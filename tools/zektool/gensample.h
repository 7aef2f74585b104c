// The whole sample content: the circuit and the car from the two parameter files of a source
// folder, and the files a headless race needs around them (game databases, surfaces, the menu
// placeholder, a configuration and its profile).
#pragma once
#include <string>

#include "tools/zektool/gencar.h"
#include "tools/zektool/gentrack.h"

namespace zekgen {

// The texts of the shared files.
std::string OfficialGdbText(const TrackSpec &track, const CarSpec &car);
std::string DifficultyText();
std::string SurfacesText();
std::string MenuText();
// The core shader archive "gfx.zek" in OUTDIR: one shader file with the level-0 fixed-function
// shaders a device falls back to.
std::string CoreShaderText();
bool WriteCoreShaders(const std::string &outDir);

// The profile's and the configuration's settings, written by the program's own writers.
bool WriteHeadlessConfig(const std::string &outDir);
bool WriteHeadlessProfile(const TrackSpec &track, const CarSpec &car, const std::string &outDir);

// Reads SRCDIR/track.ini and SRCDIR/car.ini and writes everything below OUTDIR. False with a
// message on standard error.
bool GenerateSample(const std::string &srcDir, const std::string &outDir);

}  // namespace zekgen
