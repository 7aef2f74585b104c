// A computer driver's race weekend: the strategy values and race events it reads, the pit plan
// it builds, the lap decision, the tyre choices by wetness, the fuel check, the pit requests and
// the request list.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>
#include <vector>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/trackdatabase.h"
#include "physics/tiremanager.h"
#include "gui/messagelist.h"
#include "presentation/weather.h"
#include "race/driverstrategy.h"
#include "race/pitlanetraffic.h"
#include "race/waypoint.h"
#include "shell/random.h"
#include "tests/app/race/track_fixture.h"
#include "vehicle/dynman.h"

using namespace ktrn;

namespace {

const char kRace[] = "Test Race";

class Strategy : public TrackTest {
protected:
  std::vector<PathSpot> garages;
  TireBrand *brand = nullptr;

  void SetUp() override {
    TrackTest::SetUp();
    randomSource.position = 0;
    for (float &u : randomSource.uniform) u = 0.0f;
    CSrand(11);
    weather.conditions.onPathWetness = 0.0f;
    pitLaneTraffic.Reset();
    trackDatabase.count = 1;
    trackDatabase.currentIndex = 0;
    SafeCopy(trackDatabase.entries[0].raceName, kRace);
    for (IntSetting *s : {&playerFile.fuelConsumptionMultiplier[0], &playerFile.tireWearMultiplier[0],
                          &playerFile.mechanicalFailures[0]})
      s->ResetToDefault();
    playerFile.fuelConsumptionMultiplier[0].value = 1;
    playerFile.tireWearMultiplier[0].value = 0;
    aiDatabase.fuelUse = 1.0f;
    game.sessionKind = SESSION_RACE;
    steward.lapsLimit = 60;
  }
  void TearDown() override {
    for (IntSetting *s : {&playerFile.fuelConsumptionMultiplier[0], &playerFile.tireWearMultiplier[0],
                          &playerFile.mechanicalFailures[0]})
      s->ResetToDefault();
    for (Slot &s : slots) s.vehicle.tireBrand = nullptr;
    delete brand;
    brand = nullptr;
    aiDatabase.garageSpots = nullptr;
    pitLaneTraffic.Reset();
    trackDatabase.count = 0;
    weather.conditions.onPathWetness = 0.0f;
    TrackTest::TearDown();
  }

  // A race node of the game database with child `group` holding name=value lines under the
  // driver's name.
  static void RaceLines(const char *group, const char *driver,
                        std::initializer_list<std::pair<const char *, const char *>> lines) {
    DataTreeNode *races = gameDatabase.Find("SeasonRaces");
    if (!races) races = gameDatabase.AddNode("SeasonRaces", nullptr, "t.gdb", nullptr);
    DataTreeNode *race = races->FindChild(kRace);
    if (!race) race = gameDatabase.AddNode(kRace, nullptr, "t.gdb", races);
    DataTreeNode *g = race->FindChild(group);
    if (!g) g = gameDatabase.AddNode(group, nullptr, "t.gdb", race);
    DataTreeNode *d = gameDatabase.AddNode(driver, nullptr, "t.gdb", g);
    for (const auto &l : lines) gameDatabase.AddNode(l.first, l.second, "t.gdb", d);
  }
  static void StrategyValue(const char *driver, const char *value) {
    DataTreeNode *races = gameDatabase.Find("SeasonRaces");
    if (!races) races = gameDatabase.AddNode("SeasonRaces", nullptr, "t.gdb", nullptr);
    DataTreeNode *race = races->FindChild(kRace);
    if (!race) race = gameDatabase.AddNode(kRace, nullptr, "t.gdb", races);
    DataTreeNode *g = race->FindChild("PitStopStrategies");
    if (!g) g = gameDatabase.AddNode("PitStopStrategies", nullptr, "t.gdb", race);
    gameDatabase.AddNode(driver, value, "t.gdb", g);
  }

  // A computer car in slot i, driven by `name`, with a 200-litre tank and 2 litres a lap.
  static Slot &Car(int i, const char *name = "Pat Planner") {
    UseSlots({{i, CONTROL_AI}});
    Slot &car = slots[i];
    car.SetDriverName(0, name, false);
    car.vehicle.fuelCapacity = 200.0f;
    car.vehicle.fuelEstimate = 2.0f;
    car.vehicle.fuelUseFactor = 1.0f;
    // The list a full restart gives the driver.
    if (!car.requests) {
      car.requests = new DriverRequest[DRIVER_REQUEST_CAPACITY]();
      car.requestCapacity = DRIVER_REQUEST_CAPACITY;
      car.requestCount = -1;
    }
    return car;
  }

  // A tyre brand with compounds of these names, fitted to the car.
  void Brand(Slot &car, std::initializer_list<const char *> names) {
    delete brand;
    brand = new TireBrand;
    brand->compoundCount = int(names.size());
    brand->compounds = new TireCompound[names.size()];
    int i = 0;
    for (const char *n : names) brand->compounds[i++].name.Assign(n);
    car.vehicle.tireBrand = brand;
    car.vehicle.pitAction.tireBrand = brand;
  }

  // Garage spot 0 of pit 0 at a place of its own.
  void GarageAt(Slot &car, const Vector3 &p) {
    garages.assign(52 * 3, PathSpot());
    garages[0].position = p;
    garages[0].orientation = Vector3{0.0f, 0.5f, 0.0f};
    aiDatabase.garageSpots = garages.data();
    aiDatabase.pitspots = 52;
    aiDatabase.garagespots = 3;
    car.pitIndex = 0;
    car.garage = 0;
  }
};

float Always0() { return 0.0f; }
float Always1() { return 1.0f; }

// ---- The text forms ----

TEST(StrategyText, StopLapsOfAValue) {
  struct Case {
    const char *value;
    std::vector<int> laps;
  } cases[] = {
      {"2-20,40", {20, 40}},
      {"2-20,40/anything", {20, 40}},
      {"3-10,20n30", {10, 20}},      // 'n' ends the laps
      {"1-20,40", {20}},             // at most N laps
      {"3-10,,20", {10, 20}},        // an empty entry is skipped
      {" 2- 15 , 30", {15, 30}},     // blanks before numbers
      {"-1-5,6", {}},                // a negative count plans nothing
      {"0-5", {}},
      {"2", {}},                     // no laps at all
      {"", {}},
      {"x-3,4", {}},                 // a count without digits is 0
      {"2-a,7", {0, 7}},             // a lap without digits reads as 0
  };
  for (const Case &c : cases) {
    int laps[STRATEGY_MAX_STOPS];
    const int n = ParseStrategyLaps(c.value, laps);
    EXPECT_EQ(std::vector<int>(laps, laps + n), c.laps) << c.value;
  }
  // Above 35 stops are cut to 35.
  std::string many = "40-";
  for (int i = 1; i <= 40; ++i) many += std::to_string(i) + (i < 40 ? "," : "");
  int laps[STRATEGY_MAX_STOPS];
  EXPECT_EQ(ParseStrategyLaps(many.c_str(), laps), 35);
  EXPECT_EQ(laps[34], 35);
  EXPECT_EQ(ParseStrategyLaps(nullptr, laps), 0);
  EXPECT_EQ(ParseStrategyNumber("  -12x"), -12);
  EXPECT_EQ(ParseStrategyNumber("+7"), 7);
  EXPECT_GT(ParseStrategyNumber("99999999999999999999"), 0) << "a huge lap stays positive";
}

TEST(StrategyText, EventKindsAreExact) {
  struct Case {
    const char *value;
    int kind;
  } cases[] = {{"Engine", RACE_EVENT_ENGINE},       {"Brakes", RACE_EVENT_BRAKES},
               {"Gearbox", RACE_EVENT_GEARBOX},     {"Suspension", RACE_EVENT_SUSPENSION},
               {"Stall", RACE_EVENT_STALL},         {"Stall - DNS", RACE_EVENT_DOES_NOT_START},
               {"DNS", RACE_EVENT_DOES_NOT_START},  {"stall", RACE_EVENT_NONE},
               {"ENGINE", RACE_EVENT_NONE},         {"Engine ", RACE_EVENT_NONE},
               {"", RACE_EVENT_NONE},               {nullptr, RACE_EVENT_NONE}};
  for (const Case &c : cases) EXPECT_EQ(RaceEventKindFromValue(c.value), c.kind) << (c.value ? c.value : "null");
}

// ---- The pit plan ----

TEST_F(Strategy, TwoStopsInASixtyLapRace) {
  StrategyValue("Pat Planner", "2-20,40");
  for (int f : {1, 2}) {
    playerFile.fuelConsumptionMultiplier[0].value = f;
    Slot &car = Car(0);
    car.BuildPitStrategy();
    ASSERT_EQ(car.plannedStops, 2) << f;
    const float perLap = f == 1 ? 2.0f : 2.4f;  // F x 1.2 rules over a smaller fuel use
    EXPECT_FLOAT_EQ(car.fuelPerLap, perLap);
    EXPECT_EQ(car.stops[0].lap, 20 / f);
    EXPECT_EQ(car.stops[1].lap, 40 / f);
    EXPECT_EQ(car.stops[2].lap, 60);
    EXPECT_FLOAT_EQ(car.stops[0].fuel, float(20 / f) * perLap);
    EXPECT_FLOAT_EQ(car.stops[1].fuel, float(60 - 40 / f) * perLap);
    EXPECT_FLOAT_EQ(car.stops[2].fuel, STRATEGY_FUEL_UNSET);
    EXPECT_EQ(car.stops[0].flags | car.stops[1].flags, 0);
    EXPECT_EQ(car.stops[2].flags, 8);
    EXPECT_FLOAT_EQ(car.firstFuel, float(20 / f + 2) * perLap);
    EXPECT_FLOAT_EQ(car.vehicle.fuel, car.firstFuel) << "the AI car starts with it";
    EXPECT_EQ(car.vehicle.pitAction.driverAcceptsStop, 1);
  }
}

TEST_F(Strategy, LateStopsEndThePlanAndMissingValuesPlanNone) {
  StrategyValue("Late Lou", "2-20,57");
  Slot &late = Car(0, "Late Lou");
  late.BuildPitStrategy();
  EXPECT_EQ(late.plannedStops, 1) << "57 > 60 - 5 ends the plan";
  EXPECT_EQ(late.stops[1].lap, 60);
  EXPECT_EQ(late.stops[35].lap, 60);
  EXPECT_EQ(late.stops[1].flags, 8);
  EXPECT_FLOAT_EQ(late.stops[0].fuel, 40.0f * 2.0f);

  std::string many = "40-";
  for (int i = 1; i <= 40; ++i) many += std::to_string(i) + (i < 40 ? "," : "");
  StrategyValue("Busy Bo", many.c_str());
  steward.lapsLimit = 100;
  Slot &busy = Car(1, "Busy Bo");
  busy.BuildPitStrategy();
  EXPECT_EQ(busy.plannedStops, 35);
  EXPECT_EQ(busy.stops[35].lap, 100);
  EXPECT_EQ(busy.stops[35].flags, 8);

  // No node for this driver: no stops, the first at race laps + 2 and fuel for it, as long as
  // the tank covers the race with the plan's two laps to spare.
  steward.lapsLimit = 90;
  Slot &none = Car(2, "Nobody Planned");
  none.BuildPitStrategy();
  EXPECT_EQ(none.plannedStops, 0);
  EXPECT_EQ(none.stops[0].lap, 92);
  EXPECT_FLOAT_EQ(none.firstFuel, 188.0f) << "94 laps of 2 litres";
  steward.lapsLimit = 100;

  // No fuel use and no tyre wear: no stops, and a litre to start with.
  playerFile.fuelConsumptionMultiplier[0].value = 0;
  Slot &dry = Car(3, "Late Lou");
  steward.lapsLimit = 60;
  dry.BuildPitStrategy();
  EXPECT_EQ(dry.plannedStops, 0);
  EXPECT_EQ(dry.stops[0].lap, 60);
  EXPECT_FLOAT_EQ(dry.firstFuel, 1.0f);

  // A race without a lap limit still plans without overflowing.
  playerFile.fuelConsumptionMultiplier[0].value = 1;
  steward.lapsLimit = INT_MAX;
  Slot &timed = Car(4, "Nobody Planned");
  timed.BuildPitStrategy();
  EXPECT_GT(timed.stops[0].lap, 0);
}

// A stint the tank cannot cover gets stops of its own, a tank's laps less the plan's margin of
// two apart; a car that shares its box plans for the lap it may wait for the box as well.
TEST_F(Strategy, StintsLongerThanTheTankGetStopsOfTheirOwn) {
  struct Case {
    const char *strategy;  // null: none for the driver
    bool shared;
    std::vector<int> laps;  // the planned stop laps, then the flag
    float firstFuel;
  };
  const Case cases[] = {
      {nullptr, false, {23, 46, 60}, 50.0f},  // 25 laps a tank
      {nullptr, true, {22, 44, 60}, 50.0f},
      {"1-40", false, {23, 40, 60}, 50.0f},   // the 40 laps to the stop do not fit, the 20 after it do
      {"2-10,30", false, {10, 30, 53, 60}, 24.0f},
  };
  int k = 0;
  for (const Case &c : cases) {
    const std::string name = "Tank Tess " + std::to_string(k++);
    if (c.strategy) StrategyValue(name.c_str(), c.strategy);
    Slot &car = Car(0, name.c_str());
    car.vehicle.fuelCapacity = 50.0f;
    Slot &mate = slots[1];
    car.teamMate = c.shared ? &mate : nullptr;
    car.BuildPitStrategy();
    SCOPED_TRACE(name);
    ASSERT_EQ(car.plannedStops, int(c.laps.size()) - 1);
    for (size_t i = 0; i < c.laps.size(); ++i) {
      EXPECT_EQ(car.stops[i].lap, c.laps[i]) << i;
      EXPECT_EQ(car.stops[i].flags, 8) << i;
      if (i + 1 < c.laps.size()) {
        EXPECT_FLOAT_EQ(car.stops[i].fuel, float(c.laps[i + 1] - c.laps[i]) * 2.0f) << i;
      }
    }
    EXPECT_FLOAT_EQ(car.firstFuel, c.firstFuel);
    EXPECT_LE(car.firstFuel, car.vehicle.fuelCapacity);
    car.teamMate = nullptr;
  }

  // A strategy file's laps need not rise: the stint back to an earlier lap gets no fuel, never
  // a negative amount.
  StrategyValue("Tank Tom", "2-40,10");
  Slot &odd = Car(0, "Tank Tom");
  odd.vehicle.fuelCapacity = 50.0f;
  odd.BuildPitStrategy();
  ASSERT_GT(odd.plannedStops, 2);
  for (int i = 0; i < odd.plannedStops; ++i) EXPECT_GE(odd.stops[i].fuel, 0.0f) << i;
}

// A stop refused while the box's other car has it is asked for again as soon as the box is
// free, not a lap later; the stop's fuel then covers the lap a shared box may cost.
TEST_F(Strategy, AStopRefusedForTheBoxIsAskedAgainOnceItIsFree) {
  game.sessionPhase = SPHASE_GREEN;
  Slot &car = Car(0);
  Slot &mate = Car(1, "Mo Mate");
  car.pitIndex = mate.pitIndex = 2;
  car.teamMate = &mate;
  mate.teamMate = &car;
  car.vehicle.fuel = 100.0f;
  mate.vehicle.pitAction.state = PIT_IN_BOX;
  car.RequestPit();
  EXPECT_EQ(car.wantsPitLane, 0);
  EXPECT_TRUE(car.pitWishPending);
  car.UpdateRaceCraft();
  EXPECT_EQ(car.wantsPitLane, 0) << "the box is still taken";
  mate.vehicle.pitAction.state = PIT_SERVICED;
  car.UpdateRaceCraft();
  EXPECT_EQ(car.wantsPitLane, 1);
  EXPECT_EQ(car.vehicle.pitAction.state, PIT_REQUESTED);
  EXPECT_FALSE(car.pitWishPending);
  // On its last lap the wish lapses.
  car.CancelPit();
  car.vehicle.pitAction.state = PIT_NONE;
  mate.vehicle.pitAction.state = PIT_IN_BOX;
  car.RequestPit();
  ASSERT_TRUE(car.pitWishPending);
  car.scoring.laps = 59;
  car.RequestPit();
  EXPECT_FALSE(car.pitWishPending);

  // Its next stop may wait a lap for the box: the fuel covers it.
  StrategyValue("Pat Planner", "2-20,40");
  car.scoring.laps = 0;
  car.BuildPitStrategy();
  car.scoring.laps = 20;
  mate.vehicle.pitAction.state = PIT_NONE;
  EXPECT_TRUE(car.SetUpPitStop());
  EXPECT_FLOAT_EQ(car.stops[0].fuel, (40.0f - 20.0f + 1.5f + 1.0f) * 2.0f);
  EXPECT_FLOAT_EQ(car.firstFuel, (20.0f + 2.0f + 1.0f) * 2.0f);
}

// What a car really burns over a lap is believed when it is more than the plan's figure; the
// first lap from the grid and a lap with fuel taken on tell nothing.
TEST_F(Strategy, FuelCountsBelieveTheBurnOfTheLastLap) {
  game.sessionPhase = SPHASE_GREEN;
  Slot &car = Car(0);
  car.fuelPerLap = 2.0f;
  car.vehicle.pitAction.lapsPerLitre = 0.0f;
  struct Step {
    int laps;
    float fuel, measured;
  } steps[] = {{1, 50.0f, 0.0f},    // the line after the first lap: nothing to compare
               {2, 47.0f, 3.0f},    // 3 litres over lap 2
               {3, 60.0f, 3.0f},    // fuel taken on: the figure stands
               {4, 58.5f, 1.5f}};   // less than the plan: the plan's 2 is used
  car.scoring.laps = 0;
  car.vehicle.fuel = 52.0f;
  car.AddRequest(DRIVER_REQUEST_FINISH_LINE, nullptr);
  for (const Step &s : steps) {
    car.scoring.laps = s.laps;
    car.vehicle.fuel = s.fuel;
    car.AddRequest(DRIVER_REQUEST_FINISH_LINE, nullptr);
    EXPECT_FLOAT_EQ(car.measuredFuelPerLap, s.measured) << s.laps;
  }
  EXPECT_FLOAT_EQ(car.FuelPerLapNow(), 2.0f);
  car.measuredFuelPerLap = 2.5f;
  car.vehicle.fuel = 10.0f;
  EXPECT_EQ(car.LapsOfFuel(), 4) << "10 litres at 2.5 a lap";
  EXPECT_FLOAT_EQ(car.FuelPerLapNow(), 2.5f);
}

TEST_F(Strategy, RunsOutsideRaces) {
  for (int kind : {SESSION_QUALIFY1, SESSION_QUALIFY2, SESSION_PRACTICE1, SESSION_TESTDAY, SESSION_WARMUP}) {
    const bool qualifying = kind == SESSION_QUALIFY1 || kind == SESSION_QUALIFY2;
    game.sessionKind = kind;
    for (unsigned seed = 1; seed <= 20; ++seed) {
      CSrand(seed);
      Slot &car = Car(0);
      car.BuildPitStrategy();
      ASSERT_TRUE(car.plannedStops == 3 || car.plannedStops == 4) << kind;
      int previous = 0;
      for (int i = 0; i < car.plannedStops; ++i) {
        const int run = car.stops[i].lap - previous;
        EXPECT_GE(run, qualifying ? 6 : 5) << kind << " run " << i;
        EXPECT_LE(run, qualifying ? 9 : 19) << kind << " run " << i;
        EXPECT_EQ(car.stops[i].flags, 8);
        previous = car.stops[i].lap;
      }
      const int n = car.plannedStops;
      EXPECT_EQ(car.stops[n].lap, 62) << "the entry after the runs keeps race laps + 2";
      EXPECT_FLOAT_EQ(car.stops[n - 1].fuel, float(62 - car.stops[n - 1].lap + 2) * 2.0f);
      EXPECT_FLOAT_EQ(car.firstFuel, float(car.stops[0].lap + 2) * 2.0f);
    }
  }
}

// ---- The race script ----

TEST_F(Strategy, RaceScriptKeepsFiveKnownEvents) {
  RaceLines("RaceEvents", "Sam Script",
            {{"12", "Engine"}, {"3", "stall"}, {" 7", "Brakes"}, {"9", "Gearbox"}, {"20", "Suspension"}, {"22", "Engine"}});
  Slot &car = Car(0, "Sam Script");
  car.ReadRaceScript();
  EXPECT_EQ(car.raceEvents[0].kind, RACE_EVENT_NONE) << "mechanical failures are off: no script";
  // The profile's range holds the value at 0..2; the script mode is reached past it.
  playerFile.mechanicalFailures[0].value = 3;
  car.ReadRaceScript();
  const RaceEvent want[5] = {{12, RACE_EVENT_ENGINE}, {-1, RACE_EVENT_NONE}, {7, RACE_EVENT_BRAKES},
                             {9, RACE_EVENT_GEARBOX}, {20, RACE_EVENT_SUSPENSION}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(car.raceEvents[i].lap, want[i].lap) << i;
    EXPECT_EQ(car.raceEvents[i].kind, want[i].kind) << i;
  }
  game.sessionKind = SESSION_QUALIFY1;
  car.ReadRaceScript();
  EXPECT_EQ(car.raceEvents[0].kind, RACE_EVENT_NONE) << "scripts belong to races";
}

TEST_F(Strategy, ScriptedEngineFailureFallsWithinItsLap) {
  probes.updatePath = YES;
  Slot &car = Car(0);
  car.driving = true;
  car.raceEvents[0] = RaceEvent{12, RACE_EVENT_ENGINE};
  car.scoring.laps = 12;
  car.scoring.bestLap = 90.0f;
  for (float &l : car.vehicle.lifetimes) l = FLT_MAX;
  frameClocks.gameClock = 100.0;
  car.pitDecisionTime = 50.0f;
  car.wantsPitLane = 1;  // the decision itself asks nothing more
  car.Update();
  EXPECT_GE(car.vehicle.lifetimes[0], 0.0f);
  EXPECT_LT(car.vehicle.lifetimes[0], 90.0f) << "a moment of the lap, by the best lap";
  EXPECT_EQ(car.vehicle.lifetimes[1], FLT_MAX);
}

TEST_F(Strategy, DoesNotStartRetiresTheCarInItsGarage) {
  playerFile.mechanicalFailures[0].value = 3;
  RaceLines("RaceEvents", "Dee Ennes", {{"0", "DNS"}});
  int reasons[9] = {};
  for (unsigned seed = 1; seed <= 24; ++seed) {
    CSrand(seed);
    Slot &car = Car(0, "Dee Ennes");
    GarageAt(car, Vector3{40.0f, 0.0f, 12.0f});
    car.scoring.Reset();
    car.ReadRaceScript();
    ASSERT_TRUE(car.CheckDidNotStart());
    EXPECT_TRUE(car.stopped);
    EXPECT_FALSE(car.driving);
    EXPECT_EQ(car.scoring.finishStatus, FINISH_RETIRED);
    const int r = car.scoring.retireReason;
    ASSERT_TRUE(r == 7 || r == 3 || r == 8) << r;
    ++reasons[r];
    EXPECT_NEAR(car.vehicle.position.x, 40.0f, 2.0f);
    EXPECT_NEAR(car.vehicle.position.z, 12.0f, 2.0f);
  }
  EXPECT_GT(reasons[8], reasons[3]) << "electronics is drawn twice as often as either clutch";

  // In the formation lap the request handling retires it: it is not released.
  CSrand(3);
  Slot &car = Car(0, "Dee Ennes");
  GarageAt(car, Vector3{40.0f, 0.0f, 12.0f});
  car.scoring.Reset();
  car.ReadRaceScript();
  game.sessionPhase = SPHASE_FORMATION;
  car.AddRequest(0, nullptr);
  EXPECT_FALSE(car.driving);
  EXPECT_EQ(car.scoring.finishStatus, FINISH_RETIRED);
  // Another driver in the formation lap is released.
  Slot &other = Car(1, "Free Starter");
  other.scoring.Reset();
  other.ReadRaceScript();
  other.AddRequest(0, nullptr);
  EXPECT_TRUE(other.driving);
  EXPECT_EQ(other.racingAllowed, 0);
}

// A scripted stall at lap 0: released at the green, the car's engine dies and it sits on the
// grid for 3 to 7 s, then its engine catches and it goes; without the failure setting, or
// with a stall scripted for a later lap, it goes at once.
TEST_F(Strategy, AStallOnTheGridHoldsTheCarAFewSeconds) {
  struct Case {
    int failures;
    const char *lap;
    bool stalls;
  } cases[] = {{3, "0", true}, {0, "0", false}, {3, "2", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("failures ") + std::to_string(c.failures) + " lap " + c.lap);
    gameDatabase.Clear();
    playerFile.mechanicalFailures[0].value = 3;
    RaceLines("RaceEvents", "Stu Staller", {{c.lap, "Stall"}});
    Slot &car = Car(0, "Stu Staller");
    car.ReadRaceScript();
    playerFile.mechanicalFailures[0].value = c.failures;
    car.stopped = car.driving = false;
    car.vehicle.idleSpeed = 80.0f;
    car.vehicle.engineSpeed = 100.0f;
    car.reactionTimer = 0.0f;
    car.lastPhase = SPHASE_LIGHTS;
    game.sessionPhase = SPHASE_GREEN;
    frameClocks.gameClock = 50.0;
    car.Update();
    if (!c.stalls) {
      EXPECT_TRUE(car.driving);
      EXPECT_EQ(car.gridStall, GRID_STALL_NONE);
      continue;
    }
    EXPECT_FALSE(car.driving);
    EXPECT_EQ(car.vehicle.engineSpeed, 0.0f) << "the engine died";
    ASSERT_EQ(car.gridStall, GRID_STALLED);
    EXPECT_GE(car.gridStallEnd, 53.0f);
    EXPECT_LE(car.gridStallEnd, 57.0f);
    float released = -1.0f;
    for (int tick = 1; tick <= 400 && released < 0.0f; ++tick) {
      frameClocks.gameClock = 50.0 + tick * 0.025;
      car.Update();
      if (car.driving) released = float(frameClocks.gameClock);
      else EXPECT_EQ(car.brake, 1.0f) << "held on its brakes";
    }
    EXPECT_NEAR(released, car.gridStallEnd, 0.03f);
    EXPECT_GE(car.vehicle.engineSpeed, 80.0f) << "the engine caught again";
    EXPECT_EQ(car.gridStall, GRID_STALL_OVER);
    // A stall happens once: a car that goes again later does not stall again.
    car.driving = false;
    car.lastPhase = SPHASE_LIGHTS;
    car.reactionTimer = 0.0f;
    car.Update();
    EXPECT_TRUE(car.driving);
  }
  // In a formation lap the request handling meets the stall first: the car is not released.
  gameDatabase.Clear();
  playerFile.mechanicalFailures[0].value = 3;
  RaceLines("RaceEvents", "Stu Staller", {{"0", "Stall"}});
  Slot &car = Car(0, "Stu Staller");
  car.ReadRaceScript();
  car.stopped = car.driving = false;
  frameClocks.gameClock = 10.0;
  game.sessionPhase = SPHASE_FORMATION;
  car.AddRequest(0, nullptr);
  EXPECT_FALSE(car.driving);
  EXPECT_EQ(car.gridStall, GRID_STALLED);
  EXPECT_EQ(car.scoring.finishStatus, FINISH_RUNNING) << "a stall is no retirement";
}

// ---- Decisions ----

TEST(StrategyTyres, WantedKindByWetness) {
  // At 0.5 a car on intermediates keeps them only below 0.05u + 0.4, at most 0.45: never.
  EXPECT_EQ(WantedTyreKind(0.5f, TYRE_KIND_INTERMEDIATE, TYRE_KIND_MEDIUM, Always1), TYRE_KIND_WET);
  EXPECT_EQ(WantedTyreKind(0.5f, TYRE_KIND_INTERMEDIATE, TYRE_KIND_MEDIUM, Always0), TYRE_KIND_WET);
  struct Case {
    float w;
    int current, setup;
    float (*draw)();
    int want;
  } cases[] = {
      {0.0f, TYRE_KIND_SOFT, TYRE_KIND_SOFT, Always0, TYRE_KIND_SOFT},
      {0.005f, TYRE_KIND_WET, TYRE_KIND_INTERMEDIATE, Always0, TYRE_KIND_MEDIUM},  // a wet setup tyre: medium
      {0.0f, TYRE_KIND_MEDIUM, TYRE_KIND_UNKNOWN, Always0, TYRE_KIND_UNKNOWN},     // no wish
      {0.22f, TYRE_KIND_WET, TYRE_KIND_SOFT, Always0, TYRE_KIND_WET},              // 0.22 > 0.2
      {0.22f, TYRE_KIND_WET, TYRE_KIND_SOFT, Always1, TYRE_KIND_INTERMEDIATE},     // 0.22 < 0.25
      {0.22f, TYRE_KIND_SOFT, TYRE_KIND_SOFT, Always1, TYRE_KIND_SOFT},            // still dry enough
      {0.22f, TYRE_KIND_SOFT, TYRE_KIND_SOFT, Always0, TYRE_KIND_INTERMEDIATE},
      {0.22f, TYRE_KIND_HARD, TYRE_KIND_SOFT, Always1, TYRE_KIND_INTERMEDIATE},    // not the setup tyre
      {0.62f, TYRE_KIND_MONSOON, TYRE_KIND_SOFT, Always0, TYRE_KIND_MONSOON},
      {0.62f, TYRE_KIND_MONSOON, TYRE_KIND_SOFT, Always1, TYRE_KIND_WET},
      {0.7f, TYRE_KIND_WET, TYRE_KIND_SOFT, Always0, TYRE_KIND_WET},
      {0.88f, TYRE_KIND_WET, TYRE_KIND_SOFT, Always1, TYRE_KIND_WET},      // 0.88 < 0.9
      {0.88f, TYRE_KIND_WET, TYRE_KIND_SOFT, Always0, TYRE_KIND_MONSOON},
      {0.7f, TYRE_KIND_SOFT, TYRE_KIND_SOFT, Always1, TYRE_KIND_MONSOON},
  };
  for (const Case &c : cases) EXPECT_EQ(WantedTyreKind(c.w, c.current, c.setup, c.draw), c.want) << c.w << " " << c.current;
}

TEST(StrategyTyres, StartKindByWetness) {
  struct Case {
    float w;
    int dry, wet;  // with the coin false and true
  } cases[] = {{0.0f, 4, 4},   {0.149f, 4, 4}, {0.15f, 4, 5}, {0.199f, 4, 5}, {0.2f, 5, 5},  {0.299f, 5, 5},
               {0.3f, 5, 6},   {0.399f, 5, 6}, {0.4f, 6, 6},  {0.699f, 6, 6}, {0.7f, 6, 7},  {0.799f, 6, 7},
               {0.8f, 7, 7},   {1.0f, 7, 7}};
  for (const Case &c : cases) {
    EXPECT_EQ(StartTyreKind(c.w, TYRE_KIND_SOFT, false), c.dry) << c.w;
    EXPECT_EQ(StartTyreKind(c.w, TYRE_KIND_SOFT, true), c.wet) << c.w;
  }
}

TEST_F(Strategy, ChooseCompoundTakesTheBrandsLastOfTheKind) {
  Slot &car = Car(0);
  Brand(car, {"Soft Compound", "Wet Compound", "Medium Compound", "Wet Compound", "Slick Special"});
  car.setupCompound = TYRE_KIND_SOFT;
  struct Case {
    float w, u;
    int index;
  } cases[] = {{0.0f, 0.9f, 0}, {0.17f, 0.2f, 0}, {0.5f, 0.0f, 3}, {0.75f, 0.2f, 3},
               {0.25f, 0.0f, 0},  // no intermediate in the brand: index 0
               {0.9f, 0.0f, 0}};  // nor a monsoon
  for (const Case &c : cases) {
    weather.conditions.onPathWetness = c.w;
    for (float &u : randomSource.uniform) u = c.u;
    EXPECT_EQ(car.ChooseCompound(0), c.index) << c.w;
  }
}

TEST_F(Strategy, LapDecisionAsksForWetsAndWornTyres) {
  Slot &car = Car(0);
  Brand(car, {"Medium Compound", "Intermediate Compound", "Wet Compound"});
  car.setupCompound = TYRE_KIND_MEDIUM;
  car.vehicle.compound = 1;  // intermediates
  car.stops[0].lap = 40;
  car.stopIndex = 0;
  car.scoring.laps = 10;
  for (VehicleWheel &w : car.vehicle.wheels) w.treadGrip = 1.0f;
  weather.conditions.onPathWetness = 0.5f;
  for (float u : {0.0f, 1.0f}) {
    for (float &v : randomSource.uniform) v = u;
    car.wantsPitLane = 0;
    car.DecidePitStop();
    EXPECT_EQ(car.wantsPitLane, 1) << "intermediates at 0.5 always go for wets, u " << u;
  }
  // Dry on its setup tyre, fresh rubber and no stop due: it stays out.
  weather.conditions.onPathWetness = 0.0f;
  car.vehicle.compound = 0;
  car.wantsPitLane = 0;
  car.DecidePitStop();
  EXPECT_EQ(car.wantsPitLane, 0);
  // Worn below a mean of 0.9.
  car.vehicle.wheels[0].treadGrip = car.vehicle.wheels[1].treadGrip = 0.75f;
  car.DecidePitStop();
  EXPECT_EQ(car.wantsPitLane, 1);
  // Its stop lap reached.
  for (VehicleWheel &w : car.vehicle.wheels) w.treadGrip = 1.0f;
  car.wantsPitLane = 0;
  car.scoring.laps = 40;
  car.DecidePitStop();
  EXPECT_EQ(car.wantsPitLane, 1);
  EXPECT_FLOAT_EQ(car.wetPace, 1.0f);
  // The wet pace follows the rain ability.
  car.rainAbility = 0.8f;
  weather.conditions.onPathWetness = 0.9f;
  car.DecidePitStop();
  EXPECT_FLOAT_EQ(car.wetPace, 0.5f);
}

// The player's own car with the computer as its second driver does not go in by itself: the
// driver asks for the wet tyres in the dictionary's words, each text its own (the dictionary
// answers every look-up in one buffer). A translated layout that asks for anything but three
// texts is not used.
TEST_F(Strategy, TheSecondDriversWetTyreRequestReadsEachTextOnce) {
  Slot &car = Car(0);
  Brand(car, {"Medium Compound", "Wet Compound"});
  car.setupCompound = TYRE_KIND_MEDIUM;
  car.vehicle.compound = 0;
  car.stops[0].lap = 40;
  car.stopIndex = 0;
  car.scoring.laps = 10;
  for (VehicleWheel &w : car.vehicle.wheels) w.treadGrip = 1.0f;
  dynMan.hasLocalPlayer = true;
  dynMan.playerSlot = &car;
  car.currentDriver = 1;
  SafeCopy(car.drivers[1].abbreviation, "KIM");
  playerFile.aiControlsDriver2.value = 1;
  weather.conditions.onPathWetness = 0.5f;  // wets, not monsoons
  for (const auto &e : {std::pair<const char *, const char *>{"%s: %s %s", "%s : %s %s"},
                        {"Requesting Pit for", "Demande les"},
                        {"Wet Compound", "Pneus pluie"},
                        {"tires", "neufs"}})
    ASSERT_EQ(dictionary.AddEntry(e.first, e.second), 0);
  messageList.Clear();
  car.DecidePitStop();
  EXPECT_EQ(car.wantsPitLane, 0) << "the player's car is not sent in";
  EXPECT_TRUE(messageList.Has("KIM : Demande les Pneus pluie neufs")) << messageList.entries[0].text;

  dictionary.Clear();
  ASSERT_EQ(dictionary.AddEntry("%s: %s %s", "%s %n %s %s"), 0);
  messageList.Clear();
  car.DecidePitStop();
  EXPECT_TRUE(messageList.Has("KIM: Requesting Pit for Wet Compound tires")) << messageList.entries[0].text;
  playerFile.aiControlsDriver2.ResetToDefault();
  messageList.Clear();
}

TEST_F(Strategy, FuelCheckAsksForAStopBelowTwoLaps) {
  game.sessionPhase = SPHASE_GREEN;
  Slot &car = Car(0);
  car.fuelPerLap = 2.0f;  // half a lap per litre
  struct Case {
    float fuel, u;
    bool asks;
  } cases[] = {{1.0f, 0.9f, true},    // no lap left: always
               {2.5f, 0.9f, false},   // one lap: only on a 1-in-20 draw
               {2.5f, 0.01f, true},
               {5.0f, 0.0f, false}};  // two laps and more: never
  for (const Case &c : cases) {
    for (float &u : randomSource.uniform) u = c.u;
    car.vehicle.fuel = c.fuel;
    car.wantsPitLane = 0;
    car.vehicle.pitAction.state = PIT_NONE;
    car.CheckFuel();
    EXPECT_EQ(car.wantsPitLane == 1, c.asks) << c.fuel << " " << c.u;
  }
  // Not on the pit lane, not under another phase, never without fuel use.
  car.vehicle.fuel = 1.0f;
  car.wantsPitLane = 0;
  car.branch = 1;
  car.CheckFuel();
  game.sessionPhase = SPHASE_FULLCOURSEYELLOW;
  car.branch = 0;
  car.CheckFuel();
  game.sessionPhase = SPHASE_GREEN;
  playerFile.fuelConsumptionMultiplier[0].value = 0;
  car.CheckFuel();
  EXPECT_EQ(car.wantsPitLane, 0);
  EXPECT_EQ(car.LapsOfFuel(), 100);
  EXPECT_TRUE(car.CanFinishOnFuel());
  playerFile.fuelConsumptionMultiplier[0].value = 1;
  car.scoring.laps = 58;
  car.scoring.nextLine = 0;
  car.vehicle.fuel = 4.8f;  // 2.4 laps for 2 to go
  EXPECT_TRUE(car.CanFinishOnFuel());
  car.vehicle.fuel = 4.6f;  // 2.3 - 0.35 < 2
  EXPECT_FALSE(car.CanFinishOnFuel());
  // A setup that reckons far more laps per litre than the car burns at does not hide a
  // nearly empty tank: the shorter count is believed, whichever of the two it is.
  car.scoring.laps = 10;
  car.vehicle.pitAction.lapsPerLitre = 1000.0f;
  car.vehicle.fuel = 1.0f;
  EXPECT_EQ(car.LapsOfFuel(), 0);
  EXPECT_FALSE(car.CanFinishOnFuel());
  car.wantsPitLane = 0;
  car.vehicle.pitAction.state = PIT_NONE;
  car.CheckFuel();
  EXPECT_EQ(car.wantsPitLane, 1);
  car.vehicle.pitAction.lapsPerLitre = 0.25f;  // a thirstier setup than the plan
  car.vehicle.fuel = 10.0f;
  EXPECT_EQ(car.LapsOfFuel(), 2);
}

TEST_F(Strategy, TheCarsOfOneBoxShortOfFuelSendOneOfThemIn) {
  game.sessionPhase = SPHASE_GREEN;
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}});
  Slot &car = slots[0];
  Slot &mate = slots[1];
  car.pitIndex = mate.pitIndex = 3;
  car.teamMate = &mate;
  mate.teamMate = &car;
  car.fuelPerLap = mate.fuelPerLap = 1.0f;
  car.vehicle.pitAction.lapsPerLitre = mate.vehicle.pitAction.lapsPerLitre = 0.0f;
  car.scoring.laps = mate.scoring.laps = 10;
  car.scoring.nextLine = mate.scoring.nextLine = 0;
  struct Case {
    float fuel, mateFuel, u;
    bool asks;
  } cases[] = {{2.5f, 3.5f, 0.9f, true},    // under three laps: at once
               {4.0f, 3.5f, 0.9f, false},   // four laps: only on a 1-in-20 draw
               {4.0f, 3.5f, 0.01f, true},
               {6.0f, 3.5f, 0.01f, false},  // five laps and more: not this car
               {2.5f, 0.5f, 0.01f, false},  // the mate has no lap left: its own check sends it
               {2.5f, 5.5f, 0.01f, false}}; // the mate has more than four
  for (const Case &c : cases) {
    for (float &u : randomSource.uniform) u = c.u;
    car.vehicle.fuel = c.fuel;
    mate.vehicle.fuel = c.mateFuel;
    car.wantsPitLane = mate.wantsPitLane = 0;
    car.vehicle.pitAction.state = mate.vehicle.pitAction.state = PIT_NONE;
    car.CheckSharedBoxFuel();
    EXPECT_EQ(car.wantsPitLane == 1, c.asks) << c.fuel << " " << c.mateFuel << " " << c.u;
  }
  // Either car able to finish on what it has keeps both out; so does a box of one car.
  for (float &u : randomSource.uniform) u = 0.01f;
  car.vehicle.fuel = 2.5f;
  mate.vehicle.fuel = 3.5f;
  mate.scoring.laps = 57;  // three laps to go, which the mate's tank covers
  car.wantsPitLane = 0;
  car.CheckSharedBoxFuel();
  EXPECT_EQ(car.wantsPitLane, 0);
  mate.scoring.laps = 10;
  car.teamMate = nullptr;
  car.CheckSharedBoxFuel();
  EXPECT_EQ(car.wantsPitLane, 0);
  car.teamMate = &mate;
  // The first car of the box on the lane: the request waits as every other one does.
  mate.vehicle.pitAction.state = PIT_ON_PIT_LANE;
  car.CheckSharedBoxFuel();
  EXPECT_EQ(car.wantsPitLane, 0);
  mate.vehicle.pitAction.state = PIT_NONE;
  car.CheckSharedBoxFuel();
  EXPECT_EQ(car.wantsPitLane, 1);
}

TEST_F(Strategy, RequestPitIsRefusedWhereItMustNotAct) {
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}});
  Slot &car = slots[0];
  Slot &mate = slots[1];
  car.pitIndex = mate.pitIndex = 3;
  auto asks = [&]() {
    car.wantsPitLane = 0;
    car.vehicle.pitAction.state = PIT_NONE;
    car.RequestPit();
    return car.wantsPitLane == 1;
  };
  EXPECT_TRUE(asks());
  for (int s : {PIT_REQUESTED, PIT_ON_PIT_LANE, PIT_IN_BOX}) {
    mate.vehicle.pitAction.state = s;
    EXPECT_FALSE(asks()) << "the pit mate is in state " << s;
  }
  mate.vehicle.pitAction.state = PIT_SERVICED;
  EXPECT_TRUE(asks());
  mate.vehicle.pitAction.state = PIT_IN_BOX;
  car.scoring.finishStatus = FINISH_FINISHED;
  EXPECT_TRUE(asks()) << "a finished car goes in whatever its mate does";
  car.scoring.finishStatus = FINISH_RUNNING;
  mate.vehicle.pitAction.state = PIT_NONE;
  car.scoring.laps = 59;
  EXPECT_FALSE(asks()) << "on its last lap";
  car.scoring.laps = 10;
  playerFile.settingsType.value = GAMETYPE_DRIVINGSCHOOL;
  EXPECT_FALSE(asks()) << "driving school";
  playerFile.settingsType.ResetToDefault();
  // The local player's car: its own driver decides its stops while he drives it; the computer
  // driving it for him ("aiplayer") stops for fuel as for its own cars, or it runs dry.
  const uint8_t keptLocal = dynMan.hasLocalPlayer;
  Slot *const keptPlayer = dynMan.playerSlot;
  dynMan.hasLocalPlayer = 1;
  dynMan.playerSlot = &car;
  car.currentDriver = 0;
  car.vehicle.control = CONTROL_PLAYER;
  EXPECT_FALSE(asks()) << "the player at the wheel";
  car.vehicle.control = CONTROL_AI;
  EXPECT_TRUE(asks()) << "the computer at the player's wheel";
  dynMan.hasLocalPlayer = keptLocal;
  dynMan.playerSlot = keptPlayer;
  // Outside races the mate and the laps do not matter.
  game.sessionKind = SESSION_PRACTICE1;
  mate.vehicle.pitAction.state = PIT_IN_BOX;
  car.scoring.laps = 59;
  EXPECT_TRUE(asks());
  car.CancelPit();
  EXPECT_EQ(car.wantsPitLane, 0);
  EXPECT_FALSE(car.pitApproach);
}

TEST_F(Strategy, RequestKindsHaveTheirEffects) {
  steward.pitSpeedLimit = 22.0f;
  frameClocks.gameClock = 30.0;
  Slot &car = Car(0);
  car.now = 30.0f;
  game.sessionPhase = SPHASE_GREEN;

  // Session start in practice: held in the garage on the pit lane.
  game.sessionKind = SESSION_PRACTICE1;
  car.mode = MODE_RACING;
  car.AddRequest(0, nullptr);
  EXPECT_EQ(car.mode, MODE_IN_GARAGE);
  EXPECT_EQ(car.branch, 1);
  EXPECT_EQ(car.racingAllowed, 0);
  EXPECT_FLOAT_EQ(car.standingSpeedCap, 22.0f);
  EXPECT_EQ(car.requestCount, -1) << "the list is emptied after handling";
  // In a time trial the car is free on the main track.
  playerFile.settingsType.value = GAMETYPE_TIMETRIAL;
  car.AddRequest(0, nullptr);
  EXPECT_EQ(car.branch, 0);
  EXPECT_EQ(car.racingAllowed, 1);
  EXPECT_FLOAT_EQ(car.standingSpeedCap, STRATEGY_NO_SPEED_CAP);
  playerFile.settingsType.ResetToDefault();

  game.sessionKind = SESSION_RACE;
  car.AddRequest(1, nullptr);
  EXPECT_FLOAT_EQ(car.pitDecisionTime, 32.0f);

  car.pitApproach = false;
  car.AddRequest(4, nullptr);
  EXPECT_TRUE(car.pitApproach);
  EXPECT_FLOAT_EQ(car.standingSpeedCap, 22.0f);

  car.followWeave = true;
  car.racingAllowed = 0;
  car.AddRequest(5, nullptr);
  EXPECT_FALSE(car.followWeave);
  EXPECT_EQ(car.racingAllowed, 1);
  EXPECT_FLOAT_EQ(car.standingSpeedCap, STRATEGY_NO_SPEED_CAP);

  car.pitApproach = false;
  car.AddRequest(14, nullptr);
  EXPECT_EQ(car.racingAllowed, 0);
  EXPECT_TRUE(car.pitApproach);

  // The stop is complete: a running car is released on the pit lane.
  car.driving = false;
  car.stopped = false;
  car.followWeave = false;
  car.AddRequest(15, nullptr);
  EXPECT_TRUE(car.driving);
  EXPECT_EQ(car.branch, 1);
  EXPECT_EQ(car.racingAllowed, 0);
  EXPECT_TRUE(car.followWeave);
  EXPECT_FLOAT_EQ(car.standingSpeedCap, 22.0f);

  // The start countdown puts every car on the main track, free to race.
  game.sessionPhase = SPHASE_LIGHTS;
  car.AddRequest(16, nullptr);
  EXPECT_EQ(car.branch, 0);
  EXPECT_EQ(car.racingAllowed, 1);
}

TEST_F(Strategy, AnEleventhRequestIsDropped) {
  Slot &car = Car(0);
  game.sessionKind = SESSION_RACE;
  car.racingAllowed = 1;
  car.pitApproach = false;
  for (int i = 0; i < DRIVER_REQUEST_CAPACITY; ++i) car.requests[i] = DriverRequest{20 + i, nullptr};
  car.requestCount = DRIVER_REQUEST_CAPACITY - 1;
  car.AddRequest(14, nullptr);
  EXPECT_EQ(car.racingAllowed, 1) << "kind 14 found no room";
  EXPECT_FALSE(car.pitApproach);
  // With room it is handled.
  car.AddRequest(14, nullptr);
  EXPECT_EQ(car.racingAllowed, 0);
  EXPECT_TRUE(car.pitApproach);
}

TEST_F(Strategy, SetUpPitStopFuelsForTheNextStint) {
  StrategyValue("Pat Planner", "2-20,40");
  Slot &car = Car(0);
  car.BuildPitStrategy();
  car.scoring.laps = 20;
  game.sessionPhase = SPHASE_GREEN;
  EXPECT_TRUE(car.SetUpPitStop());
  EXPECT_TRUE(car.followWeave);
  EXPECT_FALSE(car.unplannedStop);
  EXPECT_FLOAT_EQ(car.stops[0].fuel, (40.0f - 20.0f + 1.5f) * 2.0f);
  // Past the plan: fuel to the flag, an unplanned stop that does not advance the plan.
  car.stopIndex = 2;
  car.scoring.laps = 50;
  EXPECT_TRUE(car.SetUpPitStop());
  EXPECT_TRUE(car.unplannedStop);
  EXPECT_FLOAT_EQ(car.stops[2].fuel, (60.0f - 50.0f + 1.5f) * 2.0f);
  car.AdvanceStop();
  EXPECT_EQ(car.stopIndex, 2);
  // A failed car is not served.
  car.vehicle.failureState = FAILURE_FAILED;
  EXPECT_FALSE(car.SetUpPitStop());
  EXPECT_TRUE(car.stopped);
  EXPECT_EQ(car.mode, MODE_IN_GARAGE);
  EXPECT_EQ(car.stops[2].flags, 8);
  EXPECT_EQ(car.stops[2].lap, 50);
}

// Events of one type queued for the other nodes (24: a car retires).
int QueuedEvents(int type) {
  int n = 0;
  for (int k = outgoingRecords.begin; k < outgoingRecords.end; ++k)
    if (outgoingRecords.records[k].GetClass() == RECORD_EVENT && outgoingRecords.records[k].GetType() == type) ++n;
  return n;
}

// The winner has taken the flag. A car still on its last lap is not sent in by that flag; one
// stopping for fuel all the same is served, and its own flag at the line classifies it with
// its laps. A car that has its flag goes into its garage and stays classified.
TEST_F(Strategy, AStopAfterTheWinnersFlagIsServedAndTheCarClassifiedWithItsLaps) {
  StrategyValue("Pat Planner", "1-30");
  Slot &car = Car(0);
  car.BuildPitStrategy();
  car.stopIndex = 1;
  car.scoring.laps = 59;  // on its last lap: no stop of its own plan is asked for
  car.scoring.lapState = 2;
  game.sessionPhase = SPHASE_OVER;
  outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0;

  car.TakePitDecision();
  EXPECT_EQ(car.wantsPitLane, 0) << "the winner's flag is not its own";
  EXPECT_TRUE(car.SetUpPitStop()) << "a stop it makes is served";
  EXPECT_FALSE(car.stopped);
  EXPECT_EQ(QueuedEvents(24), 0) << "not retired in its box";
  EXPECT_FLOAT_EQ(car.stops[1].fuel, 3.0f * 2.0f) << "fuel for the last lap, three at least";
  EXPECT_EQ(car.scoring.finishStatus, FINISH_RUNNING);

  car.scoring.CrossLine(55.0f, 3400.0f, LINE_FINISH, car.scoring.laps);
  EXPECT_EQ(car.scoring.finishStatus, FINISH_FINISHED);
  EXPECT_EQ(car.scoring.laps, 60);

  car.TakePitDecision();
  EXPECT_EQ(car.wantsPitLane, 1) << "with its flag it drives in";
  EXPECT_FALSE(car.SetUpPitStop()) << "into its garage";
  EXPECT_EQ(car.mode, MODE_IN_GARAGE);
  for (int k = outgoingRecords.begin; k < outgoingRecords.end; ++k)
    car.scoring.ApplyRetireEvent(outgoingRecords.records[k]);
  EXPECT_EQ(car.scoring.finishStatus, FINISH_FINISHED);
  EXPECT_EQ(car.scoring.laps, 60);
}

}  // namespace
