// The auto-load list: the input is a profile's ".gal" file, loaded as the profile loads it and
// saved again. A list read back from its own save must save to the same bytes.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_common.h"
#include "gamesetup/setupmanager.h"

using ktrn::AutoLoadList;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Fuzz_RemoveFile("Save");
  if (!Fuzz_WriteFile("Save/Fuzz/Fuzz.gal", data, size)) Fuzz_Fail("cannot store the input on disk");
  AutoLoadList *list = new AutoLoadList;
  if (!list->LoadForProfile("Save\\Fuzz\\Fuzz.PLR")) Fuzz_Fail("a list on disk was not read");
  char file[300];
  list->FindFor("Monza", "", ktrn::AUTOLOAD_SESSION_RACE, file, sizeof file);
  list->FindFor("", "GT", ktrn::AUTOLOAD_SESSION_QUALIFY, file, sizeof file);
  // New files each time: rewriting one in place makes the file system flush it at close.
  Fuzz_RemoveFile("first.gal");
  Fuzz_RemoveFile("second.gal");
  if (!list->SaveTo("first.gal")) Fuzz_Fail("the list could not be saved");
  const int count = list->entries.Count();
  if (!list->LoadFrom("first.gal") || list->entries.Count() != count) Fuzz_Fail("a saved list lost entries");
  if (!list->SaveTo("second.gal")) Fuzz_Fail("the list could not be saved again");
  Fuzz_CheckRoundTrip(Fuzz_ReadFile("first.gal"), Fuzz_ReadFile("second.gal"), "a saved list reads back otherwise");
  list->Remove("x.svm");
  delete list;
  return 0;
}
