/*
 * Reads and writes MAS archives. Open checks the header and the directory's extent against the
 * file's real length, then loads the directory into entries. Find and GetEntry answer from that
 * table alone, while ReadFile goes through Locate, which sets current and the shared file
 * position, so two reads on one MasFile must not overlap. WriteMasFile does not use the class: it
 * builds the directory in memory before it creates the output. Open, Locate, ReadFile and
 * WriteMasFile leave their failures in the engine's last error.
 */
#include "engine/masfile.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "engine/engine.h"
#include "engine/str.h"

// The closing zero belongs to the signature, so Open compares all 12 bytes. The extern declaration
// in the header gives this const external linkage.
const char MAS_MAGIC[12] = {'V', 'O', 'R', 'T', 'E', 'L', 'M', 'A', 'S', '1', '0', '\0'};

// zlib's deflate never packs better than about 1032 to 1; a directory claiming more is lying.
static const uint64_t MAX_INFLATE_RATIO = 1032;

// Builds the word byte by byte, so host byte order and the alignment of p do not matter: bytes
// 0x10, 0x01, 0, 0 give 0x110. The casts come before the shifts because p[3] << 24 could overflow
// a signed int.
static uint32_t MasfileGetU32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void MasfilePutU32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

MasFile::MasFile()
    : flags(0), file(nullptr), count(0), dataOffset(0), current(-1), entries(nullptr), fileSize(0) {
  ClearEngineError();
  memcpy(magic, MAS_MAGIC, sizeof magic);
  path[0] = '\0';
}

MasFile::~MasFile() { Close(); }

// Can be called repeatedly. path and flags keep their values; Open relies on that when it closes a
// refused file and then names it in the message.
void MasFile::Close() {
  if (file) fclose(file);
  file = nullptr;
  free(entries);
  entries = nullptr;
  count = 0;
  dataOffset = 0;
  current = -1;
  fileSize = 0;
}

int MasFile::Open(const char *name) {
  Close();
  if (!name || !name[0] || !CopyIfFits(path, sizeof path, name)) {
    path[0] = '\0';
    SetEngineError(ENGINE_FAILURE, "Invalid MAS file name for %s", name ? name : "(null)");
    return ENGINE_FAILURE;
  }
  // Only ASCII letters change, whatever the locale. The lookup below gets the name as given; path
  // serves the messages here.
  for (char *c = path; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');

  file = Engine::OpenAlongSearchPaths(name, nullptr, 0);  // as spelt: see OpenAlongSearchPaths
  if (!file) {
    SetEngineError(ENGINE_NOT_FOUND, "Could not locate MAS file %s", path);
    return ENGINE_NOT_FOUND;
  }
  // end stays -1 when the length cannot be taken or the rewind fails; got is then 0 and the file
  // is refused below.
  long end = -1;
  if (fseek(file, 0, SEEK_END) == 0) end = ftell(file);
  if (end < 0 || fseek(file, 0, SEEK_SET) != 0) end = -1;

  uint8_t header[MAS_HEADER_SIZE];
  const size_t got = end < 0 ? 0 : fread(header, 1, sizeof header, file);
  // Twelve bytes are enough for this test. A file with the right signature that ends inside the
  // 24-byte header is reported as a damaged directory instead.
  if (got < sizeof magic || memcmp(header, magic, sizeof magic) != 0) {
    Close();
    SetEngineError(ENGINE_FAILURE, "Wrong MAS file version for %s", path);
    return ENGINE_FAILURE;
  }
  const uint32_t n = MasfileGetU32(header + 16);
  // Worked out in 64 bits because n comes from the file. Three entries give 24 + 3 * 256 = 792,
  // but n = 0x01000000 gives 4294967320, which would wrap to 24 in 32 bits and pass the check.
  // Testing this before the calloc also limits the allocation by the file's length.
  const uint64_t directoryEnd = (uint64_t)MAS_HEADER_SIZE + (uint64_t)MAS_ENTRY_SIZE * n;
  if (got < sizeof header || directoryEnd > (uint64_t)end || directoryEnd > 0xFFFFFFFFull) {
    Close();
    SetEngineError(ENGINE_FAILURE, "Damaged directory in MAS file %s", path);
    return ENGINE_FAILURE;
  }
  flags = MasfileGetU32(header + 12);
  fileSize = (uint64_t)end;

  // At least one element is requested, since calloc of zero elements may return null.
  entries = static_cast<MasEntry *>(calloc(n ? n : 1, sizeof(MasEntry)));
  uint8_t record[MAS_ENTRY_SIZE];
  for (uint32_t i = 0; i < n; i++) {
    if (fread(record, 1, sizeof record, file) != sizeof record) {
      Close();
      SetEngineError(ENGINE_FAILURE, "Damaged directory in MAS file %s", path);
      return ENGINE_FAILURE;
    }
    MasEntry &e = entries[i];
    e.flags = MasfileGetU32(record);
    e.offset = MasfileGetU32(record + 4);
    e.size = MasfileGetU32(record + 8);
    e.storedSize = MasfileGetU32(record + 12);
    memcpy(e.name, record + 16, MAS_NAME_SIZE);
    e.name[MAS_NAME_SIZE] = '\0';  // a name filling its field ends there
    e.spare = MasfileGetU32(record + 252);
  }
  // Set only after the last record is read, so Find and GetEntry cannot see a partly filled table.
  count = n;
  dataOffset = (uint32_t)directoryEnd;
  return ENGINE_OK;
}

// The pointer leads into entries and is invalid after the next Close or Open.
const MasEntry *MasFile::GetEntry(int index) const {
  if (index < 0 || (uint32_t)index >= count) return nullptr;
  return &entries[index];
}

// Scans in directory order, so of two entries with the same name only the first can be reached by
// name.
int MasFile::Find(const char *name) const {
  if (!name) return -1;
  const char *base = GetFileNamePart(name);
  for (uint32_t i = 0; i < count; i++)
    if (CompareNoCase(entries[i].name, base) == 0) return (int)i;
  return -1;
}

int MasFile::Locate(const char *name) {
  const int i = Find(name);
  if (i < 0 || !file) {
    SetEngineError(ENGINE_NOT_FOUND, "Could not locate %s in MAS file %s", name ? name : "(null)", path);
    return ENGINE_NOT_FOUND;
  }
  // Reached only on success; after a miss current still names the previously located entry.
  current = i;
  // Entry offsets count from the data area: with three entries it starts at 792, so an entry at
  // offset 100 begins at byte 892.
  fseek(file, (long)((uint64_t)dataOffset + entries[i].offset), SEEK_SET);
  return ENGINE_OK;
}

// Locate leaves the file at the entry's stored bytes, so the reads below need no seek. Sizes taken
// from the directory are tested before memory is allocated from them.
FileBlock *MasFile::ReadFile(const char *name) {
  if (Locate(name) != 0) return nullptr;
  const MasEntry &e = entries[current];
  const uint64_t start = (uint64_t)dataOffset + e.offset;
  uint8_t *out = nullptr;

  if (e.flags & MAS_ENTRY_COMPRESSED) {
    if (start + e.storedSize > fileSize) {
      SetEngineError(ENGINE_FAILURE, "Error reading compressed file %s from MAS file %s", name, path);
      return nullptr;
    }
    // Bounds the output allocation by what the stored bytes could yield: 10 stored bytes allow at
    // most 10 * 1032 + 1024 = 11344.
    if ((uint64_t)e.size > (uint64_t)e.storedSize * MAX_INFLATE_RATIO + 1024) {
      SetEngineError(ENGINE_FAILURE, "Error decompressing file %s from MAS file %s", name, path);
      return nullptr;
    }
    uint8_t *work = static_cast<uint8_t *>(malloc(e.storedSize ? e.storedSize : 1));
    if (fread(work, 1, e.storedSize, file) != e.storedSize) {
      free(work);
      SetEngineError(ENGINE_FAILURE, "Error reading compressed file %s from MAS file %s", name, path);
      return nullptr;
    }
    out = static_cast<uint8_t *>(malloc((size_t)e.size + 1));
    // Goes in as the room in out and comes back as the number of bytes written.
    uLongf produced = e.size;
    const int z = uncompress(out, &produced, work, e.storedSize);
    free(work);
    if (z != Z_OK || produced != e.size) {  // short output is as damaged as a zlib error
      free(out);
      SetEngineError(ENGINE_FAILURE, "Error decompressing file %s from MAS file %s", name, path);
      return nullptr;
    }
  } else {
    if (start + e.size > fileSize) {
      SetEngineError(ENGINE_FAILURE, "Error reading file %s from MAS file %s", name, path);
      return nullptr;
    }
    out = static_cast<uint8_t *>(malloc((size_t)e.size + 1));
    if (fread(out, 1, e.size, file) != e.size) {
      free(out);
      SetEngineError(ENGINE_FAILURE, "Error reading file %s from MAS file %s", name, path);
      return nullptr;
    }
  }
  // Both branches allocate one byte more than the entry for this zero, so text can be read as a C
  // string. It is not counted in size.
  out[e.size] = 0;
  FileBlock *block = new FileBlock;
  block->data = out;
  block->size = e.size;
  return block;
}

// Every item is checked and, if asked, compressed before the output is opened, so a bad item
// leaves an existing file of that name untouched.
int WriteMasFile(const char *path, const MasPackItem *items, int count, bool compress) {
  if (count < 0 || (!items && count > 0)) {
    SetEngineError(ENGINE_FAILURE, "Invalid MAS file contents for %s", path ? path : "(null)");
    return ENGINE_FAILURE;
  }
  const uint64_t dataStart = (uint64_t)MAS_HEADER_SIZE + (uint64_t)MAS_ENTRY_SIZE * (uint64_t)count;
  // The extra element keeps the requests above zero bytes for an empty archive. The zero fill
  // matters too: it pads names and spare words, and leaves stored[i] null wherever nothing was
  // compressed, so the cleanup can free every slot.
  uint8_t *directory = static_cast<uint8_t *>(calloc((size_t)count + 1, MAS_ENTRY_SIZE));
  uint8_t **stored = static_cast<uint8_t **>(calloc((size_t)count + 1, sizeof(uint8_t *)));
  uint32_t *storedSize = static_cast<uint32_t *>(calloc((size_t)count + 1, sizeof(uint32_t)));
  int result = ENGINE_OK;
  uint64_t offset = 0;

  for (int i = 0; i < count && result == ENGINE_OK; i++) {
    const MasPackItem &item = items[i];
    const char *base = GetFileNamePart(item.name ? item.name : "");
    if (!base[0] || strlen(base) >= MAS_NAME_SIZE) {
      SetEngineError(ENGINE_FAILURE, "Invalid MAS entry name %s", item.name ? item.name : "(null)");
      result = ENGINE_FAILURE;
      break;
    }
    uint32_t entryFlags = 0;
    if (compress) {
      // compressBound gives the worst case, so the buffer is large enough; compress2 then lowers
      // packed to the real size.
      uLongf packed = compressBound(item.size);
      stored[i] = static_cast<uint8_t *>(malloc(packed ? packed : 1));
      if (compress2(stored[i], &packed, static_cast<const Bytef *>(item.data), item.size, Z_BEST_COMPRESSION) !=
          Z_OK) {
        SetEngineError(ENGINE_FAILURE, "Error compressing %s for MAS file %s", base, path);
        result = ENGINE_FAILURE;
        break;
      }
      storedSize[i] = (uint32_t)packed;
      entryFlags = MAS_ENTRY_COMPRESSED;
    } else {
      storedSize[i] = item.size;
    }
    // Keeps the end of the archive within 32 bits, the limit Open places on the directory and the
    // width of the stored offsets.
    if (dataStart + offset + storedSize[i] > 0xFFFFFFFFull) {
      SetEngineError(ENGINE_FAILURE, "MAS file %s would be too large", path);
      result = ENGINE_FAILURE;
      break;
    }
    uint8_t *rec = directory + (size_t)i * MAS_ENTRY_SIZE;
    MasfilePutU32(rec, entryFlags);
    // Entries lie back to back: stored sizes 100 and 50 get offsets 0 and 100. The write loop
    // below must therefore keep the same item order.
    MasfilePutU32(rec + 4, (uint32_t)offset);
    MasfilePutU32(rec + 8, item.size);
    MasfilePutU32(rec + 12, storedSize[i]);
    // The length check leaves at least one zero of the 236-byte field after the name.
    memcpy(rec + 16, base, strlen(base));
    offset += storedSize[i];
  }

  FILE *fp = nullptr;
  if (result == ENGINE_OK) {
    fp = OpenProgramFile(path, "wb");
    if (!fp) {
      SetEngineError(ENGINE_FAILURE, "Could not create MAS file %s", path ? path : "(null)");
      result = ENGINE_FAILURE;
    }
  }
  if (result == ENGINE_OK) {
    // The archive flags and the spare word stay zero.
    uint8_t header[MAS_HEADER_SIZE] = {};
    memcpy(header, MAS_MAGIC, sizeof MAS_MAGIC);
    MasfilePutU32(header + 16, (uint32_t)count);
    bool ok = fwrite(header, 1, sizeof header, fp) == sizeof header &&
              fwrite(directory, MAS_ENTRY_SIZE, (size_t)count, fp) == (size_t)count;
    for (int i = 0; ok && i < count; i++) {
      const void *bytes = compress ? stored[i] : items[i].data;
      ok = storedSize[i] == 0 || fwrite(bytes, 1, storedSize[i], fp) == storedSize[i];
    }
    // Closing flushes buffered data, so a full disk may show up only here. It runs after a failed
    // write too, to release the handle.
    if (fclose(fp) != 0) ok = false;
    if (!ok) {
      SetEngineError(ENGINE_FAILURE, "Error writing MAS file %s", path);
      result = ENGINE_FAILURE;
    }
  }
  for (int i = 0; i < count; i++) free(stored[i]);
  free(stored);
  free(storedSize);
  free(directory);
  return result;
}
