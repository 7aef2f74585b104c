// The race grid list, the race-condition controls and the session-flow texts on filled slots,
// the program's profile and small game databases made by the tests.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "gamesetup/plrfile.h"
#include "presentation/weather.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "screens/appguimanager.h"
#include "screens/gizmotypetable.h"
#include "screens/raceconditions.h"
#include "screens/racegridlist.h"
#include "screens/sessionflow.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// Every test starts from the profile's defaults, an empty field and a practice session.
class RaceFlowBase : public ::testing::Test {
protected:
  // The game and AI database objects belong to the whole program, so SetUp copies these values
  // before a test changes them and TearDown writes them back.
  int keptKind = 0, keptPhase = 0;
  float keptLapLength = 0.0f;

  void SetUp() override {
    // Resetting every setting in the table means a test can call Set on any of them without saving
    // the old value. TearDown does the same, so later tests see defaults too.
    for (int i = 0; i < playerFile.table.count; i++) playerFile.table.items[i]->ResetToDefault();
    keptKind = game.sessionKind;
    keptPhase = game.sessionPhase;
    keptLapLength = aiDatabase.lapLength;
    ClearField();
    game.sessionKind = SESSION_PRACTICE1;
    RaceGridList::categoryFilter = 0;
    RaceGridList::carTextSwitch = 0;
    frontEndState = 0;
  }
  void TearDown() override {
    ClearField();
    for (int i = 0; i < playerFile.table.count; i++) playerFile.table.items[i]->ResetToDefault();
    game.sessionKind = keptKind;
    game.sessionPhase = keptPhase;
    aiDatabase.lapLength = keptLapLength;
    frontEndState = 0;
  }
  // Empties the field only as far as control, positions and the ordered list. Other slot data,
  // such as lap times, quarter places and names, stays as the last test left it, so a test must
  // set whatever it reads and Car does not write.
  static void ClearField() {
    for (int i = 0; i < FIELD_SLOT_COUNT; i++) {
      slots[i].vehicle.control = CONTROL_NONE;
      slots[i].scoring.position = slots[i].scoring.classPosition = 0;
      dynMan.order[i] = nullptr;
    }
    // Car appends at this index, so it has to return to zero together with the cleared list.
    dynMan.usedCount = 0;
  }
  // Slot s as the next car of the ordered list, at that position with that best lap.
  static Slot &Car(int s, int position, float bestLap, const char *driver) {
    Slot &c = slots[s];
    c.slotIndex = s;
    c.vehicle.control = CONTROL_AI;
    c.scoring.position = position;
    // The class position starts equal to the overall one. Tests about categories change it
    // afterwards through the returned reference.
    c.scoring.classPosition = position;
    c.scoring.bestLap = bestLap;
    c.scoring.laps = 0;
    c.scoring.finishStatus = FINISH_RUNNING;
    c.scoring.finishTime = 0.0f;
    c.categoryIndex = 1;
    c.driverCount = 1;
    c.currentDriver = 0;
    snprintf(c.drivers[0].name, sizeof c.drivers[0].name, "%s", driver);
    snprintf(c.team, sizeof c.team, "Team %s", driver);
    snprintf(c.description, sizeof c.description, "Car %s", driver);
    snprintf(c.categoryValue, sizeof c.categoryValue, "GT");
    c.vehicle.SetWeightPenalty(0.0f);
    // The order of Car calls is the order of the list and is independent of the position argument,
    // which lets a test list cars out of position order.
    dynMan.order[dynMan.usedCount++] = &c;
    return c;
  }
  // Splits a row's text at its tabs. Empty fields are kept and the last one is added after the
  // loop, so the result has one more entry than there are tabs: "a\t\tb" gives three, and an empty
  // text gives one empty entry.
  static std::vector<std::string> Columns(const char *text) {
    std::vector<std::string> out;
    std::string cur;
    for (const char *c = text; *c; c++) {
      if (*c == '\t') {
        out.push_back(cur);
        cur.clear();
      } else {
        cur += *c;
      }
    }
    out.push_back(cur);
    return out;
  }
};

class GridRows : public RaceFlowBase {};

TEST_F(GridRows, EachPositionListsTheFirstOrderedSlotHoldingIt) {
  Car(0, 1, 80.0f, "Ann");
  Car(1, 3, 82.0f, "Bob");
  Car(2, 3, 83.0f, "Cid");  // claims Bob's place: not listed
  Car(3, 2, 81.0f, "Dee");
  Car(4, 4, 84.0f, "Eve").vehicle.control = CONTROL_NONE;  // a slot not in use
  RaceGridList grid(GRID_STANDARD, 0);
  grid.UpdateRows(true);
  ASSERT_EQ(grid.RowCount(), 3);
  // Each row's data is the slot index as text, while the rows run by position. Dee sits in slot 3
  // at position 2, so "3" comes before Bob's "1".
  const char *expected[][2] = {{"0", "Ann"}, {"3", "Dee"}, {"1", "Bob"}};
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(grid.GetRow(r)->data, expected[r][0]) << r;
    const std::vector<std::string> cols = Columns(grid.GetRowText(r));
    ASSERT_EQ(cols.size(), 7u) << grid.GetRowText(r);
    EXPECT_EQ(cols[0], std::to_string(r + 1));
    EXPECT_EQ(cols[1], expected[r][1]);
    EXPECT_EQ(cols[2], "GT");
    EXPECT_EQ(cols[3], std::string("Team ") + expected[r][1]) << "the team unless the switch is on";
  }

  // Unforced, an unchanged field keeps its rows and selection; a change rebuilds them.
  grid.SelectRow(2, false);
  grid.UpdateRows(false);
  // The row selected as 2 reads back as index 1; an index of -1 means that nothing is selected.
  EXPECT_EQ(grid.GetSelectedIndex(), 1);
  // The switch is a static member shared by all grids, so the unforced update has to notice the
  // change by itself. The rebuild turns "Team Ann" into "Car Ann" and drops the selection.
  RaceGridList::carTextSwitch = 1;
  grid.UpdateRows(false);
  EXPECT_EQ(Columns(grid.GetRowText(0))[3], "Car Ann");
  EXPECT_EQ(grid.GetSelectedIndex(), -1);
}

TEST_F(GridRows, CategoryFilterUsesClassPositionsAndDropsOtherCategories) {
  // Car puts everyone in category 1. Ann and Cid are moved to category 2 and Bob stays behind, so
  // the filter has one car to drop from between them.
  Car(0, 1, 80.0f, "Ann").categoryIndex = 2;
  Car(1, 2, 81.0f, "Bob");
  Slot &c = Car(2, 3, 82.0f, "Cid");
  c.categoryIndex = 2;
  // Cid is third overall but second in the category. The two numbers differ so that the row's
  // first column shows which one the grid used.
  c.scoring.classPosition = 2;
  slots[0].scoring.classPosition = 1;
  RaceGridList grid(GRID_MINI, 0);
  RaceGridList::categoryFilter = 2;
  grid.UpdateRows(true);
  ASSERT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(Columns(grid.GetRowText(0))[1], "Ann");
  EXPECT_EQ(Columns(grid.GetRowText(1))[0], "2") << "the class position";
  EXPECT_EQ(Columns(grid.GetRowText(1))[1], "Cid");
  EXPECT_EQ(Columns(grid.GetRowText(1)).size(), 4u) << "the mini grid's four fields";
}

TEST_F(GridRows, GapToTheLeadersBestLapAndAverageSpeedOfAFinishedCar) {
  Car(0, 1, 80.0f, "Ann");
  Car(1, 2, 81.5f, "Bob");
  // A negative best lap stands for no lap set.
  Car(2, 3, -1.0f, "Cid");
  RaceGridList grid(GRID_STANDARD, 0);
  grid.UpdateRows(true);
  ASSERT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(Columns(grid.GetRowText(0))[6], "+0.000");
  EXPECT_EQ(Columns(grid.GetRowText(1))[6], "+1.500") << "the gap whole, without minutes under one";
  EXPECT_EQ(Columns(grid.GetRowText(2))[6], "--:--.---") << "no best lap, no gap";

  // The race: 10 laps of 4000 m in 1200 s.
  game.sessionKind = SESSION_RACE;
  // The distance is laps times lap length: 10 x 4000 m is 40 km, and 1200 s is a third of an hour,
  // which gives 120 km/h or 74.56 mph. The blank in front of the second text pads it to the width
  // of "120.00".
  aiDatabase.lapLength = 4000.0f;
  for (int s = 0; s < 3; s++) {
    slots[s].scoring.laps = 10;
    slots[s].scoring.finishStatus = FINISH_FINISHED;
    slots[s].scoring.finishTime = 1200.0f;
  }
  // Cid keeps the laps and the finish time given in the loop, so the status alone is what
  // withholds the average.
  slots[2].scoring.finishStatus = FINISH_RUNNING;
  struct {
    int speedUnits;
    const char *shown;
  } cases[] = {{1, "120.00"}, {0, " 74.56"}};
  for (const auto &k : cases) {
    playerFile.speedUnits.Set((uint8_t)k.speedUnits);
    grid.UpdateRows(true);
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(Columns(grid.GetRowText(0))[6], k.shown) << k.speedUnits;
    EXPECT_EQ(Columns(grid.GetRowText(2))[6], "--:--.---") << "a car still running has no average";
  }

  // Best laps instead: a car without one is not listed, and the rows sort by the lap text.
  grid.bestTimes = 1;
  grid.UpdateRows(true);
  // Ann and Bob remain, since Cid's lap is -1. Minutes are padded to two digits, so sorting as
  // text puts 01:20.000 before 01:21.500.
  ASSERT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(Columns(grid.GetRowText(1))[6], "01:21.500");
}

// Each list names its columns in a heading row, one name per field shown, and the names follow
// what the columns hold in the session (a race's time and average speed, a practice's best lap
// and gap). A field without a text keeps its column.
TEST_F(GridRows, TheHeadingNamesEveryColumnShown) {
  Car(0, 1, 80.0f, "Ann");
  slots[0].scoring.finishStatus = FINISH_DISQUALIFIED;  // no gap text
  game.sessionKind = SESSION_QUALIFY1;
  struct Case {
    int kind, session;
    const char *heading;
  } cases[] = {
      {GRID_STANDARD, SESSION_QUALIFY1, "Pos\tDriver\tClass\tTeam\tLaps\tBest Lap\tGap"},
      {GRID_STANDARD, SESSION_RACE, "Pos\tDriver\tClass\tTeam\tLaps\tTime\tkm/h"},
      {GRID_MINI, SESSION_RACE, "Pos\tDriver\tClass\tTime"},
      {GRID_ENDURANCE, SESSION_RACE, "Pos\tDriver\tClass\tQ1\tQ2\tPoints\tTime\tkm/h"},
  };
  // The last heading of the race lists names the speed unit, so the unit is fixed here for the
  // expected "km/h".
  playerFile.speedUnits.Set(1);
  frontEndState = 0;
  for (const Case &c : cases) {
    game.sessionKind = c.session;
    RaceGridList grid(c.kind, 0);
    // The rows are built through the page's own calls, OnPageShow and then Tick, not by a direct
    // UpdateRows.
    grid.OnPageShow();
    grid.Tick();
    EXPECT_EQ(grid.heading, c.heading) << c.kind;
    ASSERT_EQ(grid.RowCount(), 1) << c.kind;
    // Comparing the number of cells with the number of headings catches a column added to one and
    // not to the other. The loop below also requires some character in each cell, even where there
    // is no value to show.
    EXPECT_EQ(Columns(grid.GetRowText(0)).size(), Columns(c.heading).size()) << grid.GetRowText(0);
    for (const std::string &cell : Columns(grid.GetRowText(0))) EXPECT_FALSE(cell.empty()) << grid.GetRowText(0);
  }
}

TEST_F(GridRows, PenaltyStepsStopAtZeroAndAHundredKilograms) {
  Car(0, 1, 80.0f, "Ann");
  PenaltySpinBox box;
  // The box edits the penalty of the slot it is given. The administration grid further down reads
  // the same slot, which is how the step made here reaches its column.
  box.SetSlot(0);
  EXPECT_TRUE(box.visible);
  EXPECT_STREQ(box.GetText(), "0kg");
  // One step shows as 11lbs, about 5 kg, so 25 steps would come to about 125 kg if nothing stopped
  // them at 100.
  for (int i = 0; i < 25; i++) box.Step(true);
  EXPECT_FLOAT_EQ(box.Penalty(), 100.0f);
  EXPECT_STREQ(box.GetText(), "100kg");
  EXPECT_TRUE(box.changed);
  playerFile.measurementUnits.Set(1);
  // The box holds its text ready-made, so after the unit changes in the profile the text is built
  // again: 100 kg is 220.46 pounds, shown as 220lbs.
  box.UpdateValueText();
  EXPECT_STREQ(box.GetText(), "220lbs");
  for (int i = 0; i < 25; i++) box.Step(false);
  EXPECT_FLOAT_EQ(box.Penalty(), 0.0f);
  EXPECT_STREQ(box.GetText(), "0lbs");

  // The administration grid shows the penalty field; a race hides the box.
  box.Step(true);
  RaceGridList admin(GRID_ADMIN, 0);
  admin.UpdateRows(true);
  ASSERT_EQ(admin.RowCount(), 1);
  EXPECT_EQ(Columns(admin.GetRowText(0))[3], "11lbs");
  game.sessionKind = SESSION_RACE;
  // Visibility follows the session in Tick, so the new session kind needs one before the check.
  box.Tick();
  EXPECT_FALSE(box.visible);
}

TEST_F(GridRows, LapListShowsEachLapAndSelectsTheBest) {
  Slot &c = Car(0, 1, 80.0f, "Ann");
  c.scoring.laps = 3;
  c.scoring.lapTimes = {82.25f, 80.0f, 81.0f};
  c.scoring.lapCapacity = 3;
  RaceGridList grid(GRID_STANDARD, 0);
  // Naming a slot here turns the list from the field to that car's laps; -1 means the field.
  grid.detailSlot = 0;
  grid.BuildLapList();
  ASSERT_EQ(grid.RowCount(), 3);
  // 82.25 s is written 1:22.250, and its distance to the best lap of 80.0 is +0:02.250. Unlike the
  // gap in the field's rows, this one keeps its minutes.
  EXPECT_EQ(Columns(grid.GetRowText(0)), (std::vector<std::string>{"1", "Ann", "GT", "Team Ann", "1", "1:22.250",
                                                                   "+0:02.250"}));
  // The driver's name stands on the first lap's row only. Later rows hold a blank in that column,
  // which keeps the columns in place.
  EXPECT_EQ(Columns(grid.GetRowText(1))[1], " ");
  EXPECT_EQ(Columns(grid.GetRowText(1))[6], "+0:00.000");
  // The 80.0 lap is the second of the three, so its row has index 1.
  EXPECT_EQ(grid.GetSelectedIndex(), 1);
  // A car without laps returns the list to the field.
  c.scoring.laps = 0;
  grid.BuildLapList();
  EXPECT_EQ(grid.detailSlot, -1);
  ASSERT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.GetRow(0)->data, "0");
}

TEST_F(GridRows, EnduranceRowsCarryTheQuarterPlacesAndSortByBestLap) {
  Slot &a = Car(0, 1, 83.0f, "Ann");
  Car(1, 2, 81.0f, "Bob");
  a.scoring.quarterPositions[0] = 2;
  a.scoring.quarterPositions[1] = 1;
  RaceGridList grid(GRID_ENDURANCE, 0);
  grid.UpdateRows(true);
  ASSERT_EQ(grid.RowCount(), 2);
  const std::vector<std::string> cols = Columns(grid.GetRowText(0));
  ASSERT_EQ(cols.size(), 8u) << grid.GetRowText(0);
  EXPECT_EQ(cols[3], "2");
  EXPECT_EQ(cols[4], "1");
  // Car does not write quarter places, so this relies on slot 1 having none. A test that sets them
  // there has to clear them again.
  EXPECT_EQ(Columns(grid.GetRowText(1))[3], "-") << "a quarter not reached";
  // With best laps on in an endurance race the rows follow the lap text of column 7.
  game.sessionKind = SESSION_RACE;
  playerFile.enduranceEvent.Set(1);
  grid.bestTimes = 1;
  // Ann leads on position, but Bob's 81.0 becomes "01:21.000" and sorts ahead of her 83.0, which
  // shows that the lap text and not the position decides the order. This time the rebuild comes
  // from Tick.
  grid.Tick();
  ASSERT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(Columns(grid.GetRowText(0))[1], "Bob");
  EXPECT_EQ(Columns(grid.GetRowText(0))[7], "01:21.000");
}

class RaceConditionControls : public RaceFlowBase {};

// The quick race runs the field its page shows: the opponents count is named there, stepped by
// its arrows within what the profile holds, and is the count raced.
TEST_F(RaceConditionControls, QuickRaceRacesTheOpponentsItsPageShows) {
  QROpponentsText count;
  playerFile.opponents[GAMETYPE_QUICKRACE].Set(8);
  count.UpdateValueText();
  EXPECT_EQ(std::string(count.GetText()), "8");
  count.Step(true);
  count.Step(true);
  EXPECT_EQ(playerFile.opponents[GAMETYPE_QUICKRACE].value, 10);
  EXPECT_EQ(std::string(count.GetText()), "10");
  // Each step moves the count by one, so twenty more from 10 would reach 30 without a limit.
  for (int i = 0; i < 20; i++) count.Step(true);
  EXPECT_EQ(playerFile.opponents[GAMETYPE_QUICKRACE].value, QROpponentsText::MaxOpponents());
  // The page's limit may lie below the profile's own maximum but not above it, since the profile
  // has to be able to hold each count the page offers.
  EXPECT_LE(QROpponentsText::MaxOpponents(), playerFile.opponents[GAMETYPE_QUICKRACE].max);
  // Twenty steps down get to 1 only while MaxOpponents is 21 or less. With a higher limit this
  // loop needs more steps.
  for (int i = 0; i < 20; i++) count.Step(false);
  EXPECT_EQ(playerFile.opponents[GAMETYPE_QUICKRACE].value, 1) << "at least one car to race";

  for (int chosen : {1, 5, 12}) {
    playerFile.opponents[GAMETYPE_QUICKRACE].Set(chosen);
    // Both sessions are switched on first, so the zeros checked below can only come from the
    // button.
    playerFile.runQualify.Set(1);
    playerFile.runPractice1.Set(1);
    frontEndState = 0;
    JustRaceButton button;
    EXPECT_NE(button.OnReleased(), 0) << "the page's own release actions do not run";
    EXPECT_EQ(frontEndState, FRONTEND_OUTCOME_START);
    // The quick race is run as a race weekend with practice and qualifying off. The button
    // therefore copies the opponents from the quick race's setting to the race weekend's, which is
    // the one checked below.
    EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_RACEWEEKEND);
    EXPECT_EQ(playerFile.runPractice1.value, 0);
    EXPECT_EQ(playerFile.runQualify.value, 0);
    EXPECT_EQ(playerFile.displayTrackStats.value, 0);
    EXPECT_EQ(playerFile.weather[GAMETYPE_RACEWEEKEND].value, 1);
    EXPECT_FLOAT_EQ(playerFile.raceLength[GAMETYPE_RACEWEEKEND].value, 0.1f);
    EXPECT_EQ(playerFile.opponents[GAMETYPE_RACEWEEKEND].value, chosen);
    // The start place goes through its setter, which the profile holds at 16.
    EXPECT_EQ(playerFile.quickRaceStartPosition.value, 16);
  }
}

TEST_F(RaceConditionControls, RunSessionBoxesActOnlyInARaceWeekendOrMultiplayer) {
  struct {
    int type;
    int shown;
    bool toggles;
  } cases[] = {{GAMETYPE_PRACTICE, 4, false}, {GAMETYPE_QUICKRACE, 4, false}, {GAMETYPE_CHAMPIONSHIP, 4, false},
               {GAMETYPE_RACEWEEKEND, 0, true}, {GAMETYPE_MULTIPLAYER, 0, true}};
  for (const auto &k : cases) {
    playerFile.settingsType.Set(k.type);
    // Set again for each case, because a box that toggles leaves it at 0.
    playerFile.runPractice1.Set(1);
    RunSessionCheckBox box(1);
    box.OnPageShow();
    EXPECT_EQ(box.GetState(), k.shown) << k.type;
    box.OnPress();
    EXPECT_EQ(playerFile.runPractice1.value, k.toggles ? 0 : 1) << k.type;
    // The states run opposite to the setting: 0 is shown while the session is on and 1 while it is
    // off. A box that does not act shows 4 before and after the press.
    EXPECT_EQ(box.GetState(), k.toggles ? 1 : 4) << k.type;
  }
  // No session has the number 9, so the box gets no setting, and a press has to cope with the null
  // pointer even in a mode where boxes act.
  RunSessionCheckBox none(9);
  playerFile.settingsType.Set(GAMETYPE_RACEWEEKEND);
  none.OnPress();
  EXPECT_EQ(none.setting, nullptr);
}

TEST_F(RaceConditionControls, PinnedWeatherBringsTheWetnessSliderBackToNone) {
  // The profile holds "Weather" at Dry: a wet choice cannot be stored and the slider says so.
  playerFile.settingsType.Set(GAMETYPE_RACEWEEKEND);
  WetnessSlider slider;
  slider.OnPageShow();
  EXPECT_EQ(slider.value, 0);
  slider.value = 5;
  // UpdateValueText stores the slider's choice in the profile and then takes back what the profile
  // kept. The profile stays at 1, so the 5 returns to 0.
  slider.UpdateValueText();
  EXPECT_EQ(playerFile.weather[GAMETYPE_RACEWEEKEND].value, 1);
  EXPECT_EQ(slider.value, 0);
  EXPECT_EQ(slider.captions[1], "NONE");
  RaceCondWeatherSpinBox weather;
  weather.Refresh();
  weather.Step(true);
  EXPECT_STREQ(weather.GetText(), "Dry");
}

class SessionFlowTexts : public RaceFlowBase {};

TEST_F(SessionFlowTexts, ClockTextsAndTheSessionDayFromTheGameDatabase) {
  // Midnight and noon are the edge cases, as both are written with hour 12. Minutes are padded to
  // two digits and hours are not: 9 and 5 give 9:05am.
  struct {
    int hours, minutes;
    const char *shown;
  } clocks[] = {{13, 0, "1:00pm"}, {0, 0, "12:00am"}, {12, 0, "12:00pm"}, {9, 5, "9:05am"}, {23, 59, "11:59pm"}};
  for (const auto &k : clocks) {
    char text[32];
    FormatClock(k.hours, k.minutes, text, sizeof text);
    EXPECT_STREQ(text, k.shown) << k.hours;
  }
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "zek_sessionflow_scoring.gdb";
  {
    // The inner block closes the stream, so the whole text is on disk before the tree loads it.
    std::ofstream out(file);
    out << "DefaultScoring\n{\n  RaceStart = 13:00:00\n  RaceDay = Sunday\n  Qualify1Start = 0:30:00\n}\n";
  }
  DataTree tree;
  ASSERT_TRUE(tree.Load(file.c_str(), nullptr));
  DataTree *kept = playerFile.gameDatabase;
  // The tree is local to this test, so the program's pointer must be put back before the test
  // ends. No ASSERT may stand between here and the restore, since a failing one would return
  // early.
  playerFile.gameDatabase = &tree;
  SessionNameText race(SESSION_RACE), qualify(SESSION_QUALIFY1);
  race.OnPageShow();
  qualify.OnPageShow();
  // The captions were built in OnPageShow, so the database and its file can go before they are
  // compared.
  playerFile.gameDatabase = kept;
  std::filesystem::remove(file);
  EXPECT_EQ(race.captions[0], "Sunday - 1:00pm");
  // 0:30 becomes 12:30am. The separator stays even though the database gives no day for this
  // session.
  EXPECT_EQ(qualify.captions[0], " - 12:30am") << "no day given";
}

TEST_F(SessionFlowTexts, NextSessionFallsThroughTheSessionsSwitchedOff) {
  struct {
    int kind;
    bool qualify;
    const char *next;
  } cases[] = {{SESSION_PRACTICE1, false, "RACE"}, {SESSION_PRACTICE1, true, "QUALIFYING 1"},
               {SESSION_QUALIFY1, true, "RACE"},   {SESSION_TESTDAY, true, "NONE"},
               {SESSION_RACE, true, "NONE"}};
  for (const auto &k : cases) {
    // Only qualifying is switched here; the other sessions keep the profile's defaults. With it
    // off, practice 1 leads straight to the race.
    playerFile.runQualify.Set(k.qualify ? 1 : 0);
    game.sessionKind = k.kind;
    NextSessionText text;
    text.Tick();
    EXPECT_EQ(text.captions[0], k.next) << k.kind << " " << k.qualify;
  }
}

TEST_F(SessionFlowTexts, SavedGameNameIsCutAfterThirtySixOfForty) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zek_sessionflow_season";
  std::filesystem::create_directories(folder);
  // The limit lies between these two lengths. 39 characters fit whole, while 40 are cut to 36 plus
  // three dots, which is 39 again.
  const std::string forty(40, 'N'), thirtyNine(39, 'M');
  std::ofstream(folder / "long.gdb") << "Game Name = " << forty << "\n";
  std::ofstream(folder / "fits.gdb") << "Game Name = " << thirtyNine << "\n";
  const std::string kept = playerFile.seasonFolder.Get();
  // The folder is set with its closing slash because file names are appended to it directly.
  playerFile.seasonFolder.Set((folder.string() + "/").c_str());
  struct {
    const char *name;
    // The third name does lead to the existing long.gdb, so its empty result comes from the folder
    // part in the name and not from a missing file.
    std::string shown;
  } cases[] = {{"long.gdb", std::string(36, 'N') + "..."}, {"fits.gdb", thirtyNine},
               {"../zek_sessionflow_season/long.gdb", ""}, {"missing.gdb", ""}};
  for (const auto &k : cases) {
    // The buffer starts with a character in it, so an empty result proves that the function wrote
    // to it.
    char text[64] = "x";
    FormatSavedGameName(k.name, text, sizeof text);
    EXPECT_EQ(text, k.shown) << k.name;
  }
  playerFile.seasonFolder.Set(kept.c_str());
  std::filesystem::remove_all(folder);
}

TEST_F(SessionFlowTexts, WeatherWetnessAndTemperatureTexts) {
  // The fixture does not save the weather, so this test keeps a copy and puts it back itself.
  const WeatherConditions kept = weather.conditions;
  struct {
    float wetness;
    const char *shown;
  } wet[] = {{0.05f, "Dry"}, {0.06f, "Damp"}, {0.35f, "Damp"}, {0.36f, "Wet"}, {0.76f, "Flooded"}};
  for (const auto &k : wet) {
    // Both wetness values are set alike, so the expected word does not depend on how the text
    // combines them.
    weather.conditions.onPathWetness = weather.conditions.offPathWetness = k.wetness;
    TrackWetnessText text;
    text.Tick();
    EXPECT_EQ(text.captions[0], k.shown) << k.wetness;
  }
  weather.conditions.ambientTemperature = 20.0f;
  // A fraction above one half shows that the text rounds: 31.6 becomes 32, where cutting it off
  // would give 31.
  weather.conditions.trackTemperature = 31.6f;
  WeatherAmbientTempText ambient;
  WeatherTrackTempText track;
  ambient.Tick();
  track.Tick();
  EXPECT_EQ(ambient.captions[0], "20 C.");
  EXPECT_EQ(track.captions[0], "32 C.");
  playerFile.measurementUnits.Set(1);
  ambient.Tick();
  // 20 x 9 / 5 + 32 is 68.
  EXPECT_EQ(ambient.captions[0], "68 F.");
  weather.conditions = kept;
  struct {
    // Conditions 1 to 3 map to indexes 0 to 2. Values outside that range, here 0 and 7, fall back
    // to index 0.
    int condition, index;
  } codes[] = {{1, 0}, {2, 1}, {3, 2}, {0, 0}, {7, 0}};
  for (const auto &k : codes) EXPECT_EQ(WeatherTextIndex(k.condition), k.index) << k.condition;
}

}  // namespace

namespace {

// The test makes the program's GUI manager itself, so TearDown deletes it and clears the pointer
// even when an ASSERT ends the test early.
class GridTeamCarBox : public ::testing::Test {
protected:
  void TearDown() override {
    delete appGui;
    appGui = nullptr;
    RaceGridList::carTextSwitch = 0;
  }
};

TEST_F(GridTeamCarBox, TheBoxSwitchesTheCarTextOnlyWhenTheGridCameFirst) {
  // TearDown deletes whatever this pointer holds, so the test has to start without a manager made
  // elsewhere.
  ASSERT_EQ(appGui, nullptr);
  appGui = new AppGuiManager();
  TeamCarCheckBox early(746);  // listed before the grid on its page
  EXPECT_EQ(early.bound, nullptr);
  early.OnPressed();
  EXPECT_EQ(RaceGridList::carTextSwitch, 0);
  // A unique gizmo belongs to the page that holds it; here to the test.
  std::unique_ptr<Gizmo> grid(appGui->CreateUniqueGizmo(GRID_UNIQUE_RACE));
  // The grid is destroyed when the test body ends, which is before TearDown deletes the manager
  // that created it.
  ASSERT_NE(grid, nullptr);
  TeamCarCheckBox box(746);
  // The box looks for its switch while it is being constructed, so it has to be made after the
  // grid. It then points straight at the static member, and a press changes what the grids show.
  ASSERT_EQ(box.bound, &RaceGridList::carTextSwitch);
  box.OnPageShow();
  // As with the session boxes, the state is the reverse of the switch: 1 while the switch is 0,
  // and 0 once it is 1.
  EXPECT_EQ(box.GetState(), 1);
  box.OnPressed();
  EXPECT_EQ(RaceGridList::carTextSwitch, 1);
  EXPECT_EQ(box.GetState(), 0);
  box.OnPressed();
  EXPECT_EQ(RaceGridList::carTextSwitch, 0);
}

}  // namespace

namespace {

// Works on the program's own game, steward and profile, so the three values changed are kept in
// SetUp and put back in TearDown.
class SessionFlowButtons : public ::testing::Test {
protected:
  int keptKind = 0, keptType = 0;
  float keptEnd = 0.0f;
  void SetUp() override {
    keptKind = game.sessionKind;
    keptType = playerFile.settingsType.value;
    keptEnd = steward.phaseEnd;
    steward.phaseEnd = FLT_MAX;  // no end set: time never runs out
  }
  void TearDown() override {
    game.sessionKind = keptKind;
    playerFile.settingsType.Set(keptType);
    steward.phaseEnd = keptEnd;
  }
};

TEST_F(SessionFlowButtons, FinishAndLeaveFollowTheModeAndSession) {
  // Finishing is possible in practice and qualifying but not in a race or on a test day, whatever
  // the mode. The leave caption depends on the mode alone.
  struct {
    int type, kind;
    bool finishDisabled;
    const char *leave;
  } cases[] = {{GAMETYPE_RACEWEEKEND, SESSION_PRACTICE1, false, "LEAVE EVENT"},
               {GAMETYPE_RACEWEEKEND, SESSION_RACE, true, "LEAVE EVENT"},
               {GAMETYPE_CHAMPIONSHIP, SESSION_QUALIFY1, false, "LEAVE CHAMPIONSHIP"},
               {GAMETYPE_PRACTICE, SESSION_TESTDAY, true, "LEAVE TRACK"},
               {GAMETYPE_DRIVINGSCHOOL, SESSION_TESTDAY, true, "LEAVE TRACK"},
               {GAMETYPE_QUICKRACE, SESSION_RACE, true, "LEAVE EVENT"}};
  for (const auto &k : cases) {
    playerFile.settingsType.Set(k.type);
    game.sessionKind = k.kind;
    FinishSessionButton finish;
    finish.OnFrame();
    EXPECT_EQ(finish.IsDisabled(), k.finishDisabled) << k.type << " " << k.kind;
    LeaveTrackButton leave;
    leave.OnPageShow();
    EXPECT_EQ(leave.captions[0], k.leave) << k.type;
  }
  // A session whose time has run out cannot be finished again.
  playerFile.settingsType.Set(GAMETYPE_RACEWEEKEND);
  game.sessionKind = SESSION_PRACTICE1;
  // Mode and session are those of the first case above, where the button was enabled, so the end
  // time one second in the past is the only thing that can disable it.
  steward.phaseEnd = steward.GetSessionTime() - 1.0f;
  FinishSessionButton finish;
  finish.OnFrame();
  EXPECT_TRUE(finish.IsDisabled());
}

}  // namespace
