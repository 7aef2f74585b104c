// The driver: its talent entries, its pace for the strength setting, the start procedure on
// the grid, the pit hold, a failed car's coasting and the save-state snapshot.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "presentation/weather.h"
#include "race/driver.h"
#include "race/driverai.h"
#include "race/pitlanetraffic.h"
#include "shell/random.h"
#include "tests/app/race/track_fixture.h"

using namespace ktrn;

namespace {

const float kRank = 0.045454547f;

class RaceDriver : public TrackTest {
protected:
  void SetUp() override {
    TrackTest::SetUp();
    // Every draw of the shared random source gives 0 and the 15-bit generator starts known.
    randomSource.position = 0;
    for (float &u : randomSource.uniform) u = 0.0f;
    CSrand(7);
    aiDatabase.aiStrength = 1.0f;
    aiDatabase.worstAdjust = 0.5f;
    aiDatabase.midAdjust = 1.0f;
    aiDatabase.bestAdjust = 1.3f;
    aiDatabase.qualRatio = 1.1f;
    aiDatabase.raceRatio = 1.05f;
    playerFile.aiDriverStrength.ResetToDefault();
    playerFile.aiRealism.ResetToDefault();
    weather.conditions.onPathWetness = 0.0f;
    stewardTimes = StewardTimes();
    pitLaneTraffic.Reset();
    Driver::raceStartRun = false;
  }
  void TearDown() override {
    playerFile.aiDriverStrength.ResetToDefault();
    stewardTimes = StewardTimes();
    pitLaneTraffic.Reset();
    TrackTest::TearDown();
  }

  // A talent entry in the game database: key = value lines under the driver's name.
  static void Entry(const char *name, std::initializer_list<std::pair<const char *, const char *>> keys) {
    DataTreeNode *node = gameDatabase.AddNode(name, nullptr, "test.rcd", nullptr);
    for (const auto &k : keys) gameDatabase.AddNode(k.first, k.second, "test.rcd", node);
  }

  // A computer car waiting in slot i.
  static Slot &WaitingCar(int i) {
    UseSlots({{i, CONTROL_AI}});
    Slot &car = slots[i];
    car.driving = false;
    return car;
  }
};

TEST_F(RaceDriver, NoEntryGivesTheDefaultTalent) {
  Driver d;
  d.ReadTalentFrom(gameDatabase, "Nobody Known");
  EXPECT_STREQ(d.scriptName, "default.scp");
  EXPECT_FLOAT_EQ(d.raceAbility, (22.0f - 4.0f) * kRank);
  EXPECT_FLOAT_EQ(d.qualifyingAbility, 1.0f - 8.0f * kRank);
  EXPECT_FLOAT_EQ(d.corneringAdd, 1.5f);
  EXPECT_FLOAT_EQ(d.corneringMult, 0.965f);
  EXPECT_FLOAT_EQ(d.consistency, 2.0f);
  EXPECT_FLOAT_EQ(d.trackAggression, 0.35f);  // realism 1.0 x 0.5 x 0.7
  EXPECT_FLOAT_EQ(d.passing, 0.988f);
  EXPECT_FLOAT_EQ(d.basePace, 0.96f);
  EXPECT_FLOAT_EQ(d.pace, 0.96f);
  EXPECT_FLOAT_EQ(d.composureSwing, 0.025f);
  EXPECT_FLOAT_EQ(d.rainAbility, 0.04f);
  EXPECT_FLOAT_EQ(d.wetPace, 1.0f);
  EXPECT_FLOAT_EQ(d.strengthPace, 1.0f);
  EXPECT_FLOAT_EQ(d.startStalls, 0.0f);
  // With start skills 0 the start ability is the random part alone, at least 1.
  EXPECT_GE(d.startAbility, 1.0f);
  EXPECT_LE(d.startAbility, 1.2f);
  EXPECT_GE(d.startLane, 0);
  EXPECT_LE(d.startLane, 2);
}

TEST_F(RaceDriver, EntryOverridesAndRefusesBadValues) {
  Entry("Alex Testa", {{"RaceAbility", "2"},
                       {"QualifyingAbility", "4"},
                       {"TCGripThreshold", "5"},
                       {"TCResponse", "-3"},
                       {"Consistency", "nan"},
                       {"Crash", "inf"},
                       {"Composure", "3e30"},
                       {"Passing", "200"},
                       {"Script", "a_script_name_of_thirty_chars."}});
  Driver d;
  d.ReadTalentFrom(gameDatabase, "alex TESTA");  // names compare without case
  EXPECT_FLOAT_EQ(d.consistency, 2.0f) << "nan keeps the default";
  EXPECT_FLOAT_EQ(d.crash, 2.4f) << "inf keeps the default";
  EXPECT_FLOAT_EQ(d.composure, 0.01f) << "a value far off every scale keeps the default";
  EXPECT_STREQ(d.scriptName, "default.scp") << "an over-long script name is refused";
  EXPECT_FLOAT_EQ(d.tcGripThreshold, 1.0f);
  EXPECT_FLOAT_EQ(d.tcResponse, 0.0f);
  EXPECT_FLOAT_EQ(d.raceAbility, (22.0f - 2.0f) * kRank);
  EXPECT_FLOAT_EQ(d.qualifyingAbility, (22.0f - 4.0f) * kRank + 1.0f - 22.0f * kRank);
  EXPECT_FLOAT_EQ(d.passing, 1.0f);
  EXPECT_FLOAT_EQ(d.basePace, 0.975f) << "pace plus composure swing stays within 1";

  Entry("Bea Short", {{"Script", "fast.scp"}, {"StartsDry", "40"}});
  Driver b;
  b.ReadTalentFrom(gameDatabase, "Bea Short");
  EXPECT_STREQ(b.scriptName, "fast.scp");
  EXPECT_FLOAT_EQ(b.startAbility, 1.4f) << "start skill clamped to 4";
}

TEST_F(RaceDriver, StrengthAndSessionSetThePace) {
  Driver d;
  struct Case {
    int strength, session;
    float timeOfDay, expected;
  } cases[] = {
      {120, SESSION_PRACTICE1, 43200.0f, 1.3f},
      {100, SESSION_PRACTICE1, 43200.0f, 1.0f},
      {70, SESSION_PRACTICE1, 43200.0f, 0.5f},  // below the setting's range, set directly
      {100, SESSION_RACE, 75600.0f, 1.0f * (1.05f - 0.02f)},
      {100, SESSION_RACE, 50400.0f, 1.05f},
      {100, SESSION_RACE, 10000.0f, 1.03f},
      {120, SESSION_QUALIFY2, 73000.0f, 1.3f * (1.1f - 0.02f)},
      {100, SESSION_WARMUP, 80000.0f, 1.0f},
  };
  for (const Case &c : cases) {
    playerFile.aiDriverStrength.value = c.strength;
    game.sessionKind = c.session;
    steward.timeOfDayStart = c.timeOfDay;  // no session running: the day stands at its start
    steward.phaseStart = FLT_MAX;
    EXPECT_FLOAT_EQ(d.StrengthPace(), c.expected) << c.strength << " " << c.session << " " << c.timeOfDay;
  }
  // Weak drivers lose race and qualifying ability and throttle ceiling with the strength.
  playerFile.aiDriverStrength.value = 80;
  d.ReadTalentFrom(gameDatabase, "Nobody");
  EXPECT_FLOAT_EQ(d.raceAbility, (22.0f - 4.0f) * kRank * 0.64f);
  EXPECT_FLOAT_EQ(d.strengthPace, 0.85f);
}

// An engine turning freely in neutral: 30 N m of drag at every speed, 300 N m more at full
// throttle, so that a tenth of the throttle holds it wherever it turns.
static void FreeEngine(Vehicle &v) {
  delete[] v.torqueTable;
  v.torqueCount = 40;
  v.torqueTable = new float[2 * 40];  // the vehicle owns it
  for (int i = 0; i < 40; ++i) v.torqueTable[2 * i] = -30.0f, v.torqueTable[2 * i + 1] = 300.0f;
  v.revLimit = 1000.0f;
  v.idleSpeed = 350.0f;
  v.launchSpeed = 700.0f;
  v.inverseEngineInertia = 1.0f / 0.15f;
  v.fuel = 50.0f;
}

TEST_F(RaceDriver, GridRevvingFollowsTheCountdown) {
  Slot &car = WaitingCar(2);
  FreeEngine(car.vehicle);
  game.sessionPhase = SPHASE_LIGHTS;
  car.lastPhase = SPHASE_LIGHTS;
  car.vehicle.engineSpeed = 600.0f;
  stewardTimes.countdownBase = 100.0f;

  // Ever more firmly toward the launch speed, from the throttle that holds the engine there.
  struct Case {
    double t;
    float throttle;
  } holds[] = {{101.1, 100.0f / 750.0f + 0.1f}, {103.0, 100.0f / 250.0f + 0.1f}, {100.2001, 100.0f / 1250.0f + 0.1f}};
  for (const Case &c : holds) {
    frameClocks.gameClock = c.t;
    car.Update();
    EXPECT_NEAR(car.vehicle.throttle, c.throttle, 1e-3f) << c.t;
    EXPECT_FLOAT_EQ(car.vehicle.brake, 1.0f);
    EXPECT_EQ(car.vehicle.requestedGear, 0);
  }
  EXPECT_TRUE(Driver::raceStartRun);

  // Early in the countdown the engine is blipped.
  frameClocks.gameClock = 100.1;
  car.blipNext = 1000.0f;
  car.blipStart = 99.6f;
  car.blipRising = true;
  car.Update();
  EXPECT_NEAR(car.vehicle.throttle, sinf(0.05f * 12.0f), 1e-5f);
  car.blipRising = false;
  car.Update();
  EXPECT_NEAR(car.vehicle.throttle, sinf(0.05f * 13.0f), 1e-5f);
  // No blip opens the throttle once the engine turns at its launch speed.
  car.vehicle.engineSpeed = 700.0f;
  car.Update();
  EXPECT_FLOAT_EQ(car.vehicle.throttle, 0.0f);
  car.vehicle.engineSpeed = 600.0f;
  // At the blip's next moment it turns.
  car.blipNext = 100.0f;
  car.Update();
  EXPECT_TRUE(car.blipRising);
  EXPECT_FLOAT_EQ(car.blipStart, 100.1f);
  EXPECT_GE(car.blipNext, 100.1f);
  EXPECT_LE(car.blipNext, 101.1f);
}

// Through the whole light sequence a computer car waits in neutral with its engine below the
// limiter, and is at its launch speed when the lights go out.
TEST_F(RaceDriver, AWaitingCarsEngineStaysBelowTheLimiter) {
  const struct {
    float launch, expected;
  } engines[] = {{700.0f, 700.0f}, {1000.0f, 900.0f}};  // a launch speed at the limit is held under it
  for (const auto &e : engines) {
    Slot &car = WaitingCar(2);
    FreeEngine(car.vehicle);
    Vehicle &v = car.vehicle;
    v.launchSpeed = e.launch;
    v.engineSpeed = v.idleSpeed;
    game.sessionPhase = SPHASE_LIGHTS;
    car.lastPhase = SPHASE_LIGHTS;
    stewardTimes.countdownBase = 100.0f;
    float highest = 0.0f;
    // From two seconds before the first light to the green, 40 driver ticks a second and the
    // engine stepped 400 times a second in between.
    for (int tick = 0; tick <= 8 * 40; ++tick) {
      frameClocks.gameClock = 98.0 + tick * 0.025;
      car.Update();
      ASSERT_EQ(v.gear, 0) << tick;
      for (int k = 0; k < 10; ++k) {
        v.UpdateDrivetrain(0.0025f);
        v.UpdateEngineSpeed(0.0025f);
      }
      highest = std::fmax(highest, v.engineSpeed);
    }
    EXPECT_LT(highest, 0.95f * v.revLimit) << e.launch;
    EXPECT_NEAR(v.engineSpeed, e.expected, 10.0f) << e.launch;
  }
}

TEST_F(RaceDriver, NewStartForgetsTheLastSessionsBlip) {
  // The car revved on the grid of a session that ran well past the next one's countdown.
  Slot &car = WaitingCar(2);
  car.blipStart = 500.0f;
  car.blipNext = 501.5f;
  car.blipRising = true;
  car.ResetForStart(false);
  EXPECT_FLOAT_EQ(car.blipStart, 0.0f);
  EXPECT_FLOAT_EQ(car.blipNext, 0.0f);
  EXPECT_FALSE(car.blipRising);

  // Its first tick under the lights starts a blip as a fresh car's does: no throttle yet.
  game.sessionPhase = SPHASE_LIGHTS;
  car.lastPhase = SPHASE_LIGHTS;
  stewardTimes.countdownBase = 1.0f;
  frameClocks.gameClock = 1.0;
  car.Update();
  EXPECT_FLOAT_EQ(car.vehicle.throttle, 0.0f);
  EXPECT_TRUE(car.blipRising);
  EXPECT_FLOAT_EQ(car.blipStart, 1.0f);
}

TEST_F(RaceDriver, WaitingCarReleasedAtGreenAfterItsReaction) {
  Slot &car = WaitingCar(3);
  car.lastPhase = SPHASE_LIGHTS;
  car.reactionTimer = 0.06f;
  game.sessionPhase = SPHASE_GREEN;
  car.Update();
  car.Update();
  EXPECT_FALSE(car.driving) << "0.01 s of reaction left";
  EXPECT_EQ(car.lastPhase, SPHASE_LIGHTS);
  car.Update();
  EXPECT_TRUE(car.driving);
  EXPECT_EQ(car.lastPhase, SPHASE_GREEN);

  // A stopped car is never released; other phases are only taken note of.
  Slot &other = WaitingCar(4);
  other.stopped = true;
  other.reactionTimer = 0.0f;
  other.Update();
  EXPECT_FALSE(other.driving);
  Slot &third = WaitingCar(5);
  third.reactionTimer = 0.0f;
  game.sessionPhase = SPHASE_GRIDDING;
  third.Update();
  EXPECT_FALSE(third.driving);
  EXPECT_EQ(third.lastPhase, SPHASE_GRIDDING);
}

TEST_F(RaceDriver, PendingTimePutsTheCarIntoItsGarageOrBox) {
  probes.updatePath = YES;
  frameClocks.gameClock = 50.0;
  for (int session : {SESSION_PRACTICE1, SESSION_RACE}) {
    game.sessionKind = session;
    UseSlots({{1, CONTROL_AI}});
    Slot &car = slots[1];
    car.driving = true;
    car.mode = MODE_RACING;
    car.pendingTime = 49.0f;
    car.vehicle.idleSpeed = 80.0f;
    car.vehicle.engineSpeed = 0.0f;
    // The session is over: nobody leaves the pits.
    stewardTimes.sessionEnd = 40.0f;

    car.Update();
    EXPECT_EQ(car.mode, session == SESSION_RACE ? MODE_IN_PIT_BOX : MODE_IN_GARAGE);
    EXPECT_EQ(car.branch, 1);
    EXPECT_FALSE(car.HasPendingTime());
    EXPECT_FLOAT_EQ(car.vehicle.engineSpeed, 80.0f) << "engine started";
    EXPECT_FLOAT_EQ(car.vehicle.brake, 1.0f);
    EXPECT_FLOAT_EQ(car.vehicle.throttle, 0.0f);
    // Outside races a car that has done its runs stays for good; the race car waits.
    EXPECT_EQ(car.driving, session == SESSION_RACE);

    // With time left the race car leaves its box at once; the practice car stays.
    stewardTimes.sessionEnd = FLT_MAX;
    car.Update();
    EXPECT_EQ(car.mode, session == SESSION_RACE ? MODE_RACING : MODE_IN_GARAGE);
  }
}

TEST_F(RaceDriver, FailedCarCoastsToTheSide) {
  Slot &car = WaitingCar(6);
  car.vehicle.failureState = FAILURE_FAILED;
  struct Case {
    float offset, brake;
  } cases[] = {{8.0f, 0.21f}, {-8.0f, 0.21f}, {6.0f, 0.11f}, {-6.0f, 0.11f}, {3.0f, 0.01f}};
  for (const Case &c : cases) {
    car.lateralOffset = c.offset;
    car.Update();
    EXPECT_NEAR(car.vehicle.brake, c.brake, 1e-6f) << c.offset;
    EXPECT_FLOAT_EQ(car.vehicle.throttle, 0.0f);
  }
  car.vehicle.failureState = FAILURE_NONE;
  car.Update();
  EXPECT_FLOAT_EQ(car.vehicle.brake, 1.0f) << "a sound waiting car holds its brake";
}

TEST_F(RaceDriver, RestoreStateGivesAnotherDriverTheSameFields) {
  Entry("Carla Keep", {{"RaceAbility", "1"}, {"Script", "keep.scp"}, {"CorneringAdd", "2.5"}});
  Driver a;
  a.ReadTalentFrom(gameDatabase, "Carla Keep");
  a.mode = MODE_IN_GARAGE;
  a.branch = 1;
  a.wantsPitLane = 1;
  a.weavePeriod = 7.0f;
  a.weaveAmplitude = 0.2f;
  a.plannedStops = 2;
  a.stops[1].lap = 12;
  a.stopIndex = 1;
  a.raceEvents[0] = RaceEvent{5, RACE_EVENT_GEARBOX};
  a.driving = true;
  a.pendingTime = 33.0f;
  a.blipRising = true;
  DriverSnapshot snap;
  a.TakeSnapshot(snap);

  Driver b;
  b.relinkPath = 0;
  b.RestoreState(snap);
  EXPECT_STREQ(b.scriptName, "keep.scp");
  EXPECT_FLOAT_EQ(b.raceAbility, a.raceAbility);
  EXPECT_FLOAT_EQ(b.corneringAdd, a.corneringAdd);
  EXPECT_FLOAT_EQ(b.basePace, a.basePace);
  EXPECT_FLOAT_EQ(b.startAbility, a.startAbility);
  EXPECT_EQ(b.startLane, a.startLane);
  EXPECT_EQ(b.mode, MODE_IN_GARAGE);
  EXPECT_EQ(b.branch, 1);
  EXPECT_EQ(b.wantsPitLane, 1);
  EXPECT_FLOAT_EQ(b.weavePeriod, 7.0f);
  EXPECT_FLOAT_EQ(b.weaveAmplitude, 0.2f);
  EXPECT_EQ(b.GetLastStopLap(), 12);
  EXPECT_EQ(b.stopIndex, 1);
  EXPECT_EQ(b.GetRaceEventAt(5), RACE_EVENT_GEARBOX);
  EXPECT_EQ(b.GetRaceEventAt(6), -1);
  EXPECT_TRUE(b.driving);
  EXPECT_TRUE(b.HasPendingTime());
  EXPECT_TRUE(b.blipRising);
  EXPECT_EQ(b.relinkPath, 1);
}

TEST_F(RaceDriver, FullRestartReadsTheSlotDriversTalent) {
  Entry("Dana Slot", {{"Script", "dana.scp"}});
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}});
  Slot &car = slots[0];
  car.SetDriverName(0, "Dana Slot", false);
  car.pitIndex = slots[1].pitIndex = 4;
  car.stopped = true;
  car.Restart(true);
  EXPECT_STREQ(car.scriptName, "dana.scp");
  EXPECT_EQ(car.teamMate, &slots[1]);
  EXPECT_EQ(car.requestCount, -1) << "the session start is handled and the list emptied";
  EXPECT_EQ(car.mode, MODE_IN_GARAGE) << "outside races the session start holds the car in its garage";
  EXPECT_EQ(car.pitSpot, nullptr) << "no pit spots in this track";
  EXPECT_FALSE(car.stopped);
  EXPECT_FALSE(car.HasPendingTime());
  EXPECT_EQ(car.lapCounter, -1);
  EXPECT_FLOAT_EQ(car.unwrappedDistance, 0.0f);
  EXPECT_FLOAT_EQ(car.vehicle.performanceScale, 1.0f);
  slots[1].Restart(false);
  EXPECT_FLOAT_EQ(slots[1].unwrappedDistance, -7.0f);
  // Adjust values that give no pace leave the car's scale alone.
  aiDatabase.midAdjust = aiDatabase.worstAdjust = 0.0f;
  car.Restart(false);
  EXPECT_FLOAT_EQ(car.vehicle.performanceScale, 1.0f);
  // A car that leaves the session is forgotten as team mate and as the car being let by.
  slots[1].yieldCar = &car;
  slots[1].pace = 0.5f;
  slots[1].basePace = 0.9f;
  slots[1].ForgetCar(&car);
  EXPECT_EQ(slots[1].yieldCar, nullptr);
  EXPECT_FLOAT_EQ(slots[1].pace, 0.9f);
  car.ForgetCar(&slots[1]);
  EXPECT_EQ(car.teamMate, nullptr);
}

TEST(DriverHelpers, AngleDeltaTakesTheShortWay) {
  struct Case {
    float a, b, d;
  } cases[] = {{0.0f, 1.0f, 1.0f}, {3.0f, -3.0f, 0.2831855f}, {-3.0f, 3.0f, -0.2831855f}, {1.0f, 0.5f, -0.5f}};
  for (const Case &c : cases) EXPECT_NEAR(AngleDelta(c.a, c.b), c.d, 1e-5f) << c.a << " " << c.b;
}

// The remembered heading is HeadingOf's own answer bit for bit, for a fresh driver (forward
// (0, 0), whose heading is not 0) and whenever forward changes, signed zeros included.
TEST(DriverHelpers, ForwardHeadingIsTheHeadingOfForward) {
  std::unique_ptr<Driver> d(new Driver);
  const float forwards[][2] = {{0.0f, 0.0f}, {0.0f, -1.0f}, {-0.0f, -1.0f}, {0.6f, -0.8f}, {0.6f, -0.8f},
                               {-0.0f, 0.0f}, {0.0f, 0.0f},  {-1.0f, 0.0f}, {0.70710677f, 0.70710677f}};
  for (const auto &f : forwards) {
    d->forward[0] = f[0];
    d->forward[1] = f[1];
    const float want = HeadingOf(f[0], f[1]), got = d->ForwardHeading();
    EXPECT_EQ(memcmp(&got, &want, sizeof got), 0) << f[0] << ", " << f[1] << ": " << got << " for " << want;
  }
}

// A travel PlainlyAlong the heading never slides by the arc-tangent test (more than 0.5 rad
// off), and every travel within 0.44 rad passes while none beyond 0.46 rad does: all round the
// circle, for short and long vectors. Vectors of no length, not numbers and overflowing
// squares do not pass.
TEST(DriverHelpers, PlainlyAlongNeverPassesASlidingCar) {
  int passed = 0, failed = 0;
  const float lengths[][2] = {{1.0f, 0.6f}, {0.01f, 80.0f}, {3.0f, 1e4f}};
  for (const auto &len : lengths) {
    for (int h = 0; h < 64; ++h) {
      const float heading = -3.14159f + 0.0982f * float(h);
      const float fx = -std::sin(heading) * len[0], fz = -std::cos(heading) * len[0];
      for (int k = -400; k <= 400; ++k) {
        const float off = 0.0025f * float(k);  // up to 1 rad either way
        const float vx = -std::sin(heading + off) * len[1], vz = -std::cos(heading + off) * len[1];
        const bool along = PlainlyAlong(fx, fz, vx, vz);
        const bool slides = std::fabs(AngleDelta(HeadingOf(fx, fz), HeadingOf(vx, vz))) > 0.5f;
        ASSERT_FALSE(along && slides) << heading << " " << off;
        if (std::fabs(off) < 0.44f) {
          ASSERT_TRUE(along) << heading << " " << off;
        }
        if (std::fabs(off) > 0.46f) {
          ASSERT_FALSE(along) << heading << " " << off;
        }
        along ? ++passed : ++failed;
      }
    }
  }
  EXPECT_GT(passed, 1000);
  EXPECT_GT(failed, 1000);
  const float nan = std::nanf("");
  const float odd[][4] = {{0.0f, 0.0f, 0.0f, -3.0f}, {0.0f, -1.0f, 0.0f, 0.0f}, {nan, -1.0f, 0.0f, -3.0f},
                          {0.0f, -1.0f, 0.0f, nan},  {0.0f, -1.0f, 0.0f, -1e30f}, {0.0f, -1e-30f, 0.0f, -3.0f}};
  for (const auto &o : odd) EXPECT_FALSE(PlainlyAlong(o[0], o[1], o[2], o[3])) << o[0] << " " << o[1] << " " << o[2] << " " << o[3];
}

}  // namespace
