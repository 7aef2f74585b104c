// zektool profile: makes a new player profile, shows what the game would save for one, or
// shows the driving aids and AI bounds its difficulty gives.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/datafile.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "input/inputtables.h"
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

static int Check(const char *file) {
  if (!CopyIfFits(playerFile.path, sizeof playerFile.path, file)) return ZekFail("path too long: %s", file);
  if (playerFile.Load(1) != 0) return ZekFail("cannot read the profile %s", file);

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
  if (!CopyIfFits(playerFile.path, sizeof playerFile.path, file)) return ZekFail("path too long: %s", file);
  if (playerFile.Load(1) != 0) return ZekFail("cannot read the profile %s", file);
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

int VerbProfile(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "new") == 0) return New(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "check") == 0) return Check(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "aids") == 0) return Aids(argc, argv);
  return ZekFail(
      "usage: zektool profile new NAME SAVEFOLDER | zektool profile check FILE | zektool profile aids PROFILE.PLR "
      "[--ddb FILE] [--kinds THROTTLE,STEER]");
}

