// The effects file "specialfx.tec": the input is read for a race whose game-database entry
// overrides a track variable, as a session reads it. The surface table must stay within its
// limits, and every surface must be found by its own first material prefix or an earlier one.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/datatree.h"
#include "fuzz/fuzz_common.h"
#include "shell/game.h"
#include "vehicle/surfaces.h"

using ktrn::SurfaceEffect;
using ktrn::SurfaceTable;
using ktrn::surfaceTable;

void Fuzz_Prepare() {
  const char gdb[] = "SeasonRaces\n{\n  SPRINT\n  {\n    GRIP = 0.9\n    AIDryGrip = 0.7\n  }\n}\n";
  if (!Fuzz_WriteFile("races.gdb", (const uint8_t *)gdb, sizeof gdb - 1) ||
      !ktrn::gameDatabase.Load("races.gdb", nullptr))
    Fuzz_Fail("cannot set up the game database");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("specialfx.tec", data, size)) Fuzz_Fail("cannot store the input on disk");
  if (!surfaceTable.ReadFile("specialfx.tec", "SPRINT")) Fuzz_Fail("an existing file was not read");
  if (surfaceTable.surfaceCount < 0 || surfaceTable.surfaceCount > SurfaceTable::kMaxSurfaces)
    Fuzz_Fail("surface count");
  for (int i = 0; i < surfaceTable.surfaceCount; ++i) {
    const SurfaceEffect &s = surfaceTable.surfaces[i];
    const std::string list = s.materials.Get();
    if (list.size() > (size_t)SurfaceEffect::kMaxMaterials) Fuzz_Fail("materials list past its limit");
    if (list.find(' ') != std::string::npos || list.find(",,") != std::string::npos ||
        (!list.empty() && (list[0] == ',' || list.back() == ',')))
      Fuzz_Fail("materials list not normalised");
    const std::string first = list.substr(0, list.find(','));
    if (!first.empty() && first.size() < 64) {
      const int found = surfaceTable.FindSurfaceIndex(first.c_str());
      if (found < 0 || found > i) Fuzz_Fail("a surface is not found by its own prefix");
    }
  }
  surfaceTable.FindSurfaceIndex("ROAD");
  surfaceTable.FindSurfaceIndex("");
  surfaceTable.ApplyRaceTuning("SPRINT");
  surfaceTable.FreeVariables();
  surfaceTable.FreeSurfaces();
  return 0;
}
