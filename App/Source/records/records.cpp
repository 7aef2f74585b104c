/*
 * Builds record headers, copies records and converts a car's state between its full and its
 * network form inside the same payload. A producer fills the slot Alloc hands it; Pop walks the
 * slots in order and copies them out through CopyFrom. The header's length field bounds that copy,
 * decides whether Pop passes a record on and tells which form a car state is in.
 */
#include "records/records.h"

#include <cstring>

#include "engine/vecmath.h"
#include "records/packedstate.h"
#include "shell/game.h"
#include "shell/sessionrole.h"

namespace ktrn {

// Masking keeps an oversized value out of its neighbours' bits: owner -1 becomes 255,
// RECORD_NO_OWNER. Class 1, type 0, length 52, owner 3, kind 2 and delivery 0 give 0x22003403.
uint32_t PackedRecord::MakeHeader(int recordClass, int type, int length, int owner, int sessionKind, int delivery) {
  const uint32_t kind = sessionKind < 0 ? uint32_t(RECORD_KIND_NONE) : uint32_t(sessionKind) & 7u;
  return ((uint32_t(recordClass) & 7u) << 29) | ((uint32_t(delivery) & 3u) << 27) | (kind << 24) |
         ((uint32_t(type) & 63u) << 18) | ((uint32_t(length) & 1023u) << 8) | (uint32_t(owner) & 255u);
}

void PackedRecord::SetHeader(int recordClass, int type, int length, int owner, float v, int delivery) {
  header = MakeHeader(recordClass, type, length, owner, game.sessionKind, delivery);
  value = v;
  nodeId = sessionRole.LocalNodeId();
}

// Payload bytes past the source's length keep what the destination held before.
void PackedRecord::CopyFrom(const PackedRecord &source) {
  if (&source == this || !source.HasValidLength()) return;
  header = source.header;
  value = source.value;
  memcpy(payload, source.payload, size_t(source.GetLength()));
  nodeId = source.nodeId;
}

namespace {

void SetLength(uint32_t &header, int length) { header = (header & ~(1023u << 8)) | ((uint32_t(length) & 1023u) << 8); }

}  // namespace

// The length test makes a second call do nothing. Eight bytes of position and four of rotation
// replace the three floats at 28, so the payload ends at 28 + 12 = 40.
void PackedRecord::CompressVehicleState() {
  if (GetLength() != STATE_PAYLOAD_BYTES) return;
  uint8_t *tail = payload + STATE_POSITION;
  PackedPosition position;
  position.Pack(ReadFloat(tail), ReadFloat(tail + 4), ReadFloat(tail + 8));
  const Vector3 angles{ReadFloat(payload + STATE_ANGLES), ReadFloat(payload + STATE_ANGLES + 4),
                       ReadFloat(payload + STATE_ANGLES + 8)};
  Quaternion q;
  EulerToQuaternion(angles, q);
  const float packedOrder[4] = {q.x, q.y, q.z, q.w};
  position.Write(tail);
  WriteWord(tail + 8, PackedRotation::Pack(packedOrder));
  SetLength(header, COMPRESSED_STATE_BYTES);
}

void PackedRecord::ExpandVehicleState() {
  if (GetLength() != COMPRESSED_STATE_BYTES) return;
  uint8_t *tail = payload + STATE_POSITION;
  PackedPosition position;
  position.Read(tail);
  float q[4];
  // Must be read before z is written below, because both occupy tail + 8.
  PackedRotation::Unpack(ReadWord(tail + 8), q);
  float x, y, z;
  position.Unpack(x, y, z);
  Vector3 angles;
  QuaternionToEuler(Quaternion{q[3], q[0], q[1], q[2]}, angles);
  WriteFloat(tail, x);
  WriteFloat(tail + 4, y);
  WriteFloat(tail + 8, z);
  WriteFloat(payload + STATE_ANGLES, angles.x);
  WriteFloat(payload + STATE_ANGLES + 4, angles.y);
  WriteFloat(payload + STATE_ANGLES + 8, angles.z);
  SetLength(header, STATE_PAYLOAD_BYTES);
}

// ---- The queues ----

PackedRecord *RecordQueue::Alloc() {
  // end never passes the last slot, even when records are added while the queue is applied.
  if (end < RECORD_QUEUE_LIMIT) {
    ++count;
    return &records[end++];
  }
  return &records[RECORD_QUEUE_LIMIT];
}

// Popped records stay queued, since begin and end do not move; a call after the false starts again
// at begin.
bool RecordQueue::Pop(PackedRecord &dest) {
  while (cursor < end) {
    const PackedRecord &record = records[cursor++];
    if (!record.HasValidLength()) continue;  // nothing of a broken record leaves the queue
    dest.CopyFrom(record);
    return true;
  }
  cursor = begin;
  return false;
}

}  // namespace ktrn
