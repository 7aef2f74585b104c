// The multiplayer game list, join and host against the session manager on the in-memory
// network: a plain node hosts where a host is needed. Pages and unique gizmos go through the
// flow manager's links, which the test records.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "engine/datatree.h"
#include "screens/appguimanager.h"
#include "gui/options.h"
#include "records/records.h"
#include "screens/apptextinput.h"
#include "screens/multiplayergamelist.h"
#include "screens/multiplayersession.h"
#include "screens/navbutton.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/app/multiplayer/session_fixture.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

std::map<int, Gizmo *> mpUniques;
std::vector<std::string> pagesShown;
Gizmo *MpUnique(int number) {
  auto it = mpUniques.find(number);
  return it == mpUniques.end() ? nullptr : it->second;
}
void MpGoToPage(const char *page) { pagesShown.push_back(page ? page : ""); }

class MpJoinWatch : public mptest::SessionTest {
protected:
  OptionsLinks keptLinks;
  std::string keptSeason;
  std::filesystem::path folder;
  MultiplayerGameList gameList;
  ChatOutputList hostChat, clientChat;

  void SetUp() override {
    SessionTest::SetUp();
    keptLinks = Options::links;
    Options::links.uniqueGizmo = MpUnique;
    Options::links.goToPage = MpGoToPage;
    mpUniques = {{23, &gameList}, {24, &hostChat}, {25, &clientChat}};
    pagesShown.clear();
    mpSession = &net;
    keptSeason = config.seasonDir.Get();
    folder = MakeScratchFolder("zek_MpJoinWatch");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(WriteFileText((folder / "Season.GDB").string(), "x"));
    ASSERT_TRUE(WriteFileText((folder / "Other.gdb").string(), "x"));
    config.seasonDir.Set((folder.string() + "/").c_str());
    failureMessage.Set("");
    ClearFrontEndTexts();
  }
  void TearDown() override {
    mpSession = &netComm;
    Options::links = keptLinks;
    mpUniques.clear();
    config.seasonDir.Set(keptSeason.c_str());
    RemoveFolder(folder.string());
    failureMessage.Set("");
    ClearFrontEndTexts();
    SessionTest::TearDown();
  }

  // A plain node hosts a session whose description names that game database, and the session
  // under test joins it.
  mptest::RawNode &HostNaming(const char *gameDatabase, const char *hostPassword = "", const char *joinPassword = "") {
    mptest::RawNode &host = Raw();
    SessionDesc desc;
    net.BuildSessionDesc(desc);
    desc.SetText(DESC_GAME_NAME, 32, "Raw host");
    desc.SetText(DESC_GAME_DATABASE, 32, gameDatabase);
    Quillwire::PeerInfo info;
    info.SetName("Raw host");
    info.flags[3] = 16;
    info.SetUserData(desc.bytes, SESSION_DESC_BYTES);
    Quillwire::GameId id;
    id.Set("ZEK", "Q9", 1.0f);
    int32_t port = 0;
    EXPECT_EQ(host.net->Host(id, &info, hostPassword, &port), 0);
    host.net->SetAcceptingJoins(1);
    NetPlayer self = mptest::Player("Host", "CAR1.car", 0, true);
    self.flags |= NETPLAYER_SERVER;
    host.Publish(self);
    EXPECT_TRUE(net.JoinSession(At(port).c_str(), joinPassword));
    if (*hostPassword) return host;
    for (int i = 0; i < 100 && net.GetSessionState() != NETSTATE_JOINED; ++i) Run(0.02);
    EXPECT_EQ(net.GetSessionState(), NETSTATE_JOINED);
    return host;
  }
};

// The join watch takes a host whose game database is installed under the very same name; a
// name that differs only in letter case is a game this node does not have.
TEST_F(MpJoinWatch, TheHostsGameDatabaseMustMatchExactly) {
  HostNaming("SEASON.GDB");
  MultiplayerJoinButton join;
  join.countdown = 4.0f;
  gameList.AddRow("old row", nullptr, nullptr, "0", false);
  join.OnFrame();
  EXPECT_EQ(pagesShown, (std::vector<std::string>{"Join Failure Page"}));
  EXPECT_STREQ(failureMessage.Get(), "Game not available.  Host may be running an updated or modified game");
  EXPECT_EQ(join.countdown, 0.0f);
  EXPECT_NE(net.GetSessionState(), NETSTATE_JOINED) << "the session is left";
  EXPECT_EQ(game.authority, 3);
  EXPECT_EQ(gameList.RowCount(), 1) << "nothing of the client's entry happened";
}

TEST_F(MpJoinWatch, ASuccessfulJoinFreesTheSlotsAndShowsTheTeamSelection) {
  HostNaming("Season.GDB");
  for (int k = 0; k < SLOT_COUNT; ++k) slots[k].vehicle.control = CONTROL_PLAYER;
  dynMan.usedCount = 5;
  gameList.AddRow("server\tx", nullptr, nullptr, "0", false);
  hostChat.AddRow("a", nullptr, nullptr, nullptr, false);
  clientChat.AddRow("b", nullptr, nullptr, nullptr, false);
  MultiplayerJoinButton join;
  join.countdown = 2.0f;
  StartTrace(2);
  join.OnFrame();
  EXPECT_EQ(pagesShown, (std::vector<std::string>{"CLIENT TEAM SELECT"}));
  for (int k = 0; k < SLOT_COUNT; ++k) EXPECT_EQ(slots[k].vehicle.control, CONTROL_NONE) << k;
  EXPECT_EQ(dynMan.usedCount, 0);
  EXPECT_EQ(dynMan.slotsPrepared, 1);
  EXPECT_EQ(game.authority, 2);
  EXPECT_EQ(join.countdown, 0.0f);
  EXPECT_EQ(gameList.RowCount() + hostChat.RowCount() + clientChat.RowCount(), 0);
  const std::string text = TraceText();
  EXPECT_NE(text.find("Join Session was successful, setting local session description:"), std::string::npos);
  EXPECT_NE(text.find(" ** Session Name:  Raw host"), std::string::npos) << text;
}

// A refused join shows the session manager's text for its code on the failure page.
TEST_F(MpJoinWatch, ARefusedJoinShowsItsReason) {
  HostNaming("Season.GDB", "secret", "wrong");
  MultiplayerJoinButton join;
  join.countdown = 4.0f;
  for (int i = 0; i < 150 && pagesShown.empty(); ++i) {
    Run(0.02);
    join.OnFrame();
  }
  ASSERT_EQ(pagesShown, (std::vector<std::string>{"Join Failure Page"}));
  EXPECT_STREQ(failureMessage.Get(), "Bad password.");
  EXPECT_EQ(join.countdown, 0.0f);
  EXPECT_EQ(game.authority, 3);
}

// With nothing found the list holds one row that cannot be chosen, and the join stays off.
TEST_F(MpJoinWatch, AnEmptyListCannotBeChosen) {
  playerFile.gamelistAutoRefreshLAN.Set(false);
  gameList.OnPageShow();
  ASSERT_EQ(gameList.RowCount(), 1);
  EXPECT_STREQ(gameList.GetRowText(0), "No Games Available");
  EXPECT_FALSE(gameList.selectable);
  MultiplayerJoinButton join;
  join.OnFrame();
  EXPECT_TRUE(join.disabled);
  EXPECT_EQ(join.OnReleased(), 0);
  EXPECT_EQ(join.countdown, 0.0f) << "nothing to join";
  playerFile.gamelistAutoRefreshLAN.ResetToDefault();
}

// The typed address: private ones are queried and kept, public ones need the lobby's log-in
// (and then only where the OK/Cancel popup exists).
TEST_F(MpJoinWatch, AddServerByTheAddressRange) {
  ButtonGizmo okCancel(0);
  const struct {
    const char *typed;
    bool isPrivate;
  } cases[] = {{"10.1.2.3", true},      {"172.31.0.1", true},  {"192.168.1.5", true}, {"172.16.0.9:34300", true},
               {"172.32.0.1", false},   {"11.0.0.1", false},   {"192.169.0.1", false}, {"172.15.255.1", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(IsPrivateAddress(c.typed), c.isPrivate);
    pagesShown.clear();
    net.joinByAddress = false;
    playerFile.hostIPAddress.Set("");
    mpUniques[756] = &okCancel;
    SetFrontEndText(TEXT_HOST_ADDRESS, c.typed);
    MultiplayerAddServerButton add;
    add.OnReleased();
    if (c.isPrivate) {
      EXPECT_STREQ(playerFile.hostIPAddress.Get(), c.typed);
      EXPECT_TRUE(pagesShown.empty());
    } else {
      EXPECT_STREQ(playerFile.hostIPAddress.Get(), "");
      EXPECT_EQ(pagesShown, (std::vector<std::string>{"ZEK_ONLINE_LOGIN"}));
      EXPECT_TRUE(net.joinByAddress);
      // Without the popup's button nothing happens at all.
      pagesShown.clear();
      net.joinByAddress = false;
      mpUniques.erase(756);
      add.OnReleased();
      EXPECT_TRUE(pagesShown.empty());
      EXPECT_FALSE(net.joinByAddress);
    }
  }
  SetFrontEndText(TEXT_HOST_ADDRESS, "");
  pagesShown.clear();
  MultiplayerAddServerButton add;
  add.OnReleased();
  EXPECT_TRUE(pagesShown.empty()) << "an empty address does nothing";
  for (const char *bad : {"", "10", "1O.0.0.1", "x", "172..1", "1000.1.2.3"}) EXPECT_FALSE(IsPrivateAddress(bad)) << bad;
  // Names are looked up on the machine's own resolver (the in-memory network knows none).
  mpSession = &netComm;
  char dotted[64];
  DottedAddress("localhost", dotted, sizeof dotted);
  EXPECT_STREQ(dotted, "127.0.0.1") << "a name is looked up before the ranges are tested";
  DottedAddress("no-such-host.invalid:34297", dotted, sizeof dotted);
  EXPECT_STREQ(dotted, "no-such-host.invalid:34297") << "an unresolved name is kept as typed";
  DottedAddress("10.0.0.7:34297", dotted, sizeof dotted);
  EXPECT_STREQ(dotted, "10.0.0.7:34297");
  mpSession = &net;
  playerFile.hostIPAddress.ResetToDefault();
}

// A kick by chat command sends the menu's command word and the chosen slot as one plain chat
// line; without a chosen player nothing goes out.
TEST_F(MpJoinWatch, KickCommandIsTheCaptionFollowedByTheSlot) {
  mptest::RawNode &host = JoinAsClient();
  Run(0.2);
  host.Received();
  MultiplayerKickPlayerButton kick;
  kick.captions[2] = "/callvote kickplayer ";
  kick.OnReleased();
  Frame();
  Run(0.2);
  for (int type : mptest::Types(host.Received())) EXPECT_NE(type, MSG_CHAT) << "no player chosen: nothing is sent";
  kick.Choose(7, "Zed");
  EXPECT_EQ(kick.captions[0], "Zed");
  kick.OnReleased();
  Frame();
  Run(0.2);
  std::vector<std::string> chats;
  for (const PackedRecord &r : host.Received())
    if (r.GetClass() == RECORD_EVENT && r.GetType() == MSG_CHAT)
      chats.push_back(std::string(reinterpret_cast<const char *>(r.payload), size_t(r.GetLength())));
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].substr(0, chats[0].find('\0')), "/callvote kickplayer 7");
  EXPECT_EQ(kick.chosenSlot, -1);
  EXPECT_EQ(kick.captions[0], "select player");
}

// A lost host is told once, through the failure page; the mode buttons choose the enumeration.
TEST_F(MpJoinWatch, LostHostAndTheModeButtons) {
  net.lostConnection = true;
  MultiplayerModeButton online(1);
  online.OnFrame();
  EXPECT_EQ(pagesShown, (std::vector<std::string>{"Join Failure Page"}));
  EXPECT_STREQ(failureMessage.Get(), "Lost connection with the Host");
  EXPECT_FALSE(net.lostConnection);
  online.OnFrame();
  EXPECT_EQ(pagesShown.size(), 1u) << "once per loss";
  net.joinByAddress = true;
  online.OnReleased();
  EXPECT_EQ(playerFile.multiplayerEnumType.value, 1);
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_MULTIPLAYER);
  EXPECT_FALSE(net.joinByAddress);
  MultiplayerModeButton direct(0);
  direct.OnReleased();
  EXPECT_EQ(playerFile.multiplayerEnumType.value, 0);
  playerFile.multiplayerEnumType.ResetToDefault();
  playerFile.settingsType.ResetToDefault();
}

// Hosting from the settings: the typed name, the race's laps scaled by the fraction, the slots
// freed for the session's own field and the session started on the host's monitor.
TEST_F(MpJoinWatch, HostingPutsTheScaledLapsIntoTheDescription) {
  trackDatabase.Clear();
  gameDatabase.Clear();
  DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
  DataTreeNode *race = gameDatabase.AddNode("TestRace", nullptr, nullptr, races);
  gameDatabase.AddNode("RaceLaps", "20", nullptr, race);
  gameDatabase.AddNode("RaceTime", "90", nullptr, race);
  trackDatabase.count = 1;
  SafeCopy(trackDatabase.entries[0].raceName, "TestRace");
  trackDatabase.SetCurrent(0);
  playerFile.settingsType.Set(GAMETYPE_MULTIPLAYER);
  playerFile.raceLength[GAMETYPE_MULTIPLAYER].Set(0.5f);
  playerFile.raceDistanceInLaps.Set(true);
  SetFrontEndText(TEXT_GAME_NAME, "Cup Night");
  for (int k = 0; k < SLOT_COUNT; ++k) slots[k].vehicle.control = CONTROL_AI;
  hostChat.AddRow("old", nullptr, nullptr, nullptr, false);
  frontEndState = 0;
  MultiplayerSettingsOKButton ok;
  ok.OnReleased();
  EXPECT_EQ(S().state, NETSTATE_HOST);
  SessionDesc desc;
  ASSERT_TRUE(net.GetHostSessionDesc(desc));
  EXPECT_EQ(desc.U16(DESC_RACE_LAPS), 11);
  char name[32];
  desc.GetText(DESC_GAME_NAME, 32, name, sizeof name);
  EXPECT_STREQ(name, "Cup Night");
  EXPECT_EQ(pagesShown, (std::vector<std::string>{"MONITOR_MPHOST"}));
  EXPECT_EQ(frontEndState, 1);
  for (int k = 0; k < SLOT_COUNT; ++k) EXPECT_EQ(slots[k].vehicle.control, CONTROL_NONE) << k;
  EXPECT_EQ(hostChat.RowCount(), 0);
  frontEndState = 0;
  trackDatabase.Clear();
  gameDatabase.Clear();
  playerFile.settingsType.ResetToDefault();
  playerFile.raceLength[GAMETYPE_MULTIPLAYER].ResetToDefault();
  playerFile.raceDistanceInLaps.ResetToDefault();
}

// A timed race: the race's minutes scaled by the fraction, the start hour and the start mode
// (the formation-lap box writes the value in place) all go into the hosted description.
TEST_F(MpJoinWatch, HostingPutsTheStartAndTheTimedLengthIntoTheDescription) {
  trackDatabase.Clear();
  gameDatabase.Clear();
  DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
  DataTreeNode *race = gameDatabase.AddNode("TestRace", nullptr, nullptr, races);
  gameDatabase.AddNode("RaceLaps", "20", nullptr, race);
  gameDatabase.AddNode("RaceTime", "90", nullptr, race);
  trackDatabase.count = 1;
  SafeCopy(trackDatabase.entries[0].raceName, "TestRace");
  trackDatabase.SetCurrent(0);
  playerFile.settingsType.Set(GAMETYPE_MULTIPLAYER);
  playerFile.raceLength[GAMETYPE_MULTIPLAYER].Set(0.5f);
  playerFile.raceDistanceInLaps.Set(false);
  playerFile.raceStartHour.Set(9);
  playerFile.startMode.value = 1;
  SetFrontEndText(TEXT_GAME_NAME, "Dusk Cup");
  frontEndState = 0;
  MultiplayerSettingsOKButton ok;
  ok.OnReleased();
  SessionDesc desc;
  ASSERT_TRUE(net.GetHostSessionDesc(desc));
  EXPECT_EQ(desc.U16(DESC_RACE_MINUTES), 45);
  EXPECT_EQ(desc.U8(DESC_START_HOUR), 9);
  EXPECT_EQ(desc.U8(DESC_RACE_START), 1);
  frontEndState = 0;
  trackDatabase.Clear();
  gameDatabase.Clear();
  playerFile.settingsType.ResetToDefault();
  playerFile.raceLength[GAMETYPE_MULTIPLAYER].ResetToDefault();
  playerFile.raceDistanceInLaps.ResetToDefault();
  playerFile.raceStartHour.ResetToDefault();
  playerFile.startMode.ResetToDefault();
}

// The host's qualifying order: the field fills the left pane in the session's order; double
// clicks move every name across in turn, a drop inserts before the row under it, and the order
// enacted gives places 1, 2, 3 ... only once the left pane is empty.
TEST_F(MpJoinWatch, QualifyingOrderMovesAndEnacts) {
  const char *names[] = {"Ann", "Bob", "Cy", "Dee"};
  const int order[] = {3, 0, 2, 5};
  for (int i = 0; i < 4; ++i) {
    slots[order[i]].SetDriverName(0, names[i], false);
    dynMan.order[i] = &slots[order[i]];
  }
  dynMan.usedCount = 4;
  QualifyingOrderList left(1), right(0);
  left.OnPageShow();
  right.OnPageShow();
  left.Tick();
  right.Tick();
  ASSERT_EQ(left.RowCount(), 4);
  EXPECT_STREQ(left.GetRowText(0), "Ann");
  EXPECT_EQ(right.RowCount(), 0);
  QualifyingOrderButton enact(0);
  enact.OnFrame();
  EXPECT_TRUE(enact.disabled) << "players are left to place";
  EXPECT_FALSE(EnactQualifyingOrder());
  // Row 0 of the left pane three times: Ann, Bob, Cy in that order.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(MoveQualifyingEntry(1, 0, 0, QUAL_ORDER_ENTRIES));
  // Dee dropped onto the second row of the right pane goes before Bob.
  ASSERT_TRUE(MoveQualifyingEntry(1, 0, 0, 1));
  EXPECT_FALSE(MoveQualifyingEntry(1, 0, 0, 0)) << "nothing left to move";
  right.Tick();
  left.Tick();
  EXPECT_EQ(left.RowCount(), 0);
  std::vector<std::string> rows;
  for (int i = 0; i < right.RowCount(); ++i) rows.push_back(right.GetRowText(i));
  EXPECT_EQ(rows, (std::vector<std::string>{"Ann", "Dee", "Bob", "Cy"}));
  enact.OnFrame();
  EXPECT_FALSE(enact.disabled);
  enact.OnReleased();
  EXPECT_EQ(slots[3].scoring.gridPosition, 1);
  EXPECT_EQ(slots[5].scoring.gridPosition, 2);
  EXPECT_EQ(slots[0].scoring.gridPosition, 3);
  EXPECT_EQ(slots[2].scoring.gridPosition, 4);
  // A driver without a name leaves the pane instead of showing an empty row.
  slots[5].SetDriverName(0, "", false);
  right.shownCount = -1;
  right.Tick();
  EXPECT_EQ(right.RowCount(), 3);
  EXPECT_EQ(QualifyingPane(0)[1], 0);
  EXPECT_TRUE(right.CanAcceptDrop("Qual Order Object"));
  EXPECT_FALSE(right.CanAcceptDrop("Qual Order Objects"));
}

// After a race the chat page of the node's role; outside multiplayer the button is hidden and
// does nothing. Macros show only where the server does not drive.
TEST_F(MpJoinWatch, PostRaceChatFollowsTheRoleAndMacrosTheServer) {
  PostRaceChatButton chat;
  MultiplayerChatMacroButton macro;
  playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
  chat.OnPageShow();
  EXPECT_FALSE(chat.visible);
  chat.OnReleased();
  EXPECT_TRUE(pagesShown.empty());
  playerFile.settingsType.Set(GAMETYPE_MULTIPLAYER);
  chat.OnPageShow();
  EXPECT_TRUE(chat.visible);
  chat.OnReleased();
  Host();
  chat.OnReleased();
  EXPECT_EQ(pagesShown, (std::vector<std::string>{"MPCLIENTCHAT", "MPHOSTCHAT"}));
  macro.OnPageShow();
  EXPECT_FALSE(macro.visible) << "this host drives";
  playerFile.settingsType.ResetToDefault();
}

// The race length a hosted session announces.
TEST(MpHostedRace, LapsOrMinutesFromTheRaceAndTheFraction) {
  const struct {
    bool inLaps;
    int laps, minutes;
    float fraction;
    int wantLaps, wantMinutes;
  } cases[] = {{true, 20, 0, 0.5f, 11, 0}, {true, 20, 0, 1.0f, 21, 0}, {true, 7, 0, 0.1f, 1, 0},
               {false, 20, 90, 0.5f, 5, 45}, {false, 20, 45, 0.25f, 5, 11}};
  for (const auto &c : cases) {
    SessionDesc desc;
    desc.SetU16(DESC_RACE_LAPS, 5);
    SetHostedRaceLength(desc, c.inLaps, c.laps, c.minutes, c.fraction);
    EXPECT_EQ(desc.U16(DESC_RACE_LAPS), c.wantLaps) << c.laps << " " << c.fraction;
    EXPECT_EQ(desc.U16(DESC_RACE_MINUTES), c.wantMinutes) << c.minutes << " " << c.fraction;
  }
}

// The host's text fields are cut at their field's end whatever the peer sent.
TEST(MpHostedRace, TheHostsTextsAreHeldToTheirFields) {
  uint8_t bytes[SESSION_DESC_BYTES];
  memset(bytes, 'A', sizeof bytes);
  HostDescView view;
  ASSERT_TRUE(ReadHostDescView(bytes, sizeof bytes, view));
  EXPECT_EQ(std::string(view.name), std::string(31, 'A'));
  EXPECT_EQ(std::string(view.scene), std::string(31, 'A'));
  EXPECT_EQ(std::string(view.gameDatabase), std::string(31, 'A'));
  EXPECT_EQ(view.maxPlayers, 'A');
  EXPECT_FALSE(ReadHostDescView(bytes, SESSION_DESC_BYTES - 1, view));
  EXPECT_STREQ(view.name, "");
}

}  // namespace
