// A small lobby service for a LAN or for tests: accounts, log-in, registration and the rooms
// of hosting games, spoken to by the game's lobby client (multiplayer/lobbyclient.h gives the
// line protocol). It keeps no password: an account holds the salt and the key the client
// derived, and a log-in is proven with an HMAC of a fresh nonce under that key. Accounts may
// be kept in a file (mode 0600): one "user<TAB>salt<TAB>key<TAB>iterations<TAB>id" line each.
// It also keeps chat rooms (a room's password is checked here and kept only as a derived key),
// relays chat (holding private lines for an account that is away until it asks), hands out
// each room's rules, lists drivers, serves a news text (empty unless one is set) and keeps the online
// file stores in memory, each file with the account that owns it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "multiplayer/lobbyclient.h"
#include "net/netsys.h"

namespace zektool {

class LobbyService {
public:
  struct Account {
    uint8_t salt[ktrn::LOBBY_SALT_BYTES];
    uint8_t key[ktrn::LOBBY_KEY_BYTES];
    int iterations;
    std::string publicId;
  };
  struct Room {
    std::string name, venue, text;
    int values[17];  // the numbers of CREATE in their order
    int kind;        // the session kind, -2 loading
    int client;      // the owner's connection id
    std::string report;  // the owner's last report on its session
  };

  // Limits on what one address may hold or ask for. Connections that have not logged in are
  // few per address and must log in within kLoginSeconds (the game's transport gives its
  // handshakes the same kind of deadline): idle connections cannot keep others out.
  // Registrations come at most kRegistrationBurst at once from an address, then one every
  // kRegistrationSeconds.
  static constexpr int kPendingPerAddress = 16;
  // Logged-in connections are capped too, per account and per address, so that one account (or
  // one machine) cannot fill the service: a new log-in past a cap replaces the oldest log-in of
  // that account (or address), whose connection is closed.
  static constexpr int kLoggedInPerAccount = 4;
  static constexpr int kLoggedInPerAddress = 64;
  static constexpr double kLoginSeconds = ktrn::LOBBY_LOGIN_SECONDS;
  static constexpr double kRegistrationBurst = 5.0;
  static constexpr double kRegistrationSeconds = 60.0;

  explicit LobbyService(Quillwire::NetSys *system);
  ~LobbyService();

  // Listens on the TCP port; false when it cannot.
  bool Listen(int port);
  // Reads the accounts (a missing file is an empty list); false with a message for a file that
  // cannot be read or holds a bad line.
  bool LoadAccounts(const char *path, std::string *error);
  // Accounts are kept in this file from now on: each registration adds its line at the end,
  // flushed to the disk before the client hears of it.
  void KeepAccounts(const char *path);
  // Writes the whole file anew (in one step: the old file stays until the new one is complete).
  bool SaveAccounts(std::string *error);

  // One line for each request handled from now on ("login NAME", "create-room \"NAME\" ...",
  // "next-session K"...), with no password, salt, key or proof in it; null logs nothing.
  void LogRequests(FILE *to) { logTo = to; }

  // One round: accepts, reads and answers; waits up to timeoutMs for something to happen.
  void Poll(int timeoutMs);

  // A connection without a socket (tests and the fuzz target); its output is collected. The
  // address stands for the peer's in the limits on registrations.
  int AddVirtualClient(const std::string &address = "");
  void HandleLine(int client, const char *line);
  std::string TakeOutput(int client);
  void DropClient(int client);

  // The news text every NEWS request is answered with (";" separates its lines).
  void SetNews(const std::string &text) { news = text; }

  struct StoredFile {
    std::string owner, description, bytes;
    std::string lap;  // the time-trial record: track, driver, car and lap time
    int ratingSum = 0, ratings = 0;
  };
  // kind ("setups", "timetrials") -> folder -> file name -> file.
  typedef std::map<std::string, std::map<std::string, std::map<std::string, StoredFile>>> Store;
  const Store &GetStore() const { return store; }
  // A folder of a store (made empty when new), as a service operator prepares one.
  void AddStoreFolder(const std::string &kind, const std::string &folder) { store[kind][folder]; }
  // The stores the service keeps: "setups" and "timetrials".
  static bool StoreKindValid(const std::string &kind);

  int ClientCount() const { return int(clients.size()); }
  const std::map<std::string, Room> &GetRooms() const { return rooms; }
  const std::map<std::string, Account> &GetAccounts() const { return accounts; }

private:
  struct Client {
    int id;
    int socket;  // -1 for a virtual client
    double unloggedSince = 0.0;  // when it connected or logged out
    double lastLine = 0.0;       // when its last whole line came
    uint64_t loginOrder = 0;     // which log-in it was: the oldest goes first
    std::string input;
    bool skipping;
    std::string output;  // what waits to be sent
    uint8_t nonce[ktrn::LOBBY_NONCE_BYTES];
    std::string saltUser;  // the user the nonce was given for
    std::string user;      // logged in as, or empty
    std::string address;   // the peer's IPv4 address as text, "" for a virtual client
    std::string chatRoom;  // the chat room the user is in, "" none
    // An upload under way: its place, its announced size and what came so far.
    std::string putKind, putFolder, putName, putDescription, putBytes;
    size_t putSize = 0;
    bool putOpen = false;
  };
  struct ChatRoom {
    std::string message;
    uint8_t salt[ktrn::LOBBY_SALT_BYTES];
    uint8_t key[ktrn::LOBBY_KEY_BYTES];
    bool password;
  };

  Client *Find(int id);
  // Room for a new connection from the address: the stalest connection that has not logged in
  // (of that address when it has its share, else of any) goes. False when there is none.
  bool Admit(const std::string &address);
  // Closes the connections that did not log in in time.
  void ExpireUnlogged();
  // Room for a log-in of the user from the connection: the oldest log-ins of that account and
  // of that address beyond their caps (the connection itself aside) are closed.
  void MakeRoomForLogin(int id, const std::string &user, const std::string &address);
  // Takes one registration from the address's allowance; false when it has none left.
  bool TakeRegistration(const std::string &address);
  bool AppendAccount(const std::string &user, const Account &account, std::string *error);
  void Send(Client &c, const std::string &line);
  void Broadcast(const std::string &line);
  void SendRoomList(Client &c);
  static std::string RoomLine(const Room &room);
  static std::string RulesLine(const Room &room);
  void RemoveRoomsOf(int client);
  void Flush(Client &c);
  void LogRequest(char **fields, int count);
  // The requests of chat, drivers, news and stores (lobbyservicechat.cpp); false when the verb
  // is none of them.
  bool HandleChatLine(Client &c, char **fields, int count);
  void SendChatRooms(Client &c);
  void SendToRoom(const std::string &room, const std::string &line);

  Quillwire::NetSys *system;
  int listenSocket;
  int nextId;
  uint64_t logins = 0;  // log-ins so far, numbering them
  std::vector<Client> clients;
  std::map<std::string, Account> accounts;
  std::map<std::string, Room> rooms;
  std::string accountsPath;
  bool accountsWhole = false;  // the file holds every account and ends with a whole line
  std::string loadedWhole;     // the file LoadAccounts read whole
  struct Allowance {
    double left;   // registrations it may make now
    double at;     // when `left` was counted
    bool told;     // the refusal was written to the operator's terminal
  };
  std::map<std::string, Allowance> registrations;  // by address
  FILE *logTo;
  std::map<std::string, ChatRoom> chatRooms;
  struct PendingLine {
    std::string from, line;
  };
  // Private lines sent to an account while it was away, by account.
  std::map<std::string, std::vector<PendingLine>> pendingChat;
  size_t pendingLines = 0;  // held in pendingChat over all accounts
  std::string news;
  Store store;
};

}  // namespace zektool
