// The session's weather running: the weather step, the per-second tick with its records,
// received records, the outlook, the weather file, the climate and the storms.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gamesetup/plrfile.h"
#include "multiplayer/keyedlist.h"
#include "multiplayer/recordcheck.h"
#include "records/records.h"
#include "multiplayer/replay.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "race/aidatabase.h"
#include "engine/str.h"
#include "shell/game.h"
#include "shell/random.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/scratch_test.h"
#include "vehicle/dynman.h"

using namespace ktrn;

namespace {

// The globals a weather run reads, put back after each test.
class WeatherRun : public ScratchFolderTest {
protected:
  // One slot for each global that SetUp changes or a test may write. A test that touches another
  // global must add a slot here and lines in both SetUp and TearDown, or its value leaks into the
  // next test.
  int savedChoice = 0, savedType = 0, savedAuthority = 0, savedKind = 0, savedUsed = 0;
  float savedRain = 0, savedTsf = 0, savedLightning = 0, savedThunder = 0, savedLap = 0;
  double savedClock = 0, savedStep = 0;
  RandomSource savedRandom;

  // Saves first and only then sets the common start: authority 3, a race, time scale 1, no cars,
  // clock at zero and an empty queue. Tests lower authority to 2 to act as a client.
  void SetUp() override {
    ScratchFolderTest::SetUp();
    savedChoice = playerFile.weather[GAMETYPE_CURRENT].value;
    savedType = playerFile.settingsType.value;
    savedRain = playerFile.rainIntensity.value;
    savedTsf = playerFile.timeScaleFactor.value;
    savedLightning = playerFile.lightningProbability.value;
    savedThunder = playerFile.thunderProbability.value;
    savedAuthority = game.authority;
    savedKind = game.sessionKind;
    savedUsed = dynMan.usedCount;
    savedLap = aiDatabase.estimatedLapTime;
    savedClock = frameClocks.gameClock;
    savedStep = frameClocks.gameFrameTime;
    savedRandom = randomSource;  // the tests seed it
    game.authority = 3;
    game.sessionKind = SESSION_RACE;
    playerFile.timeScaleFactor.value = 1.0f;
    dynMan.usedCount = 0;
    frameClocks.gameClock = frameClocks.gameFrameTime = 0.0;
    ClearQueue();
  }
  void TearDown() override {
    playerFile.weather[GAMETYPE_CURRENT].value = savedChoice;
    playerFile.settingsType.value = savedType;
    playerFile.rainIntensity.value = savedRain;
    playerFile.timeScaleFactor.value = savedTsf;
    playerFile.lightningProbability.value = savedLightning;
    playerFile.thunderProbability.value = savedThunder;
    game.authority = savedAuthority;
    game.sessionKind = savedKind;
    dynMan.usedCount = savedUsed;
    aiDatabase.estimatedLapTime = savedLap;
    frameClocks.gameClock = savedClock;
    frameClocks.gameFrameTime = savedStep;
    randomSource = savedRandom;
    ClearQueue();
    ScratchFolderTest::TearDown();
  }
  // Only the indexes go back to zero; the old records stay in the array. After a clear,
  // outgoingRecords.end is the number of records queued since, which the tests rely on.
  static void ClearQueue() { outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0; }
  // The clock moves before Update runs, so Update sees the time at the end of the frame. Two
  // frames of 0.5 and 0.75 put it at 0.5 and then at 1.25.
  static void Frame(Weather &w, double step) {
    frameClocks.gameFrameTime = step;
    frameClocks.gameClock += step;
    w.Update();
  }
  std::string Write(const char *name, const std::string &text) {
    const std::string path = (dir / name).string();
    // Binary mode keeps each "\n" as one byte. The stream is a temporary, so it is flushed and
    // closed at the end of this statement, before the path is handed to a reader.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Reads in binary so that text offsets match what was written. A file that cannot be opened
  // gives an empty string.
  static std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(WeatherRun, AdvanceWetsToTheRainAndDriesByEvaporationAndCars) {
  Weather w;
  // Rain 0.3 on a dry line: wet at once, and never below the rain while it rains.
  w.SetConditions(0.79f);
  // Wetness is zeroed after SetConditions so the track starts dry while conditions 0.79 already
  // mean rain: (0.79 - 0.7) * 3.3333 = 0.3.
  w.conditions.onPathWetness = w.conditions.offPathWetness = 0.0f;
  w.keyframes = new WeatherKeyframe;
  w.keyframes->conditions = 0.79f;
  // The arguments are the step in seconds, the weather time and the number of cars.
  w.Advance(1.0f, 0.0f, 10);
  EXPECT_NEAR(w.track.GetOnPathWetness(), 0.3f, 1e-5);
  EXPECT_NEAR(w.track.GetOffPathWetness(), 0.3f, 1e-5);
  // Ten cars dry the line by 10 * 2.3148e-5 * 30 = 0.0069 a step, about 0.69 over the 100 steps.
  // That is more than the 0.3 present, so the next check holds only if rain sets a floor.
  for (int i = 0; i < 100; ++i) w.Advance(30.0f, 30.0f * float(i), 10);
  EXPECT_NEAR(w.track.GetOnPathWetness(), 0.3f, 1e-5);

  // A dry sky over a wet track: a 30 s step at 25 C with 10 cars.
  Weather d;
  d.keyframes = new WeatherKeyframe;  // conditions 0.2, 20 C
  d.conditions.onPathWetness = d.conditions.offPathWetness = 0.8f;
  d.conditions.trackTemperature = 25.0f;
  d.Advance(30.0f, 0.0f, 10);
  // Evaporation per second grows with track temperature: 25 * 1.1574e-6 + 1.1574e-5 = 4.05e-5, or
  // about 0.0012 over the 30 s step.
  const float e = 25.0f * 1.1574074e-6f + 1.1574074e-5f;
  // Both effects dry the driven line: 0.8 - 0.0012 - 0.0069 = 0.7918. Off the line only
  // evaporation counts, leaving 0.7988.
  EXPECT_NEAR(d.track.GetOnPathWetness(), 0.8f - (e + 10 * 2.3148148e-5f) * 30.0f, 1e-6);
  EXPECT_NEAR(d.track.GetOffPathWetness(), 0.8f - e * 30.0f, 1e-6);
  // dryLine holds the cars' share alone, about 0.0069, which is the gap between off-path and
  // on-path wetness after this step.
  EXPECT_NEAR(d.dryLine, 10 * 2.3148148e-5f * 30.0f, 1e-7);
  EXPECT_NEAR(d.track.GetWetnessAtOffset(10.0f), d.track.GetOffPathWetness(), 1e-6);
}

TEST_F(WeatherRun, TrackTemperatureMovesAndJumpsPastALongStep) {
  Weather w;
  w.keyframes = new WeatherKeyframe;  // 20 C, conditions 0.2, dry
  // Ambient 20, plus 2, plus 7 * 0.8, plus 0.1 for each of the 4 cars makes 28.0.
  const float target = 20.0f + 2.0f + 7.0f * 0.8f + 0.1f * 4;
  w.conditions.trackTemperature = 10.0f;
  w.Advance(100.0f, 0.0f, 4);
  // A step closes 0.002 of the gap per second: 100 s closes a fifth of 18 degrees, so 10 becomes
  // 13.6.
  EXPECT_NEAR(w.track.GetTrackTemperature(), 10.0f + (target - 10.0f) * 100.0f * 0.002f, 1e-4);
  w.conditions.trackTemperature = 10.0f;
  // At 500 s the factor 500 * 0.002 reaches 1, so the temperature lands on the target instead of
  // passing it.
  w.Advance(500.0f, 0.0f, 4);
  EXPECT_NEAR(w.track.GetTrackTemperature(), target, 1e-4);
  // Keyframes are interpolated at the weather time; the cursor only moves forward.
  WeatherKeyframe *k = new WeatherKeyframe;
  k->time = 100.0f;
  k->ambientTemperature = 30.0f;
  k->conditions = 1.0f;
  w.keyframes->next = k;
  // The list was linked by hand, so the cursor must be set by hand too; Advance starts from it.
  w.current = w.keyframes;
  // Time 50 is halfway between the keyframes at 0 and 100: ambient (20 + 30) / 2 = 25 and
  // conditions (0.2 + 1.0) / 2 = 0.6, below the 0.7 where rain begins.
  w.Advance(1.0f, 50.0f, 0);
  EXPECT_NEAR(w.track.GetAmbientTemperature(), 25.0f, 1e-4);
  EXPECT_FLOAT_EQ(w.track.GetRainIntensity(), 0.0f);  // halfway: 0.6, clear
  w.Advance(1.0f, 150.0f, 0);
  EXPECT_EQ(w.current, k);
  EXPECT_NEAR(w.track.GetRainIntensity(), 1.0f, 1e-5);
  // Time 10 lies before k, yet the cursor stays on k. Going back in time needs the cursor reset by
  // the caller.
  w.Advance(1.0f, 10.0f, 0);
  EXPECT_EQ(w.current, k);
}

TEST_F(WeatherRun, RecordsPackAsTheyTravel) {
  WeatherConditions c;
  c.cloudCover = 1.0f, c.rainIntensity = 0.5f, c.onPathWetness = 0.5f, c.offPathWetness = 0.75f;
  c.ambientTemperature = 20.0f, c.trackTemperature = 22.0f;
  uint8_t bytes[WEATHER_RECORD_BYTES];
  c.Pack(bytes);
  // Fractions are scaled by 65535 and cut, low byte first: 0.5 gives 32767, sent as ff 7f.
  // Temperatures are in 1/128 degree: 20 * 128 = 2560 = 0x0a00.
  const uint8_t expected[WEATHER_RECORD_BYTES] = {0xff, 0xff, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0xbf, 0x00, 0x0a, 0x00, 0x0b};
  EXPECT_EQ(memcmp(bytes, expected, sizeof bytes), 0);
  WeatherConditions back;
  back.Unpack(bytes);
  // The cut loses a little on the way: 32767 / 65535 = 0.499992, so a round trip is close but not
  // exact.
  EXPECT_NEAR(back.rainIntensity, 0.499992f, 1e-6);
  EXPECT_FLOAT_EQ(back.trackTemperature, 22.0f);
  // Temperatures beyond any weather are held at the ends when received.
  const uint8_t hot[WEATHER_RECORD_BYTES] = {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0x7f, 0x00, 0x80};
  back.Unpack(hot);
  // 0x7fff would be 255.99 degrees and 0x8000, read as signed, -256; they are held at 80 and -50.
  EXPECT_FLOAT_EQ(back.ambientTemperature, 80.0f);
  EXPECT_FLOAT_EQ(back.trackTemperature, -50.0f);
}

// The authority steps once a second, sends at the first tick, then on a change of the bytes or
// when over 2.5 s passed: every third tick while nothing changes.
TEST_F(WeatherRun, TickSendsAtFirstThenEveryThirdUnchangedTick) {
  playerFile.weather[GAMETYPE_CURRENT].value = WEATHER_DRY;
  Weather w;
  ASSERT_EQ(w.Restart(false), 0);
  // A settled track: nothing moves from step to step.
  w.conditions.trackTemperature = 20.0f + 2.0f + 7.0f * 0.8f;
  std::string sends;
  // 48 frames of 0.25 s make 12 s of game time, enough for the seven ticks compared below.
  for (int f = 0; f < 12 * 4; ++f) {
    const int steps = w.steps, sent = w.sentCount;
    Frame(w, 0.25);
    // Frames without a weather step add nothing, so the string has one character per tick: S when
    // that tick sent conditions, a dot when it did not.
    if (w.steps != steps) sends += w.sentCount != sent ? 'S' : '.';
  }
  // Two seconds after a send is not over 2.5, three seconds is, hence two silent ticks between
  // sends.
  EXPECT_EQ(sends.substr(0, 7), "S..S..S");
  // The first tick sends the sky set (class 2 type 5: three names) and the conditions follow at
  // once; the conditions records are class 2 type 4, owner 255, at the game time.
  ASSERT_GT(outgoingRecords.end, 1);
  EXPECT_EQ(outgoingRecords.records[0].GetClass(), RECORD_EFFECT);
  EXPECT_EQ(outgoingRecords.records[0].GetType(), WEATHER_RECORD_SKY);
  EXPECT_EQ(outgoingRecords.records[0].GetLength(), 27);
  const PackedRecord &r = outgoingRecords.records[1];
  EXPECT_EQ(r.GetClass(), RECORD_EFFECT);
  EXPECT_EQ(r.GetType(), WEATHER_RECORD_CONDITIONS);
  EXPECT_EQ(r.GetOwner(), RECORD_NO_OWNER);
  EXPECT_EQ(r.GetLength(), WEATHER_RECORD_BYTES);
  // A client never steps or sends.
  ClearQueue();
  game.authority = 2;
  const int steps = w.steps;
  // Five seconds of frames would hold several ticks for the authority, so unchanged counters show
  // that authority 2 stops both stepping and sending.
  for (int f = 0; f < 20; ++f) Frame(w, 0.25);
  EXPECT_EQ(w.steps, steps);
  EXPECT_EQ(outgoingRecords.end, 0);
}

TEST_F(WeatherRun, ReceivedConditionsJumpOrEaseAndAreIgnoredByTheAuthority) {
  Weather w;
  game.authority = 2;
  // The header's length is given apart from the payload, which is packed in full each time. That
  // lets the test claim a short record without building one.
  const auto receive = [&w](float cloud, int length) {
    PackedRecord r{};
    WeatherConditions c;
    c.cloudCover = cloud;
    c.onPathWetness = 0.4f;
    c.Pack(r.payload);
    r.header = PackedRecord::MakeHeader(RECORD_EFFECT, WEATHER_RECORD_CONDITIONS, length, RECORD_NO_OWNER, 6, 0);
    w.ApplyNetworkConditions(r);
  };
  w.smoothedCloudCover = w.conditions.cloudCover = 0.1f;
  receive(0.9f, WEATHER_RECORD_BYTES);
  Frame(w, 0.1);
  // After only 0.1 s the smoothed value has gone all the way from 0.1 to 0.9, so this record was
  // taken as a jump.
  EXPECT_NEAR(w.smoothedCloudCover, 0.9f, 1e-4);
  EXPECT_NEAR(w.track.GetWetnessAtOffset(0.75f), 0.4f, 1e-4);  // the profile follows

  // Only the smoothed value is put back; the received conditions stay. The next record must then
  // be eased from 0.1 towards 0.5.
  w.smoothedCloudCover = 0.1f;
  receive(0.5f, WEATHER_RECORD_BYTES);
  Frame(w, 1.0);
  // One second in, the value must be clearly between the ends; the frame after it, two seconds in,
  // must have arrived at 0.5.
  EXPECT_GT(w.smoothedCloudCover, 0.15f);
  EXPECT_LT(w.smoothedCloudCover, 0.45f);
  Frame(w, 1.0);
  EXPECT_NEAR(w.smoothedCloudCover, 0.5f, 1e-4);

  // Short records are dropped; the authority keeps its own weather.
  receive(0.0f, 11);
  // Eleven bytes is one short of a full conditions record, so the cloud cover of 0 it carries must
  // not show.
  EXPECT_NEAR(w.conditions.cloudCover, 0.5f, 1e-4);
  game.authority = 3;
  receive(0.0f, WEATHER_RECORD_BYTES);
  EXPECT_NEAR(w.conditions.cloudCover, 0.5f, 1e-4);

  PackedRecord flash{};
  // The length is 0 although the payload byte is set: the header's length decides, so no flash may
  // start. With length 1 the same byte, 255, gives a full flash of 1.0.
  flash.header = PackedRecord::MakeHeader(RECORD_EFFECT, WEATHER_RECORD_FLASH, 0, RECORD_NO_OWNER, 6, 0);
  flash.payload[0] = 255;
  w.ApplyNetworkFlash(flash);
  EXPECT_EQ(w.flash, 0.0f);
  flash.header = PackedRecord::MakeHeader(RECORD_EFFECT, WEATHER_RECORD_FLASH, 1, RECORD_NO_OWNER, 6, 0);
  w.ApplyNetworkFlash(flash);
  EXPECT_FLOAT_EQ(w.flash, 1.0f);
}

TEST_F(WeatherRun, ClientsMayNotSendWeather) {
  PackedRecord r{};
  // Each row is class, type and whether a client may send it. Type 0 of both classes passes, so
  // the check must refuse by type and not block a whole class.
  for (auto [c, t, passes] : {std::tuple{RECORD_EFFECT, 4, false}, std::tuple{RECORD_EFFECT, 5, false},
                              std::tuple{RECORD_EFFECT, 6, false}, std::tuple{RECORD_SOUND, 1, false},
                              std::tuple{RECORD_EFFECT, 0, true}, std::tuple{RECORD_SOUND, 0, true}}) {
    r.header = PackedRecord::MakeHeader(c, t, 12, 3, 6, 0);
    // Everything but class and type is the same in each round, so a different result can come only
    // from those two.
    EXPECT_EQ(recordCheck.PassesFromClient(r, 7, 3), passes) << c << "/" << t;
  }
  // recordCheck is a global, so anything it noted about these records is cleared before other
  // tests use it.
  recordCheck.Reset();
}

TEST_F(WeatherRun, OutlookAndForecast) {
  Weather w;
  // Without keyframes the record decides.
  EXPECT_EQ(w.GetCurrentOutlook(), 1);
  w.SetConditions(0.8f);  // rain 0.33
  EXPECT_EQ(w.GetCurrentOutlook(), 2);
  // Conditions 0.95 mean rain (0.95 - 0.7) * 3.3333 = 0.83, which falls in the heaviest of the
  // outlooks seen here, 3.
  w.SetConditions(0.95f);
  EXPECT_EQ(w.GetForecast(), 3);
  // Rain from the start, easing off between 4000 and 6000 s.
  float times[3] = {0, 4000, 6000}, values[3] = {0.95f, 0.95f, 0.2f};
  WeatherKeyframe **tail = &w.keyframes;
  for (int i = 0; i < 3; ++i) {
    *tail = new WeatherKeyframe;
    (*tail)->time = times[i];
    (*tail)->conditions = values[i];
    tail = &(*tail)->next;
  }
  w.current = w.keyframes;
  // The outlook looks at the keyframe in force and the next one only.
  struct Case {
    int keyframe;
    double at;
    int outlook;
  };
  // With keyframe 0 in force, time 5000 still gives 3, because it and its next are both 0.95. With
  // keyframe 1 the same time is halfway to the dry one: (0.95 + 0.2) / 2 = 0.575, so 1.
  for (Case c : {Case{0, 0.0, 3}, Case{0, 3000.0, 3}, Case{0, 5000.0, 3}, Case{1, 5000.0, 1}, Case{1, 7000.0, 1},
                 Case{2, 9000.0, 1}}) {
    // The cursor is placed by hand because these calls run no weather step, which is what moves
    // it.
    w.current = c.keyframe == 0 ? w.keyframes : c.keyframe == 1 ? w.keyframes->next : w.keyframes->next->next;
    frameClocks.gameClock = c.at;
    EXPECT_EQ(w.GetCurrentOutlook(), c.outlook) << c.keyframe << " " << c.at;
  }
  w.current = w.keyframes;
  // A race looks 5400 s ahead: up to the first keyframe past that, the dry one; another
  // session 3000 s, which ends at the keyframe at 4000 s.
  frameClocks.gameClock = 0.0;
  w.forecastBias = 0.0f;
  game.sessionKind = SESSION_RACE;
  // The result is the midpoint of 0.95 and 0.2, 0.575. A mean over all three keyframes would be
  // 0.7 instead.
  EXPECT_EQ(w.GetForecast(), 1);  // (0.2 + 0.95) / 2
  w.forecastBias = 0.05f;
  // A bias of 0.05 is enough to lift the same keyframes from forecast 1 to 2.
  EXPECT_EQ(w.GetForecast(), 2);
  game.sessionKind = SESSION_PRACTICE1;
  // The shorter look ahead never reaches the dry keyframe, so only the two values of 0.95 count.
  EXPECT_EQ(w.GetForecast(), 3);
}

TEST_F(WeatherRun, WordsAndNumbersOfTheFile) {
  struct Case {
    // The three parsers share one signature, so a single table can drive them all.
    bool (*parse)(const char *, float &);
    const char *text;
    bool ok;
    float value;
  };
  // Plain numbers for conditions are percentages held to 0..1: 42.5 gives 0.425 and 150 gives 1.0.
  // Temperatures are taken as they stand, so -3 stays -3. Unknown words, trailing letters, nan and
  // empty text are refused.
  for (const Case &c : {Case{ParseConditions, "Drizzle", true, 0.73f}, Case{ParseConditions, "monsoon", true, 0.97f},
                        Case{ParseConditions, "150", true, 1.0f}, Case{ParseConditions, "-5", true, 0.0f},
                        Case{ParseConditions, "42.5", true, 0.425f}, Case{ParseConditions, "sunny", false, 0},
                        Case{ParseConditions, "12abc", false, 0}, Case{ParseConditions, "nan", false, 0},
                        Case{ParseWetness, "Damp", true, 0.25f}, Case{ParseWetness, "Soaked", true, 0.75f},
                        Case{ParseTemperature, "Hot", true, 32.5f}, Case{ParseTemperature, "-3", true, -3.0f},
                        Case{ParseTemperature, "", false, 0}}) {
    float v = -1;
    EXPECT_EQ(c.parse(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(v, c.value, 1e-6) << c.text;
    }
  }
  // Start times are seconds on one clock for the whole event: 129600 is 36 hours, and 396000 is
  // 110 hours, or four days and 14 hours.
  EXPECT_FLOAT_EQ(SessionStartTime(SESSION_TESTDAY), 129600.0f);
  EXPECT_FLOAT_EQ(SessionStartTime(SESSION_WARMUP), 379800.0f);
  EXPECT_FLOAT_EQ(SessionStartTime(SESSION_RACE), 396000.0f);
}

TEST_F(WeatherRun, ReadsTheSessionsBlockAndItsVariant) {
  // The number after Race picks a variant by time scale: 100 for normal pace, 25 for four times
  // the pace (100 / 4).
  const std::string path = Write("w.txt",
                                 "Weather\n{\n Qualify1\n {\n  Conditions=Clear\n }\n Race=100\n {\n"
                                 "  Conditions=Drizzle\n  OnPathWetness=Wet\n  OffPathWetness=Damp\n  AmbientTemp=Warm\n"
                                 "  Minute=10\n  {\n   Conditions=Rain\n  }\n  Lap=3\n  {\n   AmbientTemp=10\n  }\n"
                                 "  TrackTemp=40\n  Minute=99\n  {\n  }\n }\n Race 25\n {\n  Conditions=150\n }\n}\n");
  Weather w;
  game.sessionKind = SESSION_RACE;
  playerFile.timeScaleFactor.value = 1.0f;
  aiDatabase.estimatedLapTime = 2000.0f;  // out of range: 92 s a lap
  ASSERT_EQ(w.LoadWeatherFile(path.c_str()), 0);
  ASSERT_NE(w.keyframes, nullptr);
  EXPECT_FLOAT_EQ(w.keyframes->conditions, 0.73f);
  EXPECT_FLOAT_EQ(w.track.GetRainIntensity(), (0.73f - 0.7f) * 3.3333333f);
  EXPECT_FLOAT_EQ(w.track.GetOnPathWetness(), 0.5f);
  // Damp alone would be 0.25, but the off-path value is raised to the on-path 0.5.
  EXPECT_FLOAT_EQ(w.track.GetOffPathWetness(), 0.5f);
  EXPECT_FLOAT_EQ(w.track.GetAmbientTemperature(), 26.25f);
  EXPECT_FLOAT_EQ(w.track.GetTrackTemperature(), 40.0f);  // TrackTemp wins over ambient + 2
  // Minute 10, then the lap keyframe at 276 s, which is not later: skipped; the list ends at
  // TrackTemp, so minute 99 is not read.
  const WeatherKeyframe *k = w.keyframes->next;
  ASSERT_NE(k, nullptr);
  // Minute 10 is 600 s from the start of the session, not on the event clock.
  EXPECT_FLOAT_EQ(k->time, 600.0f);
  EXPECT_FLOAT_EQ(k->conditions, 0.85f);
  EXPECT_EQ(k->next, nullptr);

  // At four times the pace the 25 variant wins; a test day searches practice, qualifying, race.
  playerFile.timeScaleFactor.value = 4.0f;
  // Loading again into the same object replaces the earlier keyframes, so the first one now comes
  // from the other variant: 150 held to 1.0.
  ASSERT_EQ(w.LoadWeatherFile(path.c_str()), 0);
  EXPECT_FLOAT_EQ(w.keyframes->conditions, 1.0f);
  game.sessionKind = SESSION_TESTDAY;
  ASSERT_EQ(w.LoadWeatherFile(path.c_str()), 0);
  // The file has no TestDay or practice block, so the search ends at Qualify1, whose Clear is 0.6.
  EXPECT_FLOAT_EQ(w.keyframes->conditions, 0.6f);
}

TEST_F(WeatherRun, MalformedFilesAreSkippedWithOneTrace) {
  Weather w;
  game.sessionKind = SESSION_RACE;
  aiDatabase.estimatedLapTime = 100.0f;
  TraceLines trace;
  const std::string longLine(2000, 'x');
  const std::string path = Write("bad.txt", "Weather\n{\n Race\n {\n  Conditions=sunny\n  " + longLine +
                                                "\n  AmbientTemp=Hot\n  Minute=-1\n  {\n  }\n  Minute=inf\n  {\n  }\n"
                                                "  Minute=5\n  {\n   Conditions=Rain\n  }\n  Minute=5\n  {\n  }\n }\n}\n");
  ASSERT_EQ(w.LoadWeatherFile(path.c_str()), 0);
  // A bad word leaves the default of 0.2 in place and the load still succeeds.
  EXPECT_FLOAT_EQ(w.keyframes->conditions, 0.2f);
  // This key follows the 2000-character line, so reading must pick up again at the next line
  // rather than in the middle of the long one.
  EXPECT_FLOAT_EQ(w.track.GetAmbientTemperature(), 32.5f);
  ASSERT_NE(w.keyframes->next, nullptr);
  // Minutes -1 and inf are dropped. The first Minute=5 gives 300 s; the second is not later than
  // it and is dropped as well.
  EXPECT_FLOAT_EQ(w.keyframes->next->time, 300.0f);
  EXPECT_EQ(w.keyframes->next->next, nullptr);
  // Several entries are bad, but one load adds a single trace, so a broken file cannot flood the
  // log.
  EXPECT_EQ(trace.Take().size(), 1u);
  // Too many keyframes stop at 4096.
  std::string many = "Weather\n{\n Race\n {\n";
  for (int i = 1; i <= 5000; ++i) many += "  Minute=" + std::to_string(i) + "\n";
  many += " }\n}\n";
  ASSERT_EQ(w.LoadWeatherFile(Write("many.txt", many).c_str()), 0);
  int count = 0;
  for (const WeatherKeyframe *k = w.keyframes; k; k = k->next) ++count;
  // The count includes the block's own first keyframe, so 4095 of the 5000 minutes are kept.
  EXPECT_EQ(count, 4096);
  // No "Weather" node, no usable block, no file.
  EXPECT_EQ(w.LoadWeatherFile(Write("none.txt", "Sky\n{\n}\n").c_str()), -1);
  // A Weather node alone is not enough: a block with an unknown session name leaves nothing to
  // load.
  EXPECT_EQ(w.LoadWeatherFile(Write("empty.txt", "Weather\n{\n Mars\n {\n }\n}\n").c_str()), -1);
  EXPECT_EQ(w.LoadWeatherFile((dir / "absent.txt").string().c_str()), -1);
}

// A changeable session whose file cannot be used is dry.
TEST_F(WeatherRun, ChangeableWithoutAFileIsDry) {
  playerFile.weather[GAMETYPE_CURRENT].value = WEATHER_CHANGEABLE;
  Weather w;
  SafeCopy(w.filePath, (dir / "absent.txt").string().c_str());
  // Restart still reports success; the missing file only changes which weather is used.
  ASSERT_EQ(w.Restart(false), 0);
  ASSERT_NE(w.keyframes, nullptr);
  EXPECT_FLOAT_EQ(w.keyframes->conditions, 0.2f);
  EXPECT_EQ(w.storms, nullptr);
}

TEST_F(WeatherRun, WriterTextReadsBack) {
  Weather w;
  // One keyframe at the race's start, two in its first hour and one past the three-hour default.
  const float race = SessionStartTime(SESSION_RACE);
  // The writer takes times on the event clock, so the race keyframes are offset by the race's
  // start and come out as minutes within the race.
  float times[5] = {0.0f, race, race + 600.0f, race + 1800.0f, race + 4 * 3600.0f};
  float values[5] = {0.2f, 0.2f, 0.85f, 0.6f, 0.3f};
  WeatherKeyframe **tail = &w.keyframes;
  for (int i = 0; i < 5; ++i) {
    *tail = new WeatherKeyframe;
    (*tail)->time = times[i];
    (*tail)->ambientTemperature = 15.0f + float(i);
    (*tail)->conditions = values[i];
    tail = &(*tail)->next;
  }
  const std::string path = (dir / "weather.txt").string();
  ASSERT_EQ(w.WriteWeatherFile(path.c_str()), 0);
  const std::string text = Slurp(path);
  EXPECT_EQ(text.substr(0, 20), "Weather\n{\n TestDay\n ");
  const size_t race0 = text.find(" Race\n {\n");
  ASSERT_NE(race0, std::string::npos);
  // Race is the last block written, so the rest of the text from here belongs to it.
  const std::string raceBlock = text.substr(race0);
  EXPECT_NE(raceBlock.find("  Conditions=20.00\n"), std::string::npos) << raceBlock;
  // This is the third keyframe: 600 s after the start is minute 10, 0.85 is written as 85.00
  // percent, and its ambient is 15 + 2 = 17.
  EXPECT_NE(raceBlock.find("  Minute=10.00\n  {\n   Conditions=85.00\n   AmbientTemp=17.00\n  }\n"), std::string::npos)
      << raceBlock;
  EXPECT_NE(raceBlock.find("  Minute=30.00\n"), std::string::npos);
  EXPECT_EQ(raceBlock.find("  Minute=240.00\n"), std::string::npos);  // past the session
  EXPECT_EQ(text.substr(text.size() - 5), " }\n}\n");
  for (const char *name : {"TestDay", "Practice1", "Practice2", "Qualify1", "Qualify2", "Warmup", "Race"})
    EXPECT_NE(text.find(std::string(" ") + name + "\n {\n"), std::string::npos) << name;

  Weather back;
  game.sessionKind = SESSION_RACE;
  ASSERT_EQ(back.LoadWeatherFile(path.c_str()), 0);
  ASSERT_NE(back.keyframes->next, nullptr);
  // Reading back gives 600 s from the session's start, not the event time the keyframe was written
  // from.
  EXPECT_FLOAT_EQ(back.keyframes->next->time, 600.0f);
  EXPECT_FLOAT_EQ(back.keyframes->next->conditions, 0.85f);
  // A folder in the file's place: the write fails with its message.
  TraceLines trace;
  EXPECT_EQ(w.WriteWeatherFile(dir.string().c_str()), -1);
  const auto lines = trace.Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("Could not write to file"), std::string::npos);
}

TEST_F(WeatherRun, ClimateStepsByDayAndNightWithinTheJitter) {
  // A fixed seed makes the same climate in each run, so the limits below cannot fail by chance.
  randomSource.Seed(7);
  randomSource.Init();
  Weather w;
  w.GenerateClimate(0.0f, 362879.97f);
  int count = 0;
  const WeatherKeyframe *last = nullptr;
  for (const WeatherKeyframe *k = w.keyframes; k; k = k->next) {
    last = k;
    ++count;
    EXPECT_GE(k->conditions, 0.0f);
    EXPECT_LE(k->conditions, 1.0f);
    // Generated conditions keep out of the open band from 0.6 to 0.65.
    EXPECT_FALSE(k->conditions > 0.6f && k->conditions < 0.65f) << k->conditions;
    if (!k->next) break;
    const float gap = k->next->time - k->time;
    // The time of day where a gap starts decides its size. Between 8 and 16 hours it is 400 s give
    // or take 280, so 120 to 680; otherwise 1200 give or take 900, so 300 to 2100.
    const float u = std::fmod(k->time, 86400.0f);
    if (u > 28800.0f && u < 57600.0f) {
      EXPECT_GE(gap, 400.0f - 280.0f - 0.01f);
      EXPECT_LE(gap, 400.0f + 280.0f + 0.01f);
    } else {
      EXPECT_GE(gap, 1200.0f - 900.0f - 0.01f);
      EXPECT_LE(gap, 1200.0f + 900.0f + 0.01f);
    }
  }
  ASSERT_NE(last, nullptr);
  // The list must run past the requested end, so that every moment up to it has a next keyframe to
  // interpolate towards.
  EXPECT_GT(last->time, 362879.97f);
  EXPECT_EQ(w.keyframes->time, 0.0f);
  // On average a day holds 72 daytime and 48 other keyframes, near 500 over the 4.2 days; 300
  // leaves wide room for the jitter.
  EXPECT_GT(count, 300);
}

TEST_F(WeatherRun, StormsOnlyForHeavyRainAndSortedByTime) {
  playerFile.lightningProbability.value = 1.5f;
  playerFile.thunderProbability.value = 1.5f;
  struct Case {
    int choice;
    float rain;
    bool storms;
  };
  for (Case c : {Case{WEATHER_DRY, 0, false}, Case{WEATHER_RAINING, 0.5f, false}, Case{WEATHER_RAINING, 1.0f, true},
                 Case{WEATHER_MONSOON, 0, true}}) {
    playerFile.weather[GAMETYPE_CURRENT].value = c.choice;
    playerFile.rainIntensity.value = c.rain;
    playerFile.settingsType.value = GAMETYPE_QUICKRACE;
    // Seeding inside the loop gives each case the same random sequence, whatever the cases before
    // it used up.
    randomSource.Seed(3);
    randomSource.Init();
    Weather w;
    ASSERT_EQ(w.Restart(false), 0);
    EXPECT_EQ(w.storms != nullptr, c.storms) << c.choice << " " << c.rain;
    // Equal times are allowed: lightning and thunder may fall on the same moment.
    for (const StormEvent *e = w.storms; e && e->next; e = e->next) EXPECT_LE(e->time, e->next->time);
    for (const StormEvent *e = w.storms; e; e = e->next) {
      EXPECT_GT(e->value, 0.0f);
      EXPECT_LE(e->value, 1.0f);
    }
    // The planning leaves the session's start weather as it was.
    if (c.choice == WEATHER_MONSOON) {
      // Monsoon is conditions 0.97, so rain is (0.97 - 0.7) * 3.3333 = 0.9.
      EXPECT_NEAR(w.track.GetRainIntensity(), 0.9f, 1e-5);
    }
  }
  // Raining at 0 rain: full cloud, no rain yet, no storm.
  playerFile.weather[GAMETYPE_CURRENT].value = WEATHER_RAINING;
  playerFile.rainIntensity.value = 0.0f;
  Weather w;
  ASSERT_EQ(w.Restart(false), 0);
  // 0.7 is exactly where rain begins, so (0.7 - 0.7) * 3.3333 is still zero.
  EXPECT_FLOAT_EQ(w.keyframes->conditions, 0.7f);
  EXPECT_EQ(w.storms, nullptr);
}

TEST_F(WeatherRun, StormEventsAreSentOneAFrame) {
  playerFile.weather[GAMETYPE_CURRENT].value = WEATHER_MONSOON;
  Weather w;
  ASSERT_EQ(w.Restart(false), 0);
  // Restart may have planned storms of its own; they are dropped so that only the two events below
  // can be sent.
  w.ClearStorms();
  // Both events are due at 1.0 s, so only the rule of one event a frame can keep them apart.
  w.storms = new StormEvent{1.0f, STORM_LIGHTNING, 1.0f, new StormEvent{1.0f, STORM_THUNDER, 0.5f, nullptr}};
  w.nextStorm = w.storms;
  Frame(w, 0.5);
  EXPECT_EQ(w.nextStorm, w.storms);
  // Records queued by the restart and the first frame are cleared, so the count below covers this
  // frame only.
  ClearQueue();
  Frame(w, 0.75);
  ASSERT_EQ(outgoingRecords.end, 1);
  EXPECT_EQ(outgoingRecords.records[0].GetClass(), RECORD_EFFECT);
  EXPECT_EQ(outgoingRecords.records[0].GetType(), WEATHER_RECORD_FLASH);
  EXPECT_EQ(outgoingRecords.records[0].payload[0], 255);
  ClearQueue();
  // The thunder was already due in the frame before. It goes out now, and 0.5 * 255 = 127.5 is cut
  // to 127.
  Frame(w, 0.01);
  ASSERT_EQ(outgoingRecords.end, 1);
  EXPECT_EQ(outgoingRecords.records[0].GetClass(), RECORD_SOUND);
  EXPECT_EQ(outgoingRecords.records[0].GetType(), 1);
  EXPECT_EQ(outgoingRecords.records[0].payload[0], 127);
  EXPECT_EQ(w.nextStorm, nullptr);
}

TEST(KeyedList, SortsAscendingWithEqualKeysFromTheSecondHalfFirst) {
  struct Node {
    float key;
    int id;
    Node *next;
  };
  Node nodes[6] = {{3, 0, nullptr}, {1, 1, nullptr}, {2, 2, nullptr}, {2, 3, nullptr}, {0, 4, nullptr}, {1, 5, nullptr}};
  // Links the first five nodes; the sixth keeps its null next and ends the list.
  for (int i = 0; i < 5; ++i) nodes[i].next = &nodes[i + 1];
  Node *sorted = SortListByKey(&nodes[0], [](const Node *n) { return n->key; });
  std::string order;
  for (Node *n = sorted; n; n = n->next) order += char('0' + n->id);
  // Keys 3,1,2 | 2,0,1: of the equal 1s and 2s, those of the second half come first.
  EXPECT_EQ(order, "451320");
  // The cast gives the template a node type to work with, which a bare nullptr does not have. An
  // empty list comes back as null.
  EXPECT_EQ(SortListByKey(static_cast<Node *>(nullptr), [](const Node *n) { return n->key; }), nullptr);
}

TEST_F(WeatherRun, SnapshotRebuildsKeyframesFromNow) {
  frameClocks.gameClock = 100.0;
  playerFile.weather[GAMETYPE_CURRENT].value = WEATHER_DRY;
  Weather w;
  WeatherConditions saved;
  saved.onPathWetness = 0.3f;
  saved.offPathWetness = 0.6f;
  saved.trackTemperature = 31.0f;
  // Each triple is seconds from now, ambient temperature and conditions.
  const float triples[6] = {60.0f, 18.0f, 0.9f, 120.0f, 17.0f, 0.2f};
  w.RestoreFromSnapshot(19.0f, 0.5f, triples, 2, saved);
  ASSERT_NE(w.keyframes, nullptr);
  EXPECT_FLOAT_EQ(w.keyframes->time, 100.0f);
  EXPECT_FLOAT_EQ(w.keyframes->conditions, 0.5f);
  ASSERT_NE(w.keyframes->next, nullptr);
  // The offsets are added to the clock at restore time: 100 + 60 = 160.
  EXPECT_FLOAT_EQ(w.keyframes->next->time, 160.0f);
  EXPECT_FLOAT_EQ(w.keyframes->next->next->conditions, 0.2f);
  EXPECT_EQ(w.current, w.keyframes);
  EXPECT_FLOAT_EQ(w.track.GetTrackTemperature(), 31.0f);
  // Offset 5 is well off the line, so it reads the saved off-path wetness: the profile is rebuilt
  // from the snapshot too.
  EXPECT_NEAR(w.track.GetWetnessAtOffset(5.0f), 0.6f, 1e-6);
  EXPECT_EQ(w.storms, nullptr);  // dry
}

TEST_F(WeatherRun, RunWordsSetTheWorkingCopyOrAreRefused) {
  struct Case {
    const char *line;
    int choice;
    float rain;
    size_t traces;
  };
  // -1 means the word was not given or was refused, and each refusal leaves one trace. "terrain=4"
  // ends in "rain=4" but must not match, so a word counts only from its beginning.
  for (const Case &c : {Case{"skipoptions weather=3 rain=0.5", 3, 0.5f, 0}, Case{"weather=0", 0, -1, 0},
                        Case{"weather=4", -1, -1, 1}, Case{"weather=2x rain=nan", -1, -1, 2},
                        Case{"rain=1.5", -1, -1, 1}, Case{"terrain=4", -1, -1, 0}, Case{"", -1, -1, 0}}) {
    TraceLines trace;
    Weather w;
    w.ParseCommandLine(c.line);
    EXPECT_EQ(w.runChoice, c.choice) << c.line;
    EXPECT_FLOAT_EQ(w.runRain, c.rain) << c.line;
    EXPECT_EQ(trace.Take().size(), c.traces) << c.line;
  }
  Weather w;
  w.ParseCommandLine("weather=3 rain=0.25");
  playerFile.weather[GAMETYPE_CURRENT].value = WEATHER_DRY;
  // Parsing alone leaves the player file as it was; this call copies the words over the dry
  // setting. TearDown restores both values.
  w.ApplyRunWords();
  EXPECT_EQ(playerFile.weather[GAMETYPE_CURRENT].value, WEATHER_MONSOON);
  EXPECT_FLOAT_EQ(playerFile.rainIntensity.value, 0.25f);
}

}  // namespace
