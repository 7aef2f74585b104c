// Single-instance lock by flock(2). The lock lives in the user's own folders, so no other
// user can take it first and keep the game from starting; it goes with the process.
#include "platform/sys_instance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys_public.h"

struct SysInstanceLock {
  int fd;
};

static bool ValidName(const char *name) {
  if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  for (const char *p = name; *p; p++)
    if (*p == '/' || *p == '\\') return false;
  return true;
}

bool Sys_InstanceLockPath(const char *name, char *out, size_t outSize) {
  if (!out || outSize == 0 || !ValidName(name)) return false;
  std::string folder;
  if (const char *run = getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
    folder = run;
    if (folder.back() != '/') folder += '/';
  } else {
    char data[4096];
    Sys_UserDataFolder(data, sizeof(data));
    if (!data[0]) return false;
    folder = data;
  }
  const std::string path = folder + name + ".lock";
  if (path.size() + 1 > outSize) return false;
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

// Makes the user data folder (and its parents) when the lock is to live there.
static void MakeParents(const std::string &path) {
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
}

SysInstanceLock *Sys_AcquireInstanceLock(const char *name, bool *refused) {
  if (refused) *refused = false;
  char path[4096];
  if (!Sys_InstanceLockPath(name, path, sizeof(path))) return nullptr;
  MakeParents(path);
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (refused) *refused = errno == EWOULDBLOCK;
    close(fd);
    return nullptr;
  }
  SysInstanceLock *lock = new SysInstanceLock;
  lock->fd = fd;
  return lock;
}

void Sys_ReleaseInstanceLock(SysInstanceLock *lock) {
  if (!lock) return;
  flock(lock->fd, LOCK_UN);
  close(lock->fd);
  delete lock;
}
