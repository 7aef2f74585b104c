#include "engine/cipher.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/crand.h"

// ---- Process-wide constants ----

static int defaultKey = CIPHER_BUILTIN_KEY;

void Cipher_SetDefaultKey(int key) { defaultKey = key; }
int Cipher_DefaultKey() { return defaultKey; }

// Rounds of the mixing function for a nibble s are s modulo this.
#define CIPHER_ROUND_MODULUS 7

struct CipherTables {
  uint8_t substitution[256];
  uint32_t mix[16];  // mixing reply for each nibble, low 4 bits already cleared

  CipherTables() {
    // Each index in turn takes the first unused value at or above a start that walks with two
    // small parameters stepping through their own cycles.
    bool used[256] = {};
    int a = 3, b = 5;
    for (int i = 0; i < 256; i++) {
      int v = (i * 167 + a * 29 + b * b * 3 + 71) & 255;
      while (used[v]) v = (v + 1) & 255;
      used[v] = true;
      substitution[i] = static_cast<uint8_t>(v);
      a = (a + 5) % 17;
      b = (b + 3) % 23;
    }
    // The mixing function depends only on the 4-bit question, so its 16 answers are worked
    // out once: seed the 15-bit generator with s, square the running sum for s mod 7 rounds,
    // add one more draw.
    for (uint32_t s = 0; s < 16; s++) {
      CRandState r;
      r.next = s;
      uint32_t acc = 0;
      for (uint32_t round = 0; round < s % CIPHER_ROUND_MODULUS; round++) {
        acc += static_cast<uint32_t>(CRandNext(r));
        acc *= acc;
      }
      acc += static_cast<uint32_t>(CRandNext(r));
      mix[s] = acc & ~0xFu;
    }
  }
};

static const CipherTables &Tables() {
  static const CipherTables tables;
  return tables;
}

const uint8_t *Cipher_SubstitutionTable() { return Tables().substitution; }

// ---- Encryptomatic ----

Encryptomatic::Encryptomatic() : key(0), counter(0), runningKey(0), output() { Tables(); }

void Encryptomatic::Reset(int k) {
  counter = 0;
  memset(output, 0, sizeof output);
  key = k;
  runningKey = static_cast<uint32_t>(k);
}

// After every byte: rotate left by one and fold the counter into the low byte.
static inline uint32_t StepKey(uint32_t runningKey, uint32_t counter) {
  runningKey = (runningKey << 1) | (runningKey >> 31);
  return (runningKey & ~0xFFu) | ((runningKey ^ counter) & 0xFFu);
}

const uint8_t *Encryptomatic::Encipher(const void *bytes, int count) {
  if (count < 0 || count > CIPHER_BUFFER_SIZE || (count > 0 && !bytes)) return nullptr;
  const CipherTables &t = Tables();
  const uint8_t *in = static_cast<const uint8_t *>(bytes);
  for (int i = 0; i < count; i++) {
    uint8_t p = in[i];
    counter++;
    uint8_t c = static_cast<uint8_t>(t.substitution[runningKey & 0xFF] + p);
    c = static_cast<uint8_t>(c + (t.mix[p & 0xF] & 0xFF));
    output[i] = c;
    runningKey = StepKey(runningKey, counter);
  }
  return output;
}

const uint8_t *Encryptomatic::Decipher(const void *bytes, int count, bool lineMode) {
  if (count < 0 || count > CIPHER_BUFFER_SIZE || (count > 0 && !bytes)) return nullptr;
  const CipherTables &t = Tables();
  const uint8_t *in = static_cast<const uint8_t *>(bytes);
  for (int i = 0; i < count; i++) {
    counter++;
    uint8_t v = static_cast<uint8_t>(in[i] - t.substitution[runningKey & 0xFF]);
    // The mix adds a multiple of 16, so v's low nibble is the plain byte's: same question.
    uint8_t p = static_cast<uint8_t>(v - (t.mix[v & 0xF] & 0xFF));
    if (lineMode && p == '\n') p = 0;
    output[i] = p;
    runningKey = StepKey(runningKey, counter);
  }
  return output;
}

// ---- CipherFile ----

CipherFile::CipherFile()
    : enciphered(1), cipher(), lineBuffer(), blockSize(CIPHERFILE_BLOCK_SIZE), linePosition(-1), lineLength(-1),
      lineMode(0) {
  cipherId = ENCRYPTOMATIC_ID;
}

void CipherFile::ClearLineState() {
  linePosition = -1;
  lineLength = -1;
  lineMode = 0;
}

void CipherFile::Reset() {
  ClearLineState();
  cipher.Restart();
  DataFile::Reset();
  enciphered = 1;
}

bool CipherFile::OpenAppend(const char *, int, int, bool) { return false; }

int CipherFile::Write(const void *bytes, int count) {
  if (!enciphered) return DataFile::Write(bytes, count);
  if (count <= 0 || !bytes) return 0;
  const uint8_t *in = static_cast<const uint8_t *>(bytes);
  int done = 0;
  while (done < count) {
    int piece = count - done < CIPHER_BUFFER_SIZE ? count - done : CIPHER_BUFFER_SIZE;
    const uint8_t *out = cipher.Encipher(in + done, piece);
    int written = DataFile::Write(out, piece);
    if (written > 0) done += written;
    if (written != piece) break;
  }
  return done;
}

int CipherFile::Read(void *buffer, int count) {
  if (!enciphered) return DataFile::Read(buffer, count);
  if (count <= 0 || !buffer) return 0;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  int done = 0;
  while (done < count) {
    int piece = count - done < CIPHER_BUFFER_SIZE ? count - done : CIPHER_BUFFER_SIZE;
    int got = DataFile::Read(out + done, piece);
    if (got <= 0) break;
    memcpy(out + done, cipher.Decipher(out + done, got, lineMode != 0), got);
    done += got;
    if (got < piece) break;
  }
  return done;
}

bool CipherFile::VPrintf(const char *format, va_list args) {
  if (!format) return false;
  char text[2048];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  if (n < 0) return false;
  if (n < static_cast<int>(sizeof text)) return Write(text, n) == n;
  // Longer than the usual buffer: format again into one that fits.
  std::vector<char> big(static_cast<size_t>(n) + 1);
  vsnprintf(big.data(), big.size(), format, args);
  return Write(big.data(), n) == n;
}

bool CipherFile::WriteString(const char *text) {
  if (!text) return false;
  int n = static_cast<int>(strlen(text));
  return Write(text, n) == n;
}

bool CipherFile::Rewind() {
  ClearLineState();
  cipher.Restart();
  return DataFile::Rewind();
}

bool CipherFile::LoadBlock() {
  int got = Read(lineBuffer, blockSize);
  if (got < 0) got = 0;
  lineBuffer[got] = 0;  // bytes past the data never belong to a line
  linePosition = 0;
  lineLength = got;
  return got > 0;
}

char *CipherFile::ReadLine(char *buffer, int size) {
  if (!enciphered) return DataFile::ReadLine(buffer, size);
  lineCut = 0;
  if (!buffer || size < 1) return nullptr;
  lineMode = 1;
  if (lineLength < 0) LoadBlock();
  if (linePosition >= lineLength) return nullptr;
  int room = size - 1, out = 0;
  bool ended = false;
  for (;;) {
    while (linePosition < lineLength && out < room && lineBuffer[linePosition] != 0)
      buffer[out++] = lineBuffer[linePosition++];
    if (linePosition < lineLength && lineBuffer[linePosition] == 0) {
      linePosition++;  // the line feed, deciphered as a zero
      ended = true;
    }
    // A used-up full block may be followed by more: the line goes on in the next one.
    if (linePosition >= lineLength && lineLength == blockSize) LoadBlock();
    if (ended || out >= room || linePosition >= lineLength) break;
  }
  buffer[out] = 0;
  // Lines come without their line feeds here, so say when this one is not finished.
  lineCut = !ended && out >= room && linePosition < lineLength;
  return buffer;
}

bool CipherFile::OpenRead(const char *fileName, uint32_t key) {
  cipher.Reset(static_cast<int>(key));
  ClearLineState();
  enciphered = 0;  // the header itself is never enciphered
  bool opened = DataFile::OpenRead(fileName, 0);
  enciphered = opened && headerFound && keyField == key;
  return opened;
}

bool CipherFile::OpenWrite(const char *fileName, int fileKind, uint32_t key, bool makeWritable, bool recordKind) {
  cipher.Reset(static_cast<int>(key));
  ClearLineState();
  enciphered = 0;  // the header itself is never enciphered
  bool opened = DataFile::OpenRead(fileName, 0);
  bool keep = opened && headerFound && keyField == key;
  if (opened) {
    Reset();  // closes and clears the header fields
    if (!keep) key = 0;  // an existing plain file stays plain
  } else {
    keep = true;
  }
  cipher.Reset(static_cast<int>(key));
  keyField = key;
  ClearLineState();
  enciphered = 0;
  bool created = DataFile::OpenWrite(fileName, fileKind, 0, makeWritable, recordKind);
  enciphered = keep ? 1 : 0;
  return created;
}

bool CipherFile::OpenReplace(const char *fileName, uint32_t key, bool makeWritable) {
  cipher.Reset(static_cast<int>(key));
  ClearLineState();
  enciphered = 0;  // the header itself is never enciphered
  cipherId = ENCRYPTOMATIC_ID;
  keyField = key;
  const bool created = DataFile::OpenReplace(fileName, 0, makeWritable, false);
  enciphered = created ? 1 : 0;
  return created;
}
