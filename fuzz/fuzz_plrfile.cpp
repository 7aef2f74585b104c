// The player profile: the input is the .PLR file of a player under the save folder, opened as
// the program opens the chosen profile, then saved.
#include <cstdint>

#include "App/Source/plrfile.h"
#include "fuzz_common.h"

using ktrn::PlayerFile;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  Fuzz_EnterScratchFolder(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("UserData\\Fuzz\\Fuzz.PLR", data, size)) Fuzz_Fail("cannot store the input on disk");
  PlayerFile *profile = new PlayerFile;
  profile->saveFolder.Assign("UserData\\");
  if (profile->Open("Fuzz", true) != 0) Fuzz_Fail("Open refused a profile that exists");
  if (profile->Save(true) != 0) Fuzz_Fail("Save failed in a writable folder");
  delete profile;
  return 0;
}
