#include "platform/sys_secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/sys_atomic.h"
#include "platform/sys_public.h"

bool Sys_WriteSecretFile(const char *path, const void *data, size_t size) {
  char why[160];
  return Sys_ReplaceFile(path, data, size, SYS_REPLACE_PRIVATE, why, sizeof why);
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
