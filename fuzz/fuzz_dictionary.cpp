// The text dictionary: the input is "GAME.DIC" (plain, or gzip when its bytes are gzip data),
// loaded as the program loads it; then every key it holds is translated and looked up.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gamesetup/dictionary.h"
#include "fuzz/fuzz_common.h"
#include "platform/sys_public.h"

using ktrn::Dictionary;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("GAME.DIC", data, size)) Fuzz_Fail("cannot store the input on disk");
  Dictionary *dict = new Dictionary;
  int added = dict->Load("", nullptr);
  if (added < 0) Fuzz_Fail("Load could not open a file that exists");
  if (dict->count < added || dict->count > dict->capacity) Fuzz_Fail("entry count out of range");
  for (int i = 1; i < dict->count; ++i)
    if (ktrn::CompareDictionaryEntries(&dict->entries[i - 1], &dict->entries[i]) > 0) Fuzz_Fail("entries not sorted");

  for (int i = 0; i < dict->count; ++i) {
    const char *key = dict->entries[i].key;
    const char *text = dict->Translate(key);
    if (!text || strlen(text) > Dictionary::RESULT_CHARS) Fuzz_Fail("Translate result out of range");
    char small[4];
    dict->Lookup(key, small, sizeof small);
    if (strnlen(small, sizeof small) >= sizeof small) Fuzz_Fail("Lookup result not terminated");
  }
  dict->Translate("Missing key");
  dict->Translate(nullptr);
  delete dict;
  // A locale the file asked for must not change how the next input is read.
  Sys_SetCharacterLocale("C");
  return 0;
}
