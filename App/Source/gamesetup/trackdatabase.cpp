#include "gamesetup/trackdatabase.h"

#include "engine/datatree.h"
#include "engine/str.h"
#include "shell/game.h"

namespace ktrn {

// The table has no entries yet.
int TrackDatabase::LoadAll() { return 0; }

DataTreeNode *TrackDatabase::GetRaceNode(const char *raceName) {
  // Without a track table there is no current track, so only a named race can be found.
  if (!raceName) return nullptr;
  DataTreeNode *races = gameDatabase.Find("SeasonRaces");
  return races ? races->FindChild(raceName) : nullptr;
}

int TrackDatabase::GetRaceValue(char *buffer, int length, const char *key, const char *raceName) {
  if (!buffer || length <= 0 || !key) return 1;
  const DataTreeNode *race = GetRaceNode(raceName);
  const DataTreeNode *node = race ? race->FindChild(key) : nullptr;
  if (!node) return 1;
  SafeCopy(buffer, node->GetValue(), size_t(length - 1));
  return 0;
}

}  // namespace ktrn
