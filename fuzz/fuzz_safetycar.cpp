// The safety car's records (class 4, types 34 out, 35 in and 36 out for a caution) as a host,
// a client or a replay receives them. The input sets up the session (the used cars, the phase,
// the caution stage, authority and replay viewing), then every 172 bytes are one record with
// its class forced to 4 and its type to 34, 35 or 36. Each record passes the sender check (as
// from a client driving slot 0) and the dispatcher, and the safety car's own update runs after
// it: the state must stay one the car can be in, and no lap count may run away.
#include <cstdint>
#include <cstring>
#include <new>

#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_raceworld.h"
#include "multiplayer/recordcheck.h"
#include "multiplayer/replay.h"
#include "race/aidatabase.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "records/records.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

enum { SETUP_BYTES = 4 };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < SETUP_BYTES) return 0;
  Fuzz_FreshRaceWorld();
  safetyCar = SafetyCar();
  const uint8_t flags = data[0];
  game.sessionKind = SESSION_RACE;
  game.phase = PHASE_ENTER;
  game.sessionPhase = flags % 9;
  game.authority = (flags & 0x10) ? 2 : 3;
  game.replayMode = (flags & 0x20) ? REPLAY_VIEWING : REPLAY_OFF;
  steward.cautionState = data[1] % 12;
  steward.lapsLimit = 1 + (data[2] & 15);
  const int cars = data[3] % (FIELD_SLOT_COUNT + 1);
  for (int i = 0; i < cars; ++i) slots[i].SetControl(CONTROL_AI);
  dynMan.usedCount = cars;
  dynMan.SortSlots();
  for (int i = 0; i < cars; ++i) slots[i].scoring.Reset();
  // The safety car takes part when the setup says so.
  if (flags & 0x40) {
    dynMan.safetyCarCount = 1;
    dynMan.safetyCarSlot = &slots[SAFETY_CAR_SLOT];
    slots[SAFETY_CAR_SLOT].SetControl(CONTROL_AI);
    slots[SAFETY_CAR_SLOT].flags |= SLOT_ACTIVE;
  }
  Fuzz_EmptyRecordQueues();
  RecordCheck check;
  data += SETUP_BYTES;
  size -= SETUP_BYTES;

  int records = 0;
  PackedRecord record;
  while (Fuzz_NextRecord(data, size, record)) {
    const int type = SAFETY_CAR_OUT_RECORD + int(record.header % 3);
    record.header = (record.header & 0x1F03FFFFu) | (uint32_t(RECORD_EVENT) << 29) | (uint32_t(type) << 18);
    check.PassesFromClient(record, 5, 0);
    record.Apply();
    outgoingRecords.DispatchAll();
    safetyCar.Update();
    outgoingRecords.DispatchAll();
    ++records;
  }
  if (safetyCar.lastLine < 0 || safetyCar.lastLine > 2) Fuzz_Fail("the safety car's last line is no timing line");
  if (safetyCar.onPitLane != 0 && safetyCar.onPitLane != 1) Fuzz_Fail("the pit-lane flag is not 0 or 1");
  if (safetyCar.lapsLed < 0 || safetyCar.lapsLed > 2 * records) Fuzz_Fail("more laps led than records");
  return 0;
}
