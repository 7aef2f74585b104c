// The transport between two instances in one process on 127.0.0.1, over the machine's sockets:
// 64-byte messages sent in bursts of 256 with a flush, over UDP (gathered into bundles) and
// over TCP, each way; and the round trip of a host-clock exchange. A thread per receiving
// instance takes the messages as the application would. Bursts run ahead of the receiver by at
// most a window of messages; UDP messages that do not arrive are counted as lost.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "net/quillwire.h"
#include "net/netsys.h"

using namespace Quillwire;

namespace {

const int kBurst = 256;
const int kSize = 64;
// Messages in flight. A TCP connection whose 128 KB send ring fills is dropped, as a peer
// that cannot keep up; 1024 messages of 72 framed bytes stay well inside it. Datagrams are
// bounded by the receiving socket's buffer instead.
const long kTcpWindow = 1024;
const long kUdpWindow = 2048;

class ClockListener : public Listener {
public:
  void OnLog(const char *text, int32_t level) override {
    if (level >= 2) fprintf(stderr, "transport: %s\n", text);
  }
  bool OnHostClockQuery(int32_t, double *clock, uint8_t *extra, int32_t *extraLength) override {
    *clock = 1.0;
    extra[0] = 1;
    extra[1] = 2;
    *extraLength = 2;
    return true;
  }
};

struct Pair {
  ClockListener listener;
  Instance *host = nullptr;
  Instance *client = nullptr;
  std::atomic<long> received[2];  // at the host, at the client
  std::atomic<bool> stop{false};
  std::thread drains[2];
  bool ready = false;

  Pair() {
    received[0] = received[1] = 0;
    Settings s;
    s.listener = &listener;
    s.basePort = 44400;
    s.bindAddress = NET_LOOPBACK;
    strncpy(s.name, "bench", sizeof s.name - 1);
    if (!CreateInstance(&s, &host) || !CreateInstance(&s, &client)) return;
    // Whole 1024-byte bundles: fourteen 64-byte messages to a datagram.
    host->SetFlushThreshold(1024);
    client->SetFlushThreshold(1024);
    PeerInfo info;
    info.SetName("bench");
    info.flags[3] = 8;
    GameId id;
    int32_t port = 0;
    if (host->Host(id, &info, "", &port) != 0) return;
    host->SetAcceptingJoins(1);
    char address[32];
    snprintf(address, sizeof address, "127.0.0.1:%d", port);
    if (client->Join(address, "") != 0) return;
    for (int i = 0; i < 3000 && client->GetState() != STATE_JOINED; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (client->GetState() != STATE_JOINED) return;
    drains[0] = std::thread(&Pair::Drain, this, host, 0);
    drains[1] = std::thread(&Pair::Drain, this, client, 1);
    ready = true;
  }
  ~Pair() {
    stop = true;
    for (std::thread &t : drains)
      if (t.joinable()) t.join();
    if (client) Destroy(&client);
    if (host) Destroy(&host);
  }
  void Drain(Instance *at, int index) {
    char buffer[2048];
    while (!stop) {
      int32_t length = sizeof buffer, sender;
      if (at->Receive(buffer, &length, &sender) == RESULT_OK)
        received[index].fetch_add(1, std::memory_order_relaxed);
      else
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
};

Pair &Session() {
  static Pair pair;
  return pair;
}

// Sends bursts from one instance to the other for as long as the benchmark runs.
void Stream(benchmark::State &state, bool toHost, bool tcp) {
  Pair &p = Session();
  if (!p.ready) {
    state.SkipWithError("the two instances could not make a session");
    return;
  }
  Instance *from = toHost ? p.client : p.host;
  std::atomic<long> &arrived = p.received[toHost ? 0 : 1];
  char payload[kSize];
  memset(payload, 'm', sizeof payload);
  if (p.client->GetState() != STATE_JOINED) {
    state.SkipWithError("the session ended");
    return;
  }
  // What an earlier run still had on the way has arrived, or is not coming.
  for (long before = -1; before != arrived.load();) {
    before = arrived.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const long start = arrived.load();
  const long window = tcp ? kTcpWindow : kUdpWindow;
  long sent = 0, lost = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; i++) {
      while (from->Send(payload, kSize, nullptr, tcp, 0, -1, false) == RESULT_NO_MESSAGE)
        std::this_thread::yield();
    }
    from->Flush(0);
    sent += kBurst;
    // Keep at most a window in flight; a datagram that has not come in 50 ms is not coming.
    auto lastProgress = std::chrono::steady_clock::now();
    long seen = arrived.load();
    while (sent - (arrived.load() - start) - lost > window) {
      const long now = arrived.load();
      if (now != seen) {
        seen = now;
        lastProgress = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(50)) {
        lost = sent - (now - start);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  // The tail of the last window.
  auto waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (sent - (arrived.load() - start) - lost > 0 && std::chrono::steady_clock::now() < waitUntil)
    std::this_thread::yield();
  const long delivered = arrived.load() - start;
  state.counters["msg/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
  state.counters["lost"] = static_cast<double>(sent - delivered);
}

// The same two instances without I/O threads: one thread runs both ends, so the figure is
// the transport's own cost per message, free of thread scheduling.
struct PumpedPair {
  ClockListener listener;
  Instance *host = nullptr;
  Instance *client = nullptr;
  bool ready = false;

  PumpedPair() {
    Settings s;
    s.listener = &listener;
    s.basePort = 44500;
    s.bindAddress = NET_LOOPBACK;
    s.manualIo = 1;
    strncpy(s.name, "bench", sizeof s.name - 1);
    if (!CreateInstance(&s, &host) || !CreateInstance(&s, &client)) return;
    host->SetFlushThreshold(1024);
    client->SetFlushThreshold(1024);
    PeerInfo info;
    info.SetName("bench");
    info.flags[3] = 8;
    GameId id;
    int32_t port = 0;
    if (host->Host(id, &info, "", &port) != 0) return;
    host->SetAcceptingJoins(1);
    char address[32];
    snprintf(address, sizeof address, "127.0.0.1:%d", port);
    if (client->Join(address, "") != 0) return;
    for (int i = 0; i < 3000 && client->GetState() != STATE_JOINED; i++) {
      host->PollIo();
      client->PollIo();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ready = client->GetState() == STATE_JOINED;
  }
  // Each pair ends its own instances while its listener still lives.
  ~PumpedPair() {
    if (client) Destroy(&client);
    if (host) Destroy(&host);
  }
};

PumpedPair &Pumped() {
  static PumpedPair pair;
  return pair;
}

void Pump(benchmark::State &state, bool toHost, bool tcp) {
  PumpedPair &p = Pumped();
  if (!p.ready) {
    state.SkipWithError("the two instances could not make a session");
    return;
  }
  Instance *from = toHost ? p.client : p.host;
  Instance *to = toHost ? p.host : p.client;
  char payload[kSize];
  memset(payload, 'm', sizeof payload);
  char buffer[2048];
  long delivered = 0, lost = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; i++) from->Send(payload, kSize, nullptr, tcp, 0, -1, false);
    from->Flush(0);
    int got = 0;
    for (int idle = 0; got < kBurst && idle < 2000; idle++) {
      from->PollIo();
      to->PollIo();
      int32_t length = sizeof buffer, sender;
      while (to->Receive(buffer, &length, &sender) == RESULT_OK) {
        got++;
        idle = 0;
        length = sizeof buffer;
      }
    }
    delivered += got;
    lost += kBurst - got;
  }
  state.counters["msg/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
  state.counters["lost"] = static_cast<double>(lost);
}

void BM_PumpedUdpClientToHost(benchmark::State &state) { Pump(state, true, false); }
void BM_PumpedUdpHostToClient(benchmark::State &state) { Pump(state, false, false); }
void BM_PumpedTcpClientToHost(benchmark::State &state) { Pump(state, true, true); }
void BM_PumpedTcpHostToClient(benchmark::State &state) { Pump(state, false, true); }

void BM_UdpClientToHost(benchmark::State &state) { Stream(state, true, false); }
void BM_UdpHostToClient(benchmark::State &state) { Stream(state, false, false); }
void BM_TcpClientToHost(benchmark::State &state) { Stream(state, true, true); }
void BM_TcpHostToClient(benchmark::State &state) { Stream(state, false, true); }

void BM_HostClockRoundTrip(benchmark::State &state) {
  Pair &p = Session();
  if (!p.ready) {
    state.SkipWithError("the two instances could not make a session");
    return;
  }
  double clock;
  uint8_t *extra;
  int32_t extraLength;
  long retries = 0;
  for (auto _ : state) {
    p.client->RequestHostClock();
    auto asked = std::chrono::steady_clock::now();
    while (!p.client->GetHostClock(&clock, &extra, &extraLength)) {
      // A lost datagram is not sent again by the transport; the caller asks again.
      if (std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(100)) {
        if (p.client->GetState() != STATE_JOINED) {
          state.SkipWithError("the session ended");
          return;
        }
        p.client->RequestHostClock();
        asked = std::chrono::steady_clock::now();
        retries++;
      }
    }
  }
  state.counters["retries"] = static_cast<double>(retries);
}

}  // namespace

BENCHMARK(BM_UdpClientToHost)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UdpHostToClient)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TcpClientToHost)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TcpHostToClient)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostClockRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PumpedUdpClientToHost)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PumpedUdpHostToClient)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PumpedTcpClientToHost)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PumpedTcpHostToClient)->UseRealTime()->Unit(benchmark::kMicrosecond);
