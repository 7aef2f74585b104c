// The lobby and garages that cannot be reached, and the session manager's lobby callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "gamesetup/dictionary.h"
#include "multiplayer/cgarageonline.h"
#include "multiplayer/cinet.h"
#include "multiplayer/netcomm.h"

using namespace ktrn;

// A NetComm built on its own gets a lobby client and two garages that still answer each call:
// logins give LOBBY_NO_CONNECTION, queries give false or zero, and texts come back empty, so a
// caller needs no null check.
TEST(OfflineLobby, AnswersAsALobbyThatCannotBeReached) {
  NetComm net;
  ASSERT_NE(net.lobby, nullptr);
  CINet &lobby = *net.lobby;
  char text[64];
  EXPECT_EQ(lobby.Login("user", "pw", 0, 1, 1, 1, 1, ""), LOBBY_NO_CONNECTION);
  EXPECT_EQ(lobby.SetupsLogin("user", "pw"), LOBBY_NO_CONNECTION);
  EXPECT_EQ(lobby.Register("user", "pw"), LOBBY_NO_CONNECTION);
  EXPECT_EQ(lobby.ReLogin("user", "pw", true), LOBBY_NO_CONNECTION);
  EXPECT_FALSE(lobby.IsLoggedIn());
  EXPECT_FALSE(lobby.PopulatingRooms());
  EXPECT_FALSE(lobby.RoomExists("room"));
  // For these three calls only a nonzero result is required; the exact code is left open.
  EXPECT_NE(lobby.CreateRoom(LobbyRoomValues()), 0);
  EXPECT_NE(lobby.JoinRoom("room", "track"), 0);
  EXPECT_NE(lobby.JoinChatRoom("room", ""), 0);
  EXPECT_EQ(lobby.RoomIPCount("room"), 0);
  EXPECT_FALSE(lobby.IsSubscriptionServer());
  EXPECT_FALSE(lobby.UpdateAvailable());
  EXPECT_FALSE(lobby.DownloadStarted());
  EXPECT_FALSE(lobby.DownloadUpdate());
  // The buffer is filled first, so an empty string afterwards proves that the call wrote it and
  // did not just leave it alone.
  strcpy(text, "stale");
  lobby.GetNews(text, sizeof text);
  EXPECT_STREQ(text, "");
  strcpy(text, "stale");
  lobby.GetPublicId(text, sizeof text);
  EXPECT_STREQ(text, "");
  strcpy(text, "stale");
  lobby.PathToExecute(text, sizeof text);
  EXPECT_STREQ(text, "");

  // Connect gives 1 here, and the lists stay empty while both transfers give GARAGE_NO_CONNECTION.
  for (CGarageOnline *garage : {net.setupGarage, net.timeTrialGarage}) {
    ASSERT_NE(garage, nullptr);
    EXPECT_EQ(garage->Connect(), 1);
    EXPECT_EQ(garage->GetFileCount(), 0);
    EXPECT_EQ(garage->GetFolderCount(), 0);
    EXPECT_EQ(garage->DownloadFile("a.svm"), GARAGE_NO_CONNECTION);
    EXPECT_EQ(garage->UploadFile("me", "x", "a.svm"), GARAGE_NO_CONNECTION);
    strcpy(text, "stale");
    garage->GetFileDetails(0, text, sizeof text);
    EXPECT_STREQ(text, "");
  }
}

TEST(OfflineLobby, ConstructionTranslatesItsTextsAndSetsUpTheGarages) {
  // The entries must be in the global dictionary before NetComm is constructed, since the texts
  // are looked up then. It is emptied again before the checks, so the lobby and garages have to
  // give their texts without it.
  dictionary.Clear();
  ASSERT_EQ(dictionary.AddEntry("Downloading", "Laden"), 0);
  ASSERT_EQ(dictionary.AddEntry("NEWS_LANGUAGE", "DE"), 0);
  ASSERT_EQ(dictionary.AddEntry("Rated By", "Bewertet von"), 0);
  NetComm net;
  dictionary.Clear();
  // The cast gives null for any other kind of client, and the assertion then ends the test before
  // the pointer is used.
  auto *lobby = dynamic_cast<OfflineINet *>(net.lobby);
  ASSERT_NE(lobby, nullptr);
  EXPECT_STREQ(lobby->GetProduct(), "ZEK Q9 Dozazevir");
  EXPECT_STREQ(lobby->GetDownloadText(11), "Laden");
  EXPECT_STREQ(lobby->GetDownloadText(0), "");  // no translation: passed empty
  EXPECT_STREQ(lobby->GetDownloadText(13), "");
  EXPECT_STREQ(lobby->GetNewsLanguage(), "DE");

  auto *setups = dynamic_cast<OfflineGarage *>(net.setupGarage);
  auto *trials = dynamic_cast<OfflineGarage *>(net.timeTrialGarage);
  ASSERT_TRUE(setups && trials);
  EXPECT_EQ(setups->GetLobby(), net.lobby);
  EXPECT_STREQ(setups->GetColumnText(5), "Bewertet von");
  EXPECT_STREQ(setups->GetColumnText(0), "");
  EXPECT_STREQ(setups->GetExtension(), ".svm");
  EXPECT_STREQ(setups->GetFolder(), "setups");
  EXPECT_EQ(setups->GetSizeLimit(), 5000);
  EXPECT_STREQ(setups->GetRatingKey(), "RATE_SETUP");
  EXPECT_TRUE(setups->GetSetup().flag);
  EXPECT_FALSE(setups->GetSetup().lastFlag);
  EXPECT_STREQ(trials->GetExtension(), ".HQL");
  EXPECT_STREQ(trials->GetFolder(), "timetrials");
  EXPECT_EQ(trials->GetSizeLimit(), 256000);
  EXPECT_STREQ(trials->GetRatingKey(), "RATE_TIMETRIAL");
  EXPECT_FALSE(trials->GetSetup().flag);
  EXPECT_TRUE(trials->GetSetup().lastFlag);
  EXPECT_NE(setups->GetSetup().listCallback, trials->GetSetup().listCallback);
}

TEST(OfflineLobby, ACallbackWaitsWhileTheFrontEndHoldsTheMutex) {
  NetComm net;
  LobbyCallbacks cb = net.GetLobbyCallbacks();
  ASSERT_EQ(cb.context, &net);
  std::atomic<int> done{0};
  // The mutex is taken before the thread starts; otherwise the callbacks could finish first and
  // done would already be 1.
  std::unique_lock<std::mutex> frame(net.callbackMutex);
  std::thread lobbyThread([&] {
    cb.roomUpdate(cb.context, "Room", "text", 0, 6, 3, 16, nullptr, false, true);
    cb.unused19(cb.context, 5);
    // Set only after both callbacks have returned, so 0 means that at least one is still waiting.
    done = 1;
  });
  // Gives the thread time to reach the mutex. A slow start cannot fail the check, as done is then
  // still 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(done.load(), 0);
  // Unlocking has to come before the join, or each thread would wait for the other forever. The
  // check above is an EXPECT, so a failure still gets here and the thread is joined.
  frame.unlock();
  lobbyThread.join();
  EXPECT_EQ(done.load(), 1);
  // Every one of the twenty is there and gives the mutex back.
  EXPECT_TRUE(cb.chatLine && cb.chatMark && cb.chatOpen && cb.usersClear && cb.roomsClear &&
              cb.userUpdate && cb.roomUpdate && cb.roomRemove && cb.userRemove && cb.lobbyLost &&
              cb.usersPopulating && cb.usersPopulated && cb.roomsPopulating && cb.roomsPopulated &&
              cb.unused15 && cb.unused16 && cb.driverUpdate && cb.unused18 && cb.unused19 &&
              cb.driverRemove);
  cb.lobbyLost(cb.context);
  // Succeeds only if lobbyLost released the mutex; the lock is given back because a mutex must not
  // be destroyed while held.
  EXPECT_TRUE(net.callbackMutex.try_lock());
  net.callbackMutex.unlock();
}
