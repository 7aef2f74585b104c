// The player profile: the input is the text of a .PLR file, read as the program reads the
// profile it opened (from a memory file: the reader sees the same lines there as on the disk,
// which the data-file target checks). What a save would write of it must read back to itself:
// a new profile reading that text writes it again byte for byte, or a setting was lost or
// changed on the way.
#include <cstdint>
#include <new>
#include <string>

#include "engine/datafile.h"
#include "gamesetup/plrfile.h"
#include "fuzz/fuzz_common.h"

using ktrn::PlayerFile;

namespace {

const char kInput[] = "?|Fuzz.PLR";
const char kFirst[] = "First.PLR";
const char kSecond[] = "Second.PLR";

// Each profile is built new for every input, in storage of its own: a profile is large, and the
// address sanitizer would hand every new one fresh pages of memory.
alignas(PlayerFile) unsigned char firstStorage[sizeof(PlayerFile)];
alignas(PlayerFile) unsigned char secondStorage[sizeof(PlayerFile)];

PlayerFile *NewProfile(unsigned char *storage) {
  PlayerFile *profile = new (storage) PlayerFile;
  profile->saveFolder.Assign("UserData\\");
  return profile;
}

void Read(PlayerFile &profile, const char *name) {
  DataFile file;
  if (!file.OpenRead(name, 1)) Fuzz_Fail("cannot open a file that exists");
  profile.ReadProfile(file);
  file.Close();
}

// The text a save of the profile writes.
void Write(PlayerFile &profile, const char *name) {
  Fuzz_RemoveFile(name);
  if (!profile.WriteProfileFile(name)) Fuzz_Fail("writing the profile text failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteMemFile(kInput, data, size)) Fuzz_Fail("cannot store the input");
  PlayerFile *first = NewProfile(firstStorage);
  Read(*first, kInput);
  Write(*first, kFirst);
  first->~PlayerFile();
  // Many inputs come to the same profile; a text that read back to itself once always does.
  const std::string text = Fuzz_ReadFile(kFirst);
  if (Fuzz_SeenBefore(text)) return 0;

  // A profile of its own, so that a line the reader misses shows as a default in the second text.
  PlayerFile *second = NewProfile(secondStorage);
  Read(*second, kFirst);
  Write(*second, kSecond);
  Fuzz_CheckRoundTrip(text, Fuzz_ReadFile(kSecond), "a saved profile reads back otherwise");
  second->~PlayerFile();
  return 0;
}
