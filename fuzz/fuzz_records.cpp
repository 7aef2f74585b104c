// Packed records as the network and the replays deliver them: the input sets up a session
// (the control of each slot, replay viewing, client or host, session kind and phase), then
// every 172 bytes are one record, whatever its header says. Each record is queued, read back
// with Pop, applied by the dispatcher, offered to its car as a state and compressed and
// expanded; the queues must end empty, and the cars' pit states and damage stay in range.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_raceworld.h"
#include "multiplayer/replay.h"
#include "presentation/weather.h"
#include "race/steward.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

enum { SETUP_BYTES = SLOT_COUNT + 1 };

void StartSession(const uint8_t *setup) {
  for (int i = 0; i < SLOT_COUNT; ++i) {
    slots[i].~Slot();
    new (&slots[i]) Slot();
    slots[i].SetIndex(i);
    slots[i].SetControl(int(setup[i] % 6) - 1);
    slots[i].vehicle.forwardGears = setup[i] % 8;
  }
  dynMan = DynMan();
  int used = 0;
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) used += slots[i].GetControl() != CONTROL_NONE;
  dynMan.usedCount = used;
  dynMan.SortSlots();
  steward = Steward();
  weather.conditions = WeatherConditions();
  weather.flash = 0.0f;
  const uint8_t flags = setup[SLOT_COUNT];
  game.replayMode = (flags & 1) ? REPLAY_VIEWING : REPLAY_OFF;
  game.authority = (flags & 2) ? 2 : 3;
  game.sessionPhase = (flags >> 2) & 7;
  game.sessionKind = (flags >> 5) & 7;
}

void CheckFinite(float v, const char *what) {
  if (!std::isfinite(v)) Fuzz_Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < SETUP_BYTES) return 0;
  StartSession(data);
  Fuzz_EmptyRecordQueues();
  data += SETUP_BYTES;
  size -= SETUP_BYTES;

  int queued = 0;
  PackedRecord record;
  while (Fuzz_NextRecord(data, size, record)) {

    memcpy(incomingRecords.Alloc(), &record, sizeof record);
    ++queued;
    outgoingRecords.Alloc()->CopyFrom(record);

    Slot &car = slots[record.GetOwner() % SLOT_COUNT];
    car.ApplyState(record, record.value);
    CheckFinite(car.vehicle.graphics.steering, "steering shown is not a number");
    // A full state goes to the wire form and back keeping its first 28 bytes; a wire form
    // expands to a full state.
    PackedRecord copy = record;
    copy.CompressVehicleState();
    copy.ExpandVehicleState();
    const int length = record.GetLength();
    if (length == STATE_PAYLOAD_BYTES || length == COMPRESSED_STATE_BYTES) {
      if (copy.GetLength() != STATE_PAYLOAD_BYTES) Fuzz_Fail("a state did not come back full");
      if (memcmp(copy.payload, record.payload, 28)) Fuzz_Fail("a state changed its first 28 bytes");
    } else if (copy.GetLength() != length) {
      Fuzz_Fail("a record that is no state changed its length");
    }
  }

  // Pop hands out only records whose length fits their payload.
  PackedRecord out;
  int popped = 0;
  while (incomingRecords.Pop(out)) {
    if (!out.HasValidLength()) Fuzz_Fail("popped a record longer than its payload");
    ++popped;
  }
  if (popped > queued || popped > RECORD_QUEUE_LIMIT) Fuzz_Fail("popped more than was queued");

  incomingRecords.DispatchAll();
  outgoingRecords.DispatchAll();
  if (incomingRecords.count || incomingRecords.end || outgoingRecords.count || outgoingRecords.end)
    Fuzz_Fail("a queue is not empty after its dispatch");
  // Received weather stays within its ranges.
  const WeatherConditions &w = weather.conditions;
  for (float share : {w.cloudCover, w.rainIntensity, w.onPathWetness, w.offPathWetness, weather.flash})
    if (!(share >= 0.0f && share <= 1.0f)) Fuzz_Fail("received weather share out of 0..1");
  for (float degrees : {w.ambientTemperature, w.trackTemperature})
    if (!(degrees >= -50.0f && degrees <= 80.0f)) Fuzz_Fail("received temperature out of range");
  // Received pit states and repairs keep every car's stop and damage in range.
  for (int i = 0; i < SLOT_COUNT; ++i) {
    const Vehicle &v = slots[i].vehicle;
    if (v.pitAction.state < PIT_NONE || v.pitAction.state > PIT_SERVICED) Fuzz_Fail("a pit state out of range");
    CheckFinite(v.aeroDamage, "aero damage is not a number");
    if (v.failureState < FAILURE_NONE || v.failureState > FAILURE_FAILED) Fuzz_Fail("a failure state out of range");
  }
  return 0;
}
