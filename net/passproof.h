// The session password never travels: a host hands each joiner a random nonce and the joiner
// answers HMAC-SHA256 keyed with the password over that nonce. Built on OpenSSL's libcrypto.
#pragma once
#include <cstdint>

namespace Quillwire {

// Fills n bytes from the system's cryptographic random source; false when it fails.
bool RandomBytes(uint8_t *out, int n);
// HMAC-SHA256(key = password, message = nonce) into out (32 bytes).
bool PasswordProof(const char *password, const uint8_t *nonce, int nonceLength, uint8_t *out);
// HMAC-SHA256 under a key of bytes (a derived key rather than a password text) into out.
bool KeyProof(const uint8_t *key, int keyLength, const uint8_t *message, int messageLength, uint8_t *out);
// PBKDF2-HMAC-SHA256 of the password with the salt into out (32 bytes): what a service keeps
// instead of a password.
bool DeriveKey(const char *password, const uint8_t *salt, int saltLength, int iterations, uint8_t *out);
// Compares two proofs in a time that does not depend on where they differ.
bool ProofsEqual(const uint8_t *a, const uint8_t *b, int n);

}  // namespace Quillwire
