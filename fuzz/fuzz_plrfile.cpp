// The player profile: the input is the text of a .PLR file, read as the program reads the
// profile it opened (from a memory file: the reader sees the same lines there as on the disk,
// which the data-file target checks). What a save would write of it must read back to itself:
// a new profile reading that text writes it again byte for byte, or a setting was lost or
// changed on the way.
#include <cstdint>
#include <string>

#include "engine/datafile.h"
#include "gamesetup/plrfile.h"
#include "fuzz/fuzz_common.h"

using namespace ktrn;

namespace {

const char kInput[] = "?|Fuzz.PLR";
const char kFirst[] = "First.PLR";
const char kSecond[] = "Second.PLR";

// Every input starts from two profiles as a new profile is: built once, and set back before
// each input from a third one that is never touched (building the schema anew for every input
// would be most of the run).
PlayerFile *pristine, *first, *second;

void CopySettings(const PlayerFile &from, PlayerFile &to) {
  for (int i = 0; i < from.table.count; i++) {
    const Setting *a = from.table.items[i];
    Setting *b = to.table.items[i];
    switch (a->kind) {
      case SETTING_STRING: static_cast<StringSetting *>(b)->Set(static_cast<const StringSetting *>(a)->Get()); break;
      case SETTING_BOOL: static_cast<BoolSetting *>(b)->value = static_cast<const BoolSetting *>(a)->value; break;
      case SETTING_INT: static_cast<IntSetting *>(b)->value = static_cast<const IntSetting *>(a)->value; break;
      case SETTING_UINT: static_cast<UIntSetting *>(b)->value = static_cast<const UIntSetting *>(a)->value; break;
      case SETTING_SHORT: static_cast<ShortSetting *>(b)->value = static_cast<const ShortSetting *>(a)->value; break;
      case SETTING_FLOAT: static_cast<FloatSetting *>(b)->value = static_cast<const FloatSetting *>(a)->value; break;
      case SETTING_POINT: {
        const PointSetting *p = static_cast<const PointSetting *>(a);
        static_cast<PointSetting *>(b)->Bind(p->x, p->y);
        break;
      }
      default: break;
    }
  }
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

void Fuzz_Prepare() {
  pristine = new PlayerFile;
  first = new PlayerFile;
  second = new PlayerFile;
  for (PlayerFile *p : {pristine, first, second}) p->saveFolder.Assign("UserData\\");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteMemFile(kInput, data, size)) Fuzz_Fail("cannot store the input");
  CopySettings(*pristine, *first);
  Read(*first, kInput);
  Write(*first, kFirst);
  // Many inputs come to the same profile; a text that read back to itself once always does.
  const std::string text = Fuzz_ReadFile(kFirst);
  if (Fuzz_SeenBefore(text)) return 0;

  // A profile of its own, so that a line the reader misses shows as a default in the second text.
  CopySettings(*pristine, *second);
  Read(*second, kFirst);
  Write(*second, kSecond);
  Fuzz_CheckRoundTrip(text, Fuzz_ReadFile(kSecond), "a saved profile reads back otherwise");
  return 0;
}
