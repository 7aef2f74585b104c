// The registry store: the values the program would find in the system registry (install
// folders, paths of companion programs) kept in a text file of the user's configuration
// folder, "$XDG_CONFIG_HOME/ZEK/registry.txt" (or "~/.config/ZEK/registry.txt"). The key paths
// and value names are the registry's own:
//
//   // a comment
//   [HKEY_LOCAL_MACHINE\Software\Quorral! Games\ZEK]
//   InstallDir=/opt/zek
//
// A section line names a root and a key path; the "Name=Value" lines below it are that key's
// values (the value is the rest of the line, a pair of double quotes around it dropped). Root,
// key path and value name compare without regard to case, "\" and "/" alike. The store is
// read again on every question, so nothing of it is kept between calls.
#pragma once
#include <cstddef>

enum SysRegistryRoot { SYSREG_LOCAL_MACHINE = 0, SYSREG_CURRENT_USER = 1 };

// The store's file as a Linux path; false when no home folder is known or it does not fit.
bool Sys_RegistryStorePath(char *out, size_t outSize);

// True when something is at the store's place that is not read: anything but a regular file
// (a FIFO would hold the program up), or a file larger than a store can be; why says which.
// Every question then finds no store.
bool Sys_RegistryStoreRefused(char *why, size_t whySize);

// True when the store has a section for the key.
bool Sys_RegistryKeyExists(int root, const char *keyPath);

// Copies the value into out; false (out emptied) when the store, the key or the value is
// missing, or when the value does not fit: a value is never cut.
bool Sys_ReadRegistryValue(int root, const char *keyPath, const char *valueName, char *out, size_t outSize);

// The same questions of a store given as text (the file's whole content), for the reader's
// own tests and its fuzz target.
bool Sys_RegistryTextHasKey(const char *text, size_t size, int root, const char *keyPath);
bool Sys_ReadRegistryText(const char *text, size_t size, int root, const char *keyPath, const char *valueName,
                          char *out, size_t outSize);
