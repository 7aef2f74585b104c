// zektool session: runs the steward's session clock on a profile, without a track, cars or a
// game database, and prints how the time of day, the phase, the start lights and the pit exit
// move. --force sets a setting past its range, so that pinned settings can be tried.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "presentation/preracepresentation.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "records/records.h"
#include "shell/game.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

// The setting of that key; a per-mode group answers with the member in force ("CURNT ").
Setting *FindForced(const char *key) {
  if (Setting *s = playerFile.FindSetting(key)) return s;
  char grouped[SETTING_KEY_CHARS + 8];
  if (!SafeFormat(grouped, sizeof grouped, "%s%s", kModeTags[GAMETYPE_CURRENT], key)) return nullptr;
  return playerFile.FindSetting(grouped);
}

bool ParseNumber(const char *text, double &out) {
  char *end = nullptr;
  errno = 0;
  out = strtod(text, &end);
  return end != text && *end == 0 && errno == 0 && std::isfinite(out);
}

// Stores the value without the setting's clamp: the test seam for values a schema pins.
bool Force(const char *assignment) {
  const char *eq = strchr(assignment, '=');
  if (!eq || eq == assignment) {
    ZekFail("--force needs NAME=VALUE, not \"%s\"", assignment);
    return false;
  }
  char key[SETTING_KEY_CHARS];
  const size_t n = size_t(eq - assignment);
  if (n >= sizeof key) {
    ZekFail("no setting \"%.*s\"", int(n), assignment);
    return false;
  }
  memcpy(key, assignment, n);
  key[n] = 0;
  Setting *s = FindForced(key);
  if (!s) {
    ZekFail("no setting \"%s\"", key);
    return false;
  }
  const char *text = eq + 1;
  if (s->kind == SETTING_STRING) {
    static_cast<StringSetting *>(s)->Set(text);
    return true;
  }
  double v;
  if (!ParseNumber(text, v)) {
    ZekFail("\"%s\" is not a number for %s", text, key);
    return false;
  }
  switch (s->kind) {
    case SETTING_BOOL: static_cast<BoolSetting *>(s)->value = uint8_t(v); break;
    case SETTING_INT: static_cast<IntSetting *>(s)->value = int32_t(v); break;
    case SETTING_UINT: static_cast<UIntSetting *>(s)->value = uint32_t(v); break;
    case SETTING_SHORT: static_cast<ShortSetting *>(s)->value = uint16_t(v); break;
    case SETTING_FLOAT: static_cast<FloatSetting *>(s)->value = float(v); break;
    default:
      ZekFail("%s cannot be forced", key);
      return false;
  }
  return true;
}

int ParseKind(const char *text) {
  for (int k = SESSION_TESTDAY; k <= SESSION_RACE; ++k)
    if (CompareNoCase(text, SessionKindName(k, false, true)) == 0) return k;
  char *end = nullptr;
  const long v = strtol(text, &end, 10);
  if (end != text && *end == 0 && v >= SESSION_TESTDAY && v <= SESSION_RACE) return int(v);
  return -100;
}

}  // namespace

int VerbSession(int argc, char **argv) {
  const char *file = nullptr;
  int kind = -100;
  double step = 0.1, until = 4000.0;
  const char *forced[64];
  int forcedCount = 0;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (strcmp(a, "--kind") == 0 && i + 1 < argc) {
      kind = ParseKind(argv[++i]);
      if (kind == -100) return ZekFail("unknown session kind \"%s\"", argv[i]);
    } else if (strcmp(a, "--force") == 0 && i + 1 < argc) {
      if (forcedCount == 64) return ZekFail("too many --force");
      forced[forcedCount++] = argv[++i];
    } else if (strcmp(a, "--step") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], step) || step <= 0.0 || step > 3600.0) return ZekFail("bad --step \"%s\"", argv[i]);
    } else if (strcmp(a, "--until") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], until) || until < 0.0 || until > 1e7) return ZekFail("bad --until \"%s\"", argv[i]);
    } else if (a[0] == '-' || file) {
      return ZekFail("unexpected \"%s\"", a);
    } else {
      file = a;
    }
  }
  if (!file)
    return ZekFail("usage: zektool session PROFILE.PLR [--kind K] [--force NAME=VALUE]... [--step S] [--until T]");
  if (!CopyIfFits(playerFile.path, sizeof playerFile.path, file)) return ZekFail("path too long: %s", file);
  if (playerFile.Load(1) != 0) return ZekFail("cannot read the profile %s", file);
  for (int k = 0; k < forcedCount; ++k)
    if (!Force(forced[k])) return 1;

  game.authority = 3;
  steward.writeResults = false;  // a dry run of the clock leaves no results behind
  frameClocks.gameClock = 0.0;
  frameClocks.gameFrameTime = 0.0;
  if (kind == -100)
    steward.ChooseSessionKind();
  else
    game.SetSessionKind(kind);
  steward.Restart();
  preRacePresentation.Restart();
  LinkPreRacePresentation();

  const long long frames = (long long)floor(until / step + 1e-9);
  int phase = -1, lights = -1, pitExit = -1;
  for (long long k = 0; k <= frames; ++k) {
    const double now = double(k) * step;
    frameClocks.gameFrameTime = k == 0 ? 0.0 : step;
    frameClocks.gameClock = now;
    // The frame's order in the running game: received records, the steward, then what this
    // node decided.
    incomingRecords.DispatchAll();
    preRacePresentation.Update();
    steward.Update();
    outgoingRecords.DispatchAll();
    if (k == 0) printf("%.3f timeofday %.0f\n", now, double(steward.GetTimeOfDay()));
    if (game.sessionPhase != phase) printf("%.3f phase %d\n", now, phase = game.sessionPhase);
    if (steward.startLights.state != lights) printf("%.3f lights %d\n", now, lights = steward.startLights.state);
    if (steward.pitExitLight.state != pitExit) printf("%.3f pitexit %d\n", now, pitExit = steward.pitExitLight.state);
  }
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}
