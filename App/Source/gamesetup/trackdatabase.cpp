#include "gamesetup/trackdatabase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/plrfile.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// The layouts of the circuit, in the order they are added.
const char *const kTrackFiles[TRACK_TABLE_ROOM] = {
    "GAMEDATA\\LOCATIONS\\Nuerburgring\\GPNuerburgring.trk",
    "GAMEDATA\\LOCATIONS\\Nuerburgring\\SPNuerburgring.trk",
};

// Names are compared as the game database stores them: through their first 79 characters.
enum { NAME_COMPARE_CHARS = 79 };
bool SameName(const char *a, const char *b) { return strncasecmp(a ? a : "", b ? b : "", NAME_COMPARE_CHARS) == 0; }

// The file title without its extension: "A\B\GPTrack_v2.trk" -> "GPTrack_v2".
void FileTitle(const char *path, char *out, size_t size) {
  SafeCopy(out, GetFileNamePart(path ? path : ""), size - 1);
  StripExtension(out);
}

// "h:m:s" (seconds may be fractional); false unless hours and minutes are there.
bool ParseSceneTime(const char *text, int *hours, int *minutes, float *seconds) {
  *hours = *minutes = 0;
  *seconds = 0.0f;
  return sscanf(text, "%d:%d:%f", hours, minutes, seconds) >= 2;
}

}  // namespace

TrackDatabase::TrackDatabase() : room(TRACK_TABLE_ROOM) { Clear(); }

void TrackDatabase::Clear() {
  count = 0;
  currentIndex = 0;
  memset(entries, 0, sizeof entries);
  appliedRaceName[0] = appliedTrackFile[0] = appliedAIFile[0] = 0;
}

int TrackDatabase::LoadAll() {
  Clear();
  room = TRACK_TABLE_ROOM;
  for (const char *file : kTrackFiles) AddTrack(file);
  SortBySeasonOrder();
  return count;
}

int32_t TrackDatabase::AddTrack(const char *trackPath) {
  char path[sizeof entries[0].path];
  if (!trackPath || !CopyIfFits(path, sizeof path, trackPath)) {
    TRACE(1, "Track path too long: %s", trackPath ? trackPath : "(null)");
    return -1;
  }
  StripExtension(path);
  char raceName[sizeof entries[0].raceName];
  SafeCopy(raceName, GetFileNamePart(path));
  TrackEntry *entry = nullptr;
  for (int i = 0; i < count && !entry; ++i)
    if (!CompareNoCase(entries[i].raceName, raceName)) entry = &entries[i];
  if (!entry) {
    if (count >= room || count >= TRACK_TABLE_MAX) {
      TRACE(1, "No room for the track %s", trackPath);
      return -1;
    }
    entry = &entries[count++];
    memset(entry, 0, sizeof *entry);
    SafeCopy(entry->raceName, raceName);
  }
  SafeCopy(entry->path, path);
  LoadTrackGdb(path);
  entry->checksum = GetGdbChecksum(path);
  return entry->checksum;
}

bool TrackDatabase::LoadTrackGdb(const char *pathWithoutExtension) {
  char file[sizeof entries[0].path + 8];
  if (!SafeFormat(file, sizeof file, "%s.gdb", pathWithoutExtension)) return false;
  DataTreeNode *races = gameDatabase.Find("SeasonRaces");
  if (!races) races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
  return gameDatabase.Load(file, races);
}

int32_t TrackDatabase::GetGdbChecksum(const char *pathWithoutExtension) {
  char file[sizeof entries[0].path + 8];
  uint32_t sum = 0;
  if (!SafeFormat(file, sizeof file, "%s.gdb", pathWithoutExtension) ||
      !FileChecksum(file, TRACK_GDB_CHECKSUM_MODULUS_SEED, TRACK_GDB_CHECKSUM_WEIGHT_SEED, &sum))
    return -1;
  return int32_t(sum);
}

void TrackDatabase::SortBySeasonOrder() {
  const DataTreeNode *races = gameDatabase.Find("SeasonRaces");
  if (!races) return;
  const int children = races->ChildCount();
  int order[TRACK_TABLE_MAX];
  for (int i = 0; i < count; ++i) {
    order[i] = children;
    int position = 0;
    for (const DataTreeNode *c = races->firstChild; c; c = c->nextSibling, ++position)
      if (!CompareNoCase(c->GetName(), entries[i].raceName)) {
        order[i] = position;
        break;
      }
  }
  for (int i = 0; i < count; ++i) {
    int smallest = i;
    for (int k = i + 1; k < count; ++k)
      if (order[k] < order[smallest]) smallest = k;
    if (smallest == i) continue;
    const TrackEntry held = entries[i];
    entries[i] = entries[smallest];
    entries[smallest] = held;
    const int heldOrder = order[i];
    order[i] = order[smallest];
    order[smallest] = heldOrder;
  }
}

// ---------------------------------------------------------------------------------------------
// Selection

void TrackDatabase::SelectByName(const char *raceName) {
  if (!raceName) return;
  for (int i = 0; i < count; ++i)
    if (SameName(entries[i].raceName, raceName)) {
      currentIndex = i;
      return;
    }
}

int TrackDatabase::FindByFile(const char *path) {
  if (!path) return -1;
  char wanted[260];
  FileTitle(path, wanted, sizeof wanted);
  for (int i = 0; i < count; ++i) {
    char own[sizeof entries[i].path];
    FileTitle(entries[i].path, own, sizeof own);
    // A layout's later versions keep its name in front ("GPTrack_v2" is GPTrack).
    const size_t n = strlen(own);
    if (n > 0 && !strncasecmp(wanted, own, n)) return i;
  }
  return -1;
}

void TrackDatabase::SelectByFile(const char *path) {
  const int found = FindByFile(path);
  if (found >= 0) currentIndex = found;
}

TrackEntry *TrackDatabase::FindEntryByFile(const char *path) { return GetEntry(FindByFile(path)); }

void TrackDatabase::SetCurrent(int index) { currentIndex = index; }

TrackEntry *TrackDatabase::GetEntry(int index) {
  return index >= 0 && index < count && index < TRACK_TABLE_MAX ? &entries[index] : nullptr;
}

TrackEntry *TrackDatabase::FindByEventName(const char *text) {
  for (int i = 0; i < count; ++i) {
    char value[80];
    if (GetRaceValue(value, sizeof value, "EventName", entries[i].raceName) == 0 && SameName(value, text))
      return &entries[i];
  }
  return nullptr;
}

TrackEntry *TrackDatabase::FindByVenueName(const char *text) {
  for (int i = 0; i < count; ++i) {
    char value[80];
    if (GetRaceValue(value, sizeof value, "VenueName", entries[i].raceName) == 0 && SameName(value, text))
      return &entries[i];
  }
  return nullptr;
}

void TrackDatabase::ApplyToPlayerFile(PlayerFile *profile) {
  if (!profile) profile = &playerFile;
  const TrackEntry *current = GetCurrent();
  if (!current) return;
  SafeFormat(appliedTrackFile, sizeof appliedTrackFile, "%s.TRK", current->path);
  SafeCopy(appliedRaceName, current->raceName);
  SafeFormat(appliedAIFile, sizeof appliedAIFile, "%s.AIW", current->path);
  profile->trackFile.value.Assign(appliedTrackFile);
  profile->trackDescription.value.Assign(appliedRaceName);
  profile->aiDatabaseFile.value.Assign(appliedAIFile);
}

// ---------------------------------------------------------------------------------------------
// The current race

DataTreeNode *TrackDatabase::GetRaceNode(const char *raceName) {
  if (!raceName) {
    const TrackEntry *current = GetCurrent();
    if (!current) return nullptr;
    raceName = current->raceName;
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

float TrackDatabase::GetTimeOfDayScene(float timeOfDay, char *name, int length) {
  if (name && length > 0) name[0] = 0;
  const DataTreeNode *race = GetRaceNode(nullptr);
  const DataTreeNode *scenes = race ? race->FindChild("TimeOfDayScene") : nullptr;
  if (!scenes || !scenes->firstChild) return 86400.0f;
  const int now = int(timeOfDay);
  const DataTreeNode *chosen = nullptr;
  float chosenTime = 0.0f, firstTime = 0.0f;
  for (const DataTreeNode *c = scenes->firstChild; c; c = c->nextSibling) {
    int hours, minutes;
    float seconds;
    // A value that does not read as a time of day stands for midnight.
    ParseSceneTime(c->GetValue(), &hours, &minutes, &seconds);
    // In floating point: a broken file's hours can be far past a day.
    const float start = float(hours) * 3600.0f + float(minutes) * 60.0f + seconds;
    TRACE(3, "SceneTime: %d:%d    curTime:%d:%d", hours, minutes, now / 3600, now / 60 % 60);
    if (c == scenes->firstChild) firstTime = start;
    if (start > timeOfDay) {
      chosen = c;
      chosenTime = start;
      break;
    }
  }
  if (!chosen) {
    // Later than every scene's start: the day wraps to the first.
    chosen = scenes->firstChild;
    chosenTime = firstTime;
  }
  if (name && length > 0) SafeCopy(name, chosen->GetName(), size_t(length) - 1);
  return chosenTime;
}

bool TrackDatabase::IsRaceLocked(int *gold, int *pass, float *points, const char *raceName) {
  const DataTreeNode *race = GetRaceNode(raceName);
  int needGold = 0, needPass = 0;
  float needPoints = 0.0f;
  if (race) {
    if (const DataTreeNode *n = race->FindChild("UnlockGold")) needGold = atoi(n->GetValue());
    if (const DataTreeNode *n = race->FindChild("UnlockPass")) needPass = atoi(n->GetValue());
    if (const DataTreeNode *n = race->FindChild("UnlockPoints")) needPoints = float(atof(n->GetValue()));
  }
  if (gold) *gold = needGold;
  if (pass) *pass = needPass;
  if (points) *points = needPoints;
  if (!race) return true;
  return careerProgress.trackUnlockGolds < needGold || careerProgress.trackUnlockPasses < needPass ||
         needPoints > careerProgress.credits;
}

}  // namespace ktrn
