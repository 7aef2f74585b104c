// Championship seasons on a small game database: starting a season, filling the slots for a
// session, scoring races and qualifying (special events, weights, endurance quarters), team
// standings and the season's text form.
#include <gtest/gtest.h>

#include <string>

#include "engine/datafile.h"
#include "tests/app/gamesetup/season_fixture.h"

using namespace ktrn;

namespace {

TEST_F(SeasonTest, ANewSeasonHoldsThePlayerAndTheFirstCarsOfTheSelection) {
  playerFile.opponents[GAMETYPE_CHAMPIONSHIP].Set(5);
  Season *s = playerFile.career.seasons.StartSeason();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->seasonStatus, 2);
  EXPECT_EQ(s->currentRace, 0);
  EXPECT_EQ(s->raceSession, SESSION_PRACTICE1);
  EXPECT_EQ(s->CountActiveOpponents(), 5);
  EXPECT_STREQ(s->player.name.Get(), "Me");
  EXPECT_EQ(s->player.controlType, 0);
  EXPECT_EQ(s->player.originalGridPosition, 5) << "the player starts last";
  for (int i = 0; i < 5; ++i) {
    EXPECT_STRNE(s->opponents[i].vehFile.Get(), CarPath(1).c_str()) << "the player's car is no opponent";
    EXPECT_EQ(s->opponents[i].originalGridPosition, i);
    EXPECT_EQ(s->opponents[i].categoryIndex, 1);
    EXPECT_STREQ(s->opponents[i].categoryName, "ZEK");
  }
  // A second start drops the first season.
  playerFile.career.seasons.StartSeason();
  EXPECT_EQ(playerFile.career.seasons.seasons.Count(), 1);
}

TEST_F(SeasonTest, ApplyFillsTheSlotsAndAMaxVehiclesLimitCutsTheField) {
  Season &s = StartAtRace();
  ASSERT_EQ(s.CountActiveOpponents(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(slots[i].GetControl(), 1) << i;
    EXPECT_EQ(slots[i].scoring.gridPosition, i + 1);
  }
  EXPECT_EQ(slots[9].GetControl(), 0);
  EXPECT_STREQ(slots[9].vehicleFile, CarPath(1).c_str());
  EXPECT_EQ(playerFile.opponents[GAMETYPE_CHAMPIONSHIP].value, 9);
  EXPECT_EQ(playerFile.raceSession.value, SESSION_RACE);
  EXPECT_STREQ(playerFile.trackDescription.Get(), "RaceA");

  // "Max Vehicles" 8: seven opponents, the player in slot 7, the rest unused.
  Calendar(0, "Max Vehicles", "8");
  s.ApplyToSession();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(slots[i].GetControl(), 1) << i;
  EXPECT_EQ(slots[7].GetControl(), 0);
  for (int i = 8; i <= 14; ++i) EXPECT_EQ(slots[i].GetControl(), -1) << i;
  EXPECT_EQ(s.opponents[7].controlType, -1);
  EXPECT_EQ(s.opponents[8].controlType, -1);
  EXPECT_EQ(playerFile.opponents[GAMETYPE_CHAMPIONSHIP].value, 7);
}

TEST_F(SeasonTest, ARaceScoresPointsWeightsAndStandingsOnce) {
  Season &s = StartAtRace();
  // Opponent i finishes i+1; the player last, with too few laps to count (4 of 20 needed).
  for (int i = 0; i < 9; ++i) Result(s.opponents[i], i + 1, i + 1, 20);
  Result(s.player, 10, 10, 3);
  Result(s.opponents[3], 4, 4, 12, FINISH_RETIRED);  // its place is recorded, no points
  playerFile.career.AwardRacePoints();
  ASSERT_EQ(s.raceOver, 1);
  const struct {
    int opponent;
    float points;
    int weight, pointsPosition;
  } cases[] = {
      {0, 10.0f, 20, 0},  // class position 1 takes the node's second value
      {1, 7.0f, 10, 1},   // 7.5 kept as a whole number
      {2, 5.0f, 5, 2},    // no value for class 3: DEFAULT
      {3, 0.0f, 5, 3},    // retired: no points, DEFAULT weight
      {4, 0.0f, 5, 3},    // past the list: no points; ties share
  };
  for (const auto &c : cases) {
    const SeasonParticipant &o = s.opponents[c.opponent];
    EXPECT_FLOAT_EQ(o.seasonPoints, c.points) << c.opponent;
    EXPECT_EQ(o.weightPenalty, c.weight) << c.opponent;
    EXPECT_EQ(o.pointsPosition, c.pointsPosition) << c.opponent;
    EXPECT_EQ(o.finishPosition[0], c.opponent + 1);
  }
  EXPECT_EQ(s.opponents[3].lastRaceDQ, 1);
  EXPECT_FLOAT_EQ(s.player.finishPoints[0], 0.0f);
  EXPECT_EQ(s.player.finishPosition[0], 10);
  EXPECT_EQ(s.opponents[0].categoryPointsPosition, 0);
  EXPECT_FLOAT_EQ(s.opponents[1].categorySeasonPoints, 3.0f);

  // A second award scores nothing; advancing moves to the next race.
  playerFile.career.AwardRacePoints();
  EXPECT_FLOAT_EQ(s.opponents[0].seasonPoints, 10.0f);
  s.AdvanceSession();
  EXPECT_EQ(s.currentRace, 1);
  EXPECT_EQ(s.raceSession, SESSION_PRACTICE1);
  EXPECT_EQ(s.raceOver, 0);

  // The weighted cars carry their penalty into the next session.
  s.ApplyToSession();
  EXPECT_FLOAT_EQ(slots[s.opponents[0].tempGridPosition].vehicle.addedMass, 20.0f);
}

TEST_F(SeasonTest, SpecialEventsChangeScoringGridAndCars) {
  Season &s = StartAtRace();
  for (int i = 0; i < 9; ++i) Result(s.opponents[i], 9 - i, 9 - i, 20 + i);
  Result(s.player, 10, 10, 20);
  s.AdvanceSession();  // scores race A, on to race B
  ASSERT_EQ(s.currentRace, 1);
  const float before = s.opponents[8].seasonPoints;  // it won race A
  const int weightBefore = s.opponents[8].weightPenalty;
  ASSERT_FLOAT_EQ(before, 10.0f);

  // CONTINUE: the grid follows race A's order and the weekend goes to the warm-up; LAPSADDED
  // carries race A's laps; the track of race B gives car 2 its second car.
  int changing = -1;
  for (int i = 0; i < 9; ++i)
    if (s.opponents[i].vehFile.Equals(CarPath(2).c_str())) changing = i;
  ASSERT_GE(changing, 0);
  Calendar(1, "SpecialEvent", "CONTINUE LAPSADDED DOUBLEPOINTS");
  s.ApplyToSession();
  EXPECT_EQ(s.raceSession, SESSION_WARMUP);
  EXPECT_EQ(s.opponents[8].currentGridPosition, 0);
  EXPECT_EQ(s.opponents[0].currentGridPosition, 8);
  EXPECT_EQ(slots[s.opponents[8].tempGridPosition].scoring.gridPosition, 1);
  EXPECT_EQ(slots[s.opponents[3].tempGridPosition].scoring.carriedLaps, 23);
  EXPECT_EQ(CompareNoCase(s.opponents[changing].vehFile.Get(), CarPath(10).c_str()), 0) << "car 2 changes at RaceB";

  // DOUBLEPOINTS doubles the points and a positive weight change; MAXIMUM caps the weight.
  s.raceSession = SESSION_RACE;
  playerFile.raceSession.Set(SESSION_RACE);
  for (int i = 0; i < 9; ++i) Result(s.opponents[i], 9 - i, 9 - i, 20);
  playerFile.career.AwardRacePoints();
  EXPECT_FLOAT_EQ(s.opponents[8].finishPoints[1], 20.0f);
  EXPECT_FLOAT_EQ(s.opponents[8].seasonPoints, 30.0f);
  EXPECT_EQ(s.opponents[8].weightPenalty, 50) << weightBefore << " + 40 capped at MAXIMUM";
  EXPECT_EQ(s.opponents[6].weightPenalty, 15) << "DEFAULT 5 + 10";

  // NOPOINTS: positions only.
  s.AdvanceSession();
  Calendar(2, "SpecialEvent", "NOPOINTS");
  s.raceSession = SESSION_RACE;
  s.ApplyToSession();
  for (int i = 0; i < 9; ++i) Result(s.opponents[i], i + 1, i + 1, 20);
  playerFile.career.AwardRacePoints();
  EXPECT_EQ(s.opponents[0].finishPosition[2], 1);
  EXPECT_FLOAT_EQ(s.opponents[0].finishPoints[2], -1.0f);
  EXPECT_FLOAT_EQ(s.opponents[8].seasonPoints, 30.0f);
  s.AdvanceSession();
  EXPECT_EQ(s.seasonStatus, SEASON_FINISHED);
}

TEST_F(SeasonTest, QualifyingRecordsGridAndPoles) {
  Season &s = StartAtRace();
  s.raceSession = SESSION_QUALIFY2;
  playerFile.raceSession.Set(SESSION_QUALIFY2);
  Result(s.player, 1, 1, 5);
  Result(s.opponents[0], 2, 2, 5);
  playerFile.career.AwardRacePoints();
  EXPECT_EQ(s.player.currentGridPosition, 0);
  EXPECT_EQ(s.player.polesTaken, 1);
  EXPECT_EQ(s.opponents[0].currentGridPosition, 1);
  EXPECT_EQ(s.opponents[0].polesTaken, 0);
  EXPECT_FLOAT_EQ(s.player.seasonPoints, 0.0f);
}

TEST_F(SeasonTest, EnduranceQuartersNotedByTheStewardScore) {
  Season &s = StartAtRace();
  playerFile.enduranceEvent.value = 1;
  game.sessionKind = SESSION_RACE;
  // The player leads quarters 1 and 2 and finishes second; class places as overall.
  const int places[4] = {1, 1, 2, 2};
  for (int q = 1; q <= 4; ++q) {
    VehicleScoring &r = slots[s.player.tempGridPosition].scoring;
    r.position = r.classPosition = places[q - 1];
    ASSERT_EQ(r.NoteQuarter(q), places[q - 1]);
  }
  Result(s.player, 2, 2, 1);  // one lap counts in an endurance event
  playerFile.career.AwardRacePoints();
  // Points: 10/2 + 10/2 + 0 + 7.5 -> 5 + 5 + 0 + 7; class: 5/2 -> 2, 2, 0, 3.
  EXPECT_FLOAT_EQ(s.player.seasonPoints, 17.0f);
  EXPECT_FLOAT_EQ(s.player.categorySeasonPoints, 7.0f);
  // Weight: W0/2 + W0/2 + 0 + W1 = 15 + 15 + 20.
  EXPECT_EQ(s.player.weightPenalty, 50);
}

TEST_F(SeasonTest, ARaceOutsideTheCalendarOrTheArraysIsNotScored) {
  Season &s = StartAtRace();
  Result(s.player, 1, 1, 20);
  for (int race : {-1, 3}) {
    s.currentRace = race;
    s.raceOver = 0;
    playerFile.career.AwardRacePoints();
    EXPECT_EQ(s.raceOver, 0) << race;
    EXPECT_FLOAT_EQ(s.player.seasonPoints, 0.0f) << race;
  }
  // A calendar longer than the 48 races a season keeps: the 49th race is left alone.
  DataTreeNode *order = gameDatabase.Find("SceneOrder");
  for (int i = 3; i < 50; ++i) gameDatabase.AddNode(("R" + std::to_string(i)).c_str(), nullptr, nullptr, order);
  s.currentRace = SEASON_RACE_COUNT;
  playerFile.career.AwardRacePoints();
  EXPECT_EQ(s.raceOver, 0);
  EXPECT_FLOAT_EQ(s.player.seasonPoints, 0.0f);
}

TEST_F(SeasonTest, CustomChampionshipsTakeTheirRulesFromTheDatabase) {
  Season &s = StartAtRace();
  PlayerFile &p = playerFile;
  const int m = GAMETYPE_CHAMPIONSHIP;
  p.flagRules[m].Set(1);
  s.GetRaceSettings(0);
  EXPECT_EQ(p.flagRules[m].value, 1) << "an official championship keeps the profile's rules";

  p.champGDB.value.Assign("Championships\\Custom\\Mine.gdb");
  gameDatabase.AddNode("Flag Rules", "2", nullptr, nullptr);
  gameDatabase.AddNode("Fuel Multiplier", "99", nullptr, nullptr);
  p.tireWearMultiplier[m].Set(p.tireWearMultiplier[m].max);
  s.GetRaceSettings(0);
  EXPECT_EQ(p.flagRules[m].value, 2);
  EXPECT_EQ(p.fuelConsumptionMultiplier[m].value, p.fuelConsumptionMultiplier[m].max) << "clamped";
  EXPECT_EQ(p.tireWearMultiplier[m].value, p.tireWearMultiplier[m].def) << "absent: the default";
}

TEST_F(SeasonTest, RaceSettingsComeFromTheCalendar) {
  Season &s = StartAtRace();
  Calendar(1, "SpecialEvent", "doublepoints Endurance");
  Calendar(1, "RaceLaps", "42");
  Calendar(1, "StartMode", "StandingStart");
  RaceSettings *r = s.GetRaceSettings(1);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->raceName.Get(), "RaceB");
  EXPECT_STREQ(r->trackPath.Get(), "GAMEDATA\\LOCATIONS\\B\\RaceB");
  EXPECT_EQ(r->flags[SPECIAL_DOUBLEPOINTS], 1);
  EXPECT_EQ(r->flags[SPECIAL_ENDURANCE], 1);
  EXPECT_EQ(r->flags[SPECIAL_CONTINUE], 0);
  EXPECT_EQ(r->raceLaps, 42);
  EXPECT_EQ(r->qualifyLaps, -1);
  EXPECT_EQ(r->weather, 0);
  EXPECT_EQ(r->rollingStart, 0);
  EXPECT_EQ(s.GetRaceSettings(3), nullptr);
  EXPECT_EQ(s.GetRaceSettings(-1), nullptr);
}

TEST_F(SeasonTest, PointsListsAndTeamStandings) {
  const struct {
    int position, kind;
    float points;
  } cases[] = {{1, 4, 10.0f}, {2, 4, 7.5f}, {2, 1, 3.75f}, {4, 2, 1.25f}, {1, 3, 0.0f},
               {5, 4, 0.0f},  {0, 4, 0.0f}, {-1, 4, 0.0f}};
  for (const auto &c : cases) EXPECT_FLOAT_EQ(GetSeasonPoints(c.position, c.kind), c.points) << c.position;
  EXPECT_FLOAT_EQ(GetCategorySeasonPoints("ZEK", 2, 4), 3.0f);
  EXPECT_FLOAT_EQ(GetCategorySeasonPoints("Nope", 1, 4), 0.0f);

  Season &s = StartAtRace();
  // Teams: B (cars 3, 4), A (car 2 and the player's car 1), C (5, 6) ...
  auto setPoints = [&](int car, float points) {
    for (SeasonParticipant &o : s.opponents)
      if (o.vehFile.Equals(CarPath(car).c_str())) o.seasonPoints = points;
  };
  s.player.seasonPoints = 4.0f;
  setPoints(2, 6.0f);
  setPoints(3, 10.0f);
  setPoints(5, 10.0f);
  EXPECT_EQ(s.GetTeamPoints("Team A"), 10);
  EXPECT_EQ(s.GetTeamPoints("team b"), 10);
  EXPECT_EQ(s.GetTeamPosition("Team A"), 1) << "equal points share the better place";
  EXPECT_EQ(s.GetTeamPosition("Team B"), 1);
  EXPECT_EQ(s.GetTeamPosition("Team D"), 4);
  EXPECT_EQ(s.GetTeamPoints(nullptr), 0);
  EXPECT_EQ(s.GetTeamPosition(nullptr), -1);
  char team[64];
  EXPECT_STREQ(s.player.GetTeamName(team, sizeof team), "Team A");
}

TEST_F(SeasonTest, ASeasonReadsBackAsItWasWritten) {
  Season &s = StartAtRace();
  for (int i = 0; i < 9; ++i) Result(s.opponents[i], i + 1, i + 1, 20);
  Result(s.player, 10, 10, 20);
  playerFile.career.AwardRacePoints();
  s.opponents[5].active = 0;  // inactive opponents are not written
  {
    DataFile f;
    ASSERT_TRUE(f.OpenWrite("season.txt", DATAFILE_PLAIN, 1, false, false));
    ASSERT_TRUE(s.Write(f, "[CAREERSEASON]"));
    ASSERT_TRUE(f.Close());
  }
  const std::string text = ReadFileText("season.txt");
  EXPECT_NE(text.find(std::string("[OPPONENT03]\nName=\"") + s.opponents[3].name.Get() + "\""), std::string::npos)
      << text;
  EXPECT_EQ(text.find("[OPPONENT05]"), std::string::npos);
  EXPECT_NE(text.find("FinishPosition00=1\nFinishPoints00=10.000000\n"), std::string::npos);

  // Read back, after the header as the career reads it; an opponent numbered 15 is skipped.
  std::string extra = text;
  extra.insert(extra.rfind("\n\n") + 1, "[OPPONENT15]\nName=\"Ghost\"\nActive=1\n\n");
  WriteFile("season2.txt", extra);
  DataFile f;
  ASSERT_TRUE(f.OpenRead("season2.txt", 1));
  char header[64];
  ASSERT_NE(f.ReadLine(header, sizeof header), nullptr);
  Season back;
  ASSERT_TRUE(back.Read(f));
  EXPECT_EQ(back.seasonStatus, s.seasonStatus);
  EXPECT_EQ(back.currentRace, s.currentRace);
  EXPECT_EQ(back.raceSession, s.raceSession);
  EXPECT_EQ(back.raceOver, 1);
  auto same = [](const SeasonParticipant &a, const SeasonParticipant &b) {
    EXPECT_EQ(a.active, b.active);
    if (!b.active) return;
    EXPECT_STREQ(a.name.Get(), b.name.Get());
    EXPECT_STREQ(a.vehFile.Get(), b.vehFile.Get());
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.controlType, b.controlType);
    EXPECT_FLOAT_EQ(a.seasonPoints, b.seasonPoints);
    EXPECT_EQ(a.pointsPosition, b.pointsPosition);
    EXPECT_EQ(a.weightPenalty, b.weightPenalty);
    EXPECT_EQ(a.tempGridPosition, b.tempGridPosition);
    EXPECT_EQ(a.categoryIndex, b.categoryIndex);
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(a.finishPosition[r], b.finishPosition[r]);
      EXPECT_FLOAT_EQ(a.finishPoints[r], b.finishPoints[r]);
      EXPECT_EQ(a.categoryFinishPosition[r], b.categoryFinishPosition[r]);
    }
  };
  same(back.player, s.player);
  for (int i = 0; i < SEASON_OPPONENT_COUNT; ++i) same(back.opponents[i], s.opponents[i]);
}

}  // namespace
