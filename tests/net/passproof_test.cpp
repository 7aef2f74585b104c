/*
 * Checks keyed digests and derived keys against fixed hex strings: ProofHex turns the raw bytes
 * into text, and the text is compared. A single test makes the checks in sequence and reuses one
 * 32-byte buffer for several results, so a comparison has to come before the next call that fills
 * the buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "net/passproof.h"

namespace {

// The high four bits go first, so the byte 0x5b becomes "5b" and n bytes give 2n characters.
std::string ProofHex(const uint8_t *bytes, int n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; i++) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

// The proofs are the standard functions, so a peer built on any library agrees with ours:
// published HMAC-SHA256 and PBKDF2-HMAC-SHA256 values.
TEST(PassProof, ProofsAndKeysAreTheStandardFunctions) {
  uint8_t out[32];
  const char *data = "what do ya want for nothing?";
  ASSERT_TRUE(Quillwire::PasswordProof("Jefe", reinterpret_cast<const uint8_t *>(data), (int)strlen(data), out));
  EXPECT_EQ(ProofHex(out, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const uint8_t key[4] = {'J', 'e', 'f', 'e'};
  uint8_t again[32];
  ASSERT_TRUE(Quillwire::KeyProof(key, 4, reinterpret_cast<const uint8_t *>(data), (int)strlen(data), again));
  // out still holds the digest made with the text password, so this compares the two entry points
  // on the same four key bytes.
  EXPECT_EQ(ProofHex(again, 32), ProofHex(out, 32));
  const uint8_t salt[4] = {'s', 'a', 'l', 't'};
  ASSERT_TRUE(Quillwire::DeriveKey("password", salt, 4, 1, out));
  EXPECT_EQ(ProofHex(out, 32), "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
  ASSERT_TRUE(Quillwire::DeriveKey("password", salt, 4, 2, out));
  EXPECT_EQ(ProofHex(out, 32), "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
  EXPECT_FALSE(Quillwire::DeriveKey("password", salt, 4, 0, out));

  uint8_t a[16], b[16];
  ASSERT_TRUE(Quillwire::RandomBytes(a, 16));
  ASSERT_TRUE(Quillwire::RandomBytes(b, 16));
  EXPECT_NE(ProofHex(a, 16), ProofHex(b, 16));
  memcpy(b, a, 16);
  EXPECT_TRUE(Quillwire::ProofsEqual(a, b, 16));
  // One flipped bit in the first, a middle or the last byte must be enough to fail; it is flipped
  // back so that the next round again differs in one place.
  for (int at : {0, 7, 15}) {
    b[at] ^= 0x80;
    EXPECT_FALSE(Quillwire::ProofsEqual(a, b, 16)) << at;
    b[at] ^= 0x80;
  }
}
