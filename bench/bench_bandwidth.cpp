// One frame of a throttling host's send-bandwidth manager with 16 peers: the update, the
// frame's records (every peer's car state and a few effects and events per peer) handed in,
// then for each client its send list built and drained. Microseconds per frame; "allocations"
// counts every operator new inside the frame once the peers exist and must stay 0.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "multiplayer/bandwidthmanager.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

bool counting = false;
long allocations = 0;

const int kPeers = 16;

struct Frame {
  BandwidthManager manager;
  uint32_t nodes[kPeers];
  std::vector<PackedRecord> records;
  float clock = 10.0f;

  Frame() {
    for (int i = 0; i < kPeers; ++i) nodes[i] = uint32_t(100 + i);
    manager.Reset(3);
    manager.SetRates(2048, -1);
    manager.Advance(nodes, kPeers, 0.0);
    for (uint32_t n : nodes) manager.AddPeer(n);
    for (int i = 0; i < kPeers; ++i) manager.SetPeerConnection(nodes[i], 1 + i % 4);
    for (int i = 0; i < kPeers; ++i) slots[i].vehicle.position = Vector3{float(i * 7), 0.0f, float(i * 3)};
    // Per peer: its car's state, two effects and a chat-like event.
    for (int i = 0; i < kPeers; ++i) {
      PackedRecord r;
      memset(static_cast<void *>(&r), 0, sizeof r);
      r.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, i, 1, DELIVERY_NORMAL);
      r.nodeId = nodes[i];
      WriteFloat(r.payload + STATE_POSITION, float(i * 7));
      WriteFloat(r.payload + STATE_POSITION + 8, float(i * 3));
      records.push_back(r);
      for (int e = 0; e < 2; ++e) {
        r.header = PackedRecord::MakeHeader(RECORD_EFFECT, 2, 12, i, 1, DELIVERY_NORMAL);
        records.push_back(r);
      }
      r.header = PackedRecord::MakeHeader(RECORD_EVENT, 6, 16, i, 1, DELIVERY_ALL);
      records.push_back(r);
    }
  }

  // One frame of 1/60 s; the number of records sent.
  int Run() {
    clock += 1.0f / 60.0f;
    manager.Advance(nodes, kPeers, 1.0 / 60.0);
    for (uint32_t n : nodes) manager.AddPeer(n);
    for (PackedRecord &r : records) {
      r.value = clock;
      manager.Enqueue(r);
    }
    int sent = 0;
    PackedRecord out;
    for (int i = 0; i < kPeers; ++i) {
      manager.Schedule(i, nodes[i]);
      while (manager.PopNext(out)) ++sent;
    }
    return sent;
  }
};

void HostFrame(benchmark::State &state) {
  static Frame frame;
  for (int i = 0; i < 60; ++i) frame.Run();  // every age and carry settles
  const long before = allocations;
  long sent = 0, frames = 0;
  for (auto _ : state) {
    counting = true;
    sent += frame.Run();
    counting = false;
    ++frames;
  }
  state.counters["allocations"] = double(allocations - before);
  state.counters["records_per_frame"] = frames ? double(sent) / double(frames) : 0.0;
}
BENCHMARK(HostFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Counting the allocations inside the frame; kept out of line so that free() matches.
__attribute__((noinline)) void *operator new(size_t size) {
  if (counting) ++allocations;
  if (void *p = malloc(size ? size : 1)) return p;
  abort();
}
__attribute__((noinline)) void operator delete(void *p) noexcept { free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { free(p); }
