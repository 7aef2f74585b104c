#include "gamesetup/trackdatabase.h"

namespace ktrn {

// The table has no entries yet.
int TrackDatabase::LoadAll() { return 0; }

}  // namespace ktrn
