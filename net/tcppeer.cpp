#include "net/tcppeer.h"

#include <cstdlib>
#include <cstring>

namespace Quillwire {

ByteRing::ByteRing(int32_t size_) : bytes(nullptr), size(size_), readPos(0), fill(0), room(0) {}

bool ByteRing::Ensure() { return Grow(size); }

bool ByteRing::Grow(int32_t need) {
  if (need > size) need = size;
  if (bytes && room >= need) return true;
  // Doubling from a few kilobytes: a connection that never has much on its way never holds
  // the whole ring, and each step moves only what is held.
  int32_t grown = room > 0 ? room : kFirstRoom;
  while (grown < need) grown = grown > size / 2 ? size : grown * 2;
  if (grown > size) grown = size;
  uint8_t *fresh = static_cast<uint8_t *>(malloc(static_cast<size_t>(grown > 0 ? grown : 1)));
  if (!fresh) return false;
  if (fill > 0) Peek(fresh, fill);  // the held bytes in order, from the start
  free(bytes);
  bytes = fresh;
  room = grown;
  readPos = 0;
  return true;
}

ByteRing::~ByteRing() { free(bytes); }

bool ByteRing::Append(const void *data, int32_t n) {
  if (n < 0 || fill + n > size || !Grow(fill + n)) return false;
  const uint8_t *src = static_cast<const uint8_t *>(data);
  int32_t at = (readPos + fill) % (room ? room : 1);
  const int32_t first = n < room - at ? n : room - at;
  memcpy(bytes + at, src, static_cast<size_t>(first));
  if (n > first) memcpy(bytes, src + first, static_cast<size_t>(n - first));
  fill += n;
  return true;
}

bool ByteRing::Peek(void *out, int32_t n) const {
  if (n < 0 || fill < n) return false;
  uint8_t *dst = static_cast<uint8_t *>(out);
  const int32_t first = n < room - readPos ? n : room - readPos;
  memcpy(dst, bytes + readPos, static_cast<size_t>(first));
  if (n > first) memcpy(dst + first, bytes, static_cast<size_t>(n - first));
  return true;
}

bool ByteRing::Take(void *out, int32_t n) {
  if (!Peek(out, n)) return false;
  Skip(n);
  return true;
}

void ByteRing::Skip(int32_t n) {
  if (n > fill) n = fill;
  if (n <= 0) return;
  readPos = (readPos + n) % room;
  fill -= n;
  if (fill == 0) readPos = 0;  // keeps the next write in one piece
}

const uint8_t *ByteRing::Contiguous(int32_t *n) const {
  const int32_t tail = room - readPos;
  *n = fill < tail ? fill : tail;
  return bytes + readPos;
}

uint8_t *ByteRing::WritePlace(int32_t *n) {
  // The caller fills what it is given as far as it can: the whole ring is made first.
  if (size == 0 || !Ensure()) {
    *n = 0;
    return bytes;
  }
  const int32_t at = (readPos + fill) % room;
  const int32_t untilEnd = room - at;
  const int32_t space = room - fill;
  *n = space < untilEnd ? space : untilEnd;
  return bytes + at;
}

void ByteRing::Commit(int32_t n) {
  if (n > 0 && fill + n <= room) fill += n;
}

TcpPeer::TcpPeer() : inbound(INBOUND_RING_BYTES), outbound(OUTBOUND_RING_BYTES) { Clear(); }

void TcpPeer::Clear() {
  udpAddress = MakeAddr(0, 0);
  tcpAddress = MakeAddr(0, 0);
  socket = -1;
  node = nullptr;
  dropFlag = false;
  hostLink = false;
  opened = 0;
  lastActivity = 0;
  lastPing = 0;
  pingMs = -1;
  asked = false;
  nonceLive = false;
  memset(nonce, 0, sizeof nonce);
  backlogWarned = false;
  inbound.Clear();
  outbound.Clear();
}

}  // namespace Quillwire
