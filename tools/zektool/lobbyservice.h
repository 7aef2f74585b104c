// A small lobby service for a LAN or for tests: accounts, log-in, registration and the rooms
// of hosting games, spoken to by the game's lobby client (multiplayer/lobbyclient.h gives the
// line protocol). It keeps no password: an account holds the salt and the key the client
// derived, and a log-in is proven with an HMAC of a fresh nonce under that key. Accounts may
// be kept in a file (mode 0600): one "user<TAB>salt<TAB>key<TAB>iterations<TAB>id" line each.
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
  };

  explicit LobbyService(Quillwire::NetSys *system);
  ~LobbyService();

  // Listens on the TCP port; false when it cannot.
  bool Listen(int port);
  // Reads the accounts (a missing file is an empty list); false with a message for a file that
  // cannot be read or holds a bad line.
  bool LoadAccounts(const char *path, std::string *error);
  // Accounts are written to this file from now on after every registration.
  void KeepAccounts(const char *path) { accountsPath = path ? path : ""; }
  bool SaveAccounts(std::string *error);

  // One line for each request handled from now on ("login NAME", "create-room \"NAME\" ...",
  // "next-session K"...), with no password, salt, key or proof in it; null logs nothing.
  void LogRequests(FILE *to) { logTo = to; }

  // One round: accepts, reads and answers; waits up to timeoutMs for something to happen.
  void Poll(int timeoutMs);

  // A connection without a socket (tests and the fuzz target); its output is collected.
  int AddVirtualClient();
  void HandleLine(int client, const char *line);
  std::string TakeOutput(int client);
  void DropClient(int client);

  int ClientCount() const { return int(clients.size()); }
  const std::map<std::string, Room> &GetRooms() const { return rooms; }
  const std::map<std::string, Account> &GetAccounts() const { return accounts; }

private:
  struct Client {
    int id;
    int socket;  // -1 for a virtual client
    std::string input;
    bool skipping;
    std::string output;  // what waits to be sent
    uint8_t nonce[ktrn::LOBBY_NONCE_BYTES];
    std::string saltUser;  // the user the nonce was given for
    std::string user;      // logged in as, or empty
  };

  Client *Find(int id);
  void Send(Client &c, const std::string &line);
  void Broadcast(const std::string &line);
  void SendRoomList(Client &c);
  static std::string RoomLine(const Room &room);
  void RemoveRoomsOf(int client);
  void Flush(Client &c);
  void LogRequest(char **fields, int count);

  Quillwire::NetSys *system;
  int listenSocket;
  int nextId;
  std::vector<Client> clients;
  std::map<std::string, Account> accounts;
  std::map<std::string, Room> rooms;
  std::string accountsPath;
  FILE *logTo;
};

}  // namespace zektool
