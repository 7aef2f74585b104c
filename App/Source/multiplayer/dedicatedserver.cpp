#include "multiplayer/dedicatedserver.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/keyreader.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackentry.h"
#include "gui/messagelist.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "net/passproof.h"
#include "platform/sys_atomic.h"
#include "platform/sys_ownfile.h"
#include "platform/sys_public.h"
#include "platform/sys_secret.h"
#include "platform/sys_uuid.h"
#include "presentation/vidman.h"
#include "records/records.h"
#include "records/sessiondesc.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

const char kSettingsFile[] = "DedicatedServer.ini";
const char kKeyFile[] = "DedicatedServer.key";
// The event the server loaded last: where its rotation stands when it starts again.
const char kEventFile[] = "DedicatedServer.event";

// The vote commands, in the order they are tried; the first whose text starts the line wins.
const char *const kCommands[] = {"/vote yes", "/vote no", "/callvote nextsession", "/callvote nextevent",
                                 "/callvote kickplayer "};

// The slot a kick command names: decimal digits (blanks may follow) of a number 0..15; -1
// for anything else.
int ParseKickTarget(const char *text) {
  int value = 0, digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
    value = value * 10 + (*text - '0');
    if (value >= NET_SLOTS) return -1;
  }
  while (*text == ' ') ++text;
  return digits > 0 && !*text ? value : -1;
}

// Reads one line of at most DEDICATED_LINE_CHARS characters (the line feed not kept); the
// rest of a longer line is dropped. False at the end of the file.
bool ReadSettingsLine(FILE *f, char *line, size_t size, bool *cut) {
  *cut = false;
  size_t n = 0;
  int c = getc(f);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = getc(f)) {
    if (n + 1 < size)
      line[n++] = char(c);
    else
      *cut = true;
  }
  line[n] = 0;
  return true;
}

void AppendHex(char *out, const uint8_t *bytes, int n) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * n] = 0;
}

// A new lobby password: 16 random bytes as 32 hexadecimal digits; false when the system
// gives no random bytes.
bool NewLobbyPassword(char *out) {
  uint8_t bytes[16];
  if (!Quillwire::RandomBytes(bytes, sizeof bytes)) return false;
  AppendHex(out, bytes, sizeof bytes);
  return true;
}

}  // namespace

// ---- The session as the server sees it ----

bool NetCommPeers::GetPlayerRecord(uint32_t node, NetPlayer &out) { return net->GetPlayerRecord(node, out, nullptr); }

bool NetCommPeers::GetPlayerRecordBySlot(int slot, NetPlayer &out, uint32_t *node) {
  return slot >= 0 && slot < NET_SLOTS && net->GetPlayerRecordBySlot(slot, out, node);
}

// A slot is used by its car, or by the driver whose record holds it while the car is loaded.
bool NetCommPeers::SlotInUse(int slot) {
  if (slot < 0 || slot >= NET_SLOTS) return false;
  if (slots[slot].GetControl() != CONTROL_NONE) return true;
  NetPlayer player;
  uint32_t node = 0;
  return net->GetPlayerRecordBySlot(slot, player, &node) && player.kind == NETPLAYER_DRIVER && !player.IsServer();
}

const char *NetCommPeers::DriverName(int slot) {
  if (slot < 0 || slot >= NET_SLOTS) return "";
  const Slot &s = slots[slot];
  const int d = s.currentDriver == 1 ? 1 : 0;
  if (s.GetControl() != CONTROL_NONE && s.drivers[d].name[0]) return s.drivers[d].name;
  NetPlayer player;
  uint32_t node = 0;
  recordName[0] = 0;
  if (net->GetPlayerRecordBySlot(slot, player, &node)) SafeCopy(recordName, player.name);
  return recordName;
}

int NetCommPeers::CarCount() {
  int n = 0;
  for (int k = 0; k < NET_SLOTS; ++k) n += SlotInUse(k);
  return n;
}

int NetCommPeers::SessionKind() { return game.sessionKind; }

float NetCommPeers::SessionTime() { return float(frameClocks.gameClock); }

bool NetCommPeers::SendRecord(const PackedRecord &record, int node) { return net->SendRecord(record, 0, node, -1); }

bool NetCommPeers::Boot(uint32_t node, int reason) { return net->SendBoot(node, reason); }

// ---- The server object ----

DedicatedServer::DedicatedServer()
    : cursor(0),
      state(DEDICATED_SETUP),
      nextSessionEnabled(true),
      nextEventEnabled(true),
      reloadPending(false),
      heldCount(0),
      chatFirst(0),
      chatCount(0),
      chatAdded(0),
      chatToStdout(true),
      generatedUsername(false),
      generatedPassword(false),
      settingsRefused(false),
      sessionPeers(&netComm),
      peers(&sessionPeers),
      clock(&systemClock),
      out(stdout),
      autoStart(false),
      runPasswordGiven(false),
      lastLoaded(-1),
      boundPort(0),
      uptime(0.0f),
      frameCounter(0),
      statusTimer(0.0),
      lastStatusLine(0.0),
      statusPrinted(false),
      sessionOverShown(false),
      liveReportsSeen(0),
      failure(nullptr),
      lobbyLoggedIn(false),
      lobbyClient(nullptr) {
  lobbyUserName[0] = 0;
  settingsProblem[0] = 0;
  currentEvent[0] = 0;
  roomName[0] = 0;
  memset(chatLines, 0, sizeof chatLines);
  runPassword[0] = 0;
  status.Clear();
  printed.Clear();
  memset(clientTexts, 0, sizeof clientTexts);
  advance.idle = 0.0f;
  advance.lastCars = 0;
}

DedicatedServer &DedicatedServer::Instance() {
  static DedicatedServer server;
  return server;
}

const char *DedicatedServer::GetSettingsPath() {
  if (settingsPath.IsEmpty()) {
    settingsPath.Assign(playerFile.saveFolder.Get());
    settingsPath.Append(kSettingsFile);
  }
  return settingsPath.Get();
}

// A file beside the settings file; an empty path when it does not fit.
static void PathBeside(const char *settingsPath, const char *name, char *out, size_t outSize) {
  size_t folder = 0;
  for (size_t i = 0; settingsPath[i]; ++i)
    if (settingsPath[i] == '/' || settingsPath[i] == '\\') folder = i + 1;
  const size_t n = strlen(name) + 1;
  if (folder + n > outSize) {
    out[0] = 0;
    return;
  }
  memcpy(out, settingsPath, folder);
  memcpy(out + folder, name, n);
}

void DedicatedServer::GetKeyFilePath(char *out, size_t outSize) { PathBeside(GetSettingsPath(), kKeyFile, out, outSize); }

void DedicatedServer::GetEventFilePath(char *out, size_t outSize) {
  PathBeside(GetSettingsPath(), kEventFile, out, outSize);
}

// The file holds one line: the rotation index and the race name of the event loaded last.
bool DedicatedServer::RememberEvent(int index) {
  const char *race = GetRotationEntry(index);
  char path[1024], why[160];
  GetEventFilePath(path, sizeof path);
  if (!race || !path[0]) return false;
  if (Sys_IsSymbolicLink(path) && !Sys_RemoveFile(path)) {
    TRACE(1, "Cannot replace the symbolic link %s", kEventFile);
    return false;
  }
  SysReplace *replace = Sys_ReplaceBegin(path, SYS_REPLACE_PRIVATE, why, sizeof why);
  if (!replace) {
    TRACE(1, "Cannot write %s: %s", kEventFile, why);
    return false;
  }
  if (fprintf(Sys_ReplaceStream(replace), "%d %s\n", index, race) < 0) {
    Sys_ReplaceAbandon(replace);
    TRACE(1, "Cannot write %s", kEventFile);
    return false;
  }
  if (!Sys_ReplaceCommit(replace, why, sizeof why)) {
    TRACE(1, "Cannot write %s: %s", kEventFile, why);
    return false;
  }
  return true;
}

int DedicatedServer::RememberedEvent() {
  char path[1024];
  GetEventFilePath(path, sizeof path);
  if (!path[0]) return 0;
  int status = SYS_OWNFILE_MISSING;
  bool shared = false;
  FILE *f = Sys_OpenOwnFile(path, &status, &shared);
  if (!f) return 0;
  char line[DEDICATED_LINE_CHARS + 1];
  bool cut = false;
  const bool read = ReadSettingsLine(f, line, sizeof line, &cut);
  fclose(f);
  if (!read || cut) return 0;
  char *rest = nullptr;
  const long index = strtol(line, &rest, 10);
  if (rest == line || *rest != ' ' || !rest[1]) {
    TRACE(1, "%s holds no event; the rotation starts at its first", kEventFile);
    return 0;
  }
  const char *race = rest + 1;
  // The same entry, else the first of that name (the rotation may have been edited since).
  if (index >= 0 && index < rotation.Count() && !strcmp(GetRotationEntry(int(index)), race)) return int(index);
  for (int i = 0; i < rotation.Count(); ++i)
    if (!strcmp(GetRotationEntry(i), race)) return i;
  TRACE(1, "The event \"%s\" loaded last is no longer in the rotation; it starts at its first", race);
  return 0;
}

const char *DedicatedServer::GetRotationEntry(int index) const {
  const DynString *s = index >= 0 ? rotation.StringAt(index) : nullptr;
  return s ? s->Get() : nullptr;
}

bool DedicatedServer::ReadSettings() {
  trackList.BuildTrackList();
  settingsProblem[0] = 0;
  // The file is read aside and taken whole, or not at all: a value the server cannot take
  // leaves the settings it runs with as they were.
  DedicatedSettings read;
  std::vector<std::string> entries;

  const char *path = GetSettingsPath();
  int status = SYS_OWNFILE_MISSING;
  bool shared = false;
  FILE *f = Sys_OpenOwnFile(path, &status, &shared);
  if (status == SYS_OWNFILE_LINK) TRACE(1, "DedicatedServer.ini is a symbolic link; it is not read");
  if (status == SYS_OWNFILE_NOT_REGULAR) TRACE(1, "DedicatedServer.ini is not a regular file; it is not read");
  if (f && shared) TRACE(1, "DedicatedServer.ini can be read by other users");
  bool passwordInFile = false;
  if (f) {
    KeyReader kr;
    bool tracks = false, longLine = false;
    char line[DEDICATED_LINE_CHARS + 1];
    bool cut;
    while (ReadSettingsLine(f, line, sizeof line, &cut)) {
      if (cut && !longLine) {
        TRACE(1, "DedicatedServer.ini: a line longer than %d characters is cut", DEDICATED_LINE_CHARS);
        longLine = true;
      }
      CutSettingsLine(line);
      if (!line[0]) continue;
      if (!tracks && !strncmp(line, "[TRACKS]", 8)) {
        tracks = true;
        continue;
      }
      if (tracks) {
        entries.push_back(line);
        continue;
      }
      SafeCopy(kr.line, line, KeyReader::kBufferSize - 1);
      kr.ParseLine();
      read.ReadLine(kr, &passwordInFile, line, settingsProblem, sizeof settingsProblem);
    }
    fclose(f);
  }
  if (settingsProblem[0]) {
    TRACE(1, "%s", settingsProblem);
    return false;
  }
  settings = read;
  rotation.Clear();
  for (const std::string &entry : entries) rotation.AppendCopy(entry.c_str());
  cursor = 0;
  generatedUsername = generatedPassword = false;
  settingsRefused = false;

  // The lobby password lives in the key file; one still in an older settings file wins, and
  // moves to the key file at the next write.
  if (!passwordInFile) {
    char keyPath[1024], secret[DEDICATED_TEXT_CHARS + 1];
    GetKeyFilePath(keyPath, sizeof keyPath);
    if (keyPath[0] && Sys_ReadSecretFile(keyPath, secret, sizeof secret)) SafeCopy(settings.lobbyPassword, secret);
  }

  // Blanks and control characters at either end of the name do not survive the file's own
  // trimming when it is read again: they are dropped here, and a name of nothing else is none.
  {
    char *name = settings.lobbyUsername;
    size_t end = strlen(name), begin = 0;
    auto blank = [](char c) { return isspace(static_cast<unsigned char>(c)) || iscntrl(static_cast<unsigned char>(c)); };
    while (end > 0 && blank(name[end - 1])) --end;
    while (begin < end && blank(name[begin])) ++begin;
    memmove(name, name + begin, end - begin);
    name[end - begin] = 0;
  }
  if (!settings.lobbyUsername[0]) {
    if (Sys_UuidText(settings.lobbyUsername, sizeof settings.lobbyUsername)) generatedUsername = true;
    settings.lobbyPassword[0] = 0;
  }
  if (!settings.lobbyPassword[0]) {
    if (NewLobbyPassword(settings.lobbyPassword))
      generatedPassword = true;
    else
      TRACE(1, "No random bytes for the dedicated server's lobby password");
  }

  if (rotation.Count() == 0) {
    for (int i = 0; i < trackList.GetCount(); ++i) {
      const TrackEntry *t = trackList.GetTrack(i);
      if (t) rotation.AppendCopy(t->raceName);
    }
  }
  cursor = 0;
  return true;
}

bool DedicatedServer::WriteSettings() {
  const char *path = GetSettingsPath();
  // The operator's file waits to be mended: what the server runs with would overwrite it.
  if (settingsRefused) {
    TRACE(1, "DedicatedServer.ini is not written: it holds a value the server refused");
    return false;
  }
  char keyPath[1024], why[160];
  GetKeyFilePath(keyPath, sizeof keyPath);
  // The key file first: the settings file written after it no longer holds the password.
  if (!keyPath[0]) return false;
  if (settings.lobbyPassword[0]) {
    if (!Sys_WriteSecretFile(keyPath, settings.lobbyPassword, strlen(settings.lobbyPassword))) {
      TRACE(1, "Cannot write DedicatedServer.key; the settings are not written");
      return false;
    }
  } else if (Sys_FileExists(keyPath)) {
    Sys_RemoveFile(keyPath);
  }
  // A link in the file's place counts as no file: it is replaced, never written through.
  if (Sys_IsSymbolicLink(path) && !Sys_RemoveFile(path)) {
    TRACE(1, "Cannot replace the symbolic link DedicatedServer.ini");
    return false;
  }
  SysReplace *replace = Sys_ReplaceBegin(path, SYS_REPLACE_PRIVATE, why, sizeof why);
  if (!replace) {
    TRACE(1, "Cannot write DedicatedServer.ini: %s", why);
    return false;
  }
  std::vector<const char *> names;
  for (int i = 0; i < rotation.Count(); ++i) names.push_back(GetRotationEntry(i));
  if (!settings.Write(Sys_ReplaceStream(replace), names.data(), int(names.size()))) {
    Sys_ReplaceAbandon(replace);
    TRACE(1, "Cannot write DedicatedServer.ini");
    return false;
  }
  if (!Sys_ReplaceCommit(replace, why, sizeof why)) {
    TRACE(1, "Cannot write DedicatedServer.ini: %s", why);
    return false;
  }
  return true;
}

// ---- Chat ----

bool DedicatedServer::OnChat(const char *text, const char *authorName, uint32_t node) {
  if (!text) return false;
  int command = -1;
  for (int i = 0; i < int(sizeof kCommands / sizeof kCommands[0]) && command < 0; ++i)
    if (!CompareNoCaseN(text, kCommands[i], strlen(kCommands[i]))) command = i;
  switch (command) {
    case 0: vote.Cast(*this, node, true); break;
    case 1: vote.Cast(*this, node, false); break;
    case 2: vote.Call(*this, VOTE_NEXT_SESSION, node, -1); break;
    case 3: vote.Call(*this, VOTE_NEXT_EVENT, node, -1); break;
    case 4: vote.Call(*this, VOTE_KICK, node, ParseKickTarget(text + strlen(kCommands[4]))); break;
    default: break;
  }
  char line[256];
  if (FormatChatLine(authorName ? authorName : "", text, line, sizeof line)) AddChatLine(line);
  return command >= 0;
}

bool DedicatedServer::SendChat(const char *text, int node) {
  if (!text) return false;
  size_t n = strlen(text);
  if (n > CHAT_TEXT_MAX) n = CHAT_TEXT_MAX;
  PackedRecord r;
  memset(static_cast<void *>(&r), 0, sizeof r);
  // No slot as the owner: clients show the line as the server's.
  r.header = PackedRecord::MakeHeader(RECORD_EVENT, MSG_CHAT, int(n), RECORD_NO_OWNER, peers->SessionKind(),
                                      DELIVERY_ALL);
  r.value = peers->SessionTime();
  memcpy(r.payload, text, n);
  r.payload[n] = 0;
  return peers->SendRecord(r, node);
}

void DedicatedServer::AddChatLine(const char *text) {
  if (!text) return;
  // Lines come from other machines: control characters become blanks, so that no line can
  // forge another on the console.
  char *slot;
  if (chatCount < DEDICATED_CHAT_LINES) {
    slot = chatLines[(chatFirst + chatCount++) % DEDICATED_CHAT_LINES];
  } else {
    slot = chatLines[chatFirst];
    chatFirst = (chatFirst + 1) % DEDICATED_CHAT_LINES;
  }
  ++chatAdded;
  SafeCopy(slot, text, sizeof chatLines[0] - 1);
  for (char *c = slot; *c; ++c)
    if ((unsigned char)*c < 0x20 || *c == 0x7F) *c = ' ';
  if (chatToStdout) {
    fprintf(out, "chat %s\n", slot);
    fflush(out);
  }
}

const char *DedicatedServer::GetChatLine(int index) const {
  if (index < 0 || index >= chatCount) return nullptr;
  return chatLines[(chatFirst + index) % DEDICATED_CHAT_LINES];
}

// ---- Kicks and the state ----

void DedicatedServer::KickKey(const NetPlayer &player, char *out, size_t outSize) {
  // The identity is stored with every byte inverted; a byte 0 (never set) or an inverted
  // terminator ends it.
  char identity[8];
  int n = 0;
  for (; n < 7; ++n) {
    const uint8_t b = player.identity[n];
    if (b == 0 || b == 0xFF) break;
    identity[n] = char(~b);
  }
  identity[n] = 0;
  if (n > 0)
    SafeFormat(out, outSize, "%s", identity);
  else
    SafeFormat(out, outSize, "name:%.*s", int(sizeof player.name), player.name);
}

bool DedicatedServer::ListHolds(const StringList &list, const char *text) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.StringAt(i)->Equals(text)) return true;
  return false;
}

bool DedicatedServer::IsKicked(const NetPlayer &player) const {
  char key[64];
  KickKey(player, key, sizeof key);
  return ListHolds(kicked, key);
}

void DedicatedServer::KickSlot(int slot) {
  NetPlayer player;
  uint32_t node = 0;
  if (!peers->GetPlayerRecordBySlot(slot, player, &node)) return;
  char key[64];
  KickKey(player, key, sizeof key);
  if (!ListHolds(kicked, key)) kicked.AppendCopy(key);
  peers->Boot(node, BOOT_GENERIC);
}

void DedicatedServer::RequestNextSession() {
  state = DEDICATED_NEXT_SESSION;
  nextSessionEnabled = false;
}

void DedicatedServer::RequestNextEvent() {
  state = DEDICATED_LOAD_NEXT;
  nextEventEnabled = false;
}

void DedicatedServer::ClearNameLists() {
  proposers.Clear();
  kicked.Clear();
}

}  // namespace ktrn
