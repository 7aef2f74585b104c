// The profiles under the user folder as the profile pages list them, and the adding and
// deleting of a profile. Every entry keeps the full path of its ".PLR" file: names shown are
// unescaped and can differ from what is on disk ("Q?Racer" is stored escaped), so loading and
// deleting always go through the path, never through the shown name.
#pragma once
#include <string>
#include <vector>

namespace ktrn {

struct ProfileEntry {
  std::string display;  // the file title, unescaped
  std::string sortKey;  // the file title in upper case
  std::string path;     // the user folder + the path found
  std::string folder;   // the profile's folder, a direct child of the user folder; "" otherwise
};

// Scans the user folder for "*.PLR" (newest first), then, byName, sorts by key in ascending
// byte order.
std::vector<ProfileEntry> ListProfiles(const char *saveFolder, bool byName = true);

// Free: not empty and no entry's shown name equals it ignoring case; the placeholder's own
// name counts as free while the placeholder is in use.
bool ProfileNameIsFree(const std::vector<ProfileEntry> &entries, const char *name, bool placeholderInUse);

enum AddProfileOutcome { PROFILE_ADDED = 0, PROFILE_NAME_TAKEN = 1, PROFILE_NOT_CREATED = 2 };

// Adds a profile from a typed name as the add button does: trailing blanks dropped, a taken
// name refused, the placeholder's folder removed, the active profile saved, the name flattened
// into one folder name, the profile created and the newest profile loaded.
int AddProfileFromName(const char *typed);

// Deletes the entry's profile folder (only a direct child of the user folder holding that
// ".PLR") after saving the active profile, then loads the newest profile left. -1 when nothing
// was deleted, else how many profiles remain.
int DeleteProfileEntry(const ProfileEntry &entry);

// Opens the entry's profile after saving the active one; 0 on success.
int LoadProfileEntry(const ProfileEntry &entry);

// The configuration remembers the active profile as the one the next start opens (written
// with the configuration at exit). Every way the menus switch profiles calls it.
void RememberActiveProfile();

// The game database is chosen per profile ("GDB"): after a switch from a profile that used
// `before`, the game database tree swaps that file for the one the active profile names (always
// reloads it even when the name is the same). A file that cannot be loaded leaves the old one in
// place and "GDB" set back to it. True when the new file was loaded.
bool SwapGameDatabase(const char *before, bool always);

}  // namespace ktrn
