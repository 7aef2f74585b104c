// The dedicated server's settings as "DedicatedServer.ini" keeps them: every value with its
// key, type and default in one table, which the file's reader and writer and the tools walk
// in the same order.
#pragma once
#include <cstddef>
#include <cstdio>

class KeyReader;

namespace ktrn {

enum DedicatedKeyKind {
  DSKEY_INT = 0,
  DSKEY_BOOL = 1,
  DSKEY_FLOAT = 2,
  DSKEY_TEXT = 3,
  DSKEY_INT_TEXT = 4,  // an int the file's reader takes as text and converts as a decimal number
};

enum {
  DEDICATED_TEXT_CHARS = 255,    // the longest text value kept
  DEDICATED_LINE_CHARS = 511,    // the longest line read; the rest of a longer one is dropped
  DEDICATED_RACE_NAME_CHARS = 31,  // the session name's room
  DEDICATED_PASSWORD_CHARS = 15,   // the session password's room
};

// Flags of a key.
enum {
  DSKEY_MASKED = 1,    // shown by its length only
  DSKEY_KEY_FILE = 2,  // kept in the key file beside the settings, never in the settings file
  DSKEY_WHOLE = 4,     // a longer value is refused, never cut (a cut password is another one)
};

enum { DEDICATED_PROBLEM_CHARS = 160 };

struct DedicatedKey {
  const char *name;
  int kind;         // DedicatedKeyKind
  size_t offset;    // of the value in DedicatedSettings: int, float or char[DEDICATED_TEXT_CHARS + 1]
  float initial;    // the value before any file was read (numbers)
  int maxChars;     // texts: the longest value used
  int flags;
};

struct DedicatedSettings {
  int dsfm;
  char gameDatabase[DEDICATED_TEXT_CHARS + 1];
  int connectionType;
  int uploadSpeed;
  int maxPlayers;
  char raceName[DEDICATED_TEXT_CHARS + 1];
  char password[DEDICATED_TEXT_CHARS + 1];
  int flagRules;
  int fuelUsage;
  int tireUsage;
  int mechFailures;
  int weather;
  float rainAmount;
  int allowSteerHelp, allowBrakeHelp, allowABS, allowTraction, allowStability;
  int allowInvulnerable;
  int allowSpinRecover, allowAutoShift, allowAutoClutch, allowAutoPit;
  int allowDupVehicles;
  int forceCockpit;
  int allowAIControl;
  int damageMultiplier;
  int startHour;
  int lobbyBroadcast;
  char lobbyUsername[DEDICATED_TEXT_CHARS + 1];
  char lobbyPassword[DEDICATED_TEXT_CHARS + 1];
  int liveReporting;
  char livePeriod[DEDICATED_TEXT_CHARS + 1];
  int liveUpdates;
  char liveUpdatePeriod[DEDICATED_TEXT_CHARS + 1];
  int sessionPractice1, sessionPractice2, sessionQualify1, sessionQualify2, sessionWarmup, sessionRace;
  int practice1Mins, practice2Mins, qualify1Mins, qualify2Mins, warmupMins;
  int raceMins;
  int raceLaps;
  int raceStart;
  int skipFormation;
  int difficultyMode;
  int enableCollisions;

  DedicatedSettings();
  void SetDefaults();

  // The keys in file order, and their number.
  static const DedicatedKey *Keys(int *count);
  static const DedicatedKey *FindKey(const char *name);  // exact name; null when none

  int &Int(const DedicatedKey &key);  // ints and bools
  int Int(const DedicatedKey &key) const;
  float &Float(const DedicatedKey &key);
  float Float(const DedicatedKey &key) const;
  char *Text(const DedicatedKey &key);
  const char *Text(const DedicatedKey &key) const;

  // Offers one line (normalised by KeyReader::ParseLine) to every key; *sawKeyFileValue is
  // set when the line held a value for a key of the key file. A value the server cannot take
  // as the operator wrote it (a number that is none or past its type, a whole-only text too
  // long) sets no key and is described in `problem` (when it is still empty); `raw` is the line
  // as the file has it, for the description.
  void ReadLine(KeyReader &reader, bool *sawKeyFileValue, const char *raw = nullptr, char *problem = nullptr,
                size_t problemSize = 0);
  // The value as the file writes it: decimal, "%f", or a quoted text.
  void FormatValue(const DedicatedKey &key, char *out, size_t outSize) const;
  // The comment block, the settings (key-file keys left out), then the rotation; false when a
  // write failed.
  bool Write(FILE *out, const char *const *rotation, int rotationCount) const;
};

// Cuts a line as the settings reader does: at the first line feed, carriage return or "//".
void CutSettingsLine(char *line);

}  // namespace ktrn
