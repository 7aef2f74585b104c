// The dedicated server's settings file: the input is "DedicatedServer.ini", read as the server
// reads it at start-up and written back as at its end. Every text stays within its room, every
// rotation entry is one non-empty line, and what was written reads back and writes again to the
// same bytes.
#include <cstdint>
#include <cstring>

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Fuzz_RemoveFile("DedicatedServer.key");
  if (!Fuzz_WriteFile("DedicatedServer.ini", data, size)) Fuzz_Fail("cannot store the input on disk");
  DedicatedServer server;
  server.chatToStdout = false;
  server.settingsPath.Assign("DedicatedServer.ini");
  server.ReadSettings();
  CheckSettings(server);
  server.settingsPath.Assign("Again.ini");
  if (!server.WriteSettings()) Fuzz_Fail("WriteSettings failed in a writable folder");

  DedicatedServer again;
  again.chatToStdout = false;
  again.settingsPath.Assign("Again.ini");
  again.ReadSettings();
  CheckSettings(again);
  if (again.generatedUsername || again.generatedPassword) Fuzz_Fail("written credentials did not read back");
  if (strcmp(again.settings.lobbyPassword, server.settings.lobbyPassword))
    Fuzz_Fail("the lobby password did not come back from the key file");
  again.settingsPath.Assign("Third.ini");
  if (!again.WriteSettings()) Fuzz_Fail("WriteSettings failed in a writable folder");
  Fuzz_CheckRoundTrip(Fuzz_ReadFile("Again.ini"), Fuzz_ReadFile("Third.ini"), "a written settings file reads back otherwise");
  return 0;
}
