// The send-bandwidth manager: budgets, periods, intervals, state keeping, the ageing clock, the
// quota of full states, the nearest-first candidates and the order of the other records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "multiplayer/bandwidthmanager.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

PackedRecord State(uint32_t node, int slot, float time, float x, float z, int kind = 1) {
  PackedRecord r;
  memset(static_cast<void *>(&r), 0, sizeof r);
  r.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, slot, kind, DELIVERY_NORMAL);
  r.value = time;
  r.nodeId = node;
  WriteFloat(r.payload + STATE_POSITION, x);
  WriteFloat(r.payload + STATE_POSITION + 4, 0.0f);
  WriteFloat(r.payload + STATE_POSITION + 8, z);
  return r;
}

PackedRecord Event(uint32_t node, int cls, int type, int length, int owner, int delivery = DELIVERY_NORMAL) {
  PackedRecord r;
  memset(static_cast<void *>(&r), 0, sizeof r);
  r.header = PackedRecord::MakeHeader(cls, type, length, owner, 1, delivery);
  r.nodeId = node;
  return r;
}

class BandwidthTest : public SlotsTest {
protected:
  BandwidthManager m;
  std::vector<uint32_t> nodes;

  // A host of the type with peers 1..n, all active, each on the given connection type.
  void Start(int hostType, int n, int clientType) {
    m.Reset(hostType);
    nodes.clear();
    for (int i = 1; i <= n; ++i) nodes.push_back(uint32_t(i));
    Frame(0.0);
    for (uint32_t node : nodes) m.SetPeerConnection(node, clientType);
  }
  // The start of a frame: the update and every node active.
  void Frame(double seconds) {
    m.Advance(nodes.data(), int(nodes.size()), seconds);
    for (uint32_t node : nodes) m.AddPeer(node);
  }
  std::vector<PackedRecord> Popped() {
    std::vector<PackedRecord> out;
    PackedRecord r;
    while (m.PopNext(r)) out.push_back(r);
    return out;
  }
};

TEST_F(BandwidthTest, BudgetPeriodAndIntervalFollowTheRateTable) {
  struct Case {
    int hostType, active, clientType, overrideKbit;
    int budget;
    float period;
    int interval;
  } cases[] = {
      {3, 8, 4, -1, 4114, 1.0f / 12.0f, 6},   // 28800 / 7
      {3, 2, 1, -1, 2975, 1.0f / 8.0f, 20},   // the client's own rate is the smaller
      {0, 2, 0, -1, 1487, 1.0f / 6.0f, 33},   // the slowest link
      {4, 3, 4, -1, 312500, 1.0f / 64.0f, 6},
      {0, 3, 4, 800, 50000, 1.0f / 64.0f, 6},  // 800 kbit/s = 100000 bytes/s over two
      {3, 1, 2, -1, 7200, 1.0f / 12.0f, 12},   // one active peer divides by one
      {2, 5, 3, -1, 1800, 1.0f / 8.0f, 10},
  };
  for (const Case &c : cases) {
    m.upstreamOverride = c.overrideKbit > 0 ? c.overrideKbit * 1000 / 8 : -1;
    Start(c.hostType, c.active, c.clientType);
    m.Schedule(-1, 1);
    EXPECT_EQ(m.lastBudget, c.budget) << c.hostType << " " << c.active << " " << c.clientType;
    EXPECT_FLOAT_EQ(m.lastPeriod, c.period) << c.budget;
    EXPECT_EQ(m.FindPeer(1)->interval, c.interval) << c.clientType;
  }
}

TEST_F(BandwidthTest, NodesWithoutPeerOrRateGetNoBudget) {
  Start(3, 3, 4);
  m.Schedule(-1, 99);  // not a peer
  EXPECT_EQ(m.lastBudget, 0);
  m.Reset(3);
  Frame(0.0);  // peers exist but their connection is not known
  m.Enqueue(Event(2, RECORD_EVENT, 6, 4, 1, DELIVERY_ALL));
  Frame(0.1);
  m.Enqueue(Event(2, RECORD_EVENT, 6, 4, 1, DELIVERY_ALL));
  m.Enqueue(State(2, 1, 5.0f, 0, 0));
  m.Schedule(-1, 1);
  EXPECT_EQ(m.lastBudget, 0);
  const auto out = Popped();
  ASSERT_EQ(out.size(), 1u);  // only the urgent record
  EXPECT_EQ(out[0].GetClass(), RECORD_EVENT);
}

TEST_F(BandwidthTest, QuotaOfFullStatesThenReducedOnes) {
  // 96 bytes of a frame buy one full state; 480 bytes five, the rest go reduced.
  struct Case {
    int frameBytes, quota;
  } cases[] = {{96, 1}, {480, 5}};
  for (const Case &c : cases) {
    Start(4, 12, 4);
    m.upstreamOverride = -1;
    for (int i = 0; i < 40; ++i) Frame(0.05);  // every age saturates
    for (uint32_t node = 2; node <= 12; ++node) m.Enqueue(State(node, int(node), 10.0f, float(node), 0.0f));
    m.FindPeer(1)->carry = uint16_t(c.frameBytes);
    m.scale = 0.0f;  // the frame adds nothing: only the carry counts
    m.Schedule(1, 1);
    EXPECT_EQ(m.lastQuota, c.quota);
    int full = 0, reduced = 0;
    for (const PackedRecord &r : Popped()) {
      if (r.GetType() == 0) full++;
      if (r.GetType() == 7) {
        reduced++;
        EXPECT_EQ(r.GetLength(), REDUCED_STATE_BYTES);
      }
    }
    EXPECT_EQ(full, c.quota) << c.frameBytes;
    EXPECT_GT(reduced, 0) << c.frameBytes;
  }
}

TEST_F(BandwidthTest, StoredStateKeptAgainstOlderRecords) {
  struct Case {
    float stored, incoming;
    int incomingKind;
    bool replaced;
  } cases[] = {
      {10.0f, 11.0f, 1, true},   // newer
      {10.0f, 9.0f, 1, false},   // older
      {10.0f, 10.0f, 1, false},  // the same time
      {10.0f, 9.0f, 2, true},    // the session kind changed
      {10.0f, 4.9f, 1, true},    // the stored one is over 5 s ahead
      {10.0f, 5.0f, 1, false},   // exactly 5 s ahead
  };
  for (const Case &c : cases) {
    BandwidthPeer p(2);
    ASSERT_TRUE(p.TakeState(State(2, 1, c.stored, 1.0f, 1.0f)));
    EXPECT_EQ(p.TakeState(State(2, 1, c.incoming, 7.0f, 7.0f, c.incomingKind)), c.replaced) << c.incoming;
    EXPECT_FLOAT_EQ(p.state.value, c.replaced ? c.incoming : c.stored);
  }
}

TEST_F(BandwidthTest, ReducedStateMovesTheStoredCar) {
  BandwidthPeer p(2);
  PackedRecord full = State(2, 3, 1.0f, 10.0f, 20.0f);
  PackedRecord reduced = Event(2, RECORD_STATE, 7, REDUCED_STATE_BYTES, 3);
  reduced.value = 2.0f;
  ReducedState::Pack(State(2, 3, 2.0f, 30.0f, 40.0f).payload, reduced.payload);
  ASSERT_TRUE(p.TakeState(reduced));  // none stored: built from the reduced one
  EXPECT_NEAR(ReadFloat(p.state.payload + STATE_POSITION), 30.0f, 0.05f);
  EXPECT_EQ(p.state.GetType(), 0);
  EXPECT_EQ(p.state.GetLength(), STATE_PAYLOAD_BYTES);
  full.value = 3.0f;
  ASSERT_TRUE(p.TakeState(full));
  reduced.value = 4.0f;
  ASSERT_TRUE(p.TakeState(reduced));
  EXPECT_NEAR(ReadFloat(p.state.payload + STATE_POSITION + 8), 40.0f, 0.05f);
  EXPECT_FLOAT_EQ(p.state.value, 4.0f);
  // Records of other kinds or lengths are never states.
  EXPECT_FALSE(p.TakeState(Event(2, RECORD_STATE, 0, 40, 3)));
  EXPECT_FALSE(p.TakeState(Event(2, RECORD_STATE, 7, 13, 3)));
}

TEST_F(BandwidthTest, AgeingCountsStepsAndAPauseAsOneSecond) {
  Start(3, 2, 4);
  Frame(0.0126);  // 2 steps, 0.0026 s carried
  EXPECT_EQ(m.FindPeer(1)->Age(2), 2);
  Frame(0.0026);  // with the remainder: 1 step
  EXPECT_EQ(m.FindPeer(1)->Age(2), 3);
  m.FindPeer(1)->ages[2] = 128;  // bit 7 is kept
  Frame(3.0);                    // a pause counts as 1 s: 200 steps, saturating at 127
  EXPECT_EQ(m.FindPeer(1)->ages[2], 128 + 127);
  EXPECT_FLOAT_EQ(m.frameTime, 1.0f);
}

TEST_F(BandwidthTest, StatesAtMostEveryIntervalOfTheClient) {
  // A type-1 client gets another car's state every 20 steps, a type-4 client every 6.
  struct Case {
    int clientType, steps;
  } cases[] = {{1, 20}, {4, 6}, {0, 33}};
  for (const Case &c : cases) {
    Start(4, 2, c.clientType);
    std::vector<int> sentAt;
    for (int step = 1; step <= 100; ++step) {
      Frame(0.005);
      m.Enqueue(State(2, 2, float(step), 5.0f, 5.0f));
      m.Schedule(1, 1);
      for (const PackedRecord &r : Popped())
        if (r.GetClass() == RECORD_STATE) sentAt.push_back(step);
    }
    ASSERT_GE(sentAt.size(), 2u) << c.clientType;
    for (size_t i = 1; i < sentAt.size(); ++i) EXPECT_GE(sentAt[i] - sentAt[i - 1], c.steps) << c.clientType;
  }
}

TEST_F(BandwidthTest, CandidatesNearestFirstWithTiesToTheLaterOne) {
  Start(4, 5, 4);
  for (int i = 0; i < 40; ++i) Frame(0.05);
  slots[1].vehicle.position = Vector3{0.0f, 0.0f, 0.0f};
  // Node 2 and 4 tie at 10 m; node 3 at 5 m, node 5 at 30 m.
  m.Enqueue(State(2, 2, 1.0f, 10.0f, 0.0f));
  m.Enqueue(State(3, 3, 1.0f, 0.0f, 5.0f));
  m.Enqueue(State(4, 4, 1.0f, -10.0f, 0.0f));
  m.Enqueue(State(5, 5, 1.0f, 30.0f, 0.0f));
  m.Schedule(1, 1);
  EXPECT_EQ(m.nearestNodes[0], 3);
  EXPECT_EQ(m.nearestNodes[1], 4);  // of two equal distances the right half's goes first
  EXPECT_EQ(m.nearestNodes[2], 2);
  EXPECT_EQ(m.nearestNodes[3], 5);
  EXPECT_EQ(m.nearestNodes[4], -1);
  std::vector<uint32_t> order;
  for (const PackedRecord &r : Popped())
    if (r.GetClass() == RECORD_STATE) order.push_back(r.nodeId);
  EXPECT_EQ(order, (std::vector<uint32_t>{3, 4, 2, 5}));
}

TEST_F(BandwidthTest, RecordOrderOfTheNormalQueue) {
  for (int i = 0; i < 120; ++i) m.nearestNodes[i] = -1;
  m.nearestNodes[0] = 3;
  m.nearestNodes[1] = 2;
  const PackedRecord control = Event(9, RECORD_EVENT, 1, 4, 5);
  const PackedRecord unowned = Event(2, RECORD_EFFECT, 2, 6, RECORD_NO_OWNER);
  const PackedRecord near = Event(3, RECORD_EFFECT, 2, 6, 1);
  const PackedRecord far = Event(2, RECORD_EFFECT, 2, 6, 1);
  const PackedRecord unknown = Event(7, RECORD_EFFECT, 2, 6, 1);
  struct Case {
    const PackedRecord &a, &b;
    bool before;
  } cases[] = {
      {control, near, true},    // session control first
      {unowned, near, true},    // no slot before a slot
      {near, unowned, false},
      {near, far, false},       // the first table match names a's node: b first
      {far, near, true},
      {near, near, false},      // the same node: b first
      {unknown, unknown, true}, // no match at all: a first
      {unknown, far, true},
  };
  for (const Case &c : cases) EXPECT_EQ(m.Before(c.a, c.b), c.before) << c.a.nodeId << " " << c.b.nodeId;
}

TEST_F(BandwidthTest, QueuesUrgentFirstAndNothingBackToItsBuilder) {
  Start(4, 3, 4);
  for (int i = 0; i < 40; ++i) Frame(0.05);
  m.Enqueue(Event(1, RECORD_STATE, 3, 10, 0));                // a loose object from the client itself
  m.Enqueue(Event(2, RECORD_STATE, 3, 10, 1));                // normal
  m.Enqueue(Event(2, RECORD_STATE, 4, 10, 1));                // normal
  m.Enqueue(Event(3, RECORD_STATE, 3, 10, 2, DELIVERY_ALL));  // urgent by delivery
  m.Enqueue(Event(3, RECORD_EFFECT, 2, 6, 2));                // urgent by class
  EXPECT_EQ(m.UrgentCount(), 2);
  EXPECT_EQ(m.NormalCount(), 3);
  m.Schedule(-1, 1);
  const auto out = Popped();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].nodeId, 3u);
  EXPECT_EQ(out[1].nodeId, 3u);
  for (const PackedRecord &r : out) EXPECT_NE(r.nodeId, 1u);
  // A frame starts with empty queues.
  Frame(0.02);
  EXPECT_EQ(m.UrgentCount() + m.NormalCount(), 0);
}

TEST_F(BandwidthTest, LeftPeersGoOnePerUpdate) {
  Start(3, 4, 4);
  nodes = {1};
  Frame(0.01);
  EXPECT_EQ(m.PeerCount(), 3);
  Frame(0.01);
  EXPECT_EQ(m.PeerCount(), 2);
  Frame(0.01);
  EXPECT_EQ(m.PeerCount(), 1);
  EXPECT_NE(m.FindPeer(1), nullptr);
  EXPECT_EQ(m.FindPeer(1)->ages.count(2), 0u);
}

}  // namespace
