// Folder listings for the application (program path form, resolved without regard to case).
#pragma once

// Calls fn with the name of every regular file directly inside the folder (not "." or "..",
// not subfolders). False when the folder cannot be read.
bool Sys_ForEachFile(const char *folder, void (*fn)(const char *name, void *user), void *user);
