// One track of the track table: a layout of a circuit, named by its race.
#pragma once
#include <cstdint>

namespace ktrn {

struct TrackEntry {
  int reserved;        // always 0
  char path[256];      // the track file without its extension
  char raceName[132];  // the track file's title: the race's name under "SeasonRaces"
  int32_t checksum;    // of the track's ".gdb" file; -1 when it is missing
};

}  // namespace ktrn
