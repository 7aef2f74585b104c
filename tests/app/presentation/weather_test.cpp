// The weather record, the fixed weather choices and the wetness across the racing line.
#include <gtest/gtest.h>

#include <cmath>

#include "gamesetup/plrfile.h"
#include "presentation/weather.h"
#include "shell/game.h"

using namespace ktrn;

namespace {

// Checks that one conditions value drives cloud, rain and wetness, and that a restart replaces
// whatever state was there before. The tests write through a Weather's conditions and read back
// through its track, whose wetness at a distance comes from a profile that UpdateWetnessProfile
// builds. That call must therefore follow direct wetness writes and precede GetWetnessAtOffset.
// Some tests change program-wide objects and put the values they saved back afterwards.
TEST(Weather, ConditionsTurnIntoCloudAndRain) {
  struct Case {
    float conditions, cloud, rain;
  };
  // The expected values fit two ramps: cloud rises from 0 at 0.6 to 1 at 0.65, and rain from 0 at
  // 0.7 to 1 at 1.0. So 0.625 gives half cloud, 0.85 gives (0.85 - 0.7) / 0.3 = 0.5 rain, and 1.5
  // is held at 1.
  for (Case c : {Case{0.0f, 0, 0}, Case{0.2f, 0, 0}, Case{0.6f, 0, 0}, Case{0.625f, 0.5f, 0}, Case{0.7f, 1, 0},
                 Case{0.85f, 1, 0.5f}, Case{0.97f, 1, 0.9f}, Case{1.0f, 1, 1}, Case{1.5f, 1, 1}}) {
    Weather w;
    w.SetConditions(c.conditions);
    EXPECT_NEAR(w.conditions.cloudCover, c.cloud, 1e-5) << c.conditions;
    EXPECT_NEAR(w.track.GetRainIntensity(), c.rain, 1e-5) << c.conditions;
  }
}

// The program's weather decides the conditions the cars read; a weather of its own (a tool's, a
// test's) keeps them to itself.
TEST(Weather, TheProgramsWeatherWritesTheTrackConditions) {
  // A full copy is needed because the global weather's track is this very object, so the writes
  // below land in it.
  const TrackConditions saved = trackConditions;
  const float savedValue = weather.conditionsValue;
  weather.SetConditions(0.85f);
  weather.conditions.onPathWetness = 0.25f;
  weather.conditions.offPathWetness = 0.75f;
  weather.track.UpdateWetnessProfile();
  EXPECT_EQ(&weather.track, &trackConditions);
  EXPECT_NEAR(trackConditions.GetRainIntensity(), 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(trackConditions.GetWetnessAtOffset(10.0f), 0.75f);
  Weather own;
  own.SetConditions(1.0f);
  own.conditions.onPathWetness = 1.0f;
  EXPECT_NEAR(trackConditions.GetRainIntensity(), 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(trackConditions.GetOnPathWetness(), 0.25f);
  EXPECT_FLOAT_EQ(own.track.GetRainIntensity(), 1.0f);
  trackConditions = saved;
  weather.conditionsValue = savedValue;
}

class WeatherChoiceTest : public ::testing::Test {
protected:
  int savedChoice = 0, savedType = 0, savedAuthority = 0;
  void SetUp() override {
    savedChoice = playerFile.weather[GAMETYPE_CURRENT].value;
    savedType = playerFile.settingsType.value;
    savedAuthority = game.authority;
    // Restart(false) builds keyframes under authority 3; the client case below switches to 2.
    game.authority = 3;
  }
  void TearDown() override {
    playerFile.weather[GAMETYPE_CURRENT].Set(savedChoice);
    playerFile.settingsType.Set(savedType);
    game.authority = savedAuthority;
  }
};

// The dry weather is one keyframe at time 0 and 20 C
// with conditions 0.2: no cloud, no rain, a dry track.
TEST_F(WeatherChoiceTest, DryWeatherIsOneKeyframe) {
  struct Case {
    int choice;
    float conditions, rain;
  };
  for (Case c : {Case{WEATHER_DRY, 0.2f, 0.0f}}) {
    playerFile.weather[GAMETYPE_CURRENT].Set(c.choice);
    Weather w;
    // What a previous session left.
    w.conditions.trackTemperature = 35.0f;
    // Stale wetness, temperature and rain are planted so that the checks fail if Restart leaves
    // one of them in place.
    w.conditions.onPathWetness = w.conditions.offPathWetness = 0.7f;
    w.SetConditions(0.9f);
    ASSERT_EQ(w.Restart(false), 0);
    // Fatal on failure, since the following lines dereference the keyframe.
    ASSERT_NE(w.keyframes, nullptr) << c.choice;
    EXPECT_EQ(w.keyframes->next, nullptr);
    EXPECT_EQ(w.current, w.keyframes);
    EXPECT_FLOAT_EQ(w.keyframes->time, 0.0f);
    EXPECT_FLOAT_EQ(w.keyframes->ambientTemperature, 20.0f);
    EXPECT_FLOAT_EQ(w.keyframes->conditions, c.conditions) << c.choice;
    EXPECT_NEAR(w.track.GetRainIntensity(), c.rain, 1e-5) << c.choice;
    // The expected rain doubles as the expected wetness, on and off the line.
    EXPECT_NEAR(w.track.GetOnPathWetness(), c.rain, 1e-5);
    EXPECT_NEAR(w.track.GetOffPathWetness(), c.rain, 1e-5);
    EXPECT_FLOAT_EQ(w.track.GetAmbientTemperature(), 20.0f);
    EXPECT_FLOAT_EQ(w.track.GetTrackTemperature(), 20.0f);
    EXPECT_EQ(w.trackWet, c.rain > 0.0f);
    EXPECT_LE(std::fabs(w.forecastBias), 0.05f);
    // 10 m is read from the profile, so this also shows that Restart rebuilt it from the new
    // wetness.
    EXPECT_NEAR(w.track.GetWetnessAtOffset(10.0f), c.rain, 1e-5);
    w.Post();
    EXPECT_EQ(w.keyframes, nullptr);
  }
}

// A kept weather stays as it was; a network client builds none of its own.
TEST_F(WeatherChoiceTest, KeptWeatherAndClientsBuildNothing) {
  playerFile.weather[GAMETYPE_CURRENT].Set(WEATHER_DRY);
  Weather w;
  w.conditions.onPathWetness = 0.4f;
  ASSERT_EQ(w.Restart(true), 0);
  EXPECT_EQ(w.keyframes, nullptr);
  EXPECT_FLOAT_EQ(w.track.GetOnPathWetness(), 0.4f);
  game.authority = 2;
  w.conditions.offPathWetness = 0.6f;
  ASSERT_EQ(w.Restart(false), 0);
  EXPECT_EQ(w.keyframes, nullptr);
  EXPECT_FALSE(w.trackWet);
}

TEST(Weather, WetnessAcrossTheLine) {
  Weather w;
  w.conditions.onPathWetness = 0.2f;
  w.conditions.offPathWetness = 1.0f;
  w.track.UpdateWetnessProfile();
  // An entry is on + (off - on) * weight, with entries 0.25 m apart: entry 0 is 0.2 + 0.8 * 0.05 =
  // 0.24.
  const float entry0 = 0.2f + 0.8f * 0.05f, entry3 = 0.2f, entry14 = 0.2f + 0.8f * 0.99f;
  struct Case {
    float distance, wetness;
  };
  // Distances between entries interpolate: 0.125 m is halfway from 0.24 to 0.224, giving 0.232,
  // and 3.74 m is 0.96 of the way from entry 14 to full off-path wetness. From 3.75 m on, the
  // off-path value holds.
  for (Case c : {Case{0.0f, entry0}, Case{0.75f, entry3}, Case{0.125f, (entry0 + 0.2f + 0.8f * 0.03f) / 2},
                 Case{3.74f, entry14 + (1.0f - entry14) * 0.96f}, Case{3.75f, 1.0f}, Case{50.0f, 1.0f},
                 Case{INFINITY, 1.0f},
                 // Outside input is never read before the profile: the line itself.
                 Case{-1.0f, entry0}, Case{-INFINITY, entry0}, Case{NAN, entry0}}) {
    EXPECT_NEAR(w.track.GetWetnessAtOffset(c.distance), c.wetness, 1e-5) << c.distance;
  }
  // This factor moves in steps, without interpolation: 2.49 m still gives 0.6, and 2.5 m already
  // gives 0.8.
  for (auto [d, f] : {std::pair{0.0f, 0.6f}, std::pair{2.49f, 0.6f}, std::pair{2.5f, 0.8f}, std::pair{4.99f, 0.8f},
                      std::pair{5.0f, 1.0f}})
    EXPECT_FLOAT_EQ(TrackConditions::GetLineDistanceFactor(d), f) << d;
}

}  // namespace
