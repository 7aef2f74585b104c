// The dedicated server's settings file: the input is "DedicatedServer.ini", read as the server
// reads it at start-up and written back as at its end. Every text stays within its room, every
// rotation entry is one non-empty line, the lobby password stays out of the file, a file
// refused for a value the server cannot take changes nothing, and what would be written reads
// back and formats again to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "multiplayer/dedicatedserver.h"

using namespace ktrn;

namespace {

void CheckSettings(const DedicatedServer &server) {
  const DedicatedSettings &s = server.settings;
  int count = 0;
  const DedicatedKey *keys = DedicatedSettings::Keys(&count);
  for (int i = 0; i < count; ++i)
    if (keys[i].kind == DSKEY_TEXT && strlen(s.Text(keys[i])) > size_t(keys[i].maxChars))
      Fuzz_Fail("a text longer than its key allows");
  for (int i = 0; i < server.rotation.Count(); ++i) {
    const char *entry = server.GetRotationEntry(i);
    if (!entry[0] || strchr(entry, '\n') || strchr(entry, '\r') || strlen(entry) > DEDICATED_LINE_CHARS)
      Fuzz_Fail("a rotation entry that is no line of the file");
  }
  if (!s.lobbyUsername[0] || !s.lobbyPassword[0]) Fuzz_Fail("lobby credentials missing after the read");
}

}  // namespace

// The file as WriteSettings writes it, made in memory: the disk's flushes of the real write
// would cost more than the whole read.
std::string Formatted(const DedicatedServer &server) {
  static char buffer[1 << 20];
  FILE *f = fmemopen(buffer, sizeof buffer, "w");
  if (!f) Fuzz_Fail("no memory stream");
  std::vector<const char *> names;
  for (int i = 0; i < server.rotation.Count(); ++i) names.push_back(server.GetRotationEntry(i));
  if (!server.settings.Write(f, names.data(), int(names.size()))) Fuzz_Fail("writing to memory failed");
  const long length = ftell(f);
  fclose(f);
  return std::string(buffer, size_t(length));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An empty key file holds no password, as a missing one; emptying it in place keeps the
  // folder (and the program's cached listing of it) unchanged.
  if (!Fuzz_WriteFile("DedicatedServer.key", data, 0)) Fuzz_Fail("cannot empty the key file");
  if (!Fuzz_WriteFile("DedicatedServer.ini", data, size)) Fuzz_Fail("cannot store the input on disk");
  // Made once: a server is large, and each read starts from nothing anyway.
  static DedicatedServer server, again;
  server.chatToStdout = false;
  server.settingsPath.Assign("DedicatedServer.ini");
  // A refused file changes nothing: the settings of the last reading stay whole.
  const std::string before = Formatted(server);
  if (!server.ReadSettings()) {
    if (!server.settingsProblem[0] || strlen(server.settingsProblem) >= DEDICATED_PROBLEM_CHARS)
      Fuzz_Fail("a refusal without its reason");
    for (const char *c = server.settingsProblem; *c; ++c)
      if ((unsigned char)*c < 0x20) Fuzz_Fail("a control character in the refusal's text");
    Fuzz_CheckRoundTrip(before, Formatted(server), "a refused file changed the settings");
    return 0;
  }
  CheckSettings(server);
  // What the server would write: the settings file, and the password in the key file.
  const std::string written = Formatted(server);
  // The writer's own "[TRACKS]" line ends the settings: no text can hold a line break.
  if (written.substr(0, written.find("\n[TRACKS]\n")).find("\nUniqueLobbyPassword=") != std::string::npos)
    Fuzz_Fail("the lobby password went into the file");
  const char *password = server.settings.lobbyPassword;
  if (!Fuzz_WriteFile("DedicatedServer.ini", reinterpret_cast<const uint8_t *>(written.data()), written.size()) ||
      !Fuzz_WriteFile("DedicatedServer.key", reinterpret_cast<const uint8_t *>(password), strlen(password)))
    Fuzz_Fail("cannot store the written file on disk");

  again.chatToStdout = false;
  again.settingsPath.Assign("DedicatedServer.ini");
  if (!again.ReadSettings()) Fuzz_Fail("a written settings file is refused");
  CheckSettings(again);
  if (again.generatedUsername || again.generatedPassword) Fuzz_Fail("written credentials did not read back");
  if (strcmp(again.settings.lobbyPassword, password)) Fuzz_Fail("the lobby password did not come back from the key file");
  Fuzz_CheckRoundTrip(written, Formatted(again), "a written settings file reads back otherwise");
  return 0;
}
