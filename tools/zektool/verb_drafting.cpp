// zektool drafting: the wake table the dynamics manager builds from a game database, and the
// drafting vectors one update gives a list of cars.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "shell/game.h"
#include "tools/zektool/zektool.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const char kUsage[] = "usage: zektool drafting [--gdb FILE] [--cars FILE]";

// Reads the cars: one per line, "CONTROL PX PY PZ VX VY VZ AX AY AZ"; blank lines and lines
// starting with "//" are skipped. The cars take slots 0, 1, ... in order.
int ReadCars(const char *path) {
  FILE *file = fopen(path, "r");
  if (!file) return ZekFail("cannot read the car list %s", path);
  char line[512];
  int count = 0, lineNumber = 0;
  while (fgets(line, sizeof line, file)) {
    ++lineNumber;
    const char *at = line;
    while (*at == ' ' || *at == '\t') ++at;
    if (*at == '\n' || *at == '\r' || *at == 0 || !strncmp(at, "//", 2)) continue;
    double v[10];
    char *end = const_cast<char *>(at);
    int got = 0;
    for (; got < 10; ++got) {
      const char *from = end;
      // strtod sets errno on a range error but does not clear it on success, so an old value would
      // reject a good number.
      errno = 0;
      v[got] = strtod(from, &end);
      if (end == from || errno == ERANGE) break;
    }
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
    // Nine numbers leave got at 9, and an eleventh leaves text at end; both are refused.
    if (got != 10 || *end) {
      fclose(file);
      return ZekFail("%s line %d: want CONTROL PX PY PZ VX VY VZ AX AY AZ", path, lineNumber);
    }
    const int control = int(v[0]);
    // The comparison with the truncated value accepts whole numbers only: 2.5 becomes 2 and is
    // refused.
    if (v[0] != control || control < CONTROL_PLAYER || control > CONTROL_GHOST) {
      fclose(file);
      return ZekFail("%s line %d: a car's control is 0 to 4", path, lineNumber);
    }
    // Tested before the slot is used, so the last index touched is FIELD_SLOT_COUNT - 1.
    if (count == FIELD_SLOT_COUNT) {
      fclose(file);
      return ZekFail("%s: at most %d cars", path, int(FIELD_SLOT_COUNT));
    }
    Vehicle &vehicle = slots[count].vehicle;
    slots[count].SetIndex(count);
    slots[count].SetControl(control);
    vehicle.position = Vector3{float(v[1]), float(v[2]), float(v[3])};
    vehicle.velocity = Vector3{float(v[4]), float(v[5]), float(v[6])};
    vehicle.acceleration = Vector3{float(v[7]), float(v[8]), float(v[9])};
    ++count;
  }
  fclose(file);
  // Set only after the whole list was accepted, so a bad line leaves the manager's count as it
  // was. VerbDrafting later uses it as the bound for dynMan.order.
  dynMan.usedCount = count;
  dynMan.SortSlots();
  return 0;
}

}  // namespace

int VerbDrafting(int argc, char **argv) {
  const char *gdb = nullptr, *cars = nullptr;
  for (int i = 1; i < argc; ++i) {
    // An option without a value falls through to the usage message.
    if (!strcmp(argv[i], "--gdb") && i + 1 < argc)
      gdb = argv[++i];
    else if (!strcmp(argv[i], "--cars") && i + 1 < argc)
      cars = argv[++i];
    else
      return ZekFail("%s", kUsage);
  }
  // The database must be loaded before the table is built from it. Without --gdb the table comes
  // from gameDatabase as it stands.
  if (gdb && !gameDatabase.Load(gdb, nullptr)) return ZekFail("cannot read the game database %s", gdb);
  dynMan.LoadDraftingTable();
  for (int r = 0; r < DRAFT_ROWS; ++r) {
    printf("row %d:", r);
    // Nine significant digits are enough to tell any two floats apart.
    for (int c = 0; c < DRAFT_COLUMNS; ++c) printf(" %.9g", dynMan.draftingTable[r][c]);
    printf("\n");
  }
  if (cars) {
    if (ReadCars(cars)) return 1;
    // Runs after ReadCars has placed and sorted the cars, since it works on their positions and
    // motion.
    dynMan.UpdateDrafting();
    for (int k = 0; k < dynMan.usedCount; ++k) {
      // k counts along the manager's sorted order, so "car 0" need not be the first line of the
      // car list.
      const Vector3 &d = dynMan.order[k]->vehicle.drafting;
      printf("car %d: %.9g %.9g %.9g\n", k, d.x, d.y, d.z);
    }
  }
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}
