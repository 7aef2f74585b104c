#include "platform/sys_atomic.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys_files.h"
#include "platform/sys_public.h"

struct SysReplace {
  FILE *stream;
  std::string target;  // the file that is replaced (a link's target, not the link)
  std::string temp;    // the new contents until the rename
};

namespace {

std::atomic<unsigned> tempCounter{0};

void Say(char *why, size_t whySize, const char *what, int error) {
  if (!why || whySize == 0) return;
  if (error)
    snprintf(why, whySize, "%s: %s", what, strerror(error));
  else
    snprintf(why, whySize, "%s", what);
}

// True when the link at the path leads to a file in the folder that holds the link.
bool LinkStaysInFolder(const char *disk) {
  char real[PATH_MAX], folder[PATH_MAX];
  if (!realpath(disk, real)) return false;
  std::string holder = disk;
  const size_t slash = holder.rfind('/');
  holder = slash == std::string::npos ? "." : (slash == 0 ? "/" : holder.substr(0, slash));
  if (!realpath(holder.c_str(), folder)) return false;
  const char *cut = strrchr(real, '/');
  if (!cut) return false;
  const std::string targetFolder = cut == real ? "/" : std::string(real, (size_t)(cut - real));
  return targetFolder == folder;
}

// The file the path finally names, through symbolic links. A path that names nothing yet is
// its own target, so a file can be made; a link that leads nowhere is refused, or a rewrite
// would create a file wherever the link points.
bool FindTarget(const char *disk, bool stayInFolder, std::string &target, struct stat &old, bool &exists, char *why,
                size_t whySize) {
  struct stat link;
  exists = false;
  if (lstat(disk, &link) != 0) {
    if (errno != ENOENT) return Say(why, whySize, "cannot look at the file", errno), false;
    target = disk;
    return true;
  }
  if (S_ISLNK(link.st_mode) && stayInFolder && !LinkStaysInFolder(disk)) {
    target = disk;  // the rename replaces the link itself
    return true;
  }
  if (S_ISLNK(link.st_mode)) {
    char real[PATH_MAX];
    if (!realpath(disk, real)) return Say(why, whySize, "the symbolic link leads nowhere", errno), false;
    target = real;
    if (stat(real, &old) != 0) return Say(why, whySize, "cannot look at the link's target", errno), false;
  } else {
    target = disk;
    old = link;
  }
  if (!S_ISREG(old.st_mode)) return Say(why, whySize, "not a regular file", 0), false;
  exists = true;
  return true;
}

// A new file beside the target that no one else has: created exclusively under a name with
// this process's number and a counter.
int MakeTemp(const std::string &target, int permissions, std::string &temp) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 200) base = "zek";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + "." + base + "." + std::to_string((long)getpid()) + "-" + std::to_string(tempCounter++) + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, permissions);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Makes the rename itself last through a crash; a folder that cannot be synced is no failure
// of the rewrite, which has already happened.
void SyncFolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

SysReplace *Sys_ReplaceBegin(const char *path, int mode, char *why, size_t whySize) {
  if (why && whySize) why[0] = 0;
  char disk[PATH_MAX];
  if (!path || !*path || !Sys_ResolvePath(path, disk, sizeof disk)) return Say(why, whySize, "bad file name", 0), nullptr;
  std::string target;
  struct stat old;
  bool exists;
  const bool stayInFolder = (mode & SYS_REPLACE_STAY_IN_FOLDER) != 0;
  mode &= ~SYS_REPLACE_STAY_IN_FOLDER;
  if (!FindTarget(disk, stayInFolder, target, old, exists, why, whySize)) return nullptr;

  std::string temp;
  const int fd = MakeTemp(target, mode == SYS_REPLACE_PRIVATE ? 0600 : 0666, temp);
  if (fd < 0) return Say(why, whySize, "cannot make a temporary file beside it", errno), nullptr;
  // The new file takes the old one's place with its permissions and, where we may, its owner.
  bool ok = true;
  if (mode == SYS_REPLACE_PRIVATE)
    ok = fchmod(fd, 0600) == 0;
  else if (exists) {
    ok = fchmod(fd, (old.st_mode & 07777) | (mode == SYS_REPLACE_WRITABLE ? S_IWUSR : 0)) == 0;
    // Only root may give a file away; anyone else's rewrite is then owned by the writer.
    if (ok && (old.st_uid != geteuid() || old.st_gid != getegid()))
      ok = fchown(fd, old.st_uid, old.st_gid) == 0 || errno == EPERM;
  }
  FILE *stream = ok ? fdopen(fd, "w") : nullptr;
  if (!stream) {
    const int error = errno;
    close(fd);
    unlink(temp.c_str());
    return Say(why, whySize, "cannot prepare the temporary file", error), nullptr;
  }
  SysReplace *replace = new SysReplace;
  replace->stream = stream;
  replace->target = target;
  replace->temp = temp;
  return replace;
}

FILE *Sys_ReplaceStream(SysReplace *replace) { return replace ? replace->stream : nullptr; }

bool Sys_ReplaceCommit(SysReplace *replace, char *why, size_t whySize) {
  if (why && whySize) why[0] = 0;
  if (!replace) return Say(why, whySize, "nothing to replace", 0), false;
  FILE *stream = replace->stream;
  int error = 0;
  const char *what = nullptr;
  if (fflush(stream) != 0 || ferror(stream)) {
    error = errno;
    what = "cannot write the new contents";
  } else if (fsync(fileno(stream)) != 0) {
    error = errno;
    what = "cannot flush the new contents to the disk";
  }
  if (fclose(stream) != 0 && !what) {
    error = errno;
    what = "cannot close the new file";
  }
  if (!what && rename(replace->temp.c_str(), replace->target.c_str()) != 0) {
    error = errno;
    what = "cannot put the new file in place";
  }
  if (what) {
    unlink(replace->temp.c_str());
    Say(why, whySize, what, error);
  } else {
    SyncFolderOf(replace->target);
  }
  delete replace;
  return what == nullptr;
}

void Sys_ReplaceAbandon(SysReplace *replace) {
  if (!replace) return;
  fclose(replace->stream);
  unlink(replace->temp.c_str());
  delete replace;
}

int Sys_ReplaceDescriptor(SysReplace *replace) {
  if (!replace || fflush(replace->stream) != 0) return -1;
  return fcntl(fileno(replace->stream), F_DUPFD_CLOEXEC, 0);
}

bool Sys_ReplaceFile(const char *path, const void *data, size_t size, int mode, char *why, size_t whySize) {
  if (!data && size) return Say(why, whySize, "no contents", 0), false;
  SysReplace *replace = Sys_ReplaceBegin(path, mode, why, whySize);
  if (!replace) return false;
  if (size && fwrite(data, 1, size, replace->stream) != size) {
    const int error = errno;
    Sys_ReplaceAbandon(replace);
    return Say(why, whySize, "cannot write the new contents", error), false;
  }
  return Sys_ReplaceCommit(replace, why, whySize);
}

namespace {

// "." NAME "." PID "-" N and the suffix; *pid the number.
bool IsTemporaryName(const char *name, const char *suffix, long *pid) {
  if (!name || name[0] != '.') return false;
  const size_t n = strlen(name), tail = strlen(suffix);
  if (n < 6 + tail || strcmp(name + n - tail, suffix) != 0) return false;
  size_t i = n - tail;
  const size_t counterEnd = i;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  if (i == counterEnd || i == 0 || name[i - 1] != '-') return false;
  const size_t pidEnd = --i;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  if (i == pidEnd || pidEnd - i > 9 || i < 3 || name[i - 1] != '.') return false;  // a name of one character at least
  if (pid) *pid = strtol(name + i, nullptr, 10);
  return true;
}

}  // namespace

// As MakeTemp names them.
bool Sys_IsReplaceTemporary(const char *name, long *pid) { return IsTemporaryName(name, ".tmp", pid); }

// As Sys_CopyFolderWhole names its folders.
bool Sys_IsFolderCopyTemporary(const char *name, long *pid) { return IsTemporaryName(name, ".copy", pid); }

namespace {

bool ProcessRuns(long pid) {
  if (pid <= 0) return false;
  if (pid == (long)getpid()) return true;
  return kill((pid_t)pid, 0) == 0 || errno == EPERM;
}

int RemoveStaleIn(const std::string &folder, bool recurse, int depth) {
  // Deeper than any folder the program writes in: a limit, not a layout.
  if (depth > 16) return 0;
  DIR *d = opendir(folder.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  closedir(d);
  int removed = 0;
  for (const std::string &name : names) {
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    long pid = 0;
    if (S_ISDIR(st.st_mode) && Sys_IsFolderCopyTemporary(name.c_str(), &pid)) {
      // A whole-folder copy that never got its name.
      if (!ProcessRuns(pid) && Sys_DeleteFolderTree(path.c_str())) ++removed;
    } else if (S_ISDIR(st.st_mode)) {
      if (recurse) removed += RemoveStaleIn(path, recurse, depth + 1);
    } else if (S_ISREG(st.st_mode) && Sys_IsReplaceTemporary(name.c_str(), &pid) && !ProcessRuns(pid)) {
      if (unlink(path.c_str()) == 0) ++removed;
    }
  }
  return removed;
}

}  // namespace

int Sys_RemoveStaleTemporaries(const char *folder, bool recurse) {
  char disk[PATH_MAX];
  if (!folder || !Sys_ResolvePath(*folder ? folder : ".", disk, sizeof disk)) return 0;
  struct stat st;
  // The folder itself may be reached through a link (a user's setup); what lies below is not.
  if (stat(disk, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  std::string top = disk;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  return RemoveStaleIn(top, recurse, 0);
}

bool Sys_AppendPrivate(const char *path, const void *data, size_t size, char *why, size_t whySize) {
  if (why && whySize) why[0] = 0;
  char disk[PATH_MAX];
  if (!path || !*path || !Sys_ResolvePath(path, disk, sizeof disk)) return Say(why, whySize, "bad file name", 0), false;
  const int fd = open(disk, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Say(why, whySize, errno == ELOOP ? "a symbolic link is in its place" : "cannot open it", errno == ELOOP ? 0 : errno), false;
  struct stat st;
  const char *what = nullptr;
  int error = 0;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    what = "not a regular file";
  } else if (st.st_uid != geteuid()) {
    what = "the file is someone else's";
  } else if ((st.st_mode & 077) && fchmod(fd, 0600) != 0) {
    error = errno;
    what = "cannot make it owner-only";
  }
  const char *bytes = static_cast<const char *>(data);
  size_t done = 0;
  while (!what && done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n > 0) {
      done += (size_t)n;
    } else if (n == 0 || errno != EINTR) {
      error = n < 0 ? errno : 0;
      what = "cannot write to it";
    }
  }
  if (!what && fdatasync(fd) != 0) {
    error = errno;
    what = "cannot flush it to the disk";
  }
  if (close(fd) != 0 && !what) {
    error = errno;
    what = "cannot close it";
  }
  if (what) return Say(why, whySize, what, error), false;
  return true;
}
