#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cipher.h"
#include "crand.h"

namespace {
// The byte transformation written out step by step, with the mixing "worker" answering each
// question by reseeding a generator, as a thread serving one request per byte would.
uint32_t WorkerReply(uint32_t s) {
  CRandState r;
  r.next = s;
  uint32_t acc = 0;
  for (uint32_t i = 0; i < s % 7; i++) {
    acc += CRandNext(r);
    acc *= acc;
  }
  return acc + CRandNext(r);
}

std::vector<uint8_t> ReferenceEncipher(int key, const std::vector<uint8_t> &plain) {
  const uint8_t *table = Cipher_SubstitutionTable();
  uint32_t counter = 0, running = static_cast<uint32_t>(key);
  std::vector<uint8_t> out;
  for (uint8_t p : plain) {
    counter++;
    uint8_t c = table[running & 0xFF] + p;
    c += (WorkerReply(p & 15) & ~15u) & 0xFF;
    out.push_back(c);
    running = (running << 1) | (running >> 31);
    running = (running & ~0xFFu) | ((running & 0xFF) ^ (counter & 0xFF));
  }
  return out;
}

std::vector<uint8_t> Bytes(const char *s) { return std::vector<uint8_t>(s, s + strlen(s)); }
}  // namespace

TEST(Cipher, TableIsAFixedPermutation) {
  const uint8_t *t = Cipher_SubstitutionTable();
  bool seen[256] = {};
  for (int i = 0; i < 256; i++) {
    EXPECT_FALSE(seen[t[i]]) << "value " << int(t[i]) << " twice";
    seen[t[i]] = true;
  }
  const uint8_t head[8] = {233, 150, 121, 165, 244, 122, 1, 103};
  EXPECT_EQ(memcmp(t, head, sizeof head), 0);
}

TEST(Cipher, KnownAnswer) {
  Encryptomatic e;
  EXPECT_EQ(e.Id(), 711);
  EXPECT_STREQ(e.Name(), "Encryptomatic V1.0");
  e.Reset(12345);
  const char *text = "ZEK cipher\n";
  const uint8_t expected[] = {0xE4, 0xAC, 0x38, 0x89, 0xAE, 0xEA, 0x78, 0xCD, 0x21, 0x5C, 0xAC};
  const uint8_t *out = e.Encipher(text, 11);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(memcmp(out, expected, sizeof expected), 0);

  e.Reset(-7);  // keys are signed; the running key takes the bit pattern
  uint8_t zeros[16] = {};
  const uint8_t expectedZeros[16] = {0xDD, 0xDB, 0x4F, 0x00, 0x60, 0x17, 0x9E, 0x59,
                                     0x50, 0xC1, 0xAA, 0x44, 0xC8, 0x48, 0xAE, 0xF0};
  EXPECT_EQ(memcmp(e.Encipher(zeros, 16), expectedZeros, 16), 0);
}

TEST(Cipher, InlineMixingMatchesTheStepByStepAlgorithm) {
  std::vector<uint8_t> plain;
  for (int i = 0; i < 1024; i++) plain.push_back(static_cast<uint8_t>(i * 7 + (i >> 3)));
  for (int key : {0, 1, 12345, -1, 0x7FFFFFFF, CIPHER_BUILTIN_KEY}) {
    Encryptomatic e;
    e.Reset(key);
    std::vector<uint8_t> want = ReferenceEncipher(key, plain);
    // In two calls: the stream carries on across calls.
    const uint8_t *a = e.Encipher(plain.data(), 300);
    EXPECT_EQ(memcmp(a, want.data(), 300), 0) << "key " << key;
    const uint8_t *b = e.Encipher(plain.data() + 300, 724);
    EXPECT_EQ(memcmp(b, want.data() + 300, 724), 0) << "key " << key;
  }
}

TEST(Cipher, RoundTripRestartAndLineMode) {
  Encryptomatic enc, dec;
  enc.Reset(99);
  dec.Reset(99);
  std::vector<uint8_t> plain = Bytes("first line\nsecond\n\nthird");
  const uint8_t *first = enc.Encipher(plain.data(), plain.size());
  std::vector<uint8_t> cipher(first, first + plain.size());
  const uint8_t *back = dec.Decipher(cipher.data(), cipher.size(), false);
  EXPECT_EQ(memcmp(back, plain.data(), plain.size()), 0);

  // Same text again continues the stream: different bytes.
  const uint8_t *again = enc.Encipher(plain.data(), plain.size());
  EXPECT_NE(memcmp(again, cipher.data(), plain.size()), 0);

  // Restart goes back to the key's first byte; line mode turns line feeds into zeros.
  dec.Restart();
  back = dec.Decipher(cipher.data(), cipher.size(), true);
  std::string lines(reinterpret_cast<const char *>(back), plain.size());
  EXPECT_EQ(lines, std::string("first line\0second\0\0third", plain.size()));

  // Another key does not give the text back.
  Encryptomatic wrong;
  wrong.Reset(100);
  EXPECT_NE(memcmp(wrong.Decipher(cipher.data(), cipher.size(), false), plain.data(), plain.size()), 0);

  EXPECT_EQ(enc.Encipher(plain.data(), CIPHER_BUFFER_SIZE + 1), nullptr);
  EXPECT_EQ(enc.Decipher(plain.data(), -1, false), nullptr);
}

TEST(Cipher, DefaultKeyIsConfigurable) {
  int before = Cipher_DefaultKey();
  EXPECT_EQ(before, CIPHER_BUILTIN_KEY);
  Cipher_SetDefaultKey(4242);
  EXPECT_EQ(Cipher_DefaultKey(), 4242);
  Cipher_SetDefaultKey(before);
}
