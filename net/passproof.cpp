#include "net/passproof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <cstring>
#include <mutex>

#include "platform/sys_library.h"

#define PASSPROOF_TEXT_OF(x) #x
#define PASSPROOF_TEXT(x) PASSPROOF_TEXT_OF(x)

namespace Quillwire {

namespace {

// libcrypto is opened at the first proof or random number, not linked: only sessions over the
// network use it, and its start-up (its own and the loader's) would otherwise come with every
// start of the program. Where it cannot be loaded every proof fails, so no join is let in.
struct CryptoCalls {
  decltype(&::RAND_bytes) RAND_bytes = nullptr;
  decltype(&::HMAC) HMAC = nullptr;
  decltype(&::EVP_sha256) EVP_sha256 = nullptr;
  decltype(&::PKCS5_PBKDF2_HMAC) PKCS5_PBKDF2_HMAC = nullptr;
};

const CryptoCalls *Crypto() {
  static std::once_flag once;
  static CryptoCalls calls;
  static bool loaded = false;
  std::call_once(once, [] {
    // The library of the major version the program was built against.
    SysLibrary *library = Sys_LibraryOpen("libcrypto.so." PASSPROOF_TEXT(OPENSSL_VERSION_MAJOR), nullptr, 0);
    if (!library) return;
    CryptoCalls c;
    c.RAND_bytes = reinterpret_cast<decltype(c.RAND_bytes)>(Sys_LibrarySymbol(library, "RAND_bytes"));
    c.HMAC = reinterpret_cast<decltype(c.HMAC)>(Sys_LibrarySymbol(library, "HMAC"));
    c.EVP_sha256 = reinterpret_cast<decltype(c.EVP_sha256)>(Sys_LibrarySymbol(library, "EVP_sha256"));
    c.PKCS5_PBKDF2_HMAC = reinterpret_cast<decltype(c.PKCS5_PBKDF2_HMAC)>(Sys_LibrarySymbol(library, "PKCS5_PBKDF2_HMAC"));
    if (!c.RAND_bytes || !c.HMAC || !c.EVP_sha256 || !c.PKCS5_PBKDF2_HMAC) return;
    calls = c;
    loaded = true;
  });
  return loaded ? &calls : nullptr;
}

}  // namespace

bool RandomBytes(uint8_t *out, int n) {
  const CryptoCalls *c = Crypto();
  return c && n >= 0 && c->RAND_bytes(out, n) == 1;
}

bool PasswordProof(const char *password, const uint8_t *nonce, int nonceLength, uint8_t *out) {
  const CryptoCalls *c = Crypto();
  if (!c) return false;
  const char *key = password ? password : "";
  unsigned int length = 0;
  const unsigned char *result = c->HMAC(c->EVP_sha256(), key, static_cast<int>(strlen(key)), nonce,
                                        static_cast<size_t>(nonceLength), out, &length);
  return result != nullptr && length == 32;
}

bool KeyProof(const uint8_t *key, int keyLength, const uint8_t *message, int messageLength, uint8_t *out) {
  const CryptoCalls *c = Crypto();
  if (!c) return false;
  unsigned int length = 0;
  const unsigned char *result =
      c->HMAC(c->EVP_sha256(), key, keyLength, message, static_cast<size_t>(messageLength), out, &length);
  return result != nullptr && length == 32;
}

bool DeriveKey(const char *password, const uint8_t *salt, int saltLength, int iterations, uint8_t *out) {
  const CryptoCalls *c = Crypto();
  const char *text = password ? password : "";
  return c && iterations > 0 &&
         c->PKCS5_PBKDF2_HMAC(text, static_cast<int>(strlen(text)), salt, saltLength, iterations, c->EVP_sha256(), 32,
                              out) == 1;
}

bool ProofsEqual(const uint8_t *a, const uint8_t *b, int n) {
  // Every byte is looked at whatever the first difference, so the time tells nothing.
  volatile uint8_t differ = 0;
  for (int i = 0; i < n; i++) differ = differ | (uint8_t)(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace Quillwire
