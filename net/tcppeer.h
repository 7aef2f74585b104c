// A TCP connection of a transport: on a host one per client, on a client the one to its host.
// Two rings turn the byte stream into frames and back; the two addresses match received frames
// to the peer; the times keep the connection alive or drop it.
#pragma once
#include <cstdint>

#include "net/netsys.h"

namespace Quillwire {

class NodeRecord;

enum {
  INBOUND_RING_BYTES = 2048,
  OUTBOUND_RING_BYTES = 131072,
  NONCE_BYTES = 16,
};

// A byte array used as a ring: appends at the end of what it holds, takes from the front. It
// holds at most `size` bytes; the array is made when the first bytes come and grows (by
// doubling, up to `size`) only as far as what is held at once, so idle and quiet peers cost
// little.
class ByteRing {
public:
  enum { kFirstRoom = 4096 };
  uint8_t *bytes;  // null until needed
  int32_t size;     // the most it holds
  int32_t readPos;  // 0 .. room - 1
  int32_t fill;     // 0 .. size
  int32_t room;     // the bytes of the array made so far (0 before the first)

  explicit ByteRing(int32_t size);
  ~ByteRing();
  ByteRing(const ByteRing &) = delete;
  ByteRing &operator=(const ByteRing &) = delete;

  int32_t Room() const { return size - fill; }
  bool Append(const void *data, int32_t n);  // false (nothing added) when there is no room
  bool Take(void *out, int32_t n);           // false (nothing taken) when fewer are held
  bool Peek(void *out, int32_t n) const;     // as Take, leaving the bytes in place
  void Skip(int32_t n);                      // drops up to n bytes from the front
  // The held bytes that follow the read position without wrapping.
  const uint8_t *Contiguous(int32_t *n) const;
  // Where the next bytes go without wrapping, and how many fit there.
  uint8_t *WritePlace(int32_t *n);
  void Commit(int32_t n);  // n bytes were written at WritePlace
  void Clear() { readPos = fill = 0; }
  bool Ensure();  // makes the whole array; false when out of memory
  bool Grow(int32_t need);  // makes the array hold at least need bytes (at most size); false when out of memory
};

struct TcpPeer {
  NetAddr udpAddress;     // where datagrams to this peer go
  NetAddr tcpAddress;     // the connection's other end
  int socket;             // -1 when the record is free
  NodeRecord *node;       // the node this connection carries, or none
  bool dropFlag;          // drop at the next maintenance
  bool hostLink;          // a client's connection to its host
  double opened;          // session clock when the connection was registered
  double lastActivity;    // session clock of the last accepted frame
  double lastPing;        // session clock of the last ping sent or received
  int32_t pingMs;         // half the last measured round trip, -1 before one
  // On a host, the challenge of a connection that has not joined: the nonce its password proof
  // must answer. Given once per connection, spent by its first connect request.
  bool asked;             // a challenge went out
  bool nonceLive;         // ... and has not been answered yet
  uint8_t nonce[NONCE_BYTES];
  bool backlogWarned;     // the listener heard that the outbound ring passed half its room
  ByteRing inbound;
  ByteRing outbound;

  TcpPeer();
  void Clear();  // a free record: no socket, no node, zero addresses, flags, times and rings
  bool Matches(const NetAddr &address) const {
    return SameAddr(address, udpAddress) || SameAddr(address, tcpAddress);
  }
};

}  // namespace Quillwire
