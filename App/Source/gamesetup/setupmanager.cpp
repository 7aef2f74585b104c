/*
 * Finds, lists, loads and saves car setups, and picks a setup file for a given car, track and
 * session. LoadSetupForCar is the centre: it reads the physics file into the garage, keeps those
 * values as defaults, then lays the chosen setup over them. The auto-load list ties setups to
 * tracks in a text file beside the profile, and the folder list browses the settings folder. They
 * share currentFile, which loading, saving and the auto-load list change, and the name from
 * TrackSettingsFolderName, which is both the track's folder and its key in the auto-load list.
 */
#include "gamesetup/setupmanager.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

// Silent in PHASE_RUN, where the arguments are not evaluated either. The do/while makes it a
// single statement, so it can stand after an unbraced if.
#define SETUP_NOTE(...)                                   \
  do {                                                    \
    if (game.phase != PHASE_RUN) TRACE(1, __VA_ARGS__); \
  } while (0)

namespace {

// The longest setup path a vehicle slot keeps.
const int kSlotSetupPathMax = 255;

// Both ends count, so SESSION_PRACTICE2 is treated as qualifying. The test depends on the order of
// the session enumerators.
bool IsQualifyingSession(int kind) { return kind >= SESSION_PRACTICE2 && kind <= SESSION_QUALIFY2; }
// Auto-load entries know two codes: whatever is outside the qualifying range is stored and looked
// up as race.
int SessionCode(int kind) { return IsQualifyingSession(kind) ? AUTOLOAD_SESSION_QUALIFY : AUTOLOAD_SESSION_RACE; }

// A value written between double quotes without escapes: line breaks become blanks and
// quotes are dropped, so the value can neither end early nor start a line of its own.
void QuotableCopy(const char *text, DynString &out) {
  // The full text is assigned first to get a buffer long enough; the loop then drops or swaps
  // characters, so n never passes the original length. For example a"b followed by a line feed
  // becomes ab and a blank.
  out.Assign(text ? text : "");
  int n = 0;
  for (const char *p = text ? text : ""; *p; ++p) {
    if (*p == '"') continue;
    out.text[n++] = (*p == '\r' || *p == '\n') ? ' ' : *p;
  }
  if (out.text) out.text[n] = 0;
}

// True when the escaped path names a file that opens for reading.
bool FileOpens(const char *path) {
  DataFile probe;
  if (!probe.OpenRead(path, 0)) return false;
  probe.Close();
  return true;
}

// The class filter of the player's car; none while the vehicle table is empty.
const char *CarClasses(bool *known) {
  *known = false;
  return "";
}

// Whether an entry is for this car: its filter is empty or the car's, or the car is unknown.
bool ClassesMatch(const AutoLoadEntry &e, const char *classes, bool carKnown) {
  return !carKnown || e.classes.IsEmpty() || CompareNoCase(e.classes.Get(), classes) == 0;
}

// Trims blanks and line ends at both ends, in place.
char *Trim(char *line) {
  while (*line == ' ' || *line == '\t') ++line;
  // The result points into the caller's buffer and lives as long as it does. The n > 0 test lets
  // an all-blank line end as an empty string instead of reading before its start.
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r' || line[n - 1] == '\n')) --n;
  line[n] = 0;
  return line;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names and folders

void CapitaliseName(char *text) {
  // Any non-letter starts a new word, digits included: "le mans 24h" becomes "Le Mans 24H". The
  // casts matter because the character functions are undefined for negative char values.
  bool afterLetter = false;
  for (char *p = text; p && *p; ++p) {
    const bool letter = isalpha((unsigned char)*p) != 0;
    if (letter) *p = (char)(afterLetter ? tolower((unsigned char)*p) : toupper((unsigned char)*p));
    afterLetter = letter;
  }
}

// The name comes from the race node's SettingsFolder value, else the node's own name, else the
// track description in the profile. It is capitalised before translation, so the dictionary sees
// one spelling. The result is plain text: whoever builds a path from it must escape it first.
void TrackSettingsFolderName(char *buffer, size_t size) {
  if (!buffer || !size) return;
  char name[256];
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  const DataTreeNode *folder = race ? race->FindChild("SettingsFolder") : nullptr;
  if (folder && folder->HasValue()) SafeCopy(name, folder->GetValue());
  else if (race) SafeCopy(name, race->GetName());
  else SafeCopy(name, playerFile.trackDescription.Get());
  CapitaliseName(name);
  SafeCopy(buffer, dictionary.Translate(name), size - 1);
}

// A path under the base folder keeps its subfolders, another one is cut to its file name. With
// base "P\Settings\", the path "p\settings\Monza\Fast.svm" shows as "Monza\Fast" and "Q\Fast.svm"
// as "Fast". An empty result shows as " - ".
void SetupDisplayName(const char *path, const char *baseFolder, char *buffer, size_t size) {
  if (!buffer || !size) return;
  const char *rest = path ? path : "";
  const size_t baseLength = baseFolder ? strlen(baseFolder) : 0;
  bool underBase = baseLength > 0 && strlen(rest) >= baseLength;
  // The prefix is compared without regard to case. The base must end in a separator, or a sibling
  // folder whose name merely begins the same would match too.
  for (size_t i = 0; underBase && i < baseLength; ++i)
    underBase = tolower((unsigned char)rest[i]) == tolower((unsigned char)baseFolder[i]);
  if (underBase) rest += baseLength;
  else rest = GetFileNamePart(rest);
  char plain[512];
  if (!UnescapeFileName(rest, plain, sizeof plain)) SafeCopy(plain, rest);
  StripExtension(plain);
  SafeCopy(buffer, plain[0] ? plain : " - ", size - 1);
}

// Merge sort that relinks the nodes and leaves their items where they are. The order is strcmp's,
// so ASCII capitals come before all small letters.
void SortNames(PtrList &names) {
  struct Sort {
    static const char *Name(PtrListNode *n) { return n->item ? static_cast<DynString *>(n->item)->Get() : ""; }
    // Sorts the chain of count nodes from head; the new head. Equal names keep their order.
    static PtrListNode *Run(PtrListNode *head, int count) {
      if (count < 2) {
        // A single node must be cut from its old neighbour, or the merge above would run on into
        // nodes of the other half.
        if (head) head->next = nullptr;
        return head;
      }
      const int half = count / 2;
      // The second half is found before the first is sorted, because sorting changes the next
      // pointers this walk follows. Five nodes split into two and three.
      PtrListNode *second = head;
      for (int i = 0; i < half; ++i) second = second->next;
      PtrListNode *a = Run(head, half);
      PtrListNode *b = Run(second, count - half);
      PtrListNode start{nullptr, nullptr, 0};
      PtrListNode *tail = &start;
      while (a && b) {
        // The strict comparison takes from the first half on a tie, which is what keeps equal
        // names in their order.
        if (strcmp(Name(b), Name(a)) < 0) {
          tail->next = b;
          b = b->next;
        } else {
          tail->next = a;
          a = a->next;
        }
        tail = tail->next;
      }
      tail->next = a ? a : b;
      return start.next;
    }
  };
  const int count = names.count;
  if (count < 2) return;
  names.head = Sort::Run(names.head, count);
  // Another node may be last now, so the tail is found again by walking. With at least two nodes
  // the head cannot be null.
  PtrListNode *last = names.head;
  while (last->next) last = last->next;
  names.tail = last;
  names.cursor = names.head;
}

// ---------------------------------------------------------------------------------------------
// The auto-load list

AutoLoadList::AutoLoadList() : entries(PtrDelete<AutoLoadEntry>), loaded(false) {}

// An emptied list counts as loaded; otherwise the next Add or Find would read the old entries back
// from the file.
void AutoLoadList::Clear() {
  entries.Clear();
  loaded = true;
}

// The list's file is the escaped profile path with its extension replaced: "Name.plr" gives
// "Name.gal". False for an empty path or one that does not fit.
bool AutoLoadList::FilePath(const char *profilePath, char *buffer, size_t size) {
  if (!buffer || !size || !profilePath || !profilePath[0]) return false;
  if (!EscapePathName(profilePath, buffer, size)) return false;
  StripExtension(buffer);
  return SafeAppend(buffer, size, ".gal");
}

bool AutoLoadList::Load() { return LoadForProfile(playerFile.path); }
bool AutoLoadList::Save() { return SaveForProfile(playerFile.path); }

bool AutoLoadList::LoadForProfile(const char *profilePath) {
  char path[1024];
  entries.Clear();
  // Set even when the file turns out to be missing, so Find and Add do not try to read it again
  // each time. The list is then simply empty.
  loaded = true;
  return FilePath(profilePath, path, sizeof path) && LoadFrom(path);
}

// An emptied list is still written over an existing file, or the removed entries would come back
// at the next load.
bool AutoLoadList::SaveForProfile(const char *profilePath) {
  char path[1024];
  if (!FilePath(profilePath, path, sizeof path)) return false;
  // An empty list with no file behind it has nothing to keep.
  if (entries.Count() == 0 && !FileOpens(path)) return true;
  return SaveTo(path);
}

// A null entry means the reader is between entries, otherwise the lines belong to that entry until
// its closing brace. True means the file opened, even when no usable entry was in it.
bool AutoLoadList::LoadFrom(const char *fileName) {
  entries.Clear();
  loaded = true;
  DataFile file;
  if (!fileName || !file.OpenRead(fileName, 1)) return false;
  char buffer[1024];
  AutoLoadEntry *entry = nullptr;
  bool hasTrack = false, hasFile = false;
  while (file.ReadLine(buffer, sizeof buffer)) {
    // The flag is kept here because reading the remainder overwrites it. The remainder has to be
    // consumed, or the tail of an overlong line would be parsed as a line of its own.
    const bool cut = file.lineCut;
    char rest[256];
    while (file.lineCut && file.ReadLine(rest, sizeof rest)) {
    }
    if (cut) continue;  // a line longer than any the list writes
    char *line = Trim(buffer);
    if (!entry) {
      if (CompareNoCase(line, "AutoLoadEntry") == 0) {
        entry = new AutoLoadEntry;
        hasTrack = hasFile = false;
      }
      continue;
    }
    if (line[0] == '}') {
      // An entry without its track or file cannot be used.
      if (hasTrack && hasFile) entries.Append(entry, true);
      else delete entry;
      // The entry now belongs to the list or is deleted. Clearing the pointer returns the reader
      // to the state between entries and keeps the final delete from freeing it again.
      entry = nullptr;
      continue;
    }
    char *eq = strchr(line, '=');
    // This also passes over the opening brace, which has no meaning of its own to the reader.
    if (!eq) continue;
    *eq = 0;
    char *key = Trim(line);
    char *value = Trim(eq + 1);
    // The value ends at the next quote, which works because QuotableCopy removes quotes from
    // inside a value when saving.
    if (value[0] == '"') {
      ++value;
      if (char *end = strchr(value, '"')) *end = 0;
    }
    if (CompareNoCase(key, "Track") == 0) {
      entry->track.Assign(value);
      hasTrack = true;
    } else if (CompareNoCase(key, "Classes") == 0) {
      entry->classes.Assign(value);
    } else if (CompareNoCase(key, "Session") == 0) {
      entry->session = atoi(value);
    } else if (CompareNoCase(key, "File") == 0) {
      entry->file.Assign(value);
      // An empty file name counts as missing and the entry is dropped at its brace, whereas an
      // empty track value is accepted.
      hasFile = value[0] != 0;
    }
  }
  delete entry;  // cut off before its closing brace
  file.Close();
  return true;
}

bool AutoLoadList::SaveTo(const char *fileName) {
  if (!fileName) return false;
  // Written beside the old list and put in its place only when whole.
  DataFile file;
  bool ok = file.OpenReplace(fileName, 1, true, false);
  for (void *p = entries.MoveFirst(); ok && p; p = entries.MoveNext()) {
    const AutoLoadEntry *e = static_cast<const AutoLoadEntry *>(p);
    DynString track, classes, path;
    QuotableCopy(e->track.Get(), track);
    QuotableCopy(e->classes.Get(), classes);
    QuotableCopy(e->file.Get(), path);
    ok = file.Printf("AutoLoadEntry\n{\n") && file.Printf("  %s=\"%s\"\n", "Track", track.Get()) &&
         file.Printf("  %s=\"%s\"\n", "Classes", classes.Get()) && file.Printf("  %s=%d\n", "Session", e->session) &&
         file.Printf("  %s=\"%s\"\n", "File", path.Get()) && file.Printf("}\n\n");
  }
  // The result of Close counts as well: a save is reported good only when every write and the
  // closing succeeded.
  if (!ok)
    file.Discard();
  else if (!file.Close())
    ok = false;
  if (!ok) SETUP_NOTE("Failed to open %s for writing", fileName);
  return ok;
}

// Gives 0 when the setup was entered, 1 when an argument is null or an entry already matches and
// replace is false. Matching looks at track and classes but not at the session, and a replaced
// entry keeps its session code. Entering a setup also makes it the current file.
int AutoLoadList::Add(const char *path, const char *track, bool replace) {
  if (!path || !track) return 1;
  if (!loaded) Load();
  bool known;
  const char *classes = CarClasses(&known);
  for (void *p = entries.MoveFirst(); p; p = entries.MoveNext()) {
    AutoLoadEntry *e = static_cast<AutoLoadEntry *>(p);
    if (CompareNoCase(e->track.Get(), track) != 0 || !ClassesMatch(*e, classes, known)) continue;
    if (!replace) return 1;
    e->file.Assign(path);
    e->classes.Assign(classes);
    setupManager.currentFile.Assign(path);
    Save();
    return 0;
  }
  AutoLoadEntry *e = new AutoLoadEntry;
  e->track.Assign(track);
  e->classes.Assign(classes);
  e->session = SessionCode(game.sessionKind);
  e->file.Assign(path);
  entries.Append(e, true);
  setupManager.currentFile.Assign(path);
  Save();
  return 0;
}

// Gives 0 and the file, or 1 with an empty buffer. An empty class text means the car is unknown,
// and then the entries' class filters are ignored.
int AutoLoadList::FindFor(const char *track, const char *classes, int session, char *buffer, size_t size) {
  if (!buffer || !size) return 1;
  buffer[0] = 0;
  const bool known = classes && classes[0];
  const AutoLoadEntry *first = nullptr, *sameSession = nullptr;
  for (void *p = entries.MoveFirst(); p; p = entries.MoveNext()) {
    const AutoLoadEntry *e = static_cast<const AutoLoadEntry *>(p);
    if (CompareNoCase(e->track.Get(), track) != 0 || !ClassesMatch(*e, classes, known)) continue;
    if (!first) first = e;
    if (!sameSession && e->session == session) sameSession = e;
  }
  // A match for the session wins, else the first match serves. With a race entry A and a
  // qualifying entry B for the track, a qualifying session gets B; with A alone it gets A.
  const AutoLoadEntry *chosen = first && first->session != session && sameSession ? sameSession : first;
  if (!chosen) return 1;
  SafeCopy(buffer, chosen->file.Get(), size - 1);
  return 0;
}

int AutoLoadList::Find(char *buffer, size_t size) {
  if (!loaded) Load();
  char track[256];
  TrackSettingsFolderName(track, sizeof track);
  bool known;
  const char *classes = CarClasses(&known);
  // The track name is made just as PrepareSettingsFolders makes it for Add, so both sides compare
  // the same translated text.
  return FindFor(track, known ? classes : "", SessionCode(game.sessionKind), buffer, size);
}

// Drops every entry that uses the file, not just the first. The list changes in memory alone; Save
// is what carries it to disk.
void AutoLoadList::Remove(const char *path) {
  if (!path) return;
  void *p = entries.MoveFirst();
  while (p) {
    AutoLoadEntry *e = static_cast<AutoLoadEntry *>(p);
    // The next item is fetched before the current one can be removed, since its entry is gone
    // afterwards.
    p = entries.MoveNext();
    if (CompareNoCase(e->file.Get(), path) == 0) entries.Remove(e, true);
  }
  if (CompareNoCase(setupManager.currentFile.Get(), path) == 0) setupManager.currentFile.Assign("");
}

// ---------------------------------------------------------------------------------------------
// The folder list

namespace {

// Called by the folder listing for what it finds, with the scanning list as user. Names are kept
// unescaped for display and comparison; one that cannot be unescaped is kept as it stands.
void CollectName(const SysFileInfo &info, void *user) {
  SetupFileList *list = static_cast<SetupFileList *>(user);
  char plain[512];
  if (!UnescapeFileName(info.name, plain, sizeof plain)) SafeCopy(plain, info.name);
  (info.isFolder ? list->folders : list->files).AppendCopy(plain);
}

}  // namespace

SetupFileList::SetupFileList() : changes(0) {}

// Null scans the current position, baseFolder plus subFolder, and records it in fullPath. An
// explicit folder leaves the position and fullPath untouched.
bool SetupFileList::Scan(const char *folder) {
  folders.Clear();
  files.Clear();
  // Counted even if the scan fails, because the lists have been emptied by then.
  ++changes;
  DynString path;
  if (folder) {
    path.Assign(folder);
  } else {
    fullPath.Assign(baseFolder.Get());
    fullPath.Append(subFolder.Get());
    path.Assign(fullPath.Get());
  }
  const bool ok = !path.IsEmpty() && Sys_ListFolder(path.Get(), CollectName, this);
  SortNames(folders);
  SortNames(files);
  return ok;
}

bool SetupFileList::Home() {
  char base[1024];
  // Without a profile folder the base becomes empty, so the scan returns false with empty lists
  // instead of showing the previous folder.
  if (!setupManager.SettingsBaseFolder(base, sizeof base)) base[0] = 0;
  baseFolder.Assign(base);
  subFolder.Assign("");
  return Scan(nullptr);
}

// Takes a plain name as the list shows it and escapes it for the path. The separator added after
// it keeps subFolder ready for the next name and for Up.
bool SetupFileList::Enter(const char *name) {
  char escaped[512];
  if (!name || !EscapeFileName(name, escaped, sizeof escaped)) return false;
  subFolder.Append(escaped);
  subFolder.Append("\\");
  return Scan(nullptr);
}

// Removes the last level in place: "A\B\" becomes "A\", then "". The trailing separator goes
// first, or the search would stop on it at once. The lists stay as they are until the next scan.
void SetupFileList::Up() {
  char *text = subFolder.text;
  if (!text || !text[0]) return;
  size_t n = strlen(text);
  if (n > 0 && IsPathSeparator(text[n - 1])) text[--n] = 0;
  while (n > 0 && !IsPathSeparator(text[n - 1])) --n;
  text[n] = 0;
}

bool SetupFileList::OpenCurrentTrack() {
  Home();
  setupManager.PrepareSettingsFolders();
  // PrepareSettingsFolders may just have created the track's folder, which the scan in Home could
  // not have seen.
  Rescan();
  char track[256];
  TrackSettingsFolderName(track, sizeof track);
  for (int i = 0; i < FolderCount(); ++i)
    if (CompareNoCase(FolderName(i), track) == 0) return Enter(track);
  return false;
}

const char *SetupFileList::FolderName(int i) const {
  const DynString *s = folders.StringAt(i);
  // The text belongs to the list, and the next Scan clears it.
  return s ? s->Get() : nullptr;
}

const char *SetupFileList::FileName(int i) const {
  const DynString *s = files.StringAt(i);
  return s ? s->Get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// SetupManager

SetupManager::SetupManager() {}

// The result ends in a separator: names are appended to it directly, and SetupDisplayName relies
// on it for its prefix test.
bool SetupManager::SettingsBaseFolder(char *buffer, size_t size) const {
  if (!buffer || !size || playerFile.GetProfileFolder(buffer, size) != 0 || !buffer[0]) return false;
  return SafeAppend(buffer, size, "Settings\\");
}

bool SetupManager::TempSetupPath(char *buffer, size_t size) const {
  if (!buffer || !size || playerFile.GetProfileFolder(buffer, size) != 0 || !buffer[0]) return false;
  return SafeAppend(buffer, size, "tempGarage.svm");
}

bool SetupManager::FindPlayerCar(VehicleEntry &out) const {
  const char *car = playerFile.vehicleFile.Get();
  if (!car[0]) return false;
  for (int i = 0; i < vehicleDatabase.count; ++i) {
    const VehicleEntry *e = vehicleDatabase.GetEntry(i);
    if (e && CompareNoCase(e->path.Get(), car) == 0) {
      out = *e;
      return true;
    }
  }
  // The table is filled when the program scans its data; before that the car's own file says.
  out = VehicleEntry();
  // ReadVehicleFile is given nothing but the entry, so the path has to be in it before the call.
  out.path.Assign(car);
  return vehicleDatabase.ReadVehicleFile(out) == 0;
}

bool SetupManager::PlayerCarPhysicsFile(char *buffer, size_t size) const {
  if (!buffer || !size) return false;
  buffer[0] = 0;
  VehicleEntry *entry = new VehicleEntry;
  const bool found = FindPlayerCar(*entry) && !entry->physicsFile.IsEmpty() &&
                     CopyIfFits(buffer, size, entry->physicsFile.Get());
  delete entry;
  return found;
}

bool SetupManager::LoadDefault() {
  char physics[1024];
  currentFile.Assign("");
  if (!PlayerCarPhysicsFile(physics, sizeof physics)) return false;
  // With no setup path this call returns 1 even when the car was read. Success is therefore judged
  // by playerCarFile, which is filled once the physics file has been read.
  LoadSetupForCar(physics, nullptr, false);
  garage.modified = 0;
  return !playerCarFile.IsEmpty();
}

int SetupManager::LoadSetup(const char *path, bool remember) {
  char physics[1024];
  if (!path || !PlayerCarPhysicsFile(physics, sizeof physics)) return 1;
  return LoadSetupForCar(physics, path, remember);
}

// Gives 0 only when both the physics file and the setup were read. With 1 the garage may still
// hold a usable car at its default values, as LoadDefault expects.
int SetupManager::LoadSetupForCar(const char *physicsFile, const char *path, bool remember) {
  // The unit system is set before the unit texts are built and the files are read. Garage and car
  // are then emptied so nothing of the previous car mixes with the new one.
  garage.unitSystem = playerFile.measurementUnits.value;
  garage.BuildUnitTexts();
  garage.Clear();
  playerCar.Destroy();
  playerCar = VehicleDesc();
  playerCarFile.Assign("");
  int result = 1;
  if (physicsFile && playerCar.ReadFile(physicsFile, garage, VEHICLE_READ_PHYSICS) == 0) {
    playerCarFile.Assign(physicsFile);
    // Must stand between the two reads: the defaults are the physics file's values, and ClearSetup
    // would otherwise return to the loaded setup.
    garage.StoreAsDefaults();
    // Points at the manager's own playerCar, not at a copy. WriteSetupForCar refuses to write
    // while it is null.
    garage.description = &playerCar;
    if (path && playerCar.ReadFile(path, garage, VEHICLE_READ_SETUP) == 0) {
      garage.modified = 0;
      result = 0;
      if (remember) {
        currentFile.Assign(path);
        char temp[1024], from[1024];
        // The loaded setup is copied to the temporary file, except when it is that file itself and
        // source and target would be the same.
        if (TempSetupPath(temp, sizeof temp) && EscapePathName(path, from, sizeof from) &&
            CompareNoCase(from, temp) != 0)
          CopyFileBinary(from, temp);
      }
    }
  }
  // Done on failure too, so the texts match whatever the garage holds now.
  garage.FormatAll();
  garage.BuildPerformanceText();
  return result;
}

int SetupManager::SaveSetup(const char *path, bool remember) {
  if (garage.WriteFile(path, true) != 0) return 1;
  // The current file changes after a successful write, so a failed save keeps the former name.
  if (remember) currentFile.Assign(path);
  return 0;
}

int SetupManager::SaveCurrent() {
  if (currentFile.IsEmpty()) return 1;
  // The modified flag is put back after writing, so this save leaves it as it was whatever
  // WriteFile does to it.
  const uint8_t wasModified = garage.modified;
  const int result = garage.WriteFile(currentFile.Get(), true);
  garage.modified = wasModified;
  return result == 0 ? 0 : 1;
}

bool SetupManager::WriteSetupForCar(const char *physicsFile, char *path, size_t size) {
  if (!path || !size) return false;
  path[0] = 0;
  // The garage holds one car at a time. For any other physics file its values would not fit, so
  // the result is false with an empty path.
  if (!garage.description || !physicsFile || !physicsFile[0] || CompareNoCase(physicsFile, playerCarFile.Get()) != 0)
    return false;
  char temp[1024];
  if (!TempSetupPath(temp, sizeof temp)) return false;
  const uint8_t wasModified = garage.modified;
  const int written = garage.WriteFile(temp, true);
  garage.modified = wasModified;
  return written == 0 && CopyIfFits(path, size, temp);
}

void SetupManager::ClearSetup() {
  // Returns to the values stored when the physics file was read; the car itself stays loaded.
  garage.ResetToDefaults();
  currentFile.Assign("");
}

void SetupManager::CurrentName(char *buffer, size_t size, bool *modified) const {
  if (!buffer || !size) return;
  SetupDisplayName(currentFile.Get(), fileList.baseFolder.Get(), buffer, size);
  if (modified) *modified = garage.modified != 0;
  // A changed setup is marked with a star: "Monza\Fast*", or " - *" when no file is current.
  if (garage.modified) SafeAppend(buffer, size, "*");
}

int SetupManager::FindAISetup(char *buffer, size_t size) const {
  if (!buffer || !size) return 1;
  buffer[0] = 0;
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  if (!race) return 1;
  // Ordered from weakest to strongest, as a later key with a value overwrites an earlier one. With
  // all three present a race uses SettingsAI and qualifying SettingsAIQual; SettingsCopy serves
  // when neither has a value.
  const char *keys[3] = {"SettingsCopy", "SettingsAI", IsQualifyingSession(game.sessionKind) ? "SettingsAIQual" : nullptr};
  const char *name = nullptr;
  for (const char *k : keys) {
    const DataTreeNode *n = k ? race->FindChild(k) : nullptr;
    if (n && n->HasValue()) name = n->GetValue();
  }
  if (!name) return 1;
  // A path that does not fit leaves an empty buffer and gives 1, not a shortened name.
  return SafeFormat(buffer, size, "%s%s", config.saveDir.Get(), name) ? 0 : (buffer[0] = 0, 1);
}

// Tries the car's own setups first when the profile asks for them, then the track's from
// FindAISetup. Gives 0 with a path, 1 when there is none, and -1 when there is no buffer or a
// car's setup path does not fit it.
int SetupManager::FindCarSetup(const char *carFile, const char *track, int sessionKind, char *buffer,
                               size_t size) const {
  if (!buffer || !size) return -1;
  buffer[0] = 0;
  if (carFile && track && track[0] && playerFile.vehicleSpecificAISetups.value) {
    char folder[1024];
    SafeCopy(folder, carFile);
    // Keeps the folder with its last separator. A car file without one leaves an empty folder.
    char *cut = folder;
    for (char *p = folder; *p; ++p)
      if (IsPathSeparator(*p)) cut = p + 1;
    *cut = 0;
    const char *kind = IsQualifyingSession(sessionKind) ? ".qual" : ".race";
    // From most to least specific. For "Cars\X\x.veh" at Monza in a race: Monza.race.svm in
    // Cars\X, then in its parent, Monza.svm in both, and last ai.svm in Cars\X.
    const char *candidates[5][4] = {
        {folder, "", track, kind}, {folder, "..\\", track, kind}, {folder, "", track, ""},
        {folder, "..\\", track, ""}, {folder, "", "ai", ""},
    };
    for (const auto &c : candidates) {
      DynString path(c[0]);
      path.Append(c[1]);
      path.Append(c[2]);
      path.Append(c[3]);
      path.Append(".svm");
      if (!FileOpens(path.Get())) continue;
      if (path.Length() > kSlotSetupPathMax) {
        SETUP_NOTE("Setup path too long for a vehicle slot: %s", path.Get());
        // A file that exists but is too long ends the search; less specific names are not tried
        // and the track's setup is used instead.
        break;
      }
      SafeCopy(buffer, path.Get(), size - 1);
      return path.Length() < (int)size ? 0 : -1;
    }
  }
  char fallback[1024];
  if (FindAISetup(fallback, sizeof fallback) != 0) return 1;
  if ((int)strlen(fallback) > kSlotSetupPathMax) {
    SETUP_NOTE("Setup path too long for a vehicle slot: %s", fallback);
    return 1;
  }
  SafeCopy(buffer, fallback, size - 1);
  return 0;
}

// True when a folder or setup file was created. Without a usable track name the work stops at the
// base folder.
bool SetupManager::PrepareSettingsFolders() {
  char base[1024];
  if (!SettingsBaseFolder(base, sizeof base)) return false;
  // Noted before the folder is created, since the copying below depends on whether it existed at
  // the start.
  const bool baseIsNew = !Sys_FolderExists(base);
  bool created = baseIsNew && CreateDirectoryPath(base);
  char track[256], escaped[512], folder[1024];
  TrackSettingsFolderName(track, sizeof track);
  if (!track[0] || !EscapeFileName(track, escaped, sizeof escaped) ||
      !SafeFormat(folder, sizeof folder, "%s%s\\", base, escaped))
    return created;
  if (!Sys_FolderExists(folder) && CreateDirectoryPath(folder)) created = true;

  // The track's shipped setups: all of them into a new settings folder, else only its first.
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  bool first = true;
  for (const DataTreeNode *n = race ? race->firstChild : nullptr; n; n = n->nextSibling) {
    if (CompareNoCase(n->GetName(), "SettingsCopy") != 0 || !n->HasValue()) continue;
    if (!baseIsNew && !first) break;
    char source[1024], title[256], target[1024];
    if (!SafeFormat(source, sizeof source, "%s%s", config.saveDir.Get(), n->GetValue())) continue;
    SafeCopy(title, GetFileNamePart(n->GetValue()));
    StripExtension(title);
    char name[256], nameEscaped[512];
    // The copy is named in the player's language, while the source keeps the name from the track
    // data.
    SafeCopy(name, dictionary.Translate(title));
    if (!EscapeFileName(name, nameEscaped, sizeof nameEscaped) ||
        !SafeFormat(target, sizeof target, "%s%s.svm", folder, nameEscaped))
      continue;
    bool copy = baseIsNew;
    // With this option on, the first setup is copied only if Add accepts it, that is when no entry
    // matches the track yet. A choice the player already has is not replaced, and this decides
    // even for a new settings folder.
    if (first && playerFile.defaultPlayerSetup.value) copy = autoLoad.Add(target, track, false) == 0;
    char from[1024];
    if (copy && EscapePathName(source, from, sizeof from) && CopyFileBinary(from, target)) created = true;
    // Reached only by a setup whose paths could be built; one skipped above leaves the next to
    // count as first.
    first = false;
  }
  return created;
}

}  // namespace ktrn
