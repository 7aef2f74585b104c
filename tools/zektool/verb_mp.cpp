// zektool mp: the multiplayer session's own code on its own.
//   zektool mp cmdline [--server] TEXT...   the command line as the game (or the server) reads it
//   zektool mp plevi FILE [--now UNIXSECONDS]   the launcher's hand-off file (deleted once read)
//   zektool mp desc PROFILE.PLR [--maxplayers N] [--dedicated] [--apply FILE]
//   zektool mp budget HOSTTYPE ACTIVE CLIENTTYPE [--override KBIT] [--frame SECONDS]
//   zektool mp peer ADDR:PORT [--name TEXT] [--vehicle FILE] [--password TEXT] [--spectator]
//                   [--chat TEXT]... [--chat-at S] [--seconds S] [--drive X Y Z VX VZ]
//                   [--mismatch vehicle|track|gdb|gdbname] [--connection TYPE] [--stats]
// The peer joins a session as a node made of the session manager: it publishes its player
// record, asks for the server's OK, becomes ready on the verify and chats; it prints one line
// per record it receives and a line for each control message it understands. Run in a content
// folder (one with a Config.ini or Headless.ini) it loads the vehicle, track and game databases as the program
// does, takes the host's track, and answers the file check with its files (--mismatch changes
// one of the sums). Its chat lines go one a second from S seconds after the join (--chat-at,
// 1 by default). With --drive, once verified it sends its car's state twenty times a second,
// stamped with the host's clock, moving level from (X, Y, Z) at the velocity (VX, 0, VZ).
// --connection sets the connection type its player record publishes (0..4, default 2 as a new
// profile's); --stats prints at exit the transport's bytes since the join request:
// "bytes in B out O seconds S".
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/settings.h"
#include "multiplayer/bandwidthmanager.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "presentation/vidman.h"
#include "platform/sys_public.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

std::string Quoted(const char *text) {
  std::string quoted(1, '"');
  quoted += ZekEscaped(text ? text : "");
  quoted += '"';
  return quoted;
}

int CommandLine(int argc, char **argv) {
  bool server = false;
  std::string text;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--server") && text.empty()) {
      server = true;
      continue;
    }
    if (!text.empty()) text += ' ';
    text += argv[i];
  }
  netComm.serverProgram = server;
  TraceCaptureStart(2);
  netComm.ReadCommandLine(text.c_str());
  const std::vector<std::string> lines = TraceCaptureStop();
  const char *name = netComm.GetCommandLineName();
  const char *game = netComm.GetCommandLineGameName();
  printf("dedicated %d auto %d host %d join %d plevi %d address %s name %s gamename %s maxplayers %d password %d "
         "passenger %d\n",
         netComm.dedicated ? 1 : 0, netComm.IsAutoStart() ? 1 : 0, netComm.IsAutoHost() ? 1 : 0,
         netComm.IsAutoJoin() ? 1 : 0, netComm.IsLauncherJoinOrHost() ? 1 : 0,
         Quoted(netComm.GetAutoJoinAddress()).c_str(), Quoted(name).c_str(), Quoted(game).c_str(),
         netComm.GetMaxPlayers(), int(strlen(netComm.GetServerPassword())), netComm.passenger);
  if (const char *error = netComm.GetCommandLineError()) printf("error %s\n", Quoted(error).c_str());
  for (const std::string &line : lines) printf("trace %s\n", ZekEscaped(line.c_str()).c_str());
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

int Plevi(int argc, char **argv) {
  const char *file = nullptr;
  long now = long(time(nullptr));
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--now") && i + 1 < argc) {
      if (!ZekParseWhole(argv[++i], 0, 0x7FFFFFFFL, now)) return ZekFail("--now needs whole seconds since 1970");
    } else if (!file && argv[i][0] != '-') {
      file = argv[i];
    } else {
      return ZekFail("usage: zektool mp plevi FILE [--now UNIXSECONDS]");
    }
  }
  if (!file) return ZekFail("usage: zektool mp plevi FILE [--now UNIXSECONDS]");
  const int result = netComm.ReadPleviFile(file, int64_t(now));
  printf("result %d\n", result);
  if (result == PLEVI_OK) {
    for (const char *key : {"mode", "lobby", "user", "server", "host", "add"})
      printf("%s %s\n", key, Quoted(netComm.GetLauncherText(key)).c_str());
    // The secrets are shown only by their length.
    printf("pw %d\nemail %d\n", int(strlen(netComm.GetLauncherText("pw"))), int(strlen(netComm.GetLauncherText("email"))));
  }
  return 0;
}

// A setting's value as the profile writes it, without its key.
std::string ValueOf(const Setting &s) {
  char text[64];
  switch (s.kind) {
    case SETTING_STRING: return Quoted(static_cast<const StringSetting &>(s).Get());
    case SETTING_BOOL: SafeFormat(text, sizeof text, "%d", static_cast<const BoolSetting &>(s).value); break;
    case SETTING_INT: SafeFormat(text, sizeof text, "%d", static_cast<const IntSetting &>(s).value); break;
    case SETTING_UINT: SafeFormat(text, sizeof text, "%u", static_cast<const UIntSetting &>(s).value); break;
    case SETTING_SHORT: SafeFormat(text, sizeof text, "%u", static_cast<const ShortSetting &>(s).value); break;
    case SETTING_FLOAT: FormatSettingFloat(text, sizeof text, static_cast<const FloatSetting &>(s).value); break;
    default: return "?";
  }
  return text;
}

void PrintSetting(const Setting &s, void *) { printf("%s=%s\n", s.key, ValueOf(s).c_str()); }

int Desc(int argc, char **argv) {
  const char *profile = nullptr, *apply = nullptr;
  long maxPlayers = -1;
  bool dedicated = false;
  const char *usage = "usage: zektool mp desc PROFILE.PLR [--maxplayers N] [--dedicated] [--apply FILE]";
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--maxplayers") && i + 1 < argc) {
      if (!ZekParseWhole(argv[++i], -1000000, 1000000, maxPlayers)) return ZekFail("--maxplayers needs a number");
    } else if (!strcmp(argv[i], "--dedicated")) {
      dedicated = true;
    } else if (!strcmp(argv[i], "--apply") && i + 1 < argc) {
      apply = argv[++i];
    } else if (!profile && argv[i][0] != '-') {
      profile = argv[i];
    } else {
      return ZekFail("%s", usage);
    }
  }
  if (!profile) return ZekFail("%s", usage);
  if (!CopyIfFits(playerFile.path, sizeof playerFile.path, profile)) return ZekFail("path too long: %s", profile);
  if (playerFile.Load(1) != 0) return ZekFail("cannot read the profile %s", profile);
  char line[64];
  SafeFormat(line, sizeof line, maxPlayers >= 0 || maxPlayers < -1 ? "+maxplayers %ld" : "", maxPlayers);
  netComm.ReadCommandLine(line);
  netComm.dedicated = dedicated;

  if (apply) {
    FILE *f = fopen(apply, "rb");
    if (!f) return ZekFail("cannot open %s", apply);
    SessionDesc desc;
    const size_t got = fread(desc.bytes, 1, sizeof desc.bytes, f);
    const bool longer = fgetc(f) != EOF;
    fclose(f);
    if (got != sizeof desc.bytes || longer) return ZekFail("%s is not a session description of %d bytes", apply, SESSION_DESC_BYTES);
    netComm.ApplySessionDesc(desc, PrintSetting, nullptr);
    return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
  }

  SessionDesc desc;
  netComm.BuildSessionDesc(desc);
  for (int row = 0; row < SESSION_DESC_BYTES; row += 16) {
    for (int k = row; k < row + 16 && k < SESSION_DESC_BYTES; ++k) printf(k == row ? "%02X" : " %02X", desc.bytes[k]);
    printf("\n");
  }
  int count;
  const DescField *fields = SessionDesc::Fields(&count);
  for (int i = 0; i < count; ++i) {
    const DescField &f = fields[i];
    char text[64];
    switch (f.kind) {
      case DESC_TEXT: desc.GetText(f.offset, f.size, text, sizeof text); printf("field %d %s %s\n", f.offset, f.name, Quoted(text).c_str()); break;
      case DESC_U8: printf("field %d %s %u\n", f.offset, f.name, desc.U8(f.offset)); break;
      case DESC_U16: printf("field %d %s %u\n", f.offset, f.name, desc.U16(f.offset)); break;
      case DESC_U32: printf("field %d %s %u\n", f.offset, f.name, desc.U32(f.offset)); break;
      case DESC_FLOAT: printf("field %d %s %g\n", f.offset, f.name, double(desc.Float(f.offset))); break;
      default: break;
    }
  }
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// What the send-bandwidth manager gives one client of a throttling host with `active` peers.
int Budget(int argc, char **argv) {
  const char *usage = "usage: zektool mp budget HOSTTYPE ACTIVE CLIENTTYPE [--override KBIT] [--frame SECONDS]";
  long numbers[3];
  int given = 0;
  long override = -1;
  double frame = -1.0;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--override") && i + 1 < argc) {
      if (!ZekParseWhole(argv[++i], -1, 100000000, override)) return ZekFail("--override needs kbit/s");
    } else if (!strcmp(argv[i], "--frame") && i + 1 < argc) {
      char *end = nullptr;
      frame = strtod(argv[++i], &end);
      if (!end || *end || !(frame > 0.0 && frame <= 1.0)) return ZekFail("--frame needs seconds above 0, at most 1");
    } else if (given < 3 && ZekParseWhole(argv[i], given == 1 ? 1 : 0, given == 1 ? 120 : 255, numbers[given])) {
      given++;
    } else {
      return ZekFail("%s", usage);
    }
  }
  if (given != 3) return ZekFail("%s", usage);
  BandwidthManager &m = GetBandwidthManager();
  m.Reset(int(numbers[0]));
  m.SetRates(int(override), -1);
  std::vector<uint32_t> nodes;
  for (long i = 0; i < numbers[1]; ++i) nodes.push_back(uint32_t(i + 1));
  m.Advance(nodes.data(), int(nodes.size()), frame > 0.0 ? frame : 0.0);
  for (uint32_t n : nodes) m.AddPeer(n);
  m.SetPeerConnection(1, int(numbers[2]));
  m.Schedule(-1, 1);
  printf("budget %d period %.6f interval %d\n", m.lastBudget, double(m.lastPeriod), m.FindPeer(1)->interval);
  if (frame > 0.0) printf("frame-bytes %d quota %d\n", m.lastFrameBytes, m.lastQuota < 0 ? 0 : m.lastQuota);
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// ---- The peer ----

void Say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  putchar('\n');
  fflush(stdout);
}

void OnRecord(const PackedRecord &r, void *) {
  const int cls = r.GetClass(), type = r.GetType(), length = r.GetLength();
  Say("recv class %d type %d owner %d length %d", cls, type, r.GetOwner(), length);
  if (cls != RECORD_EVENT) return;
  switch (type) {
    case MSG_SERVER_VERIFY: Say("verify slot %d", int(int32_t(ReadWord(r.payload)))); break;
    case MSG_CHAT: {
      char text[CHAT_TEXT_MAX + 1];
      const int n = length < CHAT_TEXT_MAX ? length : CHAT_TEXT_MAX;
      memcpy(text, r.payload, size_t(n));
      text[n] = 0;
      Say("chat owner %d %s", r.GetOwner(), Quoted(text).c_str());
      break;
    }
    case MSG_BOOT: Say("boot node %u reason %d", ReadWord(r.payload), r.payload[4]); break;
    case MSG_SESSION_SYNC: Say("sync kind %d grid %d", r.payload[0], r.payload[1]); break;
    case MSG_LAG_REPORT: Say("lag %d", int(int16_t(r.payload[0] | (r.payload[1] << 8)))); break;
    default: break;
  }
}

// A level car state at time t for the slot, at position p moving at v.
void DriveState(PackedRecord &r, int slot, float t, const Vector3 &p, const Vector3 &v) {
  memset(static_cast<void *>(&r), 0, sizeof r);
  r.SetHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, slot, t, DELIVERY_NORMAL);
  uint8_t *q = r.payload;
  WriteFloat(q + STATE_POSITION, p.x);
  WriteFloat(q + STATE_POSITION + 4, p.y);
  WriteFloat(q + STATE_POSITION + 8, p.z);
  WriteFloat(q + STATE_ANGLES, 0.0f);
  WriteFloat(q + STATE_ANGLES + 4, std::atan2(v.x, v.z));
  WriteFloat(q + STATE_ANGLES + 8, 0.0f);
  PackedVelocity::Pack(q + STATE_VELOCITY, v);
  PackedVelocity::PackRate(q + STATE_VELOCITY, Vector3{0.0f, 0.0f, 0.0f});
}

int Peer(int argc, char **argv) {
  const char *address = nullptr, *name = nullptr, *vehicle = nullptr, *password = "", *mismatch = nullptr;
  bool spectator = false, drive = false, stats = false;
  double driveValues[5] = {0, 0, 0, 0, 0};
  long seconds = 10, connection = 2, chatAt = 1;
  std::vector<const char *> chats;
  const char *usage =
      "usage: zektool mp peer ADDR:PORT [--name TEXT] [--vehicle FILE] [--password TEXT] [--spectator] "
      "[--chat TEXT]... [--chat-at S] [--seconds S] [--drive X Y Z VX VZ] [--mismatch vehicle|track|gdb|gdbname] "
      "[--connection TYPE] [--stats]";
  for (int i = 2; i < argc; i++) {
    const bool value = i + 1 < argc;
    if (!strcmp(argv[i], "--name") && value && strlen(argv[i + 1]) < NETWORK_NAME_CHARS && !strchr(argv[i + 1], '"')) {
      name = argv[++i];
    } else if (!strcmp(argv[i], "--vehicle") && value) {
      vehicle = argv[++i];
    } else if (!strcmp(argv[i], "--password") && value && strlen(argv[i + 1]) <= 15) {
      password = argv[++i];
    } else if (!strcmp(argv[i], "--spectator")) {
      spectator = true;
    } else if (!strcmp(argv[i], "--chat") && value) {
      chats.push_back(argv[++i]);
    } else if (!strcmp(argv[i], "--chat-at") && value) {
      if (!ZekParseWhole(argv[++i], 0, 86400, chatAt)) return ZekFail("--chat-at takes whole seconds");
    } else if (!strcmp(argv[i], "--drive") && i + 5 < argc) {
      for (double &d : driveValues) {
        char *end = nullptr;
        d = strtod(argv[++i], &end);
        if (!end || *end || !std::isfinite(d)) return ZekFail("--drive needs five numbers: X Y Z VX VZ");
      }
      drive = true;
    } else if (!strcmp(argv[i], "--mismatch") && value) {
      mismatch = argv[++i];
      if (strcmp(mismatch, "vehicle") && strcmp(mismatch, "track") && strcmp(mismatch, "gdb") && strcmp(mismatch, "gdbname"))
        return ZekFail("--mismatch takes vehicle, track, gdb or gdbname");
    } else if (!strcmp(argv[i], "--connection") && value) {
      if (!ZekParseWhole(argv[++i], 0, 4, connection)) return ZekFail("--connection takes a type from 0 to 4");
    } else if (!strcmp(argv[i], "--stats")) {
      stats = true;
    } else if (!strcmp(argv[i], "--seconds") && value) {
      if (!ZekParseWhole(argv[++i], 1, 86400, seconds)) return ZekFail("%s", usage);
    } else if (!address && argv[i][0] != '-') {
      address = argv[i];
    } else {
      return ZekFail("%s", usage);
    }
  }
  if (!address) return ZekFail("%s", usage);
  if (name) {
    const std::string line = std::string("+name \"") + name + "\"";
    netComm.ReadCommandLine(line.c_str());
  }
  // In a content folder the databases are read as the program reads them, with its
  // configuration ("Config.ini", else the headless one).
  const char *configFile = Sys_FileExists("Config.ini") ? "Config.ini" : Sys_FileExists("Headless.ini") ? "Headless.ini" : nullptr;
  const bool content = configFile != nullptr;
  if (content) {
    config.SetDefaults();
    if (!config.Read(configFile)) return ZekFail("cannot read %s", configFile);
    TraceCaptureStart(1);
    trackDatabase.LoadAll();
    vehicleDatabase.LoadAll();
    game.LoadGameDatabase();
    TraceCaptureStop();
  }
  if (vehicle) playerFile.vehicleFile.Set(vehicle);
  playerFile.netConnectionType.Set(int(connection));
  netComm.fileCheckMismatch = mismatch;
  netComm.spectate = spectator ? 1 : 0;
  netComm.receiveHook = OnRecord;
  netComm.Enter();
  using Clock = std::chrono::steady_clock;
  uint64_t sentBase = 0, receivedBase = 0;
  if (netComm.session->transport) netComm.session->transport->GetTraffic(&sentBase, &receivedBase);
  const auto joinStart = Clock::now();
  // At every exit after the join request, with --stats.
  auto sayStats = [&]() {
    if (!stats || !netComm.session->transport) return;
    uint64_t sent = 0, received = 0;
    netComm.session->transport->GetTraffic(&sent, &received);
    Say("bytes in %llu out %llu seconds %.1f", (unsigned long long)(received - receivedBase),
        (unsigned long long)(sent - sentBase), std::chrono::duration<double>(Clock::now() - joinStart).count());
  };
  if (!netComm.JoinSession(address, password)) return ZekFail("cannot send a join to %s", address);
  // SIGTERM and SIGINT make the peer leave the session as its time running out would, so that a
  // script ending it sees 0 and the host sees the player go at once.
  Sys_InstallStopRequest();

  auto lastTry = joinStart;
  while (netComm.GetSessionState() != 3) {
    if (Sys_StopRequested()) {
      Say("left: stop requested");
      sayStats();
      netComm.LeaveSession();
      netComm.Exit();
      return 0;
    }
    // As a game's auto-join does: a request left unanswered goes again after ten seconds.
    if (Clock::now() - lastTry > std::chrono::seconds(10)) {
      lastTry = Clock::now();
      netComm.JoinSession(address, password);
    }
    const int failure = netComm.GetJoinFailure();
    // As long as a game waits for a join ("Net Join Timeout"), at most a minute.
    const double wait = playerFile.netJoinTimeout.value < 60.0f ? playerFile.netJoinTimeout.value : 60.0;
    const bool late = Clock::now() - joinStart > std::chrono::duration<double>(wait);
    if (failure || late) {
      const int code = failure ? netComm.GetLastNoticeCode() : 0;
      Say("refused %d %s", code, Quoted(NetComm::JoinFailureText(failure ? failure : JOIN_TIMED_OUT)).c_str());
      sayStats();
      netComm.Exit();
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Say("joined node %u", netComm.GetLocalNodeId());
  SessionDesc desc;
  for (int tries = 0; tries < 200 && !netComm.GetHostSessionDesc(desc); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  char gameName[32], track[32];
  desc.GetText(DESC_GAME_NAME, 32, gameName, sizeof gameName);
  desc.GetText(DESC_TRACK, 32, track, sizeof track);
  Say("desc name %s track %s maxplayers %d collisions %d laps %d dedicated %d", Quoted(gameName).c_str(),
      Quoted(track).c_str(), desc.U8(DESC_MAX_PLAYERS), desc.U8(DESC_COLLISIONS), desc.U16(DESC_RACE_LAPS),
      desc.TestFlag(DESC_FLAG_DEDICATED) ? 1 : 0);

  if (content) {
    // The host's settings choose the files a car uses, as they do for a joining game.
    netComm.ApplySessionDesc(desc);
    TraceCaptureStart(1);
    vehicleDatabase.LoadAll();
    game.LoadGameDatabase();
    TraceCaptureStop();
  }
  game.phase = PHASE_INIT;
  netComm.Init();
  game.phase = PHASE_RESTART;
  netComm.SynchronizeWithServer();
  game.phase = PHASE_RUN;
  // The host's clock is asked for at the session sync (within 1.5 s); the car sets off after it.
  netComm.session->clockRequestCountdown = 0.0f;
  int driveSlot = -1;
  double driveStart = 0.0, nextState = 0.0;
  const Vector3 origin{float(driveValues[0]), float(driveValues[1]), float(driveValues[2])};
  const Vector3 velocity{float(driveValues[3]), 0.0f, float(driveValues[4])};
  const auto start = Clock::now();
  auto last = start;
  double nextChat = double(chatAt);
  size_t chatted = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto now = Clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    last = now;
    frameClocks.frameTime = dt;
    frameClocks.gameFrameTime = netComm.SlewFrameTime(dt);
    frameClocks.gameClock += frameClocks.gameFrameTime;
    netComm.Receive();
    incomingRecords.DispatchAll();
    netComm.Update();
    NetPlayer self;
    if (drive && driveSlot < 0 && netComm.GetLocalPlayer(self) && self.IsReady() && self.slot < 16 && elapsed > 2.5) {
      driveSlot = self.slot;
      driveStart = frameClocks.gameClock;
      nextState = driveStart;
      netComm.ClientGoingOut();
      Say("drive slot %d from %.3f", driveSlot, driveStart);
    }
    if (driveSlot >= 0 && frameClocks.gameClock >= nextState) {
      const float t = float(frameClocks.gameClock);
      const float s = float(frameClocks.gameClock - driveStart);
      const Vector3 at{origin.x + velocity.x * s, origin.y, origin.z + velocity.z * s};
      DriveState(*outgoingRecords.Alloc(), driveSlot, t, at, velocity);
      nextState += 0.05;
      if (nextState < frameClocks.gameClock) nextState = frameClocks.gameClock + 0.05;
    }
    if (chatted < chats.size() && elapsed >= nextChat) {
      netComm.SendChat(chats[chatted++], false);
      nextChat += 1.0;
    }
    netComm.Send();
    outgoingRecords.DispatchAll();
    if (netComm.GetSessionState() == 0 || netComm.lostConnection) {
      Say("left: the session ended");
      break;
    }
    if (elapsed >= double(seconds)) break;
    if (Sys_StopRequested()) {
      Say("left: stop requested");
      break;
    }
  }
  netComm.LeaveSession();
  sayStats();
  netComm.Exit();
  return 0;
}

}  // namespace

int VerbMp(int argc, char **argv) {
  const char *sub = argc > 1 ? argv[1] : "";
  if (!strcmp(sub, "cmdline")) return CommandLine(argc, argv);
  if (!strcmp(sub, "plevi")) return Plevi(argc, argv);
  if (!strcmp(sub, "desc")) return Desc(argc, argv);
  if (!strcmp(sub, "peer")) return Peer(argc, argv);
  if (!strcmp(sub, "budget")) return Budget(argc, argv);
  return ZekFail("usage: zektool mp cmdline|plevi|desc|peer|budget ...");
}
