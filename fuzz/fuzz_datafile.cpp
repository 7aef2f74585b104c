// Data files: the input is a file met on disk (plain, or gzip when its bytes are gzip data) and
// the same bytes as a memory file. Both are opened for reading, which looks for the header,
// then read by lines, by blocks and with seeks. Plain bytes must read the same from both
// back ends. The input written as the content of a data file through every back end must
// also read back unchanged.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/datafile.h"
#include "fuzz/fuzz_common.h"

namespace {

const char kDiskName[] = "FUZZ.DAT";
const char kMemName[] = "?|FUZZ.DAT";

// Everything one open shows of the file, to compare the back ends.
struct Seen {
  bool headerFound;
  int dataStart;
  uint32_t cipherId, keyField, recordedKind;
  std::string version;
  std::string lines;   // ReadLine results, each closed by '|' and its length
  std::string blocks;  // Read results after a rewind
};

// Each call that gives a line uses up at least one byte of the content, so there are at most
// as many calls as bytes (unpacked gzip data is far larger than its input: limit is then wide).
void ReadLines(DataFile &file, int bufferSize, size_t limit, std::string *out) {
  char buffer[600];
  size_t calls = 0;
  while (char *got = file.ReadLine(buffer, bufferSize)) {
    if (got != buffer) Fuzz_Fail("ReadLine: result outside the buffer");
    size_t n = strnlen(buffer, (size_t)bufferSize);
    if (n >= (size_t)bufferSize) Fuzz_Fail("ReadLine: line not terminated inside the buffer");
    if (++calls > limit) Fuzz_Fail("ReadLine does not come to the end");
    if (out) {
      out->append(buffer, n);
      out->push_back('|');
    }
  }
}

bool IsGzipLike(const uint8_t *data, size_t size) { return size >= 2 && data[0] == 0x1f && data[1] == 0x8b; }

void Examine(const char *name, const uint8_t *data, size_t size, Seen *seen) {
  size_t limit = IsGzipLike(data, size) ? (size_t)1 << 26 : size + 1;
  DataFile file;
  if (!file.OpenRead(name, 1)) Fuzz_Fail("cannot open the stored input");
  seen->headerFound = file.headerFound != 0;
  seen->dataStart = file.dataStart;
  seen->cipherId = file.cipherId;
  seen->keyField = file.keyField;
  seen->recordedKind = file.recordedKind;
  seen->version = file.version;
  if (!file.headerFound && file.dataStart != 0) Fuzz_Fail("OpenRead: data start without a header");
  if (strnlen(file.version, sizeof file.version) >= sizeof file.version) Fuzz_Fail("OpenRead: version not terminated");
  if (file.Tell() != file.dataStart) Fuzz_Fail("OpenRead: not at the data start");

  ReadLines(file, 300, limit, &seen->lines);
  // Damaged gzip data may refuse to go back; that is an answer, and nothing more is read.
  if (!file.Rewind()) return;
  if (!IsGzipLike(data, size)) ReadLines(file, 2, limit, nullptr);  // a character a call
  if (!file.Rewind()) return;
  ReadLines(file, 7, limit, nullptr);

  if (!file.Rewind()) return;
  uint8_t block[97];
  size_t total = 0;
  for (;;) {
    int got = file.Read(block, sizeof block);
    if (got < 0 || got > (int)sizeof block) Fuzz_Fail("Read: count out of range");
    if (got == 0) break;
    seen->blocks.append(reinterpret_cast<char *>(block), (size_t)got);
    total += (size_t)got;
    if (total > (size_t)1 << 24) Fuzz_Fail("Read does not come to the end");
  }

  // Moves the program makes: skip over a part, go back to an absolute place, read again.
  if (size >= 4) {
    int where = data[size - 1] % (int)(size + 1);
    file.Rewind();
    file.Skip(where);
    file.Read(block, 3);
    file.Seek(where);
    file.Read(block, sizeof block);
    file.Skip(-where);
    file.Read(block, 1);
    file.Tell();
  }
  file.Close();
}

// Writes the bytes as a data file of that kind and reads them back from after the header.
void RoundTrip(const char *name, int kind, const uint8_t *data, size_t size) {
  Fuzz_RemoveFile(name);  // rewriting a file in place makes the file system flush it at close
  DataFile out;
  if (!out.OpenWrite(name, kind, 0, false, true)) Fuzz_Fail("OpenWrite failed in a writable folder");
  if (size && out.Write(data, (int)size) != (int)size) Fuzz_Fail("Write wrote less");
  if (!out.Close()) Fuzz_Fail("Close failed after writing");

  DataFile in;
  if (!in.OpenRead(name, 0)) Fuzz_Fail("cannot open the file just written");
  if (!in.headerFound || in.recordedKind != (uint32_t)kind) Fuzz_Fail("the header just written is not found");
  const std::string back = Fuzz_ReadRest(in, 512);
  Fuzz_CheckRoundTrip(std::string(reinterpret_cast<const char *>(data), size), back, "a written data file reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile(kDiskName, data, size)) Fuzz_Fail("cannot store the input on disk");
  if (!Fuzz_WriteMemFile(kMemName, data, size)) Fuzz_Fail("cannot store the input in memory");
  Seen disk, memory;
  Examine(kDiskName, data, size, &disk);
  Examine(kMemName, data, size, &memory);

  // The gzip reader unpacks what starts like gzip data; anything else must read alike.
  if (!IsGzipLike(data, size)) {
    if (disk.headerFound != memory.headerFound || disk.dataStart != memory.dataStart ||
        disk.cipherId != memory.cipherId || disk.keyField != memory.keyField ||
        disk.recordedKind != memory.recordedKind || disk.version != memory.version)
      Fuzz_Fail("the back ends disagree about the header");
    if (disk.lines != memory.lines) Fuzz_Fail("the back ends read different lines");
    if (disk.blocks != memory.blocks) Fuzz_Fail("the back ends read different bytes");
  }

  RoundTrip("OUT.DAT", DATAFILE_PLAIN, data, size);
  RoundTrip("OUT.GZ", DATAFILE_GZIP1, data, size);
  RoundTrip("?|OUT.DAT", DATAFILE_MEMORY, data, size);
  return 0;
}
