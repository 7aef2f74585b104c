// Node descriptors and the game identity. A descriptor is the small record by which a session
// presents itself: a name, four flag bytes and up to 255 bytes of the application's data. The
// transport's own descriptors (PeerInfo) also carry an address.
#pragma once
#include <cstdint>

namespace Quillwire {

enum {
  NODEINFO_NAME_BYTES = 32,
  NODEINFO_USER_BYTES = 255,
  NODEINFO_BASE_WIRE = 41,   // id, name, flags and the user-data length
  PEERINFO_WIRE_EXTRA = 6,   // port and address
  PEERINFO_MAX_WIRE = NODEINFO_BASE_WIRE + NODEINFO_USER_BYTES + PEERINFO_WIRE_EXTRA,
};

class PeerInfo;

class NodeInfo {
public:
  uint32_t id;      // also carries a clock value in session answers
  char name[NODEINFO_NAME_BYTES];
  uint8_t flags[4]; // 0 and 2 set by a host; 3 the maximum node count
  uint8_t userLength;
  uint8_t userData[NODEINFO_USER_BYTES];

  NodeInfo();
  virtual ~NodeInfo() {}

  // Id 0, no name, flag byte 0 = 1, the other flags 0, no user data.
  virtual void Clear();
  // Bytes of the wire form.
  virtual int Size() const;
  // Writes the wire form into out (room for Size bytes); returns its size.
  virtual int Serialize(uint8_t *out) const;
  // Reads a wire form of exactly `length` bytes; its size, or -1 when the bytes are not one.
  virtual int Deserialize(const uint8_t *bytes, int length);
  // This descriptor with an address, or null.
  virtual PeerInfo *Peer() { return nullptr; }
  virtual const PeerInfo *Peer() const { return nullptr; }

  // False (nothing changed) for a length above 255 or below 0.
  bool SetUserData(const void *bytes, int length);
  // Reports the length and copies the bytes when there are any (buffer of 255 bytes).
  void GetUserData(void *buffer, int *length) const;
  // Id, name, flags and data of another descriptor; the address too when both have one.
  void Copy(const NodeInfo &other);
  void SetName(const char *text);

protected:
  int SerializeBase(uint8_t *out) const;
  int DeserializeBase(const uint8_t *bytes, int length);
};

// A descriptor with the IPv4 address and port it came from or is reached at.
class PeerInfo : public NodeInfo {
public:
  uint16_t port;     // host order; big-endian on the wire
  uint32_t address;  // host order; big-endian on the wire

  PeerInfo();
  void Clear() override;
  int Size() const override;
  int Serialize(uint8_t *out) const override;
  int Deserialize(const uint8_t *bytes, int length) override;
  PeerInfo *Peer() override { return this; }
  const PeerInfo *Peer() const override { return this; }

  uint16_t GetPort() const { return port; }
};

// The 48-byte tag a host keeps and compares with session queries; bytes 0..15 identify the game.
struct GameId {
  uint8_t bytes[48];

  GameId() { Clear(); }
  void Clear();
  void Copy(const GameId &other);
  bool Equals(const GameId &other) const;
  bool EqualsBytes(const uint8_t *other16) const;
  // The name (at most 9 characters) into bytes 0..8, the value's bit pattern ORed into bytes
  // 0..3 (byte 0 with its low bits), the word (at most 4 characters) into bytes 16..19.
  void Set(const char *name, const char *word, float value);
};

}  // namespace Quillwire
