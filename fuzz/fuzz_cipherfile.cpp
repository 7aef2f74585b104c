// Enciphered data files: the input is a file opened with the default key, as the program's
// readers of enciphered files open theirs, from disk and from memory. A header with that key
// makes the rest deciphered; anything else reads plainly. Both back ends must agree, and the
// input written as the content of a new enciphered file must read back unchanged.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/cipher.h"
#include "fuzz/fuzz_common.h"

namespace {

const char kDiskName[] = "FUZZ.CDF";
const char kMemName[] = "?|FUZZ.CDF";

bool IsGzipLike(const uint8_t *data, size_t size) { return size >= 2 && data[0] == 0x1f && data[1] == 0x8b; }

// Each call that gives a line uses up at least one byte of the content, so there are at most
// as many calls as bytes (unpacked gzip data is far larger than its input: limit is then wide).
void ReadLines(CipherFile &file, int bufferSize, size_t limit, std::string *out) {
  char buffer[CIPHERFILE_BLOCK_SIZE * 2];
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

// What one open shows: the lines, then every byte after a rewind.
std::string Examine(const char *name, const uint8_t *data, size_t size, bool *enciphered) {
  bool gzipLike = IsGzipLike(data, size);
  size_t limit = gzipLike ? (size_t)1 << 26 : size + 1;
  CipherFile file;
  if (!file.OpenRead(name, (uint32_t)Cipher_DefaultKey())) Fuzz_Fail("cannot open the stored input");
  *enciphered = file.enciphered != 0;
  std::string seen;
  ReadLines(file, 300, limit, &seen);
  // Damaged gzip data may refuse to go back; that is an answer, and nothing more is read.
  if (!file.Rewind()) return seen;
  if (!gzipLike) ReadLines(file, 2, limit, nullptr);  // a character a call
  if (!file.Rewind()) return seen;
  ReadLines(file, CIPHERFILE_BLOCK_SIZE * 2, limit, nullptr);
  if (!file.Rewind()) return seen;
  uint8_t block[700];
  size_t total = 0;
  for (;;) {
    int got = file.Read(block, sizeof block);
    if (got < 0 || got > (int)sizeof block) Fuzz_Fail("Read: count out of range");
    if (got == 0) break;
    seen.append(reinterpret_cast<char *>(block), (size_t)got);
    total += (size_t)got;
    if (total > (size_t)1 << 24) Fuzz_Fail("Read does not come to the end");
  }
  file.Close();
  return seen;
}

void RoundTrip(const char *name, int kind, const uint8_t *data, size_t size) {
  uint32_t key = (uint32_t)Cipher_DefaultKey();
  CipherFile out;
  if (!out.OpenWrite(name, kind, key, false, false)) Fuzz_Fail("OpenWrite failed in a writable folder");
  if (!out.enciphered) Fuzz_Fail("a new file is not enciphered");
  if (size && out.Write(data, (int)size) != (int)size) Fuzz_Fail("Write wrote less");
  if (!out.Close()) Fuzz_Fail("Close failed after writing");

  CipherFile in;
  if (!in.OpenRead(name, key) || !in.enciphered) Fuzz_Fail("the file just written does not open enciphered");
  const std::string back = Fuzz_ReadRest(in, 700);
  Fuzz_CheckRoundTrip(std::string(reinterpret_cast<const char *>(data), size), back, "a written file reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile(kDiskName, data, size)) Fuzz_Fail("cannot store the input on disk");
  if (!Fuzz_WriteMemFile(kMemName, data, size)) Fuzz_Fail("cannot store the input in memory");
  bool diskEnciphered = false, memEnciphered = false;
  std::string disk = Examine(kDiskName, data, size, &diskEnciphered);
  std::string memory = Examine(kMemName, data, size, &memEnciphered);
  if (!IsGzipLike(data, size) && (disk != memory || diskEnciphered != memEnciphered)) Fuzz_Fail("the back ends disagree");

  // New files each time: an existing plain one would be kept plain.
  Fuzz_RemoveFile("OUT.CDF");
  DeleteMemFile("?|OUT.CDF");
  RoundTrip("OUT.CDF", DATAFILE_GZIP4, data, size);
  RoundTrip("?|OUT.CDF", DATAFILE_MEMORY, data, size);
  return 0;
}
