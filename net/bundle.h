// Accumulation bundles: small application messages for one destination node gathered into one
// datagram (system message 13). Each entry is the header length (4), the header, the payload
// length (0..255) and the payload, one after another without gaps.
#pragma once
#include <cstdint>

namespace Quillwire {

class Message;
class Session;

enum {
  BUNDLE_BYTES = 1024,          // the buffer, and the cap of the flush threshold
  BUNDLE_EMPTY_TTL = 500,
  BUNDLE_ENTRY_OVERHEAD = 2,    // the two length bytes
  BUNDLE_PAYLOAD_LIMIT = 256,   // payloads this long or longer travel on their own
};

class Bundle {
public:
  uint8_t buffer[BUNDLE_BYTES];
  int32_t length;
  int32_t entryCount;
  int32_t ttl;
  int32_t dest;     // node id, -1 while free
  Session *owner;

  Bundle();
  void Empty();  // length 0, no entries, time to live 500 (the destination stays)
  // Appends the message's entry (its payload below 256 bytes). The bundle is sent first when
  // it holds entries and the new entry would bring it to the flush threshold or past its
  // buffer. False when a send was needed and failed (the entry is then not added).
  bool Add(const Message &message, int threshold);
  // The same for an entry given by its header bytes, time to live and payload.
  bool AddEntry(const uint8_t *header, int entryTtl, const uint8_t *payload, int n, int threshold);
  // Queues the bundle as system message 13 to its destination and empties it. False when no
  // message could be had (the bundle keeps its entries).
  bool Send();
  // Delivers every whole application entry of a received bundle, as from `sender`, to the
  // incoming queue. Stops at an entry that runs past the end; entries that are system messages
  // are dropped. Returns the number delivered.
  static int Unpack(Session *session, const uint8_t *payload, int length, int32_t sender);
};

}  // namespace Quillwire
