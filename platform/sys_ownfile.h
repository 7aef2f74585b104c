// Opening a settings file of the user's own that may hold secrets: never through a symbolic
// link in its place, only a regular file, and with word of whether other users may read it.
#pragma once
#include <cstdio>

enum SysOwnFileStatus {
  SYS_OWNFILE_OK = 0,
  SYS_OWNFILE_MISSING = 1,      // nothing there, or it cannot be opened
  SYS_OWNFILE_LINK = 2,         // a symbolic link is in its place; it is not followed
  SYS_OWNFILE_NOT_REGULAR = 3,  // a folder, FIFO, device or socket
};

// Opens the file (program path form) for reading ("rb"). Null with the status when it is not
// a regular file reached without a link; *othersMayRead (may be null) tells whether its
// permissions let the group or everyone read it.
FILE *Sys_OpenOwnFile(const char *path, int *status, bool *othersMayRead);
// True when a symbolic link (leading anywhere or nowhere) is at the path.
bool Sys_IsSymbolicLink(const char *path);
