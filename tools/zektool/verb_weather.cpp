// zektool weather: what a weather file gives a session, and the session's weather run on a
// game clock without the game: the weather steps, the records they send and the storms.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "race/aidatabase.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/random.h"
#include "tools/zektool/zektool.h"
#include "vehicle/dynman.h"

using namespace ktrn;

namespace {

// Passed to ZekFail as an argument of "%s", so the text itself is not read as a format string.
const char kUsage[] =
    "usage: zektool weather read FILE --session KIND [--tsf F] [--laptime S]\n"
    "       zektool weather run [--choice N] [--rain F] [--file F --session KIND] [--cars C] [--tsf F] [--seconds S] "
    "[--step S] [--seed N]";

// Accepts the text only if strtod consumes the whole of it, so "" and "1.5s" fail. The isfinite
// test is what stops "nan", which would slip past both range comparisons. The range is checked on
// the double before narrowing, and out keeps its old value on failure.
bool ParseFloat(const char *text, float lo, float hi, float &out) {
  char *end = nullptr;
  const double v = strtod(text, &end);
  if (end == text || *end != 0 || !std::isfinite(v) || v < lo || v > hi) return false;
  out = float(v);
  return true;
}

// A session kind by its key name ("Race") or number (0 test day .. 6 race).
bool ParseSession(const char *text, int &out) {
  // Names are tried before numbers; text that matches no name must then be a whole number within
  // the same range.
  for (int k = SESSION_TESTDAY; k <= SESSION_RACE; ++k)
    if (CompareNoCase(text, SessionKindName(k, false, true)) == 0) {
      out = k;
      return true;
    }
  long v;
  if (!ZekParseWhole(text, SESSION_TESTDAY, SESSION_RACE, v)) return false;
  out = int(v);
  return true;
}

void PrintConditions(const Weather &w) {
  const WeatherConditions &c = w.conditions;
  printf("cloud %.6g rain %.6g on %.6g off %.6g ambient %.6g track %.6g", double(c.cloudCover),
         double(c.rainIntensity), double(c.onPathWetness), double(c.offPathWetness), double(c.ambientTemperature),
         double(c.trackTemperature));
}

// The verb is argv[0] and "read" is argv[1], so options start at 2. An option standing last has no
// value, matches no branch and ends in the usage message, as does a second file name.
int Read(int argc, char **argv) {
  const char *file = nullptr;
  // -1 means --session was not given; it is required here, whereas Run falls back to a race.
  int session = -1;
  float tsf = 1.0f, lapTime = 92.0f;
  for (int i = 2; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!strcmp(argv[i], "--session") && hasValue) {
      // The ++i inside the condition has already moved on to the value, so argv[i] in the message
      // is the rejected text and not the option.
      if (!ParseSession(argv[++i], session)) return ZekFail("--session takes a session kind, not \"%s\"", argv[i]);
    } else if (!strcmp(argv[i], "--tsf") && hasValue) {
      if (!ParseFloat(argv[++i], 0.001f, 1000.0f, tsf)) return ZekFail("--tsf takes a number above 0, not \"%s\"", argv[i]);
    } else if (!strcmp(argv[i], "--laptime") && hasValue) {
      if (!ParseFloat(argv[++i], 0.0f, 1e6f, lapTime)) return ZekFail("--laptime takes seconds, not \"%s\"", argv[i]);
    } else if (!file && argv[i][0] != '-') {
      file = argv[i];
    } else {
      return ZekFail("%s", kUsage);
    }
  }
  if (!file || session < 0) return ZekFail("%s", kUsage);
  // LoadWeatherFile gets nothing but the path, so the options can reach it only through these
  // globals and must be stored before the call.
  game.sessionKind = session;
  playerFile.timeScaleFactor.value = tsf;
  aiDatabase.estimatedLapTime = lapTime;
  Weather w;
  if (w.LoadWeatherFile(file) != 0) return ZekFail("no usable weather for the session in %s", file);
  // The start conditions are those of the first keyframe, which the loop below prints again as its
  // first row.
  printf("start conditions %.6g ", double(w.keyframes->conditions));
  PrintConditions(w);
  printf("\n");
  for (const WeatherKeyframe *k = w.keyframes; k; k = k->next)
    printf("keyframe %.6g %.6g %.6g\n", double(k->time), double(k->ambientTemperature), double(k->conditions));
  return 0;
}

int Run(int argc, char **argv) {
  long choice = -1, cars = 0, seed = 1;
  float rain = 0.0f, seconds = 60.0f, step = 0.5f, tsf = 1.0f;
  int session = SESSION_RACE;
  const char *file = nullptr;
  for (int i = 2; i < argc; ++i) {
    const char *a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!strcmp(a, "--choice") && hasValue) {
      if (!ZekParseWhole(argv[++i], 0, 3, choice)) return ZekFail("--choice takes 0..3, not \"%s\"", argv[i]);
    } else if (!strcmp(a, "--rain") && hasValue) {
      if (!ParseFloat(argv[++i], 0.0f, 1.0f, rain)) return ZekFail("--rain takes 0..1, not \"%s\"", argv[i]);
    } else if (!strcmp(a, "--file") && hasValue) {
      file = argv[++i];
    } else if (!strcmp(a, "--session") && hasValue) {
      if (!ParseSession(argv[++i], session)) return ZekFail("--session takes a session kind, not \"%s\"", argv[i]);
    } else if (!strcmp(a, "--cars") && hasValue) {
      if (!ZekParseWhole(argv[++i], 0, 16, cars)) return ZekFail("--cars takes 0..16, not \"%s\"", argv[i]);
    } else if (!strcmp(a, "--tsf") && hasValue) {
      if (!ParseFloat(argv[++i], 1.0f, 600.0f, tsf)) return ZekFail("--tsf takes 1..600, not \"%s\"", argv[i]);
    } else if (!strcmp(a, "--seconds") && hasValue) {
      if (!ParseFloat(argv[++i], 0.0f, 1e6f, seconds)) return ZekFail("--seconds takes seconds, not \"%s\"", argv[i]);
    } else if (!strcmp(a, "--step") && hasValue) {
      if (!ParseFloat(argv[++i], 0.001f, 0.5f, step)) return ZekFail("--step takes 0.001..0.5 s, not \"%s\"", argv[i]);
    } else if (!strcmp(a, "--seed") && hasValue) {
      if (!ZekParseWhole(argv[++i], 0, 0xFFFFFFFFl, seed)) return ZekFail("--seed takes a whole number, not \"%s\"", argv[i]);
    } else {
      return ZekFail("%s", kUsage);
    }
  }
  // An explicit --choice wins over the default, even next to --file.
  if (choice < 0) choice = file ? WEATHER_CHANGEABLE : WEATHER_DRY;
  // Seeding comes before Restart and the frame loop, so random draws made there follow --seed; the
  // default of 1 makes plain runs repeat.
  randomSource.Seed(uint32_t(seed));
  randomSource.Init();
  game.authority = 3;
  game.sessionKind = session;
  playerFile.weather[GAMETYPE_CURRENT].value = int(choice);
  playerFile.rainIntensity.value = rain;
  playerFile.timeScaleFactor.value = tsf;
  playerFile.timeScaledWeather[GAMETYPE_CURRENT].value = 1;
  // Only the count of cars is set; no car is created here.
  dynMan.usedCount = int(cars);
  frameClocks.gameClock = 0.0;
  frameClocks.gameFrameTime = 0.0;
  Weather &w = weather;
  if (file) SafeCopy(w.filePath, file);
  w.Restart(false);
  // Drops what Restart queued, so that the first frame reports only its own records.
  outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0;
  // Rounds to the nearest whole frame: 60 s at 0.5 s gives 120 frames, while 1 s at 0.3 s gives 3
  // and stops at 0.9 s.
  const long frames = std::lround(double(seconds) / double(step));
  for (long f = 0; f < frames; ++f) {
    // The clock moves before Update, so the first frame runs at one step and not at 0.
    frameClocks.gameFrameTime = step;
    frameClocks.gameClock += step;
    // Update need not take a weather step in every frame; comparing the counters before and after
    // shows whether it did and how much it sent.
    const int before = w.steps, sentBefore = w.sentCount;
    w.Update();
    if (w.steps != before) {
      printf("t %.6g ", frameClocks.gameClock);
      PrintConditions(w);
      printf(" dry %.6g sent %d\n", double(w.dryLine), w.sentCount - sentBefore);
    }
    // This scan runs in every frame, whether or not a weather step was printed.
    for (int r = 0; r < outgoingRecords.end; ++r) {
      const PackedRecord &record = outgoingRecords.records[r];
      const bool flash = record.GetClass() == RECORD_EFFECT && record.GetType() == WEATHER_RECORD_FLASH;
      const bool thunder = record.GetClass() == RECORD_SOUND && record.GetType() == 1;
      // The value is the first payload byte as a fraction of 255: 51 prints as 0.2.
      if (flash || thunder)
        printf("storm t %.6g kind %d value %.6g\n", double(record.value), flash ? STORM_LIGHTNING : STORM_THUNDER,
               double(record.payload[0]) / 255.0);
    }
    // Emptied after each frame, or the next scan would print the same storm records again.
    outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0;
  }
  w.Post();
  return 0;
}

}  // namespace

int VerbWeather(int argc, char **argv) {
  if (argc >= 2 && !strcmp(argv[1], "read")) return Read(argc, argv);
  if (argc >= 2 && !strcmp(argv[1], "run")) return Run(argc, argv);
  return ZekFail("%s", kUsage);
}
