// A host's per-frame session work with fifteen clients on the in-memory network: each client
// sends its car's state twenty times a second, and the host receives, relays every state to
// the fourteen others, enumerates its players and sends its own car's state, sixty frames a
// second. The time is the host's Receive, Update and Send alone (the network's own delivery
// between frames is not counted), per frame; "allocations" counts every operator new inside
// those three calls after a first second of play and must stay 0. Compare with
// bench_transport's per-message figure for the transport underneath.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "net/netsys_memory.h"
#include "net/quillwire.h"
#include "presentation/vidman.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/game.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

bool counting = false;
long allocations = 0;

const int kClients = 15;
const double kFrame = 1.0 / 60.0;

struct Client : Quillwire::Listener {
  std::unique_ptr<Quillwire::MemNetSys> sys;
  Quillwire::Instance *net = nullptr;
  ~Client() override {
    if (net) Quillwire::Destroy(&net);
  }
};

PackedRecord Control(int type, int length, int owner) {
  PackedRecord r;
  memset(static_cast<void *>(&r), 0, sizeof r);
  r.header = PackedRecord::MakeHeader(RECORD_EVENT, type, length, owner, game.sessionKind, DELIVERY_ALL);
  return r;
}

struct Session {
  Quillwire::MemNet network;
  std::unique_ptr<Quillwire::MemNetSys> hostSys;
  NetComm host;
  std::vector<std::unique_ptr<Client>> clients;
  PackedRecord state;
  long frame = 0;
  bool ready = false;

  void Step() {
    for (int r = 0; r < 2; ++r) {
      host.session->transport->PollIo();
      for (auto &c : clients) c->net->PollIo();
    }
  }
  void Drain() {
    uint8_t buffer[256];
    for (auto &c : clients) {
      int32_t length = sizeof buffer, sender;
      while (c->net->Receive(buffer, &length, &sender) != Quillwire::RESULT_NOTHING) length = sizeof buffer;
    }
  }
  // The clients' part of a frame and the network's delivery: not timed.
  void Outside() {
    network.Advance(kFrame);
    if (frame % 3 == 0) {
      for (auto &c : clients) {
        state.value = float(frameClocks.gameClock);
        c->net->Send(&state, state.GetLength() + 8, nullptr, false, 1, 2000, false);
        c->net->Flush(0);
      }
    }
    Step();
    Drain();
    frameClocks.frameTime = kFrame;
    frameClocks.gameClock += kFrame;
  }
  // The host's part, as Game::Run calls it.
  void HostFrame() {
    host.Receive();
    incomingRecords.DispatchAll();
    if (frame % 3 == 0) {
      PackedRecord *own = outgoingRecords.Alloc();
      *own = state;
      own->header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 0, game.sessionKind, 0);
    }
    host.Update();
    host.Send();
    outgoingRecords.DispatchAll();
    ++frame;
  }

  Session() {
    for (int i = 0; i < SLOT_COUNT; ++i) slots[i].SetIndex(i);
    vehicleDatabase.count = 1;
    vehicleDatabase.entries[0].path.Assign("GAMEDATA\\TEAMS\\ZEK\\CAR1.car");
    frameClocks.gameClock = 10.0;
    frameClocks.frameTime = kFrame;
    playerFile.netConnectionType.Set(4);  // LAN: twenty states a second
    hostSys.reset(network.NewEndpoint());
    host.netSystem = hostSys.get();
    host.manualIo = true;
    host.Enter();
    SessionDesc desc;
    host.BuildSessionDesc(desc);
    int port = 0;
    if (!host.HostSession(desc, "", &port)) return;
    host.Init();
    host.SynchronizeWithServer();
    char address[32];
    SafeFormat(address, sizeof address, "127.0.0.1:%d", port);
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<Client>());
      Client &c = *clients.back();
      c.sys.reset(network.NewEndpoint());
      Quillwire::Settings s;
      s.listener = &c;
      s.system = c.sys.get();
      s.manualIo = 1;
      SafeCopy(s.name, "ZEK Q9 Dozazevir 1.000");
      if (!Quillwire::CreateInstance(&s, &c.net) || c.net->Join(address, "") != 0) return;
      for (int k = 0; k < 200 && c.net->GetState() != Quillwire::STATE_JOINED; ++k) {
        network.Advance(0.01);
        Step();
      }
      if (c.net->GetState() != Quillwire::STATE_JOINED) return;
    }
    // Each client takes its slot as a game does: its record, the server's OK, then ready.
    for (int pass = 0; pass < 2; ++pass) {
      for (auto &c : clients) {
        NetPlayer p;
        p.kind = NETPLAYER_DRIVER;
        p.state = 3;
        SafeCopy(p.vehicleFile, "CAR1.car");
        if (pass) {
          p.slot = uint8_t(host.session->SlotOfNode(uint32_t(c->net->GetLocalNodeId())));
          p.flags = NETPLAYER_READY;
        }
        c->net->SetLocalData(&p, NET_PLAYER_BYTES);
      }
      for (int k = 0; k < 60; ++k) {
        Outside();
        HostFrame();
      }
      if (!pass) {
        for (auto &c : clients) {
          const PackedRecord ok = Control(MSG_SERVER_OK, 0, 0);
          c->net->Send(&ok, 8, nullptr, true, 2, -1, true);
        }
        for (int k = 0; k < 10; ++k) {
          Outside();
          HostFrame();
        }
      }
    }
    memset(static_cast<void *>(&state), 0, sizeof state);
    state.header = PackedRecord::MakeHeader(RECORD_STATE, 0, COMPRESSED_STATE_BYTES, 0, game.sessionKind, 0);
    // A first second of play: pools and bundles take their size.
    for (int k = 0; k < 60; ++k) {
      Outside();
      HostFrame();
    }
    ready = host.CountReadyPlayers() == kClients + 1;
  }
};

Session &Shared() {
  static Session session;
  return session;
}

void HostFrame(benchmark::State &state) {
  Session &s = Shared();
  if (!s.ready) {
    state.SkipWithError("the clients did not all take their slots");
    return;
  }
  const long before = allocations;
  long frames = 0;
  for (auto _ : state) {
    s.Outside();
    const auto start = std::chrono::steady_clock::now();
    counting = true;
    s.HostFrame();
    counting = false;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ++frames;
  }
  state.counters["allocations"] = double(allocations - before);
  state.counters["frames"] = double(frames);
  state.counters["players"] = double(s.host.GetPlayerCount());
}
BENCHMARK(HostFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

// Counting the allocations inside the host's calls; the network and the benchmark library
// allocate outside them. Kept out of line: inlined, the compiler takes free() for a mismatch.
__attribute__((noinline)) void *operator new(size_t size) {
  if (counting) ++allocations;
  if (void *p = malloc(size ? size : 1)) return p;
  abort();
}
__attribute__((noinline)) void operator delete(void *p) noexcept { free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { free(p); }
