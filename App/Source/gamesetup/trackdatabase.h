// The track table of the game database: where races are held.
#pragma once
#include <cstddef>

class DataTreeNode;

namespace ktrn {

class TrackDatabase {
public:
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
