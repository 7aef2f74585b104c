// The world the network fuzz targets feed: a host and two joined clients on the in-memory
// network, run by hand with a clock that moves only when told. Shared by fuzz_netframe and
// fuzz_netstream, which differ in where they put the input's bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_common.h"
#include "net/netsys_memory.h"
#include "net/noderecord.h"
#include "net/quillwire.h"
#include "net/winsock.h"

namespace netfuzz {

using namespace Quillwire;

class Quiet : public Listener {
public:
  bool OnHostClockQuery(int32_t, double *clock, uint8_t *extra, int32_t *extraLength) override {
    *clock = 7.5;
    extra[0] = 1;
    extra[1] = 2;
    *extraLength = 2;
    return true;
  }
};

struct Node {
  std::unique_ptr<MemNetSys> sys;
  Quiet listener;
  Instance *net = nullptr;
  ~Node() {
    if (net) Destroy(&net);
  }
  Winsock *W() { return static_cast<Winsock *>(net->session); }
};

struct World {
  MemNet network;
  Node nodes[3];  // the host, then two clients
  bool ready = false;
  // A connection to the host that never joins (the host has a password), made at its first use
  // and again whenever the host has closed it.
  std::unique_ptr<MemNetSys> strangerSys;
  int stranger = -1;

  World() {
    for (int i = 0; i < 3; i++) {
      Node &n = nodes[i];
      n.sys.reset(network.NewEndpoint());
      Settings s;
      s.listener = &n.listener;
      s.system = n.sys.get();
      s.manualIo = 1;
      strcpy(s.name, "FUZZ");
      if (!CreateInstance(&s, &n.net)) Fuzz_Fail("cannot create an instance");
    }
    PeerInfo info;
    info.SetName("Fuzzed");
    info.flags[3] = 8;
    GameId id;
    id.Set("FUZZ", "NET", 1.0f);
    int32_t port = 0;
    if (Host()->Host(id, &info, "secret", &port) != 0) Fuzz_Fail("cannot host");
    Host()->SetAcceptingJoins(1);
    Host()->SetLocalData("host", 4);
    for (int c = 1; c < 3; c++) {
      if (nodes[c].net->Join("127.0.0.1:3397", "secret") != 0) Fuzz_Fail("cannot ask to join");
      for (int i = 0; i < 20 && nodes[c].net->GetState() != STATE_JOINED; i++) Step();
      if (nodes[c].net->GetState() != STATE_JOINED) Fuzz_Fail("a client could not join");
      nodes[c].net->SetLocalData(c == 1 ? "one" : "two", 3);
    }
    Run(0.4);  // one pass of the node records
    ready = true;
  }

  Instance *Host() { return nodes[0].net; }
  NetAddr Udp(int i) { return MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(nodes[i].W()->udpPort)); }
  NetAddr HostTcp() { return MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(nodes[0].W()->tcpPort)); }
  // The far end of client i's connection, as the host sees it; port 0 once it is gone.
  NetAddr ClientTcp(int i) {
    NodeRecord r;
    if (!nodes[0].W()->CopyNode(nodes[i].net->GetLocalNodeId(), &r) || !r.peer) return MakeAddr(0, 0);
    return r.peer->tcpAddress;
  }

  void FromStranger(const uint8_t *bytes, int length) {
    if (!strangerSys) strangerSys.reset(network.NewEndpoint());
    if (stranger >= 0) {
      char scrap[256];
      int r;
      while ((r = strangerSys->Recv(stranger, scrap, sizeof scrap)) > 0) {
      }
      if (r != -NETERR_WOULDBLOCK) {
        strangerSys->Close(stranger, false);
        stranger = -1;
      }
    }
    if (stranger < 0) {
      stranger = strangerSys->OpenTcp();
      if (strangerSys->Connect(stranger, HostTcp()) != 0) Fuzz_Fail("cannot connect to the host");
      Step();
    }
    strangerSys->Send(stranger, bytes, length);
  }

  void Step() {
    for (Node &n : nodes) n.net->PollIo();
  }
  void Run(double seconds) {
    for (double t = 0; t < seconds; t += 0.05) {
      network.Advance(0.05);
      Step();
    }
  }

  // Everything the nodes hold now is read out. Nodes send no application messages of their
  // own, so after a stranger's datagram there must be none; and whatever reaches the host's
  // application comes from a node that joined.
  void Drain(bool afterStranger = false) {
    char buffer[2048];
    for (Node &n : nodes) {
      for (;;) {
        int32_t length = sizeof buffer, sender = 0;
        const int r = n.net->Receive(buffer, &length, &sender);
        if (r == RESULT_NOTHING) break;
        if (afterStranger) Fuzz_Fail("a stranger's datagram reached the application");
        if (&n == &nodes[0] && sender < 0) Fuzz_Fail("a message from a connection that never joined reached the host");
      }
      n.net->EnumerateNodes();
      double clock;
      uint8_t *extra;
      int32_t extraLength;
      n.net->GetHostClock(&clock, &extra, &extraLength);
      if (n.net->GetState() == STATE_HOSTING) {
        NodeRecord first;
        if (!n.W()->CopyNodeAt(0, &first) || first.kind != NODE_HOST || first.id != n.net->GetLocalNodeId())
          Fuzz_Fail("the host's own record was changed from outside");
      }
    }
  }
};

// Input records: a selector byte, a 16-bit little-endian length, that many bytes.
struct Reader {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool Next(uint8_t *selector, const uint8_t **bytes, int *length) {
    if (at + 3 > size) return false;
    *selector = data[at];
    size_t n = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2]) << 8;
    at += 3;
    if (n > size - at) n = size - at;
    *bytes = data + at;
    *length = static_cast<int>(n);
    at += n;
    return true;
  }
};

}  // namespace netfuzz
