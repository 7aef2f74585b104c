// The track table of the game database: where races are held.
#pragma once
#include <cstddef>
#include <cstdint>

class DataTreeNode;

namespace ktrn {

enum { TRACK_TABLE_ROOM = 2, TRACK_PATH_SIZE = 256, TRACK_RACE_NAME_SIZE = 132 };

// One track layout of the table.
struct TrackEntry {
  char path[TRACK_PATH_SIZE];  // the track file without its extension
  char raceName[TRACK_RACE_NAME_SIZE];  // its race under "SeasonRaces"
  int32_t checksum;  // of the track's ".gdb"; -1 when it is missing
};

class TrackDatabase {
public:
  int count;         // entries in use; the table is filled with the game database issue
  int currentIndex;  // the current track
  TrackEntry entries[TRACK_TABLE_ROOM];

  int LoadAll();  // fills the track table; the number of tracks
  // The race of that name under "SeasonRaces" of the game database; null: the current
  // track's race. Null when absent.
  DataTreeNode *GetRaceNode(const char *raceName);
  // Copies the value of the race's key (at most size - 1 characters, always terminated); 0,
  // or 1 when the race or the key is absent.
  int GetRaceValue(char *buffer, size_t size, const char *key, const char *raceName);
};

extern TrackDatabase trackDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
