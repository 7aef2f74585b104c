// POSIX side of the operating-system layer.
#include "platform/sys_public.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <mutex>
#include <csignal>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/resource.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct FolderListing {
  struct timespec changed;
  std::vector<std::string> names;
};

std::mutex cacheLock;
std::unordered_map<std::string, FolderListing> listingCache;

bool SameTime(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The names in a folder, read through a buffer on the stack: a folder written to is listed
// anew at the next lookup in it, and a listing handle would be a fresh allocation each time.
void ListNames(const char *folder, std::vector<std::string> &names) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(struct dirent64) char buffer[8192];
  for (;;) {
    const ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const struct dirent64 *e = reinterpret_cast<const struct dirent64 *>(buffer + at);
      names.emplace_back(e->d_name);
      at += e->d_reclen;
    }
  }
  close(fd);
}

// The entries of folder `dir` whose names equal `name` without regard to case: the one spelt
// exactly first, then the others in ascending byte order, so that the choice never depends on
// the order the system lists them in. The listing is cached until the folder changes.
void FindInFolder(const std::string &dir, const std::string &name, std::vector<std::string> &found) {
  found.clear();
  const std::string folder = dir.empty() ? "." : dir;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::lock_guard<std::mutex> hold(cacheLock);
  auto it = listingCache.find(folder);
  if (it == listingCache.end() || !SameTime(it->second.changed, st.st_ctim)) {
    FolderListing listing;
    listing.changed = st.st_ctim;
    ListNames(folder.c_str(), listing.names);
    std::sort(listing.names.begin(), listing.names.end());
    it = listingCache.insert_or_assign(folder, std::move(listing)).first;
  }
  bool exact = false;
  for (const std::string &n : it->second.names) {
    if (n == name)
      exact = true;
    else if (strcasecmp(n.c_str(), name.c_str()) == 0)
      found.push_back(n);
  }
  if (exact) found.insert(found.begin(), name);
}

// Joins a folder and a name the way the resolved path is built.
std::string Join(const std::string &dir, const std::string &name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Looks for a spelling of components[i..] below dir under which every component exists,
// trying each candidate of a level in turn (an exact-case folder that lacks the rest does not
// hide a sibling in another case that has it). `budget` bounds the tries, so a tree full of
// names differing only in case cannot make a lookup slow.
bool FindWhole(const std::string &dir, const std::vector<std::string> &components, size_t i, std::string &out,
               int &budget) {
  if (i == components.size()) {
    out = dir;
    return true;
  }
  const std::string &comp = components[i];
  if (comp == "." || comp == "..") return FindWhole(Join(dir, comp), components, i + 1, out, budget);
  std::vector<std::string> candidates;
  FindInFolder(dir, comp, candidates);
  for (const std::string &c : candidates) {
    if (--budget < 0) return false;
    if (FindWhole(Join(dir, c), components, i + 1, out, budget)) return true;
  }
  return false;
}

bool StatPath(const char *path, struct stat &st) {
  char real[PATH_MAX];
  if (!Sys_ResolvePath(path, real, sizeof real)) return false;
  return stat(real, &st) == 0;
}

}  // namespace

namespace {

// The path as written, with "/" between its components and a leading "/" kept, into out when it
// names something that exists: most paths the program opens are spelt as they are on the disk,
// and every file the program touches passes here, so this answer costs one stat and no
// allocation. False when the path does not exist as written (or is too long for the buffer).
bool ExistsAsWritten(const char *path, char *out, size_t outSize) {
  char joined[PATH_MAX];
  size_t len = 0;
  const char *p = path;
  if (*p == '/') {
    joined[len++] = '/';
    while (*p == '/' || *p == '\\') ++p;
  }
  bool any = false, trailing = false;
  while (*p) {
    const char *end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    if (end > p) {
      const size_t n = (size_t)(end - p);
      const bool slash = any;  // a root "/" is there already, and the first component needs none
      if (len + slash + n + 2 > sizeof joined) return false;  // room for a trailing "/" too
      if (slash) joined[len++] = '/';
      memcpy(joined + len, p, n);
      len += n;
      any = true;
    }
    if (!*end) break;
    p = end + 1;
    if (!*p) trailing = true;
  }
  if (!any) return false;
  joined[len] = 0;
  struct stat st;
  if (stat(joined, &st) != 0) return false;
  if (trailing) joined[len++] = '/';
  joined[len] = 0;
  if (len + 1 > outSize) return false;
  memcpy(out, joined, len + 1);
  return true;
}

}  // namespace

bool Sys_ResolvePath(const char *path, char *out, size_t outSize) {
  if (!path || !out || outSize == 0) return false;
  if (ExistsAsWritten(path, out, outSize)) return true;
  std::string root;
  const char *p = path;
  if (*p == '/') {
    root = "/";
    while (*p == '/' || *p == '\\') ++p;
  }
  std::vector<std::string> components;
  bool trailing = false;  // a trailing separator is kept
  while (*p) {
    const char *end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    if (end > p) components.emplace_back(p, end);
    if (!*end) break;
    p = end + 1;
    if (!*p) trailing = true;
  }

  // A path that exists as written is what the search below would find first (each folder's
  // exact spelling is tried before the others); it was answered above, unless it did not fit
  // the buffer there.
  std::string result = root;
  for (const std::string &comp : components) result = Join(result, comp);
  struct stat st;
  const bool asWritten = !components.empty() && result.size() + 2 >= PATH_MAX && stat(result.c_str(), &st) == 0;
  int budget = 256;
  if (!asWritten && !FindWhole(root, components, 0, result, budget)) {
    // Nothing of that spelling exists in full: each component that exists is taken in its
    // preferred spelling, and from the first one missing on the rest are kept as written, so
    // the result can name a file or folder about to be created.
    result = root;
    bool exists = true;
    std::vector<std::string> candidates;
    for (const std::string &comp : components) {
      std::string found = comp;
      if (exists && comp != "." && comp != "..") {
        FindInFolder(result, comp, candidates);
        if (candidates.empty())
          exists = false;
        else
          found = candidates.front();
      }
      result = Join(result, found);
    }
  }
  if (trailing && !result.empty() && result.back() != '/') result += '/';
  if (result.size() + 1 > outSize) return false;
  memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

void Sys_FlushPathCache() {
  std::lock_guard<std::mutex> hold(cacheLock);
  listingCache.clear();
}

bool Sys_FileExists(const char *path) {
  struct stat st;
  return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool Sys_FolderExists(const char *path) {
  struct stat st;
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool Sys_MakeFolder(const char *path) {
  char real[PATH_MAX];
  if (!Sys_ResolvePath(path, real, sizeof real)) return false;
  if (mkdir(real, 0755) == 0) return true;
  struct stat st;
  return errno == EEXIST && stat(real, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Sys_RemoveFile(const char *path) {
  char real[PATH_MAX];
  return Sys_ResolvePath(path, real, sizeof real) && unlink(real) == 0;
}

bool Sys_RenameFile(const char *from, const char *to) {
  char a[PATH_MAX], b[PATH_MAX];
  return Sys_ResolvePath(from, a, sizeof a) && Sys_ResolvePath(to, b, sizeof b) && rename(a, b) == 0;
}

bool Sys_IsFolderWritable(const char *path) {
  char real[PATH_MAX];
  if (!Sys_ResolvePath(path && *path ? path : ".", real, sizeof real)) return false;
  return access(real, W_OK | X_OK) == 0;
}

extern char **environ;

bool Sys_StartProgram(const char *path, const char *argument, const char *folder) {
  if (!path || !*path || access(path, X_OK) != 0) return false;
  struct stat st;
  if (folder && *folder && (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))) return false;
  // A fixed argument list: nothing in the path or the argument is read by a shell.
  char *argv[3] = {const_cast<char *>(path), const_cast<char *>(argument ? argument : ""), nullptr};
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ok = !(folder && *folder) || posix_spawn_file_actions_addchdir_np(&actions, folder) == 0;
  pid_t pid = 0;
  ok = ok && posix_spawn(&pid, path, &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

bool Sys_OpenWebAddress(const char *address) {
  if (!address) return false;
  const bool web = strncasecmp(address, "http://", 7) == 0 || strncasecmp(address, "https://", 8) == 0;
  if (!web) return false;
  for (const char *c = address; *c; c++)
    if (static_cast<unsigned char>(*c) <= 32 || *c == 127) return false;
  char *argv[3] = {const_cast<char *>("xdg-open"), const_cast<char *>(address), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // The opener ends by itself; it is reaped when it has, so no zombie stays behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

bool Sys_ProgramPath(char *out, size_t outSize) {
  if (!out || outSize < 2) return false;
  ssize_t n = readlink("/proc/self/exe", out, outSize - 1);
  if (n <= 0 || static_cast<size_t>(n) >= outSize - 1) return false;
  out[n] = 0;
  return true;
}

void Sys_LocaleId(char out[5]) {
  // Windows language numbers of the languages the program knows; anything else is English.
  static const struct { const char *lang; const char *id; } table[] = {
    {"en_GB", "0809"}, {"en", "0409"}, {"de_AT", "0C07"}, {"de_CH", "0807"}, {"de_LU", "1007"},
    {"de_LI", "1407"}, {"de", "0407"}, {"fr_CA", "0C0C"}, {"fr", "040C"}, {"it", "0410"},
    {"es", "0C0A"}, {"nl", "0413"}, {"pt_BR", "0416"}, {"pt", "0816"}, {"sv", "041D"},
    {"fi", "040B"}, {"da", "0406"}, {"nb", "0414"}, {"pl", "0415"}, {"cs", "0405"},
    {"hu", "040E"}, {"ru", "0419"}, {"ja", "0411"}, {"ko", "0412"}, {"zh_TW", "0404"},
    {"zh", "0804"},
  };
  const char *lang = nullptr;
  for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *v = getenv(var);
    if (v && *v) { lang = v; break; }
  }
  const char *id = "0409";
  if (lang) {
    for (const auto &e : table) {
      size_t n = strlen(e.lang);
      if (strncmp(lang, e.lang, n) == 0 && (lang[n] == 0 || lang[n] == '_' || lang[n] == '.' || lang[n] == '@' || n > 2)) {
        id = e.id;
        break;
      }
    }
  }
  memcpy(out, id, 5);
}

bool Sys_SetCharacterLocale(const char *name) { return name && setlocale(LC_CTYPE, name) != nullptr; }

int Sys_ProcessId() { return (int)getpid(); }

bool Sys_RaisePriority() {
  // Unprivileged users may not go below 0; try the strongest value first.
  for (int nice = -10; nice <= -1; ++nice)
    if (setpriority(PRIO_PROCESS, 0, nice) == 0) return true;
  return false;
}

void Sys_UserDataFolder(char *out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  std::string base;
  if (const char *x = getenv("XDG_DATA_HOME"); x && *x == '/') base = x;
  else if (const char *h = getenv("HOME"); h && *h) base = std::string(h) + "/.local/share";
  else return;
  base += "/ZEK/";
  if (base.size() + 1 <= outSize) memcpy(out, base.c_str(), base.size() + 1);
}

namespace {

volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t reloadRequested = 0;

void OnStopSignal(int) { stopRequested = 1; }
void OnReloadSignal(int) { reloadRequested = 1; }

}  // namespace

void Sys_InstallStopRequest() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted waits return early, so a sleeping loop sees the request at once.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Sys_StopRequested() { return stopRequested != 0; }

void Sys_RequestStop() { stopRequested = 1; }

void Sys_ClearStopRequest() { stopRequested = 0; }

void Sys_InstallReloadRequest() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnReloadSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
}

bool Sys_TakeReloadRequest() {
  if (!reloadRequested) return false;
  reloadRequested = 0;
  return true;
}

void Sys_RequestReload() { reloadRequested = 1; }

int Sys_ReadStandardInput(char *out, size_t size, int milliseconds) {
  if (!out || size == 0) return -1;
  struct pollfd p;
  p.fd = 0;
  p.events = POLLIN;
  p.revents = 0;
  const int ready = poll(&p, 1, milliseconds < 0 ? 0 : milliseconds);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  if (p.revents & POLLNVAL) return -1;
  const ssize_t n = read(0, out, size);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  return n == 0 ? -1 : int(n);
}
