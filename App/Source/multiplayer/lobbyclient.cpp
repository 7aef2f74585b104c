/*
 * Speaks a line protocol of tab-separated fields with the lobby service over one TCP connection.
 * Public calls that send a request take callLock for their whole length, write a line and mostly
 * wait for the answer with the same verb. A reader thread cuts the incoming bytes into lines:
 * answers are stored at once for the waiting call, while pushed lines such as room updates queue
 * for a dispatcher thread that runs the callbacks. Both threads and the calls share the connection
 * state, rooms and answers under lock, which is taken after callLock and released before a
 * callback runs.
 */
#include "multiplayer/lobbyclient.h"

#include "multiplayer/lobbygarage.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "net/netsys_posix.h"
#include "net/passproof.h"
#include "shell/trace.h"

namespace ktrn {

// ---- Line helpers ----

int SplitLobbyLine(char *line, char **fields) {
  // The tabs in the line are overwritten and the fields point into it, so the line must outlive
  // them. Neighbouring tabs give empty fields: "A\t\tB" yields 3, and an empty line yields one
  // empty field.
  int count = 0;
  char *at = line;
  for (;;) {
    // Checked before the store, so a line with one field too many gives -1 instead of writing past
    // the array.
    if (count >= LOBBY_MAX_FIELDS) return -1;
    fields[count++] = at;
    char *tab = strchr(at, '\t');
    if (!tab) break;
    *tab = '\0';
    at = tab + 1;
  }
  return count;
}

// Splits at the last colon: "host:80" gives "host" and 80. The outputs are written only after both
// halves have passed, so a failure leaves them as they were.
bool ParseLobbyAddress(const char *text, char *host, size_t hostSize, int *port) {
  if (!text) return false;
  const char *colon = strrchr(text, ':');
  // A colon at the very start means no host. A host as long as the buffer is refused as well,
  // since the terminator needs the last byte.
  if (!colon || colon == text || size_t(colon - text) >= hostSize) return false;
  char *end = nullptr;
  const long value = strtol(colon + 1, &end, 10);
  // The text after the colon must be used up by the number. A number too large for strtol comes
  // back as the largest long and fails the upper bound.
  if (!colon[1] || *end || value < 1 || value > 65535) return false;
  memcpy(host, text, size_t(colon - text));
  host[colon - text] = '\0';
  *port = int(value);
  return true;
}

// Needs room for 2 * n + 1 characters. The high half of a byte comes first, so 0x2f becomes "2f".
void ToHex(const uint8_t *bytes, int n, char *out) {
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < n; i++) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * n] = '\0';
}

// Takes exactly 2 * n lower-case digits, the form ToHex writes; upper case is refused. On a bad
// digit the bytes before it have already been written, so the output counts only when the result
// is true.
bool FromHex(const char *text, uint8_t *bytes, int n) {
  if (!text || strlen(text) != size_t(2 * n)) return false;
  for (int i = 0; i < 2 * n; i++) {
    const char c = text[i];
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) return false;
    // An even position sets the high half and clears the low one, the odd position fills it in:
    // '2' gives 0x20, then 'f' makes it 0x2f.
    if (i % 2 == 0)
      bytes[i / 2] = uint8_t(v << 4);
    else
      bytes[i / 2] = uint8_t(bytes[i / 2] | v);
  }
  return true;
}

namespace {
// Refuses control characters, tab and newline among them, so a valid name can go into a request
// without adding a field or ending the line. The comparison is unsigned, so bytes from 128 up
// pass, and the limit counts bytes.
bool TextValid(const char *name, size_t most) {
  if (!name || !name[0] || strlen(name) > most) return false;
  for (const char *c = name; *c; c++)
    if (static_cast<unsigned char>(*c) < 32 || *c == 127) return false;
  return true;
}
}  // namespace

bool LobbyNameValid(const char *name) { return TextValid(name, LOBBY_NAME_CHARS); }
bool LobbyUserValid(const char *name) { return TextValid(name, LOBBY_USER_CHARS); }

// Repairs free text where the name checks would refuse it: null becomes empty, the excess is cut
// and control characters below 32 turn into spaces, so the text stays one field of one line.
std::string LobbyField(const char *text, size_t max) {
  std::string out(text ? text : "");
  if (out.size() > max) out.resize(max);
  for (char &c : out)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return out;
}

namespace {

// The whole text must be a decimal number within min and max, both included: "12x" and an empty
// field fail. The result is stored only on success, so a caller's default survives a failure.
bool ParseInt(const char *text, long min, long max, int *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  const long v = strtol(text, &end, 10);
  if (*end || v < min || v > max) return false;
  *out = int(v);
  return true;
}

}  // namespace

// ---- The client ----

LobbyClient::LobbyClient(const char *serviceText, const char *productName, const LobbyCallbacks &lobbyCallbacks,
                         const char *const texts[LOBBY_DOWNLOAD_TEXTS], Quillwire::NetSys *sys)
    : OfflineINet(productName, lobbyCallbacks, texts),
      system(sys),
      ownSystem(nullptr),
      socket(-1),
      connected(false),
      stopping(false),
      loggedIn(false),
      populating(false),
      connection(0),
      connectedAt(0.0),
      roomLists(0),
      chatRoomChanges(0),
      showAllDrivers(false),
      downloadTooLarge(false),
      dispatcherStop(false) {
  SafeCopy(service, serviceText ? serviceText : "");
  publicId[0] = '\0';
  // ownSystem is set only when the caller gave no network system, so the destructor deletes just
  // the one made here.
  if (!system) system = ownSystem = new Quillwire::PosixNetSys;
  // Started last, once the members its loop reads have their values.
  dispatcher = std::thread(&LobbyClient::DispatchLoop, this);
}

// Runs on the reader thread. Were answers queued too, a callback on the dispatcher thread that
// makes a request would wait for an answer only its own thread could deliver.
void LobbyClient::Dispatch(const std::string &line) {
  // Answers, and the chunks of a download that come before its answer, are taken at once.
  char verb[16];
  const size_t n = strcspn(line.c_str(), "\t");
  SafeCopy(verb, line.c_str(), n < sizeof verb - 1 ? n : sizeof verb - 1);
  if (IsAnswerVerb(verb) || !strcmp(verb, "GDATA")) {
    HandleLine(line.c_str());
    return;
  }
  std::lock_guard<std::mutex> hold(lock);
  if (pushed.size() >= 4096) return;  // a service that floods a client loses lines
  pushed.push_back(line);
  pushedReady.notify_all();
}

void LobbyClient::DispatchLoop() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    // The condition is tested before sleeping, so a line queued while the previous one was being
    // handled is not missed. On a stop, the lines still queued are dropped.
    pushedReady.wait(hold, [this] { return dispatcherStop || !pushed.empty(); });
    if (dispatcherStop) return;
    const std::string line = pushed.front();
    pushed.pop_front();
    // HandleLine takes the same lock and runs callbacks, so the lock must be free meanwhile. The
    // line was copied out first because the queue may change in that time.
    hold.unlock();
    HandleLine(line.c_str());
    hold.lock();
  }
}

LobbyClient::~LobbyClient() {
  for (LobbyGarage *g : garages) g->Orphan();
  garages.clear();
  {
    // Waits for a call in progress on another thread to finish before its connection is taken
    // away.
    std::lock_guard<std::mutex> call(callLock);
    Disconnect();
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    dispatcherStop = true;
    pushedReady.notify_all();
  }
  // The dispatcher joins here, so the client must not be destroyed from a callback running on that
  // thread. The network system goes last because both threads use it.
  dispatcher.join();
  delete ownSystem;
}

// The callback runs on the reader thread when the connection is lost, logged in or not, and after
// lobbyLost. A Disconnect from this side does not call it. Function and context change together
// under the lock, so the reader never sees a mixed pair.
void LobbyClient::SetConnectionClosedCallback(void (*callback)(void *), void *context) {
  std::lock_guard<std::mutex> hold(lock);
  closedCallback = callback;
  closedContext = context;
}

// Reuses a usable connection or opens a new one; the failure code is written only when the result
// is false. The caller holds callLock, which keeps two calls from connecting at once.
bool LobbyClient::Connect(int *failure) {
  {
    std::lock_guard<std::mutex> hold(lock);
    // A connection that has not logged in is closed by the service after a while: one that has
    // lived half of that is not trusted with a request that might meet the closing.
    if (connected && (loggedIn || system->Now() - connectedAt < 0.5 * double(LOBBY_LOGIN_SECONDS))) return true;
  }
  Disconnect();  // a reader left from a lost connection, or a connection too old to use
  char host[80];
  int port = 0;
  uint32_t ip = 0;
  if (!ParseLobbyAddress(service, host, sizeof host, &port) || !system->Resolve(host, &ip)) {
    *failure = LOBBY_SERVER_NOT_FOUND;
    return false;
  }
  const int s = system->OpenTcp();
  if (s < 0 || system->Connect(s, Quillwire::MakeAddr(ip, uint16_t(port))) < 0) {
    if (s >= 0) system->Close(s, false);
    TRACE(1, "No lobby service answers at %s", service);
    *failure = LOBBY_NO_CONNECTION;
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    socket = s;
    connected = true;
    stopping = false;
    // An answer left over from the previous connection would otherwise satisfy the first request
    // with the same verb on this one.
    answers.clear();
    // The new number also ends a detached reader of an earlier connection, which compares it with
    // the one it started with.
    connection++;
    connectedAt = system->Now();
  }
  // Assigning to a std::thread that is still joinable terminates the program; the Disconnect above
  // has joined or detached the old reader. The socket is already in place, because a reader that
  // finds none ends at once.
  reader = std::thread(&LobbyClient::ReaderLoop, this);
  return true;
}

// The caller holds lock and closes the returned socket after releasing it; -1 means there was
// none. Everything that belongs to the login is reset here, but the room list is not:
// ConnectionLost clears that itself.
int LobbyClient::TakeSocketLocked() {
  const int s = socket;
  socket = -1;
  connected = false;
  loggedIn = false;
  populating = false;
  publicId[0] = '\0';
  ownRoom.clear();
  chatRooms.clear();
  chatRoomChanges++;
  chatPartner.clear();
  user.clear();
  // Wakes calls waiting for an answer or a room list; they find connected false and give up before
  // their timeout.
  answered.notify_all();
  return s;
}

void LobbyClient::Disconnect() {
  int s;
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
    s = TakeSocketLocked();
  }
  // Rouses a reader sleeping in Wait, so that the join does not have to sit out the wait's time
  // limit.
  system->Wake();
  if (reader.joinable()) {
    if (reader.get_id() == std::this_thread::get_id())
      reader.detach();  // called from a callback of the reader itself, which ends after it
    else
      reader.join();
  }
  // Closed only after the join, so the reader cannot be using the socket number when it is given
  // back.
  if (s >= 0) system->Close(s, true);
  std::lock_guard<std::mutex> hold(lock);
  stopping = false;
}

// Sends the line with its newline, which counts towards LOBBY_LINE_MAX. The lock is held until the
// last byte, so lines from two threads cannot mix.
bool LobbyClient::SendLine(const std::string &line) {
  if (line.size() + 1 > LOBBY_LINE_MAX) return false;
  std::lock_guard<std::mutex> hold(lock);
  if (!connected || socket < 0) return false;
  const std::string bytes = line + "\n";
  size_t sent = 0;
  const double start = system->Now();
  while (sent < bytes.size()) {
    const int n = system->Send(socket, bytes.data() + sent, int(bytes.size() - sent));
    if (n > 0) {
      sent += size_t(n);
    } else if (n == -Quillwire::NETERR_WOULDBLOCK && system->Now() - start < 5.0) {
      system->Sleep(1);
    } else {
      return false;
    }
  }
  return true;
}

// Takes the oldest stored answer with this verb out of the list, waiting if there is none yet. The
// stored answers are searched before connected is tested, so an answer that came just before the
// connection went is still delivered.
bool LobbyClient::WaitAnswer(const char *verb, std::vector<std::string> *fields) {
  std::unique_lock<std::mutex> hold(lock);
  int seconds = lobbyTimeout;
  if (seconds < 1) seconds = 1;
  if (seconds > 120) seconds = 120;
  // One fixed deadline for the whole wait, so wake-ups for other answers do not prolong it. The
  // configured timeout is held between 1 and 120 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    for (size_t i = 0; i < answers.size(); i++) {
      if (answers[i][0] != verb) continue;
      *fields = answers[i];
      answers.erase(answers.begin() + long(i));
      return true;
    }
    if (!connected) return false;
    if (answered.wait_until(hold, deadline) == std::cv_status::timeout) return false;
  }
}

void LobbyClient::ReaderLoop() {
  // Keeps an unfinished line between reads: "ROO" from one read and "M\t..." from the next become
  // a single line.
  std::string pending;
  bool skipping = false;  // the rest of a line too long to take
  char buffer[2048];
  uint64_t mine;
  {
    std::lock_guard<std::mutex> hold(lock);
    mine = connection;
  }
  for (;;) {
    int s;
    {
      // A reader left behind by a call made from its own callback ends with its connection.
      std::lock_guard<std::mutex> hold(lock);
      if (stopping || connection != mine || socket < 0) return;
      s = socket;
    }
    if (!system->Readable(s)) {
      const Quillwire::NetWaitItem item = {s, false};
      system->Wait(&item, 1, 200);
      std::lock_guard<std::mutex> hold(lock);
      if (stopping) return;
    }
    const int n = system->Recv(s, buffer, sizeof buffer);
    if (n == -Quillwire::NETERR_WOULDBLOCK) continue;
    // Zero means the service closed the connection, and the other negative results are errors;
    // either way this reader is finished.
    if (n <= 0) {
      ConnectionLost();
      return;
    }
    for (int i = 0; i < n; i++) {
      const char c = buffer[i];
      if (c == '\n') {
        if (!skipping) Dispatch(pending);
        pending.clear();
        skipping = false;
      } else if (!skipping) {
        pending.push_back(c);
        // The longest line kept has LOBBY_LINE_MAX - 1 characters, which just fits HandleLine's
        // buffer with its terminator. Anything longer is dropped up to its newline, and the next
        // line is read normally.
        if (pending.size() + 1 > LOBBY_LINE_MAX) {
          TRACE(1, "A line of the lobby service is too long; dropped");
          pending.clear();
          skipping = true;
        }
      }
    }
  }
}

void LobbyClient::ConnectionLost() {
  void (*closed)(void *) = nullptr;
  void *context = nullptr;
  bool wasLoggedIn;
  int s;
  {
    std::lock_guard<std::mutex> hold(lock);
    // A Disconnect is already under way and closes the socket itself; reporting a loss would be
    // wrong for a connection ended from this side.
    if (stopping) return;
    // Must be read before TakeSocketLocked, which resets loggedIn. The callbacks are copied here
    // and called below without the lock, so they may call back into the client.
    wasLoggedIn = loggedIn;
    s = TakeSocketLocked();
    rooms.clear();
    closed = closedCallback;
    context = closedContext;
  }
  if (s >= 0) system->Close(s, false);
  TRACE(1, "The connection to the lobby service was lost");
  if (wasLoggedIn && callbacks.lobbyLost) callbacks.lobbyLost(callbacks.context);
  if (closed) closed(context);
}

void LobbyClient::HandleLine(const char *text) {
  char line[LOBBY_LINE_MAX];
  if (!text || strlen(text) >= sizeof line) return;
  // Splitting writes into the text, so it works on a copy.
  SafeCopy(line, text);
  char *f[LOBBY_MAX_FIELDS];
  const int count = SplitLobbyLine(line, f);
  if (count < 1) return;
  const LobbyCallbacks &cb = callbacks;
  // Answers only change state and wake the waiting call, with no callback. The login state is set
  // here and not in DoLogin, so it is in place before the reader goes on to the lines after the
  // answer.
  if (IsAnswerVerb(f[0])) {
    std::lock_guard<std::mutex> hold(lock);
    if (!strcmp(f[0], "LOGIN") && count >= 3 && !strcmp(f[1], "0")) {
      // Logged in: the room list follows.
      loggedIn = true;
      populating = true;
      // A public id that is too long or not valid text is not kept, but the login still counts.
      const bool idValid = strlen(f[2]) <= LOBBY_PUBLIC_ID_CHARS && LobbyNameValid(f[2]);
      SafeCopy(publicId, idValid ? f[2] : "");
    }
    // Answers nobody collected, such as one arriving after its call timed out, would pile up; the
    // oldest goes once 8 are stored.
    if (answers.size() >= 8) answers.erase(answers.begin());
    answers.emplace_back(f, f + count);
    answered.notify_all();
    return;
  }
  if (!strcmp(f[0], "ROOMS") && count == 2) {
    const bool begin = !strcmp(f[1], "BEGIN");
    if (!begin && strcmp(f[1], "END")) return;
    {
      std::lock_guard<std::mutex> hold(lock);
      populating = begin;
      if (begin) rooms.clear();
      if (!begin) {
        // ListRooms waits for this count to change, so it rises only at the end of a complete
        // list.
        roomLists++;
        answered.notify_all();
      }
    }
    if (begin) {
      if (cb.roomsClear) cb.roomsClear(cb.context);
      if (cb.roomsPopulating) cb.roomsPopulating(cb.context);
    } else if (cb.roomsPopulated) {
      cb.roomsPopulated(cb.context);
    }
    return;
  }
  if (!strcmp(f[0], "ROOM") && count == 9) {
    LobbyRoom room;
    if (!LobbyNameValid(f[1]) || strlen(f[2]) > 63 || strlen(f[3]) > 63) return;
    int password = 0;
    // A number out of range drops the whole line before the stored rooms are touched.
    if (!ParseInt(f[4], -2, 6, &room.kind) || !ParseInt(f[5], 0, 255, &room.players) ||
        !ParseInt(f[6], 0, 255, &room.maxPlayers) || !ParseInt(f[7], 0, 65535, &room.port) ||
        !ParseInt(f[8], 0, 1, &password))
      return;
    room.name = f[1];
    room.venue = LobbyField(f[2], 63);
    room.text = LobbyField(f[3], 63);
    room.password = password != 0;
    bool known;
    {
      std::lock_guard<std::mutex> hold(lock);
      known = rooms.count(room.name) != 0;
      // Limits the list to 1024 rooms; a room already known is still updated when the list is
      // full.
      if (!known && rooms.size() >= 1024) return;
      if (known) {
        // A room's new state keeps what came on lines of their own.
        room.addresses = rooms[room.name].addresses;
        memcpy(room.rules, rooms[room.name].rules, sizeof room.rules);
      }
      rooms[room.name] = room;
    }
    char number[8];
    SafeFormat(number, sizeof number, "%d", room.port);
    // Called with the strings of the local copy, which stay valid even if another thread clears
    // the rooms meanwhile. The port text is passed only for a room already listed; a new one gets
    // null.
    if (cb.roomUpdate)
      cb.roomUpdate(cb.context, room.name.c_str(), room.venue.c_str(), 0, room.kind, room.players, room.maxPlayers,
                    known ? number : nullptr, room.password, false);
    return;
  }
  if (!strcmp(f[0], "RULES") && count == 2 + LobbyRoom::RULE_COUNT) {
    // Parsed into a local array first, so a line with one bad number leaves the room's rules
    // unchanged. Rules for a room not in the list are ignored.
    int rules[LobbyRoom::RULE_COUNT];
    for (int i = 0; i < LobbyRoom::RULE_COUNT; i++) {
      // Counts are never negative; the aids mask may use every bit.
      const long min = i == LobbyRoom::RULE_AIDS ? INT32_MIN : 0;
      if (!ParseInt(f[2 + i], min, INT32_MAX, &rules[i])) {
        TRACE(2, "The lobby service sent a room's rules out of range; ignored");
        return;
      }
    }
    std::lock_guard<std::mutex> hold(lock);
    const auto room = rooms.find(f[1]);
    if (room != rooms.end()) memcpy(room->second.rules, rules, sizeof rules);
    return;
  }
  if (!strcmp(f[0], "ROOMGONE") && count == 2) {
    {
      std::lock_guard<std::mutex> hold(lock);
      // A room that was not listed is not reported as removed.
      if (!rooms.erase(f[1])) return;
    }
    if (cb.roomRemove) cb.roomRemove(cb.context, f[1]);
    return;
  }
  if (!HandleChatLine(f, count)) TRACE(2, "The lobby service sent a line of no known kind");
}

// The shared part of the login calls; callLock must be held. The password never goes over the
// line: the service sends a salt, a nonce and an iteration count, and gets back a proof computed
// from the derived key and the nonce.
int LobbyClient::DoLogin(const char *user, const char *password) {
  if (!LobbyUserValid(user)) return LOBBY_BAD_USER_OR_PASSWORD;
  int failure = LOBBY_NO_CONNECTION;
  if (!Connect(&failure)) return failure;
  std::vector<std::string> f;
  if (!SendLine(std::string("SALT\t") + user) || !WaitAnswer("SALT", &f)) return LOBBY_NO_CONNECTION;
  uint8_t salt[LOBBY_SALT_BYTES], nonce[LOBBY_NONCE_BYTES], key[LOBBY_KEY_BYTES], proof[32];
  int iterations = 0;
  // Four fields are expected: the verb, salt, nonce and iterations. The count is bounded before
  // the key is derived, because the work grows with it.
  if (f.size() != 4 || !FromHex(f[1].c_str(), salt, sizeof salt) || !FromHex(f[2].c_str(), nonce, sizeof nonce) ||
      !ParseInt(f[3].c_str(), 1, LOBBY_MAX_ITERATIONS, &iterations))
    return LOBBY_GENERAL_ERROR;
  if (!Quillwire::DeriveKey(password, salt, sizeof salt, iterations, key) ||
      !Quillwire::KeyProof(key, sizeof key, nonce, sizeof nonce, proof))
    return LOBBY_GENERAL_ERROR;
  char hex[2 * sizeof proof + 1];
  ToHex(proof, sizeof proof, hex);
  memset(key, 0, sizeof key);
  if (!SendLine(std::string("LOGIN\t") + user + "\t" + hex) || !WaitAnswer("LOGIN", &f)) return LOBBY_NO_CONNECTION;
  int result = LOBBY_GENERAL_ERROR;
  if (f.size() < 2 || !ParseInt(f[1].c_str(), 0, 99, &result)) return LOBBY_GENERAL_ERROR;
  if (result == LOBBY_OK) {
    std::lock_guard<std::mutex> hold(lock);
    this->user = user;
  }
  // Callers see only success, bad credentials or a general error; other codes from the service
  // become the last.
  return result == LOBBY_OK || result == LOBBY_BAD_USER_OR_PASSWORD ? result : LOBBY_GENERAL_ERROR;
}

int LobbyClient::Login(const char *user, const char *password, int, int, int, int, int, const char *) {
  std::lock_guard<std::mutex> call(callLock);
  return DoLogin(user, password);
}

int LobbyClient::SetupsLogin(const char *user, const char *password) {
  std::lock_guard<std::mutex> call(callLock);
  return DoLogin(user, password);
}

int LobbyClient::ReLogin(const char *user, const char *password, bool) {
  std::lock_guard<std::mutex> call(callLock);
  // A logged-in connection is dropped so that the new login starts on a fresh one. DoLogin is
  // called instead of Login because callLock is held and a std::mutex cannot be taken twice.
  if (IsLoggedIn()) {
    SendLine("LOGOUT");
    Disconnect();
  }
  return DoLogin(user, password);
}

// Makes a random salt and sends it with the derived key in place of the password. Success does not
// log the user in; that takes a separate login.
int LobbyClient::Register(const char *user, const char *password) {
  std::lock_guard<std::mutex> call(callLock);
  if (!LobbyUserValid(user)) return LOBBY_REGISTER_FAILED;
  int failure = LOBBY_NO_CONNECTION;
  if (!Connect(&failure)) return failure;
  uint8_t salt[LOBBY_SALT_BYTES], key[LOBBY_KEY_BYTES];
  if (!Quillwire::RandomBytes(salt, sizeof salt) ||
      !Quillwire::DeriveKey(password, salt, sizeof salt, LOBBY_ITERATIONS, key))
    return LOBBY_REGISTER_FAILED;
  char saltHex[2 * sizeof salt + 1], keyHex[2 * sizeof key + 1];
  ToHex(salt, sizeof salt, saltHex);
  ToHex(key, sizeof key, keyHex);
  memset(key, 0, sizeof key);
  {
    // Cleared before sending, so a refusal text from an earlier attempt is not taken for this
    // one's.
    std::lock_guard<std::mutex> hold(lock);
    registerRefusal.clear();
  }
  std::vector<std::string> f;
  if (!SendLine(std::string("REGISTER\t") + user + "\t" + saltHex + "\t" + keyHex) || !WaitAnswer("REGISTER", &f))
    return LOBBY_NO_CONNECTION;
  int result = LOBBY_REGISTER_FAILED;
  if (f.size() < 2 || !ParseInt(f[1].c_str(), 0, 99, &result)) return LOBBY_REGISTER_FAILED;
  if (result != LOBBY_OK && f.size() >= 3) {
    std::lock_guard<std::mutex> hold(lock);
    registerRefusal = LobbyField(f[2].c_str(), 200);
  }
  return result == LOBBY_OK || result == LOBBY_REGISTER_USER_EXISTS ? result : LOBBY_REGISTER_FAILED;
}

std::string LobbyClient::RegisterRefusal() {
  std::lock_guard<std::mutex> hold(lock);
  return registerRefusal;
}

void LobbyClient::Logout() {
  std::lock_guard<std::mutex> call(callLock);
  SendLine("LOGOUT");
  Disconnect();
}

bool LobbyClient::IsLoggedIn() {
  std::lock_guard<std::mutex> hold(lock);
  return loggedIn;
}

void LobbyClient::GetPublicId(char *out, size_t size) {
  if (!out || !size) return;
  std::lock_guard<std::mutex> hold(lock);
  SafeCopy(out, loggedIn ? publicId : "", size - 1);
}

bool LobbyClient::PopulatingRooms() {
  std::lock_guard<std::mutex> hold(lock);
  return populating;
}

bool LobbyClient::RoomExists(const char *name) {
  if (!name) return false;
  std::lock_guard<std::mutex> hold(lock);
  // Walks the whole list because the comparison ignores case.
  for (const auto &room : rooms)
    if (CompareNoCase(room.first.c_str(), name) == 0) return true;
  return false;
}

int LobbyClient::CreateRoom(const LobbyRoomValues &v) {
  std::lock_guard<std::mutex> call(callLock);
  if (!IsLoggedIn()) return LOBBY_NO_CONNECTION;
  if (!LobbyNameValid(v.name)) return LOBBY_GENERAL_ERROR;
  // Seventeen numbers of at most 11 characters, 16 tabs and the terminator make 204 bytes, so 256
  // are enough. Of the password only its presence is sent, as 1 or 0.
  char numbers[256];
  SafeFormat(numbers, sizeof numbers, "%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d",
             v.subscription ? 1 : 0, v.raceMinutes, v.raceLaps, v.collisions, v.maxPlayers, v.password ? 1 : 0, v.port,
             v.dataRate, v.weather, v.tyreWear, v.fuelUsage, v.flagRules, v.mechanicalFailures, v.allowedAids,
             v.flag ? 1 : 0, v.value1, v.value2);
  std::vector<std::string> f;
  const std::string line =
      std::string("CREATE\t") + v.name + "\t" + LobbyField(v.venue, 63) + "\t" + LobbyField(v.text, 63) + "\t" + numbers;
  if (!SendLine(line) || !WaitAnswer("CREATE", &f)) return LOBBY_NO_CONNECTION;
  int result = LOBBY_GENERAL_ERROR;
  if (f.size() < 2 || !ParseInt(f[1].c_str(), 0, 99, &result)) return LOBBY_GENERAL_ERROR;
  if (result == LOBBY_OK) {
    std::lock_guard<std::mutex> hold(lock);
    ownRoom = v.name;
  }
  // Unlike the login, the service's code from 0 to 99 is returned unchanged.
  return result;
}

// This and the next three calls wait for no answer and report no failure; without a login they
// send nothing.
void LobbyClient::NextTrack(const char *venue) {
  std::lock_guard<std::mutex> call(callLock);
  if (IsLoggedIn()) SendLine("TRACK\t" + LobbyField(venue, 63));
}

void LobbyClient::ReportLive(const char *text) {
  std::lock_guard<std::mutex> call(callLock);
  if (IsLoggedIn() && text) SendLine("REPORT\t" + LobbyField(text, 255));
}

void LobbyClient::NextSession(int sessionKind) {
  std::lock_guard<std::mutex> call(callLock);
  // The same range of session kinds that HandleLine accepts in a ROOM line.
  if (IsLoggedIn() && sessionKind >= -2 && sessionKind <= 6) SendLine("SESSION\t" + std::to_string(sessionKind));
}

void LobbyClient::LeaveRoom(const char *name) {
  std::lock_guard<std::mutex> call(callLock);
  if (IsLoggedIn() && LobbyNameValid(name)) SendLine(std::string("LEAVE\t") + name);
}

int LobbyClient::ListRooms() {
  std::lock_guard<std::mutex> call(callLock);
  int failure = LOBBY_NO_CONNECTION;
  if (!Connect(&failure)) return failure;
  std::unique_lock<std::mutex> hold(lock);
  // Noted before LIST is sent, so a list that completes before the wait begins still counts: with
  // 3 noted, the END line makes it 4 and the loop does not wait at all.
  const uint64_t before = roomLists;
  // SendLine takes this lock itself, so it must be released first.
  hold.unlock();
  if (!SendLine("LIST")) return LOBBY_NO_CONNECTION;
  hold.lock();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(lobbyTimeout < 1 ? 1 : lobbyTimeout > 120 ? 120 : lobbyTimeout);
  while (roomLists == before && connected)
    if (answered.wait_until(hold, deadline) == std::cv_status::timeout) break;
  // Decided by the count alone, so a list that completed just as the wait ended is still a
  // success.
  return roomLists != before ? LOBBY_OK : LOBBY_NO_CONNECTION;
}

// Returns copies, so the caller can go through them without the lock while the reader and
// dispatcher carry on.
std::vector<LobbyRoom> LobbyClient::Rooms() {
  std::lock_guard<std::mutex> hold(lock);
  std::vector<LobbyRoom> list;
  for (const auto &room : rooms) list.push_back(room.second);
  return list;
}

}  // namespace ktrn
