// The effect levels a car hands to the emitters after its 40 Hz step, by control type, and the
// trail marks and surface sounds of every frame, on the fixture car over the flat ground with
// the emitter calls heard among the simulation's events.
#include <cmath>
#include <cstring>
#include <vector>

#include "gamesetup/plrfile.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/weather.h"
#include "race/waypoint.h"
#include "tests/app/vehicle/passing_events.h"
#include "tests/app/vehicle/simcar_fixture.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

struct WheelCall {
  float levels[7];
  float position[3];
};

class Heard : public PassingEvents {
public:
  std::vector<WheelCall> wheels;
  std::vector<float> bodyPoints;
  int engines = 0;
  float lastSmoke[3] = {};
  void WheelEffects(SurfaceEffect &s, const float *levels, WheelEmitterState &state, float time,
                    const float position[3], const float velocity[3], const HTreeLeaf *leaf, int slot) override {
    WheelCall c;
    memcpy(c.levels, levels, sizeof c.levels);
    memcpy(c.position, position, sizeof c.position);
    wheels.push_back(c);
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
    bodyPoints.push_back(exhaust.amount);
    PassingEvents::BodyPointEffects(exhaust, time, point, orientation, velocity, slot);
  }
  void Clear() {
    wheels.clear();
    bodyPoints.clear();
    engines = 0;
  }
  // Calls that carried the spray under the car.
  int Sprays(float *level) const {
    int n = 0;
    for (const WheelCall &c : wheels)
      if (c.levels[WHEEL_LEVEL_SPRAY] != 0.0f) {
        ++n;
        *level = c.levels[WHEEL_LEVEL_SPRAY];
      }
    return n;
  }
};

class VehicleEffectsTest : public SimCarTest {
protected:
  Heard heard;  // installed while the test runs
  ParticleSystem dust, marks;
  std::unique_ptr<Vehicle> car;
  Waypoint near;

  void SetUp() override {
    SimCarTest::SetUp();
    if (HasFatalFailure()) return;
    // The ground throws dust where a wheel grooves it and takes dark skid marks.
    dust.type = REACTION_DUST;
    dust.maxCount = 64;
    dust.Create(false);
    marks.type = REACTION_SKID;
    marks.maxCount = 64;
    marks.Create(false);
    ASSERT_TRUE(specialFX.AddSurfaceReaction(0, &dust));
    ASSERT_TRUE(specialFX.AddSurfaceReaction(0, &marks));
    car = SettledCar();
    ASSERT_TRUE(car);
    playerFile.smokeAIThreshold.Set(5.0f);
    SetWetness(0.0f, 0.0f, 0.0f);
  }
  void TearDown() override {
    SetWetness(0.0f, 0.0f, 0.0f);
    specialFX.FreeSurfaceReactions();
    car.reset();
    SimCarTest::TearDown();
  }

  static void SetWetness(float onPath, float offPath, float profile) {
    weather.conditions.onPathWetness = onPath;
    weather.conditions.offPathWetness = offPath;
    for (float &p : trackConditions.wetnessProfile) p = profile;
  }
  // Every wheel slides with this force (newtons of grip capacity, nothing held).
  void Slide(float force) {
    for (VehicleWheel &w : car->wheels) {
      w.gripCapacity = force;
      w.usage = 0.0f;
    }
  }
  // The car's nearest waypoint lies d metres to its side, the wet line through the node.
  void WaypointAside(float d) {
    near = Waypoint();
    near.perp = Vector3{1.0f, 0.0f, 0.0f};
    near.pos = Vector3{car->position.x - d, car->position.y, car->position.z};
    near.wetLateral = 0.0f;
    car->nearestWaypoint = &near;
    car->waypointSearchPosition = car->position;
  }
  // The graphics show the car at the origin, unturned, its wheels' centres a tyre radius up.
  void ShowAt(float x, float z) {
    VehGraphics &g = car->graphics;
    g.view.orientation.SetIdentity();
    g.view.position = g.view.rootPosition = Vector3{x, 0.0f, z};
    for (int i = 0; i < VEHICLE_WHEELS; ++i) g.wheels[i].tyre.position[1] = car->wheels[i].radius;
  }
};

TEST_F(VehicleEffectsTest, ComputerTyreSkidRampsUpAndDropsAtOnce) {
  const float ramp[] = {0.00001f, 0.12501f, 0.25001f, 0.37501f, 0.50001f, 0.62501f, 0.75001f, 0.87501f, 1.0f, 1.0f};
  Slide(20000.0f);
  for (float expected : ramp) {
    car->PostStep();
    EXPECT_NEAR(expected, car->effectLevels.wheels[0].heavySlide, 1e-6f);
    EXPECT_NEAR(expected, car->effectLevels.wheels[3].smoke, 1e-6f) << "the smoke ramps alike above 15000 N";
  }
  EXPECT_EQ(20, car->effectLevels.wheels[0].slideCount);
  Slide(8000.0f);
  car->PostStep();
  EXPECT_NEAR((8000.0f - 7500.0f) * 0.00013333333f, car->effectLevels.wheels[0].heavySlide, 1e-6f);
  Slide(7000.0f);
  car->PostStep();
  EXPECT_EQ(0.0f, car->effectLevels.wheels[0].heavySlide);
  // Every wheel with grooves emitted the surface's dust at its mount point.
  ASSERT_FALSE(heard.wheels.empty());
  EXPECT_FLOAT_EQ(1.0f, heard.wheels.back().levels[WHEEL_LEVEL_DUST]);
}

TEST_F(VehicleEffectsTest, ComputerTyreGrooveAndSmokeByForce) {
  const struct {
    float force, groove, smokeFirst;
  } cases[] = {
      {1000.0f, 0.0f, 0.00001f},  // above the 5 N smoke threshold: the smoke ramp starts
      {2625.0f, 0.5f, 0.00001f},
      {3500.0f, 1.0f, 0.00001f},  // at 3500 N the formula gives 1 as well
      {3600.0f, 1.0f, 0.00001f},
      {4.0f, 0.0f, 0.0f},         // below the smoke threshold
  };
  for (const auto &c : cases) {
    for (WheelEffectLevels &e : car->effectLevels.wheels) e = {};
    Slide(c.force);
    heard.Clear();
    car->PostStep();
    const WheelEffectLevels &e = car->effectLevels.wheels[1];
    EXPECT_NEAR(c.groove, e.slide, 1e-4f) << c.force;
    EXPECT_NEAR(c.groove, e.skidMark, 1e-4f) << c.force;
    EXPECT_NEAR(c.smokeFirst, e.smoke, 1e-7f) << c.force;
    EXPECT_EQ(0.0f, e.heavySlide) << c.force;
    // The surface emits for a wheel only while one of its emitters has something to show.
    EXPECT_EQ(c.groove > 0.0f ? 4u : 0u, heard.wheels.size()) << c.force;
  }
}

TEST_F(VehicleEffectsTest, WetTrackShowsOnlyTheWetLevel) {
  SetWetness(0.4f, 0.4f, 0.9f);
  Slide(20000.0f);
  car->PostStep();
  car->PostStep();
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    const WheelEffectLevels &e = car->effectLevels.wheels[i];
    EXPECT_FLOAT_EQ(0.4f, e.wetness) << "on and off the path alike: the profile is not read";
    EXPECT_EQ(0.0f, e.heavySlide);
    EXPECT_EQ(0.0f, e.smoke);
    EXPECT_EQ(0.0f, e.skidMark);
    EXPECT_EQ(0.0f, car->graphics.wheels[i].trail.skid) << "no skid marks in the wet";
  }
  // A wheel in the air has no wetness and throws no spray.
  heard.Clear();
  Slide(0.0f);
  car->PostStep();
  for (const WheelEffectLevels &e : car->effectLevels.wheels) EXPECT_EQ(0.0f, e.wetness);
  float spray = 0.0f;
  EXPECT_EQ(0, heard.Sprays(&spray));
}

TEST_F(VehicleEffectsTest, WetnessOffTheLineFollowsTheProfile) {
  Slide(1000.0f);
  WaypointAside(3.0f);
  SetWetness(0.2f, 0.6f, 0.0f);
  trackConditions.wetnessProfile[12] = 0.5f;  // 3 m from the line
  car->PostStep();
  EXPECT_FLOAT_EQ(0.5f, car->effectLevels.wheels[0].wetness);
  // Equal wetness takes no waypoint: the cached one is not even asked.
  car->nearestWaypoint = nullptr;
  SetWetness(0.3f, 0.3f, 0.9f);
  car->PostStep();
  EXPECT_FLOAT_EQ(0.3f, car->effectLevels.wheels[0].wetness);
  EXPECT_EQ(nullptr, car->nearestWaypoint);
}

TEST_F(VehicleEffectsTest, BodySprayGrowsAwayFromTheLine) {
  const struct {
    float distance, factor;
  } cases[] = {{1.0f, 0.6f}, {2.4f, 0.6f}, {3.0f, 0.8f}, {4.9f, 0.8f}, {6.0f, 1.0f}};
  Slide(1000.0f);
  for (const auto &c : cases) {
    WaypointAside(c.distance);
    SetWetness(0.2f, 0.6f, 0.5f);
    heard.Clear();
    car->PostStep();
    float level = -1.0f;
    ASSERT_EQ(1, heard.Sprays(&level)) << c.distance;
    EXPECT_FLOAT_EQ(0.5f * c.factor, level) << c.distance;
  }
}

TEST_F(VehicleEffectsTest, IdleSmokeFadesOverTwentySecondsAfterTheStart) {
  Slide(0.0f);
  car->engineSpeed = 0.0f;  // no revs: the fade alone
  car->effectLevels.engineStartTime = 5.0f;
  const struct {
    float since, level;
  } cases[] = {{0.0f, 1.0f}, {10.0f, 0.5f}, {15.0f, 0.25f}, {20.0f, 0.0f}, {30.0f, 0.0f}};
  for (const auto &c : cases) {
    car->time = 5.0f + c.since;
    heard.Clear();
    car->PostStep();
    ASSERT_EQ(1u, heard.bodyPoints.size()) << c.since;
    EXPECT_NEAR(c.level, heard.bodyPoints[0], 1e-5f) << c.since;
  }
  // Never started: no idle smoke.
  car->effectLevels.engineStartTime = 0.0f;
  heard.Clear();
  car->PostStep();
  EXPECT_TRUE(heard.bodyPoints.empty());
}

TEST_F(VehicleEffectsTest, RemoteCarUnpacksItsEffectBlock) {
  car->control = CONTROL_REMOTE;
  uint8_t *b = car->graphics.packedVisualState;
  memset(b, 0, VISUAL_STATE_BYTES);
  b[3] = 0xFF;                 // wheel 0: everything full, mark value 24
  b[2] = 0x4A;                 // wheel 1: mark 8, skid 1/7, groove 2/7
  b[4] = 0x0F, b[5] = 0xF0;    // brake glow: wheel 0 full, wheel 3 full
  b[6] = 0xE4;                 // exhaust 0, 1/3, 2/3; idle smoke 1
  car->PostStep();
  const WheelEffectLevels &w0 = car->effectLevels.wheels[0];
  EXPECT_FLOAT_EQ(1.0f, w0.heavySlide);
  EXPECT_FLOAT_EQ(1.0f, w0.smoke);
  EXPECT_FLOAT_EQ(1.0f, w0.slide);
  EXPECT_FLOAT_EQ(1.0f, w0.skidMark);
  EXPECT_EQ(24, w0.slideCount);
  const WheelEffectLevels &w1 = car->effectLevels.wheels[1];
  EXPECT_FLOAT_EQ(1.0f / 7.0f, w1.heavySlide);
  EXPECT_FLOAT_EQ(2.0f / 7.0f, w1.slide);
  EXPECT_EQ(8, w1.slideCount);
  EXPECT_FLOAT_EQ(1.0f, car->effectLevels.wheels[0].brakeGlow);
  EXPECT_EQ(0.0f, car->effectLevels.wheels[1].brakeGlow);
  EXPECT_FLOAT_EQ(1.0f, car->effectLevels.wheels[3].brakeGlow);
  EXPECT_EQ(0.0f, car->effectLevels.exhaustEffects[0]);
  EXPECT_FLOAT_EQ(1.0f / 3.0f, car->effectLevels.exhaustEffects[1]);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, car->effectLevels.exhaustEffects[2]);
  ASSERT_EQ(1u, heard.bodyPoints.size());
  EXPECT_FLOAT_EQ(1.0f, heard.bodyPoints[0]);
  EXPECT_EQ(1, heard.engines);
  // Every wheel over the ground emitted, each at its mount point.
  ASSERT_EQ(4u, heard.wheels.size());
  Vector3 mount;
  car->orientation.TransformPoint(car->position,
                                  Vector3{car->wheels[2].mountX, car->wheels[2].centreHeight, car->wheels[2].mountZ}, mount);
  EXPECT_NEAR(mount.x, heard.wheels[2].position[0], 1e-4f);
  EXPECT_NEAR(mount.z, heard.wheels[2].position[2], 1e-4f);
}

TEST_F(VehicleEffectsTest, RemoteCarSoundsItsTyresOnlyWhileMoving) {
  car->control = CONTROL_REMOTE;
  ShowAt(0.0f, 0.0f);
  SurfaceEffect &ground = surfaceTable.surfaces[0];
  const struct {
    int rolling, skid;
    float speed;
    bool rollingHeard, skidHeard;
  } cases[] = {
      {3, 4, 0.0f, false, false},   // standing still
      {3, 4, 10.0f, true, true},
      {70, -1, 10.0f, false, false},  // samples outside the car's slots are ignored
  };
  for (const auto &c : cases) {
    ground.sounds[0] = c.rolling;
    ground.sounds[1] = c.skid;
    car->remoteVelocity = Vector3{c.speed, 0.0f, 0.0f};
    for (WheelEffectLevels &e : car->effectLevels.wheels) e.heavySlide = 1.0f;
    // A fresh sound object's requests (its samples are not copied).
    for (SoundRequest &r : car->sound.requests) r = SoundRequest{};
    car->sound.volumeRatio = 1.0f;
    car->sound.ownerSlot = -1;
    car->UpdateWheelSurfaceEffects();
    float volume = 0.0f;
    for (int s = 0; s < VEHICLE_SOUND_SAMPLES; ++s) volume += car->sound.GetRequestedVolume(s);
    EXPECT_EQ(c.rollingHeard || c.skidHeard, volume > 0.0f) << c.speed << " " << c.rolling;
    if (c.rollingHeard) {
      // A wheel resting on the ground: g = 0.5.
      EXPECT_FLOAT_EQ(10.0f * 0.5f * 0.015625f, car->sound.GetRequestedVolume(c.rolling));
      EXPECT_FLOAT_EQ(10.0f * 0.00390625f + 0.8f, car->sound.requests[c.rolling].pitch);
      EXPECT_EQ(1, car->sound.requests[c.rolling].priority);
    }
    if (c.skidHeard) {
      EXPECT_FLOAT_EQ(0.5f, car->sound.GetRequestedVolume(c.skid));
      EXPECT_EQ(2, car->sound.requests[c.skid].priority);
    }
  }
  ground.sounds[0] = ground.sounds[1] = -1;
}

// A computer car's trail lies just above the road as the player's does; a wheel over a hole
// lays nothing and keeps the leaf it had.
TEST_F(VehicleEffectsTest, TrailMarksLieAboveTheSurface) {
  const float lift = playerFile.overlayHeight.value;
  for (int control : {CONTROL_AI, CONTROL_PLAYER}) {
    car->control = control;
    marks.Free();
    marks.Create(false);
    for (WheelGraphics &w : car->graphics.wheels) {
      w.trail = SkidMarkState();
      w.trail.skid = 1.0f;
    }
    for (float z : {0.0f, -0.5f, -1.0f}) {
      ShowAt(0.0f, z);
      car->UpdateWheelSurfaceEffects();
    }
    ASSERT_EQ(8, marks.activeCount) << "two segments for each wheel, control " << control;
    const Particle &p = *marks.active[marks.activeCount - 1];
    EXPECT_EQ(0xFEu, p.cornerColours[1] >> 24);
    EXPECT_NEAR(lift, p.corners[1][1], 1e-5f) << control;
  }
  HTreeLeaf *had = car->wheels[0].leaf;
  ASSERT_NE(nullptr, had);
  ShowAt(5000.0f, 0.0f);
  car->UpdateWheelSurfaceEffects();
  EXPECT_EQ(had, car->wheels[0].leaf);
  EXPECT_EQ(8, marks.activeCount);
  // The remote car's wheels over the hole emit nothing either.
  car->control = CONTROL_REMOTE;
  car->position = Vector3{5000.0f, 0.3f, 0.0f};
  memset(car->graphics.packedVisualState, 0xFF, 4);
  heard.Clear();
  car->PostStep();
  EXPECT_TRUE(heard.wheels.empty());
}

TEST_F(VehicleEffectsTest, CarOutOfViewEmitsNothing) {
  Slot &slot = slots[5];
  const uint32_t flags = slot.flags;
  car->owner = &slot;
  slot.flags = SLOT_ACTIVE | SLOT_DYNAMICS;
  Slide(20000.0f);
  car->effectLevels.engineStartTime = car->time;
  car->PostStep();
  for (WheelGraphics &w : car->graphics.wheels) w.trail.skid = 1.0f;
  ShowAt(0.0f, 0.0f);
  car->UpdateWheelSurfaceEffects();
  ShowAt(0.0f, -1.0f);
  car->UpdateWheelSurfaceEffects();
  EXPECT_TRUE(heard.wheels.empty());
  EXPECT_TRUE(heard.bodyPoints.empty());
  EXPECT_EQ(0, marks.activeCount);
  EXPECT_EQ(0.0f, car->effectLevels.wheels[0].heavySlide) << "levels are not even worked out";
  // In view again it does.
  slot.flags = flags | SLOT_VISIBLE;
  car->PostStep();
  EXPECT_FALSE(heard.wheels.empty());
  car->owner = nullptr;
  slot.flags = flags;
}

// The levels are the simulation's and come out the same whoever shows them. With no table the
// car tells nobody and nothing is laid down, its emitters' memory untouched; a table that
// passes nothing on still hears every sliding wheel, its skid trail and the idle smoke, and
// the effects stay empty.
TEST_F(VehicleEffectsTest, TheCarTellsItsEffectsWithoutTheDrawingSide) {
  SimEvents *installed = simEvents;
  Slide(20000.0f);
  car->time = car->effectLevels.engineStartTime = 5.0f;  // the engine just fired: idle smoke
  simEvents = nullptr;
  car->PostStep();
  car->PostStep();
  for (WheelGraphics &w : car->graphics.wheels) w.trail.skid = 1.0f;
  ShowAt(0.0f, 0.0f);
  car->UpdateWheelSurfaceEffects();
  ShowAt(0.0f, -1.0f);
  car->UpdateWheelSurfaceEffects();
  simEvents = installed;
  EXPECT_NEAR(0.12501f, car->effectLevels.wheels[0].heavySlide, 1e-6f) << "the ramp ran its two steps";
  EXPECT_TRUE(heard.wheels.empty());
  EXPECT_TRUE(heard.bodyPoints.empty());
  EXPECT_EQ(0, dust.activeCount);
  EXPECT_EQ(0, marks.activeCount);
  for (const WheelGraphics &w : car->graphics.wheels) {
    EXPECT_EQ(0.0f, w.emitter.lastTime);
    EXPECT_EQ(0, w.trail.started) << "no trail begun";
  }

  struct Told : PassingEvents {
    Told() : PassingEvents(false) {}
    int wheels = 0, skids = 0, bodyPoints = 0;
    void WheelEffects(SurfaceEffect &, const float *, WheelEmitterState &, float, const float *, const float *,
                      const HTreeLeaf *, int) override {
      ++wheels;
    }
    void SkidMarks(SurfaceEffect &, SkidMarkState &, const float *, const float *) override { ++skids; }
    void BodyPointEffects(ExhaustState &, float, const float *, const float *, const float *, int) override {
      ++bodyPoints;
    }
  } told;
  car->PostStep();
  car->UpdateWheelSurfaceEffects();
  EXPECT_EQ(VEHICLE_WHEELS, told.wheels);
  EXPECT_EQ(VEHICLE_WHEELS, told.skids);
  EXPECT_EQ(1, told.bodyPoints);
  EXPECT_NEAR(0.25001f, car->effectLevels.wheels[0].heavySlide, 1e-6f);
  EXPECT_EQ(0, dust.activeCount);
  EXPECT_EQ(0, marks.activeCount);
  EXPECT_TRUE(heard.wheels.empty()) << "the table before it heard nothing either";
}

}  // namespace

// The step hands the graphics only the spark points recorded since the last one, from either
// way of recording them, and the next step without a record takes them down again.
TEST_F(VehicleEffectsTest, SparkPointsAreHandedOverOnceAndThenCleared) {
  const float where[3] = {0.1f, -0.2f, 0.3f}, flight[3] = {1.0f, 2.0f, 3.0f};
  const struct {
    bool underbody;
    int point, record;
  } cases[] = {{false, 2, 2}, {true, 1, VEHICLE_HULL_POINTS + 1}};
  for (const auto &c : cases) {
    if (c.underbody)
      car->RequestSparks(c.point, 15, 10, where, flight);
    else
      car->RecordBodyImpact(c.point, 8, 8, Vector3{where[0], where[1], where[2]});
    car->PostStep();
    const EffectPoint &shown = car->graphics.effectPoints[c.record];
    EXPECT_EQ(c.underbody ? 15 : 8, shown.count) << c.record;
    EXPECT_FLOAT_EQ(where[1], shown.point[1]) << c.record;
    if (c.underbody) {
      EXPECT_FLOAT_EQ(flight[2], shown.velocity[2]);
    }
    EXPECT_EQ(0, car->impacts[c.record].flag) << "taken: " << c.record;
    EXPECT_EQ(1, car->graphics.effectPointsInUse);
    car->PostStep();
    EXPECT_EQ(0, car->graphics.effectPoints[c.record].count) << "not shown twice: " << c.record;
    EXPECT_EQ(0, car->graphics.effectPointsInUse);
  }
}
