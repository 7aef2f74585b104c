// The player profile: the input is the text of a .PLR file, read as the program reads the
// profile it opened (from a memory file: the reader sees the same lines there as on the disk,
// which the data-file target checks), and after a line "====Settings.DDB====" the difficulty
// database of the game-data folder beside it (none without that line). What a save would
// write of the profile must read back to itself: a new profile reading that text with the same
// difficulty database writes it again byte for byte, or a setting was lost or changed on the
// way (the difficulty's bounds must hold the values they gave). Reading the database again
// must replace its nodes, never add to them, and every aid limit must fit the byte callers take.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "gamesetup/plrfile.h"
#include "fuzz/fuzz_common.h"

using ktrn::PlayerFile;

namespace {

const char kInput[] = "?|Fuzz.PLR";
const char kFirst[] = "First.PLR";
const char kSecond[] = "Second.PLR";
const char kDifficulty[] = "GameData\\Settings.DDB";
const char kMarker[] = "\n====Settings.DDB====\n";

// Each profile is built new for every input, in storage of its own: a profile is large, and the
// address sanitizer would hand every new one fresh pages of memory.
alignas(PlayerFile) unsigned char firstStorage[sizeof(PlayerFile)];
alignas(PlayerFile) unsigned char secondStorage[sizeof(PlayerFile)];

PlayerFile *NewProfile(unsigned char *storage, DataTree *gameDatabase) {
  PlayerFile *profile = new (storage) PlayerFile;
  profile->saveFolder.Assign("UserData\\");
  profile->seasonFolder.Assign("GameData\\");
  profile->gameDatabase = gameDatabase;
  return profile;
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
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t marker = input.find(kMarker);
  const size_t profileSize = marker == std::string::npos ? size : marker + 1;
  if (!Fuzz_WriteMemFile(kInput, data, profileSize)) Fuzz_Fail("cannot store the input");
  std::string difficulty;
  if (marker == std::string::npos) {
    Fuzz_RemoveFile(kDifficulty);
  } else {
    difficulty = input.substr(marker + strlen(kMarker));
    if (!Fuzz_WriteFile(kDifficulty, reinterpret_cast<const uint8_t *>(difficulty.data()), difficulty.size()))
      Fuzz_Fail("cannot store the difficulty database");
  }

  DataTree gameDatabase;
  PlayerFile *first = NewProfile(firstStorage, &gameDatabase);
  Read(*first, kInput);
  CheckDifficulty(*first);
  const int nodes = CountNodes(gameDatabase);
  first->LoadDifficultyDatabase();
  if (CountNodes(gameDatabase) != nodes) Fuzz_Fail("reading the difficulty database again changed the tree");
  Write(*first, kFirst);
  first->~PlayerFile();
  // Many inputs come to the same profile; a text that read back to itself once always does
  // with the same difficulty database.
  const std::string text = Fuzz_ReadFile(kFirst);
  if (Fuzz_SeenBefore(text + '\0' + difficulty)) return 0;

  // A profile of its own, so that a line the reader misses shows as a default in the second text.
  PlayerFile *second = NewProfile(secondStorage, &gameDatabase);
  Read(*second, kFirst);
  Write(*second, kSecond);
  Fuzz_CheckRoundTrip(text, Fuzz_ReadFile(kSecond), "a saved profile reads back otherwise");
  second->~PlayerFile();
  return 0;
}
