// The race monitor's standings cells and the float history of the dynamics manager.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gamesetup/dictionary.h"
#include "tests/app/call_probes.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

class Standings : public SlotsTest {
protected:
  // Slot 0 leads, slot 1 follows; both race.
  void SetUp() override {
    SlotsTest::SetUp();
    UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}});
    game.sessionKind = SESSION_RACE;
    slots[0].scoring.position = 1;
    slots[1].scoring.position = 2;
    slots[0].scoring.laps = slots[1].scoring.laps = 10;
  }
  static std::string Cell(int row, int column, int *result = nullptr) {
    char text[64];
    const int r = dynMan.FormatStandingsCell(row, text, sizeof text, column);
    if (result) *result = r;
    return text;
  }
};

TEST_F(Standings, FinishedCarsShowTheWinnersTimeOrTheirDistanceToIt) {
  VehicleScoring &leader = slots[0].scoring, &car = slots[1].scoring;
  leader.finishStatus = car.finishStatus = FINISH_FINISHED;
  leader.finishTime = 3725.5f;
  car.finishTime = 3726.75f;
  struct Case {
    int carLaps;
    const char *expected;
  };
  const Case cases[] = {{10, "+1.250"}, {9, "+1 Lap"}, {7, "+3 Laps"}};
  EXPECT_EQ(Cell(0, 0), "1:02:05.500");
  for (const Case &c : cases) {
    car.laps = c.carLaps;
    EXPECT_EQ(Cell(1, 0), c.expected) << c.carLaps;
  }
  // Under an hour the time has no hours, and a gap under a minute no minutes: whole and short.
  leader.finishTime = 165.708f;
  car.finishTime = 166.524f;
  car.laps = 10;
  EXPECT_EQ(Cell(0, 0), "2:45.708");
  EXPECT_EQ(Cell(1, 0), "+0.816");
  car.finishTime = 233.008f;
  EXPECT_EQ(Cell(1, 0), "+1:07.300");
}

TEST_F(Standings, RunningCarsShowTheGapOnceTheRaceIsGreen) {
  probes.fixedRaceDistance = true;
  probes.raceDistance[0] = 500.0f;
  probes.raceDistance[1] = 432.7f;
  aiDatabase.estimatedLapTime = 90.0f;
  EXPECT_EQ(Cell(1, 0), "--:--.---");  // before the start
  game.sessionPhase = SPHASE_GREEN;
  EXPECT_EQ(Cell(1, 0), "+1:07.300");
  EXPECT_EQ(Cell(0, 0), "+0.000");

  VehicleScoring &leader = slots[0].scoring, &car = slots[1].scoring;
  car.laps = 9;  // one lap down but further round its lap: the gap across the line
  car.stepLapDistance = 2000.0f;
  leader.stepLapDistance = 100.0f;
  EXPECT_EQ(Cell(1, 0), "+2:37.300");
  car.stepLapDistance = 50.0f;  // one lap down and behind on the lap
  EXPECT_EQ(Cell(1, 0), "+1 Lap");
  car.laps = 6;
  car.stepLapDistance = 2000.0f;  // four laps down, further round: three
  EXPECT_EQ(Cell(1, 0), "+3 Laps");
  car.laps = 12;  // ahead of the leader in laps
  EXPECT_EQ(Cell(1, 0), "+0.000");
  game.sessionPhase = SPHASE_OVER;
  EXPECT_EQ(Cell(1, 0), "--:--.---");
}

TEST_F(Standings, BestTimesInTheOtherColumnsAndOutsideRaces) {
  VehicleScoring &car = slots[1].scoring;
  car.bestLap = 83.456f;
  car.bestSplit2 = 30.5f;
  EXPECT_EQ(Cell(1, 1), "--:--.---");
  EXPECT_EQ(Cell(1, 2), "0:30.500");
  game.sessionKind = SESSION_QUALIFY1;
  EXPECT_EQ(Cell(1, 0), "1:23.456");
  int result = 0;
  EXPECT_EQ(Cell(2, 0, &result), "");  // not a car of the session
  EXPECT_EQ(result, 0);
}

TEST_F(Standings, ResultsForDisqualifiedRetiredAndPittingCars) {
  dictionary.AddEntry("DQ", "Disq.");
  dictionary.AddEntry("Engine", "Motor");
  VehicleScoring &car = slots[1].scoring;
  int result = 0;
  Cell(1, 0, &result);
  EXPECT_EQ(result, 2);
  slots[1].vehicle.pitAction.inUse = 1;
  Cell(1, 0, &result);
  EXPECT_EQ(result, 1);

  car.finishStatus = FINISH_RETIRED;
  car.retireReason = 1;
  EXPECT_EQ(Cell(1, 0, &result), "Motor");
  EXPECT_EQ(result, 3);
  car.retireReason = 0;
  EXPECT_EQ(Cell(1, 3, &result), "DNF");
  game.sessionKind = SESSION_PRACTICE1;  // retiring means nothing outside races
  Cell(1, 0, &result);
  EXPECT_EQ(result, 1);

  car.finishStatus = FINISH_DISQUALIFIED;
  EXPECT_EQ(Cell(1, 0, &result), "Disq.");
  EXPECT_EQ(result, 3);
}

TEST_F(Standings, ASmallBufferIsNeverOverrun) {
  slots[0].scoring.finishStatus = FINISH_FINISHED;
  slots[0].scoring.finishTime = 36000.0f;  // ten hours
  dictionary.AddEntry("DQ", "Disqualified for good");
  for (int status : {FINISH_FINISHED, FINISH_DISQUALIFIED}) {
    slots[0].scoring.finishStatus = status;
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    dynMan.FormatStandingsCell(0, buffer, 8, 0);
    EXPECT_EQ(strlen(buffer), 7u);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(buffer[i], '#') << status;
  }
}

TEST(FloatHistory, LatestValueMovingAverageFillAndAnEmptyWindow) {
  const int saved = FloatHistory::GetWindow();
  FloatHistory h;
  FloatHistory::SetWindow(3);
  for (int i = 1; i <= 65; ++i) h.Push(float(i), false);  // wraps past the 64th
  EXPECT_EQ(h.position, 1);
  EXPECT_FLOAT_EQ(h.Get(), (65.0f + 64.0f + 63.0f) / 3.0f);  // back across the wrap
  h.mode = 0;
  EXPECT_EQ(h.Get(), 65.0f);
  h.mode = 7;
  EXPECT_EQ(h.Get(), 0.0f);
  h.mode = 1;
  h.Push(2.5f, true);
  FloatHistory::SetWindow(64);
  EXPECT_FLOAT_EQ(h.Get(), 2.5f);
  FloatHistory::SetWindow(100);
  EXPECT_EQ(FloatHistory::GetWindow(), 64);
  FloatHistory::SetWindow(0);
  EXPECT_EQ(h.Get(), 0.0f);
  FloatHistory::SetWindow(saved);
}

}  // namespace
