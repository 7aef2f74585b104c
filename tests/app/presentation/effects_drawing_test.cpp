// The effects as the renderer sees them, on a recording device: every particle pool lives in
// the track scene as a particle mesh that follows the pool's live particles, and the sun's
// flare is measured by an occlusion query, smoothed over three frames and cut into pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/enginelists.h"
#include "engine/scene/material.h"
#include "engine/scene/particlemesh.h"
#include "engine/scene/renderquery.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/netcomm.h"
#include "presentation/camman.h"
#include "presentation/lensflare.h"
#include "presentation/localcamset.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "shell/config.h"
#include "shell/random.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/engine/scene/device_fixture.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

// A 4 x 4 grey picture as a 24-bit BMP.
bool WriteSmallBmp(const std::string &path) {
  unsigned char b[54 + 48] = {};
  auto put32 = [&](int at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = (unsigned char)(v >> (8 * k));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, sizeof b);
  put32(10, 54);
  put32(14, 40);
  put32(18, 4);
  put32(22, 4);
  b[26] = 1, b[28] = 24;
  put32(34, 48);
  for (int i = 54; i < (int)sizeof b; ++i) b[i] = 0x80;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(b, 1, sizeof b, f) == sizeof b;
  return fclose(f) == 0 && ok;
}

class EffectsDrawing : public DeviceTest {
protected:
  Scene *scene = nullptr;
  View *view = nullptr;
  LocalCamSet carSet;
  int savedLevel = 0, savedBias = 0, savedMirrors = 0, savedCockpit = 0;

  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Create();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Select(800, 600), 0);
    scene = new Scene;
    scenes.Append(scene, true);
    ASSERT_EQ(scene->CreateView(&view, "MAINVIEW", 0), 0);
    view->SetViewport(0, 0, 800, 600, 0);
    view->SetPositionOrientation(0, 0, 0, 0, 0, 0);
    carSet.view = view;
    camMan.currentSet = &carSet;
    vidMan.scene = scene;
    vidMan.engine = engine;
    vidMan.modeHeight = 600;
    frameClocks.gameClock = frameClocks.gameFrameTime = 0.0;
    config.seasonDir.Set("");
    config.vehiclesDir.Set("");
    randomSource.Init();
    savedLevel = playerFile.specialFX.value;
    savedBias = playerFile.overlayZBias.value;
    savedMirrors = playerFile.virtualMirrors.value;
    savedCockpit = playerFile.lensFlareInCockpitView.value;
    playerFile.specialFX.value = 4;
    LensFlare::visibleFraction = 0.0f;
    weather.conditions.rainIntensity = 0.0f;
  }
  void TearDown() override {
    specialFX.Post();
    lensFlare.Post();
    lensFlare.sunBrightness = 0.0f;
    camMan.currentSet = nullptr;
    carSet.view = nullptr;
    vidMan.scene = nullptr;
    vidMan.engine = nullptr;
    frameClocks.gameClock = frameClocks.gameFrameTime = 0.0;
    playerFile.specialFX.value = savedLevel;
    playerFile.overlayZBias.value = savedBias;
    playerFile.virtualMirrors.value = savedMirrors;
    playerFile.lensFlareInCockpitView.value = savedCockpit;
    weather.conditions.rainIntensity = 0.0f;
    if (scene) Scene::Destroy(scene);
    DeviceTest::TearDown();
  }
  // Reads the effects file and makes the systems in the scene.
  void Effects(const std::string &text) {
    ASSERT_TRUE(WriteFileText(dir / "specialfx.tec", text));
    ASSERT_TRUE(surfaceTable.ReadFile((dir / "specialfx.tec").string().c_str(), ""));
    specialFX.CreateSystems();
  }
  static void FrameAt(double t) {
    frameClocks.gameFrameTime = t - frameClocks.gameClock;
    frameClocks.gameClock = t;
    specialFX.Update();
  }
  static int ListOf(ParticleMesh *m, Scene *s) {
    for (int l = 0; l < SCENE_PARTICLE_LISTS; ++l)
      if (s->particleLists[l].Contains(m)) return l;
    return -1;
  }
};

// The pool and the mesh agree: the same live particles, and each one's quad in the mesh.
void ExpectInStep(const ParticleSystem &s) {
  ASSERT_NE(s.mesh, nullptr);
  EXPECT_EQ(s.mesh->liveCount, s.activeCount);
  for (int i = 0; i < s.activeCount; ++i) {
    const ktrn::Particle &p = *s.active[i];
    const ::Particle &m = s.mesh->particles[p.meshIndex];
    ASSERT_TRUE(m.flags & PARTICLE_LIVE) << "particle " << p.meshIndex;
    if (s.mesh->flags & PARTICLE_PREBUILT) {
      for (int v = 0; v < 4; ++v) {
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(m.block[v].position[k], p.corners[v][k]);
        EXPECT_EQ(m.block[v].colour, p.cornerColours[v]);
      }
    } else {
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(m.transform.position[k], p.corners[0][k]);
      EXPECT_EQ(m.colour, p.colour);
    }
  }
}

}  // namespace

// A mesh per pool in the list its blending and the line's list choose, the marks' depth bias,
// none for an empty pool, and a picture that cannot be found leaves the mesh untextured.
TEST_F(EffectsDrawing, EveryPoolGetsAMeshOfItsDescription) {
  playerFile.overlayZBias.value = 3;
  TraceLines trace;
  Effects("[LOOSE]\n"
          "REACTION=SPARK MAX=64 DURATION=0.5\n"
          "REACTION=DSRACELINE MAX=32\n"
          "REACTION=SKID MAX=16 SCALE=(0.3,1,1)\n"
          "REACTION=DUST MAX=0\n"
          "REACTION=WHITESMOKE MAX=8 TEX=NOPE COLOR=0x40102030 SRCBLEND=SRCALPHA DESTBLEND=INVSRCALPHA\n");
  const ParticleSystem *spark = specialFX.FindSystem(REACTION_SPARK), *line = specialFX.FindSystem(REACTION_DSRACELINE),
                       *skid = specialFX.FindSystem(REACTION_SKID), *dust = specialFX.FindSystem(REACTION_DUST),
                       *smoke = specialFX.FindSystem(REACTION_WHITESMOKE);
  ASSERT_TRUE(spark && line && skid && dust && smoke);
  struct Case {
    const ParticleSystem *s;
    int capacity, list;
    float bias;
  } cases[] = {{spark, 64, 1, 0.0f}, {line, 32, 2, 3.0f}, {skid, 16, 1, 3.0f}, {smoke, 8, 1, 0.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(ReactionName(c.s->type));
    ASSERT_NE(c.s->mesh, nullptr);
    EXPECT_EQ(c.s->mesh->capacity, c.capacity);
    EXPECT_EQ(ListOf(c.s->mesh, scene), c.list);
    EXPECT_FLOAT_EQ(c.s->mesh->section.depthBias, c.bias);
    char name[16];
    snprintf(name, sizeof name, "REACTION%02d", c.s->index);
    EXPECT_STREQ(c.s->mesh->name, name);
  }
  EXPECT_EQ(dust->mesh, nullptr);
  EXPECT_EQ(dust->poolSize, 0);
  // The smoke keeps its colour and blending, without a picture, and says why.
  ASSERT_NE(smoke->mesh->section.material, nullptr);
  EXPECT_EQ(smoke->mesh->section.material->srcBlend, 5u);
  EXPECT_EQ(smoke->mesh->section.material->dstBlend, 6u);
  EXPECT_EQ(smoke->mesh->templateVertices[0].colour, 0x40102030u);
  bool told = false;
  std::string all;
  for (const std::string &l : trace.Take()) {
    told = told || l.find("NOPE.BMP") != std::string::npos;
    all += l + "\n";
  }
  EXPECT_TRUE(told) << all;
  // Marks and streaks carry their own corners; smoke is a square the mesh turns to the view.
  EXPECT_TRUE(line->mesh->flags & PARTICLE_PREBUILT);
  EXPECT_FALSE(smoke->mesh->flags & PARTICLE_PREBUILT);
  specialFX.Post();
  EXPECT_EQ(scene->particleLists[0].count + scene->particleLists[1].count + scene->particleLists[2].count, 0);
}

// A pool the engine cannot hold (16-bit indices) fails with both messages; the system stays,
// disabled, and without a shortcut.
TEST_F(EffectsDrawing, AMeshThatCannotBeMadeDisablesItsSystem) {
  TraceLines trace;
  Effects("[LOOSE]\nREACTION=WHITESMOKE MAX=20000 TEX=SMOKE\nREACTION=SPARK MAX=4\n");
  const std::vector<std::string> lines = trace.Take();
  const std::vector<std::string> wanted = {
      "Could not create 20000-particle system using MTS: or BMP:SMOKE.BMP with flags 0x00000811",
      "VOSK Error: Invalid number of particles for system"};
  std::string all;
  for (const std::string &l : lines) all += l + "\n";
  for (const std::string &w : wanted) EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w << all;
  ParticleSystem *smoke = specialFX.FindSystem(REACTION_WHITESMOKE);
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(smoke->poolSize, 0);
  EXPECT_EQ(smoke->mesh, nullptr);
  EXPECT_EQ(specialFX.Shortcut(REACTION_WHITESMOKE), nullptr);
  EXPECT_NE(specialFX.Shortcut(REACTION_SPARK), nullptr);
  const float at[3] = {0, 1, 0}, still[3] = {0, 0, 0};
  smoke->AddGroundParticle(0.0f, at, still, 1.0f, nullptr, false, -1);
  EXPECT_EQ(smoke->activeCount, 0);
}

// Spawning, the ring's overwrite, fading, dying and the frame's quads keep pool and mesh in
// step, for streaks (own corners) and for smoke (placed squares).
TEST_F(EffectsDrawing, LiveParticlesAndMeshStayInStep) {
  Effects("[LOOSE]\nREACTION=SPARK MAX=64 DURATION=0.5\nREACTION=WHITESMOKE MAX=8 ASDENVELOPE=(0.1,0.1,0.2)\n");
  ParticleSystem *spark = specialFX.FindSystem(REACTION_SPARK), *smoke = specialFX.FindSystem(REACTION_WHITESMOKE);
  ASSERT_TRUE(spark && smoke && spark->mesh && smoke->mesh);
  const float at[3] = {0, 1, 0}, fast[3] = {5, 2, 0};
  spark->SpawnParticles(at, 40, fast, 64, nullptr);
  ExpectInStep(*spark);
  spark->SpawnParticles(at, 40, fast, 64, nullptr);  // 80 into 64: the oldest are reused
  EXPECT_EQ(spark->activeCount, 64);
  ExpectInStep(*spark);
  for (int i = 0; i < 12; ++i) smoke->AddGroundParticle(0.0f, at, fast, 1.0f, nullptr, false, -1);
  int lowest = 64;
  for (int f = 1; f <= 16; ++f) {
    FrameAt(0.05 * f);
    ExpectInStep(*spark);
    ExpectInStep(*smoke);
    if (HasFailure()) return;
    lowest = std::min(lowest, spark->activeCount);
  }
  EXPECT_LT(lowest, 64);  // some sparks died on the way
  EXPECT_EQ(smoke->activeCount, 0);
}

// The driving-school line hidden and shown again brings back the same segments, in the mesh
// too; a lost device empties the meshes and ClearParticles brings the pools after them.
TEST_F(EffectsDrawing, ToggleAndLostDeviceKeepMeshAndPoolTogether) {
  Effects("[LOOSE]\nREACTION=DSRACELINE MAX=32\nREACTION=SPARK MAX=16\n");
  ParticleSystem *line = specialFX.FindSystem(REACTION_DSRACELINE), *spark = specialFX.FindSystem(REACTION_SPARK);
  ASSERT_TRUE(line && line->mesh && spark && spark->mesh);
  for (int i = 0; i < 10; ++i) {
    const EffectStripEnd a = {Vector3{float(i), 0, 0}, Vector3{0, 0, 0.5f}, 0xFF00FF00u},
                         b = {Vector3{float(i + 1), 0, 0}, Vector3{0, 0, 0.5f}, 0x8000FF00u};
    specialFX.EmitEffect(REACTION_DSRACELINE, a, b);
  }
  std::map<int, float> before;
  for (int i = 0; i < line->activeCount; ++i) before[line->active[i]->meshIndex] = line->active[i]->corners[1][0];
  specialFX.ToggleEffect(REACTION_DSRACELINE);
  EXPECT_EQ(line->activeCount, 0);
  EXPECT_EQ(line->mesh->liveCount, 0);
  specialFX.ToggleEffect(REACTION_DSRACELINE);
  std::map<int, float> after;
  for (int i = 0; i < line->activeCount; ++i) after[line->active[i]->meshIndex] = line->active[i]->corners[1][0];
  EXPECT_EQ(after, before);
  ExpectInStep(*line);

  const float at[3] = {0, 1, 0}, fast[3] = {5, 2, 0};
  spark->SpawnParticles(at, 8, fast, 64, nullptr);
  R()->ReleaseSceneBuffers();  // what the renderer does when the device is lost
  EXPECT_EQ(spark->mesh->liveCount, 0);
  specialFX.ClearParticles();
  EXPECT_EQ(spark->activeCount, 0);
  EXPECT_EQ(line->activeCount, 0);
  spark->SpawnParticles(at, 8, fast, 64, nullptr);
  ExpectInStep(*spark);
  ExpectInStep(*line);
}

// The flare's lines: names shared, at most sixteen elements, a line without a texture told
// with its text cut to 120 characters.
TEST_F(EffectsDrawing, FlareLinesOfTheEffectsFile) {
  std::string text = "[LENSFLARE]\n";
  text += "TEXTURE=GLOW.BMP SCALE=2 POSITION=0 OPACITY=0.5\n";
  text += "TEXTURE=RING.BMP POSITION=0.3 ADDITIVE=(1)\n";
  text += "SCALE=1 POSITION=0.5 " + std::string(150, 'X') + "\n";
  for (int i = 0; i < 16; ++i) text += "TEXTURE=RING.BMP POSITION=1.2 ADDITIVE=1\n";
  TraceLines trace;
  Effects(text);
  EXPECT_EQ(lensFlare.elementCount, 16);
  EXPECT_EQ(lensFlare.nameCount, 2);
  EXPECT_STREQ(lensFlare.names[0], "GLOW.BMP");
  EXPECT_FLOAT_EQ(lensFlare.elements[0].size, 2.0f);
  EXPECT_FLOAT_EQ(lensFlare.elements[0].opacity, 0.5f);
  EXPECT_EQ(lensFlare.elements[0].additive, 0);
  EXPECT_EQ(lensFlare.elements[1].texture, 1);
  EXPECT_FLOAT_EQ(lensFlare.elements[1].position, 0.3f);
  EXPECT_EQ(lensFlare.elements[1].additive, 1);
  const std::string cut = "SCALE=1 POSITION=0.5 " + std::string(99, 'X');
  bool told = false;
  for (const std::string &l : trace.Take()) told = told || l == "UError in lensflare in specialfx.tec\"" + cut + "\"";
  EXPECT_TRUE(told);
}

// The query counts the cross with colour writes off, one query in flight: a result not ready
// keeps the last fraction, the history averages three frames, and a new view size makes the
// next measurement the full sun.
TEST_F(EffectsDrawing, SunMeasuredOverThreeFrames) {
  ASSERT_TRUE(WriteSmallBmp((dir / "GLOW.BMP").string()));
  Effects("[LENSFLARE]\nTEXTURE=GLOW.BMP\n");
  ASSERT_EQ(lensFlare.Init(), 0);
  ASSERT_TRUE(lensFlare.enabled);
  ASSERT_NE(lensFlare.elements[0].polygon, nullptr);
  lensFlare.sunBrightness = 1.0f;
  lensFlare.SetSunDirection(Vector3{0.0f, 0.5f, -1.0f});  // high and straight ahead (z flips)
  EXPECT_FLOAT_EQ(lensFlare.HorizonFade(), 1.0f);
  Rec()->queryResults = {100, 50, 30};
  const size_t mark = Mark();
  lensFlare.Update();  // issues the first query; nothing measured yet
  EXPECT_TRUE(lensFlare.pending);
  EXPECT_GT(lensFlare.facing, 0.85f);
  lensFlare.Update();  // 100 of 100
  Rec()->queryPendingReads = 1;
  lensFlare.Update();  // not ready: the fraction stays 1, no second query in flight
  EXPECT_TRUE(lensFlare.pending);
  EXPECT_EQ(CallsLike(mark, "IssueQuery BEGIN").size(), 2u);
  lensFlare.Update();  // 50 of 100
  EXPECT_FLOAT_EQ(lensFlare.history[0], 0.5f);
  lensFlare.BuildPieces(nullptr);
  const float a = (0.5f + 1.0f + 1.0f) / 3.0f;
  const float f = std::max(0.0f, 1.0f - (1.0f - lensFlare.facing) / 0.37f);
  EXPECT_NEAR(lensFlare.lastOpacity, a * f * 255.0f, 0.01f);
  const std::vector<std::string> masks = CallsLike(mark, "RenderState COLORWRITE");
  ASSERT_GE(masks.size(), 2u);
  EXPECT_EQ(masks[0], "RenderState COLORWRITE 0");
  EXPECT_EQ(masks[1], "RenderState COLORWRITE 15");
  // A resize: 30 is now the most seen.
  view->SetViewport(0, 0, 640, 480, 0);
  lensFlare.Update();
  EXPECT_EQ(lensFlare.mostVisible, 30u);
  EXPECT_FLOAT_EQ(LensFlare::visibleFraction, 1.0f);
  EXPECT_FLOAT_EQ(lensFlare.sizeScale, 480.0f / 1024.0f);
  EXPECT_FLOAT_EQ(lensFlare.centre[0], 320.0f);
}

// Horizon, facing, glow size, rain and the mirror, on fixed frame states.
TEST_F(EffectsDrawing, FlareFadesAndPieces) {
  ASSERT_TRUE(WriteSmallBmp((dir / "GLOW.BMP").string()));
  ASSERT_TRUE(WriteSmallBmp((dir / "RING.BMP").string()));
  Effects("[LENSFLARE]\nTEXTURE=GLOW.BMP POSITION=0\nTEXTURE=RING.BMP POSITION=0.5 SCALE=0.5\n");
  ASSERT_EQ(lensFlare.Init(), 0);
  LensFlare &lf = lensFlare;
  // Horizon fade by the sun's height over the horizon radius (eye at 0).
  struct Height {
    float y, fade;
  } heights[] = {{71.0f, 0.0f}, {60.0f, 0.0f}, {81.15f, 0.5f}, {91.3f, 1.0f}, {200.0f, 1.0f}};
  for (const Height &h : heights) {
    lf.SetSunDirection(Vector3{0.0f, h.y / 657.0f, -1.0f});
    EXPECT_NEAR(lf.HorizonFade(), h.fade, 1e-4f) << h.y;
  }
  lf.sunBrightness = 1.0f;
  lf.viewLeft = lf.viewTop = 0;
  lf.viewWidth = 800;
  lf.viewHeight = 600;
  lf.sizeScale = 1.0f;
  lf.centre[0] = 400, lf.centre[1] = 300;
  lf.sunScreen[0] = 200, lf.sunScreen[1] = 100;
  // Facing: full ahead, nothing at 52 degrees off.
  for (float &h : lf.history) h = 1.0f;
  lf.facing = 1.0f;
  ASSERT_EQ(lf.BuildPieces(nullptr), 2);
  EXPECT_FLOAT_EQ(lf.lastOpacity, 255.0f);
  EXPECT_FLOAT_EQ(lf.pieces[1].x0, 300.0f - 32.0f);  // halfway to the centre, 64 pixels wide
  EXPECT_FLOAT_EQ(lf.pieces[1].y1, 200.0f + 32.0f);
  lf.facing = std::cos(52.0f * 3.14159265f / 180.0f);
  EXPECT_EQ(lf.BuildPieces(nullptr), 0);
  // The glow at visibility 0.2 is drawn at 0.4 of its size; the ring keeps its own.
  lf.facing = 1.0f;
  for (float &h : lf.history) h = 0.2f;
  ASSERT_EQ(lf.BuildPieces(nullptr), 2);
  EXPECT_FLOAT_EQ(lf.pieces[0].x1 - lf.pieces[0].x0, 0.4f * 128.0f);
  EXPECT_FLOAT_EQ(lf.pieces[1].x1 - lf.pieces[1].x0, 64.0f);
  EXPECT_EQ(lf.pieces[0].alpha, 51u);
  // Clipped at the screen's edge, with the texture cut alike.
  lf.sunScreen[0] = 0.0f;
  for (float &h : lf.history) h = 1.0f;
  ASSERT_EQ(lf.BuildPieces(nullptr), 2);
  EXPECT_FLOAT_EQ(lf.pieces[0].x0, 0.0f);
  EXPECT_FLOAT_EQ(lf.pieces[0].u0, 0.5f);
  // A mirror across the ring: four pieces around it, none inside it.
  lf.sunScreen[0] = 200.0f;
  const float mirror[4] = {290.0f, 190.0f, 310.0f, 210.0f};
  ASSERT_EQ(lf.BuildPieces(mirror), 5);
  float area = 0.0f;
  for (int k = 1; k < 5; ++k) {
    const FlarePiece &p = lf.pieces[k];
    EXPECT_FALSE(p.x0 < mirror[2] && p.x1 > mirror[0] && p.y0 < mirror[3] && p.y1 > mirror[1]) << k;
    area += (p.x1 - p.x0) * (p.y1 - p.y0);
    EXPECT_NEAR(p.u0, (p.x0 - 268.0f) / 64.0f, 1e-5f);
    EXPECT_NEAR(p.v1, (p.y1 - 168.0f) / 64.0f, 1e-5f);
  }
  EXPECT_FLOAT_EQ(area, 64.0f * 64.0f - 20.0f * 20.0f);
  // Any rain stops the drawing.
  weather.conditions.rainIntensity = 0.01f;
  lf.Draw();
  EXPECT_EQ(lf.pieceCount, 0);
  weather.conditions.rainIntensity = 0.0f;
  lf.Draw();
  EXPECT_EQ(lf.pieceCount, 2);
}

// Post gives back the query, every texture and every polygon.
TEST_F(EffectsDrawing, PostLeavesNoTexturePolygonOrQuery) {
  ASSERT_TRUE(WriteSmallBmp((dir / "GLOW.BMP").string()));
  const int texturesBefore = textures.count, polygonsBefore = polygons.count;
  Effects("[LENSFLARE]\nTEXTURE=GLOW.BMP\nTEXTURE=GLOW.BMP POSITION=1\nTEXTURE=MISSING.BMP POSITION=2\n");
  ASSERT_EQ(lensFlare.Init(), 0);
  EXPECT_EQ(textures.count, texturesBefore + 1);
  EXPECT_EQ(polygons.count, polygonsBefore + 2);
  EXPECT_EQ(lensFlare.elements[2].polygon, nullptr);
  EXPECT_EQ(Rec()->liveQueries, 1);
  lensFlare.Post();
  EXPECT_EQ(textures.count, texturesBefore);
  EXPECT_EQ(polygons.count, polygonsBefore);
  EXPECT_EQ(Rec()->liveQueries, 0);
  EXPECT_EQ(renderer->FindQuery("LensFlare"), nullptr);
  EXPECT_EQ(lensFlare.elementCount, 0);
  EXPECT_FALSE(lensFlare.enabled);
}

// The dedicated server draws nothing: pools without meshes, working the same.
TEST_F(EffectsDrawing, TheServerMakesNoMeshes) {
  const bool program = netComm.serverProgram, dedicated = netComm.dedicated;
  netComm.serverProgram = netComm.dedicated = true;
  Effects("[LOOSE]\nREACTION=SPARK MAX=16\n");
  netComm.serverProgram = program;
  netComm.dedicated = dedicated;
  ParticleSystem *spark = specialFX.FindSystem(REACTION_SPARK);
  ASSERT_NE(spark, nullptr);
  EXPECT_EQ(spark->mesh, nullptr);
  EXPECT_EQ(spark->poolSize, 16);
  EXPECT_EQ(specialFX.Shortcut(REACTION_SPARK), spark);
  const float at[3] = {0, 1, 0}, fast[3] = {5, 2, 0};
  spark->SpawnParticles(at, 8, fast, 64, nullptr);
  EXPECT_EQ(spark->activeCount, 8);
  EXPECT_EQ(scene->particleLists[1].count, 0);
}
