// POSIX side of the operating-system layer.
#include "platform/sys_public.h"
#include "platform/sys_names.h"

#include <algorithm>
#include <atomic>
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

// A name once resolved is answered again without asking the disk, for as long as nothing has
// changed in a folder the answer was read from. The kernel's change notification on each such
// folder tells: an entry created, removed, renamed or given other attributes there under a
// name that was looked up in it (in any case), or the folder itself moved, removed or changed,
// drops every answer at the next lookup (the notification is queued by the call that made the
// change, so the next look always sees it; changes to other names of a busy folder such as
// /tmp drop nothing). Answers for names relative to the working folder hold only while it
// stays the working folder. A folder on a file system that others may change from elsewhere (a
// network or user-space one) is not watched: names read from it are looked up on the disk every
// time, as they are when the system gives no notification at all.
struct NameAnswer {
  std::string resolved;    // what Sys_ResolvePath answers
  bool absent = false;     // a component is missing from its folder's listing: nothing is there
  bool realKnown = false;  // real holds the real path
  std::string real;
};

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct NameCache {
  int notify = -2;  // the notification descriptor; -2 not made yet, -1 none to be had
  bool folderKnown = false;
  uint64_t folderChange = 0;  // the working folder's change the relative answers were made after
  std::unordered_map<std::string, NameAnswer, NameHash, std::equal_to<>> answers;
  std::unordered_map<std::string, int> watched;  // folder, as the answers name it -> its watch
  // For each watch, the names (in capitals) that answers looked up in its folder.
  std::unordered_map<int, std::unordered_set<std::string>> lookedUp;
  std::unordered_set<int> remote;  // watches of folders on file systems not watched
  int64_t diskLookups = 0;
};

const size_t kMostAnswers = 1 << 16;  // beyond that the cache starts again
const uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Counts the changes of the working folder. Every one goes through Sys_ChangeFolder (a source
// check of the tests keeps every other folder from changing it), and relative answers hold only
// while the count stays.
std::atomic<uint64_t> workingFolderChanges{0};

std::mutex cacheLock;  // the listings and the name cache
std::unordered_map<std::string, FolderListing> listingCache;
NameCache nameCache;

bool SameTime(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void ForgetAnswers() {
  nameCache.answers.clear();
  nameCache.remote.clear();
  nameCache.watched.clear();  // a watched path may now lead to another folder
  nameCache.lookedUp.clear();
  nameCache.folderKnown = false;
}

// Stands for every name of a folder whose whole listing answers depend on (no file name is
// empty).
const std::string kEveryName;

std::string Capitals(std::string_view name) {
  std::string s(name);
  for (char &ch : s) ch = (char)toupper((unsigned char)ch);
  return s;
}

// Whether a reported change can touch an answer: it concerns a folder answers were read from,
// and there either the folder itself or an entry under a name they looked up in it.
bool Touches(const struct inotify_event &e) {
  if (e.mask & IN_Q_OVERFLOW) return true;  // changes were lost
  auto folder = nameCache.lookedUp.find(e.wd);
  if (folder == nameCache.lookedUp.end()) return false;  // no answer depends on it any more
  if (e.len == 0 || !e.name[0]) return true;
  return folder->second.count(kEveryName) != 0 || folder->second.count(Capitals(e.name)) != 0;
}

// File systems whose every change passes through this machine's kernel, so its notification
// sees them.
bool LocalFileSystem(const char *folder) {
  struct statfs fs;
  if (statfs(folder, &fs) != 0) return false;
  switch ((uint32_t)fs.f_type) {
    case 0xEF53u:      // ext2, ext3, ext4
    case 0x58465342u:  // xfs
    case 0x9123683Eu:  // btrfs
    case 0x01021994u:  // tmpfs
    case 0x858458F6u:  // ramfs
    case 0x794C7630u:  // overlayfs
    case 0xF2F52010u:  // f2fs
    case 0x2FC12FC1u:  // zfs
    case 0xCA451A4Eu:  // bcachefs
    case 0x52654973u:  // reiserfs
    case 0x3153464Au:  // jfs
    case 0x4D44u:      // fat
    case 0x2011BAB0u:  // exfat
    case 0x7366746Eu:  // ntfs3
      return true;
    default:
      return false;
  }
}

// Whether the cache may answer now: there is notification, every change it reported since the
// last look has dropped the answers, and for a relative name the working folder is the one the
// answers were made in.
bool CacheUsable(bool relative) {
  NameCache &c = nameCache;
  if (c.notify == -2) c.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (c.notify < 0) return false;
  alignas(struct inotify_event) char events[4096];
  bool changed = false;
  for (;;) {
    const ssize_t got = read(c.notify, events, sizeof events);
    if (got > 0) {
      for (ssize_t at = 0; at < got && !changed;) {
        const struct inotify_event *e = reinterpret_cast<const struct inotify_event *>(events + at);
        changed = Touches(*e);
        at += (ssize_t)(sizeof *e + e->len);
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) {
      // The descriptor is gone (closed behind our back): no more answers from memory.
      c.notify = -1;
      ForgetAnswers();
      return false;
    }
    break;
  }
  if (changed) ForgetAnswers();
  if (relative) {
    const uint64_t change = workingFolderChanges.load();
    if (!c.folderKnown || change != c.folderChange) {
      ForgetAnswers();
      c.folderKnown = true;
      c.folderChange = change;
    }
  }
  return true;
}

// Watches a folder an answer is read from for changes to `name` there. A change is seen only
// once the folder is watched: a folder watched anew is read again before its answer is kept
// (WATCHED_NEW). WATCH_FAILED when it cannot be watched (then the answer is not kept).
enum WatchResult { WATCH_FAILED, WATCHED_BEFORE, WATCHED_NEW };

WatchResult Watch(const std::string &folder, std::string_view name) {
  NameCache &c = nameCache;
  const std::string &f = folder.empty() ? std::string(".") : folder;
  auto known = c.watched.find(f);
  WatchResult result = WATCHED_BEFORE;
  int watch = known != c.watched.end() ? known->second : -1;
  if (watch < 0) {
    watch = inotify_add_watch(c.notify, f.c_str(), kWatchedChanges);
    if (watch < 0) return WATCH_FAILED;
    if (c.remote.count(watch) || !LocalFileSystem(f.c_str())) {
      c.remote.insert(watch);
      return WATCH_FAILED;
    }
    c.watched.emplace(f, watch);
    result = WATCHED_NEW;
  }
  c.lookedUp[watch].insert(Capitals(name));
  return result;
}

// What one lookup found out, and whether it may be kept.
struct Lookup {
  bool watching = false;  // the cache is usable: folders are watched before they are read
  bool keep = false;      // every folder the answer depends on is watched
};

// The names in a folder, read through a buffer on the stack: a folder written to is listed
// anew at the next lookup in it, and a listing handle would be a fresh allocation each time.
// False when the folder cannot be read.
bool ListNames(const char *folder, std::vector<std::string> &names) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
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
  return true;
}

// The entries of folder `dir` whose names equal `name` without regard to case: the one spelt
// exactly first, then the others in ascending byte order, so that the choice never depends on
// the order the system lists them in. The listing is cached until the folder changes. *listed:
// whether the folder could be read.
void FindInFolder(const std::string &dir, const std::string &name, std::vector<std::string> &found, Lookup &look,
                  bool *listed = nullptr) {
  found.clear();
  if (listed) *listed = false;
  const std::string folder = dir.empty() ? "." : dir;
  struct stat st {};
  auto it = listingCache.end();
  // A watched folder whose every change would have dropped the answers still has the listing
  // kept of it, without a look at its change time.
  auto watched = look.watching ? nameCache.watched.find(folder) : nameCache.watched.end();
  if (watched != nameCache.watched.end()) {
    auto names = nameCache.lookedUp.find(watched->second);
    if (names != nameCache.lookedUp.end() && names->second.count(kEveryName)) it = listingCache.find(folder);
  }
  if (it == listingCache.end()) {
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;  // its parent's listing says so
    if (look.watching) {
      // The answer depends on the whole listing from now on.
      const WatchResult w = Watch(folder, kEveryName);
      if (w == WATCH_FAILED) look.keep = false;
      // Watched only from now on: the listing is read after that. (A listing kept from before
      // could miss a change made within the clock tick of the change time it was kept with.)
      if (w == WATCHED_NEW) listingCache.erase(folder);
    }
    it = listingCache.find(folder);
    if (it != listingCache.end() && !SameTime(it->second.changed, st.st_ctim)) it = listingCache.end();
  }
  if (it == listingCache.end()) {
    FolderListing listing;
    listing.changed = st.st_ctim;
    if (!ListNames(folder.c_str(), listing.names)) {
      look.keep = false;
      return;
    }
    std::sort(listing.names.begin(), listing.names.end());
    it = listingCache.insert_or_assign(folder, std::move(listing)).first;
  }
  if (listed) *listed = true;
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
               int &budget, Lookup &look) {
  if (i == components.size()) {
    out = dir;
    return true;
  }
  const std::string &comp = components[i];
  if (comp == "." || comp == "..") return FindWhole(Join(dir, comp), components, i + 1, out, budget, look);
  std::vector<std::string> candidates;
  FindInFolder(dir, comp, candidates, look);
  for (const std::string &c : candidates) {
    if (--budget < 0) return false;
    if (FindWhole(Join(dir, c), components, i + 1, out, budget, look)) return true;
  }
  return false;
}

// The path as written, with "/" between its components and a leading "/" kept, into out when it
// names something that exists: most paths the program opens are spelt as they are on the disk,
// so this answer costs one stat and no allocation. False when the path does not exist as
// written (or is too long for the buffer). With the cache watching, every folder on the way is
// watched first; look.keep says whether all of them are.
bool ExistsAsWritten(const char *path, char *out, size_t outSize, Lookup &look) {
  char joined[PATH_MAX];
  size_t len = 0;
  const char *p = path;
  if (*p == '/') {
    joined[len++] = '/';
    while (*p == '/' || *p == '\\') ++p;
  }
  bool any = false, trailing = false;
  uint16_t ends[PATH_MAX / 2];  // where each component ends in joined
  size_t count = 0;
  while (*p) {
    const char *end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    if (end > p) {
      const size_t n = (size_t)(end - p);
      const bool slash = any;  // a root "/" is there already, and the first component needs none
      if (len + slash + n + 2 > sizeof joined) return false;  // room for a trailing "/" too
      ends[count++] = (uint16_t)(len + slash + n);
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
  // It exists: the folder of each component is watched for that name, and when one is watched
  // only from now on, the path is looked at again.
  bool watched = look.watching, fresh = false;
  for (size_t i = 0; watched && i < count; i++) {
    const size_t from = i == 0 ? (joined[0] == '/' ? 1 : 0) : ends[i - 1] + 1;
    const WatchResult w = Watch(std::string(joined, i == 0 ? from : ends[i - 1]),
                                std::string_view(joined + from, ends[i] - from));
    watched = w != WATCH_FAILED;
    fresh = fresh || w == WATCHED_NEW;
  }
  if (watched && fresh && stat(joined, &st) != 0) watched = false;
  if (trailing) joined[len++] = '/';
  joined[len] = 0;
  if (len + 1 > outSize) return false;
  memcpy(out, joined, len + 1);
  look.keep = watched;
  return true;
}

// Resolves a name on the disk (see Sys_ResolvePath).
void ResolveOnDisk(const char *path, NameAnswer &answer, Lookup &look) {
  char written[PATH_MAX];
  if (ExistsAsWritten(path, written, sizeof written, look)) {
    answer.resolved = written;
    return;
  }
  look.keep = look.watching;  // from here on only the folders listed below count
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
  if (asWritten) look.keep = false;  // too long to be watched component by component
  int budget = 256;
  if (!asWritten && !FindWhole(root, components, 0, result, budget, look)) {
    // Nothing of that spelling exists in full: each component that exists is taken in its
    // preferred spelling, and from the first one missing on the rest are kept as written, so
    // the result can name a file or folder about to be created.
    result = root;
    bool exists = true;
    std::vector<std::string> candidates;
    for (const std::string &comp : components) {
      std::string found = comp;
      if (exists && comp != "." && comp != "..") {
        bool listed = false;
        FindInFolder(result, comp, candidates, look, &listed);
        if (candidates.empty()) {
          exists = false;
          // Missing from a folder that could be read: nothing of that name is there.
          answer.absent = listed;
        } else {
          found = candidates.front();
        }
      }
      result = Join(result, found);
    }
  }
  if (trailing && !result.empty() && result.back() != '/') result += '/';
  answer.resolved = std::move(result);
}

// The answer for a name, from memory or from the disk (then kept when it may be). Called under
// cacheLock; the answer it points to lasts until the lock is let go (`scratch` holds one that
// is not kept).
NameAnswer &Answer(const char *path, NameAnswer &scratch, bool *kept = nullptr) {
  Lookup look;
  look.watching = CacheUsable(path[0] != '/');
  if (look.watching) {
    auto it = nameCache.answers.find(std::string_view(path));
    if (it != nameCache.answers.end()) {
      if (kept) *kept = true;
      return it->second;
    }
  }
  nameCache.diskLookups++;
  scratch = NameAnswer();
  ResolveOnDisk(path, scratch, look);
  if (look.watching && look.keep && nameCache.answers.size() >= kMostAnswers) {
    // Full: the cache starts again (with what this lookup watched, so this answer is not kept).
    ForgetAnswers();
  } else if (look.watching && look.keep) {
    if (kept) *kept = true;
    return nameCache.answers.emplace(path, std::move(scratch)).first->second;
  }
  if (kept) *kept = false;
  return scratch;
}

bool CopyOut(const std::string &s, char *out, size_t outSize) {
  if (s.size() + 1 > outSize) return false;
  memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

bool StatPath(const char *path, struct stat &st) {
  char real[PATH_MAX];
  bool absent = false;
  if (!Sys_ResolveName(path, real, sizeof real, &absent) || absent) return false;
  return stat(real, &st) == 0;
}

}  // namespace

bool Sys_ResolveName(const char *path, char *out, size_t outSize, bool *absent) {
  if (absent) *absent = false;
  if (!path || !out || outSize == 0) return false;
  std::lock_guard<std::mutex> hold(cacheLock);
  NameAnswer scratch;
  const NameAnswer &a = Answer(path, scratch);
  if (absent) *absent = a.absent;
  return CopyOut(a.resolved, out, outSize);
}

bool Sys_ResolvePath(const char *path, char *out, size_t outSize) { return Sys_ResolveName(path, out, outSize, nullptr); }

bool Sys_RealPath(const char *path, char *out, size_t outSize) {
  if (!path || !out || outSize == 0) return false;
  if (!*path) path = ".";
  std::lock_guard<std::mutex> hold(cacheLock);
  NameAnswer scratch;
  bool kept = false;
  NameAnswer &a = Answer(path, scratch, &kept);
  if (a.absent) return false;
  if (a.realKnown) return CopyOut(a.real, out, outSize);
  if (a.resolved.size() + 1 > PATH_MAX) return false;
  char real[PATH_MAX];
  if (!realpath(a.resolved.c_str(), real)) return false;
  if (kept) {
    // The real path stays right while no folder on it changes: each is watched, and when one
    // was not watched before the path was read, it is read again now that all are.
    bool fresh = false, watched = true;
    for (char *slash = real; watched && (slash = strchr(slash, '/')) != nullptr; ++slash) {
      const std::string folder(real, slash == real ? 1 : (size_t)(slash - real));
      const char *next = strchr(slash + 1, '/');
      const std::string_view name(slash + 1, next ? (size_t)(next - slash - 1) : strlen(slash + 1));
      const WatchResult w = Watch(folder, name);
      fresh = fresh || w == WATCHED_NEW;
      watched = w != WATCH_FAILED;
    }
    char again[PATH_MAX];
    if (watched && (!fresh || (realpath(a.resolved.c_str(), again) && strcmp(again, real) == 0))) {
      a.real = real;
      a.realKnown = true;
    }
  }
  return CopyOut(real, out, outSize);
}

bool Sys_ChangeFolder(const char *path) {
  // Nothing here locks or allocates: a child between fork and exec may call it.
  if (!path || chdir(path) != 0) return false;
  workingFolderChanges++;
  return true;
}

int64_t Sys_NameLookupsOnDisk() {
  std::lock_guard<std::mutex> hold(cacheLock);
  if (nameCache.notify == -2) nameCache.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return nameCache.notify < 0 ? -1 : nameCache.diskLookups;
}

void Sys_FlushPathCache() {
  std::lock_guard<std::mutex> hold(cacheLock);
  listingCache.clear();
  ForgetAnswers();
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

bool Sys_RenameNoReplace(const char *from, const char *to) {
  char a[PATH_MAX], b[PATH_MAX];
  if (!Sys_ResolvePath(from, a, sizeof a) || !Sys_ResolvePath(to, b, sizeof b)) return false;
  if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link fails where anything is at the
  // name, and the old name goes only once the new one is there.
  if (link(a, b) != 0) return false;
  unlink(a);
  return true;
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
