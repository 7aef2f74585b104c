// One node of a session as every node keeps it in its node table: the application's record for
// the node, its kind, id and slot, a change counter that says how many more propagation passes
// must send it, and the TCP peer that carries it.
#pragma once
#include <cstdint>

namespace Quillwire {

struct TcpPeer;

enum NodeKind { NODE_NONE = 0, NODE_CLIENT = 1, NODE_HOST = 2 };

enum {
  NODE_RECORD_OVERHEAD = 11,  // size, kind, id and slot around the data
  NODE_RECORD_MAX_WIRE = 768, // the largest record body a node reads
  NODE_DATA_MAX = NODE_RECORD_MAX_WIRE - NODE_RECORD_OVERHEAD,
};

class NodeRecord {
public:
  uint8_t *data;
  int32_t dataCapacity;
  int32_t dataLength;
  int32_t kind;       // NodeKind
  int32_t id;         // -1 none
  uint8_t slot;       // position in the node table
  uint8_t counter;    // passes that still send this record
  TcpPeer *peer;      // the connection that carries the node, or none

  NodeRecord();
  ~NodeRecord();
  NodeRecord(const NodeRecord &) = delete;
  NodeRecord &operator=(const NodeRecord &) = delete;

  // False (the data unchanged) when longer than NODE_DATA_MAX or out of memory.
  bool SetData(const void *bytes, int length);
  // Data, kind, id, slot and counter (not the peer).
  bool CopyFrom(const NodeRecord &other);
  // No data, kind 0, id -1, slot 0, counter 0.
  void Reset();

  int WireSize() const { return dataLength + NODE_RECORD_OVERHEAD; }
  // Writes the wire form into out (room for WireSize bytes); returns its size.
  int Write(uint8_t *out) const;
  // Reads one wire form that fills exactly `length` bytes; the counter becomes 0. False when
  // the bytes are not one record (too short, a size that disagrees, over 768 bytes).
  bool Read(const uint8_t *bytes, int length);
};

}  // namespace Quillwire
