// The player profile: the input is the .PLR file of a player under the save folder, opened as
// the program opens the chosen profile, then saved. The saved file must read back to itself:
// opening and saving it again gives the same bytes, or a setting was lost or changed.
#include <cstdint>

#include "gamesetup/plrfile.h"
#include "fuzz/fuzz_common.h"

using ktrn::PlayerFile;

namespace {

const char kFile[] = "UserData\\Fuzz\\Fuzz.PLR";

// Opens the profile "Fuzz" in a new profile object and saves it; the saved bytes.
std::string OpenAndSave(const char *what) {
  PlayerFile *profile = new PlayerFile;
  profile->saveFolder.Assign("UserData\\");
  if (profile->Open("Fuzz", true) != 0) Fuzz_Fail(what);
  if (profile->Save(true) != 0) Fuzz_Fail("Save failed in a writable folder");
  delete profile;
  bool found = false;
  std::string saved = Fuzz_ReadFile(kFile, &found);
  if (!found) Fuzz_Fail("Save left no profile behind");
  return saved;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  Fuzz_EnterScratchFolder(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The player's folder also keeps files the profile writes beside it; each input starts alone.
  Fuzz_RemoveFile("UserData\\Fuzz");
  if (!Fuzz_WriteFile(kFile, data, size)) Fuzz_Fail("cannot store the input on disk");
  std::string first = OpenAndSave("Open refused a profile that exists");
  std::string second = OpenAndSave("Open refused the profile just saved");
  if (first != second) Fuzz_Fail("a saved profile reads back otherwise");
  return 0;
}
