// The profile and the loaded game database: the working copy takes the race's values, the game
// filter takes the ticked classes, the game's car list follows it, and the computer opponents
// the filters allow are counted.
#include <gtest/gtest.h>

#include <string>

#include "gamesetup/classfilter.h"
#include "tests/app/gamesetup/catalogue_fixture.h"

using namespace ktrn;

namespace {

class GameDatabase : public CatalogueTest {
protected:
  std::string savedTrack, savedVehicle;
  float savedQuickLength = 0.0f;
  uint32_t savedClassIndex = 0;

  void SetUp() override {
    CatalogueTest::SetUp();
    savedTrack = playerFile.trackDescription.Get();
    savedVehicle = playerFile.vehicleFile.Get();
    savedQuickLength = playerFile.raceLength[GAMETYPE_QUICKRACE].value;
    savedClassIndex = playerFile.gameClassFilterIndex.value;
  }
  void TearDown() override {
    playerFile.trackDescription.Set(savedTrack.c_str());
    playerFile.vehicleFile.Set(savedVehicle.c_str());
    playerFile.raceLength[GAMETYPE_QUICKRACE].Set(savedQuickLength);
    playerFile.gameClassFilterIndex.value = savedClassIndex;
    CatalogueTest::TearDown();
  }

  // Cars "Cars\CarN.car" with these class texts.
  static void Cars(const std::vector<std::string> &classes) {
    vehicleDatabase.count = int(classes.size());
    for (size_t i = 0; i < classes.size(); ++i) {
      SafeCopy(vehicleDatabase.entries[i].classes, classes[i].c_str());
      vehicleDatabase.entries[i].path.Assign(("Cars\\Car" + std::to_string(i) + ".car").c_str());
    }
  }
  static void Database(const std::string &text) {
    Put("db.gdb", text);
    ASSERT_TRUE(gameDatabase.Load("db.gdb", nullptr));
  }
};

const char kRing[] =
    "Game Filter = OLD\n"
    "SeasonRaces\n{\n  Ring\n  {\n    RaceLaps = 60\n    RaceTime = 120\n    QualifyLaps = 7\n  }\n}\n";

// The database the game loads at start reaches the profile: the quick race's working copy takes
// the race's values (laps and time scaled by the race length), the name is remembered for
// ordinary play, and the game's car list is built from the database's filter.
TEST_F(GameDatabase, LoadedDatabaseReachesTheWorkingCopy) {
  Cars({"ZEK OLD", "ZEK NEW", "ZEK OLD GTS"});
  Database(kRing);
  playerFile.gdb.Set("db.gdb");
  playerFile.trackDescription.Set("Ring");
  playerFile.raceLength[GAMETYPE_QUICKRACE].Set(0.25f);
  playerFile.settingsType.Set(GAMETYPE_QUICKRACE);

  playerFile.GameDatabaseLoaded(&gameDatabase);
  const int c = GAMETYPE_CURRENT;
  EXPECT_EQ(playerFile.qualifyLaps[c].value, 7);
  EXPECT_EQ(playerFile.raceLaps[c].value, 25);  // 0.25 x 100, whatever the race's own 60
  EXPECT_EQ(playerFile.raceTime[c].value, 30);  // 120 x 0.25
  EXPECT_STREQ(playerFile.nonChampGDB.Get(), "db.gdb");
  EXPECT_EQ(gameFilterList.GetCount(), 2);
  EXPECT_TRUE(gameFilterList.Contains(0) && gameFilterList.Contains(2));
  char filter[64];
  playerFile.allowedVehicles[c].Set("ZEK");
  playerFile.GetVehicleFilter(c, filter, sizeof filter);
  EXPECT_STREQ(filter, "ZEK OLD");

  // Another race of the same database, another track: the defaults where the race says nothing.
  playerFile.trackDescription.Set("Elsewhere");
  playerFile.SetGameType(GAMETYPE_QUICKRACE);
  EXPECT_EQ(playerFile.raceLaps[c].value, 15);
  EXPECT_EQ(playerFile.qualifyLaps[c].value, 12);
}

// With special classes the game filter is the ticked classes, except in the modes that keep
// the database's own filter (championship, replay, driving school).
TEST_F(GameDatabase, GameFilterFollowsTheTickedClasses) {
  Cars({"ZEK OLD", "ZEK FULL", "ZEK GTS"});
  Database(std::string(kRing) + "SpecialClasses\n{\n  FULL = Racing cars\n  GTS = Grand tourers\n}\n");
  playerFile.gameClassFilterIndex.value = 1;  // the first class
  for (int mode : {GAMETYPE_CHAMPIONSHIP, GAMETYPE_REPLAY, GAMETYPE_DRIVINGSCHOOL}) {
    playerFile.settingsType.Set(mode);
    playerFile.GameDatabaseLoaded(&gameDatabase);
    EXPECT_STREQ(gameDatabase.GetValue("Game Filter"), "OLD") << mode;
    EXPECT_EQ(gameFilterList.GetCount(), 1) << mode;
  }
  playerFile.settingsType.Set(GAMETYPE_PRACTICE);
  EXPECT_FALSE(playerFile.SelectGameDatabase("db.gdb")) << "the loaded one: nothing reloads";
  EXPECT_STREQ(gameDatabase.GetValue("Game Filter"), " OR: FULL");
  ASSERT_EQ(gameFilterList.GetCount(), 1);
  EXPECT_TRUE(gameFilterList.Contains(1));
}

// The opponents the filters allow: the player's own car does not count, cars marked NotAI
// never race, the race's AI filter narrows the field unless the database ignores it, and the
// race's car limit (the player among them) caps the count, which is never above 15 otherwise.
TEST_F(GameDatabase, CountsTheOpponentsTheFiltersAllow) {
  struct Case {
    const char *extra;   // database text beside the race
    const char *race;    // the race's own keys
    int cars;            // racing cars "ZEK AI", every third one "FAST" too
    const char *player;  // the player's car
    int expected;
  };
  const char *other = "Cars\\Other.car";
  const Case cases[] = {
      {"", "", 16, other, 15},                                        // 16 opponents, capped
      {"", "", 16, "cars\\CAR0.car", 15},                           // the player's car (any case)
      {"", "", 5, "Cars\\Car4.car", 4},
      {"", "Max Vehicles = 4\n", 16, other, 3},                      // the race's limit, player in
      {"", "Max Vehicles = 40\n", 16, other, 16},                    // never above 16
      {"", "AI Vehicle Filter = FAST\n", 9, "Cars\\Car0.car", 2},  // cars 0, 3 and 6
      {"IgnoreTrackFilter = 1\n", "AI Vehicle Filter = FAST\n", 9, "Cars\\Car0.car", 8},
      {"", "Max Vehicles = 0\n", 5, other, 0},                       // never below 0
  };
  for (const Case &c : cases) {
    gameDatabase.Clear();
    std::vector<std::string> classes;
    for (int i = 0; i < c.cars; ++i) classes.push_back(i % 3 == 0 ? "ZEK AI FAST" : "ZEK AI");
    classes.push_back("ZEK NotAI SafetyCar");
    Cars(classes);
    Database(std::string("Game Filter = ZEK\n") + c.extra + "SeasonRaces\n{\n  Ring\n  {\n" + c.race + "  }\n}\n");
    trackDatabase.count = 1;
    trackDatabase.currentIndex = 0;
    SafeCopy(trackDatabase.entries[0].raceName, "Ring");
    playerFile.vehicleFile.Set(c.player);
    EXPECT_EQ(playerFile.CountAIOpponents(), c.expected) << c.extra << c.race << c.cars << " " << c.player;
  }
}

// Saves are traced, but not while a session runs: the profile asks the game for its phase.
TEST_F(GameDatabase, SavesAreQuietWhileTheSessionRuns) {
  StartTrace(2);
  PlayerFile profile;
  profile.SetSaveFolder((folder + "/").c_str());
  ASSERT_EQ(profile.Create("Quiet"), 0);
  const int saved = game.phase;
  game.phase = PHASE_RUN;
  EXPECT_EQ(profile.Save(1), 0);
  game.phase = PHASE_SETUP;
  const std::string before = TraceText();
  EXPECT_EQ(profile.Save(1), 0);
  game.phase = saved;
  const std::string after = TraceText();
  auto count = [](const std::string &text) {
    size_t n = 0;
    for (size_t at = text.find("Attempting to save"); at != std::string::npos; at = text.find("Attempting to save", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(before), 1u) << "only Create's save; the running session's was quiet";
  EXPECT_EQ(count(after), 2u);
}

}  // namespace
