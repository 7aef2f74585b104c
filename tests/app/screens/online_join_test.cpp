// The online lobby's room join and the join-password OK button against the session manager on
// the in-memory network: a plain node hosts, a lobby double names its address. A room joined
// through the lobby enters the session exactly as a LAN join does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gui/buttongizmo.h"
#include "gui/options.h"
#include "multiplayer/cinet.h"
#include "screens/apptextinput.h"
#include "screens/multiplayergamelist.h"
#include "screens/multiplayersession.h"
#include "screens/onlinelobby.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/app/multiplayer/session_fixture.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

std::map<int, Gizmo *> joinUniques;
std::vector<std::string> joinPages;
Gizmo *JoinUnique(int number) {
  auto it = joinUniques.find(number);
  return it == joinUniques.end() ? nullptr : it->second;
}
void JoinGoToPage(const char *page) { joinPages.push_back(page ? page : ""); }

// A lobby whose rooms all live at one address; it writes down what it was asked.
class RoomLobby : public OfflineINet {
public:
  int port = 0;
  int joinRoomResult = LOBBY_OK;
  std::vector<std::string> addressAsked, joinedRooms;
  bool IsLoggedIn() override { return true; }
  bool RoomPassword(const char *) override { return true; }
  int RoomIPCount(const char *) override { return 1; }
  void RoomIPAddress(const char *room, int, char *out, size_t size) override {
    addressAsked.push_back(room);
    SafeCopy(out, "127.0.0.1", size - 1);
  }
  int RoomPort(const char *) override { return port; }
  int JoinRoom(const char *session, const char *) override {
    joinedRooms.push_back(session);
    return joinRoomResult;
  }
};

class OnlineRoomJoinWatch : public mptest::SessionTest {
protected:
  OptionsLinks keptLinks;
  std::string keptSeason, keptSeasonDir;
  std::filesystem::path folder;
  OnlineGameList rooms;
  ChatOutputList hostChat, clientChat, lobbyChat;
  MPPleviMessageText portal;
  RoomLobby *lobby = nullptr;

  void SetUp() override {
    SessionTest::SetUp();
    keptLinks = Options::links;
    Options::links.uniqueGizmo = JoinUnique;
    Options::links.goToPage = JoinGoToPage;
    joinUniques = {{24, &hostChat}, {25, &clientChat}, {34, &lobbyChat}, {36, &rooms}, {581, &portal}};
    joinPages.clear();
    mpSession = &net;
    lobby = new RoomLobby;
    net.SetLobbyClient(lobby);
    net.inLobby = true;
    keptSeason = playerFile.seasonFolder.Get();
    folder = MakeScratchFolder("zek_OnlineRoomJoinWatch");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(WriteFileText((folder / "Season.GDB").string(), "x"));
    // The program copies its season folder into the profile: both name the scratch folder.
    keptSeasonDir = config.seasonDir.Get();
    playerFile.seasonFolder.Set((folder.string() + "/").c_str());
    config.seasonDir.Set((folder.string() + "/").c_str());
    failureMessage.Set("");
    ClearFrontEndTexts();
  }
  void TearDown() override {
    net.inLobby = false;
    mpSession = &netComm;
    Options::links = keptLinks;
    joinUniques.clear();
    playerFile.seasonFolder.Set(keptSeason.c_str());
    config.seasonDir.Set(keptSeasonDir.c_str());
    RemoveFolder(folder.string());
    failureMessage.Set("");
    ClearFrontEndTexts();
    SessionTest::TearDown();
  }

  // A plain node hosts "Raw host" with that game database and password; the lobby names it.
  void Host(const char *gameDatabase, const char *password) {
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
    ASSERT_EQ(host.net->Host(id, &info, password, &port), 0);
    host.net->SetAcceptingJoins(1);
    NetPlayer self = mptest::Player("Host", "CAR1.car", 0, true);
    self.flags |= NETPLAYER_SERVER;
    host.Publish(self);
    lobby->port = port;
  }

  // Frames of the button until the join is over (at most 4 s of network time).
  void Frames(ButtonGizmo &button) {
    for (int i = 0; i < 200; ++i) {
      Run(0.02);
      button.OnFrame();
      if (!joinPages.empty()) return;
    }
  }
};

// The room chosen in the lobby is joined at the address the lobby names; once the host is
// reached the client enters the session as a LAN join does.
TEST_F(OnlineRoomJoinWatch, AJoinedRoomEntersTheSessionAsTheLanJoinDoes) {
  Host("Season.GDB", "");
  for (int k = 0; k < SLOT_COUNT; ++k) slots[k].vehicle.control = CONTROL_PLAYER;
  dynMan.usedCount = 5;
  dynMan.slotsPrepared = 0;
  game.authority = 3;
  rooms.AddPlainRow("Raw host\tMonza\tRace\t1\t30", nullptr, nullptr, nullptr, false);
  rooms.SelectRow(1, false);
  hostChat.AddRow("a", nullptr, nullptr, nullptr, false);
  lobbyChat.AddRow("b", nullptr, nullptr, nullptr, false);
  OnlineJoinButton join;
  ASSERT_TRUE(join.Begin("Raw host"));
  StartTrace(2);
  Frames(join);
  EXPECT_EQ(joinPages, (std::vector<std::string>{"CLIENT TEAM SELECT"}));
  EXPECT_EQ(lobby->joinedRooms, (std::vector<std::string>{"Raw host"}));
  for (int k = 0; k < SLOT_COUNT; ++k) EXPECT_EQ(slots[k].vehicle.control, CONTROL_NONE) << k;
  EXPECT_EQ(dynMan.usedCount, 0);
  EXPECT_EQ(dynMan.slotsPrepared, 1) << "the session's cars come from outside";
  EXPECT_EQ(game.authority, 2);
  EXPECT_EQ(rooms.RowCount() + hostChat.RowCount() + lobbyChat.RowCount(), 0);
  EXPECT_EQ(join.nextAddress, -1);
  EXPECT_NE(TraceText().find(" ** Session Name:  Raw host"), std::string::npos);
}

// The lobby refusing the room (track not installed) leaves the session: no client entry.
TEST_F(OnlineRoomJoinWatch, ARoomTheLobbyRefusesIsLeft) {
  Host("Season.GDB", "");
  lobby->joinRoomResult = LOBBY_JOIN_NO_TRACK;
  game.authority = 3;
  OnlineJoinButton join;
  ASSERT_TRUE(join.Begin("Raw host"));
  Frames(join);
  EXPECT_EQ(joinPages, (std::vector<std::string>{"Join Failure Page"}));
  EXPECT_STREQ(failureMessage.Get(), "Cannot join game - track not installed.");
  EXPECT_EQ(game.authority, 3);
  EXPECT_NE(net.GetSessionState(), NETSTATE_JOINED);
}

// The password OK button: the typed password decides; the room is the portal's when it handed
// one over, else the list's choice; a player from the portal hears the outcome once.
TEST_F(OnlineRoomJoinWatch, PasswordButtonJoinsWithTheTypedPasswordAndTellsThePortal) {
  struct Case {
    const char *typed;
    bool portalRoom;
    const char *page, *failure, *portalText;
    int portalState;
  } cases[] = {
      {"secret", false, "CLIENT TEAM SELECT", "", "Server Joined. Return to Plevi", 8},
      {"secret", true, "CLIENT TEAM SELECT", "", "Server Joined. Return to Plevi", 8},
      {"wrong", false, "Join Failure Page", "Bad password.", "Failed to Join Server. Return to Plevi", 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.portalRoom ? " portal" : " list"));
    net.LeaveSession();
    raw.clear();
    Run(0.1);
    Host("Season.GDB", "secret");
    joinPages.clear();
    failureMessage.Set("");
    lobby->addressAsked.clear();
    rooms.ClearRows();
    rooms.AddPlainRow("Listed room\tMonza\tRace\t1\t30", nullptr, nullptr, nullptr, false);
    rooms.SelectRow(1, false);
    portal.fromPortal = true;
    portal.portalState = c.portalRoom ? 2 : 0;
    SafeCopy(portal.room, c.portalRoom ? "Portal room" : "");
    SetFrontEndText(TEXT_JOIN_PASSWORD, c.typed);
    MultiplayerPasswordOKButton ok;
    EXPECT_EQ(ok.nextAddress, -2);
    ok.OnFrame();
    EXPECT_EQ(portal.portalState, c.portalRoom ? 2 : 0) << "nothing is reported before a press";
    ok.OnPressed();
    ASSERT_FALSE(lobby->addressAsked.empty());
    EXPECT_EQ(lobby->addressAsked[0], c.portalRoom ? "Portal room" : "Listed room");
    Frames(ok);
    EXPECT_EQ(joinPages, (std::vector<std::string>{c.page}));
    EXPECT_STREQ(failureMessage.Get(), c.failure);
    EXPECT_STREQ(portal.GetCaption(), c.portalText);
    EXPECT_EQ(portal.portalState, c.portalState);
    // Reported once: later frames change nothing.
    portal.portalState = 0;
    ok.OnFrame();
    EXPECT_EQ(portal.portalState, 0);
  }
}

// Outside the lobby the same button is the LAN join: no lobby room is asked for, and the join
// it started is watched into the session as the game list's join button does.
TEST_F(OnlineRoomJoinWatch, PasswordButtonOutsideTheLobbyIsTheLanJoin) {
  net.inLobby = false;
  Host("Season.GDB", "secret");
  MultiplayerGameList list;
  joinUniques[23] = &list;
  list.Fill();
  ASSERT_FALSE(list.selectable) << "no server listed";
  SetFrontEndText(TEXT_JOIN_PASSWORD, "secret");
  MultiplayerPasswordOKButton ok;
  ok.OnPressed();
  EXPECT_EQ(ok.lan.countdown, 0.0f) << "nothing chosen, nothing joined";
  EXPECT_TRUE(lobby->addressAsked.empty()) << "no lobby room is asked for";
  // A join under way (as the LAN press starts it) ends in the client's entry.
  ASSERT_TRUE(net.JoinSession(At(lobby->port).c_str(), "secret"));
  ok.lan.countdown = 4.0f;
  Frames(ok);
  EXPECT_EQ(joinPages, (std::vector<std::string>{"CLIENT TEAM SELECT"})) << failureMessage.Get();
  EXPECT_EQ(game.authority, 2);
  EXPECT_TRUE(lobby->joinedRooms.empty());
  joinUniques.erase(23);
}

}  // namespace
