// The pit crew's generated content: the pit work's samples as short silent WAVE files.
#pragma once
#include <string>

namespace zekgen {

// The fifteen pit samples ("null.wav" and the fourteen of ids 81..94) under outDir's sound
// folder "GameData/Sounds/PIT/".
bool GenerateSamplePitSounds(const std::string &outDir);

}  // namespace zekgen
