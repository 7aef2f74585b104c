// Vehicle definition files: the input is a ".car" file read into an entry of the vehicle table
// as the game reads each car at start-up, data files resolved. The entry is then copied (its
// livery list deeply) and its category looked up, as the slots do when they bind the car.
#include <cstdint>
#include <cstring>

#include "engine/datatree.h"
#include "fuzz/fuzz_common.h"
#include "gamesetup/vehicledatabase.h"
#include "platform/sys_public.h"
#include "shell/game.h"

using ktrn::VehicleEntry;

namespace {

template <size_t N> void CheckText(const char (&text)[N], const char *what) {
  if (memchr(text, 0, N) == nullptr) Fuzz_Fail(what);
}

}  // namespace

void Fuzz_Prepare() {
  // A shared data file and the categories a car may fall in, as a data folder has them.
  const uint8_t shared[] = "x";
  if (!Fuzz_WriteFile("GameData/shared/ZEK_Q9.HDC", shared, 1)) Fuzz_Fail("cannot store a data file");
  DataTreeNode *categories = ktrn::gameDatabase.AddNode("Category", nullptr, nullptr, nullptr);
  ktrn::gameDatabase.AddNode("GTS", "Grand Touring S", nullptr, categories);
  ktrn::gameDatabase.AddNode("FULL", "Full Field", nullptr, categories);
  DataTreeNode *comparative = ktrn::gameDatabase.AddNode("ComparativeCategory", nullptr, nullptr, nullptr);
  ktrn::gameDatabase.AddNode("PRO", "GTS", nullptr, comparative);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("GameData/Teams/Car/FUZZ.car", data, size)) Fuzz_Fail("cannot store the input on disk");
  VehicleEntry *e = new VehicleEntry;
  e->path.Assign("GameData\\Teams\\Car\\FUZZ.car");
  // A file on disk is always read whole; a car whose number is no car number is then refused.
  const bool refused = ktrn::vehicleDatabase.ReadVehicleFile(*e) != 0;
  CheckText(e->number, "number not terminated");
  CheckText(e->team, "team not terminated");
  CheckText(e->pitGroup, "pit group not terminated");
  CheckText(e->description, "description not terminated");
  CheckText(e->classes, "classes not terminated");
  CheckText(e->teamWorldChampionships, "last team text not terminated");
  CheckText(e->rimType, "rim type not terminated");
  for (const ktrn::CockpitDisplay &d : e->displays) CheckText(d.instance, "display instance not terminated");
  if (refused) {
    delete e;
    return 0;
  }
  if (!e->description[0]) Fuzz_Fail("a car without a description");
  if (strcmp(e->textureBaseName, "FUZZ.tga") != 0) Fuzz_Fail("texture name not taken from the file");
  if (e->team[0] && !e->pitGroup[0]) Fuzz_Fail("a team without a pit group");
  if ((e->color >> 24) != 0xFF) Fuzz_Fail("colour not opaque");
  for (const DynString *p : {&e->physicsFile, &e->headPhysicsFile, &e->graphicsFile, &e->soundFile})
    if (!p->IsEmpty() && !Sys_FileExists(p->Get())) Fuzz_Fail("a resolved data file that is not there");
  VehicleEntry copy = *e;
  if (copy.trackLiveries.Count() != e->trackLiveries.Count()) Fuzz_Fail("the copy lost liveries");
  char name[8], text[16];
  for (bool comparative : {false, true}) {
    const int category = copy.GetCategory(name, sizeof name, text, sizeof text, comparative);
    if (category < 1 || category > 3) Fuzz_Fail("category outside the list and its one past the end");
    if (strlen(name) >= sizeof name || strlen(text) >= sizeof text) Fuzz_Fail("category text past its buffer");
  }
  delete e;
  return 0;
}
