#include "fuzz/fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/datafile.h"
#include "platform/sys_public.h"

namespace fs = std::filesystem;

namespace {

std::string scratchFolder;

void RemoveScratchFolder() {
  if (scratchFolder.empty()) return;
  std::error_code ec;
  fs::current_path(fs::temp_directory_path(ec), ec);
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

void Fuzz_EnterScratchFolder(int *argc, char ***argv) {
  if (!scratchFolder.empty()) return;
  for (int i = 1; argc && argv && i < *argc; ++i)
    if (char *changed = Absolute((*argv)[i])) (*argv)[i] = changed;  // kept for the whole run
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // The process number keeps parallel fuzzers apart; a left-over folder of a dead process
  // with the same number is emptied first.
  fs::path folder = base / ("zekfuzz-" + std::to_string((long)getpid()));
  fs::remove_all(folder, ec);
  if (!fs::create_directories(folder, ec) || ec) Fuzz_Fail("cannot make the scratch folder");
  fs::current_path(folder, ec);
  if (ec) Fuzz_Fail("cannot enter the scratch folder");
  scratchFolder = folder.string();
  atexit(RemoveScratchFolder);
}

bool Fuzz_WriteFile(const char *path, const uint8_t *data, size_t size) {
  char real[4096];
  if (!Sys_ResolvePath(path, real, sizeof real)) return false;
  std::error_code ec;
  fs::path parent = fs::path(real).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  // A new file each time: truncating one makes the file system flush it to the disk at close.
  remove(real);
  FILE *f = fopen(real, "wb");
  if (!f) return false;
  bool ok = size == 0 || fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0) ok = false;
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
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

bool Fuzz_WriteMemFile(const char *name, const uint8_t *data, size_t size) {
  DeleteMemFile(name);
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

std::string Fuzz_ReadRest(DataFile &file, int blockSize) {
  std::string rest;
  std::string block((size_t)blockSize, '\0');
  int got;
  while ((got = file.Read(&block[0], blockSize)) > 0) rest.append(block.data(), (size_t)got);
  return rest;
}
