/*
 * Logs back in to the lobby on a thread of its own after the connection drops, and opens the room
 * again if one was set. Start is the connection-closed callback; it launches Run, which calls
 * LogInAgain and then recreates the room from the stored values. The setters and the thread share
 * the account, room and flags under one mutex. Close stops the work and joins the thread, after
 * which Begin must be called before Start will act again.
 */
#include "multiplayer/lobbyrelogin.h"

#include "engine/str.h"
#include "multiplayer/dedicatedserver.h"
#include "shell/trace.h"

namespace ktrn {

const char kLobbyUpdateRequired[] = "An update to ZEK is required. Cannot Broadcast to Lobby.";
const char kLobbyRoomExists[] = "A room with the same name already exists in the lobby. Cannot Broadcast to Lobby.";
const char kLobbyGeneralError[] = "Login Failed: General Error!  Cannot Broadcast to Lobby.";

// Returns null for results without a text, LOBBY_OK and LOBBY_BAD_USER_OR_PASSWORD among them, so
// callers must test for it.
const char *LobbyLoginMessage(int result) {
  switch (result) {
    case LOBBY_NO_CONNECTION: return "Could not connect to the server!  Cannot Broadcast to Lobby.";
    case LOBBY_VERSION_FAILED: return "Version check failed!  Cannot Broadcast to Lobby.";
    case LOBBY_GENERAL_ERROR: return kLobbyGeneralError;
    case LOBBY_SERVER_NOT_FOUND: return "Could not find server!  Cannot Broadcast to Lobby.";
    default: return nullptr;
  }
}

const char *LobbyRegisterMessage(int result) {
  switch (result) {
    case LOBBY_NO_CONNECTION: return "Registration Failed: Could not connect to the server ! Cannot Broadcast to Lobby";
    case LOBBY_VERSION_FAILED: return "Registration Failed: Version check failed ! Cannot Broadcast to Lobby";
    // Registration is tried after a login was rejected, so a name that already exists means the
    // password was wrong.
    case LOBBY_REGISTER_USER_EXISTS: return "Login Failed. Incorrect Password ! Cannot Broadcast to Lobby";
    case LOBBY_REGISTER_FAILED: return "Registration Failed ! Cannot Broadcast to Lobby";
    case LOBBY_SERVER_NOT_FOUND: return "Could not find server !  Cannot Broadcast to Lobby.";
    default: return nullptr;
  }
}

LobbyRelogin::LobbyRelogin()
    : lobby(nullptr), clock(nullptr), loggedIn(nullptr), closing(false), running(false), timeout(20), haveRoom(false) {}

LobbyRelogin::~LobbyRelogin() { Close(); }

void LobbyRelogin::SetAccount(const char *userName, const char *secret, const char *name, int timeoutSeconds) {
  std::lock_guard<std::mutex> hold(lock);
  user = userName ? userName : "";
  password = secret ? secret : "";
  roomName = name ? name : "";
  timeout = timeoutSeconds;
}

void LobbyRelogin::SetRoom(const LobbyRoomValues &values) {
  std::lock_guard<std::mutex> hold(lock);
  room = values;
  haveRoom = true;
}

// Changes only the venue of the stored values and does not by itself mark a room as open.
void LobbyRelogin::SetVenue(const char *venue) {
  std::lock_guard<std::mutex> hold(lock);
  SafeCopy(room.venue, venue ? venue : "", sizeof room.venue - 1);
}

void LobbyRelogin::ClearRoom() {
  std::lock_guard<std::mutex> hold(lock);
  // The old values stay stored but are not used until SetRoom replaces them; a dropped connection
  // still leads to a new login.
  haveRoom = false;
}

void LobbyRelogin::Begin() {
  std::lock_guard<std::mutex> hold(lock);
  closing = false;
}

void LobbyRelogin::Start(void *context) {
  LobbyRelogin *self = static_cast<LobbyRelogin *>(context);
  if (!self) return;
  std::lock_guard<std::mutex> hold(self->lock);
  // Run clears running as its last step under this lock, so once false is seen here the old thread
  // no longer needs the lock and can be joined while holding it. The join is required, as
  // assigning to a joinable std::thread ends the program.
  if (self->running || self->closing || !self->lobby) return;
  // A thread that ended earlier has nothing left to do but exit.
  if (self->thread.joinable()) self->thread.join();
  self->running = true;
  TRACE(1, "The lobby connection dropped; logging in again");
  self->thread = std::thread([self] { self->Run(); });
}

bool LobbyRelogin::Running() {
  std::lock_guard<std::mutex> hold(lock);
  return running;
}

bool LobbyRelogin::Closing() {
  std::lock_guard<std::mutex> hold(lock);
  return closing;
}

// The thread is moved out and joined without the lock, because Run still takes it in Closing and
// at its end. Must not be called from the message or roomReopened callbacks, which run on the
// thread being joined.
void LobbyRelogin::Close() {
  std::thread ending;
  {
    std::lock_guard<std::mutex> hold(lock);
    closing = true;
    ending.swap(thread);
  }
  if (ending.joinable()) ending.join();
}

// Sleeps in slices of at most 0.05 s so that Close is noticed quickly: 0.12 s becomes about 0.05,
// 0.05 and 0.02. Returns false once closing is set.
bool LobbyRelogin::Pause(double seconds) {
  const double end = clock->Now() + seconds;
  for (;;) {
    if (Closing()) return false;
    const double left = end - clock->Now();
    if (left <= 0.0) return true;
    clock->Sleep(left < 0.05 ? left : 0.05);
  }
}

void LobbyRelogin::Say(const char *text) {
  if (message) message(text);
}

// False means only that closing was requested; a timeout returns true and the login goes on with
// the rooms known so far.
bool LobbyRelogin::WaitForRooms() {
  double most;
  {
    std::lock_guard<std::mutex> hold(lock);
    most = timeout;
  }
  const double end = clock->Now() + most;
  while (lobby->PopulatingRooms()) {
    if (clock->Now() >= end) {
      TRACE(1, "Lobby room list did not arrive");
      return true;
    }
    if (!Pause(0.05)) return false;
  }
  return true;
}

// Repeats until logged in with the room name free, which gives true, or until closing or a final
// refusal, which gives false. The account is copied once, so a later SetAccount counts from the
// next run.
bool LobbyRelogin::LogInAgain() {
  std::string name, secret, roomText;
  {
    std::lock_guard<std::mutex> hold(lock);
    name = user;
    secret = password;
    roomText = roomName;
  }
  int roomTaken = 0;
  for (;;) {
    if (Closing()) return false;
    bool in = false;
    const int result = lobby->ReLogin(name.c_str(), secret.c_str(), true);
    switch (result) {
      case LOBBY_OK: in = true; break;
      case LOBBY_VERSION_FAILED: Say(kLobbyUpdateRequired); return false;
      case LOBBY_GENERAL_ERROR: Say(kLobbyGeneralError); return false;
      case LOBBY_BAD_USER_OR_PASSWORD: {
        // The account may be unknown to the service, so it is registered and the login tried once
        // more.
        const int registered = lobby->Register(name.c_str(), secret.c_str());
        if (registered == LOBBY_OK) {
          in = lobby->ReLogin(name.c_str(), secret.c_str(), true) == LOBBY_OK;
        } else if (registered == LOBBY_VERSION_FAILED) {
          Say(kLobbyUpdateRequired);
          return false;
        } else if (registered == LOBBY_NO_CONNECTION || registered == LOBBY_REGISTER_USER_EXISTS ||
                   registered == LOBBY_SERVER_NOT_FOUND) {
          Say(LobbyRegisterMessage(registered));
          return false;
        } else if (registered == LOBBY_REGISTER_FAILED) {
          // Unlike the refusals above, this one does not return, so the login is retried after the
          // pause.
          Say(LobbyRegisterMessage(registered));
        }
        break;
      }
      default: break;
    }
    if (!in) {
      TRACE(2, "Lobby re-login result %d; trying again in %d s", result, int(RELOGIN_RETRY_SECONDS));
      if (!Pause(RELOGIN_RETRY_SECONDS)) return false;
      continue;
    }
    if (!WaitForRooms()) return false;
    if (!lobby->RoomExists(roomText.c_str())) return true;
    // Only the first clash is waited out; a second gives up. The counter lives outside the loop,
    // so failed logins in between do not reset it.
    if (roomTaken++ == 0) {
      // The room may be ours from before the drop, still on its way out of the lobby.
      lobby->Logout();
      if (!Pause(RELOGIN_ROOM_TAKEN_SECONDS)) return false;
      continue;
    }
    Say(kLobbyRoomExists);
    lobby->Logout();
    return false;
  }
}

void LobbyRelogin::Run() {
  // Removed first so that a connection closing during the attempts, including through Logout, does
  // not call Start.
  lobby->SetConnectionClosedCallback(nullptr, nullptr);
  const bool in = LogInAgain();
  bool closed = Closing();
  if (in && !closed) lobby->SetConnectionClosedCallback(Start, this);
  if (loggedIn) *loggedIn = in;
  if (in && !closed) {
    LobbyRoomValues values;
    bool open;
    {
      // Copied under the lock so that CreateRoom can run without blocking the setters.
      std::lock_guard<std::mutex> hold(lock);
      open = haveRoom;
      values = room;
    }
    if (open) {
      const int result = lobby->CreateRoom(values);
      if (result != LOBBY_OK) TRACE(1, "The lobby did not open the room again (result %d)", result);
      if (roomReopened) roomReopened();
    }
  }
  std::lock_guard<std::mutex> hold(lock);
  running = false;
}

}  // namespace ktrn
