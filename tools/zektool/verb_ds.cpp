// zektool ds: the dedicated server's settings file and its chat votes, without a session.
//   zektool ds settings [FILE] [--root DIR] [--write OUT]
//   zektool ds vote SCRIPT [--step SECONDS]
//   zektool ds connection TYPE SPEED [--dsfm]     the connection class, player limit and text
//   zektool ds advance FROM [--p2] [--q1] [--q2] [--warmup] [--race]   the session after FROM
//   zektool ds texts --session K --phase P --uptime S [--vote KIND YES NO NEEDED]
// The vote script plays chat lines against the server's command handler on a clock of its
// own. Lines (blank lines and lines starting with "#" are skipped):
//   player NODE SLOT NAME [IDENTITY]   a player of the session (slot -1: a spectator)
//   T chat NODE TEXT                   NODE says TEXT at T seconds
//   T session KIND                     the session kind becomes KIND
//   T event                            an event is loaded
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/str.h"
#include "multiplayer/dedicatedserver.h"
#include "records/records.h"
#include "records/sessiondesc.h"
#include "shell/game.h"
#include "tools/zektool/datafolder.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

const char kSettingsUsage[] = "usage: zektool ds settings [FILE] [--root DIR] [--write OUT]";
const char kVoteUsage[] = "usage: zektool ds vote SCRIPT [--step SECONDS]";
const char kConnectionUsage[] = "usage: zektool ds connection TYPE SPEED [--dsfm]";
const char kAdvanceUsage[] = "usage: zektool ds advance FROM [--p2] [--q1] [--q2] [--warmup] [--race]";
const char kTextsUsage[] = "usage: zektool ds texts --session K --phase P --uptime S [--vote KIND YES NO NEEDED]";

// A text between double quotes, with quotes and backslashes escaped and nothing that could
// act on a terminal.
std::string Quoted(const char *text) {
  std::string out(1, '"');
  for (const char c : ZekEscaped(text)) {
    // Escaping happens on the result of ZekEscaped, so a backslash which that call put in is
    // doubled as well.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// If the path cannot be resolved, the text comes back as it was given, so the caller always has
// something to open or to name in a message.
std::string Absolute(const char *path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? std::string(path) : p.string();
}

// Ends the capture as well as printing it, so every TraceCaptureStart needs its own call of this.
void PrintTraces() {
  for (const std::string &m : TraceCaptureStop()) fprintf(stderr, "zektool: %s\n", ZekEscaped(m.c_str()).c_str());
}

int Settings(int argc, char **argv) {
  std::string file, root = ".", out;
  for (int i = 2; i < argc; ++i) {
    // The next line tells the options apart by their third character, 'r' in --root, so i may only
    // advance after it. An option without a value falls through to the usage text.
    if ((!strcmp(argv[i], "--root") || !strcmp(argv[i], "--write")) && i + 1 < argc) {
      (argv[i][2] == 'r' ? root : out) = argv[i + 1];
      ++i;
    } else if (argv[i][0] != '-' && file.empty()) {
      file = argv[i];
    } else {
      fprintf(stderr, "%s\n", kSettingsUsage);
      return 2;
    }
  }
  // Files named on the command line are where the user stood; the default is the content
  // folder's own.
  if (!file.empty()) file = Absolute(file.c_str());
  if (!out.empty()) out = Absolute(out.c_str());
  // Has to follow the two Absolute calls, which resolve names against the directory that is
  // current when they run.
  if (!EnterDataFolder(root.c_str())) return 1;
  LoadCatalogue();
  DedicatedServer &server = DedicatedServer::Instance();
  server.settingsPath.Assign(file.empty() ? "UserData/DedicatedServer.ini" : file.c_str());
  TraceCaptureStart(1);
  const bool taken = server.ReadSettings();
  // The messages are printed before the result is tested, so they also appear when the settings
  // were refused.
  PrintTraces();
  if (!taken) return ZekFail("%s", ZekEscaped(server.settingsProblem).c_str());

  const DedicatedSettings &s = server.settings;
  int count = 0;
  const DedicatedKey *keys = DedicatedSettings::Keys(&count);
  for (int i = 0; i < count; ++i) {
    const DedicatedKey &k = keys[i];
    // Tested before the kind, so that a masked text never reaches the branch that prints it. Only
    // its length is shown: "abc" comes out as <3 characters>.
    if (k.flags & DSKEY_MASKED) {
      printf("%s=<%d characters>\n", k.name, int(strlen(s.Text(k))));
    } else if (k.kind == DSKEY_TEXT) {
      printf("%s=%s\n", k.name, Quoted(s.Text(k)).c_str());
    } else {
      char value[64];
      s.FormatValue(k, value, sizeof value);
      printf("%s=%s\n", k.name, value);
    }
  }
  for (int i = 0; i < server.rotation.Count(); ++i)
    printf("track %s\n", ZekEscaped(server.GetRotationEntry(i)).c_str());
  // A cursor without a rotation entry gives a null pointer, and then no cursor line is printed.
  if (const char *entry = server.GetRotationEntry(server.cursor)) printf("cursor %s\n", ZekEscaped(entry).c_str());
  if (server.generatedUsername) printf("generated username\n");
  if (server.generatedPassword) printf("generated password\n");

  if (!out.empty()) {
    // The path is switched only after reading, so the settings come from one file and are written
    // to another.
    server.settingsPath.Assign(out.c_str());
    TraceCaptureStart(1);
    const bool written = server.WriteSettings();
    PrintTraces();
    if (!written) return ZekFail("cannot write %s", ZekEscaped(out.c_str()).c_str());
  }
  return 0;
}

// ---- The vote script ----

struct ScriptPlayer {
  uint32_t node;
  int slot;
  std::string name, identity;
};

// What counts besides the time depends on `what`: "chat" uses node and text, "session" uses kind,
// "event" uses none of them. ReadScript stores the lines in time order, and Vote relies on that to
// walk them with a single index.
struct ScriptLine {
  double time;
  std::string what, text;
  uint32_t node;
  int kind;
};

// The session as the script has it; what the server sends and boots is printed.
class ScriptPeers : public DedicatedPeers {
public:
  std::vector<ScriptPlayer> players;
  int sessionKind = SESSION_PRACTICE1;
  // Set by Vote at every step. It serves both as the session time given to the server and as the
  // stamp on the printed lines.
  double now = 0.0;
  std::string boots;

  // The pointer leads into `players` and is good only until that vector changes, which Boot can
  // cause in the middle of a server call.
  const ScriptPlayer *Find(uint32_t node) const {
    for (const ScriptPlayer &p : players)
      if (p.node == node) return &p;
    return nullptr;
  }
  const ScriptPlayer *AtSlot(int slot) const {
    // Spectators all have slot -1, so the first test keeps a search for a negative slot from
    // finding one of them.
    for (const ScriptPlayer &p : players)
      if (p.slot >= 0 && p.slot == slot) return &p;
    return nullptr;
  }
  // Begins from a fresh record so that nothing of the caller's old contents survives in fields not
  // set here.
  static void Fill(const ScriptPlayer &p, NetPlayer &out) {
    out = NetPlayer();
    out.kind = p.slot >= 0 ? NETPLAYER_DRIVER : NETPLAYER_SPECTATOR;
    out.state = 3;
    SafeCopy(out.name, p.name.c_str());
    // The record's slot is a byte, so a spectator's -1 is replaced by the marker for having no
    // slot.
    out.slot = uint8_t(p.slot >= 0 ? p.slot : NETPLAYER_NO_SLOT);
    // Each identity byte is stored with all its bits inverted: 'A' is 0x41 and becomes 0xBE. Bytes
    // past the end of a shorter identity keep the value of a fresh NetPlayer.
    for (size_t i = 0; i < p.identity.size() && i < 7; ++i) out.identity[i] = uint8_t(~uint8_t(p.identity[i]));
  }

  bool GetPlayerRecord(uint32_t node, NetPlayer &out) override {
    const ScriptPlayer *p = Find(node);
    // An unknown node leaves the caller's record untouched; only the return value tells the
    // difference.
    if (p) Fill(*p, out);
    return p != nullptr;
  }
  bool GetPlayerRecordBySlot(int slot, NetPlayer &out, uint32_t *node) override {
    const ScriptPlayer *p = AtSlot(slot);
    if (!p) return false;
    Fill(*p, out);
    // The node is optional: a caller that wants just the record passes null.
    if (node) *node = p->node;
    return true;
  }
  bool SlotInUse(int slot) override { return AtSlot(slot) != nullptr; }
  const char *DriverName(int slot) override {
    const ScriptPlayer *p = AtSlot(slot);
    return p ? p->name.c_str() : "";
  }
  int CarCount() override {
    int n = 0;
    // The comparison adds 1 for a player in a slot and 0 for a spectator.
    for (const ScriptPlayer &p : players) n += p.slot >= 0;
    return n;
  }
  int SessionKind() override { return sessionKind; }
  float SessionTime() override { return float(now); }
  bool SendRecord(const PackedRecord &r, int node) override {
    char text[RECORD_PAYLOAD_MAX + 1];
    // The length is clipped to the payload maximum, which leaves the last byte of `text` free for
    // the terminator added below.
    const int n = r.GetLength() < RECORD_PAYLOAD_MAX ? r.GetLength() : RECORD_PAYLOAD_MAX;
    memcpy(text, r.payload, size_t(n));
    text[n] = 0;
    // Only an event record of type 6 without an owner is shown as text. Anything else is listed by
    // its numbers, and a negative node means that the text goes to everyone.
    if (r.GetClass() != RECORD_EVENT || r.GetType() != 6 || r.GetOwner() != RECORD_NO_OWNER)
      printf("%.3f record class %d type %d owner %d\n", now, r.GetClass(), r.GetType(), r.GetOwner());
    else if (node < 0)
      printf("%.3f send all %s\n", now, Quoted(text).c_str());
    else
      printf("%.3f send %d %s\n", now, node, Quoted(text).c_str());
    return true;
  }
  bool Boot(uint32_t node, int reason) override {
    // Printed after the pass that caused it.
    char line[64];
    snprintf(line, sizeof line, "%.3f boot %u reason %d\n", now, node, reason);
    boots += line;
    // A booted node leaves the session.
    for (size_t i = 0; i < players.size(); ++i)
      if (players[i].node == node) {
        // Erasing shifts the later players, so the loop stops at once, and pointers obtained
        // earlier from Find or AtSlot must not be used any more.
        players.erase(players.begin() + long(i));
        break;
      }
    return true;
  }
};

// Takes finite numbers from 0 to 1000000. Unlike a parser that keeps the old value, it overwrites
// `out` even when it refuses the text, so the callers give up as soon as it returns false.
bool ParseNumber(const char *text, double &out) {
  char *end = nullptr;
  out = strtod(text, &end);
  return end != text && !*end && std::isfinite(out) && out >= 0.0 && out <= 1.0e6;
}

// Splits off the next blank-separated word; the rest stays in `line`.
std::string Word(std::string &line) {
  // Leading blanks are skipped before the word is taken: from "  12 chat 3 hi" it returns "12" and
  // leaves "chat 3 hi". When nothing but blanks is left, both the result and the line become
  // empty.
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) {
    line.clear();
    return "";
  }
  size_t end = line.find(' ', start);
  std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Only one blank after the word is dropped. Further blanks stay in the line, so chat text keeps
  // its own leading spaces.
  line = end == std::string::npos ? "" : line.substr(end + 1);
  return word;
}

// Fills the players and the timed lines, stopping at the first bad line. The file is closed on
// either outcome, and entries read before the error stay in the two lists, so the caller must not
// use them after a false.
bool ReadScript(const char *path, ScriptPeers &peers, std::vector<ScriptLine> &lines) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    ZekFail("cannot read %s", ZekEscaped(path).c_str());
    return false;
  }
  char buffer[1024];
  int number = 0;
  double last = 0.0;
  bool ok = true;
  while (ok && fgets(buffer, sizeof buffer, f)) {
    ++number;
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos || line[line.find_first_not_of(' ')] == '#') continue;
    std::string first = Word(line);
    long value;
    if (first == "player") {
      ScriptPlayer p;
      long node, slot;
      // Each call of Word shortens the line, so the fields must be taken in exactly this order:
      // node, slot, name, identity.
      const std::string nodeText = Word(line), slotText = Word(line);
      p.name = Word(line);
      p.identity = Word(line);
      // The name must be present, while the identity may be left out. Its limit of 7 characters
      // matches what Fill copies into the record.
      ok = ZekParseWhole(nodeText.c_str(), 0, 0x7FFFFFFF, node) && ZekParseWhole(slotText.c_str(), -1, 15, slot) &&
           !p.name.empty() && p.name.size() < 32 && p.identity.size() <= 7;
      p.node = uint32_t(node);
      p.slot = int(slot);
      if (ok) peers.players.push_back(p);
      // Player lines carry no time. Wherever they stand in the script, their players are in the
      // session from the first step on.
      continue;
    }
    ScriptLine l;
    l.node = 0;
    l.kind = 0;
    // Equal times are allowed and keep their order in the file. After a line at 5, another at 5 is
    // accepted and one at 4.9 ends the reading.
    ok = ParseNumber(first.c_str(), l.time) && l.time >= last;
    last = l.time;
    l.what = Word(line);
    if (!ok) break;
    if (l.what == "chat") {
      // The node is cut off the line before the test for emptiness runs, so that test looks at the
      // chat text alone.
      ok = ZekParseWhole(Word(line).c_str(), 0, 0x7FFFFFFF, value) && !line.empty();
      l.node = uint32_t(value);
      l.text = line;
    } else if (l.what == "session") {
      ok = ZekParseWhole(Word(line).c_str(), -2, 7, value);
      l.kind = int(value);
    } else {
      ok = l.what == "event";
    }
    if (ok) lines.push_back(l);
  }
  fclose(f);
  if (!ok) ZekFail("%s line %d: not a script line (times must not go back)", ZekEscaped(path).c_str(), number);
  return ok;
}

// Runs the server's vote on a simulated clock. Each step first lets the vote update, then prints
// its outcome and any boots, and only then plays the script lines that are due, so what a line
// starts is first updated one step later.
int Vote(int argc, char **argv) {
  const char *script = nullptr;
  double step = 0.5;
  for (int i = 2; i < argc; ++i) {
    // The lower limit of 0.01 keeps the step above zero, without which the clock would never reach
    // its end.
    if (!strcmp(argv[i], "--step") && i + 1 < argc && ParseNumber(argv[i + 1], step) && step >= 0.01) {
      ++i;
    } else if (argv[i][0] != '-' && !script) {
      script = argv[i];
    } else {
      fprintf(stderr, "%s\n", kVoteUsage);
      return 2;
    }
  }
  if (!script) {
    fprintf(stderr, "%s\n", kVoteUsage);
    return 2;
  }
  ScriptPeers peers;
  std::vector<ScriptLine> lines;
  if (!ReadScript(script, peers, lines)) return 1;
  DedicatedServer &server = DedicatedServer::Instance();
  // The server is a shared instance and now points at a local object, so every way out after this
  // line has to put its own peers back.
  server.peers = &peers;
  server.chatToStdout = false;
  // The session kind is held in two places, the game and the peers, and both must change together,
  // as the "session" lines below also do.
  game.sessionKind = peers.sessionKind;
  // The clock runs on for 60 seconds after the last line: a script ending at 10 with a step of 0.5
  // is played up to 70.
  const double end = (lines.empty() ? 0.0 : lines.back().time) + 60.0;
  size_t next = 0;
  for (long k = 0;; ++k) {
    // The time is multiplied out from the step number, not summed, so rounding errors do not build
    // up over a long script. The small tolerances here and below absorb what remains.
    const double t = double(k) * step;
    if (t > end + 1e-9) break;
    peers.now = t;
    // Copied before Update so that the pass line describes the vote that was running, whatever
    // Update does to these fields.
    const int kind = server.vote.kind, target = server.vote.target;
    const int outcome = server.vote.Update(server, t);
    if (outcome == VOTE_FAILED) printf("%.3f fail\n", t);
    if (outcome == VOTE_PASSED) {
      if (kind == VOTE_KICK)
        printf("%.3f pass kick %d\n", t, target);
      else
        printf("%.3f pass %s\n", t, kind == VOTE_NEXT_SESSION ? "next-session" : "next-event");
    }
    // Boots gathered since the last flush come out here, after the line for the pass that caused
    // them.
    fputs(peers.boots.c_str(), stdout);
    peers.boots.clear();
    // A line takes effect at the first step not before its time: with a step of 0.5, one at 1.2 is
    // played and stamped at 1.500. Several due lines run in script order within the same step.
    for (; next < lines.size() && lines[next].time <= t + 1e-9; ++next) {
      const ScriptLine &l = lines[next];
      if (l.what == "session") {
        peers.sessionKind = l.kind;
        game.sessionKind = l.kind;
      } else if (l.what == "event") {
        server.ClearNameLists();
      } else {
        // A node that is not among the players, including one already booted, gives null and
        // speaks under the name "SERVER".
        const ScriptPlayer *author = peers.Find(l.node);
        // Comparing this count before and after the call shows whether OnChat added a chat line;
        // if it did, the newest one is printed.
        const int before = server.chatAdded;
        const bool command = server.OnChat(l.text.c_str(), author ? author->name.c_str() : "SERVER", l.node);
        if (server.chatAdded != before) printf("%.3f line %s\n", t, Quoted(server.GetChatLine(server.chatCount - 1)).c_str());
        if (!command) printf("%.3f ordinary\n", t);
      }
    }
  }
  // Must happen before returning, because `peers` ends with this function and the server outlives
  // it.
  server.peers = &server.sessionPeers;
  return 0;
}

// ---- The rules on their own ----

int Connection(int argc, char **argv) {
  long type = 0, speed = 0;
  bool dsfm = false;
  int numbers = 0;
  for (int i = 2; i < argc; ++i) {
    if (!strcmp(argv[i], "--dsfm")) {
      dsfm = true;
    } else if (numbers == 0 && ZekParseWhole(argv[i], 0, 5, type)) {
      ++numbers;
    } else if (numbers == 1 && ZekParseWhole(argv[i], 0, 1000000, speed)) {
      ++numbers;
    } else {
      fprintf(stderr, "%s\n", kConnectionUsage);
      return 2;
    }
  }
  if (numbers != 2) {
    fprintf(stderr, "%s\n", kConnectionUsage);
    return 2;
  }
  // The upload speed is derived first because the class, the player limit and the class name are
  // all worked out from it, not from the speed that was typed.
  const int upload = DedicatedServer::ConnectionUploadSpeed(int(type), int(speed));
  printf("class %d limit %d status \"%s (%d kbps)\"\n", DedicatedServer::ConnectionClass(int(type), upload),
         DedicatedServer::PlayerLimit(upload, dsfm), DedicatedServer::ConnectionClassName(upload), upload);
  return 0;
}

int Advance(int argc, char **argv) {
  long from = -1;
  // Indexed by session kind. Kind 1 is enabled from the start, and each flag turns on the entry
  // two past its place in the list: --p2 sets 2 and --race sets 6.
  bool enabled[7] = {false, true, false, false, false, false, false};
  const char *const flags[] = {"--p2", "--q1", "--q2", "--warmup", "--race"};
  for (int i = 2; i < argc; ++i) {
    bool known = false;
    for (int k = 0; k < 5 && !known; ++k)
      if (!strcmp(argv[i], flags[k])) enabled[k + 2] = known = true;
    if (known) continue;
    // A negative value means that no starting session was given yet, so a second number is refused
    // with the usage text.
    if (from < 0 && ZekParseWhole(argv[i], 0, 7, from)) continue;
    fprintf(stderr, "%s\n", kAdvanceUsage);
    return 2;
  }
  if (from < 0) {
    fprintf(stderr, "%s\n", kAdvanceUsage);
    return 2;
  }
  const int next = DedicatedServer::NextSessionKind(int(from), enabled);
  printf("next %d mode %d\n", next, DedicatedServer::RestartModeFor(int(from), next));
  return 0;
}

int Texts(int argc, char **argv) {
  long session = -1, phase = 0, kind = 0, yes = 0, no = 0, needed = 0;
  double uptime = 0.0;
  // Session kinds may be negative on the command line, so -1 cannot mean "not given" and a
  // separate flag records it.
  bool haveSession = false, haveUptime = false, vote = false;
  for (int i = 2; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (!strcmp(argv[i], "--session") && value && ZekParseWhole(argv[i + 1], -2, 100, session)) {
      haveSession = true;
      ++i;
    } else if (!strcmp(argv[i], "--phase") && value && ZekParseWhole(argv[i + 1], -1, 100, phase)) {
      ++i;
    } else if (!strcmp(argv[i], "--uptime") && value) {
      char *end = nullptr;
      uptime = strtod(argv[i + 1], &end);
      if (end == argv[i + 1] || *end || !std::isfinite(uptime) || uptime < 0.0) {
        fprintf(stderr, "%s\n", kTextsUsage);
        return 2;
      }
      haveUptime = true;
      ++i;
    } else if (!strcmp(argv[i], "--vote") && i + 4 < argc && ZekParseWhole(argv[i + 1], 0, 3, kind) &&
               ZekParseWhole(argv[i + 2], 0, 64, yes) && ZekParseWhole(argv[i + 3], 0, 64, no) &&
               ZekParseWhole(argv[i + 4], 0, 64, needed)) {
      // Reached only when all four numbers parsed and lie in range; a partly valid --vote ends in
      // the usage text. The four values are then skipped together.
      vote = true;
      i += 4;
    } else {
      fprintf(stderr, "%s\n", kTextsUsage);
      return 2;
    }
  }
  if (!haveSession || !haveUptime) {
    fprintf(stderr, "%s\n", kTextsUsage);
    return 2;
  }
  char sessionText[80], uptimeText[32], voteText[80];
  DedicatedServer::SessionText(int(session), int(phase), sessionText, sizeof sessionText);
  DedicatedServer::UptimeText(uptime, uptimeText, sizeof uptimeText);
  // Called even without --vote: the flag passes on whether there is one, and the numbers are then
  // all zero.
  DedicatedServer::VoteText(vote, int(kind), int(yes), int(no), int(needed), voteText, sizeof voteText);
  printf("session %s uptime %s vote %s\n", Quoted(sessionText).c_str(), Quoted(uptimeText).c_str(),
         Quoted(voteText).c_str());
  return 0;
}

}  // namespace

// The arguments are passed on unshifted, which is why each of the functions above begins reading
// at index 2.
int VerbDs(int argc, char **argv) {
  if (argc >= 2 && !strcmp(argv[1], "settings")) return Settings(argc, argv);
  if (argc >= 2 && !strcmp(argv[1], "vote")) return Vote(argc, argv);
  if (argc >= 2 && !strcmp(argv[1], "connection")) return Connection(argc, argv);
  if (argc >= 2 && !strcmp(argv[1], "advance")) return Advance(argc, argv);
  if (argc >= 2 && !strcmp(argv[1], "texts")) return Texts(argc, argv);
  fprintf(stderr, "%s\n%s\n%s\n%s\n%s\n", kSettingsUsage, kVoteUsage, kConnectionUsage, kAdvanceUsage, kTextsUsage);
  return 2;
}
