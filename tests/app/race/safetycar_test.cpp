// The safety car: when a caution sends it out, how it waits for the leader, how it is recalled
// when the caution ends and parks, its lap counting and the records every node applies.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "race/safetycar.h"
#include "records/records.h"
#include "tests/app/race/track_fixture.h"

using namespace ktrn;

namespace {

class SafetyCarTest : public TrackTest {
protected:
  void SetUp() override {
    TrackTest::SetUp();
    Build(200, 5.0f, 0.0f, 0.0f, true);
    aiDatabase.lapLength = 1000.0f;
    game.sessionKind = SESSION_RACE;
    game.sessionPhase = SPHASE_GREEN;
    probes.updatePath = YES;
    probes.fixedLapDistance = true;
    UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}});
    dynMan.safetyCarCount = 1;
    dynMan.safetyCarSlot = &slots[SAFETY_CAR_SLOT];
    slots[SAFETY_CAR_SLOT].SetControl(CONTROL_AI);
    slots[SAFETY_CAR_SLOT].flags |= SLOT_ACTIVE;
    steward.orderCount = 2;
    steward.order[0] = 0;
    steward.order[1] = 1;
    safetyCar = SafetyCar();
  }
  void TearDown() override {
    safetyCar = SafetyCar();
    TrackTest::TearDown();
  }
  // The types of the records queued since the last call.
  static std::vector<int> Queued() {
    std::vector<int> types;
    PackedRecord r;
    outgoingRecords.Rewind();
    while (outgoingRecords.Pop(r))
      if (r.GetClass() == RECORD_EVENT) types.push_back(r.GetType());
    EmptyQueue(outgoingRecords);
    return types;
  }
};

}  // namespace

TEST_F(SafetyCarTest, ACautionDeploysItOnlyWithTheLeaderLateInTheLap) {
  struct Case {
    int caution;
    float lap;  // of the leader, as a fraction of the lap
    bool deploys;
    std::vector<int> records;
  } cases[] = {
      {1, 0.90f, true, {SAFETY_CAR_OUT_RECORD}},
      {2, 0.90f, true, {SAFETY_CAR_OUT_RECORD, SAFETY_CAR_CAUTION_RECORD}},
      {1, 0.95f, false, {}},  // the bounds are exclusive
      {1, 0.84f, false, {}},
      {1, 0.85f, false, {}},
      {6, 0.90f, false, {}},  // stages 6 and 7 never send it out
      {7, 0.90f, false, {}},
      {0, 0.90f, false, {}},  // no caution
  };
  for (const Case &c : cases) {
    safetyCar = SafetyCar();
    Queued();
    steward.cautionState = c.caution;
    probes.lapDistance = c.lap * 1000.0f;
    safetyCar.Update();
    EXPECT_EQ(safetyCar.deployed, c.deploys) << c.caution << " " << c.lap;
    EXPECT_EQ(safetyCar.awaitingLeader, c.deploys) << c.caution << " " << c.lap;
    EXPECT_EQ(Queued(), c.records) << c.caution << " " << c.lap;
    EXPECT_EQ(slots[SAFETY_CAR_SLOT].vehicle.view.headlight, c.deploys ? 1 : 0) << "its lights show it out";
  }
  // A safety car that takes no part in the session never goes out.
  safetyCar = SafetyCar();
  dynMan.safetyCarCount = 0;
  steward.cautionState = 1;
  probes.lapDistance = 900.0f;
  safetyCar.Update();
  EXPECT_FALSE(safetyCar.deployed);
}

TEST_F(SafetyCarTest, TheLeaderClosingToWithinThirtyMetresEndsTheWait) {
  steward.cautionState = 1;
  probes.lapDistance = 900.0f;
  safetyCar.Update();
  ASSERT_TRUE(safetyCar.awaitingLeader);
  Slot &sc = slots[SAFETY_CAR_SLOT];
  Place(sc.vehicle, Vector3{500.0f, 0.0f, 0.0f}, &wps[100]);
  for (float behind : {60.0f, 45.0f, 31.0f}) {
    Place(slots[0].vehicle, Vector3{500.0f - behind, 0.0f, 0.0f}, &wps[100 - int(behind / 5.0f)]);
    safetyCar.Update();
    EXPECT_TRUE(safetyCar.awaitingLeader) << behind << " m behind";
  }
  Place(slots[0].vehicle, Vector3{475.0f, 0.0f, 0.0f}, &wps[95]);
  safetyCar.Update();
  EXPECT_FALSE(safetyCar.awaitingLeader) << "25 m behind";
  EXPECT_TRUE(safetyCar.deployed);
}

TEST_F(SafetyCarTest, WhenTheCautionEndsItPullsInAndParks) {
  steward.cautionState = 1;
  probes.lapDistance = 900.0f;
  safetyCar.Update();
  Queued();
  Slot &sc = slots[SAFETY_CAR_SLOT];
  EXPECT_TRUE(sc.driving);
  EXPECT_EQ(sc.branch, 1) << "sent out for a caution it leaves from the pit lane";
  safetyCar.Update();
  EXPECT_TRUE(safetyCar.deployed) << "driving down the pit lane is not pulling in";
  sc.branch = 0;
  safetyCar.Update();
  EXPECT_EQ(safetyCar.onPitLane, 0) << "out on the main track";

  // Still under caution: it stays out.
  safetyCar.Update();
  EXPECT_EQ(sc.wantsPitLane, 0);
  steward.cautionState = 0;
  safetyCar.Update();
  EXPECT_EQ(sc.wantsPitLane, 1) << "it asks for the pits";
  EXPECT_TRUE(safetyCar.deployed);
  EXPECT_TRUE(Queued().empty());

  // It reaches the pit-lane branch: it is in (record 35).
  sc.branch = 1;
  safetyCar.Update();
  EXPECT_FALSE(safetyCar.deployed);
  EXPECT_EQ(Queued(), std::vector<int>{SAFETY_CAR_IN_RECORD});
  EXPECT_EQ(sc.vehicle.view.headlight, 0);
  safetyCar.Update();
  EXPECT_TRUE(Queued().empty()) << "the change is sent once";

  // It arrives at its pit spot, which parks it.
  const int parks = probes.safetyCarParks;
  sc.ArriveInPit();
  EXPECT_EQ(probes.safetyCarParks, parks + 1);
  EXPECT_TRUE(sc.stopped);
  EXPECT_EQ(safetyCar.onPitLane, 1);
  EXPECT_EQ(safetyCar.lastLine, 0);
}

TEST_F(SafetyCarTest, LapsLedAndTheRecordsOfOtherNodes) {
  slots[0].scoring.raceDistanceLaps = 3;
  slots[1].scoring.raceDistanceLaps = 5;
  steward.cautionState = 2;
  // Crossing the sector lines and then the finish line completes a lap under caution.
  EXPECT_TRUE(safetyCar.OnTimingLine(1));
  EXPECT_TRUE(safetyCar.OnTimingLine(2));
  EXPECT_FALSE(safetyCar.OnTimingLine(2)) << "the same line again";
  EXPECT_TRUE(safetyCar.OnTimingLine(0));
  EXPECT_EQ(safetyCar.lapsLed, 1);
  EXPECT_EQ(slots[0].scoring.raceDistanceLaps, 2);
  EXPECT_EQ(slots[1].scoring.raceDistanceLaps, 4);
  // Without a caution after the start the crossing counts nothing.
  steward.cautionState = 0;
  safetyCar.OnTimingLine(2);
  safetyCar.OnTimingLine(0);
  EXPECT_EQ(safetyCar.lapsLed, 1);

  // Received records: 34 and 35 set the state alone, 36 waits for the leader and counts a lap.
  game.authority = 2;
  PackedRecord r;
  for (int type : {SAFETY_CAR_OUT_RECORD, SAFETY_CAR_CAUTION_RECORD}) {
    r.SetHeader(RECORD_EVENT, type, 0, RECORD_NO_OWNER, 5.0f, DELIVERY_ALL);
    r.Apply();
  }
  EXPECT_TRUE(safetyCar.deployed);
  EXPECT_TRUE(safetyCar.awaitingLeader);
  EXPECT_EQ(safetyCar.lapsLed, 2);
  EXPECT_EQ(slots[0].scoring.raceDistanceLaps, 1);
  EXPECT_TRUE(Queued().empty()) << "a receiver sends nothing";
  r.SetHeader(RECORD_EVENT, SAFETY_CAR_IN_RECORD, 0, RECORD_NO_OWNER, 6.0f, DELIVERY_ALL);
  r.Apply();
  EXPECT_FALSE(safetyCar.deployed);

  SafetyCar copy;
  copy.CopyFrom(safetyCar);
  EXPECT_EQ(copy.lapsLed, 2);
  EXPECT_TRUE(copy.awaitingLeader);
}
