/*
 * Turns program paths into Linux ones through the resolver and makes the POSIX calls on the
 * result, so the system is not handed a name in program form. Folder listings and single lookups
 * share FillInfo, which copies a stat result into the caller's record. The openers check the file
 * type on the descriptor itself and then pass ownership on, as a bare descriptor or inside a stdio
 * stream. The one lasting state is the list of content roots: Sys_SetContentRoots replaces it
 * without a lock, and until it holds something Sys_IsInsideContentRoots accepts every path.
 */
#include "platform/sys_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/sys_names.h"
#include "platform/sys_public.h"

namespace {

// The cast comes before the multiplication so that the product is 64 bits wide: 2 s and 5 ns give
// 2000000005.
int64_t Nanos(const struct timespec &t) { return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec; }

// Leaves isLink false, because st describes the target once a link has been followed; callers set
// it afterwards.
void FillInfo(const char *name, const struct stat &st, SysFileInfo *info) {
  memset(info, 0, sizeof *info);
  size_t n = strlen(name);
  // A longer name is cut to 255 bytes, and the memset above supplies the terminator.
  if (n >= sizeof info->name) n = sizeof info->name - 1;
  memcpy(info->name, name, n);
  info->isFolder = S_ISDIR(st.st_mode);
  info->isRegular = S_ISREG(st.st_mode);
  info->readOnly = (st.st_mode & S_IWUSR) == 0;
  info->size = (uint64_t)st.st_size;
  info->createTime = Nanos(st.st_ctim);
  info->accessTime = Nanos(st.st_atim);
  info->writeTime = Nanos(st.st_mtim);
  info->device = (uint64_t)st.st_dev;
  info->inode = (uint64_t)st.st_ino;
}

}  // namespace

bool Sys_CurrentFolder(char *out, size_t outSize) {
  if (!out || outSize == 0) return false;
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return false;
  size_t n = strlen(buf);
  // The terminator needs room too: "/home" takes an outSize of at least 6. On failure out is left
  // untouched.
  if (n + 1 > outSize) return false;
  memcpy(out, buf, n + 1);
  return true;
}

// Works on the text alone after resolving, so the path need not exist. With the working folder
// "/home/u", a resolved "../a/./b/" becomes "/home/u/../a/./b/" and folds to "/home/a/b/".
bool Sys_AbsolutePath(const char *path, char *out, size_t outSize) {
  if (!path || !out || outSize == 0) return false;
  char resolved[PATH_MAX];
  if (!Sys_ResolvePath(path, resolved, sizeof resolved)) return false;
  std::string full;
  if (resolved[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    full = std::string(cwd) + "/" + resolved;
  } else {
    full = resolved;
  }
  // Fold "." and ".." so that prefixes can be compared.
  std::vector<std::string> parts;
  size_t i = 0;
  // The bound is inclusive so that the last component, which has no '/' after it, is handled as
  // well; i then becomes size + 1 and ends the loop.
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string comp = full.substr(i, j - i);
    if (comp == "..") {
      // A ".." at the root has nothing to remove and is dropped, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    i = j + 1;
  }
  std::string result;
  for (const std::string &p : parts) result += "/" + p;
  if (result.empty()) result.push_back('/');  // (assigning "/" trips a false -Wrestrict in g++ 12)
  // A trailing slash in the input survives the folding, except at the root, where it would give
  // "//".
  if (full.size() > 1 && full.back() == '/' && result != "/") result += '/';
  if (result.size() + 1 > outSize) return false;
  memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

bool Sys_ListFolder(const char *folder, void (*fn)(const SysFileInfo &info, void *user), void *user) {
  char real[PATH_MAX];
  if (!folder || !fn || !Sys_ResolvePath(*folder ? folder : ".", real, sizeof real)) return false;
  DIR *d = opendir(real);
  if (!d) return false;
  // Each name with the type the listing gives: only a link, or a name of a type the file
  // system does not list, needs a look of its own to tell whether it is a link.
  std::vector<std::pair<std::string, unsigned char>> names;
  while (struct dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name, e->d_type);
  }
  // Pairs sort by name first, compared as unsigned bytes, which gives the listing its fixed order.
  std::sort(names.begin(), names.end());
  // This descriptor belongs to d, so closedir has to wait until the loop below has made its last
  // lookup through it.
  const int at = dirfd(d);
  for (const auto &[n, type] : names) {
    struct stat st, link;
    bool isLink = type == DT_LNK;
    if (type == DT_UNKNOWN) {
      if (fstatat(at, n.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
      isLink = S_ISLNK(link.st_mode);
    }
    // Flag 0 follows links, so size, times and type are the target's while the name stays the
    // link's.
    if (fstatat(at, n.c_str(), &st, 0) != 0) continue;  // vanished, or a dangling link
    SysFileInfo info;
    FillInfo(n.c_str(), st, &info);
    info.isLink = isLink;
    fn(info, user);
  }
  closedir(d);
  return true;
}

// Compares text only, so both paths must already be real ones. A shared prefix is not enough:
// "/a/bc" begins with "/a/b", but the next character is 'c' and the answer is false.
bool Sys_PathIsInside(const char *realPath, const char *realFolder) {
  if (!realPath || !realFolder || !*realFolder) return false;
  size_t n = strlen(realFolder);
  while (n > 1 && realFolder[n - 1] == '/') --n;  // "/a/b/" is the folder "/a/b"
  if (strncmp(realPath, realFolder, n) != 0) return false;
  // The root needs its own case: in "/etc" the character after the prefix is 'e', which the
  // boundary test below would reject.
  if (n == 1 && realFolder[0] == '/') return realPath[0] == '/';
  return realPath[n] == 0 || realPath[n] == '/';
}

namespace {
std::vector<std::string> contentRoots;  // real paths, or absolute ones for folders not made yet
}  // namespace

void Sys_SetContentRoots(const char *const *folders, int count) {
  contentRoots.clear();
  for (int i = 0; folders && i < count; ++i) {
    if (!folders[i]) continue;
    char real[PATH_MAX];
    // A folder that does not exist yet has no real path, so its folded absolute path is kept
    // instead. An empty name means the working folder.
    if (Sys_RealPath(*folders[i] ? folders[i] : ".", real, sizeof real) ||
        Sys_AbsolutePath(*folders[i] ? folders[i] : ".", real, sizeof real))
      contentRoots.emplace_back(real);
  }
}

bool Sys_IsInsideContentRoots(const char *path) {
  if (contentRoots.empty()) return true;
  char real[PATH_MAX];
  // The real path exists only for something already there, so a file about to be created is
  // answered with false even under a root.
  if (!path || !Sys_RealPath(path, real, sizeof real)) return false;
  for (const std::string &root : contentRoots)
    if (Sys_PathIsInside(real, root.c_str())) return true;
  return false;
}

bool Sys_GetFileInfo(const char *path, SysFileInfo *info) {
  char real[PATH_MAX];
  if (!path || !info || !Sys_ResolvePath(path, real, sizeof real)) return false;
  struct stat st, link;
  if (stat(real, &st) != 0) return false;
  const char *name = strrchr(real, '/');
  FillInfo(name ? name + 1 : real, st, info);
  // lstat looks at the name itself, while the details above came from stat and describe what a
  // link leads to.
  info->isLink = lstat(real, &link) == 0 && S_ISLNK(link.st_mode);
  return true;
}

bool Sys_IsReadWrite(const char *path) {
  char real[PATH_MAX];
  return path && Sys_ResolvePath(path, real, sizeof real) && access(real, R_OK | W_OK) == 0;
}

bool Sys_SetWritable(const char *path) {
  char real[PATH_MAX];
  if (!path || !Sys_ResolvePath(path, real, sizeof real)) return false;
  struct stat st;
  if (stat(real, &st) != 0) return false;
  // The mask keeps the permission, set-id and sticky bits and drops the file type: 0444 becomes
  // 0644.
  return chmod(real, (st.st_mode & 07777) | S_IWUSR) == 0;
}

int Sys_OpenRegularForRead(const char *path, bool *notRegular) {
  if (notRegular) *notRegular = false;
  char real[PATH_MAX];
  bool absent = false;
  if (!path || !Sys_ResolveName(path, real, sizeof real, &absent)) return -1;
  if (absent) {
    errno = ENOENT;
    return -1;
  }
  // O_NONBLOCK lets a FIFO without a writer open at once, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  const int fd = open(real, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (notRegular) *notRegular = true;
    close(fd);
    // Set after close, which may change errno itself.
    errno = EINVAL;
    return -1;
  }
  // Regular files never block; the flag goes so that later reads behave as usual (it is the
  // only one of the status flags the open set).
  fcntl(fd, F_SETFL, 0);
  return fd;
}

FILE *Sys_OpenRegularStream(const char *path, bool *notRegular) {
  const int fd = Sys_OpenRegularForRead(path, notRegular);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "rb");
  // The stream takes over the descriptor only on success; otherwise it must be closed here or it
  // would leak.
  if (!f) close(fd);
  return f;
}

int Sys_ReadPrivateFile(const char *path, uint8_t *buffer, size_t capacity, size_t *length) {
  if (length) *length = 0;
  char real[PATH_MAX];
  if (!path || !buffer || !Sys_ResolvePath(path, real, sizeof real)) return 1;
  // O_NOFOLLOW guards the last component only; links among the parent folders are still followed.
  const int fd = open(real, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return 1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    return 1;
  }
  size_t used = 0;
  int result = 0;
  for (;;) {
    // Tested before each read, since a read of zero bytes would look like the end of the file.
    // With a capacity of 32, a file of 31 bytes gives 0 and one of 32 gives 2.
    if (used == capacity) {
      result = 2;
      break;
    }
    const ssize_t n = read(fd, buffer + used, capacity - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += (size_t)n;
  }
  close(fd);
  if (length) *length = used;
  return result;
}

void Sys_CloseFile(int fd) {
  if (fd >= 0) close(fd);
}

bool Sys_FileBeginsWith(int fd, const void *bytes, size_t count) {
  unsigned char head[16];
  if (fd < 0 || !bytes || count == 0 || count > sizeof head) return false;
  ssize_t n;
  // pread takes its own offset and leaves the read position alone. A file shorter than count fails
  // the length test below.
  do n = pread(fd, head, count, 0);
  while (n < 0 && errno == EINTR);
  return n == (ssize_t)count && memcmp(head, bytes, count) == 0;
}

FILE *Sys_ReadStreamFromFile(int fd) { return fd >= 0 ? fdopen(fd, "rb") : nullptr; }

FILE *Sys_OpenLogFile(const char *path, char *why, size_t whySize) {
  // Returns null so that a failure can be reported and returned in one statement. An error of 0
  // leaves out the colon and the system's text.
  auto say = [&](const char *what, int error) {
    if (why && whySize) snprintf(why, whySize, "%s%s%s", what, error ? ": " : "", error ? strerror(error) : "");
    return nullptr;
  };
  char real[PATH_MAX];
  if (!path || !Sys_ResolvePath(path, real, sizeof real)) return say("bad file name", 0);
  // O_TRUNC is left out on purpose: the type has to be checked before anything is emptied.
  const int fd = open(real, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    // A FIFO without a reader answers "no such device" to an open that does not wait.
    if (errno == ELOOP) return say("a symbolic link is in its place", 0);
    if (errno == ENXIO) return say("not a regular file", 0);
    return say("cannot create it", errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return say("not a regular file", 0);
  }
  // Emptied only now that it is known to be a plain file of ours.
  if (ftruncate(fd, 0) != 0) {
    // Kept because close may overwrite errno before the reason is written.
    const int error = errno;
    close(fd);
    return say("cannot empty it", error);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE *f = fdopen(fd, "w");
  if (!f) {
    const int error = errno;
    close(fd);
    return say("cannot open it", error);
  }
  return f;
}

FILE *Sys_CreateFileExclusive(const char *path, bool *taken) {
  if (taken) *taken = false;
  char real[PATH_MAX];
  if (!path || !Sys_ResolvePath(path, real, sizeof real)) return nullptr;
  // O_EXCL makes the check and the creation one step, so of two callers racing for a name only one
  // gets the file.
  const int fd = open(real, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    // A link in the name's place, even one that leads nowhere, answers "exists" too.
    if (taken) *taken = errno == EEXIST;
    return nullptr;
  }
  FILE *f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

bool Sys_SameFile(const char *a, const char *b) {
  char realA[PATH_MAX], realB[PATH_MAX];
  struct stat sa, sb;
  if (!a || !b || !Sys_ResolvePath(a, realA, sizeof realA) || !Sys_ResolvePath(b, realB, sizeof realB)) return false;
  // An inode number is unique only within its device, so both must match; two hard links to one
  // file count as the same.
  return stat(realA, &sa) == 0 && stat(realB, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool Sys_PathExists(const char *path) {
  char real[PATH_MAX];
  bool absent = false;
  struct stat st;
  return path && Sys_ResolveName(path, real, sizeof real, &absent) && !absent && lstat(real, &st) == 0;
}

FILE *Sys_CreateFileNoFollow(const char *path, char *why, size_t whySize) {
  auto say = [&](const char *what, int error) {
    if (why && whySize) snprintf(why, whySize, "%s%s%s", what, error ? ": " : "", error ? strerror(error) : "");
    return nullptr;
  };
  char real[PATH_MAX];
  if (!path || !Sys_ResolvePath(path, real, sizeof real)) return say("bad file name", 0);
  // Whatever link or old file holds the name goes first, so the write can only ever reach a
  // file this call creates; a folder or a device in its place is left alone and refused.
  struct stat st;
  if (lstat(real, &st) == 0) {
    if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) return say("not a regular file", 0);
    // ENOENT means the name vanished after the lstat, which is the state wanted here.
    if (unlink(real) != 0 && errno != ENOENT) return say("cannot replace it", errno);
  }
  // Should something take the name again after the unlink, O_EXCL makes this open fail instead of
  // writing to it.
  const int fd = open(real, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return say("cannot create it", errno);
  FILE *f = fdopen(fd, "w");
  if (!f) {
    const int error = errno;
    close(fd);
    return say("cannot open it", error);
  }
  return f;
}
