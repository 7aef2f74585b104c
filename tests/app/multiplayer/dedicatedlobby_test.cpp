// The dedicated server in the online lobby against the scripted lobby: the log-in at start with
// every log-in and registration result, the room check, the re-login thread's results, its
// retries and waits on a played clock, its close, and the reload its reopened room asks for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/dedicatedserver.h"
#include "multiplayer/lobbyrelogin.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/operatorconsole.h"
#include "platform/sys_instance.h"
#include "tests/app/multiplayer/scripted_lobby.h"

using namespace ktrn;

namespace {

// Time that passes only when someone sleeps; safe from the re-login thread.
class PlayedClock : public DedicatedClock {
public:
  std::atomic<double> now{100.0};
  double Now() override { return now; }
  void Sleep(double seconds) override { now = now + seconds; }
};

// The scripted lobby with a room list that may still be arriving, and its closed callback seen.
class Lobby : public lobbytest::ScriptedLobby {
public:
  bool populating = false;
  Lobby() : ScriptedLobby(LobbyCallbacks()) {}
  bool PopulatingRooms() override { return populating; }
  void (*ClosedCallback())(void *) { return closedCallback; }
};

std::string Join(const std::vector<std::string> &calls) {
  std::string all;
  for (const std::string &c : calls) all += (all.empty() ? "" : ", ") + c;
  return all;
}

const char kCouldNotConnect[] = "Could not connect to the server!  Cannot Broadcast to Lobby.";
const char kIncorrectPassword[] = "Login Failed. Incorrect Password ! Cannot Broadcast to Lobby";

struct LoginCase {
  std::vector<int> login, reg;
  bool in;
  const char *calls;
  const char *message;  // "" for none
};

TEST(DedicatedLobbyStart, EveryLoginAndRegisterResult) {
  const LoginCase cases[] = {
      {{0}, {}, true, "Login srv7", ""},
      {{1}, {}, false, "Login srv7", kCouldNotConnect},
      {{2}, {}, false, "Login srv7", "Version check failed!  Cannot Broadcast to Lobby."},
      {{7}, {}, false, "Login srv7", "Login Failed: General Error!  Cannot Broadcast to Lobby."},
      {{10}, {}, false, "Login srv7", "Could not find server!  Cannot Broadcast to Lobby."},
      {{42}, {}, false, "Login srv7", ""},
      {{8, 0}, {0}, true, "Login srv7, Register srv7, Login srv7", ""},
      {{8, 1}, {0}, false, "Login srv7, Register srv7, Login srv7", ""},
      {{8}, {1}, false, "Login srv7, Register srv7",
       "Registration Failed: Could not connect to the server ! Cannot Broadcast to Lobby"},
      {{8}, {2}, false, "Login srv7, Register srv7",
       "Registration Failed: Version check failed ! Cannot Broadcast to Lobby"},
      {{8}, {3}, false, "Login srv7, Register srv7", kIncorrectPassword},
      {{8}, {6}, false, "Login srv7, Register srv7", "Registration Failed ! Cannot Broadcast to Lobby"},
      {{8}, {10}, false, "Login srv7, Register srv7", "Could not find server !  Cannot Broadcast to Lobby."},
      {{8}, {42}, false, "Login srv7, Register srv7", ""},
  };
  for (const LoginCase &c : cases) {
    SCOPED_TRACE(c.calls + std::string(" -> ") + c.message);
    DedicatedServer server;
    PlayedClock clock;
    Lobby lobby;
    server.clock = &clock;
    server.lobbyClient = &lobby;
    server.settings.lobbyBroadcast = 1;
    server.settings.difficultyMode = 1;
    SafeCopy(server.lobbyUserName, "srv7");
    lobby.results["Login"] = c.login;
    lobby.results["Register"] = c.reg;
    EXPECT_EQ(server.LogInToLobby(), c.in);
    EXPECT_EQ(server.lobbyLoggedIn.load(), c.in);
    EXPECT_EQ(netComm.lobbyFlags[0], c.in ? 1 : 0);
    EXPECT_EQ(Join(lobby.calls), c.calls);
    EXPECT_EQ(server.lastMessage, c.message);
    // The settings before the log-in; logged in, the re-login waits for a dropped connection.
    EXPECT_STREQ(lobby.GetServerName(), "SEMIPRO_SERVER.txt");
    EXPECT_EQ(lobby.GetDifficulty(), 1);
    EXPECT_TRUE(lobby.GetDedicated());
    EXPECT_EQ(lobby.GetLobbyTimeout(), 20);
    EXPECT_EQ(lobby.ClosedCallback(), c.in ? &LobbyRelogin::Start : nullptr);
  }
}

TEST(DedicatedLobbyStart, NoBroadcastNoLoginAndARoomListThatNeverComes) {
  DedicatedServer server;
  PlayedClock clock;
  Lobby lobby;
  server.clock = &clock;
  server.lobbyClient = &lobby;
  SafeCopy(server.lobbyUserName, "srv1");
  server.settings.lobbyBroadcast = 0;
  EXPECT_FALSE(server.LogInToLobby());
  EXPECT_TRUE(lobby.calls.empty());

  // Logged in, but the rooms never finish arriving: after the time-out the server goes on
  // without the lobby.
  server.settings.lobbyBroadcast = 1;
  lobby.populating = true;
  lobby.results["Login"] = {0};
  const double before = clock.now;
  EXPECT_FALSE(server.LogInToLobby());
  EXPECT_FALSE(server.lobbyLoggedIn);
  EXPECT_GE(clock.now - before, 20.0);
  EXPECT_LT(clock.now - before, 21.0);
  EXPECT_EQ(Join(lobby.calls), "Login srv1, Logout");
}

TEST(DedicatedLobbyStart, ServerNameTextsAndInstanceNumbers) {
  EXPECT_STREQ(DedicatedServer::ServerNameText(0), "ARCADE_SERVER.txt");
  EXPECT_STREQ(DedicatedServer::ServerNameText(1), "SEMIPRO_SERVER.txt");
  EXPECT_STREQ(DedicatedServer::ServerNameText(2), "SIM_SERVER.txt");
  EXPECT_STREQ(DedicatedServer::ServerNameText(7), "SIM_SERVER.txt");

  // The lowest number whose lock is free; a held lock counts as a server running.
  char dir[] = "/tmp/zek_lobby_lockXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const char *was = getenv("XDG_RUNTIME_DIR");
  const std::string before = was ? was : "";
  setenv("XDG_RUNTIME_DIR", dir, 1);
  bool refused = false;
  SysInstanceLock *first = Sys_AcquireInstanceLock("ZEKDedicated-lobby-1", &refused);
  ASSERT_TRUE(first);
  SysInstanceLock *second = nullptr, *third = nullptr;
  EXPECT_EQ(DedicatedServer::LobbyInstanceNumber(&second), 2);
  EXPECT_EQ(DedicatedServer::LobbyInstanceNumber(&third), 3);
  Sys_ReleaseInstanceLock(first);
  SysInstanceLock *again = nullptr;
  EXPECT_EQ(DedicatedServer::LobbyInstanceNumber(&again), 1);
  Sys_ReleaseInstanceLock(again);
  Sys_ReleaseInstanceLock(second);
  Sys_ReleaseInstanceLock(third);
  if (was)
    setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  std::string cmd = std::string("rm -rf '") + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// ---- The re-login thread

struct Relogin {
  PlayedClock clock;
  Lobby lobby;
  LobbyRelogin relogin;
  std::atomic<bool> flag{true};
  std::mutex lock;
  std::vector<std::string> messages;
  int reopened = 0;
  std::vector<double> times;  // the clock at each call

  Relogin() {
    relogin.lobby = &lobby;
    relogin.clock = &clock;
    relogin.loggedIn = &flag;
    relogin.message = [this](const char *text) {
      std::lock_guard<std::mutex> hold(lock);
      messages.push_back(text);
    };
    relogin.roomReopened = [this] { ++reopened; };
    relogin.SetAccount("srv1", "secret", "Test Server", 20);
    LobbyRoomValues v;
    SafeCopy(v.name, "Test Server");
    SafeCopy(v.venue, "Old Venue");
    relogin.SetRoom(v);
    relogin.SetVenue("Nuerburgring");
    lobby.onCall = [this](const std::string &, const LobbyCallbacks &) { times.push_back(clock.now); };
  }
};

struct ReloginCase {
  std::vector<int> relogin, reg;
  bool in;
  std::string calls;
  const char *message;   // "" for none
  double waited;         // the clock's seconds the retries took
};

TEST(DedicatedLobbyRelogin, EveryResultWithItsMessageOrItsRetry) {
  const char *opened = ", RoomExists Test Server, CreateRoom Test Server Nuerburgring";
  const std::string ok = std::string("ReLogin srv1") + opened;
  const std::string reg = "ReLogin srv1, Register srv1";
  const ReloginCase cases[] = {
      {{0}, {}, true, ok, "", 0},
      {{1, 0}, {}, true, "ReLogin srv1, " + ok, "", 5},
      {{42, 10, 0}, {}, true, "ReLogin srv1, ReLogin srv1, " + ok, "", 10},
      {{2}, {}, false, "ReLogin srv1", kLobbyUpdateRequired, 0},
      {{7}, {}, false, "ReLogin srv1", kLobbyGeneralError, 0},
      {{8, 0}, {0}, true, reg + ", " + ok, "", 0},
      {{8, 1, 0}, {0}, true, reg + ", ReLogin srv1, " + ok, "", 5},
      {{8}, {1}, false, reg, "Registration Failed: Could not connect to the server ! Cannot Broadcast to Lobby", 0},
      {{8}, {2}, false, reg, kLobbyUpdateRequired, 0},
      {{8}, {3}, false, reg, kIncorrectPassword, 0},
      {{8}, {10}, false, reg, "Could not find server !  Cannot Broadcast to Lobby.", 0},
      {{8, 0}, {6}, true, reg + ", " + ok, "Registration Failed ! Cannot Broadcast to Lobby", 5},
      {{8, 0}, {42}, true, reg + ", " + ok, "", 5},
  };
  for (const ReloginCase &c : cases) {
    SCOPED_TRACE(c.calls);
    Relogin r;
    r.lobby.results["ReLogin"] = c.relogin;
    r.lobby.results["Register"] = c.reg;
    r.flag = true;
    const double start = r.clock.now;
    r.relogin.Run();
    EXPECT_EQ(Join(r.lobby.calls), c.calls);
    EXPECT_EQ(r.flag.load(), c.in) << "the lobby flag follows the outcome";
    EXPECT_EQ(r.reopened, c.in ? 1 : 0);
    EXPECT_EQ(r.messages.empty() ? std::string() : r.messages.back(), c.message);
    EXPECT_NEAR(r.clock.now - start, c.waited, 0.2);
    // Logged in again: the next drop starts the thread again; given up: nothing waits for one.
    EXPECT_EQ(r.lobby.ClosedCallback(), c.in ? &LobbyRelogin::Start : nullptr);
  }
}

TEST(DedicatedLobbyRelogin, ARoomOfTheSameNameIsRetriedOnceAfterThirtySeconds) {
  {
    // Taken both times: a log-out, 30 s, a second try, then the message and a log-out.
    Relogin r;
    r.lobby.rooms = {"test server"};
    r.lobby.results["ReLogin"] = {0, 0};
    r.relogin.Run();
    EXPECT_EQ(Join(r.lobby.calls),
              "ReLogin srv1, RoomExists Test Server, Logout, ReLogin srv1, RoomExists Test Server, Logout");
    ASSERT_EQ(r.times.size(), 6u);
    EXPECT_GE(r.times[3] - r.times[2], 30.0);
    EXPECT_LT(r.times[3] - r.times[2], 30.5);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], kLobbyRoomExists);
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.reopened, 0);
  }
  {
    // Gone by the second try (it was the server's own room on its way out): the room opens.
    Relogin r;
    r.lobby.rooms = {"Test Server"};
    r.lobby.results["ReLogin"] = {0, 0};
    r.lobby.onCall = [&r](const std::string &call, const LobbyCallbacks &) {
      if (call == "Logout") r.lobby.rooms.clear();
    };
    r.relogin.Run();
    EXPECT_EQ(Join(r.lobby.calls),
              "ReLogin srv1, RoomExists Test Server, Logout, ReLogin srv1, RoomExists Test Server, "
              "CreateRoom Test Server Nuerburgring");
    EXPECT_TRUE(r.messages.empty());
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.reopened, 1);
  }
}

TEST(DedicatedLobbyRelogin, EveryWaitEndsAtTheClose) {
  enum { RETRY, ROOM_TAKEN, ROOM_LIST };
  for (int wait : {RETRY, ROOM_TAKEN, ROOM_LIST}) {
    SCOPED_TRACE(wait);
    Relogin r;
    SystemClock real;
    r.relogin.clock = &real;
    r.lobby.onCall = nullptr;
    if (wait == RETRY) r.lobby.results["ReLogin"] = {1, 1, 1};
    if (wait == ROOM_TAKEN) r.lobby.rooms = {"Test Server"};
    if (wait == ROOM_LIST) r.lobby.populating = true;
    if (wait != RETRY) r.lobby.results["ReLogin"] = {0, 0};
    LobbyRelogin::Start(&r.relogin);
    EXPECT_TRUE(r.relogin.Running());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto before = std::chrono::steady_clock::now();
    r.relogin.Close();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_LT(took, 1.0);
    EXPECT_FALSE(r.relogin.Running());
    EXPECT_EQ(r.reopened, 0);
    // Closed: a later drop starts nothing.
    LobbyRelogin::Start(&r.relogin);
    EXPECT_FALSE(r.relogin.Running());
  }
}

TEST(DedicatedLobbyRelogin, TheReopenedRoomReloadsTheEvent) {
  DedicatedServer server;
  PlayedClock clock;
  Lobby lobby;
  server.clock = &clock;
  server.lobbyClient = &lobby;
  server.settings.lobbyBroadcast = 1;
  SafeCopy(server.lobbyUserName, "srv1");
  lobby.results["Login"] = {0};
  ASSERT_TRUE(server.LogInToLobby());
  // The thread's report reaches the loop as a command: the event reloads, "Next Event" waits.
  server.state = DEDICATED_RUNNING;
  server.relogin.roomReopened();
  server.ProcessCommands();
  EXPECT_EQ(server.state, DEDICATED_RELOAD);
  EXPECT_FALSE(server.nextEventEnabled);
  // A flag the thread cleared reaches the session manager's copy at the next round.
  server.lobbyLoggedIn = false;
  server.ProcessCommands();
  EXPECT_EQ(netComm.lobbyFlags[0], 0);
  // Stopping: the room is left and the lobby logged out of, once.
  server.lobbyLoggedIn = true;
  SafeCopy(server.roomName, "Test Server");
  server.LeaveLobby();
  server.LeaveLobby();
  EXPECT_EQ(Join(lobby.calls), "Login srv1, LeaveRoom Test Server, Logout");
}

}  // namespace
