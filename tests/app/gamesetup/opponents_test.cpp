// The session generator: drawing the field from the allowed cars (spread, class quotas, the
// player's car, "FASTEST"), the filters it draws from, filling the slots per game mode, the
// safety car's slot, the starting grid and the qualifying list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/crand.h"
#include "shell/game.h"
#include "tests/app/gamesetup/opponent_field_fixture.h"

using namespace ktrn;

namespace {

const char kNoVehicles[] = "No vehicles exist that satisfy filter passed to GenerateOpponents";

class Opponents : public OpponentFieldTest {
protected:
  // Five racing cars (files 1..5, numbers 1..5), a course car and the safety car.
  void FiveCars() {
    Cars({{1, "1", "ZEK FULL", "Ann", "100"},
          {2, "2", "ZEK FULL", "Bea", "101"},
          {3, "3", "ZEK FULL", "Cid", "102"},
          {4, "4", "ZEK FULL", "Dot", "103"},
          {5, "5", "ZEK FULL", "Eve", "104"},
          {6, "6", "ZEK NotAI", "Fay", nullptr},
          {0, "99", "ZEK NotAI SafetyCar", "Safe", nullptr}});
  }
  static std::vector<int> ListIndices() {
    std::vector<int> out;
    for (int i = 0; i < gameFilterList.GetCount(); ++i) out.push_back(gameFilterList.GetIndexAt(i));
    return out;
  }
};

// A field has no twins: each car comes up once at most, never the player's own car nor a car
// that shares its file, its number or a driver with a car already in the field. Too few
// different cars cut the field to them, with a line in the trace.
TEST_F(Opponents, EachCarOnceNeverThePlayersOrATwinAndTooFewCutTheField) {
  StartTrace(1);
  Cars({{1, "1", "ZEK FULL", "Ann", nullptr},
        {2, "2", "ZEK FULL", "Bea", nullptr},
        {3, "3", "ZEK FULL", "Cid", nullptr},  // the player's
        {4, "4", "ZEK FULL", "Dot", nullptr},
        {5, "5", "ZEK FULL", "Eve", nullptr},
        {7, "3", "ZEK FULL", "Gil", nullptr},  // the player's number
        {8, "8", "ZEK FULL", "cid", nullptr},  // the player's driver, in another case
        {9, "9", "ZEK FULL", "Ann", nullptr},  // Ann drives car 1 too
        {6, "6", "ZEK NotAI", "Fay", nullptr},
        {0, "99", "ZEK NotAI SafetyCar", "Safe", nullptr}});
  const std::string player = CarPath(3);
  for (bool fastest : {false, true}) {
    if (fastest) gameDatabase.AddNode("FieldSelection", "fastest", nullptr, nullptr);
    std::set<int> anns;
    for (uint32_t seed : {1u, 7u, 12345u, 99u}) {
      for (int wanted : {2, 4, 9}) {
        Seed(seed);
        PtrList field;
        // Four different cars besides the player's: 2, 4, 5 and one of Ann's.
        EXPECT_EQ(GenerateOpponents(field, wanted, player.c_str(), "ZEK"), std::min(wanted, 4)) << wanted;
        std::map<int, int> counts = Counts(field);
        for (const auto &c : counts) EXPECT_EQ(c.second, 1) << "car " << c.first << " seed " << seed;
        EXPECT_EQ(counts.count(Index(3)) + counts.count(Index(7)) + counts.count(Index(8)), 0u)
            << "the player's car and its twins stay out";
        EXPECT_LE(counts.count(Index(1)) + counts.count(Index(9)), 1u) << "one of Ann's cars";
        EXPECT_EQ(counts.count(Index(6)) + counts.count(Index(0)), 0u) << "course cars never race";
        if (wanted == 4) {
          EXPECT_EQ(counts.count(Index(2)) + counts.count(Index(4)) + counts.count(Index(5)), 3u);
          anns.insert(counts.count(Index(1)) ? 1 : 9);
        }
      }
    }
    // By chance either of Ann's cars; without chance always the first of the list.
    EXPECT_EQ(anns.size(), fastest ? 1u : 2u);
  }
  const std::string trace = TraceText();
  EXPECT_NE(trace.find(": Only 5 different cars for a field of 10: the field is cut to them"), std::string::npos)
      << trace;
}

// A class over its quota falls behind every other car once its count passes the limit.
TEST_F(Opponents, AClassOverItsQuotaFallsBehindOnceItsCountPassesTheLimit) {
  Cars({{1, "1", "ZEK BRAVO", "Ann", nullptr},
        {2, "2", "ZEK BRAVO", "Bea", nullptr},
        {3, "3", "ZEK BRAVO", "Cid", nullptr},
        {4, "4", "ZEK BRAVO", "Dot", nullptr},
        {5, "5", "ZEK ALPHA", "Eve", nullptr},
        {6, "6", "ZEK BRAVOS", "Fay", nullptr},  // not of the class: the word differs
        {7, "7", "ZEK ALPHA", "Gil", nullptr},
        {8, "8", "ZEK ALPHA", "Hal", nullptr}});
  DataTreeNode *race = Race();
  RaceList(race, "Max Vehicles Per Class", {{"bravo", "1"}});
  struct Case {
    std::string player;
    int most;  // BRAVO cars drawn in 4 at most
  };
  // The player's own BRAVO car counts against the quota from the start.
  const Case cases[] = {{"", 2}, {CarPath(4), 1}};
  for (const Case &c : cases) {
    bool reached = false;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      Seed(seed);
      PtrList field;
      ASSERT_EQ(GenerateOpponents(field, 4, c.player.c_str(), "ZEK"), 4);
      std::map<int, int> counts = Counts(field);
      const int bravo = int(counts.count(Index(1)) + counts.count(Index(2)) + counts.count(Index(3)) + counts.count(Index(4)));
      EXPECT_LE(bravo, c.most) << c.player << " seed " << seed;
      if (bravo == c.most) reached = true;
    }
    EXPECT_TRUE(reached) << "the class takes its quota's share first: " << c.player;
  }
  // Without the quota the class takes its share like any other.
  gameDatabase.Clear();
  Race();
  bool more = false;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Seed(seed);
    PtrList field;
    ASSERT_EQ(GenerateOpponents(field, 4, "", "ZEK"), 4);
    std::map<int, int> counts = Counts(field);
    if (counts.count(Index(1)) + counts.count(Index(2)) + counts.count(Index(3)) + counts.count(Index(4)) > 2) more = true;
  }
  EXPECT_TRUE(more);
}

TEST_F(Opponents, AbilitiesOrderTheFieldAndFastestRemovesChanceAndSpread) {
  Cars({{1, "1", "ZEK FULL", "Ann", "102"},
        {2, "2", "ZEK FULL", "Bea", "100"},
        {3, "3", "ZEK FULL", "Cid", "101"},
        {4, "4", "ZEK FULL TWIN", "Dot", nullptr},
        {5, "5", "ZEK FULL TWIN", "Eve", nullptr}});
  DataTreeNode *ann = gameDatabase.AddNode("Ann", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("QualifyingAbility", "0.5", nullptr, ann);
  DataTreeNode *bea = gameDatabase.AddNode("bea", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("QualifyingAbility", "3", nullptr, bea);
  gameDatabase.AddNode("Cid", nullptr, nullptr, nullptr);  // a driver without an ability: 1.0

  // By chance: each ability within 0.2 of its driver's, the list ascending.
  Seed(5);
  PtrList field;
  ASSERT_EQ(GenerateOpponents(field, 5, "", "ZEK"), 5);
  std::vector<float> abilities = Abilities(field);
  EXPECT_TRUE(std::is_sorted(abilities.begin(), abilities.end()));
  bool spread = false;
  for (void *item = field.MoveFirst(); item; item = field.MoveNext()) {
    const OpponentEntry *e = static_cast<OpponentEntry *>(item);
    const VehicleEntry &car = vehicleDatabase.entries[e->vehicleIndex];
    const float base = car.comparativeTime * 1000.0f;
    if (!strcmp(car.driver, "Ann") || !strcmp(car.driver, "Bea")) {
      const float own = base + (car.driver[0] == 'A' ? 0.5f : 3.0f);
      EXPECT_NEAR(e->ability, own, 0.2001f) << car.driver;
      if (e->ability != own) spread = true;
    } else {
      EXPECT_FLOAT_EQ(e->ability, base + 1.0f) << car.driver << ": no data, no spread";
    }
  }
  EXPECT_TRUE(spread);

  // "FASTEST": the same field whatever the seed, exact abilities, slowest pace first.
  gameDatabase.AddNode("FieldSelection", "FASTEST", nullptr, nullptr);
  for (uint32_t seed : {5u, 6u}) {
    Seed(seed);
    const uint32_t position = randomSource.position;
    ASSERT_EQ(GenerateOpponents(field, 5, "", "ZEK"), 5);
    EXPECT_EQ(randomSource.position, position) << "no spread is drawn";
    // Drawn 1, 2, 3, 4, 5.
    const std::vector<float> expected = {1001.0f, 1001.0f, 1003.0f, 1011.0f, 1020.5f};
    abilities = Abilities(field);
    ASSERT_EQ(abilities.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(abilities[i], expected[i], 0.001f) << i;
  }
  // Equal abilities: of two halves merged, the entry of the second goes first, so cars 4 and
  // 5, drawn in that order, come out the other way round.
  ASSERT_EQ(GenerateOpponents(field, 2, "", "TWIN"), 2);
  EXPECT_EQ(static_cast<OpponentEntry *>(field.ItemAt(0))->vehicleIndex, Index(5));
  EXPECT_EQ(static_cast<OpponentEntry *>(field.ItemAt(1))->vehicleIndex, Index(4));
}

TEST_F(Opponents, TheTrackFilterNarrowsTheGameFilterUnlessSomethingSetsItAside) {
  Cars({{1, "1", "ZEK FULL BRAVO", "Ann", nullptr},
        {2, "2", "ZEK FULL", "Bea", nullptr},
        {3, "3", "ZEK FULL BRAVO", "Cid", nullptr},
        {4, "4", "ZEK NotAI BRAVO", "Dot", nullptr}});
  const std::vector<int> all = {Index(1), Index(2), Index(3)}, bravo = {Index(1), Index(3)};
  struct Case {
    const char *what;
    bool race;
    const char *aiFilter;  // null: none
    const char *gdb;
    bool ignoreNode;
    int mode;
    std::vector<int> expected;
  };
  StartTrace(1);
  const Case cases[] = {
      {"the race's filter", true, "BRAVO", "SIM_OFFICIAL.gdb", false, GAMETYPE_QUICKRACE, bravo},
      {"IgnoreTrackFilter", true, "BRAVO", "SIM_OFFICIAL.gdb", true, GAMETYPE_QUICKRACE, all},
      {"a _SC_ database", true, "BRAVO", "ZEK_SC_2.gdb", false, GAMETYPE_QUICKRACE, all},
      {"a _SM_ database", true, "BRAVO", "ZEK_SM_.gdb", false, GAMETYPE_QUICKRACE, all},
      {"the championship", true, "BRAVO", "SIM_OFFICIAL.gdb", false, GAMETYPE_CHAMPIONSHIP, all},
      {"no current race", false, "BRAVO", "SIM_OFFICIAL.gdb", false, GAMETYPE_QUICKRACE, all},
      {"a race without a filter", true, nullptr, "SIM_OFFICIAL.gdb", false, GAMETYPE_QUICKRACE, all},
      {"a filter that leaves nothing", true, "NOSUCH", "SIM_OFFICIAL.gdb", false, GAMETYPE_QUICKRACE, all},
  };
  for (const Case &c : cases) {
    gameDatabase.Clear();
    trackDatabase.Clear();
    if (c.race) {
      std::map<std::string, std::string> values;
      if (c.aiFilter) values["AI Vehicle Filter"] = c.aiFilter;
      Race(values);
    }
    if (c.ignoreNode) gameDatabase.AddNode("IgnoreTrackFilter", nullptr, nullptr, nullptr);
    playerFile.gdb.value.Assign(c.gdb);
    playerFile.settingsType.value = c.mode;
    PtrList field;
    EXPECT_EQ(GenerateOpponents(field, 2, "", "ZEK"), 2) << c.what;
    EXPECT_EQ(ListIndices(), c.expected) << c.what;
  }

  // Nothing left: the message, nothing drawn, and the slots stay as they were.
  playerFile.settingsType.value = GAMETYPE_QUICKRACE;
  slots[1].SetControl(CONTROL_AI);
  slots[1].SetVehicle(Index(2));
  dynMan.usedCount = 3;
  playerFile.vehicleFile.value.Assign(CarPath(1).c_str());
  SetupOpponentSlots("NOSUCH");
  EXPECT_EQ(slots[1].vehicleIndex, Index(2));
  EXPECT_EQ(slots[2].GetControl(), CONTROL_NONE);
  EXPECT_EQ(slots[0].vehicleIndex, Index(1)) << "the profile's car still takes slot 0";
  PtrList field;
  EXPECT_EQ(GenerateOpponents(field, 2, "", "NOSUCH"), 0);
  EXPECT_EQ(field.Count(), 0);
  const std::string trace = TraceText();
  EXPECT_NE(trace.find(std::string(": ") + kNoVehicles + "\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(": Could not find vehicle data for player"), std::string::npos) << "no car named, none missing";
  EXPECT_EQ(GenerateOpponents(field, 2, "Cars\\Gone.car", "ZEK"), 2);
  EXPECT_NE(TraceText().find(": Could not find vehicle data for player"), std::string::npos) << "a car named, not there";
}

TEST_F(Opponents, TheGameModeDecidesTheNumberOfCarsAndSlotZeroHoldsTheProfilesCar) {
  FiveCars();
  playerFile.vehicleFile.value.Assign(CarPath(2).c_str());
  struct Case {
    int mode;
    int testDay;
    bool localPlayer;
    int wanted;
    std::set<int> counts;  // possible used counts afterwards
  };
  // Five different racing cars: a field of more is cut to five, the profile's car and four.
  const Case cases[] = {
      {GAMETYPE_PRACTICE, 1, true, 8, {1}},        {GAMETYPE_PRACTICE, 0, true, 8, {3, 4, 5}},
      {GAMETYPE_PRACTICE, 0, false, 1, {3, 4, 5}}, {GAMETYPE_TIMETRIAL, 0, true, 8, {1}},
      {GAMETYPE_DRIVINGSCHOOL, 0, false, 8, {1}},  {GAMETYPE_QUICKRACE, 0, true, 4, {4}},
      {GAMETYPE_QUICKRACE, 0, true, 8, {5}},       {GAMETYPE_QUICKRACE, 0, false, 6, {5}},
      {GAMETYPE_RACEWEEKEND, 1, false, 16, {5}},
  };
  std::set<int> practiceCounts;
  for (const Case &c : cases) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      FreshSlots();
      Seed(seed * 7919u);
      playerFile.settingsType.value = c.mode;
      playerFile.privateTestDay.value = c.testDay;
      dynMan.hasLocalPlayer = c.localPlayer;
      dynMan.usedCount = c.wanted;
      SetupOpponentSlots("ZEK");
      const int n = dynMan.usedCount;
      ASSERT_EQ(c.counts.count(n), 1u) << c.mode << " " << n;
      if (c.counts.size() > 1) practiceCounts.insert(n);
      EXPECT_EQ(dynMan.SortSlots(), n) << "exactly the session's cars are in use";
      EXPECT_EQ(slots[0].GetControl(), c.localPlayer ? CONTROL_PLAYER : CONTROL_AI);
      EXPECT_EQ(slots[0].vehicleIndex, Index(2));
      float ability;
      EXPECT_FALSE(GetDrawnAbility(0, &ability));
      std::set<int> cars = {slots[0].vehicleIndex};
      for (int s = 1; s < n; ++s) {
        EXPECT_EQ(slots[s].GetControl(), CONTROL_AI) << s;
        EXPECT_EQ(slots[s].slotIndex, s);
        EXPECT_TRUE(GetDrawnAbility(s, &ability)) << s;
        EXPECT_NE(slots[s].vehicleIndex, Index(6));
        EXPECT_TRUE(cars.insert(slots[s].vehicleIndex).second) << "no car twice, slot " << s;
      }
      for (int s = n; s < FIELD_SLOT_COUNT; ++s) EXPECT_EQ(slots[s].GetControl(), CONTROL_NONE) << s;
      // The drawn field is slowest first (slot 0 holds the profile's car in any case).
      for (int s = 2; s < n; ++s) {
        float before = 0.0f, now = 0.0f;
        ASSERT_TRUE(GetDrawnAbility(s - 1, &before) && GetDrawnAbility(s, &now));
        EXPECT_LE(before, now) << s;
      }
    }
  }
  EXPECT_EQ(practiceCounts, std::set<int>({3, 4, 5})) << "practice brings three to five cars";
}

TEST_F(Opponents, TheSafetyCarTakesSlot16UnderTheControlOfTheSession) {
  struct Case {
    int replayMode, authority, control;
  };
  const Case cases[] = {{REPLAY_OFF, 3, CONTROL_AI}, {REPLAY_OFF, 2, CONTROL_REMOTE}, {REPLAY_VIEWING, 2, CONTROL_REPLAY}};
  Cars({{1, "1", "ZEK FULL", "Ann", nullptr}, {2, "2", "ZEK FULL", "Bea", nullptr}, {0, "0", "ZEK NotAI", "Safe", nullptr}});
  // Any case of the name finds it; here it sorts first by number, so move it behind.
  std::swap(vehicleDatabase.entries[0], vehicleDatabase.entries[2]);
  vehicleDatabase.entries[2].path.Assign("GameData\\Teams\\TrackVehicles\\SafetyCar\\safetyCar.car");
  for (const Case &c : cases) {
    FreshSlots();
    game.replayMode = c.replayMode;
    game.authority = c.authority;
    SetupExtraSlots();
    EXPECT_EQ(dynMan.safetyCarCount, 1);
    EXPECT_EQ(slots[SAFETY_CAR_SLOT].GetControl(), c.control);
    EXPECT_EQ(slots[SAFETY_CAR_SLOT].slotIndex, 16);
    EXPECT_EQ(slots[SAFETY_CAR_SLOT].vehicleIndex, 2);
    EXPECT_STREQ(slots[SAFETY_CAR_SLOT].drivers[0].name, "Safe");
  }
  // Without a safety car the first car stands in; without cars there is no extra slot.
  vehicleDatabase.count = 2;
  FreshSlots();
  SetupExtraSlots();
  EXPECT_EQ(dynMan.safetyCarCount, 1);
  EXPECT_EQ(slots[SAFETY_CAR_SLOT].vehicleIndex, 0);
  vehicleDatabase.count = 0;
  FreshSlots();
  SetupExtraSlots();
  EXPECT_EQ(dynMan.safetyCarCount, 0);
  EXPECT_EQ(slots[SAFETY_CAR_SLOT].GetControl(), CONTROL_NONE);
}

class Grid : public Opponents {
protected:
  // Eight cars in slots 0..7 with the drivers "D0".."D7" and these car numbers; slot 0 the
  // local player's when asked.
  void Field(bool localPlayer, const std::vector<int> &numbers = {}) {
    FreshSlots();
    dynMan.hasLocalPlayer = localPlayer;
    for (int s = 0; s < 8; ++s) {
      slots[s].SetControl(s == 0 && localPlayer ? CONTROL_PLAYER : CONTROL_AI);
      slots[s].SetDriverName(0, ("D" + std::to_string(s)).c_str(), false);
      slots[s].number = numbers.empty() ? s + 10 : numbers[s];
    }
    dynMan.usedCount = 8;
    dynMan.SortSlots();
  }
  static std::vector<int> GridOf() {
    std::vector<int> out;
    for (int s = 0; s < 8; ++s) {
      EXPECT_EQ(slots[s].scoring.position, slots[s].scoring.gridPosition) << "scoring follows the grid, slot " << s;
      out.push_back(slots[s].scoring.gridPosition);
    }
    return out;
  }
};

TEST_F(Grid, TheStartPositionPlacesThePlayerAndTheOthersFillInSlotOrder) {
  playerFile.settingsType.value = GAMETYPE_QUICKRACE;
  struct Case {
    int start;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {1, {1, 2, 3, 4, 5, 6, 7, 8}},
      {3, {3, 1, 2, 4, 5, 6, 7, 8}},
      {8, {8, 1, 2, 3, 4, 5, 6, 7}},
      {16, {8, 1, 2, 3, 4, 5, 6, 7}},
      {20, {8, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case &c : cases) {
    Field(true);
    PlaceGridFromStartPosition(c.start);
    EXPECT_EQ(GridOf(), c.expected) << c.start;
    EXPECT_FLOAT_EQ(slots[0].scoring.gridTime, -1.0f);
  }
  // The profile pins its own setting to 16: the player starts last.
  Field(true);
  playerFile.quickRaceStartPosition.Set(3);
  PlaceGridFromSettings();
  EXPECT_EQ(GridOf()[0], 8);

  // 0: anywhere on the grid by chance in a quick race; at the front of a championship.
  std::set<int> seen;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Seed(seed);
    Field(true);
    PlaceGridFromStartPosition(0);
    std::vector<int> grid = GridOf();
    seen.insert(grid[0]);
    std::sort(grid.begin(), grid.end());
    EXPECT_EQ(grid, std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8}));
  }
  EXPECT_GE(seen.size(), 5u);
  playerFile.settingsType.value = GAMETYPE_CHAMPIONSHIP;
  Field(true);
  PlaceGridFromStartPosition(0);
  EXPECT_EQ(GridOf()[0], 1);

  // Without a local player the slot order is the grid; outside modes 1..5 nothing is placed.
  playerFile.settingsType.value = GAMETYPE_QUICKRACE;
  Field(false);
  PlaceGridFromStartPosition(5);
  EXPECT_EQ(GridOf(), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8}));
  playerFile.settingsType.value = GAMETYPE_TIMETRIAL;
  Field(true);
  slots[3].scoring.gridPosition = 42;
  PlaceGridFromStartPosition(1);
  EXPECT_EQ(slots[3].scoring.gridPosition, 42);
}

TEST_F(Grid, TheQualifyingListOrdersTheGridAndNamesTheCars) {
  Cars({{1, "1", "ZEK", "D2", nullptr}, {2, "2", "ZEK", "Me", nullptr}, {3, "3", "ZEK", "D5", nullptr}});
  DataTreeNode *race = Race();
  // "Me" is the player's name from the profile; D7 and D6 have no entry; D4's time is too short.
  RaceList(race, "Qualifying", {{"d5", "61.5"}, {"Me", "62"}, {"D2", "62.25"}, {"D4", "9.9"}, {"D1", "70"}, {"D3", "71"},
                                {"D0", "72"}});
  playerFile.settingsType.value = GAMETYPE_RACEWEEKEND;
  playerFile.driverName.value.Assign("me");
  Field(true);
  PlaceGridFromStartPosition(17);
  EXPECT_EQ(GridOf(), std::vector<int>({2, 5, 3, 6, 4, 1, 7, 8}));
  const float times[] = {62.0f, 70.0f, 62.25f, 71.0f, -1.0f, 61.5f, -1.0f, -1.0f};
  for (int s = 0; s < 8; ++s) EXPECT_FLOAT_EQ(slots[s].scoring.gridTime, times[s]) << s;

  EXPECT_EQ(GetQualifyingPosition("D1"), 5);
  EXPECT_EQ(GetQualifyingPosition("nobody"), 16);
  EXPECT_EQ(GetQualifyingPosition(nullptr), 16);
  EXPECT_FLOAT_EQ(GetQualifyingTime("D4"), -1.0f);
  EXPECT_FLOAT_EQ(GetQualifyingTime("nobody"), -1.0f);
  EXPECT_EQ(GetQualifyingVehicle(0), Index(3)) << "entry 1: d5 drives car 3";
  EXPECT_EQ(GetQualifyingVehicle(3), Index(1));
  EXPECT_EQ(GetQualifyingVehicle(2), Index(2));
  EXPECT_EQ(GetQualifyingVehicle(4), 0) << "nobody drives for D4";
  EXPECT_EQ(GetQualifyingVehicle(99), 0);

  // A list past 16 entries is read no further.
  std::vector<std::pair<std::string, std::string>> long17;
  for (int i = 1; i <= 17; ++i) long17.push_back({"Q" + std::to_string(i), "80"});
  gameDatabase.Clear();
  race = Race();
  RaceList(race, "Qualifying", long17);
  EXPECT_EQ(GetQualifyingPosition("Q16"), 16);
  EXPECT_FLOAT_EQ(GetQualifyingTime("Q16"), 80.0f);
  EXPECT_FLOAT_EQ(GetQualifyingTime("Q17"), -1.0f);

  // Without a list everybody is 16th and the slot order decides.
  gameDatabase.Clear();
  Field(true);
  PlaceGridFromStartPosition(17);
  EXPECT_EQ(GridOf(), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Grid, ByCarNumberTheSmallestNumbersStartFirst) {
  Field(false, {7, 3, 12, 3, 999, 1, 40, 2});
  slots[4].scoring.gridPosition = 42;
  PlaceGridByCarNumber();
  EXPECT_EQ(slots[5].scoring.gridPosition, 1);
  EXPECT_EQ(slots[7].scoring.gridPosition, 2);
  EXPECT_EQ(slots[1].scoring.gridPosition, 3) << "on equal numbers the lower slot first";
  EXPECT_EQ(slots[3].scoring.gridPosition, 4);
  EXPECT_EQ(slots[0].scoring.gridPosition, 5);
  EXPECT_EQ(slots[2].scoring.gridPosition, 6);
  EXPECT_EQ(slots[6].scoring.gridPosition, 7);
  EXPECT_EQ(slots[4].scoring.gridPosition, 42) << "999 has no place by number";
  EXPECT_EQ(slots[6].scoring.position, 7);
}

}  // namespace

namespace {

class SessionField : public Opponents {};

// The dynamics manager's Init generates the field unless the slots were prepared, puts the
// safety car in slot 16 and sets the grid; the same seed gives the same field.
TEST_F(SessionField, InitGeneratesTheFieldTheSafetyCarAndTheGrid) {
  FiveCars();
  Race({{"AI Vehicle Filter", "FULL"}});
  playerFile.vehicleFile.value.Assign(CarPath(1).c_str());
  playerFile.settingsType.value = GAMETYPE_QUICKRACE;
  playerFile.noPlayer = 1;
  std::vector<int> first;
  for (int run = 0; run < 2; ++run) {
    FreshSlots();
    Seed(77);
    dynMan.usedCount = 4;
    dynMan.SortSlots();
    dynMan.Init();
    EXPECT_EQ(dynMan.hasLocalPlayer, 0);
    ASSERT_EQ(dynMan.usedCount, 4);
    std::vector<int> field;
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(dynMan.order[i], &slots[i]);
      EXPECT_EQ(slots[i].GetControl(), CONTROL_AI);
      EXPECT_EQ(slots[i].scoring.gridPosition, i + 1);
      EXPECT_NE(slots[i].vehicleIndex, Index(6));
      EXPECT_NE(slots[i].vehicleIndex, Index(0));
      field.push_back(slots[i].vehicleIndex);
    }
    EXPECT_EQ(slots[0].vehicleIndex, Index(1));
    EXPECT_EQ(slots[4].GetControl(), CONTROL_NONE);
    EXPECT_EQ(dynMan.safetyCarCount, 1);
    EXPECT_EQ(slots[SAFETY_CAR_SLOT].vehicleIndex, Index(0));
    EXPECT_EQ(slots[SAFETY_CAR_SLOT].scoring.gridPosition, 16);
    if (run == 0) first = field;
    else EXPECT_EQ(field, first) << "the same seed, the same field";
    dynMan.Post();
  }

  // Prepared slots are kept as they are: no field is drawn.
  FreshSlots();
  slots[3].SetControl(CONTROL_AI);
  slots[3].SetVehicle(Index(5));
  dynMan.usedCount = 1;
  dynMan.SortSlots();
  dynMan.slotsPrepared = 1;
  dynMan.Init();
  EXPECT_EQ(dynMan.usedCount, 1);
  EXPECT_EQ(dynMan.order[0], &slots[3]);
  EXPECT_EQ(slots[3].vehicleIndex, Index(5));
  EXPECT_EQ(slots[0].GetControl(), CONTROL_NONE);
  dynMan.Post();
  playerFile.noPlayer = 0;
}

// With a seed (the game's seed=, zektool grid --seed) the field and its grid are drawn from the
// seed alone, whatever was drawn before them, and the program's random streams go on as if the
// draw had not been made: a tool shows the field the game gets.
TEST_F(SessionField, WithASeedTheFieldComesFromTheSeedAlone) {
  FiveCars();
  playerFile.vehicleFile.value.Assign(CarPath(1).c_str());
  playerFile.settingsType.value = GAMETYPE_QUICKRACE;
  playerFile.quickRaceStartPosition.value = 0;  // a random place for the player
  std::vector<int> first;
  for (int drawnBefore : {0, 7, 30}) {
    FreshSlots();
    randomSource.Seed(42);
    randomSource.Init();
    for (int k = 0; k < drawnBefore; ++k) {
      CRand();
      randomSource.Uniform();
    }
    const CRandState before = CRandGetState();
    const uint32_t position = randomSource.position;
    dynMan.hasLocalPlayer = 1;
    dynMan.usedCount = 4;
    dynMan.SortSlots();
    dynMan.PrepareField();
    EXPECT_EQ(CRandGetState().next, before.next) << "the stream goes on where it was";
    EXPECT_EQ(randomSource.position, position);
    std::vector<int> field;
    for (int i = 0; i < 4; ++i) {
      field.push_back(slots[i].vehicleIndex);
      field.push_back(slots[i].scoring.gridPosition);
    }
    if (first.empty()) first = field;
    else EXPECT_EQ(field, first) << drawnBefore << " numbers drawn before";
  }
  randomSource.seeded = false;
}

// Loading the profile sets the number of cars from the mode's "Opponents", the local player
// and the race's "Max Vehicles".
TEST_F(SessionField, TheProfileSetsTheNumberOfCars) {
  DataTreeNode *race = Race();
  struct Case {
    int opponents;
    bool localPlayer;
    const char *maxVehicles;  // null: the race has none
    int mode;
    int expected;
  };
  const Case cases[] = {
      {8, false, nullptr, GAMETYPE_QUICKRACE, 8}, {8, true, nullptr, GAMETYPE_QUICKRACE, 9},
      {8, true, "6", GAMETYPE_QUICKRACE, 6},      {0, false, nullptr, GAMETYPE_QUICKRACE, 1},
      {15, true, "40", GAMETYPE_RACEWEEKEND, 16}, {8, true, nullptr, GAMETYPE_MULTIPLAYER, 0},
  };
  const char *tags[] = {"CURNT ", "PRACT ", "QUICK ", "FRACE ", "CHAMP ", "MULTI "};
  for (const Case &c : cases) {
    DataTreeNode *max = race->FindChild("Max Vehicles");
    if (max) gameDatabase.RemoveNode(max);
    if (c.maxVehicles) gameDatabase.AddNode("Max Vehicles", c.maxVehicles, nullptr, race);
    trackDatabase.currentIndex = -1;  // the profile's "Track File" makes the race current
    Put("Me/Me.PLR", std::string("Settings Type=\"") + std::to_string(c.mode) + "\"\n" + tags[c.mode] + "Opponents=\"" +
                         std::to_string(c.opponents) + "\"\nTrack File=\"GAMEDATA\\LOCATIONS\\TestRing\\Test Ring.TRK\"\n");
    std::unique_ptr<PlayerFile> profile = std::make_unique<PlayerFile>();
    SafeCopy(profile->path, "Me/Me.PLR");
    FreshSlots();
    dynMan.hasLocalPlayer = c.localPlayer;
    slots[5].SetControl(CONTROL_AI);
    ASSERT_EQ(profile->Load(1), 0);
    EXPECT_EQ(trackDatabase.currentIndex, 0);
    EXPECT_EQ(dynMan.usedCount, c.expected) << c.opponents << " " << c.localPlayer << " " << c.mode;
    EXPECT_EQ(dynMan.order[0], &slots[5]) << "the slots were sorted";
  }
}

}  // namespace
