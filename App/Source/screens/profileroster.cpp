/*
 * The roster turns the ".PLR" files under the user folder into a list and carries out adding,
 * deleting and loading on the shared playerFile. A switch saves the active profile, opens the
 * other one and records its title in the configuration. SwapGameDatabase is a separate step for
 * the caller, who must note the old database name before the switch. The shown name serves for
 * comparing, while the path and folder fields serve for work on disk.
 */
#include "screens/profileroster.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gui/guimanager.h"
#include "gui/options.h"
#include "shell/config.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

const char kPlaceholder[] = "PlayerNameNeverUsed";

// The title of "A/B/name.PLR": "name".
std::string TitleOf(const char *relative) {
  const char *slash = strrchr(relative, '/');
  const char *back = strrchr(relative, '\\');
  // With both kinds of separator present, the later one starts the file name.
  if (back && (!slash || back > slash)) slash = back;
  std::string t = slash ? slash + 1 : relative;
  const size_t dot = t.rfind('.');
  if (dot != std::string::npos) t.erase(dot);
  return t;
}

}  // namespace

std::vector<ProfileEntry> ListProfiles(const char *saveFolder, bool byName) {
  std::vector<ProfileEntry> out;
  const std::string base = saveFolder ? saveFolder : "";
  FileList list;
  list.Scan("*.PLR", true, base.c_str(), true);
  list.Sort(FILESORT_NEWEST_FIRST);
  for (bool more = list.First(); more; more = list.Next()) {
    const char *relative = list.CurrentPath();
    if (!relative) continue;
    ProfileEntry e;
    const std::string title = TitleOf(relative);
    char shown[512];
    UnescapeFileName(title.c_str(), shown, sizeof shown);
    e.display = shown;
    e.sortKey = title;
    // The cast keeps letters above 127 from reaching toupper as negative values, which it does not
    // accept.
    for (char &c : e.sortKey) c = (char)toupper((unsigned char)c);
    e.path = base + relative;
    // Only "FOLDER/NAME.PLR" lies in a profile folder of its own.
    const char *sep = strpbrk(relative, "/\\");
    // "Racer/Racer.PLR" gets the folder base + "Racer". "Racer.PLR" and "a/b/Racer.PLR" keep an
    // empty folder, and DeleteProfileEntry refuses those.
    if (sep && !strpbrk(sep + 1, "/\\") && sep != relative) e.folder = base + std::string(relative, sep);
    out.push_back(e);
  }
  // The stable sort keeps the newest first among files with equal keys.
  if (byName)
    std::stable_sort(out.begin(), out.end(),
                     [](const ProfileEntry &a, const ProfileEntry &b) { return a.sortKey < b.sortKey; });
  return out;
}

bool ProfileNameIsFree(const std::vector<ProfileEntry> &entries, const char *name, bool placeholderInUse) {
  if (!name || !*name) return false;
  if (placeholderInUse && strcasecmp(name, kPlaceholder) == 0) return true;
  for (const ProfileEntry &e : entries)
    if (strcasecmp(e.display.c_str(), name) == 0) return false;
  return true;
}

int AddProfileFromName(const char *typed) {
  char name[128];
  SafeCopy(name, typed ? typed : "");
  size_t n = strlen(name);
  while (n > 0 && name[n - 1] == ' ') name[--n] = 0;
  const std::string saveFolder = playerFile.saveFolder.Get();
  std::vector<ProfileEntry> entries = ListProfiles(saveFolder.c_str());
  const bool placeholder = playerFile.placeholderProfile != 0;
  // Checked before anything changes, so a refused name leaves the profiles alone. A name of blanks
  // alone is empty by now and is also reported as taken.
  if (!ProfileNameIsFree(entries, name, placeholder)) return PROFILE_NAME_TAKEN;
  if (placeholder) {
    // Nothing is put between the two parts, so saveFolder has to end with a separator.
    const std::string folder = saveFolder + kPlaceholder;
    if (!DeleteDirectoryTree(folder.c_str())) TRACE(1, "Could not remove the placeholder profile");
    playerFile.placeholderProfile = 0;
    entries = ListProfiles(saveFolder.c_str());
  }
  // The list was read again after the placeholder's removal, so nothing is saved if that was the
  // sole profile.
  if (!entries.empty()) playerFile.Save(0);
  FlattenFileName(name);
  long created;
  {
    // A second object does the creating, so playerFile keeps the active player's values until
    // FindOrCreateProfile loads the new profile.
    PlayerFile *fresh = new PlayerFile;
    fresh->saveFolder.Set(saveFolder.c_str());
    created = fresh->Create(name);
    delete fresh;
  }
  // The newest profile is the one just made; the statistics on the page are the old player's.
  playerFile.FindOrCreateProfile();
  if (created == 0) RememberActiveProfile();
  options.RefreshCareerStats();
  return created == 0 ? PROFILE_ADDED : PROFILE_NOT_CREATED;
}

int DeleteProfileEntry(const ProfileEntry &entry) {
  if (entry.folder.empty()) return -1;
  playerFile.Save(1);
  const bool deleted = DeleteDirectoryTree(entry.folder.c_str());
  if (!deleted) TRACE(1, "Could not delete the profile folder %s", entry.folder.c_str());
  // Counted from disk even after a failed deletion, and the newest profile is then opened in that
  // case too. With none left, playerFile is not reloaded and the caller has to ask for a new
  // profile.
  const int left = (int)ListProfiles(playerFile.saveFolder.Get()).size();
  if (left > 0) {
    playerFile.FindOrCreateProfile();
    RememberActiveProfile();
    options.RefreshCareerStats();
  }
  return deleted ? left : -1;
}

int LoadProfileEntry(const ProfileEntry &entry) {
  // Saving comes first, because Open puts the other profile's values into playerFile.
  playerFile.Save(0);
  const int opened = playerFile.Open(entry.path.c_str(), false);
  if (opened == 0) RememberActiveProfile();
  return opened;
}

void RememberActiveProfile() {
  char title[PROFILE_PATH_CHARS];
  playerFile.GetProfileTitle(title, sizeof title);
  if (!title[0] || strcmp(config.profile.Get(), title) == 0) return;
  config.profile.Set(title);
  TRACE(2, "The next start opens the profile \"%s\"", title);
}

bool SwapGameDatabase(const char *before, bool always) {
  DataTree *tree = playerFile.gameDatabase;
  const std::string old = before ? before : "";
  const std::string now = playerFile.gdb.Get();
  if (!tree || (!always && strcasecmp(old.c_str(), now.c_str()) == 0)) return false;
  const char *season = playerFile.seasonFolder.Get();
  char oldPath[1024], newPath[1024];
  // A path too long for its buffer ends the swap before the tree is touched.
  if (!SafeFormat(oldPath, sizeof oldPath, "%s%s", season, old.c_str()) ||
      !SafeFormat(newPath, sizeof newPath, "%s%s", season, now.c_str()))
    return false;
  tree->Unload(oldPath);
  // An empty name counts as a failed load and takes the way back to the old database.
  if (!now.empty() && tree->Load(newPath, nullptr)) {
    playerFile.GameDatabaseLoaded(tree);
    return true;
  }
  // Whatever part of the file was read goes again, and the profile keeps the database it had.
  tree->Unload(newPath);
  TRACE(1, "Cannot load the game database %s; %s stays", newPath, oldPath);
  playerFile.gdb.Set(old.c_str());
  if (!old.empty()) tree->Load(oldPath, nullptr);
  // The tree was unloaded and filled again here too, so playerFile is told as after a successful
  // swap.
  playerFile.GameDatabaseLoaded(tree);
  return false;
}

}  // namespace ktrn
