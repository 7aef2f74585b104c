#include "fuzz/fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "platform/sys_public.h"

namespace fs = std::filesystem;

namespace {

std::string scratchFolder;

void RemoveScratchFolder() {
  if (scratchFolder.empty()) return;
  std::error_code ec;
  Sys_ChangeFolder(fs::temp_directory_path(ec).c_str());
  fs::remove_all(scratchFolder, ec);
}

// "name" or "-flag=name" with name made absolute; null when nothing changes.
char *Absolute(const char *arg) {
  static const char *const pathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict="};
  std::string prefix;
  const char *path = arg;
  if (arg[0] == '-') {
    path = nullptr;
    for (const char *flag : pathFlags)
      if (strncmp(arg, flag, strlen(flag)) == 0) {
        prefix = flag;
        path = arg + strlen(flag);
      }
    if (!path) return nullptr;
  }
  if (!path[0] || path[0] == '/') return nullptr;
  std::error_code ec;
  std::string whole = prefix + (fs::current_path(ec) / path).string();
  // An artifact prefix may end in a separator, which must stay.
  return strdup(whole.c_str());
}

}  // namespace

__attribute__((weak)) void Fuzz_Prepare() {}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  Fuzz_EnterScratchFolder(argc, argv);
  Fuzz_Prepare();
  return 0;
}

void Fuzz_EnterScratchFolder(int *argc, char ***argv) {
  if (!scratchFolder.empty()) return;
  for (int i = 1; argc && argv && i < *argc; ++i)
    if (char *changed = Absolute((*argv)[i])) (*argv)[i] = changed;  // kept for the whole run
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // The process number keeps parallel fuzzers apart; a left-over folder of a dead process
  // with the same number is emptied first.
  fs::path folder = base / ("zekfuzz-" + std::to_string(Sys_ProcessId()));
  fs::remove_all(folder, ec);
  if (!fs::create_directories(folder, ec) || ec) Fuzz_Fail("cannot make the scratch folder");
  if (!Sys_ChangeFolder(folder.c_str())) Fuzz_Fail("cannot enter the scratch folder");
  scratchFolder = folder.string();
  atexit(RemoveScratchFolder);
}

bool Fuzz_WriteFile(const char *path, const uint8_t *data, size_t size) {
  char real[4096];
  if (!Sys_ResolvePath(path, real, sizeof real)) return false;
  std::error_code ec;
  fs::path parent = fs::path(real).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  // A file that is there is written over in place and then cut to the new size: removing and
  // making it again would change its folder, which the program's name lookup then lists anew,
  // and emptying it before the write makes a disk file system flush it to the disk at close.
  FILE *f = fopen(real, "r+b");
  if (!f) f = fopen(real, "wb");
  if (!f) return false;
  setvbuf(f, nullptr, _IONBF, 0);  // one write of the whole input, no buffer to allocate
  bool ok = size == 0 || fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0) ok = false;
  if (ok) {
    fs::resize_file(real, size, ec);
    if (ec) ok = false;
  }
  return ok;
}

void Fuzz_RemoveFile(const char *path) {
  char real[4096];
  std::error_code ec;
  if (Sys_ResolvePath(path, real, sizeof real)) fs::remove_all(real, ec);
}

std::string Fuzz_ReadFile(const char *path, bool *found) {
  std::string bytes;
  char real[4096];
  FILE *f = Sys_ResolvePath(path, real, sizeof real) ? fopen(real, "rb") : nullptr;
  if (found) *found = f != nullptr;
  if (!f) return bytes;
  // One allocation of the file's size: under the address sanitizer every grown copy is fresh
  // memory, which costs the run more than the reading.
  if (fseek(f, 0, SEEK_END) == 0) {
    long end = ftell(f);
    if (end > 0) bytes.reserve((size_t)end);
    rewind(f);
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

bool Fuzz_WriteMemFile(const char *name, const uint8_t *data, size_t size) {
  // Emptied rather than deleted: the file keeps its pages, as a file the program writes again
  // and again does, so the input does not cost a page allocation per 4 KB.
  char escaped[1024];
  if (!EscapePathName(name, escaped, sizeof escaped)) return false;
  if (MemFile *old = memFiles.Create(escaped, false)) old->inUse = 0;
  DataFile file;
  // Appending to a file that does not exist makes it empty and writes no header.
  if (!file.OpenAppend(name, DATAFILE_MEMORY, 0, false)) return false;
  bool ok = size == 0 || file.Write(data, (int)size) == (int)size;
  return file.Close() && ok;
}

void Fuzz_Fail(const char *what) {
  fprintf(stderr, "fuzz harness: %s\n", what);
  abort();
}

void Fuzz_CheckRoundTrip(const std::string &first, const std::string &second, const char *what) {
  if (first == second) return;
  size_t at = 0;
  while (at < first.size() && at < second.size() && first[at] == second[at]) at++;
  // The line around the first difference, from both, is what the reader of the log needs.
  size_t from = at;
  while (from > 0 && first[from - 1] != '\n') from--;
  fprintf(stderr, "fuzz harness: at byte %zu of %zu / %zu:\n  first:  %s\n  second: %s\n", at, first.size(),
          second.size(), first.substr(from, at - from + 40).c_str(), second.substr(from, at - from + 40).c_str());
  Fuzz_Fail(what);
}

std::string Fuzz_ReadRest(DataFile &file, int blockSize) {
  std::string rest;
  std::string block((size_t)blockSize, '\0');
  int got;
  while ((got = file.Read(&block[0], blockSize)) > 0) rest.append(block.data(), (size_t)got);
  return rest;
}

bool Fuzz_ReadMemFile(const char *name, std::string &out) {
  out.clear();
  char escaped[1024];
  if (!EscapePathName(name, escaped, sizeof escaped)) return false;
  MemFile *file = memFiles.Find(escaped);
  if (!file) return false;
  out.resize((size_t)file->size);
  const int got = file->size > 0 ? file->Read(&out[0], file->size) : 0;
  file->inUse = 0;
  return got == (int)out.size();
}

bool Fuzz_SeenBefore(std::string_view first, std::string_view second) {
  // A fixed table of fingerprints, so that remembering a text allocates nothing: an input that
  // leaves more allocations than frees behind makes the fuzzer run it again to look for a leak.
  static uint64_t table[1 << 20];
  static size_t used;
  const size_t mask = sizeof table / sizeof table[0] - 1;
  const std::hash<std::string_view> hash;
  uint64_t print = hash(first) * 0x9e3779b97f4a7c15ull ^ hash(second) ^ (uint64_t)first.size() << 32 ^
                   (uint64_t)second.size();
  if (print == 0) print = 1;  // 0 marks a free slot
  size_t at = (size_t)(print ^ print >> 29) & mask;
  while (table[at] != 0) {
    if (table[at] == print) return true;
    at = (at + 1) & mask;
  }
  // A full table stops remembering: every later text is then checked, never skipped.
  if (used >= mask / 4 * 3) return false;
  table[at] = print;
  used++;
  return false;
}
