// File helpers shared by the test programs: scratch folders and whole-file reads and writes.
#pragma once
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The whole file, byte for byte, or ifMissing when it cannot be opened.
inline std::string ReadFileText(const std::string &path, const std::string &ifMissing = "") {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return ifMissing;
  std::string text;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
  fclose(f);
  return text;
}

// Creates or replaces the file with the text; true when all of it was written.
inline bool WriteFileText(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && written;
}

inline bool FileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A new empty folder "/tmp/<prefix>XXXXXX" (no slash at the end); empty when it cannot be made.
inline std::string MakeScratchFolder(const std::string &prefix) {
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

// Removes the folder and all it holds; true when it is gone.
inline bool RemoveFolder(const std::string &folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return !error && !FileExists(folder);
}

// A scratch folder like MakeScratchFolder's that is removed when the test program ends, for
// tests that hand out folders from plain functions rather than from a fixture.
inline std::string MakeScratchFolderRemovedAtExit(const std::string &prefix) {
  struct Made {
    std::vector<std::string> folders;
    ~Made() {
      for (const std::string &f : folders) RemoveFolder(f);
    }
  };
  static Made made;
  std::string folder = MakeScratchFolder(prefix);
  if (!folder.empty()) made.folders.push_back(folder);
  return folder;
}

// While it lives, no file of this process may grow past `bytes`: writes beyond fail as they do
// on a full disk (the signal such a write raises is ignored, so the write reports the error).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = bytes;
    active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;
  bool active;

private:
  struct rlimit saved;
  void (*oldHandler)(int);
};

// Runs fn in a child process that is killed when it has not finished after `seconds` (a call
// that waits forever, on a FIFO say, shows as a failure instead of a hung test). The child's
// exit code: 0 when fn gave true, 1 when false; -1 when it was killed or did not exit.
template <class F> int RunInChildWithin(unsigned seconds, F fn) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    alarm(seconds);
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
