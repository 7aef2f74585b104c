// The whole sample content: the circuit and the car from the two parameter files of a source
// folder, and the files a headless race needs around them (game databases, surfaces, the menu
// placeholder, a configuration and its profile).
#pragma once
#include <string>
#include <vector>

#include "tools/zektool/gencar.h"
#include "tools/zektool/gentrack.h"

namespace zekgen {

// The texts of the shared files.
std::string OfficialGdbText(const TrackSpec &track, const CarSpec &car);
// The picture of the sample's car class (the season pages' class icon): a W x H TGA of a gold
// rimmed panel with a chequered flag and the class's colours.
std::vector<unsigned char> ClassBadge(int width, int height);
std::string DifficultyText();
std::string SurfacesText();
std::string MenuText();
// The core shader archive "gfx.zek" in OUTDIR: the files of SRCDIR's "shaders" folder (our
// shader files and the GLSL programs they name).
bool WriteCoreShaders(const std::string &srcDir, const std::string &outDir);

// The profile's and the configuration's settings, written by the program's own writers.
bool WriteHeadlessConfig(const std::string &outDir);
bool WriteHeadlessProfile(const TrackSpec &track, const CarSpec &car, const std::string &outDir);
// "Windowed.ini" (the OpenGL device, mode 0 in a window) and its profile folder
// "UserData\Windowed\" with the headless profile's values.
bool WriteWindowedConfig(const std::string &outDir);
bool WriteWindowedProfile(const TrackSpec &track, const CarSpec &car, const std::string &outDir);
// A profile of the sample's race in FOLDER as FILE, with the "Shadows" setting given.
bool WriteSampleProfile(const TrackSpec &track, const CarSpec &car, const std::string &outDir, const char *folder,
                        const char *file, int shadows);

// The dedicated server's installed height caches "GameData/Locations/HAT_Dedicated/<race>.hat",
// one per layout, timed a second after the newest of the track, its archive and "specialfx.tec"
// (which must be written first).
bool WriteServerHeightCaches(const TrackSpec &track, const std::string &outDir);

// Reads SRCDIR/track.ini and SRCDIR/car.ini and writes everything below OUTDIR. False with a
// message on standard error.
bool GenerateSample(const std::string &srcDir, const std::string &outDir);

}  // namespace zekgen
