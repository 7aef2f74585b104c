// Hosting, joining and being refused, over the in-memory network.
#include <algorithm>
#include <string>

#include "tests/net/net_fixture.h"

using namespace nettest;

namespace {

// Runs hosts and clients through joining, refusal, password back-off and session queries, and
// checks both ends of each exchange. A test opens a host first, since the port Host returns is the
// one clients join, then JoinAndSettle runs all nodes until the client is joined, idle or out of
// tries. Results are read from notices, node tables, listener events and captured packets. Nothing
// moves between calls: nodes work when stepped, and back-off times pass only in Run.
class Handshake : public MemNetTest {};

// Searches by std::string length, so zero bytes in binary traffic do not end the search early.
bool Contains(const std::string &haystack, const std::string &needle) { return haystack.find(needle) != std::string::npos; }

}  // namespace

TEST_F(Handshake, JoinReplicatesRecordsAndTheSessionDescriptor) {
  TestNode &host = Make();
  TestNode &client = Make();
  const int port = Host(host);
  EXPECT_EQ(port, 3397);
  EXPECT_EQ(host.net->GetState(), STATE_HOSTING);
  // Set before anyone joins, while the client sets its record after joining: a newcomer must
  // receive what already exists, and a later change must still reach the host.
  ASSERT_EQ(host.net->SetLocalData("host-record", 11), 0);

  ASSERT_EQ(JoinAndSettle(client, port), STATE_JOINED);
  EXPECT_EQ(client.net->GetLocalNodeId(), 2);
  EXPECT_EQ(client.net->GetLocalSlot(), 1);
  EXPECT_EQ(client.events.connectResults, std::vector<int>{1});
  EXPECT_EQ(client.events.sessionInfos, 1);
  NodeInfo *info = client.net->NewNodeInfo();
  client.net->GetSessionInfo(info);
  EXPECT_STREQ(info->name, "Session");
  EXPECT_EQ(info->flags[3], 64);
  client.net->FreeNodeInfo(info);

  ASSERT_EQ(client.net->SetLocalData("client-record", 13), 0);
  Run(1.0);
  for (TestNode *n : {&host, &client}) {
    const std::vector<NodeSeen> nodes = n->Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].id, 1);
    EXPECT_EQ(nodes[0].kind, NODE_HOST);
    EXPECT_EQ(nodes[0].data, "host-record");
    EXPECT_EQ(nodes[1].id, 2);
    EXPECT_EQ(nodes[1].kind, NODE_CLIENT);
    EXPECT_EQ(nodes[1].data, "client-record");
  }

  // Application messages both ways, over UDP bundles and over the connection.
  ASSERT_EQ(client.net->Send("to host", 7, nullptr, false, 0, -1, false), 0);
  ASSERT_EQ(client.net->Send("over tcp", 8, nullptr, true, 2, -1, false), 0);
  // The client's sends pass false as their last argument and are pushed out here; the host's send
  // passes true and has no Flush after it.
  client.net->Flush(0);
  ASSERT_EQ(host.net->Send("to client", 9, nullptr, false, 1, 100, true), 0);
  Step(3);
  std::vector<std::string> atHost = host.ReceiveAll();
  // The two messages travel by different transports, so their order of arrival is not part of the
  // test.
  std::sort(atHost.begin(), atHost.end());
  EXPECT_EQ(atHost, (std::vector<std::string>{"over tcp", "to host"}));
  EXPECT_EQ(client.ReceiveAll(), std::vector<std::string>{"to client"});

  EXPECT_EQ(client.net->Leave(), 1);
  EXPECT_EQ(client.net->GetState(), STATE_IDLE);
  EXPECT_EQ(client.net->GetLocalSlot(), 0);
  // Leave makes the client idle at once, but the host drops the node from its table only when it
  // runs again.
  Run(0.1);
  EXPECT_EQ(host.Nodes().size(), 1u);
}

TEST_F(Handshake, RefusalsCarryTheirReasons) {
  TestNode &host = Make("ZEK 1.000");
  const int port = Host(host, "", 64, false);

  // Before joins are opened: reason 4.
  TestNode &early = Make("ZEK 1.000");
  // Idle means the host answered with a refusal; a host that stays silent would leave the client
  // in STATE_JOIN_REQUESTED.
  EXPECT_EQ(JoinAndSettle(early, port), STATE_IDLE);
  char text[80];
  EXPECT_EQ(early.net->TakeNotice(text), NOTICE_NOT_ACCEPTING);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(early.net->TakeNotice(text), NOTICE_NONE);  // handed out once
  // The host keeps the refusal for its application to tell, with the asker's address.
  char address[16];
  EXPECT_EQ(host.net->TakeJoinRefusal(address), NOTICE_NOT_ACCEPTING);
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(host.net->TakeJoinRefusal(address), NOTICE_NONE);

  // Another protocol name: reason 2 with the host's name, and the exact text on the wire.
  host.net->SetAcceptingJoins(1);
  TestNode &stranger = Make("ZEK 2.000");
  network.SetCapture(true);
  EXPECT_EQ(JoinAndSettle(stranger, port), STATE_IDLE);
  EXPECT_EQ(stranger.net->TakeNotice(text), NOTICE_NAME_MISMATCH);
  EXPECT_STREQ(text, "(ZEK 1.000)");
  bool sawDeny = false;
  for (const MemNet::Packet &p : network.Captured())
    if (p.bytes == "<<QWWsock>> TCPDeny2 (ZEK 1.000)") sawDeny = true;
  EXPECT_TRUE(sawDeny);

  // A descriptor allowing 8 nodes: the host and seven clients fit, the eighth client does not.
  PeerInfo info;
  info.SetName("Small");
  info.flags[3] = 8;
  // Replaces the limit of 64 given by Host while the session is running, so the new limit must
  // apply to later joins without hosting again.
  host.net->SetSessionInfo(&info);
  for (int i = 0; i < 7; i++) ASSERT_EQ(JoinAndSettle(Make("ZEK 1.000"), port), STATE_JOINED) << i;
  TestNode &late = Make("ZEK 1.000");
  EXPECT_EQ(JoinAndSettle(late, port), STATE_IDLE);
  EXPECT_EQ(late.net->TakeNotice(nullptr), NOTICE_SESSION_FULL);
  // The stranger's name mismatch came earlier and refusals are handed out oldest first, so it
  // would appear here had it been kept.
  EXPECT_EQ(host.net->TakeJoinRefusal(address), NOTICE_SESSION_FULL) << "no other refusal is kept to tell";
  EXPECT_EQ(host.net->TakeJoinRefusal(address), NOTICE_NONE);
  EXPECT_EQ(host.Nodes().size(), 8u);
}

TEST_F(Handshake, PasswordIsProvedNeverSent) {
  const char secret[] = "Zq7#pass";
  TestNode &host = Make();
  // Capture starts before hosting so that the search below covers the traffic of all three
  // attempts.
  network.SetCapture(true);
  const int port = Host(host, secret);
  TestNode &client = Make();

  EXPECT_EQ(JoinAndSettle(client, port, "wrong-guess"), STATE_IDLE);
  char text[80];
  EXPECT_EQ(client.net->TakeNotice(text), NOTICE_WRONG_PASSWORD);
  EXPECT_EQ(client.events.connectResults, std::vector<int>{0});
  EXPECT_EQ(host.Nodes().size(), 1u);

  Run(1.1);  // past the first back-off
  // An empty password counts as a wrong one: it is refused with the same notice and doubles the
  // wait.
  EXPECT_EQ(JoinAndSettle(client, port, ""), STATE_IDLE);
  EXPECT_EQ(client.net->TakeNotice(text), NOTICE_WRONG_PASSWORD);

  Run(2.1);  // the back-off has doubled to 2 s
  EXPECT_EQ(JoinAndSettle(client, port, secret), STATE_JOINED);
  EXPECT_EQ(host.Nodes().size(), 2u);

  const std::vector<MemNet::Packet> traffic = network.Captured();
  int requests = 0;
  for (const MemNet::Packet &p : traffic) {
    EXPECT_FALSE(Contains(p.bytes, secret));
    EXPECT_FALSE(Contains(p.bytes, "wrong-guess"));
  }
  // Frames joins stream pieces before cutting them, so a request split over several packets is
  // counted once.
  for (const Frame &f : Frames(traffic)) {
    // Application frames have their own type numbers, so one with the same number must not be
    // counted.
    if (f.user || f.type != SYS_CONNECT_REQUEST) continue;
    requests++;
    EXPECT_EQ(f.payload.size(), 32u);  // an HMAC-SHA256 proof
  }
  // One proof per attempt: wrong, empty and right. The host does not turn away an empty password
  // before the proof.
  EXPECT_EQ(requests, 3);
}

TEST_F(Handshake, WrongPasswordsBackOffDoublingFromOneSecond) {
  TestNode &host = Make();
  const int port = Host(host, "secret");
  TestNode &client = Make();
  EXPECT_EQ(JoinAndSettle(client, port, "bad"), STATE_IDLE);

  // Within the second the host does not answer at all.
  ASSERT_EQ(client.net->Join(At(port).c_str(), "secret"), 0);
  Run(0.5);
  // Still waiting, not idle: the attempt is ignored rather than refused, even though this password
  // is right.
  EXPECT_EQ(client.net->GetState(), STATE_JOIN_REQUESTED);
  client.net->Leave();

  // 0.5 + 0.6 = 1.1 s since the refusal, just past the first wait. The ignored attempt must
  // neither restart the wait nor count as another wrong password.
  Run(0.6);
  EXPECT_EQ(JoinAndSettle(client, port, "bad"), STATE_IDLE);
  // Now two seconds: still ignored after one and a half.
  Run(1.5);
  ASSERT_EQ(client.net->Join(At(port).c_str(), "secret"), 0);
  Run(0.2);
  EXPECT_EQ(client.net->GetState(), STATE_JOIN_REQUESTED);
  client.net->Leave();
  // 1.5 + 0.2 + 0.5 = 2.2 s since the second refusal, so this join succeeds after a wait of 2 s
  // but would fail after one of 4 s.
  Run(0.5);
  EXPECT_EQ(JoinAndSettle(client, port, "secret"), STATE_JOINED);
}

TEST_F(Handshake, SessionQueryFindsAMatchingHost) {
  TestNode &host = Make();
  const int port = Host(host);
  TestNode &browser = Make();
  GameId same, other;
  same.Set("ZEKTEST", "NET", 1.0f);
  other.Set("OTHER", "NET", 1.0f);

  // Zero says the query was accepted, not that a host matched; answers arrive while the nodes run.
  EXPECT_EQ(browser.W()->QuerySessions(other, "127.0.0.1", 0), 0);
  Run(0.1);
  EXPECT_EQ(browser.W()->GetFoundHostCount(), 0);
  EXPECT_EQ(browser.W()->QuerySessions(same, "127.0.0.1", 5000), 5);  // too soon
  EXPECT_EQ(browser.W()->QuerySessions(same, "not an address", 0), 1);
  EXPECT_EQ(browser.W()->QuerySessions(same, "127.0.0.1", 0), 0);
  Run(0.1);
  // One entry after four calls: the query for the other game and the two rejected calls added
  // none.
  ASSERT_EQ(browser.W()->GetFoundHostCount(), 1);
  EXPECT_EQ(browser.events.found, std::vector<std::string>{"127.0.0.1 Session"});
  PeerInfo found;
  ASSERT_TRUE(browser.W()->GetFoundHost(0, &found));
  EXPECT_EQ(found.GetPort(), port);
  EXPECT_EQ(found.address, NET_LOOPBACK);
  // The host reports one answered query, so the one for the other game was not reported to its
  // listener.
  EXPECT_EQ(host.events.answered, std::vector<std::string>{"127.0.0.1"});
}
