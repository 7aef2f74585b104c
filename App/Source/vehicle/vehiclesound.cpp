/*
 * Reads a car's sound settings from text, loads the samples they name and turns the car's state
 * into playing sounds each frame. A sound file is read line by line into a VehicleSoundFile,
 * layered over the shared defaults, and LoadSamples copies the result into the car's VehicleSound.
 * From then on engine samples are played directly from the engine speed and throttle, while other
 * samples go through one request per sample, filed by Trigger and played by the next Update. Load
 * fixes the order: slot first, then reset, values and samples, and last Finish, which needs both.
 * The distance table and the default file are shared by all cars.
 */
#include "vehicle/vehiclesound.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/crand.h"
#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/random.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "sound/audiodevice.h"
#include "sound/audiosample.h"
#include "sound/sound.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

const float kRpm = 0.10471975511965977f;  // rad/s per rpm
const float kBrakeSpeedScale = 3.3333333f;
const int kMaxSoundFile = 1 << 20;  // a sound file is a page of text; more is not read

// Quiet while the game is in its run phase. The do/while makes the macro one statement, so it can
// stand under an if without braces.
#define SOUND_NOTE(...)                                 \
  do {                                                  \
    if (game.phase != PHASE_RUN) TRACE(1, __VA_ARGS__); \
  } while (0)

// A NaN fails both tests and comes back unchanged.
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// The inverse of a positive value; 0 for any other and where the inverse is no number.
float Inverse(float v) {
  // Written as a negation so that a NaN also gives 0.
  if (!(v > 0.0f)) return 0.0f;
  const float r = 1.0f / v;
  // A tiny value can overflow here: 1e-39 would give 1e39, past the float range, and becomes 0
  // instead of infinity.
  return std::isfinite(r) ? r : 0.0f;
}

// Keeps the width's inverse beside the ends, so a blend needs no division: 60 to 70 gives 0.1. A
// band with no width, or one that falls, gets 0, and a blend across it then stays at 0.
SoundBand Band(float low, float high) { return SoundBand{low, high, Inverse(high - low)}; }

}  // namespace

// The position in this table is the sample's slot number. The numeric ranges in VehicleSoundLoops
// and VehicleSoundGroup, the name lookup and the runs of consecutive engine samples all depend on
// the order, so a name added in the middle shifts them all.
const char *const kVehicleSoundNames[VEHICLE_SOUND_SAMPLES] = {
    "COAST_ENGINE_1", "COAST_ENGINE_2", "COAST_ENGINE_3", "COAST_ENGINE_4", "COAST_ENGINE_5",
    "POWER_ENGINE_1", "POWER_ENGINE_2", "POWER_ENGINE_3", "POWER_ENGINE_4", "POWER_ENGINE_5",
    "COAST_TRANNY_1", "COAST_TRANNY_2", "POWER_TRANNY_1", "POWER_TRANNY_2", "WIND_NOISE",
    "BRAKES_LOW", "BRAKES_HIGH", "RAIN_NOISE", "ROADNOISE_DRY", "ROADNOISE_WET",
    "ROADNOISE_GRASS", "ROADNOISE_DIRT", "ROADNOISE_GRAVEL", "ROADNOISE_RUMBLESTRIP", "SHIFT_UP_1",
    "SHIFT_UP_2", "SHIFT_UP_3", "SHIFT_DOWN_1", "SHIFT_DOWN_2", "SHIFT_DOWN_3",
    "BACKFIRE_1", "BACKFIRE_2", "BACKFIRE_3", "SPLUTTER", "TIRE_SCRUB",
    "SKID_DRY", "SKID_WET", "SKID_GRASS", "SKID_DIRT", "SKID_GRAVEL",
    "SCRAPING", "HIT_WALL_1", "HIT_WALL_2", "HIT_WALL_3", "HIT_WALL_4",
    "HIT_WALL_5", "HIT_OTHERCAR_1", "HIT_OTHERCAR_2", "HIT_OTHERCAR_3", "HIT_OTHERCAR_4",
    "HIT_OTHERCAR_5", "HIT_CONE", "ENGINE_STARTER", "ENGINE_STARTING", "SPEED_LIMITER_TOGGLE",
    "LAUNCH_CONTROL_TOGGLE", "ON_FIRE", "HORN", "TRACTION_CONTROL",
};

// The one-shots are the shifts and backfires (24 to 32), the wall, car and cone hits (41 to 51),
// and the engine start and the two toggles (53 to 55). The splutter at 33 and the starter at 52
// lie between those ranges because they loop.
bool VehicleSoundLoops(int s) {
  return !((s >= 24 && s <= 32) || (s >= 41 && s <= 51) || (s >= 53 && s <= 55));
}

// The horn (57) carries as far as the engine. Splutter, starter and traction control go with the
// gearbox sounds, and an index outside the table falls through to the last group.
SoundDistanceGroup VehicleSoundGroup(int s) {
  if ((s >= 0 && s <= 9) || s == 57) return SOUND_GROUP_ENGINE;
  if ((s >= 10 && s <= 13) || (s >= 24 && s <= 33) || (s >= 52 && s <= 55) || s == 58) return SOUND_GROUP_SHIFT;
  return SOUND_GROUP_OTHER;
}

// One table for the whole program: range, shape and ambient keys in whichever sound file is read
// write here, and LoadSamples takes each sample's rolloff from it.
SoundDistance vehicleSoundDistances[3];
VehicleSoundDefaults vehicleSoundDefaults;

void ResetVehicleSoundDistances() {
  vehicleSoundDistances[SOUND_GROUP_ENGINE] = SoundDistance{75.0f, 0.5f, 2.5f};
  vehicleSoundDistances[SOUND_GROUP_SHIFT] = SoundDistance{70.0f, 0.5f, 2.5f};
  vehicleSoundDistances[SOUND_GROUP_OTHER] = SoundDistance{20.0f, 0.5f, 2.5f};
}

namespace {
// Fills the table during static initialisation, so it holds usable values before a file is read or
// a reset is asked for.
struct DistanceDefaults {
  DistanceDefaults() { ResetVehicleSoundDistances(); }
} distanceDefaults;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Engine groups and sets

void EngineSoundGroup::Finish(AudioSample *const *samples) {
  // Counts only the unbroken run from the first sample. With samples 1, 2 and 4 loaded the count
  // is 2, and Play will not choose the fourth.
  count = 0;
  while (count < ENGINE_SOUND_ENTRIES && samples[count]) ++count;
  // Entry 0 has no band below it, so its inverse is not set here.
  for (int k = 1; k < ENGINE_SOUND_ENTRIES; ++k) {
    // The speeds shared with the band below: if that one ends at 500 and this one starts at 400,
    // the overlap is 100 and its inverse 0.01. Bands that only touch or leave a gap get 0, which
    // keeps the crossfade at the lower band.
    const float overlap = entries[k - 1].maxSpeed - entries[k].minSpeed;
    entries[k].inverseOverlap = overlap > 0.0f ? 1.0f / overlap : 0.0f;
  }
}

// Goes over all entries and not just the counted ones, so a sample behind a gap is stopped too.
void EngineSoundGroup::Stop(AudioSample *const *samples) {
  for (int k = 0; k < ENGINE_SOUND_ENTRIES; ++k)
    if (samples[k]) samples[k]->Stop();
}

// Picks the lowest band that holds the speed, adds the next one where they overlap, and stops the
// others. Finish must have run on the same samples, as the count and the overlaps come from it.
void EngineSoundGroup::Play(AudioSample *const *samples, int priority, float speed, float volume,
                            const float position[3], const float velocity[3]) const {
  // Both ends belong to the band, so bands that meet at one speed leave no silent point between
  // them.
  const auto holds = [&](int k) { return speed >= entries[k].minSpeed && speed <= entries[k].maxSpeed; };
  int first = -1, second = -1;
  for (int k = 0; k < count && first < 0; ++k)
    if (holds(k)) first = k;
  // A speed outside every counted band leaves both choices at -1, and the loop at the end then
  // stops the whole group.
  if (first >= 0) {
    const EngineSoundEntry &e = entries[first];
    float here = volume;
    // Where the next band also holds the speed, the two crossfade over their overlap.
    if (first + 1 < count && holds(first + 1)) {
      second = first + 1;
      const EngineSoundEntry &n = entries[second];
      // With the lower band ending at 500 and the next starting at 400, a speed of 425 gives 0.25:
      // the lower sample plays at three quarters of the volume and the next at one quarter.
      const float f = Clamp01((speed - n.minSpeed) * n.inverseOverlap);
      here = volume * (1.0f - f);
      // The pitch is the engine speed over the speed the sample was recorded as, so both bands
      // sound at the same engine note while they cross.
      if (samples[second]) samples[second]->Play(priority, position, velocity, volume * f, speed * n.inverseNatural, 0);
    }
    if (samples[first]) samples[first]->Play(priority, position, velocity, here, speed * e.inverseNatural, 0);
  }
  for (int k = 0; k < ENGINE_SOUND_ENTRIES; ++k)
    if (k != first && k != second && samples[k]) samples[k]->Stop();
}

// Leaves the sample pointers alone; VehicleSoundValues::Defaults clears them separately.
void EngineSoundSet::Defaults() {
  load = SoundBand{-1.0f, 0.0f, 1.0f};
  // Zeroed entries span 0 to 0, so a turning engine finds no band, and stays silent, until a file
  // supplies the speeds.
  memset(&coast, 0, sizeof coast);
  memset(&power, 0, sizeof power);
  trannyCoast = trannyPower = Band(4096.0f * kRpm, 8192.0f * kRpm);
  // Each point then plays at pitch 1 at 8192 rpm and reaches full volume at a load of 1024.
  for (TrannyPoint &p : points) p = TrannyPoint{1.0f / (8192.0f * kRpm), 1.0f / 1024.0f};
}

// Needs the entries and the samples in place; run it again if either changes.
void EngineSoundSet::Finish() {
  coast.Finish(samples + SOUND_COAST_ENGINE_1);
  power.Finish(samples + SOUND_POWER_ENGINE_1);
}

void EngineSoundSet::StopEngine() {
  EngineSoundGroup::Stop(samples + SOUND_COAST_ENGINE_1);
  EngineSoundGroup::Stop(samples + SOUND_POWER_ENGINE_1);
}

void EngineSoundSet::StopAll() {
  for (AudioSample *s : samples)
    if (s) s->Stop();
}

// Splits the volume between the coast and power groups by load. The group that gets nothing is
// stopped, since Play would otherwise leave its last samples running.
void EngineSoundSet::Update(int priority, float speed, float loadValue, const float position[3],
                            const float velocity[3], float volume) {
  AudioSample *const *coastSamples = samples + SOUND_COAST_ENGINE_1;
  AudioSample *const *powerSamples = samples + SOUND_POWER_ENGINE_1;
  // With the default band of -1 to 0, a throttle of 0 is already at the high end, so only the
  // power group is heard until a file sets another band.
  if (loadValue <= load.low) {
    EngineSoundGroup::Stop(powerSamples);
    coast.Play(coastSamples, priority, speed, volume, position, velocity);
  } else if (loadValue >= load.high) {
    EngineSoundGroup::Stop(coastSamples);
    power.Play(powerSamples, priority, speed, volume, position, velocity);
  } else {
    // For a band of 0 to 0.5, a load of 0.125 gives 0.25: coast at three quarters of the volume,
    // power at one quarter.
    const float m = Clamp01((loadValue - load.low) * load.inverse);
    coast.Play(coastSamples, priority, speed, volume * (1.0f - m), position, velocity);
    power.Play(powerSamples, priority, speed, volume * m, position, velocity);
  }
}

void VehicleSoundValues::Defaults() {
  for (EngineSoundSet &s : sets) {
    s.Defaults();
    memset(s.samples, 0, sizeof s.samples);
  }
  // The three parts are the base volume, the share of the throttle and the share of the revs. They
  // add up to 1, so full throttle at top revs gives full volume before the other volume settings
  // apply.
  playerVolume[0] = otherVolume[0] = 0.35f;
  playerVolume[1] = otherVolume[1] = 0.4f;
  playerVolume[2] = otherVolume[2] = 0.25f;
  splutterAmount = backfireAmount = 0.0f;
  // The brake speeds here are already in the scaled units that file values are converted to: the
  // 60 below equals 18 in a file.
  brakeRamp = 10.0f;
  brakeBlend = Band(60.0f, 70.0f);
  brakeFade = Band(120.0f, 140.0f);
  // Stands for a pressure of 0.125, as the file would give it.
  inverseBrakePressure = 8.0f;
  initialRamp = 1.0f / (1200.0f * kRpm);
}

// An empty name means that no sample is created for the slot.
void VehicleSoundFile::Defaults() {
  memset(names, 0, sizeof names);
  values.Defaults();
}

// ---------------------------------------------------------------------------------------------
// The sound file

namespace {

// One line as the keyed files are normalised: leading blanks gone, "//" comments cut, upper
// case outside double quotes. Works in place.
void NormaliseLine(char *line) {
  char *start = line;
  while (*start == ' ' || *start == '\t') ++start;
  // The ranges overlap, hence memmove; the extra byte carries the terminator along.
  if (start != line) memmove(line, start, strlen(start) + 1);
  // Inside quotes both the letter case and a double slash survive, so quoted file names pass
  // through unchanged.
  bool quoted = false;
  for (char *p = line; *p; ++p) {
    if (*p == '"') quoted = !quoted;
    else if (!quoted && p[0] == '/' && p[1] == '/') {
      *p = 0;
      break;
    } else if (!quoted) *p = char(toupper((unsigned char)*p));
  }
  // Trimmed after the comment is cut, so blanks before the comment go as well. EndsBlock relies on
  // this, because it looks only at the last character.
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r')) line[--n] = 0;
}

bool StartsWith(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// "VS_INSIDE_NAME=file": the slot's name of a set. Unknown names are ignored.
void ReadSampleName(const char *rest, char (*names)[SOUND_NAME_CHARS]) {
  // Takes the text after the prefix. A line without "=" changes nothing.
  const char *eq = strchr(rest, '=');
  if (!eq) return;
  size_t keyLength = size_t(eq - rest);
  while (keyLength > 0 && (rest[keyLength - 1] == ' ' || rest[keyLength - 1] == '\t')) --keyLength;
  int slot = -1;
  // Lengths are compared as well as letters, so SKID_DRY cannot match a longer or shorter name.
  for (int s = 0; s < VEHICLE_SOUND_SAMPLES && slot < 0; ++s)
    if (strlen(kVehicleSoundNames[s]) == keyLength && !strncmp(rest, kVehicleSoundNames[s], keyLength)) slot = s;
  // The power samples are also named without their group.
  for (int k = 0; k < ENGINE_SOUND_ENTRIES && slot < 0; ++k) {
    // The offset of 6 skips "POWER_". Full names are tried first, so the short form is only a
    // fallback.
    const char *alias = kVehicleSoundNames[SOUND_POWER_ENGINE_1 + k] + 6;  // "ENGINE_n"
    if (strlen(alias) == keyLength && !strncmp(rest, alias, keyLength)) slot = SOUND_POWER_ENGINE_1 + k;
  }
  if (slot < 0) return;
  const char *value = eq + 1;
  while (*value == ' ' || *value == '\t') ++value;
  // A quoted name may hold blanks and runs to the closing quote, or to the line's end if there is
  // none. An unquoted one stops at the first blank. An empty value stores an empty name, which
  // removes a sample named by the defaults.
  size_t n;
  if (*value == '"') {
    ++value;
    const char *end = strchr(value, '"');
    n = end ? size_t(end - value) : strlen(value);
  } else {
    n = strcspn(value, " \t");
  }
  // Cut to the field.
  if (n >= SOUND_NAME_CHARS) n = SOUND_NAME_CHARS - 1;
  memcpy(names[slot], value, n);
  names[slot][n] = 0;
}

// Says which of the four groups, coast and power for each of the two sets, a block's values go to.
struct EngineHeader {
  const char *key;
  bool insideCoast, insidePower, outsideCoast, outsidePower;
};
// Keys are in upper case because the lines have been upper-cased before they are compared.
const EngineHeader kEngineHeaders[] = {
    {"ENGINERPM", true, true, true, true},
    {"ENGINERPMPOWER", false, true, false, true},
    {"ENGINERPMSOUND", false, true, false, true},
    {"ENGINERPMPOWERINSIDE", false, true, false, false},
    {"ENGINERPMSOUNDINSIDE", false, true, false, false},
    {"ENGINERPMPOWEROUTSIDE", false, false, false, true},
    {"ENGINERPMSOUNDOUTSIDE", false, false, false, true},
    {"ENGINERPMCOAST", true, false, true, false},
    {"ENGINERPMCOASTINSIDE", true, false, false, false},
    {"ENGINERPMCOASTOUTSIDE", false, false, true, false},
    {"ENGINERPMINSIDE", true, true, false, false},
    {"ENGINERPMOUTSIDE", false, false, true, true},
};

// The header's key (text up to "=" or a blank) and its integer; null when the line is no header.
const EngineHeader *EngineBlockHeader(const char *line, int *index) {
  // The whole key must match, so "ENGINERPMCOAST=2" finds the coast entry and not the shorter
  // "ENGINERPM".
  size_t k = strcspn(line, "= \t");
  const EngineHeader *found = nullptr;
  for (const EngineHeader &h : kEngineHeaders)
    if (strlen(h.key) == k && !strncmp(line, h.key, k)) found = &h;
  if (!found) return nullptr;
  const char *v = line + k;
  while (*v == ' ' || *v == '\t' || *v == '=') ++v;
  char *end = nullptr;
  // The number is not range-checked here; the caller does that before using it as an index.
  const long n = strtol(v, &end, 10);
  // No digits were read, so the line has no entry number.
  if (end == v) return nullptr;
  *index = int(n);
  return found;
}

// The brace may follow a value on the same line; that value is still read, because the reader of
// the block handles the line before it stops.
bool EndsBlock(const char *line) {
  const size_t n = strlen(line);
  return n > 0 && line[n - 1] == '}';
}

// Walks over text it does not own, which must outlive it. The caller sets the text, length,
// position and label before the first Next. The length marks the end, so the text needs no
// terminator.
class SoundText {
public:
  const char *text;
  int length, at;
  char line[KeyReader::kBufferSize * 4];
  const char *label;

  // The next line, normalised; false at the end.
  bool Next() {
    if (at >= length) return false;
    // A last line without a line feed is returned like the others.
    int end = at;
    while (end < length && text[end] != '\n') ++end;
    int n = end - at;
    // Only the copy is shortened. The position still moves past the whole line, so the tail that
    // was cut is not taken for a line of its own.
    if (n > int(sizeof line) - 1) {
      SOUND_NOTE("A line of %s is longer than %d characters: its end is cut", label, int(sizeof line) - 1);
      n = int(sizeof line) - 1;
    }
    memcpy(line, text + at, size_t(n));
    line[n] = 0;
    // A NUL inside the text ends the line early; the rest of that line is dropped.
    at = end + 1;
    NormaliseLine(line);
    return true;
  }
};

// A line of the ordinary keys, through the keyed-file reader.
bool PrepareKeys(KeyReader &kr, const char *line) {
  // Lines that the reader refuses or does not take as data give false, and the callers pass over
  // them.
  if (!kr.SetLine(line)) return false;
  return kr.ParseLine() == KEYLINE_DATA;
}

// Starts with the header as the current line and consumes lines up to the closing brace, or to the
// end of the text if none comes. The caller must have checked that n is a valid entry.
void ReadEngineBlock(SoundText &src, KeyReader &kr, const EngineHeader &h, int n, VehicleSoundFile &file) {
  // The flags separate a value that was given from one that was not. Missing values leave the
  // entry as the defaults or an earlier block set it, so a later block can refine a general one.
  bool haveMin = false, haveMax = false, haveNatural = false;
  float minRpm = 0.0f, maxRpm = 0.0f, naturalRpm = 0.0f;
  bool done = EndsBlock(src.line);
  while (!done && src.Next()) {
    done = EndsBlock(src.line);
    if (!PrepareKeys(kr, src.line)) continue;
    float v;
    if (kr.GetFloats("MinimumRPM", &v)) haveMin = true, minRpm = v;
    if (kr.GetFloats("MaximumRPM", &v)) haveMax = true, maxRpm = v;
    if (kr.GetFloats("NaturalRPM", &v)) haveNatural = true, naturalRpm = v;
  }
  // Set 0 is the inside view and set 1 the outside one; null marks a group that the header does
  // not address.
  EngineSoundGroup *groups[4] = {h.insideCoast ? &file.values.sets[0].coast : nullptr,
                                 h.insidePower ? &file.values.sets[0].power : nullptr,
                                 h.outsideCoast ? &file.values.sets[1].coast : nullptr,
                                 h.outsidePower ? &file.values.sets[1].power : nullptr};
  for (EngineSoundGroup *g : groups) {
    if (!g) continue;
    EngineSoundEntry &e = g->entries[n];
    if (haveMin) e.minSpeed = minRpm * kRpm;
    if (haveMax) e.maxSpeed = maxRpm * kRpm;
    // A natural speed of 6000 rpm is 628.3 rad/s and is stored as about 0.00159, so an engine at
    // 7500 rpm plays the sample at pitch 1.25.
    if (haveNatural) e.inverseNatural = Inverse(naturalRpm * kRpm);
  }
}

// Returns at the first key found. Each return both stores the value and leaves, through the cast
// to void.
void ReadTranny(KeyReader &kr, VehicleSoundFile &file) {
  static const char *const kSides[2] = {"INSIDE", "OUTSIDE"};
  float a, b;
  for (int side = 0; side < 2; ++side) {
    EngineSoundSet &s = file.values.sets[side];
    char key[64];
    SafeFormat(key, sizeof key, "TRANNYCOASTBLENDRPM%s", kSides[side]);
    if (kr.GetFloats(key, &a, &b)) return void(s.trannyCoast = Band(a * kRpm, b * kRpm));
    // Points 0 and 1 belong to coasting, 2 and 3 to power; UpdateTransmission picks its pair by
    // the same layout.
    for (int p = 0; p < 2; ++p) {
      SafeFormat(key, sizeof key, "TRANNYCOAST%dRPMTORQUE%s", p + 1, kSides[side]);
      if (kr.GetFloats(key, &a, &b)) return void(s.points[p] = TrannyPoint{Inverse(a * kRpm), Inverse(b)});
    }
    SafeFormat(key, sizeof key, "TRANNYPOWERBLENDRPM%s", kSides[side]);
    if (kr.GetFloats(key, &a, &b)) return void(s.trannyPower = Band(a * kRpm, b * kRpm));
    for (int p = 0; p < 2; ++p) {
      SafeFormat(key, sizeof key, "TRANNYPOWER%dRPMTORQUE%s", p + 1, kSides[side]);
      if (kr.GetFloats(key, &a, &b)) return void(s.points[2 + p] = TrannyPoint{Inverse(a * kRpm), Inverse(b)});
    }
  }
  if (kr.GetFloats("TrannyInitialRampRPM", &a)) {
    // Anything below 1 rpm, and a NaN too, becomes 1, so the division below stays finite.
    if (!(a >= 1.0f)) a = 1.0f;
    file.values.initialRamp = 1.0f / (a * kRpm);
  }
}

// Tries every key on each line. The calls whose result is ignored rely on GetFloats leaving its
// target alone when the key is absent.
void ReadOther(KeyReader &kr, VehicleSoundFile &file) {
  VehicleSoundValues &v = file.values;
  float a, b;
  static const char *const kBlend[2] = {"EngineLoadBlendInside", "EngineLoadBlendOutside"};
  for (int side = 0; side < 2; ++side) {
    if (!kr.GetFloats(kBlend[side], &a, &b)) continue;
    if (!(a < b)) {
      // A band that does not rise becomes a narrow one at its middle; at a size where a
      // thousandth is lost to rounding, the next float up (or down at the top) keeps it rising.
      a = 0.5f * a + 0.5f * b;
      // Values of 0.8 and 0.2 become 0.5 and 0.501. Halving before adding keeps two huge values
      // from overflowing in the sum above.
      b = a + 0.001f;
      // Around 100000 neighbouring floats are about 0.008 apart, so adding 0.001 changes nothing
      // there.
      if (!(a < b)) {
        b = std::nextafter(a, FLT_MAX);
        // Reached when the middle is already the largest float: the upper end cannot rise, so the
        // lower one drops by one step.
        if (!(a < b)) a = std::nextafter(b, -FLT_MAX);
      }
    }
    v.sets[side].load = Band(a, b);
  }
  static const char *const kTrio[2][3] = {
      {"playerEngineVolumeMinimum", "playerEngineVolumeThrottleFraction", "playerEngineVolumeRevFraction"},
      {"non-playerEngineVolumeMinimum", "non-playerEngineVolumeThrottleFraction", "non-playerEngineVolumeRevFraction"}};
  // The order base, throttle, revs must match the way Update uses the three engine volumes.
  for (int k = 0; k < 3; ++k) {
    kr.GetFloats(kTrio[0][k], &v.playerVolume[k]);
    kr.GetFloats(kTrio[1][k], &v.otherVolume[k]);
  }
  static const char *const kGroups[3] = {"Engine", "Shift", "Other"};
  // These go to the program's shared table and not into the file's values, so they outlast this
  // read.
  for (int g = 0; g < 3; ++g) {
    char key[32];
    SafeFormat(key, sizeof key, "%sRange", kGroups[g]);
    kr.GetFloats(key, &vehicleSoundDistances[g].range);
    SafeFormat(key, sizeof key, "%sShape", kGroups[g]);
    kr.GetFloats(key, &vehicleSoundDistances[g].shape);
    SafeFormat(key, sizeof key, "%sAmbient", kGroups[g]);
    kr.GetFloats(key, &vehicleSoundDistances[g].ambient);
  }
  kr.GetFloats("SplutterAmount", &v.splutterAmount);
  kr.GetFloats("BackfireAmount", &v.backfireAmount);
  if (kr.GetFloats("BrakeRampSpeed", &a)) v.brakeRamp = a * kBrakeSpeedScale;
  // Speeds are kept scaled: a band that no longer rises once scaled (too large to hold) is not taken.
  const auto brakeBand = [&kr](const char *key, SoundBand &band) {
    float low, high;
    if (!kr.GetFloats(key, &low, &high)) return;
    // File speeds of 18 and 21 are kept as 60 and 70, the units in which UpdateBrakes compares the
    // wheel spin.
    low *= kBrakeSpeedScale;
    high *= kBrakeSpeedScale;
    if (low < high && std::isfinite(high)) band = Band(low, high);
  };
  brakeBand("BrakeBlendSpeeds", v.brakeBlend);
  brakeBand("BrakeFadeSpeeds", v.brakeFade);
  // A pressure without a usable inverse is ignored, as an inverse of 0 would silence the brakes.
  if (kr.GetFloats("BrakePressure", &a) && Inverse(a) > 0.0f) v.inverseBrakePressure = Inverse(a);
}

}  // namespace

// Changes only what the text mentions, so files can be layered by reading them one after another
// into the same object.
void ReadVehicleSoundText(const char *text, int length, VehicleSoundFile &file, const char *label) {
  SoundText src;
  src.text = text;
  src.length = length;
  src.at = 0;
  src.label = label;
  KeyReader kr;
  while (src.Next()) {
    const char *line = src.line;
    if (!*line) continue;
    if (StartsWith(line, "VS_INSIDE_")) {
      ReadSampleName(line + 10, file.names[SOUND_SET_INSIDE]);
      continue;
    }
    if (StartsWith(line, "VS_OUTSIDE_")) {
      ReadSampleName(line + 11, file.names[SOUND_SET_OUTSIDE]);
      continue;
    }
    // Tested before the ordinary keys because a block spans several lines, which ReadEngineBlock
    // consumes from the same source.
    if (StartsWith(line, "ENGINERPM")) {
      int n = -1;
      const EngineHeader *h = EngineBlockHeader(line, &n);
      // The range check guards the entry arrays, which ReadEngineBlock indexes with this number.
      if (h && n >= 0 && n < ENGINE_SOUND_ENTRIES) {
        ReadEngineBlock(src, kr, *h, n, file);
        continue;
      }
      // Not a block this reader takes: the lines after it are read as ordinary lines.
      continue;
    }
    if (!PrepareKeys(kr, line)) {
      // Only lines over the reader's limit are reported; other lines it does not take are passed
      // over quietly.
      if (strlen(line) > size_t(KeyReader::kMaxLine)) SOUND_NOTE("Skipping a long line in %s", label);
      continue;
    }
    if (StartsWith(line, "TRANNY")) ReadTranny(kr, file);
    else ReadOther(kr, file);
  }
  // The reader serves the whole text, so this is one note however many values were refused.
  if (kr.refusedCount > 0) SOUND_NOTE("%s: a value of %s is no number and was not taken", label, kr.refusedKey);
}

// On false the settings are untouched, since nothing is parsed until the whole text has been read.
bool ReadVehicleSoundFile(const char *path, VehicleSoundFile &file) {
  DataFile f;
  if (!path || !*path || !f.OpenRead(path, 1)) {
    SOUND_NOTE("Cannot open the sound file \"%s\"", path ? path : "");
    return false;
  }
  // The buffer grows with the file up to the limit: a sound file is a few kilobytes, and a
  // megabyte taken (and its pages touched) for every read costs more than the reading.
  int room = 16 << 10;
  char *text = static_cast<char *>(malloc(room));
  if (!text) return false;
  int n = 0;
  for (;;) {
    if (n == room) {
      if (room >= kMaxSoundFile) break;
      // Doubles from 16 KB, which reaches the 1 MB limit after six steps.
      const int bigger = room * 2 < kMaxSoundFile ? room * 2 : kMaxSoundFile;
      char *grown = static_cast<char *>(realloc(text, bigger));
      // A failed realloc leaves the old block allocated, so it has to be freed here.
      if (!grown) {
        free(text);
        return false;
      }
      text = grown;
      room = bigger;
    }
    const int got = f.Read(text + n, room - n);
    if (got <= 0) break;
    n += got;
  }
  char extra;
  // One more byte tells a file that is longer than the limit from one that fits it exactly.
  if (n == kMaxSoundFile && f.Read(&extra, 1) > 0) SOUND_NOTE("%s is longer than %d bytes: the rest is not read", path, kMaxSoundFile);
  f.Close();
  ReadVehicleSoundText(text, n, file, path);
  free(text);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The car's sound object

VehicleSound::VehicleSound()
    : ownerSlot(-1),
      loaded(0),
      carPosition{0.0f, 0.0f, 0.0f},
      enginePoint{0.0f, 0.0f, 0.0f},
      carVelocity{0.0f, 0.0f, 0.0f},
      engineMaxSpeed(0.0f),
      engineMinSpeed(0.0f),
      inverseEngineRange(0.0f),
      enginePriority(2),
      carEngineSpeed(0.0f),
      carThrottle(0.0f),
      scrapeVolume(0.0f),
      scrapePitch(1.0f),
      scrapePoint{0.0f, 0.0f, 0.0f},
      splutterWindow(0.0f),
      splutterTime(0.0f),
      splutterPitch(1.0f),
      transmissionSpeed(0.0f),
      transmissionLoad(0.0f),
      volumeRatio(1.0f),
      insideView(0) {
  carOrientation.SetIdentity();
  memset(updateMarks, 0, sizeof updateMarks);
  memset(requests, 0, sizeof requests);
  VehicleSoundValues v;
  v.Defaults();
  ApplyValues(v);
  // ApplyValues carries over whatever the sample arrays hold, so they are cleared after it.
  // Otherwise ReleaseSamples could delete pointers that were never set.
  for (EngineSoundSet &s : sets) memset(s.samples, 0, sizeof s.samples);
}

VehicleSound::~VehicleSound() { ReleaseSamples(); }

// Null when the sound belongs to no slot; the callers then fall back to neutral values.
Vehicle *VehicleSound::Car() const {
  if (ownerSlot < 0 || ownerSlot >= SLOT_COUNT) return nullptr;
  return &slots[ownerSlot].vehicle;
}

// Update plays from these copies, so the sounds follow the car only as often as this is called.
void VehicleSound::SetCarState(const Vector3 &position, const Matrix3 &orientation, const Vector3 &velocity,
                               float engineSpeed, float throttle) {
  carPosition = position;
  carOrientation = orientation;
  carVelocity = velocity;
  carEngineSpeed = engineSpeed;
  carThrottle = throttle;
}

// The values carry sample arrays of their own, so each set's loaded pointers are saved around the
// copy; without that they would be lost and their samples leaked.
void VehicleSound::ApplyValues(const VehicleSoundValues &v) {
  for (int s = 0; s < 2; ++s) {
    AudioSample *keep[VEHICLE_SOUND_SAMPLES];
    memcpy(keep, sets[s].samples, sizeof keep);
    sets[s] = v.sets[s];
    memcpy(sets[s].samples, keep, sizeof keep);
  }
  splutterAmount = v.splutterAmount;
  backfireAmount = v.backfireAmount;
  brakeRamp = v.brakeRamp;
  brakeBlend = v.brakeBlend;
  brakeFade = v.brakeFade;
  inverseBrakePressure = v.inverseBrakePressure;
  initialRamp = v.initialRamp;
  // The control's volume values come with SetVolumeValues, once the car's control is known.
  for (int k = 0; k < 3; ++k) engineVolume[k] = v.otherVolume[k];
}

// Reads the car's control through the slot, so the slot must be set first. Without a car it is
// treated as a computer-driven one.
void VehicleSound::SetVolumeValues(const VehicleSoundValues &v) {
  const Vehicle *car = Car();
  const int control = car ? car->control : CONTROL_AI;
  const float *trio = v.otherVolume;
  if (control == CONTROL_PLAYER) {
    volumeRatio = playerFile.playerVolumeRatio.value;
    enginePriority = 3;
    trio = v.playerVolume;
  } else {
    volumeRatio = playerFile.otherVolumeRatio.value;
    // A ghost is heard at half the volume of other cars.
    if (control == CONTROL_GHOST) volumeRatio *= 0.5f;
    enginePriority = 2;
  }
  for (int k = 0; k < 3; ++k) engineVolume[k] = trio[k];
}

// Must run again whenever the lowest or highest engine speed changes. An empty range gives 0, and
// the revs then add nothing to the engine's volume.
void VehicleSound::SetEngineRange() {
  const float w = engineMaxSpeed - engineMinSpeed;
  inverseEngineRange = w > 0.0f ? 1.0f / w : 0.0f;
}

// The sound owns its samples. The loop takes each pointer by reference so that it is nulled in the
// array, which makes a second release harmless.
void VehicleSound::ReleaseSamples() {
  for (EngineSoundSet &s : sets)
    for (AudioSample *&sample : s.samples) {
      delete sample;
      sample = nullptr;
    }
}

// The slot, the chosen view, the engine's position and its speed range are kept.
void VehicleSound::Reset() {
  ReleaseSamples();
  loaded = 0;
  splutterWindow = splutterTime = 0.0f;
  splutterPitch = 1.0f;
  transmissionSpeed = transmissionLoad = 0.0f;
  scrapeVolume = 0.0f;
  scrapePitch = 1.0f;
  // The next session's car starts silent and still, as in a fresh program: an engine speed and
  // throttle kept from the last session would be heard (and drawn on) before the car first reports.
  carPosition = carVelocity = Vector3{0.0f, 0.0f, 0.0f};
  carOrientation.SetIdentity();
  carEngineSpeed = carThrottle = 0.0f;
  memset(requests, 0, sizeof requests);
  memset(updateMarks, 0, sizeof updateMarks);
  VehicleSoundValues v;
  v.Defaults();
  ApplyValues(v);
}

bool VehicleSound::LoadSamples() {
  if (loaded) return true;
  // Set before the work starts, so a car without usable files is not tried again until the next
  // Reset.
  loaded = 1;
  // Drops the pointers without deleting them, so earlier samples must already be released, as
  // Reset does.
  for (EngineSoundSet &s : sets) memset(s.samples, 0, sizeof s.samples);
  VehicleSoundFile *file = new VehicleSoundFile();
  file->Defaults();
  // The shared defaults are read once per run; a file that is missing is looked for again.
  if (!vehicleSoundDefaults.loaded) {
    char path[512];
    vehicleSoundDefaults.file.Defaults();
    if (SafeFormat(path, sizeof path, "%s%sdefault.aud", config.seasonDir.Get(), config.vehiclesDir.Get()) &&
        ReadVehicleSoundFile(path, vehicleSoundDefaults.file))
      vehicleSoundDefaults.loaded = true;
  }
  // Three layers build the settings: the built-in values, the shared default file, and then the
  // car's own file, which overrides only the keys it has.
  if (vehicleSoundDefaults.loaded) *file = vehicleSoundDefaults.file;
  const Slot *slot = ownerSlot >= 0 && ownerSlot < SLOT_COUNT ? &slots[ownerSlot] : nullptr;
  const VehicleEntry *entry = slot && slot->vehicleIndex >= 0 && slot->vehicleIndex < vehicleDatabase.count
                                  ? &vehicleDatabase.entries[slot->vehicleIndex]
                                  : nullptr;
  // The result is not needed: if the car's file cannot be read, the layers below it stay in force.
  if (entry && !entry->soundFile.IsEmpty()) ReadVehicleSoundFile(entry->soundFile.Get(), *file);
  // Order matters: ApplyValues sets the volumes of other cars, and SetVolumeValues then replaces
  // them if this is the player's.
  ApplyValues(file->values);
  SetVolumeValues(file->values);

  // A dedicated server has nobody to play to.
  AudioDevice *device = sound.device;
  if (device && !sessionRole.IsDedicatedServer()) {
    device->AddSearchPath(config.vehicleSound.Get());
    for (int set = 0; set < 2; ++set)
      for (int s = 0; s < VEHICLE_SOUND_SAMPLES; ++s) {
        const char *name = file->names[set][s];
        if (!*name) continue;
        SoundFileRef ref;
        ref.Set(name, -1, -1, false);
        AudioSample *sample = device->CreateSample(&ref, VehicleSoundLoops(s) ? 1 : 0, 0);
        if (!sample) continue;
        // A sample that fails to load leaves its slot null, which the playing code checks for.
        if (sample->Load() != 0) {
          SOUND_NOTE("Cannot load the car sound \"%s\"", name);
          delete sample;
          continue;
        }
        // Looked up after both files are read, so their distance keys already count.
        const SoundDistance &d = vehicleSoundDistances[VehicleSoundGroup(s)];
        sample->SetRolloff(d.range, d.shape, d.ambient);
        sets[set].samples[s] = sample;
      }
  }
  delete file;
  return true;
}

void VehicleSound::Load(int slotIndex) {
  // Comes first because LoadSamples finds the car's entry through the slot.
  ownerSlot = slotIndex;
  Reset();
  LoadSamples();
  // Every sample is looked at by the first update.
  memset(updateMarks, 1, sizeof updateMarks);
  // Only now are both the speed bands and the loaded samples known.
  for (EngineSoundSet &s : sets) s.Finish();
  // The cars' requests are handed over once per frame by the sound manager.
  if (!Sound::links.vehicleSounds) Sound::links.vehicleSounds = UpdateVehicleSounds;
}

// Silences the set of the current view and drops waiting requests. The marks make the next Update
// look at every sample again and stop those without a request.
void VehicleSound::StopAll() {
  sets[insideView ? SOUND_SET_INSIDE : SOUND_SET_OUTSIDE].StopAll();
  // With outside engine sounds always, the engine heard is the outside set's even in the cockpit.
  sets[SOUND_SET_OUTSIDE].StopEngine();
  for (SoundRequest &r : requests) r.active = 0;
  memset(updateMarks, 1, sizeof updateMarks);
}

void VehicleSound::SetInsideView(bool inside) {
  const uint8_t want = inside ? 1 : 0;
  // Returning here keeps a repeated call for the same view from cutting the sounds off.
  if (want == insideView) return;
  // Must come before the switch, because StopAll picks its set by the current view; afterwards the
  // old view's loops would play on.
  StopAll();
  insideView = want;
}

// Files a request for the next Update. There is one per sample, so a second call before then
// replaces the first, and a loop has to be triggered again for every update to keep sounding. The
// ten engine samples are not played from requests.
void VehicleSound::Trigger(int sample, int priority, float volume, float pitch) {
  if (sample < 0 || sample >= VEHICLE_SOUND_SAMPLES) return;
  // The local player's own car is heard before the others when voices run short.
  const Vehicle *car = Car();
  if (car && car->control == CONTROL_PLAYER) ++priority;
  SoundRequest &r = requests[sample];
  r.active = 1;
  r.positioned = 0;
  r.priority = priority < 0 ? 0 : priority > 3 ? 3 : priority;
  // The car's own volume ratio is applied here; the effects volume follows when the request is
  // played.
  r.volume = volume * volumeRatio;
  r.pitch = pitch;
  updateMarks[sample] = 1;
}

void VehicleSound::TriggerAt(int sample, int priority, float volume, float pitch, const Vector3 &position) {
  if (sample < 0 || sample >= VEHICLE_SOUND_SAMPLES) return;
  // Trigger clears the position flag, so the position has to be filled in after it.
  Trigger(sample, priority, volume, pitch);
  SoundRequest &r = requests[sample];
  r.positioned = 1;
  r.position[0] = position.x;
  r.position[1] = position.y;
  r.position[2] = position.z;
}

// The volume includes the car's ratio. Once Update has played the request, this is 0 again.
float VehicleSound::GetRequestedVolume(int sample) const {
  if (sample < 0 || sample >= VEHICLE_SOUND_SAMPLES || !requests[sample].active) return 0.0f;
  return requests[sample].volume;
}

void VehicleSound::WorldPoint(const Vector3 &local, float out[3]) const {
  Vector3 w;
  carOrientation.TransformPoint(carPosition, local, w);
  out[0] = w.x;
  out[1] = w.y;
  out[2] = w.z;
}

// Uses up the transmission speed: it is cleared at the end, so the whine stops unless a new speed
// is set before the next update.
void VehicleSound::UpdateTransmission() {
  if (transmissionSpeed == 0.0f) return;
  const float speed = transmissionSpeed;
  const EngineSoundSet &set = sets[insideView ? SOUND_SET_INSIDE : SOUND_SET_OUTSIDE];
  // Fades the whine in from standstill. With the default of 1200 rpm, a speed of 600 rpm gives
  // half volume.
  float ramp = speed * initialRamp;
  ramp = ramp < 0.0f ? 0.0f : ramp > 1.0f ? 1.0f : ramp;
  // A load of exactly 0 goes to the power side, where its volume comes out as 0.
  const bool coast = transmissionLoad > 0.0f;
  const SoundBand &band = coast ? set.trannyCoast : set.trannyPower;
  const int first = coast ? SOUND_COAST_TRANNY_1 : SOUND_POWER_TRANNY_1;
  const TrannyPoint *points = set.points + (coast ? 0 : 2);
  const float load = std::fabs(transmissionLoad);
  float weight[2];
  if (speed <= band.low) weight[0] = 1.0f, weight[1] = 0.0f;
  else if (speed >= band.high) weight[0] = 0.0f, weight[1] = 1.0f;
  else {
    // With the default band of 4096 to 8192 rpm, 5120 rpm gives 0.25, so the first sample gets
    // 0.75 and the second 0.25.
    const float o = (speed - band.low) * band.inverse;
    weight[0] = 1.0f - o;
    weight[1] = o;
  }
  for (int k = 0; k < 2; ++k) {
    if (weight[k] <= 0.0f) continue;
    // By default a load of 512 gives half volume, and loads beyond 1024 are held at full.
    float torque = load * points[k].inverseTorque;
    if (torque > 1.0f) torque = 1.0f;
    Trigger(first + k, 1, ramp * torque * weight[k], speed * points[k].inverseSpeed);
  }
  transmissionSpeed = 0.0f;
}

// Scraping and transmission file their requests before the loop at the end, so they are heard in
// this same update.
void VehicleSound::Update() {
  float velocity[3] = {carVelocity.x, carVelocity.y, carVelocity.z};
  // 1. Scraping.
  if (scrapeVolume != 0.0f) {
    Vector3 at;
    carOrientation.TransformPoint(carPosition, scrapePoint, at);
    TriggerAt(SOUND_SCRAPING, 1, scrapeVolume, scrapePitch, at);
  }
  const Slot *slot = ownerSlot >= 0 && ownerSlot < SLOT_COUNT ? &slots[ownerSlot] : nullptr;
  // A sound without a slot counts as visible.
  const bool visible = !slot || (slot->flags & SLOT_VISIBLE);
  EngineSoundSet &set = sets[insideView ? SOUND_SET_INSIDE : SOUND_SET_OUTSIDE];
  if (visible) {
    // 2-4. The engine.
    EngineSoundSet &engineSet =
        playerFile.alwaysExternalEngineSounds.value ? sets[SOUND_SET_OUTSIDE] : set;
    // The cockpit view normally plays the inside engine; with outside sounds always on, that set
    // must be silenced or both would be heard.
    if (&engineSet != &set) set.StopEngine();
    if (carEngineSpeed > 0.0f) {
      const float r = Clamp01((carEngineSpeed - engineMinSpeed) * inverseEngineRange);
      // With the default volumes, half throttle at the middle of the rev range gives 0.2 + 0.125 +
      // 0.35 = 0.675 before the volume settings.
      const float volume = Clamp01((carThrottle * engineVolume[1] + r * engineVolume[2] + engineVolume[0]) *
                                   volumeRatio * playerFile.engineVolume.value);
      float at[3];
      WorldPoint(enginePoint, at);
      engineSet.Update(enginePriority, carEngineSpeed, carThrottle, at, velocity, volume);
    } else {
      engineSet.StopEngine();
    }
    // 5. Transmission whine.
    UpdateTransmission();
  }
  // 6. The requests of the frame.
  float own[3] = {carPosition.x, carPosition.y, carPosition.z};
  const float effects = playerFile.soundFXVolume.value;
  // Starts after the engine samples, which were handled above; going over them here would stop
  // them.
  for (int s = SOUND_COAST_TRANNY_1; s < VEHICLE_SOUND_SAMPLES; ++s) {
    if (!updateMarks[s]) continue;
    SoundRequest &r = requests[s];
    AudioSample *sample = set.samples[s];
    // Nobody asked for the sample since the last update: stop it and clear the mark, so later
    // updates skip it until the next trigger.
    if (!r.active) {
      if (sample) sample->Stop();
      updateMarks[s] = 0;
      continue;
    }
    float volume = r.volume * effects;
    // This sound has a setting of its own and also follows the engine volume.
    if (s == SOUND_TRACTION_CONTROL)
      volume = Clamp01(volume * playerFile.tractionControl.value * playerFile.engineVolume.value);
    if (sample) sample->Play(r.priority, r.positioned ? r.position : own, velocity, volume, r.pitch, 0);
    // The request is spent but the mark stays, so the next update comes back to this sample and
    // stops it if it was not triggered again.
    r.active = 0;
  }
}

// Plays one of three variants with a slight random change in volume and pitch, then records the
// same choice for others.
void VehicleSound::PlayShift(int firstSlot, float volume) {
  const Vehicle *car = Car();
  const float d = car ? car->GetDriveSpeedFraction() : 0.0f;
  volume += randomSource.Signed() * 0.05f;
  // A drive speed fraction of 0.25 gives pitch 1, and 0.75 gives 1.25, before the random part.
  const float pitch = (d - 0.25f) * 0.5f + 1.0f + randomSource.Signed() * 0.05f;
  // For draws from 0 to 32767 the two limits cut the range into nearly equal thirds.
  const int r = CRand();
  // firstSlot is the first of three; the lowest draws pick the last of them.
  const int slot = r <= 10921 ? firstSlot + 2 : r <= 21843 ? firstSlot + 1 : firstSlot;
  Trigger(slot, 1, volume, pitch);
  // Replays and the other players hear the shift too.
  if (ownerSlot < 0) return;
  PackedRecord *record = outgoingRecords.Alloc();
  // Without a free record the shift is still heard here, as it was triggered above.
  if (!record) return;
  record->SetHeader(RECORD_SOUND, 0, SOUND_PAYLOAD_BYTES, ownerSlot, car ? car->time : float(frameClocks.gameClock),
                    DELIVERY_LOCAL);
  // Packs the chosen variant and the volume before this car's ratio, which Trigger applied only to
  // its own request.
  PackedSound::Pack(record->payload, pitch, volume, 1, slot);
}

// Louder at higher revs: 0.3 at rest, 0.65 at half the rev limit, 1 at the limit. An unknown limit
// gives the quietest shift.
void VehicleSound::PlayShiftUp() {
  const Vehicle *car = Car();
  const float rev = car ? car->revLimit : 0.0f;
  const float f = rev > 0.0f ? Clamp01(carEngineSpeed / rev) : 0.0f;
  PlayShift(SOUND_SHIFT_UP_1, f * 0.7f + 0.3f);
}

void VehicleSound::PlayShiftDown() {
  const Vehicle *car = Car();
  const float d = car ? car->GetDriveSpeedFraction() : 0.0f;
  PlayShift(SOUND_SHIFT_DOWN_1, d * 0.7f + 0.3f);
}

void VehicleSound::PlayBackfire() {
  const int r = CRand();
  const int slot = r <= 10921 ? SOUND_BACKFIRE_1 + 2 : r <= 21843 ? SOUND_BACKFIRE_1 + 1 : SOUND_BACKFIRE_1;
  Trigger(slot, 2, 1.0f, 1.0f);
}

void VehicleSound::UpdateSplutter(float throttle, float engineSpeed, float t) {
  // Adds up the time spent on light throttle in the middle of the speed range. Leaving that state
  // drops a positive sum to 0 but keeps a negative one.
  if (throttle > 0.0f && throttle < 0.2f && engineSpeed > 300.0f && engineSpeed < 1200.0f) splutterWindow += t;
  else if (splutterWindow > 0.0f) splutterWindow = 0.0f;
  if (splutterAmount != 0.0f && splutterWindow > 0.3f) {
    // Starting below zero spaces the tries out: 0.8 seconds more of light throttle are needed
    // before the sum passes 0.3 again.
    splutterWindow = -0.5f;
    // Even at an amount of 1, about one try in five brings no splutter.
    if (randomSource.Uniform() < 0.8f * splutterAmount) {
      splutterPitch = 1.0f + 0.1f * randomSource.Signed();
      splutterTime = 0.5f + 0.2f * randomSource.Signed();
    }
  }
  // Opening the throttle past half ends a running splutter at once.
  if (throttle > 0.5f) splutterTime = 0.0f;
  if (splutterTime > 0.0f) {
    Trigger(SOUND_SPLUTTER, 1, 1.0f, splutterPitch);
    splutterTime -= t;
  } else {
    // Withdraws the request and marks the sample, so the next Update stops the loop.
    requests[SOUND_SPLUTTER].active = 0;
    updateMarks[SOUND_SPLUTTER] = 1;
  }
  // The chance grows with the time step, so the rate hardly depends on the step length: an amount
  // of 0.5 and a step of 0.01 give 0.03 per call.
  if (backfireAmount != 0.0f && splutterWindow > 0.0f && randomSource.Uniform() < t * 6.0f * backfireAmount) {
    if (Vehicle *car = Car()) car->RecordSoundEvent();
  }
}

void VehicleSound::UpdateBrakes(float level, const float spin[4]) {
  float sum = 0.0f, w = 0.0f;
  for (int k = 0; k < 4; ++k) {
    const float m = std::fabs(spin[k]);
    sum += m;
    if (m > w) w = m;
  }
  // Scales by the mean wheel spin over the fastest: four equal wheels keep the full level, while
  // one wheel turning alone gives a quarter. The test avoids dividing by zero at standstill.
  if (w > 0.0f) level *= sum / (4.0f * w);
  // The factor is 2/pi, so the result approaches 1 however hard the braking. With the default
  // inverse of 8, a level of 0.125 gives atan(1) times it, or 0.5.
  const float d = std::atan(level * inverseBrakePressure) * 0.63661977f;
  // The speed ranges are tested from slow to fast and the first that fits wins. With the default
  // ramp of 10, a spin of 5 gives half volume.
  if (w < brakeRamp) {
    Trigger(SOUND_BRAKES_LOW, 1, brakeRamp > 0.0f ? d * w / brakeRamp : d, 1.0f);
  } else if (w < brakeBlend.low) {
    Trigger(SOUND_BRAKES_LOW, 1, d, 1.0f);
  } else if (w < brakeBlend.high) {
    // In the default band of 60 to 70, a spin of 65 plays both samples at half.
    const float e = Clamp01((w - brakeBlend.low) * brakeBlend.inverse);
    Trigger(SOUND_BRAKES_LOW, 1, d * (1.0f - e), 1.0f);
    Trigger(SOUND_BRAKES_HIGH, 1, d * e, 1.0f);
  } else if (w < brakeFade.low) {
    Trigger(SOUND_BRAKES_HIGH, 1, d, 1.0f);
  } else if (w <= brakeFade.high) {
    // With the default fade from 120 to 140, a spin of 125 leaves three quarters of the volume.
    // Above the band nothing is requested, and the next Update stops the sound.
    Trigger(SOUND_BRAKES_HIGH, 1, d * Clamp01(1.0f - (w - brakeFade.low) * brakeFade.inverse), 1.0f);
  }
}

// Called through the link that Load installs in the sound manager. Slots without a car are
// skipped, and on silence the waiting requests are dropped instead of being played.
void UpdateVehicleSounds(bool silence) {
  for (int i = 0; i < SLOT_COUNT; ++i) {
    Vehicle &v = slots[i].vehicle;
    if (v.control == CONTROL_NONE) continue;
    if (silence) v.sound.StopAll();
    else v.sound.Update();
  }
}

}  // namespace ktrn
