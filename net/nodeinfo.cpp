/*
 * Packs node descriptors and peer addresses into a fixed byte layout, reads them back, and builds
 * and compares the game tag. SerializeBase and DeserializeBase handle the part both descriptor
 * types share, and PeerInfo appends port and address after it. The public Deserialize methods
 * check the exact length first and then hand over to the base reader. The user-data length at byte
 * 40 fixes the size of the whole record.
 */
#include "net/nodeinfo.h"

#include <cstring>

#include "engine/str.h"
#include "net/wire.h"

namespace Quillwire {

NodeInfo::NodeInfo() { NodeInfo::Clear(); }

void NodeInfo::Clear() {
  id = 0;
  memset(name, 0, sizeof name);
  flags[0] = 1;
  flags[1] = flags[2] = flags[3] = 0;
  userLength = 0;
  memset(userData, 0, sizeof userData);
}

int NodeInfo::Size() const { return NODEINFO_BASE_WIRE + userLength; }

// Layout: id at 0, name at 4, flags at 36, data length at 40, data from 41. With 5 bytes of user
// data a plain descriptor takes 46 bytes and a PeerInfo 52.
int NodeInfo::SerializeBase(uint8_t *out) const {
  PutU32(out, id);
  memcpy(out + 4, name, NODEINFO_NAME_BYTES);
  out[4 + NODEINFO_NAME_BYTES - 1] = 0;
  memcpy(out + 36, flags, 4);
  out[40] = userLength;
  memcpy(out + NODEINFO_BASE_WIRE, userData, userLength);
  return NODEINFO_BASE_WIRE + userLength;
}

int NodeInfo::DeserializeBase(const uint8_t *bytes, int length) {
  // Both length checks come before the first store, so refused bytes leave the descriptor as it
  // was. Bytes beyond the data are allowed here because PeerInfo keeps its address there.
  if (!bytes || length < NODEINFO_BASE_WIRE) return -1;
  const int n = bytes[40];
  if (length < NODEINFO_BASE_WIRE + n) return -1;
  id = GetU32(bytes);
  memcpy(name, bytes + 4, NODEINFO_NAME_BYTES);
  name[NODEINFO_NAME_BYTES - 1] = 0;  // a name that fills its field is cut, never left open
  memcpy(flags, bytes + 36, 4);
  userLength = static_cast<uint8_t>(n);
  memset(userData, 0, sizeof userData);
  memcpy(userData, bytes + NODEINFO_BASE_WIRE, static_cast<size_t>(n));
  return NODEINFO_BASE_WIRE + n;
}

int NodeInfo::Serialize(uint8_t *out) const { return SerializeBase(out); }

int NodeInfo::Deserialize(const uint8_t *bytes, int length) {
  if (!bytes || length < NODEINFO_BASE_WIRE || length != NODEINFO_BASE_WIRE + bytes[40]) return -1;
  return DeserializeBase(bytes, length);
}

bool NodeInfo::SetUserData(const void *bytes, int length) {
  if (length < 0 || length > NODEINFO_USER_BYTES || (length > 0 && !bytes)) return false;
  if (length > 0) memcpy(userData, bytes, static_cast<size_t>(length));
  userLength = static_cast<uint8_t>(length);
  return true;
}

void NodeInfo::GetUserData(void *buffer, int *length) const {
  if (length) *length = userLength;
  if (buffer && userLength > 0) memcpy(buffer, userData, userLength);
}

// Peer() is null for a plain descriptor, so the address moves only between two PeerInfo objects;
// otherwise the target keeps its own.
void NodeInfo::Copy(const NodeInfo &other) {
  if (&other == this) return;
  id = other.id;
  memcpy(name, other.name, sizeof name);
  memcpy(flags, other.flags, sizeof flags);
  userLength = other.userLength;
  memcpy(userData, other.userData, sizeof userData);
  PeerInfo *mine = Peer();
  const PeerInfo *theirs = other.Peer();
  if (mine && theirs) {
    mine->port = theirs->port;
    mine->address = theirs->address;
  }
}

void NodeInfo::SetName(const char *text) {
  memset(name, 0, sizeof name);
  SafeCopy(name, text ? text : "");
}

PeerInfo::PeerInfo() : port(0), address(0) {}

void PeerInfo::Clear() {
  port = 0;
  address = 0;
  NodeInfo::Clear();
}

int PeerInfo::Size() const { return NodeInfo::Size() + PEERINFO_WIRE_EXTRA; }

int PeerInfo::Serialize(uint8_t *out) const {
  int at = SerializeBase(out);
  // High byte first: port 3397 (0x0D45) goes out as 0D 45.
  out[at++] = static_cast<uint8_t>(port >> 8);
  out[at++] = static_cast<uint8_t>(port);
  out[at++] = static_cast<uint8_t>(address >> 24);
  out[at++] = static_cast<uint8_t>(address >> 16);
  out[at++] = static_cast<uint8_t>(address >> 8);
  out[at++] = static_cast<uint8_t>(address);
  return at;
}

int PeerInfo::Deserialize(const uint8_t *bytes, int length) {
  // Exactly one wire form: a body that says it holds more or less than it does is refused.
  if (!bytes || length < NODEINFO_BASE_WIRE + PEERINFO_WIRE_EXTRA ||
      length != NODEINFO_BASE_WIRE + bytes[40] + PEERINFO_WIRE_EXTRA)
    return -1;
  const int at = DeserializeBase(bytes, length);
  if (at < 0) return -1;
  const uint8_t *p = bytes + at;
  port = static_cast<uint16_t>(p[0] << 8 | p[1]);
  address = static_cast<uint32_t>(p[2]) << 24 | static_cast<uint32_t>(p[3]) << 16 | static_cast<uint32_t>(p[4]) << 8 | p[5];
  return length;
}

void GameId::Clear() { memset(bytes, 0, sizeof bytes); }

void GameId::Copy(const GameId &other) { memcpy(bytes, other.bytes, sizeof bytes); }

// Only the first 16 bytes count, so two tags that differ just in the word at bytes 16 to 19 are
// equal.
bool GameId::Equals(const GameId &other) const { return memcmp(bytes, other.bytes, 16) == 0; }

bool GameId::EqualsBytes(const uint8_t *other16) const { return memcmp(bytes, other16, 16) == 0; }

void GameId::Set(const char *name, const char *word, float value) {
  Clear();
  if (name) memcpy(bytes, name, strnlen(name, 9));
  uint32_t bits;
  memcpy(&bits, &value, 4);
  // The value's bits are merged over the name's first four characters. For "ABCD" and 1.0f
  // (0x3F800000), bytes 0 and 1 stay 'A' and 'B', byte 2 becomes 0xC3 and byte 3 becomes 0x7F.
  bytes[0] |= static_cast<uint8_t>(bits);
  bytes[1] |= static_cast<uint8_t>(bits >> 8);
  bytes[2] |= static_cast<uint8_t>(bits >> 16);
  bytes[3] |= static_cast<uint8_t>(bits >> 24);
  if (word) memcpy(bytes + 16, word, strnlen(word, 4));
}

}  // namespace Quillwire
