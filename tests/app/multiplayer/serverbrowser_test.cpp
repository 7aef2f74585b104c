// The server browser: a hosting session's answers, the entries the multiplayer page is given,
// their order, the queried ports and the list's change flag, on the in-memory network.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gamesetup/dictionary.h"
#include "multiplayer/cnet.h"
#include "tests/app/multiplayer/session_fixture.h"

using namespace ktrn;
using namespace mptest;

namespace {

// A host of the test that answers from a table of key values (a text or a number each).
struct TableHost {
  // A key is looked up in both tables. One found in neither adds nothing to the answer, which is
  // how a test leaves a key out.
  std::map<int, std::string> texts;
  std::map<int, int> numbers;
  // The net is given a raw pointer to this endpoint, so the endpoint is declared first: members
  // are destroyed in reverse order and the net goes while its system still exists.
  std::unique_ptr<Quillwire::MemNetSys> sys;
  std::unique_ptr<CNet> net;

  // The context is the TableHost handed to CNet by the constructor, so a host has to stay at its
  // address for as long as its net lives.
  static void Answer(CNet *net, void *context) {
    auto *self = static_cast<TableHost *>(context);
    const int key = net->GetRequestedKey();
    if (self->texts.count(key)) net->AddServerData(key, self->texts[key].c_str());
    if (self->numbers.count(key)) net->AddServerData(key, self->numbers[key]);
  }
  TableHost(Quillwire::MemNet &network, int port) : sys(network.NewEndpoint()) {
    net.reset(new CNet(Answer, nullptr, this, sys.get()));
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and can't be used
    // in a constructor. The socket may land on any port from the given one up to 99 above it.
    EXPECT_TRUE(net->OpenServerSocket(port, port + 99, false));
  }
};

// Hosts and browser are separate endpoints on the base fixture's in-memory network. A host answers
// when it is polled and a query ends when network time is moved on, so a test drives both by hand
// or through Settle.
class BrowserTest : public SessionTest {
protected:
  std::unique_ptr<Quillwire::MemNetSys> browserSys;
  std::unique_ptr<NetComm> browser;  // the browsing player
  // Held by pointer, so that growing the vector doesn't move a host whose address its own callback
  // uses.
  std::vector<std::unique_ptr<TableHost>> hosts;

  void SetUp() override {
    SessionTest::SetUp();
    browserSys.reset(network.NewEndpoint());
    browser.reset(new NetComm);
    browser->netSystem = browserSys.get();
    // The player file and the change flag are globals shared with other tests; values left by an
    // earlier one would alter the queried ports, the sort column or the flag.
    playerFile.multiplayerEnumType.ResetToDefault();
    playerFile.gameListSortMethod.ResetToDefault();
    playerFile.clientPortStart.ResetToDefault();
    serverListChanged = false;
  }
  void TearDown() override {
    // Hosts and browser use endpoints of the fixture's network, so they are destroyed before the
    // base class tears down.
    hosts.clear();
    browser.reset();
    playerFile.multiplayerEnumType.ResetToDefault();
    playerFile.gameListSortMethod.ResetToDefault();
    SessionTest::TearDown();
  }
  TableHost &AddHost(int port, std::map<int, std::string> texts, std::map<int, int> numbers = {}) {
    hosts.push_back(std::make_unique<TableHost>(network, port));
    // The tables can be filled after the socket is open, because they are read when the host is
    // polled and not before.
    hosts.back()->texts = std::move(texts);
    hosts.back()->numbers = std::move(numbers);
    return *hosts.back();
  }
  // Hosts answer, the browser reads, time passes until the query is over.
  void Settle(bool withSession = false) {
    // Hosts are polled before the browser, so a waiting query is answered and the answer read in
    // one step. Forty steps of 0.05 add up to 2 seconds, enough for a query to end; the poll after
    // the loop lets the browser notice the time added by the last step.
    for (int i = 0; i < 40; i++) {
      for (auto &h : hosts) h->net->Poll();
      if (withSession) Frame();
      browser->browser->Poll();
      network.Advance(0.05);
    }
    browser->browser->Poll();
  }
  // Gives the names in list order, with a star after a closed session. Entries that
  // GetServerListEntry refuses are left out, so the result can be shorter than GetServerCount.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < browser->GetServerCount(); i++) {
      SessionDesc d;
      bool closed = false;
      if (!browser->GetServerListEntry(i, d, nullptr, 0, &closed)) continue;
      char name[32];
      d.GetText(DESC_GAME_NAME, 32, name, sizeof name);
      names.push_back(std::string(name) + (closed ? "*" : ""));
    }
    return names;
  }
};

}  // namespace

// A server that does not drive is no player and holds no place: an empty one of 16 places (its
// "Max MP Players" 17, as "MaxPlayers=16" sets it) says 0 of 16 in its description, its session
// info and its answers to the browser, while its transport takes 17 nodes.
TEST_F(BrowserTest, AnEmptyDedicatedServerOffersItsPlacesNotItsNode) {
  playerFile.maxMPPlayers.Set(17);
  Host(true);
  SessionDesc desc;
  ASSERT_TRUE(net.GetHostSessionDesc(desc));
  EXPECT_EQ(desc.U8(DESC_MAX_PLAYERS), 16);
  // The description already says 16. Publishing it must not take the server's own node off a
  // second time, so reading it back has to give 16 again and not 15.
  ASSERT_TRUE(net.PublishSessionDesc(desc));  // as the server's settings publish it again
  int port = 0;
  ASSERT_TRUE(net.ReadSessionInfo(desc, &port));
  EXPECT_EQ(desc.U8(DESC_MAX_PLAYERS), 16);
  EXPECT_EQ(desc.U8(DESC_PLAYERS), 0);
  // The transport hands out this record and takes it back through FreeNodeInfo after the check.
  Quillwire::NodeInfo *info = S().transport->NewNodeInfo();
  ASSERT_NE(info, nullptr);
  S().transport->GetSessionInfo(info);
  EXPECT_EQ(info->flags[3], 17) << "the nodes: 16 places and the server";
  S().transport->FreeNodeInfo(info);
  ASSERT_TRUE(browser->QueryServerAddress("127.0.0.1"));
  Settle(true);
  ASSERT_EQ(browser->GetServerCount(), 1);
  // With -1 as the fallback, an answered 0 can be told from a key that was never sent.
  EXPECT_EQ(browser->browser->GetServerData(0, SERVERKEY_PLAYERS, -1), 0);
  EXPECT_EQ(browser->browser->GetServerData(0, SERVERKEY_MAX_PLAYERS, -1), 16);
}

TEST_F(BrowserTest, AHostingSessionAnswersEveryKeyOfItsEntry) {
  const int port = Host();
  ASSERT_TRUE(S().announcer.open);
  EXPECT_NE(S().announcer.net->GetServerPort(), port) << "the transport keeps its own port";
  ASSERT_TRUE(browser->QueryServerAddress("127.0.0.1"));
  Settle(true);
  ASSERT_EQ(browser->GetServerCount(), 1);
  CNet &list = *browser->browser;
  EXPECT_STREQ(list.GetServerData(0, SERVERKEY_NAME, ""), "Test");
  EXPECT_STREQ(list.GetServerData(0, SERVERKEY_GAME, ""), "zek");
  EXPECT_STREQ(list.GetServerData(0, SERVERKEY_VERSION, ""), "1.000");
  // The browser reaches the announcer's socket, which has another port than the game, so the port
  // to join has to travel as a value of the answer.
  EXPECT_EQ(list.GetServerData(0, SERVERKEY_PORT, 0), port);
  EXPECT_EQ(list.GetServerData(0, SERVERKEY_PLAYERS, 0), 1);
  EXPECT_EQ(list.GetServerData(0, SERVERKEY_MAX_PLAYERS, 0), 16);
  EXPECT_STREQ(list.GetServerData(0, SERVERKEY_STATUS, ""), "openplaying");
  EXPECT_EQ(list.GetServerData(0, SERVERKEY_PASSWORD, -1), 0);
  EXPECT_STREQ(list.GetServerData(0, SERVERKEY_ADDRESS, ""), "127.0.0.1");
  EXPECT_TRUE(list.HasServerData(0, SERVERKEY_PING));
  EXPECT_FALSE(list.HasServerData(0, SERVERKEY_CIRCUIT)) << "no track database entry: no circuit";
  for (int key : {32, 34, 35}) EXPECT_EQ(list.GetServerData(0, key, -1), 0);

  SessionDesc entry;
  // Both outputs start with the wrong value on purpose: closed has to be overwritten with false,
  // while the circuit buffer has to stay untouched because the answer holds no circuit.
  bool closed = true;
  char circuit[8] = "stale";
  ASSERT_TRUE(browser->GetServerListEntry(0, entry, circuit, sizeof circuit, &closed));
  EXPECT_FALSE(closed);
  EXPECT_STREQ(circuit, "stale");
  EXPECT_EQ(entry.U16(DESC_ENTRY_PORT), port);
  EXPECT_EQ(entry.U8(DESC_ENTRY_PLAYERS), 1);
  EXPECT_EQ(entry.U8(DESC_MAX_PLAYERS), 16);
  EXPECT_FALSE(entry.TestFlag(DESC_FLAG_PASSWORD));

  // A password and a closed session show in the next answer.
  net.SetPassword("pw");
  S().acceptingJoins = false;
  ASSERT_TRUE(browser->QueryServerAddress("127.0.0.1:34297"));
  Settle(true);
  ASSERT_TRUE(browser->GetServerListEntry(0, entry, nullptr, 0, &closed));
  EXPECT_TRUE(entry.TestFlag(DESC_FLAG_PASSWORD));
  EXPECT_TRUE(closed);
  EXPECT_NE(std::string(S().passwordText), "");
}

TEST_F(BrowserTest, TheListSkipsOtherGamesAndStagingRoomsAndCutsNames) {
  // Forty characters are more than an entry's name can hold: 31 remain, plus the terminator in a
  // buffer of 32.
  const std::string longName(40, 'L');
  AddHost(40000, {{1, "Plain"}});                                  // no filter, no status
  AddHost(40100, {{1, "Capital"}, {2, "ZEK"}, {11, "openplaying"}});
  AddHost(40200, {{1, "Other"}, {2, "othergame"}});
  AddHost(40300, {{1, "Staging"}, {11, "OpenStaging"}});
  AddHost(40400, {{1, "Closed"}, {11, "closedplaying"}});
  AddHost(40500, {{1, longName}, {5, "Eifel Grand Prix"}}, {{19, 1}});
  AddHost(40600, {{2, "zek"}});                                     // no name: unusable
  playerFile.clientPortStart.Set(40000);
  ASSERT_TRUE(browser->RefreshLanServers());
  // Ports 40000..40099 only: the second query covers the rest.
  Settle();
  EXPECT_EQ(browser->GetServerCount(), 1);
  // The bases lie 100 apart, so each query finds one host. QueryLAN is called on the list itself
  // and adds to what is there, which is why the count grows to 7.
  for (int base : {40100, 40200, 40300, 40400, 40500, 40600}) {
    playerFile.clientPortStart.Set(base);
    browser->browser->SetSystem(browserSys.get());
    ASSERT_TRUE(browser->browser->QueryLAN(base, base + 99, false));
    Settle();
  }
  // The count takes in all seven hosts, while Names drops the other game, the staging room and the
  // nameless one. A missing game or status key doesn't exclude a host, and "ZEK" passes because
  // case is ignored.
  ASSERT_EQ(browser->GetServerCount(), 7);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Plain", "Capital", "Closed*", std::string(31, 'L')}));
  SessionDesc d;
  char circuit[8];
  // Indexes count the unfiltered list, so 5 is the sixth host, the one with the long name. Its
  // circuit is cut to 7 characters to fit the buffer of 8 with its terminator.
  ASSERT_TRUE(browser->GetServerListEntry(5, d, circuit, sizeof circuit, nullptr));
  EXPECT_STREQ(circuit, "Eifel G");
  EXPECT_TRUE(d.TestFlag(DESC_FLAG_PASSWORD));
  EXPECT_FALSE(browser->GetServerListEntry(7, d, nullptr, 0, nullptr));
  EXPECT_FALSE(browser->GetServerListEntry(-1, d, nullptr, 0, nullptr));
}

TEST_F(BrowserTest, SortingTogglesAndStoresTheColumn) {
  AddHost(41000, {{1, "bravo"}, {5, "Zolder"}}, {{8, 5}});
  AddHost(41001, {{1, "Alpha"}, {5, "Monza"}}, {{8, 9}});
  AddHost(41002, {{1, "charlie"}, {5, "Imola"}}, {{8, 1}});
  // One query covers ports 41000 to 41099 and so finds all three hosts.
  ASSERT_TRUE(browser->QueryServerAddress("127.0.0.1:41000"));
  Settle();
  ASSERT_EQ(browser->GetServerCount(), 3);
  // The rows build on each other, since column and direction carry over from the row before; they
  // can't be reordered. In the fourth row the player counts 1, 5 and 9 give charlie, bravo, Alpha,
  // and the fifth reverses this because column 3 is already stored.
  struct Case {
    int column;
    bool toggle;
    int stored;
    std::vector<std::string> order;
  } cases[] = {
      {0, true, 0, {"Alpha", "bravo", "charlie"}},   // another column: ascending
      {0, true, 0, {"charlie", "bravo", "Alpha"}},   // the same column again: reversed
      {2, true, 2, {"charlie", "Alpha", "bravo"}},   // circuit, ascending again
      {7, true, 3, {"charlie", "bravo", "Alpha"}},   // 7 is stored as 3: players
      {3, true, 3, {"Alpha", "bravo", "charlie"}},   // players reversed
      {3, false, 3, {"Alpha", "bravo", "charlie"}},  // no toggle keeps the direction
  };
  for (const Case &c : cases) {
    serverListChanged = false;
    browser->SortServerList(c.column, c.toggle, true);
    EXPECT_EQ(playerFile.gameListSortMethod.value, c.stored);
    EXPECT_EQ(Names(), c.order) << "column " << c.column;
    EXPECT_TRUE(serverListChanged);
  }
  serverListChanged = false;
  browser->SortServerList(1, true, false);
  EXPECT_FALSE(serverListChanged) << "not forced, no query: unchanged";
  // While a query runs nothing is sorted and the list is marked changed.
  ASSERT_TRUE(browser->QueryServerAddress("127.0.0.1:41000"));
  Names();
  // Cleared after the query has started, so that the flag seen below comes from the sort.
  serverListChanged = false;
  browser->SortServerList(0, false, false);
  EXPECT_TRUE(serverListChanged);
}

TEST_F(BrowserTest, QueriedPortsFollowTheAddressTextAndTheSettings) {
  network.SetCapture(true);
  // Gives the lowest and highest port that query datagrams were sent to since the last call, then
  // empties the capture. The start values lie outside the port range, so when nothing was sent the
  // second stays -1.
  auto queried = [&]() {
    std::pair<int, int> range{70000, -1};
    for (const auto &p : network.Captured()) {
      if (p.stream || p.bytes.compare(0, 4, "ZKQ1") != 0) continue;
      range.first = std::min(range.first, int(p.to.port));
      range.second = std::max(range.second, int(p.to.port));
    }
    network.ClearCaptured();
    return range;
  };
  playerFile.clientPortStart.Set(35000);
  // A range is the first port plus 99, cut at the last valid port: 65500 would reach 65599 and
  // ends at 65535. With no digits after the colon the setting's 35000 is used, as it is without a
  // colon.
  struct Case {
    const char *text;
    std::pair<int, int> ports;
  } cases[] = {
      {"127.0.0.1:36000", {36000, 36099}},
      {"127.0.0.1", {35000, 35099}},
      {"127.0.0.1:", {35000, 35099}},
      {"127.0.0.1:65500", {65500, 65535}},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(browser->QueryServerAddress(c.text)) << c.text;
    EXPECT_EQ(queried(), c.ports) << c.text;
  }
  EXPECT_FALSE(browser->QueryServerAddress("no.such.host.invalid"));

  // A LAN base above 65436 ends at 65535; enum type 1 queries nothing.
  playerFile.clientPortStart.Set(65500);
  ASSERT_TRUE(browser->RefreshLanServers());
  EXPECT_EQ(queried(), (std::pair<int, int>{65500, 65535}));
  // Puts one entry in the list, so that the count of 0 after the refused refresh shows that the
  // list was emptied.
  AddHost(41000, {{1, "Stale"}});
  ASSERT_TRUE(browser->QueryServerAddress("127.0.0.1:41000"));
  Settle();
  ASSERT_EQ(browser->GetServerCount(), 1);
  playerFile.multiplayerEnumType.Set(1);
  network.ClearCaptured();
  serverListChanged = false;
  EXPECT_FALSE(browser->RefreshLanServers());
  EXPECT_EQ(browser->GetServerCount(), 0);
  EXPECT_TRUE(serverListChanged);
  EXPECT_EQ(queried().second, -1);
}

TEST_F(BrowserTest, ListEventsAndTheChangeFlagReportOnceAfterTheQuery) {
  AddHost(41000, {{1, "Named"}});
  ASSERT_TRUE(browser->QueryServerAddress("127.0.0.1:41000"));
  for (auto &h : hosts) h->net->Poll();
  // UpdateServerQuery reads the waiting answer itself, without a separate poll of the browser. It
  // stays true during the query and for one call after its end, so a caller gets to see the final
  // state.
  EXPECT_TRUE(browser->UpdateServerQuery());
  EXPECT_STREQ(browser->GetBrowserStatus(), "Added 127.0.0.1");
  EXPECT_TRUE(browser->UpdateServerQuery()) << "still true while the query runs";
  network.Advance(2.0);
  EXPECT_TRUE(browser->UpdateServerQuery()) << "once more after it ends";
  EXPECT_STREQ(browser->GetBrowserStatus(), "Update Complete");
  EXPECT_FALSE(browser->UpdateServerQuery());
  EXPECT_FALSE(browser->IsServerQueryActive());

  // The same host answering a new query without a clear is an update; a silent one is not.
  dictionary.Clear();
  // The key is the finished text with the server's name in it, so the translation is looked up
  // after the message is put together.
  ASSERT_EQ(dictionary.AddEntry("Updated Named", "Aktualisiert"), 0);
  CNet &list = *browser->browser;
  // Asked of the list directly, which keeps the known entry; the answer then counts as an update
  // and not as an addition.
  ASSERT_TRUE(list.QueryIPAddress("127.0.0.1", 41000, 41099, false));
  for (auto &h : hosts) h->net->Poll();
  list.Poll();
  EXPECT_STREQ(browser->GetBrowserStatus(), "Aktualisiert");
  dictionary.Clear();
  // With its socket closed the host stays silent, and the query just runs out after the 2 seconds.
  hosts[0]->net->CloseServerSocket();
  ASSERT_TRUE(list.QueryIPAddress("127.0.0.1", 41000, 41099, false));
  list.Poll();
  network.Advance(2.0);
  list.Poll();
  EXPECT_STREQ(browser->GetBrowserStatus(), "Update Complete");
  struct Kind {
    int kind;
    const char *text;
  } kinds[] = {{2, "Couldn't update 127.0.0.1"}, {3, "Server deleted from list"}, {9, ""}};
  // The event handler is called directly here, so texts can be checked without causing the events.
  // The unknown kind 9 must empty the status and not leave the previous text.
  for (const Kind &k : kinds) {
    browser->OnServerListEvent(list, k.kind, 0);
    EXPECT_STREQ(browser->GetBrowserStatus(), k.text);
  }
  // The index 5 lies beyond the single entry, so "(NONE)" stands in for the name.
  browser->OnServerListEvent(list, 1, 5);
  EXPECT_STREQ(browser->GetBrowserStatus(), "Updated (NONE)");
}

TEST_F(BrowserTest, HostAnswersOnlyMarkedQueriesAndAtMostTenASecond) {
  TableHost &host = AddHost(42000, {{1, "Limited"}});
  std::unique_ptr<Quillwire::MemNetSys> raw(network.NewEndpoint());
  const int socket = raw->OpenUdp();
  ASSERT_GE(raw->Bind(socket, 0, 42500), 0);
  // The other two packets differ from this one in a single byte: stranger breaks the mark at the
  // start, and tooMany has 40 instead of 1 as its ninth byte.
  const uint8_t query[] = {'Z', 'K', 'Q', '1', 1, 2, 3, 4, 1, 1};
  const uint8_t stranger[] = {'X', 'K', 'Q', '1', 1, 2, 3, 4, 1, 1};
  const uint8_t tooMany[] = {'Z', 'K', 'Q', '1', 1, 2, 3, 4, 40, 1};
  // Polls the host once and then reads until nothing is left, so no answer is carried over into
  // the next count.
  auto answers = [&]() {
    host.net->Poll();
    int n = 0;
    uint8_t buffer[2048];
    Quillwire::NetAddr from;
    while (raw->RecvFrom(socket, buffer, sizeof buffer, &from) > 0) n++;
    return n;
  };
  const Quillwire::NetAddr to = Quillwire::MakeAddr(Quillwire::NET_LOOPBACK, 42000);
  raw->SendTo(socket, stranger, sizeof stranger, to);
  raw->SendTo(socket, tooMany, sizeof tooMany, to);
  EXPECT_EQ(answers(), 0);
  // No time passes between these sends. The two refused packets don't use up the allowance: 10 of
  // the 15 are still answered.
  for (int i = 0; i < 15; i++) raw->SendTo(socket, query, sizeof query, to);
  EXPECT_EQ(answers(), 10);
  network.Advance(0.5);
  raw->SendTo(socket, query, sizeof query, to);
  EXPECT_EQ(answers(), 0) << "still within the same second";
  // Now 1.1 seconds after the burst, a new second has begun. Exactly 3 answers also show that the
  // queries dropped earlier were not kept for later.
  network.Advance(0.6);
  for (int i = 0; i < 3; i++) raw->SendTo(socket, query, sizeof query, to);
  EXPECT_EQ(answers(), 3);
  raw->Close(socket, false);
}
