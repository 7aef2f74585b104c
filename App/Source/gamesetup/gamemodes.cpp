// Game modes and game-database selection: each mode keeps its own race settings, and choosing
// a mode copies them into the working (CURNT) copy that the running session reads.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/str.h"
#include "engine/filehelp.h"
#include "gamesetup/classfilter.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicleentry.h"
#include "shell/config.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

template <class S> void CopyGroup(S (&group)[GAMETYPE_COUNT], int mode) { group[GAMETYPE_CURRENT].Set(group[mode].value); }

// The race node of a race name: the child of "SeasonRaces" with that name.
DataTreeNode *RaceNode(const DataTree *db, const char *race) {
  if (!db || !race || !race[0]) return nullptr;
  DataTreeNode *races = db->Find("SeasonRaces");
  return races ? races->FindChild(race) : nullptr;
}

int Decimal(const DataTreeNode *node) { return atoi(node->GetValue()); }

// A game database is named by its bare file name in the season folder: anything that could
// reach another folder is refused.
bool IsBareDatabaseName(const char *name) {
  size_t n = name ? strlen(name) : 0;
  if (n < 5 || n > 255) return false;
  if (strchr(name, '\\') || strchr(name, '/') || strchr(name, ':') || strstr(name, "..")) return false;
  return CompareNoCase(name + n - 4, ".gdb") == 0;
}

// Championship databases lie in the championship folders below the season folder and are
// named with that folder: the length of such a folder at the front of the name, else 0.
size_t ChampionshipFolderLength(const char *name) {
  if (!name) return 0;
  for (const DynString *dir : {&config.championshipOfficialDir, &config.championshipCustomDir}) {
    const size_t n = strlen(dir->Get());
    if (n && !CompareNoCaseN(name, dir->Get(), n)) return n;
  }
  return 0;
}

}  // namespace

bool PlayerFile::SetGameType(int mode) {
  if (mode < 1 || mode > 8) return false;
  settingsType.Set(mode);
  CopyGroup(mechanicalFailures, mode);
  CopyGroup(reconnaissance, mode);
  CopyGroup(gridWalkthrough, mode);
  CopyGroup(safetyCarThreshold, mode);
  CopyGroup(flagRules, mode);
  CopyGroup(weather, mode);
  CopyGroup(timeScaledWeather, mode);
  CopyGroup(qualifyLaps, mode);
  CopyGroup(raceLaps, mode);
  CopyGroup(raceTime, mode);
  CopyGroup(raceLength, mode);
  CopyGroup(opponents, mode);
  CopyGroup(fuelConsumptionMultiplier, mode);
  CopyGroup(tireWearMultiplier, mode);
  CopyGroup(speedCompensation, mode);
  switch (mode) {
    case GAMETYPE_PRACTICE: raceSession.Set(SESSION_PRACTICE1); break;
    case GAMETYPE_QUICKRACE: raceSession.Set(SESSION_RACE); break;
    case GAMETYPE_TIMETRIAL:
      flagRules[GAMETYPE_CURRENT].Set(0);
      raceSession.Set(SESSION_PRACTICE1);
      break;
    case GAMETYPE_DRIVINGSCHOOL: flagRules[GAMETYPE_CURRENT].Set(0); break;
    default: break;
  }
  ResetModeGroupDefaults(-1.0f);
  return true;
}

int PlayerFile::RaceLapsFor(const char *race, float f) const {
  const IntSetting &laps = raceLaps[GAMETYPE_CURRENT];
  if (!(f > 0.0f)) f = enduranceEvent.value ? enduranceRaceLength.value : raceLength[GAMETYPE_CURRENT].value;
  // A race named in the database runs a share of a hundred laps; the calendar may fix its own
  // count; an endurance race runs by the clock, so its laps are as many as the setting allows.
  double n = 15.0;
  if (DataTreeNode *node = RaceNode(gameDatabase, race)) {
    if (node->FindChild("RaceLaps")) n = std::isfinite(f) ? std::trunc((double)(f * 100.0f + 0.5f)) : 15.0;
    DataTreeNode *order = gameDatabase->Find("SceneOrder");
    DataTreeNode *scene = order ? order->FindChild(race) : nullptr;
    if (DataTreeNode *fixed = scene ? scene->FindChild("RaceLaps") : nullptr) n = Decimal(fixed);
  }
  if (enduranceEvent.value) n = 2147483647.0;
  return n < laps.min ? laps.min : n > laps.max ? laps.max : (int)n;
}

void PlayerFile::ResetModeGroupDefaults(float f) {
  const int c = GAMETYPE_CURRENT;
  qualifyLaps[c].Set(12);
  raceLaps[c].Set(15);
  raceTime[c].Set(30);
  if (!(f > 0.0f)) f = enduranceEvent.value ? enduranceRaceLength.value : raceLength[c].value;

  const char *race = trackDescription.Get();
  if (DataTreeNode *node = RaceNode(gameDatabase, race)) {
    if (DataTreeNode *q = node->FindChild("QualifyLaps")) qualifyLaps[c].Set(Decimal(q));
    if (DataTreeNode *t = node->FindChild("RaceTime")) {
      raceTime[c].Set(Decimal(t));
      raceTime[c].Set((int)((float)raceTime[c].value * f + 0.5f));
    }
  }
  raceLaps[c].Set(RaceLapsFor(race, f));
  if (enduranceEvent.value) raceTime[c].Set((int)(f * 1440.0f + 0.5f));
}

// A session of a race weekend, championship or replay runs with the working copy of its own
// mode: it is taken again from that mode's group.
void PlayerFile::UpdateModeState() {
  int mode = settingsType.value;
  if (mode == GAMETYPE_RACEWEEKEND || mode == GAMETYPE_CHAMPIONSHIP || mode == GAMETYPE_REPLAY) SetGameType(mode);
}

bool PlayerFile::SelectGameDatabase(const char *name) {
  const size_t folderLength = ChampionshipFolderLength(name);
  if (!IsBareDatabaseName(name ? name + folderLength : nullptr)) {
    TRACE(1, "Refused game database name \"%s\"", name ? name : "(null)");
    return false;
  }
  bool loaded = false;
  if (CompareNoCase(name, gdb.Get()) != 0) {
    char oldPath[256], newPath[256];
    bool listed = false;
    char folder[512];
    const bool folderFits = SafeFormat(folder, sizeof folder, "%s%.*s", seasonFolder.Get(), (int)folderLength, name);
    FileList list;
    if (folderFits) list.Scan("*.gdb", false, folder, true);
    for (bool more = list.First(); more && !listed; more = list.Next())
      listed = CompareNoCase(list.CurrentName(), name + folderLength) == 0;
    if (!listed) {
      TRACE(1, "Game database %s is not in %s", name, seasonFolder.Get());
    } else if (gameDatabase && SafeFormat(oldPath, sizeof oldPath, "%s%s", seasonFolder.Get(), gdb.Get()) &&
               SafeFormat(newPath, sizeof newPath, "%s%s", seasonFolder.Get(), name)) {
      // The new file goes in before the old one goes out, so a failed switch keeps the old.
      if (gameDatabase->Load(newPath, nullptr)) {
        gameDatabase->Unload(oldPath);
        SaveCareer();  // the record of the database being left, with its rules
        gdb.value.Assign(name);
        LoadCareer();
        loaded = true;
      } else {
        gameDatabase->Unload(newPath);
        TRACE(1, "Cannot load the game database %s", newPath);
      }
    }
  }
  UseLoadedDatabase();
  return loaded;
}

// What follows every choice of database, whether it changed or not: the name is remembered for
// the kind of play, the database's "Game Filter" takes the player's ticked classes, and the
// cars the game offers are listed again from it.
void PlayerFile::UseLoadedDatabase() {
  const int mode = settingsType.value;
  if (mode == GAMETYPE_CHAMPIONSHIP)
    champGDB.value.Assign(gdb.Get());
  else if (mode == GAMETYPE_REPLAY || mode == GAMETYPE_DRIVINGSCHOOL || enduranceEvent.value)
    gdb24H.value.Assign(gdb.Get());
  else
    nonChampGDB.value.Assign(gdb.Get());
  if (!gameDatabase) return;
  DataTreeNode *gameFilter = gameDatabase->Find("Game Filter");
  if (gameFilter && mode != GAMETYPE_CHAMPIONSHIP && mode != GAMETYPE_REPLAY && mode != GAMETYPE_DRIVINGSCHOOL) {
    char text[1024];
    classFilter.BuildFilterText(text, sizeof text);
    gameFilter->SetValue(text);
  }
  gameFilterList.BuildVehicleList(gameDatabase->GetValue("Game Filter"));
}

void PlayerFile::GameDatabaseLoaded(DataTree *database) {
  gameDatabase = database;
  UseLoadedDatabase();
  // The profile was read before the database was there: its working copy takes the race
  // values of the database now, not only at the next load.
  SetGameType(settingsType.value);
}

int PlayerFile::CountAIOpponents() const {
  char classes[1024], extra[1100] = "", filter[2200];
  classFilter.BuildFilterText(classes, sizeof classes);
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  const DataTreeNode *raceFilter = race ? race->FindChild("AI Vehicle Filter") : nullptr;
  if (raceFilter && !(gameDatabase && gameDatabase->Find("IgnoreTrackFilter")))
    SafeFormat(extra, sizeof extra, " AND: %s", raceFilter->GetValue());
  SafeFormat(filter, sizeof filter, "%s NOT: NotAI %s", classes, extra);

  SelectionList cars;
  int n = cars.BuildVehicleList(filter);
  for (int i = 0; i < cars.GetCount(); ++i) {
    const VehicleEntry *car = cars.GetVehicle(i);
    if (car && CompareNoCase(car->path.Get(), vehicleFile.Get()) == 0) {
      --n;  // the player drives that one
      break;
    }
  }
  // The race's own limit of cars, the player's among them.
  int cap = 15;
  if (const DataTreeNode *max = race ? race->FindChild("Max Vehicles") : nullptr) {
    cap = (int)(atof(max->GetValue()) - 1.0);
    if (cap > 16) cap = 16;
  }
  if (n > cap) n = cap;
  return n < 0 ? 0 : n;
}

void PlayerFile::GetVehicleFilter(int mode, char *buffer, size_t size) const {
  if (!buffer || !size) return;
  if (mode < 0 || mode >= GAMETYPE_COUNT) mode = GAMETYPE_CURRENT;
  SafeCopy(buffer, allowedVehicles[mode].Get(), size - 1);
  const char *filter = gameDatabase ? gameDatabase->GetValue("Game Filter") : nullptr;
  if (filter && strlen(buffer) + strlen(filter) + 1 < size) {
    SafeAppend(buffer, size, " ");
    SafeAppend(buffer, size, filter);
  }
}

bool PlayerFile::GetVehicleFileName(char *buffer, size_t size) const {
  if (!buffer || !size) return true;
  SafeCopy(buffer, GetFileNamePart(vehicleFile.Get()), size - 1);
  return true;
}

bool PlayerFile::GetVehicleFile(char *buffer, size_t size) const {
  if (!buffer || !size) return true;
  SafeCopy(buffer, vehicleFile.Get(), size - 1);
  return true;
}

// Only the values move: the keys stay as registered, so the backup is saved under its own keys.
void PlayerFile::BackupSelection() {
  previousGameDatabase.value.Assign(gdb.Get());
  previousVehicleFile.value.Assign(vehicleFile.Get());
}

void PlayerFile::RestoreSelection() {
  if (!previousGameDatabase.value.IsEmpty()) {
    char name[256];
    SafeCopy(name, previousGameDatabase.Get());
    SelectGameDatabase(name);
    previousGameDatabase.value.Assign("");
  }
  if (!previousVehicleFile.value.IsEmpty()) {
    vehicleFile.value.Assign(previousVehicleFile.Get());
    previousVehicleFile.value.Assign("");
  }
}

}  // namespace ktrn
