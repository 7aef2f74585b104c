#include "multiplayer/dedicatedsettings.h"

#include <climits>
#include <cstring>

#include "engine/keyreader.h"
#include "engine/str.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

#define DS_INT(name, field, value) {name, DSKEY_INT, offsetof(DedicatedSettings, field), value, 0, 0}
#define DS_BOOL(name, field, value) {name, DSKEY_BOOL, offsetof(DedicatedSettings, field), value, 0, 0}
#define DS_TEXT(name, field, chars, flags) {name, DSKEY_TEXT, offsetof(DedicatedSettings, field), 0, chars, flags}
#define DS_INT_TEXT(name, field, value) {name, DSKEY_INT_TEXT, offsetof(DedicatedSettings, field), value, 0, 0}

const DedicatedKey kKeys[] = {
    DS_INT("DSFM", dsfm, 0),
    DS_TEXT("GameDatabase", gameDatabase, DEDICATED_TEXT_CHARS, 0),
    DS_INT("ConnectionType", connectionType, 0),
    DS_INT("UploadSpeed", uploadSpeed, 22),
    DS_INT("MaxPlayers", maxPlayers, 3),
    DS_TEXT("RaceName", raceName, DEDICATED_RACE_NAME_CHARS, 0),
    DS_TEXT("Password", password, DEDICATED_PASSWORD_CHARS, DSKEY_MASKED | DSKEY_WHOLE),
    DS_INT("FlagRules", flagRules, 1),
    DS_INT("FuelUsage", fuelUsage, 1),
    DS_INT("TireUsage", tireUsage, 1),
    DS_INT("MechFailures", mechFailures, 1),
    DS_INT("Weather", weather, 0),
    {"RainAmount", DSKEY_FLOAT, offsetof(DedicatedSettings, rainAmount), 0.0f, 0, 0},
    DS_BOOL("AllowSteerHelp", allowSteerHelp, 1),
    DS_BOOL("AllowBrakeHelp", allowBrakeHelp, 1),
    DS_BOOL("AllowABS", allowABS, 1),
    DS_BOOL("AllowTraction", allowTraction, 1),
    DS_BOOL("AllowStability", allowStability, 1),
    DS_BOOL("AllowInvulnerable", allowInvulnerable, 0),
    DS_BOOL("AllowSpinRecover", allowSpinRecover, 1),
    DS_BOOL("AllowAutoShift", allowAutoShift, 1),
    DS_BOOL("AllowAutoClutch", allowAutoClutch, 1),
    DS_BOOL("AllowAutoPit", allowAutoPit, 1),
    DS_BOOL("AllowDupVehicles", allowDupVehicles, 0),
    DS_BOOL("ForceCockpit", forceCockpit, 0),
    DS_BOOL("AllowAIControl", allowAIControl, 1),
    DS_INT("DamageMultiplier", damageMultiplier, 100),
    DS_INT("StartHour", startHour, 12),
    DS_BOOL("LobbyBroadcast", lobbyBroadcast, 0),
    DS_TEXT("UniqueLobbyUsername", lobbyUsername, DEDICATED_TEXT_CHARS, 0),
    DS_TEXT("UniqueLobbyPassword", lobbyPassword, DEDICATED_TEXT_CHARS, DSKEY_MASKED | DSKEY_KEY_FILE),
    DS_BOOL("LiveReporting", liveReporting, 0),
    DS_TEXT("LivePeriod", livePeriod, DEDICATED_TEXT_CHARS, 0),
    DS_BOOL("LiveUpdates", liveUpdates, 0),
    DS_TEXT("LiveUpdatePeriod", liveUpdatePeriod, DEDICATED_TEXT_CHARS, 0),
    DS_BOOL("SessionPractice1", sessionPractice1, 1),
    DS_BOOL("SessionPractice2", sessionPractice2, 0),
    DS_BOOL("SessionQualify1", sessionQualify1, 0),
    DS_BOOL("SessionQualify2", sessionQualify2, 0),
    DS_BOOL("SessionWarmup", sessionWarmup, 0),
    DS_BOOL("SessionRace", sessionRace, 0),
    DS_INT_TEXT("SessionPractice1Mins", practice1Mins, 30),
    DS_INT_TEXT("SessionPractice2Mins", practice2Mins, 30),
    DS_INT_TEXT("SessionQualify1Mins", qualify1Mins, 30),
    DS_INT_TEXT("SessionQualify2Mins", qualify2Mins, 30),
    DS_INT_TEXT("SessionWarmupMins", warmupMins, 30),
    DS_INT_TEXT("SessionRaceMins", raceMins, 0),
    DS_INT_TEXT("SessionRaceLaps", raceLaps, 3),
    DS_INT_TEXT("RaceStart", raceStart, 0),
    DS_INT_TEXT("SkipFormation", skipFormation, 1),
    DS_INT_TEXT("DifficultyMode", difficultyMode, 2),
    DS_BOOL("EnableCollisions", enableCollisions, 1),
};

#undef DS_INT
#undef DS_BOOL
#undef DS_TEXT
#undef DS_INT_TEXT

const int kKeyCount = int(sizeof kKeys / sizeof kKeys[0]);

// A decimal conversion that never overflows: blanks, a sign, digits; anything else ends it,
// and no digits give 0.
int DecimalValue(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  long long v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + (*text - '0');
    if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return int(v);
}

bool IsTextKind(int kind) { return kind == DSKEY_TEXT; }

enum { DECIMAL_HELD = 0, DECIMAL_NONE = 1, DECIMAL_PAST_INT = 2 };

// Whether a text read as a decimal number holds one: blanks, a sign and at least one digit,
// its value within int.
int HoldsDecimal(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  long long v = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
    v = v * 10 + (*text - '0');
    if (v > (long long)INT_MAX + 1) return DECIMAL_PAST_INT;
  }
  if (digits == 0) return DECIMAL_NONE;
  return (negative ? v <= (long long)INT_MAX + 1 : v <= INT_MAX) ? DECIMAL_HELD : DECIMAL_PAST_INT;
}

// The value of a key as the line writes it (the reader's copy is upper-cased): the word after
// the first "KEY=" of any case; "" when it cannot be found.
void WrittenValue(const char *raw, const char *key, char *out, size_t size) {
  out[0] = 0;
  if (!raw) return;
  const size_t n = strlen(key);
  for (const char *at = raw; (at = FindTextNoCase(at, key)) != nullptr; at += n) {
    const bool starts = at == raw || at[-1] == ' ' || at[-1] == '\t';
    const char *v = at + n;
    while (*v == ' ' || *v == '\t') ++v;
    if (!starts || *v != '=') continue;
    ++v;
    while (*v == ' ' || *v == '\t') ++v;
    size_t length = 0;
    while (v[length] && v[length] != ' ' && v[length] != '\t') ++length;
    // Shown on a terminal: control characters are left out.
    size_t k = 0;
    for (size_t i = 0; i < length && k + 1 < size; ++i)
      if ((unsigned char)v[i] >= 0x20 && v[i] != 0x7F) out[k++] = v[i];
    out[k] = 0;
    return;
  }
}

// The first problem of a read, for the operator.
void NoteProblem(char *problem, size_t size, const char *raw, const char *key, const char *what) {
  if (!problem || size == 0 || problem[0]) return;
  char value[48];
  WrittenValue(raw, key, value, sizeof value);
  if (value[0])
    SafeFormat(problem, size, "DedicatedServer.ini: %s=%s is %s", key, value, what);
  else
    SafeFormat(problem, size, "DedicatedServer.ini: the value of %s is %s", key, what);
}

}  // namespace

DedicatedSettings::DedicatedSettings() { SetDefaults(); }

void DedicatedSettings::SetDefaults() {
  for (const DedicatedKey &k : kKeys) {
    switch (k.kind) {
      case DSKEY_FLOAT: Float(k) = k.initial; break;
      case DSKEY_TEXT: Text(k)[0] = 0; break;
      default: Int(k) = int(k.initial); break;
    }
  }
}

const DedicatedKey *DedicatedSettings::Keys(int *count) {
  if (count) *count = kKeyCount;
  return kKeys;
}

const DedicatedKey *DedicatedSettings::FindKey(const char *name) {
  for (const DedicatedKey &k : kKeys)
    if (name && !strcmp(k.name, name)) return &k;
  return nullptr;
}

int &DedicatedSettings::Int(const DedicatedKey &key) {
  return *reinterpret_cast<int *>(reinterpret_cast<char *>(this) + key.offset);
}
int DedicatedSettings::Int(const DedicatedKey &key) const {
  return *reinterpret_cast<const int *>(reinterpret_cast<const char *>(this) + key.offset);
}
float &DedicatedSettings::Float(const DedicatedKey &key) {
  return *reinterpret_cast<float *>(reinterpret_cast<char *>(this) + key.offset);
}
float DedicatedSettings::Float(const DedicatedKey &key) const {
  return *reinterpret_cast<const float *>(reinterpret_cast<const char *>(this) + key.offset);
}
char *DedicatedSettings::Text(const DedicatedKey &key) { return reinterpret_cast<char *>(this) + key.offset; }
const char *DedicatedSettings::Text(const DedicatedKey &key) const {
  return reinterpret_cast<const char *>(this) + key.offset;
}

void DedicatedSettings::ReadLine(KeyReader &kr, bool *sawKeyFileValue, const char *raw, char *problem,
                                 size_t problemSize) {
  char text[KeyReader::kBufferSize];
  // A line whose first key is a text is that text's line only: a race name that reads
  // "x MaxPlayers=16" must not set a second key.
  for (const DedicatedKey &k : kKeys) {
    if (!IsTextKind(k.kind) || !kr.GetString(k.name, text, sizeof text)) continue;
    const size_t length = strlen(text);
    if (length > size_t(k.maxChars) && (k.flags & DSKEY_WHOLE)) {
      // Cut, it would be another value than the operator's (a password nobody was given); the
      // value itself is never shown.
      if (problem && problemSize && !problem[0])
        SafeFormat(problem, problemSize, "DedicatedServer.ini: %s takes at most %d characters (%d given)", k.name,
                   k.maxChars, int(length));
      return;
    }
    if (length > size_t(k.maxChars)) {
      TRACE(1, "DedicatedServer.ini: the value of %s is longer than %d characters; it is cut", k.name, k.maxChars);
      text[k.maxChars] = 0;
    }
    SafeCopy(Text(k), text, DEDICATED_TEXT_CHARS);
    if ((k.flags & DSKEY_KEY_FILE) && sawKeyFileValue) *sawKeyFileValue = true;
    return;
  }
  // A number that is none, or past its type, sets nothing and is the operator's to mend: taken
  // as the default it would run another server than the file says, and be written back so.
  for (const DedicatedKey &k : kKeys) {
    if (k.kind == DSKEY_TEXT || !kr.FindKey(k.name)) continue;
    // Keys read as text are read where they lead their line only, as the file's reader always
    // took them.
    if (k.kind == DSKEY_INT_TEXT && !kr.GetString(k.name, text, sizeof text)) continue;
    const int refusedBefore = kr.refusedCount;
    bool read = false, pastRange = false;
    switch (k.kind) {
      case DSKEY_INT: {
        int v;
        if ((read = kr.GetInts(k.name, &v) != 0)) Int(k) = v;
        break;
      }
      case DSKEY_BOOL: {
        bool v;
        if ((read = kr.GetBools(k.name, &v) != 0)) Int(k) = v ? 1 : 0;
        break;
      }
      case DSKEY_FLOAT: {
        float v;
        if ((read = kr.GetFloats(k.name, &v) != 0)) Float(k) = v;
        break;
      }
      case DSKEY_INT_TEXT:
        switch (HoldsDecimal(text)) {
          case DECIMAL_HELD:
            Int(k) = DecimalValue(text);
            read = true;
            break;
          case DECIMAL_PAST_INT: pastRange = true; break;
          default: break;
        }
        break;
      default:
        read = true;
        break;
    }
    if (!read)
      NoteProblem(problem, problemSize, raw, k.name,
                  pastRange || kr.refusedCount != refusedBefore ? "out of range" : "no number");
  }
}

void DedicatedSettings::FormatValue(const DedicatedKey &k, char *out, size_t outSize) const {
  switch (k.kind) {
    case DSKEY_FLOAT:
      SafeFormat(out, outSize, "%f", double(Float(k)));
      return;
    case DSKEY_TEXT: {
      // Quotes and control characters cannot travel inside the file's quoted form; they are
      // left out rather than let a text end its line or its quotes early.
      char clean[DEDICATED_TEXT_CHARS + 1];
      size_t n = 0;
      for (const char *c = Text(k); *c && n < DEDICATED_TEXT_CHARS; ++c)
        if (*c != '"' && (unsigned char)*c >= 0x20 && *c != 0x7F) clean[n++] = *c;
      clean[n] = 0;
      SafeFormat(out, outSize, "\"%s\"", clean);
      return;
    }
    default:
      SafeFormat(out, outSize, "%d", Int(k));
      return;
  }
}

bool DedicatedSettings::Write(FILE *out, const char *const *rotation, int rotationCount) const {
  bool ok = fputs("//\n// Dedicated Server configuration file\n//\n\n[SETTINGS]\n", out) >= 0;
  char value[DEDICATED_TEXT_CHARS + 64];
  for (const DedicatedKey &k : kKeys) {
    if (k.flags & DSKEY_KEY_FILE) continue;
    FormatValue(k, value, sizeof value);
    ok &= fprintf(out, "%s=%s\n", k.name, value) >= 0;
  }
  ok &= fputs("\n[TRACKS]\n", out) >= 0;
  for (int i = 0; i < rotationCount; ++i) ok &= fprintf(out, "%s\n", rotation[i]) >= 0;
  return ok;
}

void CutSettingsLine(char *line) {
  // A comment starts outside quotes only: a quoted text (an address, a path) may hold "//".
  bool quoted = false;
  for (char *c = line; *c; ++c) {
    if (*c == '"') quoted = !quoted;
    if (*c == '\n' || *c == '\r' || (!quoted && c[0] == '/' && c[1] == '/')) {
      *c = 0;
      return;
    }
  }
}

}  // namespace ktrn
