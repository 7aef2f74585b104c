// A fixture for championship seasons: the session generator's working folder with ten cars of
// one category ("ZEK") in five teams, a game database with a calendar of three races (points
// lists with half values, a weight-penalty node), two of them with a track of the table, and
// the profile's championship settings put back after each test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "engine/datatree.h"
#include "gamesetup/career.h"
#include "gamesetup/season.h"
#include "tests/app/gamesetup/opponent_field_fixture.h"

// Prepares a small championship on top of OpponentFieldTest. SetUp() writes the car files and
// season.gdb, loads both databases from them, fills the track table by hand and makes car 1 the
// player's. A test may then alter the calendar with Calendar(), call StartAtRace() to start a
// season and place its cars, and write finishing orders with Result() in place of driven races.
// The profile, databases and slots are shared by the process, so TearDown() puts the saved
// settings back and the career is cleared at both ends.
class SeasonTest : public OpponentFieldTest {
protected:
  // Profile values from before the test. Some of them, such as raceSession, flagRules and the two
  // multipliers, are not changed by SetUp() itself; keeping them leaves a test free to change
  // them.
  std::string savedChampGDB;
  int savedRaceSession = 0, savedSettingsType = 0, savedRaceLaps = 0, savedEndurance = 0, savedDifficulty = 0;
  int savedFlagRules = 0, savedFuel = 0, savedTire = 0;

  void SetUp() override {
    OpponentFieldTest::SetUp();
    // A failed ASSERT in the base's SetUp() returns from that function alone. Without this check
    // the code below would go on with a half-built folder.
    if (HasFatalFailure()) return;
    using namespace ktrn;
    PlayerFile &p = playerFile;
    savedChampGDB = p.champGDB.Get();
    savedRaceSession = p.raceSession.value;
    savedSettingsType = p.settingsType.value;
    savedRaceLaps = p.raceLaps[GAMETYPE_CURRENT].value;
    savedEndurance = p.enduranceEvent.value;
    savedDifficulty = p.difficultyType.value;
    savedFlagRules = p.flagRules[GAMETYPE_CHAMPIONSHIP].value;
    savedFuel = p.fuelConsumptionMultiplier[GAMETYPE_CHAMPIONSHIP].value;
    savedTire = p.tireWearMultiplier[GAMETYPE_CHAMPIONSHIP].value;
    p.champGDB.value.Assign("SIM_OFFICIAL.gdb");
    p.enduranceEvent.value = 0;
    p.settingsType.value = GAMETYPE_CHAMPIONSHIP;
    // A season left over from earlier would otherwise be found in the career.
    p.career.Clear();
    for (int i = 1; i <= 10; ++i) {
      std::string path = CarPath(i);
      // CarPath() may give backslashes, but the file is written with forward slashes; the profile
      // further down gets the path as CarPath() returns it.
      for (char &ch : path)
        if (ch == '\\') ch = '/';
      // Two cars share a team: (i - 1) / 2 is 0 for cars 1 and 2, giving "Team A", and 4 for cars
      // 9 and 10, giving "Team E".
      std::string text = "Number=\"" + std::to_string(i) + "\"\nClasses=\"ZEK FULL\"\nDriver=\"Driver " +
                         std::to_string(i) + "\"\nTeam=\"Team " + std::string(1, char('A' + (i - 1) / 2)) + "\"\n";
      // Car 2 races another car at the second race's track.
      if (i == 2) text += "ChangeCarAtRace=\"RaceB\"\n2ndVEHFile=\"" + CarPath(10) + "\"\n";
      Put(path, text);
    }
    ASSERT_EQ(vehicleDatabase.LoadAll(), 10);
    // The category's own points differ from the general list, 5 against 10 for a win, so a total
    // shows which list was used.
    Put("season.gdb",
        "Game Filter = ZEK\n"
        "Category\n{\n  ZEK = ZEK\n}\n"
        "SceneOrder\n{\n  RaceA\n  {\n    SpecialEvent = none\n  }\n  RaceB\n  {\n    SpecialEvent = none\n  }\n"
        "  RaceC\n  {\n    SpecialEvent = none\n  }\n}\n"
        "SeasonRaces\n{\n  RaceA\n  {\n    EventName = A\n  }\n  RaceB\n  {\n    EventName = B\n  }\n"
        "  RaceC\n  {\n    EventName = C\n  }\n}\n"
        "SeasonScoringInfo\n{\n  P1 = 10\n  P2 = 7.5\n  P3 = 5\n  P4 = 2.5\n}\n"
        "ZEK_SeasonScoringInfo\n{\n  P1 = 5\n  P2 = 3\n}\n"
        "ZEK_WEIGHTPENALTY\n{\n  MAXIMUM = 50\n  DEFAULT = 5\n  W0 = 30\n  W1 = 20\n  W2 = 10\n}\n");
    ASSERT_TRUE(gameDatabase.Load("season.gdb", nullptr));
    trackDatabase.count = 2;
    SafeCopy(trackDatabase.entries[0].raceName, "RaceA");
    SafeCopy(trackDatabase.entries[0].path, "GAMEDATA\\LOCATIONS\\A\\RaceA");
    SafeCopy(trackDatabase.entries[1].raceName, "RaceB");
    SafeCopy(trackDatabase.entries[1].path, "GAMEDATA\\LOCATIONS\\B\\RaceB");
    trackDatabase.currentIndex = 0;
    p.vehicleFile.value.Assign(CarPath(1).c_str());
    p.driverName.value.Assign("Me");
    // Nine opponents and the player in car 1 use up the ten cars.
    p.opponents[GAMETYPE_CHAMPIONSHIP].Set(9);
    p.raceLaps[GAMETYPE_CURRENT].value = 20;
  }

  void TearDown() override {
    using namespace ktrn;
    PlayerFile &p = playerFile;
    p.career.Clear();
    p.champGDB.value.Assign(savedChampGDB.c_str());
    p.raceSession.value = savedRaceSession;
    p.raceLaps[GAMETYPE_CURRENT].value = savedRaceLaps;
    p.enduranceEvent.value = uint8_t(savedEndurance);
    p.difficultyType.value = savedDifficulty;
    p.flagRules[GAMETYPE_CHAMPIONSHIP].value = savedFlagRules;
    p.fuelConsumptionMultiplier[GAMETYPE_CHAMPIONSHIP].value = savedFuel;
    p.tireWearMultiplier[GAMETYPE_CHAMPIONSHIP].value = savedTire;
    OpponentFieldTest::TearDown();
    // Set after the base's TearDown(), so this is the value that stands at the end.
    p.settingsType.value = savedSettingsType;
  }

  // A value of a calendar entry (0..2).
  static void Calendar(int race, const char *key, const char *value) {
    // Needs the game database loaded and a race within the calendar, as neither lookup is checked
    // before use.
    DataTreeNode *entry = ktrn::gameDatabase.Find("SceneOrder")->Child(race);
    // A key the entry already has, such as SpecialEvent, gets the new value; another key is added
    // as a new node under the race.
    if (DataTreeNode *child = entry->FindChild(key)) child->SetValue(value);
    else ktrn::gameDatabase.AddNode(key, value, nullptr, entry);
  }

  // Dereferences the running season, so one must have been started, for instance by StartAtRace().
  static ktrn::Season &Running() { return *ktrn::playerFile.career.seasons.GetRunning(); }

  // A result in a participant's slot.
  static void Result(const ktrn::SeasonParticipant &s, int position, int classPosition, int laps, int status = 1) {
    // The participant's tempGridPosition is used as the slot's index, so the cars must have been
    // placed by ApplyToSession() first.
    ktrn::VehicleScoring &r = ktrn::slots[s.tempGridPosition].scoring;
    r.position = position;
    r.classPosition = classPosition;
    r.laps = laps;
    r.finishStatus = status;
  }

  // The running season at its race session, prepared: every car placed.
  static ktrn::Season &StartAtRace() {
    ktrn::Season *s = ktrn::playerFile.career.seasons.StartSeason();
    // Set before ApplyToSession(), so that the slots are prepared for the race and not for the
    // session at which the season starts.
    s->raceSession = ktrn::SESSION_RACE;
    s->ApplyToSession();
    return *s;
  }
};
