// Lifetimes of the engine parts and the forced engine failure.
#include <cfloat>

#include "engine/datatree.h"
#include "race/steward.h"
#include "tests/app/vehicle/simcar_fixture.h"

using namespace ktrn;

namespace {

// Checks the lifetimes a car's four parts get when it is built, from the failure mode in the
// player file, the race length in the game database and the steward's race scale. These are
// globals read through the build, so each test sets them first and only then makes a car. TearDown
// puts the database, the endurance flag and the race scale back for the next test.
// ForceEngineFailure is tried on cars already built.
class LifetimeTest : public SimCarTest {
protected:
  void TearDown() override {
    gameDatabase.Clear();
    playerFile.enduranceEvent.value = 0;
    steward.raceScale = 1.0f;
    SimCarTest::TearDown();
  }
  void Database(const std::string &text) {
    // Emptied first, so that a key one case leaves out cannot linger from the case before; the
    // default of 180 is tested that way.
    gameDatabase.Clear();
    const std::string path = CarFile("lifetime.gdb", text);
    ASSERT_TRUE(gameDatabase.Load(path.c_str(), nullptr));
  }
  // A car built with a fixed average life (no spread), its four lifetimes.
  static std::unique_ptr<Vehicle> CarWithLife(double average) {
    auto car = std::make_unique<Vehicle>();
    const int built = Build(*car, "Car/SIMCAR.HDC", [&](VehicleDesc &d, CarSetup &) {
      d.lifetimeAvg = average;
      d.lifetimeVar = 0.0;
    });
    return built == 0 ? std::move(car) : nullptr;
  }
};

const float kPartScale[4] = {1.55f, 1.6f, 1.65f, 1.8f};

}  // namespace

TEST_F(LifetimeTest, WithoutFailuresEveryPartLastsForever) {
  Database("VehicleLifetime = 180\nDefaultScoring\n{\n  RaceTimeScaled = 4000\n}\n");
  playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = 0;
  auto car = CarWithLife(10000.0);
  ASSERT_TRUE(car);
  for (float l : car->lifetimes) EXPECT_EQ(l, FLT_MAX);
  car->ForceEngineFailure();
  EXPECT_EQ(car->lifetimes[0], FLT_MAX);
}

TEST_F(LifetimeTest, TheRaceLengthScalesTheLifetimesUpToTenTimes) {
  const struct {
    const char *database;
    bool endurance;
    float factor;
  } cases[] = {
      {"VehicleLifetime = 180\nDefaultScoring\n{\n  RaceTimeScaled = 4000\n}\n", false, 10.0f},
      {"VehicleLifetime = 180\nDefaultScoring\n{\n  RaceTimeScaled = 900\n}\n", false, 5.0f},
      {"VehicleLifetime = 180\nDefaultScoring\n{\n  RaceTimeScaled = 60\n}\n", false, 1.0f},
      {"DefaultScoring\n{\n  RaceTimeScaled = 720\n}\n", false, 4.0f},  // 180 by default
      {"VehicleLifetime = 0\nDefaultScoring\n{\n  RaceTimeScaled = 4000\n}\n", false, 1.0f},
      {"VehicleLifetime = 180\n", false, 1.0f},
      {"VehicleLifetime = 180\n", true, 8.0f},  // an endurance event counts 1440
  };
  for (int mode : {1, 2}) {
    playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = mode;
    for (const auto &c : cases) {
      Database(c.database);
      playerFile.enduranceEvent.value = c.endurance ? 1 : 0;
      auto car = CarWithLife(10000.0);
      ASSERT_TRUE(car);
      // The factor is race time over vehicle lifetime, held between 1 and 10: 4000 / 180 is 22.2
      // and gives 10, 60 / 180 is 0.33 and gives 1. Part 0 of the first case therefore lasts 1.55
      // x 10000 x 10 = 155000.
      for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(car->lifetimes[i], kPartScale[i] * 10000.0f * c.factor) << c.database << " part " << i;
    }
  }
}

TEST_F(LifetimeTest, AShortenedRaceWearsPartsFasterInTheSecondMode) {
  Database("VehicleLifetime = 180\n");
  steward.raceScale = 4.0f;
  for (int mode : {1, 2}) {
    playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = mode;
    auto car = CarWithLife(8000.0);
    ASSERT_TRUE(car);
    // Mode 1 leaves the race scale out and expects 12400; mode 2 divides by it, 12400 / 4 = 3100.
    EXPECT_FLOAT_EQ(car->lifetimes[0], 1.55f * 8000.0f / (mode == 2 ? 4.0f : 1.0f)) << mode;
  }
  // With a spread the parts last differently, each finite.
  playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = 1;
  auto spread = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*spread), 0);
  // FLT_MAX is itself finite, so the value for a part that lasts forever has to be ruled out
  // separately.
  for (float l : spread->lifetimes) EXPECT_TRUE(std::isfinite(l) && l != FLT_MAX);
}

TEST_F(LifetimeTest, AForcedFailureLeavesTheFirstPartAMomentOfLife) {
  Database("VehicleLifetime = 180\n");
  playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = 1;
  auto car = CarWithLife(10000.0);
  ASSERT_TRUE(car);
  car->ForceEngineFailure();
  // This is FLT_MIN, the smallest normal positive float: next to nothing, yet still above zero.
  EXPECT_EQ(car->lifetimes[0], 1.1754944e-38f);
  EXPECT_FLOAT_EQ(car->lifetimes[1], 1.6f * 10000.0f);
  // A part already spent stays spent.
  car->lifetimes[0] = -1.0f;
  car->ForceEngineFailure();
  EXPECT_EQ(car->lifetimes[0], -1.0f);
}
