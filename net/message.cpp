/*
 * Packs message headers, stores payloads and destination lists, lays out frames and holds messages
 * in linked queues. Message and PackHeader both take their field layout from AddHeaderFields, so
 * bytes packed by one can be read through the field indices of the other. BuildFrame joins those
 * header bytes and the payload into one flat buffer. Queues link messages through their own next
 * pointer, so a message can wait in only one queue at a time, and a queue neither allocates nor
 * frees it. Only the queues lock; messages and destination lists leave that to their users.
 */
#include "net/message.h"

#include <cstdlib>
#include <cstring>

#include "net/wire.h"

namespace Quillwire {

namespace {

// Grows an array of items to hold at least `need`; false when memory runs out.
template <class T> bool GrowArray(T **items, int32_t *capacity, int32_t need) {
  if (need <= *capacity) return true;
  // Capacity doubles from 4 until it suffices: a capacity of 4 and a need of 9 give 16.
  int32_t grown = *capacity ? *capacity * 2 : 4;
  while (grown < need) grown *= 2;
  // realloc moves items as raw bytes, so T must be trivially copyable. On failure the old block is
  // still valid, and the caller's pointer and capacity stay unchanged.
  T *larger = static_cast<T *>(realloc(*items, sizeof(T) * static_cast<size_t>(grown)));
  if (!larger) return false;
  *items = larger;
  *capacity = grown;
  return true;
}

}  // namespace

DestList::DestList() : all(false), addresses(nullptr), addressCount(0), addressCapacity(0), ids(nullptr), idCount(0), idCapacity(0) {}

DestList::~DestList() {
  free(addresses);
  free(ids);
}

// The arrays and their capacities are kept, so refilling the list need not allocate.
void DestList::Clear() {
  all = false;
  addressCount = 0;
  idCount = 0;
}

// Stopping at the first match is enough because AddId never stores an id twice. The ids behind it
// move down and keep their order.
void DestList::RemoveId(int32_t id) {
  for (int32_t i = 0; i < idCount; i++) {
    if (ids[i] != id) continue;
    memmove(&ids[i], &ids[i + 1], sizeof(int32_t) * static_cast<size_t>(idCount - i - 1));
    idCount--;
    return;
  }
}

bool DestList::AddId(int32_t id) {
  for (int32_t i = 0; i < idCount; i++)
    if (ids[i] == id) return true;
  if (!GrowArray(&ids, &idCapacity, idCount + 1)) return false;
  ids[idCount++] = id;
  return true;
}

bool DestList::Contains(int32_t id) const {
  if (all) return true;
  for (int32_t i = 0; i < idCount; i++)
    if (ids[i] == id) return true;
  return false;
}

int32_t DestList::GetIdAt(int32_t index) const { return index >= 0 && index < idCount ? ids[index] : -1; }

// Unlike AddId this does not look for duplicates. The all flag is cleared even when growing the
// array then fails.
bool DestList::AddAddress(const NetAddr &address) {
  all = false;
  if (!GrowArray(&addresses, &addressCapacity, addressCount + 1)) return false;
  addresses[addressCount++] = address;
  return true;
}

void DestList::RemoveAddressAt(int32_t index) {
  if (index < 0 || index >= addressCount) return;
  memmove(&addresses[index], &addresses[index + 1], sizeof(NetAddr) * static_cast<size_t>(addressCount - index - 1));
  addressCount--;
}

bool DestList::CopyFrom(const DestList &other) {
  if (&other == this) return true;
  // Both arrays are grown before anything is copied, so running out of memory leaves the old
  // contents in place.
  if (!GrowArray(&ids, &idCapacity, other.idCount) || !GrowArray(&addresses, &addressCapacity, other.addressCount))
    return false;
  all = other.all;
  // An empty list may have a null array, which memcpy must not be given even for 0 bytes.
  if (other.idCount) memcpy(ids, other.ids, sizeof(int32_t) * static_cast<size_t>(other.idCount));
  idCount = other.idCount;
  if (other.addressCount) memcpy(addresses, other.addresses, sizeof(NetAddr) * static_cast<size_t>(other.addressCount));
  addressCount = other.addressCount;
  return true;
}

// The order of these calls is the wire format. The widths add up to 28 bits, which fit the 4
// header bytes.
void AddHeaderFields(BitPack *pack, uint32_t *indices) {
  pack->AddField(1, &indices[0]);   // user flag
  pack->AddField(8, &indices[1]);   // type
  pack->AddField(1, &indices[2]);   // link
  pack->AddField(2, &indices[3]);   // class
  pack->AddField(16, &indices[4]);  // time to live
}

Message::Message()
    : sender(-1), payload(nullptr), payloadCapacity(0), payloadLength(0), header(8, 1, 16, 8), fieldUser(0), fieldType(0),
      fieldLink(0), fieldClass(0), fieldTtl(0), dest(nullptr), delay(0), retries(0), streamBytes(0), next(nullptr) {
  uint32_t f[5];
  AddHeaderFields(&header, f);
  fieldUser = f[0];
  fieldType = f[1];
  fieldLink = f[2];
  fieldClass = f[3];
  fieldTtl = f[4];
  header.SetField(fieldUser, 1);
  // The packed default header is saved here so that Reset can restore it with one copy; this must
  // come before the Reset call.
  memcpy(resetBytes, header.bytes, HEADER_BYTES);
  Reset();
}

// Frees the payload only; dest is not owned by the message.
Message::~Message() { free(payload); }

// The payload buffer and its capacity survive, so a reused message allocates again only for a
// longer payload.
void Message::Reset() {
  memcpy(header.bytes, resetBytes, HEADER_BYTES);
  sender = -1;
  payloadLength = 0;
  dest = nullptr;
  delay = 0;
  retries = 0;
  streamBytes = 0;
  next = nullptr;
}

void PackHeader(int user, int type, int link, int cls, int ttl, uint8_t *out) {
  // Any negative time to live becomes 65535, and larger values keep their low 16 bits, so 65536
  // becomes 0.
  const uint32_t live = ttl < 0 ? 65535u : static_cast<uint32_t>(ttl) & 0xFFFFu;
  // Senders repeat the same few headers message after message; each thread keeps the last
  // ones packed, as the bit-by-bit packing costs more than the rest of a send.
  const uint64_t key = 1ull << 40 | static_cast<uint64_t>(live) << 12 | static_cast<uint64_t>(cls & 3) << 10 |
                       static_cast<uint64_t>(link ? 1 : 0) << 9 | static_cast<uint64_t>(type & 255) << 1 |
                       static_cast<uint64_t>(user ? 1 : 0);
  // Bit 40 is set in every real key, so the zeroed slots of a new thread never match. Being per
  // thread, the cache needs no lock.
  thread_local uint64_t keys[8];
  thread_local uint8_t packed[8][HEADER_BYTES];
  thread_local int next;
  for (int i = 0; i < 8; i++)
    if (keys[i] == key) {
      memcpy(out, packed[i], HEADER_BYTES);
      return;
    }
  BitPack pack(8, 1, 16, 8);
  uint32_t f[5];
  AddHeaderFields(&pack, f);
  pack.SetField(f[0], user ? 1u : 0u);
  pack.SetField(f[1], static_cast<uint32_t>(type));
  pack.SetField(f[2], link ? 1u : 0u);
  pack.SetField(f[3], static_cast<uint32_t>(cls));
  pack.SetField(f[4], live);
  // Slots are replaced in turn, 0 to 7 and then 0 again, whether or not the old entry was used
  // lately.
  const int slot = next;
  next = (next + 1) & 7;
  memcpy(packed[slot], pack.bytes, HEADER_BYTES);
  keys[slot] = key;
  memcpy(out, pack.bytes, HEADER_BYTES);
}

void Message::SetHeader(int user, int type, int link, int cls, int ttl) {
  PackHeader(user, type, link, cls, ttl, header.bytes);
}

bool Message::SetPayload(const void *bytes, int length) {
  if (length <= 0 || !bytes) {
    payloadLength = 0;
    return true;
  }
  // The buffer only grows, to exactly the length asked for. If that fails, the previous payload
  // and its length remain.
  if (payloadCapacity < length) {
    uint8_t *grown = static_cast<uint8_t *>(realloc(payload, static_cast<size_t>(length)));
    if (!grown) return false;
    payload = grown;
    payloadCapacity = length;
  }
  memcpy(payload, bytes, static_cast<size_t>(length));
  payloadLength = length;
  return true;
}

// When the buffer is too small nothing is copied and the reported length is 0, not the size
// needed; the payload stays for another try.
int Message::ReadPayload(void *buffer, int capacity, int *outLength) const {
  if (capacity < payloadLength) {
    if (outLength) *outLength = 0;
    return 4;
  }
  if (payloadLength > 0) memcpy(buffer, payload, static_cast<size_t>(payloadLength));
  if (outLength) *outLength = payloadLength;
  return 0;
}

// The header starts at byte 4 and the payload at byte 8, so a payload of 10 bytes makes a frame of
// 18.
int BuildFrame(const Message &message, uint8_t *out) {
  PutU16(out, HEADER_BYTES);
  PutU16(out + 2, static_cast<uint32_t>(message.payloadLength));
  memcpy(out + FRAME_PREFIX_BYTES, message.HeaderBytes(), HEADER_BYTES);
  if (message.payloadLength > 0)
    memcpy(out + FRAME_PREFIX_BYTES + HEADER_BYTES, message.payload, static_cast<size_t>(message.payloadLength));
  return FRAME_PREFIX_BYTES + HEADER_BYTES + message.payloadLength;
}

MessageQueue::MessageQueue() : head(nullptr), tail(nullptr), count(0) {}

void MessageQueue::Push(Message *message) { PushWasEmpty(message); }

bool MessageQueue::PushWasEmpty(Message *message) {
  message->next = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  // Read under the same lock as the append, so when several threads push onto an empty queue just
  // one of them is told it was empty.
  const bool wasEmpty = head == nullptr;
  if (tail)
    tail->next = message;
  else
    head = message;
  tail = message;
  count++;
  return wasEmpty;
}

// The caller must pass an n that matches the chain, since the links are not counted. A null first
// makes the call do nothing.
void MessageQueue::PushChain(Message *first, Message *last, int n) {
  if (!first) return;
  last->next = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  if (tail)
    tail->next = first;
  else
    head = first;
  tail = last;
  count += n;
}

void MessageQueue::PushFront(Message *first, Message *last, int n) {
  if (!first) return;
  std::lock_guard<std::mutex> hold(lock);
  // Joining the chain to the current head needs the lock, as another thread may pop that head. The
  // tail changes only if the queue was empty.
  last->next = head;
  head = first;
  if (!tail) tail = last;
  count += n;
}

Message *MessageQueue::Pop() {
  std::lock_guard<std::mutex> hold(lock);
  Message *m = head;
  if (!m) return nullptr;
  head = m->next;
  // Without this, the next push would link its message behind one that has already left the queue.
  if (!head) tail = nullptr;
  count--;
  m->next = nullptr;
  return m;
}

// Takes the same time for any length, and the caller can then walk the chain without holding the
// lock.
Message *MessageQueue::TakeAll() {
  std::lock_guard<std::mutex> hold(lock);
  Message *chain = head;
  head = tail = nullptr;
  count = 0;
  return chain;
}

// The number may be out of date as soon as the lock is released.
int MessageQueue::Count() {
  std::lock_guard<std::mutex> hold(lock);
  return count;
}

}  // namespace Quillwire
