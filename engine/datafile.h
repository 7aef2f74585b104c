// The one file stream of the program. One object reads or writes one file through one of
// three back ends: a plain disk file, a gzip-compressed disk file, or a named file held in
// memory (names beginning "?|"). Every file written through it starts with a short header
// (mode, version, flag, cipher id, key, recorded kind); reading finds the header and starts
// after it, and a file without it is read from its first byte. Names are escaped before use.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "engine/list.h"
#include "engine/str.h"

// Back ends (the "kind" of an open file).
enum DataFileKind {
  DATAFILE_PLAIN = 0,
  DATAFILE_GZIP1 = 1,  // gzip levels 1, 4, 7 and 9
  DATAFILE_GZIP4 = 2,
  DATAFILE_GZIP7 = 3,
  DATAFILE_GZIP9 = 4,
  DATAFILE_MEMORY = 5,
};

const int kDataFileHeaderSize = 45;  // with the five-character version text
extern const char kDataFileMagic[];  // "//[[qZ"

// A file held in memory in 4096-byte pages; byte i is stored XOR the low eight bits of i.
class MemFile {
public:
  static const int kPageSize = 4096;
  uint8_t inUse;
  DynString name;  // escaped; compared without regard to case
  uint8_t **pages;
  int32_t pageCount;
  int32_t size;      // one past the highest byte ever written
  int32_t position;

  MemFile();
  ~MemFile();
  MemFile(const MemFile &) = delete;
  MemFile &operator=(const MemFile &) = delete;
  int Write(const void *bytes, int count);  // at the position; count
  int Read(void *buffer, int count);        // at the position; bytes read, never past the size
  void FreePages();                         // empty file, position 0
};

// Every memory file of the run.
class MemFileStore {
public:
  PtrList files;  // owned MemFile objects

  MemFileStore();
  MemFile *Find(const char *name);                // marked in use, position 0; null if absent or in use
  MemFile *Create(const char *name, bool append);  // empties (or keeps, appending); null if in use
  void Delete(const char *name);                   // the first of that name not in use
  void Clear();
};

extern MemFileStore memFiles;

// Escapes the name and deletes that memory file.
void DeleteMemFile(const char *name);

class DataFile {
public:
  void *stream;          // FILE*, gzFile or MemFile*; null when closed
  DynString name;        // the escaped name the file was opened under
  int32_t textFlag;      // 1: text content ("a" in the header)
  int32_t kind;          // DataFileKind
  uint8_t readMode;      // 1 after an open for reading
  char version[32];      // "1.000" unless a header said otherwise
  uint8_t flag;          // "b" in the header when set, "f" when clear
  uint32_t keyField;     // 0 for plain data files; the key of enciphered files
  uint32_t cipherId;     // 0 for plain data files
  uint32_t recordedKind; // 0 unless the writer asked for the kind to be recorded
  int32_t dataStart;     // position of the first byte after the header
  uint8_t headerFound;   // the last open for reading found a header
  uint8_t lineCut;       // the last ReadLine filled its buffer before the line ended
  void *replace;         // the unfinished rewrite of OpenReplace; null otherwise
  char failReason[160];  // why the last OpenReplace, the Close of a rewrite or a read failed
  uint8_t readFailed;    // the stream broke off: 1 damaged, 2 cut short compressed data (see failReason)
  // The buffer of a plain disk file opened for reading: files are opened by the hundred while
  // a session loads, and each open would otherwise allocate one.
  char readBuffer[4096];

  DataFile();
  virtual ~DataFile();
  DataFile(const DataFile &) = delete;
  DataFile &operator=(const DataFile &) = delete;

  virtual void Reset();  // closes; back to the state of a new object (text flag, recorded kind kept)
  virtual bool IsReading();
  // Creates the file and writes the header. A "?|" name always makes a memory file.
  virtual bool OpenWrite(const char *fileName, int fileKind, int text, bool makeWritable, bool recordKind);
  // Opens a plain or memory file for appending (no header written). Compressed kinds are refused.
  virtual bool OpenAppend(const char *fileName, int fileKind, int text, bool makeWritable);
  // Starts a rewrite of a file: what is written goes to a new file beside it, which takes
  // the old one's place only when Close succeeds (every write, the flush to the disk and the
  // close checked). Until then, and whenever the rewrite fails, the old file stays exactly as
  // it was. A symbolic link keeps pointing to its target, which is what is rewritten.
  // Discard, Reset, another open and the destructor give an unfinished rewrite up. A "?|" name
  // writes a memory file as OpenWrite does. makeWritable: the new file may be written by its
  // owner even when the old one was read-only. failReason tells why it failed. stayInFolder: a
  // symbolic link in the file's place is followed only to a file of the same folder; any other
  // link is itself replaced and what it points at stays untouched. fileKind: the new file may
  // also be written compressed (a gzip kind), with the same guarantees.
  bool OpenReplace(const char *fileName, int text, bool makeWritable, bool recordKind, bool ownerOnly = false,
                   bool stayInFolder = false, int fileKind = DATAFILE_PLAIN);
  // Closes; an unfinished rewrite is given up and the old file kept.
  void Discard();
  // Opens for reading (plain and compressed alike) and reads the header if there is one. Only
  // a regular file inside the program's folders (Sys_SetContentRoots, when set) is opened;
  // failReason tells why another was not.
  virtual bool OpenRead(const char *fileName, int text);
  // True when OpenRead would open the file; nothing is opened as a stream and nothing read.
  // For the searches that only ask where a file is.
  static bool CanOpenRead(const char *fileName);
  // True when a stream was open and closed cleanly; a rewrite is then in place.
  virtual bool Close();
  virtual int Write(const void *bytes, int count);    // bytes written
  virtual int Read(void *buffer, int count);          // bytes read, 0 at the end
  virtual bool VPrintf(const char *format, va_list args);
  // Reads at most size - 1 characters, up to and including a line feed; null at the end.
  virtual char *ReadLine(char *buffer, int size);
  virtual bool WriteString(const char *text);
  virtual bool Rewind();                              // back to the data start
  virtual bool SeekEnd();                             // false for compressed files
  // Absolute position (header included). Plain: the position or -1; compressed: the new
  // position or -1; memory: 0 (clamped to the size).
  virtual int Seek(int position);
  // Relative move. Plain: 0 or -1; compressed: the new position or -1; memory: 0 (clamped
  // between the data start and the size).
  virtual int Skip(int count);

  // Formatted write; compressed and memory files take at most 2047 characters.
  bool Printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  int Tell();                 // position in the (uncompressed) stream
  bool ReadHeader();
  bool WriteHeader();
  bool IsOpen() const { return stream != nullptr; }
  // True once a read met damaged compressed data (a broken stream, a missing end, a wrong check
  // sum or length): what was read is not the file's whole content, and a loader must treat the
  // load as failed. Reads after it give nothing.
  bool ReadFailed() const { return readFailed != 0; }
  // The failed stream ended before its end: a file cut short rather than one with bad bytes.
  bool ReadCut() const { return readFailed == 2; }
  // True for a disk file opened for reading whose content is gzip-compressed.
  bool IsCompressedStream() const;
  // Reads the rest of the stream and goes back to the data start: false when the stream cannot
  // be read to its end (ReadFailed then holds). For loaders that must not apply half a file.
  bool CheckWhole();
  // True when the file is absent or may be read and written, or was made writable. Read-only
  // flags are cleared only on files below the working folder.
  static bool MakeWritable(const char *fileName);
};
