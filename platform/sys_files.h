// File and folder details the engine's file helpers need: listings with file details,
// permissions and the working folder. Paths are in program form (either separator, any case).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SysFileInfo {
  char name[256];
  bool isFolder;
  bool isRegular;        // a plain file: not a folder, FIFO, device or socket
  bool isLink;           // reached through a symbolic link (the details are the target's)
  bool readOnly;         // the owner may not write it
  uint64_t size;
  int64_t createTime;    // nanoseconds since 1970; the status-change time stands in for creation
  int64_t accessTime;
  int64_t writeTime;
  uint64_t device;       // with the inode, tells one file or folder from every other
  uint64_t inode;
};

// The working folder as a Linux absolute path without a trailing '/' ("/" for the root).
bool Sys_CurrentFolder(char *out, size_t outSize);
// Turns a program path into an absolute Linux path (resolved; relative paths start at the
// working folder, "." and ".." are folded). False when it does not fit.
bool Sys_AbsolutePath(const char *path, char *out, size_t outSize);
// Calls fn for every entry of the folder except "." and "..", in ascending byte order of the
// names; a symbolic link is described by what it leads to (isLink set), and one that leads
// nowhere is left out. False when the folder cannot be read.
bool Sys_ListFolder(const char *folder, void (*fn)(const SysFileInfo &info, void *user), void *user);
// The real path of what exists at the path (program path form): absolute, every symbolic link
// followed, "." and ".." gone. False when nothing is there or it does not fit.
bool Sys_RealPath(const char *path, char *out, size_t outSize);
// True when the real path lies in the folder whose real path is given (or is that folder).
bool Sys_PathIsInside(const char *realPath, const char *realFolder);
// The folders (program path form) that names given by content files may lead into: the
// installation's data, the user's folders. Replaces the earlier set; none (count 0) allows
// every name, as tools and tests that read what they are given need.
void Sys_SetContentRoots(const char *const *folders, int count);
// True when no roots are set, or when what the path names exists and its real path (links
// followed, "..", case resolved) lies inside one of the roots.
bool Sys_IsInsideContentRoots(const char *path);
// Details of one file or folder; false when it does not exist.
bool Sys_GetFileInfo(const char *path, SysFileInfo *info);
// True when the file exists and may be read and written by us.
bool Sys_IsReadWrite(const char *path);
// Gives the owner write permission; false when that fails.
bool Sys_SetWritable(const char *path);

// Opens a file (program path form) for reading only when it is a regular file. The open never
// waits, so a FIFO or a device in the file's place cannot stop the program, and the type is
// checked on the open file, so nothing can be swapped in between. The descriptor, or -1; then
// *notRegular tells whether something other than a regular file was there.
int Sys_OpenRegularForRead(const char *path, bool *notRegular);
// The same open as a stdio stream for reading ("rb"); null when it cannot be opened or is no
// regular file (then *notRegular is set).
FILE *Sys_OpenRegularStream(const char *path, bool *notRegular);
// Reads a small private file whole: a regular file owned by this user, never reached through a
// symbolic link in its place. 0 with the bytes and their count; 1 when there is no such file
// (missing, a link, someone else's, not a regular file); 2 when it holds capacity bytes or more.
int Sys_ReadPrivateFile(const char *path, uint8_t *buffer, size_t capacity, size_t *length);
// Closes a descriptor of the call above.
void Sys_CloseFile(int fd);
// True when the open file begins with these bytes; its read position is left where it was.
bool Sys_FileBeginsWith(int fd, const void *bytes, size_t count);
// A stdio stream that reads the open file and owns it from then on; null (the file still open)
// when none can be made.
FILE *Sys_ReadStreamFromFile(int fd);
// Creates or empties a log file (program path form) for writing. A symbolic link in the file's
// place is not followed and anything but a regular file is refused: null, with the reason.
FILE *Sys_OpenLogFile(const char *path, char *why, size_t whySize);
// Creates a new file (program path form) for writing in a place others may also write to. An
// old file or a symbolic link of that name is removed first, never followed, so the write
// cannot reach what a link points at; anything else in its place is refused. Null, with the
// reason, on failure.
FILE *Sys_CreateFileNoFollow(const char *path, char *why, size_t whySize);
// Creates a new file (program path form) for writing, never replacing or following anything
// already at the name. Null when it cannot be made; *taken (may be null) then says whether the
// name was in use (a file, a link, anything).
FILE *Sys_CreateFileExclusive(const char *path, bool *taken);
// True when both paths (program path form, resolved without regard to case, links followed)
// name one file that exists: the same device and inode.
bool Sys_SameFile(const char *a, const char *b);
// True when anything at all is at the path (program path form): a file, a folder, a FIFO, a
// link (not followed, so also one that leads nowhere).
bool Sys_PathExists(const char *path);
// Copies what the folder `from` holds into the folder `to` (made when missing), subfolders
// included, as the shell's folder copy does, with three limits: nothing outside `from` is
// reached through a symbolic link (a link to a file inside it is copied as that file; links
// to folders are not followed at all), a file of `to` that already holds other content is
// kept as it is, and only regular files are read. Returns how many files `to` now has from
// `from` (copied, or found equal); -1 when `from` is not a folder or `to` cannot be made.
int Sys_CopyFolderTree(const char *from, const char *to);
// Copies the folder `from` whole as the new folder `to` (which must not exist; its parent
// folders are made), with the same limits on links and file kinds. The copy is made under a
// temporary name beside `to`, every file flushed to the disk with its modification time kept,
// and takes the name `to` only once complete: the first file or folder that cannot be copied
// ends it with nothing left behind. Returns how many files were copied; -1 with the reason
// (naming the file) in why.
int Sys_CopyFolderWhole(const char *from, const char *to, char *why, size_t whySize);

// Deletes the folder and everything in it. Symbolic links inside are removed as links, never
// followed. Refused (false): an empty path, one of 1024 characters or more, one with a "." or
// ".." component, or a path that is itself a symbolic link. Backslashes count as separators.
// False as soon as anything cannot be removed.
bool Sys_DeleteFolderTree(const char *folder);
// The clipboard's text (UTF-8 decoded, characters beyond 255 as "?"), valid until the next
// call; null when the clipboard holds no text or there is no video system.
const char *Sys_GetClipboardText();
// Puts the text on the clipboard; false without a video system or when it was refused.
bool Sys_SetClipboardText(const char *text);
