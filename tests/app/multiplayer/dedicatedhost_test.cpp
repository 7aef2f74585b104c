// A dedicated host on the in-memory network with three client nodes: their chat lines reach
// the server's commands, a passed kick vote boots the driver of the slot, and the kicked player
// is booted again at every request for the server's OK until the next event.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "multiplayer/dedicatedserver.h"
#include "tests/app/multiplayer/session_fixture.h"

namespace mptest {

namespace {

class DedicatedHostTest : public SessionTest {
protected:
  DedicatedServer &server = DedicatedServer::Instance();

  void SetUp() override {
    SessionTest::SetUp();
    server.sessionPeers.net = &net;
    server.peers = &server.sessionPeers;
    server.chatToStdout = false;
    server.vote.Reset();
    server.ClearNameLists();
    server.state = DEDICATED_RUNNING;
  }
  void TearDown() override {
    server.ClearNameLists();
    server.vote.Reset();
    server.sessionPeers.net = &netComm;
    server.state = DEDICATED_SETUP;
    SessionTest::TearDown();
  }
  static PackedRecord ChatRecord(const char *text) {
    PackedRecord r = Control(MSG_CHAT, int(strlen(text)));
    memcpy(r.payload, text, strlen(text));
    return r;
  }
  void Say(RawNode &node, const char *text) {
    node.Send(ChatRecord(text));
    Step();
    Frame();
  }
  int SlotOf(RawNode &node) {
    for (int k = 0; k < NET_SLOTS; ++k)
      if (S().nodeOfSlot[k].load() == int(node.Id())) return k;
    return -1;
  }
  // The drivers' cars are in the session, named after their players.
  void Seat(RawNode &node, const char *name) {
    const int k = SlotOf(node);
    ASSERT_GE(k, 0);
    slots[k].SetControl(CONTROL_REMOTE);
    SafeCopy(slots[k].drivers[0].name, name);
  }
  static std::string ChatText(const PackedRecord &r) {
    return std::string(reinterpret_cast<const char *>(r.payload), size_t(r.GetLength()));
  }
  // The chat lines of the server among the records.
  static std::vector<std::string> ServerLines(const std::vector<PackedRecord> &records) {
    std::vector<std::string> lines;
    for (const PackedRecord &r : records)
      if (r.GetClass() == RECORD_EVENT && r.GetType() == MSG_CHAT && r.GetOwner() == RECORD_NO_OWNER)
        lines.push_back(ChatText(r));
    return lines;
  }
  static int BootReasonFor(const std::vector<PackedRecord> &records, uint32_t node) {
    for (const PackedRecord &r : records)
      if (r.GetClass() == RECORD_EVENT && r.GetType() == MSG_BOOT && ReadWord(r.payload) == node) return r.payload[4];
    return -1;
  }
};

TEST_F(DedicatedHostTest, APassedKickBootsTheDriverWhoStaysOffUntilTheNextEvent) {
  const int port = Host(true);
  ASSERT_EQ(net.GetSessionState(), NETSTATE_DEDICATED_HOST);
  RawNode &kim = ReadyClient(port, "Kim");
  RawNode &lee = ReadyClient(port, "Lee");
  RawNode &ann = ReadyClient(port, "Ann");
  Seat(kim, "Kim");
  Seat(lee, "Lee");
  Seat(ann, "Ann");
  for (RawNode *n : {&kim, &lee, &ann}) n->Received();
  const std::string leeSlot = std::to_string(SlotOf(lee));

  Say(kim, ("/callvote kickplayer " + leeSlot).c_str());
  Step();
  EXPECT_EQ(ServerLines(ann.Received()), (std::vector<std::string>{"\"kick player Lee\" proposed by Kim. Vote needs 1 to pass."}));
  kim.Received();
  Say(ann, "/vote yes");
  Step();
  EXPECT_EQ(ServerLines(kim.Received()), (std::vector<std::string>{"Ann voted YES to kick player Lee. Vote passed."}));
  EXPECT_STREQ(server.GetChatLine(server.chatCount - 1), "Ann: /vote yes");

  server.vote.Update(server, 10.0);
  EXPECT_EQ(server.vote.Update(server, 10.5), VOTE_PASSED);
  Step();
  EXPECT_EQ(BootReasonFor(ann.Received(), lee.Id()), BOOT_GENERIC);

  // Lee's next requests for the server's OK are answered with a boot for being voted off.
  lee.Received();
  lee.Send(Control(MSG_SERVER_OK, 0));
  Step();
  Frame();
  std::vector<PackedRecord> got = lee.Received();
  EXPECT_EQ(BootReasonFor(got, lee.Id()), BOOT_VOTED_OFF);
  EXPECT_EQ(Types(got), std::vector<int>{MSG_BOOT});

  // The second player without a lobby identity may call a kick of her own.
  EXPECT_EQ(server.vote.Update(server, 11.5), VOTE_UNDECIDED);
  Say(ann, "/callvote kickplayer 0");
  Step();
  EXPECT_EQ(ServerLines(kim.Received()), (std::vector<std::string>{"\"kick player Kim\" proposed by Ann. Vote needs 1 to pass."}));

  server.ClearNameLists();
  lee.Received();
  lee.Send(Control(MSG_SERVER_OK, 0));
  Step();
  Frame();
  got = lee.Received();
  EXPECT_EQ(BootReasonFor(got, lee.Id()), -1);
  EXPECT_EQ(Types(got).front(), MSG_SERVER_VERIFY);
}

TEST_F(DedicatedHostTest, OrdinaryChatGoesOnAndCommandsStopAtTheServer) {
  const int port = Host(true);
  RawNode &kim = ReadyClient(port, "Kim");
  Seat(kim, "Kim");
  PackedRecord line = ChatRecord("good race");
  line.nodeId = kim.Id();
  EXPECT_TRUE(net.DispatchMessage(line));
  EXPECT_STREQ(server.GetChatLine(server.chatCount - 1), "Kim: good race");
  PackedRecord command = ChatRecord("/vote no");
  command.nodeId = kim.Id();
  EXPECT_FALSE(net.DispatchMessage(command));
  EXPECT_STREQ(server.GetChatLine(server.chatCount - 1), "Kim: /vote no");
  incomingRecords.DispatchAll();
  Step();
  EXPECT_EQ(ServerLines(kim.Received()), (std::vector<std::string>{"Vote ignored: There is no vote in progress."}));
}

}  // namespace

}  // namespace mptest
