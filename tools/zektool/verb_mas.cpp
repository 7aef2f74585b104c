// zektool mas: lists, extracts and packs MAS archives with the engine's own reader and writer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/str.h"
#include "tools/zektool/zektool.h"

// Dispatches on the word after the verb to listing, extracting or packing, with the argument
// counts checked before a command runs. Listing and extracting read through a MasFile, while
// packing holds its inputs in memory and hands them to the writer in one call. Engine failures are
// reported with the engine's last error text, so the report is made right after the failing call.
static int FailWithEngineError(const char *what) {
  char message[ENGINE_ERROR_SIZE];
  Engine::GetLastError(nullptr, message, sizeof message);
  return ZekFail("%s: %s", what, message);
}

static int List(const char *archivePath) {
  MasFile archive;
  if (archive.Open(archivePath) != 0) return FailWithEngineError("cannot open the archive");
  for (int i = 0; i < archive.EntryCount(); i++) {
    const MasEntry *e = archive.GetEntry(i);
    printf("%s\t%u\t%u\n", ZekEscaped(e->name).c_str(), e->size, e->storedSize);
  }
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

static bool WriteWhole(const char *path, const uint8_t *data, uint32_t size) {
  FILE *out = OpenProgramFile(path, "wb");
  if (!out) return false;
  // An empty entry skips fwrite and still leaves an empty file behind. Buffered bytes may reach
  // the disk only in fclose, so its result counts as well.
  bool ok = size == 0 || fwrite(data, 1, size, out) == size;
  if (fclose(out) != 0) ok = false;
  return ok;
}

// Pairs of entry name and output file; every pair is tried, so one damaged entry does not keep
// the others from coming out.
static int Extract(const char *archivePath, int pairs, char **args) {
  // All outputs are compared with the archive before any is opened, because "wb" truncates and
  // would destroy the archive still being read.
  for (int i = 0; i < pairs; i++)
    if (ZekSameFile(args[2 * i + 1], archivePath, false)) return 1;
  MasFile archive;
  if (archive.Open(archivePath) != 0) return FailWithEngineError("cannot open the archive");
  // Keeps a failure from any pair; a later success does not reset it to 0.
  int result = 0;
  for (int i = 0; i < pairs; i++) {
    const char *name = args[2 * i], *outPath = args[2 * i + 1];
    FileBlock *block = archive.ReadFile(name);
    if (!block) {
      result = FailWithEngineError("cannot extract");
      continue;
    }
    if (!WriteWhole(outPath, block->data, block->size)) result = ZekFail("cannot write %s", outPath);
    delete block;
  }
  return result;
}

static bool ReadWhole(const char *path, std::string &out) {
  FILE *in = OpenProgramFile(path, "rb");
  if (!in) return false;
  out.clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) out.append(buffer, n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  const bool ok = !ferror(in);
  fclose(in);
  return ok;
}

static int Pack(const char *outPath, bool compress, int count, char **files) {
  for (int i = 0; i < count; i++)
    if (ZekSameFile(outPath, files[i], false)) return 1;
  // Sized once up front, since items keep raw pointers into these strings until WriteMasFile
  // returns. An input that fails before then leaves outPath unwritten.
  std::vector<std::string> contents((size_t)count);
  std::vector<MasPackItem> items((size_t)count);
  for (int i = 0; i < count; i++) {
    if (!ReadWhole(files[i], contents[i])) return ZekFail("cannot read %s", files[i]);
    if (contents[i].size() >= 0xFFFFFFFFu) return ZekFail("%s is too large for an archive", files[i]);
    // Lookups take the first entry of a name, so a second one could never be read.
    for (int j = 0; j < i; j++)
      if (CompareNoCase(GetFileNamePart(files[i]), GetFileNamePart(files[j])) == 0)
        return ZekFail("%s and %s have the same entry name", files[j], files[i]);
    items[i].name = files[i];
    items[i].data = contents[i].data();
    items[i].size = (uint32_t)contents[i].size();
  }
  if (WriteMasFile(outPath, items.data(), count, compress) != 0) return FailWithEngineError("cannot pack");
  return 0;
}

int VerbMas(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "list") == 0) return List(argv[2]);
  // NAME and OUT come in pairs after three leading arguments: argc 7 gives (7 - 3) / 2 = 2 pairs,
  // and an even argc falls through to the usage text.
  if (argc >= 5 && strcmp(argv[1], "extract") == 0 && (argc - 3) % 2 == 0) return Extract(argv[2], (argc - 3) / 2, argv + 3);
  if (argc >= 3 && strcmp(argv[1], "pack") == 0) {
    int first = 2;
    const bool compress = strcmp(argv[2], "--compress") == 0;
    if (compress) first++;
    // Needs OUT and at least one file. For "pack --compress OUT A B" argc is 6 and first is 3, so
    // the count is 2 and the files start at argv[4].
    if (argc - first >= 2) return Pack(argv[first], compress, argc - first - 1, argv + first + 1);
  }
  return ZekFail("usage: zektool mas list ARCHIVE | extract ARCHIVE NAME OUT [NAME OUT]... | "
                 "pack [--compress] OUT FILES...");
}

