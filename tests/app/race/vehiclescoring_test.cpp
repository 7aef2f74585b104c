// A car's scoring record: lap arrays, line crossings, the finish and the stop/go penalties,
// with the records it makes applied as every node applies them.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

#include "gui/messagelist.h"
#include "records/packedstate.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

// Drives the scoring records of cars in the global slots. Crossings and penalties take effect
// through records sent out, so the helpers end by dispatching them, and a test that calls the
// scoring directly must call Dispatch() before it checks the result.
class Scoring : public SlotsTest {
protected:
  void SetUp() override {
    SlotsTest::SetUp();
    messageList.Clear();
    playerFile.messageCenterDetail.ResetToDefault();
    // The player file is global, so settings changed by another test would otherwise carry over
    // into this one.
    for (IntSetting &s : playerFile.flagRules) s.ResetToDefault();
  }

  // A race of that many laps under way since session time 0, cars in slots 0.. of the controls.
  static void Race(int laps, std::initializer_list<std::pair<int, int>> cars) {
    // The slots come first, because the loop below walks the cars in use. The session kind and lap
    // limit must also be set before Reset(), which sizes the lap arrays from them.
    UseSlots(cars);
    game.sessionKind = SESSION_RACE;
    game.sessionPhase = SPHASE_GREEN;
    game.phase = PHASE_RUN;
    steward.lapsLimit = laps;
    steward.phaseStart = 0.0f;
    steward.phaseEnd = FLT_MAX;
    for (int i = 0; i < dynMan.usedCount; ++i) {
      dynMan.order[i]->scoring.Reset();
      dynMan.order[i]->scoring.SetLapStart(0.0f);
    }
  }

  static void Dispatch() { outgoingRecords.DispatchAll(); }

  // A whole lap of `seconds` ending at t: both splits and the line.
  static void Lap(VehicleScoring &s, float t, float seconds) {
    // Split times count from the start of the lap, session times from the start of the session.
    // With t = 181 and seconds = 91 the splits are about 30.3 and 60.7, crossed at about 120.3 and
    // 150.7. The three crossings go in track order, since a line out of turn is ignored.
    s.CrossLine(seconds / 3.0f, t - seconds * 2.0f / 3.0f, LINE_SECTOR1, s.laps);
    s.CrossLine(seconds * 2.0f / 3.0f, t - seconds / 3.0f, LINE_SECTOR2, s.laps);
    s.CrossLine(seconds, t, LINE_FINISH, s.laps);
    Dispatch();
  }

  // The penalty counts only once its record is dispatched, so stopGoCount can be checked right
  // after this helper.
  static void GiveStopGo(VehicleScoring &s, int value) {
    s.GiveStopGo("Speeding In Pit Lane", value);
    Dispatch();
  }
};

TEST_F(Scoring, LapArraysFollowTheLapLimitAndLapEndTimesCountFromOne) {
  Race(80, {{0, CONTROL_AI}});
  VehicleScoring &s = slots[0].scoring;
  EXPECT_EQ(s.lapCapacity, 80);
  EXPECT_EQ(s.lapTimes.size(), 80u);
  EXPECT_EQ(s.lapEndTimes.size(), 80u);
  EXPECT_EQ(s.lapPositions.size(), 80u);
  Lap(s, 90.0f, 90.0f);
  // The second lap starts where the first ended, at 90, so it takes 91 s and ends at 181.
  Lap(s, 181.0f, 91.0f);
  EXPECT_EQ(s.laps, 2);
  EXPECT_FLOAT_EQ(s.GetLapEndTime(1), 90.0f);
  EXPECT_FLOAT_EQ(s.GetLapEndTime(2), 181.0f);
  EXPECT_EQ(s.GetLapEndTime(0), -1.0f);
  EXPECT_EQ(s.GetLapEndTime(3), -1.0f);  // the lap under way has not ended
  EXPECT_EQ(s.GetLapEndTime(4), -1.0f);
  // Lap times count from zero, unlike lap end times: index 1 is the second lap, and index 2 has no
  // time yet and gives -1.
  EXPECT_FLOAT_EQ(s.GetLapTime(1), 91.0f);
  EXPECT_EQ(s.GetLapTime(2), -1.0f);
  EXPECT_FLOAT_EQ(s.bestLap, 90.0f);
  EXPECT_FLOAT_EQ(s.bestSplit1, 30.0f);

  // A test day with no real lap limit cannot size its arrays by INT_MAX; Reset() falls back to 333
  // entries.
  game.sessionKind = SESSION_TESTDAY;
  steward.lapsLimit = INT_MAX;
  s.Reset();
  EXPECT_EQ(s.lapCapacity, 333);
  EXPECT_EQ(s.lapTimes.size(), 333u);
  EXPECT_EQ(s.nextLine, 0);
  EXPECT_EQ(s.lapState, 1);
}

TEST_F(Scoring, CrossingsOutOfOrderAreIgnored) {
  Race(10, {{0, CONTROL_AI}});
  VehicleScoring &s = slots[0].scoring;
  s.OnTimingTrigger(LINE_SECTOR2, 20.0f);  // sector 1 comes first
  s.OnTimingTrigger(LINE_FINISH, 25.0f);
  Dispatch();
  EXPECT_EQ(s.bestSplit2, -1.0f);
  EXPECT_EQ(s.laps, 0);
  // The lap began at session time 0, so the session times passed here are also the split times
  // expected below.
  s.OnTimingTrigger(LINE_SECTOR1, 30.0f);
  s.OnTimingTrigger(LINE_SECTOR1, 31.0f);  // the same polygon touched again
  s.OnTimingTrigger(LINE_SECTOR2, 60.0f);
  s.OnTimingTrigger(LINE_FINISH, 90.0f);
  Dispatch();
  EXPECT_FLOAT_EQ(s.bestSplit1, 30.0f);
  EXPECT_FLOAT_EQ(s.bestSplit2, 60.0f);
  EXPECT_EQ(s.laps, 1);
  EXPECT_FLOAT_EQ(s.lastLapTime, 90.0f);
  // No split was crossed since the last finish, so this second touch of the line adds no lap.
  s.OnTimingTrigger(LINE_FINISH, 95.0f);  // a lap cut short
  Dispatch();
  EXPECT_EQ(s.laps, 1);
}

TEST_F(Scoring, AnUnservedPenaltyAddsItsValueAndFifteenSecondsAtTheFinish) {
  Race(1, {{0, CONTROL_AI}});
  VehicleScoring &s = slots[0].scoring;
  GiveStopGo(s, 10);
  ASSERT_EQ(s.stopGoCount, 1);
  Lap(s, 95.0f, 95.0f);
  EXPECT_EQ(s.finishStatus, FINISH_FINISHED);
  // The penalty's value of 10 plus the fixed 15 makes 25 s on top of the 95 s on the road. As the
  // only car has finished, the session is over too.
  EXPECT_FLOAT_EQ(s.finishTime, 95.0f + 25.0f);
  EXPECT_EQ(game.sessionPhase, SPHASE_OVER);
}

TEST_F(Scoring, IgnoringTwoPenaltiesForThreeLapsDisqualifies) {
  Race(10, {{0, CONTROL_PLAYER}});
  dynMan.playerSlot = &slots[0];
  VehicleScoring &s = slots[0].scoring;
  // Both penalties are given before the first lap ends, so the crossings at 90, 180 and 270 are
  // the three chances to serve them. The car still runs after the second and is out at the third.
  GiveStopGo(s, 10);
  GiveStopGo(s, 10);
  Lap(s, 90.0f, 90.0f);
  Lap(s, 180.0f, 90.0f);
  EXPECT_EQ(s.finishStatus, FINISH_RUNNING);
  Lap(s, 270.0f, 90.0f);
  EXPECT_EQ(s.finishStatus, FINISH_DISQUALIFIED);
  EXPECT_TRUE(messageList.Has("Disqualified: Ignored Stop/Go Penalty"));
}

TEST_F(Scoring, AServedPenaltyGoesAndAFifthAddsToTheFourth) {
  Race(10, {{0, CONTROL_AI}});
  VehicleScoring &s = slots[0].scoring;
  // Four penalties fill the list, so the fifth is merged into the last entry: 8 + 9 = 17.
  for (int v : {5, 6, 7, 8, 9}) GiveStopGo(s, v);
  EXPECT_EQ(s.stopGoCount, 4);
  EXPECT_EQ(s.stopGo[3].value, 17);
  // Serving removes the oldest penalty and moves the others down, leaving 6, 7 and 17.
  s.SendPenaltyServed();
  Dispatch();
  EXPECT_EQ(s.stopGoCount, 3);
  EXPECT_EQ(s.stopGo[0].value, 6);
  EXPECT_EQ(s.stopGo[2].value, 17);
  // A car on the pit lane at the line keeps its last lap to serve.
  slots[0].vehicle.pitAction.onPitLane = 1;
  Lap(s, 90.0f, 90.0f);
  Lap(s, 180.0f, 90.0f);
  Lap(s, 270.0f, 90.0f);
  EXPECT_EQ(s.finishStatus, FINISH_RUNNING);
  // Three crossings went by on the pit lane without a disqualification; the first one off it
  // brings the disqualification.
  slots[0].vehicle.pitAction.onPitLane = 0;
  Lap(s, 360.0f, 90.0f);
  EXPECT_EQ(s.finishStatus, FINISH_DISQUALIFIED);
}

TEST_F(Scoring, RetirementKeepsItsFirstReasonAndADisqualificationIsFinal) {
  Race(10, {{0, CONTROL_AI}, {1, CONTROL_AI}});
  VehicleScoring &s = slots[0].scoring;
  s.retireReason = 0;
  PackedRecord r;
  // A retirement event for the car in slot 0, whose single payload byte is the reason. Applying it
  // again with reason 1 must not replace the 6.
  r.SetHeader(RECORD_EVENT, 24, 1, 0, 0.0f, DELIVERY_ALL);
  r.payload[0] = 6;
  r.Apply();
  r.payload[0] = 1;
  r.Apply();
  EXPECT_EQ(s.finishStatus, FINISH_RETIRED);
  EXPECT_EQ(s.retireReason, 6);
  // This event carries no payload and puts the retired car back to running.
  r.SetHeader(RECORD_EVENT, 25, 0, 0, 0.0f, DELIVERY_ALL);
  r.Apply();
  EXPECT_EQ(s.finishStatus, FINISH_RUNNING);
  slots[1].scoring.Disqualify("Reckless Driving");
  Dispatch();
  slots[1].scoring.SetFinished();
  EXPECT_EQ(slots[1].scoring.finishStatus, FINISH_DISQUALIFIED);
}

TEST_F(Scoring, QualifyingEndsAtItsLapLimitOrItsTime) {
  // Race() is not used here, as it would set a race session without a time limit.
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}});
  game.sessionKind = SESSION_QUALIFY1;
  game.sessionPhase = SPHASE_GREEN;
  steward.lapsLimit = 12;
  steward.phaseStart = 30.0f;
  steward.phaseEnd = 3630.0f;
  VehicleScoring &a = slots[0].scoring, &b = slots[1].scoring;
  a.Reset();
  b.Reset();
  float t = 100.0f;
  for (int lap = 0; lap < 12; ++lap) {
    EXPECT_EQ(a.finishStatus, FINISH_RUNNING) << lap;
    // The first lap ends at 190 and the twelfth at 1180, well before 3630, so only the lap limit
    // can end this car's session.
    Lap(a, t += 90.0f, 90.0f);
  }
  EXPECT_EQ(a.laps, 12);
  EXPECT_EQ(a.finishStatus, FINISH_FINISHED);
  Lap(b, 1000.0f, 90.0f);
  EXPECT_EQ(b.finishStatus, FINISH_RUNNING);
  Lap(b, 3640.0f, 90.0f);  // over time: this lap is its last
  EXPECT_EQ(b.finishStatus, FINISH_FINISHED);
  EXPECT_EQ(b.laps, 2);
}

TEST_F(Scoring, LapCountsPastTheArraysWriteNothingBeyondThem) {
  Race(3, {{0, CONTROL_AI}, {1, CONTROL_REMOTE}});
  VehicleScoring &s = slots[0].scoring;
  // The arrays hold three laps, so index 40 lies far outside them; the count must still go on to
  // 41.
  s.laps = 40;  // carried in from elsewhere, past the race's three laps
  s.finishStatus = FINISH_RUNNING;
  Lap(s, 90.0f, 90.0f);
  EXPECT_EQ(s.laps, 41);
  // A received crossing of a remote car claiming 500 laps.
  PackedRecord r;
  r.SetHeader(RECORD_EVENT, 8, 8, 1, 123.0f, DELIVERY_ALL);
  WriteFloat(r.payload, 88.0f);
  r.payload[4] = 0;
  r.payload[5] = 0;
  // The lap number is stored low byte first: 500 is 244 + 1 * 256.
  r.payload[6] = uint8_t(500 & 0xFF);
  r.payload[7] = uint8_t(500 >> 8);
  slots[1].scoring.lapState = 2;
  r.Apply();
  EXPECT_EQ(slots[1].scoring.laps, 501);
  EXPECT_EQ(slots[1].scoring.lapTimes.size(), 3u);
  // The lap count follows the record, but no array entry does: the arrays keep their three places,
  // and the end times stay at -1.
  for (float v : slots[1].scoring.lapEndTimes) EXPECT_EQ(v, -1.0f);
}

}  // namespace
