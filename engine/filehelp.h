// File-name escaping, folder listings, forced delete, binary copy and content checksums.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/list.h"
#include "engine/str.h"

// Escaped names: every character a file name may not hold becomes "+~" and two lower-case hex
// digits of its byte; so does the first letter of every reserved device name (CON, AUX, ...)
// that is followed by a separator or the end. Existing escapes are copied unchanged.
bool IsPlainFileNameChar(int c);
bool IsFileNameEscape(const char *text);      // "+~" and two hex digits of either case
bool IsReservedDeviceName(const char *text);  // the text up to ".", "/", ":" or "\" is one
// A name one may build a path from: not empty, no separator, no "..", no control character.
bool IsSafeNameComponent(const char *name);
// Escapes text into out (size bytes). Pieces that do not fit are left out. False for null.
bool EscapeFileName(const char *text, char *out, size_t size);
// Turns escapes back into bytes. False (with a cut result) when it does not fit, or for null.
bool UnescapeFileName(const char *text, char *out, size_t size);
// Makes one name component: ".", "/" and "\" become "_", and each escape's "+" becomes "-".
void FlattenFileName(char *text);
// The escaping the program uses for the paths it opens: names and relative paths are escaped
// whole; an absolute path keeps the part naming its root (the working folder, the user-data
// folder, the program's folder or the save folder given, in that order) as it is and escapes
// every name below it; a path outside all of them keeps its whole folder. False for null or
// when the escaped path would not fit: a cut name must never open another file.
bool EscapePathName(const char *path, char *out, size_t size);
// Names the save folder the configuration or a tool's command line gave, a root for the rule
// above when it is absolute; null, "" or a relative folder names none.
void SetGivenRootFolder(const char *folder);
// Names a path a user typed (a tool's command line): EscapePathName then keeps it as it is, and
// keeps it as the root of the names composed below it, whose own parts are still escaped. A
// user's "con.txt" is that file, not the program's escaped "+~63on.txt".
void KeepPathAsGiven(const char *path);
// True when the path lies below the working folder (relative paths do, unless they climb out).
bool IsInsideWorkingFolder(const char *path);

// ---------------------------------------------------------------------------------------------
// Folder listings

const uint32_t kFileAttrReadOnly = 0x01;
const uint32_t kFileAttrFolder = 0x10;

// What a listing knows of one file. Times are nanoseconds since 1970.
struct FileFindData {
  uint32_t attributes;
  int64_t creationTime;
  int64_t lastAccessTime;
  int64_t lastWriteTime;
  uint64_t size;
  char name[260];
};

class FileList;

struct FileListEntry {
  FileList *owner;
  FileFindData find;
  DynString directory;  // absolute, ending with a separator
};

// Sort modes of FileList::Sort.
enum FileSortMode {
  FILESORT_NAME = 0,         // ascending byte order of the names (any other value too)
  FILESORT_NAME_DESCENDING = 1,
  FILESORT_NEWEST_FIRST = 2,
  FILESORT_OLDEST_FIRST = 3,
};

// Lists the files matching a pattern ("*.tyr", "*.*", "?", case-insensitive) in a folder and,
// when asked, its subfolders (each subfolder's files before the files of its parent). The
// working folder is never changed. Paths are Linux paths ("/" separators). A symbolic link is
// followed only when it leads to a place inside the scanned folder, and no folder is entered
// twice, so a link to "/" or to a parent cannot take the scan anywhere else or round in circles.
struct FileScanState;
class FileList {
public:
  PtrList entries;    // owned FileListEntry, in scan order until sorted
  char pathBuffer[512];
  DynString baseDirectory;  // upper-cased absolute folder of the scan, relative mode only
  int32_t relativeMode;
  int32_t depth;
  int32_t sortMode;

  FileList();
  // directory null means "."; with relative set, paths are answered relative to it.
  void Scan(const char *pattern, bool recurse, const char *directory, bool relative);
  void Sort(int mode);  // the cursor goes to the first entry
  bool First();
  bool Next();
  int32_t Count() const { return entries.Count(); }
  const FileFindData *CurrentFindData() const;
  // Folder plus name of the cursor's entry (relative to the scanned folder in relative mode);
  // null when there is no entry or it does not fit.
  const char *CurrentPath();
  const char *CurrentName();
  void Clear();

private:
  void ScanFolder(const char *pattern, bool recurse, const char *folder, FileScanState &state);
};

// True when name matches the pattern ('*' any run, '?' one character, without regard to case;
// "*.*" matches every name).
bool MatchFilePattern(const char *pattern, const char *name);

// ---------------------------------------------------------------------------------------------
// Files

// Removes a file; a read-only flag is cleared first only below the working folder (elsewhere a
// read-only file is left alone). True when the file was removed.
bool DeleteFileForced(const char *fileName);
// Moves a file the program cannot use out of its way, keeping every byte for the user: it is
// renamed to "NAME.damaged" (or "NAME.damaged2" ... "NAME.damaged99" when that is taken),
// never over anything. kept (may be null) receives the new name. False when it stays where it is.
bool KeepFileAside(const char *fileName, char *kept, size_t keptSize);
// Copies the bytes of a file; false when either cannot be opened, a write fails, or both names
// are the same file. The copy is written beside the destination and takes its place only once
// whole, so a copy that fails leaves an old destination file as it was; a destination that may
// not be written is left alone (false).
bool CopyFileBinary(const char *source, const char *destination);
// Keeps a user file that the program cannot read whole before anything is written over it: a
// copy beside it named NAME.damaged (NAME.damaged-2 ... when that name holds other bytes; an
// earlier copy with the same bytes is the one kept, and no more than kKeptCopies are made). A
// file larger than kKeepCopyLimit (one no reader takes) is moved there instead of copied.
// kept gets the copy's name (program path form); false, kept empty, when nothing was kept (no
// such regular file, no room). The reader traces the line naming the file and the copy.
const uint64_t kKeepCopyLimit = 16ull << 20;
const int kKeptCopies = 20;
bool KeepDamagedCopy(const char *path, char *kept, size_t keptSize);
// Creates every folder along the path; true when the whole path exists afterwards.
bool CreateDirectoryPath(const char *path);
// Copies every file (not subfolders) of src into dst (both ending in a separator).
void CopyFolderFiles(const char *src, const char *dst);
// The weighted checksum of a file's data (a data-file header is skipped, compressed files are
// read uncompressed). False (and 0) when the file cannot be read.
bool FileChecksum(const char *fileName, uint32_t modulusSeed, uint32_t weightSeed, uint32_t *checksum);
// The last-write time of a file in whole seconds since 1970, found under the name a data file
// of that name would use (escaped); -1 when it cannot be examined.
int64_t FileModTime(const char *fileName);
// The same in nanoseconds, as precise as the file system keeps it; -1 when there is no such file.
int64_t FileModTimeNs(const char *fileName);
