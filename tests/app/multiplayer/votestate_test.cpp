// The dedicated server's chat commands and votes against a session of plain records: what is
// refused and in which order, the texts sent, the timer's phases and the kicks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netsession.h"
#include "records/records.h"
#include "records/sessiondesc.h"
#include "shell/gametypes.h"

using namespace ktrn;

namespace {

struct Sent {
  int node;
  std::string text;
  PackedRecord record;
};

// A session of players by node; node n drives slot n - 1 unless told otherwise; a player
// without a slot is a spectator.
class FakePeers : public DedicatedPeers {
public:
  struct Player {
    uint32_t node;
    int slot;
    std::string name, identity;
  };
  std::vector<Player> players;
  std::vector<Sent> sent;
  std::vector<std::pair<uint32_t, int>> boots;
  int kind = SESSION_PRACTICE1;
  float time = 12.5f;

  void Add(uint32_t node, int slot, const std::string &name, const std::string &identity = "") {
    players.push_back({node, slot, name, identity});
  }
  void AddDrivers(int n) {
    for (int i = 0; i < n; ++i) Add(uint32_t(i + 1), i, "P" + std::to_string(i + 1));
  }
  static void Fill(const Player &p, NetPlayer &out) {
    out = NetPlayer();
    out.kind = p.slot >= 0 ? NETPLAYER_DRIVER : NETPLAYER_SPECTATOR;
    SafeCopy(out.name, p.name.c_str());
    out.slot = uint8_t(p.slot < 0 ? NETPLAYER_NO_SLOT : p.slot);
    for (size_t i = 0; i < p.identity.size(); ++i) out.identity[i] = uint8_t(~uint8_t(p.identity[i]));
  }
  const Player *AtSlot(int slot) const {
    for (const Player &p : players)
      if (p.slot >= 0 && p.slot == slot) return &p;
    return nullptr;
  }
  bool GetPlayerRecord(uint32_t node, NetPlayer &out) override {
    for (const Player &p : players)
      if (p.node == node) {
        Fill(p, out);
        return true;
      }
    return false;
  }
  bool GetPlayerRecordBySlot(int slot, NetPlayer &out, uint32_t *node) override {
    const Player *p = AtSlot(slot);
    if (!p) return false;
    Fill(*p, out);
    *node = p->node;
    return true;
  }
  bool SlotInUse(int slot) override { return AtSlot(slot) != nullptr; }
  const char *DriverName(int slot) override { return AtSlot(slot) ? AtSlot(slot)->name.c_str() : ""; }
  int CarCount() override {
    int n = 0;
    for (int slot = 0; slot < NET_SLOTS; ++slot) n += AtSlot(slot) != nullptr;
    return n;
  }
  int SessionKind() override { return kind; }
  float SessionTime() override { return time; }
  bool SendRecord(const PackedRecord &r, int node) override {
    sent.push_back({node, std::string(reinterpret_cast<const char *>(r.payload), size_t(r.GetLength())), r});
    return true;
  }
  bool Boot(uint32_t node, int reason) override {
    boots.push_back({node, reason});
    return true;
  }
};

class VoteTest : public ::testing::Test {
protected:
  DedicatedServer server;
  FakePeers peers;
  double now = 100.0;

  void SetUp() override {
    server.peers = &peers;
    server.chatToStdout = false;
    server.vote.Update(server, now);  // starts the vote clock
  }
  bool Chat(uint32_t node, const char *text) { return server.OnChat(text, "someone", node); }
  // Updates every half second for the given time.
  int Run(double seconds) {
    int outcome = VOTE_UNDECIDED;
    for (double t = 0.0; t < seconds - 1e-9; t += 0.5) {
      now += 0.5;
      const int o = server.vote.Update(server, now);
      if (o != VOTE_UNDECIDED) outcome = o;
    }
    return outcome;
  }
  std::string Last() const { return peers.sent.empty() ? "" : peers.sent.back().text; }
  int LastNode() const { return peers.sent.empty() ? -99 : peers.sent.back().node; }
};

TEST(VoteNeeded, IsTheIntegerPartOfVotersTimesHalfAndAHundredthPlusOne) {
  const int expected[17] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9};
  for (int voters = 0; voters <= 16; ++voters) EXPECT_EQ(VoteState::Needed(voters), expected[voters]) << voters;
  EXPECT_EQ(VoteState::Needed(100), 52);  // 51.0 exactly: no float rounding below it
}

TEST_F(VoteTest, CommandsAreMatchedByTheirStartInAnyCase) {
  peers.AddDrivers(6);
  struct Case {
    const char *text;
    bool command;
    const char *sentStart;  // what the call or vote answered; "" nothing
  } cases[] = {
      {"/callvote kickplayer", false, ""},  // without its blank: ordinary chat
      {"hello /callvote nextevent", false, ""},
      {"/vote yesterday", true, "Vote ignored: There is no vote in progress."},
      {"/VOTE NO", true, "Vote ignored: There is no vote in progress."},
      {"/callvote kickplayer 3x", true, "Cannot call vote: No driver in that slot."},
      {"/callvote kickplayer -1", true, "Cannot call vote: No driver in that slot."},
      {"/callvote kickplayer 16", true, "Cannot call vote: No driver in that slot."},
      {"/callvote kickplayer 99999999999999999999", true, "Cannot call vote: No driver in that slot."},
      {"/callvote kickplayer 9", true, "Cannot call vote: No driver in that slot."},  // no car there
      {"/CallVote KickPlayer 03 ", true, "\"kick player P4\" proposed by P1. Vote needs 3 to pass."},
  };
  for (const Case &c : cases) {
    peers.sent.clear();
    EXPECT_EQ(Chat(1, c.text), c.command) << c.text;
    EXPECT_EQ(Last(), c.sentStart) << c.text;
    if (c.command && *c.sentStart) {
      const int line = server.chatCount - 1;
      EXPECT_EQ(std::string(server.GetChatLine(line)), std::string("someone: ") + c.text);
    }
  }
  EXPECT_EQ(server.vote.kind, VOTE_KICK);
  EXPECT_EQ(server.vote.target, 3);
}

TEST_F(VoteTest, ACallIsRefusedForTheFirstReasonThatHolds) {
  peers.AddDrivers(4);
  // A kick and a next-session call in a race, both after the same player already called a kick.
  ASSERT_TRUE(Chat(1, "/callvote kickplayer 2"));
  peers.kind = SESSION_RACE;
  Chat(1, "/callvote nextsession");
  EXPECT_EQ(Last(), "Cannot call vote: There is a vote in progress.");
  EXPECT_EQ(LastNode(), 1);
  EXPECT_EQ(Run(45.0), VOTE_FAILED);  // the kick fails unanswered
  EXPECT_EQ(server.vote.timer, 0.0f);
  now += 4.9;
  server.vote.Update(server, now);  // 5 s after the failure
  Chat(1, "/callvote kickplayer 2");
  EXPECT_EQ(Last(), "Cannot call vote: Vote just ended.  Wait 11 seconds.");
  Run(11.0);
  Chat(1, "/callvote kickplayer 2");
  EXPECT_EQ(Last(), "Cannot call vote: Cannot Kick more than once per game.");
  Chat(1, "/callvote nextsession");
  EXPECT_EQ(Last(), "Cannot call vote: Cannot advance session past race.");
  Chat(2, "/callvote kickplayer 12");
  EXPECT_EQ(Last(), "Cannot call vote: No driver in that slot.");
  EXPECT_EQ(server.vote.kind, VOTE_NONE);
  EXPECT_EQ(server.vote.votesCalled, 1);
  // Another player may still call a kick.
  Chat(2, "/callvote kickplayer 0");
  EXPECT_EQ(server.vote.kind, VOTE_KICK);
}

TEST_F(VoteTest, TheTimerRunsThroughItsPhasesWithinItsClamps) {
  peers.AddDrivers(1);
  EXPECT_EQ(server.vote.timer, -15.0f);
  Run(100.0);
  EXPECT_EQ(server.vote.timer, -15.0f);
  // One car: the caller's own yes passes the vote at the next update.
  Chat(1, "/callvote nextsession");
  EXPECT_TRUE(server.vote.IsActive());
  EXPECT_EQ(server.vote.timer, 45.0f);
  now += 0.2;
  EXPECT_EQ(server.vote.Update(server, now), VOTE_UNDECIDED);  // not yet 0.334 s
  now += 0.14;
  EXPECT_EQ(server.vote.Update(server, now), VOTE_PASSED);
  EXPECT_EQ(server.state, DEDICATED_NEXT_SESSION);
  EXPECT_FALSE(server.nextSessionEnabled);
  EXPECT_EQ(server.vote.timer, -14.0f);
  Chat(1, "/callvote nextevent");  // in the tick the vote passed
  EXPECT_EQ(Last(), "Cannot call vote: Vote just ended.  Wait 2 seconds.");
  Run(1.0);
  peers.sent.clear();
  Chat(1, "/callvote nextevent");
  EXPECT_EQ(Last(), "\"advance to next event\" proposed by P1. Vote needs 0 to pass.");
  EXPECT_EQ(LastNode(), -1);
  EXPECT_EQ(Run(0.5), VOTE_PASSED);
  EXPECT_EQ(server.state, DEDICATED_LOAD_NEXT);
  EXPECT_FALSE(server.nextEventEnabled);
}

TEST_F(VoteTest, AVoteFailsWhenItCanNoLongerPassOrItsTimeRunsOut) {
  peers.AddDrivers(4);  // needs 3
  Chat(1, "/callvote nextevent");
  Chat(2, "/vote no");
  EXPECT_EQ(Last(), "P2 voted NO to advance to next event. Issue needs 2 votes to pass.");
  Chat(3, "/vote no");
  EXPECT_EQ(Run(0.5), VOTE_FAILED);
  EXPECT_EQ(server.vote.kind, VOTE_NONE);
  EXPECT_EQ(server.vote.timer, 0.0f);
  EXPECT_EQ(server.state, DEDICATED_SETUP);
  Run(15.0);
  Chat(1, "/callvote nextevent");
  EXPECT_EQ(Run(44.5), VOTE_UNDECIDED);
  EXPECT_EQ(Run(0.5), VOTE_FAILED);
}

TEST_F(VoteTest, TheMessagesCountTheMissingVotes) {
  peers.AddDrivers(8);  // needs 5
  Chat(1, "/callvote nextsession");
  EXPECT_EQ(Last(), "\"advance to next session\" proposed by P1. Vote needs 4 to pass.");
  const char *const expected[] = {
      "P2 voted YES to advance to next session. Issue needs 3 votes to pass.",
      "P3 voted YES to advance to next session. Issue needs 2 votes to pass.",
      "P4 voted YES to advance to next session. Issue needs 1 vote to pass.",
      "P5 voted YES to advance to next session. Vote passed.",
  };
  for (int i = 0; i < 4; ++i) {
    Chat(uint32_t(i + 2), "/vote yes");
    EXPECT_EQ(Last(), expected[i]);
    EXPECT_EQ(LastNode(), -1);
  }
  Chat(2, "/vote yes");
  EXPECT_EQ(Last(), "Vote ignored: You can only vote once per issue.");
  EXPECT_EQ(LastNode(), 2);
  EXPECT_EQ(server.vote.yes, 5);
}

// The majority is counted over the cars, so only their drivers call and vote: spectators (and
// a player whose record names a slot that another node drives) cannot remove a driver.
TEST_F(VoteTest, OnlyDriversCallAndVote) {
  peers.Add(1, 0, "Kim");
  peers.Add(2, 1, "Lee");
  peers.Add(3, 2, "Ann");
  peers.Add(10, -1, "S1");
  peers.Add(11, -1, "S2");
  peers.Add(12, -1, "S3");
  peers.Add(13, 0, "Imp");  // names Kim's slot, which Kim's node drives
  Chat(10, "/callvote kickplayer 0");
  EXPECT_EQ(Last(), "Cannot call vote: Only drivers can vote.");
  EXPECT_EQ(LastNode(), 10);
  Chat(13, "/callvote nextevent");
  EXPECT_EQ(Last(), "Cannot call vote: Only drivers can vote.");
  EXPECT_EQ(server.vote.kind, VOTE_NONE);
  // A driver's kick of another driver: three cars need 2 yes; the spectators' votes go nowhere.
  Chat(1, "/callvote kickplayer 1");
  EXPECT_EQ(Last(), "\"kick player Lee\" proposed by Kim. Vote needs 1 to pass.");
  for (uint32_t node : {10u, 11u, 12u, 13u}) {
    Chat(node, "/vote yes");
    EXPECT_EQ(Last(), "Vote ignored: Only drivers can vote.");
    EXPECT_EQ(LastNode(), int(node));
  }
  EXPECT_EQ(server.vote.yes, 1);
  EXPECT_EQ(server.vote.VotesCast(), 1);
  EXPECT_EQ(Run(1.0), VOTE_UNDECIDED);
  EXPECT_TRUE(peers.boots.empty());
  // A majority of the drivers can.
  Chat(3, "/vote yes");
  EXPECT_EQ(Run(0.5), VOTE_PASSED);
  ASSERT_EQ(peers.boots.size(), 1u);
  EXPECT_EQ(peers.boots[0].first, 2u);
}

// The electorate is the drivers of the cars at the call, known by who they are (slot and name),
// not by their connection: the caller who leaves and rejoins is the same voter, in another slot
// or under another name no voter at all, and a driver who joins after the call has no vote; a
// second genuine driver's yes passes the vote.
TEST_F(VoteTest, TheElectorateIsTheDriversAtTheCallByWhoTheyAre) {
  peers.Add(1, 0, "Kim");
  peers.Add(2, 1, "Lee");
  peers.Add(3, 2, "Ann");
  Chat(1, "/callvote kickplayer 2");
  EXPECT_EQ(Last(), "\"kick player Ann\" proposed by Kim. Vote needs 1 to pass.");
  // Kim leaves and comes back as a new node: in the same slot under the same name, in another
  // slot, and under another name in the first slot.
  const struct {
    uint32_t node;
    int slot;
    const char *name, *answer;
  } rejoins[] = {
      {4, 0, "Kim", "Vote ignored: You can only vote once per issue."},
      {5, 3, "Kim", "Vote ignored: You were not driving when the vote was called."},
      {6, 0, "Kim2", "Vote ignored: You were not driving when the vote was called."},
  };
  for (const auto &r : rejoins) {
    peers.players.erase(peers.players.begin());
    peers.players.insert(peers.players.begin(), {r.node, r.slot, r.name, ""});
    Chat(r.node, "/vote yes");
    EXPECT_EQ(Last(), r.answer) << r.node;
    EXPECT_EQ(LastNode(), int(r.node));
  }
  // A driver who joined after the call.
  peers.Add(7, 4, "Bob");
  Chat(7, "/vote yes");
  EXPECT_EQ(Last(), "Vote ignored: You were not driving when the vote was called.");
  EXPECT_EQ(server.vote.yes, 1);
  EXPECT_EQ(server.vote.voters, 3);
  EXPECT_EQ(Run(1.0), VOTE_UNDECIDED);
  EXPECT_TRUE(peers.boots.empty());
  Chat(2, "/vote yes");
  EXPECT_EQ(Last(), "Lee voted YES to kick player Ann. Vote passed.");
  EXPECT_EQ(Run(0.5), VOTE_PASSED);
  ASSERT_EQ(peers.boots.size(), 1u);
  EXPECT_EQ(peers.boots[0].first, 3u);
}

TEST_F(VoteTest, APassedKickBootsTheSlotsNodeAndKeepsThePlayerOffUntilTheNextEvent) {
  peers.Add(1, 0, "Kim");
  peers.Add(2, 1, "Lee", "ABCDEFG");
  peers.Add(3, 2, "Ann");
  Chat(1, "/callvote kickplayer 1");
  EXPECT_EQ(Last(), "\"kick player Lee\" proposed by Kim. Vote needs 1 to pass.");
  Chat(3, "/vote yes");
  EXPECT_EQ(Run(0.5), VOTE_PASSED);
  ASSERT_EQ(peers.boots.size(), 1u);
  EXPECT_EQ(peers.boots[0], std::make_pair(2u, 0));
  NetPlayer lee, leeRenamed, kim;
  peers.GetPlayerRecord(2, lee);
  peers.GetPlayerRecord(1, kim);
  FakePeers::Fill({2, 1, "Other name", "ABCDEFG"}, leeRenamed);
  EXPECT_TRUE(server.IsKicked(lee));
  EXPECT_TRUE(server.IsKicked(leeRenamed));  // the lobby identity is the key
  EXPECT_FALSE(server.IsKicked(kim));
  // Players without an identity are told apart by name: Ann may call a kick of her own.
  Run(1.0);
  Chat(3, "/callvote kickplayer 0");
  EXPECT_EQ(Last(), "\"kick player Kim\" proposed by Ann. Vote needs 1 to pass.");
  server.ClearNameLists();
  EXPECT_FALSE(server.IsKicked(lee));
  EXPECT_EQ(server.proposers.Count(), 0);
}

TEST_F(VoteTest, AKickWhoseDriverLeftBootsNobody) {
  peers.AddDrivers(3);
  Chat(1, "/callvote kickplayer 2");
  Chat(2, "/vote yes");
  peers.players.pop_back();
  EXPECT_EQ(Run(0.5), VOTE_PASSED);
  EXPECT_TRUE(peers.boots.empty());
  EXPECT_EQ(server.kicked.Count(), 0);
}

TEST_F(VoteTest, TheServersChatIsARecordOfNoSlotCutToItsPayload) {
  const std::string longText(200, 'z');
  ASSERT_TRUE(server.SendChat(longText.c_str(), 7));
  const PackedRecord &r = peers.sent.back().record;
  EXPECT_EQ(r.GetClass(), RECORD_EVENT);
  EXPECT_EQ(r.GetType(), 6);
  EXPECT_EQ(r.GetOwner(), RECORD_NO_OWNER);
  EXPECT_EQ(r.GetDelivery(), DELIVERY_ALL);
  EXPECT_EQ(r.GetLength(), 159);
  EXPECT_EQ(r.payload[159], 0);
  EXPECT_EQ(r.value, 12.5f);
  EXPECT_EQ(peers.sent.back().node, 7);
}

TEST_F(VoteTest, TheChatHistoryKeepsTheLastLinesWithoutControlCharacters) {
  for (int i = 0; i < 130; ++i) server.AddChatLine(("line " + std::to_string(i)).c_str());
  EXPECT_EQ(server.chatCount, 128);
  EXPECT_STREQ(server.GetChatLine(0), "line 2");
  EXPECT_STREQ(server.GetChatLine(127), "line 129");
  EXPECT_EQ(server.GetChatLine(128), nullptr);
  Chat(5, "hi\nchat forged\x1b[2J");
  EXPECT_STREQ(server.GetChatLine(127), "someone: hi chat forged [2J");
}

}  // namespace
