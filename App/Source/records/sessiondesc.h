// The two fixed records by which a session presents itself: the host's session description,
// published as the user data of the transport's session descriptor, and every node's player
// record, published as its node data. Both travel byte for byte, little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ktrn {

enum {
  SESSION_DESC_BYTES = 188,
  NET_PLAYER_BYTES = 528,
  NETWORK_NAME_CHARS = 31,  // a network name holds 30 characters
};

// Offsets into the session description. Offsets not named here stay 0.
enum SessionDescOffset {
  DESC_GAME_NAME = 0,         // 32, NUL-terminated
  DESC_TRACK = 32,            // 32: track file name without folder and extension
  DESC_GAME_DATABASE = 64,    // 32: game database file name without folder
  DESC_RACE_LENGTH = 96,      // float
  DESC_OPPONENTS = 104,
  DESC_PLAYERS = 105,         // players - 1, written by the reader
  DESC_MAX_PLAYERS = 106,
  DESC_FUEL = 107,
  DESC_TIRE_WEAR = 108,
  DESC_DAMAGE = 109,
  DESC_FAILURES = 110,        // "NA103"
  DESC_DATA_RATE = 111,
  DESC_WEATHER = 112,
  DESC_FLAG_RULES = 113,
  DESC_FORCE_COCKPIT = 114,
  DESC_ALLOW_AI = 115,
  DESC_TIMESCALE = 116,
  DESC_COLLISIONS = 117,
  DESC_SPEED_COMPENSATION = 120,  // float: a dedicated server's session fields, 120..140
  DESC_SESSION_MINUTES = 124,     // 5 x u16: Practice1 .. Warmup
  DESC_RACE_MINUTES = 134,        // u16: 0 = the race runs by laps
  DESC_RACE_START = 138,          // u8: the start mode
  DESC_FIELDS_SET = 139,          // u8: 1 when the fields 120..140 are set
  DESC_START_HOUR = 140,          // u8
  DESC_RACE_LAPS = 144,       // u16
  DESC_CLASS_FILTER = 152,    // u32
  DESC_CAR_FILTER = 156,      // u32
  DESC_DIFFICULTY = 160,
  DESC_FLAGS = 161,           // bit 0 the server does not drive, bit 1 damage dynamics, bit 2 password
  DESC_AIDS = 166,            // u16
  DESC_RUN_PRACTICE1 = 168,
  DESC_RUN_PRACTICE2 = 169,   // "NA16"
  DESC_RUN_QUALIFY = 170,
  DESC_RUN_QUALIFY2 = 171,    // "NA17"
  DESC_RUN_WARMUP = 172,      // "NA18"
  DESC_PHYSICS = 180,         // u16: bits 0-5 "Force Physics", 8 half rate, 9 recon, 10 grid walk, 11 start mode
  DESC_RECON_OPEN = 182,      // u16
  DESC_RECON_CLOSED = 184,    // u16
  DESC_COLLISION_MS = 186,    // u16
};

// A server browser's entry travels in a description too; these fields are its own.
enum ServerEntryOffset {
  DESC_ENTRY_PING = 100,     // u16, milliseconds
  DESC_ENTRY_PORT = 102,     // u16
  DESC_ENTRY_PLAYERS = 118,  // u8
  DESC_ENTRY_BYTE = 119,     // u8: the browser's key 32
  DESC_ENTRY_A = 146,        // u32: key 35
  DESC_ENTRY_B = 162,        // u32: key 34
};

enum SessionDescFlag {
  DESC_FLAG_DEDICATED = 0,
  DESC_FLAG_DAMAGE_DYNAMICS = 1,
  DESC_FLAG_PASSWORD = 2,
  DESC_FLAG_SUBSCRIPTION = 3,  // hosted by a subscription server of the lobby
};

// How a field of the description reads, for the tools that list it.
enum DescFieldKind { DESC_TEXT, DESC_U8, DESC_U16, DESC_U32, DESC_FLOAT };

struct DescField {
  int offset;
  int size;
  int kind;  // DescFieldKind
  const char *name;
};

struct SessionDesc {
  uint8_t bytes[SESSION_DESC_BYTES];

  SessionDesc();  // the defaults: 16 players, multipliers 1, damage 100, sessions run, 200 ms
  void Clear();   // every byte 0

  bool TestFlag(int n) const;
  void SetFlag(int n, bool on);

  uint8_t U8(int offset) const { return bytes[offset]; }
  void SetU8(int offset, int value) { bytes[offset] = uint8_t(value); }
  uint16_t U16(int offset) const;
  void SetU16(int offset, int value);
  uint32_t U32(int offset) const;
  void SetU32(int offset, uint32_t value);
  float Float(int offset) const;
  void SetFloat(int offset, float value);
  // The text field of `size` bytes at offset, terminated within it (a received description
  // may fill a field to its end).
  void GetText(int offset, int size, char *out, size_t outSize) const;
  void SetText(int offset, int size, const char *text);  // cut to size - 1, the rest zeroed

  // The fields in offset order, and their number.
  static const DescField *Fields(int *count);

  // The maximum players field counts places for players. A host that does not drive (flag 0)
  // takes one node of the session's more: it is no player and holds no place.
  static int PlacesOfNodes(int nodes, bool serverDoesNotDrive) { return serverDoesNotDrive && nodes > 1 ? nodes - 1 : nodes; }
  int NodeLimit() const { return U8(DESC_MAX_PLAYERS) + (TestFlag(DESC_FLAG_DEDICATED) ? 1 : 0); }
};

static_assert(sizeof(SessionDesc) == SESSION_DESC_BYTES, "the description is published as it is");

// What a dedicated server tells its clients of its sessions beyond the common fields.
struct SessionFields {
  float speedCompensation;
  uint16_t sessionMinutes[5];  // Practice1, Practice2, Qualify1, Qualify2, Warmup
  uint16_t raceMinutes;        // 0: the race runs by laps
  uint8_t raceStart;           // StartMode
  uint8_t startHour;
};

// Writes the fields, marks them set and puts the start mode into the physics bits too.
void WriteSessionFields(SessionDesc &desc, const SessionFields &fields);
// Reads them; false (out untouched) when the description does not mark them set.
bool ReadSessionFields(const SessionDesc &desc, SessionFields &out);

enum NetPlayerKind { NETPLAYER_SPECTATOR = 0, NETPLAYER_PASSENGER = 2, NETPLAYER_DRIVER = 3 };

enum NetPlayerFlag { NETPLAYER_SERVER = 1, NETPLAYER_READY = 2, NETPLAYER_SUSPENDED = 4 };

enum { NETPLAYER_NO_SLOT = 255 };

// What a node publishes about its player. Texts are NUL-terminated within their fields; a
// received record is terminated by Sanitize before any text of it is used.
struct NetPlayer {
  int32_t kind;               // NetPlayerKind
  int32_t state;              // a driver 3, 1 taking over, 2 handing over; a passenger 0 or 1
  char name[32];
  char nationality[24];
  char vehicleFile[32];       // without folder
  char livery[32];
  char vehiclePath[256];      // relative to the program folder
  char lobbyUser[64];
  uint8_t identity[8];        // seven characters, each byte inverted, then a NUL
  uint8_t unused[56];
  uint8_t slot;               // NETPLAYER_NO_SLOT none
  uint8_t connectionType;     // "Net Connection Type"
  uint8_t secondSlot;
  uint8_t marker;             // 255
  uint8_t zero[8];
  uint8_t flags;              // NetPlayerFlag bits
  uint8_t tail[3];

  NetPlayer();   // an empty record, state 0
  void Reset();  // kind, texts and flags 0, slots 255; the state word is left alone

  bool IsReady() const { return (flags & NETPLAYER_READY) != 0; }
  bool IsSuspended() const { return (flags & NETPLAYER_SUSPENDED) != 0; }
  bool IsServer() const { return (flags & NETPLAYER_SERVER) != 0; }
  bool IsRelayTarget() const { return IsReady() && !IsSuspended(); }

  // Terminates every text inside its field. A record from the wire may end any field without
  // a NUL; after this, reading a field never runs past it.
  void Sanitize();
  // The record from bytes a node published: 0 bytes give an empty record; any other length
  // but NET_PLAYER_BYTES is refused (false, record emptied).
  bool ReadFrom(const uint8_t *data, int length);
};

static_assert(sizeof(NetPlayer) == NET_PLAYER_BYTES, "the player record is published as it is");
static_assert(offsetof(NetPlayer, lobbyUser) == 384 && offsetof(NetPlayer, identity) == 448 &&
                  offsetof(NetPlayer, slot) == 512 && offsetof(NetPlayer, flags) == 524,
              "player record layout");

}  // namespace ktrn
