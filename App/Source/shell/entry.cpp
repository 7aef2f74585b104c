#include "shell/entry.h"

#include <cstdio>
#include <string>

#include "shell/config.h"
#include "engine/cipher.h"
#include "engine/str.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "gui/options.h"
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

}  // namespace

void StartUp(const char *commandLine) {
  game.saveStateVersion = 1.0f;
  game.authority = 3;
  FindLocalizedResources();
  config.ParseCommandLine(commandLine);
  config.Read();
  Cipher_SetDefaultKey(config.cipherKey);
  trace.ParseCommandLine(commandLine);
  hwInput.ParseCommandLine(commandLine);
  if (localizedResourcesPresent) TRACE(2, "Localized resources found beside the program");
  options.ParseCommandLine(commandLine);
  playerFile.ParseCommandLine(commandLine);
  netComm.ReadCommandLine(commandLine);
  // All timing of the program assumes one processor.
  Sys_PinToFirstProcessor();
}

int ProgramMain(int argc, char **argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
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
