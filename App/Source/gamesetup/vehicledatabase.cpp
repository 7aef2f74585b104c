#include "gamesetup/vehicledatabase.h"

namespace ktrn {

// No shipped data files are listed yet, so there is nothing to find damaged.
bool VehicleDatabase::VerifyDataFiles() { return true; }

// The table has no entries yet.
int VehicleDatabase::LoadAll() { return 0; }

}  // namespace ktrn
