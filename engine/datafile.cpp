#include "engine/datafile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "engine/filehelp.h"
#include "platform/sys_atomic.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"

const char kDataFileMagic[] = "//[[qZ";

namespace {

// Fixed filler of the header; readers skip it unchecked.
const char kHeaderMarker[] = "ZEK_DATA_FILE_v1.";
static_assert(sizeof kHeaderMarker == 18, "the marker is 17 characters");

const int kNameSize = 1024;   // escaped names
const int kOsPathSize = 4096;  // resolved Linux paths
const int kPrintfSize = 2048;

bool IsMemoryName(const char *name) { return name && name[0] == '?' && name[1] == '|'; }

bool Resolve(const char *escaped, char *out) { return Sys_ResolvePath(escaped, out, kOsPathSize); }

void PutLE32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

uint32_t GetLE32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

void DestroyMemFile(void *item) { delete static_cast<MemFile *>(item); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory files

MemFileStore memFiles;

MemFile::MemFile() : inUse(0), pages(nullptr), pageCount(0), size(0), position(0) {}

MemFile::~MemFile() { FreePages(); }

void MemFile::FreePages() {
  for (int32_t i = 0; i < pageCount; ++i) delete[] pages[i];
  delete[] pages;
  pages = nullptr;
  pageCount = size = position = 0;
}

// Copies n bytes to or from a page of a memory file that starts at the file position pos:
// each stored byte is the data byte XOR the low byte of its position. Up to the next wrap of
// that low byte the masks of eight bytes in a row step by 8 in every byte, so whole words go
// at a time there.
static void XorCopy(uint8_t *dst, const uint8_t *src, int n, int32_t pos) {
  int i = 0;
  while (i < n) {
    const uint32_t low = (uint32_t)(pos + i) & 0xffu;
    int run = 256 - (int)low;  // bytes up to the wrap
    if (run > n - i) run = n - i;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t mask = (uint64_t)low * 0x0101010101010101ull + 0x0706050403020100ull;
    for (int words = run / 8; words > 0; --words) {
      uint64_t word;
      memcpy(&word, src + i, 8);
      word ^= mask;
      memcpy(dst + i, &word, 8);
      mask += 0x0808080808080808ull;
      i += 8;
      run -= 8;
    }
#endif
    for (; run > 0; --run, ++i) dst[i] = src[i] ^ (uint8_t)(pos + i);
  }
}

int MemFile::Write(const void *bytes, int count) {
  if (!bytes || count <= 0) return 0;
  if (count > INT32_MAX - position) count = INT32_MAX - position;
  const uint8_t *src = static_cast<const uint8_t *>(bytes);
  int done = 0;
  while (done < count) {
    int32_t page = position / kPageSize;
    if (page == pageCount) {
      // One page more: the page array grows by one entry, the bytes never move.
      uint8_t **grown = new uint8_t *[pageCount + 1];
      for (int32_t k = 0; k < pageCount; ++k) grown[k] = pages[k];
      grown[pageCount] = new uint8_t[kPageSize];
      delete[] pages;
      pages = grown;
      ++pageCount;
    }
    const int32_t offset = position % kPageSize;
    const int n = count - done < kPageSize - offset ? count - done : kPageSize - offset;
    XorCopy(pages[page] + offset, src + done, n, position);
    done += n;
    position += n;
  }
  if (position > size) size = position;
  return count;
}

int MemFile::Read(void *buffer, int count) {
  if (!buffer || count <= 0 || position >= size) return 0;
  uint8_t *dst = static_cast<uint8_t *>(buffer);
  int done = 0;
  while (done < count && position < size) {
    const int32_t offset = position % kPageSize;
    int n = kPageSize - offset;
    if (n > count - done) n = count - done;
    if (n > size - position) n = size - position;
    XorCopy(dst + done, pages[position / kPageSize] + offset, n, position);
    done += n;
    position += n;
  }
  return done;
}

MemFileStore::MemFileStore() : files(DestroyMemFile) {}

MemFile *MemFileStore::Find(const char *name) {
  for (PtrListNode *node = files.head; node; node = node->next) {
    MemFile *mf = static_cast<MemFile *>(node->item);
    if (CompareNoCase(mf->name.Get(), name) == 0) {
      if (mf->inUse) return nullptr;
      mf->inUse = 1;
      mf->position = 0;
      return mf;
    }
  }
  return nullptr;
}

MemFile *MemFileStore::Create(const char *name, bool append) {
  if (!name) return nullptr;
  for (PtrListNode *node = files.head; node; node = node->next) {
    MemFile *mf = static_cast<MemFile *>(node->item);
    if (CompareNoCase(mf->name.Get(), name) == 0) {
      if (mf->inUse) return nullptr;
      if (append) {
        mf->position = mf->size;
      } else {
        // Emptied, but its pages are kept for the new content: a file written again and again
        // (a save's scratch copy) allocates nothing after the first time.
        mf->size = mf->position = 0;
      }
      mf->inUse = 1;
      return mf;
    }
  }
  MemFile *mf = new MemFile;
  mf->name.Assign(name);
  mf->inUse = 1;
  files.Append(mf, true);
  return mf;
}

void MemFileStore::Delete(const char *name) {
  for (PtrListNode *node = files.head; node; node = node->next) {
    MemFile *mf = static_cast<MemFile *>(node->item);
    if (!mf->inUse && CompareNoCase(mf->name.Get(), name) == 0) {
      files.Remove(mf, true);
      return;
    }
  }
}

void MemFileStore::Clear() { files.Clear(); }

void DeleteMemFile(const char *name) {
  char escaped[kNameSize];
  if (EscapePathName(name, escaped, sizeof escaped)) memFiles.Delete(escaped);
}

// ---------------------------------------------------------------------------------------------
// DataFile

DataFile::DataFile()
    : stream(nullptr), textFlag(0), kind(DATAFILE_PLAIN), readMode(0), flag(0), keyField(0), cipherId(0),
      recordedKind(0), dataStart(0), headerFound(0), lineCut(0), replace(nullptr), readFailed(0) {
  SafeCopy(version, "1.000");
  failReason[0] = 0;
}

DataFile::~DataFile() {
  Discard();
  DataFile::Close();
}

void DataFile::Discard() {
  if (replace) {
    // A compressor on the rewrite has a descriptor of its own: closed first.
    if (stream && kind != DATAFILE_PLAIN) gzclose(static_cast<gzFile>(stream));
    Sys_ReplaceAbandon(static_cast<SysReplace *>(replace));
    replace = nullptr;
    stream = nullptr;
  }
  Close();
}

void DataFile::Reset() {
  Discard();
  name.Assign("");
  kind = DATAFILE_PLAIN;
  readMode = 0;
  flag = 0;
  keyField = cipherId = 0;
  SafeCopy(version, "1.000");
  dataStart = 0;
  headerFound = 0;
  readFailed = 0;
}

bool DataFile::IsReading() { return readMode != 0; }

bool DataFile::MakeWritable(const char *fileName) {
  if (!fileName) return false;
  SysFileInfo info;
  if (!Sys_GetFileInfo(fileName, &info) || info.isFolder) return true;  // nothing there to protect
  if (!info.readOnly && Sys_IsReadWrite(fileName)) return true;
  // Only the program's own files get their read-only flag cleared.
  if (!IsInsideWorkingFolder(fileName)) return false;
  return Sys_SetWritable(fileName) && Sys_GetFileInfo(fileName, &info) && !info.readOnly &&
         Sys_IsReadWrite(fileName);
}

bool DataFile::OpenWrite(const char *fileName, int fileKind, int text, bool makeWritable, bool recordKind) {
  dataStart = 0;
  char escaped[kNameSize];
  if (!EscapePathName(fileName, escaped, sizeof escaped)) return false;
  if (makeWritable && !IsMemoryName(fileName) && !MakeWritable(escaped)) return false;
  if (IsMemoryName(fileName)) fileKind = DATAFILE_MEMORY;
  if (fileKind < DATAFILE_PLAIN || fileKind > DATAFILE_MEMORY) return false;
  Discard();
  if (recordKind) recordedKind = (uint32_t)fileKind;
  textFlag = text;

  if (fileKind == DATAFILE_MEMORY) {
    stream = memFiles.Create(escaped, false);
  } else {
    char real[kOsPathSize];
    if (!Resolve(escaped, real)) return false;
    if (fileKind == DATAFILE_PLAIN) {
      // Text files are written with bare line feeds, like everything else on this system.
      stream = fopen(real, text == 1 ? "w+" : "wb+");
    } else {
      static const char *const modes[] = {"wb1", "wb4", "wb7", "wb9"};
      stream = gzopen(real, modes[fileKind - 1]);
    }
  }
  if (!stream) return false;
  kind = fileKind;
  readMode = 0;
  name.Assign(escaped);
  return WriteHeader();
}

bool DataFile::OpenAppend(const char *fileName, int fileKind, int text, bool makeWritable) {
  dataStart = 0;
  char escaped[kNameSize];
  if (!EscapePathName(fileName, escaped, sizeof escaped)) return false;
  if (IsMemoryName(fileName)) fileKind = DATAFILE_MEMORY;
  // A gzip stream cannot be continued in place.
  if (fileKind != DATAFILE_PLAIN && fileKind != DATAFILE_MEMORY) return false;
  if (makeWritable && fileKind == DATAFILE_PLAIN && !MakeWritable(escaped)) return false;
  Discard();
  textFlag = text;
  if (fileKind == DATAFILE_MEMORY) {
    stream = memFiles.Create(escaped, true);
  } else {
    char real[kOsPathSize];
    if (!Resolve(escaped, real)) return false;
    stream = fopen(real, text == 1 ? "a+" : "ab+");
  }
  if (!stream) return false;
  kind = fileKind;
  readMode = 0;
  name.Assign(escaped);
  return true;
}

bool DataFile::OpenReplace(const char *fileName, int text, bool makeWritable, bool recordKind, bool ownerOnly,
                           bool stayInFolder, int fileKind) {
  failReason[0] = 0;
  if (IsMemoryName(fileName)) return OpenWrite(fileName, DATAFILE_MEMORY, text, false, recordKind);
  if (fileKind < DATAFILE_PLAIN || fileKind > DATAFILE_GZIP9) {
    SafeCopy(failReason, "no such kind of file");
    return false;
  }
  dataStart = 0;
  char escaped[kNameSize];
  if (!EscapePathName(fileName, escaped, sizeof escaped)) {
    SafeCopy(failReason, "the file name does not fit");
    return false;
  }
  Discard();
  // The old file's read-only flag does not stand in the way of a new file taking its place;
  // asked to make it writable, the new file simply is.
  const int mode = (ownerOnly ? SYS_REPLACE_PRIVATE : makeWritable ? SYS_REPLACE_WRITABLE : SYS_REPLACE_SHARED) |
                   (stayInFolder ? SYS_REPLACE_STAY_IN_FOLDER : 0);
  SysReplace *r = Sys_ReplaceBegin(escaped, mode, failReason, sizeof failReason);
  if (!r) return false;
  replace = r;
  kind = DATAFILE_PLAIN;
  stream = Sys_ReplaceStream(r);
  if (fileKind != DATAFILE_PLAIN) {
    // The compressor writes the temporary through a descriptor of its own; Close ends its
    // stream before the rewrite is committed.
    static const char *const modes[] = {"wb1", "wb4", "wb7", "wb9"};
    const int fd = Sys_ReplaceDescriptor(r);
    gzFile gz = fd >= 0 ? gzdopen(fd, modes[fileKind - 1]) : nullptr;
    if (!gz) {
      if (fd >= 0) Sys_CloseFile(fd);
      stream = nullptr;
      SafeCopy(failReason, "cannot start the compressed file");
      Discard();
      return false;
    }
    stream = gz;
    kind = fileKind;
  }
  if (recordKind) recordedKind = (uint32_t)kind;
  textFlag = text;
  readMode = 0;
  name.Assign(escaped);
  if (WriteHeader()) return true;
  SafeCopy(failReason, "cannot write the header");
  Discard();
  return false;
}

bool DataFile::OpenRead(const char *fileName, int text) {
  dataStart = 0;
  Discard();
  headerFound = 0;
  readFailed = 0;
  failReason[0] = 0;
  char escaped[kNameSize];
  if (!EscapePathName(fileName, escaped, sizeof escaped)) return false;
  int fileKind = IsMemoryName(fileName) ? DATAFILE_MEMORY : DATAFILE_GZIP1;
  if (fileKind == DATAFILE_MEMORY) {
    stream = memFiles.Find(escaped);
  } else {
    // Only a regular file is read: a FIFO or a device in its place would stop the program, so
    // the file is opened without waiting and its type checked on the open file. Only a file
    // that begins with the gzip magic goes through the decompressor; every other file is read
    // as it stands, without the decompressor's buffers and state. Once the program has named
    // its folders, nothing outside them is read, whatever name a file gave.
    bool notRegular = false;
    const bool inside = Sys_IsInsideContentRoots(escaped);
    const int fd = inside ? Sys_OpenRegularForRead(escaped, &notRegular) : -1;
    if (!inside && Sys_PathExists(escaped)) SafeCopy(failReason, "outside the game's folders");
    if (notRegular) SafeCopy(failReason, "not a regular file");
    static const unsigned char kGzipMagic[2] = {0x1f, 0x8b};
    if (fd >= 0 && !Sys_FileBeginsWith(fd, kGzipMagic, sizeof kGzipMagic)) fileKind = DATAFILE_PLAIN;
    if (fd >= 0) {
      stream = fileKind == DATAFILE_PLAIN ? static_cast<void *>(Sys_ReadStreamFromFile(fd))
                                          : static_cast<void *>(gzdopen(fd, "rb"));
      if (!stream) Sys_CloseFile(fd);
      else if (fileKind == DATAFILE_PLAIN) setvbuf(static_cast<FILE *>(stream), readBuffer, _IOFBF, sizeof readBuffer);
    }
  }
  if (!stream) return false;
  kind = fileKind;
  textFlag = text;
  readMode = 1;
  name.Assign(escaped);
  ReadHeader();
  return true;
}

bool DataFile::CanOpenRead(const char *fileName) {
  char escaped[kNameSize];
  if (!EscapePathName(fileName, escaped, sizeof escaped)) return false;
  if (IsMemoryName(fileName)) {
    // As MemFileStore::Find answers, without marking the file in use.
    for (PtrListNode *node = memFiles.files.head; node; node = node->next) {
      const MemFile *mf = static_cast<const MemFile *>(node->item);
      if (CompareNoCase(mf->name.Get(), escaped) == 0) return !mf->inUse;
    }
    return false;
  }
  if (!Sys_IsInsideContentRoots(escaped)) return false;
  const int fd = Sys_OpenRegularForRead(escaped, nullptr);
  if (fd < 0) return false;
  Sys_CloseFile(fd);
  return true;
}

bool DataFile::Close() {
  if (replace) {
    SysReplace *r = static_cast<SysReplace *>(replace);
    // A compressed rewrite's last bytes and its trailer are written when its stream ends; a
    // failure there (a full disk) keeps the old file.
    const bool compressed = stream && kind != DATAFILE_PLAIN;
    const int gzResult = compressed ? gzclose(static_cast<gzFile>(stream)) : Z_OK;
    const int gzError = errno;
    replace = nullptr;
    stream = nullptr;
    if (gzResult != Z_OK) {
      Sys_ReplaceAbandon(r);
      SafeFormat(failReason, sizeof failReason, "cannot write the compressed contents: %s",
                 gzResult == Z_ERRNO ? strerror(gzError) : "compression failed");
      return false;
    }
    return Sys_ReplaceCommit(r, failReason, sizeof failReason);
  }
  if (!stream) return false;
  bool ok = true;
  if (kind == DATAFILE_PLAIN) ok = fclose(static_cast<FILE *>(stream)) == 0;
  else if (kind == DATAFILE_MEMORY) static_cast<MemFile *>(stream)->inUse = 0;
  else ok = gzclose(static_cast<gzFile>(stream)) == Z_OK;
  stream = nullptr;
  return ok;
}

// A rewrite remembers why its first write failed, for the caller's message.
static void NoteWriteFailure(DataFile &file) {
  if (file.replace && !file.failReason[0]) SafeFormat(file.failReason, sizeof file.failReason, "cannot write: %s", strerror(errno));
}

int DataFile::Write(const void *bytes, int count) {
  if (!stream || !bytes || count <= 0) return 0;
  if (kind == DATAFILE_PLAIN) {
    const size_t n = fwrite(bytes, 1, (size_t)count, static_cast<FILE *>(stream));
    if (n != (size_t)count) NoteWriteFailure(*this);
    return (int)n;
  }
  if (kind == DATAFILE_MEMORY) return static_cast<MemFile *>(stream)->Write(bytes, count);
  int n = gzwrite(static_cast<gzFile>(stream), bytes, (unsigned)count);
  if (n != count && replace && !failReason[0]) {
    int code = Z_OK;
    const char *message = gzerror(static_cast<gzFile>(stream), &code);
    SafeFormat(failReason, sizeof failReason, "cannot write: %s",
               code == Z_ERRNO ? strerror(errno) : message && *message ? message : "compression failed");
  }
  return n > 0 ? n : 0;
}

// zlib keeps reading errors in the stream: a compressed stream that breaks off, lacks its end
// or fails its check sum or length is damaged, never a short file.
static void NoteReadFailure(DataFile &file) {
  int code = Z_OK;
  const char *message = gzerror(static_cast<gzFile>(file.stream), &code);
  if (code == Z_OK || file.readFailed) return;
  // zlib says a stream that ends before its end marker with a buffer error: the file was cut.
  file.readFailed = code == Z_BUF_ERROR ? 2 : 1;
  SafeFormat(file.failReason, sizeof file.failReason, "damaged compressed data (%s)",
             message && *message ? message : "read error");
}

int DataFile::Read(void *buffer, int count) {
  if (!stream || !buffer || count <= 0 || readFailed) return 0;
  if (kind == DATAFILE_PLAIN) return (int)fread(buffer, 1, (size_t)count, static_cast<FILE *>(stream));
  if (kind == DATAFILE_MEMORY) return static_cast<MemFile *>(stream)->Read(buffer, count);
  int n = gzread(static_cast<gzFile>(stream), buffer, (unsigned)count);
  if (n <= 0) NoteReadFailure(*this);
  return n > 0 ? n : 0;
}

bool DataFile::IsCompressedStream() const {
  return stream && readMode && kind != DATAFILE_PLAIN && kind != DATAFILE_MEMORY &&
         gzdirect(static_cast<gzFile>(stream)) == 0;
}

bool DataFile::CheckWhole() {
  if (!stream || readFailed) return false;
  char block[16384];
  while (Read(block, sizeof block) > 0) {
  }
  return !readFailed && Rewind();
}

bool DataFile::VPrintf(const char *format, va_list args) {
  if (!stream || !format) return false;
  if (kind == DATAFILE_PLAIN) {
    if (vfprintf(static_cast<FILE *>(stream), format, args) >= 0) return true;
    NoteWriteFailure(*this);
    return false;
  }
  char text[kPrintfSize];
  int n = vsnprintf(text, sizeof text, format, args);
  if (n <= 0) return false;
  int len = n < kPrintfSize ? n : kPrintfSize - 1;
  return Write(text, len) == len && n == len;
}

bool DataFile::Printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = VPrintf(format, args);
  va_end(args);
  return ok;
}

// The line readers of the back ends keep the line feed, so a full buffer without one is a
// line that goes on in the next call.
static char *NoteLineCut(DataFile &file, char *line, int size) {
  size_t n = line ? strlen(line) : 0;
  file.lineCut = n + 1 == (size_t)size && line[n - 1] != '\n';
  return line;
}

char *DataFile::ReadLine(char *buffer, int size) {
  lineCut = 0;
  if (!stream || !buffer || size < 2 || readFailed) return nullptr;
  if (kind == DATAFILE_PLAIN) return NoteLineCut(*this, fgets(buffer, size, static_cast<FILE *>(stream)), size);
  if (kind != DATAFILE_MEMORY) {
    char *line = gzgets(static_cast<gzFile>(stream), buffer, size);
    NoteReadFailure(*this);
    // A line that ran into the damage is not handed out either.
    return readFailed ? nullptr : NoteLineCut(*this, line, size);
  }

  MemFile *mf = static_cast<MemFile *>(stream);
  if (mf->position >= mf->size) return nullptr;
  int len = 0;
  for (;;) {
    int space = size - 1 - len;
    int chunk = space < 128 ? space : 128;  // most text lines fit one piece
    if (chunk <= 0) break;
    int n = mf->Read(buffer + len, chunk);
    if (n <= 0) break;
    char *lf = static_cast<char *>(memchr(buffer + len, '\n', (size_t)n));
    if (lf) {
      int keep = (int)(lf - buffer) + 1;
      mf->position -= (len + n) - keep;  // give back what follows the line feed
      len = keep;
      break;
    }
    len += n;
  }
  buffer[len] = 0;
  return NoteLineCut(*this, buffer, size);
}

bool DataFile::WriteString(const char *text) {
  if (!stream || !text) return false;
  if (kind == DATAFILE_PLAIN) {
    if (fputs(text, static_cast<FILE *>(stream)) >= 0) return true;
    NoteWriteFailure(*this);
    return false;
  }
  if (kind == DATAFILE_MEMORY) {
    int n = (int)strlen(text);
    return n == 0 || static_cast<MemFile *>(stream)->Write(text, n) == n;
  }
  return gzputs(static_cast<gzFile>(stream), text) >= 0;
}

bool DataFile::Rewind() {
  if (!stream) return false;
  if (kind == DATAFILE_PLAIN) return fseek(static_cast<FILE *>(stream), dataStart, SEEK_SET) == 0;
  if (kind == DATAFILE_MEMORY) {
    static_cast<MemFile *>(stream)->position = dataStart;
    return true;
  }
  return gzseek(static_cast<gzFile>(stream), dataStart, SEEK_SET) == dataStart;
}

bool DataFile::SeekEnd() {
  if (!stream) return false;
  if (kind == DATAFILE_PLAIN) return fseek(static_cast<FILE *>(stream), 0, SEEK_END) == 0;
  if (kind == DATAFILE_MEMORY) {
    MemFile *mf = static_cast<MemFile *>(stream);
    mf->position = mf->size;
    return true;
  }
  return false;  // gzip streams cannot seek from their end
}

int DataFile::Seek(int position) {
  if (!stream) return -1;
  if (kind == DATAFILE_PLAIN) return fseek(static_cast<FILE *>(stream), position, SEEK_SET) == 0 ? position : -1;
  if (kind == DATAFILE_MEMORY) {
    MemFile *mf = static_cast<MemFile *>(stream);
    mf->position = position < 0 ? 0 : (position > mf->size ? mf->size : position);
    return 0;
  }
  if (position < 0) return -1;
  return (int)gzseek(static_cast<gzFile>(stream), position, SEEK_SET);
}

int DataFile::Skip(int count) {
  if (!stream) return -1;
  if (kind == DATAFILE_PLAIN) return fseek(static_cast<FILE *>(stream), count, SEEK_CUR) == 0 ? 0 : -1;
  if (kind == DATAFILE_MEMORY) {
    MemFile *mf = static_cast<MemFile *>(stream);
    int64_t p = (int64_t)mf->position + count;
    if (p > mf->size) p = mf->size;
    if (p < dataStart) p = dataStart;
    mf->position = (int32_t)p;
    return 0;
  }
  return (int)gzseek(static_cast<gzFile>(stream), count, SEEK_CUR);
}

int DataFile::Tell() {
  if (!stream) return -1;
  if (kind == DATAFILE_PLAIN) return (int)ftell(static_cast<FILE *>(stream));
  if (kind == DATAFILE_MEMORY) return static_cast<MemFile *>(stream)->position;
  return (int)gztell(static_cast<gzFile>(stream));
}

bool DataFile::WriteHeader() {
  uint8_t numbers[12];
  PutLE32(numbers, cipherId);
  PutLE32(numbers + 4, keyField);
  PutLE32(numbers + 8, recordedKind);
  int versionLen = (int)strlen(version);
  bool ok = Write(kDataFileMagic, 6) == 6 && Write(textFlag == 1 ? "a" : "b", 1) == 1 &&
            Write(version, versionLen) == versionLen && Write(flag ? "b" : "f", 1) == 1 &&
            Write(kHeaderMarker, 17) == 17 && Write(numbers, 12) == 12 && WriteString("]]\n");
  dataStart = Tell();
  return ok;
}

bool DataFile::ReadHeader() {
  char buf[32];
  headerFound = 0;
  dataStart = 0;
  if (!ReadLine(buf, 7) || strcmp(buf, kDataFileMagic) != 0) {
    Rewind();
    return false;
  }
  char mode[2], ver[6], flagChar[2], marker[18], end[5];
  uint8_t numbers[12];
  // A file cut short inside the header is read as plain data from its start.
  if (!ReadLine(mode, 2) || !ReadLine(ver, 6) || !ReadLine(flagChar, 2) || !ReadLine(marker, 18) ||
      Read(numbers, 12) != 12 || !ReadLine(end, 5)) {
    Rewind();
    return false;
  }
  textFlag = mode[0] == 'a' ? 1 : 0;
  SafeCopy(version, ver);
  flag = flagChar[0] == 'b' ? 1 : 0;
  cipherId = GetLE32(numbers);
  keyField = GetLE32(numbers + 4);
  recordedKind = GetLE32(numbers + 8);
  dataStart = Tell();
  headerFound = 1;
  return true;
}
