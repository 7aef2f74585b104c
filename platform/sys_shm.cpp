// Named shared memory on POSIX shared-memory objects.
#include "platform/sys_shm.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// POSIX names the objects "/name": one leading slash, no other.
bool ObjectName(const char *name, char *out, size_t size) {
  if (!name || !name[0] || strchr(name, '/')) return false;
  const int n = snprintf(out, size, "/%s", name);
  // snprintf returns the full length, so a name that does not fit is refused, not cut: a 256-byte
  // buffer takes at most 254 characters after the slash.
  return n > 0 && (size_t)n < size;
}

void Why(char *why, size_t size, const char *text) {
  if (why && size) snprintf(why, size, "%s", text);
}

}  // namespace

bool Sys_OpenSharedBlock(const char *name, size_t size, SysSharedBlock *block, char *why, size_t whySize) {
  if (!block) return false;
  // Emptied before any check, so a failed open leaves a block that closing ignores. A view still
  // mapped here would be lost; close it first.
  block->address = nullptr;
  block->size = 0;
  char object[256];
  if (!ObjectName(name, object, sizeof object) || size == 0) {
    Why(why, whySize, "invalid block name or size");
    return false;
  }
  bool made = true;
  // O_EXCL tells whether this call made the object; only then is it sized below, and removed again
  // on failure.
  int fd = shm_open(object, O_RDWR | O_CREAT | O_EXCL, 0644);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = shm_open(object, O_RDWR, 0);
  }
  if (fd < 0) {
    if (why && whySize) snprintf(why, whySize, "cannot open it: %s", strerror(errno));
    return false;
  }
  struct stat st;
  // The open descriptor is examined, not the name, so the object checked is the one mapped.
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    Why(why, whySize, "cannot ask what it is");
  } else if (st.st_uid != geteuid()) {
    ok = false;
    Why(why, whySize, "it belongs to another user");
  } else if (!S_ISREG(st.st_mode)) {
    ok = false;
    Why(why, whySize, "it is no memory block");
  } else if (made) {
    // The mode asked for, whatever the umask; then the block's bytes (zero).
    ok = fchmod(fd, 0644) == 0 && ftruncate(fd, (off_t)size) == 0;
    if (!ok) Why(why, whySize, "cannot give it its size");
  } else if ((size_t)st.st_size < size) {
    ok = false;
    if (why && whySize) snprintf(why, whySize, "it holds %lld bytes, fewer than %zu", (long long)st.st_size, size);
  }
  void *view = ok ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  close(fd);  // the mapping keeps the block
  if (ok && view == MAP_FAILED) {
    ok = false;
    if (why && whySize) snprintf(why, whySize, "cannot map it: %s", strerror(errno));
  }
  if (!ok) {
    // A block that was there before stays, as others may be using it.
    if (made) shm_unlink(object);  // nothing half made is left behind
    return false;
  }
  block->address = view;
  block->size = size;
  return true;
}

void Sys_CloseSharedBlock(SysSharedBlock *block) {
  if (!block || !block->address) return;
  munmap(block->address, block->size);
  // Cleared so that a second close does nothing.
  block->address = nullptr;
  block->size = 0;
}

bool Sys_RemoveSharedBlock(const char *name) {
  char object[256];
  // Only the name goes; views already mapped stay valid until they are unmapped.
  return ObjectName(name, object, sizeof object) && shm_unlink(object) == 0;
}
