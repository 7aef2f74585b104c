// The performance tables of a car and the driving questions answered from them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "gamesetup/plrfile.h"
#include "tests/app/vehicle/even_car.h"
#include "vehicle/vehicle.h"

using namespace ktrn;

namespace {

const Vector3 kLevel = {0.0f, -9.81f, 0.0f};

// Profile settings back to their defaults when a test ends.
struct ProfileScope {
  ~ProfileScope() {
    for (FloatSetting *s : {&playerFile.aiCornerGripUsage, &playerFile.aiBrakeGripUsage, &playerFile.aiBrakePowerUsage,
                            &playerFile.aiMaxLoad, &playerFile.aiMinRadius})
      s->ResetToDefault();
  }
};

bool AllFinite(const PerformanceTable &t) {
  if (!std::isfinite(t.scale)) return false;
  for (float e : t.entries)
    if (!std::isfinite(e)) return false;
  return true;
}

}  // namespace

TEST(PerformanceTables, Lookup) {
  PerformanceTable t;
  t.scale = 2.0f;
  for (int i = 0; i < PERFORMANCE_ENTRIES; ++i) t.entries[i] = float(i * i);
  const struct {
    float value, expected;
  } cases[] = {{-1.0f, 0.0f},       {1.25f, 6.5f},         {10.0f, 169.0f + 7.0f * 27.0f}, {7.0f, 196.0f},
               {NAN, 0.0f},         {INFINITY, 0.0f},      {-INFINITY, 0.0f},             {1e30f, 169.0f + (2e30f - 13.0f) * 27.0f},
               // Whole entries, the last interval's both ends, just short of it, the least value.
               {0.0f, 0.0f},        {3.0f, 36.0f},         {6.5f, 169.0f},                {6.75f, 182.5f},
               {6.4375f, 144.0f + 0.875f * 25.0f},         {1e-40f, 2e-40f}};
  for (const auto &c : cases) EXPECT_FLOAT_EQ(LookupPerformanceTable(t, c.value), c.expected) << c.value;
  EXPECT_FLOAT_EQ(MaxOf4(1, 4, -2, 3), 4.0f);
}

// With the same grip everywhere and no downforce, the limit speed of a curvature is the speed
// at which the used share of the grip holds the car: sqrt(u mu g / kappa).
TEST(PerformanceTables, LimitSpeedTableMeetsTheFrictionLimit) {
  ProfileScope profile;
  for (const bool ai : {true, false}) {
    auto car = EvenCar(1.2f);
    car->UpdatePerformanceTables(ai);
    const PerformanceTables &p = car->performance;
    const float u = ai ? playerFile.aiCornerGripUsage.value : 0.86f;
    EXPECT_FLOAT_EQ(p.limitSpeed.entries[0], 255.5f);
    EXPECT_FLOAT_EQ(p.limitSpeed.scale, 14.0f * 20.0f);
    for (int i = 1; i < PERFORMANCE_ENTRIES; ++i) {
      const float kappa = float(i) / (14.0f * 20.0f);
      EXPECT_NEAR(p.limitSpeed.entries[i], std::sqrt(u * 1.2f * 9.81f / kappa), 0.5f) << i << (ai ? " ai" : " ref");
    }
    // Load moves between the wheels, but linear tyres give the same total.
    EXPECT_NEAR(p.corneringA.entries[7], 20000.0f * 1.2f * u, 0.5f);
    EXPECT_NEAR(p.braking.entries[14], 40000.0f * 1.2f * (ai ? 0.97f : 0.93f), 1.0f);
    EXPECT_NEAR(p.traction.entries[14], 20000.0f * 1.2f * (ai ? 0.97f : 0.93f) + 2.0f * 1.2f * (ai ? 0.97f : 0.93f) *
                                                                                      (40000.0f * 1.2f * 0.5f / 2.6f * 0.5f),
                1.0f)
        << "the rear wheels gain the pitch transfer";
    EXPECT_NEAR(p.maxBrakeDeceleration, (2 * 3000 / 0.3f + 2 * 2000 / 0.3f) / 1000.0f * (ai ? 0.98f : 0.93f), 1e-3f);
    EXPECT_FLOAT_EQ(p.drivenRadius, 0.3f);
    EXPECT_NEAR(p.resistance, 0.5f, 1e-6f);
    EXPECT_NEAR(p.maxSpecificPower, 300.0f * (127.0f * 800.0f / 128.0f) / 1000.0f, 0.01f);
  }
}

TEST(PerformanceTables, UsageSettingsAndTheGripScale) {
  ProfileScope profile;
  auto car = EvenCar(1.1f);
  car->wheels[3].loadSensitivity = -0.00002f;  // a car whose tables depend on the load transfer
  car->wheels[3].loadCap = 6000.0f;
  car->UpdatePerformanceTables(true);
  const PerformanceTables before = car->performance;
  playerFile.aiCornerGripUsage.value = 0.7f;
  car->UpdatePerformanceTables(true);
  const PerformanceTables &after = car->performance;
  for (int i = 1; i < PERFORMANCE_ENTRIES; ++i) {
    EXPECT_NE(after.corneringA.entries[i], before.corneringA.entries[i]);
    EXPECT_NE(after.corneringB.entries[i], before.corneringB.entries[i]);
    EXPECT_LT(after.limitSpeed.entries[i], before.limitSpeed.entries[i]);
    EXPECT_EQ(after.braking.entries[i], before.braking.entries[i]);
    EXPECT_EQ(after.traction.entries[i], before.traction.entries[i]);
  }

  // The reference tables are those of the car as built, whatever grip scale is applied (with
  // tyres whose force grows with the load in proportion: the scaled grip moves more load).
  car->wheels[3].loadSensitivity = 0.0f;
  car->UpdatePerformanceTables(false);
  const PerformanceTables reference = car->performance;
  for (VehicleWheel &w : car->wheels) w.grip *= 1.25f;
  car->performanceScale = 1.25f;
  car->UpdatePerformanceTables(false);
  for (int i = 0; i < PERFORMANCE_ENTRIES; ++i) {
    EXPECT_NEAR(car->performance.braking.entries[i], reference.braking.entries[i], 1e-3f * reference.braking.entries[i] + 1e-3f);
    EXPECT_NEAR(car->performance.corneringB.entries[i], reference.corneringB.entries[i],
                1e-3f * reference.corneringB.entries[i] + 1e-3f);
  }
  EXPECT_FLOAT_EQ(car->performance.maxBrakeDeceleration, reference.maxBrakeDeceleration);
}

// A rebuild asked with the inputs of the tables in place keeps them and their id; a change of
// any one input gives exactly the tables a car built with it from the start gets, under a new id.
TEST(PerformanceTables, RebuildOnlyWhenAnInputChanges) {
  ProfileScope profile;
  const auto same = [](const PerformanceTables &a, const PerformanceTables &b) {
    return memcmp(&a, &b, sizeof a) == 0;
  };
  const struct {
    const char *what;
    void (*change)(Vehicle &);
    bool aiMode;
  } cases[] = {
      {"nothing", [](Vehicle &) {}, true},
      {"the reference tables", [](Vehicle &) {}, false},
      {"mass", [](Vehicle &v) { v.totalMass += 0.25f; }, true},
      {"downforce", [](Vehicle &v) { v.downforce = 1.5f; }, true},
      {"drag", [](Vehicle &v) { v.drag[2] = 0.75f; }, true},
      {"rear brakes", [](Vehicle &v) { v.brakeMax[1] = 2500.0f; }, true},
      {"drive", [](Vehicle &v) { v.wheelDrive = WHEELDRIVE_FRONT; }, true},
      {"rev limit", [](Vehicle &v) { v.revLimit = 700.0f; }, true},
      {"torque curve in place", [](Vehicle &v) { v.torqueTable[2 * 20 + 1] = 500.0f; }, true},
      {"grip scale", [](Vehicle &v) { v.performanceScale = 0.9f; }, false},
      {"worn tyre", [](Vehicle &v) { v.wheels[2].grip *= 0.999f; }, true},
      {"load share", [](Vehicle &v) { v.wheels[0].loadShare = 0.3f; }, true},
      {"load cap", [](Vehicle &v) { v.wheels[1].loadCap = 5000.0f; }, true},
      {"load sensitivity", [](Vehicle &v) { v.wheels[3].loadSensitivity = -0.00001f; }, true},
      {"rolling resistance", [](Vehicle &v) { v.wheels[3].rollingResistance = 0.02f; }, true},
      {"radius", [](Vehicle &v) { v.wheels[0].radius = 0.31f; }, true},
      {"centre height", [](Vehicle &v) { v.wheels[1].centreHeight = -0.25f; }, true},
      {"wheelbase", [](Vehicle &v) { v.wheels[2].mountZ = 1.4f; }, true},
      {"track", [](Vehicle &v) { v.wheels[3].mountX = -0.9f; }, true},
      {"corner usage", [](Vehicle &) { playerFile.aiCornerGripUsage.value = 0.8f; }, true},
      {"brake usage", [](Vehicle &) { playerFile.aiBrakeGripUsage.value = 0.8f; }, true},
      {"brake power usage", [](Vehicle &) { playerFile.aiBrakePowerUsage.value = 0.8f; }, true},
      {"max load", [](Vehicle &) { playerFile.aiMaxLoad.value = 30000.0f; }, true},
      {"min radius", [](Vehicle &) { playerFile.aiMinRadius.value = 25.0f; }, true},
  };
  // One tyre loses grip with load, so its load cap counts too.
  const auto build = [] {
    auto v = EvenCar(1.1f);
    v->wheels[1].loadSensitivity = -0.00001f;
    return v;
  };
  for (const auto &c : cases) {
    ProfileScope settings;
    auto car = build();
    car->UpdatePerformanceTables(true);
    const PerformanceTables before = car->performance;
    const uint32_t id = car->tablesId;
    const float remembered = car->LimitSpeedFor(0.0f, kLevel, 1.0f / 40.0f);
    c.change(*car);
    car->UpdatePerformanceTables(c.aiMode);
    auto fresh = build();
    c.change(*fresh);
    fresh->UpdatePerformanceTables(c.aiMode);
    EXPECT_TRUE(same(car->performance, fresh->performance)) << c.what;
    const bool unchanged = &c == &cases[0];
    EXPECT_EQ(car->tablesId == id, unchanged) << c.what;
    EXPECT_EQ(same(car->performance, before), unchanged) << c.what;
    EXPECT_EQ(car->LimitSpeedFor(0.0f, kLevel, 1.0f / 40.0f), car->FindLimitSpeed(0.0f, kLevel, 1.0f / 40.0f, 16.0f))
        << c.what;
    if (unchanged) {
      EXPECT_EQ(car->LimitSpeedFor(0.0f, kLevel, 1.0f / 40.0f), remembered);
    }
  }
}

// The specific power is the largest of the engine's powers each divided by the mass, bit for
// bit, whatever the curve and the mass (a curve that never pulls gives 0).
TEST(PerformanceTables, MaxSpecificPowerIsTheLargestPowerPerKilogram) {
  ProfileScope profile;
  const float masses[] = {1000.0f, 737.3f, 1e-30f, 3e38f, 0.0f, -5.0f};
  for (int curve = 0; curve < 3; ++curve)
    for (const float m : masses) {
      auto car = EvenCar(1.0f);
      for (int i = 0; i < 27; ++i) {
        const float k = float(i);
        car->torqueTable[2 * i] = curve == 2 ? -50.0f : -20.0f + k;
        car->torqueTable[2 * i + 1] = curve == 0 ? 250.0f + 13.7f * k - 0.61f * k * k : curve == 1 ? 1e-3f * k : 10.0f;
      }
      car->totalMass = m;
      car->UpdatePerformanceTables(true);
      float best = 0.0f;
      for (int j = 0; j < 128 && car->TableMass() > 0.0f; ++j) {
        const float speed = float(j) * car->revLimit / 128.0f;
        float closed, increment;
        car->GetEngineTorqueParts(speed, &closed, &increment);
        const float power = (closed + increment) * speed / car->TableMass();
        if (power > best) best = power;
      }
      EXPECT_EQ(memcmp(&best, &car->performance.maxSpecificPower, sizeof best), 0)
          << curve << " " << m << ": " << best << " " << car->performance.maxSpecificPower;
    }
}

// A car without wheelbase, track or tyre radius still gets finite tables.
TEST(PerformanceTables, DegenerateGeometryGivesNoNonNumbers) {
  ProfileScope profile;
  auto car = EvenCar(1.0f);
  for (VehicleWheel &w : car->wheels) w.mountX = w.mountZ = 0.0f;
  car->wheels[1].radius = 0.0f;
  car->wheels[1].rollingResistance = 0.5f;
  car->UpdatePerformanceTables(true);
  const PerformanceTables &p = car->performance;
  for (const PerformanceTable *t : {&p.braking, &p.corneringA, &p.corneringB, &p.traction, &p.limitSpeed})
    EXPECT_TRUE(AllFinite(*t));
  EXPECT_NEAR(p.braking.entries[14], 40000.0f * 0.97f, 1.0f) << "no load moves without a wheelbase";
  EXPECT_NEAR(p.resistance, 0.5f, 1e-6f) << "a wheel without a radius adds no rolling resistance";
  EXPECT_TRUE(std::isfinite(p.maxBrakeDeceleration));

  auto empty = std::unique_ptr<Vehicle>(new Vehicle);
  empty->UpdatePerformanceTables(false);
  EXPECT_TRUE(AllFinite(empty->performance.limitSpeed));
  EXPECT_TRUE(std::isfinite(empty->FindLimitSpeed(0.0f, kLevel, 0.01f, 16.0f)));
}

TEST(DrivingQueries, LimitSpeedSearch) {
  ProfileScope profile;
  auto car = EvenCar(1.0f);
  car->UpdatePerformanceTables(true);
  EXPECT_FLOAT_EQ(car->FindLimitSpeed(0.0f, kLevel, 0.0f, 16.0f), 128.0f) << "a straight";
  // So steep a banking that the car slides down even at rest, in a bend that only worsens it.
  EXPECT_FLOAT_EQ(car->FindLimitSpeed(0.0f, Vector3{-20.0f, -9.81f, 0.0f}, 1.0f, 16.0f), 0.0f);
  // A curve of 40 m: the friction limit.
  const float u = playerFile.aiCornerGripUsage.value;
  // The interpolation between two speeds 8 m/s apart comes within a few tenths.
  EXPECT_NEAR(car->FindLimitSpeed(0.0f, kLevel, 1.0f / 40.0f, 16.0f), std::sqrt(u * 9.81f * 40.0f), 0.6f);
  EXPECT_NEAR(car->FindLimitSpeed(0.0f, kLevel, -1.0f / 40.0f, 16.0f), std::sqrt(u * 9.81f * 40.0f), 0.6f);
  // A curve whose guess is below 4 m/s is bracketed in 0..8 and interpolated, not rounded.
  const float c = 1.0f / 2.0f;
  const float m0 = car->GripMargin(0.0f, 0.0f, kLevel, c), m8 = car->GripMargin(8.0f, 0.0f, kLevel, c);
  ASSERT_GT(m0, 0.0f);
  ASSERT_LT(m8, 0.0f);
  const float found = car->FindLimitSpeed(0.0f, kLevel, c, 16.0f);
  EXPECT_NEAR(found, 8.0f * m0 / (m0 - m8), 1e-3f);
  EXPECT_NE(found, std::round(found));
  // A margin that is not a number ends the search.
  for (float &e : car->performance.corneringB.entries) e = NAN;
  EXPECT_FLOAT_EQ(car->FindLimitSpeed(0.0f, kLevel, 1.0f / 40.0f, 16.0f), 0.0f);
}

// The remembered limit speed is always the search's own answer: for many curves at once (more
// than the memo holds), and after the mass, the downforce or the tables change.
TEST(DrivingQueries, RememberedLimitSpeedIsTheSearchsAnswer) {
  ProfileScope profile;
  auto car = EvenCar(1.0f);
  car->UpdatePerformanceTables(true);
  // Also by the slot of a waypoint's index: each curve its own, two curves taking turns in one
  // slot, and every curve in the slot the last one left.
  auto check = [&](const char *what) {
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < 600; ++i) {
        const float c = (i % 2 ? 1.0f : -1.0f) / (15.0f + float(i)), e = float(i % 7) * 0.001f;
        const Vector3 g = {float(i % 5) * 0.3f, -9.81f, float(i % 3) * 0.2f};
        const float searched = car->FindLimitSpeed(e, g, c, 16.0f);
        ASSERT_EQ(car->LimitSpeedFor(e, g, c), searched) << what << " " << i;
        const uint32_t slots[] = {uint32_t(i), uint32_t(i % 2) * Vehicle::LIMIT_SPEED_MEMOS, 7u};
        for (const uint32_t slot : slots) ASSERT_EQ(car->LimitSpeedAt(slot, e, g, c), searched) << what << " " << i;
      }
  };
  check("as built");
  const float before = car->LimitSpeedFor(0.0f, kLevel, 1.0f / 40.0f);
  car->totalMass *= 1.2f;
  check("heavier");
  car->downforce += 2.0f;
  check("more downforce");
  for (VehicleWheel &w : car->wheels) w.grip *= 0.5f;
  car->UpdatePerformanceTables(true);
  check("half the grip");
  EXPECT_LT(car->LimitSpeedFor(0.0f, kLevel, 1.0f / 40.0f), before);
}

TEST(DrivingQueries, BrakingAndAcceleration) {
  ProfileScope profile;
  auto car = EvenCar(1.0f);
  car->UpdatePerformanceTables(true);
  const PerformanceTables &p = car->performance;
  const float m = 1000.0f, R = p.resistance;
  const Vector3 downhill = {0.0f, -9.81f, 1.5f};
  // Straight and level: braking grip up to the brakes' limit.
  const float brake = std::fmin(LookupPerformanceTable(p.braking, m * 9.81f) / m, p.maxBrakeDeceleration);
  EXPECT_NEAR(car->GetAvailableDeceleration(20.0f, 0.0f, kLevel, 0.0f), brake + R * 400.0f / m, 1e-3f);
  EXPECT_NEAR(car->GetAvailableDeceleration(20.0f, 0.0f, downhill, 0.0f), brake + R * 400.0f / m + 1.5f, 1e-3f);
  // First gear at 10 m/s: the engine is the limit (300 N m x 10 / 0.3 m / 1000 kg = 10 m/s^2,
  // traction 0.97 x ~7.6 m/s^2 on the rear wheels).
  const float traction = LookupPerformanceTable(p.traction, m * 9.81f) / m;
  EXPECT_NEAR(car->GetAvailableAcceleration(10.0f, 0.0f, kLevel, 0.0f), std::fmin(traction, 10.0f) - R * 100.0f / m,
              1e-3f);
  // Second gear at 40 m/s: 40 / 0.3 x 5 = 667 rad/s is below the limit.
  EXPECT_NEAR(car->GetAvailableAcceleration(40.0f, 0.0f, kLevel, 0.0f), std::fmin(traction, 5.0f) - R * 1600.0f / m,
              1e-3f);
  // Over-revving even in the top gear: nothing from the engine.
  EXPECT_NEAR(car->GetAvailableAcceleration(60.0f, 0.0f, downhill, 0.0f), -R * 3600.0f / m - 1.5f, 1e-3f);
  // All the grip used in a bend: only resistance and slope.
  EXPECT_NEAR(car->GetAvailableDeceleration(30.0f, 0.0f, downhill, 0.1f), R * 900.0f / m + 1.5f, 1e-3f);
  EXPECT_NEAR(car->GetAvailableAcceleration(30.0f, 0.0f, downhill, -0.1f), -R * 900.0f / m - 1.5f, 1e-3f);
}

// In a bend the brakes get what the cornering grip leaves: of the grip G of the loaded side,
// sqrt(G^2 - s^2) / G for a lateral demand s, as a share of the braking force, capped by the
// brakes. Both sides, grip partly and fully used, and capped, worked out here term by term.
TEST(DrivingQueries, BrakingInABendTakesTheGripLeft) {
  ProfileScope profile;
  auto car = EvenCar(1.0f);
  car->UpdatePerformanceTables(true);
  const PerformanceTables &p = car->performance;
  const float m = car->TableMass(), R = p.resistance;
  int partly = 0, capped = 0, none = 0;
  // The built brakes outdo the grip of this car: a second round with them weaker reaches the cap.
  const float straight = LookupPerformanceTable(p.braking, m * 9.81f) / m;
  for (const float cap : {p.maxBrakeDeceleration, 0.8f * straight})
  for (const float v : {8.0f, 20.0f, 35.0f, 55.0f})
    for (const float c : {-0.04f, -0.01f, -0.002f, 0.0f, 0.003f, 0.012f, 0.05f})
      for (const Vector3 g : {kLevel, Vector3{1.2f, -9.6f, -0.8f}}) {
        car->performance.maxBrakeDeceleration = cap;
        const float e = 0.002f;
        const float load = v * v * car->downforce - m * (v * v * e + g.y);
        const float side = m * (v * v * c - g.x);
        const float G = LookupPerformanceTable(side < 0.0f ? p.corneringA : p.corneringB, load);
        const double q = double(G) * G - double(side) * side;
        double brake = q > 0.0 ? LookupPerformanceTable(p.braking, load) * std::sqrt(q) / G / m : 0.0;
        if (q <= 0.0) ++none;
        else if (brake >= p.maxBrakeDeceleration) ++capped, brake = p.maxBrakeDeceleration;
        else ++partly;
        const double expected = brake + R * v * v / m + g.z;
        EXPECT_NEAR(car->GetAvailableDeceleration(v, e, g, c), expected, 1e-4 * std::fabs(expected) + 1e-5)
            << "v " << v << " c " << c << " g.x " << g.x;
      }
  // The table reaches every case.
  EXPECT_GT(partly, 4);
  EXPECT_GT(capped, 0);
  EXPECT_GT(none, 0);
}

TEST(DrivingQueries, ThrottleBrakeAndHeading) {
  auto car = EvenCar(1.0f);
  car->UpdatePerformanceTables(true);
  car->orientation.SetIdentity();
  car->torqueZero = -20.0f;
  car->torqueRange = 320.0f;
  car->ratio = 0.0f;
  car->localVelocity = Vector3{0, 0, -30};
  EXPECT_FLOAT_EQ(car->GetSteadyThrottle(), 0.0f) << "neutral";
  car->ratio = 5.0f;
  const float expected = (car->performance.resistance * 900.0f * 0.3f / 5.0f + 20.0f) / 320.0f;
  EXPECT_NEAR(car->GetSteadyThrottle(), expected, 1e-5f);
  car->wind = Vector3{0, 0, -30};  // a tail wind as fast as the car
  EXPECT_NEAR(car->GetSteadyThrottle(), 20.0f / 320.0f, 1e-5f);
  EXPECT_NEAR(car->GetZeroTorqueThrottle(), 20.0f / 320.0f, 1e-6f);
  car->torqueRange = 0.0f;
  EXPECT_FLOAT_EQ(car->GetZeroTorqueThrottle(), 0.0f);
  EXPECT_FLOAT_EQ(car->GetSteadyThrottle(), 0.0f);

  for (VehicleWheel &w : car->wheels) w.gripCapacity = 2500.0f;
  car->ratio = 5.0f;
  car->torqueZero = -20.0f;
  // Front: 0.3 x 2500 / 3000 = 0.25; the driven rear: (0.3 x 2500 + 5 x -20 x 0.5) / 2000 = 0.35.
  EXPECT_NEAR(car->GetLockBrakeFraction(), 0.35f, 1e-6f);
  car->wheels[2].gripCapacity = 9000.0f;
  EXPECT_FLOAT_EQ(car->GetLockBrakeFraction(), 1.0f);

  car->engineSpeed = 400.0f;
  EXPECT_FLOAT_EQ(car->GetRevFraction(), 0.5f);
  car->engineSpeed = 900.0f;
  EXPECT_FLOAT_EQ(car->GetRevFraction(), 1.0f);
  car->velocity = Vector3{0, 0, 0};
  EXPECT_FLOAT_EQ(car->GetHeadingCosine(), 0.0f);
  car->velocity = Vector3{3, 0, -4};
  EXPECT_NEAR(car->GetHeadingCosine(), 0.8f, 1e-6f);
}
