// Session kind and phase changes: what each transition does to the cars, exactly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesetup/dictionary.h"
#include "shell/game.h"
#include "tests/app/call_probes.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

// Each change runs on the global game and slots, and the results are read back from the slots, the
// player file and the call probes. Several tests call SetUp() again halfway through to start over,
// so it has to put back everything the next part reads.
class SessionChange : public SlotsTest {
protected:
  // Three cars: slots 0, 1, 2 at positions 3, 1, 2 with grid places 1, 2, 3 and best laps.
  void SetUp() override {
    SlotsTest::SetUp();
    UseSlots({{0, CONTROL_PLAYER}, {1, CONTROL_AI}, {2, CONTROL_AI}});
    // The positions differ from the grid places on purpose. A grid that reads 3, 1, 2 was copied
    // from the positions, one that still reads 1, 2, 3 was left alone, and positions that read 1,
    // 2, 3 were taken from the grid.
    const int positions[3] = {3, 1, 2};
    for (int i = 0; i < 3; ++i) {
      slots[i].scoring.position = positions[i];
      slots[i].scoring.gridPosition = i + 1;
      slots[i].scoring.bestLap = 80.0f + i;
      slots[i].scoring.bestSplit1 = 30.0f;
    }
  }
  // The old kind is written straight into the field, so that only the change under test runs
  // through SetSessionKind.
  static void Change(int from, int to) {
    game.sessionKind = from;
    game.SetSessionKind(to);
  }
  // This is not the opposite of BestTimesCleared: if only some cars or only one of the two times
  // were reset, both return false. The exact comparison works because 80, 81, 82 and 30 have exact
  // float values.
  static bool BestTimesKept() {
    for (int i = 0; i < 3; ++i)
      if (slots[i].scoring.bestLap != 80.0f + i || slots[i].scoring.bestSplit1 != 30.0f) return false;
    return true;
  }
  static bool BestTimesCleared() {
    for (int i = 0; i < 3; ++i)
      if (slots[i].scoring.bestLap != -1.0f || slots[i].scoring.bestSplit1 != -1.0f) return false;
    return true;
  }
  static std::vector<int> Grid() { return {slots[0].scoring.gridPosition, slots[1].scoring.gridPosition, slots[2].scoring.gridPosition}; }
  static std::vector<int> Positions() { return {slots[0].scoring.position, slots[1].scoring.position, slots[2].scoring.position}; }
};

TEST_F(SessionChange, PracticeToQualifyingClearsBestTimesThenPutsTheGridBack) {
  Change(SESSION_PRACTICE2, SESSION_QUALIFY1);
  EXPECT_TRUE(BestTimesCleared());
  EXPECT_EQ(Positions(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(game.sessionKind, SESSION_QUALIFY1);
  EXPECT_EQ(playerFile.raceSession.value, SESSION_QUALIFY1);
}

TEST_F(SessionChange, QualifyingToQualifyingSavesTheGridAndClearsOnlyAFirstSessionThatDoesNotCount) {
  playerFile.settingsType.Set(GAMETYPE_RACEWEEKEND);
  playerFile.runQualify.Set(1);
  playerFile.enduranceEvent.Set(1);
  Change(SESSION_QUALIFY1, SESSION_QUALIFY2);
  EXPECT_TRUE(BestTimesKept());
  EXPECT_EQ(Grid(), (std::vector<int>{3, 1, 2}));
  EXPECT_FLOAT_EQ(slots[1].scoring.gridTime, 81.0f);

  // Starting over puts the grid back to 1, 2, 3. Without it the 3, 1, 2 saved by the first change
  // would still be there, and the last check would prove nothing.
  SetUp();
  playerFile.runQualify.Set(0);  // the first qualifying does not count: its times go
  playerFile.enduranceEvent.Set(0);
  Change(SESSION_QUALIFY1, SESSION_QUALIFY2);
  EXPECT_TRUE(BestTimesCleared());
  EXPECT_EQ(Grid(), (std::vector<int>{3, 1, 2}));
}

TEST_F(SessionChange, IntoTheRaceFromQualifyingOrWarmup) {
  for (int from : {SESSION_QUALIFY1, SESSION_QUALIFY2}) {
    SetUp();
    Change(from, SESSION_RACE);
    EXPECT_EQ(Grid(), (std::vector<int>{3, 1, 2})) << from;
    // The grid time still reads 80 although the best lap ends at -1, so clearing first would have
    // saved -1.
    EXPECT_FLOAT_EQ(slots[0].scoring.gridTime, 80.0f);  // saved before the times were cleared
    EXPECT_TRUE(BestTimesCleared()) << from;
  }
  SetUp();
  // From warmup the copy goes the other way: the positions 3, 1, 2 are replaced by the grid places
  // 1, 2, 3.
  Change(SESSION_WARMUP, SESSION_RACE);
  EXPECT_EQ(Positions(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(BestTimesCleared());
  SetUp();
  Change(SESSION_QUALIFY2, SESSION_WARMUP);
  EXPECT_EQ(Grid(), (std::vector<int>{3, 1, 2}));
  EXPECT_TRUE(BestTimesCleared());
  SetUp();
  Change(SESSION_RACE, SESSION_PRACTICE1);
  EXPECT_TRUE(BestTimesCleared());
  SetUp();
  Change(SESSION_TESTDAY, SESSION_WARMUP);  // no rule
  EXPECT_TRUE(BestTimesKept());
  EXPECT_EQ(Grid(), (std::vector<int>{1, 2, 3}));
}

TEST_F(SessionChange, AMultiplayerClientEntersTheRaceInThreePasses) {
  role.multiplayer = YES;
  role.host = NO;
  probes.logging = true;
  Change(SESSION_QUALIFY2, SESSION_RACE);
  // Each pass covers all the cars before the next begins, after the grid order has been applied.
  // One loop doing all the steps per car would log "ResetBestTimes 0" straight after
  // "RestoreGridPosition 0" and fail here.
  const std::vector<std::string> expected = {
      "NetComm::ApplyGridOrder", "RestoreGridPosition 0", "RestoreGridPosition 1", "RestoreGridPosition 2",
      "ResetBestTimes 0",        "ResetBestTimes 1",      "ResetBestTimes 2",      "Slot::AssignPit 0",
      "Slot::AssignPit 1",       "Slot::AssignPit 2"};
  EXPECT_EQ(probes.log, expected);
  EXPECT_EQ(Grid(), (std::vector<int>{1, 2, 3}));  // a client saves no grid of its own

  SetUp();
  role.multiplayer = YES;
  role.host = YES;
  Change(SESSION_QUALIFY2, SESSION_RACE);
  EXPECT_EQ(probes.gridOrdersBuilt, 1);
  EXPECT_EQ(Grid(), (std::vector<int>{3, 1, 2}));  // the host saved its qualifying grid first

  SetUp();
  role.multiplayer = YES;
  Change(SESSION_QUALIFY1, SESSION_QUALIFY2);
  EXPECT_TRUE(BestTimesKept());
  // This change follows without a new SetUp: the check before it shows that there were still times
  // to clear.
  Change(SESSION_PRACTICE1, SESSION_QUALIFY1);
  EXPECT_TRUE(BestTimesCleared());
}

TEST_F(SessionChange, APhaseActsOnceAndOnlyWhileTheGameRuns) {
  game.phase = PHASE_RUN;
  game.SetSessionPhase(SPHASE_GRIDDING);
  // The repeated phase must do nothing, so each car's count stays at 1 and not 2.
  game.SetSessionPhase(SPHASE_GRIDDING);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(probes.moveToStart[i], 1) << i;
  EXPECT_EQ(probes.gridAnimationFrees, 0);

  SetUp();
  game.phase = PHASE_INIT;
  game.SetSessionPhase(SPHASE_GRIDDING);
  EXPECT_EQ(game.sessionPhase, SPHASE_GRIDDING);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(probes.moveToStart[i], 0) << i;

  game.SetSessionPhase(SPHASE_FORMATION);  // a rolling start, but loading: no safety car
  EXPECT_EQ(game.sessionPhase, SPHASE_FORMATION);
  // Freeing the grid animation does not depend on the game running, unlike moving the cars and
  // sending out the safety car.
  EXPECT_EQ(probes.gridAnimationFrees, 1);
  EXPECT_EQ(probes.safetyCarDeploys, 0);
  EXPECT_EQ(probes.moveToStart[0], 0);
}

TEST_F(SessionChange, TheFormationLapAndTheGreenFlagWhileRunning) {
  game.phase = PHASE_RUN;
  game.sessionKind = SESSION_RACE;
  game.startMode = START_FORMATION_ROLLING;
  game.SetSessionPhase(SPHASE_FORMATION);
  EXPECT_EQ(probes.safetyCarDeploys, 1);  // this node runs the simulation
  for (int i = 0; i < 3; ++i) EXPECT_EQ(probes.moveToStart[i], 1) << i;
  // A value other than the 0 checked in the second half is set here, so that a green flag that
  // wrote to the start state would show.
  for (int i = 0; i < 3; ++i) slots[i].scoring.startState = CAUTION_STATE_WAITING;
  game.SetSessionPhase(SPHASE_GREEN);
  EXPECT_EQ(probes.safetyCarParks, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(slots[i].bendState, 2) << i;  // the drivers hold their lines into the first bend
    EXPECT_EQ(slots[i].scoring.startState, CAUTION_STATE_WAITING) << i;  // the scoring's own
  }

  SetUp();
  // The same two phases run again with another authority, start mode and session kind: the bend
  // state, 2 after a race start, stays 0 in qualifying.
  game.phase = PHASE_RUN;
  game.authority = 2;  // a network client sends no safety car out
  game.startMode = START_STANDING;
  game.sessionKind = SESSION_QUALIFY1;
  game.SetSessionPhase(SPHASE_FORMATION);
  game.SetSessionPhase(SPHASE_GREEN);
  EXPECT_EQ(probes.safetyCarDeploys, 0);
  EXPECT_EQ(slots[0].scoring.startState, 0);  // not a race
  EXPECT_EQ(slots[0].bendState, 0);
}

TEST(SessionKindName, KeysDisplayTextsAndTranslation) {
  dictionary.Clear();
  dictionary.AddEntry("Open Practice", "Freies Training");
  // This entry is there to go unused: kinds 7 and -1 must give the plain "Unknown" even when a
  // translation is asked for.
  dictionary.AddEntry("Unknown", "Unbekannt");
  struct Case {
    int kind;
    bool display, untranslated;
    const char *expected;
  };
  // With display off the result is the key, such as "Qualify2" without the space. The translation
  // shows only when display is on and untranslated is off, as in the third case.
  const Case cases[] = {
      {SESSION_TESTDAY, true, true, "Open Practice"}, {SESSION_TESTDAY, false, true, "TestDay"},
      {SESSION_TESTDAY, true, false, "Freies Training"}, {SESSION_QUALIFY2, true, true, "Qualify 2"},
      {SESSION_QUALIFY2, false, false, "Qualify2"},    {SESSION_LOADING, false, true, "Loading"},
      {7, true, false, "Unknown"},                     {7, false, true, "Unknown"},
      {-1, true, false, "Unknown"},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(SessionKindName(c.kind, c.display, c.untranslated), c.expected)
        << c.kind << " " << c.display << " " << c.untranslated;
  // The dictionary is shared by the whole program, so the entries are removed before other tests
  // run.
  dictionary.Clear();
}

}  // namespace
