// Single-instance lock: one running copy of the game per user.
#pragma once
#include <cstddef>

struct SysInstanceLock;

// Takes the lock called `name` (a plain file name, no separators) for this user: a file
// with mode 0600 in $XDG_RUNTIME_DIR, or in the user data folder when that is unset. Null
// when another process holds it or the lock file cannot be made; `refused` then tells
// which (true: another copy runs).
SysInstanceLock *Sys_AcquireInstanceLock(const char *name, bool *refused);
void Sys_ReleaseInstanceLock(SysInstanceLock *lock);  // null is ignored

// The lock file's path for `name`; false when no folder is known or it does not fit.
bool Sys_InstanceLockPath(const char *name, char *out, size_t outSize);
