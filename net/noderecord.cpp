/*
 * Stores one node's record and converts it to and from its wire form. SetData is the one place
 * that sizes the buffer, and both CopyFrom and Read go through it before they touch any other
 * field, so a failure leaves the record whole.
 */
#include "net/noderecord.h"

#include <cstdlib>
#include <cstring>

#include "net/wire.h"

namespace Quillwire {

NodeRecord::NodeRecord() : data(nullptr), dataCapacity(0), dataLength(0), kind(NODE_NONE), id(-1), slot(0), counter(0), peer(nullptr) {}

NodeRecord::~NodeRecord() { free(data); }

bool NodeRecord::SetData(const void *bytes, int length) {
  if (length < 0 || length > NODE_DATA_MAX) return false;
  // The buffer only grows, so a shorter record reuses it without allocating.
  if (length > dataCapacity) {
    uint8_t *grown = static_cast<uint8_t *>(realloc(data, static_cast<size_t>(length)));
    if (!grown) return false;
    data = grown;
    dataCapacity = length;
  }
  if (length > 0) memcpy(data, bytes, static_cast<size_t>(length));
  dataLength = length;
  return true;
}

bool NodeRecord::CopyFrom(const NodeRecord &other) {
  if (&other == this) return true;
  if (!SetData(other.data, other.dataLength)) return false;
  kind = other.kind;
  id = other.id;
  slot = other.slot;
  counter = other.counter;
  return true;
}

// Buffer and peer are kept; only the contents are reset.
void NodeRecord::Reset() {
  dataLength = 0;
  kind = NODE_NONE;
  id = -1;
  slot = 0;
  counter = 0;
}

// The leading size counts itself and the trailer. With 5 data bytes it is 16: kind at 7, id at 11,
// slot at 15.
int NodeRecord::Write(uint8_t *out) const {
  const int d = dataLength;
  PutU16(out, static_cast<uint32_t>(d + NODE_RECORD_OVERHEAD));
  if (d > 0) memcpy(out + 2, data, static_cast<size_t>(d));
  PutU32(out + 2 + d, static_cast<uint32_t>(kind));
  PutU32(out + 6 + d, static_cast<uint32_t>(id));
  out[10 + d] = slot;
  return d + NODE_RECORD_OVERHEAD;
}

bool NodeRecord::Read(const uint8_t *bytes, int length) {
  if (!bytes || length < NODE_RECORD_OVERHEAD || length > NODE_RECORD_MAX_WIRE) return false;
  const int total = static_cast<int>(GetU16(bytes));
  if (total != length) return false;
  const int d = total - NODE_RECORD_OVERHEAD;
  if (!SetData(bytes + 2, d)) return false;
  kind = static_cast<int32_t>(GetU32(bytes + 2 + d));
  id = static_cast<int32_t>(GetU32(bytes + 6 + d));
  slot = bytes[10 + d];
  counter = 0;
  return true;
}

}  // namespace Quillwire
