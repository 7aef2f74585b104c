/*
 * Resolves a program path, opens it once without following a final link, and judges the open
 * descriptor before handing it out as a stream; the link test shares the resolution but opens
 * nothing.
 */
#include "platform/sys_ownfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/sys_public.h"

FILE *Sys_OpenOwnFile(const char *path, int *status, bool *othersMayRead) {
  int dummy;
  if (!status) status = &dummy;
  if (othersMayRead) *othersMayRead = false;
  *status = SYS_OWNFILE_MISSING;
  char real[PATH_MAX];
  if (!path || !Sys_ResolvePath(path, real, sizeof real)) return nullptr;
  // The open itself refuses a link and never waits on a FIFO; the type is checked on what was
  // opened, so nothing can be swapped in between.
  const int fd = open(real, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    struct stat st;
    // These checks only explain the failed open; a regular file refused for its permissions keeps
    // SYS_OWNFILE_MISSING.
    if (errno == ELOOP || (lstat(real, &st) == 0 && S_ISLNK(st.st_mode)))
      *status = SYS_OWNFILE_LINK;
    else if (errno == ENXIO || (lstat(real, &st) == 0 && !S_ISREG(st.st_mode)))
      *status = SYS_OWNFILE_NOT_REGULAR;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *status = SYS_OWNFILE_NOT_REGULAR;
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE *f = fdopen(fd, "rb");
  // The stream owns fd only once fdopen succeeds, so a failure must close it here.
  if (!f) {
    close(fd);
    return nullptr;
  }
  // Mode 0640 gives true, 0600 false.
  if (othersMayRead) *othersMayRead = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
  *status = SYS_OWNFILE_OK;
  return f;
}

bool Sys_IsSymbolicLink(const char *path) {
  char real[PATH_MAX];
  struct stat st;
  // lstat examines the entry itself, where stat would report its target.
  return path && Sys_ResolvePath(path, real, sizeof real) && lstat(real, &st) == 0 && S_ISLNK(st.st_mode);
}
