// Seeds of the session manager's fuzz targets, made with the session's own builders: records
// as peers send them (fuzz_netrecord), descriptions with a player record (fuzz_sessiondesc)
// and a launcher's hand-off file (fuzz_plevi).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/str.h"
#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netcomm.h"
#include "records/packedstate.h"
#include "records/records.h"

using namespace ktrn;

namespace {

// Builds seed inputs in memory and writes them below the current directory. Control makes a zeroed
// event record whose payload the caller fills in, Wire cuts a record to its used bytes, and
// Message puts a selector and a size byte in front. Player gives the raw bytes of a player record.
// WriteSessionSeeds joins these pieces into files through Save and gathers the results, so one
// file that fails does not keep the others from being written.
bool Save(const char *file, const std::string &bytes) {
  FILE *f = fopen(file, "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so the file is closed even after a short write; a failure
  // while flushing the last bytes also counts as a failed save.
  return fclose(f) == 0 && ok;
}

// The record's length counts only the payload, so 8 is added for what stands before it: a chat of
// 5 characters takes 13 bytes.
std::string Wire(const PackedRecord &r) { return std::string(reinterpret_cast<const char *>(&r), size_t(r.GetLength() + 8)); }

// Everything beyond the header starts as zero, so payload bytes a caller leaves alone have a fixed
// value in the seed. The length given here must cover what the caller writes later, since Wire
// cuts the record by it.
PackedRecord Control(int type, int length, int owner) {
  PackedRecord r;
  memset(static_cast<void *>(&r), 0, sizeof r);
  r.header = PackedRecord::MakeHeader(RECORD_EVENT, type, length, owner, SESSION_PRACTICE1, DELIVERY_ALL);
  return r;
}

// One message of fuzz_netrecord: to the host (selector 6: link, immediate) or the client (7).
std::string Message(bool toClient, const PackedRecord &r) {
  const std::string wire = Wire(r);
  // The size travels in a single byte, so a record may take at most 255 bytes on the wire; a
  // payload of 132 gives 140.
  return std::string(1, char(toClient ? 7 : 6)) + char(wire.size()) + wire;
}

// The result is the struct's memory as it stands, sizeof(NetPlayer) bytes whatever the name's
// length, so it follows the struct's layout. Slot and flags are narrowed to one byte each.
std::string Player(const char *name, int slot, int flags) {
  NetPlayer p;
  p.kind = NETPLAYER_DRIVER;
  p.state = 3;
  SafeCopy(p.name, name);
  SafeCopy(p.vehicleFile, "07001_ZEK_Q9.car");
  p.slot = uint8_t(slot);
  p.flags = uint8_t(flags);
  return std::string(reinterpret_cast<const char *>(&p), sizeof p);
}

}  // namespace

bool WriteSessionSeeds() {
  std::error_code ec;
  // With an error code passed in, a folder that cannot be made throws nothing; the failure shows
  // when Save cannot open its file there.
  for (const char *dir : {"netrecord", "sessiondesc", "plevi", "session_desc_view"})
    std::filesystem::create_directories(dir, ec);
  // Results are joined with &=, which does not short-circuit, so every later save still runs after
  // a failure.
  bool ok = true;

  // The text goes in without a terminating zero; the length of 5 in the header is what bounds it.
  PackedRecord chat = Control(MSG_CHAT, 5, 0);
  memcpy(chat.payload, "hello", 5);
  PackedRecord verify = Control(MSG_SERVER_VERIFY, 132, RECORD_NO_OWNER);
  WriteWord(verify.payload, 1);
  PackedRecord sync = Control(MSG_SESSION_SYNC, 10, RECORD_NO_OWNER);
  sync.payload[0] = SESSION_RACE;
  sync.payload[1] = 2;
  PackedRecord penalties = Control(MSG_PENALTIES, 4, 0);
  penalties.payload[0] = 2;
  PackedRecord boot = Control(MSG_BOOT, 5, RECORD_NO_OWNER);
  WriteWord(boot.payload, 2);
  boot.payload[4] = BOOT_CHEAT;
  PackedRecord claim = Control(MSG_VEHICLE_CLAIM, 16, 0);
  memcpy(claim.payload, "07001_ZEK_Q9.car", 16);
  PackedRecord change = Control(MSG_DRIVER_CHANGE, 4, 0);
  change.payload[2] = 1;
  // Control makes only event records, so this state record is zeroed and given its header by hand.
  PackedRecord state;
  memset(static_cast<void *>(&state), 0, sizeof state);
  state.SetHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 1, 1.0f, DELIVERY_NORMAL);
  state.CompressVehicleState();
  const std::string player = Player("Ann", 1, NETPLAYER_READY);
  // The player block is a 0xFF byte, the size with its low byte first, then the record. A size of
  // 300 would be written as 44 and 1.
  const std::string nodeData = std::string("\xFF", 1) + char(player.size() & 255) + char(player.size() >> 8) + player;
  ok &= Save("netrecord/host", nodeData + Message(false, Control(MSG_SERVER_OK, 0, 0)) + Message(false, chat) +
                                   Message(false, claim) + Message(false, change) +
                                   Message(false, Control(MSG_BEST_TIMES_REQUEST, 0, 1)) + Message(false, state));
  // A dedicated host's chat commands.
  std::string votes = nodeData;
  for (const char *line : {"/callvote kickplayer 0", "/vote yes", "/CALLVOTE NEXTEVENT", "/vote no", "/callvote nextsession"}) {
    PackedRecord r = Control(MSG_CHAT, int(strlen(line)), 0);
    memcpy(r.payload, line, strlen(line));
    votes += Message(false, r);
  }
  ok &= Save("netrecord/votes", votes);
  // A client's file-check answers (with and without its car's path) and a distant car's state.
  PackedRecord check = Control(MSG_FILE_CHECK, 20, 0);
  // The largest value is 19 * 13 = 247, so the bytes are all different and none wraps.
  for (int i = 0; i < 20; ++i) check.payload[i] = uint8_t(i * 13);
  PackedRecord named = check;
  const char *path = "GAMEDATA\\TEAMS\\ZEK\\07001_ZEK_Q9";
  memcpy(named.payload + 20, path, strlen(path) + 1);
  // The copied header still says 20 bytes, and Wire would cut the path off. The new length is 20
  // check bytes, the 31 characters of the path and its zero, 52 in all.
  named.header = PackedRecord::MakeHeader(RECORD_EVENT, MSG_FILE_CHECK, int(strlen(path)) + 21, 0, SESSION_PRACTICE1,
                                          DELIVERY_ALL);
  PackedRecord distant;
  memset(static_cast<void *>(&distant), 0, sizeof distant);
  distant.header = PackedRecord::MakeHeader(RECORD_STATE, 7, REDUCED_STATE_BYTES, 1, SESSION_PRACTICE1, DELIVERY_NORMAL);
  distant.value = 2.0f;
  ok &= Save("netrecord/filecheck", nodeData + Message(false, Control(MSG_SERVER_OK, 0, 0)) + Message(false, check) +
                                        Message(false, named) + Message(false, state) + Message(false, distant));
  ok &= Save("netrecord/client", Message(true, sync) + Message(true, verify) + Message(true, penalties) +
                                     Message(true, chat) + Message(true, boot) +
                                     Message(true, Control(MSG_WAIT_FOR_SERVER, 132, RECORD_NO_OWNER)));

  // Settings files as the dedicated server writes them: the defaults and one with changes.
  std::filesystem::create_directories("dedicatedini", ec);
  for (int variant = 0; variant < 2; ++variant) {
    // A new server for each pass keeps one variant's settings out of the other.
    DedicatedServer server;
    server.chatToStdout = false;
    SafeCopy(server.settings.lobbyUsername, "seed-server");
    if (variant) {
      server.settings.maxPlayers = 8;
      server.settings.rainAmount = 0.4f;
      SafeCopy(server.settings.raceName, "Seed Cup");
      server.rotation.AppendCopy("GPNuerburgring");
      server.rotation.AppendCopy("SPNuerburgring");
    }
    server.settingsPath.Assign(variant ? "dedicatedini/changed.ini" : "dedicatedini/defaults.ini");
    ok &= server.WriteSettings();  // no lobby password: no key file beside the seeds
  }

  SessionDesc desc;
  netComm.BuildSessionDesc(desc);
  desc.SetText(DESC_GAME_NAME, 32, "Seeded");
  ok &= Save("sessiondesc/built", std::string(reinterpret_cast<const char *>(desc.bytes), SESSION_DESC_BYTES) +
                                      Player("Kim", 2, NETPLAYER_READY | NETPLAYER_SERVER));
  // The join watch's view of a host: the description alone, and one whose texts fill their fields.
  ok &= Save("session_desc_view/built", std::string(reinterpret_cast<const char *>(desc.bytes), SESSION_DESC_BYTES));
  // Each of the three fields gets 32 bytes of 'G' and no zero, so a reader that relies on a
  // terminator would run on into the next field. The copy leaves desc as it was.
  SessionDesc full = desc;
  for (int offset : {int(DESC_GAME_NAME), int(DESC_TRACK), int(DESC_GAME_DATABASE)})
    memset(full.bytes + offset, 'G', 32);
  ok &= Save("session_desc_view/unterminated", std::string(reinterpret_cast<const char *>(full.bytes), SESSION_DESC_BYTES));

  // The launcher's file: every byte but the last four inverted.
  const uint64_t stamp = (uint64_t(1700000000 - 3) + 11644473600ull) * 10000000ull;
  // start and end are not a time span: they are the upper and lower 32 bits of the one stamp, in
  // decimal. Here they come to 31070023 and 3299032192, and start * 2^32 + end gives the stamp
  // back.
  const std::string text = "ZEK\nstart = " + std::to_string(stamp >> 32) + "\nend = " + std::to_string(stamp & 0xFFFFFFFFu) +
                           "\nmode = join\nuser = kim\npw = hush\nemail = kim@example.org\nlobby = main\nserver = s1\n"
                           "host = 10.0.0.1\nadd = none\n";
  std::string file;
  // The inversion works on an int, and the cast keeps its low byte: 'Z', 0x5A, becomes 0xA5.
  for (char c : text) file += char(~c);
  ok &= Save("plevi/fresh", file + std::string(4, '\0'));
  return ok;
}
