// Particle effects of the effects file: REACTION lines become shared systems, the "Special FX"
// detail sizes their pools, the ring pool reuses its oldest slot, sparks fall and die after
// their life, wall marks stay, and a hit bursts into shards by its strength.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "shell/random.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/scratch_test.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

const char kParticleEffects[] =
    "[FEEDBACK]\n"
    "MATERIALS=\"WALL\" SPARKS=1 WALLSKIDS=1\n"
    "REACTION=WALLSKID SCALE=(0.4,0.3,1) MAX=16\n"
    "REACTION=SPARK MAX=64 DURATION=0.5\n"
    "REACTION=SMOKE\n"
    "\n"
    "[FEEDBACK]\n"
    "MATERIALS=\"ROAD\"\n"
    "REACTION=SPARK MAX=64 DURATION=0.5\n"
    "REACTION=DUST ASDENVELOPE=(1,2,3) DURATION=20 MAX=8\n"
    "\n"
    "[LOOSE]\n"
    "REACTION=SHARDS1 MAX=512 DURATION=2\n"
    "REACTION=SHARDSMOKE MAX=512\n"
    "REACTION=SPARK DURATION=0.5 MAX=128\n";

class ParticleEffects : public ScratchFolderTest {
protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    randomSource.Init();
    savedLevel = playerFile.specialFX.value;
    frameClocks.gameClock = 0.0;
    frameClocks.gameFrameTime = 0.0;
  }
  void TearDown() override {
    specialFX.Post();
    playerFile.specialFX.value = savedLevel;
    game.paused = false;
    frameClocks.gameClock = frameClocks.gameFrameTime = 0.0;
    ScratchFolderTest::TearDown();
  }
  bool Read(const std::string &text) {
    const std::string path = (dir / "specialfx.tec").string();
    EXPECT_TRUE(WriteFileText(path, text));
    return surfaceTable.ReadFile(path.c_str(), "");
  }
  // The frame at time t, one frame step after the last.
  static void FrameAt(double t) {
    frameClocks.gameFrameTime = t - frameClocks.gameClock;
    frameClocks.gameClock = t;
    specialFX.Update();
  }
  int savedLevel = 0;
};

// A type's system by its shortcut or the first of its type.
ParticleSystem *SystemOf(int type) {
  ParticleSystem *s = specialFX.Shortcut(type);
  return s ? s : specialFX.FindSystem(type);
}

}  // namespace

// Equal definitions share one system (the pool size is not compared: the first read counts),
// a surface lists its reactions, an envelope sets the duration, an unknown name is told.
TEST_F(ParticleEffects, ReactionLinesBecomeSharedSystems) {
  TraceLines trace;
  ASSERT_TRUE(Read(kParticleEffects));
  bool told = false;
  for (const std::string &line : trace.Take()) told |= line == "Unrecognized reaction \"SMOKE\"";
  EXPECT_TRUE(told);
  ASSERT_EQ(6, specialFX.systemCount);  // wall mark, spark, unknown, dust, shards, shard smoke
  ASSERT_EQ(2, surfaceTable.surfaceCount);
  const SurfaceReactions *wallFx = specialFX.ReactionsOf(&surfaceTable.surfaces[0]);
  const SurfaceReactions *roadFx = specialFX.ReactionsOf(&surfaceTable.surfaces[1]);
  ASSERT_TRUE(wallFx && roadFx);
  const SurfaceReactions &wall = *wallFx, &road = *roadFx;
  ASSERT_EQ(3, wall.count);
  EXPECT_EQ(REACTION_WALLSKID, wall.systems[0]->type);
  EXPECT_EQ(REACTION_SPARK, wall.systems[1]->type);
  EXPECT_EQ(-1, wall.systems[2]->type);
  ASSERT_EQ(2, road.count);
  EXPECT_EQ(wall.systems[1], road.systems[0]);
  EXPECT_EQ(64, wall.systems[1]->maxCount);
  EXPECT_FLOAT_EQ(6.0f, road.systems[1]->duration);
  EXPECT_FLOAT_EQ(0.4f, wall.systems[0]->scale[0]);
  for (int i = 0; i < specialFX.systemCount; ++i) EXPECT_EQ(i, specialFX.systems[i].index);
  // Nothing is made until the session creates the systems.
  EXPECT_EQ(0, wall.systems[1]->poolSize);
}

// The reactions are kept by surface index for the table they were read with: a table built
// after it (even in the freed one's place) has none until its own read, and reading without the
// effects leaves the table whole and the old reactions unused.
TEST_F(ParticleEffects, ReactionsBelongToTheTableTheyWereReadWith) {
  ASSERT_TRUE(Read(kParticleEffects));
  const SurfaceReactions *wall = specialFX.ReactionsOf(surfaceTable.GetSurface(0));
  ASSERT_NE(nullptr, wall);
  EXPECT_EQ(3, wall->count);
  EXPECT_EQ(nullptr, specialFX.ReactionsOf(nullptr));
  SurfaceEffect foreign;
  EXPECT_EQ(nullptr, specialFX.ReactionsOf(&foreign));

  surfaceTable.FreeSurfaces();
  surfaceTable.surfaces = new SurfaceEffect[2];
  surfaceTable.surfaceCount = 2;
  EXPECT_EQ(nullptr, specialFX.ReactionsOf(&surfaceTable.surfaces[0]));
  EXPECT_EQ(nullptr, specialFX.ReactionsOf(&surfaceTable.surfaces[1]));
  surfaceTable.FreeSurfaces();

  SurfaceFileExtras *effects = surfaceTable.extras;
  surfaceTable.extras = nullptr;
  const int systems = specialFX.systemCount;
  const bool read = Read(kParticleEffects);
  surfaceTable.extras = effects;
  ASSERT_TRUE(read);
  EXPECT_EQ(2, surfaceTable.surfaceCount);
  EXPECT_EQ(1, surfaceTable.surfaces[0].sparks);
  EXPECT_EQ(systems, specialFX.systemCount) << "the effects were not asked";
  EXPECT_EQ(nullptr, specialFX.ReactionsOf(surfaceTable.GetSurface(0)));
}

// "Special FX" halves every pool once per step below 4 and 0 disables them; wall marks are
// never thinned. The shortcuts point at the made systems.
TEST_F(ParticleEffects, DetailSizesThePools) {
  ASSERT_TRUE(Read(kParticleEffects));
  struct Case {
    int level, spark, dust, wall;
  } cases[] = {{4, 64, 8, 16}, {3, 32, 4, 16}, {1, 8, 1, 16}, {0, 0, 0, 16}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    playerFile.specialFX.value = c.level;
    specialFX.CreateSystems();
    EXPECT_EQ(c.spark, SystemOf(REACTION_SPARK)->poolSize);
    EXPECT_EQ(c.dust, SystemOf(REACTION_DUST)->poolSize);
    EXPECT_EQ(c.wall, SystemOf(REACTION_WALLSKID)->poolSize);
  }
  EXPECT_EQ(specialFX.FindSystem(REACTION_SPARK), specialFX.Shortcut(REACTION_SPARK));
  EXPECT_NE(nullptr, specialFX.Shortcut(REACTION_SHARDS1));
  EXPECT_EQ(nullptr, specialFX.Shortcut(REACTION_RAIN));
  specialFX.Post();
  EXPECT_EQ(0, specialFX.systemCount);
  EXPECT_EQ(nullptr, specialFX.Shortcut(REACTION_SPARK));
}

// Without a display device (a headless race) the pools are made and run as ever, but no
// particle mesh is made in the scene: nothing would draw it.
TEST_F(ParticleEffects, WithoutADisplayDeviceThePoolsHaveNoMesh) {
  ASSERT_TRUE(Read(kParticleEffects));
  Renderer base;
  base.flags |= RENDERER_NO_DEVICE;
  Renderer *const savedRenderer = renderer;
  Scene *const savedScene = vidMan.scene;
  Scene *scene = new Scene;
  renderer = &base;
  vidMan.scene = scene;
  playerFile.specialFX.value = 4;
  specialFX.CreateSystems();
  ParticleSystem *spark = SystemOf(REACTION_SPARK);
  ASSERT_NE(nullptr, spark);
  EXPECT_EQ(64, spark->poolSize);
  EXPECT_EQ(nullptr, spark->mesh);
  EXPECT_EQ(0, spark->meshFailed);
  for (int l = 0; l < SCENE_PARTICLE_LISTS; ++l) EXPECT_EQ(0, scene->particleLists[l].Count()) << l;
  specialFX.Post();
  vidMan.scene = savedScene;
  renderer = savedRenderer;
  Scene::Destroy(scene);
}

// A full pool gives its oldest slot to the next spawn while it is still live; a removal keeps
// the live list dense.
TEST_F(ParticleEffects, FullPoolReusesItsOldestSlot) {
  ASSERT_TRUE(Read(kParticleEffects));
  playerFile.specialFX.value = 4;
  specialFX.CreateSystems();
  ParticleSystem &dust = *SystemOf(REACTION_DUST);
  ASSERT_EQ(8, dust.poolSize);
  const float at[3] = {0, 0, 0}, still[3] = {0, 0, 0};
  for (int k = 0; k < 9; ++k) dust.AddGroundParticle(float(k), at, still, 1.0f, nullptr, false, -1);
  EXPECT_EQ(8, dust.activeCount);
  EXPECT_EQ(8.0f, dust.particles[0].birth);
  EXPECT_EQ(1.0f, dust.particles[1].birth);
  dust.Remove(&dust.particles[3]);
  EXPECT_EQ(7, dust.activeCount);
  EXPECT_EQ(-1, dust.particles[3].activeIndex);
  for (int i = 0; i < dust.activeCount; ++i) EXPECT_EQ(i, dust.active[i]->activeIndex);
  dust.HideAll();
  EXPECT_EQ(0, dust.activeCount);
  dust.RestoreAll();
  EXPECT_EQ(7, dust.activeCount);
}

// Sparks fly on with their velocity, fall, draw as streaks along it, and are gone once their
// life (0.5 s, drawn within a fifth either way) is over; while the game is paused they wait.
TEST_F(ParticleEffects, SparksFallAndDieAfterTheirLife) {
  ASSERT_TRUE(Read(kParticleEffects));
  playerFile.specialFX.value = 4;
  specialFX.CreateSystems();
  ParticleSystem &sparks = *specialFX.Shortcut(REACTION_SPARK);
  const float at[3] = {0, 1, 0}, velocity[3] = {10, 0, 0};
  sparks.SpawnParticles(at, 8, velocity, 0, nullptr);
  ASSERT_EQ(8, sparks.activeCount);
  const ktrn::Particle &first = *sparks.active[0];
  EXPECT_GE(first.lifetime, 0.4f);
  EXPECT_LE(first.lifetime, 0.6f);

  game.paused = true;
  FrameAt(0.05);
  EXPECT_FLOAT_EQ(1.0f, first.position[1]) << "paused";
  game.paused = false;
  FrameAt(0.1);
  EXPECT_NEAR(0.5f, first.position[0], 1e-4f);  // half the time stood still
  EXPECT_LT(first.velocity[1], 0.0f);
  FrameAt(0.2);
  EXPECT_NEAR(1.5f, first.position[0], 1e-4f);
  EXPECT_LT(first.position[1], 1.0f);
  // The quad's far edge trails by a 32nd of a second of flight.
  EXPECT_NEAR(-first.velocity[0] / 32.0f, first.corners[2][0] - first.corners[1][0], 1e-5f);
  FrameAt(0.39);
  EXPECT_GT(sparks.activeCount, 0);
  FrameAt(0.61);
  EXPECT_EQ(0, sparks.activeCount);
}

// A wall mark is a flat quad on the wall, as dark as its intensity, and stays.
TEST_F(ParticleEffects, WallMarksLieOnTheWallAndStay) {
  ASSERT_TRUE(Read(kParticleEffects));
  specialFX.CreateSystems();
  ParticleSystem &marks = *specialFX.Shortcut(REACTION_WALLSKID);
  const float at[3] = {5, 0.3f, 2}, normal[3] = {1, 0, 0};
  marks.Emit(at, normal, 0.5f, 0xFFFFFF, nullptr);
  ASSERT_EQ(1, marks.activeCount);
  const ktrn::Particle &m = *marks.active[0];
  EXPECT_EQ(0x7FFFFFFFu, m.colour);
  for (const float(&c)[3] : m.corners) {
    EXPECT_FLOAT_EQ(5.0f, c[0]);                      // in the wall's plane
    EXPECT_NEAR(0.2f, std::fabs(c[2] - 2.0f), 1e-5f);  // half the width along the wall
    EXPECT_NEAR(0.15f, std::fabs(c[1] - 0.3f), 1e-5f);  // half the height up it
  }
  FrameAt(1000.0);
  EXPECT_EQ(1, marks.activeCount);
}

// The hit's square root sets the burst: at full detail 8 smoke puffs and 24 shards per unit of
// it; without particles nothing is made.
TEST_F(ParticleEffects, ShardsBurstByTheStrengthOfTheHit) {
  ASSERT_TRUE(Read(kParticleEffects));
  const float at[3] = {0, 0.5f, 0}, velocity[3] = {0, 0, -20}, direction[3] = {1, 0, 0};
  struct Case {
    int level;
    float impact;
    int smoke, shards;
  } cases[] = {{4, 4.0f, 16, 48}, {4, 0.0f, 0, 0}, {3, 6.25f, 16, 48}, {0, 100.0f, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.impact);
    playerFile.specialFX.value = c.level;
    specialFX.CreateSystems();
    specialFX.EmitShards(at, velocity, direction, 0.0f, c.impact, 0x00A0B0C0u);
    EXPECT_EQ(c.smoke, SystemOf(REACTION_SHARDSMOKE)->activeCount);
    ParticleSystem &shards = *SystemOf(REACTION_SHARDS1);
    ASSERT_EQ(c.shards, shards.activeCount);
    if (c.shards == 0) continue;
    EXPECT_EQ(0xFFA0B0C0u, shards.active[0]->colour);
    // They fly off and come down on the ground under the hit (0.25 m below it without a
    // track), never through it.
    for (int k = 1; k < 30; ++k) FrameAt(0.1 * k);
    for (int i = 0; i < shards.activeCount; ++i) EXPECT_GE(shards.active[i]->position[1], 0.25f - 1e-4f);
    frameClocks.gameClock = frameClocks.gameFrameTime = 0.0;
  }
}
