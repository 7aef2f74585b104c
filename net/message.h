// Messages, their destination lists and the queues they wait in. A message is a 4-byte packed
// header (user flag, type, link, class, time to live), a payload and a destination list.
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>

#include "engine/bitpack.h"
#include "net/netsys.h"

namespace Quillwire {

enum {
  HEADER_BYTES = 4,
  FRAME_PREFIX_BYTES = 4,     // header length and payload length before the header
  FRAME_LIMIT = 1540,         // the longest frame a receiver accepts
  MAX_PAYLOAD = FRAME_LIMIT - FRAME_PREFIX_BYTES - HEADER_BYTES,
  RECEIVE_BUFFER_BYTES = 2048,
  TTL_FOREVER = 65535,
};

// The system messages, by their header type.
enum SysMsg {
  SYS_SESSION_QUERY = 1,
  SYS_SESSION_ANSWER = 2,
  SYS_CONNECT_REQUEST = 3,
  SYS_CONNECT_ACCEPTED = 4,
  SYS_CONNECT_REFUSED = 5,
  SYS_OWN_ADDRESS = 6,
  SYS_LEAVE = 7,
  SYS_NODE_RECORD = 8,
  SYS_NODE_REMOVED = 9,
  SYS_SESSION_INFO = 10,
  SYS_PING = 11,
  SYS_PONG = 12,
  SYS_BUNDLE = 13,
  SYS_HOST_CLOCK_REQUEST = 14,
  SYS_HOST_CLOCK_REPLY = 15,
  SYS_CHALLENGE = 16,  // host to a connection that named its address: the nonce its proof answers
};

// Where a message goes: every node (the all flag), listed node ids and listed addresses.
class DestList {
public:
  bool all;
  NetAddr *addresses;
  int32_t addressCount, addressCapacity;
  int32_t *ids;
  int32_t idCount, idCapacity;

  DestList();
  ~DestList();
  DestList(const DestList &) = delete;
  DestList &operator=(const DestList &) = delete;

  void Clear();                       // no flag, no ids, no addresses
  void RemoveId(int32_t id);
  bool AddId(int32_t id);             // once; false only when out of memory
  bool Contains(int32_t id) const;    // the all flag contains every id
  int32_t GetIdCount() const { return idCount; }
  int32_t GetIdAt(int32_t index) const;  // -1 outside the list
  int32_t GetAddressCount() const { return addressCount; }
  bool AddAddress(const NetAddr &address);  // also clears the all flag
  void RemoveAddressAt(int32_t index);
  bool CopyFrom(const DestList &other);
};

class Message {
public:
  int32_t sender;            // node id of a received message's sender, -1 for none
  uint8_t *payload;
  int32_t payloadCapacity;
  int32_t payloadLength;
  BitPack header;            // the five fields; bytes 0..3 go on the wire
  uint32_t fieldUser, fieldType, fieldLink, fieldClass, fieldTtl;
  DestList *dest;
  int32_t delay;             // milliseconds left in the delayed queue
  int32_t retries;           // failed send attempts
  int32_t streamBytes;       // frame bytes counted as waiting for a connection (link messages)
  Message *next;             // the queue the message waits in
  uint8_t resetBytes[HEADER_BYTES];  // the header of Reset, packed once

  Message();
  ~Message();
  Message(const Message &) = delete;
  Message &operator=(const Message &) = delete;

  // An application message of type 0 with no payload, destination, delay or retries.
  void Reset();
  // ttl -1 means 65535.
  void SetHeader(int user, int type, int link, int cls, int ttl);
  // Copies the bytes; a length of 0 or less leaves the payload empty. False when out of memory.
  bool SetPayload(const void *bytes, int length);
  // 0 and the bytes copied; 4 (length 0) when the capacity is below the payload's length.
  int ReadPayload(void *buffer, int capacity, int *outLength) const;
  void SetHeaderBytes(const uint8_t *bytes) { memcpy(header.bytes, bytes, HEADER_BYTES); }
  const uint8_t *HeaderBytes() const { return header.bytes; }

  bool IsUser() const { return header.GetField(fieldUser) != 0; }
  int Type() const { return static_cast<int>(header.GetField(fieldType)); }
  bool Link() const { return header.GetField(fieldLink) != 0; }
  int Class() const { return static_cast<int>(header.GetField(fieldClass)); }
  int Ttl() const { return static_cast<int>(header.GetField(fieldTtl)); }
};

// Adds the five header fields to a BitPack in their wire order; their indices go to indices[5].
void AddHeaderFields(BitPack *pack, uint32_t *indices);

// The four header bytes of the fields, as Message::SetHeader packs them (ttl -1 means 65535).
void PackHeader(int user, int type, int link, int cls, int ttl, uint8_t *out);

// Writes the frame of a message (header length, payload length, header, payload) into out,
// which holds FRAME_PREFIX_BYTES + HEADER_BYTES + the payload's length; returns its length.
int BuildFrame(const Message &message, uint8_t *out);

// A first-in first-out list of messages with its own lock.
class MessageQueue {
public:
  MessageQueue();
  void Push(Message *message);
  Message *Pop();                // null when empty
  Message *TakeAll();            // the whole chain, linked by next; the queue is empty after
  int Count();
  // Pushes and says whether the queue was empty before.
  bool PushWasEmpty(Message *message);
  // Appends n messages linked by next, first to last, under one lock.
  void PushChain(Message *first, Message *last, int n);
  // Puts n linked messages back in front of the queue.
  void PushFront(Message *first, Message *last, int n);

  std::mutex lock;
  Message *head;
  Message *tail;
  int count;
};

}  // namespace Quillwire
