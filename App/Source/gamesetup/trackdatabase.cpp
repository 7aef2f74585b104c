#include "gamesetup/trackdatabase.h"

#include "engine/datatree.h"
#include "engine/str.h"
#include "shell/game.h"

namespace ktrn {

// The table has no entries yet.
int TrackDatabase::LoadAll() { return 0; }

DataTreeNode *TrackDatabase::GetRaceNode(const char *raceName) {
  // No track is current until the table holds tracks, so the current race is none.
  if (!raceName) {
    if (currentIndex < 0 || currentIndex >= count || currentIndex >= TRACK_TABLE_ROOM) return nullptr;
    raceName = entries[currentIndex].raceName;
  }
  DataTreeNode *races = gameDatabase.Find("SeasonRaces");
  return races ? races->FindChild(raceName) : nullptr;
}

int TrackDatabase::GetRaceValue(char *buffer, size_t size, const char *key, const char *raceName) {
  if (!buffer || size == 0) return 1;
  buffer[0] = 0;
  const DataTreeNode *race = GetRaceNode(raceName);
  const DataTreeNode *node = race && key ? race->FindChild(key) : nullptr;
  if (!node) return 1;
  SafeCopy(buffer, node->GetValue(), size - 1);
  return 0;
}

}  // namespace ktrn
