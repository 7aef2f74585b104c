#include "net/message.h"

#include <cstdlib>
#include <cstring>

#include "net/wire.h"

namespace Quillwire {

namespace {

// Grows an array of items to hold at least `need`; false when memory runs out.
template <class T> bool GrowArray(T **items, int32_t *capacity, int32_t need) {
  if (need <= *capacity) return true;
  int32_t grown = *capacity ? *capacity * 2 : 4;
  while (grown < need) grown *= 2;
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

void DestList::Clear() {
  all = false;
  addressCount = 0;
  idCount = 0;
}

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
  if (!GrowArray(&ids, &idCapacity, other.idCount) || !GrowArray(&addresses, &addressCapacity, other.addressCount))
    return false;
  all = other.all;
  if (other.idCount) memcpy(ids, other.ids, sizeof(int32_t) * static_cast<size_t>(other.idCount));
  idCount = other.idCount;
  if (other.addressCount) memcpy(addresses, other.addresses, sizeof(NetAddr) * static_cast<size_t>(other.addressCount));
  addressCount = other.addressCount;
  return true;
}

Message::Message()
    : sender(-1), payload(nullptr), payloadCapacity(0), payloadLength(0), header(8, 1, 16, 8), fieldUser(0), fieldType(0),
      fieldLink(0), fieldClass(0), fieldTtl(0), dest(nullptr), delay(0), retries(0), next(nullptr) {
  header.AddField(1, &fieldUser);
  header.AddField(8, &fieldType);
  header.AddField(1, &fieldLink);
  header.AddField(2, &fieldClass);
  header.AddField(16, &fieldTtl);
  Reset();
}

Message::~Message() { free(payload); }

void Message::Reset() {
  memset(header.bytes, 0, header.byteSize);
  header.SetField(fieldUser, 1);
  sender = -1;
  payloadLength = 0;
  dest = nullptr;
  delay = 0;
  retries = 0;
  next = nullptr;
}

void Message::SetHeader(int user, int type, int link, int cls, int ttl) {
  header.SetField(fieldUser, user ? 1u : 0u);
  header.SetField(fieldType, static_cast<uint32_t>(type));
  header.SetField(fieldLink, link ? 1u : 0u);
  header.SetField(fieldClass, static_cast<uint32_t>(cls));
  header.SetField(fieldTtl, ttl < 0 ? 65535u : static_cast<uint32_t>(ttl));
}

bool Message::SetPayload(const void *bytes, int length) {
  if (length <= 0 || !bytes) {
    payloadLength = 0;
    return true;
  }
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

int Message::ReadPayload(void *buffer, int capacity, int *outLength) const {
  if (capacity < payloadLength) {
    if (outLength) *outLength = 0;
    return 4;
  }
  if (payloadLength > 0) memcpy(buffer, payload, static_cast<size_t>(payloadLength));
  if (outLength) *outLength = payloadLength;
  return 0;
}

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
  const bool wasEmpty = head == nullptr;
  if (tail)
    tail->next = message;
  else
    head = message;
  tail = message;
  count++;
  return wasEmpty;
}

Message *MessageQueue::Pop() {
  std::lock_guard<std::mutex> hold(lock);
  Message *m = head;
  if (!m) return nullptr;
  head = m->next;
  if (!head) tail = nullptr;
  count--;
  m->next = nullptr;
  return m;
}

Message *MessageQueue::TakeAll() {
  std::lock_guard<std::mutex> hold(lock);
  Message *chain = head;
  head = tail = nullptr;
  count = 0;
  return chain;
}

int MessageQueue::Count() {
  std::lock_guard<std::mutex> hold(lock);
  return count;
}

}  // namespace Quillwire
