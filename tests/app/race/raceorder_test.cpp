// The steward's orders: the comparators, the order record and its refresh, the pit-exit
// warning, places and finishing order, session bests, and the caution queue with its records.
#include <new>
#include <vector>

#include "gamesetup/plrfile.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

class OrderTest : public SlotsTest {
protected:
  void TearDown() override {
    aiDatabase.lapLength = 0.0f;
    SlotsTest::TearDown();
  }
  // n cars in slots 0..n-1 under AI control, positions 1..n.
  static void Field(int n) {
    std::vector<std::pair<int, int>> cars;
    for (int i = 0; i < n; ++i) cars.push_back({i, CONTROL_AI});
    for (const auto &c : cars) slots[c.first].SetControl(c.second);
    dynMan.usedCount = n;
    dynMan.SortSlots();
    for (int i = 0; i < n; ++i) slots[i].scoring.position = i + 1;
  }
  static int Records(int type) {
    int count = 0;
    for (int k = outgoingRecords.begin; k < outgoingRecords.end; ++k)
      if (outgoingRecords.records[k].GetClass() == RECORD_EVENT && outgoingRecords.records[k].GetType() == type) ++count;
    return count;
  }
  static std::vector<int> Order() { return std::vector<int>(steward.order, steward.order + steward.orderCount); }
};

TEST_F(OrderTest, RaceOrderFollowsLapsThenFinishThenLineAndDistance) {
  Field(4);
  game.sessionKind = SESSION_RACE;
  // Car 0: a lap down. Car 1 retired on the leaders' lap; car 2 took the flag a lap earlier
  // with as many laps; car 3 leads on the road.
  slots[0].scoring.laps = 4;
  slots[1].scoring.laps = 5;
  slots[1].scoring.finishStatus = FINISH_RETIRED;
  slots[2].scoring.laps = 5;
  slots[2].scoring.finishStatus = FINISH_FINISHED;
  slots[3].scoring.laps = 5;
  steward.orderDistances[1] = 100.0f;
  steward.orderDistances[3] = 200.0f;
  steward.UpdateRaceOrder(0.25f, 0);
  EXPECT_EQ(Order(), (std::vector<int>{3, 1, 2, 0}));
  // A car past the next timing line goes ahead whatever its distance; a disqualified one last.
  slots[1].scoring.nextLine = 1;
  slots[3].scoring.finishStatus = FINISH_DISQUALIFIED;
  steward.UpdateRaceOrder(0.25f, 0);
  EXPECT_EQ(Order(), (std::vector<int>{1, 2, 0, 3}));
  EXPECT_GT(CompareRaceOrder(2, 1), 0);
  EXPECT_LT(CompareRaceOrder(1, 2), 0);
}

TEST_F(OrderTest, PracticeWithoutLapsIsOrderedByPositionThenSlot) {
  Field(4);
  game.sessionKind = SESSION_PRACTICE1;
  for (int i = 0; i < 4; ++i) slots[i].scoring.bestLap = -1.0f;
  slots[0].scoring.position = 3;
  slots[1].scoring.position = 1;
  slots[2].scoring.position = 3;
  slots[3].scoring.position = 2;
  steward.UpdateRaceOrder(0.25f, 0);
  EXPECT_EQ(Order(), (std::vector<int>{1, 3, 0, 2}));
  // A lap set puts a car ahead of those without; the quicker lap first.
  slots[2].scoring.bestLap = 80.0f;
  slots[0].scoring.bestLap = 79.5f;
  steward.UpdateRaceOrder(0.25f, 0);
  EXPECT_EQ(Order(), (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(steward.GetRunningPosition(2), 2);
  EXPECT_EQ(steward.GetRunningPosition(3), 4);
}

TEST_F(OrderTest, TheOrderRecordGoesOutOnChangesAndEveryFourSeconds) {
  Field(3);
  game.sessionKind = SESSION_RACE;
  slots[2].scoring.laps = 2;
  steward.UpdateRaceOrder(0.0f, 0);
  ASSERT_EQ(Records(7), 1);
  const PackedRecord &r = outgoingRecords.records[0];
  EXPECT_EQ(r.GetLength(), 15);
  EXPECT_EQ(r.payload[12], 2);
  // Without changes it comes again at the 16th update, 4 s later; calls in between only count
  // when they fire.
  int seconds = 0;
  for (int k = 1; k <= 16; ++k) {
    steward.UpdateRaceOrder(0.125f, 0);
    steward.UpdateRaceOrder(0.125f, 0);
    if (Records(7) == 2) {
      seconds = k;
      break;
    }
  }
  EXPECT_EQ(seconds, 16);
  // Under a full-course flag every call sorts.
  slots[0].scoring.laps = 5;
  steward.UpdateRaceOrder(0.01f, 1);
  EXPECT_EQ(steward.order[0], 0);
}

TEST_F(OrderTest, ACarNearThePitExitRaisesTheWarning) {
  Field(2);
  aiDatabase.lapLength = 1000.0f;
  steward.pitExitLapDistance = 300.0f;
  Waypoint w[3];
  for (int k = 0; k < 3; ++k) {
    w[k].pos = Vector3{0, 0, -100.0f * k};
    w[k].pathDistance = 100.0f * k + 150.0f;
    w[k].branch = 0;
    w[k].sector = 1;
  }
  w[0].next = &w[1];
  w[1].prev = &w[0];
  w[1].next = &w[2];
  w[2].prev = &w[1];
  slots[0].vehicle.nearestWaypoint = &w[1];
  slots[1].vehicle.nearestWaypoint = &w[0];
  slots[0].vehicle.position = Vector3{0, 0, -100.0f};  // order distance 250, 50 m short
  slots[0].vehicle.velocity = Vector3{0, 0, -20.0f};    // 100 m in 5 s
  steward.UpdateRaceOrder(0.25f, 0);
  EXPECT_EQ(Records(30), 1);
  EXPECT_EQ(Records(29), 1);
  EXPECT_EQ(outgoingRecords.records[0].GetType(), 30);  // the light is cleared, then lit
  EXPECT_EQ(outgoingRecords.records[1].GetType(), 29);
  steward.pitExitBlink = 1;
  // Past the exit: record 30 alone.
  slots[0].vehicle.nearestWaypoint = &w[2];
  slots[0].vehicle.position = Vector3{0, 0, -200.0f};
  EmptyQueue(outgoingRecords);
  steward.UpdateRaceOrder(0.25f, 0);
  EXPECT_EQ(Records(30), 1);
  EXPECT_EQ(Records(29), 0);
}

TEST_F(OrderTest, PlacesFinishesAndSessionBests) {
  Field(4);
  steward.UpdateRaceOrder(0.25f, 0);
  ASSERT_EQ(steward.orderCount, 4);
  // The fourth car's slot was just emptied: the first car of the slot order answers.
  slots[3].SetControl(CONTROL_NONE);
  steward.order[3] = 255;
  EXPECT_EQ(steward.GetSlotAtPosition(3), dynMan.order[0]->slotIndex);
  EXPECT_EQ(steward.GetSlotAtPosition(1), steward.order[1]);

  steward.finishOrder[2] = 1;
  steward.finishOrder[3] = 4;
  slots[2].scoring.position = 3;
  EXPECT_EQ(steward.RecordFinish(&slots[2]), 5);
  EXPECT_EQ(steward.GetFinishPlace(&slots[2]), 5);
  EXPECT_EQ(steward.GetFinishPlace(&slots[1]), 16);
  // Before any order a car has position 0 and takes the first free place.
  slots[1].scoring.position = 0;
  EXPECT_EQ(steward.RecordFinish(&slots[1]), 1);

  slots[0].scoring.bestLap = 80.0f;
  slots[1].scoring.bestLap = 81.0f;
  slots[2].scoring.bestLap = 80.0f;
  EXPECT_TRUE(steward.UpdateSessionBest(0, 0, false));
  EXPECT_FALSE(steward.UpdateSessionBest(0, 1, false));
  EXPECT_TRUE(steward.UpdateSessionBest(0, 2, false));  // a tie goes to the newer time
  EXPECT_EQ(steward.sessionBestHolder[0], 2);
  slots[1].scoring.bestSplit1 = -1.0f;
  steward.sessionBestHolder[1] = 0;
  slots[0].scoring.bestSplit1 = 30.0f;
  EXPECT_FALSE(steward.UpdateSessionBest(1, 1, false));
  EXPECT_TRUE(steward.UpdateSessionBest(1, 1, true));
}

// A car that gives up its grid place in the warm-up goes to the back; those behind it move up.
TEST_F(OrderTest, ClosingAGridGapSendsTheCarToTheBack) {
  Field(5);
  const int grid[5] = {3, 1, 5, 2, 4};
  for (int i = 0; i < 5; ++i) slots[i].scoring.gridPosition = grid[i];
  steward.CloseGridGap(3);  // was 2nd
  std::vector<int> now;
  for (int i = 0; i < 5; ++i) now.push_back(slots[i].scoring.gridPosition);
  EXPECT_EQ(now, (std::vector<int>{2, 1, 4, 5, 3}));
  // The last car stays last; a slot outside the field changes nothing.
  steward.CloseGridGap(3);
  steward.CloseGridGap(16);
  steward.CloseGridGap(-1);
  now.clear();
  for (int i = 0; i < 5; ++i) now.push_back(slots[i].scoring.gridPosition);
  EXPECT_EQ(now, (std::vector<int>{2, 1, 4, 5, 3}));
}

TEST_F(OrderTest, EnduranceQuartersFollowTheLeader) {
  Field(3);
  game.sessionKind = SESSION_RACE;
  game.sessionPhase = SPHASE_GREEN;
  playerFile.raceSession.value = SESSION_RACE;
  steward.phaseStart = 0.0f;
  steward.phaseEnd = 400.0f;  // quarters of 100 s
  for (int i = 0; i < 3; ++i) slots[i].scoring.classPosition = i + 1;
  VehicleScoring &leader = slots[0].scoring, &second = slots[1].scoring;
  EXPECT_EQ(steward.CheckPointsLap(&slots[0], 50.0f), -1);   // still in the first quarter
  EXPECT_EQ(steward.CheckPointsLap(&slots[1], 110.0f), -1);  // the leader has not reached it yet
  EXPECT_EQ(steward.CheckPointsLap(&slots[0], 105.0f), 1);
  EXPECT_EQ(steward.leaderQuarter, 1);
  EXPECT_EQ(steward.CheckPointsLap(&slots[1], 120.0f), 2);
  EXPECT_EQ(second.quarterPositions[0], 2);
  EXPECT_EQ(second.quarterClassPositions[0], 2);
  EXPECT_EQ(steward.CheckPointsLap(&slots[1], 190.0f), -1);  // once a quarter
  slots[2].scoring.finishStatus = FINISH_RETIRED;
  EXPECT_EQ(steward.CheckPointsLap(&slots[2], 130.0f), -1);
  // The leader's crossing after the time is up is the last quarter; it comes with the timing.
  game.phase = PHASE_RUN;
  leader.nextLine = 2;
  leader.OnTimingTrigger(LINE_FINISH, 401.0f);
  EXPECT_EQ(leader.quarterReached, 4);
  EXPECT_EQ(leader.quarterPositions[3], 1);
  // Outside a weekend's race the places are not kept.
  playerFile.raceSession.value = SESSION_WARMUP;
  EXPECT_EQ(steward.CheckPointsLap(&slots[1], 402.0f), 2);
  EXPECT_EQ(second.quarterPositions[3], -1);
}

// A session's orders go with it: the next session starts with no running or finishing order,
// no session bests, no quarter and an empty queue, however the last one ended.
TEST_F(OrderTest, ANewSessionStartsWithCleanOrders) {
  steward.writeResults = false;
  Field(4);
  game.sessionKind = SESSION_RACE;
  game.sessionPhase = SPHASE_GREEN;
  steward.phaseStart = 0.0f;
  steward.phaseEnd = 400.0f;
  for (int i = 0; i < 4; ++i) slots[i].scoring.classPosition = i + 1;
  // The first race: the order is sorted, two cars finish, the leader reaches a quarter, a
  // car holds the session best and the queue has a car in it.
  steward.UpdateRaceOrder(0.25f, 0);
  ASSERT_EQ(steward.orderCount, 4);
  EXPECT_EQ(steward.RecordFinish(&slots[0]), 1);
  EXPECT_EQ(steward.RecordFinish(&slots[1]), 2);
  ASSERT_EQ(steward.CheckPointsLap(&slots[0], 350.0f), 1);
  ASSERT_EQ(steward.leaderQuarter, 3);
  slots[2].scoring.bestLap = 70.0f;
  ASSERT_TRUE(steward.UpdateSessionBest(0, 2, false));
  steward.cautionQueue.lineB.Append(3, 1.0f);
  steward.orderTimer = 0.2f;

  // The second session.
  frameClocks.gameClock = 0.0;
  steward.Restart();
  EXPECT_EQ(steward.orderCount, 0);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(steward.order[k], 255) << k;
    EXPECT_EQ(steward.finishOrder[k], 0) << k;
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(steward.sessionBestHolder[k], 255) << k;
  EXPECT_EQ(steward.leaderQuarter, 0);
  EXPECT_EQ(steward.orderTimer, 0.0f);
  EXPECT_EQ(steward.cautionQueue.lineA.count + steward.cautionQueue.lineB.count, 0);
  // Its first finisher takes the first place again, and a slower lap than the old best
  // holds the session best.
  for (int i = 0; i < 4; ++i) slots[i].scoring.position = i + 1;
  EXPECT_EQ(steward.RecordFinish(&slots[3]), 4);
  EXPECT_EQ(steward.RecordFinish(&slots[1]), 2);
  EXPECT_EQ(steward.GetFinishPlace(&slots[0]), 16);
  slots[1].scoring.bestLap = 90.0f;
  EXPECT_TRUE(steward.UpdateSessionBest(0, 1, false));
  // The leader's first quarter counts from the start (the cars' own records start afresh
  // with their session too).
  slots[0].scoring.quarterReached = 0;
  game.sessionKind = SESSION_RACE;
  game.sessionPhase = SPHASE_GREEN;
  steward.phaseStart = 0.0f;
  steward.phaseEnd = 400.0f;
  EXPECT_EQ(steward.CheckPointsLap(&slots[0], 120.0f), 1);
  EXPECT_EQ(steward.leaderQuarter, 1);
  steward.writeResults = true;
}

// A saved state takes the caution queue, its broadcast timer and the session bests along;
// a saved queue or holder that names no car of the field is not taken over.
TEST_F(OrderTest, ASavedStateKeepsTheQueueAndTheSessionBests) {
  steward.writeResults = false;
  Field(4);
  CautionQueue &q = steward.cautionQueue;
  q.Clear();
  q.lineB.Append(2, 3.0f);
  q.lineB.Append(0, 4.0f);
  q.lineA.Append(3, 5.0f);
  q.followable[0] = 0;
  steward.queueBroadcastTimer = 0.6f;
  steward.sessionBestHolder[0] = 1;
  steward.sessionBestHolder[2] = 3;
  Steward::SavedState saved{};
  steward.SaveState(saved);

  q.Clear();
  steward.queueBroadcastTimer = 0.0f;
  steward.sessionBestHolder[0] = steward.sessionBestHolder[2] = 255;
  steward.RestoreState(saved);
  EXPECT_EQ(q.lineB.count, 2);
  EXPECT_EQ(q.lineB.entries[1].slot, 0);
  EXPECT_FLOAT_EQ(q.lineB.entries[1].joinTime, 4.0f);
  EXPECT_EQ(q.lineA.count, 1);
  EXPECT_EQ(q.followable[0], 0);
  EXPECT_FLOAT_EQ(steward.queueBroadcastTimer, 0.6f);
  EXPECT_EQ(steward.sessionBestHolder[0], 1);
  EXPECT_EQ(steward.sessionBestHolder[1], 255);
  EXPECT_EQ(steward.sessionBestHolder[2], 3);

  struct Bad {
    const char *name;
    void (*spoil)(Steward::SavedState &);
  } bad[] = {
      {"slot 40", [](Steward::SavedState &s) { s.cautionQueue.lineA.entries[0].slot = 40; }},
      {"a car twice", [](Steward::SavedState &s) { s.cautionQueue.lineA.entries[0].slot = 2; }},
      {"too many cars", [](Steward::SavedState &s) { s.cautionQueue.lineA.count = 15; }},
      {"a negative count", [](Steward::SavedState &s) { s.cautionQueue.lineB.count = -1; }},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.name);
    Steward::SavedState spoilt = saved;
    b.spoil(spoilt);
    spoilt.sessionBestHolder[1] = 77;
    steward.RestoreState(spoilt);
    EXPECT_EQ(q.lineA.count + q.lineB.count, 0);
    EXPECT_EQ(steward.sessionBestHolder[1], 255);
    EXPECT_EQ(steward.sessionBestHolder[0], 1);
  }
  steward.writeResults = true;
}

class QueueTest : public OrderTest {
protected:
  void SetUp() override {
    OrderTest::SetUp();
    spots[0].position = Vector3{0, 0, 0};
    spots[1].position = Vector3{4.0f, 0, 8.0f};
    perp.perp = Vector3{1, 0, 0};
    spots[0].waypoint = &perp;
    aiDatabase.gridSpots = spots;
    aiDatabase.gridSpotCount = 2;
  }
  void TearDown() override {
    aiDatabase.gridSpots = nullptr;
    aiDatabase.gridSpotCount = 0;
    OrderTest::TearDown();
  }
  static std::vector<int> Line(const CautionQueue::Line &l) {
    std::vector<int> out;
    for (int k = 0; k < l.count; ++k) out.push_back(l.entries[k].slot);
    return out;
  }
  static PackedRecord QueueRecord(std::initializer_list<int> codes) {
    PackedRecord r{};
    r.header = PackedRecord::MakeHeader(RECORD_EVENT, 33, int(codes.size()), RECORD_NO_OWNER, SESSION_RACE, 0);
    int k = 0;
    for (int c : codes) r.payload[k++] = uint8_t(c);
    r.value = 7.0f;
    return r;
  }
  PathSpot spots[2] = {};
  Waypoint perp;
};

TEST_F(QueueTest, TheGridColumnsBecomeTheTwoLines) {
  Field(6);
  // Positions 1..6 on slots 5, 4, .. 0.
  for (int i = 0; i < 6; ++i) slots[i].scoring.position = 6 - i;
  CautionQueue &q = steward.cautionQueue;
  q.InitFromGrid();
  EXPECT_TRUE(q.splitLapped);
  EXPECT_EQ(Line(q.lineB), (std::vector<int>{4, 2, 0}));  // positions 2, 4, 6
  EXPECT_EQ(Line(q.lineA), (std::vector<int>{5, 3, 1}));  // positions 1, 3, 5
  spots[1].position.x = -4.0f;  // the second spot on the negative side
  q.InitFromGrid();
  EXPECT_EQ(Line(q.lineB), (std::vector<int>{5, 3, 1}));
  EXPECT_EQ(Line(q.lineA), (std::vector<int>{4, 2, 0}));
  // Followers, places and the end of a line.
  EXPECT_EQ(q.GetCarToFollow(&slots[3]), 5);
  EXPECT_EQ(q.GetCarToFollow(&slots[5]), CAUTION_NO_CAR);
  q.followable[3] = 0;
  EXPECT_EQ(q.GetCarToFollow(&slots[1]), 5);  // a car that may not be followed is passed over
  EXPECT_TRUE(q.IsLast(&slots[1]));
  EXPECT_TRUE(q.IsLast(&slots[0]));
  EXPECT_FALSE(q.IsLast(&slots[3]));
  int place = -1;
  EXPECT_TRUE(q.Contains(&slots[2], &place));
  EXPECT_EQ(place, 4);
  q.MoveToEnd(&slots[5]);
  EXPECT_EQ(Line(q.lineB), (std::vector<int>{3, 1, 5}));
  q.Remove(&slots[1]);
  EXPECT_EQ(Line(q.lineB), (std::vector<int>{3, 5}));
  EXPECT_EQ(q.lineB.entries[2].slot, CAUTION_NO_CAR);
}

TEST_F(QueueTest, LappedCarsJoinLineAAndClientsAskTheHost) {
  Field(3);
  slots[0].scoring.laps = 10;
  steward.order[0] = 0;
  steward.orderCount = 1;
  CautionQueue &q = steward.cautionQueue;
  q.Clear();
  q.splitLapped = true;
  slots[1].scoring.laps = 8;
  slots[2].scoring.laps = 9;
  q.Add(&slots[1], 3.0f);
  q.Add(&slots[2], 4.0f);
  q.Add(&slots[2], 5.0f);
  EXPECT_EQ(Line(q.lineA), (std::vector<int>{1}));
  EXPECT_EQ(Line(q.lineB), (std::vector<int>{2}));
  // A client's player joins through record 39, which the host turns into the entry.
  game.authority = 2;
  dynMan.hasLocalPlayer = 1;
  dynMan.playerSlot = &slots[0];
  slots[0].scoring.queueLaps = 3;
  q.Add(&slots[0], 6.0f);
  EXPECT_FALSE(q.Contains(&slots[0]));
  ASSERT_EQ(Records(39), 1);
  PackedRecord join = outgoingRecords.records[outgoingRecords.end - 1];
  EXPECT_EQ(ReadWord(join.payload), 3u);
  game.authority = 3;
  join.Apply();
  EXPECT_TRUE(q.IsInMainLine(&slots[0]));
}

TEST_F(QueueTest, ClientsRebuildTheQueueFromGoodRecordsOnly) {
  Field(4);
  CautionQueue &q = steward.cautionQueue;
  q.Clear();
  game.authority = 2;
  slots[2].SetControl(CONTROL_REMOTE);
  QueueRecord({0x40 | 3, 2, 0x80 | 0x40 | 1}).Apply();
  EXPECT_EQ(Line(q.lineB), (std::vector<int>{3, 2}));
  EXPECT_EQ(Line(q.lineA), (std::vector<int>{1}));
  EXPECT_EQ(q.followable[2], 0);
  EXPECT_FLOAT_EQ(q.lastChange, 7.0f);
  PackedRecord big = QueueRecord({});
  big.header = PackedRecord::MakeHeader(RECORD_EVENT, 33, 20, RECORD_NO_OWNER, SESSION_RACE, 0);
  for (const PackedRecord &bad : {big, QueueRecord({63}), QueueRecord({1, 0x80 | 1})}) {
    PackedRecord r = bad;
    r.Apply();
    EXPECT_EQ(Line(q.lineB), (std::vector<int>{3, 2}));
    EXPECT_EQ(Line(q.lineA), (std::vector<int>{1}));
  }
  // The host builds the queue itself and ignores a client's copy.
  game.authority = 3;
  QueueRecord({0}).Apply();
  EXPECT_EQ(Line(q.lineB), (std::vector<int>{3, 2}));
}

TEST_F(QueueTest, TheBroadcastCodesTheLinesAndNotesChanges) {
  Field(3);
  CautionQueue &q = steward.cautionQueue;
  q.Clear();
  q.lineB.Append(2, 0.0f);
  q.lineA.Append(0, 0.0f);
  q.followable[0] = 0;
  frameClocks.gameClock = 12.0;
  steward.UpdateCautionQueue(0.1f, 0.0f);
  ASSERT_EQ(Records(33), 1);
  const PackedRecord &r = outgoingRecords.records[outgoingRecords.end - 1];
  ASSERT_EQ(r.GetLength(), 2);
  EXPECT_EQ(r.payload[0], 0x40 | 2);
  EXPECT_EQ(r.payload[1], 0x80 | 0);
  EXPECT_FLOAT_EQ(q.lastChange, 12.0f);
  steward.UpdateCautionQueue(0.5f, 0.0f);
  EXPECT_EQ(Records(33), 1);  // once a second
  frameClocks.gameClock = 13.0;
  steward.UpdateCautionQueue(0.6f, 0.0f);
  EXPECT_EQ(Records(33), 2);
  EXPECT_FLOAT_EQ(q.lastChange, 12.0f);  // nothing changed
  // After the settling time a car on the pit lane leaves the queue at once.
  game.sessionKind = SESSION_RACE;
  slots[2].vehicle.pitAction.onPitLane = 1;
  steward.UpdateCautionQueue(0.01f, 5.0f);
  EXPECT_FALSE(q.Contains(&slots[2]));
  EXPECT_EQ(Records(33), 3);
}

TEST_F(OrderTest, ABadOrderRecordChangesNothing) {
  Field(4);
  steward.UpdateRaceOrder(0.25f, 0);
  const std::vector<int> before = Order();
  const auto order = [](std::vector<int> list) {
    PackedRecord r{};
    r.header = PackedRecord::MakeHeader(RECORD_EVENT, 7, 12 + int(list.size()), RECORD_NO_OWNER, SESSION_RACE, 0);
    for (size_t k = 0; k < list.size(); ++k) r.payload[12 + k] = uint8_t(list[k]);
    r.Apply();
  };
  std::vector<int> twenty(20);
  for (int k = 0; k < 20; ++k) twenty[k] = k % 16;
  for (const auto &bad : {twenty, std::vector<int>{0, 40, 1}, std::vector<int>{2, 1, 2}}) {
    order(bad);
    EXPECT_EQ(Order(), before);
  }
  order({3, 2, 1, 0});
  EXPECT_EQ(Order(), (std::vector<int>{3, 2, 1, 0}));
}

}  // namespace
