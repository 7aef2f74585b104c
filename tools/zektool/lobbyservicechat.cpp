// The stand-in lobby service's chat rooms, chat relay, driver list and online file stores.
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "multiplayer/lobbygarage.h"
#include "net/passproof.h"
#include "tools/zektool/lobbyservice.h"

using namespace ktrn;

namespace zektool {

namespace {

// CHATMAKE and CHATJOIN must derive with the same count, or no password would match its room's
// key.
const int kChatRoomIterations = 2000;
const size_t kMaxChatRooms = 256;
const size_t kMaxFiles = 4096;
// The two limits act differently: a full account loses its oldest line to the new one, while a
// full total refuses the new line. 128 accounts with 32 lines each reach 4096.
const size_t kMaxPendingLines = 32;     // per account: the oldest go first
const size_t kMaxPendingTotal = 4096;  // over all accounts

size_t SizeLimit(const std::string &kind) { return kind == "setups" ? 5000 : 256000; }

// The whole text must be a number: "12x" fails because strtol stops at the x. A number too big for
// long comes back as LONG_MAX or LONG_MIN, which the range test refuses too. On failure out is
// left untouched.
bool ParseSize(const char *text, size_t *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  const long v = strtol(text, &end, 10);
  if (*end || v < 0 || v > 100000000) return false;
  *out = size_t(v);
  return true;
}

}  // namespace

bool LobbyService::StoreKindValid(const std::string &kind) { return kind == "setups" || kind == "timetrials"; }

void LobbyService::SendChatRooms(Client &c) {
  for (const auto &room : chatRooms)
    Send(c, "CHATROOM\t" + room.first + "\t" + (room.second.password ? "1" : "0"));
}

// An empty room name matches the logged-in users who are in no chat room.
void LobbyService::SendToRoom(const std::string &room, const std::string &line) {
  for (Client &c : clients)
    if (!c.user.empty() && c.chatRoom == room) Send(c, line);
}

// True means the request was dealt with, even when nothing was sent back. A chat verb with the
// wrong number of fields matches no branch and gives false. The count is tested before the fields
// are read, so keep both tests together.
bool LobbyService::HandleChatLine(Client &c, char **f, int n) {
  const std::string verb = f[0];
  if (verb == "CHATMAKE" && n == 4) {
    if (!LobbyNameValid(f[1]) || chatRooms.size() >= kMaxChatRooms) {
      Send(c, "CHATMAKE\t7");
      return true;
    }
    // A taken name is refused before anything is stored, so the existing room keeps its message
    // and key.
    if (chatRooms.count(f[1])) {
      Send(c, "CHATMAKE\t" + std::to_string(LOBBY_CHAT_NO_ROOM));
      return true;
    }
    ChatRoom room;
    room.message = LobbyField(f[3], 127);
    room.password = f[2][0] != '\0';
    memset(room.key, 0, sizeof room.key);
    // The salt is drawn for an open room as well, but a key is derived only for a password. The
    // room enters the map after both have succeeded, so a failure leaves no half-made room.
    if (!Quillwire::RandomBytes(room.salt, sizeof room.salt) ||
        (room.password && !Quillwire::DeriveKey(f[2], room.salt, sizeof room.salt, kChatRoomIterations, room.key))) {
      Send(c, "CHATMAKE\t7");
      return true;
    }
    chatRooms[f[1]] = room;
    Send(c, "CHATMAKE\t0");
    // The maker hears of the room here like everyone else logged in, but is not put into it; that
    // takes a CHATJOIN.
    for (Client &other : clients)
      if (!other.user.empty()) Send(other, std::string("CHATROOM\t") + f[1] + "\t" + (room.password ? "1" : "0"));
    return true;
  }
  if (verb == "CHATJOIN" && n == 3) {
    const auto room = chatRooms.find(f[1]);
    if (room == chatRooms.end()) {
      Send(c, "CHATJOIN\t" + std::to_string(LOBBY_CHAT_NO_ROOM));
      return true;
    }
    if (room->second.password) {
      uint8_t key[LOBBY_KEY_BYTES];
      if (!Quillwire::DeriveKey(f[2], room->second.salt, sizeof room->second.salt, kChatRoomIterations, key) ||
          !Quillwire::ProofsEqual(key, room->second.key, sizeof key)) {
        Send(c, "CHATJOIN\t" + std::to_string(LOBBY_CHAT_WRONG_PASSWORD));
        return true;
      }
    }
    // A user is in one chat room at a time, so this also leaves the previous one. A failed join
    // returns earlier and keeps the user where they were.
    c.chatRoom = f[1];
    // The room's message is asked for on its own (CHATMSG), once the page has cleared its list.
    Send(c, "CHATJOIN\t0");
    return true;
  }
  if (verb == "CHATMSG" && n == 2) {
    // Only a member reads a room's message: a room behind a password keeps it to those inside.
    const auto room = chatRooms.find(f[1]);
    if (room != chatRooms.end() && c.chatRoom == f[1] && !room->second.message.empty())
      Send(c, "CHAT\t" + room->second.message);
    return true;
  }
  if (verb == "PENDING" && n == 1) {
    const auto held = pendingChat.find(c.user);
    if (held == pendingChat.end()) return true;
    for (const PendingLine &p : held->second) {
      Send(c, "CHATMARK\t" + p.from);
      Send(c, "CHAT\t" + p.line);
    }
    // pendingLines must stay the sum of all the held lists, so the size is taken off before erase
    // makes the iterator invalid.
    pendingLines -= held->second.size();
    pendingChat.erase(held);
    return true;
  }
  if (verb == "SAY" && n == 2) {
    // The sender is not left out, so the speaker's own line comes back through the room.
    SendToRoom(c.chatRoom, "CHAT\t" + c.user + ": " + LobbyField(f[1], 255));
    return true;
  }
  if (verb == "SAYTO" && n == 3) {
    const std::string text = c.user + ": " + LobbyField(f[2], 255);
    const std::string line = "CHAT\t" + text;
    for (Client &other : clients)
      if (other.user == f[1] && other.id != c.id) {
        Send(other, "CHATMARK\t" + c.user);
        Send(other, line);
        // The sender's copy doubles as the sign that the line was delivered or, below, held. A
        // line that is dropped gives no copy.
        Send(c, line);
        return true;
      }
    // An account that is away finds the line waiting when it next asks for its pending chat.
    // Only so many lines wait in all; past that a line to an absent account is dropped.
    if (f[1] != c.user && accounts.count(f[1]) && pendingLines < kMaxPendingTotal) {
      std::vector<PendingLine> &held = pendingChat[f[1]];
      // Dropping the oldest and adding the new line leaves the total as it was: 32 held become 31,
      // then 32 again.
      if (held.size() >= kMaxPendingLines) {
        held.erase(held.begin());
        pendingLines--;
      }
      held.push_back(PendingLine{c.user, text});
      pendingLines++;
      Send(c, line);
    }
    return true;
  }
  if (verb == "DRIVERS" && n == 2) {
    // With "1" everyone logged in is listed, otherwise those whose chat room equals the asker's.
    // The asker is in the list either way.
    const bool all = !strcmp(f[1], "1");
    Send(c, "USERS\tBEGIN");
    for (const Client &other : clients)
      if (!other.user.empty() && (all || other.chatRoom == c.chatRoom))
        Send(c, "USER\t" + other.user + "\t" + (other.chatRoom.empty() ? "-" : other.chatRoom));
    Send(c, "USERS\tEND");
    return true;
  }
  if (verb == "JOINROOM" && n == 2) {
    // This looks in the rooms of hosted games, not in the chat rooms, and changes nothing.
    Send(c, std::string("JOINROOM\t") + (rooms.count(f[1]) ? "0" : std::to_string(LOBBY_CHAT_NO_ROOM)));
    return true;
  }

  // ---- The file stores. Every name is checked before it is used as a key; the store keeps
  // files in memory and never names a path.
  if (verb.empty() || verb[0] != 'G' || (n < 2 && verb != "GEND")) return false;
  const std::string kind = n >= 2 ? f[1] : "";
  if (verb == "GFOLDERS" && n == 2) {
    if (!StoreKindValid(kind)) return true;
    Send(c, "GLIST\t" + kind + "\tBEGIN");
    for (const auto &folder : store[kind]) Send(c, "GFOLDER\t" + kind + "\t" + folder.first);
    Send(c, "GLIST\t" + kind + "\tFOLDERS");
    return true;
  }
  if (verb == "GFILES" && n == 4) {
    if (!StoreKindValid(kind)) return true;
    Send(c, "GLIST\t" + kind + "\tBEGIN");
    // find, unlike the index operator, does not create the folder, so an unknown one gives an
    // empty list.
    const auto folder = store[kind].find(f[2]);
    if (folder != store[kind].end())
      for (const auto &file : folder->second) {
        const StoredFile &s = file.second;
        // A name asks for the files that begin with it, or for the laps recorded on the track
        // of that name: a lap is saved under its driver and time, not its track.
        const std::string track = std::string(f[3]) + " ";
        // An empty name has length 0 and so matches every file. The space added to the track keeps
        // "Oval" from matching a lap on "Oval2".
        if (strncmp(file.first.c_str(), f[3], strlen(f[3])) != 0 && s.lap.compare(0, track.size(), track) != 0)
          continue;
        // Whole-number average: ratings of 70 and 75 give 145 / 2 = 72. An unrated file shows 0
        // and avoids a division by zero.
        const int rating = s.ratings ? s.ratingSum / s.ratings : 0;
        Send(c, "GFILE\t" + kind + "\t" + file.first + "\t" + s.owner + "\t" + std::to_string(rating) + "\t" +
                    LobbyField(s.description.c_str(), 255));
      }
    Send(c, "GLIST\t" + kind + "\tEND");
    return true;
  }
  if (verb == "GDATA" && n == 2) {
    // Chunks that arrive after a refusal are ignored without an answer, so a failed upload is not
    // refused again for each of them.
    if (!c.putOpen) return true;
    const size_t bytes = strlen(f[1]) / 2;
    uint8_t chunk[GARAGE_CHUNK_BYTES];
    // The length is tested before FromHex writes into the fixed buffer. The last test keeps an
    // upload from growing past the size announced in GPUT.
    if (bytes > GARAGE_CHUNK_BYTES || !FromHex(f[1], chunk, int(bytes)) || c.putBytes.size() + bytes > c.putSize) {
      c.putOpen = false;
      Send(c, "GPUT\t" + std::to_string(GARAGE_INVALID_FILE));
      return true;
    }
    c.putBytes.append(reinterpret_cast<const char *>(chunk), bytes);
    return true;
  }
  if (verb == "GEND" && n == 1) {
    if (!c.putOpen) return true;
    c.putOpen = false;
    // GDATA already stops an upload that runs over, so a difference here means that bytes are
    // missing.
    if (c.putBytes.size() != c.putSize) {
      Send(c, "GPUT\t" + std::to_string(GARAGE_INVALID_FILE));
      return true;
    }
    auto &folder = store[c.putKind][c.putFolder];
    auto existing = folder.find(c.putName);
    // Ownership is tested again because another user may have stored this name since GPUT was
    // accepted.
    if (existing != folder.end() && existing->second.owner != c.user) {
      Send(c, "GPUT\t" + std::to_string(GARAGE_NOT_OWNER));
      return true;
    }
    // The limit is per folder and stops new names only; a file can still be replaced in a full
    // folder.
    if (existing == folder.end() && folder.size() >= kMaxFiles) {
      Send(c, "GPUT\t" + std::to_string(GARAGE_FAILED));
      return true;
    }
    // Replacing a file reuses its entry, so its lap record and ratings stay.
    StoredFile &file = folder[c.putName];
    file.owner = c.user;
    file.description = c.putDescription;
    file.bytes.swap(c.putBytes);
    c.putBytes.clear();
    Send(c, "GPUT\t0");
    return true;
  }
  // The rest name one file: kind, folder, name.
  if (n < 4) return false;
  // One chain both recognises the verb and picks the word for the refusal below.
  const char *answer = verb == "GCAN" ? "GCAN" : verb == "GPUT" ? "GPUT" : verb == "GGET" ? "GGET" :
                       verb == "GDEL" ? "GDEL" : verb == "GRATE" ? "GRATE" : verb == "GTT" ? "GTT" : nullptr;
  if (!answer) return false;
  if (!StoreKindValid(kind) || !GarageNameValid(f[2]) || !GarageNameValid(f[3])) {
    Send(c, std::string(answer) + "\t" + std::to_string(GARAGE_INVALID_FILE));
    return true;
  }
  // This must be read before the next line, whose index operator creates a missing folder.
  const bool folderKnown = store[kind].count(f[2]) != 0;
  auto &folder = store[kind][f[2]];
  const auto file = folder.find(f[3]);
  const bool exists = file != folder.end();
  const bool mine = exists && file->second.owner == c.user;
  if (verb == "GCAN" && n == 5) {
    const bool deleting = !strcmp(f[4], "1");
    // A missing file is free to use, so it answers 0 even when deletion is asked about. The flag
    // only chooses which refusal is sent.
    Send(c, "GCAN\t" + std::to_string(!exists || mine ? 0 : deleting ? GARAGE_NOT_OWNER_DELETE : GARAGE_NOT_OWNER));
  } else if (verb == "GPUT" && n == 6) {
    size_t size = 0;
    if (!ParseSize(f[4], &size) || size == 0) {
      Send(c, "GPUT\t" + std::to_string(GARAGE_INVALID_FILE));
    } else if (size > SizeLimit(kind)) {
      Send(c, "GPUT\t" + std::to_string(GARAGE_TOO_LARGE));
    } else if (exists && !mine) {
      // The owner's file stays as it is; what follows of this upload is dropped.
      Send(c, "GPUT\t" + std::to_string(GARAGE_NOT_OWNER));
    } else {
      // An accepted GPUT sends nothing yet; its answer comes from GEND, or from a bad GDATA. Place
      // and size are kept in the connection until then, and bytes left from an earlier upload are
      // cleared.
      c.putOpen = true;
      c.putKind = kind;
      c.putFolder = f[2];
      c.putName = f[3];
      c.putDescription = LobbyField(f[5], 255);
      c.putSize = size;
      c.putBytes.clear();
    }
  } else if (verb == "GGET" && n == 4) {
    if (!exists) {
      Send(c, "GGET\t" + std::to_string(GARAGE_UNREADABLE));
    } else {
      const std::string &bytes = file->second.bytes;
      char hex[2 * GARAGE_CHUNK_BYTES + 1];
      for (size_t at = 0; at < bytes.size(); at += GARAGE_CHUNK_BYTES) {
        // The last chunk may be short: a file of two and a half chunks goes out as two full lines
        // and a half one. The GGET 0 after them tells the client that the data is complete.
        const size_t k = bytes.size() - at < GARAGE_CHUNK_BYTES ? bytes.size() - at : size_t(GARAGE_CHUNK_BYTES);
        ToHex(reinterpret_cast<const uint8_t *>(bytes.data() + at), int(k), hex);
        Send(c, std::string("GDATA\t") + hex);
      }
      Send(c, "GGET\t0");
    }
  } else if (verb == "GDEL" && n == 4) {
    if (!exists) {
      Send(c, "GDEL\t" + std::to_string(GARAGE_UNREADABLE));
    } else if (!mine) {
      Send(c, "GDEL\t" + std::to_string(GARAGE_NOT_OWNER_DELETE));
    } else {
      folder.erase(file);
      Send(c, "GDEL\t0");
    }
  } else if (verb == "GRATE" && n == 6) {
    const int rating = atoi(f[4]);
    if (!exists || rating < 0 || rating > 100) {
      Send(c, "GRATE\t" + std::to_string(GARAGE_UNREADABLE));
    } else {
      file->second.ratingSum += rating;
      file->second.ratings++;
      Send(c, "GRATE\t0");
    }
  } else if (verb == "GTT" && n == 9) {
    if (!exists || !mine) {
      Send(c, "GTT\t" + std::to_string(exists ? GARAGE_NOT_OWNER_DELETE : GARAGE_UNREADABLE));
    } else {
      // The track comes first because GFILES compares the start of this text with the track asked
      // for.
      file->second.lap = !strcmp(f[4], "remove") ? "" : LobbyField(f[5], 63) + " " + LobbyField(f[6], 63) + " " +
                                                           LobbyField(f[7], 63) + " " + LobbyField(f[8], 15);
      Send(c, "GTT\t0");
    }
  } else {
    return false;
  }
  // A folder known before stays even when GDEL took its last file. A GPUT into a new folder also
  // removes it here, and GEND makes it again from the kept name.
  if (!folderKnown && folder.empty()) store[kind].erase(f[2]);  // a look at a folder does not make one
  return true;
}

}  // namespace zektool
