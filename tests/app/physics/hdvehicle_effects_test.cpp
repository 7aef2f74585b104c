// Visual effect inputs of the high-detail car on the fixture car: the wheels' slide, smoke,
// skid-mark and wetness levels, the engine smoke, the low-speed exhaust, sparks under the car
// and glowing brakes, with the emitter calls heard among the simulation's events.
#include <cmath>
#include <cstring>

#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/vehgraphics.h"
#include "tests/app/physics/hdvehicle_fixture.h"
#include "tests/app/vehicle/passing_events.h"
#include "vehicle/htree.h"

using namespace ktrn;

namespace {

class Heard : public PassingEvents {
public:
  int wheels = 0, engines = 0, bodyPoints = 0;
  float lastLevels[8] = {};
  float lastSmoke[3] = {};
  void WheelEffects(SurfaceEffect &s, const float *levels, WheelEmitterState &state, float time,
                    const float position[3], const float velocity[3], const HTreeLeaf *leaf, int slot) override {
    ++wheels;
    memcpy(lastLevels, levels, sizeof lastLevels);
    PassingEvents::WheelEffects(s, levels, state, time, position, velocity, leaf, slot);
  }
  void EngineEffects(const float smoke[3], EngineEmitterState &state, float time, const float point[3],
                     const float velocity[3], int slot) override {
    ++engines;
    memcpy(lastSmoke, smoke, sizeof lastSmoke);
    PassingEvents::EngineEffects(smoke, state, time, point, velocity, slot);
  }
  void BodyPointEffects(ExhaustState &exhaust, float time, const float point[3], const float orientation[9],
                        const float velocity[3], int slot) override {
    ++bodyPoints;
    PassingEvents::BodyPointEffects(exhaust, time, point, orientation, velocity, slot);
  }
};

class HDEffectsTest : public HDVehicleTest {
protected:
  Heard heard;  // installed while the test runs
  SurfaceEffect road;
  HTreeLeaf leaf;
  VehGraphics &g = slot.vehicle.graphics;

  void SetUp() override {
    HDVehicleTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Load(), 0) << TraceText();
    memset(&leaf, 0, sizeof leaf);
    leaf.surface = &road;
    HDVehicle &h = hdVehicle;
    for (HDWheel &w : h.wheels) {
      w.frictionLimit = 1000.0;
      w.gripUsage = 1.0;
      w.wetness = 0.0;
      w.surfaceLeaf = nullptr;
      w.brakeTemperature = 300.0;
    }
    for (double &d : h.engineDamage) d = 0.0;
    h.oilTemperature = 360.0;
    h.overheatTemperature = 400.0;
    h.chassis->velocity = Vector3d(0.0, 0.0, 0.0);
    h.chassis->angularVelocity = Vector3d(0.0, 0.0, 0.0);
    for (double &c : h.undertrayClearance) c = 0.1;
    for (HTreeLeaf *&l : h.undertrayLeaf) l = nullptr;
    g.viewMode = 0;
  }
  void TearDown() override {
    for (HDWheel &w : hdVehicle.wheels) w.surfaceLeaf = nullptr;
    for (HTreeLeaf *&l : hdVehicle.undertrayLeaf) l = nullptr;
    HDVehicleTest::TearDown();
  }
  static void SetSlide(int wheel, double x) { hdVehicle.wheels[wheel].gripUsage = (1.0 - x) * (1.0 - x); }
};

TEST_F(HDEffectsTest, SlideLevelsFromGripUsage) {
  const struct {
    double x;
    float heavy, slide, smokeFront;  // smoke threshold of the front wheels 0.5
  } cases[] = {
      {0.39, 0.0f, 0.0f, 0.0f},   // the tests are strictly greater
      {0.66, 0.0f, 0.4426229f, 0.32f},
      {1.0, 1.0f, 1.0f, 1.0f},
      {0.8, 0.4117647f, 0.6721312f, 0.6f},
  };
  for (const auto &c : cases) {
    SetSlide(0, c.x);
    hdVehicle.UpdateEffects(g.levels, g);
    const WheelEffectLevels &e = g.levels.wheels[0];
    EXPECT_NEAR(e.heavySlide, c.heavy, 2e-6) << c.x;
    EXPECT_NEAR(e.slide, c.slide, 2e-6) << c.x;
    EXPECT_NEAR(e.smoke, c.smokeFront, 2e-6) << c.x;
    EXPECT_EQ(e.skidMark, e.slide);
    EXPECT_EQ(e.slideCount, int(e.slide * 16.0f));
  }
  // Just past the thresholds the levels start.
  SetSlide(0, 0.6601);
  hdVehicle.UpdateEffects(g.levels, g);
  EXPECT_GT(g.levels.wheels[0].heavySlide, 0.0f);
  // The rear wheels smoke from their own threshold (0.25).
  SetSlide(2, 0.5);
  hdVehicle.UpdateEffects(g.levels, g);
  EXPECT_NEAR(g.levels.wheels[2].smoke, 1.0f / 3.0f, 2e-6);
}

TEST_F(HDEffectsTest, WheelInTheAirAndWetWheel) {
  HDWheel &air = hdVehicle.wheels[1];
  air.frictionLimit = 0.0;
  air.gripUsage = 0.0;
  air.wetness = 0.7;
  air.surfaceLeaf = &leaf;
  HDWheel &wet = hdVehicle.wheels[3];
  wet.wetness = 0.4;
  SetSlide(3, 0.9);
  hdVehicle.UpdateEffects(g.levels, g);
  const WheelEffectLevels &a = g.levels.wheels[1];
  for (float v : {a.heavySlide, a.slide, a.smoke, a.skidMark, a.wetness, a.reserved}) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(a.slideCount, 0);
  EXPECT_EQ(heard.wheels, 1) << "the emitter still hears of the wheel on its surface";
  const WheelEffectLevels &w = g.levels.wheels[3];
  EXPECT_EQ(w.heavySlide, 0.0f);
  EXPECT_EQ(w.smoke, 0.0f);
  EXPECT_EQ(w.skidMark, 0.0f);
  EXPECT_GT(w.slide, 0.8f);
  EXPECT_EQ(w.slideCount, int(w.slide * 16.0f));
  EXPECT_FLOAT_EQ(w.wetness, 0.4f);
}

TEST_F(HDEffectsTest, LowSpeedExhaust) {
  HDVehicle &h = hdVehicle;
  h.ignition = 1;
  h.engineLife = 100.0;
  h.oilTemperature = 293.16;  // 20 C
  h.engineSpeed = 100.0;
  hdVehicle.UpdateEffects(g.levels, g);
  EXPECT_EQ(g.levels.lowSpeedExhaust, 1.0f) << "a cold engine at rest puffs fully";
  EXPECT_EQ(heard.bodyPoints, 1);
  // Warm, rolling slowly: the share of the rev limit, faded by the speed.
  h.oilTemperature = 373.16;
  h.chassis->velocity = Vector3d(0.0, 0.0, -20.0);
  hdVehicle.UpdateEffects(g.levels, g);
  EXPECT_NEAR(g.levels.lowSpeedExhaust, 100.0 / h.revLimit * 0.5, 1e-6);
  // From sqrt(800) m/s the level stays; a failed engine and the cockpit views emit nothing.
  const float kept = g.levels.lowSpeedExhaust;
  h.chassis->velocity = Vector3d(0.0, 0.0, -sqrt(800.0));
  h.engineSpeed = 300.0;
  hdVehicle.UpdateEffects(g.levels, g);
  EXPECT_EQ(g.levels.lowSpeedExhaust, kept);
  h.chassis->velocity = Vector3d(0.0, 0.0, -5.0);
  h.engineLife = 0.0;
  hdVehicle.UpdateEffects(g.levels, g);
  EXPECT_EQ(g.levels.lowSpeedExhaust, kept);
  h.engineLife = 100.0;
  g.viewMode = 1;
  const int before = heard.bodyPoints;
  hdVehicle.UpdateEffects(g.levels, g);
  EXPECT_NE(g.levels.lowSpeedExhaust, kept) << "the level is kept up to date";
  EXPECT_EQ(heard.bodyPoints, before) << "but not shown from the cockpit";
  EXPECT_EQ(heard.bodyPoints, 2);
}

TEST_F(HDEffectsTest, EngineSmokeFromDamageEvenWhenTheEngineFailed) {
  HDVehicle &h = hdVehicle;
  hdVehicle.UpdateEffects(g.levels, g);
  EXPECT_EQ(heard.engines, 0) << "a healthy, cool engine smokes nothing";
  h.engineLife = 0.0;
  h.ignition = 0;
  h.engineDamage[0] = 0.3;
  h.engineDamage[1] = -0.5;
  h.engineSpeed = 0.5 * h.revLimit;
  h.throttle = 1.0;  // load f = -0.5
  hdVehicle.UpdateEffects(g.levels, g);
  EXPECT_EQ(heard.engines, 1);
  EXPECT_FLOAT_EQ(g.levels.engineSmoke[0], 0.3f);
  EXPECT_FLOAT_EQ(g.levels.engineSmoke[1], 0.25f) << "a negative level smokes with the load";
  EXPECT_FLOAT_EQ(g.levels.engineSmoke[2], 0.0f);
  EXPECT_EQ(heard.bodyPoints, 0) << "no exhaust from a failed engine";
}

TEST_F(HDEffectsTest, BrakeGlowAndSparks) {
  const double temperatures[4] = {673.16, 873.16, 773.16, 1000.0};
  for (int i = 0; i < 4; ++i) hdVehicle.wheels[i].brakeTemperature = temperatures[i];
  HDVehicle &h = hdVehicle;
  road.sparks = 1;
  h.undertrayClearance[3] = -0.01;
  h.undertrayLeaf[3] = &leaf;
  const struct {
    double speed;
    bool sparks;
  } cases[] = {{5.0, false}, {6.0, true}};
  // The underbody's records follow the hull points' own.
  const VehicleImpact &s = slot.vehicle.impacts[VEHICLE_HULL_POINTS + 3];
  for (const auto &c : cases) {
    memset(slot.vehicle.impacts, 0, sizeof slot.vehicle.impacts);
    h.chassis->velocity = Vector3d(0.0, 0.0, -c.speed);
    h.UpdateEffects(g.levels, g);
    EXPECT_EQ(s.flag, c.sparks ? 15 : 0) << c.speed;
    if (c.sparks) {
      EXPECT_EQ(s.part, 10);
      EXPECT_EQ(s.velocityGiven, 1);
      EXPECT_FLOAT_EQ(s.velocity[0], 0.0f);
      EXPECT_FLOAT_EQ(s.velocity[1], 3.0f);
      EXPECT_FLOAT_EQ(s.velocity[2], -3.0f);
    }
  }
  for (int k = 0; k < VEHICLE_IMPACTS; ++k) {
    if (k == VEHICLE_HULL_POINTS + 3) continue;
    EXPECT_EQ(slot.vehicle.impacts[k].flag, 0) << k;
  }
  EXPECT_EQ(g.levels.wheels[0].brakeGlow, 0.0f);
  EXPECT_NEAR(g.levels.wheels[1].brakeGlow, 1.0f, 1e-6);
  EXPECT_NEAR(g.levels.wheels[2].brakeGlow, 0.5f, 1e-6);
  EXPECT_EQ(g.wheels[3].discGlow, 1.0f);
  // A surface that does not spark gives none however fast.
  road.sparks = 0;
  memset(slot.vehicle.impacts, 0, sizeof slot.vehicle.impacts);
  h.chassis->velocity = Vector3d(0.0, 0.0, -30.0);
  h.UpdateEffects(g.levels, g);
  EXPECT_EQ(slot.vehicle.impacts[3].flag, 0);
}

// The sparks of a scraping underbody point start at that point of the car, wherever the car
// stands and however it is turned, and fly with the velocity the scrape gave them; a hull
// contact at the same index in the same step keeps its own record and flies with the car.
TEST_F(HDEffectsTest, UnderbodySparksStartAtTheScrapingPoint) {
  HDVehicle &h = hdVehicle;
  road.sparks = 1;
  const int point = 5;
  h.undertrayClearance[point] = -0.02;
  h.undertrayLeaf[point] = &leaf;
  h.chassis->position = Vector3d(12.0, 0.4, -30.0);
  h.chassis->orientation.SetFromEuler(Vector3d(0.0, 0.7, 0.0));
  h.chassis->velocity = Vector3d(4.0, 0.0, -20.0);
  h.chassis->angularVelocity = Vector3d(0.0, 0.5, 0.0);
  memset(slot.vehicle.impacts, 0, sizeof slot.vehicle.impacts);
  h.UpdateEffects(g.levels, g);
  slot.vehicle.SyncFromHighDetail();
  const Vector3 hull{0.5f, 0.2f, -1.0f};
  slot.vehicle.RecordBodyImpact(point, 8, 8, hull);
  g.TakeImpactEvents(slot.vehicle.impacts, VEHICLE_IMPACTS, slot.vehicle);

  const EffectPoint &e = g.effectPoints[VEHICLE_HULL_POINTS + point];
  ASSERT_EQ(e.count, 15);
  EXPECT_EQ(e.spread, 10);
  const RigidBody &body = *h.chassis;
  const Vector3d u = body.velocity + Cross(body.angularVelocity, body.orientation.Apply(h.undertray[point]));
  EXPECT_NEAR(e.velocity[0], 0.5 * u.x, 1e-4);
  EXPECT_NEAR(e.velocity[1], 0.5 * u.y + 3.0, 1e-4);
  EXPECT_NEAR(e.velocity[2], 0.5 * u.z, 1e-4);
  // Where the graphics put it in the world: the car's pose applied to the stored point.
  Vector3 world;
  slot.vehicle.orientation.TransformPoint(slot.vehicle.position, Vector3{e.point[0], e.point[1], e.point[2]}, world);
  const Vector3d scrape = body.position + body.orientation.Apply(h.undertray[point]);
  EXPECT_NEAR(world.x, scrape.x, 1e-3);
  EXPECT_NEAR(world.y, scrape.y, 1e-3);
  EXPECT_NEAR(world.z, scrape.z, 1e-3);

  const EffectPoint &c = g.effectPoints[point];
  ASSERT_EQ(c.count, 8) << "the hull contact is not overwritten by the scrape";
  EXPECT_FLOAT_EQ(c.point[0], hull.x);
  Vector3 local = slot.vehicle.GetPointVelocity(hull), flying;
  slot.vehicle.orientation.Transform(local, flying);
  EXPECT_FLOAT_EQ(c.velocity[0], flying.x);
  EXPECT_FLOAT_EQ(c.velocity[2], flying.z);
  EXPECT_EQ(slot.vehicle.impacts[VEHICLE_HULL_POINTS + point].flag, 0) << "taken once";
}


// A hard-sliding tyre of the player's car gives its trail the darkest mark; once it is wet the
// dark and light marks go and the wet mark follows the slide (the vehicle lays the trail every
// frame, see the vehicle effects tests).
TEST_F(HDEffectsTest, SlidingTyreSetsItsTrail) {
  HDVehicle &h = hdVehicle;
  SetSlide(0, 1.0);
  h.UpdateEffects(g.levels, g);
  const SkidMarkState &trail = g.wheels[0].trail;
  EXPECT_FLOAT_EQ(1.0f, trail.skid) << "a full slide marks darkest";
  EXPECT_FLOAT_EQ(1.0f, trail.softSkid);
  EXPECT_EQ(0.0f, trail.wetSkid);
  h.wheels[0].wetness = 0.5;
  h.UpdateEffects(g.levels, g);
  EXPECT_EQ(0.0f, trail.skid);
  EXPECT_EQ(0.0f, trail.softSkid);
  EXPECT_FLOAT_EQ(1.0f, trail.wetSkid);
}

}  // namespace
