// What the file pages (hot laps, replays) do with the names a player types and the files a
// list shows: a typed name becomes one safe name component, a listed file is deleted even
// when read-only, and the existence checks the pages ask before they overwrite.
#pragma once
#include <cstddef>

namespace ktrn {

// A typed name that must not become part of a path: a "/" or "\" separator, "..", or a
// control character. Such a name is refused before any path is built.
bool TypedFileNameRefused(const char *name);
// A typed name made one file-name component: refused names and empty ones give false;
// otherwise ".", "/" and "\" become "_" and the result is escaped. False when it does not fit.
bool MakeTypedFileName(const char *typed, char *out, size_t size);
// Whether something lies at the path.
bool ListedFileExists(const char *path);
// Whether the file can be opened for reading.
bool ListedFileReadable(const char *path);
// Deletes a file the player chose from a list: a read-only file is made writable first.
// True when it is gone.
bool DeleteListedFile(const char *path);
// Renames a file in place (the target is replaced); true on success.
bool RenameListedFile(const char *from, const char *to);
// The folder of a path with its trailing separator ("" for a bare name) into out.
bool FolderOfPath(const char *path, char *out, size_t size);
// The file title of a path without its extension (what follows the last separator, cut at its
// last ".") into out.
bool TitleOfPath(const char *path, char *out, size_t size);

}  // namespace ktrn
