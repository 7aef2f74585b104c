// What the record-driven fuzz targets share: every slot made fresh between inputs, both record
// queues emptied, and the rest of an input cut into whole packed records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "race/steward.h"
#include "records/records.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

// Slots keep their state across inputs unless rebuilt in place (they are globals).
inline void Fuzz_FreshSlots() {
  for (int i = 0; i < SLOT_COUNT; ++i) {
    slots[i].~Slot();
    new (&slots[i]) Slot();
    slots[i].SetIndex(i);
  }
}

// A race world as fresh as at start-up: slots, the dynamics manager and a steward that writes
// no results file.
inline void Fuzz_FreshRaceWorld() {
  Fuzz_FreshSlots();
  dynMan = DynMan();
  steward = Steward();
  steward.writeResults = false;
}

inline void Fuzz_EmptyRecordQueues() {
  for (RecordQueue *q : {&incomingRecords, &outgoingRecords}) q->begin = q->end = q->cursor = q->count = 0;
}

// The next record of the input (a short tail is padded with zeros); false when nothing is left.
inline bool Fuzz_NextRecord(const uint8_t *&data, size_t &size, PackedRecord &record) {
  if (size == 0) return false;
  memset(&record, 0, sizeof record);
  const size_t n = size < sizeof record ? size : sizeof record;
  memcpy(&record, data, n);
  data += n;
  size -= n;
  return true;
}

}  // namespace ktrn
