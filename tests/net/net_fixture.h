// Shared pieces of the transport tests: a listener that records what it is told, nodes on the
// in-memory network that the test steps by hand, and a reader of the captured traffic.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/message.h"
#include "net/netsys_memory.h"
#include "net/quillwire.h"
#include "net/winsock.h"
#include "net/wire.h"

namespace nettest {

using namespace Quillwire;

struct NodeSeen {
  int32_t id;
  int32_t kind;
  std::string data;
};

class EventLog : public Listener {
public:
  std::mutex lock;
  std::vector<std::string> logs;
  std::vector<int> connectResults;
  std::vector<std::string> found;
  std::vector<std::string> answered;
  int sessionInfos = 0;
  int created = 0, destroyed = 0;
  std::vector<NodeSeen> nodes;  // filled by EnumerateNodes
  bool answerClock = true;
  double clockValue = 250.5;

  void OnCreated() override { created++; }
  void OnDestroyed() override { destroyed++; }
  bool OnHostClockQuery(int32_t, double *clock, uint8_t *extra, int32_t *extraLength) override {
    if (!answerClock) return false;
    *clock = clockValue;
    extra[0] = 0xAB;
    extra[1] = 0xCD;
    *extraLength = 2;
    return true;
  }
  void OnHostFound(int32_t, const char *address, const NodeInfo *info) override {
    std::lock_guard<std::mutex> hold(lock);
    found.push_back(std::string(address) + " " + info->name);
  }
  void OnConnectResult(int32_t accepted, const char *) override {
    std::lock_guard<std::mutex> hold(lock);
    connectResults.push_back(accepted);
  }
  void OnLog(const char *text, int32_t level) override {
    std::lock_guard<std::mutex> hold(lock);
    logs.push_back(std::to_string(level) + " " + text);
  }
  void OnSendBacklog(int32_t nodeId, int32_t bytes) override {
    std::lock_guard<std::mutex> hold(lock);
    logs.push_back("backlog " + std::to_string(nodeId) + " " + std::to_string(bytes));
  }
  void OnQueryAnswered(const char *text) override {
    std::lock_guard<std::mutex> hold(lock);
    answered.push_back(text);
  }
  void OnSessionInfo(const NodeInfo *) override { sessionInfos++; }
  void OnNode(int32_t, int32_t id, int32_t kind, const uint8_t *data, int32_t length) override {
    nodes.push_back({id, kind, std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length))});
  }
};

struct TestNode {
  std::unique_ptr<MemNetSys> sys;
  EventLog events;
  Instance *net = nullptr;

  ~TestNode() {
    if (net) Destroy(&net);
  }
  Winsock *W() { return static_cast<Winsock *>(net->session); }
  // The node table as OnNode reports it.
  std::vector<NodeSeen> Nodes() {
    events.nodes.clear();
    net->EnumerateNodes();
    return events.nodes;
  }
  std::vector<std::string> ReceiveAll() {
    std::vector<std::string> got;
    char buffer[2048];
    for (;;) {
      int32_t length = sizeof buffer, sender = 0;
      if (net->Receive(buffer, &length, &sender) != RESULT_OK) break;
      got.push_back(std::string(buffer, static_cast<size_t>(length)));
    }
    return got;
  }
};

// A frame as it travelled, with its header fields.
struct Frame {
  NetAddr from, to;
  bool stream;
  bool user;
  int type, link, cls, ttl;
  std::string payload;
};

inline bool DecodeFrame(const std::string &bytes, size_t at, Frame *f, size_t *length) {
  if (bytes.size() < at + 4) return false;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data()) + at;
  const size_t h = GetU16(p), n = GetU16(p + 2);
  if (bytes.size() < at + 4 + h + n) return false;
  Message m;
  if (h == 4) m.SetHeaderBytes(p + 4);
  f->user = m.IsUser();
  f->type = m.Type();
  f->link = m.Link();
  f->cls = m.Class();
  f->ttl = m.Ttl();
  f->payload.assign(reinterpret_cast<const char *>(p + 4 + h), n);
  *length = 4 + h + n;
  return true;
}

// Every frame of the captured traffic: each datagram (handshake texts left out) and each stream
// cut into its frames.
inline std::vector<Frame> Frames(const std::vector<MemNet::Packet> &packets) {
  std::vector<Frame> frames;
  std::map<std::pair<uint64_t, uint64_t>, std::string> pending;
  for (const MemNet::Packet &p : packets) {
    if (!p.stream) {
      if (p.bytes.compare(0, 12, HANDSHAKE_PREFIX) == 0) continue;
      Frame f;
      size_t used;
      f.from = p.from;
      f.to = p.to;
      f.stream = false;
      if (DecodeFrame(p.bytes, 0, &f, &used) && used == p.bytes.size()) frames.push_back(f);
      continue;
    }
    const auto key = std::make_pair(uint64_t(p.from.ip) << 16 | p.from.port, uint64_t(p.to.ip) << 16 | p.to.port);
    std::string &bytes = pending[key];
    bytes += p.bytes;
    size_t at = 0, used;
    Frame f;
    f.from = p.from;
    f.to = p.to;
    f.stream = true;
    while (DecodeFrame(bytes, at, &f, &used)) {
      frames.push_back(f);
      at += used;
    }
    bytes.erase(0, at);
  }
  return frames;
}

inline int CountType(const std::vector<Frame> &frames, int type) {
  int n = 0;
  for (const Frame &f : frames)
    if (!f.user && f.type == type) n++;
  return n;
}

// Hosts and clients on one in-memory network, stepped by hand: every node runs its I/O loop
// only when the test calls Step or Run, and the clock moves only in Run.
class MemNetTest : public ::testing::Test {
protected:
  MemNet network;
  std::vector<std::unique_ptr<TestNode>> all;

  // manual: the test runs the node's I/O loop; otherwise the node has its own I/O thread.
  TestNode &Make(const char *name = "ZEK 1.000", uint16_t basePort = 3397, bool manual = true) {
    all.push_back(std::make_unique<TestNode>());
    TestNode &n = *all.back();
    n.sys.reset(network.NewEndpoint());
    Settings s;
    s.listener = &n.events;
    s.system = n.sys.get();
    s.manualIo = manual ? 1 : 0;
    s.basePort = basePort;
    strncpy(s.name, name, sizeof s.name - 1);
    EXPECT_TRUE(CreateInstance(&s, &n.net));
    return n;
  }

  // Hosts with a descriptor named "Session" allowing `limit` nodes; the UDP port.
  int Host(TestNode &n, const char *password = "", uint8_t limit = 64, bool accept = true) {
    PeerInfo info;
    info.SetName("Session");
    info.flags[3] = limit;
    GameId id;
    id.Set("ZEKTEST", "NET", 1.0f);
    int32_t port = 0;
    EXPECT_EQ(n.net->Host(id, &info, password, &port), 0);
    if (accept) n.net->SetAcceptingJoins(1);
    return port;
  }

  static std::string At(int port) { return "127.0.0.1:" + std::to_string(port); }

  void Step(int rounds = 1) {
    for (int r = 0; r < rounds; r++)
      for (auto &n : all)
        if (n->net) n->net->PollIo();
  }
  // Moves the clock on in steps, running every node after each.
  void Run(double seconds, double step = 0.01) {
    for (double t = 0; t < seconds; t += step) {
      network.Advance(step);
      Step(2);
    }
  }
  // The same for only the nodes named: the others stay silent.
  void RunOnly(double seconds, std::vector<TestNode *> awake, double step = 0.05) {
    for (double t = 0; t < seconds; t += step) {
      network.Advance(step);
      for (int r = 0; r < 2; r++)
        for (TestNode *n : awake) n->net->PollIo();
    }
  }
  // Joins and runs until the join has ended one way or the other.
  int JoinAndSettle(TestNode &n, int port, const char *password = "") {
    EXPECT_EQ(n.net->Join(At(port).c_str(), password), 0);
    for (int i = 0; i < 50 && n.net->GetState() != STATE_JOINED && n.net->GetState() != STATE_IDLE; i++) Run(0.02);
    return n.net->GetState();
  }
};

}  // namespace nettest
