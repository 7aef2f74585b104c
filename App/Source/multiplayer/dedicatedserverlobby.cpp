// The dedicated server in the online lobby: the log-in at start (registering its account the
// first time), the room named after the session, and leaving the lobby at the stop. The
// re-login after a dropped connection runs on a thread of its own (lobbyrelogin.cpp).
#include <cstring>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netcomm.h"
#include "platform/sys_instance.h"
#include "records/sessiondesc.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

int DedicatedserverlobbyClamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Held until the program ends: the lock that gives this server its instance number.
SysInstanceLock *instanceLock = nullptr;

}  // namespace

CINet *DedicatedServer::Lobby() { return lobbyClient ? lobbyClient : netComm.lobby; }

const char *DedicatedServer::ServerNameText(int difficultyMode) {
  return difficultyMode == 0 ? "ARCADE_SERVER.txt" : difficultyMode == 1 ? "SEMIPRO_SERVER.txt" : "SIM_SERVER.txt";
}

int DedicatedServer::LobbyInstanceNumber(SysInstanceLock **held) {
  *held = nullptr;
  for (int n = 1; n <= 99; ++n) {
    char name[40];
    SafeFormat(name, sizeof name, "ZEKDedicated-lobby-%d", n);
    bool refused = false;
    *held = Sys_AcquireInstanceLock(name, &refused);
    if (*held) return n;
    if (!refused) {
      // No lock can be made at all: counting on would only find the same failure.
      TRACE(1, "No lock file for %s; this server counts as number %d", name, n);
      return n;
    }
  }
  TRACE(1, "Every lobby instance number is taken; this server counts as number 100");
  return 100;
}

const char *DedicatedServer::LobbyUserName() {
  if (!lobbyUserName[0]) {
    SysInstanceLock *held = nullptr;
    const int n = LobbyInstanceNumber(&held);
    if (held) {
      Sys_ReleaseInstanceLock(instanceLock);
      instanceLock = held;
    }
    SafeFormat(lobbyUserName, sizeof lobbyUserName, "%s%d", settings.lobbyUsername, n);
  }
  return lobbyUserName;
}

bool DedicatedServer::LogInToLobby() {
  lobbyLoggedIn = false;
  netComm.lobbyFlags[0] = 0;
  CINet *lobby = Lobby();
  if (!settings.lobbyBroadcast || !lobby) return false;
  SessionName(roomName, sizeof roomName);
  const char *user = LobbyUserName();
  const char *password = settings.lobbyPassword;
  const int timeout = DedicatedserverlobbyClamp(playerFile.lobbyLoginTimeout.value, 5, 120);
  relogin.lobby = lobby;
  relogin.clock = clock;
  relogin.loggedIn = &lobbyLoggedIn;
  relogin.message = [this](const char *text) { Message(dictionary.Translate(text)); };
  relogin.roomReopened = [this] {
    ConsoleCommand c;
    memset(&c, 0, sizeof c);
    c.kind = CONSOLE_ROOM_REOPENED;
    if (!console.Post(c)) TRACE(1, "The command list is full; the room's event is not reloaded");
  };
  relogin.SetAccount(user, password, roomName, timeout);
  relogin.ClearRoom();
  relogin.Begin();

  lobby->SetServerName(ServerNameText(settings.difficultyMode));
  lobby->SetDifficulty(uint8_t(DedicatedserverlobbyClamp(settings.difficultyMode, 0, 255)));
  lobby->SetDedicated(true);
  lobby->SetConnectionClosedCallback(LobbyRelogin::Start, &relogin);
  lobby->SetLobbyTimeout(timeout);
  bool in = false;
  const int result = lobby->Login(user, password, 1, 0, 1, 0, 0, "");
  if (result == LOBBY_OK) {
    in = true;
  } else if (result == LOBBY_BAD_USER_OR_PASSWORD) {
    const int registered = lobby->Register(user, password);
    if (registered == LOBBY_OK) {
      lobby->SetLobbyTimeout(timeout);
      in = lobby->Login(user, password, 1, 0, 1, 0, 0, "") == LOBBY_OK;
    } else if (const char *text = LobbyRegisterMessage(registered)) {
      Message(dictionary.Translate(text));
    }
  } else if (const char *text = LobbyLoginMessage(result)) {
    Message(dictionary.Translate(text));
  }
  if (!in) {
    // Not logged in: a connection that ends later is no lost log-in.
    lobby->SetConnectionClosedCallback(nullptr, nullptr);
    TRACE(2, "Not logged in to the lobby (result %d)", result);
    return false;
  }
  // The room list follows a log-in; the room check needs it whole.
  const double end = clock->Now() + timeout;
  while (lobby->PopulatingRooms()) {
    if (clock->Now() >= end) {
      TRACE(1, "Lobby room list did not arrive");
      lobby->SetConnectionClosedCallback(nullptr, nullptr);
      lobby->Logout();
      return false;
    }
    clock->Sleep(0.01);
  }
  lobbyLoggedIn = true;
  netComm.lobbyFlags[0] = 1;
  TRACE(2, "Logged in to the lobby as %s", user);
  return true;
}

LobbyRoomValues DedicatedServer::RoomValues() {
  LobbyRoomValues v;
  CINet *lobby = Lobby();
  v.subscription = lobby && lobby->IsSubscriptionServer();
  SafeCopy(v.name, roomName, sizeof v.name - 1);
  trackDatabase.GetVenueName(v.venue, sizeof v.venue);
  v.raceMinutes = settings.raceMins;
  v.raceLaps = settings.raceLaps;
  v.collisions = settings.enableCollisions;
  SessionDesc desc;
  if (netComm.GetHostSessionDesc(desc)) desc.GetText(DESC_GAME_DATABASE, 32, v.text, sizeof v.text);
  // The places for players: the server's own node is none.
  v.maxPlayers = settings.maxPlayers;
  v.password = (runPasswordGiven ? runPassword : settings.password)[0] != 0;
  v.port = boundPort;
  v.TakeProfileRules();
  v.flag = true;
  v.value1 = 0;
  v.value2 = 0;
  return v;
}

void DedicatedServer::OpenLobbyRoom() {
  CINet *lobby = Lobby();
  if (!lobby) return;
  const char *event = currentEvent[0] ? currentEvent : GetRotationEntry(0);
  if (!event) return;
  trackDatabase.SelectByName(event);
  trackDatabase.ApplyToPlayerFile(nullptr);
  const LobbyRoomValues v = RoomValues();
  relogin.SetRoom(v);
  const int result = lobby->CreateRoom(v);
  if (result != LOBBY_OK) TRACE(1, "The lobby did not open the room \"%s\" (result %d)", v.name, result);
}

void DedicatedServer::LeaveLobby() {
  relogin.Close();
  CINet *lobby = Lobby();
  if (lobbyLoggedIn && lobby) {
    lobby->LeaveRoom(roomName);
    lobby->Logout();
  }
  lobbyLoggedIn = false;
  netComm.lobbyFlags[0] = 0;
}

}  // namespace ktrn
