// zektool grid: the field and starting grid that a session of a data folder gets for a
// profile, generated as the dynamics manager does before the cars load, so content and
// profiles can be checked without starting the game.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/str.h"
#include "gamesetup/opponents.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "multiplayer/replay.h"
#include "platform/sys_public.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/random.h"
#include "tools/zektool/datafolder.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const char kUsage[] = "usage: zektool grid DATADIR PROFILE.PLR [--seed N] [--player]";
const char kNoVehicles[] = "No vehicles exist that satisfy filter passed to GenerateOpponents";

int Usage() {
  fprintf(stderr, "%s\n", kUsage);
  return 2;
}

void PrintSlot(const Slot &slot) {
  char ability[32] = "-";
  float value = 0.0f;
  if (GetDrawnAbility(slot.slotIndex, &value)) SafeFormat(ability, sizeof ability, "%.3f", value);
  printf("slot %d\tcontrol %d\tvehicle %s\tdriver %s\tability %s\tgrid %d\n", slot.slotIndex, slot.GetControl(),
         ZekEscaped(slot.vehicleFile).c_str(), ZekEscaped(slot.drivers[slot.currentDriver & 1].name).c_str(), ability,
         slot.scoring.gridPosition);
}

}  // namespace

int VerbGrid(int argc, char **argv) {
  const char *folder = nullptr, *profile = nullptr;
  bool seeded = false, player = false;
  uint32_t seedValue = 0;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--player")) {
      player = true;
    } else if (!strcmp(argv[i], "--seed")) {
      char *end = nullptr;
      if (i + 1 >= argc) return Usage();
      const unsigned long long v = strtoull(argv[++i], &end, 10);
      if (!*argv[i] || *end || argv[i][0] == '-' || v > 0xFFFFFFFFull) {
        ZekFail("--seed takes a number from 0 to 4294967295, not \"%s\"", argv[i]);
        return 2;
      }
      seedValue = uint32_t(v);
      seeded = true;
    } else if (argv[i][0] == '-') {
      {
      ZekFail("unexpected \"%s\"", argv[i]);
      return Usage();
    }
    } else if (!folder) {
      folder = argv[i];
    } else if (!profile) {
      profile = argv[i];
    } else {
      {
      ZekFail("unexpected \"%s\"", argv[i]);
      return Usage();
    }
    }
  }
  if (!folder || !profile) return Usage();

  // Named from where the tool was started, before it moves into the data folder.
  std::error_code ec;
  const std::string profilePath = std::filesystem::absolute(profile, ec).string();
  if (!EnterDataFolder(folder)) return 1;

  // Seeded as the game's seed= seeds it: the field is then drawn from the seed alone.
  if (seeded) randomSource.Seed(seedValue);
  randomSource.Init();

  // The order of the program's start: the tables, the profile (which names the game
  // database), the database, then the profile again as each session's set-up reloads it.
  TraceCaptureStart(1);
  trackDatabase.LoadAll();
  vehicleDatabase.LoadAll();
  playerFile.noPlayer = player ? 0 : 1;
  dynMan.Enter();
  dynMan.CheckLocalPlayer();
  bool loaded = CopyIfFits(playerFile.path, sizeof playerFile.path, profilePath.c_str()) && playerFile.Load(1) == 0;
  if (loaded) {
    game.LoadGameDatabase();
    loaded = playerFile.Load(1) == 0;
  }
  bool noVehicles = false;
  if (loaded) {
    game.authority = 3;
    game.replayMode = REPLAY_OFF;
    dynMan.PrepareField();
  }
  for (const std::string &m : TraceCaptureStop()) {
    if (m == kNoVehicles) noVehicles = true;
    else fprintf(stderr, "zektool: %s\n", ZekEscaped(m.c_str()).c_str());
  }
  if (!loaded) return ZekFail("cannot read the profile %s", profile);
  if (noVehicles) return ZekFail("%s", kNoVehicles);

  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i)
    if (dynMan.order[i]) PrintSlot(*dynMan.order[i]);
  for (int e = 0; e < dynMan.safetyCarCount; ++e) PrintSlot(slots[SAFETY_CAR_SLOT + e]);
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}
