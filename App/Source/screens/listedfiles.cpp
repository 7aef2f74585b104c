/*
 * Turns names typed by a player into single file-name components, and does the checks, deletes,
 * renames and path splitting behind file lists. No state is kept here: failure comes back as
 * false, and a successful delete or rename also flushes the platform layer's path cache.
 */
#include "screens/listedfiles.h"

#include <cstring>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "engine/str.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "shell/trace.h"

namespace ktrn {

// Null is refused but an empty name is not, so MakeTypedFileName tests for empty itself.
bool TypedFileNameRefused(const char *name) { return !name || (name[0] && !IsSafeNameComponent(name)); }

bool MakeTypedFileName(const char *typed, char *out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!typed || !typed[0]) return false;
  if (TypedFileNameRefused(typed)) {
    TRACE(1, "The name \"%.64s\" cannot be a file name", typed);
    return false;
  }
  char flat[256];
  // A name of 256 characters or more is rejected rather than shortened, since a shortened one
  // would name a different file.
  if (SafeCopy(flat, typed) >= sizeof flat) return false;
  FlattenFileName(flat);
  if (!EscapeFileName(flat, out, size) || !out[0]) return false;
  // A name cut by the escaping would name another file.
  char back[256];
  return UnescapeFileName(out, back, sizeof back) && strcmp(back, flat) == 0;
}

bool ListedFileExists(const char *path) {
  SysFileInfo info;
  return path && path[0] && Sys_GetFileInfo(path, &info);
}

bool ListedFileReadable(const char *path) {
  return path && path[0] && DataFile::CanOpenRead(path);
}

bool DeleteListedFile(const char *path) {
  SysFileInfo info;
  if (!path || !Sys_GetFileInfo(path, &info) || info.isFolder) return false;
  if (info.readOnly && !Sys_SetWritable(path)) {
    TRACE(1, "\"%s\" cannot be made writable", path);
    return false;
  }
  if (!Sys_RemoveFile(path)) {
    TRACE(1, "\"%s\" cannot be deleted", path);
    return false;
  }
  Sys_FlushPathCache();
  return true;
}

bool RenameListedFile(const char *from, const char *to) {
  if (!from || !to || !Sys_RenameFile(from, to)) {
    TRACE(1, "\"%s\" cannot be renamed to \"%s\"", from ? from : "", to ? to : "");
    return false;
  }
  Sys_FlushPathCache();
  return true;
}

bool FolderOfPath(const char *path, char *out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!path) return false;
  // The length includes the separator: "a/b.txt" gives 2 and "a/", which needs a buffer of at
  // least 3.
  const size_t n = (size_t)(GetFileNamePart(path) - path);
  if (n >= size) return false;
  memcpy(out, path, n);
  out[n] = 0;
  return true;
}

bool TitleOfPath(const char *path, char *out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!path) return false;
  const char *title = GetFileNamePart(path);
  // Searching only the title keeps a dot in a folder name from counting; "x.y/lap.one.txt" gives
  // "lap.one".
  const char *dot = strrchr(title, '.');
  const size_t n = dot ? (size_t)(dot - title) : strlen(title);
  if (n >= size) return false;
  memcpy(out, title, n);
  out[n] = 0;
  return true;
}

}  // namespace ktrn
