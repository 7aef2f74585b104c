// Car setup files: where setups live, which setup each car gets, the per-profile list of
// setups that load by themselves for a track (".gal") and the folder list the garage browses.
// The setup itself is the global `garage` (gamesetup/carsetup.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/list.h"
#include "engine/str.h"
#include "vehicle/vehicledesc.h"

namespace ktrn {

struct VehicleEntry;

// Session codes of the auto-load entries.
enum { AUTOLOAD_SESSION_QUALIFY = 3, AUTOLOAD_SESSION_RACE = 6 };

struct AutoLoadEntry {
  DynString track;    // the track's settings-folder name
  DynString classes;  // the class filter of the car it was made for; empty: any car
  int32_t session;    // AUTOLOAD_SESSION_QUALIFY or AUTOLOAD_SESSION_RACE
  DynString file;     // the setup file

  AutoLoadEntry() : session(AUTOLOAD_SESSION_RACE) {}
};

// The setups that load by themselves, kept beside the profile as "<profile>.gal".
class AutoLoadList {
public:
  PtrList entries;  // owned AutoLoadEntry
  bool loaded;

  AutoLoadList();
  void Clear();  // no entries, and loaded: an empty profile's list is empty
  // Adds the setup for a track; an entry for the same track and car is kept (1) unless
  // replace. The list is saved; 0.
  int Add(const char *path, const char *track, bool replace);
  // The setup for the current track and car (0), else "" (1). Loads the list on first use.
  int Find(char *buffer, size_t size);
  // The same for a given track, car class filter and session code.
  int FindFor(const char *track, const char *classes, int session, char *buffer, size_t size);
  void Remove(const char *path);  // every entry of that file, without regard to case
  // The list of the current profile: false when its file cannot be read (the list is then
  // empty) or could not be replaced (the old one is kept).
  bool Load();
  bool Save();
  // The same for the profile at that path; an empty list with no file writes nothing.
  bool LoadForProfile(const char *profilePath);
  bool SaveForProfile(const char *profilePath);
  // The list's file: the profile's path with its extension replaced by ".gal".
  static bool FilePath(const char *profilePath, char *buffer, size_t size);
  // Reads or writes the list from or to a given file.
  bool LoadFrom(const char *fileName);
  bool SaveTo(const char *fileName);
};

// A sorted listing of one folder of the settings tree.
class SetupFileList {
public:
  DynString baseFolder;  // the settings base folder
  DynString subFolder;   // below it, with a trailing backslash, or empty
  DynString fullPath;    // base + sub-folder
  StringList folders;    // unescaped names
  StringList files;
  int32_t changes;

  SetupFileList();
  bool Scan(const char *folder);  // null: base + sub-folder. False when it cannot be listed
  bool Home();                    // the settings base folder
  bool Enter(const char *name);
  void Up();
  bool Rescan() { return Scan(nullptr); }
  bool OpenCurrentTrack();
  int FolderCount() const { return folders.Count(); }
  int FileCount() const { return files.Count(); }
  const char *FolderName(int i) const;  // null outside the list
  const char *FileName(int i) const;
  const char *GetFullPath() const { return fullPath.Get(); }
  bool AtHome() const { return subFolder.IsEmpty(); }
};

// Sorts a list of names in byte order; equal names keep their order (a null name is empty).
void SortNames(PtrList &names);

// The setup's name for display: relative to the listing's base folder (or after the last
// backslash), unescaped, without extension; " - " when empty.
void SetupDisplayName(const char *path, const char *baseFolder, char *buffer, size_t size);

class SetupManager {
public:
  DynString currentFile;   // the setup file the garage holds, "" for none
  AutoLoadList autoLoad;
  SetupFileList fileList;
  VehicleDesc playerCar;   // the local player's car as the garage last read it
  DynString playerCarFile;  // the physics file playerCar was read from, "" for none

  SetupManager();

  // The physics file of the player's chosen car ("Vehicle File"): the vehicle table's entry
  // when the table holds the car, else read from the car's own file. False when there is none.
  bool PlayerCarPhysicsFile(char *buffer, size_t size) const;
  // The player's chosen car's entry, found the same way; false when there is none.
  bool FindPlayerCar(VehicleEntry &out) const;
  // The garage back to the player's car at its own default setup; no setup file is loaded
  // afterwards. False without a car that reads.
  bool LoadDefault();

  // Loads a setup over the player's chosen car into the garage; 0, or 1 on failure (also
  // without a chosen car).
  int LoadSetup(const char *path, bool remember);
  // The same for a given physics file.
  int LoadSetupForCar(const char *physicsFile, const char *path, bool remember);
  int SaveSetup(const char *path, bool remember);  // writes the garage; 0 or 1
  int SaveCurrent();  // rewrites the current file, keeping the modified flag
  // The garage's setup for a car about to be driven: when the garage holds the car of
  // PHYSICSFILE, writes it to the profile's temporary setup file (keeping the modified flag)
  // and gives that file's path, which the car reads as it loads. False with an empty path when
  // the garage holds another car or none (the car keeps its own default setup).
  bool WriteSetupForCar(const char *physicsFile, char *path, size_t size);
  void ClearSetup();  // defaults, no current file
  // The current setup's display name, with "*" while the garage is modified (modified set).
  void CurrentName(char *buffer, size_t size, bool *modified) const;
  // The default AI setup of the current track (0), else "" (1).
  int FindAISetup(char *buffer, size_t size) const;
  // An AI car's setup: the first existing candidate by the car's file, the track's settings
  // folder name and the session kind, else the default AI setup. 0 found (or the default),
  // 1 when neither exists (buffer ""), -1 when a path does not fit.
  int FindCarSetup(const char *carFile, const char *track, int sessionKind, char *buffer, size_t size) const;
  // Creates the settings folders; true when anything was created.
  bool PrepareSettingsFolders();

  // Folders and names.
  bool SettingsBaseFolder(char *buffer, size_t size) const;   // profile folder + "Settings\"
  bool TempSetupPath(char *buffer, size_t size) const;        // profile folder + "tempGarage.svm"
};

// The current track's settings-folder name: the race's "SettingsFolder", else its name, else
// the profile's track description; capitalised and translated.
void TrackSettingsFolderName(char *buffer, size_t size);
// First letter and every letter after a non-letter upper case, the others lower case.
void CapitaliseName(char *text);

extern SetupManager setupManager;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
