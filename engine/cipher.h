// The data-file cipher: a byte stream cipher keyed by a 32-bit number, and CipherFile, the
// data file whose content after the header is enciphered with it.
#pragma once
#include <cstdint>

#define CIPHER_BUFFER_SIZE 1024  // bytes one Encipher or Decipher call handles
#define ENCRYPTOMATIC_ID 711
#define ENCRYPTOMATIC_NAME "Encryptomatic V1.0"
#define CIPHER_BUILTIN_KEY 0x005A454B

// The key used where a caller names none (tools, and files whose readers take the default).
// Starts as CIPHER_BUILTIN_KEY; the configuration may change it.
void Cipher_SetDefaultKey(int key);
int Cipher_DefaultKey();

class Cipher {
public:
  virtual ~Cipher() {}
  virtual void Reset(int key) = 0;   // a new stream with this key
  virtual int Id() const = 0;
  virtual const char *Name() const = 0;
  virtual void Restart() = 0;        // Reset with the key last given
  // Enciphered or deciphered copy of count bytes (at most CIPHER_BUFFER_SIZE) in the
  // cipher's own buffer, valid until the next call; null when count is out of range.
  virtual const uint8_t *Encipher(const void *bytes, int count) = 0;
  // In line mode every deciphered line feed becomes a zero byte.
  virtual const uint8_t *Decipher(const void *bytes, int count, bool lineMode) = 0;
};

class Encryptomatic : public Cipher {
public:
  int key;
  uint32_t counter;     // bytes handled since the reset
  uint32_t runningKey;
  uint8_t output[CIPHER_BUFFER_SIZE];

  Encryptomatic();
  void Reset(int key) override;
  int Id() const override { return ENCRYPTOMATIC_ID; }
  const char *Name() const override { return ENCRYPTOMATIC_NAME; }
  void Restart() override { Reset(key); }
  const uint8_t *Encipher(const void *bytes, int count) override;
  const uint8_t *Decipher(const void *bytes, int count, bool lineMode) override;
};

// The cipher's fixed permutation of 0..255 (the same in every build).
const uint8_t *Cipher_SubstitutionTable();
