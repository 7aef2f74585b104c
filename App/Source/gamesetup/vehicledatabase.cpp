#include "gamesetup/vehicledatabase.h"

#include <cstring>

#include "engine/datafile.h"
#include "engine/str.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

VehicleDatabase::VehicleDatabase() : count(0), currentIndex(0) {}

// No shipped data files are listed yet, so there is nothing to find damaged.
bool VehicleDatabase::VerifyDataFiles() { return true; }

// The table has no entries yet.
int VehicleDatabase::LoadAll() { return 0; }

VehicleEntry *VehicleDatabase::GetEntry(int index) {
  return index >= 0 && index < count && index < VEHICLE_TABLE_ROOM ? &entries[index] : nullptr;
}

VehicleEntry *VehicleDatabase::GetCurrent() { return GetEntry(currentIndex); }

void VehicleDatabase::SelectByFile(const char *path) {
  if (!path) return;
  for (int i = 0; i < count && i < VEHICLE_TABLE_ROOM; ++i)
    if (!CompareNoCase(entries[i].path.Get(), path)) {
      currentIndex = i;
      return;
    }
}

int VehicleDatabase::FindDataFile(const char *name, const char *defaultExtension, const char *folder,
                                  DynString &result) {
  if (!name || !name[0]) return -1;
  if (!folder) folder = "";
  DynString file(name);
  if (!strchr(name, '.') && defaultExtension) file.Append(defaultExtension);
  const char *season = config.seasonDir.Get();
  const char *places[5][3] = {
      {folder, "", file.Get()},
      {folder, "..\\", file.Get()},
      {folder, "..\\..\\", file.Get()},
      {season, config.vehiclesDir.Get(), file.Get()},
      {season, "shared\\", file.Get()},
  };
  for (const auto &p : places) {
    DynString path(p[0]);
    path.Append(p[1]);
    path.Append(p[2]);
    DataFile probe;
    if (probe.OpenRead(path.Get(), 0)) {
      probe.Close();
      result.Assign(path.Get());
      return 0;
    }
  }
  if (game.phase != PHASE_RUN) TRACE(1, "Could not find %s", file.Get());
  return -1;
}

}  // namespace ktrn
