#include "cipher.h"

#include <cstring>

#include "crand.h"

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
