// The track's lighting by the hour: the sun, the four phases and their rain colours, fog,
// shadows, the sky layers, the night lights, and the sky set with its record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "engine/masfile.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/replay.h"
#include "presentation/lensflare.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "records/records.h"
#include "shell/game.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/scratch_test.h"

using namespace ktrn;

namespace {

// One degree in radians (pi / 180), because std::sin and std::cos take radians while the tests
// speak of elevations in degrees.
constexpr float kDeg = 0.017453292f;

// The daylight rows fit straight two-hour ramps, from 14400 to 21600 and from 64800 to 72000:
// 18000 is half way up and gives 0.5, and 70200 has 1800 of 7200 seconds left and gives 0.25.
TEST(SunModel, DaylightAndRaceDates) {
  struct Day {
    float t, daylight;
  };
  for (Day d : {Day{0, 0}, Day{14400, 0}, Day{18000, 0.5f}, Day{21600, 1}, Day{43200, 1}, Day{64800, 1},
                Day{70200, 0.25f}, Day{72000, 0}, Day{86000, 0}})
    EXPECT_NEAR(DaylightFactor(d.t), d.daylight, 1e-6) << d.t;
  struct Date {
    const char *text;
    float fraction;
  };
  // Month names match in either case and by their short form. A day past the month's end is capped
  // at a full year, while an unknown month, a missing day, an empty string and null fall back to
  // 0.22.
  for (Date d : {Date{"December 31", 0.99863f}, Date{"July 1", 0.497604f}, Date{"jan 1", 0.0041068f},
                 Date{"DECEMBER 40", 1.0f}, Date{"Smarch 3", 0.22f}, Date{"July", 0.22f}, Date{"", 0.22f},
                 Date{nullptr, 0.22f}})
    EXPECT_NEAR(RaceDateFraction(d.text), d.fraction, 1e-5) << (d.text ? d.text : "(null)");
}

TEST(SunModel, PlacesTheSunForLatitudeNorthAndDate) {
  SunModel sun;
  sun.Set(50.0f, 245.0f, RaceDateFraction("July 1"));
  // 64800 is 18:00 in seconds since midnight, the unit of the hour throughout these tests.
  const Vector3 evening = sun.Direction(64800.0f);
  EXPECT_NEAR(evening.x, -0.159591f, 1e-4);
  EXPECT_NEAR(evening.y, 0.301131f, 1e-4);
  EXPECT_NEAR(evening.z, 0.940133f, 1e-4);
  // Noon is higher than evening, midnight below the horizon.
  EXPECT_GT(sun.Direction(43200.0f).y, evening.y);
  EXPECT_LT(sun.Direction(0.0f).y, 0.0f);
  // The direction has unit length, so its y is the sine of the sun's elevation; the blend and
  // shadow angles below are compared as such sines.
  EXPECT_NEAR(sun.Direction(43200.0f).Length(), 1.0f, 1e-5);
}

// A scene holding every sky object: the eight layers with their materials, sun, moon, clouds,
// the skybox and night lights with scene lights of the same names.
class LightingTest : public ::testing::Test {
protected:
  // Owned by the fixture. vidMan.scene points at the same object while a test runs.
  Scene *scene = nullptr;
  Weather *w = nullptr;
  // A copy of the whole global game state, put back in TearDown so that a test's changes don't
  // reach the next one.
  Game savedGame;
  int savedDraw = 0, savedFx = 0;

  // Builds the scene before the Weather, but leaves InitLightingFrom to each test, so that a test
  // can add night lights or rename layers first.
  void SetUp() override {
    savedGame = game;
    savedDraw = playerFile.trackDrawDistance.value;
    savedFx = playerFile.specialFX.value;
    // Setting 1 leaves the fog end at the phase's own value; the other settings shift it, which
    // would disturb the fog figures expected here.
    playerFile.trackDrawDistance.value = 1;
    scene = new Scene;
    vidMan.scene = scene;
    // The game clock is global and times the night lights, so each test starts it from zero.
    frameClocks.gameClock = 0.0;
    Instance *box = nullptr;
    ASSERT_EQ(0, scene->CreateInstance(&box, "SKYBOXI", 0));
    for (const char *name : kSkyLayerNames) {
      Instance *layer = nullptr;
      ASSERT_EQ(0, scene->CreateInstance(&layer, name, 0));
      Material *m = nullptr;
      ASSERT_EQ(0, CreateNamedMaterial(name, &m));
      // The material goes into the global registry under the layer's own name, where Mat() and
      // TearDown look it up.
      materials.Add(m, true);
    }
    for (const char *name : {"SUN", "MOON", "CLOUDY"}) {
      Instance *inst = nullptr;
      ASSERT_EQ(0, scene->CreateInstance(&inst, name, 0));
    }
    w = new Weather;
  }

  // Must run before InitLightingFrom, after which the tests expect the lights to be counted.
  // Numbers start at 1 with two digits, so NIGHTLIGHT01 is nightLights[0]. Instance and light
  // share one name.
  void AddNightLights(int count) {
    for (int k = 1; k <= count; ++k) {
      char name[32];
      snprintf(name, sizeof name, "NIGHTLIGHT%02d", k);
      Instance *inst = nullptr;
      ASSERT_EQ(0, scene->CreateInstance(&inst, name, 0));
      Light *light = nullptr;
      ASSERT_EQ(0, scene->CreateLight(&light, name, LIGHT_OMNI, LIGHT_CREATE_ACTIVE));
    }
  }

  // The Weather goes first, while the scene it worked on still exists, and vidMan.scene is cleared
  // before the delete so that the global is not left pointing at freed memory.
  void TearDown() override {
    delete w;
    for (const char *name : kSkyLayerNames)
      if (Material *m = FindMaterial(name, nullptr, false)) materials.ReleaseMaterial(m, true);
    vidMan.scene = nullptr;
    delete scene;
    playerFile.trackDrawDistance.value = savedDraw;
    playerFile.specialFX.value = savedFx;
    game = savedGame;
  }

  // The sun held at an elevation (degrees) whatever the hour.
  void FixSun(float elevation) {
    // The sine goes into y, so 30 degrees gives (0.866, 0.5, 0). With both axes zeroed below, the
    // hour has nothing left to move the sun by, and the hour passed to UpdateLighting then just
    // picks morning or evening and the daylight.
    w->sun.centre = Vector3{std::cos(elevation * kDeg), std::sin(elevation * kDeg), 0.0f};
    w->sun.axisU = w->sun.axisV = Vector3{0, 0, 0};
  }
  // Gives null when the registry has no such material; the tests use the result unchecked, relying
  // on SetUp having added each layer's material.
  Material *Mat(const char *name) { return FindMaterial(name, nullptr, false); }
};

TEST_F(LightingTest, EveningWeightsAtTheHorizonAndBelow) {
  w->InitLightingFrom(nullptr);
  struct Case {
    float elevation, sunset, night;
  };
  // -20.5 and -1 degrees are the first two default blend angles, between which night gives way to
  // sunset.
  const float a0 = std::sin(-20.5f * kDeg), a1 = std::sin(-1.0f * kDeg), s10 = std::sin(-10.0f * kDeg);
  // Weights run straight in the sine, not in the angle: (-0.1736 + 0.3502) / (-0.0175 + 0.3502) is
  // about 0.531, where a blend by degrees would give 0.538. Night takes the remaining 0.469.
  const float twilight = (s10 - a0) / (a1 - a0);
  for (Case c : {Case{0.0f, 1.0f, 0.0f}, Case{-10.0f, twilight, 1.0f - twilight}, Case{-30.0f, 0.0f, 1.0f}}) {
    FixSun(c.elevation);
    // 60000 is 16:40, after noon, so a low sun counts as sunset and neither sunrise nor day may be
    // active.
    w->UpdateLighting(60000.0f, 0.0f);
    EXPECT_NEAR(w->lighting.weight[PHASE_SUNSET], c.sunset, 1e-4) << c.elevation;
    EXPECT_NEAR(w->lighting.weight[PHASE_NIGHT], c.night, 1e-4) << c.elevation;
    EXPECT_FALSE(w->lighting.active[PHASE_SUNRISE]);
    EXPECT_FALSE(w->lighting.active[PHASE_DAY]);
  }
  // The same sun in the morning is sunrise.
  FixSun(0.0f);
  // 20000 is about 05:33. With the same elevation, the hour alone turns sunset into sunrise.
  w->UpdateLighting(20000.0f, 0.0f);
  EXPECT_NEAR(w->lighting.weight[PHASE_SUNRISE], 1.0f, 1e-6);
  EXPECT_FALSE(w->lighting.active[PHASE_SUNSET]);
}

// Runs one Weather through three states in turn: full dry day, full rain under half cloud, and a
// dry sunset-to-day blend. Each step changes just the inputs it needs, so the order matters.
TEST_F(LightingTest, SumsGoToTheSceneAndRainTakesTheRainColours) {
  w->InitLightingFrom(nullptr);
  FixSun(60.0f);
  w->UpdateLighting(43200.0f, 0.0f);
  float r, g, b;
  scene->GetAmbientColour(&r, &g, &b);
  // The scene holds colours from 0 to 1, the lighting from 0 to 255. The tolerance of 0.6 leaves
  // room for rounding to a whole step on the way.
  EXPECT_NEAR(r * 255.0f, 200.0f, 0.6f);
  EXPECT_NEAR(b * 255.0f, 220.0f, 0.6f);
  EXPECT_FLOAT_EQ(scene->GetFogStart(), 90.0f);
  EXPECT_FLOAT_EQ(scene->GetFogEnd(), 3000.0f);
  // The fixture creates no directional light of its own, so the one found here is not the test's
  // doing.
  Light *sun = scene->FirstDirectionalLight();
  ASSERT_NE(sun, nullptr);
  EXPECT_LT(sun->direction[1], 0.0f);  // always downward
  float lr, lg, lb;
  sun->GetColour(2, &lr, &lg, &lb);
  EXPECT_NEAR(lr * 255.0f, 245.0f, 0.6f);
  // A full day phase is opaque, not blended; its rain layer is blended with the cloud's alpha.
  EXPECT_EQ(Mat("DAY")->GetAlpha(COLOUR_DIFFUSE), 255);
  // 0x800 is the render flag the test reads as blending: clear for a layer at full weight, set for
  // one that shows what lies behind it.
  EXPECT_EQ(Mat("DAY")->GetRenderFlags(0) & 0x800u, 0u);
  EXPECT_NE(Mat("DAYR")->GetRenderFlags(0) & 0x800u, 0u);
  EXPECT_EQ(Mat("DAYR")->GetAlpha(COLOUR_DIFFUSE), 0);
  // At no alpha the rain layer would change no pixel: it is not drawn; with cloud it is.
  auto rainVisible = [&] {
    // Both start at -1, so a call that wrote nothing would match neither expected value, 0 or 1.
    int visible = -1, active = -1;
    scene->FindInstance("DAYR", nullptr)->GetVisibility(&visible, &active);
    return visible;
  };
  EXPECT_EQ(rainVisible(), 0);

  // Full rain replaces the dry colours instead of adding to them: ambient red drops from 200 to
  // 105, the fog start from 90 to 0 and the fog end from 3000 to 2400. Cloud cover is set apart
  // from it because it drives the rain layer's alpha.
  w->conditions.rainIntensity = 1.0f;
  w->smoothedCloudCover = 0.5f;
  w->UpdateLighting(43200.0f, 0.0f);
  EXPECT_NEAR(w->lighting.ambient[0], 105.0f, 1e-3);
  EXPECT_NEAR(w->lighting.directional[2], 45.0f, 1e-3);
  EXPECT_NEAR(w->lighting.fog[1], 104.0f, 1e-3);
  EXPECT_FLOAT_EQ(w->lighting.fogStart, 0.0f);
  EXPECT_FLOAT_EQ(w->lighting.fogEnd, 2400.0f);
  EXPECT_EQ(Mat("DAYR")->GetAlpha(COLOUR_DIFFUSE), 128);  // round(0.5 x 255)
  EXPECT_EQ(rainVisible(), 1);
  EXPECT_FLOAT_EQ(lensFlare.sunBrightness, 0.0f);       // the rain's fog factor

  // Half way into the day phase: both blended.
  w->conditions.rainIntensity = 0.0f;
  // 18.5 degrees lies inside the sunset-to-day blend, so both phases are active and share a total
  // weight of 1, and the day layer is now drawn blended.
  FixSun(18.5f);
  w->UpdateLighting(50000.0f, 0.0f);
  EXPECT_TRUE(w->lighting.active[PHASE_SUNSET] && w->lighting.active[PHASE_DAY]);
  EXPECT_NEAR(w->lighting.weight[PHASE_SUNSET] + w->lighting.weight[PHASE_DAY], 1.0f, 1e-3);
  EXPECT_NE(Mat("DAY")->GetRenderFlags(0) & 0x800u, 0u);
  int visible = 0, active = 0;
  // Night has no weight at this elevation, so its layer is hidden and not merely drawn with no
  // alpha.
  scene->FindInstance("NIGHT", nullptr)->GetVisibility(&visible, &active);
  EXPECT_EQ(visible, 0);
}

// Each step of the setting moves the fog end by 250 around setting 1, and the result is held
// between 0 and 100000: 200 - 250 gives 0, 3000 - 250 gives 2750, and 200000 + 500 gives 100000.
TEST_F(LightingTest, DrawDistanceAndFogLimits) {
  w->InitLightingFrom(nullptr);
  FixSun(60.0f);
  struct Case {
    int drawDistance;
    float fogOut, end;
  };
  for (Case c : {Case{0, 200, 0}, Case{0, 3000, 2750}, Case{1, 3000, 3000}, Case{2, 3000, 3250},
                 Case{3, 3000, 3500}, Case{3, 200000, 100000}}) {
    playerFile.trackDrawDistance.value = c.drawDistance;
    // Writing the phase table after Init is enough, since each update reads it afresh. At 60
    // degrees day is the one phase with weight, so its value comes through unmixed.
    w->dry[PHASE_DAY].fogOut = c.fogOut;
    w->UpdateLighting(43200.0f, 0.0f);
    EXPECT_FLOAT_EQ(w->lighting.fogEnd, c.end) << c.drawDistance << " " << c.fogOut;
    // An end of 0 lies before the dry fog start of 90, so for that row the test makes no claim
    // about what the scene holds.
    if (c.end > 90.0f) {
      EXPECT_FLOAT_EQ(scene->GetFogEnd(), c.end) << c.drawDistance << " " << c.fogOut;
    }
  }
}

// Effects setting 2 lets the flash through: 245 + 244 x 0.5 = 367, so the sum is not capped at 255
// at this stage. Setting 1 leaves 245.
TEST_F(LightingTest, LightningFlashNeedsTheEffectsSetting) {
  w->InitLightingFrom(nullptr);
  FixSun(60.0f);
  struct Case {
    int fx;
    float directional;
  };
  // c + (c - 1) x flash on the sun's red 245.
  for (Case c : {Case{2, 245.0f + 244.0f * 0.5f}, Case{1, 245.0f}}) {
    playerFile.specialFX.value = c.fx;
    // Set again on each turn because an update uses the flash up, and zeroes it even when the
    // setting keeps it from showing.
    w->flash = 0.5f;
    w->UpdateLighting(43200.0f, 0.0f);
    EXPECT_NEAR(w->lighting.directional[0], c.directional, 1e-3) << c.fx;
    EXPECT_EQ(w->flash, 0.0f);
  }
}

// First the lowest angle at which shadows are cast, then how rarely they are moved.
TEST_F(LightingTest, ShadowsStayAboveTheMinimumAngleAndMoveEvery151stFrame) {
  w->InitLightingFrom(nullptr);
  FixSun(5.0f);
  w->UpdateLighting(43200.0f, 0.0f);
  const float s = std::sin(10.0f * kDeg);
  // The sun stands at 5 degrees but the shadow is cast as from 10, so y is -0.1736. The horizontal
  // part grows to 0.9848 to match, which keeps the direction at unit length.
  EXPECT_NEAR(w->lighting.shadow.y, -s, 1e-6);
  EXPECT_NEAR(std::hypot(w->lighting.shadow.x, w->lighting.shadow.z), std::sqrt(1.0f - s * s), 1e-5);
  EXPECT_FLOAT_EQ(scene->shadowDirection[1], -s);
  // A high sun casts its shadows as it shines.
  FixSun(60.0f);
  w->UpdateLighting(43200.0f, 0.0f);
  EXPECT_NEAR(w->lighting.shadow.y, -std::sin(60.0f * kDeg), 1e-5);

  // A new Init starts the frame count over. Without it the two updates above would count towards
  // the first 151.
  w->InitLightingFrom(nullptr);
  Light *sun = scene->FirstDirectionalLight();
  std::string moved;
  // 302 is twice 151, so the loop also sees the second period and shows that the count starts
  // again after a move.
  for (int frame = 1; frame <= 302; ++frame) {
    w->UpdateLighting(43200.0f, 0.0f);
    if (w->lighting.shadowsMoved) moved += std::to_string(frame) + " ";
    // On the frames between, the light must not be marked as moved either, since the shadows have
    // not followed it.
    if (!w->lighting.shadowsMoved) {
      EXPECT_EQ(sun->flags & LIGHT_MOVED, 0u) << frame;
    }
  }
  EXPECT_EQ(moved, "151 302 ");
}

// The grey is the daylight factor as a byte in each channel: 1 gives 0xFF, 0.5 at 18000 gives 0x80
// and 0 gives 0. The count grows with the first update and then with each new grey, so 50000 after
// 43200 adds none.
TEST_F(LightingTest, SkyboxGreyIsWrittenOnlyWhenItChanges) {
  w->InitLightingFrom(nullptr);
  FixSun(60.0f);
  struct Case {
    float t;
    uint32_t grey;
    int writes;
  };
  for (Case c : {Case{43200, 0xFFFFFF, 1}, Case{50000, 0xFFFFFF, 1}, Case{18000, 0x808080, 2},
                 Case{18000, 0x808080, 2}, Case{0, 0, 3}}) {
    w->UpdateLighting(c.t, 0.0f);
    EXPECT_EQ(w->sky.greyLevel, c.grey) << c.t;
    EXPECT_EQ(w->sky.greyWrites, c.writes) << c.t;
  }
}

TEST_F(LightingTest, SceneWithoutSkyLayersKeepsItsOwnLight) {
  // An X in front of each name hides the layers from a search by name while the instances stay in
  // the scene. The materials keep their names, so TearDown still finds them.
  for (const char *name : kSkyLayerNames) scene->FindInstance(name, nullptr)->SetName((std::string("X") + name).c_str(), 0);
  // Set before Init, to show that neither Init nor the update writes over a scene's own ambient
  // colour when the layers are missing.
  scene->SetAmbientColour(110, 110, 120);
  w->InitLightingFrom(nullptr);
  w->UpdateLighting(43200.0f, 0.0f);
  float r, g, b;
  scene->GetAmbientColour(&r, &g, &b);
  EXPECT_NEAR(r * 255.0f, 110.0f, 0.6f);
  // The sums themselves stay at zero as well, so the scene would have gone dark had they been
  // passed on.
  EXPECT_FLOAT_EQ(w->lighting.ambient[0], 0.0f);
}

// Each row builds a race entry and reads back the second blend angle: 0 when the race's angles
// were taken, -1 when the defaults were.
TEST_F(LightingTest, BlendAnglesFromTheRaceOrTheDefaults) {
  struct Case {
    const char *angles;
    float a1;
    bool message;
  };
  // Falling angles (10, 5) and a list of three are refused with the message. Equal neighbours (0,
  // 0) count as in order and pass.
  for (Case c : {Case{"(10, 5, 20, 30)", -1.0f, true}, Case{"(-10, 0, 10, 20)", 0.0f, false},
                 Case{"(-10, 0, 10)", -1.0f, true}, Case{"(-10, 0, 0, 20)", 0.0f, false}}) {
    DataTree tree;
    DataTreeNode *race = tree.AddNode("Race", nullptr, "x.gdb", nullptr);
    tree.AddNode("SkyBlendSunAngles", c.angles, nullptr, race);
    tree.AddNode("RaceDate", "December 31", nullptr, race);
    tree.AddNode("Latitude", "50", nullptr, race);
    tree.AddNode("DayAmbientColour", "(10, 20, 30)", nullptr, race);
    tree.AddNode("RainLightScale", "0.5", nullptr, race);
    // Made just before Init, so that the messages taken below are those of this Init and not of
    // building the tree.
    TraceLines lines;
    w->InitLightingFrom(race);
    const auto messages = lines.Take();
    const bool said = !messages.empty() &&
                      messages[0] == "Could not read all four SkyBlendRange parameters in GDB or values were out of order";
    EXPECT_EQ(said, c.message) << c.angles;
    EXPECT_NEAR(w->skyBlend[1], std::sin(c.a1 * kDeg), 1e-6) << c.angles;
    EXPECT_NEAR(w->sun.yearFraction, 0.99863f, 1e-5);
    EXPECT_FLOAT_EQ(w->sun.latitude, 50.0f);
    EXPECT_FLOAT_EQ(w->dry[PHASE_DAY].ambient[1], 20.0f);
    // The race's 0.5 is held as 2.0, which fits a reciprocal: a smaller scale in the race gives a
    // larger stored number.
    EXPECT_FLOAT_EQ(w->rainLightScale, 2.0f);
  }
}

// Night lights switch on with a delay and a flicker of their own, and off after the delay.
TEST_F(LightingTest, NightLightsFlickerOnAndGoOffAfterTheirDelays) {
  // Nine lights, so that the ninth shows an earlier delay coming round again (20.3 s, like the
  // first) with a different flicker pattern.
  AddNightLights(9);
  w->InitLightingFrom(nullptr);
  ASSERT_EQ(w->nightLightCount, 9);
  // Settled off at 100 s.
  w->nightState = 0;
  // One bright update at 100 s fixes the moment from which the switch-on delays count; only then
  // is the light dropped to 0.1.
  w->sunBrightness = 1.0f;
  w->UpdateNightLights(100.0f);
  w->sunBrightness = 0.1f;
  struct Case {
    float e;
    bool light1, light9, light8;
  };
  // Light 1: 20.3 s and (0.65, 0.5, 0.35, 0.05, 0); light 9: 20.3 s as well, with the third
  // pattern (0.6, 0.5, 0.4, 0.1, 0); light 8: no delay and (0.55, 0.5, 0.3, 0.15, 0).
  for (Case c : {Case{0.1f, false, false, true}, Case{0.2f, false, false, false}, Case{0.4f, false, false, true},
                 Case{0.52f, false, false, false}, Case{0.6f, false, false, true}, Case{20.0f, false, false, true},
                 Case{20.32f, true, true, true}, Case{20.38f, false, true, true}, Case{20.6f, false, false, true},
                 Case{20.75f, true, true, true}, Case{20.85f, false, false, true}, Case{20.92f, false, true, true}}) {
    // Take the time past the light's delay and read the pattern from its end: on from 0, off from
    // the fourth number, on from the third, off from the second, on for good from the first. Light
    // 8 at 0.2 is off (0.15 to 0.3) and at 0.4 on (0.3 to 0.5). At 20.92 both delayed lights are
    // 0.62 in: light 9 has passed 0.6 and is on, light 1 waits for 0.65.
    w->UpdateNightLights(100.0f + c.e);
    EXPECT_EQ(w->nightLights[0].on, c.light1) << c.e;
    EXPECT_EQ(w->nightLights[8].on, c.light9) << c.e;
    EXPECT_EQ(w->nightLights[7].on, c.light8) << c.e;
    // The scene light's active flag and the instance's visibility must follow the flicker
    // together, or a lamp would glow without casting light.
    EXPECT_EQ((w->nightLights[0].light->flags & LIGHT_ACTIVE) != 0, c.light1) << c.e;
    int visible = 0, active = 0;
    w->nightLights[0].instance->GetVisibility(&visible, &active);
    EXPECT_EQ(visible != 0, c.light1) << c.e;
    EXPECT_EQ(w->nightState, 0) << c.e;  // still switching
  }
  // At 21 s the slowest light has passed its delay and its last flicker (20.3 + 0.65 = 20.95), so
  // the whole set is on and the state turns to 1.
  w->UpdateNightLights(121.0f);
  for (int k = 0; k < 9; ++k) EXPECT_TRUE(w->nightLights[k].on) << k;
  EXPECT_EQ(w->nightState, 1);
  // Without this call the switch-off delays would not count from 200 s, and the steps below would
  // find the lights out too early.
  w->UpdateNightLights(200.0f);  // settled: the switch time follows the clock
  w->sunBrightness = 1.0f;
  struct Off {
    float e;
    int stillOn;
  };
  // Delays 20.3, 10.3, 8.4, 0.8, 2.6, 16, 2, 0, 20.3.
  for (Off c : {Off{0.5f, 8}, Off{3.0f, 5}, Off{9.0f, 4}, Off{12.0f, 3}, Off{17.0f, 2}, Off{21.0f, 0}}) {
    // Going off has no flicker, so each light is simply out once its delay has passed: at 3.0 s
    // those with 0, 0.8, 2 and 2.6 are out, which leaves 5 of 9.
    w->UpdateNightLights(200.0f + c.e);
    int on = 0;
    for (int k = 0; k < 9; ++k) on += w->nightLights[k].on;
    EXPECT_EQ(on, c.stillOn) << c.e;
  }
  EXPECT_EQ(w->nightState, 0);
}

TEST_F(LightingTest, DuskBringsTheLightsOnThroughTheLighting) {
  AddNightLights(1);
  w->InitLightingFrom(nullptr);
  FixSun(-30.0f);
  // 1000 s is far past the longest delay and flicker, so the light needs no waiting steps to come
  // on.
  frameClocks.gameClock = 1000.0;
  w->UpdateLighting(0.0f, 0.0f);  // the sun light was strong the frame before
  EXPECT_LT(w->sunBrightness, 0.3f);
  // A second update is needed because the night lights go by the brightness left from the update
  // before; the first one merely lowers it.
  w->UpdateLighting(0.0f, 0.0f);
  EXPECT_TRUE(w->nightLights[0].on);  // the first switch after Init is long settled
  EXPECT_EQ(w->nightState, 1);
  // The clock is global and would otherwise carry 1000 s into tests outside this fixture.
  frameClocks.gameClock = 0.0;
}

// An unknown region such as 7 takes the Central archive, in the same way as having no race.
TEST(SkySet, ArchivesAndTextureCandidates) {
  struct Archive {
    int region;
    bool reduced;
    const char *name;
  };
  for (Archive a : {Archive{0, false, "SKIES_NORTH.ZEK"}, Archive{1, false, "SKIES_SOUTH.ZEK"},
                    Archive{2, false, "SKIES_CENTRAL.ZEK"}, Archive{0, true, "SKIES_LOWTEX_NORTH.ZEK"},
                    Archive{1, true, "SKIES_LOWTEX_SOUTH.ZEK"}, Archive{2, true, "SKIES_LOWTEX_CENTRAL.ZEK"},
                    Archive{7, false, "SKIES_CENTRAL.ZEK"}})
    EXPECT_STREQ(SkySet::ArchiveName(a.region, a.reduced), a.name);
  // No race: Central.
  EXPECT_EQ(SkySet::RegionOfCurrentRace(), SKY_REGION_CENTRAL);

  // Candidates run from the pass's own letter (0 is A, 3 is D) to the name without a letter, then
  // the set name as given. A name without extension gets .TGA and keeps its last letter, so SKYE
  // gives SKYEA.TGA; in SKYC.DDS the C is replaced, giving SKYB.DDS.
  struct Pass {
    const char *set;
    int letter;
    const char *first, *second;
  };
  for (Pass p : {Pass{"DYTEX001", 0, "DYTEX001A.TGA", "DYTEX001.TGA"}, Pass{"DYTEX001", 3, "DYTEX001D.TGA", "DYTEX001.TGA"},
                 Pass{"SKYC.DDS", 1, "SKYB.DDS", "SKY.DDS"}, Pass{"SKYE", 0, "SKYEA.TGA", "SKYE.TGA"}}) {
    char out[3][SKY_CANDIDATE_SIZE];
    SkySet::TextureCandidates(p.set, p.letter, out);
    EXPECT_STREQ(out[0], p.first) << p.set;
    EXPECT_STREQ(out[1], p.second) << p.set;
    EXPECT_STREQ(out[2], p.set);
  }
}

class SkyArchiveTest : public ScratchFolderTest {};

TEST_F(SkyArchiveTest, RandomSetFromTheDayEntries) {
  // One byte of content is enough, since the choice goes by the entries' names.
  const char data[] = "x";
  const MasPackItem three[] = {{"DYTEX000.TGA", data, 1}, {"SRTEX000.TGA", data, 1}, {"DYTEX001.TGA", data, 1},
                               {"dytex002.dds", data, 1}, {"SSTEX002.TGA", data, 1}};
  const MasPackItem none[] = {{"SRTEX000.TGA", data, 1}};
  const std::string threePath = (dir / "three.zek").string(), nonePath = (dir / "none.zek").string();
  ASSERT_EQ(0, WriteMasFile(threePath.c_str(), three, 5, false));
  ASSERT_EQ(0, WriteMasFile(nonePath.c_str(), none, 1, false));
  SkySet sky;
  MasFile archive;
  // An archive without a day entry gives false and leaves the starting names in place, although it
  // does hold a sunrise entry.
  ASSERT_EQ(0, archive.Open(nonePath.c_str()));
  CSrand(1);
  EXPECT_FALSE(sky.PickRandomSet(archive));
  EXPECT_STREQ(sky.day, "DYTEX001");
  // The same MasFile is opened again on another archive, so the first has to be closed before.
  archive.Close();
  ASSERT_EQ(0, archive.Open(threePath.c_str()));
  // Seeded again so that the draw doesn't depend on whether the failed pick above used one up. 41
  // mod 3 is 2, the third day entry, found despite its small letters and .dds. The other two names
  // follow from its number: SRTEX002 is not in the archive and is named all the same.
  CSrand(1);  // the first draw is 41: set 41 mod 3
  EXPECT_TRUE(sky.PickRandomSet(archive));
  EXPECT_STREQ(sky.day, "DYTEX002");
  EXPECT_STREQ(sky.sunrise, "SRTEX002");
  EXPECT_STREQ(sky.sunset, "SSTEX002");
  archive.Close();
}

// The length must fit the payload, because the copy is not checked; over-long records are made by
// changing the header afterwards.
PackedRecord SkyRecord(const char *bytes, int length, int kind) {
  PackedRecord r;
  // Zeroed first, so that the payload past the given length is zeros and not leftover stack bytes.
  memset(&r, 0, sizeof r);
  r.header = PackedRecord::MakeHeader(RECORD_EFFECT, WEATHER_RECORD_SKY, length, RECORD_NO_OWNER, kind, DELIVERY_NORMAL);
  memcpy(r.payload, bytes, size_t(length));
  return r;
}

TEST(SkyRecord, OnlyTheThreeSetNamesAreTaken) {
  struct Case {
    const char *bytes;
    int length;
    bool ok;
  };
  // Three names of eight characters, each with its closing zero, make 27 bytes; sizeof counts the
  // last zero too. The row with sizeof good - 1 cuts that zero off and must fail.
  const char good[] = "DYTEX001\0SRTEX001\0SSTEX001";
  // TGA and DDS extensions are accepted in either case, and so is a name without one. The four
  // arrays below each break a single rule: the order of the names, a path, a letter among the
  // digits, a foreign extension.
  const char ext[] = "DYTEX003.TGA\0SRTEX003.dds\0SSTEX003";
  const char order[] = "SRTEX001\0DYTEX001\0SSTEX001";
  const char path[] = "DYTEX001\0..\\..\\X.TGA\0SSTEX001";
  const char letter[] = "DYTEX00A\0SRTEX001\0SSTEX001";
  const char other[] = "DYTEX001.BMP\0SRTEX001\0SSTEX001";
  for (Case c : {Case{good, sizeof good, true}, Case{ext, sizeof ext, true}, Case{good, sizeof good - 1, false},
                 Case{order, sizeof order, false}, Case{path, sizeof path, false}, Case{letter, sizeof letter, false},
                 Case{other, sizeof other, false}, Case{good, 0, false}}) {
    PackedRecord r = SkyRecord(c.bytes, c.length, 3);
    char names[3][SKY_NAME_SIZE];
    EXPECT_EQ(ParseSkyRecord(r, names), c.ok) << c.length << " " << c.bytes;
  }
  // A length past the payload is never read.
  PackedRecord r = SkyRecord(good, sizeof good, 3);
  // The length sits in ten bits from bit 8 of the header. The payload still holds good names, so
  // the length of 1000 alone causes the refusal.
  r.header = (r.header & ~(1023u << 8)) | (1000u << 8);
  char names[3][SKY_NAME_SIZE];
  EXPECT_FALSE(ParseSkyRecord(r, names));
}

TEST(SkyRecord, ClientsTakeOrHoldTheHostsSkies) {
  const Game saved = game;
  // Authority 2 makes this a client, which takes the host's skies; 3, set further down, makes it
  // the host.
  game.authority = 2;
  // The session's own kind is 4. Records of kind 2 or 5 belong to other sessions.
  game.sessionKind = 4;
  Weather w;
  const char same[] = "DYTEX001\0SRTEX001\0SSTEX001";
  const char other[] = "DYTEX005\0SRTEX005\0SSTEX005";
  const char bad[] = "DYTEX005\0SRTEX005\0C:\\X";
  // Equal names change nothing while nothing is pending.
  w.ApplyNetworkSkySettings(SkyRecord(same, sizeof same, 2));
  // -1 means nothing is pending. The fresh Weather already holds these three names, so the record
  // brings no change.
  EXPECT_EQ(w.sky.pendingKind, -1);
  // New names of another session wait for it.
  w.ApplyNetworkSkySettings(SkyRecord(other, sizeof other, 2));
  // The names are replaced at once; pendingKind just notes which session they wait for.
  EXPECT_STREQ(w.sky.day, "DYTEX005");
  EXPECT_EQ(w.sky.pendingKind, 2);
  w.ApplyNetworkSkySettings(SkyRecord(other, sizeof other, 5));
  // The same names again, yet the kind moves from 2 to 5: while something is pending, equal names
  // are not ignored.
  EXPECT_EQ(w.sky.pendingKind, 5);
  // Malformed records are dropped, with one message a session.
  TraceLines lines;
  w.ApplyNetworkSkySettings(SkyRecord(bad, sizeof bad, 4));
  w.ApplyNetworkSkySettings(SkyRecord(bad, sizeof bad, 4));
  // Two bad records, one line. The third name holds a path, so the whole record is refused and its
  // two good names are not taken either.
  EXPECT_EQ(lines.Take().size(), 1u);
  EXPECT_STREQ(w.sky.sunset, "SSTEX005");
  // The session's own kind applies at once.
  const char third[] = "DYTEX007\0SRTEX007\0SSTEX007";
  // Cleared by hand, so that the check below shows this record leaves nothing pending.
  w.sky.pendingKind = -1;
  w.ApplyNetworkSkySettings(SkyRecord(third, sizeof third, 4));
  EXPECT_STREQ(w.sky.day, "DYTEX007");
  EXPECT_EQ(w.sky.pendingKind, -1);
  // The host makes its own skies.
  game.authority = 3;
  w.ApplyNetworkSkySettings(SkyRecord(other, sizeof other, 4));
  EXPECT_STREQ(w.sky.day, "DYTEX007");
  game = saved;
}

TEST(SkyRecord, SentRecordCarriesTheThreeNames) {
  // The queue is global. Emptied here so that the record popped below is the one just sent, and
  // again at the end for the next test.
  outgoingRecords.Clear();
  SkySet sky;
  sky.SendSettings();
  PackedRecord r;
  ASSERT_TRUE(outgoingRecords.Pop(r));
  EXPECT_EQ(r.GetClass(), RECORD_EFFECT);
  EXPECT_EQ(r.GetType(), WEATHER_RECORD_SKY);
  // Three times eight characters and a closing zero. The record must also pass the same parser
  // that receiving uses.
  EXPECT_EQ(r.GetLength(), 27);
  char names[3][SKY_NAME_SIZE];
  ASSERT_TRUE(ParseSkyRecord(r, names));
  EXPECT_STREQ(names[1], "SRTEX001");
  outgoingRecords.Clear();
}

}  // namespace
