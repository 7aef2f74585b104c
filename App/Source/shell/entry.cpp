#include "shell/entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/autolaunch.h"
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
#include "platform/sys_public.h"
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

}  // namespace

void StartUp(const char *commandLine) {
  game.saveStateVersion = 1.0f;
  game.authority = 3;
  FindLocalizedResources();
  config.ParseCommandLine(commandLine);
  config.Read();
  autoLaunch->TakeConfiguration(config);
  Cipher_SetDefaultKey(config.cipherKey);
  trace.ParseCommandLine(commandLine);
  LoadDictionary();
  hwInput.ParseCommandLine(commandLine);
  if (localizedResourcesPresent) TRACE(2, "Localized resources found beside the program");
  options.ParseCommandLine(commandLine);
  playerFile.ParseCommandLine(commandLine);
  netComm.ReadCommandLine(commandLine);
  // All timing of the program assumes one processor.
  Sys_PinToFirstProcessor();
}

void JoinCommandLine(int argc, char **argv, std::string &commandLine) {
  commandLine.clear();
  for (int i = 1; i < argc; ++i) {
    const char *word = argv[i];
    if (i > 1) commandLine += ' ';
    const size_t n = strlen(word);
    const bool quoted = n >= 2 && word[0] == '"' && word[n - 1] == '"';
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
  RunPhaseLoop(game);
  return 0;
}

}  // namespace ktrn
