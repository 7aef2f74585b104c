// The career and track statistics texts: lap times, the career table of a profile without races
// and with some, the record list grouped by track and difficulty, and its timed refresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesetup/career.h"
#include "gamesetup/plrfile.h"
#include "gui/attributeset.h"
#include "gui/options.h"
#include "screens/careerstats.h"
#include "screens/infotextlist.h"
#include "sound/sound.h"
#include "tests/app/gamesetup/catalogue_fixture.h"

using namespace ktrn;

namespace {

// Collects the rows as plain text, with tabs between the columns, so that a whole page can be
// compared at once.
std::vector<std::string> Rows(const SelectBoxGizmo &list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list.RowCount(); ++i) rows.push_back(list.GetRowText(i));
  return rows;
}

TEST(CareerStatsTexts, LapTimes) {
  const std::pair<float, const char *> cases[] = {
      {83.4567f, "1:23.457"}, {7.25f, "0:07.250"}, {125.5f, "2:05.500"}, {0.0f, "-:--.---"}, {-3.0f, "-:--.---"}};
  for (const auto &c : cases) EXPECT_EQ(LapTimeText(c.first), c.second) << c.first;
}

// The profile's statistics, put back after each test.
class CareerStatsPages : public ::testing::Test {
protected:
  // Slots 0 and 2 get different font names, so that GetRowFont() shows which of the two a row was
  // given.
  AttributeSet fonts{nullptr};

  void SetUp() override {
    playerFile.career.stats.Clear();
    fonts.SetFont(0, "F1");
    fonts.SetFont(2, "F3");
  }
  void TearDown() override { playerFile.career.stats.Clear(); }

  // Adds one entry for a car on a track at a difficulty, 2 being simulation and 1 pro; a best lap
  // of 0 means no timed lap. The entry is left to the list, which SetUp and TearDown clear.
  static void Stat(const char *track, int mode, const char *car, int laps, float best) {
    auto *t = new PlayerTrackStat();
    t->trackName.Assign(track);
    t->trackFile.Assign((std::string("GAMEDATA\\LOCATIONS\\") + track + ".TRK").c_str());
    t->carDescription.Assign(car);
    t->mode = mode;
    t->totalNumLaps = laps;
    t->bestLapTime = best;
    playerFile.career.stats.trackStats.Append(t, true);
  }
};

TEST_F(CareerStatsPages, AProfileWithoutRacesShowsZerosAndOneEmptyTrackSection) {
  CareerStatsText text;
  text.Refresh();
  // Refresh() also writes to the player file: the setting becomes 1, or its maximum where that is
  // lower.
  EXPECT_EQ(playerFile.displayDriverStats.value, std::min<uint8_t>(1, playerFile.displayDriverStats.max));
  // The first 14 rows are the career table and the last four a track section. With no track on
  // record the section is still there once, with dashes in place of values.
  EXPECT_EQ(Rows(text), (std::vector<std::string>{
                            "Experience:\t0 Laps\t0 Laps\t0 Laps", " ", "Starts:\t0\t0\t0", "Wins:\t0\t0\t0", " ",
                            "Pole Positions:\t0\t0\t0", "Points:\t0\t0\t0", "World Championships:\t0\t0\t0", " ",
                            "Avg. Starting Position:\t0.0\t0.0\t0.0", "Avg. Finish Position:\t0.0\t0.0\t0.0",
                            "Avg. Race Length:\t0.0\t0.0\t0.0", "Avg. Opponent Strength:\t0.0%\t0.0%\t0.0%", "\t",
                            "Circuit:\t-", "Experience:\t-", "Best Lap:\t-", ""}));
}

TEST_F(CareerStatsPages, ColumnsRunSimulationProArcadeAndTracksFollowInListOrder) {
  CareerStats &s = playerFile.career.stats;
  // The arrays are indexed by difficulty, with arcade at 0 and simulation at 2, so the columns run
  // through them backwards.
  s.laps[2] = 120, s.laps[1] = 30, s.laps[0] = 5;
  s.wins[2] = 3;
  // 87.25 is exact in binary, so one decimal place is a true tie; it goes to the even digit and
  // prints as 87.2.
  s.avgOpponentStrength[2] = 87.25f;
  Stat("RaceA", 2, "ZEK Q9", 40, 83.4567f);
  Stat("RaceB", 1, "ZEK Q9", 12, 0.0f);
  CareerStatsText text;
  text.Refresh();
  const std::vector<std::string> rows = Rows(text);
  // The 14 rows of the career table plus four for each of the two tracks.
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows[0], "Experience:\t120 Laps\t30 Laps\t5 Laps");
  EXPECT_EQ(rows[3], "Wins:\t3\t0\t0");
  EXPECT_EQ(rows[12], "Avg. Opponent Strength:\t87.2%\t0.0%\t0.0%");
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 14, rows.end()),
            (std::vector<std::string>{"Circuit:\tRaceA", "Experience:\t40 Laps", "Best Lap:\t1:23.457", "",
                                      "Circuit:\tRaceB", "Experience:\t12 Laps", "Best Lap:\t-:--.---", ""}));

  // This list shows the simulation figures alone and has its own row order: wins are in row 6 here
  // and in row 3 of the table above.
  DisplayCareerStatsList sim;
  sim.Build();
  EXPECT_EQ(Rows(sim)[0], "Experience:\t120 Laps");
  EXPECT_EQ(Rows(sim)[6], "Wins:\t3");
}

TEST_F(CareerStatsPages, RecordListGroupsByTrackAndDifficulty) {
  // The car names are given in lower case on purpose, as the list must show them in capitals.
  Stat("RaceA", 2, "zek q9", 40, 83.4567f);
  Stat("RaceA", 2, "zek r1", 10, 85.0f);
  Stat("RaceA", 1, "zek q9", 5, 0.0f);
  TrackStatsDisplay records;
  records.attributeSet = &fonts;
  records.Refresh();
  // A group's header row also holds its first car, and further cars leave the track column blank.
  // An empty row parts the groups, so the pro header is row 3.
  EXPECT_EQ(Rows(records), (std::vector<std::string>{"RaceA (Sim)\tZEK Q9\t1:23.457", "  \tZEK R1\t1:25.000", "",
                                                     "RaceA (Pro)\tZEK Q9\t-:--.---"}));
  EXPECT_STREQ(records.GetRowFont(0), "F1");
  EXPECT_STREQ(records.GetRowFont(3), "F3") << "pro and novice headers stand out";

  // Shown: the next tick refreshes at once; then every two seconds.
  records.ClearRows();
  records.OnPageShow();
  EXPECT_TRUE(records.Advance(0.0f));
  EXPECT_EQ(records.RowCount(), 4);
  EXPECT_FALSE(records.Advance(1.5f));
  // Now exactly 2 s have passed since the refresh, which is not yet enough; the next 0.1 s goes
  // beyond the interval.
  EXPECT_FALSE(records.Advance(0.5f));
  EXPECT_TRUE(records.Advance(0.1f));
  // The font set belongs to the fixture, so the display lets go of it before being destroyed.
  records.attributeSet = nullptr;
}

TEST_F(CareerStatsPages, PlayerRecordOnTheCurrentTrack) {
  const std::string keptTrack = playerFile.trackDescription.Get();
  Stat("RaceA", 2, "ZEK Q9", 40, 83.4567f);
  PlayerTrackStatsText record;
  // The case differs from the recorded "RaceA" on purpose: the track must be found regardless of
  // it.
  playerFile.trackDescription.Set("racea");
  record.Tick();
  EXPECT_EQ(Rows(record), (std::vector<std::string>{"", "Experience:\t40 Laps", "Best Lap:\t1:23.457"}));
  // A track without an entry gives dashes, and the rows of the previous track must not remain.
  playerFile.trackDescription.Set("RaceZ");
  record.Tick();
  EXPECT_EQ(Rows(record), (std::vector<std::string>{"", "Experience:\t- Laps", "Best Lap:\t-"}));
  playerFile.trackDescription.Set(keptTrack.c_str());
}

// The circuit information of the current track: its facts, then either what unlocks it or the
// player's record on it.
class TrackInfoText : public CatalogueTest {
protected:
  AttributeSet fonts{nullptr};
  DataTreeNode *race = nullptr;
  int keptType = 0;

  void SetUp() override {
    CatalogueTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // set-up would go on with a broken catalogue.
    if (HasFatalFailure()) return;
    keptType = playerFile.settingsType.value;
    playerFile.settingsType.value = GAMETYPE_PRACTICE;
    // Matches mode 2 of the entries added later, so that their lap times count for the record.
    playerFile.difficultyType.value = 2;
    playerFile.career.stats.Clear();
    DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
    race = gameDatabase.AddNode("RaceA", nullptr, nullptr, races);
    gameDatabase.AddNode("Location", "Nowhere", nullptr, race);
    // The commas part driver, time and date, which the page shows on three rows.
    gameDatabase.AddNode("Track Record", "Driver X, 1:20.000, 2005", nullptr, race);
    gameDatabase.AddNode("UnlockPoints", "5000", nullptr, race);
    gameDatabase.AddNode("UnlockGold", "0", nullptr, race);
    // One track, made current. Its race name is the name of the node above, which is how the
    // page's facts can be reached from the track.
    trackDatabase.count = 1;
    SafeCopy(trackDatabase.entries[0].raceName, "RaceA");
    SafeCopy(trackDatabase.entries[0].path, "GAMEDATA\\LOCATIONS\\A\\RaceA");
    trackDatabase.currentIndex = 0;
    fonts.SetFont(0, "F1");
    fonts.SetFont(2, "F3");
  }
  void TearDown() override {
    playerFile.career.stats.Clear();
    playerFile.settingsType.value = keptType;
    CatalogueTest::TearDown();
  }
};

TEST_F(TrackInfoText, ALockedTrackShowsWhatUnlocksItAndAnOpenOneTheRecord) {
  const std::string indent(19, ' ');  // 1.75 times the length of "Lap Record:"
  TrackStatsText info;
  info.attributeSet = &fonts;
  info.OnPageShow();
  const std::vector<std::string> facts = {"Location:\tNowhere", "", "Lap Record:\tDriver X", indent + " 1:20.000",
                                          indent + " 2005", ""};
  std::vector<std::string> locked = facts;
  locked.push_back("Championship status needed to unlock:");
  locked.push_back("   Championship points - 5000 ");
  EXPECT_EQ(Rows(info), locked) << "the gold requirement of 0 is not listed";
  // Six rows of facts and the heading come first, so row 7 is the requirement itself.
  EXPECT_STREQ(info.GetRowFont(7), "F3");

  // The gold requirement is 0 already, so with no points needed either the track is open.
  race->FindChild("UnlockPoints")->SetValue("0");
  auto stat = [](int mode, const char *car, int laps, float best) {
    auto *t = new PlayerTrackStat();
    t->trackName.Assign("RaceA");
    // The file is the current track's path with .TRK added.
    t->trackFile.Assign("GAMEDATA\\LOCATIONS\\A\\RaceA.TRK");
    t->carDescription.Assign(car);
    t->mode = mode;
    t->totalNumLaps = laps;
    t->bestLapTime = best;
    playerFile.career.stats.trackStats.Append(t, true);
  };
  stat(2, "Q9", 10, 90.0f);
  stat(2, "R1", 5, 85.5f);
  stat(1, "Z3", 7, 80.0f);  // another difficulty: laps count, the time does not
  info.OnPageShow();
  std::vector<std::string> open = facts;
  open.push_back("Best Lap: 1:25.500");
  // Laps add up over all three entries, 10 + 5 + 7 = 22. The best lap is taken from the current
  // difficulty only, so R1's 85.5 s wins although Z3 has 80 s.
  open.push_back(indent + "R1");
  open.push_back(indent + "Laps: 22");
  EXPECT_EQ(Rows(info), open);
  info.attributeSet = nullptr;
}

TEST_F(TrackInfoText, LockTextsAndButtonsFollowTheCurrentRace) {
  UnlockList toUnlock(808);
  LockedButton earn(818);
  toUnlock.Tick();
  earn.Tick();
  EXPECT_EQ(Rows(toUnlock), std::vector<std::string>{"LOCKED"});
  EXPECT_FALSE(earn.IsDisabled()) << "the way to the awards is open while the race is locked";
  EXPECT_EQ(earn.gameType, GAMETYPE_CHAMPIONSHIP);
  race->FindChild("UnlockPoints")->SetValue("0");
  toUnlock.Tick();
  EXPECT_EQ(toUnlock.RowCount(), 1) << "rebuilt only when the track changes";
  // No track has this index, so the next Tick() sees a change and rebuilds the list; with the race
  // now open it stays empty.
  toUnlock.shownTrack = -2;
  toUnlock.Tick();
  earn.Tick();
  EXPECT_EQ(toUnlock.RowCount(), 0);
  // With nothing left to unlock, the button leads nowhere useful and is disabled.
  EXPECT_TRUE(earn.IsDisabled());
}

}  // namespace

namespace {

DisplayCareerStatsList *shownCareerList = nullptr;
// Stands in for the page's gizmo lookup. It is a plain function that cannot capture the test's
// list, hence the pointer above; any other number finds nothing.
Gizmo *CareerListOnly(int n) { return n == UNIQUE_CAREER_STATS_LIST ? shownCareerList : nullptr; }

// The flow manager rebuilds the profile pages' statistics after a session, so the rows follow
// the career even though the player (whose change the list watches for) stayed the same.
TEST(CareerStatsRefresh, FrontEndEntryRebuildsTheListFromTheCareer) {
  // The links and the music switch are global, so both are kept here and put back at the end.
  const OptionsLinks kept = Options::links;
  const bool keptMusic = sound.musicOn;
  playerFile.career.stats.Clear();
  DisplayCareerStatsList list;
  list.Build();
  ASSERT_GE(list.RowCount(), 2);
  EXPECT_EQ(std::string(list.GetRowText(1)), "Starts:\t0");

  playerFile.career.stats.races[2] = 7;  // the simulation set
  playerFile.career.stats.laps[2] = 93;
  list.Tick();
  EXPECT_EQ(std::string(list.GetRowText(1)), "Starts:\t0") << "same player: the list alone does not rebuild";

  Options::links.uniqueGizmo = CareerListOnly;
  shownCareerList = nullptr;
  EXPECT_EQ(options.RefreshCareerStats(), 0) << "no list on the page is no error";
  shownCareerList = &list;
  // Entering the front end must refresh the list by itself, without a Tick() or Build() from the
  // test.
  EXPECT_EQ(options.EnterFrontEnd(), 0);
  EXPECT_EQ(std::string(list.GetRowText(0)), "Experience:\t93 Laps");
  EXPECT_EQ(std::string(list.GetRowText(1)), "Starts:\t7");

  // A later change shows through a direct refresh as well, so the rebuild is not limited to the
  // first call.
  playerFile.career.stats.races[2] = 8;
  EXPECT_EQ(options.RefreshCareerStats(), 0);
  EXPECT_EQ(std::string(list.GetRowText(1)), "Starts:\t8");

  // The list is about to go out of scope, so the pointer to it is cleared first.
  shownCareerList = nullptr;
  Options::links = kept;
  sound.musicOn = keptMusic;
  playerFile.career.stats.Clear();
}

}  // namespace
