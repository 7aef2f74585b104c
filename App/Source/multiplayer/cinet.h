// The online lobby as the session manager and the front end see it: log-in, registration,
// rooms, chat, news and program updates. `CINet` is the interface; `OfflineINet` answers every
// call as a lobby that cannot be reached does (log-in and registration 1, no rooms, no news, no
// update), and the networked client (lobbyclient.h) builds on it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "multiplayer/cgarageonline.h"

namespace ktrn {

// Log-in and re-log-in results.
enum LobbyLoginResult {
  LOBBY_OK = 0,
  LOBBY_NO_CONNECTION = 1,
  LOBBY_VERSION_FAILED = 2,
  LOBBY_GENERAL_ERROR = 7,
  LOBBY_BAD_USER_OR_PASSWORD = 8,  // unknown user, or a wrong password
  LOBBY_SERVER_NOT_FOUND = 10,
};

// Registration results (1, 2 and 10 as for log-in).
enum LobbyRegisterResult {
  LOBBY_REGISTER_USER_EXISTS = 3,
  LOBBY_REGISTER_FAILED = 6,
};

// Results of the chat-room and room-join calls beyond LOBBY_OK and LOBBY_NO_CONNECTION.
enum LobbyChatResult {
  LOBBY_CHAT_WRONG_PASSWORD = 8,  // the room's password was not the one given
  LOBBY_CHAT_NO_ROOM = 9,         // no such chat room (or, on create, one exists)
  LOBBY_JOIN_NO_TRACK = 19,       // the room's track is not installed here
};

enum {
  LOBBY_CALLBACKS = 20,
  LOBBY_DOWNLOAD_TEXTS = 13,
  LOBBY_NAME_CHARS = 31,      // user and room names are cut to this many characters
  LOBBY_PUBLIC_ID_CHARS = 7,  // an account's public id
};

// The twenty lobby callbacks in their fixed order; every one gets `context` first. The lobby
// calls them on threads of its own. Null entries are skipped.
struct LobbyCallbacks {
  void *context = nullptr;
  void (*chatLine)(void *context, const char *text) = nullptr;                   // 1
  void (*chatMark)(void *context, const char *user) = nullptr;                   // 2
  void (*chatOpen)(void *context, const char *user) = nullptr;                   // 3
  void (*usersClear)(void *context) = nullptr;                                   // 4
  void (*roomsClear)(void *context) = nullptr;                                   // 5
  void (*userUpdate)(void *context, const char *name, const char *status, int ignored,
                     bool highlight) = nullptr;                                  // 6
  // number: the room's number text, null for none.
  void (*roomUpdate)(void *context, const char *room, const char *text, int ignored,
                     int sessionKind, int players, int maxPlayers, const char *number, bool red,
                     bool blue) = nullptr;                                       // 7
  void (*roomRemove)(void *context, const char *room) = nullptr;                 // 8
  void (*userRemove)(void *context, const char *user) = nullptr;                 // 9
  void (*lobbyLost)(void *context) = nullptr;                                    // 10
  void (*usersPopulating)(void *context) = nullptr;                              // 11
  void (*usersPopulated)(void *context) = nullptr;                               // 12
  void (*roomsPopulating)(void *context) = nullptr;                              // 13
  void (*roomsPopulated)(void *context) = nullptr;                               // 14
  void (*unused15)(void *context) = nullptr;                                     // 15
  void (*unused16)(void *context) = nullptr;                                     // 16
  void (*driverUpdate)(void *context, const char *name, bool red, bool blue) = nullptr;  // 17
  void (*unused18)(void *context) = nullptr;                                     // 18
  void (*unused19)(void *context, int value) = nullptr;                          // 19
  void (*driverRemove)(void *context, const char *name) = nullptr;               // 20
};

// Receives the texts of an update download (progress and failures) as they come.
typedef void (*LobbyProgress)(void *context, const char *text);

// The values a room is opened with, in the order the hosts give them.
struct LobbyRoomValues {
  bool subscription = false;
  char name[LOBBY_NAME_CHARS + 1] = {};
  char venue[64] = {};
  int raceMinutes = 0;
  int raceLaps = 0;
  int collisions = 0;
  char text[64] = {};  // the session description's text (the game database name)
  int maxPlayers = 0;
  bool password = false;
  int port = 0;
  int dataRate = 0;
  int weather = 0;
  int tyreWear = 0;
  int fuelUsage = 0;
  int flagRules = 0;
  int mechanicalFailures = 0;
  int allowedAids = 0;
  bool flag = false;   // the host does not drive (a dedicated server): the room has no player yet
  int value1 = 0;
  int value2 = 0;

  // The profile's data rate and multiplayer rules (weather, wear, fuel, flags, failures, aids).
  void TakeProfileRules();
};

class CINet {
public:
  virtual ~CINet() {}

  virtual void SetNewsLanguage(const char *language) = 0;

  // ---- Settings taken before Login
  virtual void SetServerName(const char *name) = 0;
  virtual void SetDifficulty(uint8_t difficulty) = 0;
  virtual void SetDedicated(bool dedicated) = 0;
  virtual void SetLobbyTimeout(int seconds) = 0;
  // Called (once per lost connection, on the lobby's thread) when the lobby connection drops.
  virtual void SetConnectionClosedCallback(void (*callback)(void *context), void *context) = 0;

  // ---- Account (LobbyLoginResult / LobbyRegisterResult)
  virtual int Login(const char *user, const char *password, int flag1 = 0, int flag2 = 0,
                    int flag3 = 0, int flag4 = 0, int flag5 = 0, const char *extra = "") = 0;
  virtual int SetupsLogin(const char *user, const char *password) = 0;
  virtual int Register(const char *user, const char *password) = 0;
  virtual int ReLogin(const char *user, const char *password, bool flag) = 0;
  virtual void Logout() = 0;
  virtual bool IsLoggedIn() = 0;
  // The account's public id at the lobby (at most 7 characters, never a credential); empty
  // when not logged in.
  virtual void GetPublicId(char *out, size_t size) = 0;
  virtual bool IsSubscriptionServer() = 0;

  // ---- Rooms
  virtual bool PopulatingRooms() = 0;  // true while the room list is still arriving
  virtual bool RoomExists(const char *name) = 0;
  virtual int CreateRoom(const LobbyRoomValues &values) = 0;  // 0 opened
  virtual void NextTrack(const char *venue) = 0;
  virtual void NextSession(int sessionKind) = 0;  // -2 while loading
  // A line about the own room's session (the dedicated server's live reports); a lobby that
  // keeps no reports ignores it.
  virtual void ReportLive(const char *) {}
  virtual void LeaveRoom(const char *name) = 0;
  virtual int RoomStatus(const char *room) = 0;  // the room's session kind, -2 loading
  virtual bool RoomPassword(const char *room) = 0;
  virtual int RoomIPCount(const char *room) = 0;
  virtual void RoomIPAddress(const char *room, char *out, size_t size) = 0;
  virtual void RoomIPAddress(const char *room, int index, char *out, size_t size) = 0;
  virtual int RoomPort(const char *room) = 0;
  virtual int JoinRoom(const char *session, const char *trackFile) = 0;  // 0 joined
  virtual int GetRoomRaceLength(const char *room) = 0;  // seconds, 0 for a race in laps
  virtual int GetRoomRaceLaps(const char *room) = 0;
  virtual int GetRoomCollisions(const char *room) = 0;
  virtual int GetRoomDataRate(const char *room) = 0;
  virtual int GetRoomWeather(const char *room) = 0;
  virtual int GetRoomTyreWear(const char *room) = 0;
  virtual int GetRoomFuelUsage(const char *room) = 0;
  virtual int GetRoomFlagRules(const char *room) = 0;
  virtual int GetRoomMechFails(const char *room) = 0;
  virtual int GetRoomDrivingAssist(const char *room, int aid) = 0;

  // ---- Chat and players (lines and lists come back through the callbacks)
  virtual void Chat(const char *text) = 0;
  virtual void ChatTo(const char *user) = 0;  // "" is the public chat
  virtual bool CanChatTo(const char *user) = 0;
  virtual bool NewDriverChat(const char *user) = 0;
  // 0 joined; the password goes to the lobby, which answers LOBBY_CHAT_WRONG_PASSWORD.
  virtual int JoinChatRoom(const char *room, const char *password) = 0;
  virtual int CreateChatRoom(const char *room, const char *password, const char *message) = 0;
  // Whether the room needs a password: "*" when it does, "" when not. The password itself
  // never leaves the lobby.
  virtual void GetChatRoomPassword(const char *room, char *out, size_t size) = 0;
  // The chat rooms the lobby lists; the change count grows with every change of the list.
  virtual int GetChatRoomCount() = 0;
  virtual void GetChatRoomName(int index, char *out, size_t size) = 0;  // "" outside
  virtual int GetChatRoomChanges() = 0;
  virtual void GetChatRoomMessage(const char *room) = 0;
  virtual void GetPendingChat() = 0;
  virtual void ShowAllDrivers(bool all) = 0;
  virtual void GetDriverList() = 0;

  // ---- News and program updates
  virtual void GetNews(char *out, size_t size) = 0;
  virtual bool UpdateAvailable() = 0;
  virtual bool DownloadStarted() = 0;
  virtual bool DownloadInProgress() = 0;
  // Starts the download of the offered update into target (null: the lobby's own place);
  // progress, when given, receives each progress or failure text (the download texts) as it
  // comes. False when nothing is downloaded.
  virtual bool DownloadUpdate(const char *target = nullptr, LobbyProgress progress = nullptr,
                              void *context = nullptr) = 0;
  virtual void CancelDownload() = 0;
  virtual bool UpdateExecuteNow() = 0;  // the execute-now flag
  virtual void UpdateExecuteNow(bool now) = 0;
  virtual void UpdateToExecute(char *out, size_t size) = 0;
  virtual void PathToExecute(char *out, size_t size) = 0;
  // Whether the downloaded updater's SHA-256 was checked against a value the lobby received
  // over a trusted channel. No such channel exists yet, so no lobby answers true.
  virtual bool UpdateVerified() = 0;

  // ---- The online file stores of this lobby (owned by the caller).
  virtual CGarageOnline *CreateGarage(const GarageSetup &setup,
                                      const char *const columns[GARAGE_COLUMN_TEXTS]) = 0;
};

// The lobby that is not there. Every call is answered at once; nothing travels.
class OfflineINet : public CINet {
public:
  // product: the program's name at the lobby; texts: the thirteen translated download texts
  // (kept, never shown: nothing is ever downloaded). Both are copied.
  OfflineINet(const char *product, const LobbyCallbacks &callbacks,
              const char *const texts[LOBBY_DOWNLOAD_TEXTS]);
  OfflineINet();

  const char *GetProduct() const { return product; }
  const char *GetDownloadText(int index) const;  // "" out of range
  const char *GetNewsLanguage() const { return newsLanguage; }
  const char *GetServerName() const { return serverName; }
  uint8_t GetDifficulty() const { return difficulty; }
  bool GetDedicated() const { return dedicated; }
  int GetLobbyTimeout() const { return lobbyTimeout; }

  void SetNewsLanguage(const char *language) override;
  void SetServerName(const char *name) override;
  void SetDifficulty(uint8_t value) override { difficulty = value; }
  void SetDedicated(bool value) override { dedicated = value; }
  void SetLobbyTimeout(int seconds) override { lobbyTimeout = seconds; }
  void SetConnectionClosedCallback(void (*callback)(void *), void *context) override {
    closedCallback = callback;
    closedContext = context;
  }

  int Login(const char *, const char *, int, int, int, int, int, const char *) override {
    return LOBBY_NO_CONNECTION;
  }
  int SetupsLogin(const char *, const char *) override { return LOBBY_NO_CONNECTION; }
  int Register(const char *, const char *) override { return LOBBY_NO_CONNECTION; }
  int ReLogin(const char *, const char *, bool) override { return LOBBY_NO_CONNECTION; }
  void Logout() override {}
  bool IsLoggedIn() override { return false; }
  void GetPublicId(char *out, size_t size) override { Empty(out, size); }
  bool IsSubscriptionServer() override { return false; }

  bool PopulatingRooms() override { return false; }
  bool RoomExists(const char *) override { return false; }
  int CreateRoom(const LobbyRoomValues &) override { return LOBBY_NO_CONNECTION; }
  void NextTrack(const char *) override {}
  void NextSession(int) override {}
  void LeaveRoom(const char *) override {}
  int RoomStatus(const char *) override { return 0; }
  bool RoomPassword(const char *) override { return false; }
  int RoomIPCount(const char *) override { return 0; }
  void RoomIPAddress(const char *, char *out, size_t size) override { Empty(out, size); }
  void RoomIPAddress(const char *, int, char *out, size_t size) override { Empty(out, size); }
  int RoomPort(const char *) override { return 0; }
  int JoinRoom(const char *, const char *) override { return LOBBY_NO_CONNECTION; }
  int GetRoomRaceLength(const char *) override { return 0; }
  int GetRoomRaceLaps(const char *) override { return 0; }
  int GetRoomCollisions(const char *) override { return 0; }
  int GetRoomDataRate(const char *) override { return 0; }
  int GetRoomWeather(const char *) override { return 0; }
  int GetRoomTyreWear(const char *) override { return 0; }
  int GetRoomFuelUsage(const char *) override { return 0; }
  int GetRoomFlagRules(const char *) override { return 0; }
  int GetRoomMechFails(const char *) override { return 0; }
  int GetRoomDrivingAssist(const char *, int) override { return 0; }

  void Chat(const char *) override {}
  void ChatTo(const char *) override {}
  bool CanChatTo(const char *) override { return false; }
  bool NewDriverChat(const char *) override { return false; }
  int JoinChatRoom(const char *, const char *) override { return LOBBY_NO_CONNECTION; }
  int CreateChatRoom(const char *, const char *, const char *) override {
    return LOBBY_NO_CONNECTION;
  }
  void GetChatRoomPassword(const char *, char *out, size_t size) override { Empty(out, size); }
  int GetChatRoomCount() override { return 0; }
  void GetChatRoomName(int, char *out, size_t size) override { Empty(out, size); }
  int GetChatRoomChanges() override { return 0; }
  void GetChatRoomMessage(const char *) override {}
  void GetPendingChat() override {}
  void ShowAllDrivers(bool) override {}
  void GetDriverList() override {}

  void GetNews(char *out, size_t size) override { Empty(out, size); }
  bool UpdateAvailable() override { return false; }
  bool DownloadStarted() override { return false; }
  bool DownloadInProgress() override { return false; }
  bool DownloadUpdate(const char *, LobbyProgress, void *) override { return false; }
  void CancelDownload() override {}
  bool UpdateExecuteNow() override { return false; }
  void UpdateExecuteNow(bool) override {}
  void UpdateToExecute(char *out, size_t size) override { Empty(out, size); }
  void PathToExecute(char *out, size_t size) override { Empty(out, size); }
  bool UpdateVerified() override { return false; }
  CGarageOnline *CreateGarage(const GarageSetup &setup,
                              const char *const columns[GARAGE_COLUMN_TEXTS]) override;

protected:
  static void Empty(char *out, size_t size) {
    if (out && size) out[0] = '\0';
  }

  LobbyCallbacks callbacks;
  void (*closedCallback)(void *);
  void *closedContext;
  char product[64];
  char downloadTexts[LOBBY_DOWNLOAD_TEXTS][128];
  char newsLanguage[32];
  char serverName[64];
  uint8_t difficulty;
  bool dedicated;
  int lobbyTimeout;  // seconds
};

}  // namespace ktrn
