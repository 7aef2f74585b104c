#include "engine/filehelp.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys_atomic.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "engine/datafile.h"
#include "engine/str.h"

namespace {

constexpr const char *kDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "CLOCK$", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
    "COM9", "LPT1", "LPT2", "LPT3",   "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "NUL",
};

// The first letters of the device names: a text that starts with none of them names no device,
// which the escaping of every path asks at each of its characters.
constexpr char kDeviceInitials[] = "ACLNP";

constexpr bool EveryDeviceNameHasAnInitial() {
  for (const char *name : kDeviceNames) {
    bool found = false;
    for (const char *c = kDeviceInitials; *c; ++c) found = found || *c == name[0];
    if (!found) return false;
  }
  return true;
}
static_assert(EveryDeviceNameHasAnInitial(), "a device name's first letter is missing from kDeviceInitials");

bool IsHex(char c) { return isxdigit((unsigned char)c) != 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (tolower((unsigned char)c) - 'a') + 10;
}

// Appends n bytes when they fit with the terminator; false (nothing written) otherwise.
bool Put(char *out, size_t size, size_t &len, const char *piece, size_t n) {
  if (len + n + 1 > size) return false;
  memcpy(out + len, piece, n);
  len += n;
  out[len] = 0;
  return true;
}

// The escaping itself; *complete tells whether every piece fitted.
bool Escape(const char *text, char *out, size_t size, bool *complete) {
  *complete = true;
  if (!text || !out || size == 0) return false;
  size_t len = 0;
  out[0] = 0;
  size_t i = 0;
  while (text[i]) {
    unsigned char c = (unsigned char)text[i];
    char piece[5];
    size_t n = 1;
    piece[0] = (char)c;
    if (IsReservedDeviceName(text + i) || (!IsPlainFileNameChar(c) && c != '+')) {
      snprintf(piece, sizeof piece, "%c%c%x%x", '+', '~', c >> 4, c & 15);
      n = 4;
    } else if (c == '+' && IsFileNameEscape(text + i)) {
      memcpy(piece, text + i, 4);
      n = 4;
    }
    if (!Put(out, size, len, piece, n)) *complete = false;
    // An escape copied from the text is consumed whole; an escape we made covers one byte.
    i += (c == '+' && n == 4) ? 4 : 1;
  }
  return true;
}

}  // namespace

bool IsPlainFileNameChar(int c) {
  c &= 0xff;
  if (c >= 128) return true;
  if (isalnum(c)) return true;
  return c != 0 && strchr(" @!#$%&'(),-./:;=[\\]^_`{}~", c) != nullptr;
}

bool IsFileNameEscape(const char *text) {
  return text && text[0] == '+' && text[1] == '~' && IsHex(text[2]) && IsHex(text[3]);
}

bool IsSafeNameComponent(const char *name) {
  if (!name || !name[0] || strstr(name, "..")) return false;
  for (const unsigned char *p = (const unsigned char *)name; *p; p++)
    if (*p < 32 || *p == 127 || *p == '/' || *p == '\\') return false;
  return true;
}

bool IsReservedDeviceName(const char *text) {
  if (!text) return false;
  // The names are upper case; the comparison below folds the text's case the same way.
  const int initial = toupper((unsigned char)text[0]);
  if (!initial || !strchr(kDeviceInitials, initial)) return false;
  char head[8];
  size_t n = 0;
  while (n < 7 && text[n] && !strchr("./:\\", text[n])) {
    head[n] = text[n];
    ++n;
  }
  head[n] = 0;
  for (const char *name : kDeviceNames)
    if (CompareNoCase(head, name) == 0) return true;
  return false;
}

bool EscapeFileName(const char *text, char *out, size_t size) {
  bool complete;
  return Escape(text, out, size, &complete);
}

bool UnescapeFileName(const char *text, char *out, size_t size) {
  if (!text || !out || size == 0) return false;
  size_t len = 0;
  out[0] = 0;
  for (size_t i = 0; text[i];) {
    char c = text[i];
    size_t used = 1;
    if (c == '+' && text[i + 1] == '~' && IsHex(text[i + 2]) && IsHex(text[i + 3])) {
      c = (char)(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      used = 4;
    }
    if (len + 2 > size) return false;
    out[len++] = c;
    out[len] = 0;
    i += used;
  }
  return true;
}

void FlattenFileName(char *text) {
  if (!text) return;
  for (char *p = text; *p; ++p) {
    if (*p == '.' || *p == '/' || *p == '\\') *p = '_';
    else if (IsFileNameEscape(p)) *p = '-';
  }
}

namespace {

char givenRoot[1024];  // the absolute save folder the configuration or a tool named; "" for none
std::vector<std::string> givenPaths;  // paths typed by a user, opened as they are

// The length of root's text when path lies below it (the root ending in a separator or the path
// going on with one), else 0.
size_t RootPrefix(const char *path, const char *root) {
  size_t n = strlen(root);
  if (n < 2 || strncmp(path, root, n) != 0) return 0;
  if (IsPathSeparator(root[n - 1])) return n;
  return IsPathSeparator(path[n]) ? n + 1 : 0;
}

// How much of an absolute path names a folder the program treats as a root: the working folder,
// the user-data folder, the program's folder or the save folder given. Outside all of them, the
// path's whole folder is foreign and kept.
size_t KeptPrefix(const char *path) {
  char folder[1024];
  size_t keep;
  if (Sys_CurrentFolder(folder, sizeof folder) && (keep = RootPrefix(path, folder)) != 0) return keep;
  Sys_UserDataFolder(folder, sizeof folder);
  if ((keep = RootPrefix(path, folder)) != 0) return keep;
  if (Sys_ProgramPath(folder, sizeof folder)) {
    StripFileName(folder);
    if ((keep = RootPrefix(path, folder)) != 0) return keep;
  }
  if (givenRoot[0] && (keep = RootPrefix(path, givenRoot)) != 0) return keep;
  return (size_t)(GetFileNamePart(path) - path);
}

}  // namespace

void SetGivenRootFolder(const char *folder) {
  if (!folder || folder[0] != '/' || !CopyIfFits(givenRoot, sizeof givenRoot, folder)) givenRoot[0] = 0;
}

void KeepPathAsGiven(const char *path) {
  if (path && path[0]) givenPaths.emplace_back(path);
}

bool EscapePathName(const char *path, char *out, size_t size) {
  if (!path || !out || size == 0) return false;
  size_t keep = path[0] == '/' ? KeptPrefix(path) : 0;
  for (const std::string &given : givenPaths) {
    const size_t n = given == path ? given.size() : RootPrefix(path, given.c_str());
    if (n > keep) keep = n;
  }
  if (keep + 1 > size) return false;
  memcpy(out, path, keep);
  out[keep] = 0;
  bool complete;
  Escape(path + keep, out + keep, size - keep, &complete);
  return complete;
}

bool IsInsideWorkingFolder(const char *path) {
  char cwd[1024], full[1024];
  if (!path || !Sys_CurrentFolder(cwd, sizeof cwd) || !Sys_AbsolutePath(path, full, sizeof full)) return false;
  size_t n = strlen(cwd);
  if (n == 1) return true;  // working in "/": everything is below it
  return strncmp(full, cwd, n) == 0 && full[n] == '/' && full[n + 1] != 0;
}

// ---------------------------------------------------------------------------------------------
// Folder listings

namespace {

void DestroyEntry(void *item) { delete static_cast<FileListEntry *>(item); }
void DestroyInfo(void *item) { delete static_cast<SysFileInfo *>(item); }

void CollectInfo(const SysFileInfo &info, void *user) {
  static_cast<PtrList *>(user)->Append(new SysFileInfo(info), true);
}

bool BelongsBefore(const FileListEntry *a, const FileListEntry *b, int mode) {
  switch (mode) {
    case FILESORT_NAME_DESCENDING: return strcmp(a->find.name, b->find.name) > 0;
    case FILESORT_NEWEST_FIRST: return a->find.lastWriteTime > b->find.lastWriteTime;
    case FILESORT_OLDEST_FIRST: return a->find.lastWriteTime < b->find.lastWriteTime;
    default: return strcmp(a->find.name, b->find.name) < 0;
  }
}

// Merge sort of a null-terminated chain of count nodes. On a tie the second half's entry goes
// first, as the comparison only says when the first half's entry belongs before.
PtrListNode *SortChain(PtrListNode *head, int count, int mode) {
  if (count < 2) return head;
  int half = count / 2;
  PtrListNode *cut = head;
  for (int i = 1; i < half; ++i) cut = cut->next;
  PtrListNode *second = cut->next;
  cut->next = nullptr;
  PtrListNode *a = SortChain(head, half, mode);
  PtrListNode *b = SortChain(second, count - half, mode);
  PtrListNode merged{nullptr, nullptr, 0};
  PtrListNode *last = &merged;
  while (a && b) {
    if (BelongsBefore(static_cast<FileListEntry *>(a->item), static_cast<FileListEntry *>(b->item), mode)) {
      last->next = a;
      a = a->next;
    } else {
      last->next = b;
      b = b->next;
    }
    last = last->next;
  }
  last->next = a ? a : b;
  return merged.next;
}

bool StartsWithNoCase(const char *text, const char *prefix) {
  for (; *prefix; ++prefix, ++text)
    if (toupper((unsigned char)*text) != toupper((unsigned char)*prefix)) return false;
  return true;
}

}  // namespace

bool MatchFilePattern(const char *pattern, const char *name) {
  if (!pattern || !name) return false;
  if (strcmp(pattern, "*.*") == 0 || strcmp(pattern, "*") == 0) return true;
  // Iterative wildcard match remembering the last '*' to fall back to.
  const char *star = nullptr, *resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && toupper((unsigned char)*pattern) == toupper((unsigned char)*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

FileList::FileList() : entries(DestroyEntry), relativeMode(0), depth(0), sortMode(0) { pathBuffer[0] = 0; }

void FileList::Clear() { entries.Clear(); }

// What one top-level scan remembers: where it may go and the folders it has been in.
struct FileScanState {
  char root[4096];  // the real path of the scanned folder; empty when it has none
  std::vector<std::pair<uint64_t, uint64_t>> folders;  // device and inode of each folder entered

  bool Enter(uint64_t device, uint64_t inode) {
    for (const auto &f : folders)
      if (f.first == device && f.second == inode) return false;
    folders.emplace_back(device, inode);
    return true;
  }
};

void FileList::Scan(const char *pattern, bool recurse, const char *directory, bool relative) {
  if (!pattern) return;
  const char *dir = directory ? directory : ".";
  char folder[1024];
  if (!Sys_AbsolutePath(dir, folder, sizeof folder - 1)) return;
  size_t n = strlen(folder);
  if (folder[n - 1] != '/') {
    folder[n] = '/';
    folder[n + 1] = 0;
  }
  if (depth == 0) {
    Clear();
    relativeMode = relative ? 1 : 0;
    baseDirectory.Assign("");
    if (relative) {
      baseDirectory.Assign(folder);
      for (char *p = baseDirectory.text; *p; ++p) *p = (char)toupper((unsigned char)*p);
    }
  }
  FileScanState state;
  SysFileInfo top;
  if (!Sys_RealPath(folder, state.root, sizeof state.root) || !Sys_GetFileInfo(folder, &top)) state.root[0] = 0;
  else state.Enter(top.device, top.inode);
  if (state.root[0]) ScanFolder(pattern, recurse, folder, state);
  if (depth == 0) entries.MoveFirst();
}

void FileList::ScanFolder(const char *pattern, bool recurse, const char *folder, FileScanState &state) {
  ++depth;
  PtrList listing(DestroyInfo);
  if (!Sys_ListFolder(folder, CollectInfo, &listing)) {
    --depth;  // a folder that cannot be read adds nothing
    return;
  }
  // A link is taken only when it leads somewhere inside the scanned folder; one that does not
  // loses its name, which takes it out of the listing.
  for (void *p = listing.MoveFirst(); p; p = listing.MoveNext()) {
    SysFileInfo *info = static_cast<SysFileInfo *>(p);
    if (!info->isLink) continue;
    DynString linked(folder);
    linked.Append(info->name);
    char real[sizeof state.root];
    if (!Sys_RealPath(linked.Get(), real, sizeof real) || !Sys_PathIsInside(real, state.root)) {
      info->isFolder = false;
      info->name[0] = 0;
    }
  }
  if (recurse) {
    for (void *p = listing.MoveFirst(); p; p = listing.MoveNext()) {
      const SysFileInfo *info = static_cast<SysFileInfo *>(p);
      if (!info->isFolder || !state.Enter(info->device, info->inode)) continue;
      DynString child(folder);
      child.Append(info->name);
      child.Append("/");
      ScanFolder(pattern, recurse, child.Get(), state);
    }
  }
  for (void *p = listing.MoveFirst(); p; p = listing.MoveNext()) {
    const SysFileInfo *info = static_cast<SysFileInfo *>(p);
    // Whatever else is there (a FIFO, a device) is listed as the file it claims to be: the
    // program's opens refuse it without waiting, and say so.
    if (info->isFolder || !info->name[0] || !MatchFilePattern(pattern, info->name)) continue;
    FileListEntry *e = new FileListEntry;
    e->owner = this;
    memset(&e->find, 0, sizeof e->find);
    e->find.attributes = info->readOnly ? kFileAttrReadOnly : 0;
    e->find.creationTime = info->createTime;
    e->find.lastAccessTime = info->accessTime;
    e->find.lastWriteTime = info->writeTime;
    e->find.size = info->size;
    SafeCopy(e->find.name, info->name);
    e->directory.Assign(folder);
    entries.Append(e, true);
  }
  --depth;
}

void FileList::Sort(int mode) {
  sortMode = mode;
  entries.head = SortChain(entries.head, entries.count, mode);
  PtrListNode *tail = entries.head;
  while (tail && tail->next) tail = tail->next;
  entries.tail = tail;
  entries.cursor = entries.head;
}

bool FileList::First() { return entries.MoveFirst() != nullptr; }

bool FileList::Next() { return entries.MoveNext() != nullptr; }

const FileFindData *FileList::CurrentFindData() const {
  const FileListEntry *e = static_cast<const FileListEntry *>(entries.CursorItem());
  return e ? &e->find : nullptr;
}

const char *FileList::CurrentPath() {
  const FileListEntry *e = static_cast<const FileListEntry *>(entries.CursorItem());
  if (!e || !SafeFormat(pathBuffer, sizeof pathBuffer, "%s%s", e->directory.Get(), e->find.name)) return nullptr;
  if (!relativeMode) return pathBuffer;
  if (!StartsWithNoCase(pathBuffer, baseDirectory.Get())) return nullptr;
  return pathBuffer + baseDirectory.Length();
}

const char *FileList::CurrentName() {
  const char *path = CurrentPath();
  return path ? GetFileNamePart(path) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

// Fixed constants of the checksum: every program whose sums are compared uses these.
const int kChecksumOffset = 53;
const int kChecksumMinimum = 7;
const int kChecksumBlock = 4096;
const int kChecksumDivisor = 3;

}  // namespace

bool DeleteFileForced(const char *fileName) {
  SysFileInfo info;
  if (!fileName || !Sys_GetFileInfo(fileName, &info) || info.isFolder) return false;
  if (info.readOnly) {
    // Read-only files of other programs stay where they are.
    if (!IsInsideWorkingFolder(fileName) || !Sys_SetWritable(fileName)) return false;
  }
  return Sys_RemoveFile(fileName);
}

bool KeepFileAside(const char *fileName, char *kept, size_t keptSize) {
  if (kept && keptSize) kept[0] = 0;
  if (!fileName || !fileName[0]) return false;
  char aside[1100];
  for (int n = 1; n < 100; n++) {
    const bool named = n == 1 ? SafeFormat(aside, sizeof aside, "%s.damaged", fileName)
                              : SafeFormat(aside, sizeof aside, "%s.damaged%d", fileName, n);
    if (!named) return false;
    if (Sys_PathExists(aside)) continue;
    if (!Sys_RenameNoReplace(fileName, aside)) {
      if (Sys_PathExists(aside)) continue;  // taken between the look and the rename
      return false;
    }
    if (kept && keptSize) SafeCopy(kept, aside, keptSize - 1);
    return true;
  }
  return false;
}

int64_t FileModTimeNs(const char *fileName) {
  char escaped[1024];
  SysFileInfo info;
  if (!fileName || !EscapePathName(fileName, escaped, sizeof escaped) || !Sys_GetFileInfo(escaped, &info)) return -1;
  return info.writeTime;
}

int64_t FileModTime(const char *fileName) {
  char escaped[1024];
  SysFileInfo info;
  if (!fileName || !EscapePathName(fileName, escaped, sizeof escaped) || !Sys_GetFileInfo(escaped, &info)) return -1;
  // Whole seconds, rounded down also before 1970.
  const int64_t ns = 1000000000;
  return info.writeTime >= 0 ? info.writeTime / ns : -((-info.writeTime + ns - 1) / ns);
}

bool CopyFileBinary(const char *source, const char *destination) {
  char from[4096], to[4096];
  if (!source || !destination || !Sys_AbsolutePath(source, from, sizeof from) ||
      !Sys_AbsolutePath(destination, to, sizeof to))
    return false;
  if (strcmp(from, to) == 0 || Sys_SameFile(from, to)) return false;
  FILE *in = Sys_OpenRegularStream(from, nullptr);  // a FIFO would hold the program up
  if (!in) return false;
  // A file that may not be written stays as it is, as it would for a write in place.
  SysFileInfo old;
  if (Sys_GetFileInfo(to, &old) && old.isRegular && !Sys_IsReadWrite(to)) {
    fclose(in);
    return false;
  }
  // The copy is made beside the target and takes its place only once whole: a copy that fails
  // half-way (a full disk, a source that cannot be read) leaves the old file as it was.
  char why[160];
  SysReplace *replace = Sys_ReplaceBegin(to, SYS_REPLACE_SHARED, why, sizeof why);
  if (!replace) {
    fclose(in);
    return false;
  }
  FILE *out = Sys_ReplaceStream(replace);
  char buffer[8192];
  bool ok = true;
  size_t n;
  while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0) ok = fwrite(buffer, 1, n, out) == n;
  if (ferror(in)) ok = false;
  fclose(in);
  if (!ok) {
    Sys_ReplaceAbandon(replace);
    return false;
  }
  return Sys_ReplaceCommit(replace, why, sizeof why);
}

namespace {

// True when both regular files hold the same bytes.
bool SameContent(const char *a, const char *b) {
  FILE *fa = Sys_OpenRegularStream(a, nullptr);
  FILE *fb = fa ? Sys_OpenRegularStream(b, nullptr) : nullptr;
  bool same = fa && fb;
  char ba[8192], bb[8192];
  while (same) {
    const size_t na = fread(ba, 1, sizeof ba, fa), nb = fread(bb, 1, sizeof bb, fb);
    same = na == nb && memcmp(ba, bb, na) == 0 && !ferror(fa) && !ferror(fb);
    if (na == 0) break;
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  return same;
}

}  // namespace

bool KeepDamagedCopy(const char *path, char *kept, size_t keptSize) {
  if (kept && keptSize) kept[0] = 0;
  if (!path || !kept || !keptSize) return false;
  SysFileInfo info;
  if (!Sys_GetFileInfo(path, &info) || !info.isRegular) return false;
  const bool move = info.size > kKeepCopyLimit;
  for (int n = 1; n <= kKeptCopies; ++n) {
    char name[4096];
    const bool fits = n == 1 ? SafeFormat(name, sizeof name, "%s.damaged", path)
                             : SafeFormat(name, sizeof name, "%s.damaged-%d", path, n);
    if (!fits) return false;
    if (Sys_PathExists(name)) {
      // Damaged the same way again (its defaults could not be written over it): the earlier
      // copy is the one kept.
      if (!move && SameContent(path, name)) return CopyIfFits(kept, keptSize, name);
      continue;
    }
    const bool done = move ? Sys_RenameFile(path, name) : CopyFileBinary(path, name);
    return done && CopyIfFits(kept, keptSize, name);
  }
  return false;
}

bool FileChecksum(const char *fileName, uint32_t modulusSeed, uint32_t weightSeed, uint32_t *checksum) {
  if (checksum) *checksum = 0;
  if (!checksum) return false;
  DataFile file;
  if (!file.OpenRead(fileName, 0)) return false;
  int m = (int)((modulusSeed & 0xff) + kChecksumOffset) % 256;
  if (m < kChecksumMinimum) m = kChecksumMinimum;
  int w = (int)(weightSeed & 0xff);
  // Once a weight is inside 1..m the weights run 1..m over and over, so a block is one dot
  // product with this run of them (the compiler keeps it in vector registers); the game's own
  // program and every data file are summed at each start. Sums wrap as unsigned 32-bit
  // numbers, as the byte-by-byte rule's did.
  uint32_t cycle[kChecksumBlock + 256];
  for (int j = 0; j < kChecksumBlock + m; ++j) cycle[j] = (uint32_t)(j % m + 1);
  uint32_t sum = 0;
  uint8_t block[kChecksumBlock];
  for (;;) {
    int n = file.Read(block, kChecksumBlock);
    int i = 0;
    // A start outside 1..m (a weight seed above the modulus, or 0 after a block) steps one byte
    // at a time until the weight falls inside.
    for (; i < n && (w < 1 || w > m); ++i) {
      sum += (uint32_t)(w * (int)(int8_t)block[i]);
      if (++w > m) w -= m;
    }
    if (i < n) {
      const uint32_t *weights = cycle + (w - 1);
      const int8_t *bytes = reinterpret_cast<const int8_t *>(block) + i;
      const int count = n - i;
      uint32_t part = 0;
      for (int k = 0; k < count; ++k) part += weights[k] * (uint32_t)(int32_t)bytes[k];
      sum += part;
      w = (w - 1 + count) % m + 1;
    }
    w = (w + m / kChecksumDivisor) % m;
    if (n <= 0) break;
  }
  if (file.ReadFailed()) return false;  // a damaged file has no checksum to compare
  file.Close();
  *checksum = sum;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Folders

bool CreateDirectoryPath(const char *path) {
  if (!path || !*path) return false;
  char prefix[1024];
  size_t n = strlen(path);
  if (n >= sizeof prefix) n = sizeof prefix - 1;
  bool made = false;
  for (size_t i = 1; i <= n; ++i) {
    if (i == n || IsPathSeparator(path[i])) {
      memcpy(prefix, path, i);
      prefix[i] = 0;
      made = Sys_MakeFolder(prefix);
    }
  }
  return made;
}

void CopyFolderFiles(const char *src, const char *dst) {
  FileList files;
  files.Scan("*.*", false, src && *src ? src : nullptr, false);
  for (bool more = files.First(); more; more = files.Next()) {
    const char *name = files.CurrentName();
    char to[1024];
    if (!name || !SafeFormat(to, sizeof to, "%s%s", dst, name)) continue;
    CopyFileBinary(files.CurrentPath(), to);
  }
}
