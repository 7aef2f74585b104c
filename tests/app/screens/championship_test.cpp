// The championship pages on a small season: the standings with their category views, the class
// chooser, the new-season button and the championship list with a locked custom championship.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "gamesetup/careerprogress.h"
#include "gui/attributeset.h"
#include "gui/options.h"
#include "screens/appguimanager.h"
#include "screens/championship.h"
#include "screens/classselectbox.h"
#include "screens/infotextlist.h"
#include "screens/racegridlist.h"
#include "gamesetup/classfilter.h"
#include "tests/app/gamesetup/season_fixture.h"

using namespace ktrn;

namespace {

// The gizmos the uniqueGizmo link can find, by their unique number. The link is a lambda without
// captures, so the map needs static storage; SetUp fills it and TearDown empties it, because it
// points at members of the fixture.
std::map<int, Gizmo *> &Uniques() {
  static std::map<int, Gizmo *> gizmos;
  return gizmos;
}

// Records every page opened through the goToPage link, in order, so a test can check both which
// page came up and that none did.
std::vector<std::string> &Pages() {
  static std::vector<std::string> pages;
  return pages;
}

// The season of the player (team A, category FULL, 30 points) and three opponents: two of team
// B (20 points in FULL with a 50 kg penalty, 12 in GTX) and one of team C in GTX without points.
class ChampionshipPages : public SeasonTest {
protected:
  AttributeSet fonts{nullptr};
  StandingsList drivers, teams;
  OptionsLinks keptLinks;
  int keptUnits = 0;

  void SetUp() override {
    SeasonTest::SetUp();
    if (HasFatalFailure()) return;
    // Cars 4 and 5 are added in class GTX for teams B and C. CarPath gives backslashes, which are
    // turned round for writing the file.
    for (int car : {4, 5}) {
      std::string path = CarPath(car);
      for (char &ch : path)
        if (ch == '\\') ch = '/';
      Put(path, "Number=\"" + std::to_string(car) + "\"\nClasses=\"ZEK GTX\"\nDriver=\"Driver " + std::to_string(car) +
                    "\"\nTeam=\"Team " + std::string(1, car == 4 ? 'B' : 'C') + "\"\n");
    }
    ASSERT_EQ(vehicleDatabase.LoadAll(), 10);
    DataTreeNode *category = gameDatabase.Find("Category");
    ASSERT_NE(category, nullptr);
    // The first category is renamed and GTX added behind it, so FULL has index 1 and GTX index 2;
    // 0 is left for "ALL".
    category->firstChild->name.Assign("FULL");
    gameDatabase.AddNode("GTX", "GTX", nullptr, category);
    playerFile.gameDatabase = &gameDatabase;

    Season *s = new Season();
    s->seasonStatus = 2;
    s->currentRace = 0;
    Participant(s->player, "Me", 1, 30.0f, 10.0f, 0);
    Participant(s->opponents[0], "Driver 3", 3, 20.0f, 8.0f, 50);
    Participant(s->opponents[1], "Driver 4", 4, 12.0f, 6.0f, 0);
    Participant(s->opponents[2], "Driver 5", 5, 0.0f, 0.0f, 0);
    playerFile.career.seasons.Append(s);

    // The three slots get different names so that Rows can tell which one a row uses: F3 marks the
    // leader, F2 the player's own team, F1 the others. The leader's font wins when the player
    // leads.
    fonts.SetFont(0, "F1");
    fonts.SetFont(1, "F2");
    fonts.SetFont(2, "F3");
    drivers.attributeSet = teams.attributeSet = &fonts;
    Uniques() = {{UNIQUE_PRERACE_DRIVER_STANDINGS, &drivers}, {UNIQUE_PRERACE_CONSTRUCTOR_STANDINGS, &teams}};
    Pages().clear();
    // The links are shared by all option pages, so the whole set is copied before two of them are
    // replaced.
    keptLinks = Options::links;
    Options::links.uniqueGizmo = [](int n) -> Gizmo * {
      auto it = Uniques().find(n);
      return it == Uniques().end() ? nullptr : it->second;
    };
    Options::links.goToPage = [](const char *page) { Pages().push_back(page); };
    keptUnits = playerFile.measurementUnits.value;
    // A restart left pending by an earlier test would make the first press on the button count as
    // the confirmation.
    championshipRestartPending = false;
  }

  void TearDown() override {
    Options::links = keptLinks;
    Uniques().clear();
    playerFile.measurementUnits.value = keptUnits;
    drivers.attributeSet = teams.attributeSet = nullptr;
    championshipRestartPending = false;
    SeasonTest::TearDown();
  }

  // Fills one entry of the season. The category is looked up last, since it comes from the car
  // whose file is set above; the vehicle and category data must therefore be loaded before this is
  // called.
  static void Participant(SeasonParticipant &p, const char *name, int car, float points, float categoryPoints, int kg) {
    p.name.Assign(name);
    p.vehFile.Assign(CarPath(car).c_str());
    p.active = 1;
    p.seasonPoints = points;
    p.categorySeasonPoints = categoryPoints;
    p.weightPenalty = kg;
    p.LookUpCategory(false);
  }

  // Gives each row as "font|text", with the columns still parted by tabs, so one comparison covers
  // order, marking and contents.
  static std::vector<std::string> Rows(const SelectBoxGizmo &list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.RowCount(); ++i) rows.push_back(std::string(list.GetRowFont(i)) + "|" + list.GetRowText(i));
    return rows;
  }
};

TEST_F(ChampionshipPages, OverallStandingsListEachTeamOnceAndMarkTheLeader) {
  ASSERT_EQ(Running().player.categoryIndex, 1);
  ASSERT_EQ(Running().opponents[1].categoryIndex, 2);
  // Team B leads with the sum of its two drivers, 20 + 12 = 32, although the player's 30 is the
  // best single score. Zero points are shown as "-".
  teams.Build(0);
  EXPECT_EQ(Rows(teams), (std::vector<std::string>{"F3|Team B\t  \t  \t32", "F2|Team A\t  \t  \t30",
                                                   "F1|Team C\t  \t  \t-"}));
  // With this unit the ballast is shown in pounds: 50 kg is about 110.2 lb, cut to "110lbs". No
  // penalty gives "-" in either unit.
  playerFile.measurementUnits.value = 1;
  drivers.Build(1);
  EXPECT_EQ(Rows(drivers), (std::vector<std::string>{"F3|Me\tTeam A\t-\tFULL\t  \t30",
                                                     "F1|Driver 3\tTeam B\t110lbs\tFULL\t  \t20",
                                                     "F1|Driver 4\tTeam B\t-\tGTX\t  \t12",
                                                     "F1|Driver 5\tTeam C\t-\tGTX\t  \t-"}));
  playerFile.measurementUnits.value = 0;
  drivers.Build(1);
  EXPECT_EQ(drivers.GetRowText(1), std::string("Driver 3\tTeam B\t50kg\tFULL\t  \t20"));
  EXPECT_EQ(drivers.heading, "Driver\tTeam\tBallast\tClass\t \tPoints");
  EXPECT_EQ(teams.heading, "Team\t \t \tPoints");
  // A season begun with a car naming no driver: the player's row keeps its driver column.
  Running().player.name.Assign("");
  drivers.Build(1);
  char me[64];
  playerFile.GetPlayerName(me, sizeof me);
  // With no name in the season the one from the profile is shown, and a dash if that is empty too,
  // so the columns behind it do not shift.
  EXPECT_EQ(drivers.GetRowText(0), std::string(me[0] ? me : "-") + "\tTeam A\t-\tFULL\t  \t30");
  Running().player.name.Assign("Me");
  // The lists after a race fill themselves when shown; the ones before it wait to be built.
  StandingsList postDrivers(UNIQUE_POSTRACE_DRIVER_STANDINGS), postTeams(UNIQUE_POSTRACE_CONSTRUCTOR_STANDINGS),
      preTeams(UNIQUE_PRERACE_CONSTRUCTOR_STANDINGS);
  // The same class serves all these lists; the number given to the constructor decides whether
  // showing the page fills the list.
  postDrivers.OnPageShow();
  postTeams.OnPageShow();
  preTeams.OnPageShow();
  EXPECT_EQ(postDrivers.RowCount(), 4);
  EXPECT_EQ(postTeams.RowCount(), 3);
  EXPECT_EQ(preTeams.RowCount(), 0);
  // Without a season the lists stay empty.
  playerFile.career.seasons.Clear();
  teams.Build(0);
  EXPECT_EQ(teams.RowCount(), 0);
}

TEST_F(ChampionshipPages, ClassChooserStepsThroughCategoriesAndFiltersBothLists) {
  ClassSpinBox chooser;
  chooser.OnPageShow();
  EXPECT_STREQ(chooser.GetText(), "ALL");
  EXPECT_TRUE(chooser.visible);
  EXPECT_EQ(drivers.RowCount(), 4);

  chooser.Step(false);  // down from "ALL": the last category
  EXPECT_STREQ(chooser.GetText(), "GTX");
  // The class view ranks by the category points, not the season points: Driver 4 shows 6 instead
  // of 12 and becomes the leader of this view, though only third overall.
  EXPECT_EQ(Rows(drivers), (std::vector<std::string>{"F3|Driver 4\tTeam B\t-\tGTX\t  \t6",
                                                     "F1|Driver 5\tTeam C\t-\tGTX\t  \t-"}));
  // Only the GTX driver counts for Team B here, so it has 6 and not the 14 that both drivers'
  // category points would make. Team A has no car in GTX and drops out.
  EXPECT_EQ(Rows(teams), (std::vector<std::string>{"F3|Team B\t  \t  \t6", "F1|Team C\t  \t  \t-"}));

  chooser.Step(true);  // up from the last: "ALL" again
  EXPECT_STREQ(chooser.GetText(), "ALL");
  EXPECT_EQ(teams.RowCount(), 3);
  EXPECT_FALSE(drivers.filterByCategory);

  // The value "0" turns the category lists off. The chooser reads it on the next showing, hides
  // itself and stays at "ALL".
  gameDatabase.AddNode("CategoryLists", "0", nullptr, nullptr);
  chooser.OnPageShow();
  EXPECT_FALSE(chooser.visible);
  chooser.Step(false);
  EXPECT_STREQ(chooser.GetText(), "ALL") << "no category to choose";
  EXPECT_EQ(drivers.RowCount(), 4);
}

// The category button of the grid pages and the race grid list share one category: the button
// takes the grid's on showing and hands its own to the grid on every press.
TEST_F(ChampionshipPages, CategoryButtonFollowsAndSteersTheRaceGrid) {
  RaceGridList grid(GRID_STANDARD, 0);
  // The number decides the role: 715 is bound to the grid's category, 716 only steps through its
  // own descriptions.
  DescriptionListButton button(715), plain(716);
  Uniques()[UNIQUE_RACE_GRID] = &grid;

  // The filter is a static of RaceGridList, so it outlives a page and is how the choice passes
  // from one page to another.
  RaceGridList::categoryFilter = 2;  // chosen on another page
  button.OnPageShow();
  EXPECT_EQ(button.current, 2);
  EXPECT_STREQ(button.GetCaption(0), "GTX");
  EXPECT_EQ(RaceGridList::categoryFilter, 2) << "showing the page does not step the category";

  // The button stands at 2, the last category, so the first press wraps to "ALL" and the next ones
  // go through 1 and 2 before it wraps again.
  const std::pair<int, const char *> presses[] = {{0, "ALL"}, {1, "FULL"}, {2, "GTX"}, {0, "ALL"}};
  for (const auto &p : presses) {
    button.OnReleased();
    EXPECT_EQ(button.current, p.first);
    EXPECT_STREQ(button.GetCaption(0), p.second);
    EXPECT_EQ(RaceGridList::categoryFilter, p.first) << "the grid follows the button";
  }

  // The description button steps alone; the grid keeps its category.
  plain.OnPageShow();
  plain.OnReleased();
  EXPECT_EQ(plain.current, 1);
  EXPECT_EQ(RaceGridList::categoryFilter, 0);

  // A grid category beyond what the database lists falls back to "ALL".
  RaceGridList::categoryFilter = 5;
  button.OnPageShow();
  // Only indices 0 to 2 exist here, so 5 is out of range; the correction is written back to the
  // grid as well and not just shown on the button.
  EXPECT_EQ(button.current, 0);
  EXPECT_EQ(RaceGridList::categoryFilter, 0);

  // Without a grid on the page the button only counts.
  Uniques().erase(UNIQUE_RACE_GRID);
  RaceGridList::categoryFilter = 2;
  button.OnPageShow();
  // The filter of 2 is not taken over, and the press below does not write to it either: both
  // directions need the grid to be found through the link.
  EXPECT_EQ(button.current, 0);
  button.OnReleased();
  EXPECT_EQ(RaceGridList::categoryFilter, 2);
  // The static would otherwise carry the category into the next test.
  RaceGridList::categoryFilter = 0;
}

TEST_F(ChampionshipPages, NewSeasonWarnsWhileASeasonRuns) {
  ChampionshipButton start(87);
  start.Refresh();
  start.Tick();
  EXPECT_STREQ(start.GetCaption(0), "RESTART");
  // The return value steers the page: -1 holds back the button's page actions while the warning is
  // open, 0 lets them run. The first press asks, the second one confirms.
  EXPECT_EQ(start.OnReleased(), -1);
  EXPECT_EQ(Pages(), std::vector<std::string>{"CHAMPIONSHIP START NEW SEASON WANING"});
  // The first press also sets the race length to 1, limited by the setting's maximum, so the
  // expected value is worked out from that maximum.
  EXPECT_FLOAT_EQ(playerFile.raceLength[GAMETYPE_CHAMPIONSHIP].value,
                  std::min(1.0f, playerFile.raceLength[GAMETYPE_CHAMPIONSHIP].max));
  // Confirmed: the page actions go on.
  EXPECT_EQ(start.OnReleased(), 0);
  EXPECT_EQ(Pages().size(), 1u);

  // A custom championship over asks before it starts again; an official one does not.
  championshipRestartPending = false;
  Running().seasonStatus = SEASON_FINISHED;
  playerFile.champGDB.value.Assign("Championships\\Custom\\Mine.gdb");
  EXPECT_EQ(start.OnReleased(), -1);
  EXPECT_EQ(Pages().back(), "CHAMPIONSHIP CONFIRM NEW SEASON WARNING");
  // Cleared again so that the 0 expected next comes from the official database and not from the
  // question still pending for the custom one.
  championshipRestartPending = false;
  playerFile.champGDB.value.Assign("SIM_OFFICIAL.gdb");
  EXPECT_EQ(start.OnReleased(), 0);
  start.Tick();
  EXPECT_STREQ(start.GetCaption(0), "START");
}

TEST_F(ChampionshipPages, SummaryShowsPositionsAndDashesWithoutASeason) {
  ChampPlayerSeasonSummaryList summary;
  summary.attributeSet = &fonts;
  summary.Refresh();
  summary.Build();
  ASSERT_EQ(summary.RowCount(), 7);
  // The player leads the drivers with 30 points, but Team A is second behind Team B's 32.
  EXPECT_STREQ(summary.GetRowText(0), "\tDriver Position:\t1 / 30");
  EXPECT_STREQ(summary.GetRowText(1), "\tTeam Position:\t2 / 30");
  EXPECT_STREQ(summary.GetRowText(2), "Category:\tFULL");
  EXPECT_STREQ(summary.GetRowFont(3), "F2");
  playerFile.career.seasons.Clear();
  // The rows stay when the season is gone; only their values turn into dashes.
  summary.Build();
  EXPECT_STREQ(summary.GetRowText(0), "\tDriver Position:\t-");
  EXPECT_STREQ(summary.GetRowText(6), "Next Race:\t-");
  summary.attributeSet = nullptr;
}

// One start of the event: the database keys set to "1", the session the season stands at, and the
// session that must begin.
struct SkipCase {
  std::vector<const char *> skips;
  int from, expected;
};

// The championship's next session leaves out what the database skips; the race is never
// skipped, and a session outside practice to warm-up means the race.
TEST_F(ChampionshipPages, StartingTheEventSkipsTheSessionsTheDatabaseLeavesOut) {
  const int keptState = frontEndState;
  // The search goes forward from the season's session to the first one not skipped. With both
  // practices left out, practice 1 leads to qualifying 1. A skip that lies ahead changes nothing,
  // so qualifying 2 stays although the warm-up is left out.
  const SkipCase cases[] = {
      {{"SkipPractice1", "SkipPractice2", "SkipQualifying1", "SkipQualifying2", "SkipWarmup"}, SESSION_PRACTICE1, SESSION_RACE},
      {{"SkipWarmup"}, SESSION_QUALIFY2, SESSION_QUALIFY2},
      {{"SkipWarmup"}, SESSION_WARMUP, SESSION_RACE},
      {{"SkipPractice1", "SkipPractice2"}, SESSION_PRACTICE1, SESSION_QUALIFY1},
      {{}, SESSION_TESTDAY, SESSION_RACE},
  };
  for (const SkipCase &c : cases) {
    // The nodes are remembered to be removed after each case. Left in place, the five skips of the
    // first row would send the second one from qualifying 2 to the race.
    std::vector<DataTreeNode *> added;
    for (const char *key : c.skips) added.push_back(gameDatabase.AddNode(key, "1", nullptr, nullptr));
    Running().raceSession = c.from;
    // No case expects practice 1, so a match below shows that the call has set the session itself.
    game.sessionKind = SESSION_PRACTICE1;
    frontEndState = 0;
    EXPECT_EQ(options.StartChampionshipEvent(), 0);
    EXPECT_EQ(Running().raceSession, c.expected) << c.from << " with " << c.skips.size() << " skips";
    EXPECT_EQ(game.sessionKind, c.expected);
    // The profile's setting has its own limits, so it may hold less than the season and the game
    // do.
    EXPECT_EQ(playerFile.raceSession.value, std::clamp(c.expected, playerFile.raceSession.min, playerFile.raceSession.max));
    EXPECT_EQ(frontEndState, FRONTEND_OUTCOME_START);
    for (DataTreeNode *n : added) gameDatabase.RemoveNode(n);
  }
  frontEndState = keptState;
}

struct EnduranceCase {
  float fraction;
  const char *text;
};

TEST(EnduranceLength, TextsOfTheSteps) {
  // The fraction is a share of 24 hours: 0.3 is 7.2 hours, hence 7 hours and 12 minutes. Without
  // full hours the text keeps the blank before the minutes, as in " 24 Minutes".
  const EnduranceCase cases[] = {{1.0f / 60.0f, " 24 Minutes"}, {1.0f / 24.0f, "1 Hour"}, {0.25f, "6 Hours"},
                                 {1.0f, "24 Hours"},            {0.3f, "7 Hours 12 Minutes"}};
  for (const EnduranceCase &c : cases) EXPECT_EQ(EnduranceLengthSpinBox::LengthText(c.fraction), c.text) << c.fraction;
}

TEST(EnduranceLength, PageShowFindsTheStepOfTheSetting) {
  FloatSetting &s = playerFile.enduranceRaceLength;
  const float kept = s.value;
  EnduranceLengthSpinBox box;
  s.value = 0.25f;
  box.OnPageShow();
  EXPECT_EQ(box.step, 4);
  s.value = 0.3f;
  box.OnPageShow();
  EXPECT_EQ(box.step, 0) << "no step has that length";
  // Step 0 stands for a length outside the list. Going down from it does not wrap but lands on
  // step 1, which is 1/60 of a day or 24 minutes, held within the setting's limits.
  box.Step(false);
  EXPECT_EQ(box.step, 1);
  EXPECT_FLOAT_EQ(s.value, std::max(s.min, std::min(s.max, 1.0f / 60.0f)));
  s.value = kept;
}

TEST(ChampionshipOrdinals, SuffixesByNumber) {
  // 11 to 13 take "th" although they end in the digits of 1st, 2nd and 3rd.
  const std::pair<int, const char *> cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},
                                                {11, "11th"}, {12, "12th"}, {13, "13th"}, {21, "21st"},
                                                {22, "22nd"}, {63, "63rd"}, {71, "71th"}, {72, "72th"}};
  for (const auto &c : cases) EXPECT_EQ(OrdinalText(c.first), c.second) << c.first;
}

// The championship files of the custom folder: one asks for 5000 passes, more than any player
// has, and is listed in the third font with its start buttons disabled.
class ChampionshipFiles : public CatalogueTest {
protected:
  AttributeSet fonts{nullptr};
  std::string keptGdb, keptChamp, keptSeason;
  int keptType = 0;

  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    // The profile is shared by all tests, so the values changed below are copied first and put
    // back in TearDown.
    keptGdb = playerFile.gdb.Get();
    keptChamp = playerFile.champGDB.Get();
    keptSeason = playerFile.seasonFolder.Get();
    keptType = playerFile.settingsType.value;
    config.seasonDir.Set("seasons\\");
    playerFile.seasonFolder.Assign("seasons\\");
    Put("seasons/Championships/Custom/Easy.gdb", "Game Name = Easy Cup\nUnlockPass = 2\n");
    Put("seasons/Championships/Custom/Hard.gdb", "Game Name = Hard Cup\nUnlockPass = 5000\n");
    Put("seasons/Championships/Custom/Plain.gdb", "Game Filter = ZEK\n");
    Put("seasons/SIM_OFFICIAL.gdb", "Game Name = Official\n");
    ASSERT_TRUE(gameDatabase.Load("seasons\\SIM_OFFICIAL.gdb", nullptr));
    playerFile.gameDatabase = &gameDatabase;
    playerFile.gdb.value.Assign("SIM_OFFICIAL.gdb");
    playerFile.settingsType.value = GAMETYPE_CHAMPIONSHIP;
    // Golds count towards a pass requirement, so "Easy" with its 2 passes is open at a pass count
    // of 0, while the 5000 of "Hard" stay out of reach.
    careerProgress.goldCount = PROGRESS_UNLOCK_COUNT;
    careerProgress.passCount = 0;
    // The scan must follow the writing of the files. It finds the three in the custom folder;
    // SIM_OFFICIAL.gdb above it does not count.
    ASSERT_EQ(careerProgress.ScanChampionships(), 3);
    fonts.SetFont(0, "F1");
    fonts.SetFont(2, "F3");
  }
  void TearDown() override {
    playerFile.gdb.value.Assign(keptGdb.c_str());
    playerFile.champGDB.value.Assign(keptChamp.c_str());
    playerFile.seasonFolder.Assign(keptSeason.c_str());
    playerFile.settingsType.value = keptType;
    playerFile.career.Clear();
    careerProgress.unlocks.Clear();
    CatalogueTest::TearDown();
  }
};

TEST_F(ChampionshipFiles, ALockedCustomChampionshipIsListedInTheThirdFontAndCannotStart) {
  ChampionshipList list(UNIQUE_CHAMPIONSHIP_CUSTOM);
  list.attributeSet = &fonts;
  list.OnPageShow();
  ASSERT_EQ(list.RowCount(), 3);
  // A season not begun is its name alone: no status byte the font cannot draw before it.
  EXPECT_STREQ(list.GetRowText(0), "Easy Cup");
  EXPECT_STREQ(list.GetRowFont(0), "F1");
  EXPECT_STREQ(list.GetRowText(1), "Hard Cup");
  EXPECT_STREQ(list.GetRowFont(1), "F3");
  EXPECT_STREQ(list.GetRowText(2), "Championships\\Custom\\Plain.gdb") << "no name: the file";
  EXPECT_STREQ(list.GetRowFont(2), "F1");

  // Choosing the locked one makes it the championship; its start buttons stay disabled.
  list.SelectRow(2, false);
  EXPECT_STREQ(playerFile.champGDB.Get(), "Championships\\Custom\\Hard.gdb");
  // Selecting a row loads its database at once, even for a locked championship; the lock acts on
  // the start buttons alone.
  EXPECT_STREQ(gameDatabase.GetValue("Game Name"), "Hard Cup");
  ChampionshipButton start(87), resume(88), custom(824);
  // The buttons work out their disabled state in Tick, so it has to run before the state is asked
  // for, here and after the next choice.
  for (ChampionshipButton *b : {&start, &resume, &custom}) {
    b->Tick();
    EXPECT_TRUE(b->IsDisabled()) << b->typeIndex;
  }
  // SelectRow counts from 1 while GetRowText counts from 0: the 2 above was "Hard Cup" at index 1,
  // and this is "Easy Cup" at index 0.
  list.SelectRow(1, false);
  start.Tick();
  EXPECT_FALSE(start.IsDisabled());
  list.attributeSet = nullptr;
}

// A finished championship that lifts the school counters opens the championships locked below
// them; the unlock page names one of them per showing.
TEST_F(ChampionshipFiles, FinishedChampionshipListsWhatItUnlockedOnePerShowing) {
  struct Case {
    int oldGold, oldPass, newGold, newPass;
    std::vector<std::string> opened;
  };
  // Golds and passes are added up against "UnlockPass": 1000 + 4000 just reaches the 5000 of
  // "Hard", and 1 + 1 already meets the 2 of "Easy". Only championships closed under the old
  // counters and open under the new ones are listed.
  const Case cases[] = {
      {0, 0, 1000, 0, {"Easy.gdb"}},             // "UnlockPass" 2 met by gold alone; 5000 not
      {0, 0, 1000, 4000, {"Easy.gdb", "Hard.gdb"}},
      {1, 1, 1000, 0, {}},                       // Easy was open already
      {1000, 4000, 0, 0, {}},                    // locking again opens nothing
  };
  for (const Case &c : cases) {
    // Each call starts the list afresh; the third case expects it empty right after the second has
    // put two names in.
    careerProgress.NoteChampionshipUnlocks(c.oldGold, c.oldPass, c.newGold, c.newPass);
    std::vector<std::string> opened;
    // The list itself keeps the place of this walk, so a second walk must not be started inside
    // it.
    for (DynString *n = careerProgress.unlockedChampionships.FirstString(); n;
         n = careerProgress.unlockedChampionships.NextString())
      opened.push_back(n->Get());
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, c.opened) << c.oldGold << "/" << c.oldPass << " -> " << c.newGold << "/" << c.newPass;
  }

  // Through a finished custom championship, with counters below what "Easy" asks.
  playerFile.champGDB.value.Assign("Championships\\Custom\\Hard.gdb");
  // One gold is below the 2 that "Easy" asks, so it is still locked when the championship finishes
  // and the new counters open it.
  careerProgress.goldCount = 1;
  careerProgress.passCount = 0;
  ASSERT_TRUE(careerProgress.FinishChampionship(40.0f, 0));
  ASSERT_EQ(careerProgress.unlockedChampionships.Count(), 1);
  EXPECT_STREQ(careerProgress.unlockedChampionships.StringAt(0)->Get(), "Easy.gdb");

  UnlockList page(810);
  page.attributeSet = &fonts;
  page.OnPageShow();
  ASSERT_EQ(page.RowCount(), 1);
  // The unlock list holds file names, while the page shows the "Game Name" from the file.
  EXPECT_STREQ(page.GetRowText(0), "Easy Cup");
  page.OnPageShow();
  EXPECT_EQ(page.RowCount(), 0) << "each one is shown once";

  // Two at once come one per showing; a file without a name shows its file name.
  Put("seasons/Championships/Custom/Nameless.gdb", "UnlockGold = 3\n");
  // The new file is known only after another scan. 1000 golds then open "Easy" and "Nameless";
  // "Plain" asks for nothing and so was never locked.
  ASSERT_EQ(careerProgress.ScanChampionships(), 4);
  ASSERT_EQ(careerProgress.NoteChampionshipUnlocks(0, 0, 1000, 0), 2);
  std::vector<std::string> shown;
  // Three showings for two names: the last one comes up empty and adds nothing.
  for (int i = 0; i < 3; ++i) {
    page.OnPageShow();
    if (page.RowCount()) shown.push_back(page.GetRowText(0));
  }
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"Easy Cup", "Nameless.gdb"}));
  page.attributeSet = nullptr;
  // TearDown does not clear these two lists, so the test does it for the ones that follow.
  careerProgress.unlockedChampionships.Clear();
  careerProgress.championships.Clear();
}

// Championship databases are chosen with their championship folder; nothing climbs out of it
// and other folders stay refused.
TEST_F(ChampionshipFiles, DatabasesAreChosenWithTheirChampionshipFolderOnly) {
  EXPECT_TRUE(playerFile.SelectGameDatabase("Championships\\Custom\\Easy.gdb"));
  EXPECT_STREQ(gameDatabase.GetValue("Game Name"), "Easy Cup");
  // Four ways to be refused: climbing out with "..", a file that does not exist, a folder other
  // than the custom one, and a folder below it. Each refusal must leave the database chosen before
  // in place.
  for (const char *bad : {"Championships\\Custom\\..\\..\\SIM_OFFICIAL.gdb", "Championships\\Custom\\Missing.gdb",
                          "Championships\\Other\\Easy.gdb", "Championships\\Custom\\Sub\\Easy.gdb"}) {
    EXPECT_FALSE(playerFile.SelectGameDatabase(bad)) << bad;
    EXPECT_STREQ(playerFile.gdb.Get(), "Championships\\Custom\\Easy.gdb") << bad;
  }
}

// The description beside the custom list is the text file of the championship chosen in it,
// found without regard to case, and follows the choice.
TEST_F(ChampionshipFiles, DescriptionFollowsTheChosenChampionship) {
  // The tags give no rows of their own and the empty line becomes "!". The text under the unlock
  // tag is shown as it stands for an open championship.
  Put("seasons/Championships/Custom/easy.TXT", "<HEADER>\nEasy Cup\n\n<TOUNLOCK>\nFor everyone\n");
  Put("seasons/Championships/Custom/Hard.txt", "Hard Cup\n<TOUNLOCK>\n");
  ChampionshipList list(UNIQUE_CHAMPIONSHIP_CUSTOM);
  const OptionsLinks keptLinks = Options::links;
  // The link's lambda captures nothing, so it can reach the local list only through a static
  // pointer.
  static Gizmo *shared = nullptr;
  shared = &list;
  Options::links.uniqueGizmo = [](int n) { return n == UNIQUE_CHAMPIONSHIP_CUSTOM ? shared : nullptr; };
  InfoTextList info(795);
  info.attributeSet = &fonts;
  list.OnPageShow();
  list.SelectRow(1, false);
  // Tick alone notices the new choice; the page need not be shown again.
  info.Tick();
  EXPECT_EQ(info.RowCount(), 3);
  EXPECT_STREQ(info.GetRowText(0), "Easy Cup");
  EXPECT_STREQ(info.GetRowText(1), "!");
  EXPECT_STREQ(info.GetRowText(2), "For everyone") << "an open championship lists no requirement";
  list.SelectRow(2, false);
  info.Tick();
  ASSERT_EQ(info.RowCount(), 3);
  // For a locked championship the unlock tag is replaced by the requirement, with the number taken
  // from "UnlockPass" in its database.
  EXPECT_STREQ(info.GetRowText(1), "Driving School status needed to unlock:");
  EXPECT_STREQ(info.GetRowText(2), "   Zidevazurs complete - 5000");
  list.SelectRow(3, false);
  info.Tick();
  EXPECT_EQ(info.RowCount(), 0) << "no description file";
  Options::links = keptLinks;
  info.attributeSet = nullptr;
}

// The endurance button makes the race weekend an endurance event on the database of 24-hour
// events and lists the events.
TEST_F(ChampionshipFiles, EnduranceButtonTurnsTheWeekendIntoAnEvent) {
  Put("seasons/24H_ONE.gdb", "Game Name = Day One\n");
  Put("seasons/24H_TWO.gdb", "Game Name = Day Two\n");
  const std::string kept24 = playerFile.gdb24H.Get();
  const uint8_t keptEndurance = playerFile.enduranceEvent.value;
  // The second event is the one remembered, so the selection at index 1 below cannot come from a
  // default to the first row.
  playerFile.gdb24H.value.Assign("24H_TWO.gdb");
  // Game type, endurance flag and grid walk all start at other values than the button should set,
  // so each check sees a real change.
  playerFile.settingsType.value = GAMETYPE_PRACTICE;
  playerFile.enduranceEvent.value = 0;
  IntSetting &walk = playerFile.gridWalkthrough[GAMETYPE_RACEWEEKEND];
  const int keptWalk = walk.value;
  walk.value = 0;
  ChampionshipList events(UNIQUE_CHAMPIONSHIP_CUSTOM);  // the event list is built as the custom one
  const OptionsLinks keptLinks = Options::links;
  static Gizmo *shared = nullptr;
  shared = &events;
  Options::links.uniqueGizmo = [](int n) { return n == UNIQUE_ENDURANCE_EVENTS ? shared : nullptr; };
  ChampionshipButton button(861);
  EXPECT_EQ(button.OnReleased(), 0);
  // The expected values pass through the limits of the settings, which may not allow the full
  // value.
  EXPECT_EQ(playerFile.settingsType.value, std::clamp((int)GAMETYPE_RACEWEEKEND, playerFile.settingsType.min,
                                                      playerFile.settingsType.max));
  EXPECT_EQ(playerFile.enduranceEvent.value, std::min<uint8_t>(1, playerFile.enduranceEvent.max));
  EXPECT_EQ(walk.value, std::clamp(1, walk.min, walk.max)) << "the weekend's grid walk";
  // Only the two 24H files are listed, although SIM_OFFICIAL.gdb lies in the same folder.
  ASSERT_EQ(events.RowCount(), 2);
  EXPECT_STREQ(events.GetRowText(0), "Day One");
  EXPECT_STREQ(events.GetRowText(1), "Day Two");
  EXPECT_EQ(events.GetSelectedIndex(), 1) << "the event of the database chosen";
  EXPECT_STREQ(playerFile.gdb.Get(), "24H_TWO.gdb");
  Options::links = keptLinks;
  playerFile.gdb24H.value.Assign(kept24.c_str());
  playerFile.enduranceEvent.value = keptEndurance;
  walk.value = keptWalk;
}

TEST_F(ChampionshipFiles, DatabaseChooserStepsThroughTheSeasonDatabasesAndWraps) {
  Put("seasons/SIM_SECOND.gdb", "Game Name = Second\n");
  Put("seasons/SIM_THIRD.gdb", "Game Filter = ZEK\n");
  // This one lies beside the SIM files but must not become an entry, which leaves three with
  // SIM_OFFICIAL.gdb.
  Put("seasons/OTHER.gdb", "Game Name = Not Listed\n");
  // Outside a championship the choice is also stored in nonChampGDB, which is checked below.
  playerFile.settingsType.value = GAMETYPE_PRACTICE;
  GameDatabaseSpinBox box;
  box.OnPageShow();
  ASSERT_EQ(box.entries.size(), 3u);
  EXPECT_EQ(box.last, 2);
  EXPECT_EQ(box.current, 0);
  EXPECT_STREQ(box.GetText(), "Official");
  box.Step(true);
  EXPECT_STREQ(box.GetText(), "Second");
  EXPECT_STREQ(playerFile.gdb.Get(), "SIM_SECOND.gdb");
  EXPECT_STREQ(playerFile.nonChampGDB.Get(), "SIM_SECOND.gdb");
  box.Step(true);
  EXPECT_STREQ(box.GetText(), "SIM_THIRD.gdb") << "no name: the file";
  // The entries run from 0 to 2, so this step goes from 2 to 0 and the one down after it from 0
  // back to 2.
  box.Step(true);
  EXPECT_STREQ(box.GetText(), "Official") << "past the last: the first";
  box.Step(false);
  EXPECT_STREQ(box.GetText(), "SIM_THIRD.gdb") << "below the first: the last";
}

TEST(ChampionshipAwards, CountersAsTexts) {
  CareerProgress &c = careerProgress;
  // The counters belong to the one global career progress, so each is copied here and written back
  // at the end.
  const int gold = c.goldCount, pass = c.passCount, lessons = c.drivingSchoolLessons, tg = c.trackUnlockGolds,
            tp = c.trackUnlockPasses, files = c.championshipFileCount;
  const float credits = c.credits;
  c.goldCount = 3, c.passCount = 4, c.drivingSchoolLessons = 12;
  c.trackUnlockGolds = 2, c.trackUnlockPasses = 5, c.championshipFileCount = 9, c.credits = 1234.6f;
  // The number picks the text. 800 adds golds and passes, 3 + 4 = 7, against the lessons, whereas
  // 804 shows the 5 track passes alone against the file count. The credits are rounded, 1234.6 to
  // 1235.
  const std::pair<int, const char *> cases[] = {{799, "3"}, {800, "7 of 12"}, {803, "2"}, {804, "5 of 9"}, {805, "1235"}};
  for (const auto &t : cases) {
    AwardText text(t.first);
    text.Tick();
    EXPECT_STREQ(text.GetCaption(0), t.second) << t.first;
  }
  c.goldCount = gold, c.passCount = pass, c.drivingSchoolLessons = lessons;
  c.trackUnlockGolds = tg, c.trackUnlockPasses = tp, c.championshipFileCount = files, c.credits = credits;
}

// The special classes of a database in the class box; the mask's range is opened for the test,
// as the profile schema pins it to the first class.
class ClassSelection : public CatalogueTest {
protected:
  uint32_t keptValue = 0, keptMax = 0;
  int keptType = 0;

  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    UIntSetting &mask = playerFile.gameClassFilterIndex;
    keptValue = mask.value;
    keptMax = mask.max;
    keptType = playerFile.settingsType.value;
    playerFile.settingsType.value = GAMETYPE_PRACTICE;
    // Without the wider maximum the mask could not hold more than the first class. It is put back
    // with the value in TearDown.
    mask.max = 0xFFFFu;
    // The order of the children gives the bits of the mask: Alpha is bit 0, Beta bit 1 and Gamma
    // bit 2.
    DataTreeNode *classes = gameDatabase.AddNode("SpecialClasses", nullptr, nullptr, nullptr);
    gameDatabase.AddNode("ALPHA", "Alpha", nullptr, classes);
    gameDatabase.AddNode("BETA", "Beta", nullptr, classes);
    gameDatabase.AddNode("GAMMA", "Gamma", nullptr, classes);
  }
  void TearDown() override {
    playerFile.gameClassFilterIndex.value = keptValue;
    playerFile.gameClassFilterIndex.max = keptMax;
    playerFile.settingsType.value = keptType;
    CatalogueTest::TearDown();
  }
  // One digit per row from the top, so bit 0 comes first: the mask 0x3 reads "110", the reverse of
  // its binary form. The cast relies on every item of the box being a ClassCheckRow.
  static std::string Checked(const ClassSelectBox &box) {
    std::string s;
    for (ScrollBoxItem *item : box.items) s += static_cast<ClassCheckRow *>(item)->checked ? '1' : '0';
    return s;
  }
};

TEST_F(ClassSelection, RightClickKeepsOneClassAndTheLastTickedStays) {
  playerFile.gameClassFilterIndex.value = 0x3;
  ClassSelectBox box;
  box.OnPageShow();
  ASSERT_EQ(box.items.size(), 3u);
  EXPECT_EQ(box.items[1]->name, "Beta");
  EXPECT_EQ(Checked(box), "110");

  // Index 2 is bit 2, so the mask becomes 0x4 and the two classes ticked before are cleared.
  box.SelectOnly(2);
  EXPECT_EQ(playerFile.gameClassFilterIndex.value, 0x4u);
  EXPECT_EQ(Checked(box), "001");
  box.Toggle(2);  // the last ticked class cannot be cleared
  EXPECT_EQ(playerFile.gameClassFilterIndex.value, 0x4u);
  EXPECT_EQ(Checked(box), "001");
  // Another class may be added to the last one: 0x4 with bit 0 gives 0x5.
  box.Toggle(0);
  EXPECT_EQ(playerFile.gameClassFilterIndex.value, 0x5u);
  EXPECT_EQ(Checked(box), "101");
  box.Toggle(7);  // no such class
  // Bit 7 would fit the opened maximum of 0xFFFF, so it is the number of classes that keeps it
  // out.
  EXPECT_EQ(playerFile.gameClassFilterIndex.value, 0x5u);
}

}  // namespace
