// The session's weather from outside: the weather file (written from a generated climate, or
// by hand with weather words), the climate generator and the storms planned from the showers.
#include <cfloat>
#include <cstdarg>
#include <string>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "engine/str.h"
#include "platform/sys_atomic.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "multiplayer/keyedlist.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "race/aidatabase.h"
#include "shell/game.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"

namespace ktrn {

namespace {

// Exclusive upper bound of the writer's loop, which starts at SESSION_TESTDAY: a kind numbered 7
// or more would get no block in the written file.
constexpr int kSessionKinds = 7;
// Counts the keyframe made from the block's own values too, so a block adds at most 4095 from its
// Minute and Lap entries.
constexpr int kMaxKeyframesPerBlock = 4096;
// A weather file is a few kilobytes; this many nodes is far past any real one and keeps a
// broken or hostile file from growing the tree without bound.
constexpr int kMaxNodes = 65536;
constexpr float kPi = 3.14159265f;

// A NaN fails both comparisons and comes back as NaN; the bounds do not catch it.
float WeatherfileClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The value is in its final unit, a fraction from 0 to 1 or degrees, so it is used as it stands
// and not divided by 100 like a typed percentage.
struct Word {
  const char *word;
  float value;
};

// Fractions on the same scale as typed percentages: "Rain" and "85" both give 0.85.
const Word kConditionWords[] = {{"Best", 0.020000001f}, {"Nice", 0.2f},  {"Clear", 0.6f},
                                {"Drizzle", 0.73f},      {"Rain", 0.85f}, {"Monsoon", 0.96999997f}};
// "Monsoon" is also a condition word, with 0.97 there and 1.0 here, so the result depends on which
// key is being read.
const Word kWetnessWords[] = {{"Dry", 0.0f}, {"Damp", 0.25f}, {"Wet", 0.5f}, {"Soaked", 0.75f}, {"Monsoon", 1.0f}};
// Steps of 6.25 degrees around 20.
const Word kTemperatureWords[] = {{"Cold", 7.5f}, {"Cool", 13.75f}, {"Medium", 20.0f}, {"Warm", 26.25f}, {"Hot", 32.5f}};

// A finite number and nothing after it but blanks.
bool ParseNumber(const char *text, float &out) {
  if (!text) return false;
  char *end = nullptr;
  const double v = strtod(text, &end);
  // strtod leaves end at the start when it finds no number, which also covers empty text.
  if (end == text) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // strtod accepts "inf" and "nan", which the finite test turns away. The 1e30 bound keeps the
  // narrowing to float in range and leaves room for the later factor of 60 or a lap time. On
  // failure out is not written, so a caller's default survives.
  if (*end != 0 || !std::isfinite(v) || std::fabs(v) > 1e30) return false;
  out = float(v);
  return true;
}

// The words are tried before the number, and the table's length comes from the array type, so a
// table can grow without other changes here. A failed parse leaves out as it was.
template <size_t N>
bool ParseWordOrNumber(const char *text, const Word (&words)[N], bool percent, float &out) {
  if (!text) return false;
  while (*text == ' ' || *text == '\t') ++text;
  for (const Word &w : words)
    if (CompareNoCase(text, w.word) == 0) {
      out = w.value;
      return true;
    }
  float v;
  if (!ParseNumber(text, v)) return false;
  // With percent, "45" becomes 0.45, "150" becomes 1 and "-5" becomes 0. Temperatures take the
  // other branch and are not limited.
  out = percent ? WeatherfileClamp(v / 100.0f, 0.0f, 1.0f) : v;
  return true;
}

// Names of the session blocks searched for a session kind, first found used.
const int *SearchOrder(int kind) {
  // The lists end in -1, which stops the search loop. A test day starts with the practice 1 block,
  // not with one of its own name.
  static const int kTestDay[] = {SESSION_PRACTICE1, SESSION_QUALIFY1, SESSION_RACE, -1};
  static const int kPractice1[] = {SESSION_PRACTICE1, SESSION_QUALIFY1, SESSION_RACE, -1};
  static const int kPractice2[] = {SESSION_PRACTICE2, SESSION_PRACTICE1, SESSION_QUALIFY1, SESSION_RACE, -1};
  static const int kQualify1[] = {SESSION_QUALIFY1, SESSION_PRACTICE1, SESSION_RACE, -1};
  // Without a block of its own this kind goes to practice 1 and then the race, not to
  // SESSION_QUALIFY1.
  static const int kQualify2[] = {SESSION_QUALIFY2, SESSION_PRACTICE1, SESSION_RACE, -1};
  static const int kWarmup[] = {SESSION_WARMUP, SESSION_RACE, SESSION_QUALIFY1, -1};
  static const int kRace[] = {SESSION_RACE, SESSION_QUALIFY1, -1};
  // The arrays are static, so the returned pointer outlives the call. A null result tells
  // ReadSessionWeatherFrom to build its own order.
  switch (kind) {
    case SESSION_TESTDAY: return kTestDay;
    case SESSION_PRACTICE1: return kPractice1;
    case SESSION_PRACTICE2: return kPractice2;
    case SESSION_QUALIFY1: return kQualify1;
    case SESSION_QUALIFY2: return kQualify2;
    case SESSION_WARMUP: return kWarmup;
    case SESSION_RACE: return kRace;
    default: return nullptr;
  }
}

// A session block's name, with its variant value either as the node's value or after a blank
// ("Race=25" or "Race 25"); the value is 100 when missing or not above 0.
bool BlockMatches(const DataTreeNode *node, const char *name, float &variant) {
  const char *text = node->GetName();
  const size_t n = strlen(name);
  // Only the length of name is compared here; what follows it decides below, so "Raceday" is not
  // taken for "Race".
  if (CompareNoCaseN(text, name, n) != 0) return false;
  const char *rest = text + n;
  float v = 100.0f;
  if (*rest == 0) {
    // An unreadable value after "=" still matches and counts as 100, while unreadable text after a
    // blank makes the node no match at all.
    if (node->HasValue() && !ParseNumber(node->GetValue(), v)) v = 100.0f;
  } else if (*rest == ' ' || *rest == '\t') {
    if (!ParseNumber(rest, v)) return false;
  } else {
    return false;
  }
  // "Race=0" and "Race=-5" both count as 100, so the variant handed back is above 0.
  variant = v > 0.0f ? v : 100.0f;
  return true;
}

// One warning per file read: what was skipped, and where.
struct ReadReport {
  // Borrowed, not copied: the text must live as long as the report.
  const char *file;
  bool warned = false;
  void Skip(const char *what, const char *where) {
    if (warned) return;
    warned = true;
    TRACE(1, "Weather file %s: skipped %s (%s); further problems of this file are not listed", file, what,
          where ? where : "");
  }
};

// True only when the key exists and parses; otherwise out keeps its value, which lets callers hold
// defaults. A missing key is silent, an unreadable one is reported.
bool ReadKey(const DataTreeNode *block, const char *key, bool (*parse)(const char *, float &), float &out,
             ReadReport &report) {
  const DataTreeNode *node = block->FindChild(key);
  if (!node) return false;
  if (parse(node->GetValue(), out)) return true;
  report.Skip("a value that is neither a number nor a word of its table", key);
  return false;
}

// The session's length in minutes from the game database: the race's own key, else the
// default scoring's, else three hours.
float SessionMinutes(int kind) {
  char key[64];
  const char *name = SessionKindName(kind, false, true);
  // The player's own game database takes the place of the shared one whenever it is set.
  DataTree *db = playerFile.gameDatabase ? playerFile.gameDatabase : &gameDatabase;
  // Either source may be null, when there is no race node or no DefaultScoring entry; the loop
  // passes over it.
  const DataTreeNode *sources[2] = {trackDatabase.GetRaceNode(nullptr), db->Find("DefaultScoring")};
  for (const DataTreeNode *node : sources) {
    if (!node) continue;
    // Both key forms are tried in one source before the next is opened, so a Duration key of the
    // race wins over a Time key of the default scoring. A key with an unreadable value is passed
    // over like a missing one.
    for (const char *form : {"%sTime", "%sDuration"}) {
      SafeFormat(key, sizeof key, form, name);
      const DataTreeNode *child = node->FindChild(key);
      float v;
      if (child && ParseNumber(child->GetValue(), v)) return v;
    }
  }
  return 180.0f;
}

// The fallback covers three cases alike: no race node, no such key, and a value that is not a
// plain number.
float RaceValue(const char *key, float fallback) {
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  const DataTreeNode *node = race ? race->FindChild(key) : nullptr;
  float v;
  return node && ParseNumber(node->GetValue(), v) ? v : fallback;
}

}  // namespace

// The three parsers share one signature, so ReadKey can take them as its parse argument.
bool ParseConditions(const char *text, float &out) { return ParseWordOrNumber(text, kConditionWords, true, out); }
bool ParseWetness(const char *text, float &out) { return ParseWordOrNumber(text, kWetnessWords, true, out); }
// The number stays in degrees: no division by 100 and no limits.
bool ParseTemperature(const char *text, float &out) {
  return ParseWordOrNumber(text, kTemperatureWords, false, out);
}

// Seconds from the start of the weather's timeline, where day 0 begins at 0. The race gives 4 *
// 86400 + 14 * 3600 = 396000, a whole number a float holds exactly. Both qualifying kinds start at
// the same moment, 306000.
float SessionStartTime(int sessionKind) {
  switch (sessionKind) {
    case SESSION_TESTDAY: return 1 * 86400.0f + 12 * 3600.0f;
    case SESSION_PRACTICE1: return 2 * 86400.0f + 11 * 3600.0f;
    case SESSION_PRACTICE2: return 2 * 86400.0f + 13 * 3600.0f;
    case SESSION_QUALIFY1:
    case SESSION_QUALIFY2: return 3 * 86400.0f + 13 * 3600.0f;
    case SESSION_WARMUP: return 4 * 86400.0f + 9.5f * 3600.0f;
    case SESSION_RACE: return 4 * 86400.0f + 14 * 3600.0f;
    default: return 0.0f;
  }
}

// Reads the lines into a tree with a stack of open blocks, then hands the "Weather" node to
// ReadSessionWeatherFrom. Returns 0 on success and -1 on failure; a failure leaves the keyframes
// and conditions held before untouched, because they are cleared only once a block has been found.
int Weather::LoadWeatherFile(const char *path) {
  DataFile file;
  if (!path || !file.OpenRead(path, 1)) return -1;
  ReadReport report{path};
  DataTree tree;
  // The stack of open blocks. The null at the bottom stands for the top level and is never popped.
  std::vector<DataTreeNode *> parents{nullptr};
  // The node added or closed most recently, which becomes the parent if a block opens next.
  DataTreeNode *last = nullptr;
  int nodes = 0, lineNumber = 0;
  char line[DATATREE_LINE_SIZE], clean[DATATREE_LINE_SIZE], where[32];
  while (file.ReadLine(line, sizeof line)) {
    ++lineNumber;
    if (file.lineCut) {
      // The rest of an over-long line goes with it.
      SafeFormat(where, sizeof where, "line %d", lineNumber);
      report.Skip("a line longer than 512 characters", where);
      // These pieces belong to the line already counted, so lineNumber does not move and later
      // reports keep the right number.
      while (file.lineCut && file.ReadLine(line, sizeof line)) {
      }
      continue;
    }
    if (!DataTree::CleanLine(line, clean, sizeof clean)) continue;
    // Only the first character is looked at for braces; anything after it on the line is ignored.
    if (clean[0] == '{') {
      // A block opened where nothing was added is one the tree cannot hold: its keys land
      // one level up, as the other documents of the game read them.
      parents.push_back(last);
      last = nullptr;
    } else if (clean[0] == '}') {
      // A closing brace with no block open ends the reading. What was read before it is kept and
      // used.
      if (parents.size() <= 1) break;
      // The closed block's own node becomes the latest one, so a second "{" straight after would
      // add to the same node.
      last = parents.back();
      parents.pop_back();
    } else {
      // Reaching the limit stops the reading but does not fail it: the nodes so far are used.
      if (nodes >= kMaxNodes) {
        SafeFormat(where, sizeof where, "line %d", lineNumber);
        report.Skip("lines past the most a weather file may hold", where);
        break;
      }
      // The split is at the first "=", so further ones stay in the value. A line without one, such
      // as "Race 25", becomes a name with a null value, a form BlockMatches understands.
      char *equals = strchr(clean, '=');
      const char *value = nullptr;
      if (equals) {
        *equals = 0;
        value = equals + 1;
      }
      // Only a node really added counts toward the limit and can become the parent of the block
      // that follows.
      if (DataTreeNode *node = tree.AddNode(clean, value, path, parents.back())) {
        last = node;
        ++nodes;
      }
    }
  }
  // ReadLine's loop ends the same way at the end of the file and on an error, so the error is
  // asked for separately, before the file is closed. Half a file is refused whole.
  const bool damaged = file.ReadFailed();
  file.Close();
  if (damaged) {
    TRACE(1, "Weather file %s could not be read to its end", path);
    return -1;
  }
  const DataTreeNode *root = tree.Find("Weather");
  if (!root) return -1;
  const float tsf = playerFile.timeScaleFactor.value;
  return ReadSessionWeatherFrom(root, game.sessionKind, tsf, aiDatabase.estimatedLapTime, &report);
}

// Takes the session kind, time scale and lap time from the running game; the overload below lets a
// caller name them.
int Weather::ReadSessionWeather(const DataTreeNode *weatherNode) {
  return ReadSessionWeather(weatherNode, game.sessionKind, playerFile.timeScaleFactor.value,
                            aiDatabase.estimatedLapTime);
}

int Weather::ReadSessionWeather(const DataTreeNode *weatherNode, int sessionKind, float timeScale, float lapTime) {
  // There is no path to show for a node handed in directly, so reports carry this label.
  ReadReport report{"(weather node)"};
  return ReadSessionWeatherFrom(weatherNode, sessionKind, timeScale, lapTime, &report);
}

int Weather::ReadSessionWeatherFrom(const DataTreeNode *weatherNode, int sessionKind, float timeScale,
                                    float lapTime, void *reportContext) {
  // Passed as void pointer because ReadReport is local to this source file. The caller must give a
  // live ReadReport: it is bound before the node is tested.
  ReadReport &report = *static_cast<ReadReport *>(reportContext);
  if (!weatherNode) return -1;
  // The blocks searched, in order; a kind outside the table searches its own name first.
  int ownOrder[5] = {sessionKind, SESSION_PRACTICE1, SESSION_QUALIFY1, SESSION_RACE, -1};
  const int *order = SearchOrder(sessionKind);
  // Adding 1 skips the first entry, so a number outside the range of session kinds is not looked
  // up as a name and the search begins at practice 1.
  if (!order) order = sessionKind >= SESSION_TESTDAY && sessionKind <= SESSION_RACE ? ownOrder : ownOrder + 1;
  // The variant wanted, as a percentage of real time: a scale of 4 gives 25, a scale of 3 gives
  // 33, and 0 or less gives 100.
  const float wanted = timeScale > 0.0f ? std::round(100.0f / timeScale) : 100.0f;
  const DataTreeNode *block = nullptr;
  // The first kind with any matching block ends the search. Variants choose among blocks of one
  // kind and do not send the search on to the next.
  for (const int *kind = order; *kind >= 0 && !block; ++kind) {
    const char *name = SessionKindName(*kind, false, true);
    float taken = 0.0f;
    for (const DataTreeNode *child = weatherNode->firstChild; child; child = child->nextSibling) {
      float v;
      if (!BlockMatches(child, name, v)) continue;
      // The first match is taken as it is; a later one replaces it only when it is smaller yet
      // still at least the variant wanted. With 25 wanted and blocks 100, 50, 25, 10 in that
      // order, the choice moves to 50, then 25, and 10 is turned down.
      if (!block || (v >= wanted && v < taken)) {
        block = child;
        taken = v;
      }
    }
  }
  // Leaves before anything is cleared, so the weather in force stays when no block fits.
  if (!block) return -1;

  // From here the call succeeds: bad keys and keyframes are reported and passed over, with
  // defaults in their place.
  ClearKeyframes();
  conditions = WeatherConditions();
  conditions.trackTemperature = 22.0f;
  dryLine = 0.0f;
  // 0.2, the value of the word "Nice", holds when the block has no usable Conditions key. v is
  // scratch and is used only after a successful ReadKey.
  float value = 0.2f, v = 0.0f;
  if (ReadKey(block, "Conditions", ParseConditions, v, report)) value = v;
  SetConditions(value);
  // Sets both wetnesses; the two finer keys are read afterwards so that either can override its
  // half.
  if (ReadKey(block, "TrackWetness", ParseWetness, v, report)) conditions.onPathWetness = conditions.offPathWetness = v;
  if (ReadKey(block, "OnPathWetness", ParseWetness, v, report)) conditions.onPathWetness = v;
  if (ReadKey(block, "OffPathWetness", ParseWetness, v, report)) conditions.offPathWetness = v;
  // The ground off the path is never drier than the path: 50 on it and 25 off it become 50 for
  // both.
  if (conditions.offPathWetness < conditions.onPathWetness) conditions.offPathWetness = conditions.onPathWetness;
  if (ReadKey(block, "AmbientTemp", ParseTemperature, v, report)) {
    conditions.ambientTemperature = v;
    // The track defaults to 2 degrees above the air, so AmbientTemp=20 gives 22. TrackTemp is read
    // after this and wins when present.
    conditions.trackTemperature = v + 2.0f;
  }
  if (ReadKey(block, "TrackTemp", ParseTemperature, v, report)) conditions.trackTemperature = v;

  // The block's own values form the keyframe at time 0, so the list is not empty and later
  // keyframes have one to copy from.
  keyframes = new WeatherKeyframe;
  keyframes->time = 0.0f;
  keyframes->ambientTemperature = conditions.ambientTemperature;
  keyframes->conditions = value;
  WeatherKeyframe *tail = keyframes;
  int count = 1;
  // A lap estimate is trusted only strictly between 16 and 1024 seconds; otherwise 92 is used, and
  // "Lap=5" then means 460 seconds.
  const float perLap = lapTime > 16.0f && lapTime < 1024.0f ? lapTime : 92.0f;
  const DataTreeNode *child = block->firstChild;
  // Passes the block's plain keys to reach the first keyframe.
  while (child && CompareNoCase(child->GetName(), "Minute") != 0 && CompareNoCase(child->GetName(), "Lap") != 0)
    child = child->nextSibling;
  for (; child; child = child->nextSibling) {
    const bool minute = CompareNoCase(child->GetName(), "Minute") == 0;
    // Keyframes must stand in one unbroken run: the first other key after them ends the reading,
    // and those behind it are not seen.
    if (!minute && CompareNoCase(child->GetName(), "Lap") != 0) break;
    float at;
    if (!ParseNumber(child->GetValue(), at) || at < 0.0f) {
      report.Skip("a keyframe whose time is not a number of 0 or more", child->GetName());
      continue;
    }
    const float time = at * (minute ? 60.0f : perLap);
    // Times must rise strictly, which keeps the later division by the gap between two keyframes
    // from being by zero. "Minute=0" is skipped, since the first keyframe holds time 0, and so is
    // "Lap=5" at 460 s after "Minute=10" at 600 s.
    if (!std::isfinite(time) || !(time > tail->time)) {
      report.Skip("a keyframe that is not later than the one before", child->GetName());
      continue;
    }
    if (count >= kMaxKeyframesPerBlock) {
      report.Skip("keyframes past 4096 in one block", child->GetName());
      break;
    }
    // Starts as a copy of the keyframe before, so a key left out carries the earlier value on.
    WeatherKeyframe *k = new WeatherKeyframe(*tail);
    k->next = nullptr;
    k->time = time;
    if (ReadKey(child, "Conditions", ParseConditions, v, report)) k->conditions = v;
    if (ReadKey(child, "AmbientTemp", ParseTemperature, v, report)) k->ambientTemperature = v;
    tail->next = k;
    tail = k;
    ++count;
  }
  current = keyframes;
  return 0;
}

namespace {

// The file's text as it grows; the whole of it goes to the disk in one rewrite.
struct TextOut {
  std::string text;
  // Appends one formatted piece of at most 255 characters; longer ones are cut. The attribute lets
  // the compiler check the arguments, counting the hidden this as the first.
  void Add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
  }
};

}  // namespace

// Runs the weather model up to the start of each session and writes the state found there as that
// session's block. The model works on the live conditions, so these are left at the last session's
// start; only the keyframe position is put back.
int Weather::WriteWeatherFile(const char *path) {
  if (!path || !*path) {
    TRACE(1, "Could not write to file %s", "");
    return -1;
  }
  TextOut out;
  out.Add("Weather\n");
  out.Add("{\n");
  for (int kind = SESSION_TESTDAY; kind < kSessionKinds; ++kind) {
    const float start = SessionStartTime(kind);
    const float minutes = SessionMinutes(kind);
    out.Add(" %s\n", SessionKindName(kind, false, true));
    out.Add(" {\n");
    // The weather runs from the timeline's start to the session's, carrying wetness and track
    // temperature forward from what the session before left.
    current = keyframes;
    // Time is computed from the step number instead of being summed, so no rounding builds up.
    // Each kind replays from 0, which for the race means 39600 steps.
    for (int i = 0; float(i) * 10.0f < start; ++i) Advance(10.0f, float(i) * 10.0f, 0);
    // Used as it stands when there are no keyframes.
    float value = conditionsValue;
    const WeatherKeyframe *inForce = keyframes;
    if (inForce) {
      while (inForce->next && inForce->next->time <= start) inForce = inForce->next;
      // Starts from the last keyframe at or before the session's start and goes part of the way to
      // the next: 0.2 at 1000 s and 0.6 at 2000 s give 0.4 for a start at 1500 s. After the last
      // keyframe its value holds.
      value = inForce->conditions;
      if (const WeatherKeyframe *n = inForce->next)
        if (n->time > inForce->time)
          value += (n->conditions - inForce->conditions) * (start - inForce->time) / (n->time - inForce->time);
    }
    // Fractions go out as percentages because ParseConditions and ParseWetness divide by 100 on
    // the way back. Temperatures are written unscaled.
    out.Add("  Conditions=%.2f\n", double(value * 100.0f));
    out.Add("  OnPathWetness=%.2f\n", double(conditions.onPathWetness * 100.0f));
    out.Add("  OffPathWetness=%.2f\n", double(conditions.offPathWetness * 100.0f));
    out.Add("  AmbientTemp=%.2f\n", double(conditions.ambientTemperature));
    out.Add("  TrackTemp=%.2f\n", double(conditions.trackTemperature));
    for (const WeatherKeyframe *k = inForce ? inForce->next : nullptr; k; k = k->next) {
      // Keyframe times become minutes from the session's own start: 397200 against a race start of
      // 396000 is written as Minute=20.00.
      const float at = (k->time - start) / 60.0f;
      // The list rises in time, so the first keyframe past the session's length ends the block;
      // one exactly at its end is still written.
      if (at > minutes) break;
      out.Add("  Minute=%.2f\n", double(at));
      out.Add("  {\n");
      out.Add("   Conditions=%.2f\n", double(k->conditions * 100.0f));
      out.Add("   AmbientTemp=%.2f\n", double(k->ambientTemperature));
      out.Add("  }\n");
    }
    out.Add(" }\n");
  }
  out.Add("}\n");
  current = keyframes;
  // Written beside the old file and put in its place only when whole; in the log folder a
  // link to anywhere else is replaced, not followed.
  char why[256];
  if (!Sys_ReplaceFile(path, out.text.data(), out.text.size(), SYS_REPLACE_SHARED | SYS_REPLACE_STAY_IN_FOLDER, why,
                       sizeof why)) {
    TRACE(1, "Could not write to file %s", path);
    TRACE(2, "Weather file %s: %s", path, why);
    return -1;
  }
  return 0;
}

// Adds two damped random walks, one for temperature and one for rain, to a daily temperature curve
// and stores a keyframe per step. Keyframe times count from 0; start only gives the time of day at
// 0, and end is compared with the keyframe time.
void Weather::GenerateClimate(float start, float end) {
  ClearKeyframes();
  const float average = WeatherfileClamp(RaceValue("Average Day Temp", 25.0f), 0.0f, 50.0f);
  const float averageRain = WeatherfileClamp(RaceValue("Average Rain", 0.2f), 0.0f, 1.0f);
  // The sine below adds 0 at midnight and 10 at noon. An average of 25 thus gives 15 at midnight
  // and 25 at noon, before the rain term and the walk.
  const float lowest = average - 10.0f;
  // Drawn once for the whole climate: steps vary between climates, while within one they change
  // with the hour only.
  float jitter = WeatherfileClamp(360.0f * randomSource.Normal(), -900.0f, 900.0f);
  float rainWalk = WeatherfileClamp(0.4f * randomSource.Normal(), -1.0f, 1.0f);
  float rainSpeed = WeatherfileClamp(0.005625f * rainWalk, -0.1f, 0.1f);
  float tempWalk = WeatherfileClamp(5.0f * randomSource.Normal(), -12.5f, 12.5f);
  float tempSpeed = WeatherfileClamp(0.0025f * tempWalk, -2.0f, 2.0f);
  float last = WeatherfileClamp(rainWalk + averageRain, 0.0f, 1.0f);
  WeatherKeyframe *tail = nullptr;
  float time = 0.0f;
  for (;;) {
    const float u = std::fmod(start + time, 86400.0f);
    // Heavier conditions cool the air, by the value of the step before: 1 takes off 2.5 degrees
    // and 0 adds 2.5.
    const float base = 10.0f * std::sin(u * kPi / 86400.0f) + lowest - 5.0f * (last - 0.5f);
    // The speed gets a random push and a pull back toward zero offset, then loses a tenth. The
    // pull uses the offset before it moves, so the speed must be updated first.
    tempSpeed = WeatherfileClamp(0.9f * (tempSpeed + 0.19f * randomSource.Normal() - 0.0025f * tempWalk), -2.0f, 2.0f);
    tempWalk = WeatherfileClamp(tempWalk + tempSpeed, -12.5f, 12.5f);
    // Same scheme with a stronger pull and a smaller push; the limits keep the offset from the
    // average rain within 1.
    rainSpeed = WeatherfileClamp(0.85f * (rainSpeed + 0.013f * randomSource.Normal() - 0.005625f * rainWalk), -0.1f, 0.1f);
    rainWalk = WeatherfileClamp(rainWalk + rainSpeed, -1.0f, 1.0f);
    WeatherKeyframe *k = new WeatherKeyframe;
    k->time = time;
    k->ambientTemperature = base + tempWalk;
    // last keeps the exact value for the next step's temperature; the adjustment below touches
    // only the stored keyframe.
    k->conditions = last = WeatherfileClamp(rainWalk + averageRain, 0.0f, 1.0f);
    // The sky is never left half clouded over between steps.
    if (k->conditions > 0.6f && k->conditions < 0.65f) k->conditions = k->conditions < 0.625f ? 0.6f : 0.65f;
    if (tail)
      tail->next = k;
    else
      keyframes = k;
    tail = k;
    // Tested after the keyframe is linked, so the last one lies past end and times up to end have
    // a keyframe on both sides.
    if (time > end) break;
    randomSource.Normal();  // drawn and not used: later draws keep their places
    // From 8:00 to 16:00 steps last 120 to 680 seconds, otherwise 300 to 2100. The limits keep a
    // step positive, without which the loop might not finish. The first daytime step also narrows
    // the jitter for the hours after it.
    if (u > 28800.0f && u < 57600.0f) {
      jitter = WeatherfileClamp(jitter, -280.0f, 280.0f);
      time += 400.0f + jitter;
    } else {
      jitter = WeatherfileClamp(jitter, -900.0f, 900.0f);
      time += 1200.0f + jitter;
    }
  }
  current = keyframes;
}

// Plays a day of weather in advance, notes where it rains hard, then draws lightning and thunder
// near those steps. The run overwrites conditions, so a caller that needs particular values must
// set them afterwards, as RestoreFromSnapshot does.
void Weather::ScheduleStorms() {
  ClearStorms();
  if (!keyframes) return;
  SetConditions(keyframes->conditions);
  current = keyframes;
  tick = 0.0f;
  const float threshold = 0.475f + 0.125f * randomSource.Signed();
  constexpr int kSteps = 2880;  // a day in 30-second steps
  std::vector<float> excess(kSteps);
  bool any = false;
  float largest = 0.0f;
  for (int i = 0; i < kSteps; ++i) {
    // Sampled before the weather moves on, so entry i holds the rain at 30 * i seconds, beginning
    // with the start itself.
    const float e = conditions.rainIntensity - threshold;
    excess[size_t(i)] = e;
    if (e > 0.0f) {
      any = true;
      if (e > largest) largest = e;
    }
    // With a scale of 4 a step moves the weather 120 seconds but still counts as 30 in the plan,
    // so storm times are not scaled.
    Advance(30.0f * timeScaleFactor, timeScaleFactor * float(30 * i + 30), dynMan.usedCount);
  }
  // No storms for a dry choice, for chosen rain weaker than 0.8, or when no step passed the
  // threshold.
  const int choice = playerFile.weather[GAMETYPE_CURRENT].value;
  if (choice == WEATHER_DRY || (choice == WEATHER_RAINING && playerFile.rainIntensity.value < 0.8f) || !any) {
    current = keyframes;
    return;
  }
  // The steps that rain past the threshold, ascending: every point of the day looks for the
  // nearest of them and the strongest (excess over distance), which lies close by, so the
  // search runs outward from the nearest and stops where no farther step could be stronger.
  std::vector<int> wet;
  for (int j = 0; j < kSteps; ++j)
    if (excess[size_t(j)] > 0.0f) wet.push_back(j);
  const float lightning = playerFile.lightningProbability.value;
  const float thunder = playerFile.thunderProbability.value;
  StormEvent *list = nullptr;
  // Adds at the front, so the list comes out unordered in time until it is sorted at the end.
  const auto add = [&list](float time, int kind, float value) { list = new StormEvent{time, kind, value, list}; };
  const size_t n = wet.size();
  for (float t = 0.0f; t <= 86400.0f; t += 2.0f + 2.0f * randomSource.Uniform()) {
    // The first wet step at or after t.
    size_t hiIndex = 0, lo = 0, hi = n;
    // Binary search over the ascending wet steps. With steps 10 and 20 (300 s and 600 s) and t =
    // 450 it ends at index 1; when every wet step lies before t it ends at n.
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (30.0f * float(wet[mid]) < t)
        lo = mid + 1;
      else
        hi = mid;
    }
    hiIndex = lo;
    float nearest = FLT_MAX, strength = 0.0f;
    // True once no step farther out on this side can be nearer or stronger.
    const auto consider = [&](int j) {
      const float d = std::fabs(t - 30.0f * float(j));
      if (d < nearest) nearest = d;
      // An excess of 0.1 at 100 seconds counts 0.001. The cap of 0.005 also stands in at distance
      // 0, where the division has no result.
      const float s = d > 0.0f ? std::fmin(excess[size_t(j)] / d, 0.005f) : 0.005f;
      if (s > strength) strength = s;
      // largest is the greatest excess of the day and distance grows outward, so largest / d
      // bounds what is still to come on this side.
      return d > 0.0f ? std::fmin(largest / d, 0.005f) <= strength : strength >= 0.005f;
    };
    for (size_t k = hiIndex; k < n; ++k)
      if (consider(wet[k])) break;
    // k is one past the step examined, so the unsigned index stops at 0 instead of wrapping. The
    // strength found on the other side carries over and can end this side sooner.
    for (size_t k = hiIndex; k > 0; --k)
      if (consider(wet[k - 1])) break;
    // Points 300 seconds or more from a wet step get no storm.
    if (!(strength > 0.0f) || !(nearest < 300.0f)) continue;
    const float r = nearest / 300.0f;
    // The chance falls from 0.12 at a wet step to nearly 0.06 at the edge of the 300 seconds.
    if (!(randomSource.Uniform() < 0.12f - 0.06f * r)) continue;
    // At a wet step with the capped strength and a draw of 0.5 this is 0.25 + 0.8 - 0.175 = 0.875.
    const float value = std::fmin(50.0f * strength + 0.8f - 0.3f * r - 0.35f * randomSource.Uniform(), 1.0f);
    if (!(value > 0.0f)) continue;
    // Distance takes up to half off the probability, so a setting of 0.5 gives nothing near the
    // edge. Thunder has its own draw, so either can come without the other.
    if (randomSource.Uniform() < lightning - r * 0.5f) add(t, STORM_LIGHTNING, value);
    if (randomSource.Uniform() < thunder - r * 0.5f) {
      // Thunder lags more the farther the rain: with r = 0.5 and a draw of 0.5 it comes 5.75
      // seconds after t.
      const float at = t + 10.0f * r + (r + 1.0f) * randomSource.Uniform();
      add(at, STORM_THUNDER, value);
    }
  }
  // Delayed thunder can fall after later lightning, so insertion order is not enough; nextStorm
  // needs the list in time order.
  storms = SortListByKey(list, [](const StormEvent *e) { return e->time; });
  nextStorm = storms;
  current = keyframes;
}

// Each triple is seconds from now, ambient temperature and conditions, so triples must hold 3 *
// tripleCount floats. A null array leaves just the first keyframe.
void Weather::RestoreFromSnapshot(float firstAmbient, float firstConditions, const float *triples, int tripleCount,
                                  const WeatherConditions &saved) {
  ClearKeyframes();
  const float now = float(frameClocks.gameClock);
  keyframes = new WeatherKeyframe;
  keyframes->time = now;
  keyframes->ambientTemperature = firstAmbient;
  keyframes->conditions = firstConditions;
  WeatherKeyframe *tail = keyframes;
  for (int i = 0; triples && i < tripleCount; ++i) {
    WeatherKeyframe *k = new WeatherKeyframe;
    k->time = now + triples[3 * i];
    k->ambientTemperature = triples[3 * i + 1];
    k->conditions = triples[3 * i + 2];
    tail->next = k;
    tail = k;
  }
  ScheduleStorms();
  // Must follow ScheduleStorms, whose trial run leaves conditions at the end of its simulated day.
  // The wetness profile is then updated last, from the saved state.
  conditions = saved;
  current = keyframes;
  track.UpdateWetnessProfile();
}

}  // namespace ktrn
