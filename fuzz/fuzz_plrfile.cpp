// The player profile: the input is the text of a .PLR file, read as the program reads the
// profile it opened, and after a line "====Settings.DDB====" the difficulty database of the
// game-data folder beside it (none without that line). Both are memory files: the readers see
// the same lines there as on the disk (which the data-file target checks), without a system
// call per open, read and close of every input. What a save would write of the profile must
// read back to itself: a new profile reading that text with the same difficulty database writes
// it again byte for byte, or a setting was lost or changed on the way (the difficulty's bounds
// must hold the values they gave). That second reading reads the database again, which must
// replace its nodes, never add to them; every aid limit must fit the byte callers take.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "gamesetup/plrfile.h"
#include "fuzz/fuzz_common.h"

using namespace ktrn;

namespace {

const char kInput[] = "?|Fuzz.PLR";
// What a save writes goes to memory files too: the text is the same on either, and a file
// made on the disk for every input would change the folder, which the name lookup lists anew.
const char kFirst[] = "?|First.PLR";
const char kSecond[] = "?|Second.PLR";
// The game-data folder is a memory folder: the difficulty database the profile looks for there
// is a memory file. An input without one sends the profiles to a folder that holds none, rather
// than deleting the file: made again by the next input, it would leave that input with more
// allocations than frees, which the fuzzer then runs a second time to look for a leak.
const char kGameData[] = "?|";
const char kNoGameData[] = "?|-";
const char kDifficulty[] = "?|Settings.DDB";
const char kMarker[] = "\n====Settings.DDB====\n";

// Every input starts from two profiles as a new profile is: built once, and set back after
// each input from a third one that is never touched (building the schema anew for every input
// would be most of the run).
PlayerFile *pristine, *first, *second;
DataTree *database;  // the game database: where the difficulty database goes; emptied before each input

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

int CountNodes(const DataTreeNode *node) {
  int n = 0;
  for (; node; node = node->nextSibling) n += 1 + CountNodes(node->firstChild);
  return n;
}

int CountNodes(const DataTree &tree) {
  int n = 0;
  for (const DataTreeNode *bucket : tree.buckets) n += CountNodes(bucket);
  return n;
}

void CheckDifficulty(const PlayerFile &profile) {
  for (int aid = 0; aid < ktrn::AID_COUNT; aid++) {
    const int level = profile.GetDrivingAidLevel(aid, nullptr, true);
    if (level < 0 || level > 255) Fuzz_Fail("an aid limit does not fit a byte");
  }
  if (profile.aiDriverStrength.value < profile.aiDriverStrength.min ||
      profile.aiDriverStrength.value > profile.aiDriverStrength.max)
    Fuzz_Fail("the AI strength left its range");
}

// False when the file gives no setting a value: the game keeps such a file aside and makes a
// new profile, so there is nothing read to save and read back.
bool Read(PlayerFile &profile, const char *name) {
  DataFile file;
  if (!file.OpenRead(name, 1)) Fuzz_Fail("cannot open a file that exists");
  const bool read = profile.ReadProfile(file);
  file.Close();
  return read;
}

// The text a save of the profile writes.
void Write(PlayerFile &profile, const char *name) {
  if (!profile.WriteProfileFile(name)) Fuzz_Fail("writing the profile text failed");
}

}  // namespace

void Fuzz_Prepare() {
  pristine = new PlayerFile;
  first = new PlayerFile;
  second = new PlayerFile;
  database = new DataTree;
  for (PlayerFile *p : {pristine, first, second}) {
    p->saveFolder.Assign("UserData\\");
    p->seasonFolder.Assign(kNoGameData);  // the longer name: assigning either later allocates nothing
    p->gameDatabase = database;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *bytes = reinterpret_cast<const char *>(data);
  const void *at = memmem(bytes, size, kMarker, strlen(kMarker));
  const size_t marker = at ? (size_t)(static_cast<const char *>(at) - bytes) : size;
  const size_t profileSize = at ? marker + 1 : size;
  if (!Fuzz_WriteMemFile(kInput, data, profileSize)) Fuzz_Fail("cannot store the input");
  std::string_view difficulty;
  for (PlayerFile *p : {first, second}) p->seasonFolder.Assign(at ? kGameData : kNoGameData);
  if (at) {
    difficulty = std::string_view(bytes + marker + strlen(kMarker), size - marker - strlen(kMarker));
    if (!Fuzz_WriteMemFile(kDifficulty, reinterpret_cast<const uint8_t *>(difficulty.data()), difficulty.size()))
      Fuzz_Fail("cannot store the difficulty database");
  }

  // Set back when the input is done, whichever way: what an input made is then gone before the
  // next one, and no input leaves allocations behind (an input that ends with more allocations
  // than frees is run again by the fuzzer to look for a leak).
  struct SetBack {
    bool secondRead = false;
    ~SetBack() {
      database->Clear();
      CopySettings(*pristine, *first);
      if (secondRead) CopySettings(*pristine, *second);
    }
  } setBack;
  if (!Read(*first, kInput)) return 0;
  CheckDifficulty(*first);
  const int nodes = CountNodes(*database);
  Write(*first, kFirst);
  // Kept from input to input: a profile's text is tens of kilobytes, and a fresh buffer of that
  // size for every input is fresh memory under the address sanitizer.
  static std::string text, again;
  if (!Fuzz_ReadMemFile(kFirst, text)) Fuzz_Fail("the written profile is not there");
  // Many inputs come to the same profile; a text that read back to itself once always does
  // with the same difficulty database, and the database, read from the same bytes into an
  // emptied tree, was read again once then too.
  if (Fuzz_SeenBefore(text, difficulty)) return 0;

  // A profile of its own, so that a line the reader misses shows as a default in the second text.
  // Its reading reads the difficulty database again, over the first profile's nodes.
  setBack.secondRead = true;
  if (!Read(*second, kFirst)) Fuzz_Fail("a saved profile holds no setting");
  if (CountNodes(*database) != nodes) Fuzz_Fail("reading the difficulty database again changed the tree");
  CheckDifficulty(*second);
  Write(*second, kSecond);
  if (!Fuzz_ReadMemFile(kSecond, again)) Fuzz_Fail("the written profile is not there");
  Fuzz_CheckRoundTrip(text, again, "a saved profile reads back otherwise");
  return 0;
}
