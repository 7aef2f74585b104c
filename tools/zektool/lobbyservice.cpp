/*
 * Runs a lobby spoken in text lines: clients register, log in with a proof over a nonce, and
 * announce rooms to those logged in. Poll drives the sockets: it accepts, gathers bytes into
 * lines, hands them to HandleLine and flushes the queued answers. Send only queues, so HandleLine
 * serves a client without a socket equally, its output collected by TakeOutput. Erasing a client
 * moves the others in the list, so code keeps ids and looks them up again after anything that may
 * drop one. KeepAccounts belongs after LoadAccounts, whose result decides whether lines may be
 * added to the file.
 */
#include "tools/zektool/lobbyservice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "net/passproof.h"
#include "platform/sys_atomic.h"

using namespace ktrn;

namespace zektool {

namespace {

const size_t kMaxClients = 256;
const size_t kMaxAccounts = 100000;
const size_t kMaxRooms = 1024;
// A room's numbers; the allowed-aids mask is a whole 32-bit value.
const long kRoomNumberMin = -2147483647L - 1;
const long kRoomNumberMax = 2147483647L;
const size_t kMaxOutput = 1 << 20;  // a client that takes nothing is dropped beyond this

// Takes a whole decimal number from min to max. Null, empty text or anything after the digits
// fails, as in "12x", and *out then keeps its value.
bool ParseNumber(const char *text, long min, long max, int *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  const long v = strtol(text, &end, 10);
  if (*end || v < min || v > max) return false;
  *out = int(v);
  return true;
}

// A text in a log line: in double quotes, with a double quote inside it shown as an apostrophe.
std::string Quoted(const char *text) {
  std::string out;
  out.push_back('"');
  for (char c : LobbyField(text, 63)) out.push_back(c == '"' ? '\'' : c);
  out.push_back('"');
  return out;
}

// An account as a line of the accounts file.
std::string AccountLine(const std::string &user, const LobbyService::Account &a) {
  char salt[2 * LOBBY_SALT_BYTES + 1], key[2 * LOBBY_KEY_BYTES + 1];
  ToHex(a.salt, LOBBY_SALT_BYTES, salt);
  ToHex(a.key, LOBBY_KEY_BYTES, key);
  // The five fields must stay in the order LoadAccounts reads them back: user, salt, key,
  // iterations, public id.
  return user + "\t" + salt + "\t" + key + "\t" + std::to_string(a.iterations) + "\t" + a.publicId + "\n";
}

std::string NewPublicId() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[LOBBY_PUBLIC_ID_CHARS];
  if (!Quillwire::RandomBytes(bytes, sizeof bytes)) memset(bytes, 0, sizeof bytes);
  std::string id;
  // The remainder picks one of the 36 characters: a byte of 40 gives index 4, which is 'e'.
  for (uint8_t b : bytes) id.push_back(letters[b % 36]);
  return id;
}

}  // namespace

LobbyService::LobbyService(Quillwire::NetSys *sys) : system(sys), listenSocket(-1), nextId(1), logTo(nullptr) {}

LobbyService::~LobbyService() {
  for (Client &c : clients)
    if (c.socket >= 0) system->Close(c.socket, false);
  if (listenSocket >= 0) system->Close(listenSocket, false);
}

bool LobbyService::Listen(int port) {
  if (port < 1 || port > 65535) return false;
  const int s = system->OpenTcpListener();
  if (s < 0) return false;
  // listenSocket is set only once both steps have worked, so Poll finds either a listening socket
  // or -1.
  if (system->Bind(s, 0, uint16_t(port)) < 0 || system->Listen(s) < 0) {
    system->Close(s, false);
    return false;
  }
  listenSocket = s;
  return true;
}

// Replaces the accounts in memory with those of the file. A missing file is success with no
// accounts; a bad line fails the load and leaves none. loadedWhole receives the path only when the
// file was read to a proper end.
bool LobbyService::LoadAccounts(const char *path, std::string *error) {
  accounts.clear();
  loadedWhole.clear();
  FILE *file = fopen(path, "r");
  if (!file) return true;  // none yet: the first registration writes the file whole
  char line[512];
  int number = 0;
  bool ok = true, cut = false;
  while (fgets(line, sizeof line, file)) {
    number++;
    size_t length = strlen(line);
    // Noted before the line end is stripped. A line too long for the buffer has none either, but
    // the end of the file is not reached then, so it counts as bad and not as cut short.
    const bool ended = length && line[length - 1] == '\n';
    while (length && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
    if (!length) continue;
    char *f[LOBBY_MAX_FIELDS];
    Account a;
    if (SplitLobbyLine(line, f) != 5 || !LobbyUserValid(f[0]) || !FromHex(f[1], a.salt, sizeof a.salt) ||
        !FromHex(f[2], a.key, sizeof a.key) || !ParseNumber(f[3], 1, LOBBY_MAX_ITERATIONS, &a.iterations) ||
        !LobbyNameValid(f[4]) || strlen(f[4]) > LOBBY_PUBLIC_ID_CHARS || accounts.size() >= kMaxAccounts) {
      // A registration added at the end and cut short by a crash leaves a last line without its
      // line end: that account was never confirmed to its user, and is left out.
      if (!ended && feof(file)) {
        cut = true;
        break;
      }
      if (error) *error = std::string(path) + ": bad account line " + std::to_string(number);
      ok = false;
      break;
    }
    a.publicId = f[4];
    // A user listed twice keeps the later line.
    accounts[f[0]] = a;
    if (!ended) cut = true;  // whole, but the next line added would join it
  }
  fclose(file);
  if (!ok) {
    accounts.clear();
    return false;
  }
  // loadedWhole stays empty here, so KeepAccounts clears accountsWhole and the next registration
  // goes through SaveAccounts.
  if (cut) fprintf(stderr, "lobby: %s ends in a line cut short; the file is written whole at the next registration\n", path);
  else loadedWhole = path;
  return true;
}

// Sets where registrations are kept. With a null or empty path nothing is written, and saving
// counts as success.
void LobbyService::KeepAccounts(const char *path) {
  accountsPath = path ? path : "";
  // Lines are added only to a file known to hold every account and to end with a whole line.
  accountsWhole = !accountsPath.empty() && accountsPath == loadedWhole;
}

bool LobbyService::SaveAccounts(std::string *error) {
  if (accountsPath.empty()) return true;
  char why[256];
  SysReplace *replace = Sys_ReplaceBegin(accountsPath.c_str(), SYS_REPLACE_PRIVATE, why, sizeof why);
  if (!replace) {
    if (error) *error = why;
    return false;
  }
  FILE *out = Sys_ReplaceStream(replace);
  for (const auto &entry : accounts) fputs(AccountLine(entry.first, entry.second).c_str(), out);
  if (!Sys_ReplaceCommit(replace, why, sizeof why)) {
    if (error) *error = why;
    // What the file holds is no longer certain, so the next registration writes it whole instead
    // of adding a line.
    accountsWhole = false;
    return false;
  }
  accountsWhole = true;
  return true;
}

bool LobbyService::AppendAccount(const std::string &user, const Account &account, std::string *error) {
  if (accountsPath.empty()) return true;
  // One line at the end, not the whole file again: a registration costs the same however many
  // accounts there are.
  if (accountsWhole) {
    const std::string line = AccountLine(user, account);
    char why[256];
    if (Sys_AppendPrivate(accountsPath.c_str(), line.data(), line.size(), why, sizeof why)) return true;
    // Whatever part of the line reached the file is replaced by the whole file below.
    fprintf(stderr, "lobby: the account could not be added to %s (%s); the file is written whole\n",
            accountsPath.c_str(), why);
  }
  // This writes the accounts map, not the arguments, so the caller must have put the new account
  // in the map already.
  return SaveAccounts(error);
}

// The pointer is good only until a client is added or dropped; look it up again after that.
LobbyService::Client *LobbyService::Find(int id) {
  for (Client &c : clients)
    if (c.id == id) return &c;
  return nullptr;
}

// Adds a client that has no socket and is driven through HandleLine and TakeOutput; Poll adds its
// connections this way too and then sets the socket. Ids count upward, so the id of a dropped
// client finds nothing rather than someone else.
int LobbyService::AddVirtualClient(const std::string &address) {
  Client c;
  c.id = nextId++;
  c.socket = -1;
  c.skipping = false;
  memset(c.nonce, 0, sizeof c.nonce);
  c.address = address;
  c.unloggedSince = c.lastLine = system->Now();
  clients.push_back(c);
  return c.id;
}

// Decides whether a connection from this address may enter, dropping at most one other to make
// room. An address with kPendingPerAddress connections not logged in loses its own longest silent
// one; otherwise, when the list is full, the longest silent of any address goes. Clients logged in
// or without a socket are passed over, so a list full of those refuses the newcomer.
bool LobbyService::Admit(const std::string &address) {
  int pending = 0;
  const Client *stalestHere = nullptr, *stalestAny = nullptr;
  for (const Client &c : clients) {
    if (c.socket < 0 || !c.user.empty()) continue;
    if (c.address == address) {
      pending++;
      if (!stalestHere || c.lastLine < stalestHere->lastLine) stalestHere = &c;
    }
    if (!stalestAny || c.lastLine < stalestAny->lastLine) stalestAny = &c;
  }
  const Client *evict = nullptr;
  if (pending >= kPendingPerAddress) evict = stalestHere;
  else if (clients.size() >= kMaxClients) evict = stalestAny;
  if (!evict) return clients.size() < kMaxClients;
  DropClient(evict->id);
  return true;
}

// Counts from unloggedSince and not from the last line, so sending lines without logging in does
// not put off the end. The ids are gathered first because DropClient erases from the list being
// walked.
void LobbyService::ExpireUnlogged() {
  const double now = system->Now();
  std::vector<int> late;
  for (const Client &c : clients)
    if (c.socket >= 0 && c.user.empty() && now - c.unloggedSince > kLoginSeconds) late.push_back(c.id);
  for (int id : late) DropClient(id);
}

// Called before the new user name is set. The connection logging in is skipped and the others are
// brought below the cap, so its own log-in reaches the cap at most: with a cap of 3 and three
// others, the oldest is dropped, the next count is 2 and the loop ends.
void LobbyService::MakeRoomForLogin(int id, const std::string &user, const std::string &address) {
  // The oldest log-in among those that match goes while they are at their cap; ids are taken
  // first, as closing a connection moves the others.
  const auto trim = [this, id](const auto &matches, int cap) {
    for (;;) {
      int count = 0, oldest = -1;
      uint64_t oldestOrder = 0;
      for (const Client &c : clients) {
        if (c.id == id || c.user.empty() || !matches(c)) continue;
        ++count;
        if (oldest < 0 || c.loginOrder < oldestOrder) {
          oldest = c.id;
          oldestOrder = c.loginOrder;
        }
      }
      if (count < cap || oldest < 0) return;
      DropClient(oldest);
    }
  };
  trim([&user](const Client &c) { return c.user == user; }, kLoggedInPerAccount);
  trim([&address](const Client &c) { return c.address == address; }, kLoggedInPerAddress);
}

// Each address has an allowance that starts full at kRegistrationBurst, gains one per
// kRegistrationSeconds and pays one per registration. With 0.25 left, three quarters of that time
// later it stands at 1.0: one registration passes and 0 remains. The told flag keeps a run of
// refusals to one log line.
bool LobbyService::TakeRegistration(const std::string &address) {
  const double now = system->Now();
  // Addresses whose allowance has filled up again are forgotten: the table stays small.
  if (registrations.size() > 4096) {
    for (auto i = registrations.begin(); i != registrations.end();) {
      // An entry that has refilled equals the one a new address gets, so erasing it gives nobody
      // an extra registration.
      if (i->second.left + (now - i->second.at) / kRegistrationSeconds >= kRegistrationBurst)
        i = registrations.erase(i);
      else
        ++i;
    }
  }
  auto found = registrations.find(address);
  if (found == registrations.end()) found = registrations.emplace(address, Allowance{kRegistrationBurst, now, false}).first;
  Allowance &a = found->second;
  if (now > a.at) {
    a.left += (now - a.at) / kRegistrationSeconds;
    if (a.left > kRegistrationBurst) a.left = kRegistrationBurst;
  }
  a.at = now;
  if (a.left < 1.0) {
    if (!a.told) {
      fprintf(stderr, "lobby: registrations from %s refused: %d at once at most, then one every %d s\n",
              address.empty() ? "a local client" : address.c_str(), int(kRegistrationBurst), int(kRegistrationSeconds));
      a.told = true;
    }
    return false;
  }
  a.left -= 1.0;
  a.told = false;
  return true;
}

// Hands over the queued output and empties the queue, so each line is given out once. An unknown
// id looks the same as a client with nothing waiting.
std::string LobbyService::TakeOutput(int id) {
  Client *c = Find(id);
  if (!c) return "";
  std::string out;
  out.swap(c->output);
  return out;
}

void LobbyService::Send(Client &c, const std::string &line) {
  // The 1 is for the line end. A line that would pass the limit is left out whole, so the queue
  // never ends in half a line.
  if (c.output.size() + line.size() + 1 > kMaxOutput) return;
  c.output += line;
  c.output += '\n';
}

// Goes to every client logged in, the one whose request caused it included.
void LobbyService::Broadcast(const std::string &line) {
  for (Client &c : clients)
    if (!c.user.empty()) Send(c, line);
}

std::string LobbyService::RoomLine(const Room &r) {
  // ROOM name venue text kind players max port password. The room's host is its one player
  // unless it said it does not drive (its flag value: a dedicated server).
  const int players = r.values[14] ? 0 : 1;
  // values[i] is field 4 + i of the CREATE line: the maximum of players is field 8, the port field
  // 10. The password value goes out only as 1 or 0.
  return "ROOM\t" + r.name + "\t" + r.venue + "\t" + r.text + "\t" + std::to_string(r.kind) + "\t" +
         std::to_string(players) + "\t" +
         std::to_string(r.values[4]) + "\t" + std::to_string(r.values[6]) + "\t" + std::to_string(r.values[5] ? 1 : 0);
}

std::string LobbyService::RulesLine(const Room &r) {
  // RULES name seconds laps collisions rate weather wear fuel flags failures aids: the host
  // gave its race length in minutes; the lobby speaks of seconds.
  std::string line("RULES");
  // 90 minutes go out as 5400. The product fits an int because CREATE refuses more than 35791394
  // minutes, which make 2147483640 seconds.
  line.append(1, '\t').append(r.name).append(1, '\t').append(std::to_string(r.values[1] * 60));
  // Values 4 to 6 are missing here because RoomLine carries them.
  for (int i : {2, 3, 7, 8, 9, 10, 11, 12, 13}) line.append(1, '\t').append(std::to_string(r.values[i]));
  return line;
}

// The BEGIN and END lines set the full list apart from the same ROOM and RULES lines broadcast
// later for single rooms.
void LobbyService::SendRoomList(Client &c) {
  Send(c, "ROOMS\tBEGIN");
  for (const auto &room : rooms) {
    Send(c, RoomLine(room.second));
    Send(c, RulesLine(room.second));
    const Client *owner = Find(room.second.client);
    if (owner && !owner->address.empty()) Send(c, "ROOMADDR\t" + room.first + "\t" + owner->address);
  }
  Send(c, "ROOMS\tEND");
}

void LobbyService::RemoveRoomsOf(int client) {
  for (auto i = rooms.begin(); i != rooms.end();) {
    if (i->second.client == client) {
      // Built before the erase, which destroys the name it copies.
      const std::string gone = "ROOMGONE\t" + i->first;
      i = rooms.erase(i);
      Broadcast(gone);
    } else {
      ++i;
    }
  }
}

// Closes and erases the client before its rooms go, so the ROOMGONE lines are not queued for it.
// An unknown id does nothing. Any reference, pointer or index into the list is stale afterwards.
void LobbyService::DropClient(int id) {
  for (size_t i = 0; i < clients.size(); i++) {
    if (clients[i].id != id) continue;
    if (clients[i].socket >= 0) system->Close(clients[i].socket, false);
    clients.erase(clients.begin() + long(i));
    RemoveRoomsOf(id);
    return;
  }
}

// Answers one request. The verbs down to NEWS work without a log-in; chat and the room verbs come
// after the test of c.user. A line that is empty or too long is dropped without an answer.
void LobbyService::HandleLine(int id, const char *text) {
  Client *found = Find(id);
  if (!found || !text || strlen(text) >= LOBBY_LINE_MAX) return;
  Client &c = *found;
  char line[LOBBY_LINE_MAX];
  SafeCopy(line, text);
  char *f[LOBBY_MAX_FIELDS];
  const int n = SplitLobbyLine(line, f);
  if (n < 1) return;
  const std::string verb = f[0];
  if (logTo) LogRequest(f, n);

  if (verb == "SALT" && n == 2) {
    // An unknown user gets a salt too, so that the answer does not tell who has an account.
    uint8_t salt[LOBBY_SALT_BYTES];
    int iterations = LOBBY_ITERATIONS;
    const auto account = accounts.find(f[1]);
    if (account != accounts.end()) {
      memcpy(salt, account->second.salt, sizeof salt);
      iterations = account->second.iterations;
    } else if (!Quillwire::RandomBytes(salt, sizeof salt)) {
      return;
    }
    if (!Quillwire::RandomBytes(c.nonce, sizeof c.nonce)) return;
    // Ties the nonce to the name it was asked for: a LOGIN under another name fails, and so does
    // one with no SALT before it.
    c.saltUser = f[1];
    char saltHex[2 * LOBBY_SALT_BYTES + 1], nonceHex[2 * LOBBY_NONCE_BYTES + 1];
    ToHex(salt, sizeof salt, saltHex);
    ToHex(c.nonce, sizeof c.nonce, nonceHex);
    Send(c, std::string("SALT\t") + saltHex + "\t" + nonceHex + "\t" + std::to_string(iterations));
    return;
  }
  if (verb == "LOGIN" && n == 3) {
    uint8_t proof[32], expected[32];
    const auto account = accounts.find(f[1]);
    const bool asked = !c.saltUser.empty() && c.saltUser == f[1];
    // The order matters: the account must be known to exist before its key is used, and the proof
    // decoded before it is compared.
    const bool ok = asked && account != accounts.end() && FromHex(f[2], proof, sizeof proof) &&
                    Quillwire::KeyProof(account->second.key, LOBBY_KEY_BYTES, c.nonce, sizeof c.nonce, expected) &&
                    Quillwire::ProofsEqual(proof, expected, sizeof proof);
    // A nonce proves one attempt only.
    c.saltUser.clear();
    if (!Quillwire::RandomBytes(c.nonce, sizeof c.nonce)) memset(c.nonce, 0, sizeof c.nonce);
    if (!ok) {
      Send(c, "LOGIN\t8");
      return;
    }
    // Copied because c lies in the list, which MakeRoomForLogin may shift.
    const std::string user = f[1], address = c.address;
    MakeRoomForLogin(id, user, address);
    // Closing the others moved this connection in the list.
    Client &me = *Find(id);
    // Changing user on an open connection gives up the rooms of the former one; the same user
    // logging in again keeps them.
    if (!me.user.empty() && me.user != user) RemoveRoomsOf(me.id);
    me.user = user;
    // The counter only rises, so the lowest loginOrder is the oldest log-in for MakeRoomForLogin.
    me.loginOrder = ++logins;
    Send(me, "LOGIN\t0\t" + account->second.publicId);
    SendRoomList(me);
    SendChatRooms(me);
    return;
  }
  if (verb == "REGISTER" && n == 4) {
    Account a;
    if (!LobbyUserValid(f[1]) || !FromHex(f[2], a.salt, sizeof a.salt) || !FromHex(f[3], a.key, sizeof a.key) ||
        accounts.size() >= kMaxAccounts) {
      Send(c, "REGISTER\t6");
      return;
    }
    if (accounts.count(f[1])) {
      Send(c, "REGISTER\t3");
      return;
    }
    // Asked last, so a malformed request or a taken name costs the address none of its allowance.
    if (!TakeRegistration(c.address)) {
      Send(c, "REGISTER\t6\tToo many registrations from your address: try again in a minute");
      return;
    }
    a.iterations = LOBBY_ITERATIONS;
    a.publicId = NewPublicId();
    accounts[f[1]] = a;
    std::string error;
    // The account already counts in memory, so a failed write is logged and the user still gets 0;
    // a later whole write includes it.
    if (!AppendAccount(f[1], a, &error)) fprintf(stderr, "lobby: the accounts were not kept: %s\n", error.c_str());
    Send(c, "REGISTER\t0");
    return;
  }
  if (verb == "LIST" && n == 1) {
    SendRoomList(c);
    return;
  }
  if (verb == "NEWS" && n == 1) {
    Send(c, "NEWS\t" + LobbyField(news.c_str(), LOBBY_LINE_MAX - 8));
    return;
  }
  if (c.user.empty()) return;  // everything below needs a log-in
  if (HandleChatLine(c, f, n)) return;

  if (verb == "LOGOUT" && n == 1) {
    RemoveRoomsOf(c.id);
    // The connection stays open, and the fresh unloggedSince gives it the full kLoginSeconds to
    // log in again.
    c.user.clear();
    c.unloggedSince = system->Now();
    return;
  }
  // The verb, name, venue and text, then 17 numbers.
  if (verb == "CREATE" && n == 4 + 17) {
    Room r;
    bool valid = LobbyNameValid(f[1]);
    for (int i = 0; i < 17 && valid; i++) valid = ParseNumber(f[4 + i], kRoomNumberMin, kRoomNumberMax, &r.values[i]);
    // Minutes to seconds must stay a number.
    if (!valid || r.values[1] < 0 || r.values[1] > kRoomNumberMax / 60 || r.values[4] < 0 || r.values[4] > 255 || r.values[6] < 0 || r.values[6] > 65535) {
      Send(c, "CREATE\t7");
      return;
    }
    // The name is the key of the rooms, so it must be unique among all clients, not just for this
    // one.
    if (rooms.count(f[1])) {
      Send(c, "CREATE\t3");
      return;
    }
    if (rooms.size() >= kMaxRooms) {
      Send(c, "CREATE\t7");
      return;
    }
    r.name = f[1];
    r.venue = LobbyField(f[2], 63);
    r.text = LobbyField(f[3], 63);
    r.kind = 0;
    r.client = c.id;
    rooms[r.name] = r;
    // The answer is queued before the broadcasts, which reach the creator as well.
    Send(c, "CREATE\t0");
    Broadcast(RoomLine(r));
    Broadcast(RulesLine(r));
    if (!c.address.empty()) Broadcast("ROOMADDR\t" + r.name + "\t" + c.address);
    return;
  }
  if ((verb == "TRACK" || verb == "SESSION") && n == 2) {
    int kind = 0;
    if (verb == "SESSION" && !ParseNumber(f[1], -2, 6, &kind)) return;
    // A client may hold several rooms, and one TRACK or SESSION changes each of them.
    for (auto &room : rooms) {
      if (room.second.client != c.id) continue;
      if (verb == "TRACK")
        room.second.venue = LobbyField(f[1], 63);
      else
        room.second.kind = kind;
      Broadcast(RoomLine(room.second));
    }
    return;
  }
  if (verb == "REPORT" && n == 2) {
    // A host's report on its room's session: kept with the room, shown by the log.
    for (auto &room : rooms)
      if (room.second.client == c.id) room.second.report = LobbyField(f[1], 255);
    return;
  }
  if (verb == "LEAVE" && n == 2) {
    const auto room = rooms.find(f[1]);
    // Only the client that made a room can close it; for others the request passes without an
    // answer.
    if (room == rooms.end() || room->second.client != c.id) return;
    rooms.erase(room);
    Broadcast(std::string("ROOMGONE\t") + f[1]);
  }
}

// Runs before the request is judged, so refused requests are logged too. The caller must have
// checked that logTo is set.
void LobbyService::LogRequest(char **f, int n) {
  // The request and its arguments, never a salt, key or proof: the line says who asked for what.
  const std::string verb = f[0];
  std::string line;
  auto add = [&line](const char *word, const std::string &argument) {
    line.append(word);
    line.push_back(' ');
    line.append(argument);
  };
  if (verb == "LOGIN" && n == 3) {
    add("login", LobbyField(f[1], LOBBY_USER_CHARS));
  } else if (verb == "REGISTER" && n == 4) {
    add("register", LobbyField(f[1], LOBBY_USER_CHARS));
  } else if (verb == "LIST" && n == 1) {
    line.append("list");
  } else if (verb == "LOGOUT" && n == 1) {
    line.append("logout");
  } else if (verb == "CREATE" && n == 4 + 17) {
    add("create-room", Quoted(f[1]));
    // With an empty word, add writes just the space that separates the arguments.
    for (int i = 2; i < 4; i++) add("", Quoted(f[i]));
    for (int i = 4; i < n; i++) add("", LobbyField(f[i], 11));
  } else if (verb == "TRACK" && n == 2) {
    add("next-track", Quoted(f[1]));
  } else if (verb == "SESSION" && n == 2) {
    add("next-session", LobbyField(f[1], 11));
  } else if (verb == "LEAVE" && n == 2) {
    add("leave-room", Quoted(f[1]));
  } else if (verb == "REPORT" && n == 2) {
    // Done by hand because Quoted stops at 63 and a report may have 255.
    std::string report(1, '"');
    for (char ch : LobbyField(f[1], 255)) report.push_back(ch == '"' ? '\'' : ch);
    report.push_back('"');
    add("live-report", report);
  }
  if (line.empty()) return;  // the salt asked before a log-in, and lines that are no request
  fprintf(logTo, "%s\n", line.c_str());
  fflush(logTo);
}

// Sends what the socket takes and keeps the rest in order: if 60 of 100 bytes go, the last 40 are
// tried next. Clients without a socket keep their output for TakeOutput.
void LobbyService::Flush(Client &c) {
  while (c.socket >= 0 && !c.output.empty()) {
    const int n = system->Send(c.socket, c.output.data(), int(c.output.size()));
    if (n <= 0) return;  // the rest goes in a later round
    c.output.erase(0, size_t(n));
  }
}

// One round of the service: wait, accept, drop late clients, read and answer, then send. The
// sockets are worked through after the wait whether or not it timed out.
void LobbyService::Poll(int timeoutMs) {
  std::vector<Quillwire::NetWaitItem> items;
  if (listenSocket >= 0) items.push_back({listenSocket, false});
  for (const Client &c : clients)
    if (c.socket >= 0) items.push_back({c.socket, !c.output.empty()});
  system->Wait(items.data(), int(items.size()), timeoutMs);

  if (listenSocket >= 0) {
    for (;;) {
      Quillwire::NetAddr peer;
      const int s = system->Accept(listenSocket, &peer);
      if (s < 0) break;
      char text[32];
      const uint32_t ip = peer.ip;
      // This text, top byte first, is what the limits per address compare and what ROOMADDR
      // announces.
      SafeFormat(text, sizeof text, "%u.%u.%u.%u", (ip >> 24) & 255, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
      if (!Admit(text)) {
        system->Close(s, false);
        continue;
      }
      const int id = AddVirtualClient(text);
      Find(id)->socket = s;
    }
  }
  // Done before any reading, so a LOGIN that arrives too late is not handled any more.
  ExpireUnlogged();
  std::vector<int> dropped;
  char buffer[4096];
  // By id: a log-in may close other connections while its line is handled, which moves the
  // list under any index.
  std::vector<int> reading;
  for (const Client &c : clients)
    if (c.socket >= 0) reading.push_back(c.id);
  for (const int id : reading) {
    // At most 16 reads of 4096 bytes, or 65536 bytes, per client and round, so one busy sender
    // cannot hold up the rest.
    for (int round = 0; round < 16; round++) {
      const Client *reader = Find(id);
      if (!reader) break;
      const int n = system->Recv(reader->socket, buffer, sizeof buffer);
      if (n == -Quillwire::NETERR_WOULDBLOCK) break;
      // Zero and any error but would-block end the connection; the bytes read before are already
      // handled.
      if (n <= 0) {
        dropped.push_back(id);
        break;
      }
      for (int k = 0; k < n && Find(id); k++) {
        Client &c = *Find(id);
        if (buffer[k] == '\n') {
          c.lastLine = system->Now();
          if (!c.skipping) {
            // Copied out and cleared first, since HandleLine may move this client in the list.
            // After the call c must not be used, hence the new Find calls.
            const std::string line = c.input;
            c.input.clear();
            HandleLine(id, line.c_str());
          }
          Find(id)->input.clear();
          Find(id)->skipping = false;
        } else if (!c.skipping) {
          c.input.push_back(buffer[k]);
          // The longest line kept is LOBBY_LINE_MAX - 1 characters, the most HandleLine accepts.
          // One more throws it away and skips up to the next line end, after which reading goes on
          // as usual.
          if (c.input.size() + 1 > LOBBY_LINE_MAX) {
            c.input.clear();
            c.skipping = true;
          }
        }
      }
    }
  }
  // An id here may already be gone, closed by another client's log-in; DropClient then does
  // nothing.
  for (int id : dropped) DropClient(id);
  // Last, so the answers and broadcasts of this round leave now instead of after the next wait.
  for (Client &c : clients) Flush(c);
}

}  // namespace zektool
