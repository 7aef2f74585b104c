// The dedicated server's way back into the online lobby after the connection to the lobby
// service dropped: a thread of its own logs in again (registering the account when it is
// gone), checks that no other room has taken the server's name, and opens the room again.
// It writes nothing of the server's: it opens the room with values the main thread handed it,
// and asks the main thread through the command list to reload the current event.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "multiplayer/cinet.h"

namespace ktrn {

class DedicatedClock;

enum {
  RELOGIN_RETRY_SECONDS = 5,        // between attempts the lobby would have repeated at once
  RELOGIN_ROOM_TAKEN_SECONDS = 30,  // before the one retry when the room name is taken
};

// The re-login's messages, as the operator is shown them (before translation).
extern const char kLobbyUpdateRequired[];
extern const char kLobbyRoomExists[];
extern const char kLobbyGeneralError[];

// The operator's message for a start log-in result (null: none), and for a registration
// result (null: none). Every text is untranslated.
const char *LobbyLoginMessage(int result);
const char *LobbyRegisterMessage(int result);

class LobbyRelogin {
public:
  CINet *lobby;               // the lobby client; every call goes through its own lock
  DedicatedClock *clock;      // the waits' time (tests play it)
  std::atomic<bool> *loggedIn;  // the server's lobby flag
  // Shows an operator message (untranslated text); posts "room reopened" to the main thread.
  std::function<void(const char *text)> message;
  std::function<void()> roomReopened;

  LobbyRelogin();
  ~LobbyRelogin();
  LobbyRelogin(const LobbyRelogin &) = delete;
  LobbyRelogin &operator=(const LobbyRelogin &) = delete;

  // The account and the room's name, and the room's values, set by the main thread whenever
  // they change.
  void SetAccount(const char *user, const char *password, const char *roomName, int timeoutSeconds);
  void SetRoom(const LobbyRoomValues &values);
  void SetVenue(const char *venue);
  void ClearRoom();  // no rotation: nothing to open

  // A new log-in of the server: a close asked for earlier no longer holds.
  void Begin();
  // The connection-closed callback: starts the thread unless it runs (context: this object).
  static void Start(void *context);
  bool Running();
  // Asks the thread to end and waits for it; every wait of the thread ends at once.
  void Close();
  // The thread's body (Start runs it on a thread of its own).
  void Run();

  // Waits the clock's seconds (in steps of at most 50 ms, so a close ends it at once); false
  // when the close came first.
  bool Pause(double seconds);

private:
  // Logs in again; true when logged in, false when it gave up or was closed.
  bool LogInAgain();
  // Waits while the room list arrives, at most the lobby time-out; false when closed.
  bool WaitForRooms();
  bool Closing();
  void Say(const char *text);

  std::mutex lock;
  bool closing;
  bool running;
  std::thread thread;
  std::string user, password, roomName;
  int timeout;
  bool haveRoom;
  LobbyRoomValues room;
};

}  // namespace ktrn
