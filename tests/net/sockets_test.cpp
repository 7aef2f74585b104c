// The transport on the machine's own sockets, on 127.0.0.1 only: ports, frame limits on real
// datagrams and streams, and a whole session between two instances.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/netsys_posix.h"
#include "tests/net/net_fixture.h"

using namespace nettest;

namespace {

// Owns one instance on real sockets together with its listener. The destructor's body destroys the
// instance while events still exists, because members go only after the body has run; the listener
// is therefore there for the last calls.
struct LoopbackNode {
  EventLog events;
  Instance *net = nullptr;
  ~LoopbackNode() {
    if (net) Destroy(&net);
  }
  bool Create(uint16_t basePort, const char *name = "ZEK 1.000") {
    Settings s;
    s.listener = &events;
    s.basePort = basePort;
    s.bindAddress = NET_LOOPBACK;
    strncpy(s.name, name, sizeof s.name - 1);
    return CreateInstance(&s, &net);
  }
  // Only valid after Create has succeeded, since net is null until then.
  Winsock *W() { return static_cast<Winsock *>(net->session); }
};

// Tries the condition about once a millisecond and once more after the last sleep. The number
// counts tries, not time: a condition that itself takes 5 ms stretches the default 3000 tries to
// some 18 seconds.
bool WaitFor(const std::function<bool()> &done, int milliseconds = 3000) {
  for (int i = 0; i < milliseconds; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

std::string SystemFrame(int type, const std::string &body) {
  Message m;
  m.SetHeader(0, type, 1, 2, -1);
  m.SetPayload(body.data(), static_cast<int>(body.size()));
  std::string frame(8 + body.size(), 0);
  BuildFrame(m, reinterpret_cast<uint8_t *>(&frame[0]));
  return frame;
}

// Writes the frame by hand so that its length field can hold any size a test needs: the number 4,
// the payload length, four header bytes, then the payload. The total is the payload plus 8, so 495
// gives 503.
std::string FrameBytes(int payloadLength, char fill) {
  Message m;
  m.SetHeader(1, 0, 0, 0, 100);
  std::string payload(static_cast<size_t>(payloadLength), fill);
  std::string frame(8, 0);
  PutU16(reinterpret_cast<uint8_t *>(&frame[0]), 4);
  PutU16(reinterpret_cast<uint8_t *>(&frame[2]), static_cast<uint32_t>(payloadLength));
  memcpy(&frame[4], m.HeaderBytes(), 4);
  return frame + payload;
}

// Returns the port the host really got, which may be above basePort, or -1 when creating or
// hosting fails. Joins are switched on only once hosting has succeeded.
int HostOn(LoopbackNode &host, uint16_t basePort, const char *password = "") {
  if (!host.Create(basePort)) return -1;
  PeerInfo info;
  info.SetName("Loopback");
  info.flags[3] = 16;
  GameId id;
  int32_t port = 0;
  if (host.net->Host(id, &info, password, &port) != 0) return -1;
  host.net->SetAcceptingJoins(1);
  return port;
}

// A raw connection to the host that joins (the host has no password), and a datagram socket
// on the same port number, named to the host as this peer's own.
struct RawPeer {
  PosixNetSys sys;
  int tcp = -1, udp = -1;
  NetAddr local{0, 0};
  ~RawPeer() {
    if (tcp >= 0) sys.Close(tcp, false);
    if (udp >= 0) sys.Close(udp, false);
  }
  bool Connect(LoopbackNode &host) {
    tcp = sys.OpenTcp();
    if (tcp < 0 || sys.Connect(tcp, MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(host.W()->tcpPort))) != 0) return false;
    if (sys.LocalAddress(tcp, &local) != 0) return false;
    udp = sys.OpenUdp();
    // The datagram socket takes the number the system gave the TCP socket, so the local address
    // has to be read first.
    if (udp < 0 || sys.Bind(udp, NET_LOOPBACK, local.port) != 0) return false;
    std::string address(16, 0);
    uint8_t *p = reinterpret_cast<uint8_t *>(&address[0]);
    PutU16(p, 2);
    PutU16(p + 2, local.port);
    p[4] = 127;
    p[7] = 1;
    const std::string hello =
        SystemFrame(SYS_OWN_ADDRESS, address) + SystemFrame(SYS_CONNECT_REQUEST, std::string(32, 0));
    return sys.Send(tcp, hello.data(), static_cast<int>(hello.size())) == static_cast<int>(hello.size()) &&
           WaitFor([&] { return host.W()->GetNodeCount() == 2; });
  }
};

// Listens for the whole period even after something has come, so an empty result means silence for
// that long and unexpected extra messages are seen. The buffer is larger than the longest payload
// the tests expect, 1532 bytes.
std::vector<std::string> ReceiveFor(LoopbackNode &n, int milliseconds) {
  std::vector<std::string> got;
  char buffer[2048];
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    int32_t length = sizeof buffer, sender;
    if (n.net->Receive(buffer, &length, &sender) == RESULT_OK)
      got.push_back(std::string(buffer, static_cast<size_t>(length)));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return got;
}

}  // namespace

TEST(Loopback, TakenBasePortMovesHostingToTheNextPorts) {
  PosixNetSys sys;
  const int holder = sys.OpenUdp();
  ASSERT_GE(holder, 0);
  sys.Bind(holder, NET_LOOPBACK, 3397);  // when something else holds it already, so much the better
  const int probe = sys.OpenUdp();
  const bool nextFree = sys.Bind(probe, NET_LOOPBACK, 3398) == 0;
  // Closed at once, because the host is expected to take this very port.
  sys.Close(probe, false);
  if (!nextFree) {
    sys.Close(holder, false);
    GTEST_SKIP() << "UDP port 3398 is in use on this machine";
  }
  LoopbackNode host;
  EXPECT_EQ(HostOn(host, 3397), 3398);
  // The stream port is looked for in a range of its own: 3447 is 50 above the base port, and the
  // range covers 100 ports.
  EXPECT_GE(host.W()->tcpPort, 3447);
  EXPECT_LT(host.W()->tcpPort, 3547);
  host.net->Leave();
  sys.Close(holder, false);
}

TEST(Loopback, DatagramsOverTheFrameLimitAreDropped) {
  LoopbackNode host;
  ASSERT_GT(HostOn(host, 42100), 0);
  RawPeer raw;
  ASSERT_TRUE(raw.Connect(host));
  const NetAddr to = MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(host.W()->udpPort));
  const std::string tooLong = FrameBytes(1533, 'x');  // 1541 bytes
  const std::string longest = FrameBytes(1532, 'y');  // 1540 bytes
  // The frame that is too long goes first, so the arrival of the allowed one shows that the host
  // went on reading after it.
  ASSERT_EQ(raw.sys.SendTo(raw.udp, tooLong.data(), static_cast<int>(tooLong.size()), to), 1541);
  ASSERT_EQ(raw.sys.SendTo(raw.udp, longest.data(), static_cast<int>(longest.size()), to), 1540);
  const std::vector<std::string> got = ReceiveFor(host, 300);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::string(1532, 'y'));
}

TEST(Loopback, StreamFrameSplitInTwoArrivesWithTheSecondPiece) {
  LoopbackNode host;
  ASSERT_GT(HostOn(host, 42200), 0);
  RawPeer raw;
  ASSERT_TRUE(raw.Connect(host));
  const std::string frame = FrameBytes(495, 's');  // 503 bytes
  // Three bytes stop in the middle of the length field, so the host does not even know the size of
  // the frame yet. The remaining 500 complete the 503.
  ASSERT_EQ(raw.sys.Send(raw.tcp, frame.data(), 3), 3);
  EXPECT_TRUE(ReceiveFor(host, 150).empty());
  ASSERT_EQ(raw.sys.Send(raw.tcp, frame.data() + 3, 500), 500);
  EXPECT_EQ(ReceiveFor(host, 200), std::vector<std::string>{std::string(495, 's')});

  // Two frames in one piece are both delivered.
  const std::string two = FrameBytes(3, 'a') + FrameBytes(4, 'b');
  ASSERT_EQ(raw.sys.Send(raw.tcp, two.data(), static_cast<int>(two.size())), static_cast<int>(two.size()));
  EXPECT_EQ(ReceiveFor(host, 200), (std::vector<std::string>{"aaa", "bbbb"}));

  // A frame announcing more than any receiver accepts ends the connection.
  const std::string huge = FrameBytes(1533, 'h');
  // Only the eight bytes in front of the payload are sent. The host has to act on the announced
  // length without waiting for the data.
  raw.sys.Send(raw.tcp, huge.data(), 8);
  EXPECT_TRUE(WaitFor([&] { return host.W()->GetPeerCount() == 0; }));
}

TEST(Loopback, TwoInstancesHostJoinAndExchange) {
  LoopbackNode host, client;
  const int port = HostOn(host, 42300, "loop-pass");
  ASSERT_GT(port, 0);
  ASSERT_TRUE(client.Create(42300));
  ASSERT_EQ(client.net->Join(("127.0.0.1:" + std::to_string(port)).c_str(), "loop-pass"), 0);
  ASSERT_TRUE(WaitFor([&] { return client.net->GetState() == STATE_JOINED; })) << client.net->GetState();

  ASSERT_EQ(client.net->Send("datagram", 8, nullptr, false, 0, -1, false), 0);
  ASSERT_EQ(client.net->Send("stream", 6, nullptr, true, 0, -1, false), 0);
  client.net->Flush(0);
  std::vector<std::string> got;
  // The datagram and the stream message travel separately and may arrive in either order, so only
  // their number is checked.
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string &s : ReceiveFor(host, 5)) got.push_back(s);
    return got.size() == 2;
  }));
  ASSERT_EQ(client.net->RequestHostClock(), 0);
  double clock = 0;
  uint8_t *extra = nullptr;
  int32_t extraLength = 0;
  ASSERT_TRUE(WaitFor([&] { return client.net->GetHostClock(&clock, &extra, &extraLength); }));
  // Half of a real round trip is added to 250.5, so the result is strictly greater.
  EXPECT_GT(clock, 250.5);
  EXPECT_LT(clock, 252.5);

  client.net->Leave();
  EXPECT_TRUE(WaitFor([&] { return host.W()->GetNodeCount() == 1; }));
}

// Ten application frames on a connection that never did the handshake: none is delivered, and
// the host closes the connection.
TEST(Loopback, FramesBeforeTheHandshakeCloseTheConnection) {
  LoopbackNode host;
  ASSERT_GT(HostOn(host, 42400, "secret"), 0);
  PosixNetSys sys;
  const int tcp = sys.OpenTcp();
  ASSERT_EQ(sys.Connect(tcp, MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(host.W()->tcpPort))), 0);
  // Waits until the host has taken the connection, so that the frames meet a peer that exists but
  // has not done the handshake.
  ASSERT_TRUE(WaitFor([&] { return host.W()->GetPeerCount() == 1; }));
  std::string ten;
  for (int i = 0; i < 10; i++) ten += FrameBytes(16, 'q');
  // Ten frames of 8 + 16 bytes make 240.
  ASSERT_EQ(sys.Send(tcp, ten.data(), static_cast<int>(ten.size())), 240);
  EXPECT_TRUE(WaitFor([&] {
    char scrap[64];
    const int r = sys.Recv(tcp, scrap, sizeof scrap);
    return r == 0 || (r < 0 && r != -NETERR_WOULDBLOCK);  // closed, or reset
  }));
  EXPECT_TRUE(ReceiveFor(host, 100).empty());
  EXPECT_EQ(host.W()->GetPeerCount(), 0);
  sys.Close(tcp, false);
}

// While 300 silent connections and join requests from 400 ports come from 127.0.0.2, a joiner
// with the password on 127.0.0.1 gets in; the host keeps at most sixteen of the flood's
// connections.
TEST(Loopback, JoinerWithThePasswordGetsInDuringFloods) {
  const uint32_t attacker = 0x7F000002u;
  LoopbackNode host, joiner;
  const int port = HostOn(host, 42500, "loop-pass");
  ASSERT_GT(port, 0);
  ASSERT_TRUE(joiner.Create(42500));
  PosixNetSys sys;
  std::vector<int> sockets;
  std::atomic<bool> joined{false};
  std::atomic<int> most{0};
  // The thread and the test share sockets without a lock. This works because the test touches the
  // list only after flood.join().
  std::thread flood([&] {
    const std::string ask = std::string(HANDSHAKE_PREFIX) + "TCPReq" + "ZEK 1.000";
    for (int i = 0; i < 400; i++) {
      if (i < 300) {
        const int s = sys.OpenTcp();
        if (s < 0 || sys.Bind(s, attacker, 0) != 0) break;
        sys.Connect(s, MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(host.W()->tcpPort)));
        // Kept open and unused, so that the connections stay pending on the host for the whole
        // test.
        sockets.push_back(s);
      }
      const int u = sys.OpenUdp();
      // Port 0 lets the system choose, so the requests come from changing ports of one address.
      if (u < 0 || sys.Bind(u, attacker, 0) != 0) break;
      sys.SendTo(u, ask.data(), static_cast<int>(ask.size()), MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(port)));
      sys.Close(u, false);
      const int peers = host.W()->GetPeerCount();
      if (peers > most) most = peers;
    }
  });
  while (host.W()->GetPeerCount() < PENDING_PER_ADDRESS) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(joiner.net->Join(("127.0.0.1:" + std::to_string(port)).c_str(), "loop-pass"), 0);
  joined = WaitFor([&] { return joiner.net->GetState() == STATE_JOINED; }, 5000);
  flood.join();
  EXPECT_TRUE(joined) << "state " << joiner.net->GetState() << ", notice " << joiner.net->TakeNotice(nullptr);
  EXPECT_EQ(host.W()->GetNodeCount(), 2);
  // The one extra is the joiner's own connection, which comes from another address and is not
  // counted against the flood's share.
  EXPECT_LE(most, PENDING_PER_ADDRESS + 1);
  EXPECT_LE(host.W()->GetPeerCount(), PENDING_PER_ADDRESS + 1);
  for (int s : sockets) sys.Close(s, false);
}

TEST(Loopback, MarkerFileIsLookedForBesideTheProgram) {
  char path[4200];
  ASSERT_TRUE(PosixNetSys::MarkerPath(path, sizeof path));
  const std::string text = path;
  // Guards the substr below, whose start would wrap round for a text shorter than 16 characters.
  ASSERT_GT(text.size(), 16u);
  EXPECT_EQ(text.substr(text.size() - 16), "/test_net.NODEID");
  char tiny[8];
  // Eight bytes cannot hold even the 16 characters of the file name part, so the call must fail
  // instead of giving a shortened path.
  EXPECT_FALSE(PosixNetSys::MarkerPath(tiny, sizeof tiny));
}
