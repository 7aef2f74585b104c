// The session core over the in-memory network: node ids, propagation of node records, removal,
// retries, keep-alive, the host clock, receiving and the facade's rules.
#include <string>

#include "tests/net/net_fixture.h"

using namespace nettest;

namespace {

// Adds two lookups to the in-memory network fixture, so that a test can pick out of the captured
// traffic the records about one node that went to one connection.
class SessionCore : public MemNetTest {
protected:
  // The TCP address the host uses for a node's connection, as the node sees it from its end.
  NetAddr ConnectionOf(TestNode &host, int32_t id) {
    NodeRecord r;
    EXPECT_TRUE(host.W()->CopyNode(id, &r));
    // A record without a peer gives address 0 and port 0 instead of following a null pointer.
    return r.peer ? r.peer->tcpAddress : MakeAddr(0, 0);
  }
  static int32_t RecordId(const Frame &f) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(f.payload.data());
    // The id is found from the end because what comes before it varies in length: four bytes, then
    // one last byte. In a 40-byte payload it is at offsets 35 to 38. The payload must be at least
    // five bytes long.
    return static_cast<int32_t>(GetU32(p + f.payload.size() - 5));
  }
};

}  // namespace

TEST_F(SessionCore, NodeIdsStartAtOneOrTwentyThousandWithTheMarker) {
  for (bool marker : {false, true}) {
    // Set before the nodes of the round are made, so both ids are given out under the same
    // setting.
    network.SetMarker(marker);
    TestNode &host = Make();
    TestNode &client = Make();
    const int port = Host(host);
    ASSERT_EQ(JoinAndSettle(client, port), STATE_JOINED);
    // The client gets the number after the host's: 1 and 2 without the marker, 20000 and 20001
    // with it.
    const int32_t first = marker ? 20000 : 1;
    EXPECT_EQ(host.net->GetLocalNodeId(), first);
    EXPECT_EQ(client.net->GetLocalNodeId(), first + 1);
    host.net->Leave();
    all.clear();
  }
}

// Five nodes are joined and earlier ones are removed, so that the last client moves down a slot
// each time. The test counts how often the host sends that client its own record in each of three
// passes.
TEST_F(SessionCore, RecordChangedTwiceGoesOutInTwoConsecutivePasses) {
  TestNode &host = Make();
  TestNode *clients[4];
  const int port = Host(host);
  for (TestNode *&c : clients) {
    c = &Make();
    ASSERT_EQ(JoinAndSettle(*c, port), STATE_JOINED);
  }
  // Lets the records caused by the joins go out first; otherwise they would be counted with those
  // of the removals.
  Run(1.0);
  TestNode &last = *clients[3];
  const int32_t lastId = last.net->GetLocalNodeId();
  const NetAddr toLast = ConnectionOf(host, lastId);
  network.SetCapture(true);
  // Each pass runs when a third of a second has gone by; the clock stands still otherwise. Only
  // the host runs, so that what the clients send back does not count.
  auto passes = [&](int *perPass) {
    for (int i = 0; i < 3; i++) {
      // Just over a third of a second, so one pass falls due in each round and not two.
      network.Advance(0.34);
      host.net->PollIo();
      // The second poll happens at the same clock time, so a record sent again within one pass
      // would show up as a count of 2.
      host.net->PollIo();
      perPass[i] = 0;
      for (const Frame &f : Frames(network.Captured()))
        if (!f.user && f.type == SYS_NODE_RECORD && SameAddr(f.to, toLast) && RecordId(f) == lastId) perPass[i]++;
      // Emptied after counting, so each number belongs to one round. Whatever RemoveNode sends at
      // once is counted in the first.
      network.ClearCaptured();
    }
  };

  // Renumbered once: its record goes out in one pass.
  ASSERT_TRUE(host.W()->RemoveNode(clients[0]->net->GetLocalNodeId()));
  int perPass[3];
  passes(perPass);
  EXPECT_EQ(perPass[0], 1);
  EXPECT_EQ(perPass[1], 0);
  EXPECT_EQ(perPass[2], 0);

  // Renumbered twice before a pass: in two consecutive passes.
  ASSERT_TRUE(host.W()->RemoveNode(clients[1]->net->GetLocalNodeId()));
  // No pass runs between the two removals, so the last client goes from slot 3 to 2 to 1 with both
  // changes still waiting to be sent.
  ASSERT_TRUE(host.W()->RemoveNode(clients[2]->net->GetLocalNodeId()));
  passes(perPass);
  EXPECT_EQ(perPass[0], 1);
  EXPECT_EQ(perPass[1], 1);
  EXPECT_EQ(perPass[2], 0);
  // Only the host has been running since the capture began; the last client needs this time to
  // read what it was sent.
  Run(0.5);
  EXPECT_EQ(last.net->GetState(), STATE_JOINED);
  EXPECT_EQ(last.Nodes().size(), 2u);
  NodeRecord mine;
  ASSERT_TRUE(last.W()->CopyNode(lastId, &mine));
  EXPECT_EQ(mine.slot, 1);
}

TEST_F(SessionCore, RemovingTheSecondOfThreeRenumbersAndTellsEveryNode) {
  TestNode &host = Make();
  TestNode &a = Make();
  TestNode &b = Make();
  const int port = Host(host);
  ASSERT_EQ(JoinAndSettle(a, port), STATE_JOINED);
  ASSERT_EQ(JoinAndSettle(b, port), STATE_JOINED);
  Run(0.5);
  const int32_t aId = a.net->GetLocalNodeId(), bId = b.net->GetLocalNodeId();
  ASSERT_EQ(b.Nodes().size(), 3u);

  network.SetCapture(true);
  ASSERT_TRUE(host.W()->RemoveNode(aId));
  const std::vector<NodeSeen> left = host.Nodes();
  ASSERT_EQ(left.size(), 2u);
  // The host stays first, so b takes over index 1, where a was.
  EXPECT_EQ(left[1].id, bId);
  NodeRecord r;
  ASSERT_TRUE(host.W()->CopyNodeAt(1, &r));
  EXPECT_EQ(r.slot, 1);
  int removals = 0;
  // Nothing has run since RemoveNode, so the notices counted here were sent by that call itself.
  for (const Frame &f : Frames(network.Captured()))
    if (!f.user && f.type == SYS_NODE_REMOVED && static_cast<int32_t>(GetU32(reinterpret_cast<const uint8_t *>(f.payload.data()))) == aId)
      removals++;
  EXPECT_EQ(removals, 1);  // to b, the one node left besides the host

  Run(0.5);
  const std::vector<NodeSeen> atB = b.Nodes();
  ASSERT_EQ(atB.size(), 2u);
  EXPECT_EQ(atB[1].id, bId);
  // a was told it is gone: its host record went, and with it the session.
  EXPECT_EQ(a.net->GetState(), STATE_IDLE);
  EXPECT_EQ(a.Nodes().size(), 0u);
}

// Sends one datagram to an address where sending fails, and counts the attempts at two moments:
// early, to see that they are spaced out, and late, to see that they have ended.
TEST_F(SessionCore, SendFailingSixTimesIsFreedWithoutASeventhTry) {
  TestNode &host = Make();
  Host(host);
  const NetAddr nowhere = MakeAddr(NET_LOOPBACK, 5555);
  network.FailSendsTo(nowhere, NETERR_UNREACH);
  DestList *d = host.net->NewDestList();
  d->AddAddress(nowhere);
  ASSERT_EQ(host.net->Send("x", 1, d, false, 0, -1, true), 0);
  // The list is given back right after Send, while later tries to its address are still to come.
  host.net->FreeDestList(d);
  Run(3.0);
  // With the first try at the start, the others come at 0.75, 1.5, 2.25 and 3.0 s, so the sixth is
  // not due before 3.75 s.
  EXPECT_LT(network.SendToAttempts(nowhere), 6);  // tries are 750 ms apart
  Run(10.0);
  // After 13 s there was time for more than a dozen tries, so a count of six means that they
  // stopped.
  EXPECT_EQ(network.SendToAttempts(nowhere), 6);
}

TEST_F(SessionCore, SilentPeerIsPingedFromHalfTheTimeoutAndDroppedAtIt) {
  TestNode &host = Make();
  TestNode &quiet = Make();
  TestNode &other = Make();
  const int port = Host(host);
  ASSERT_EQ(JoinAndSettle(quiet, port), STATE_JOINED);
  ASSERT_EQ(JoinAndSettle(other, port), STATE_JOINED);
  const int32_t quietId = quiet.net->GetLocalNodeId();
  const NetAddr quietUdp = MakeAddr(NET_LOOPBACK, static_cast<uint16_t>(quiet.W()->udpPort));
  network.SetCapture(true);
  const double silentSince = network.Now();

  std::vector<double> pings;
  double dropped = -1;
  // The limit of 100 s ends the loop even when the drop does not come; dropped is then still -1
  // and the check against 90 fails.
  while (network.Now() - silentSince < 100 && dropped < 0) {
    // Leaving quiet out means it neither reads nor answers, while other goes on doing both. Times
    // are measured to the 0.05 s of one round, well inside the tolerance of 0.5 s.
    RunOnly(0.05, {&host, &other});
    for (const Frame &f : Frames(network.Captured()))
      if (!f.user && f.type == SYS_PING && SameAddr(f.to, quietUdp)) pings.push_back(network.Now() - silentSince);
    network.ClearCaptured();
    if (host.Nodes().size() == 2) dropped = network.Now() - silentSince;
  }
  // With a time-out of 90 s the pings fall at 45, 63 and 81 s; the next would come at 99 s, after
  // the drop.
  ASSERT_GE(pings.size(), 3u);
  EXPECT_NEAR(pings[0], 45.0, 0.5);
  EXPECT_NEAR(pings[1] - pings[0], 18.0, 0.5);  // again every fifth of the time-out
  EXPECT_NEAR(dropped, 90.0, 0.5);
  // The node that kept answering stays, and heard that the quiet one went.
  EXPECT_EQ(other.net->GetState(), STATE_JOINED);
  // The loop stopped as soon as the host had dropped the node; the other client still has to hear
  // of it.
  RunOnly(0.5, {&host, &other});
  for (const NodeSeen &n : other.Nodes()) EXPECT_NE(n.id, quietId);
  EXPECT_EQ(other.Nodes().size(), 2u);
}

TEST_F(SessionCore, HostClockReplyIsTakenOnceAndLateRepliesAreIgnored) {
  TestNode &host = Make();
  TestNode &client = Make();
  const int port = Host(host);
  ASSERT_EQ(JoinAndSettle(client, port), STATE_JOINED);
  double clock = 0;
  uint8_t *extra = nullptr;
  int32_t extraLength = 0;
  // Nothing has been requested yet, so there is no reply to hand out.
  EXPECT_FALSE(client.net->GetHostClock(&clock, &extra, &extraLength));

  network.SetCapture(true);
  ASSERT_EQ(client.net->RequestHostClock(), 0);
  Step(3);
  ASSERT_TRUE(client.net->GetHostClock(&clock, &extra, &extraLength));
  EXPECT_NEAR(clock, 250.5, 1e-6);  // the clock stood still: no round trip to add
  ASSERT_EQ(extraLength, 2);
  EXPECT_EQ(extra[0], 0xAB);
  EXPECT_EQ(extra[1], 0xCD);
  // The reply was used up by the successful call; a second reading needs a new request.
  EXPECT_FALSE(client.net->GetHostClock(&clock, &extra, &extraLength));
  int replies = 0;
  for (const Frame &f : Frames(network.Captured()))
    if (!f.user && f.type == SYS_HOST_CLOCK_REPLY) {
      replies++;
      EXPECT_EQ(f.payload.size(), 19u);
      EXPECT_EQ(f.cls, 3);
    }
  EXPECT_EQ(replies, 1);

  // A reply that comes 2.5 s after its request does not count.
  ASSERT_EQ(client.net->RequestHostClock(), 0);
  // Polling before the clock moves fixes the time at which the request leaves, so that the whole
  // 2.5 s count as its round trip.
  client.net->PollIo();  // the request leaves
  network.Advance(2.5);
  Step(3);
  EXPECT_FALSE(client.net->GetHostClock(&clock, &extra, &extraLength));

  // One that comes within the window is estimated half its round trip late.
  ASSERT_EQ(client.net->RequestHostClock(), 0);
  client.net->PollIo();
  // The request left before this half second and the reply is read after it. The round trip is
  // thus 0.5 s, and half of it is added to the host's value: 250.5 + 0.25 = 250.75.
  network.Advance(0.5);
  host.net->PollIo();
  client.net->PollIo();
  ASSERT_TRUE(client.net->GetHostClock(&clock, &extra, &extraLength));
  EXPECT_NEAR(clock, 250.5 + 0.25, 1e-3);
}

TEST_F(SessionCore, ReceiveDiscardsAMessageLongerThanTheBuffer) {
  TestNode &host = Make();
  TestNode &client = Make();
  const int port = Host(host);
  ASSERT_EQ(JoinAndSettle(client, port), STATE_JOINED);
  ASSERT_EQ(client.net->Send("twenty bytes payload", 20, nullptr, false, 0, -1, true), 0);
  // An empty message is a message too. It is sent second so that the next Receive shows whether
  // the long one is still in the way.
  ASSERT_EQ(client.net->Send("", 0, nullptr, true, 0, -1, true), 0);
  Step(3);
  char buffer[10];
  int32_t length = sizeof buffer, sender = 0;
  EXPECT_EQ(host.net->Receive(buffer, &length, &sender), RESULT_BUFFER_SMALL);
  // The length comes back as 0 and not as the size needed, so a caller cannot use it to retry with
  // a larger buffer; the message is gone by then. The sender is still reported.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(sender, client.net->GetLocalNodeId());
  length = sizeof buffer;
  EXPECT_EQ(host.net->Receive(buffer, &length, &sender), RESULT_OK);  // the empty message
  EXPECT_EQ(length, 0);
  length = sizeof buffer;
  EXPECT_EQ(host.net->Receive(buffer, &length, &sender), RESULT_NOTHING);
  // Payloads no receiver would take are refused at the door.
  char big[MAX_PAYLOAD + 1] = {};
  EXPECT_EQ(client.net->Send(big, MAX_PAYLOAD + 1, nullptr, true, 0, -1, false), RESULT_FAILED);
  // The limit itself is allowed; one byte more is refused.
  EXPECT_EQ(client.net->Send(big, MAX_PAYLOAD, nullptr, true, 0, -1, false), RESULT_OK);
}

TEST_F(SessionCore, LocalDataIsCopiedOnlyIntoRoomForIt) {
  TestNode &node = Make();
  char buffer[16];
  int32_t length = 0;
  EXPECT_EQ(node.net->GetLocalData(buffer, sizeof buffer, &length), RESULT_FAILED);  // none yet
  ASSERT_EQ(node.net->SetLocalData("0123456789", 10), RESULT_OK);
  // Nine bytes of room are too few for ten bytes of data and the call fails instead of copying a
  // part. Ten are enough, as no terminator is added.
  EXPECT_EQ(node.net->GetLocalData(buffer, 9, &length), RESULT_FAILED);
  ASSERT_EQ(node.net->GetLocalData(buffer, 10, &length), RESULT_OK);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  std::string tooLong(NODE_DATA_MAX + 1, 'x');
  EXPECT_EQ(node.net->SetLocalData(tooLong.data(), static_cast<int32_t>(tooLong.size())), RESULT_FAILED);
  // The value for a node that is in no session and so has no slot.
  EXPECT_EQ(node.net->GetLocalSlot(), 255);
}

TEST(Facade, CreationRulesAndTheRegistry) {
  MemNet network;
  std::unique_ptr<MemNetSys> sys(network.NewEndpoint());
  EventLog events;
  Settings settings;
  settings.listener = &events;
  settings.system = sys.get();
  settings.manualIo = 1;
  // The registry is shared by the whole program, so the checks compare with the count found here
  // instead of assuming that it is zero.
  const int before = Instances.Count();
  // A value that is not null, so that the check after the failed Create proves the pointer was
  // cleared. It is never followed.
  Instance *net = reinterpret_cast<Instance *>(1);

  // The types accepted below are 0 and 1; this is the first value past them.
  settings.type = 2;
  EXPECT_EQ(Create(settings, &net), RESULT_FAILED);
  EXPECT_EQ(net, nullptr);
  EXPECT_EQ(Instances.Count(), before);
  EXPECT_EQ(sys->openSockets, 0);

  settings.type = 0;
  settings.listener = nullptr;
  EXPECT_FALSE(CreateInstance(&settings, &net));
  EXPECT_EQ(Instances.Count(), before);

  settings.listener = &events;
  for (uint32_t type : {0u, 1u}) {
    settings.type = type;
    ASSERT_TRUE(CreateInstance(&settings, &net));
    EXPECT_EQ(Instances.Count(), before + 1);
    EXPECT_EQ(net->GetState(), STATE_IDLE);
    // The call returns the previous threshold, not the new one. 5000 is cut to 1024, and the next
    // call returns that 1024 while it stores 300.
    EXPECT_EQ(net->SetFlushThreshold(5000), 1024);
    EXPECT_EQ(net->session->flushThreshold, 1024);
    EXPECT_EQ(net->SetFlushThreshold(300), 1024);
    EXPECT_EQ(net->session->flushThreshold, 300);
    ASSERT_TRUE(Destroy(&net));
    EXPECT_EQ(net, nullptr);
    EXPECT_EQ(Instances.Count(), before);
  }
  // One for each type in the loop. The refused creation with type 2 had the same listener and did
  // not call it.
  EXPECT_EQ(events.created, 2);
  EXPECT_EQ(events.destroyed, 2);
  EXPECT_EQ(sys->openSockets, 0);

  // Made directly and not through Create, so the registry does not know it. Destroy must refuse it
  // and leave the caller's pointer as it is.
  Instance stray(nullptr);
  Instance *strayPointer = &stray;
  EXPECT_FALSE(Destroy(&strayPointer));
  EXPECT_EQ(strayPointer, &stray);
  EXPECT_EQ(events.destroyed, 2);

  ASSERT_TRUE(CreateInstance(&settings, &net));
  // This takes no pointer, so net is not cleared and must not be used afterwards. The count is
  // compared with 0 because the whole registry is emptied.
  DestroyAll();
  EXPECT_EQ(Instances.Count(), 0);
  EXPECT_EQ(events.destroyed, 2);  // the listener is not called at exit
}

// The byte counts the transport keeps are the frames its sockets moved: what one node sent the
// other received, over datagrams and streams alike, and the captured traffic (handshake texts
// aside) adds up to both.
TEST_F(SessionCore, TrafficCountsAreTheFramesOnTheWire) {
  TestNode &host = Make();
  TestNode &client = Make();
  const int port = Host(host);
  ASSERT_EQ(JoinAndSettle(client, port), STATE_JOINED);
  // Lets what is left of the join arrive before the starting counts are read; a frame still under
  // way would be counted on one side only.
  Step(5);
  uint64_t hostSent0, hostReceived0, clientSent0, clientReceived0;
  host.net->GetTraffic(&hostSent0, &hostReceived0);
  client.net->GetTraffic(&clientSent0, &clientReceived0);
  EXPECT_GT(hostSent0, 0u) << "the join went over the wire";
  EXPECT_GT(clientReceived0, 0u);
  network.SetCapture(true);
  struct {
    int length;
    bool link, immediate;
  } sends[] = {{20, false, true}, {300, true, true}, {7, false, false}, {40, true, false}};
  for (const auto &s : sends) {
    const std::string payload(size_t(s.length), 'x');
    ASSERT_EQ(client.net->Send(payload.data(), s.length, nullptr, s.link, 0, -1, s.immediate), 0);
    // One byte longer than the client's message, so the two directions have different totals and
    // counts that were swapped would not match.
    ASSERT_EQ(host.net->Send(payload.data(), s.length + 1, nullptr, s.link, 0, -1, s.immediate), 0);
  }
  // Two messages in each direction were not sent at once and may still be waiting to be bundled.
  client.net->Flush(0);
  host.net->Flush(0);
  Step(6);
  EXPECT_EQ(client.ReceiveAll().size(), 4u);
  EXPECT_EQ(host.ReceiveAll().size(), 4u);
  uint64_t hostSent, hostReceived, clientSent, clientReceived;
  host.net->GetTraffic(&hostSent, &hostReceived);
  client.net->GetTraffic(&clientSent, &clientReceived);
  size_t wire = 0;
  for (const MemNet::Packet &p : network.Captured())
    if (p.stream || p.bytes.compare(0, HANDSHAKE_PREFIX_LENGTH, HANDSHAKE_PREFIX) != 0) wire += p.bytes.size();
  const uint64_t fromClient = clientSent - clientSent0, fromHost = hostSent - hostSent0;
  // Only lower bounds, since headers come on top of the payloads. The exact checks are those
  // below, which compare sent with received and both with the wire.
  EXPECT_GE(fromClient, 20u + 300u + 7u + 40u);
  EXPECT_GE(fromHost, 21u + 301u + 8u + 41u);
  EXPECT_EQ(hostReceived - hostReceived0, fromClient);
  EXPECT_EQ(clientReceived - clientReceived0, fromHost);
  EXPECT_EQ(fromClient + fromHost, wire);
}
