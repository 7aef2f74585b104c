// The folder copies: a new profile takes the installation's default files, and a user whose
// installation folder is read-only takes its user folders whole.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// Deeper than any folder of default files: a limit, not a layout.
const int kMaxDepth = 32;

struct TreeCopy {
  std::string root;    // the real path of the source folder
  std::string target;  // the real path of the target folder, never copied into itself
  int files;
  // A whole copy: every file flushed to the disk with its modification time kept, and the
  // first thing that cannot be copied stops it (failed, with the reason in `why`).
  bool whole = false;
  bool failed = false;
  std::string why;
};

void Fail(TreeCopy &copy, const std::string &path, const char *what, int error) {
  if (copy.failed) return;
  copy.failed = true;
  copy.why = path + ": " + what + (error ? std::string(": ") + strerror(error) : std::string());
}

bool Inside(const std::string &path, const std::string &root) {
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

bool ReadAll(int fd, std::string *out) {
  char block[8192];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out->append(block, (size_t)n);
  }
}

bool WriteAll(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += (size_t)n;
  }
  return true;
}

// Copies one regular file. The source is opened without following a link unless the caller
// has already checked where the link leads; the target is never written through a link and
// never replaced.
void CopyOne(TreeCopy &copy, const std::string &source, bool sourceChecked, const std::string &target) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | (sourceChecked ? 0 : O_NOFOLLOW));
  if (in < 0) {
    if (copy.whole) Fail(copy, source, "cannot open it", errno);
    return;
  }
  struct stat st;
  std::string data;
  const bool readOk = fstat(in, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(in, &data);
  const int readError = errno;
  close(in);
  if (!readOk) {
    if (copy.whole) Fail(copy, source, "cannot read it", readError);
    return;
  }

  struct stat existing;
  if (lstat(target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) return;
    const int old = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (old < 0) return;
    std::string oldData;
    const bool same = ReadAll(old, &oldData) && oldData == data;
    close(old);
    if (same) copy.files++;
    return;
  }
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    if (copy.whole) Fail(copy, target, "cannot create it", errno);
    return;
  }
  bool ok = WriteAll(out, data);
  if (ok && copy.whole) {
    // The newest profile is the one a start opens: the copies keep the times of their files.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = futimens(out, times) == 0 && fsync(out) == 0;
  }
  const int writeError = errno;
  if (close(out) != 0 || !ok) {
    unlink(target.c_str());
    if (copy.whole) Fail(copy, target, "cannot write it", ok ? errno : writeError);
    return;
  }
  copy.files++;
}

void CopyFolder(TreeCopy &copy, const std::string &from, const std::string &to, int depth) {
  if (depth > kMaxDepth || copy.failed) return;
  DIR *d = opendir(from.c_str());
  if (!d) {
    if (copy.whole) Fail(copy, from, "cannot list it", errno);
    return;
  }
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());

  for (const std::string &name : names) {
    if (copy.failed) return;
    const std::string source = from + "/" + name;
    const std::string target = to + "/" + name;
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char real[PATH_MAX];
      struct stat linked;
      if (!realpath(source.c_str(), real) || !Inside(real, copy.root)) continue;
      if (stat(real, &linked) != 0 || !S_ISREG(linked.st_mode)) continue;
      CopyOne(copy, real, true, target);
    } else if (S_ISDIR(st.st_mode)) {
      if (source == copy.target) continue;  // the target lies inside the source
      struct stat existing;
      if (lstat(target.c_str(), &existing) == 0) {
        if (!S_ISDIR(existing.st_mode)) continue;
      } else if (mkdir(target.c_str(), 0755) != 0) {
        if (copy.whole) Fail(copy, target, "cannot make the folder", errno);
        continue;
      }
      CopyFolder(copy, source, target, depth + 1);
      if (copy.whole && !copy.failed) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
      }
    } else if (S_ISREG(st.st_mode)) {
      CopyOne(copy, source, false, target);
    }
  }
}

bool MakeFolders(const std::string &path) {
  std::string at;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    at = path.substr(0, j);
    if (!at.empty()) {
      struct stat st;
      if (stat(at.c_str(), &st) != 0) {
        if (mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return false;
      } else if (!S_ISDIR(st.st_mode)) {
        return false;
      }
    }
    i = j + 1;
  }
  return true;
}

}  // namespace

int Sys_CopyFolderTree(const char *from, const char *to) {
  char resolvedFrom[PATH_MAX], resolvedTo[PATH_MAX], real[PATH_MAX];
  if (!from || !to || !Sys_ResolvePath(from, resolvedFrom, sizeof resolvedFrom) ||
      !Sys_ResolvePath(to, resolvedTo, sizeof resolvedTo))
    return -1;
  struct stat st;
  if (!realpath(resolvedFrom, real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  TreeCopy copy;
  copy.root = real;
  copy.files = 0;
  std::string target = resolvedTo;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (!MakeFolders(target) || !realpath(target.c_str(), real)) return -1;
  copy.target = real;
  if (copy.target == copy.root) return -1;
  CopyFolder(copy, copy.root, copy.target, 0);
  Sys_FlushPathCache();  // new folders and files the cached listings do not know yet
  return copy.files;
}

namespace {

std::atomic<unsigned> folderCounter{0};

int Refuse(char *why, size_t whySize, const std::string &what, int error) {
  if (why && whySize)
    snprintf(why, whySize, "%s%s%s", what.c_str(), error ? ": " : "", error ? strerror(error) : "");
  return -1;
}

void SyncFolder(const std::string &folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int Sys_CopyFolderWhole(const char *from, const char *to, char *why, size_t whySize) {
  if (why && whySize) why[0] = 0;
  char resolvedFrom[PATH_MAX], resolvedTo[PATH_MAX], real[PATH_MAX];
  if (!from || !to || !*to || !Sys_ResolvePath(from, resolvedFrom, sizeof resolvedFrom) ||
      !Sys_ResolvePath(to, resolvedTo, sizeof resolvedTo))
    return Refuse(why, whySize, "bad folder name", 0);
  struct stat st;
  if (!realpath(resolvedFrom, real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode))
    return Refuse(why, whySize, std::string(resolvedFrom) + ": not a folder", 0);
  TreeCopy copy;
  copy.root = real;
  copy.files = 0;
  copy.whole = true;
  std::string target = resolvedTo;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (lstat(target.c_str(), &st) == 0) return Refuse(why, whySize, target + ": already there", 0);
  const size_t slash = target.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
  if (!MakeFolders(parent)) return Refuse(why, whySize, parent + ": cannot make the folder", errno);
  if (leaf.size() > 200) leaf = "zek";
  // Filled under a temporary name and given its own only when complete: a copy cut short by a
  // crash is never taken for the user's folder (the next start removes it and copies again).
  std::string temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = parent + "/." + leaf + "." + std::to_string((long)getpid()) + "-" + std::to_string(folderCounter++) + ".copy";
    if (mkdir(temp.c_str(), 0755) == 0) break;
    if (errno != EEXIST) return Refuse(why, whySize, temp + ": cannot make the folder", errno);
    temp.clear();
  }
  if (temp.empty() || !realpath(temp.c_str(), real)) return Refuse(why, whySize, parent + ": no temporary folder", errno);
  copy.target = real;
  CopyFolder(copy, copy.root, copy.target, 0);
  if (!copy.failed) {
    SyncFolder(copy.target);
    if (rename(copy.target.c_str(), target.c_str()) != 0) Fail(copy, target, "cannot put the copy in place", errno);
  }
  if (copy.failed) {
    Sys_DeleteFolderTree(copy.target.c_str());
    Sys_FlushPathCache();
    return Refuse(why, whySize, copy.why, 0);
  }
  SyncFolder(parent);
  Sys_FlushPathCache();
  return copy.files;
}
