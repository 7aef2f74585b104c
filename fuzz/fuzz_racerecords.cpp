// Race-control records (class 4) as a client or a replay delivers them: the input sets up a
// race (the control of each slot, the phase, authority and replay viewing, a number of flag
// marshals), then every 172 bytes are one record with its class forced to 4. Each record goes
// through the sender check (as from a client driving slot 0) and is applied by the
// dispatcher; nothing a record says may index past the cars, the marshals or the lap arrays.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "characters/flagmarshal.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_raceworld.h"
#include "multiplayer/recordcheck.h"
#include "multiplayer/replay.h"
#include "race/steward.h"
#include "records/records.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

enum { SETUP_BYTES = FIELD_SLOT_COUNT + 2, MAX_MARSHALS = 40 };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < SETUP_BYTES) return 0;
  Fuzz_FreshRaceWorld();
  const uint8_t flags = data[FIELD_SLOT_COUNT];
  game.sessionKind = SESSION_RACE;
  game.phase = PHASE_ENTER;
  game.sessionPhase = flags % 9;
  game.authority = (flags & 0x10) ? 2 : 3;
  game.replayMode = (flags & 0x20) ? REPLAY_VIEWING : REPLAY_OFF;
  steward.lapsLimit = 1 + (data[FIELD_SLOT_COUNT + 1] & 7);
  int used = 0;
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) {
    slots[i].SetControl(int(data[i] % 6) - 1);
    used += slots[i].GetControl() != CONTROL_NONE;
  }
  dynMan.usedCount = used;
  dynMan.SortSlots();
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i)
    if (slots[i].GetControl() != CONTROL_NONE) slots[i].scoring.Reset();
  const int marshalCount = (data[FIELD_SLOT_COUNT + 1] >> 3) % MAX_MARSHALS;
  std::unique_ptr<std::unique_ptr<FlagMarshal>[]> marshals(new std::unique_ptr<FlagMarshal>[MAX_MARSHALS]);
  for (int j = 0; j < marshalCount; ++j) marshals[j].reset(new FlagMarshal(float(j) * 100.0f));
  Fuzz_EmptyRecordQueues();
  RecordCheck check;
  data += SETUP_BYTES;
  size -= SETUP_BYTES;

  PackedRecord record;
  while (Fuzz_NextRecord(data, size, record)) {
    record.header = (record.header & 0x1FFFFFFFu) | (uint32_t(RECORD_EVENT) << 29);
    const bool passes = check.PassesFromClient(record, 5, 0);
    if (passes && record.GetOwner() != 0) Fuzz_Fail("a client's record passed for another car");
    record.Apply();
    outgoingRecords.DispatchAll();
  }
  for (int j = 0; j < marshalCount; ++j) {
    const int flag = marshals[j]->GetShown();
    if (flag < 0 || flag > 63) Fuzz_Fail("a marshal shows a flag beyond six bits");
  }
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) {
    const VehicleScoring &s = slots[i].scoring;
    if (s.stopGoCount < 0 || s.stopGoCount > STOP_GO_ROOM) Fuzz_Fail("stop/go count out of its room");
    if (s.lapTimes.size() != size_t(s.lapCapacity) && s.lapCapacity != 0) Fuzz_Fail("lap arrays resized");
  }
  if (game.sessionPhase < 0 || game.sessionPhase > 8) Fuzz_Fail("a record set a phase that does not exist");
  if (steward.marshalCount != marshalCount) Fuzz_Fail("the marshal list changed its length");
  return 0;
}
