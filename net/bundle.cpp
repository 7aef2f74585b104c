#include "net/bundle.h"

#include <cstring>

#include "net/message.h"
#include "net/session.h"

namespace Quillwire {

Bundle::Bundle() : length(0), entryCount(0), ttl(BUNDLE_EMPTY_TTL), dest(-1), owner(nullptr) {}

void Bundle::Empty() {
  length = 0;
  entryCount = 0;
  ttl = BUNDLE_EMPTY_TTL;
}

bool Bundle::Add(const Message &message, int threshold) {
  return AddEntry(message.HeaderBytes(), message.Ttl(), message.payload, message.payloadLength, threshold);
}

bool Bundle::AddEntry(const uint8_t *header, int entryTtl, const uint8_t *payload, int n, int threshold) {
  if (n < 0 || n >= BUNDLE_PAYLOAD_LIMIT) return false;
  const int entry = static_cast<int>(BUNDLE_ENTRY_OVERHEAD) + static_cast<int>(HEADER_BYTES) + n;
  // Sent first when the new entry would reach the threshold, or would not fit the buffer at
  // all (which a threshold of 1023 or 1024 alone would allow).
  if (length > 0 && (length + n + HEADER_BYTES >= threshold || length + entry > BUNDLE_BYTES)) {
    if (!Send()) return false;
  }
  uint8_t *p = buffer + length;
  p[0] = HEADER_BYTES;
  memcpy(p + 1, header, HEADER_BYTES);
  p[1 + HEADER_BYTES] = static_cast<uint8_t>(n);
  if (n > 0) memcpy(p + 2 + HEADER_BYTES, payload, static_cast<size_t>(n));
  if (entryCount == 0) ttl = entryTtl;
  length += entry;
  entryCount++;
  return true;
}

bool Bundle::Send() {
  Message *m = owner->NewMessage();
  if (!m) return false;
  m->SetHeader(0, SYS_BUNDLE, 0, 1, ttl);
  m->SetPayload(buffer, length);
  m->dest->AddId(dest);
  owner->Enqueue(m);
  Empty();
  return true;
}

int Bundle::Unpack(Session *session, const uint8_t *payload, int length, int32_t sender) {
  int at = 0;
  int delivered = 0;
  Message *first = nullptr, *last = nullptr;
  while (at < length) {
    const int h = payload[at];
    if (at + 1 + h + 1 > length) break;
    const int n = payload[at + 1 + h];
    if (at + 2 + h + n > length) break;  // the last entry runs past the end: not trusted
    Message *m = session->NewMessage(false);
    if (!m) break;
    if (h == HEADER_BYTES) m->SetHeaderBytes(payload + at + 1);
    if (m->IsUser()) {
      m->SetPayload(payload + at + 2 + h, n);
      m->sender = sender;
      m->next = nullptr;
      if (last)
        last->next = m;
      else
        first = m;
      last = m;
      delivered++;
    } else {
      // Bundles carry application messages only; a system message here is forged.
      session->FreeMessage(m);
    }
    at += 2 + h + n;
  }
  session->Deliver(first, last, delivered);
  return delivered;
}

}  // namespace Quillwire
