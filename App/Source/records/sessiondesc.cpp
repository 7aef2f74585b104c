/*
 * Reads and writes the two fixed byte layouts that describe a session and a player. The session
 * description is reached through offset-based accessors that assemble each number from single
 * bytes, so its layout does not depend on the host's byte order; the float and session-field
 * functions are built on them. The player record is instead copied whole over the struct and then
 * has its texts terminated. A description starts from its defaults, while a player record starts
 * empty with its slots marked as none.
 */
#include "records/sessiondesc.h"

#include <cstring>

#include "engine/str.h"

namespace ktrn {

// Clear comes first because only the defaults that differ from zero are set after it. That also
// leaves DESC_FIELDS_SET at 0, so ReadSessionFields refuses a fresh description.
SessionDesc::SessionDesc() {
  Clear();
  bytes[DESC_MAX_PLAYERS] = 16;
  bytes[DESC_FUEL] = 1;
  bytes[DESC_TIRE_WEAR] = 1;
  bytes[DESC_DAMAGE] = 100;
  bytes[DESC_FAILURES] = 1;
  bytes[DESC_ALLOW_AI] = 1;
  // Relies on the five run switches lying in consecutive bytes, 168 to 172.
  for (int o = DESC_RUN_PRACTICE1; o <= DESC_RUN_WARMUP; ++o) bytes[o] = 1;
  SetU16(DESC_COLLISION_MS, 200);
}

void SessionDesc::Clear() { memset(bytes, 0, sizeof bytes); }

// A flag number outside 0 to 7 reads as false, and SetFlag ignores it, so neither shifts past the
// one flags byte.
bool SessionDesc::TestFlag(int n) const { return n >= 0 && n < 8 && ((bytes[DESC_FLAGS] >> n) & 1u) != 0; }

void SessionDesc::SetFlag(int n, bool on) {
  if (n < 0 || n >= 8) return;
  if (on)
    bytes[DESC_FLAGS] = uint8_t(bytes[DESC_FLAGS] | (1u << n));
  else
    bytes[DESC_FLAGS] = uint8_t(bytes[DESC_FLAGS] & ~(1u << n));
}

uint16_t SessionDesc::U16(int offset) const { return uint16_t(bytes[offset] | (bytes[offset + 1] << 8)); }

// Keeps the low 16 bits only: 200 is stored as bytes 200, 0, and 65537 would read back as 1.
void SessionDesc::SetU16(int offset, int value) {
  bytes[offset] = uint8_t(value);
  bytes[offset + 1] = uint8_t(value >> 8);
}

// Each byte is widened to unsigned before its shift, so a top byte of 128 or more does not shift
// into the sign bit of an int.
uint32_t SessionDesc::U32(int offset) const {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
         uint32_t(bytes[offset + 3]) << 24;
}

void SessionDesc::SetU32(int offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

float SessionDesc::Float(int offset) const {
  const uint32_t word = U32(offset);
  float f;
  // The bits are copied rather than the pointer cast, which keeps clear of aliasing and alignment
  // rules.
  memcpy(&f, &word, sizeof f);
  return f;
}

void SessionDesc::SetFloat(int offset, float value) {
  uint32_t word;
  memcpy(&word, &value, sizeof word);
  SetU32(offset, word);
}

// The length is bounded twice: by the field, which may hold no NUL, and by the output, which needs
// room for one. A full 32-byte field read into 32 bytes yields 31 characters. With outSize 0
// nothing is written, not even the NUL.
void SessionDesc::GetText(int offset, int size, char *out, size_t outSize) const {
  if (!outSize) return;
  size_t n = strnlen(reinterpret_cast<const char *>(bytes + offset), size_t(size));
  if (n >= outSize) n = outSize - 1;
  memcpy(out, bytes + offset, n);
  out[n] = 0;
}

void SessionDesc::SetText(int offset, int size, const char *text) {
  // Clearing the whole field first keeps the end of a longer earlier text from being published,
  // and leaves the field empty when text is null.
  memset(bytes + offset, 0, size_t(size));
  if (text) SafeCopy(reinterpret_cast<char *>(bytes + offset), text, size_t(size - 1));
}

// The table is static, so the caller must not free it, and count must not be null. The dedicated
// server's fields at 120 to 140 and the browser's entry fields have no row here.
const DescField *SessionDesc::Fields(int *count) {
  static const DescField fields[] = {
      {DESC_GAME_NAME, 32, DESC_TEXT, "game name"},
      {DESC_TRACK, 32, DESC_TEXT, "track"},
      {DESC_GAME_DATABASE, 32, DESC_TEXT, "game database"},
      {DESC_RACE_LENGTH, 4, DESC_FLOAT, "race length"},
      {DESC_OPPONENTS, 1, DESC_U8, "opponents"},
      {DESC_PLAYERS, 1, DESC_U8, "players"},
      {DESC_MAX_PLAYERS, 1, DESC_U8, "max players"},
      {DESC_FUEL, 1, DESC_U8, "fuel multiplier"},
      {DESC_TIRE_WEAR, 1, DESC_U8, "tire wear multiplier"},
      {DESC_DAMAGE, 1, DESC_U8, "damage multiplier"},
      {DESC_FAILURES, 1, DESC_U8, "NA103"},
      {DESC_DATA_RATE, 1, DESC_U8, "data rate"},
      {DESC_WEATHER, 1, DESC_U8, "weather"},
      {DESC_FLAG_RULES, 1, DESC_U8, "flag rules"},
      {DESC_FORCE_COCKPIT, 1, DESC_U8, "force cockpit view"},
      {DESC_ALLOW_AI, 1, DESC_U8, "allow AI control"},
      {DESC_TIMESCALE, 1, DESC_U8, "timescale dedicated sessions"},
      {DESC_COLLISIONS, 1, DESC_U8, "collisions"},
      {DESC_RACE_LAPS, 2, DESC_U16, "race laps"},
      {DESC_CLASS_FILTER, 4, DESC_U32, "class filter index"},
      {DESC_CAR_FILTER, 4, DESC_U32, "car filter index"},
      {DESC_DIFFICULTY, 1, DESC_U8, "difficulty"},
      {DESC_FLAGS, 1, DESC_U8, "flags"},
      {DESC_AIDS, 2, DESC_U16, "allowed aids"},
      {DESC_RUN_PRACTICE1, 1, DESC_U8, "run practice1"},
      {DESC_RUN_PRACTICE2, 1, DESC_U8, "NA16"},
      {DESC_RUN_QUALIFY, 1, DESC_U8, "run qualify"},
      {DESC_RUN_QUALIFY2, 1, DESC_U8, "NA17"},
      {DESC_RUN_WARMUP, 1, DESC_U8, "NA18"},
      {DESC_PHYSICS, 2, DESC_U16, "physics bits"},
      {DESC_RECON_OPEN, 2, DESC_U16, "recon pit open"},
      {DESC_RECON_CLOSED, 2, DESC_U16, "recon pit closed"},
      {DESC_COLLISION_MS, 2, DESC_U16, "collision threshold ms"},
  };
  *count = int(sizeof fields / sizeof fields[0]);
  return fields;
}

void WriteSessionFields(SessionDesc &desc, const SessionFields &fields) {
  desc.SetFloat(DESC_SPEED_COMPENSATION, fields.speedCompensation);
  for (int i = 0; i < 5; ++i) desc.SetU16(DESC_SESSION_MINUTES + 2 * i, fields.sessionMinutes[i]);
  desc.SetU16(DESC_RACE_MINUTES, fields.raceMinutes);
  desc.SetU8(DESC_RACE_START, fields.raceStart);
  desc.SetU8(DESC_FIELDS_SET, 1);
  desc.SetU8(DESC_START_HOUR, fields.startHour);
  const int physics = desc.U16(DESC_PHYSICS);
  // Bit 11 mirrors only the lowest bit of raceStart, and the other physics bits are kept: mode 3
  // sets it, mode 2 clears it. Physics bits written after this call must preserve it.
  desc.SetU16(DESC_PHYSICS, fields.raceStart & 1 ? physics | (1 << 11) : physics & ~(1 << 11));
}

// The start mode comes from its own byte, which holds the full value, not from the physics bit.
bool ReadSessionFields(const SessionDesc &desc, SessionFields &out) {
  if (desc.U8(DESC_FIELDS_SET) != 1) return false;
  out.speedCompensation = desc.Float(DESC_SPEED_COMPENSATION);
  for (int i = 0; i < 5; ++i) out.sessionMinutes[i] = desc.U16(DESC_SESSION_MINUTES + 2 * i);
  out.raceMinutes = desc.U16(DESC_RACE_MINUTES);
  out.raceStart = desc.U8(DESC_RACE_START);
  out.startHour = desc.U8(DESC_START_HOUR);
  return true;
}

// ---- NetPlayer ----

NetPlayer::NetPlayer() : state(0) { Reset(); }

// Reads state before wiping the struct, so state must already hold a value; the constructor sets
// it to 0 first for that reason.
void NetPlayer::Reset() {
  const int32_t keep = state;
  memset(static_cast<void *>(this), 0, sizeof *this);
  state = keep;
  slot = NETPLAYER_NO_SLOT;
  secondSlot = NETPLAYER_NO_SLOT;
  marker = 255;
}

namespace {

// The array reference lets the compiler supply N, so the NUL lands in the field's own last byte
// whatever its size.
template <size_t N> void Terminate(char (&field)[N]) { field[N - 1] = 0; }

}  // namespace

void NetPlayer::Sanitize() {
  Terminate(name);
  Terminate(nationality);
  Terminate(vehicleFile);
  Terminate(livery);
  Terminate(vehiclePath);
  Terminate(lobbyUser);
  // Terminate accepts char arrays only, and identity is made of uint8_t.
  identity[7] = 0;
}

// The length is compared before any byte is read, so the memcpy always has a full record to copy.
// Null data with the full length is refused like a wrong length.
bool NetPlayer::ReadFrom(const uint8_t *data, int length) {
  if (length == NET_PLAYER_BYTES && data) {
    memcpy(static_cast<void *>(this), data, sizeof *this);
    Sanitize();
    return true;
  }
  // Reset preserves state, so it has to be zeroed here for the record to be truly empty.
  state = 0;
  Reset();
  return length == 0;
}

}  // namespace ktrn
