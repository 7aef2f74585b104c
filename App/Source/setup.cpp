#include "setup.h"

namespace ktrn {

// No shipped data files are listed yet, so there is nothing to find damaged.
bool VehicleDatabase::VerifyDataFiles() { return true; }

// The tables have no entries yet.
int VehicleDatabase::LoadAll() { return 0; }

int TrackDatabase::LoadAll() { return 0; }

}  // namespace ktrn
