/*
 * Passes a secret to the shared file-replacing call with the private flag, and reads one back as
 * terminated text.
 */
#include "platform/sys_secret.h"

#include <unistd.h>

#include <cerrno>

#include "platform/sys_atomic.h"
#include "platform/sys_files.h"

bool Sys_WriteSecretFile(const char *path, const void *data, size_t size) {
  char why[160];
  return Sys_ReplaceFile(path, data, size, SYS_REPLACE_PRIVATE, why, sizeof why);
}

bool Sys_ReadSecretFile(const char *path, char *out, size_t outSize) {
  if (!path || !out || !outSize) return false;
  out[0] = 0;
  const int fd = Sys_OpenRegularForRead(path, nullptr);
  if (fd < 0) return false;
  size_t n = 0;
  bool ok = true;
  // The last byte is kept for the terminator: outSize 8 takes at most 7 bytes, and a longer file
  // is cut without an error.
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
  Sys_CloseFile(fd);
  out[ok ? n : 0] = 0;
  return ok;
}
