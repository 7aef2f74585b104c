// Accumulation of small messages into bundles, flushing, and the reading of received bundles.
#include <string>

#include "tests/net/net_fixture.h"

using namespace nettest;

namespace {

// A host and two joined clients on the in-memory network. Capture is switched on last, after the
// join traffic has had time to settle and the host's queue is emptied, so the tests see their own
// frames.
class Bundles : public MemNetTest {
protected:
  TestNode *host = nullptr, *a = nullptr, *b = nullptr;

  void SetUp() override {
    host = &Make();
    a = &Make();
    b = &Make();
    const int port = Host(*host);
    ASSERT_EQ(JoinAndSettle(*a, port), STATE_JOINED);
    ASSERT_EQ(JoinAndSettle(*b, port), STATE_JOINED);
    Run(0.5);
    host->ReceiveAll();
    network.SetCapture(true);
  }
  // Payload sizes of the bundles the node sent since the last call, in order.
  std::vector<size_t> BundlesSent(TestNode &from) {
    std::vector<size_t> sizes;
    // The capture mixes the frames of all three nodes, so the source port picks out this one's.
    // The clearing below drops the other nodes' frames too.
    const uint16_t port = static_cast<uint16_t>(from.W()->udpPort);
    for (const Frame &f : Frames(network.Captured()))
      if (!f.user && f.type == SYS_BUNDLE && f.from.port == port) sizes.push_back(f.payload.size());
    network.ClearCaptured();
    return sizes;
  }
  // A null target passes no destination list: from a client the message reaches the host, from the
  // host both clients. The list is freed straight after Send, even though the entry may still be
  // waiting in a bundle.
  void SendTo(TestNode &from, TestNode *to, const std::string &payload) {
    DestList *d = nullptr;
    if (to) {
      d = from.net->NewDestList();
      d->AddId(to->net->GetLocalNodeId());
    }
    ASSERT_EQ(from.net->Send(payload.data(), static_cast<int32_t>(payload.size()), d, false, 1, 300, false), 0);
    if (d) from.net->FreeDestList(d);
  }
  // A well-formed entry: header length 4, an application header, the payload.
  static std::string Entry(const std::string &payload, int headerLength = 4) {
    Message m;
    m.SetHeader(1, 0, 0, 0, 100);
    // An entry is one header-length byte, the header, one payload-size byte and the payload. With
    // length 4 that is 6 bytes more than the payload, so 224 bytes make an entry of 230. resize
    // fills a longer header with zeros.
    std::string e(1, static_cast<char>(headerLength));
    e.append(reinterpret_cast<const char *>(m.HeaderBytes()), 4);
    e.resize(1 + headerLength, 0);
    e += static_cast<char>(payload.size());
    return e + payload;
  }
  static std::string Datagram(int type, const std::string &payload, int user = 0) {
    Message m;
    m.SetHeader(user, type, 0, 1, 500);
    m.SetPayload(payload.data(), static_cast<int>(payload.size()));
    // The 8 bytes ahead of the payload are for the frame header, and the string must have its full
    // size before BuildFrame writes into it.
    std::string frame(8 + payload.size(), 0);
    BuildFrame(m, reinterpret_cast<uint8_t *>(&frame[0]));
    return frame;
  }
};

}  // namespace

TEST_F(Bundles, ThresholdSendsTheBundleBeforeTheEntryThatWouldReachIt) {
  // Two entries of 230 bytes fill 460; a 10-byte message would bring 474 against 472.
  SendTo(*a, nullptr, std::string(224, 'p'));
  SendTo(*a, nullptr, std::string(224, 'q'));
  a->net->PollIo();
  EXPECT_TRUE(BundlesSent(*a).empty());
  SendTo(*a, nullptr, "ten bytes!");
  a->net->PollIo();
  EXPECT_EQ(BundlesSent(*a), std::vector<size_t>{460});
  a->net->Flush(0);
  a->net->PollIo();
  // The threshold check counted 4 + 10 bytes for this message, but its entry takes 6 + 10.
  EXPECT_EQ(BundlesSent(*a), std::vector<size_t>{16});
  Step(2);
  const std::vector<std::string> got = host->ReceiveAll();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], "ten bytes!");
}

TEST_F(Bundles, FlushSendsOnlyBundlesHoldingTheMinimum) {
  SendTo(*host, a, std::string(144, 'a'));
  SendTo(*host, a, std::string(144, 'a'));  // 300 bytes for a
  SendTo(*host, b, std::string(94, 'b'));   // 100 bytes for b
  // The bundle for a holds 2 × 150 = 300 bytes and goes; the 100 bytes for b stay below 256 and
  // wait. "more" later adds 6 + 4 bytes, which makes 110.
  host->net->Flush(256);
  host->net->PollIo();
  EXPECT_EQ(BundlesSent(*host), std::vector<size_t>{300});
  Step(2);
  EXPECT_EQ(a->ReceiveAll().size(), 2u);
  EXPECT_TRUE(b->ReceiveAll().empty());
  // b's bundle waited with its entries and its destination.
  SendTo(*host, b, "more");
  host->net->Flush(0);
  host->net->PollIo();
  EXPECT_EQ(BundlesSent(*host), std::vector<size_t>{110});
  Step(2);
  const std::vector<std::string> atB = b->ReceiveAll();
  ASSERT_EQ(atB.size(), 2u);
  EXPECT_EQ(atB[0], std::string(94, 'b'));
  EXPECT_EQ(atB[1], "more");
}

TEST_F(Bundles, LongPayloadToAllIsQueuedOnceWhole) {
  // The one size byte of an entry cannot express 300, so this payload travels as a message of its
  // own.
  SendTo(*host, nullptr, std::string(300, 'L'));
  host->net->Flush(0);
  host->net->PollIo();
  int whole = 0;
  for (const Frame &f : Frames(network.Captured())) {
    EXPECT_FALSE(!f.user && f.type == SYS_BUNDLE);
    if (f.user && f.payload.size() == 300) whole++;
  }
  EXPECT_EQ(whole, 2);  // one datagram per client, from one queued message
  Step(2);
  EXPECT_EQ(a->ReceiveAll(), std::vector<std::string>{std::string(300, 'L')});
  EXPECT_EQ(b->ReceiveAll(), std::vector<std::string>{std::string(300, 'L')});
}

TEST_F(Bundles, FullThresholdNeverRunsPastTheBuffer) {
  EXPECT_EQ(a->net->SetFlushThreshold(1024), 1024);
  std::vector<std::string> sent;
  // 3 entries of 261 bytes, then one of 242 that passes 4 + 236 < 1024 but needs 1025 bytes.
  for (int i = 0; i < 3; i++) sent.push_back(std::string(255, static_cast<char>('a' + i)));
  // 783 + 240 = 1023 passes the threshold check, yet the entry really takes 242, so the space left
  // in the buffer has to be checked as well and the first bundle sent without it.
  sent.push_back(std::string(236, 'z'));
  for (const std::string &p : sent) SendTo(*a, nullptr, p);
  a->net->Flush(0);
  a->net->PollIo();
  const std::vector<size_t> sizes = BundlesSent(*a);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], 783u);
  EXPECT_EQ(sizes[1], 242u);
  Step(2);
  EXPECT_EQ(host->ReceiveAll(), sent);
}

TEST_F(Bundles, ReceivedBundleIsTrustedOnlyToItsLastWholeEntry) {
  const NetAddr fromA = MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(a->W()->udpPort));
  const NetAddr toHost = MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(host->W()->udpPort));
  // The third entry announces five payload bytes, but the cut at 8 leaves two of them. Reading has
  // to stop there and still deliver the two whole entries before it.
  const std::string body = Entry("one") + Entry("two", 6) + Entry("three").substr(0, 8);
  const std::string frame = Datagram(SYS_BUNDLE, body);
  network.InjectDatagram(fromA, toHost, frame.data(), static_cast<int>(frame.size()));
  host->net->PollIo();
  char buffer[64];
  // length goes in as the room in buffer and comes out as the message size, so it has to be set
  // again before each call.
  int32_t length = sizeof buffer, sender = 0;
  ASSERT_EQ(host->net->Receive(buffer, &length, &sender), RESULT_OK);
  EXPECT_EQ(std::string(buffer, length), "one");
  EXPECT_EQ(sender, a->net->GetLocalNodeId());
  length = sizeof buffer;
  ASSERT_EQ(host->net->Receive(buffer, &length, &sender), RESULT_OK);
  EXPECT_EQ(std::string(buffer, length), "two");  // an odd header length: the default header
  length = sizeof buffer;
  EXPECT_EQ(host->net->Receive(buffer, &length, &sender), RESULT_NOTHING);
}
