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
    DS_TEXT("Password", password, DEDICATED_PASSWORD_CHARS, DSKEY_MASKED),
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

void DedicatedSettings::ReadLine(KeyReader &kr, bool *sawKeyFileValue) {
  char text[KeyReader::kBufferSize];
  // A line whose first key is a text is that text's line only: a race name that reads
  // "x MaxPlayers=16" must not set a second key.
  for (const DedicatedKey &k : kKeys) {
    if (!IsTextKind(k.kind) || !kr.GetString(k.name, text, sizeof text)) continue;
    const size_t length = strlen(text);
    if (length > size_t(k.maxChars)) {
      TRACE(1, "DedicatedServer.ini: the value of %s is longer than %d characters; it is cut", k.name, k.maxChars);
      text[k.maxChars] = 0;
    }
    SafeCopy(Text(k), text, DEDICATED_TEXT_CHARS);
    if ((k.flags & DSKEY_KEY_FILE) && sawKeyFileValue) *sawKeyFileValue = true;
    return;
  }
  for (const DedicatedKey &k : kKeys) {
    switch (k.kind) {
      case DSKEY_INT: {
        int v;
        if (kr.GetInts(k.name, &v)) Int(k) = v;
        break;
      }
      case DSKEY_BOOL: {
        bool v;
        if (kr.GetBools(k.name, &v)) Int(k) = v ? 1 : 0;
        break;
      }
      case DSKEY_FLOAT: {
        float v;
        if (kr.GetFloats(k.name, &v)) Float(k) = v;
        break;
      }
      case DSKEY_INT_TEXT:
        if (kr.GetString(k.name, text, sizeof text)) Int(k) = DecimalValue(text);
        break;
      default:
        break;
    }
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
