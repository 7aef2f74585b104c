// The records in which every shared event travels: over the network, into replays, and from
// a producer to its own node. Producers append to `outgoingRecords`; received and replayed
// records go to `incomingRecords`; each frame both queues are applied through the one
// dispatcher, so a record has the same effect wherever it was made. The records are plain data
// here; what they do is the network session's dispatcher's (multiplayer/recorddispatch.cpp),
// which alone defines Apply, DispatchAll and CollectVehicleStates.
#pragma once
#include <cstdint>

namespace ktrn {

// The three top bits of the header word.
enum RecordClass {
  RECORD_NONE = 0,    // ignored everywhere
  RECORD_STATE = 1,   // car states (type 0), loose objects (1-6), distant cars (7)
  RECORD_EFFECT = 2,  // per-car effects and the world's weather
  RECORD_SOUND = 3,
  RECORD_EVENT = 4,   // session events and control messages
  RECORD_FOREIGN = 5, // not produced by the game; ignored
  RECORD_PIT = 6      // pit stops and setups
};

enum RecordDelivery { DELIVERY_NORMAL = 0, DELIVERY_LOCAL = 1, DELIVERY_UNUSED = 2, DELIVERY_ALL = 3 };

enum {
  RECORD_BYTES = 172,
  RECORD_PAYLOAD_MAX = 160,
  RECORD_NO_OWNER = 255,
  RECORD_QUEUE_SLOTS = 1024,
  RECORD_QUEUE_LIMIT = 1023,  // the last slot is only ever overwritten
  RECORD_KIND_NONE = 7        // the session-kind field of a record built while loading
};

struct PackedRecord {
  uint32_t header;            // owner 0-7, length 8-17, type 18-23, session kind 24-26,
                              // delivery 27-28, class 29-31
  float value;                // the producer's session time, or a type's argument
  uint8_t payload[RECORD_PAYLOAD_MAX];
  uint32_t nodeId;            // the node that built the record

  // The header word of the fields, each kept inside its width; a session kind below 0
  // (loading) is written as 7, which no kind uses.
  static uint32_t MakeHeader(int recordClass, int type, int length, int owner, int sessionKind, int delivery);
  // Header for the current session kind, the value word and this node's id.
  void SetHeader(int recordClass, int type, int length, int owner, float value, int delivery);

  int GetClass() const { return int(header >> 29); }
  int GetDelivery() const { return int((header >> 27) & 3u); }
  int GetSessionKind() const { return int((header >> 24) & 7u); }
  int GetType() const { return int((header >> 18) & 63u); }
  int GetLength() const { return int((header >> 8) & 1023u); }
  int GetOwner() const { return int(header & 255u); }
  bool HasValidLength() const { return GetLength() <= RECORD_PAYLOAD_MAX; }

  // Copies the header, the value, `length` payload bytes and the node id; a source whose
  // length field is past the payload is not copied.
  void CopyFrom(const PackedRecord &source);
  // Gives the record its effect on this node (the record dispatcher).
  void Apply();

  // The full vehicle state (52 bytes) to and from the 40 bytes the network carries: the
  // position and angles become a packed position and a packed rotation.
  void CompressVehicleState();
  void ExpandVehicleState();
};

static_assert(sizeof(PackedRecord) == RECORD_BYTES, "records go on the wire and into replays as they are");

// One direction's records of a frame, in fixed storage.
class RecordQueue {
public:
  int count;   // records appended since the last dispatch
  int begin;   // the first record not yet applied
  int end;     // where the next record is written
  int cursor;  // where Pop reads next
  PackedRecord records[RECORD_QUEUE_SLOTS];

  // The next record to fill. A full queue hands out its last slot again, which is never
  // applied, sent or recorded.
  PackedRecord *Alloc();
  void Rewind() { cursor = begin; }
  // Copies the next record into dest; false (and the cursor back at the start) after the last.
  bool Pop(PackedRecord &dest);
  void DispatchAll();           // applies every queued record, then empties the queue
  void CollectVehicleStates();  // the state records of the cars driven on this node
  void Clear() { begin = end = cursor = count = 0; }  // drops every queued record unapplied
};

extern RecordQueue incomingRecords;  // defined in globals.cpp (build order of the globals)
extern RecordQueue outgoingRecords;

}  // namespace ktrn
