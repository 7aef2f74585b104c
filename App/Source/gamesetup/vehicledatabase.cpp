#include "gamesetup/vehicledatabase.h"

namespace ktrn {

VehicleDatabase::VehicleDatabase() : count(0), currentIndex(0) {}

// No shipped data files are listed yet, so there is nothing to find damaged.
bool VehicleDatabase::VerifyDataFiles() { return true; }

// The table has no entries yet.
int VehicleDatabase::LoadAll() { return 0; }

VehicleEntry *VehicleDatabase::GetEntry(int index) {
  return index >= 0 && index < count ? &entries[index] : nullptr;
}

VehicleEntry *VehicleDatabase::GetCurrent() { return GetEntry(currentIndex); }

void VehicleDatabase::SelectByFile(const char *path) {
  if (!path) return;
  for (int i = 0; i < count; ++i)
    if (!CompareNoCase(entries[i].path.Get(), path)) {
      currentIndex = i;
      return;
    }
}

}  // namespace ktrn
