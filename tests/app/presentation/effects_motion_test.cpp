// The rest of the particle effects: the drawing keys of a REACTION line and the blend names,
// spray at a wheel and its evenly spaced trail, the exhaust's pipes, the detail throttle, flow
// of smoke and spray over cars and of drops, sparks and shards off them, rain around the view,
// the per-type operations, paused and replayed frames, swaying trees and the marbles.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "engine/scene/material.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/replay.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "shell/game.h"
#include "shell/random.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/scratch_test.h"
#include "tests/test_files.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const char kEffects[] =
    "[FEEDBACK]\n"
    "MATERIALS=\"ROAD\"\n"
    "REACTION=DUST MAX=32\n"
    "REACTION=SPRAY MAX=64 RAMPSPEED=16 ASDENVELOPE=(0.1,0.2,0.3)\n"
    "REACTION=SKID MAX=32\n"
    "\n"
    "[FEEDBACK]\n"
    "MATERIALS=\"WET\"\n"
    "REACTION=SPRAY2 MAX=64 DISTBETWEENPARTICLES=1.0\n"
    "\n"
    "[LOOSE]\n"
    "REACTION=EXHAUST MAX=32\n"
    "REACTION=RAIN MAX=1000 SCALE=(0.02,0.02,0.02)\n"
    "REACTION=SPARK MAX=32 DURATION=5\n"
    "REACTION=SHARDS1 MAX=32 DURATION=5\n"
    "REACTION=DSRACELINE MAX=16\n";

class EffectsMotion : public ScratchFolderTest {
protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    randomSource.Init();
    saved = {playerFile.specialFX.value,    playerFile.smokeFlow.value,     playerFile.rainsprayFlow.value,
             playerFile.raindropFlow.value, playerFile.sparkFlow.value,     playerFile.swayingTrees.value,
             playerFile.privateTestDay.value, playerFile.overlayZBias.value, playerFile.sprayFlowOffset.value};
    playerFile.specialFX.value = 4;
    particleShared.carCount = 0;
    particleShared.current = -1;
    savedStep = dynMan.stepInSecond;
    frameClocks.gameClock = frameClocks.gameFrameTime = 0.0;
    ASSERT_TRUE(Read(kEffects));
    specialFX.CreateSystems();
    road = &surfaceTable.surfaces[0];
    wet = &surfaceTable.surfaces[1];
  }
  void TearDown() override {
    specialFX.Post();
    specialFX.marbles = nullptr;
    for (Instance *&i : specialFX.marbleInstances) i = nullptr;
    playerFile.specialFX.value = saved.specialFX;
    playerFile.smokeFlow.value = saved.smokeFlow;
    playerFile.rainsprayFlow.value = saved.rainsprayFlow;
    playerFile.raindropFlow.value = saved.raindropFlow;
    playerFile.sparkFlow.value = saved.sparkFlow;
    playerFile.swayingTrees.value = saved.swayingTrees;
    playerFile.privateTestDay.value = saved.privateTestDay;
    playerFile.overlayZBias.value = saved.overlayZBias;
    playerFile.sprayFlowOffset.value = saved.sprayFlowOffset;
    dynMan.stepInSecond = savedStep;
    dynMan.viewSlot = nullptr;
    game.replayMode = REPLAY_OFF;
    replay.tape.transportMode = TRANSPORT_PLAY;
    game.paused = false;
    weather.conditions.rainIntensity = 0.0f;
    particleShared.carCount = 0;
    particleShared.current = -1;
    frameClocks.gameClock = frameClocks.gameFrameTime = 0.0;
    ScratchFolderTest::TearDown();
  }
  bool Read(const std::string &text) {
    const std::string path = (dir / "specialfx.tec").string();
    EXPECT_TRUE(WriteFileText(path, text));
    return surfaceTable.ReadFile(path.c_str(), "");
  }
  static ParticleSystem &Of(int type) { return *specialFX.FindSystem(type); }
  // One car for flow: a box 2 m wide, 1.2 m tall and 4 m long around its position.
  static FlowCar Car(int slot, float x, float z) {
    FlowCar c = {};
    c.slot = slot;
    c.position[0] = c.boxPosition[0] = x;
    c.position[2] = c.boxPosition[2] = z;
    c.key = x + z;
    c.orientation[0] = c.orientation[4] = c.orientation[8] = 1.0f;
    c.boxMin[0] = -1.0f, c.boxMin[1] = 0.0f, c.boxMin[2] = -2.0f;
    c.boxMax[0] = 1.0f, c.boxMax[1] = 1.2f, c.boxMax[2] = 2.0f;
    return c;
  }
  static void SetCars(std::initializer_list<FlowCar> cars, int current) {
    particleShared.carCount = 0;
    for (const FlowCar &c : cars) particleShared.cars[particleShared.carCount++] = c;
    particleShared.current = current;
  }
  struct Saved {
    int specialFX, smokeFlow, rainsprayFlow, raindropFlow, sparkFlow, swayingTrees, privateTestDay, overlayZBias;
    float sprayFlowOffset;
  } saved = {};
  int savedStep = 0;
  SurfaceEffect *road = nullptr, *wet = nullptr;
};

}  // namespace

// The drawing keys replace their defaults; list words are found anywhere in the value; colours
// are the hexadecimal digits that end the value; blend names outside the list are told and
// give ZERO. Lines that differ only in emissive colour share one system, others do not.
TEST_F(EffectsMotion, DrawingKeysAndBlendNames) {
  TraceLines trace;
  ASSERT_TRUE(Read("[LOOSE]\n"
                   "REACTION=FLAMES TEX=FIRE EMAP=SKY MTS=PUFF VERTEX=FLATSHADE|SPECULAR PIXEL=CHROMAKEY "
                   "PARTICLE=BOX+BILLBOARDS COLOR=0x40FF8000 CHROMA=00FF00 EMISSIVE=xFF102030 SRCBLEND=SRCALPHA "
                   "DESTBLEND=INVSRCALPHA MAX=4\n"
                   "REACTION=FLAMES TEX=FIRE EMAP=SKY MTS=PUFF VERTEX=FLATSHADE|SPECULAR PIXEL=CHROMAKEY "
                   "PARTICLE=BOX+BILLBOARDS COLOR=0x40FF8000 CHROMA=00FF00 EMISSIVE=0 SRCBLEND=SRCALPHA "
                   "DESTBLEND=INVSRCALPHA MAX=8\n"
                   "REACTION=FLAMES TEX=FIRE COLOR=0x40FF8001\n"
                   "REACTION=DUST SRCBLEND=HALF\n"
                   "REACTION=DUST\n"));
  ASSERT_EQ(4, specialFX.systemCount);
  const ParticleSystem &f = specialFX.systems[0];
  EXPECT_STREQ("FIRE.BMP", f.texture);
  EXPECT_STREQ("SKY.BMP", f.envMap);
  EXPECT_STREQ("PUFF.VMH", f.meshFile);
  EXPECT_EQ(0x48u, f.vertexFlags);
  EXPECT_EQ(0x80u, f.pixelFlags);
  EXPECT_EQ(0x22u, f.kindFlags);
  EXPECT_EQ(0x40FF8000u, f.colourValue);
  EXPECT_EQ(0x0000FF00u, f.chroma);
  EXPECT_EQ(0xFF102030u, f.emissive);
  EXPECT_EQ(uint32_t(PARTICLE_BLEND_INVSRCALPHA) << 16 | PARTICLE_BLEND_SRCALPHA, f.blend);
  EXPECT_EQ(4, f.maxCount) << "the first of two equal lines is kept";
  const ParticleSystem &d = specialFX.systems[2], &plain = specialFX.systems[3];
  EXPECT_EQ(uint32_t(PARTICLE_BLEND_INVSRCCOLOR) << 16 | PARTICLE_BLEND_ZERO, d.blend);
  EXPECT_EQ(0x811u, plain.kindFlags);
  EXPECT_EQ(0x4030u, plain.vertexFlags);
  EXPECT_EQ(0x00040002u, plain.blend);
  EXPECT_EQ(0xFF000000u, plain.emissive);
  bool told = false;
  for (const std::string &line : trace.Take()) told |= line == "Unknown blend mode HALF in terrain.ini";
  EXPECT_TRUE(told);
  // Made at detail 4: named for the scene, marks biased over the road.
  specialFX.CreateSystems();
  EXPECT_STREQ("Reaction00", specialFX.systems[0].objectName);
  ASSERT_TRUE(Read(kEffects));
  playerFile.overlayZBias.value = 3;
  specialFX.CreateSystems();
  EXPECT_EQ(3, Of(REACTION_SKID).sortBias);
  EXPECT_EQ(1, Of(REACTION_DSRACELINE).list);
  EXPECT_EQ(0, Of(REACTION_DUST).sortBias);
}

// Spray needs a moving wheel: below 1 m/s nothing, below the ramp speed it is thinner by the
// speed's share. It starts on the ground, slowed to a tenth, its growth set by the speed.
TEST_F(EffectsMotion, SprayOpacityFollowsTheWheelsSpeed) {
  ParticleSystem &spray = Of(REACTION_SPRAY);
  const float at[3] = {3, 1, 4};
  const float slow[3] = {0.5f, 0, 0}, half[3] = {0, 0, 8}, fast[3] = {0, 0, 40};
  spray.AddSprayParticle(0.0f, at, slow, 1.0f, nullptr, 2);
  EXPECT_EQ(0, spray.activeCount);
  for (int k = 0; k < 10; ++k) spray.AddSprayParticle(0.0f, at, half, 1.0f, nullptr, 2);
  for (int k = 0; k < 10; ++k) spray.AddSprayParticle(0.0f, at, fast, 1.0f, nullptr, 2);
  ASSERT_EQ(20, spray.activeCount);
  for (int i = 0; i < 20; ++i) {
    const ktrn::Particle &p = spray.particles[i];
    const float lo = i < 10 ? 95.0f : 190.0f, hi = i < 10 ? 127.0f : 254.0f;
    EXPECT_GE(p.peakOpacity, lo) << i;
    EXPECT_LE(p.peakOpacity, hi) << i;
    EXPECT_FLOAT_EQ(0.75f, p.position[1]) << "on the ground, 0.25 m below without a track";
    EXPECT_FLOAT_EQ(i < 10 ? 0.8f : 4.0f, p.velocity[2]);
    EXPECT_FLOAT_EQ(i < 10 ? 8.0f : 40.0f, p.growthFactor);
    EXPECT_EQ(2, p.flowVehicle);
  }
}

// The SPRAY2 trail puts its puffs a metre apart along the car's way, carrying the distance
// left over from one call to the next; a contact that did not move sprays nothing.
TEST_F(EffectsMotion, SprayTrailKeepsItsSpacingAcrossFrames) {
  float levels[8] = {};
  levels[WHEEL_LEVEL_SPRAY] = 1.0f;
  WheelEmitterState state = {};
  const float v[3] = {20, 0, 0};
  const int slot = 3;
  specialFX.sprayRemainder[slot] = 0.0f;
  for (float &c : specialFX.sprayPoint[slot]) c = 0.0f;
  ParticleSystem &trail = Of(REACTION_SPRAY2);
  for (float x : {10.0f, 13.5f, 15.0f, 15.0f}) {
    const float at[3] = {x, 0, 0};
    specialFX.EmitWheelEffects(wet, levels, state, 1.0f, at, v, nullptr, slot);
  }
  ASSERT_EQ(5, trail.activeCount);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(10.0f + i, trail.particles[i].position[0], 0.8f + 1e-4f) << i;
  EXPECT_FLOAT_EQ(0.5f, specialFX.sprayRemainder[slot]);
  EXPECT_FLOAT_EQ(15.0f, specialFX.sprayPoint[slot][0]);
  // A faded car leaves no trail.
  slots[slot].vehicle.graphics.deformationFrozen = 1;
  const float on[3] = {20, 0, 0};
  specialFX.EmitWheelEffects(wet, levels, state, 1.0f, on, v, nullptr, slot);
  slots[slot].vehicle.graphics.deformationFrozen = 0;
  EXPECT_EQ(5, trail.activeCount);
}

// Which wheel amounts a surface emits; and the detail throttle: at "Special FX" 2 dust waits
// for the twentieth steps while spray (limit 1) does not, at 1 both wait.
TEST_F(EffectsMotion, WheelEmissionAndThrottleLimits) {
  struct Has {
    int level;
    bool road, wet;
  } has[] = {{WHEEL_LEVEL_DUST, true, false}, {WHEEL_LEVEL_SPRAY, true, true}, {WHEEL_LEVEL_SMOKE, false, false}};
  for (const Has &h : has) {
    float levels[8] = {};
    levels[h.level] = 0.3f;
    EXPECT_EQ(h.road, specialFX.HasWheelEmission(road, levels)) << h.level;
    EXPECT_EQ(h.wet, specialFX.HasWheelEmission(wet, levels)) << h.level;
  }
  float none[8] = {};
  EXPECT_FALSE(specialFX.HasWheelEmission(road, none));

  struct Case {
    int detail, step, dust, spray;
  } cases[] = {{2, 7, 0, 1}, {2, 20, 1, 1}, {1, 7, 0, 0}, {1, 40, 1, 1}, {3, 7, 1, 1}};
  float levels[8] = {};
  levels[WHEEL_LEVEL_DUST] = levels[WHEEL_LEVEL_SPRAY] = 1.0f;
  const float v[3] = {10, 0, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.detail << " " << c.step);
    Of(REACTION_DUST).HideAll();
    Of(REACTION_SPRAY).HideAll();
    playerFile.specialFX.value = c.detail;
    dynMan.stepInSecond = c.step;
    WheelEmitterState state = {};
    const float at[3] = {0, 0.25f, 0};
    specialFX.EmitWheelEffects(road, levels, state, 5.0f, at, v, nullptr, 1);
    EXPECT_EQ(c.dust, Of(REACTION_DUST).activeCount);
    EXPECT_EQ(c.spray, Of(REACTION_SPRAY).activeCount);
  }
}

// The exhaust's puffs leave each pipe as the car is turned, blown along the pipe's direction
// turned with it, at most every 0.05 s or 0.3 m.
TEST_F(EffectsMotion, ExhaustPointsTurnWithTheCar) {
  ExhaustState exhaust = {};
  const float pipes[2][3] = {{0.4f, 0.3f, -2.0f}, {-0.4f, 0.3f, -2.0f}}, gas[2][3] = {{0, 0, -1}, {0, 0, -1}};
  exhaust.SetPoints(2, pipes, gas, 0.5f);
  exhaust.amount = 0.8f;
  // Turned a quarter to the left: the car's -z (its back) points along world -x.
  const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  const float at[3] = {100, 0, 50}, v[3] = {0, 0, 0};
  specialFX.EmitBodyPointEffects(exhaust, 1.0f, at, turned, v, 0);
  ParticleSystem &puffs = Of(REACTION_EXHAUST);
  ASSERT_EQ(2, puffs.activeCount);
  const float expectZ[2] = {49.6f, 50.4f};
  for (int i = 0; i < 2; ++i) {
    const ktrn::Particle &p = puffs.particles[i];
    EXPECT_NEAR(98.0f, p.position[0], 0.1f + 1e-4f);
    EXPECT_FLOAT_EQ(0.3f, p.position[1]);
    EXPECT_NEAR(expectZ[i], p.position[2], 0.1f + 1e-4f);
    EXPECT_FLOAT_EQ(-1.0f, p.velocity[0]);
    EXPECT_NEAR(0.0f, p.velocity[2], 1e-6f);
  }
  specialFX.EmitBodyPointEffects(exhaust, 1.04f, at, turned, v, 0);
  EXPECT_EQ(2, puffs.activeCount) << "too soon";
  specialFX.EmitBodyPointEffects(exhaust, 1.06f, at, turned, v, 0);
  EXPECT_EQ(4, puffs.activeCount);
  exhaust.amount = 0.0f;
  specialFX.EmitBodyPointEffects(exhaust, 2.0f, at, turned, v, 0);
  EXPECT_EQ(4, puffs.activeCount);
}

// Smoke meeting a car's flow sphere (radius 3 m, hanging 2.5 m below the car) is lifted onto it
// and loses up to half its height; the flow vehicle picks which cars it meets.
TEST_F(EffectsMotion, SmokeFlowsOverTheSphere) {
  particleShared.flowRadius = 3.0f;
  particleShared.flowRadius2 = 9.0f;
  particleShared.flowOffset = 2.5f;
  particleShared.flowReach = 5.5f;
  particleShared.flowWindow = 5.5f * 1.4142135f;
  SetCars({Car(5, 0, 0)}, 0);
  const float up[3] = {0, 1, 0};
  struct Case {
    bool smokeFlow;
    int flowVehicle;
    float y, h;
  } cases[] = {{false, 5, 0.75f, 0.5f}, {false, 4, 0.0f, 1.0f}, {true, 5, 0.0f, 1.0f},
               {true, 16, 0.75f, 0.5f}, {true, -1, 0.0f, 1.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.smokeFlow << " " << c.flowVehicle);
    playerFile.smokeFlow.value = c.smokeFlow;
    float p[3] = {0, 0, 0}, h = 1.0f;
    FlowSmoke(p, up, &h, c.flowVehicle);
    EXPECT_FLOAT_EQ(c.y, p[1]);
    EXPECT_FLOAT_EQ(c.h, h);
    EXPECT_FLOAT_EQ(0.0f, p[0]);
  }
  // Off the centre line it is lifted too; out of the flow reach it is left alone.
  playerFile.smokeFlow.value = 0;
  float side[3] = {0, 0, 0.5f}, h = 1.0f;
  FlowSmoke(side, up, &h, 5);
  EXPECT_GT(side[1], 0.0f);
  float far[3] = {6, 0, 0};
  h = 1.0f;
  FlowSmoke(far, up, &h, 5);
  EXPECT_FLOAT_EQ(1.0f, h);
}

// Spray by "Rainspray Flow": 0 none, 1 the viewed car with the spray offset, 2 the others, 3
// all but slot 16.
TEST_F(EffectsMotion, SprayFlowsByItsSetting) {
  particleShared.flowRadius = 3.0f;
  particleShared.flowRadius2 = 9.0f;
  particleShared.flowOffset = 2.5f;
  particleShared.flowReach = 5.5f;
  particleShared.flowWindow = 5.5f * 1.4142135f;
  playerFile.sprayFlowOffset.value = 2.5f;
  SetCars({Car(0, 0, 0), Car(16, 20, 20)}, 0);
  const float up[3] = {0, 1, 0};
  const float lifted = std::sqrt(11.5f) - 2.0f - 0.25f;
  struct Case {
    int mode;
    float nearViewed, nearSixteen;
  } cases[] = {{0, 0.0f, 0.0f}, {1, lifted, 0.0f}, {2, 0.0f, 0.75f}, {3, 0.75f, 0.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    playerFile.rainsprayFlow.value = c.mode;
    float a[3] = {0, 0, 0}, b[3] = {20, 0, 20}, ha = 1.0f, hb = 1.0f;
    FlowSpray(a, up, &ha);
    FlowSpray(b, up, &hb);
    EXPECT_NEAR(c.nearViewed, a[1], 1e-5f);
    EXPECT_NEAR(c.nearSixteen, b[1], 1e-5f);
  }
}

// Drops and sparks that reach a car slide off its nearer side; shards land and stop or bounce
// by how fast they come down.
TEST_F(EffectsMotion, DropsSparksAndShardsMeetCars) {
  const FlowCar car = Car(0, 0, 0);
  struct Push {
    float x, expect;
  } pushes[] = {{0.3f, 1.0f}, {-0.3f, -1.0f}};
  for (const Push &p : pushes) {
    const float a[3] = {p.x, 1.5f, 0};
    float b[3] = {p.x, 0.8f, 0};
    EXPECT_TRUE(PushOutOfBox(car, a, b));
    EXPECT_FLOAT_EQ(p.expect, b[0]);
    EXPECT_FLOAT_EQ(0.8f, b[1]);
  }
  const float above[3] = {0.3f, 3.0f, 0};
  float still[3] = {0.3f, 2.0f, 0};
  EXPECT_FALSE(PushOutOfBox(car, above, still));
  EXPECT_FLOAT_EQ(0.3f, still[0]);

  // A spark flying into the viewed car's side from the right comes out on the right.
  SetCars({car}, 0);
  playerFile.sparkFlow.value = 1;
  ParticleSystem &sparks = Of(REACTION_SPARK);
  const float from[3] = {1.5f, 0.6f, 0}, inwards[3] = {-20, 0, 0};
  sparks.SpawnParticles(from, 1, inwards, 0, nullptr);
  ASSERT_EQ(1, sparks.activeCount);
  sparks.Update(0.05f, 0.05f);
  EXPECT_GE(sparks.active[0]->position[0], 1.0f - 1e-5f);

  // Shards: landing at -1.0 m/s they stop, at -2.0 m/s they bounce up at 0.8 m/s.
  SetCars({}, -1);
  ParticleSystem &shards = Of(REACTION_SHARDS1);
  const float at[3] = {0, 1, 0}, v[3] = {0, 0, 0}, dir[3] = {1, 0, 0};
  for (float down : {-1.0f, -2.0f}) {
    shards.AddShards(0.0f, at, v, dir, 0.0f, 1, 0);
    ktrn::Particle &s = *shards.active[shards.activeCount - 1];
    s.position[1] = s.groundPlane + 0.0001f;
    s.velocity[0] = s.velocity[2] = 0.0f;
    s.velocity[1] = down;
    shards.Update(0.001f, 0.001f);
    EXPECT_NEAR(down < -1.5f ? 0.8f : 0.0f, s.velocity[1], 0.01f) << down;
    EXPECT_GE(s.position[1], s.groundPlane - 1e-5f);
  }
}

// Rain around a point: the drop rate grows with the square root of the intensity, so a quarter
// gives half the drops (and 0.4 of the opacity); a pool is full at intensity 1; the drops lie
// within 23 m of the centre, 8 m above it; "Special FX" 0 has no rain, the others all of it.
TEST_F(EffectsMotion, RainFillsItsPoolByIntensity) {
  ParticleSystem &rain = Of(REACTION_RAIN);
  ASSERT_EQ(1000, rain.poolSize);
  frameClocks.gameFrameTime = 0.05;
  const float centre[3] = {50, 2, -30};
  rain.SpawnRain(centre, 1.0f);
  EXPECT_EQ(126, rain.activeCount);
  rain.HideAll();
  rain.SpawnRain(centre, 0.25f);
  EXPECT_EQ(63, rain.activeCount);
  for (int i = 0; i < rain.activeCount; ++i) {
    const ktrn::Particle &p = *rain.active[i];
    EXPECT_NEAR(0.4f * p.peakOpacity, float(p.colour >> 24), 0.5f);
    EXPECT_FLOAT_EQ(10.0f, p.position[1]);
    EXPECT_LT(std::hypot(p.position[0] - centre[0], p.position[2] - centre[2]), 23.0f);
    EXPECT_LT(p.velocity[1], -23.99f);
  }
  rain.HideAll();
  // A second of frames at full rain keeps the pool nearly full.
  for (int f = 1; f <= 20; ++f) {
    frameClocks.gameClock = 0.05 * f;
    rain.SpawnRain(centre, 1.0f);
    rain.Update(float(frameClocks.gameClock), 0.05f);
    if (f >= 10) {
      EXPECT_GE(rain.activeCount, 800) << f;
    }
  }
  for (int level : {0, 1}) {
    playerFile.specialFX.value = level;
    specialFX.CreateSystems();
    EXPECT_EQ(level == 0 ? 0 : 1000, Of(REACTION_RAIN).poolSize) << level;
  }
}

// When the view jumps, every drop moves with it by the same amount (within the 2 m jitter).
TEST_F(EffectsMotion, MoveRainFollowsTheView) {
  ParticleSystem &rain = Of(REACTION_RAIN);
  frameClocks.gameFrameTime = 0.05;
  const float centre[3] = {0, 0, 0};
  rain.SpawnRain(centre, 1.0f);
  ASSERT_GT(rain.activeCount, 0);
  float before[200][3];
  const int n = rain.activeCount < 200 ? rain.activeCount : 200;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) before[i][k] = rain.active[i]->position[k];
  frameClocks.gameFrameTime = 0.0;
  const float a[3] = {0, 0, 0}, b[3] = {100, 5, -40};
  rain.MoveRain(a, b);
  ASSERT_EQ(n, rain.activeCount);
  const float dx = rain.active[0]->position[0] - before[0][0], dz = rain.active[0]->position[2] - before[0][2];
  EXPECT_NEAR(100.0f, dx, 2.0f);
  EXPECT_NEAR(-40.0f, dz, 2.0f);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(dx, rain.active[i]->position[0] - before[i][0], 1e-3f);
    EXPECT_NEAR(5.0f, rain.active[i]->position[1] - before[i][1], 1e-4f);
    EXPECT_NEAR(dz, rain.active[i]->position[2] - before[i][2], 1e-3f);
  }
}

// While the game is paused smoke rises on, rain and marks stand; the rain is not renewed. A
// rewound replay takes away the marks laid after its time; a replay played forward emits,
// one run backwards does not.
TEST_F(EffectsMotion, PausedAndReplayedFrames) {
  Slot &viewed = slots[0];
  dynMan.viewSlot = &viewed;
  viewed.vehicle.position = Vector3{0, 0, 0};
  viewed.vehicle.velocity = Vector3{0, 0, 0};
  weather.conditions.rainIntensity = 1.0f;
  ParticleSystem &dust = Of(REACTION_DUST), &rain = Of(REACTION_RAIN);
  const float at[3] = {0, 1, 0}, rise[3] = {0, 1, 0};
  dust.AddGroundParticle(0.0f, at, rise, 1.0f, nullptr, false, -1);
  frameClocks.gameClock = 0.05;
  frameClocks.gameFrameTime = 0.05;
  specialFX.Update();
  const int drops = rain.activeCount;
  ASSERT_GT(drops, 0);
  const float dropY = rain.active[0]->position[1];
  game.paused = true;
  frameClocks.gameClock = 0.5;
  frameClocks.gameFrameTime = 0.45;
  specialFX.Update();
  EXPECT_FLOAT_EQ(1.5f, dust.active[0]->corners[0][1]) << "smoke rises on";
  EXPECT_EQ(drops, rain.activeCount) << "no new rain, none removed";
  EXPECT_FLOAT_EQ(dropY, rain.active[0]->position[1]);
  game.paused = false;

  // Marks laid at 1, 2 and 3 s; the replay is rewound to 2.5 s.
  ParticleSystem &skid = Of(REACTION_SKID);
  StripPoint a = {}, b = {};
  b.position[0] = 1.0f;
  for (float t : {1.0f, 2.0f, 3.0f}) {
    frameClocks.gameClock = t;
    skid.AddStripSegment(a, b);
  }
  game.replayMode = REPLAY_VIEWING;
  replay.tape.currentTime = 2.5f;
  replay.tape.transportMode = TRANSPORT_REVERSE;
  skid.Update(EffectNow(), -0.1f);
  EXPECT_EQ(2, skid.activeCount);

  float levels[8] = {};
  levels[WHEEL_LEVEL_DUST] = 1.0f;
  const float v[3] = {5, 0, 0}, ground[3] = {0, 0.25f, 0};
  dust.HideAll();
  WheelEmitterState state = {};
  specialFX.EmitWheelEffects(road, levels, state, 2.5f, ground, v, nullptr, 0);
  EXPECT_EQ(0, dust.activeCount) << "backwards";
  replay.tape.transportMode = TRANSPORT_PLAY;
  specialFX.EmitWheelEffects(road, levels, state, 2.5f, ground, v, nullptr, 0);
  EXPECT_EQ(1, dust.activeCount) << "forwards";
}

// The per-type operations: a toggle hides a shown effect and brings a hidden one back; a lost
// device clears every system.
TEST_F(EffectsMotion, ToggleAndClearParticles) {
  ParticleSystem &line = Of(REACTION_DSRACELINE), &dust = Of(REACTION_DUST);
  StripPoint a = {}, b = {};
  for (int k = 0; k < 5; ++k) line.AddStripSegment(a, b);
  const float at[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) dust.AddGroundParticle(0.0f, at, at, 1.0f, nullptr, false, -1);
  specialFX.ToggleEffect(REACTION_DSRACELINE);
  EXPECT_EQ(0, line.activeCount);
  EXPECT_EQ(5, line.savedCount);
  specialFX.ToggleEffect(REACTION_DSRACELINE);
  EXPECT_EQ(5, line.activeCount);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(i, line.active[i]->activeIndex);
  specialFX.ToggleEffect(REACTION_GROOVE);  // none in the file: nothing happens
  specialFX.ClearParticles();
  EXPECT_EQ(0, specialFX.LiveParticles());
  EXPECT_EQ(3, dust.savedCount);
}

// A 10 m tree sways its top by about 0.094 m at most in the dry and 4.4 times that in full
// rain; out of reach it stands; a camera at 107.5 m/s reaches only a tree around it.
TEST_F(EffectsMotion, TreesSwayByWeatherAndReach) {
  float top[3] = {0, 10, 0};
  SwayingTree::Vertex vertex = {top, {0, 10, 0}, 100.0f};
  SwayingTree tree;
  tree.centre[1] = 5.0f;
  tree.radius = 5.0f;
  tree.gust = 1.0f;
  tree.angularSpeed = 2.0f;
  tree.mainAxis[0] = 1.0f;
  tree.minorAxis[1] = 0.5f;
  tree.vertexCount = 1;
  tree.vertices = new SwayingTree::Vertex[1];
  tree.vertices[0] = vertex;
  const float eye[3] = {0, 5, 20};
  for (float rain : {0.0f, 1.0f}) {
    weather.conditions.rainIntensity = rain;
    float most = 0.0f;
    for (int k = 0; k < 200; ++k) {
      tree.Update(0.02f, eye, 430.0f);
      most = std::fmax(most, std::hypot(top[0], top[2]));
      EXPECT_FLOAT_EQ(10.0f, top[1]);
    }
    EXPECT_NEAR(rain > 0.0f ? 4.4f * 0.094f : 0.094f, most, 0.002f) << rain;
  }
  const float before[3] = {top[0], top[1], top[2]};
  tree.Update(0.1f, eye, 0.0f);
  EXPECT_EQ(before[0], top[0]) << "out of reach";

  // Through the frame: "Swaying Trees" on, the view's speed sets the reach.
  specialFX.trees = new SwayingTree[1];
  specialFX.treeCount = 1;
  SwayingTree &t = specialFX.trees[0];
  t.centre[1] = 5.0f, t.radius = 5.0f, t.gust = 1.0f, t.angularSpeed = 2.0f, t.mainAxis[0] = 1.0f;
  t.vertexCount = 1;
  t.vertices = new SwayingTree::Vertex[1];
  t.vertices[0] = vertex;
  playerFile.swayingTrees.value = 1;
  dynMan.viewSlot = &slots[0];
  struct Case {
    float speed, z;
    bool moves;
  } cases[] = {{107.5f, 3.0f, true}, {107.5f, 8.0f, false}, {100.0f, 8.0f, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " " << c.z);
    slots[0].vehicle.position = Vector3{0, 5, c.z};
    slots[0].vehicle.velocity = Vector3{c.speed, 0, 0};
    const float phase = t.phase;
    frameClocks.gameFrameTime = 0.05;
    specialFX.Update();
    EXPECT_EQ(c.moves, t.phase != phase);
  }
}

// The marbles advance over half an hour of session (mode 2), stand still in a private test day
// and while paused (mode 6), and start again from their first frame at a restart.
TEST_F(EffectsMotion, MarblesByTestDayAndPause) {
  Material m;
  ASSERT_EQ(0, m.CreateStages(1));
  m.stages[0].frameCount = 9;
  m.stages[0].clock = 40.0f;
  int shown = 0;
  specialFX.marbles = &m;
  specialFX.marbleInstances[2] = reinterpret_cast<Instance *>(&shown);
  struct Case {
    int session, privateTest;
    unsigned mode;
  } cases[] = {{SESSION_RACE, 1, 2}, {SESSION_TESTDAY, 0, 2}, {SESSION_TESTDAY, 1, 6}};
  const int savedSession = game.sessionKind;
  for (const Case &c : cases) {
    game.sessionKind = c.session;
    playerFile.privateTestDay.value = c.privateTest;
    specialFX.Restart();
    EXPECT_EQ(c.mode, m.stages[0].animType & 0xFu) << c.session << " " << c.privateTest;
    EXPECT_FLOAT_EQ(1800.0f, m.stages[0].frameTime * 9.0f);
    EXPECT_EQ(0.0f, m.stages[0].clock);
  }
  game.sessionKind = savedSession;
  specialFX.Pause(true);
  EXPECT_EQ(6u, m.stages[0].animType & 0xFu);
  specialFX.Pause(false);
  EXPECT_EQ(2u, m.stages[0].animType & 0xFu);
  m.stages[0].frameCount = 1;  // a still picture is left alone
  specialFX.Pause(true);
  EXPECT_EQ(2u, m.stages[0].animType & 0xFu);
}
