// Checks on received records before they reach the dispatcher: whether a client may send a
// record at all, and whether a record's fields stay inside what they index.
#pragma once
#include <cstdint>

namespace ktrn {

struct PackedRecord;

enum { RECORD_CHECK_WARNED_ROOM = 64 };

// Race decisions come from the authority. A client may only speak for the car it drives, and
// only in the kinds a node sends for its own car.
class RecordCheck {
public:
  uint32_t warnedNodes[RECORD_CHECK_WARNED_ROOM];  // clients already named in the trace
  int warnedCount;

  RecordCheck();
  void Reset();

  // On the host, for every record from the client `senderNode` (as the transport reports it),
  // who drives slot `senderCar` (-1 none). Classes other than 4 and 6 are not race decisions
  // and pass, except the weather's. A dropped record is traced once per client.
  bool PassesFromClient(const PackedRecord &record, uint32_t senderNode, int senderCar);

  // The weather's records (conditions, sky, lightning, thunder): a client never sends them.
  static bool IsHostOnlyWorldKind(int recordClass, int type);
  // The kinds a node sends for its own car.
  static bool IsOwnCarKind(int recordClass, int type);
};

// True when the record's fields stay within what they index: per-car owners, line ids,
// lengths, phases, flag codes and finite times. marshalCount bounds the marshal entries.
bool IsRecordWellFormed(const PackedRecord &record, int marshalCount);

extern RecordCheck recordCheck;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
