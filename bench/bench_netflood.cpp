// A host under floods on 127.0.0.1, over the machine's sockets. Each round brings 300 silent
// connections from 127.0.0.2, join requests from 400 of its ports and 100 connections from
// 127.0.0.3 that send ten application frames each without joining, while a joiner with the
// password joins, and leaves once the round is over. Reported: the time of a round, the time
// the joiner took, and the process's resident memory after the first round and after the last
// (the host keeps nothing that grows with the floods, so the two stay close).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/message.h"
#include "net/netsys_posix.h"
#include "net/quillwire.h"
#include "net/winsock.h"

using namespace Quillwire;

namespace {

const uint32_t kSilentIp = 0x7F000002u;
const uint32_t kTalkerIp = 0x7F000003u;

class Quiet : public Listener {};

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The process's resident memory in kilobytes, from the kernel's status file; 0 when unknown.
long ResidentKb() {
  FILE *f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmRSS:", 6) == 0) kb = atol(line + 6);
  fclose(f);
  return kb;
}

std::string ApplicationFrames(int count) {
  Message m;
  m.SetHeader(1, 0, 1, 0, -1);
  m.SetPayload("0123456789abcdef", 16);
  std::string frames;
  for (int i = 0; i < count; i++) {
    uint8_t frame[FRAME_PREFIX_BYTES + HEADER_BYTES + 16];
    const int n = BuildFrame(m, frame);
    frames.append(reinterpret_cast<const char *>(frame), static_cast<size_t>(n));
  }
  return frames;
}

bool WaitFor(bool (*done)(Instance *), Instance *net, double seconds) {
  const double end = Seconds() + seconds;
  while (!done(net)) {
    if (Seconds() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void BM_FloodRound(benchmark::State &state) {
  Quiet listener;
  Settings s;
  s.listener = &listener;
  s.basePort = 44600;
  s.bindAddress = NET_LOOPBACK;
  strncpy(s.name, "flood", sizeof s.name - 1);
  Instance *host = nullptr, *joiner = nullptr;
  if (!CreateInstance(&s, &host) || !CreateInstance(&s, &joiner)) {
    state.SkipWithError("no transport");
    return;
  }
  PeerInfo info;
  info.SetName("Flooded");
  info.flags[3] = 16;
  GameId id;
  int32_t port = 0;
  if (host->Host(id, &info, "pass", &port) != 0) {
    state.SkipWithError("cannot host");
    return;
  }
  host->SetAcceptingJoins(1);
  Winsock *w = static_cast<Winsock *>(host->session);
  const NetAddr tcp = MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(w->tcpPort));
  const NetAddr udp = MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(port));
  const std::string ask = std::string(HANDSHAKE_PREFIX) + "TCPReq" + "flood";
  const std::string talk = ApplicationFrames(10);
  const std::string target = "127.0.0.1:" + std::to_string(port);
  PosixNetSys sys;
  long firstKb = 0;
  double joinSeconds = 0;
  int rounds = 0, failedJoins = 0, delivered = 0;
  for (auto _ : state) {
    std::vector<int> open;
    for (int i = 0; i < 300; i++) {
      const int c = sys.OpenTcp();
      if (c < 0) break;
      if (sys.Bind(c, kSilentIp, 0) == 0) sys.Connect(c, tcp);
      open.push_back(c);
    }
    const double asked = Seconds();
    joiner->Join(target.c_str(), "pass");
    for (int i = 0; i < 400; i++) {
      const int u = sys.OpenUdp();
      if (u < 0) break;
      if (sys.Bind(u, kSilentIp, 0) == 0) sys.SendTo(u, ask.data(), static_cast<int>(ask.size()), udp);
      sys.Close(u, false);
      if (i < 100) {
        const int c = sys.OpenTcp();
        if (c < 0) break;
        if (sys.Bind(c, kTalkerIp, 0) == 0 && sys.Connect(c, tcp) == 0)
          sys.Send(c, talk.data(), static_cast<int>(talk.size()));
        open.push_back(c);
      }
    }
    if (WaitFor([](Instance *n) { return n->GetState() == STATE_JOINED; }, joiner, 10))
      joinSeconds += Seconds() - asked;
    else
      failedJoins++;
    int32_t length;
    char buffer[64];
    int32_t sender;
    while (length = sizeof buffer, host->Receive(buffer, &length, &sender) == RESULT_OK) delivered++;
    joiner->Leave();
    for (int c : open) sys.Close(c, false);
    WaitFor([](Instance *n) { return static_cast<Winsock *>(n->session)->GetPeerCount() == 0; }, host, 10);
    if (++rounds == 1) firstKb = ResidentKb();
  }
  const long lastKb = ResidentKb();
  state.counters["resident_first_kb"] = static_cast<double>(firstKb);
  state.counters["resident_last_kb"] = static_cast<double>(lastKb);
  state.counters["growth_kb"] = static_cast<double>(lastKb - firstKb);
  state.counters["join_ms"] = rounds > failedJoins ? joinSeconds * 1000.0 / (rounds - failedJoins) : -1;
  state.counters["failed_joins"] = static_cast<double>(failedJoins);
  state.counters["delivered"] = static_cast<double>(delivered);  // from connections that never joined
  Destroy(&joiner);
  Destroy(&host);
}

}  // namespace

BENCHMARK(BM_FloodRound)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
