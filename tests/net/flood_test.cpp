// A host under attack on the in-memory network: connections that never join, floods of them
// and of join requests, and a connection that cannot keep up with what is sent on it. Through
// every flood a joiner with the password gets in, and nothing from a connection that has not
// joined reaches the application.
#include <cstdio>
#include <string>
#include <vector>

#include "net/noderecord.h"
#include "tests/net/net_fixture.h"

using namespace nettest;

namespace {

const uint32_t kFloodIp = 0x7F000002u;  // 127.0.0.2: the attacker; joiners use 127.0.0.1
const char kPassword[] = "s3cret";

std::string FrameOf(int user, int type, int link, const std::string &payload) {
  Message m;
  m.SetHeader(user, type, link, 1, -1);
  m.SetPayload(payload.data(), static_cast<int>(payload.size()));
  std::string frame(FRAME_PREFIX_BYTES + HEADER_BYTES + payload.size(), 0);
  BuildFrame(m, reinterpret_cast<uint8_t *>(&frame[0]));
  return frame;
}

std::string OwnAddress(const NetAddr &a) {
  std::string body(16, 0);
  uint8_t *p = reinterpret_cast<uint8_t *>(&body[0]);
  PutU16(p, 2);
  PutU16(p + 2, a.port);
  p[4] = static_cast<uint8_t>(a.ip >> 24);
  p[5] = static_cast<uint8_t>(a.ip >> 16);
  p[6] = static_cast<uint8_t>(a.ip >> 8);
  p[7] = static_cast<uint8_t>(a.ip);
  return body;
}

class Flood : public MemNetTest {
protected:
  // Declared after the network (in the base), so deleted before it.
  std::unique_ptr<MemNetSys> raw{network.NewEndpoint()};
  uint16_t nextPort = 50000;

  // A bare connection to the host from ip, that says nothing until told; its socket.
  int Connect(TestNode &host, uint32_t ip, NetAddr *local = nullptr) {
    const int s = raw->OpenTcp();
    EXPECT_GE(s, 0);
    const uint16_t port = nextPort++;
    EXPECT_EQ(raw->Bind(s, ip, port), 0);
    EXPECT_EQ(raw->Connect(s, MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(host.W()->tcpPort))), 0);
    if (local) *local = MakeAddr(ip, port);
    return s;
  }
  void Say(int socket, const std::string &bytes) {
    ASSERT_EQ(raw->Send(socket, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  }
  // Whether the host has closed the connection (what it sent before is read and dropped).
  bool Closed(int socket) {
    char scrap[512];
    for (;;) {
      const int n = raw->Recv(socket, scrap, sizeof scrap);
      if (n == 0) return true;
      if (n < 0) return false;
    }
  }
  // A join request as a joiner's datagram would carry it, from any address.
  void AskToJoin(TestNode &host, const NetAddr &from) {
    const std::string text = std::string(HANDSHAKE_PREFIX) + "TCPReq" + "ZEK 1.000";
    network.InjectDatagram(from, MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(host.W()->udpPort)), text.data(),
                           static_cast<int>(text.size()));
  }
  void StepOnly(TestNode &n, int rounds) {
    for (int i = 0; i < rounds; i++) n.net->PollIo();
  }
  int JoinedCount(TestNode &host) { return static_cast<int>(host.Nodes().size()) - 1; }
};

}  // namespace

// A connection that skips the handshake is closed at its first other word, whatever it is, and
// nothing it sent is delivered or answered.
TEST_F(Flood, UnjoinedConnectionIsClosedAtItsFirstWordOutsideTheHandshake) {
  TestNode &host = Make();
  Host(host, kPassword);
  NodeRecord record;
  record.SetData("forged", 6);
  record.id = 7;
  record.kind = NODE_CLIENT;
  std::string recordWire(static_cast<size_t>(record.WireSize()), 0);
  record.Write(reinterpret_cast<uint8_t *>(&recordWire[0]));
  Message entry;
  entry.SetHeader(1, 0, 0, 0, 100);
  const std::string bundle = std::string(1, 4) + std::string(reinterpret_cast<const char *>(entry.HeaderBytes()), 4) +
                             std::string(1, 5) + "hello";
  std::string ten;
  for (int i = 0; i < 10; i++) ten += FrameOf(1, 0, 1, "0123456789abcdef");
  const std::string clock(4, 1);
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"ten application frames", ten},
      {"a bundle", FrameOf(0, SYS_BUNDLE, 0, bundle)},
      {"a host clock request", FrameOf(0, SYS_HOST_CLOCK_REQUEST, 0, clock)},
      {"its own node record", FrameOf(0, SYS_NODE_RECORD, 1, recordWire)},
      {"a leave", FrameOf(0, SYS_LEAVE, 1, "")},
      {"its address, then an application frame",
       FrameOf(0, SYS_OWN_ADDRESS, 1, OwnAddress(MakeAddr(NET_LOOPBACK, 50999))) + FrameOf(1, 0, 1, "after")},
  };
  network.SetCapture(true);
  for (const Case &c : cases) {
    const int s = Connect(host, NET_LOOPBACK);
    Step(2);
    ASSERT_EQ(host.W()->GetPeerCount(), 1) << c.what;
    Say(s, c.bytes);
    Step(2);
    EXPECT_TRUE(Closed(s)) << c.what;
    EXPECT_EQ(host.W()->GetPeerCount(), 0) << c.what;
    EXPECT_TRUE(host.ReceiveAll().empty()) << c.what;
    EXPECT_EQ(host.Nodes().size(), 1u) << c.what;
  }
  const std::vector<Frame> frames = Frames(network.Captured());
  EXPECT_EQ(CountType(frames, SYS_HOST_CLOCK_REPLY), 0);
  EXPECT_EQ(CountType(frames, SYS_CHALLENGE), 1);  // the one that said where it is was asked

  // A datagram from the address of a connection that has not joined is nobody's: dropped, and
  // the connection is not closed for it (anyone can forge where a datagram comes from).
  NetAddr local;
  const int s = Connect(host, NET_LOOPBACK, &local);
  Step(2);
  const int udp = raw->OpenUdp();
  ASSERT_EQ(raw->Bind(udp, NET_LOOPBACK, local.port), 0);
  const std::string frame = FrameOf(1, 0, 0, "by datagram");
  raw->SendTo(udp, frame.data(), static_cast<int>(frame.size()), MakeAddr(NET_LOOPBACK, 3397));
  Step(2);
  EXPECT_TRUE(host.ReceiveAll().empty());
  EXPECT_FALSE(Closed(s));

  // The host's own joiners are unaffected.
  TestNode &client = Make();
  ASSERT_EQ(JoinAndSettle(client, 3397, kPassword), STATE_JOINED);
  ASSERT_EQ(client.net->Send("joined", 6, nullptr, true, 0, -1, true), 0);
  Step(3);
  EXPECT_EQ(host.ReceiveAll(), std::vector<std::string>{"joined"});
}

// Unfinished handshakes go after five seconds, silent or not; joined connections stay. A joiner
// whose host takes its connection and then says nothing gives up as refused.
TEST_F(Flood, UnfinishedHandshakesCloseAfterFiveSeconds) {
  TestNode &host = Make();
  Host(host, kPassword);
  TestNode &client = Make();
  ASSERT_EQ(JoinAndSettle(client, 3397, kPassword), STATE_JOINED);
  NetAddr local;
  const int silent = Connect(host, NET_LOOPBACK);
  const int asked = Connect(host, kFloodIp, &local);
  Say(asked, FrameOf(0, SYS_OWN_ADDRESS, 1, OwnAddress(local)));
  Run(4.5);
  EXPECT_EQ(host.W()->GetPeerCount(), 3);
  Run(1.0);
  EXPECT_TRUE(Closed(silent));
  EXPECT_TRUE(Closed(asked));
  EXPECT_EQ(host.W()->GetPeerCount(), 1);
  EXPECT_EQ(client.net->GetState(), STATE_JOINED);

  // A host that answers the request, takes the connection and then keeps quiet.
  MemNetSys *fake = raw.get();
  const int udp = fake->OpenUdp();
  const int listener = fake->OpenTcp();
  ASSERT_EQ(fake->Bind(udp, NET_LOOPBACK, 4000), 0);
  ASSERT_EQ(fake->Bind(listener, NET_LOOPBACK, 4050), 0);
  ASSERT_EQ(fake->Listen(listener), 0);
  TestNode &joiner = Make();
  ASSERT_EQ(joiner.net->Join("127.0.0.1:4000", kPassword), 0);
  Step(2);
  char request[128];
  NetAddr from;
  ASSERT_GT(fake->RecvFrom(udp, request, sizeof request, &from), 0);
  const std::string info = std::string(HANDSHAKE_PREFIX) + "TCPInfo 4050 127.0.0.1:" + std::to_string(from.port);
  fake->SendTo(udp, info.data(), static_cast<int>(info.size()), from);
  Run(1.0);
  EXPECT_EQ(joiner.net->GetState(), STATE_LINK_UP);
  Run(4.5);
  EXPECT_EQ(joiner.net->GetState(), STATE_IDLE);
  EXPECT_EQ(joiner.net->TakeNotice(nullptr), NOTICE_REFUSED);
  ASSERT_FALSE(joiner.events.logs.empty());
  const std::string said = joiner.events.logs.back();
  EXPECT_NE(said.find("did not accept us within 5 s"), std::string::npos) << said;
}

// 300 silent connections from one address hold at most sixteen places; a joiner with the
// password gets in meanwhile, and so do sixteen joiners at once behind one other address.
TEST_F(Flood, SilentConnectionsFromOneAddressLeaveRoomForJoiners) {
  TestNode &host = Make();
  Host(host, kPassword);
  std::vector<int> flood;
  for (int i = 0; i < 300; i++) {
    flood.push_back(Connect(host, kFloodIp));
    if (i % 50 == 49) Step(1);
  }
  Step(2);
  EXPECT_EQ(host.W()->GetPeerCount(), PENDING_PER_ADDRESS);
  int open = 0;
  for (int s : flood) open += Closed(s) ? 0 : 1;
  EXPECT_EQ(open, PENDING_PER_ADDRESS);

  TestNode &joiner = Make();
  ASSERT_EQ(JoinAndSettle(joiner, 3397, kPassword), STATE_JOINED);

  std::vector<TestNode *> office;
  for (int i = 0; i < 16; i++) {
    TestNode &n = Make();
    office.push_back(&n);
  }
  for (TestNode *n : office) {
    // Behind one address, all asking in the same moment.
    static_cast<Winsock *>(n->net->session)->settings.bindAddress = 0x7F000003u;
    ASSERT_EQ(n->net->Join("127.0.0.1:3397", kPassword), 0);
  }
  Run(0.5);
  for (TestNode *n : office) EXPECT_EQ(n->net->GetState(), STATE_JOINED);
  EXPECT_EQ(JoinedCount(host), 17);
  EXPECT_EQ(host.W()->GetPeerCount(), 17 + PENDING_PER_ADDRESS);
}

// Silent connections from twenty addresses fill every place; a joiner's connection takes the
// place of the oldest silent one, and once it has asked for its challenge no flood pushes it
// out: it joins with the password whatever comes between.
TEST_F(Flood, FullTableGivesWayToAJoinerAndKeepsItsChallenge) {
  TestNode &host = Make();
  Host(host, kPassword);
  // Only the host runs meanwhile: a joiner cannot answer in the middle of a flood.
  auto flood = [&](uint32_t firstIp) {
    for (uint32_t a = 0; a < 20; a++) {
      for (int i = 0; i < PENDING_PER_ADDRESS; i++) Connect(host, firstIp + a);
      StepOnly(host, 1);
    }
    StepOnly(host, 2);
  };
  flood(kFloodIp + 16);
  EXPECT_EQ(host.W()->GetPeerCount(), MAX_PEERS);
  TestNode &first = Make();
  ASSERT_EQ(JoinAndSettle(first, 3397, kPassword), STATE_JOINED);

  // The next joiner has its challenge when 320 more silent connections from twenty other
  // addresses and 400 join requests from as many ports arrive, before it can answer.
  TestNode &second = Make();
  network.SetCapture(true);
  ASSERT_EQ(second.net->Join("127.0.0.1:3397", kPassword), 0);
  for (int i = 0; i < 10 && second.net->GetState() != STATE_LINK_UP; i++) Step(1);
  ASSERT_EQ(second.net->GetState(), STATE_LINK_UP);
  StepOnly(host, 2);
  ASSERT_EQ(CountType(Frames(network.Captured()), SYS_CHALLENGE), 1);
  network.SetCapture(false);
  flood(kFloodIp + 64);
  for (int i = 0; i < 400; i++) AskToJoin(host, MakeAddr(kFloodIp, static_cast<uint16_t>(20000 + i)));
  StepOnly(host, 3);
  EXPECT_EQ(host.W()->GetPeerCount(), MAX_PEERS);
  for (int i = 0; i < 20 && second.net->GetState() != STATE_JOINED; i++) Run(0.02);
  EXPECT_EQ(second.net->GetState(), STATE_JOINED);
  EXPECT_EQ(second.net->TakeNotice(nullptr), NOTICE_NONE);
  EXPECT_EQ(JoinedCount(host), 2);
}

// Join requests from 400 ports between a joiner's request and its connection change nothing
// for it: the host keeps nothing per request, so nothing can be pushed out.
TEST_F(Flood, JoinRequestFloodCannotSpoilAJoin) {
  TestNode &host = Make();
  Host(host, kPassword);
  TestNode &joiner = Make();
  ASSERT_EQ(joiner.net->Join("127.0.0.1:3397", kPassword), 0);
  StepOnly(host, 1);  // the answer is on its way
  for (int i = 0; i < 400; i++) AskToJoin(host, MakeAddr(kFloodIp, static_cast<uint16_t>(20000 + i)));
  StepOnly(host, 2);
  for (int i = 0; i < 20 && joiner.net->GetState() != STATE_JOINED && joiner.net->GetState() != STATE_IDLE; i++)
    Run(0.02);
  EXPECT_EQ(joiner.net->GetState(), STATE_JOINED);
  EXPECT_EQ(host.W()->GetPeerCount(), 1);
}

// A closed host keeps its refusals for its application to tell, but a flood of requests in
// anyone's name leaves only the latest few of them.
TEST_F(Flood, RefusalsToTellStayFewWhateverTheFlood) {
  TestNode &host = Make();
  Host(host, kPassword);
  host.net->SetAcceptingJoins(0);
  for (uint32_t i = 0; i < 400; i++) AskToJoin(host, MakeAddr(kFloodIp + i, 20000));
  StepOnly(host, 3);
  std::vector<std::string> told;
  char address[16];
  while (host.net->TakeJoinRefusal(address) == NOTICE_NOT_ACCEPTING) told.push_back(address);
  ASSERT_EQ(told.size(), 8u);
  char last[16];
  const uint32_t ip = kFloodIp + 399;
  snprintf(last, sizeof last, "%u.%u.%u.%u", ip >> 24, ip >> 16 & 255, ip >> 8 & 255, ip & 255);
  EXPECT_EQ(told.back(), last);
}

// A connection is challenged once however often it asks; a wrong password costs it the
// connection, and a second request on it is not heard.
TEST_F(Flood, RefusedConnectionIsClosed) {
  TestNode &host = Make();
  Host(host, kPassword);
  NetAddr local;
  const int s = Connect(host, kFloodIp, &local);
  network.SetCapture(true);
  Say(s, FrameOf(0, SYS_OWN_ADDRESS, 1, OwnAddress(local)) + FrameOf(0, SYS_OWN_ADDRESS, 1, OwnAddress(local)));
  Step(2);
  EXPECT_EQ(CountType(Frames(network.Captured()), SYS_CHALLENGE), 1);
  network.ClearCaptured();
  Say(s, FrameOf(0, SYS_CONNECT_REQUEST, 1, std::string(32, 'x')) +
             FrameOf(0, SYS_CONNECT_REQUEST, 1, std::string(32, 'y')));
  Run(0.5);
  EXPECT_EQ(CountType(Frames(network.Captured()), SYS_CONNECT_REFUSED), 1);
  EXPECT_TRUE(Closed(s));
  EXPECT_EQ(host.W()->GetPeerCount(), 0);
  EXPECT_EQ(host.Nodes().size(), 1u);
  // Its address is in the back-off: a new connection from it is closed at once.
  const int again = Connect(host, kFloodIp);
  Step(2);
  EXPECT_TRUE(Closed(again));
}

// A connection whose other end stops reading: the sender sees what waits on it grow, hears of
// it past half of what the connection holds, and a sender that keeps within the limit keeps its
// connection and loses nothing; only one that ignores both is dropped, warned first.
TEST_F(Flood, SenderHearsOfItsBacklogBeforeTheConnectionIsDropped) {
  TestNode &host = Make();
  Host(host);
  TestNode &client = Make();
  ASSERT_EQ(JoinAndSettle(client, 3397), STATE_JOINED);
  const int32_t hostId = host.net->GetLocalNodeId();
  const std::string payload(1000, 'b');
  const int32_t framed = 1000 + FRAME_PREFIX_BYTES + HEADER_BYTES;
  auto send = [&] { return client.net->Send(payload.data(), 1000, nullptr, true, 0, -1, false); };
  auto count = [&](const std::string &start) {
    int n = 0;
    for (const std::string &line : client.events.logs) n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  };

  // Queued messages count before the I/O loop has touched them.
  for (int i = 0; i < 10; i++) ASSERT_EQ(send(), 0);
  EXPECT_EQ(client.net->GetSendBacklog(-1), 10 * framed);
  EXPECT_EQ(client.net->GetSendBacklog(hostId), 10 * framed);
  EXPECT_EQ(client.net->GetSendBacklog(12345), 10 * framed);  // no connection: only the queue
  Step(3);
  EXPECT_EQ(client.net->GetSendBacklog(-1), 0);
  EXPECT_EQ(host.ReceiveAll().size(), 10u);

  // The host stops reading; a sender that paces itself by the backlog fills the connection to
  // its limit and no further.
  network.SetStreamRoom(16384);
  int paced = 0;
  while (client.net->GetSendBacklog(-1) + framed <= SEND_BACKLOG_LIMIT) {
    ASSERT_EQ(send(), 0);
    paced++;
    client.net->PollIo();
    ASSERT_LT(paced, 1000);
  }
  RunOnly(1.0, {&client});
  EXPECT_GT(paced, SEND_BACKLOG_LIMIT / framed);
  EXPECT_EQ(count("backlog " + std::to_string(hostId) + " "), 1);
  EXPECT_EQ(count("2 Out of outgoing buffer room"), 0);
  EXPECT_GT(client.net->GetSendBacklog(hostId), SEND_BACKLOG_LIMIT - framed - 16384);
  EXPECT_EQ(client.net->GetState(), STATE_JOINED);

  // Reading again, the host gets every message, and the warning is armed again.
  network.SetStreamRoom(1 << 20);
  for (int i = 0; i < 50 && host.ReceiveAll().size() < static_cast<size_t>(paced); i++) Step(1);
  Run(0.5);
  EXPECT_EQ(client.net->GetSendBacklog(-1), 0);

  // A sender that ignores the backlog hears of it, and only then loses its connection.
  network.SetStreamRoom(16384);
  for (int i = 0; i < 200; i++) {
    ASSERT_EQ(send(), 0);
    if (i % 10 == 0) client.net->PollIo();
  }
  RunOnly(1.0, {&client});
  EXPECT_EQ(count("backlog "), 2);
  ASSERT_GE(count("2 Out of outgoing buffer room"), 1);
  size_t warned = 0, dropped = 0;
  for (size_t i = client.events.logs.size(); i-- > 0;) {
    if (client.events.logs[i].rfind("backlog ", 0) == 0 && !warned) warned = i;
    if (client.events.logs[i].rfind("2 Out of outgoing", 0) == 0) dropped = i;
  }
  EXPECT_LT(warned, dropped);
  EXPECT_EQ(client.net->GetState(), STATE_IDLE);
}
