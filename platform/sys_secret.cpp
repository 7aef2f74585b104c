#include "platform/sys_secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/sys_public.h"

static bool WriteAll(int fd, const char *p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return true;
}

bool Sys_WriteSecretFile(const char *path, const void *data, size_t size) {
  char disk[1024], temp[1100];
  if (!path || (!data && size) || !Sys_ResolvePath(path, disk, sizeof disk)) return false;
  if (snprintf(temp, sizeof temp, "%s.new", disk) >= (int)sizeof temp) return false;
  unlink(temp);
  int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, (const char *)data, size) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp, disk) != 0) ok = false;
  if (!ok) unlink(temp);
  return ok;
}

bool Sys_ReadSecretFile(const char *path, char *out, size_t outSize) {
  char disk[1024];
  if (!path || !out || !outSize || !Sys_ResolvePath(path, disk, sizeof disk)) return false;
  int fd = open(disk, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t n = 0;
  bool ok = true;
  while (n + 1 < outSize) {
    ssize_t r = read(fd, out + n, outSize - 1 - n);
    if (r < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (r == 0) break;
    n += (size_t)r;
  }
  close(fd);
  out[ok ? n : 0] = 0;
  return ok;
}
