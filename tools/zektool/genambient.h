// The sample's sounds made here: the track's ambient sources (the crowd, air horns, the public
// address and the pit-exit horn) and the pit crew's work (jack, wrenches, fuel, drops and the
// start signals), all generated from noise and tones.
#pragma once
#include <string>
#include <vector>

namespace zekgen {

struct AmbientFile {
  std::string name;  // below the sound folder, with the program's backslashes or slashes
  std::vector<unsigned char> bytes;
};

// "Ambient/fans_normal_1.wav", "Ambient/air_horns_1..3.wav", "Ambient/announcer_1.wav",
// "Ambient/pithorn.wav": 8-bit mono WAVE files at 11025 Hz.
std::vector<AmbientFile> AmbientSoundFiles();
// The pit samples: the silent file of ids 0..80 and one audible file per id 81..94.
std::vector<AmbientFile> PitSoundFiles();
// Both sets under outDir's "GameData/Sounds/".
bool GenerateSampleSounds(const std::string &outDir);

}  // namespace zekgen
