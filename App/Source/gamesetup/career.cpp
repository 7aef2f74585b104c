/*
 * Keeps the player's career in two sets of numbers: the career's own totals and a second set split
 * by difficulty, each with a list of per-track laps and best times. Race control's calls feed both
 * sets side by side. The race start raises the race counts, and the update after the session
 * divides by those same counts, so the start has to come first. Both sets are stored as key=value
 * text: the career record enciphered, the statistics in a Career.blt of their own. Reading bounds
 * the counts and averages and drops duplicate track entries.
 */
#include "gamesetup/career.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/cipher.h"
#include "engine/datafile.h"
#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "engine/keyreader.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/userfile.h"
#include "multiplayer/replay.h"
#include "platform/sys_public.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// The list holds its items as void pointers, so the cast back to the real type is needed for the
// delete to run the right destructor and free the texts.
void DestroyTrackStat(void *item) { delete static_cast<PlayerTrackStat *>(item); }

// The result indexes the per-difficulty arrays, so a setting outside the range is moved to the
// nearest level instead of reaching past their ends.
int Difficulty() {
  const int d = playerFile.difficultyType.value;
  return d < 0 ? 0 : d >= DIFFICULTY_LEVELS ? DIFFICULTY_LEVELS - 1 : d;
}

// The first value stands alone; later ones move the average by their share, n counting them.
float Average(float old, float v, int n, float lo, float hi) {
  // n already includes the new value: an old average of 4 over two races and a new 10 give, with n
  // = 3, (4 * 2 + 10) / 3 = 6.
  float a = n <= 1 ? v : (old * float(n - 1) + v) / float(n);
  // Written as a negated comparison so that a NaN also ends up as lo; otherwise it would spoil
  // every later average built on it.
  if (!(a >= lo)) a = lo;
  if (a > hi) a = hi;
  return a;
}

// Null means there is nobody to keep a career for: no local player, a profile without a player, or
// a position outside the field. Both update methods leave at once on null, before they count
// anything.
Slot *PlayerSlot() {
  if (!dynMan.hasLocalPlayer || playerFile.noPlayer) return nullptr;
  if (dynMan.playerPosition < 0 || dynMan.playerPosition >= FIELD_SLOT_COUNT) return nullptr;
  return dynMan.order[dynMan.playerPosition];
}

int NonNegative(int v) { return v < 0 ? 0 : v; }

// The first test is negated for the same reason as in Average: a NaN read from a file fails v >=
// lo and becomes lo.
float Bounded(float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

// A time of 0 or less means no lap was timed. With no best yet, a lap of 92.5 is taken; a later
// 93.0 leaves it alone, and a 0 never replaces it.
void TakeBestLap(PlayerTrackStat &s, float lap) {
  if (lap > 0.0f && (!(s.bestLapTime > 0.0f) || lap < s.bestLapTime)) s.bestLapTime = lap;
}

// A track stat's own keys; false when the line held none of them.
bool ReadTrackStatKey(KeyReader &kr, PlayerTrackStat &s, bool withCar) {
  char text[KeyReader::kBufferSize];
  // Texts are written without quotes: a text is taken as it reads back from such a line (a
  // quoted one upper-cased too, a comment cut off), and cut where a line would not hold it.
  auto get = [&](const char *key) {
    if (!kr.GetString(key, text, sizeof text)) return false;
    text[SEASON_TEXT_CHARS] = 0;
    KeyReader plain;
    char line[KeyReader::kBufferSize];
    if (!SafeFormat(line, sizeof line, "T=%s", text) || !plain.SetLine(line) || plain.ParseLine() != KEYLINE_DATA ||
        !plain.GetString("T", text, sizeof text))
      text[0] = 0;
    return true;
  };
  int v;
  float f;
  // The first key that matches ends the chain. Without withCar the mode and car keys are not
  // taken, so such a line comes back false and the caller tries it against its own totals.
  if (kr.GetInts("TotalNumLaps", &v)) s.totalNumLaps = NonNegative(v);
  else if (kr.GetFloats("BestLapTime", &f)) s.bestLapTime = Bounded(f, 0.0f, 1.0e7f);
  else if (get("Trackname")) s.trackName.Assign(text);
  else if (get("TrackFile")) s.trackFile.Assign(text);
  else if (withCar && kr.GetInts("Mode", &v)) s.mode = v < 0 ? 0 : v > 3 ? 3 : v;
  else if (withCar && get("CarDescription")) s.carDescription.Assign(text);
  else return false;
  return true;
}

}  // namespace

// Orders by a text made of a mode digit and the track name, so mode 2 comes before 1 and 1 before
// 0 whatever the names: a mode 2 "Oval" becomes "1Oval" and precedes a mode 0 "Alpha", which
// becomes "3Alpha". Any other mode gets no digit and is compared by its name alone.
bool PlayerTrackStat::Less(const PlayerTrackStat &a, const PlayerTrackStat &b) {
  auto key = [](const PlayerTrackStat &s, char *out, size_t size) {
    const char *prefix = s.mode == 2 ? "1" : s.mode == 1 ? "2" : s.mode == 0 ? "3" : "";
    SafeFormat(out, size, "%s%s", prefix, s.trackName.Get());
  };
  char ka[300], kb[300];
  key(a, ka, sizeof ka);
  key(b, kb, sizeof kb);
  const int c = CompareNoCase(ka, kb);
  if (c) return c < 0;
  // Within the same mode and track a timed entry precedes an untimed one, and of two timed ones
  // the faster comes first. Two untimed entries are equal, so Less is false both ways.
  const bool ha = a.bestLapTime > 0.0f, hb = b.bestLapTime > 0.0f;
  if (ha != hb) return ha;
  return ha && a.bestLapTime < b.bestLapTime;
}

// Opens, writes and closes as one chain in which the first failure decides. The writer gets user
// back untouched, which lets one routine serve records of different types.
bool SaveEnciphered(const char *path, uint32_t key, bool (*writer)(DataFile &, const void *), const void *user) {
  char escaped[1024];
  if (!path || !EscapePathName(path, escaped, sizeof escaped)) return false;
  // The same rewrite as every other file of the player's: a temporary of its own beside the
  // old file (never a fixed name another could have put a link at), flushed to the disk, then
  // renamed over it.
  CipherFile file;
  // An open that succeeds without the cipher in force counts as a failure, so the record is not
  // written out as plain text.
  bool ok = file.OpenReplace(escaped, key, true) && file.enciphered;
  if (ok) ok = writer(file, user);
  // Close belongs to the success test: the save counts only once it returns true. After a failed
  // open or write the replacement is discarded instead.
  if (ok) ok = file.Close();
  else file.Discard();
  if (!ok)
    TRACE(1, "Saving %s failed (%s); the old file is kept", path, file.failReason[0] ? file.failReason : "a write failed");
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Statistics per difficulty

CareerStats::CareerStats() : trackStats(DestroyTrackStat) { Clear(); }

CareerStats::~CareerStats() { trackStats.Clear(); }

void CareerStats::Clear() {
  trackStats.Clear();
  abortedSeasons = 0;
  for (int d = 0; d < DIFFICULTY_LEVELS; ++d) {
    laps[d] = races[d] = racesWithAI[d] = pointsScored[d] = championships[d] = wins[d] = 0;
    poles[d] = lapRecords[d] = categoryWins[d] = categoryChampionships[d] = categoryPointsScored[d] = 0;
    avgStartPosition[d] = avgFinishPosition[d] = avgRaceDistance[d] = avgOpponentStrength[d] = 0.0f;
  }
}

// Finds the entry for this track, car and mode, ignoring case in the texts, or appends a new one,
// so the result is never null and stays in the list. A new entry has no track name yet;
// UpdateAfterSession fills it in. The search moves the list's own cursor, so don't call this while
// walking the same list with MoveNext.
PlayerTrackStat *CareerStats::GetTrackStat(const char *trackFile, const char *carDescription, int mode) {
  if (!trackFile) trackFile = "";
  if (!carDescription) carDescription = "";
  for (void *item = trackStats.MoveFirst(); item; item = trackStats.MoveNext()) {
    PlayerTrackStat *s = static_cast<PlayerTrackStat *>(item);
    if (!CompareNoCase(s->trackFile.Get(), trackFile) && !CompareNoCase(s->carDescription.Get(), carDescription) &&
        s->mode == mode)
      return s;
  }
  PlayerTrackStat *s = new PlayerTrackStat();
  s->trackFile.Assign(trackFile);
  s->carDescription.Assign(carDescription);
  s->mode = mode;
  trackStats.Append(s, true);
  return s;
}

namespace {

using IntArray = int[DIFFICULTY_LEVELS];
using FloatArray = float[DIFFICULTY_LEVELS];

// Pairs a key with a pointer to a member array. Write and Read both run over the same tables, so a
// total added as one row is saved and loaded for each difficulty without further code.
struct IntKey {
  const char *key;
  IntArray CareerStats::*values;
};
struct FloatKey {
  const char *key;
  FloatArray CareerStats::*values;
  // These limits are applied when a file is read; the updates pass their own to Average.
  float lo, hi;
};

const IntKey kIntKeys[] = {
    {"TotalLaps", &CareerStats::laps},
    {"TotalRaces", &CareerStats::races},
    {"TotalRacesWithAI", &CareerStats::racesWithAI},
    {"TotalPointsScored", &CareerStats::pointsScored},
    {"TotalChampionships", &CareerStats::championships},
    {"TotalWins", &CareerStats::wins},
    {"TotalPoles", &CareerStats::poles},
    {"TotalLapRecords", &CareerStats::lapRecords},
    {"CategoryPointsScored", &CareerStats::categoryPointsScored},
    {"CategoryChampionships", &CareerStats::categoryChampionships},
    {"CategoryWins", &CareerStats::categoryWins},
};
// The lower limits are 0, not the 1, 5 and 70 of the updates, because an average with no race
// behind it is stored as 0 and has to survive a reload as 0.
const FloatKey kFloatKeys[] = {
    {"AvgStartPosition", &CareerStats::avgStartPosition, 0.0f, 56.0f},
    {"AvgFinishPosition", &CareerStats::avgFinishPosition, 0.0f, 56.0f},
    {"AvgRaceDistance", &CareerStats::avgRaceDistance, 0.0f, 100.0f},
    {"AvgOpponentStrength", &CareerStats::avgOpponentStrength, 0.0f, 120.0f},
};
// File order of the difficulties and their key prefixes: Sim bare, then Pro, then Arcade.
const struct {
  int level;
  // Goes in front of the key: level 1's wins are stored as ProTotalWins, level 2's as plain
  // TotalWins.
  const char *prefix;
} kLevels[DIFFICULTY_LEVELS] = {{2, ""}, {1, "Pro"}, {0, "Arcade"}};

}  // namespace

// Once a Printf fails, ok stays false and the && skips the remaining ones, so the caller learns of
// a failure anywhere in the block.
bool CareerStats::Write(DataFile &f) const {
  bool ok = f.Printf("[CAREER]\nAbortedSeasons=%d\n", abortedSeasons);
  for (const auto &level : kLevels) {
    for (const IntKey &k : kIntKeys) ok = ok && f.Printf("%s%s=%d\n", level.prefix, k.key, (this->*k.values)[level.level]);
    for (const FloatKey &k : kFloatKeys)
      ok = ok && f.Printf("%s%s=%f\n", level.prefix, k.key, double((this->*k.values)[level.level]));
  }
  for (int i = 0; i < trackStats.Count(); ++i) {
    const PlayerTrackStat *s = static_cast<const PlayerTrackStat *>(trackStats.ItemAt(i));
    ok = ok && f.Printf("[PLAYERTRACKSTAT]\nTrackName=%s\nTrackFile=%s\nMode=%d\nCarDescription=%s\nTotalNumLaps=%d\n"
                        "BestLapTime=%f\n",
                        s->trackName.Get(), s->trackFile.Get(), s->mode, s->carDescription.Get(), s->totalNumLaps,
                        double(s->bestLapTime));
  }
  // The closing blank line is what Read stops at, so it has to stay the last thing written and no
  // empty line may appear earlier in the block.
  return ok && f.Printf("\n");
}

// Reads over what is already held: a total without a key in the file keeps its value, and a track
// entry already listed wins over the same one in the file. For the file's contents alone, Clear
// has to run first.
void CareerStats::Read(DataFile &file) {
  KeyReader kr;
  // Entries started and not yet ended: a header inside an entry starts a nested one, and at
  // the block's end they are listed innermost first, so a later duplicate wins.
  std::vector<PlayerTrackStat *> open;
  auto close = [&]() {
    while (!open.empty()) {
      PlayerTrackStat *s = open.back();
      open.pop_back();
      // Two entries are the same when track file, car and mode all agree, the same rule as in
      // GetTrackStat; otherwise a lookup could reach only the first of them.
      bool listed = false;
      for (void *item = trackStats.MoveFirst(); item && !listed; item = trackStats.MoveNext()) {
        const PlayerTrackStat *o = static_cast<const PlayerTrackStat *>(item);
        listed = !CompareNoCase(o->trackFile.Get(), s->trackFile.Get()) &&
                 !CompareNoCase(o->carDescription.Get(), s->carDescription.Get()) && o->mode == s->mode;
      }
      // Each entry taken from open ends in one of two ways, freed here or handed to the list, so
      // none is left without an owner.
      if (listed) delete s;
      else trackStats.Append(s, true);
    }
  };
  for (int r; (r = kr.ReadLine(file)) != 0;) {
    if (r < 0) continue;
    if (FindTextNoCase(kr.line, "[PLAYERTRACKSTAT]")) {
      open.push_back(new PlayerTrackStat());
      continue;
    }
    const int kind = kr.ParseLine();
    if (kind == KEYLINE_EMPTY) break;
    if (kind != KEYLINE_DATA) continue;
    // Keys go to the entry started last. A line it does not know falls through to the totals
    // below, so a total is still read when it stands after a track entry.
    if (!open.empty() && ReadTrackStatKey(kr, *open.back(), true)) continue;
    int v;
    float f;
    char key[64];
    if (kr.GetInts("AbortedSeasons", &v)) abortedSeasons = NonNegative(v);
    // The key is put together as Write does it, prefix first, and tried against the line for all
    // three levels.
    for (const auto &level : kLevels) {
      for (const IntKey &k : kIntKeys)
        if (SafeFormat(key, sizeof key, "%s%s", level.prefix, k.key) && kr.GetInts(key, &v))
          (this->*k.values)[level.level] = NonNegative(v);
      for (const FloatKey &k : kFloatKeys)
        if (SafeFormat(key, sizeof key, "%s%s", level.prefix, k.key) && kr.GetFloats(key, &f))
          (this->*k.values)[level.level] = Bounded(f, k.lo, k.hi);
    }
  }
  close();
  Sort();
}

// Sorts a copy of the pointers, then rebuilds the list from it; the entries themselves stay where
// they are in memory, so pointers to them remain good.
void CareerStats::Sort() {
  std::vector<PlayerTrackStat *> items;
  for (int i = 0; i < trackStats.Count(); ++i) items.push_back(static_cast<PlayerTrackStat *>(trackStats.ItemAt(i)));
  if (items.size() < 2) return;
  // A merge sort that takes from the second half on equal entries.
  std::vector<PlayerTrackStat *> work(items.size());
  // Runs of 1, 2, 4 and so on are merged in pairs. With five items the first pass merges 0-1 and
  // 2-3 and copies item 4 alone; the last pass, at width 4, merges items 0-3 with item 4.
  for (size_t width = 1; width < items.size(); width *= 2) {
    for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
      // Both ends are held to the item count. For a last run without a partner mid and hi
      // coincide, so it is just copied over.
      const size_t mid = lo + width < items.size() ? lo + width : items.size();
      const size_t hi = lo + 2 * width < items.size() ? lo + 2 * width : items.size();
      size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) work[out++] = PlayerTrackStat::Less(*items[a], *items[b]) ? items[a++] : items[b++];
      while (a < mid) work[out++] = items[a++];
      while (b < hi) work[out++] = items[b++];
    }
    // After the swap items holds the finished pass and work is free to be overwritten by the next,
    // so the result is in items whenever the loop ends.
    items.swap(work);
  }
  // The items leave the list without being freed and come back in order.
  for (PlayerTrackStat *s : items) trackStats.Remove(s, false);
  for (PlayerTrackStat *s : items) trackStats.Append(s, true);
}

// Follows the same open, write, close or discard order as SaveEnciphered, but as a plain data
// file.
bool CareerStats::Save(const char *path) const {
  DataFile file;
  bool ok = file.OpenReplace(path, 1, true, false);
  if (ok) ok = Write(file);
  if (ok) ok = file.Close();
  else file.Discard();
  if (!ok) TRACE(1, "Saving the statistics %s failed; the old file is kept", path);
  return ok;
}

// The check for a whole file comes before Read, so after a false return the statistics in memory
// are as they were.
bool CareerStats::Load(const char *path) {
  DataFile file;
  if (!path || !UserFileReadable(path, "statistics") || !file.OpenRead(path, 1)) return false;
  // Read in part, the statistics would be written back with the rest lost: a file that is not
  // whole is kept beside itself and the statistics start from nothing.
  char why[160];
  if (!KeyFileWhole(file, why, sizeof why)) {
    // Closed first, so that our own handle is not still open on the file while it is being set
    // aside.
    file.Close();
    KeepDamagedUserFile(path, "statistics", why, "the statistics start anew");
    return false;
  }
  Read(file);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The career

// The profile that owns the career is not built yet: its "Opponents" default comes with the
// first Clear after it.
Career::Career() : trackStats(DestroyTrackStat), cipherKey(CAREER_CIPHER_KEY) { ClearAll(0); }

Career::~Career() { trackStats.Clear(); }

// A new career starts with the profile's default number of opponents for a championship, not with
// the number currently set.
void Career::Clear() { ClearAll(playerFile.opponents[GAMETYPE_CHAMPIONSHIP].def); }

void Career::ClearAll(int opponents) {
  seasons.Clear();
  trackStats.Clear();
  abortedSeasons = totalLaps = totalRaces = totalRacesWithAI = totalPointsScored = totalChampionships = 0;
  totalWins = totalPoles = totalLapRecords = 0;
  avgStartPosition = avgFinishPosition = avgRaceDistance = avgOpponentStrength = 0.0f;
  // The whole set goes back to its defaults first; the three values after it differ from those or
  // depend on the caller, so they have to follow this line.
  rules = ChampionshipRules();
  rules.safetyCarThreshold = 1.0f;
  rules.timeScaledWeather = 1;
  rules.opponents = opponents;
  stats.Clear();
}

// Here the track file alone is the key, without car or mode. A new entry takes its name from the
// track the profile has selected, so ask for a track not yet listed only while it is the selected
// one.
PlayerTrackStat *Career::GetTrackStat(const char *trackFile) {
  if (!trackFile) trackFile = "";
  for (void *item = trackStats.MoveFirst(); item; item = trackStats.MoveNext()) {
    PlayerTrackStat *s = static_cast<PlayerTrackStat *>(item);
    if (!CompareNoCase(s->trackFile.Get(), trackFile)) return s;
  }
  PlayerTrackStat *s = new PlayerTrackStat();
  s->trackFile.Assign(trackFile);
  s->trackName.Assign(playerFile.trackDescription.Get());
  trackStats.Append(s, true);
  return s;
}

// The keys are spelled out here and again in the tables Read uses; a key changed in one place only
// would be written but no longer found.
bool Career::Write(DataFile &f) const {
  const ChampionshipRules &r = rules;
  bool ok = f.Printf("[CAREER]\nAbortedSeasons=%d\nTotalLaps=%d\nTotalRaces=%d\nTotalRacesWithAI=%d\n"
                     "TotalPointsScored=%d\nTotalChampionships=%d\nTotalWins=%d\nTotalPoles=%d\nTotalLapRecords=%d\n"
                     "AvgStartPosition=%f\nAvgFinishPosition=%f\nAvgRaceDistance=%f\nAvgOpponentStrength=%f\n",
                     abortedSeasons, totalLaps, totalRaces, totalRacesWithAI, totalPointsScored, totalChampionships,
                     totalWins, totalPoles, totalLapRecords, double(avgStartPosition), double(avgFinishPosition),
                     double(avgRaceDistance), double(avgOpponentStrength));
  ok = ok && f.Printf("// Championship Settings (these are per-GDB settings which override the plr file values "
                      "when a new game GDB (\"season\") is seleted:\n");
  ok = ok && f.Printf("MECHFAIL_rate=%d\nRACECOND_reconnaissance=%d\nRACECOND_walkthrough=%d\n"
                      "RACECOND_safetycar_thresh=%f\nRACECOND_flag_rules=%d\nRACECOND_weather=%d\n"
                      "RACECOND_timescaled_weather=%d\nGAMEOPT_qualify_laps=%d\nGAMEOPT_race_laps=%d\n"
                      "GAMEOPT_race_time=%d\nGAMEOPT_race_length=%f\nGAMEOPT_endurance_race_length=%f\n"
                      "GAMEOPT_opponents=%d\nGAMEOPT_fuel_mult=%d\nGAMEOPT_tire_mult=%d\nGAMEOPT_speed_comp=%d\n",
                      r.mechanicalFailures, r.reconnaissance, r.gridWalkthrough, double(r.safetyCarThreshold),
                      r.flagRules, r.weather, r.timeScaledWeather, r.qualifyLaps, r.raceLaps, r.raceTime,
                      double(r.raceLength), double(r.enduranceRaceLength), r.opponents, r.fuelConsumptionMultiplier,
                      r.tireWearMultiplier, r.speedCompensation);
  // Only the running season: the career keeps one championship at a time.
  const int n = seasons.seasons.Count();
  if (n > 0) ok = ok && static_cast<const Season *>(seasons.seasons.ItemAt(n - 1))->Write(f, "[CAREERSEASON]");
  for (int i = 0; i < trackStats.Count(); ++i) {
    const PlayerTrackStat *s = static_cast<const PlayerTrackStat *>(trackStats.ItemAt(i));
    ok = ok && f.Printf("[PLAYERTRACKSTAT]\nTrackName=%s\nTrackFile=%s\nTotalNumLaps=%d\nBestLapTime=%f\n",
                        s->trackName.Get(), s->trackFile.Get(), s->totalNumLaps, double(s->bestLapTime));
  }
  return ok && f.Printf("\n");
}

namespace {

struct CareerInt {
  const char *key;
  int Career::*value;
};
struct RuleInt {
  const char *key;
  // A pointer to a member of the rules rather than of the career, hence a table type separate from
  // CareerInt.
  int32_t ChampionshipRules::*value;
};
struct RuleFloat {
  const char *key;
  float ChampionshipRules::*value;
};

const CareerInt kCareerInts[] = {
    {"AbortedSeasons", &Career::abortedSeasons},     {"TotalLaps", &Career::totalLaps},
    {"TotalRaces", &Career::totalRaces},             {"TotalRacesWithAI", &Career::totalRacesWithAI},
    {"TotalPointsScored", &Career::totalPointsScored}, {"TotalChampionships", &Career::totalChampionships},
    {"TotalWins", &Career::totalWins},               {"TotalPoles", &Career::totalPoles},
    {"TotalLapRecords", &Career::totalLapRecords},
};
// The time-scaled weather key is left out because Read takes it as a flag. Unlike the career's
// counts, these values are stored as read, without a lower limit.
const RuleInt kRuleInts[] = {
    {"MECHFAIL_rate", &ChampionshipRules::mechanicalFailures},
    {"RACECOND_reconnaissance", &ChampionshipRules::reconnaissance},
    {"RACECOND_walkthrough", &ChampionshipRules::gridWalkthrough},
    {"RACECOND_flag_rules", &ChampionshipRules::flagRules},
    {"RACECOND_weather", &ChampionshipRules::weather},
    {"GAMEOPT_qualify_laps", &ChampionshipRules::qualifyLaps},
    {"GAMEOPT_race_laps", &ChampionshipRules::raceLaps},
    {"GAMEOPT_race_time", &ChampionshipRules::raceTime},
    {"GAMEOPT_opponents", &ChampionshipRules::opponents},
    {"GAMEOPT_fuel_mult", &ChampionshipRules::fuelConsumptionMultiplier},
    {"GAMEOPT_tire_mult", &ChampionshipRules::tireWearMultiplier},
    {"GAMEOPT_speed_comp", &ChampionshipRules::speedCompensation},
};
const RuleFloat kRuleFloats[] = {
    {"RACECOND_safetycar_thresh", &ChampionshipRules::safetyCarThreshold},
    {"GAMEOPT_race_length", &ChampionshipRules::raceLength},
    {"GAMEOPT_endurance_race_length", &ChampionshipRules::enduranceRaceLength},
};

}  // namespace

// Takes the record line by line. A season header hands the file to Season, which reads its own
// lines from there; everything else is a track entry's key, a total or a rule.
void Career::Read(DataFile &file) {
  KeyReader kr;
  std::vector<PlayerTrackStat *> open;
  for (int r; (r = kr.ReadLine(file)) != 0;) {
    if (r < 0) continue;
    if (FindTextNoCase(kr.line, "[CAREERSEASON]")) {
      Season *s = new Season();
      // A season that reads properly passes to the list, while one that fails is freed here and
      // the loop goes on with the next line.
      if (s->Read(file)) seasons.Append(s);
      else delete s;
      continue;
    }
    if (FindTextNoCase(kr.line, "[PLAYERTRACKSTAT]")) {
      open.push_back(new PlayerTrackStat());
      continue;
    }
    const int kind = kr.ParseLine();
    if (kind == KEYLINE_EMPTY) break;
    if (kind != KEYLINE_DATA) continue;
    if (!open.empty() && ReadTrackStatKey(kr, *open.back(), false)) continue;
    int v;
    float f;
    for (const CareerInt &k : kCareerInts)
      if (kr.GetInts(k.key, &v)) this->*k.value = NonNegative(v);
    // The limit of 22 is the one the career's own averages are kept to when updated; the
    // per-difficulty ones go up to 56.
    if (kr.GetFloats("AvgStartPosition", &f)) avgStartPosition = Bounded(f, 0.0f, 22.0f);
    if (kr.GetFloats("AvgFinishPosition", &f)) avgFinishPosition = Bounded(f, 0.0f, 22.0f);
    if (kr.GetFloats("AvgRaceDistance", &f)) avgRaceDistance = Bounded(f, 0.0f, 100.0f);
    if (kr.GetFloats("AvgOpponentStrength", &f)) avgOpponentStrength = Bounded(f, 0.0f, 120.0f);
    // The rules go back through the settings' ranges when they are copied into the profile.
    for (const RuleInt &k : kRuleInts)
      if (kr.GetInts(k.key, &v)) rules.*k.value = v;
    for (const RuleFloat &k : kRuleFloats)
      if (kr.GetFloats(k.key, &f)) rules.*k.value = f;
    bool flag;
    // Written as a number but read as a flag, so the rule can only come back as 0 or 1.
    if (kr.GetBools("RACECOND_timescaled_weather", &flag)) rules.timeScaledWeather = flag ? 1 : 0;
  }
  // Innermost first: of two entries for one track the later in the file stays.
  while (!open.empty()) {
    PlayerTrackStat *s = open.back();
    open.pop_back();
    bool listed = false;
    for (void *item = trackStats.MoveFirst(); item && !listed; item = trackStats.MoveNext())
      listed = !CompareNoCase(static_cast<PlayerTrackStat *>(item)->trackFile.Get(), s->trackFile.Get());
    if (listed) delete s;
    else trackStats.Append(s, true);
  }
}

// Finds the folder shared by official and custom championships, by cutting the record's folder
// where either directory name begins. With "Official" as the official name, "Save\Official\"
// becomes "Save\". If neither name occurs, the record's own folder is used. False means the path
// is missing or does not fit.
bool Career::StatsFolder(const char *recordPath, char *out, size_t size) {
  if (!recordPath || !out || !size || !CopyIfFits(out, size, recordPath)) return false;
  StripFileName(out);
  const char *official = config.championshipOfficialDir.Get();
  const char *custom = config.championshipCustomDir.Get();
  // An empty setting is not searched for, since an empty text would match at the very start and
  // cut the whole folder away. The cast is sound because the match lies inside out, which is
  // writable.
  char *a = official[0] ? const_cast<char *>(FindTextNoCase(out, official)) : nullptr;
  char *b = custom[0] ? const_cast<char *>(FindTextNoCase(out, custom)) : nullptr;
  // The earlier of the two matches wins; with only one found it is that one, and with none cut is
  // null and the folder stays whole.
  char *cut = a && (!b || a < b) ? a : b;
  if (cut) *cut = 0;
  return true;
}

namespace {

// Gives Career::Write the plain function form that SaveEnciphered calls; user has to be a Career.
bool WriteCareerRecord(DataFile &file, const void *user) { return static_cast<const Career *>(user)->Write(file); }

}  // namespace

// Writes the record and then the statistics. The result speaks for the record alone: statistics
// that cannot be saved only leave a trace line, and they are still tried when the record failed.
bool Career::Save(const char *path) const {
  if (!path) return false;
  char folder[512], escaped[1024];
  if (CopyIfFits(folder, sizeof folder, path)) {
    StripFileName(folder);
    // The folder has to exist before the replacement file can be opened in it. A bare file name
    // leaves folder empty, and nothing is created.
    if (folder[0] && EscapePathName(folder, escaped, sizeof escaped)) CreateDirectoryPath(escaped);
  }
  const bool ok = SaveEnciphered(path, cipherKey, WriteCareerRecord, this);
  char statsPath[600];
  if (StatsFolder(path, folder, sizeof folder) && SafeFormat(statsPath, sizeof statsPath, "%sCareer.blt", folder))
    stats.Save(statsPath);
  return ok;
}

bool Career::Load(const char *path) {
  if (!path) return false;
  CipherFile file;
  if (UserFileReadable(path, "career record") && file.OpenRead(path, cipherKey)) {
    // Only a whole record enciphered with the career's key is one: anything else is kept beside
    // itself and the career starts anew, rather than being read in part and written back so.
    char why[160];
    // KeyFileWhole is skipped for a file that is not enciphered, so the reason has to be set here
    // or why would be passed on without a text.
    if (!file.enciphered) SafeCopy(why, "it is not enciphered as a career record is");
    const bool whole = file.enciphered && KeyFileWhole(file, why, sizeof why);
    if (whole) Read(file);
    file.Close();
    if (!whole) KeepDamagedUserFile(path, "career record", why, "the career starts anew");
  }
  // The statistics are a separate file and are loaded even when the record is absent or damaged.
  char folder[512], statsPath[600];
  if (StatsFolder(path, folder, sizeof folder) && SafeFormat(statsPath, sizeof statsPath, "%sCareer.blt", folder))
    stats.Load(statsPath);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Updates from race control

void Career::UpdateAtRaceStart() {
  // Only a live race counts: watching a replay, or starting any other session, changes nothing.
  Slot *player = PlayerSlot();
  if (!player || game.replayMode == REPLAY_VIEWING || game.sessionKind != SESSION_RACE) return;
  const int d = Difficulty();
  const PlayerFile &p = playerFile;
  const int mode = p.settingsType.value >= 0 && p.settingsType.value < GAMETYPE_COUNT ? p.settingsType.value : 0;
  const float g = float(player->scoring.gridPosition);
  // The counts go up before the averages because Average expects n to include the new race. With
  // an average of 5 over three races, a start from 1 gives (5 * 3 + 1) / 4 = 4.
  ++totalRaces;
  ++stats.races[d];
  avgStartPosition = Average(avgStartPosition, g, totalRaces, 1.0f, 22.0f);
  stats.avgStartPosition[d] = Average(stats.avgStartPosition[d], g, stats.races[d], 1.0f, 56.0f);
  // Races without opponents are left out of the strength average, which is why it has a count of
  // its own.
  if (p.opponents[GAMETYPE_CURRENT].value > 0) {
    const float strength = float(p.aiDriverStrength.value);
    ++totalRacesWithAI;
    ++stats.racesWithAI[d];
    avgOpponentStrength = Average(avgOpponentStrength, strength, totalRacesWithAI, 70.0f, 120.0f);
    stats.avgOpponentStrength[d] = Average(stats.avgOpponentStrength[d], strength, stats.racesWithAI[d], 70.0f, 120.0f);
  }
  // The setting is a share of the full distance: 0.5 is averaged as 50 percent.
  const float distance = p.raceLength[GAMETYPE_CURRENT].value * 100.0f;
  avgRaceDistance = Average(avgRaceDistance, distance, totalRaces, 5.0f, 100.0f);
  stats.avgRaceDistance[d] = Average(stats.avgRaceDistance[d], distance, stats.races[d], 5.0f, 100.0f);
  if ((mode == GAMETYPE_RACEWEEKEND || mode == GAMETYPE_CHAMPIONSHIP) && player->scoring.gridPosition == 1) {
    ++totalPoles;
    ++stats.poles[d];
  }
}

// Runs after any session. Laps and best times count for all of them; finishing position, wins and
// points follow only for a race, each return narrowing what still applies.
void Career::UpdateAfterSession() {
  Slot *player = PlayerSlot();
  if (!player || game.replayMode == REPLAY_VIEWING) return;
  const PlayerFile &p = playerFile;
  const int d = Difficulty();
  const VehicleScoring &s = player->scoring;
  const int laps = NonNegative(s.laps);

  PlayerTrackStat *own = GetTrackStat(p.trackFile.Get());
  own->totalNumLaps += laps;
  TakeBestLap(*own, s.bestLap);
  // The difficulty serves as the entry's mode, so the same car on the same track has a separate
  // entry for each level.
  PlayerTrackStat *byCar = stats.GetTrackStat(p.trackFile.Get(), player->description, d);
  if (byCar->trackName.IsEmpty()) byCar->trackName.Assign(p.trackDescription.Get());
  byCar->totalNumLaps += laps;
  TakeBestLap(*byCar, s.bestLap);

  totalLaps += laps;
  if (laps > 0) stats.laps[d] += laps;

  if (game.sessionKind != SESSION_RACE) return;
  const float position = float(s.position);
  // The race count is not raised here: UpdateAtRaceStart already did so for this race, and raising
  // it again would give the result the wrong weight.
  avgFinishPosition = Average(avgFinishPosition, position, totalRaces, 1.0f, 22.0f);
  stats.avgFinishPosition[d] = Average(stats.avgFinishPosition[d], position, stats.races[d], 1.0f, 56.0f);
  // A retirement still enters the finishing average above, but earns neither a win nor points.
  if (s.finishStatus == FINISH_RETIRED) return;
  if (s.position == 1) {
    ++totalWins;
    ++stats.wins[d];
  }
  // The win above counts in every game type; points are given only in a race weekend or a
  // championship.
  const int mode = p.settingsType.value;
  if (mode != GAMETYPE_RACEWEEKEND && mode != GAMETYPE_CHAMPIONSHIP) return;
  int points = 0;
  // A fifth of the race laps, rounded down, has to be driven to score: of 53 laps 10.6 becomes 10.
  const int needed = int(0.2 * double(p.raceLaps[GAMETYPE_CURRENT].value));
  if (s.finishStatus != FINISH_DISQUALIFIED && s.laps >= needed) points = int(GetSeasonPoints(s.position, 4));
  AddPoints(points);
}

// Zero and negative points leave the difficulty's sum alone, while a negative number does lower
// the career total.
void Career::AddPoints(int points) {
  totalPointsScored += points;
  if (points > 0) stats.pointsScored[Difficulty()] += points;
}

// The title is booked under the difficulty set at the moment of the call.
void Career::CountChampionship() {
  ++totalChampionships;
  ++stats.championships[Difficulty()];
}

// With no season running there is nothing to award, and the call has no effect.
void Career::AwardRacePoints() {
  if (Season *s = seasons.GetRunning()) s->AwardRacePoints();
}

}  // namespace ktrn
