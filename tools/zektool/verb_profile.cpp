// zektool profile: makes a new player profile, shows what the game would save for one, shows
// the driving aids and AI bounds its difficulty gives, or the race settings of a game mode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "input/inputtables.h"
#include "platform/sys_files.h"
#include "shell/game.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

static int New(const char *name, const char *saveFolder) {
  char folder[256];
  if (!CopyIfFits(folder, sizeof folder - 1, saveFolder)) return ZekFail("save folder too long: %s", saveFolder);
  size_t n = strlen(folder);
  if (n && !IsPathSeparator(folder[n - 1])) SafeAppend(folder, sizeof folder, "/");
  playerFile.UseConfiguration();  // without a Config.ini: its defaults
  playerFile.SetSaveFolder(folder);
  const long made = playerFile.Create(name);
  if (made == PROFILE_EXISTS) return ZekFail("the profile \"%s\" exists already in %s; it is left as it is", name, saveFolder);
  if (made != 0) return ZekFail("cannot create the profile \"%s\" in %s", name, saveFolder);
  printf("%s\n", playerFile.GetPath());
  return 0;
}

// Loads the profile as the game does and says why when the game would not take it: the
// reason the load traced, naming the file.
static int LoadOrSayWhy(const char *file) {
  if (!CopyIfFits(playerFile.path, sizeof playerFile.path, file)) return ZekFail("path too long: %s", file);
  TraceCaptureStart(1);
  const int loaded = playerFile.Load(1);
  const std::vector<std::string> said = TraceCaptureStop();
  if (loaded == PROFILE_HOLDS_NOTHING) return ZekFail("%s holds no profile: no line gives a setting a value", file);
  if (loaded != 0 && !Sys_PathExists(file)) return ZekFail("cannot read the profile %s: there is no such file", file);
  if (loaded != 0) return ZekFail("%s", said.empty() ? (std::string("cannot read the profile ") + file).c_str() : said.back().c_str());
  return 0;
}

static int Check(const char *file) {
  if (LoadOrSayWhy(file) != 0) return 1;

  // Written into a memory file exactly as a save writes the disk file, then copied out.
  const char *scratch = "?|zektool profile check";
  if (!playerFile.WriteProfileFile(scratch)) return ZekFail("cannot write the profile text");
  DataFile probe;
  if (!probe.OpenAppend(scratch, DATAFILE_MEMORY, 1, false)) return ZekFail("cannot reopen the profile text");
  DynString stored(probe.name.Get());
  probe.Close();
  MemFile *mem = memFiles.Find(stored.Get());
  if (!mem) return ZekFail("profile text vanished");
  char buffer[4096];
  int got;
  while ((got = mem->Read(buffer, sizeof buffer)) > 0) fwrite(buffer, 1, got, stdout);
  mem->inUse = 0;
  memFiles.Delete(stored.Get());
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// A control kind of the input manager by number or name: 0 or "key", 1 or "button", 2 or "axis".
static int ParseControlKind(const char *text) {
  static const char *const names[] = {"key", "button", "axis"};
  for (int kind = 0; kind < 3; kind++)
    if (CompareNoCase(text, names[kind]) == 0 || (text[0] == '0' + kind && !text[1])) return kind;
  return -1;
}

// Binds the control to something of that kind on the first controller: a key keeps the key it
// has (or takes the default one), a button or an axis is the first of its kind.
static void BindToKind(PointSetting &control, int kind) {
  if (kind == CONTROL_KEY && control.x != BINDING_KEY) control.Bind(BINDING_KEY, control.defX == BINDING_KEY ? control.defY : 0x1E);
  if (kind == CONTROL_DIGITAL) control.Bind(BINDING_INPUT, ButtonInputCode(0, 0));
  if (kind == CONTROL_ANALOG) control.Bind(BINDING_INPUT, AxisInputCode(0, 0, false));
}

static int Aids(int argc, char **argv) {
  const char *file = nullptr, *ddb = nullptr, *kinds = nullptr;
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--ddb") == 0 && i + 1 < argc) ddb = argv[++i];
    else if (strcmp(argv[i], "--kinds") == 0 && i + 1 < argc) kinds = argv[++i];
    else if (argv[i][0] == '-' || file) return ZekFail("unexpected \"%s\"", argv[i]);
    else file = argv[i];
  }
  if (!file) return ZekFail("usage: zektool profile aids PROFILE.PLR [--ddb FILE] [--kinds THROTTLE,STEER]");
  int throttleKind = -1, steerKind = -1;
  if (kinds) {
    char first[16];
    const char *comma = strchr(kinds, ',');
    if (!comma || (size_t)(comma - kinds) >= sizeof first) return ZekFail("--kinds takes THROTTLE,STEER");
    memcpy(first, kinds, comma - kinds);
    first[comma - kinds] = 0;
    throttleKind = ParseControlKind(first);
    steerKind = ParseControlKind(comma + 1);
    if (throttleKind < 0 || steerKind < 0) return ZekFail("a control kind is 0 (key), 1 (button) or 2 (axis)");
  }

  if (ddb) playerFile.difficultyFile.Assign(ddb);
  if (LoadOrSayWhy(file) != 0) return 1;
  if (kinds) {
    BindToKind(playerFile.controls[CONTROL_ACCELERATE], throttleKind);
    BindToKind(playerFile.controls[CONTROL_STEER_LEFT], steerKind);
    playerFile.ComputeDrivingAids();
  }

  printf("aid limit chosen level(limit) level on\n");
  for (int aid = 0; aid < AID_COUNT; aid++) {
    uint8_t level;
    const int limitLevel = playerFile.GetDrivingAidLevel(aid, nullptr, true);
    playerFile.GetDrivingAidLevel(aid, &level, false);
    char limit[16] = "-", chosen[16] = "-";
    if (const IntSetting *setting = playerFile.AidSetting(aid)) {
      SafeFormat(limit, sizeof limit, "%d", playerFile.aidLimit[aid]);
      SafeFormat(chosen, sizeof chosen, "%d", setting->value);
    }
    printf("%d %s %s %d %d %d\n", aid, limit, chosen, limitLevel, level, playerFile.IsDrivingAidOn(aid) ? 1 : 0);
  }
  printf("AI Driver Strength=%d\n", playerFile.aiDriverStrength.value);
  printf("AI Realism=%.5f\n", playerFile.aiRealism.value);
  printf("Damage Multiplier=%d\n", playerFile.damageMultiplier.value);
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// A game mode by number (1 to 8) or by name.
static int ParseGameMode(const char *text) {
  static const char *const names[GAMETYPE_COUNT] = {"Current",     "Practice", "QuickRace", "RaceWeekend",  "Championship",
                                                   "Multiplayer", "Replay",   "TimeTrial", "DrivingSchool"};
  for (int mode = 1; mode < GAMETYPE_COUNT; mode++)
    if (CompareNoCase(text, names[mode]) == 0 || (text[0] == '0' + mode && !text[1])) return mode;
  return -1;
}

static void PrintSetting(const Setting &s) {
  switch (s.kind) {
    case SETTING_INT: printf("%s=%d\n", s.key, static_cast<const IntSetting &>(s).value); break;
    case SETTING_BOOL: printf("%s=%d\n", s.key, static_cast<const BoolSetting &>(s).value); break;
    case SETTING_FLOAT: printf("%s=%.5f\n", s.key, static_cast<const FloatSetting &>(s).value); break;
    case SETTING_STRING: printf("%s=%s\n", s.key, static_cast<const StringSetting &>(s).Get()); break;
    default: break;
  }
}

// The profile, the game database the game would load and a game mode chosen as the front end
// chooses it: prints the working copy of the race settings the session would run with.
static int Mode(int argc, char **argv) {
  const char *file = nullptr, *gdb = nullptr, *race = nullptr, *modeText = nullptr;
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--gdb") == 0 && i + 1 < argc) gdb = argv[++i];
    else if (strcmp(argv[i], "--race") == 0 && i + 1 < argc) race = argv[++i];
    else if (argv[i][0] == '-' || (file && modeText)) return ZekFail("unexpected \"%s\"", argv[i]);
    else if (!file) file = argv[i];
    else modeText = argv[i];
  }
  if (!file || !gdb || !modeText) return ZekFail("usage: zektool profile mode PROFILE.PLR --gdb FILE [--race NAME] MODE");
  const int mode = ParseGameMode(modeText);
  if (mode < 0) return ZekFail("unknown game mode \"%s\" (1 to 8, or Practice, QuickRace, ...)", modeText);
  if (LoadOrSayWhy(file) != 0) return 1;
  gameDatabase.Clear();
  if (!gameDatabase.Load(gdb, nullptr)) return ZekFail("cannot read the game database %s", gdb);
  playerFile.gdb.Set(GetFileNamePart(gdb));
  if (race) playerFile.trackDescription.Set(race);
  playerFile.GameDatabaseLoaded(&gameDatabase);
  playerFile.SetGameType(mode);

  const int c = GAMETYPE_CURRENT;
  PrintSetting(playerFile.settingsType);
  PrintSetting(playerFile.raceSession);
  PrintSetting(playerFile.qualifyLaps[c]);
  PrintSetting(playerFile.raceLaps[c]);
  PrintSetting(playerFile.raceTime[c]);
  PrintSetting(playerFile.raceLength[c]);
  PrintSetting(playerFile.opponents[c]);
  PrintSetting(playerFile.flagRules[c]);
  PrintSetting(playerFile.weather[c]);
  char filter[1024];
  playerFile.GetVehicleFilter(mode, filter, sizeof filter);  // read per mode, never copied
  printf("Vehicle Filter=%s\n", filter);
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

int VerbProfile(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "new") == 0) return New(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "check") == 0) return Check(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "aids") == 0) return Aids(argc, argv);
  if (argc >= 3 && strcmp(argv[1], "mode") == 0) return Mode(argc, argv);
  return ZekFail(
      "usage: zektool profile new NAME SAVEFOLDER | zektool profile check FILE | zektool profile aids PROFILE.PLR "
      "[--ddb FILE] [--kinds THROTTLE,STEER] | zektool profile mode PROFILE.PLR --gdb FILE [--race NAME] MODE");
}

