// The dynamics manager's per-frame work for a full field of sixteen cars: one drafting update
// (done at 8 Hz) and the vehicle-state records of every car (packed by the cars driven here,
// applied to the cars that follow records). Neither may allocate: the "allocations" counter
// counts every operator new while the loop runs and must stay 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "records/records.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

std::atomic<long> allocations{0};

// Sixteen cars in two lines round a long bend, nose to tail at racing speed.
void PlaceField(int control) {
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) {
    Slot &car = slots[i];
    car.SetIndex(i);
    car.SetControl(control);
    const float angle = 0.01f * float(i / 2);
    const float radius = 400.0f + 4.0f * float(i % 2);
    Vehicle &v = car.vehicle;
    v.position = Vector3{radius * std::cos(angle), 0.5f, -radius * std::sin(angle)};
    v.velocity = Vector3{-60.0f * std::sin(angle), 0.0f, -60.0f * std::cos(angle)};
    v.acceleration = Vector3{-9.0f * std::cos(angle), 0.0f, 9.0f * std::sin(angle)};
    v.view.position = v.position;
    v.view.angles = Vector3{0.01f, angle, 0.0f};
    v.engineSpeed = 800.0f;
    v.throttle = 0.9f;
    v.gear = 5;
    v.forwardGears = 6;
    for (int w = 0; w < VEHICLE_WHEELS; ++w) v.wheels[w].spin = 140.0f;
  }
  dynMan.usedCount = FIELD_SLOT_COUNT;
  dynMan.SortSlots();
}

void BM_UpdateDrafting16(benchmark::State &state) {
  dynMan.LoadDraftingTable();
  PlaceField(CONTROL_AI);
  const long before = allocations.load();
  for (auto _ : state) {
    dynMan.UpdateDrafting();
    benchmark::DoNotOptimize(slots[0].vehicle.drafting);
  }
  state.counters["allocations"] = double(allocations.load() - before);
  if (slots[0].vehicle.drafting.IsZero()) state.SkipWithError("the last car got no drafting");
}
BENCHMARK(BM_UpdateDrafting16);

// Each car packs its state into the outgoing queue; each record is then applied to a car that
// follows records, and the queue is dispatched as a frame ends.
void BM_PackAndApplyStates16(benchmark::State &state) {
  PlaceField(CONTROL_AI);
  static Slot receivers[FIELD_SLOT_COUNT];
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) {
    receivers[i].SetIndex(i);
    receivers[i].SetControl(CONTROL_REMOTE);
    receivers[i].vehicle.forwardGears = 6;
  }
  float t = 1.0f;
  const long before = allocations.load();
  for (auto _ : state) {
    for (int i = 0; i < FIELD_SLOT_COUNT; ++i) slots[i].PackState(*outgoingRecords.Alloc(), t);
    for (int i = 0; i < FIELD_SLOT_COUNT; ++i) receivers[i].ApplyState(outgoingRecords.records[i], t);
    outgoingRecords.DispatchAll();
    t += 0.025f;
  }
  state.counters["allocations"] = double(allocations.load() - before);
  benchmark::DoNotOptimize(receivers[15].vehicle.remotePosition);
}
BENCHMARK(BM_PackAndApplyStates16);

}  // namespace

// Counting every allocation of the process; the benchmark library allocates outside the loops.
// Kept out of line: inlined into their callers, the compiler takes free() for a mismatch.
__attribute__((noinline)) void *operator new(size_t size) {
  ++allocations;
  if (void *p = malloc(size ? size : 1)) return p;
  abort();
}
__attribute__((noinline)) void operator delete(void *p) noexcept { free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { free(p); }
