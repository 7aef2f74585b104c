#include "net/passproof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

namespace Quillwire {

bool RandomBytes(uint8_t *out, int n) { return n >= 0 && RAND_bytes(out, n) == 1; }

bool PasswordProof(const char *password, const uint8_t *nonce, int nonceLength, uint8_t *out) {
  const char *key = password ? password : "";
  unsigned int length = 0;
  const unsigned char *result = HMAC(EVP_sha256(), key, static_cast<int>(strlen(key)), nonce,
                                     static_cast<size_t>(nonceLength), out, &length);
  return result != nullptr && length == 32;
}

bool KeyProof(const uint8_t *key, int keyLength, const uint8_t *message, int messageLength, uint8_t *out) {
  unsigned int length = 0;
  const unsigned char *result =
      HMAC(EVP_sha256(), key, keyLength, message, static_cast<size_t>(messageLength), out, &length);
  return result != nullptr && length == 32;
}

bool DeriveKey(const char *password, const uint8_t *salt, int saltLength, int iterations, uint8_t *out) {
  const char *text = password ? password : "";
  return iterations > 0 && PKCS5_PBKDF2_HMAC(text, static_cast<int>(strlen(text)), salt, saltLength, iterations,
                                             EVP_sha256(), 32, out) == 1;
}

bool ProofsEqual(const uint8_t *a, const uint8_t *b, int n) { return CRYPTO_memcmp(a, b, static_cast<size_t>(n)) == 0; }

}  // namespace Quillwire
