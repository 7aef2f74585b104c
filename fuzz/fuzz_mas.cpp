// MAS archives: the input is an archive file opened through the engine, as the program opens
// its archives, and every entry of its directory is extracted.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/str.h"
#include "fuzz/fuzz_common.h"

namespace {

const char kName[] = "FUZZ.MAS";

// Names the program itself could ask the engine for: no folders, nothing outside the archive.
bool IsPlainName(const char *name) {
  if (!name[0]) return false;
  for (const char *c = name; *c; ++c)
    if (!isalnum((unsigned char)*c) && *c != '.' && *c != '_') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile(kName, data, size)) Fuzz_Fail("cannot store the input on disk");
  Engine engine;
  MasFile *archive = nullptr;
  bool second = size & 1;
  if (engine.OpenMasFile(&archive, kName, second) != ENGINE_OK) {
    int code = 0;
    Engine::GetLastError(&code, nullptr, 0);
    if (code >= 0) Fuzz_Fail("OpenMasFile failed without an error code");
    return 0;
  }
  if (!archive) Fuzz_Fail("OpenMasFile gave no archive");
  int count = archive->EntryCount();
  if (count < 0 || (uint64_t)count * MAS_ENTRY_SIZE + MAS_HEADER_SIZE > size) Fuzz_Fail("more entries than bytes");
  if (archive->GetEntry(-1) || archive->GetEntry(count)) Fuzz_Fail("GetEntry out of range");

  for (int i = 0; i < count; ++i) {
    const MasEntry *e = archive->GetEntry(i);
    if (!e) Fuzz_Fail("GetEntry misses an entry");
    if (strnlen(e->name, sizeof e->name) >= sizeof e->name) Fuzz_Fail("entry name not terminated");
    FileBlock *block = archive->ReadFile(e->name);
    if (block) {
      if (!block->data || block->data[block->size] != 0) Fuzz_Fail("block without its terminator");
      // An entry of that name found first may be another one; its size is the one to match.
      const MasEntry *found = archive->GetEntry(archive->Find(e->name));
      if (!found || block->size != found->size) Fuzz_Fail("block of the wrong size");
      delete block;
    }
  }
  // Through the engine's own lookup, which ends in the open archives.
  if (count > 0 && IsPlainName(archive->GetEntry(0)->name) && CompareNoCase(archive->GetEntry(0)->name, kName) != 0) {
    FileBlock *block = engine.LoadFile(archive->GetEntry(0)->name);
    delete block;
  }
  if (engine.CloseMasFile(archive, second) != ENGINE_OK) Fuzz_Fail("CloseMasFile failed");
  return 0;
}
