// The configuration: the folders in which the program finds its data and keeps the user's
// files, and the display and machine settings. Read once at start-up from "Config.ini" (or the
// file named by "config="), written back at every orderly end.
#pragma once
#include <vector>

#include "engine/str.h"
#include "shell/autolaunch.h"

namespace ktrn {

class Config {
public:
  // Texts, in this order. Folders end with a backslash once set.
  DynString fileName;
  DynString seasonDir;
  DynString championshipOfficialDir;
  DynString championshipCustomDir;
  DynString soundDir;
  DynString vehicleSound;
  DynString optionsAnim;
  DynString optionsFlags;
  DynString optionsSounds;
  DynString optionsDir;
  DynString replayDir;         // user folder
  DynString timeTrialDir;      // user folder
  DynString drivingSchoolDir;  // user folder
  DynString movieDir;
  DynString tracksDir;
  DynString pitsDir;
  DynString vehiclesDir;
  DynString driversDir;
  DynString logDir;   // user folder
  DynString saveDir;  // user folder
  // The profile the program starts with (PROFILE): the name of its ".PLR" below the save
  // folder. Empty: the newest profile there.
  DynString profile;
  DynString musicDir;
  DynString installFrom;
  DynString installTo;
  DynString cameraEditorResourceDir;
  DynString spareText;
  DynString userDataDir;  // the per-user folder while user mode is on
  DynString videoGuid;

  int videoDriver;
  int videoMode;
  int videoRefresh;
  int gridSize;
  int cpuRating;
  int systemRam;
  int videoRam;
  unsigned char windowedMode;
  unsigned char runBenchmarks;
  unsigned char vsync;
  int objDetail;
  int texDetail;
  int fsaa;
  int spareInt;
  float version;
  int shaderLevel;
  int cipherKey;  // the data-file cipher's default key

  // The AUTOLAUNCH section as the file holds it: the auto-launch object takes these after the
  // start-up read and gives them back before the end's write.
  int autoLaunchMode;
  float launchTime;  // seconds
  bool vcrCycle;
  std::vector<DynString> vcrFiles;
  DynString ipAddress;

  bool userMode;  // the working folder is not writable: user files live in userDataDir
  bool lookOnly = false;  // Read writes nothing (ReadWithoutWriting)
  // A file that Read found to hold no configuration (some other file named by "config="):
  // Write leaves it alone.
  DynString foreignFile;

  char serverLogDir[255];
  bool serverLogDirMade;
  // The server keeps its log files apart: LOGDIR without its last character and
  // "_Dedicated\" (fixed at the first call). asConfigured: LOGDIR itself.
  const char *GetLogDir(bool asConfigured);

  Config();
  void SetDefaults();
  // User mode: every folder the program writes below (save, log, replays, time trials, driving
  // school) that the file gives relative to the working folder moves into the user-data
  // folder, whether the file names it or not; made the first time as a whole copy of the
  // program's own folder (the profiles below the save folder with it). Folders named in full
  // stay. A folder that cannot be copied keeps its relative name, so the next start tries
  // again, and userFolderFailure says why.
  void MoveUserFolders(const char *file);
  // Why a user folder could not be made from the program's own; empty when nothing failed.
  // The program then ends (a session without its profiles is not the one asked for).
  DynString userFolderFailure;

  void ParseCommandLine(const char *commandLine);  // "config=NAME" (case-sensitive)
  bool Read(const char *name = nullptr);           // true when the file was read
  // Reads the configuration as a tool that only looks: a missing file leaves the defaults,
  // and nothing is created, copied into the user folder or rewritten.
  bool ReadWithoutWriting();
  bool Write(const char *name = nullptr);          // true when the file was written
  int ClampGridSize();                             // at most 16; stored and returned
  // path (1024 bytes) := INSTALLFROM + path; false when path is null or INSTALLFROM empty
  // (or the result does not fit).
  bool PrefixInstallPath(char *path);
  // The keys of the file, in the order they are written: their number, their names, and the
  // line or lines (each ending in a line feed, but the last of the file) that Write gives each.
  static int KeyCount();
  static const char *KeyName(int index);  // null out of range
  void KeyLines(int index, DynString &out) const;
  // Stores a folder, adding a backslash to a non-empty value that lacks one.
  static void SetDirectory(DynString &folder, const char *value);
};

extern Config config;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
