// The data-file cipher: a byte stream cipher keyed by a 32-bit number, and CipherFile, the
// data file whose content after the header is enciphered with it.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "engine/datafile.h"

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

#define CIPHERFILE_BLOCK_SIZE 512

// A data file whose content after the header is enciphered. A keyed read deciphers only when
// the header records the same key, so plain files read through it unchanged; a keyed write
// keeps what the file already is: an existing plain file (or one with another key) stays
// plain, a new file or one enciphered with this key is enciphered. Reading and writing follow
// the file from its data start: seeking and appending are refused.
class CipherFile : public DataFile {
public:
  uint8_t enciphered;   // 1 after construction
  Encryptomatic cipher;
  char lineBuffer[CIPHERFILE_BLOCK_SIZE + 1];  // one deciphered block and a terminator
  int32_t blockSize;
  int32_t linePosition;  // -1 while no block is loaded
  int32_t lineLength;    // -1 while no block is loaded
  uint8_t lineMode;      // set by the first ReadLine after an open or rewind

  CipherFile();

  void Reset() override;
  bool OpenAppend(const char *fileName, int fileKind, int text, bool makeWritable) override;
  // Any count: enciphered in pieces of the cipher's buffer.
  int Write(const void *bytes, int count) override;
  int Read(void *buffer, int count) override;
  bool VPrintf(const char *format, va_list args) override;
  // A line without its line feed, at most size - 1 characters; a longer line goes on in the
  // next call. Null at the end.
  char *ReadLine(char *buffer, int size) override;
  bool WriteString(const char *text) override;
  bool Rewind() override;
  bool SeekEnd() override { return false; }
  int Seek(int) override { return 0; }
  int Skip(int) override { return 0; }

  // These take a key and hide the plain opens of DataFile on a CipherFile.
  bool OpenRead(const char *fileName, uint32_t key);
  bool OpenWrite(const char *fileName, int fileKind, uint32_t key, bool makeWritable, bool recordKind);
  // A rewrite (DataFile::OpenReplace) enciphered with the key whatever the old file was: the
  // new content goes beside the old file and takes its place only when Close succeeds.
  bool OpenReplace(const char *fileName, uint32_t key, bool makeWritable);
  bool SetEnciphered(bool on) {
    enciphered = on ? 1 : 0;
    return true;
  }

private:
  void ClearLineState();
  bool LoadBlock();
};
