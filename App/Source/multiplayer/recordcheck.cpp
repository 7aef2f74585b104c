/*
 * Decides which received records may act. PassesFromClient judges by sender: event and pit records
 * must be of an own-car kind and name the car the sender drives, weather records are refused, and
 * the rest pass. IsRecordWellFormed judges by content, whoever sent the record, and keeps no
 * state. The one shared state is the list of senders already traced, which affects the trace and
 * not the verdict.
 */
#include "multiplayer/recordcheck.h"

#include <cmath>
#include <cstring>

#include "records/packedstate.h"
#include "records/records.h"
#include "shell/trace.h"

namespace ktrn {

RecordCheck::RecordCheck() { Reset(); }

void RecordCheck::Reset() {
  memset(warnedNodes, 0, sizeof warnedNodes);
  warnedCount = 0;
}

bool RecordCheck::IsOwnCarKind(int recordClass, int type) {
  if (recordClass == RECORD_PIT) return type >= 0 && type <= 5;
  if (recordClass != RECORD_EVENT) return false;
  switch (type) {
    case 8:
    case 22: case 23: case 24: case 25: case 26:
    case 37:
    case 39: case 40: case 41:
      return true;
    default:
      return false;
  }
}

bool RecordCheck::IsHostOnlyWorldKind(int recordClass, int type) {
  // The session's weather, sky, lightning and thunder are made by the authority alone.
  return (recordClass == RECORD_EFFECT && type >= 4 && type <= 6) || (recordClass == RECORD_SOUND && type == 1);
}

bool RecordCheck::PassesFromClient(const PackedRecord &record, uint32_t senderNode, int senderCar) {
  const int c = record.GetClass();
  const bool world = IsHostOnlyWorldKind(c, record.GetType());
  if (c != RECORD_EVENT && c != RECORD_PIT && !world) return true;
  // A weather record cannot pass here, since IsOwnCarKind accepts only the event and pit classes.
  // A sender without a car has -1 and fails before the owner is compared.
  if (IsOwnCarKind(c, record.GetType()) && senderCar >= 0 && record.GetOwner() == senderCar) return true;
  bool known = false;
  for (int i = 0; i < warnedCount && !known; ++i) known = warnedNodes[i] == senderNode;
  if (!known) {
    TRACE(1, "Dropped a %s record (class %d type %d) from client %u: %s", world ? "weather" : "race-control", c,
          record.GetType(), senderNode, world ? "only the host makes the weather" : "not its own car's");
    // Once the list is full, further senders are not remembered, so each of their dropped records
    // is traced again.
    if (warnedCount < RECORD_CHECK_WARNED_ROOM) warnedNodes[warnedCount++] = senderNode;
  }
  return false;
}

namespace {

// Low byte first, then sign-extended from 16 bits: the bytes 02 01 give 258, FF FF give -1.
int Short(const uint8_t *p) { return int(int16_t(uint16_t(p[0] | (p[1] << 8)))); }

bool FiniteFloats(const PackedRecord &r, int count) {
  if (r.GetLength() < 4 * count) return false;
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(ReadFloat(r.payload + 4 * i))) return false;
  return true;
}

}  // namespace

bool IsRecordWellFormed(const PackedRecord &r, int marshalCount) {
  if (!r.HasValidLength()) return false;
  const int c = r.GetClass(), type = r.GetType(), owner = r.GetOwner(), length = r.GetLength();
  if (c == RECORD_PIT) {
    // Type 5 also admits owner 16, the safety car's slot; the others stop at 15.
    if (type >= 0 && type <= 5) return owner < (type == 5 ? 17 : 16);
    return true;
  }
  if (c != RECORD_EVENT) return true;
  switch (type) {
    case 8: {
      // The safety car's crossings carry -1 where a car's carry its laps.
      if (owner > 16 || length < 8 || !std::isfinite(ReadFloat(r.payload))) return false;
      const int line = Short(r.payload + 4), laps = Short(r.payload + 6);
      return line >= 0 && line <= 2 && (laps >= 0 || owner == 16);
    }
    case 11:
      if (length % 2 != 0 || length > 32) return false;
      // The upper ten bits of each two-byte entry are the marshal index: 0x0045 gives 1, which
      // needs a marshalCount of at least 2. The mask undoes the sign extension; without it 0xFFC0
      // would give -1 and pass, instead of 1023.
      for (int k = 0; k < length; k += 2)
        if ((Short(r.payload + k) & 0xFFFF) >> 6 >= marshalCount) return false;
      return true;
    case 18:
    case 20:
      return FiniteFloats(r, type == 18 ? 2 : 1);
    case 19: {
      if (length < 8 || !std::isfinite(ReadFloat(r.payload + 4))) return false;
      // Held as unsigned, so a negative phase becomes a huge number and the one upper bound
      // refuses it.
      const uint32_t phase = ReadWord(r.payload);
      return phase <= 8;
    }
    case 21:
      return length >= 1 && int8_t(r.payload[0]) >= 0 && int8_t(r.payload[0]) <= 8;
    case 22: case 23: case 24: case 25: case 26:
    case 37:
    case 39: case 40: case 41:
      return owner < 16;
    default:
      return true;
  }
}

}  // namespace ktrn
