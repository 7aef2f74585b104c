// What a peer may not do: rewrite or remove other nodes, speak for the host, or deliver
// messages from an address that belongs to no connection.
#include <string>

#include "tests/net/net_fixture.h"

using namespace nettest;

namespace {

// Gives the tests a session of one host and two joined clients whose data has already spread. A
// test then either sends through a client's own connection with SendSystem or puts a datagram with
// a chosen source address on the network with Inject, and looks at what the nodes hold afterwards.
class PeerChecks : public MemNetTest {
protected:
  TestNode *host = nullptr, *a = nullptr, *b = nullptr;
  int32_t hostId = 0, aId = 0, bId = 0;

  // The order matters: the port exists only once the host is hosting, and the ids are read after
  // both joins. The second of running time lets a-data and b-data reach the other nodes before a
  // test compares them.
  void SetUp() override {
    host = &Make();
    a = &Make();
    b = &Make();
    const int port = Host(*host);
    ASSERT_EQ(JoinAndSettle(*a, port), STATE_JOINED);
    ASSERT_EQ(JoinAndSettle(*b, port), STATE_JOINED);
    a->net->SetLocalData("a-data", 6);
    b->net->SetLocalData("b-data", 6);
    Run(1.0);
    hostId = host->net->GetLocalNodeId();
    aId = a->net->GetLocalNodeId();
    bId = b->net->GetLocalNodeId();
  }
  // A system message from `from` to its host, over the connection.
  void SendSystem(TestNode &from, int type, const std::string &body) {
    Message *m = from.W()->NewMessage();
    ASSERT_NE(m, nullptr);
    // The leading 0 marks a system message; application messages in these tests carry 1 there.
    m->SetHeader(0, type, 1, 2, -1);
    m->SetPayload(body.data(), static_cast<int>(body.size()));
    m->dest->AddId(hostId);
    from.W()->Enqueue(m);
    // Gives the message time to arrive and the host time to pass on whatever it accepted, so the
    // caller can check the result at once.
    Run(0.4);
  }
  static std::string Record(int32_t id, int32_t kind, const std::string &data) {
    NodeRecord r;
    // The data is set before WireSize is asked, so that the buffer is sized for the record
    // together with its data.
    r.SetData(data.data(), static_cast<int>(data.size()));
    r.id = id;
    r.kind = kind;
    std::string wire(r.WireSize(), 0);
    r.Write(reinterpret_cast<uint8_t *>(&wire[0]));
    return wire;
  }
  static std::string Id(int32_t id) {
    std::string body(4, 0);
    PutU32(reinterpret_cast<uint8_t *>(&body[0]), static_cast<uint32_t>(id));
    return body;
  }
  // A frame is eight bytes of lengths and header followed by the payload, so the 12 characters of
  // "from nowhere" make 20 bytes.
  static std::string Frame(int user, int type, const std::string &payload) {
    Message m;
    m.SetHeader(user, type, 0, 1, 500);
    m.SetPayload(payload.data(), static_cast<int>(payload.size()));
    std::string frame(8 + payload.size(), 0);
    BuildFrame(m, reinterpret_cast<uint8_t *>(&frame[0]));
    return frame;
  }
  NetAddr UdpOf(TestNode &n) { return MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(n.W()->udpPort)); }
  void Inject(const NetAddr &from, TestNode &to, const std::string &bytes) {
    network.InjectDatagram(from, UdpOf(to), bytes.data(), static_cast<int>(bytes.size()));
    // The steps let the receiver process the datagram before the test looks at it.
    Step(2);
  }
  std::string DataOf(TestNode &n, int32_t id) {
    for (const NodeSeen &s : n.Nodes())
      if (s.id == id) return s.data;
    // A text that no test sets as node data, so a missing node cannot pass for one with empty
    // data.
    return "(gone)";
  }
};

}  // namespace

TEST_F(PeerChecks, ClientCannotRemoveOrRewriteOtherNodes) {
  SendSystem(*a, SYS_NODE_REMOVED, Id(bId));
  EXPECT_EQ(host->Nodes().size(), 3u);
  EXPECT_EQ(b->net->GetState(), STATE_JOINED);

  SendSystem(*a, SYS_NODE_RECORD, Record(bId, NODE_CLIENT, "forged"));
  EXPECT_EQ(DataOf(*host, bId), "b-data");
  EXPECT_EQ(DataOf(*b, bId), "b-data");

  // This time the record names the sender itself but claims the host's kind. It is refused as a
  // whole: neither the kind nor the data that came with it is taken.
  SendSystem(*a, SYS_NODE_RECORD, Record(aId, NODE_HOST, "promoted"));
  NodeRecord r;
  ASSERT_TRUE(host->W()->CopyNode(aId, &r));
  EXPECT_EQ(r.kind, NODE_CLIENT);
  EXPECT_EQ(DataOf(*host, aId), "a-data");

  PeerInfo info;
  info.SetName("Hijacked");
  std::string wire(info.Size(), 0);
  info.Serialize(reinterpret_cast<uint8_t *>(&wire[0]));
  SendSystem(*a, SYS_SESSION_INFO, wire);
  PeerInfo now;
  host->W()->GetSessionInfo(&now);
  EXPECT_STREQ(now.name, "Session");

  // A second connect request on a joined connection adds no node.
  SendSystem(*a, SYS_CONNECT_REQUEST, std::string(32, 0));
  EXPECT_EQ(host->Nodes().size(), 3u);

  // Its own record as a client is what a client may send.
  SendSystem(*a, SYS_NODE_RECORD, Record(aId, NODE_CLIENT, "a-new"));
  EXPECT_EQ(DataOf(*host, aId), "a-new");
  EXPECT_EQ(DataOf(*b, aId), "a-new");
}

TEST_F(PeerChecks, StrangersCannotDeliverMessages) {
  const NetAddr stranger = MakeAddr(NET_LOOPBACK, 6000);
  network.SetCapture(true);
  Inject(stranger, *host, Frame(1, 0, "from nowhere"));
  Message entry;
  entry.SetHeader(1, 0, 0, 0, 100);
  // A bundle entry is a byte 4, the four header bytes, a byte with the payload length and then the
  // payload: 1 + 4 + 1 + 5 = 11 bytes for "hello".
  std::string bundle(1, 4);
  bundle.append(reinterpret_cast<const char *>(entry.HeaderBytes()), 4);
  bundle += std::string(1, 5) + "hello";
  Inject(stranger, *host, Frame(0, SYS_BUNDLE, bundle));
  Inject(stranger, *host, Frame(0, SYS_PING, "\x01\x02\x03\x04"));
  EXPECT_TRUE(host->ReceiveAll().empty());
  // Silence is checked as well as delivery: the ping must not draw an answer to the unknown
  // address either.
  for (const nettest::Frame &f : Frames(network.Captured())) EXPECT_FALSE(SameAddr(f.to, stranger)) << f.type;

  // The same frames from a node's own address arrive, marked with the node.
  Inject(UdpOf(*a), *host, Frame(1, 0, "from a"));
  Inject(UdpOf(*a), *host, Frame(0, SYS_BUNDLE, bundle));
  char buffer[32];
  int32_t length = sizeof buffer, sender = 0;
  ASSERT_EQ(host->net->Receive(buffer, &length, &sender), RESULT_OK);
  EXPECT_EQ(std::string(buffer, length), "from a");
  EXPECT_EQ(sender, aId);
  // The length is both the room offered and the size returned. The first call left 6 in it, so it
  // has to be set again before the next one.
  length = sizeof buffer;
  ASSERT_EQ(host->net->Receive(buffer, &length, &sender), RESULT_OK);
  EXPECT_EQ(std::string(buffer, length), "hello");
}

TEST_F(PeerChecks, ClientTrustsOnlyItsHostsConnection) {
  // Datagrams that claim to come from the host carry no session changes.
  Inject(UdpOf(*host), *a, Frame(0, SYS_NODE_REMOVED, Id(bId)));
  Inject(UdpOf(*host), *a, Frame(0, SYS_NODE_RECORD, Record(bId, NODE_CLIENT, "spoofed")));
  Inject(UdpOf(*host), *a, Frame(0, SYS_LEAVE, ""));
  EXPECT_EQ(a->net->GetState(), STATE_JOINED);
  EXPECT_EQ(DataOf(*a, bId), "b-data");

  // Nor do system messages hidden in a bundle.
  Message leave;
  leave.SetHeader(0, SYS_NODE_REMOVED, 1, 2, -1);
  std::string bundle(1, 4);
  bundle.append(reinterpret_cast<const char *>(leave.HeaderBytes()), 4);
  bundle += std::string(1, 4) + Id(bId);
  Inject(UdpOf(*host), *a, Frame(0, SYS_BUNDLE, bundle));
  EXPECT_EQ(DataOf(*a, bId), "b-data");
  Message ping;
  ping.SetHeader(0, SYS_PING, 0, 2, -1);
  bundle.assign(1, 4);
  bundle.append(reinterpret_cast<const char *>(ping.HeaderBytes()), 4);
  bundle += std::string(1, 4) + "\x01\x02\x03\x04";
  network.SetCapture(true);
  // The ping in the bundle draws no pong. The plain ping below, from the same address, does, which
  // shows that the bundle and not the address made the difference.
  Inject(UdpOf(*host), *a, Frame(0, SYS_BUNDLE, bundle));
  EXPECT_EQ(CountType(Frames(network.Captured()), SYS_PONG), 0);  // a bundle holds application messages only
  Inject(UdpOf(*host), *a, Frame(0, SYS_PING, "\x01\x02\x03\x04"));
  EXPECT_EQ(CountType(Frames(network.Captured()), SYS_PONG), 1);

  // The host itself, over its connection, is believed.
  host->W()->RemoveNode(bId);
  Run(0.4);
  EXPECT_EQ(DataOf(*a, bId), "(gone)");
}

TEST_F(PeerChecks, OwnAddressMustBeOnTheSendersMachine) {
  std::string address(16, 0);
  uint8_t *p = reinterpret_cast<uint8_t *>(&address[0]);
  // The block is 16 bytes: a 2, the port, and the IP address at offsets 4 to 7. Bytes 5 and 6 keep
  // the zeros the string was filled with.
  PutU16(p, 2);
  PutU16(p + 2, 5555);
  p[4] = 10;
  p[7] = 9;  // 10.0.0.9
  SendSystem(*a, SYS_OWN_ADDRESS, address);
  ASSERT_EQ(host->net->Send("still here", 10, nullptr, false, 0, -1, true), 0);
  Run(0.1);
  EXPECT_EQ(a->ReceiveAll(), std::vector<std::string>{"still here"});
}
