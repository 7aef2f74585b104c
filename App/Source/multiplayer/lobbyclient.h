// The networked lobby client: log-in, registration and the rooms of hosting games, over a TCP
// connection to a lobby service of our own (zektool lobby serve runs one). A thread of its own
// reads the service's lines and calls the lobby callbacks; every call is safe from any thread.
// Chat rooms, chat, the driver list, room addresses, news and the two file stores
// (lobbygarage.h) travel on the same connection.
//
// The protocol: lines of tab-separated fields, each line at most 1024 bytes with its newline.
// The password never travels: registration sends a key derived from it (PBKDF2-HMAC-SHA256
// with a salt the client chose), and log-in answers the service's random nonce with an
// HMAC-SHA256 under that key.
//   client: SALT user | LOGIN user proof | REGISTER user salt key | LOGOUT | LIST
//           CREATE name venue text and the seventeen numbers of a room | TRACK venue
//           SESSION kind | LEAVE name
//           CHATMAKE room password message | CHATJOIN room password | SAY text | SAYTO user text
//           CHATMSG room | PENDING | DRIVERS all | JOINROOM name | NEWS
//           GFOLDERS kind | GFILES kind folder prefix | GCAN kind folder name delete
//           GPUT kind folder name size description | GDATA hex | GEND | GGET kind folder name
//           GDEL kind folder name | GRATE kind folder name rating comment
//           GTT kind folder name add|update|remove track driver vehicle lap
//   service: SALT salt nonce iterations | LOGIN result [public id] | REGISTER result
//           CREATE result | ROOMS BEGIN | ROOM name venue text kind players max port password
//           | RULES name seconds laps collisions rate weather wear fuel flags failures aids
//           | ROOMS END | ROOMGONE name | ROOMADDR name address
//           CHATROOM name password(0/1) | CHATROOMGONE name | CHATMAKE result | CHATJOIN result
//           CHAT line | CHATMARK user | USERS BEGIN | USER name status | USERS END
//           JOINROOM result | NEWS text
//           GLIST kind BEGIN | GFOLDER kind name | GFILE kind name owner rating description
//           | GLIST kind END | GCAN result | GPUT result | GDATA hex | GGET result
//           GDEL result | GRATE result | GTT result
// Bytes, salts, nonces, keys and proofs travel as lower-case hexadecimal.
#pragma once
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/cinet.h"
#include "net/netsys.h"

namespace ktrn {

enum {
  LOBBY_LINE_MAX = 1024,      // bytes of a line with its newline
  LOBBY_SALT_BYTES = 16,
  LOBBY_NONCE_BYTES = 16,
  LOBBY_KEY_BYTES = 32,
  LOBBY_ITERATIONS = 10000,   // of the key derivation at registration
  LOBBY_MAX_ITERATIONS = 200000,
  LOBBY_MAX_FIELDS = 24,
  LOBBY_USER_CHARS = 63,
  // The service closes a connection that has not logged in this many seconds after it was made.
  LOBBY_LOGIN_SECONDS = 30,
};

// Splits a line at its tabs into at most LOBBY_MAX_FIELDS fields (the line is changed); the
// count, or -1 when it has more fields.
int SplitLobbyLine(char *line, char **fields);
// A text as a field of a line: tabs, line ends and other control characters become blanks,
// cut to max characters.
std::string LobbyField(const char *text, size_t max);
// "host:port" into its parts; false when the text is not one.
bool ParseLobbyAddress(const char *text, char *host, size_t hostSize, int *port);
// Bytes as lower-case hexadecimal, and back (false unless exactly n bytes of it).
void ToHex(const uint8_t *bytes, int n, char *out);
bool FromHex(const char *text, uint8_t *bytes, int n);
// A lobby name as it may travel: at most 31 characters, no tab or control character, not
// empty.
bool LobbyNameValid(const char *name);
// A user name as it may travel: as a lobby name, but up to LOBBY_USER_CHARS characters (a
// dedicated server's name is a 36-character unique text and its instance number).
bool LobbyUserValid(const char *name);

struct LobbyRoom {
  std::string name, venue, text;
  int kind = 0, players = 0, maxPlayers = 0, port = 0;
  bool password = false;
  std::vector<std::string> addresses;  // where the host may be reached, as the service saw it
  // The rules the host opened the room with, in the order of the RULES line; all 0 until the
  // service has told them.
  enum {
    RULE_SECONDS,
    RULE_LAPS,
    RULE_COLLISIONS,
    RULE_DATA_RATE,
    RULE_WEATHER,
    RULE_TYRE_WEAR,
    RULE_FUEL_USAGE,
    RULE_FLAGS,
    RULE_FAILURES,
    RULE_AIDS,
    RULE_COUNT
  };
  int rules[RULE_COUNT] = {};
};

class LobbyGarage;

class LobbyClient : public OfflineINet {
public:
  // service: "host:port". system: the sockets (null: the machine's own).
  LobbyClient(const char *service, const char *product, const LobbyCallbacks &callbacks,
              const char *const texts[LOBBY_DOWNLOAD_TEXTS], Quillwire::NetSys *system = nullptr);
  ~LobbyClient() override;

  const char *GetService() const { return service; }

  int Login(const char *user, const char *password, int flag1, int flag2, int flag3, int flag4, int flag5,
            const char *extra) override;
  int SetupsLogin(const char *user, const char *password) override;
  int Register(const char *user, const char *password) override;
  int ReLogin(const char *user, const char *password, bool flag) override;
  void Logout() override;
  bool IsLoggedIn() override;
  void GetPublicId(char *out, size_t size) override;
  bool IsSubscriptionServer() override { return false; }
  void SetConnectionClosedCallback(void (*callback)(void *), void *context) override;

  bool PopulatingRooms() override;
  bool RoomExists(const char *name) override;
  int CreateRoom(const LobbyRoomValues &values) override;
  void NextTrack(const char *venue) override;
  void ReportLive(const char *text) override;
  void NextSession(int sessionKind) override;
  void LeaveRoom(const char *name) override;

  int RoomStatus(const char *room) override;
  bool RoomPassword(const char *room) override;
  int RoomIPCount(const char *room) override;
  void RoomIPAddress(const char *room, char *out, size_t size) override;
  void RoomIPAddress(const char *room, int index, char *out, size_t size) override;
  int RoomPort(const char *room) override;
  int JoinRoom(const char *session, const char *trackFile) override;
  int GetRoomRaceLength(const char *room) override { return Rule(room, LobbyRoom::RULE_SECONDS); }
  int GetRoomRaceLaps(const char *room) override { return Rule(room, LobbyRoom::RULE_LAPS); }
  int GetRoomCollisions(const char *room) override { return Rule(room, LobbyRoom::RULE_COLLISIONS); }
  int GetRoomDataRate(const char *room) override { return Rule(room, LobbyRoom::RULE_DATA_RATE); }
  int GetRoomWeather(const char *room) override { return Rule(room, LobbyRoom::RULE_WEATHER); }
  int GetRoomTyreWear(const char *room) override { return Rule(room, LobbyRoom::RULE_TYRE_WEAR); }
  int GetRoomFuelUsage(const char *room) override { return Rule(room, LobbyRoom::RULE_FUEL_USAGE); }
  int GetRoomFlagRules(const char *room) override { return Rule(room, LobbyRoom::RULE_FLAGS); }
  int GetRoomMechFails(const char *room) override { return Rule(room, LobbyRoom::RULE_FAILURES); }
  // 1 when the room's allowed-aids mask lets that aid be used.
  int GetRoomDrivingAssist(const char *room, int aid) override;

  void Chat(const char *text) override;
  void ChatTo(const char *user) override;
  bool CanChatTo(const char *user) override;
  bool NewDriverChat(const char *user) override;
  int JoinChatRoom(const char *room, const char *password) override;
  int CreateChatRoom(const char *room, const char *password, const char *message) override;
  void GetChatRoomPassword(const char *room, char *out, size_t size) override;
  int GetChatRoomCount() override;
  void GetChatRoomName(int index, char *out, size_t size) override;
  int GetChatRoomChanges() override;
  void GetChatRoomMessage(const char *room) override;
  void GetPendingChat() override;
  void ShowAllDrivers(bool all) override;
  void GetDriverList() override;

  void GetNews(char *out, size_t size) override;
  // Our lobby protocol carries no program update: nothing is ever offered, and a download
  // asked for anyway tells its progress function that the server has no such file.
  bool DownloadUpdate(const char *target, LobbyProgress progress, void *context) override;

  CGarageOnline *CreateGarage(const GarageSetup &setup,
                              const char *const columns[GARAGE_COLUMN_TEXTS]) override;
  // The garages made by CreateGarage tell the client they go.
  void DetachGarage(LobbyGarage *garage);
  // One request of a garage and the answer of its verb; false when the lobby is not logged in
  // or did not answer.
  bool Request(const std::vector<std::string> &lines, const char *verb, std::vector<std::string> *answer);
  // The chunks a download brought, taken once its answer is in.
  std::string TakeDownload();

  // The service's reason for the last registration it refused (it gives one when an address
  // registers too often); empty when it gave none.
  std::string RegisterRefusal();

  // The rooms as the service last listed them.
  std::vector<LobbyRoom> Rooms();
  // Asks the service for its room list without a log-in and waits for it: 0, or a log-in
  // result for the failure.
  int ListRooms();
  // One line from the service, as the reader thread takes it (tests and the fuzz target feed
  // lines here without a connection).
  void HandleLine(const char *line);

private:
  bool Connect(int *failure);    // under callLock
  void Disconnect();             // under callLock; no callback
  // Under `lock`: the connection's state cleared and waiters woken; the socket to close.
  int TakeSocketLocked();
  bool SendLine(const std::string &line);
  // Waits for the answer of that verb; false when the connection went or time ran out.
  bool WaitAnswer(const char *verb, std::vector<std::string> *fields);
  void ReaderLoop();
  // Lines that call the lobby callbacks go to a thread of their own: a callback waits for the
  // front end's frame, and the frame may be waiting for an answer the reader must still take.
  void DispatchLoop();
  void Dispatch(const std::string &line);
  void ConnectionLost();
  int DoLogin(const char *user, const char *password);
  // The lines of chat, drivers, chat rooms and stores (lobbyclientchat.cpp); false when the
  // verb is none of them.
  bool HandleChatLine(char **fields, int count);
  // Sends one line and waits for its verb's answer; the result field as a number (fallback
  // when there is none).
  int Ask(const std::string &line, const char *verb, int fallback);
  static bool IsAnswerVerb(const char *verb);
  // One rule of a listed room; 0 for a room the service has not listed.
  int Rule(const char *room, int which);

  char service[96];
  Quillwire::NetSys *system;
  Quillwire::NetSys *ownSystem;

  std::mutex callLock;  // one call at a time talks to the service
  std::mutex lock;      // the state below
  std::condition_variable answered;
  int socket;
  bool connected;
  bool stopping;
  bool loggedIn;
  bool populating;
  uint64_t connection;  // counts connections: a drop is told once per connection
  double connectedAt;   // the system clock when the connection was made
  uint64_t roomLists;   // complete room lists received
  char publicId[LOBBY_PUBLIC_ID_CHARS + 1];
  std::string ownRoom;
  std::vector<std::vector<std::string>> answers;
  std::map<std::string, LobbyRoom> rooms;
  std::map<std::string, bool> chatRooms;  // name -> needs a password
  int chatRoomChanges;
  std::string chatPartner;  // "" the public chat of the room
  std::string user;         // logged in as
  std::string registerRefusal;
  bool showAllDrivers;
  std::string download;  // GDATA chunks as they arrive (hexadecimal)
  bool downloadTooLarge;
  std::vector<LobbyGarage *> garages;
  std::deque<std::string> pushed;  // lines for the dispatcher
  std::condition_variable pushedReady;
  bool dispatcherStop;
  std::thread reader;
  std::thread dispatcher;
};

}  // namespace ktrn
