// MAS archives: read-only containers of named files, each stored plainly or zlib-compressed.
// The directory is read once at open; entries are extracted into memory on demand. A damaged
// or hostile archive is refused with the engine's last error, never read past its buffers.
//
// Layout (little-endian 32-bit words): "VORTELMAS10\0", archive flags, entry count n, a spare
// word; n directory records of 256 bytes (flags, offset from the data area, size, stored size,
// 236-byte zero-terminated base name, spare word); then the data area.
#pragma once
#include <cstdint>
#include <cstdio>

struct FileBlock;

enum {
  MAS_HEADER_SIZE = 24,
  MAS_ENTRY_SIZE = 256,
  MAS_NAME_SIZE = 236,
  MAS_ENTRY_COMPRESSED = 0x10,  // stored bytes are zlib data
  MAS_SECOND_LIST = 8,          // added to the flags of archives in the second list
};

extern const char MAS_MAGIC[12];

struct MasEntry {
  uint32_t flags;
  uint32_t offset;      // from the start of the data area
  uint32_t size;        // bytes after decompression
  uint32_t storedSize;  // bytes in the archive
  char name[MAS_NAME_SIZE + 1];  // always terminated, even when the record's name was not
  uint32_t spare;
};

class MasFile {
public:
  uint32_t flags;
  char magic[12];
  FILE *file;
  char path[256];       // upper-cased, as opened
  uint32_t count;
  uint32_t dataOffset;
  int current;          // index of the last located entry, -1 none
  MasEntry *entries;    // owned
  uint64_t fileSize;

  MasFile();  // closed; clears the engine's last error
  ~MasFile();
  MasFile(const MasFile &) = delete;
  MasFile &operator=(const MasFile &) = delete;

  // Opens the archive by name, else along the search paths, and reads its directory.
  int Open(const char *path);
  // The index of the first entry named as the path's base name (case ignored), or -1.
  int Find(const char *path) const;
  // Makes the entry current and seeks to its stored bytes; -2 when there is none.
  int Locate(const char *path);
  // A new block holding the entry's bytes (the caller deletes it), or null with the error.
  FileBlock *ReadFile(const char *path);
  void Close();

  int EntryCount() const { return (int)count; }
  const MasEntry *GetEntry(int index) const;  // null out of range
};

// One file for WriteMasFile.
struct MasPackItem {
  const char *name;  // stored as its base name (at most 235 characters)
  const void *data;
  uint32_t size;
};

// Writes an archive of the items in the layout above; compress stores each entry as zlib
// data. 0, or -1 with the engine's last error.
int WriteMasFile(const char *path, const MasPackItem *items, int count, bool compress);
