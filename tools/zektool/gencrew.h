// The pit crew's generated content: its lists and scripts in the pits folder, the figures,
// meshes and motions they name packed in the pits folder's archive, and the pit marshal's
// definition file (the crew's sounds are made with the other sounds, genambient).
#pragma once
#include <string>

namespace zekgen {

// From srcDir/characters/pit: the list files ("*.ANI") and scripts ("*.TXT") into outDir's
// "Scripts/", every recipe ("*.anim") built into "Scripts/PITANIMS.ZEK" (a '$' in a mesh name
// stands for the rig types "R" and "F", one in a motion name for the fuel-cap variants 1 to 4),
// and "PitMarshall.ani" into "GameData/Animations/Objects/".
bool GenerateSamplePitCrew(const std::string &srcDir, const std::string &outDir);

}  // namespace zekgen
