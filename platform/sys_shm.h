// Named shared memory that other programs of the same user can read: the telemetry block.
#pragma once
#include <cstddef>

struct SysSharedBlock {
  void *address;  // the mapped view; null while none is mapped
  size_t size;
};

// Maps the named block of `size` bytes, making it (mode 0644, owned by this user) when it is
// not there. A block that is there already is used only when this user owns it and it holds at
// least `size` bytes; otherwise nothing is mapped and `why` says what was wrong. A block of
// another user is never mapped.
bool Sys_OpenSharedBlock(const char *name, size_t size, SysSharedBlock *block, char *why, size_t whySize);
// Unmaps the view; the block stays for its readers (and the next start). An empty block is ignored.
void Sys_CloseSharedBlock(SysSharedBlock *block);
// Removes the named block (tests and tools); false when it was not there.
bool Sys_RemoveSharedBlock(const char *name);
