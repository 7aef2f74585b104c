// zektool net: hosts a transport session, or joins one and sends it messages, printing one line
// per event. Two of them (or one with the game) try the transport between machines or on one.
//   zektool net host [--port N] [--name TEXT] [--password TEXT] [--seconds S] [--bind A.B.C.D]
//   zektool net join ADDR:PORT [--port N] [--name TEXT] [--password TEXT] [--send N] [--size B] [--tcp]
//                               [--wait S] [--bind A.B.C.D]
// The joiner's messages start with 'D'; its last one, over TCP, is 'E' and the count sent. The
// host answers it with 'R', the count and the bytes it received from that joiner, and the
// joiner prints the messages per second and the round trip of a host-clock exchange. Over TCP
// the joiner keeps what waits on its connection under a quarter of what the connection holds.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/str.h"
#include "net/netsys.h"
#include "net/quillwire.h"
#include "net/wire.h"
#include "net/winsock.h"
#include "tools/zektool/zektool.h"

using namespace Quillwire;

namespace {

std::mutex printLock;

void Say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char *format, ...) {
  std::lock_guard<std::mutex> hold(printLock);
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  putchar('\n');
  fflush(stdout);
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

class Printer : public Listener {
public:
  double started = Seconds();
  bool OnHostClockQuery(int32_t, double *clock, uint8_t *, int32_t *extraLength) override {
    *clock = Seconds() - started;
    *extraLength = 0;
    return true;
  }
  void OnConnectResult(int32_t accepted, const char *address) override {
    Say("connect %s by %s", accepted ? "accepted" : "refused", address);
  }
  void OnSessionInfo(const NodeInfo *info) override { Say("session \"%s\" for %d nodes", info->name, info->flags[3]); }
  void OnLog(const char *text, int32_t level) override {
    if (level < 2) return;
    Say("log %s", text);
    std::lock_guard<std::mutex> hold(printLock);
    lastLog = text;
  }
  void OnSendBacklog(int32_t nodeId, int32_t bytes) override {
    Say("log %d bytes wait on the connection to node %d", bytes, nodeId);
  }
  std::string LastLog() {
    std::lock_guard<std::mutex> hold(printLock);
    return lastLog;
  }
  void OnNode(int32_t index, int32_t id, int32_t kind, const uint8_t *data, int32_t length) override {
    ids.push_back(id);
    char line[160];
    SafeFormat(line, sizeof line, "node %d id %d kind %s data \"%.*s\"", index, id,
               kind == NODE_HOST ? "host" : kind == NODE_CLIENT ? "client" : "none", length > 64 ? 64 : length,
               reinterpret_cast<const char *>(data));
    nodes += line;
    nodes += "\n";
  }
  std::string nodes;
  std::vector<int32_t> ids;

private:
  std::string lastLog;
};

// Prints the node table when it differs from the last one printed.
void ShowNodes(Instance *net, Printer &printer, std::string *last) {
  printer.nodes.clear();
  printer.ids.clear();
  net->EnumerateNodes();
  if (printer.nodes == *last) return;
  *last = printer.nodes;
  std::lock_guard<std::mutex> hold(printLock);
  printf("%s", printer.nodes.c_str());
  fflush(stdout);
}

struct Options {
  const char *address = nullptr;
  int port = 3397;
  const char *name = "ZEK";
  const char *password = "";
  double seconds = 30;
  long send = 1000;
  int size = 64;
  bool tcp = false;
  uint32_t bind = 0;
  // How long the joiner waits for each answer of the host (to its request, then the count of
  // what it received): a loaded host can take seconds to be scheduled at all.
  double wait = 5;
};

bool ParseIp(const char *text, uint32_t *ip) {
  char withPort[48];
  NetAddr a;
  if (!SafeFormat(withPort, sizeof withPort, "%s:0", text) || !Winsock::ParseAddress(withPort, &a)) return false;
  *ip = a.ip;
  return true;
}

bool Number(const char *text, long low, long high, long *out) {
  char *end = nullptr;
  const long v = strtol(text, &end, 10);
  if (!text[0] || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

int Usage(bool host) {
  return host ? ZekFail("usage: zektool net host [--port N] [--name TEXT] [--password TEXT] [--seconds S] [--bind A.B.C.D]")
              : ZekFail("usage: zektool net join ADDR:PORT [--port N] [--name TEXT] [--password TEXT] [--send N] "
                        "[--size B] [--tcp] [--wait S] [--bind A.B.C.D]");
}

bool ReadOptions(int argc, char **argv, bool host, Options *o) {
  for (int i = 2; i < argc; i++) {
    const char *arg = argv[i];
    const bool hasValue = i + 1 < argc;
    long v;
    if (!strcmp(arg, "--tcp") && !host) {
      o->tcp = true;
    } else if (!strcmp(arg, "--port") && hasValue && Number(argv[i + 1], 1, 65535, &v)) {
      o->port = static_cast<int>(v);
      i++;
    } else if (!strcmp(arg, "--name") && hasValue && strlen(argv[i + 1]) < 32) {
      o->name = argv[++i];
    } else if (!strcmp(arg, "--password") && hasValue && strlen(argv[i + 1]) <= 16) {
      o->password = argv[++i];
    } else if (!strcmp(arg, "--seconds") && host && hasValue && Number(argv[i + 1], 1, 86400, &v)) {
      o->seconds = static_cast<double>(v);
      i++;
    } else if (!strcmp(arg, "--wait") && !host && hasValue && Number(argv[i + 1], 1, 600, &v)) {
      o->wait = static_cast<double>(v);
      i++;
    } else if (!strcmp(arg, "--send") && !host && hasValue && Number(argv[i + 1], 0, 100000000, &v)) {
      o->send = v;
      i++;
    } else if (!strcmp(arg, "--size") && !host && hasValue && Number(argv[i + 1], 1, MAX_PAYLOAD, &v)) {
      o->size = static_cast<int>(v);
      i++;
    } else if (!strcmp(arg, "--bind") && hasValue && ParseIp(argv[i + 1], &o->bind)) {
      i++;
    } else if (!host && !o->address && arg[0] != '-') {
      o->address = arg;
    } else {
      return false;
    }
  }
  return host || o->address;
}

Instance *Open(const Options &o, Printer *printer) {
  Settings s;
  s.listener = printer;
  s.basePort = static_cast<uint16_t>(o.port);
  s.bindAddress = o.bind;
  SafeCopy(s.name, o.name);
  Instance *net = nullptr;
  return CreateInstance(&s, &net) ? net : nullptr;
}

int RunHost(const Options &o) {
  Printer printer;
  Instance *net = Open(o, &printer);
  if (!net) return ZekFail("cannot create the transport");
  PeerInfo info;
  info.SetName(o.name);
  info.flags[0] = 1;
  info.flags[2] = 1;
  info.flags[3] = 16;
  GameId id;
  id.Set("ZEKTOOL", "NET", 1.0f);
  int32_t port = 0;
  if (net->Host(id, &info, o.password, &port) != 0) {
    Destroy(&net);
    return ZekFail("no free port from %d", o.port);
  }
  net->SetLocalData("zektool host", 12);
  net->SetAcceptingJoins(1);
  Say("state %d hosting \"%s\" on UDP %d TCP %d", net->GetState(), o.name, port,
      static_cast<Winsock *>(net->session)->tcpPort);

  std::string shown;
  // What each joiner sent, counted from its first message: a joiner that goes without its last
  // message leaves nothing behind for the next.
  struct Tally {
    long messages = 0, bytes = 0, reported = 0;
  };
  std::map<int32_t, Tally> tallies;
  char buffer[2048];
  const double end = Seconds() + o.seconds;
  double nextReport = 0;
  while (Seconds() < end) {
    int32_t length = sizeof buffer, sender = -1;
    int got = net->Receive(buffer, &length, &sender);
    if (got == RESULT_NOTHING) {
      // Counts and the node table at most ten times a second; otherwise a short nap.
      if (Seconds() >= nextReport) {
        for (auto &t : tallies) {
          if (t.second.messages == t.second.reported) continue;
          Say("received %ld messages, %ld bytes from node %d", t.second.messages, t.second.bytes, t.first);
          t.second.reported = t.second.messages;
        }
        ShowNodes(net, printer, &shown);
        for (auto t = tallies.begin(); t != tallies.end();) {
          bool present = false;
          for (int32_t id : printer.ids) present = present || id == t->first;
          if (present) {
            ++t;
            continue;
          }
          Say("node %d left after %ld messages, %ld bytes", t->first, t->second.messages, t->second.bytes);
          t = tallies.erase(t);
        }
        nextReport = Seconds() + 0.1;
      }
      Pause(1);
      continue;
    }
    if (got != RESULT_OK || length < 1) continue;
    Tally &tally = tallies[sender];
    if (buffer[0] == 'E' && length >= 5) {
      // The joiner's last message: tell it what came.
      uint8_t answer[9];
      answer[0] = 'R';
      PutU32(answer + 1, static_cast<uint32_t>(tally.messages));
      PutU32(answer + 5, static_cast<uint32_t>(tally.bytes));
      DestList *to = net->NewDestList();
      to->AddId(sender);
      net->Send(answer, sizeof answer, to, true, 0, -1, true);
      net->FreeDestList(to);
      net->Flush(0);
      Say("received %ld messages, %ld bytes; node %d sent %u", tally.messages, tally.bytes, sender,
          static_cast<unsigned>(GetU32(reinterpret_cast<uint8_t *>(buffer) + 1)));
      tallies.erase(sender);
      continue;
    }
    tally.messages++;
    tally.bytes += length;
  }
  net->Leave();
  Say("state %d left", net->GetState());
  Destroy(&net);
  return 0;
}

int RunJoin(const Options &o) {
  Printer printer;
  Instance *net = nullptr;
  int state = STATE_IDLE;
  // On one machine the host answers a request within milliseconds; a request that stays
  // unanswered was lost, or the connection it leads to could not be made (the transport then
  // gives up without a word). Such a request is asked again from a fresh transport after 1, 2,
  // 4 ... seconds of silence, so that a slow host still has time to answer each. Once the host
  // has answered (the link is up) the joiner only waits: a refused password makes the host
  // ignore this address for a while, and asking again would only meet that silence.
  const double begun = Seconds();
  double patience = 1.0;
  for (;;) {
    net = Open(o, &printer);
    if (!net) return ZekFail("cannot create the transport");
    if (net->Join(o.address, o.password) != 0) {
      Destroy(&net);
      return ZekFail("cannot ask %s: not an address a.b.c.d:port, or no free port", o.address);
    }
    Say("state %d asked %s", net->GetState(), o.address);
    state = net->GetState();
    const double asked = Seconds();
    while (state != STATE_JOINED && state != STATE_IDLE && Seconds() - begun < o.wait &&
           (state != STATE_JOIN_REQUESTED || Seconds() - asked < patience)) {
      Pause(10);
      const int now = net->GetState();
      if (now != state) Say("state %d", now);
      state = now;
    }
    if (state != STATE_JOIN_REQUESTED || Seconds() - begun >= o.wait) break;
    Destroy(&net);
    patience *= 2;
  }
  if (state != STATE_JOINED) {
    char text[80] = "";
    const int code = net->TakeNotice(text);
    Destroy(&net);
    static const char *const reasons[] = {"no answer", "refused", "another name", "session full", "not accepting joins",
                                          "wrong password"};
    const char *why = state == STATE_IDLE ? reasons[code >= 0 && code <= 5 ? code : 1] : "no answer";
    Say("refused: notice %d %s%s%s", state == STATE_IDLE ? code : 0, why, text[0] ? " " : "", text);
    return 1;
  }
  Say("joined as node %d slot %d", net->GetLocalNodeId(), net->GetLocalSlot());
  net->SetLocalData("zektool join", 12);
  std::string shown;
  Pause(400);
  ShowNodes(net, printer, &shown);

  std::vector<char> payload(static_cast<size_t>(o.size), 'd');
  payload[0] = 'D';
  const double start = Seconds();
  long sent = 0;
  // Paced by bytes: what waits on the connection stays under a quarter of the most it holds (a
  // connection that fills is dropped as too slow), and bundles leave every 16 KB.
  const int32_t framed = o.size + FRAME_PREFIX_BYTES + HEADER_BYTES;
  const int32_t pace = SEND_BACKLOG_LIMIT / 4;
  int32_t unflushed = 0;
  double stalledSince = -1;
  int32_t lastBacklog = 0;
  bool stalled = false;
  while (sent < o.send) {
    if (net->GetState() != STATE_JOINED) break;
    if (o.tcp) {
      const int32_t backlog = net->GetSendBacklog(-1);
      if (backlog + framed > pace) {
        net->Flush(0);
        if (stalledSince < 0 || backlog < lastBacklog) stalledSince = Seconds();
        lastBacklog = backlog;
        if (Seconds() - stalledSince > o.wait) {
          Say("the host took nothing for %.0f s: %d bytes wait to go after %ld of %ld messages", o.wait, backlog, sent,
              o.send);
          stalled = true;
          break;
        }
        Pause(1);
        continue;
      }
      stalledSince = -1;
    }
    const int r = net->Send(payload.data(), o.size, nullptr, o.tcp, 0, -1, false);
    if (r == RESULT_NO_MESSAGE) {
      net->Flush(0);
      Pause(1);
      continue;
    }
    if (r != RESULT_OK) break;
    sent++;
    unflushed += framed;
    if (unflushed >= 16384) {
      net->Flush(0);
      unflushed = 0;
    }
  }
  net->Flush(0);
  if (net->GetState() != STATE_JOINED || stalled) {
    const std::string why = printer.LastLog();
    if (!stalled)
      Say("the connection to the host was lost after %ld of %ld messages%s%s", sent, o.send, why.empty() ? "" : ": ",
          why.c_str());
    net->Leave();
    Destroy(&net);
    return 1;
  }
  uint8_t last[5];
  last[0] = 'E';
  PutU32(last + 1, static_cast<uint32_t>(sent));
  net->Send(last, sizeof last, nullptr, true, 0, -1, false);
  net->Flush(0);

  long hostGot = -1, hostBytes = 0;
  double done = start;
  char buffer[2048];
  const double told = Seconds();
  while (hostGot < 0 && Seconds() - told < 2 * o.wait && net->GetState() == STATE_JOINED) {
    int32_t length = sizeof buffer, sender;
    while (net->Receive(buffer, &length, &sender) == RESULT_OK) {
      if (length == 9 && buffer[0] == 'R') {
        hostGot = static_cast<long>(GetU32(reinterpret_cast<uint8_t *>(buffer) + 1));
        hostBytes = static_cast<long>(GetU32(reinterpret_cast<uint8_t *>(buffer) + 5));
        done = Seconds();
      }
      length = sizeof buffer;
    }
    if (hostGot < 0) Pause(10);
  }
  if (hostGot < 0) {
    const bool lost = net->GetState() != STATE_JOINED;
    const std::string why = printer.LastLog();
    net->Leave();
    Destroy(&net);
    if (lost)
      Say("the connection to the host was lost before it answered%s%s", why.empty() ? "" : ": ", why.c_str());
    else
      Say("the host did not answer");
    return 1;
  }
  Say("host received %ld messages, %ld bytes", hostGot, hostBytes);

  // The round trip of a host-clock exchange, the best of a few.
  double best = -1;
  for (int i = 0; i < 5; i++) {
    double clock;
    uint8_t *extra;
    int32_t extraLength;
    const double asked = Seconds();
    net->RequestHostClock();
    while (!net->GetHostClock(&clock, &extra, &extraLength) && Seconds() - asked < 1.0) std::this_thread::yield();
    const double trip = Seconds() - asked;
    if (trip < 1.0 && (best < 0 || trip < best)) best = trip;
  }
  const double elapsed = done > start ? done - start : 1e-9;
  net->Leave();
  Destroy(&net);
  Say("sent %ld over %s, host received %ld: %.0f messages per second, round trip %.3f ms", sent, o.tcp ? "TCP" : "UDP",
      hostGot, static_cast<double>(hostGot) / elapsed, best < 0 ? -1.0 : best * 1000.0);
  return 0;
}

}  // namespace

int VerbNetBrowse(int argc, char **argv);  // verb_netbrowse.cpp

int VerbNet(int argc, char **argv) {
  if (argc < 2) return Usage(false);
  if (!strcmp(argv[1], "browse")) return VerbNetBrowse(argc, argv);
  const bool host = !strcmp(argv[1], "host");
  if (!host && strcmp(argv[1], "join")) return ZekFail("unknown net command \"%s\": host or join", argv[1]);
  Options o;
  if (!ReadOptions(argc, argv, host, &o)) return Usage(host);
  return host ? RunHost(o) : RunJoin(o);
}
