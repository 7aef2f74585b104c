// The session manager's switches on the command line and the launcher's hand-off file.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "gamesetup/plrfile.h"
#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char *SkipBlanks(const char *at) {
  while (IsBlank(*at)) at++;
  return at;
}

// Where a switch that takes a value stands on the line as a word of its own (any case);
// null when it does not.
const char *FindSwitch(const char *commandLine, const char *key) {
  const size_t n = strlen(key);
  for (const char *at = commandLine; (at = FindTextNoCase(at, key)) != nullptr; at += n) {
    const bool starts = at == commandLine || IsBlank(at[-1]);
    if (starts && (!at[n] || IsBlank(at[n]))) return at;
  }
  return nullptr;
}

enum SwitchValue { VALUE_ABSENT, VALUE_READ, VALUE_MISSING };

// The value after a switch and its blanks: the text between double quotes when a quote opens
// it (to the end of the line when none closes it), else the next word: a shell takes the
// quotes away, and the line is joined again without them. A switch at the end of the line,
// followed by another switch or by an empty quoted value ("", an unset variable of a service
// line) has no value. `length` gets the value's whole length; at most outSize - 1 characters of
// it are copied.
int ReadValue(const char *commandLine, const char *key, char *out, size_t outSize, size_t *length) {
  out[0] = 0;
  *length = 0;
  const char *at = FindSwitch(commandLine, key);
  if (!at) return VALUE_ABSENT;
  at = SkipBlanks(at + strlen(key));
  const char *end;
  if (*at == '"') {
    end = strchr(++at, '"');
    if (!end) end = at + strlen(at);
    if (end == at) return VALUE_MISSING;
  } else {
    if (!*at || *at == '+') return VALUE_MISSING;
    end = at;
    while (*end && !IsBlank(*end)) end++;
  }
  *length = size_t(end - at);
  const size_t n = *length < outSize - 1 ? *length : outSize - 1;
  memcpy(out, at, n);
  out[n] = 0;
  return VALUE_READ;
}

// "+connect" and an address (at most 79 characters). A port of 0 (or the reserved 6500)
// becomes the profile's host port.
void ReadConnectAddress(const char *text, NetSession &s) {
  char address[AUTOJOIN_ADDRESS_CHARS];
  SafeCopy(address, text);
  char *colon = strrchr(address, ':');
  if (!colon) {
    TRACE(1, "No port specified for autojoin, will not enable the feature");
    return;
  }
  s.autoJoin = true;
  TRACE(1, "NetComm activated autojoin mode");
  const int port = atoi(colon + 1);
  if (port == 0 || port == 6500) {
    const int replacement = playerFile.hostPortStart.value;
    TRACE(1, "*** Autojoin address specified port 0 (or other reserved port), assigning plrfile port of %d",
          replacement);
    *colon = 0;
    char rebuilt[AUTOJOIN_ADDRESS_CHARS];
    SafeFormat(rebuilt, sizeof rebuilt, "%s:%d", address, replacement);
    SafeCopy(address, rebuilt);
    TRACE(1, "*** New address string = \"%s\"", address);
  }
  SafeCopy(s.autoJoinAddress, address);
}

// "+maxplayers" and a whole number, clamped to 2..16; -1 when the text is no number.
int ReadMaxPlayers(const char *text) {
  const char *digits = *text == '-' || *text == '+' ? text + 1 : text;
  if (!isdigit((unsigned char)*digits)) return -1;
  for (const char *c = digits; *c; ++c)
    if (!isdigit((unsigned char)*c)) return -1;
  long v = strtol(text, nullptr, 10);
  if (v < 2) v = 2;
  if (v > 16) v = 16;
  return int(v);
}

// The command line as the log may show it: the password's text becomes asterisks, quoted
// or not.
std::string WithoutPassword(const char *commandLine) {
  std::string shown = commandLine;
  const char *at = FindSwitch(commandLine, "+password");
  if (!at) return shown;
  size_t open = size_t(SkipBlanks(at + strlen("+password")) - commandLine);
  if (open >= shown.size() || shown[open] == '+') return shown;
  size_t close;
  if (shown[open] == '"') {
    close = shown.find('"', ++open);
    if (close == open) return shown;  // an empty value shows nothing
  } else {
    close = open;
    while (close < shown.size() && !IsBlank(shown[close])) close++;
  }
  shown.replace(open, (close == std::string::npos ? shown.size() : close) - open, "***");
  return shown;
}

}  // namespace

void NetComm::ReadCommandLine(const char *commandLine) {
  if (!commandLine) commandLine = "";
  NetSession &s = *session;
  if (game.phase != PHASE_RUN) TRACE(1, "NetComm checking command line: \"%s\"", WithoutPassword(commandLine).c_str());
  // Each reading starts from nothing: only the dedicated mode, once chosen, stays.
  s.launcherJoinOrHost = s.launcherHostFlag = false;
  s.autoHost = s.autoJoin = false;
  s.autoJoinAddress[0] = 0;
  s.gameName[0] = 0;
  s.networkName[0] = 0;
  s.maxPlayers = -1;
  s.passwordText[0] = 0;
  s.commandLinePassword.Assign("");
  s.commandLineError[0] = 0;
  passenger = 0;

  // A switch that takes a value and has none, or one it cannot hold whole, stops the start:
  // running without it would be another game than the one asked for (an open one, for a
  // password).
  const auto refuse = [&s](const char *text) {
    if (!s.commandLineError[0]) SafeCopy(s.commandLineError, text);
    TRACE(1, "%s", text);
  };
  const auto value = [&](const char *key, char *out, size_t outSize, size_t most) {
    size_t length = 0;
    const int read = ReadValue(commandLine, key, out, outSize, &length);
    char message[COMMAND_LINE_ERROR_CHARS];
    if (read == VALUE_MISSING) {
      SafeFormat(message, sizeof message, "%s needs a value", key);
      refuse(message);
      return false;
    }
    if (read == VALUE_READ && length > most) {
      SafeFormat(message, sizeof message, "%s takes at most %d characters (%d given)", key, int(most), int(length));
      refuse(message);
      out[0] = 0;
      return false;
    }
    return read == VALUE_READ;
  };

  char text[AUTOJOIN_ADDRESS_CHARS > GAME_NAME_CHARS ? AUTOJOIN_ADDRESS_CHARS : GAME_NAME_CHARS];
  if (value("+password", text, sizeof text, COMMAND_LINE_PASSWORD_CHARS)) {
    s.commandLinePassword.Assign(text);
    SafeCopy(s.passwordText, text);
    // The password itself never reaches the log.
    TRACE(1, "Setting Game Password (%d characters)", int(strlen(text)));
  }

  const bool dedicatedMode = serverProgram || FindTextNoCase(commandLine, "+dedicated") != nullptr;
  if (dedicatedMode) {
    if (FindTextNoCase(commandLine, "+auto")) s.autoStart = true;
    if (!dedicated) {
      // A dedicated run shows no full-screen display; the user's choice is kept for the file.
      savedWindowedMode = config.windowedMode;
      config.windowedMode = 1;
    }
    dedicated = true;
    DedicatedServer::ShowInitializing();
  } else if (const bool join = FindTextNoCase(commandLine, "-JoinPlevi") != nullptr;
             join || FindTextNoCase(commandLine, "-HostPlevi")) {
    if (ReadPleviFile("Plevi.tmp", int64_t(time(nullptr))) == PLEVI_OK) {
      s.launcherJoinOrHost = true;
      s.launcherHostFlag = !join;
      TRACE(1, "NetComm activated Plevi");
    }
  } else if (FindTextNoCase(commandLine, "+host")) {
    s.autoHost = true;
    TRACE(1, "NetComm activated autohost mode");
  } else if (value("+connect", text, sizeof text, AUTOJOIN_ADDRESS_CHARS - 1)) {
    ReadConnectAddress(text, s);
  }

  // A game name longer than the session's field is cut there, as the front end's would be.
  if (value("+gamename", text, sizeof text, ~size_t(0)) && text[0]) {
    SafeCopy(s.gameName, text);
    TRACE(1, "Setting Game Name to: \"%s\"", s.gameName);
  }
  // A network name is never cut: a cut name could be another player's.
  if (value("+name", text, sizeof text, NETWORK_NAME_CHARS - 1) && text[0]) {
    SafeCopy(s.networkName, text);
    TRACE(2, "NetComm set network name to \"%s\"", s.networkName);
  }
  if (value("+maxplayers", text, sizeof text, ~size_t(0))) {
    s.maxPlayers = ReadMaxPlayers(text);
    if (s.maxPlayers < 0) {
      char message[COMMAND_LINE_ERROR_CHARS];
      SafeFormat(message, sizeof message, "+maxplayers needs a number (2 to 16), not \"%s\"", text);
      refuse(message);
    }
  }
  if (value("+passenger", text, sizeof text, ~size_t(0)) && text[0]) {
    passenger = 1;
    TRACE(1, "Setting Passenger Slot to Passenger");
  }
}

const char *NetComm::GetCommandLineError() const {
  return session->commandLineError[0] ? session->commandLineError : nullptr;
}

// ---- The launcher's hand-off file ----

namespace {

enum { PLEVI_BUFFER = 4096, PLEVI_NUMBER_CHARS = 255 };

// The value of a key in the decoded text: three characters after the key, up to the next line
// end, at most `most` characters; false when the key is not there.
bool FindPleviValue(const char *text, const char *key, char *out, size_t most) {
  out[0] = 0;
  const char *at = FindTextNoCase(text, key);
  if (!at) return false;
  at += strlen(key);
  for (int i = 0; i < 3 && *at; ++i) at++;
  size_t n = 0;
  while (at[n] && at[n] != '\r' && at[n] != '\n' && n < most) n++;
  memcpy(out, at, n);
  out[n] = 0;
  return true;
}

}  // namespace

int NetComm::ReadPleviFile(const char *path, int64_t nowUnixSeconds) {
  NetSession &s = *session;
  uint8_t raw[PLEVI_BUFFER] = {};
  size_t length = 0;
  const int read = Sys_ReadPrivateFile(path, raw, sizeof raw, &length);
  if (read == 1) return PLEVI_MISSING;
  // A hand-off is good for one start: it goes whatever it held.
  Sys_RemoveFile(path);
  if (read == 2) return PLEVI_TOO_LONG;

  char text[PLEVI_BUFFER + 1] = {};
  for (size_t i = 0; i + 4 < length; ++i) text[i] = char(~raw[i]);

  struct Field {
    const char *key;
    char *out;
  } fields[] = {
      {"\nmode", s.launcherMode},     {"\nuser", s.launcherUser},     {"\nemail", s.launcherEmail},
      {"\npw", s.launcherPw},         {"\nlobby", s.launcherLobby},   {"\nserver", s.launcherServer},
      {"\nhost", s.launcherHost},     {"\nadd", s.launcherAdd},
  };
  for (const Field &f : fields) FindPleviValue(text, f.key, f.out, LAUNCHER_TEXT_CHARS - 1);

  char number[PLEVI_NUMBER_CHARS + 1];
  FindPleviValue(text, "\nstart", number, PLEVI_NUMBER_CHARS);
  const uint64_t high = uint64_t(strtoull(number, nullptr, 10)) & 0xFFFFFFFFu;
  FindPleviValue(text, "\nend", number, PLEVI_NUMBER_CHARS);
  const uint64_t low = uint64_t(strtoull(number, nullptr, 10)) & 0xFFFFFFFFu;
  const uint64_t stamp = high << 32 | low;
  // Windows file times count 100 ns from 1601.
  const uint64_t now = (uint64_t(nowUnixSeconds) + 11644473600ull) * 10000000ull;
  const uint64_t elapsed = (now - stamp) / 10000000ull;
  return elapsed > 10 ? PLEVI_STALE : PLEVI_OK;
}

// ---- What the command line gave ----

const char *NetComm::GetCommandLineName() const {
  return session->networkName[0] ? session->networkName : nullptr;
}

const char *NetComm::GetCommandLineGameName() const { return session->gameName[0] ? session->gameName : nullptr; }

const char *NetComm::GetServerPassword() const { return session->commandLinePassword.Get(); }

int NetComm::GetMaxPlayers() const { return session->maxPlayers; }

bool NetComm::IsAutoHost() const { return session->autoHost; }

bool NetComm::IsAutoJoin() const { return session->autoJoin; }

bool NetComm::IsAutoStart() const { return session->autoStart; }

bool NetComm::RunDedicatedServer() { return dedicated && DedicatedServer::RunIfCreated(); }

bool NetComm::IsLauncherJoinOrHost() const { return session->launcherJoinOrHost; }

bool NetComm::IsLauncherHost() const { return session->launcherHostFlag; }

const char *NetComm::GetAutoJoinAddress() const { return session->autoJoinAddress; }

const char *NetComm::GetLauncherText(const char *key) const {
  const NetSession &s = *session;
  const struct {
    const char *key;
    const char *text;
  } texts[] = {{"mode", s.launcherMode},     {"lobby", s.launcherLobby}, {"user", s.launcherUser},
               {"pw", s.launcherPw},         {"email", s.launcherEmail}, {"server", s.launcherServer},
               {"host", s.launcherHost},     {"add", s.launcherAdd}};
  for (const auto &t : texts)
    if (key && !CompareNoCase(key, t.key)) return t.text;
  return nullptr;
}

}  // namespace ktrn
