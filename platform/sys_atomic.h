// Rewriting the program's own files (configuration, profile, key file, setups, results) in one
// step: the new contents go to a temporary file beside the old one, every write and the close
// are checked, the data is flushed to the disk, and only then is the temporary renamed over
// the old file. Whatever fails on the way, the old file stays byte for byte as it was and the
// temporary is removed. A file reached through a symbolic link has the link's target
// rewritten; the link itself stays (unless SYS_REPLACE_STAY_IN_FOLDER says otherwise).
#pragma once
#include <cstddef>
#include <cstdio>

struct SysReplace;

enum SysReplaceMode {
  SYS_REPLACE_SHARED = 0,    // an existing file keeps its permissions; a new one gets 0666 less the umask
  SYS_REPLACE_PRIVATE = 1,   // owner-only (0600) whatever the old file had: remembered passwords
  SYS_REPLACE_WRITABLE = 2,  // as SHARED, and the owner may write the new file even if not the old
  // Added to one of the above: a symbolic link in the file's place is followed only to a file
  // in the same folder; a link that leads anywhere else (or nowhere) is itself replaced by the
  // new file, and what it pointed at is never touched. For files written into a folder others
  // may have put links in.
  SYS_REPLACE_STAY_IN_FOLDER = 4,
};

// Starts the rewrite of the file at path (program path form). Refused (null, with the reason in
// why) when the path names something that is not a regular file, a symbolic link that leads
// nowhere, or a folder in which no temporary can be made.
SysReplace *Sys_ReplaceBegin(const char *path, int mode, char *why, size_t whySize);
// The stream the new contents are written to; it belongs to the rewrite (never fclose it).
FILE *Sys_ReplaceStream(SysReplace *replace);
// Puts the new contents in place and frees the rewrite. False, with the reason, when a write,
// the flush to the disk, the close or the rename failed: the old file is then untouched.
bool Sys_ReplaceCommit(SysReplace *replace, char *why, size_t whySize);
// Gives the rewrite up: the temporary goes, the old file stays. Null is ignored.
void Sys_ReplaceAbandon(SysReplace *replace);
// A descriptor of its own on the temporary, for a writer that wants one (a compressor), at the
// stream's end; the caller closes it before Sys_ReplaceCommit. -1 when none can be made.
int Sys_ReplaceDescriptor(SysReplace *replace);

// True when the name is one this layer gives its temporaries (".NAME.PID-N.tmp"); *pid is then
// the number of the process that made it.
bool Sys_IsReplaceTemporary(const char *name, long *pid);
// The same for the folder a whole-folder copy fills before it takes its name
// (".NAME.PID-N.copy", Sys_CopyFolderWhole).
bool Sys_IsFolderCopyTemporary(const char *name, long *pid);
// Removes the temporaries of rewrites that never finished (their process was killed or the
// machine stopped) from a folder (program path form) and, with recurse, its subfolders. Only
// regular files so named are removed, and the folders of whole-folder copies that never got
// their names (Sys_IsFolderCopyTemporary) with what they hold, and only when their process no
// longer runs; links are neither followed nor removed. Returns how many were removed.
int Sys_RemoveStaleTemporaries(const char *folder, bool recurse);

// The whole rewrite at once, for contents already in memory.
bool Sys_ReplaceFile(const char *path, const void *data, size_t size, int mode, char *why, size_t whySize);

// Adds the bytes at the end of an existing owner-only file (program path form; a record kept
// line by line): the file is never followed through a symbolic link, must be a regular file of
// ours, is made owner-only (0600) if it was not, and the bytes are flushed to the disk before
// this returns. False, with the reason, when any of it fails; the file may then end with part
// of the bytes, which its reader must tell from a whole record.
bool Sys_AppendPrivate(const char *path, const void *data, size_t size, char *why, size_t whySize);
