#include "shell/entry.h"

#include "gamesetup/stateman.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/autolaunch.h"
#include "engine/filehelp.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "shell/random.h"
#include "shell/config.h"
#include "engine/cipher.h"
#include "engine/str.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "gui/options.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "platform/sys_atomic.h"
#include "platform/sys_files.h"
#include "platform/sys_library.h"
#include "platform/sys_public.h"
#include "platform/sys_registry.h"
#include "platform/sys_window.h"
#include "shell/trace.h"

namespace ktrn {

bool localizedResourcesPresent = false;

namespace {

// The localized resources are looked for only beside the program, by absolute path; nothing
// is loaded from them here, the program's own resources serve.
void FindLocalizedResources() {
  char locale[5];
  Sys_LocaleId(locale);
  char program[1024];
  if (!Sys_ProgramPath(program, sizeof program)) return;
  StripFileName(program);
  char resources[1024];
  if (!SafeFormat(resources, sizeof resources, "%sUIRes%s.dll", program, locale)) return;
  localizedResourcesPresent = Sys_FileExists(resources);
}

// Every shown text passes through the dictionary, so it is read as soon as the configuration
// names the interface folder and the trace log can say what it read: before any component
// translates anything. (A global's constructor runs before the configuration is read and cannot
// know the folder.)
void LoadDictionary() {
  const char *folder = config.optionsDir.Get();
  const int entries = dictionary.Load(folder, nullptr);
  if (entries >= 0) TRACE(2, "Dictionary %sGAME.DIC loaded: %d entries", folder, entries);
}

// The user's log folder holds more than the trace (the track's working copy, the height-tree
// caches, results), so it is made at start-up whether or not tracing is on.
void MakeLogFolder() {
  const char *folder = config.logDir.Get();
  if (!*folder || Sys_FolderExists(folder)) return;
  if (!CreateDirectoryPath(folder)) TRACE(1, "Could not create the log folder %s", folder);
}

// A rewrite killed half-way leaves its temporary beside the file it was to replace; the next
// start clears them from the folders the program rewrites files in: the configuration's
// folder, the save folder with the profiles and setups below it, the log folder with the
// results and the replay folder. Those of a process still running (a server sharing the
// folders) stay.
void RemoveStaleTemporaries() {
  char configFolder[1024];
  SafeCopy(configFolder, config.fileName.Get());
  StripFileName(configFolder);
  int removed = Sys_RemoveStaleTemporaries(configFolder[0] ? configFolder : ".", false);
  const char *save = config.saveDir.Get(), *log = config.logDir.Get(), *replays = config.replayDir.Get();
  auto below = [](const char *folder, const char *top) { return *top && CompareNoCaseN(folder, top, strlen(top)) == 0; };
  if (*save) removed += Sys_RemoveStaleTemporaries(save, true);
  if (*log && !below(log, save)) removed += Sys_RemoveStaleTemporaries(log, true);
  if (*replays && !below(replays, save) && !below(replays, log)) removed += Sys_RemoveStaleTemporaries(replays, false);
  if (removed > 0) TRACE(2, "Removed %d temporary files of rewrites that never finished", removed);
}

// The registry store is read again at every question; what is in its place is judged once here,
// so a refused store is said once.
void CheckRegistryStore() {
  char why[128], path[4096];
  if (Sys_RegistryStoreRefused(why, sizeof why) && Sys_RegistryStorePath(path, sizeof path))
    TRACE(1, "The registry store %s is refused: %s; none of its values are read", path, why);
}

}  // namespace

void ParseRunWords(const char *commandLine, double *frameStep, bool *seeded, uint32_t *seed) {
  const char *at = commandLine ? strstr(commandLine, "framestep=") : nullptr;
  if (at) {
    double step = 0.0;
    char extra;
    // One number and nothing glued to it; nan and inf fail the range test below.
    const int n = sscanf(at, "framestep=%lf%c", &step, &extra);
    const bool numberOnly = n == 1 || (n == 2 && (extra == ' ' || extra == '\t'));
    if (numberOnly && step > 0.0 && step <= 0.5) {
      *frameStep = step;
      TRACE(2, "Every frame advances the game clock by %g s", step);
    } else {
      TRACE(1, "framestep= refused: the step must be a number of seconds above 0 and at most 0.5");
    }
  }
  at = commandLine ? strstr(commandLine, "seed=") : nullptr;
  if (at) {
    const char *digits = at + 5;
    char *end = nullptr;
    const unsigned long long value = *digits >= '0' && *digits <= '9' ? strtoull(digits, &end, 10) : 0;
    if (end && end != digits && (*end == 0 || *end == ' ' || *end == '\t') && value <= 0xFFFFFFFFull) {
      *seeded = true;
      *seed = (uint32_t)value;
      TRACE(2, "Random numbers drawn from seed %u", *seed);
    } else {
      TRACE(1, "seed= refused: the seed must be a whole number from 0 to 4294967295");
    }
  }
}

bool HasAIPlayerWord(const char *commandLine) {
  static const char word[] = "aiplayer";
  const size_t n = sizeof word - 1;
  for (const char *at = commandLine; at && (at = strstr(at, word)) != nullptr; at += n) {
    const bool starts = at == commandLine || at[-1] == ' ' || at[-1] == '\t';
    const bool ends = at[n] == 0 || at[n] == ' ' || at[n] == '\t';
    if (starts && ends) return true;
  }
  return false;
}

// A library loaded at its first use that is missing: the feature it serves goes without, and
// the log says why.
void TraceLibraryFailure(const char *text) { TRACE(1, "%s", text); }

void StartUp(const char *commandLine) {
  Sys_SetLibraryReport(TraceLibraryFailure);
  game.saveStateVersion = kSaveStateVersion;
  game.authority = 3;
  FindLocalizedResources();
  config.ParseCommandLine(commandLine);
  config.Read();
  autoLaunch->TakeConfiguration(config);
  Cipher_SetDefaultKey(config.cipherKey);
  trace.ParseCommandLine(commandLine);
  MakeLogFolder();
  RemoveStaleTemporaries();
  CheckRegistryStore();
  LoadDictionary();
  hwInput.ParseCommandLine(commandLine);
  if (localizedResourcesPresent) TRACE(2, "Localized resources found beside the program");
  options.ParseCommandLine(commandLine);
  playerFile.ParseCommandLine(commandLine);
  netComm.ReadCommandLine(commandLine);
  bool seeded = false;
  uint32_t seed = 0;
  ParseRunWords(commandLine, &frameClocks.frameStep, &seeded, &seed);
  options.aiPlayer = HasAIPlayerWord(commandLine);
  if (options.aiPlayer) TRACE(2, "The computer drives the player's car (aiplayer)");
  ParseStateWords(commandLine);
  weather.ParseCommandLine(commandLine);
  ParseDrawWords(commandLine, &vidMan.grabFrame, &vidMan.endFrame);
  if (seeded) randomSource.Seed(seed);
  // The process keeps every processor it was given: the monotonic clock is one clock on
  // every processor here, and the renderer's, the sound's and the network's threads each need
  // a processor of their own beside the game's.
}

void UseContentRoots() {
  std::vector<const char *> roots;
  roots.push_back(".");
  char program[1024], home[1024];
  if (Sys_ProgramPath(program, sizeof program)) {
    StripFileName(program);
    if (program[0]) roots.push_back(program);
  }
  Sys_UserDataFolder(home, sizeof home);
  if (home[0]) roots.push_back(home);
  // Every folder the configuration names: the installation may keep its data elsewhere.
  const DynString *folders[] = {&config.seasonDir,       &config.championshipOfficialDir, &config.championshipCustomDir,
                                &config.soundDir,        &config.vehicleSound,            &config.optionsAnim,
                                &config.optionsFlags,    &config.optionsSounds,           &config.optionsDir,
                                &config.replayDir,       &config.timeTrialDir,            &config.drivingSchoolDir,
                                &config.movieDir,        &config.pitsDir,                 &config.driversDir,
                                &config.logDir,          &config.saveDir,                 &config.musicDir,
                                &config.cameraEditorResourceDir, &config.userDataDir};
  for (const DynString *f : folders)
    if (!f->IsEmpty()) roots.push_back(f->Get());
  Sys_SetContentRoots(roots.data(), int(roots.size()));
}

void JoinCommandLine(int argc, char **argv, std::string &commandLine) {
  commandLine.clear();
  for (int i = 1; i < argc; ++i) {
    const char *word = argv[i];
    if (i > 1) commandLine += ' ';
    const size_t n = strlen(word);
    const bool quoted = n >= 2 && word[0] == '"' && word[n - 1] == '"';
    // An empty word (a variable a service line left unset) stays a word: joined as nothing, the
    // switch before it would take the next word as its value.
    if (n == 0) {
      commandLine += "\"\"";
      continue;
    }
    if (quoted || !strpbrk(word, " \t\"")) {
      commandLine += word;
      continue;
    }
    // The readers take the text between two double quotes as one value, so a value with blanks
    // goes back into quotes; a quote inside it would end the value early and is left out.
    commandLine += '"';
    for (const char *c = word; *c; ++c)
      if (*c != '"') commandLine += *c;
    commandLine += '"';
  }
}

int ProgramMain(int argc, char **argv) {
  // SIGINT and SIGTERM end the session the way the menus would, so the session's files are
  // written and the program ends with 0. A request during the start-up waits for the phase
  // loop, which ends at its first look, rather than killing the program half-started.
  Sys_InstallStopRequest();
  std::string commandLine;
  JoinCommandLine(argc, argv, commandLine);
  // A second copy of the game must leave the running one's files alone: the lock comes before
  // the configuration is read (and maybe written) and before the trace log is opened. A
  // dedicated server takes no lock, as the window manager would not.
  const bool dedicated = netComm.IsServerProgram() || FindTextNoCase(commandLine.c_str(), "+dedicated");
  if (!dedicated && osMan.TakeInstanceLock() != 0) {
    fprintf(stderr, "ZEK is already running for this user; this copy ends without touching its files\n");
    return 0;
  }
  StartUp(commandLine.c_str());
  // A multiplayer switch whose value is missing would start another game than the one asked
  // for (an open one, for a password): the program says so and does not start.
  if (const char *error = netComm.GetCommandLineError()) {
    fprintf(stderr, "%s: %s\n", netComm.IsServerProgram() ? "ZEKDedicated" : "ZEK", error);
    return 1;
  }
  if (!config.userFolderFailure.IsEmpty()) {
    // Without the installation's profiles and saves the session would not be the one asked for.
    TRACE(1, "No session can start: %s", config.userFolderFailure.Get());
    fprintf(stderr, "ZEK: no session could start: %s\n", config.userFolderFailure.Get());
    return 1;
  }
  UseContentRoots();
  RunPhaseLoop(game);
  // A window whose display went away ends the session as a stop request does, files written;
  // the run did not end as asked, so the caller hears it.
  if (Sys_DisplayLost()) {
    TRACE(1, "The display went away: the program ended early, with its files written");
    fprintf(stderr, "ZEK: the display went away (the connection to the X server broke): the program ended early, "
                    "with its files written\n");
    return 1;
  }
  // The player quitting ends the program with 0; a session that could not start does not.
  if (game.startFailure) {
    fprintf(stderr, "ZEK: no session could start: %s (the trace log, trace=1 or above, tells more)\n",
            game.startFailure);
    return 1;
  }
  // The session ran, but something it was asked for was not done: the caller must not take
  // the run for a success.
  if (game.runFailure[0]) {
    fprintf(stderr, "ZEK: %s\n", game.runFailure);
    return 1;
  }
  return 0;
}

}  // namespace ktrn
