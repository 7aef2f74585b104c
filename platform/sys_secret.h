// Small files that must not be readable by other users (a remembered password): written with
// owner-only permission (0600) and replaced in one step, so a reader never sees half a file.
#pragma once
#include <cstddef>

// Writes size bytes to the file (program path form) with owner-only permission; an existing
// file is replaced. False when anything fails; the old file is then left as it was.
bool Sys_WriteSecretFile(const char *path, const void *data, size_t size);
// Reads at most outSize - 1 bytes and terminates; false when the file cannot be read or is not
// a regular file (a FIFO there must not stop the program).
bool Sys_ReadSecretFile(const char *path, char *out, size_t outSize);
