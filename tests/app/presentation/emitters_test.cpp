// What a car leaves on and over the road: a wheel's dust and tyre smoke come at most every
// 0.15 s or metre and share that rhythm, low detail lets them go only on every twentieth step,
// a sliding tyre lays a trail of skid marks in the surface's mark kinds, and the engine's smoke
// and flames go into their own systems.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gamesetup/plrfile.h"
#include "multiplayer/replay.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "shell/random.h"
#include "tests/scratch_test.h"
#include "tests/test_files.h"
#include "vehicle/dynman.h"

using namespace ktrn;

namespace {

const char kEmitterEffects[] =
    "[FEEDBACK]\n"
    "MATERIALS=\"ROAD\"\n"
    "REACTION=DUST MAX=32\n"
    "REACTION=TIRESMOKE MAX=32\n"
    "REACTION=SKID MAX=32\n"
    "REACTION=WETSKID MAX=32 DURATION=5\n"
    "\n"
    "[FEEDBACK]\n"
    "MATERIALS=\"GRASS\"\n"
    "REACTION=TIRESMOKE MAX=32\n"
    "\n"
    "[LOOSE]\n"
    "REACTION=WHITESMOKE MAX=32\n"
    "REACTION=FLAMES MAX=32\n";

class Emitters : public ScratchFolderTest {
protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    randomSource.Init();
    savedLevel = playerFile.specialFX.value;
    savedStep = dynMan.stepInSecond;
    playerFile.specialFX.value = 4;
    const std::string path = (dir / "specialfx.tec").string();
    ASSERT_TRUE(WriteFileText(path, kEmitterEffects));
    ASSERT_TRUE(surfaceTable.ReadFile(path.c_str(), ""));
    specialFX.CreateSystems();
    road = &surfaceTable.surfaces[0];
    grass = &surfaceTable.surfaces[1];
  }
  void TearDown() override {
    specialFX.Post();
    playerFile.specialFX.value = savedLevel;
    dynMan.stepInSecond = savedStep;
    game.replayMode = REPLAY_OFF;
    ScratchFolderTest::TearDown();
  }
  static int Live(int type) {
    const ParticleSystem *s = specialFX.FindSystem(type);
    return s ? s->activeCount : -1;
  }
  SurfaceEffect *road = nullptr, *grass = nullptr;
  int savedLevel = 0, savedStep = 0;
};

}  // namespace

// Dust and smoke of one wheel: a wheel standing still lets go again only after 0.15 s, a
// moving one after a metre; on a surface listing dust first the smoke waits its turn, on one
// with smoke alone it comes; low detail throttles to the twentieth steps; a replay run
// backwards makes none.
TEST_F(Emitters, WheelDustAndSmokeKeepTheirRhythm) {
  float levels[8] = {};
  levels[WHEEL_LEVEL_DUST] = 0.5f;
  levels[WHEEL_LEVEL_SMOKE] = 0.8f;
  WheelEmitterState state = {};
  const float velocity[3] = {0.0f, 0.0f, -20.0f};
  const struct {
    float time, x;
    int dust;
    const char *what;
  } steps[] = {
      {1.0f, 0.0f, 1, "the first emission"},
      {1.1f, 0.0f, 1, "0.1 s later, in place: none"},
      {1.16f, 0.0f, 2, "after 0.15 s"},
      {1.17f, 0.9f, 2, "0.9 m on: none"},
      {1.18f, 1.1f, 3, "more than a metre on"},
  };
  for (const auto &s : steps) {
    const float at[3] = {s.x, 0.0f, 0.0f};
    specialFX.EmitWheelEffects(road, levels, state, s.time, at, velocity, nullptr, 2);
    EXPECT_EQ(s.dust, Live(REACTION_DUST)) << s.what;
    EXPECT_EQ(0, Live(REACTION_TIRESMOKE)) << s.what << ": the smoke shares the dust's last emission";
  }
  const ParticleSystem *dust = specialFX.FindSystem(REACTION_DUST);
  EXPECT_LE(std::fabs(dust->active[0]->position[0]), 0.25f) << "jittered by at most a quarter metre";

  WheelEmitterState onGrass = {};
  const float at[3] = {0.0f, 0.0f, 0.0f};
  specialFX.EmitWheelEffects(grass, levels, onGrass, 2.0f, at, velocity, nullptr, 2);
  EXPECT_EQ(1, Live(REACTION_TIRESMOKE));

  // Detail 2: only on steps whose number within the second is a multiple of 20.
  playerFile.specialFX.value = 2;
  WheelEmitterState low = {};
  dynMan.stepInSecond = 7;
  specialFX.EmitWheelEffects(grass, levels, low, 3.0f, at, velocity, nullptr, 2);
  EXPECT_EQ(1, Live(REACTION_TIRESMOKE));
  dynMan.stepInSecond = 40;
  specialFX.EmitWheelEffects(grass, levels, low, 3.0f, at, velocity, nullptr, 2);
  EXPECT_EQ(2, Live(REACTION_TIRESMOKE));

  game.replayMode = REPLAY_VIEWING;
  const int transport = replay.tape.transportMode;
  replay.tape.transportMode = TRANSPORT_REVERSE;
  specialFX.EmitWheelEffects(grass, levels, low, 9.0f, at, velocity, nullptr, 2);
  replay.tape.transportMode = transport;
  EXPECT_EQ(2, Live(REACTION_TIRESMOKE));
}

// A tyre's trail: nothing until it has moved 0.1 m from the trail's end, then one segment per
// mark kind of the surface, the mark as dark as its amount (a wet amount of 1 gives 64), as wide
// as the tyre across its way; a jump of 25 m starts a new trail without joining it.
TEST_F(Emitters, SlidingTyreLaysATrailOfSkidMarks) {
  SkidMarkState trail = {};
  trail.halfWidth = 0.15f;
  trail.skid = 0.5f;
  trail.wetSkid = 1.0f;
  const float up[3] = {0.0f, 1.0f, 0.0f};
  const auto lay = [&](float x, float z) {
    const float at[3] = {x, 0.0f, z};
    specialFX.AddSkidMarks(road, trail, at, up);
  };
  lay(0.0f, 0.0f);
  EXPECT_EQ(0, Live(REACTION_SKID)) << "the first point only starts the trail";
  lay(0.0f, -0.05f);
  EXPECT_EQ(0, Live(REACTION_SKID)) << "5 cm is no way yet";
  lay(0.0f, -1.0f);
  ASSERT_EQ(1, Live(REACTION_SKID));
  ASSERT_EQ(1, Live(REACTION_WETSKID));
  const ktrn::Particle &skid = *specialFX.FindSystem(REACTION_SKID)->active[0];
  EXPECT_EQ(0x7FFFFFFFu, skid.cornerColours[1]) << "half of 254 in the alpha";
  EXPECT_EQ(0x00FFFFFFu, skid.cornerColours[0]) << "the trail's first point has no colour yet";
  EXPECT_NEAR(0.15f, std::fabs(skid.corners[1][0]), 1e-6f) << "as wide as the tyre, across its way";
  EXPECT_NEAR(-1.0f, skid.corners[1][2], 1e-6f);
  const ktrn::Particle &wet = *specialFX.FindSystem(REACTION_WETSKID)->active[0];
  EXPECT_EQ(64u, wet.cornerColours[1] >> 24);
  lay(0.0f, -2.0f);
  EXPECT_EQ(2, Live(REACTION_SKID));
  EXPECT_EQ(0x7FFFFFFFu, specialFX.FindSystem(REACTION_SKID)->active[1]->cornerColours[0]);

  lay(0.0f, -27.0f);
  EXPECT_EQ(2, Live(REACTION_SKID)) << "a jump is not joined";
  lay(0.0f, -28.0f);
  EXPECT_EQ(3, Live(REACTION_SKID)) << "the new trail goes on from where the car landed";

  // A tyre that stops sliding ends its marks: one fading segment, then none.
  trail.skid = trail.wetSkid = 0.0f;
  lay(0.0f, -29.0f);
  lay(0.0f, -30.0f);
  EXPECT_EQ(4, Live(REACTION_SKID));
}

// Engine smoke rises from the exhaust point at most every 0.15 s or metre; flames come every
// 0.06 s or 0.4 m, twice on the highest detail.
TEST_F(Emitters, EngineSmokeAndFlames) {
  EngineEmitterState state = {};
  const float smoke[3] = {0.6f, 0.0f, 0.0f}, flames[3] = {0.0f, 0.0f, 1.0f};
  const float point[3] = {0.0f, 0.5f, 0.0f}, velocity[3] = {0.0f, 0.0f, -40.0f};
  specialFX.EmitEngineEffects(smoke, state, 1.0f, point, velocity, 0);
  specialFX.EmitEngineEffects(smoke, state, 1.1f, point, velocity, 0);
  EXPECT_EQ(1, Live(REACTION_WHITESMOKE));
  const ktrn::Particle &p = *specialFX.Shortcut(REACTION_WHITESMOKE)->active[0];
  EXPECT_NEAR(0.25f, p.velocity[1], 1e-6f) << "it rises";
  EXPECT_NEAR(-4.0f, p.velocity[2], 1e-6f) << "and trails a tenth of the car's speed";

  playerFile.specialFX.value = 3;
  specialFX.EmitEngineEffects(flames, state, 1.0f, point, velocity, 0);
  EXPECT_EQ(2, Live(REACTION_FLAMES));
  specialFX.EmitEngineEffects(flames, state, 1.05f, point, velocity, 0);
  EXPECT_EQ(2, Live(REACTION_FLAMES));
  specialFX.EmitEngineEffects(flames, state, 1.07f, point, velocity, 0);
  EXPECT_EQ(4, Live(REACTION_FLAMES));
  EXPECT_EQ(1, Live(REACTION_WHITESMOKE));
}
