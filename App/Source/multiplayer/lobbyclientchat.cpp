// The lobby client's chat rooms, chat, driver list, room addresses, news and the requests of
// its file stores.
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "multiplayer/lobbyclient.h"
#include "multiplayer/lobbygarage.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// Bounds how far the service's lines can grow the map; once it is full, rooms already in it can
// still be updated.
const size_t kMaxChatRooms = 256;
const size_t kMaxDownloadHex = 2 * 300000;  // above the larger store's size limit

// Reads a result field. The whole text must be a number from 0 to 99: "7" gives 7, while "7x",
// "-1" and "100" give the fallback. The empty test is needed because strtol would turn an empty
// field into 0.
int Number(const std::string &text, int fallback) {
  if (text.empty()) return fallback;
  char *end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  return *end || v < 0 || v > 99 ? fallback : int(v);
}

// The size test also keeps size - 1 from wrapping round to a huge count when the buffer has no
// room at all.
void Put(char *out, size_t size, const std::string &text) {
  if (out && size) SafeCopy(out, text.c_str(), size - 1);
}

}  // namespace

// The verbs of requests whose sender waits. SAY, SAYTO, CHATMSG, PENDING and DRIVERS have no entry
// because their senders return right after sending.
bool LobbyClient::IsAnswerVerb(const char *verb) {
  static const char *const kAnswers[] = {"SALT",     "LOGIN", "REGISTER", "CREATE", "CHATMAKE", "CHATJOIN",
                                         "JOINROOM", "NEWS",  "GCAN",     "GPUT",   "GGET",     "GDEL",
                                         "GRATE",    "GTT"};
  for (const char *a : kAnswers)
    if (!strcmp(verb, a)) return true;
  return false;
}

// Holds callLock from the send to the answer, so requests cannot take each other's answers. Field
// 0 is the verb and field 1 the result: "JOINROOM", "3" gives 3, and a bare "JOINROOM" gives the
// fallback. No log-in, a failed send and a missing answer all give LOBBY_NO_CONNECTION.
int LobbyClient::Ask(const std::string &line, const char *verb, int fallback) {
  std::lock_guard<std::mutex> call(callLock);
  if (!IsLoggedIn()) return LOBBY_NO_CONNECTION;
  std::vector<std::string> f;
  if (!SendLine(line) || !WaitAnswer(verb, &f)) return LOBBY_NO_CONNECTION;
  return f.size() >= 2 ? Number(f[1], fallback) : fallback;
}

// Sends all the lines under one hold of callLock, so an upload's GPUT, GDATA and GEND lines are
// not mixed with those of another call.
bool LobbyClient::Request(const std::vector<std::string> &lines, const char *verb, std::vector<std::string> *answer) {
  std::lock_guard<std::mutex> call(callLock);
  if (!IsLoggedIn()) return false;
  {
    // Emptied before anything is sent: clearing later could throw away chunks the reader has
    // already stored for this request.
    std::lock_guard<std::mutex> hold(lock);
    download.clear();
    downloadTooLarge = false;
  }
  for (const std::string &line : lines)
    if (!SendLine(line)) return false;
  if (!verb || !*verb) return true;  // the answer comes as lines of its own, later
  return WaitAnswer(verb, answer);
}

// Hands over the chunks still in hexadecimal and leaves the buffer empty, so a second call returns
// nothing. A download over the limit also comes back empty, never cut short.
std::string LobbyClient::TakeDownload() {
  std::lock_guard<std::mutex> hold(lock);
  std::string out;
  if (!downloadTooLarge) out.swap(download);
  download.clear();
  return out;
}

CGarageOnline *LobbyClient::CreateGarage(const GarageSetup &setup, const char *const columns[GARAGE_COLUMN_TEXTS]) {
  LobbyGarage *g = new (std::nothrow) LobbyGarage(this, setup, columns);
  if (!g) return nullptr;
  std::lock_guard<std::mutex> hold(lock);
  // From here on HandleChatLine can pass store lines to this garage. The list holds a plain
  // pointer, so the garage must be detached when it goes.
  garages.push_back(g);
  return g;
}

void LobbyClient::DetachGarage(LobbyGarage *garage) {
  std::lock_guard<std::mutex> hold(lock);
  for (size_t i = 0; i < garages.size(); i++)
    if (garages[i] == garage) {
      garages.erase(garages.begin() + long(i));
      return;
    }
}

// True means the verb and its field count were recognised, even when the content is then dropped.
// A CHATROOM line with two fields gives false; one with three fields and a bad name gives true and
// changes nothing.
bool LobbyClient::HandleChatLine(char **f, int count) {
  const LobbyCallbacks &cb = callbacks;
  const char *verb = f[0];
  if (!strcmp(verb, "CHATROOM") && count == 3) {
    if (!LobbyNameValid(f[1])) return true;
    std::lock_guard<std::mutex> hold(lock);
    if (!chatRooms.count(f[1]) && chatRooms.size() >= kMaxChatRooms) return true;
    chatRooms[f[1]] = !strcmp(f[2], "1");
    // Counts each accepted line, even one that repeats what is known; a removal counts only if the
    // room was listed.
    chatRoomChanges++;
    return true;
  }
  if (!strcmp(verb, "CHATROOMGONE") && count == 2) {
    std::lock_guard<std::mutex> hold(lock);
    if (chatRooms.erase(f[1])) chatRoomChanges++;
    return true;
  }
  if (!strcmp(verb, "CHAT") && count == 2) {
    // The line is shown as text, never read as markup; control characters go.
    const std::string text = LobbyField(f[1], 255);
    // The pointer is to a local string, so the callback must copy what it wants to keep.
    if (cb.chatLine) cb.chatLine(cb.context, text.c_str());
    return true;
  }
  if (!strcmp(verb, "CHATMARK") && count == 2) {
    if (LobbyUserValid(f[1]) && cb.chatMark) cb.chatMark(cb.context, f[1]);
    return true;
  }
  if (!strcmp(verb, "USERS") && count == 2) {
    if (!strcmp(f[1], "BEGIN")) {
      // Clearing comes first, so the USER lines that follow fill an empty list until END.
      if (cb.usersClear) cb.usersClear(cb.context);
      if (cb.usersPopulating) cb.usersPopulating(cb.context);
    } else if (!strcmp(f[1], "END") && cb.usersPopulated) {
      cb.usersPopulated(cb.context);
    }
    return true;
  }
  if (!strcmp(verb, "USER") && count == 3) {
    if (!LobbyUserValid(f[1])) return true;
    const std::string status = LobbyField(f[2], 63);
    if (cb.userUpdate) cb.userUpdate(cb.context, f[1], status.c_str(), 0, false);
    return true;
  }
  if (!strcmp(verb, "ROOMADDR") && count == 3) {
    std::lock_guard<std::mutex> hold(lock);
    const auto room = rooms.find(f[1]);
    // The room must already be listed, or its address is dropped. The limits on length and number
    // keep the list small.
    if (room == rooms.end() || strlen(f[2]) > 63 || room->second.addresses.size() >= 8) return true;
    // Only characters of numeric IPv4 and IPv6 addresses pass; a host name such as "localhost" is
    // dropped.
    for (const char *c = f[2]; *c; c++)
      if (!(*c == '.' || *c == ':' || (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f') || (*c >= 'A' && *c <= 'F')))
        return true;
    for (const std::string &a : room->second.addresses)
      if (a == f[2]) return true;
    room->second.addresses.push_back(f[2]);
    return true;
  }
  if (!strcmp(verb, "GDATA") && count == 2) {
    std::lock_guard<std::mutex> hold(lock);
    // Tested before appending: with 599000 characters held, a chunk of 1010 would make 600010,
    // over the limit of 600000. The flag stays set until the next Request, so a later, smaller
    // chunk cannot make the download look whole.
    if (download.size() + strlen(f[1]) > kMaxDownloadHex)
      downloadTooLarge = true;
    else
      download += f[1];
    return true;
  }
  if ((!strcmp(verb, "GLIST") || !strcmp(verb, "GFOLDER") || !strcmp(verb, "GFILE") || !strcmp(verb, "GDETAIL")) &&
      count >= 3) {
    LobbyGarage *target = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock);
      // Field 1 is matched with the garage's folder. If several share it, the one added last gets
      // the line.
      for (LobbyGarage *g : garages)
        if (!strcmp(g->GetFolder(), f[1])) target = g;
    }
    // Outside the client's lock: the garage's list callback waits for the front end's frame,
    // which may be asking this client something.
    if (target) target->HandleLine(f, count);
    return true;
  }
  return false;
}

// ---- Rooms

int LobbyClient::RoomStatus(const char *room) {
  std::lock_guard<std::mutex> hold(lock);
  // A null name must not reach find, which would build a std::string from it.
  const auto r = room ? rooms.find(room) : rooms.end();
  return r == rooms.end() ? 0 : r->second.kind;
}

bool LobbyClient::RoomPassword(const char *room) {
  std::lock_guard<std::mutex> hold(lock);
  const auto r = room ? rooms.find(room) : rooms.end();
  return r != rooms.end() && r->second.password;
}

int LobbyClient::RoomIPCount(const char *room) {
  std::lock_guard<std::mutex> hold(lock);
  const auto r = room ? rooms.find(room) : rooms.end();
  return r == rooms.end() ? 0 : int(r->second.addresses.size());
}

void LobbyClient::RoomIPAddress(const char *room, char *out, size_t size) { RoomIPAddress(room, 0, out, size); }

void LobbyClient::RoomIPAddress(const char *room, int index, char *out, size_t size) {
  std::lock_guard<std::mutex> hold(lock);
  const auto r = room ? rooms.find(room) : rooms.end();
  // The list may change between RoomIPCount and this call, so an index that no longer fits gives
  // an empty text.
  if (r == rooms.end() || index < 0 || index >= int(r->second.addresses.size()))
    Put(out, size, "");
  else
    Put(out, size, r->second.addresses[size_t(index)]);
}

int LobbyClient::RoomPort(const char *room) {
  std::lock_guard<std::mutex> hold(lock);
  const auto r = room ? rooms.find(room) : rooms.end();
  return r == rooms.end() ? 0 : r->second.port;
}

int LobbyClient::Rule(const char *room, int which) {
  std::lock_guard<std::mutex> hold(lock);
  const auto r = room ? rooms.find(room) : rooms.end();
  return r == rooms.end() || which < 0 || which >= LobbyRoom::RULE_COUNT ? 0 : r->second.rules[which];
}

int LobbyClient::GetRoomDrivingAssist(const char *room, int aid) {
  // Shifting a 32-bit value by 32 or more is undefined. With a mask of 5 (binary 101), aids 0 and
  // 2 give 1 and aid 1 gives 0; an unlisted room has mask 0.
  if (aid < 0 || aid > 31) return 0;
  return int((uint32_t(Rule(room, LobbyRoom::RULE_AIDS)) >> aid) & 1u);
}

int LobbyClient::JoinRoom(const char *session, const char *trackFile) {
  if (!LobbyNameValid(session)) return LOBBY_GENERAL_ERROR;
  // Without the room's track this node cannot take part: the service is not troubled.
  if (!trackFile || !*trackFile) return LOBBY_JOIN_NO_TRACK;
  return Ask(std::string("JOINROOM\t") + session, "JOINROOM", LOBBY_GENERAL_ERROR);
}

// ---- Chat

void LobbyClient::Chat(const char *text) {
  if (!text || !*text) return;
  std::string partner;
  {
    // Copied and released before callLock is taken. Request takes callLock first and then lock, so
    // holding both here in the opposite order could deadlock.
    std::lock_guard<std::mutex> hold(lock);
    partner = chatPartner;
  }
  std::lock_guard<std::mutex> call(callLock);
  if (!IsLoggedIn()) return;
  if (partner.empty())
    SendLine("SAY\t" + LobbyField(text, 255));
  else
    SendLine("SAYTO\t" + partner + "\t" + LobbyField(text, 255));
}

void LobbyClient::ChatTo(const char *name) {
  std::lock_guard<std::mutex> hold(lock);
  // A null or invalid name returns to the public chat.
  chatPartner = name && LobbyUserValid(name) ? name : "";
}

bool LobbyClient::CanChatTo(const char *name) {
  std::lock_guard<std::mutex> hold(lock);
  return loggedIn && LobbyUserValid(name) && user != name;
}

bool LobbyClient::NewDriverChat(const char *name) {
  std::lock_guard<std::mutex> hold(lock);
  // An empty name matches while the public chat is selected.
  return name && chatPartner == name;
}

int LobbyClient::JoinChatRoom(const char *room, const char *password) {
  if (!LobbyNameValid(room)) return LOBBY_CHAT_NO_ROOM;
  int result = Ask(std::string("CHATJOIN\t") + room + "\t" + LobbyField(password, 63), "CHATJOIN", LOBBY_GENERAL_ERROR);
  if (result == LOBBY_OK) {
    std::lock_guard<std::mutex> hold(lock);
    // A private partner would otherwise still receive the next text as SAYTO instead of the room
    // joined.
    chatPartner.clear();
  }
  return result;
}

int LobbyClient::CreateChatRoom(const char *room, const char *password, const char *message) {
  if (!LobbyNameValid(room)) return LOBBY_GENERAL_ERROR;
  return Ask(std::string("CHATMAKE\t") + room + "\t" + LobbyField(password, 63) + "\t" + LobbyField(message, 127), "CHATMAKE",
             LOBBY_GENERAL_ERROR);
}

void LobbyClient::GetChatRoomPassword(const char *room, char *out, size_t size) {
  std::lock_guard<std::mutex> hold(lock);
  const auto r = room ? chatRooms.find(room) : chatRooms.end();
  // The service tells only whether a password is needed, so "*" stands for one and an empty text
  // for none.
  Put(out, size, r != chatRooms.end() && r->second ? "*" : "");
}

int LobbyClient::GetChatRoomCount() {
  std::lock_guard<std::mutex> hold(lock);
  return int(chatRooms.size());
}

// The index follows the map's order by name, so a room added or removed can shift the others
// between calls.
void LobbyClient::GetChatRoomName(int index, char *out, size_t size) {
  std::lock_guard<std::mutex> hold(lock);
  int i = 0;
  for (const auto &r : chatRooms)
    if (i++ == index) {
      Put(out, size, r.first);
      return;
    }
  Put(out, size, "");
}

int LobbyClient::GetChatRoomChanges() {
  std::lock_guard<std::mutex> hold(lock);
  return chatRoomChanges;
}

// The room's message and the chat held for this user come back as chat lines.
void LobbyClient::GetChatRoomMessage(const char *room) {
  if (!LobbyNameValid(room)) return;
  std::lock_guard<std::mutex> call(callLock);
  if (IsLoggedIn()) SendLine(std::string("CHATMSG\t") + room);
}

void LobbyClient::GetPendingChat() {
  std::lock_guard<std::mutex> call(callLock);
  if (IsLoggedIn()) SendLine("PENDING");
}

void LobbyClient::ShowAllDrivers(bool all) {
  // Only remembered here; the next GetDriverList sends it.
  std::lock_guard<std::mutex> hold(lock);
  showAllDrivers = all;
}

void LobbyClient::GetDriverList() {
  bool all;
  {
    std::lock_guard<std::mutex> hold(lock);
    all = showAllDrivers;
  }
  std::lock_guard<std::mutex> call(callLock);
  if (IsLoggedIn()) SendLine(all ? "DRIVERS\t1" : "DRIVERS\t0");
}

// ---- News: the service's text; it needs no log-in.

void LobbyClient::GetNews(char *out, size_t size) {
  // Emptied first, so each early return below leaves the caller an empty text.
  Put(out, size, "");
  std::lock_guard<std::mutex> call(callLock);
  int failure = LOBBY_NO_CONNECTION;
  if (!Connect(&failure)) return;
  std::vector<std::string> f;
  if (!SendLine("NEWS") || !WaitAnswer("NEWS", &f)) return;
  if (f.size() == 2) Put(out, size, LobbyField(f[1].c_str(), LOBBY_LINE_MAX));
}

bool LobbyClient::DownloadUpdate(const char *, LobbyProgress progress, void *context) {
  if (progress) {
    enum { TEXT_NOT_ON_SERVER = 5 };
    // The index picks one of the texts given to the constructor; the product's name is joined to
    // its end.
    const std::string text = std::string(GetDownloadText(TEXT_NOT_ON_SERVER)) + GetProduct();
    progress(context, text.c_str());
  }
  return false;
}

}  // namespace ktrn
