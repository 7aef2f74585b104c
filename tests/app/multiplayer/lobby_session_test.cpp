// The session manager with a lobby client in place (the scripted double): the hosting node
// reports its session to a logged-in lobby, its player record carries the account's public
// id, and a lost lobby reaches the front end through the callback mutex.
#include <gtest/gtest.h>

#include "multiplayer/cgarageonline.h"
#include "tests/app/multiplayer/scripted_lobby.h"
#include "tests/app/multiplayer/session_fixture.h"

using namespace ktrn;
using namespace mptest;

TEST_F(SessionTest, AHostReportsToALoggedInLobbyAndCarriesItsPublicId) {
  auto *scripted = new lobbytest::ScriptedLobby(net.GetLobbyCallbacks());
  CGarageOnline *oldGarage = net.setupGarage;
  net.SetLobbyClient(scripted);
  ASSERT_EQ(net.lobby, scripted);
  ASSERT_NE(net.setupGarage, nullptr);
  EXPECT_NE(net.setupGarage, oldGarage);
  scripted->publicId = "abc1234";
  scripted->results["Login"] = {8, 0};
  EXPECT_EQ(net.lobby->Login("user", "pw", 1, 0, 1, 0, 0, ""), 8);
  EXPECT_EQ(net.lobby->Login("user", "pw", 1, 0, 1, 0, 0, ""), 0);

  int lost = 0;
  scripted->onCall = [&](const std::string &call, const LobbyCallbacks &cb) {
    if (call != "NextSession") return;
    // The lobby's news arrives while the front end's frame holds the mutex on this thread's
    // behalf: it is taken and given back.
    EXPECT_TRUE(net.callbackMutex.try_lock());
    net.callbackMutex.unlock();
    cb.lobbyLost(cb.context);
    lost++;
  };
  StartTrace(2);
  Host();
  EXPECT_EQ(lost, 1);
  ASSERT_FALSE(scripted->calls.empty());
  EXPECT_EQ(scripted->calls.back(), "NextSession " + std::to_string(game.sessionKind));
  EXPECT_NE(TraceText().find("Lobby connection lost"), std::string::npos);

  NetPlayer self;
  ASSERT_TRUE(net.GetLocalPlayer(self));
  char id[8];
  for (int n = 0; n < 8; n++) id[n] = char(~self.identity[n]);
  id[7] = 0;
  EXPECT_STREQ(id, "abc1234");
  EXPECT_EQ(self.identity[7], 0);

  // Logged out: the next record carries no identity.
  net.lobby->Logout();
  ASSERT_TRUE(net.PublishLocalPlayer());
  ASSERT_TRUE(net.GetLocalPlayer(self));
  EXPECT_EQ(self.identity[0], 0);
}
